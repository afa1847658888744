// The Verify part of restore_tab_bench: the restore verification's hashing
// (restore_verify_hashing.h, with its progress dialog on the display) of a
// folder of restored files, beside md5sum of the same files, both from the
// page cache. Big files show the rate, many small ones the cost a file.
// Each figure is the best of three runs, wall and processor time (md5sum's
// processor time is the child's).
//
// Thread-safety: on the bench's GUI thread.
#pragma once

#include "bench/bench_timing.h"
#include "conf/panels/restore_verify_hashing.h"
#include "platform/drives/drive_map.h"
#include "tests/support/test_root.h"

#include <wx/window.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace restore_verify_bench {

inline constexpr int Runs = 3;

// md5sum of every file in the folder's big and small subfolders; the
// digests by relative path.
inline std::map<std::string, std::string> Md5sum(const std::string& folder)
{
    std::map<std::string, std::string> sums;
    FILE* output = popen(("cd '" + folder + "' && md5sum big/* small/*").c_str(), "r");
    char line[512];
    while (output && std::fgets(line, sizeof line, output)) {
        const std::string text(line);
        if (text.size() > 35)
            sums[text.substr(34, text.size() - 35)] = text.substr(0, 32);
    }
    if (output)
        pclose(output);
    return sums;
}

// Hashes the folder bigMiB MiB in files of 16 MiB and smallFiles files of
// 4 KiB; prints the figures. 0, or 1 when a digest disagreed with md5sum's.
inline int RunVerifyHashing(const TestRoot& root, wxWindow* parent, int bigMiB, int smallFiles)
{
    const std::string folder = root.Posix("verify");
    std::mt19937_64 random(56);
    std::vector<char> bytes(16 << 20);
    std::int64_t total = 0;
    std::vector<std::string> names;
    for (int file = 0; file < bigMiB / 16; ++file) {
        for (char& byte : bytes)
            byte = char(random());
        names.push_back("big/" + std::to_string(file));
        std::filesystem::create_directories(folder + "/big");
        std::ofstream(folder + "/" + names.back(), std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        total += std::int64_t(bytes.size());
    }
    std::filesystem::create_directories(folder + "/small");
    for (int file = 0; file < smallFiles; ++file) {
        names.push_back("small/" + std::to_string(file));
        std::ofstream(folder + "/" + names.back(), std::ios::binary).write(bytes.data() + file, 4096);
        total += 4096;
    }

    BestTimes md5sum;
    double md5sumProcessor = 1e9;
    std::map<std::string, std::string> sums;
    for (int run = 0; run < Runs; ++run) {
        const double childStart = UsageSeconds(RUSAGE_CHILDREN);
        md5sum.Measure([&] { sums = Md5sum(folder); });
        md5sumProcessor = std::min(md5sumProcessor, UsageSeconds(RUSAGE_CHILDREN) - childStart);
    }

    BestTimes verify;
    VerifyCounts counts;
    for (int run = 0; run < Runs; ++run) {
        std::vector<VerifyEntry> entries;
        for (const std::string& name : names) {
            std::wstring place;
            FromPosixPath(folder + "/" + name, place);
            entries.push_back({{wxString(name), 1, wxString(sums[name])}, wxString(place)});
        }
        counts = VerifyCounts();
        verify.Measure([&] { HashRestoredFiles(parent, entries, total, counts); });
    }

    const double mib = double(total) / (1 << 20);
    std::printf("%zu files, %.0f MiB, best of %d runs      wall        processor   MiB/s\n", names.size(), mib, Runs);
    std::printf("md5sum                              %8.3f s  %8.3f s  %7.0f\n", md5sum.wall, md5sumProcessor,
                mib / md5sum.wall);
    std::printf("Verify's hashing                    %8.3f s  %8.3f s  %7.0f\n", verify.wall, verify.processor,
                mib / verify.wall);
    std::printf("Verify's rate / md5sum's %.2fx; %d correct, %d incorrect, %d not found\n", md5sum.wall / verify.wall,
                counts.correct, counts.incorrect, counts.notFound);
    return counts.correct == int(names.size()) ? 0 : 1;
}

} // namespace restore_verify_bench
