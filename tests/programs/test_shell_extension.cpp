// An extension build for tests: registering it adds a line to the file
// named by the environment variable SHELL_EXTENSION_MARKER.
#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) long DllRegisterServer()
{
    if (const char* marker = std::getenv("SHELL_EXTENSION_MARKER")) {
        if (std::FILE* file = std::fopen(marker, "a")) {
            std::fputs("registered\n", file);
            std::fclose(file);
        }
    }
    return 0;
}
