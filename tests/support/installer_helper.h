// Calls to the installer helper libsvcprep.so as an installer makes them:
// the library loaded by name and its exports found by name. Each call runs
// in a child process with a fresh copy of the library, so that it sees the
// test's machine root, environment and credentials of the moment; the
// child first does what prepare asks (becoming nobody, entering a mount
// namespace) on its one thread.
#pragma once

#include <dlfcn.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// The export's result, or -1 when the child failed another way. library:
// the helper's file; where prepare makes the child another user, a copy
// that user may reach (CopyProgramsForAnotherUser of programs.h).
template <typename... Arguments>
int CallInstallerHelperIn(const std::string& library, const std::function<bool()>& prepare, const char* name,
                          Arguments... arguments)
{
    const pid_t child = fork();
    if (child == 0) {
        if (prepare && !prepare())
            _exit(200);
        void* loaded = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        auto function = loaded ? reinterpret_cast<int (*)(Arguments...)>(dlsym(loaded, name)) : nullptr;
        _exit(function ? function(arguments...) : 201);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

template <typename... Arguments>
int CallInstallerHelperAfter(const std::function<bool()>& prepare, const char* name, Arguments... arguments)
{
    return CallInstallerHelperIn<Arguments...>(SVCPREP_LIBRARY, prepare, name, arguments...);
}

template <typename... Arguments>
int CallInstallerHelper(const char* name, Arguments... arguments)
{
    return CallInstallerHelperAfter<Arguments...>({}, name, arguments...);
}
