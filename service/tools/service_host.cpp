// The service host: loads the service library that lies beside it, under
// the trust rules of module files, and calls its entry, which reads the
// command line of this process. Its exit code is the entry's.
#include "platform/base/last_error.h"
#include "platform/modules/module_path.h"
#include "platform/resources/resource_module.h"

#include <cstdio>
#include <string>

namespace {

constexpr char kServiceLibrary[] = "libbackup.so";
constexpr int kNotLoaded = 1;

using DllWinMainFunction = int (*)(void*, void*, wchar_t*, int);

} // namespace

int main()
{
    wchar_t self[4096];
    const DWORD length = GetModuleFileNameW(nullptr, self, DWORD(std::size(self)));
    std::wstring path(self, length < std::size(self) ? length : 0);
    path.erase(path.rfind(L'\\') + 1);
    path += std::wstring(kServiceLibrary, kServiceLibrary + sizeof kServiceLibrary - 1);
    HMODULE library = LoadLibraryExW(path.c_str(), nullptr, 0);
    auto* entry = library ? reinterpret_cast<DllWinMainFunction>(GetProcAddress(library, "DllWinMain")) : nullptr;
    if (!entry) {
        std::fprintf(stderr, "Unable to load the service library %s beside this program: error %u\n",
                     kServiceLibrary, static_cast<unsigned>(GetLastError()));
        return kNotLoaded;
    }
    return entry(nullptr, nullptr, nullptr, 0);
}
