// Crashes on purpose after installing the crash handler:
// crash_program [missing-folder]
#include "runtime/branding/branding_library.h"
#include "runtime/crash/crash_dump.h"
#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"

#include <string>

int main(int argc, char** argv)
{
    LoadBrandingLibrary();
    InitBrandingInfo();
    // Exit code 3 says that the branding library did not load and no crash was attempted.
    if (!GetBrandingLibrary())
        return 3;
    const bool missingFolder = argc > 1 && std::string(argv[1]) == "missing-folder";
    InstallCrashHandler(missingFolder ? GetDataFilePath(7) + "\\missing\\crash.dmp" : FormatCrashDumpPath("backup"));
    OpenLogFile();
    LogMessage("about to crash");
    // volatile keeps the compiler from dropping the write through the null pointer, which is the
    // crash itself.
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    return 0;
}
