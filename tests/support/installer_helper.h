// Calls to the installer helper libsvcprep.so as an installer makes them:
// the library loaded by name and its exports found by name. Each call runs
// in a child process with a fresh copy of the library, so that it sees the
// test's machine root, environment and credentials of the moment; the
// child first does what prepare asks (becoming nobody, entering a mount
// namespace) on its one thread.
#pragma once

#include <dlfcn.h>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

// The export's result, or -1 when the child failed another way.
template <typename... Arguments>
int CallInstallerHelperAfter(const std::function<bool()>& prepare, const char* name, Arguments... arguments)
{
    const pid_t child = fork();
    if (child == 0) {
        if (prepare && !prepare())
            _exit(200);
        void* library = dlopen(SVCPREP_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        auto function = library ? reinterpret_cast<int (*)(Arguments...)>(dlsym(library, name)) : nullptr;
        _exit(function ? function(arguments...) : 201);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

template <typename... Arguments>
int CallInstallerHelper(const char* name, Arguments... arguments)
{
    return CallInstallerHelperAfter<Arguments...>({}, name, arguments...);
}
