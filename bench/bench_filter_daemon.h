// The change-tracking daemon as the filter benchmarks run it: a process of
// its own watching C:\docs of the bench's root, its log rotated to names of
// the bench's own.
//
// Thread-safety: used by the bench's main thread.
#pragma once

#include "platform/drives/drive_map.h"
#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "service/filter/filter_device.h"
#include "tests/support/programs.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

// Makes the daemon log into a new file; the one it wrote so far.
inline wxString RotateBenchLog(int& serial)
{
    wxString old;
    if (!SetFilterLogFile(GetDataFilePath(4) + wxString::Format(".%d", ++serial), old))
        std::fprintf(stderr, "The daemon did not take a new log file.\n");
    return old;
}

inline std::string BenchPosixPath(const wxString& path)
{
    std::string posix;
    ToPosixPath(path.ToStdWstring(), posix);
    return posix;
}

// A running daemon watching C:\docs with its start taken out of the log.
class BenchFilterDaemon {
public:
    explicit BenchFilterDaemon(int& serial)
    {
        process = StartProgram("vantorfilter", {}, &errors);
        std::int32_t status = -2;
        ScopedLogSuppression quiet;
        for (int attempt = 0; attempt < 1000 && status != 0; ++attempt) {
            std::uint32_t detail = 0;
            GetFilterStatus(status, detail);
            if (status != 0)
                usleep(10000);
        }
        serving = status == 0 && WriteFilterPathFile({L"C:\\docs"}, false) && WriteFilterPathFile({}, true);
        RotateBenchLog(serial);
    }
    ~BenchFilterDaemon()
    {
        kill(process, SIGTERM);
        WaitProgram(process, errors);
    }
    BenchFilterDaemon(const BenchFilterDaemon&) = delete;
    BenchFilterDaemon& operator=(const BenchFilterDaemon&) = delete;

    pid_t Process() const { return process; }

    bool serving = false;

private:
    pid_t process = -1;
    int errors = -1;
};
