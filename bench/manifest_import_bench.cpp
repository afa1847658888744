// The import of a servers' manifest text of 1,000,000 files, each with two
// versions and its record sum, side by side with its floor: the same rows
// inserted into a manifest of the same schema by plain SQLite calls with
// prepared statements in one transaction, without any text to parse.
// Reports the best times of five runs of each and their ratios, in wall
// and in processor time, and the memory the import holds at its peak (the
// goal: bounded by the database's page cache, not by the number of files).
#include "bench/bench_machine.h"
#include "bench/bench_memory.h"
#include "bench/bench_timing.h"
#include "stores/manifest/manifest.h"
#include "tests/support/test_root.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <wx/mstream.h>

#include <arpa/inet.h>

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kFiles = 1000000;
constexpr int kFilesPerFolder = 1000;
constexpr int kVersionsPerFile = 2;

struct Version {
    std::uint32_t backuptime, mtime, ctime;
    std::int64_t filesize, compressedsize, patchsize;
    std::uint8_t hash[20];
    std::uint32_t attribs;
};

struct FileRows {
    std::string name;
    std::int32_t checksum;
    Version versions[kVersionsPerFile];
};

// The rows of every file, and the servers' text of them.
struct GeneratedManifest {
    GeneratedManifest()
    {
        static const char digits[] = "0123456789abcdef";
        rows.reserve(kFiles);
        text = "FILES\n";
        char line[200];
        for (int file = 0; file < kFiles; ++file) {
            FileRows row;
            std::snprintf(line, sizeof line, "C:\\Users\\ann\\Documents\\folder%04d\\report-%07d.docx",
                          file / kFilesPerFolder, file);
            row.name = line;
            text += row.name + "\n";
            FileRecordChecksum checksum;
            checksum.Update(row.name.data(), row.name.size());
            for (int index = 0; index < kVersionsPerFile; ++index) {
                Version& version = row.versions[index];
                version = Version{1500000000u + 86400u * index, 1499990000u + index, 1400000000u,
                                  10000 + file + index, index == 0 ? -1 : 500 + index, 0, {}, 040};
                version.patchsize = version.compressedsize == -1 ? version.filesize : version.compressedsize;
                std::string hash;
                for (int byte = 0; byte < 20; ++byte) {
                    version.hash[byte] = static_cast<std::uint8_t>(file * 31 + byte * 7 + index);
                    hash += digits[version.hash[byte] >> 4];
                    hash += digits[version.hash[byte] & 15];
                }
                const int length = std::snprintf(
                    line, sizeof line, "%u:%u:%lld:%lld:%s:%lld:%o", version.mtime, version.ctime,
                    static_cast<long long>(version.filesize), static_cast<long long>(version.compressedsize),
                    hash.c_str(), static_cast<long long>(version.patchsize), version.attribs);
                checksum.Update(line, static_cast<size_t>(length));
                text += std::to_string(version.backuptime) + ":" + line + "\n";
            }
            row.checksum = checksum.GetStoredValue();
            std::snprintf(line, sizeof line, "%08x\n\n", static_cast<std::uint32_t>(ntohl(row.checksum)));
            text += line;
            rows.push_back(std::move(row));
        }
        text += "\nUSER\n_hash|0123456789abcdef0123456789abcdef01234567\n\n";
    }

    std::vector<FileRows> rows;
    std::string text;
};

const GeneratedManifest& Generated()
{
    static const GeneratedManifest manifest;
    return manifest;
}

void Check(int result, sqlite3* database)
{
    if (result != SQLITE_OK && result != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(database));
}

// The floor: every row of the generated manifest by plain SQLite calls
// into a file whose tables the manifest itself created.
void InsertFloor(sqlite3* database)
{
    sqlite3_stmt* insertFile = nullptr;
    sqlite3_stmt* insertPatch = nullptr;
    Check(sqlite3_prepare_v2(database, "INSERT INTO files (filename, checksum) VALUES (?,?)", -1, &insertFile, nullptr),
          database);
    Check(sqlite3_prepare_v2(database, "INSERT INTO patches VALUES (?,?,?,?,?,?,?,?,?)", -1, &insertPatch, nullptr),
          database);
    Check(sqlite3_exec(database, "begin transaction", nullptr, nullptr, nullptr), database);
    for (const FileRows& row : Generated().rows) {
        sqlite3_reset(insertFile);
        sqlite3_bind_text(insertFile, 1, row.name.data(), static_cast<int>(row.name.size()), SQLITE_STATIC);
        sqlite3_bind_int(insertFile, 2, row.checksum);
        Check(sqlite3_step(insertFile), database);
        const sqlite3_int64 fileId = sqlite3_last_insert_rowid(database);
        for (const Version& version : row.versions) {
            sqlite3_reset(insertPatch);
            sqlite3_bind_int64(insertPatch, 1, fileId);
            sqlite3_bind_int64(insertPatch, 2, version.backuptime);
            sqlite3_bind_int64(insertPatch, 3, version.mtime);
            sqlite3_bind_int64(insertPatch, 4, version.ctime);
            sqlite3_bind_int64(insertPatch, 5, version.filesize);
            sqlite3_bind_int64(insertPatch, 6, version.compressedsize);
            sqlite3_bind_blob(insertPatch, 7, version.hash, sizeof version.hash, SQLITE_STATIC);
            sqlite3_bind_int64(insertPatch, 8, version.patchsize);
            sqlite3_bind_int64(insertPatch, 9, version.attribs);
            Check(sqlite3_step(insertPatch), database);
        }
    }
    Check(sqlite3_exec(database, "commit transaction", nullptr, nullptr, nullptr), database);
    sqlite3_finalize(insertFile);
    sqlite3_finalize(insertPatch);
}

// A new, empty manifest at the Windows-form path, its tables created.
void CreateEmptyManifest(const TestRoot& root, const std::string& name)
{
    std::remove(root.Posix("var/lib/vantor/" + name).c_str());
    SqliteManifest* manifest = new SqliteManifest(wxS("C:\\var\\lib\\vantor\\") + wxString(name), false);
    manifest->Release();
}

void BM_ManifestImport(benchmark::State& state)
{
    TestRoot root;
    MakeBenchMachine(root);
    const std::string& text = Generated().text;
    BestTimes import;
    BestTimes floor;
    long importPeak = 0;
    for (auto _ : state) {
        CreateEmptyManifest(root, "floor.dat");
        sqlite3* database = nullptr;
        Check(sqlite3_open(root.Posix("var/lib/vantor/floor.dat").c_str(), &database), database);
        floor.Measure([&] { InsertFloor(database); });
        sqlite3_close(database);

        CreateEmptyManifest(root, "manifest.dat");
        ManifestPtr manifest = OpenManifest(wxString(), false);
        wxMemoryInputStream stream(text.data(), text.size());
        bool imported = false;
        // What the import itself holds: the peak above the memory before it
        // (the text is there already).
        const long before = MemoryKilobytes("VmRSS");
        ResetPeakMemory();
        import.Measure([&] { imported = manifest->ImportManifest(stream); });
        importPeak = std::max(importPeak, MemoryKilobytes("VmHWM") - before);
        if (!imported) {
            state.SkipWithError("the import failed");
            break;
        }
        state.SetIterationTime(import.last);
    }
    state.counters["import_s"] = import.wall;
    state.counters["floor_s"] = floor.wall;
    state.counters["import_per_floor"] = import.wall / floor.wall;
    state.counters["import_per_floor_cpu"] = import.processor / floor.processor;
    state.counters["import_peak_MiB"] = double(importPeak) / 1024;
    state.counters["import_bytes_per_file"] = double(importPeak) * 1024 / kFiles;
}

BENCHMARK(BM_ManifestImport)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(5);

} // namespace

BENCHMARK_MAIN();
