// A test machine with a manifest: texts of the servers written by the
// independent generator tests/server/manifest_text.py, imported through
// the real import, and read back with the sqlite3 program.
#pragma once

#include "stores/manifest/manifest.h"
#include "tests/stores/stores_fixture.h"
#include "tests/support/base_library_environment.h"
#include "tests/support/test_sources.h"

#include <wx/mstream.h>
#include <wx/thread.h>
#include <wx/utils.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace manifest_test {

// Runs work on a joinable worker thread that has been asked to stop by the
// time work runs, as a stopped backup run would.
template <typename Work>
void RunOnStoppedThread(Work work)
{
    class Worker : public wxThread {
    public:
        explicit Worker(Work& work) : wxThread(wxTHREAD_JOINABLE), work(work) {}

    protected:
        ExitCode Entry() override
        {
            while (!TestDestroy())
                wxMilliSleep(5);
            work();
            return nullptr;
        }

    private:
        Work& work;
    };
    Worker worker(work);
    ASSERT_EQ(worker.Run(), wxTHREAD_NO_ERROR);
    worker.Delete();
}

inline const std::string kHash = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
inline const std::string kOtherHash = "0123456789abcdef0123456789abcdef01234567";

// One version as the generator takes it: backuptime, mtime, ctime,
// filesize, compressedsize, hash, patchsize, attribs.
struct Version {
    long long backuptime, mtime, ctime, filesize, compressedsize;
    std::string hash;
    long long patchsize, attribs;
};

struct Record {
    std::string name;
    std::vector<Version> versions;
    // "" the computed sum, "-" no sum line, else the line to send.
    std::string sum = {};
};

// A JSON string of UTF-8 text.
inline std::string JsonText(const std::string& text)
{
    std::string json = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\')
            json += std::string("\\") + char(c);
        else
            json += char(c);
    }
    return json + "\"";
}

inline std::string Describe(const std::vector<Record>& records,
                            const std::vector<std::pair<std::string, std::string>>& user)
{
    std::string json = "{\"files\": [";
    for (size_t index = 0; index < records.size(); ++index) {
        const Record& record = records[index];
        json += (index ? ", " : "") + std::string("{\"name\": ") + JsonText(record.name) + ", \"versions\": [";
        for (size_t at = 0; at < record.versions.size(); ++at) {
            const Version& v = record.versions[at];
            json += (at ? ", [" : "[") + std::to_string(v.backuptime) + ", " + std::to_string(v.mtime) + ", " +
                    std::to_string(v.ctime) + ", " + std::to_string(v.filesize) + ", " +
                    std::to_string(v.compressedsize) + ", " + JsonText(v.hash) + ", " + std::to_string(v.patchsize) +
                    ", " + std::to_string(v.attribs) + "]";
        }
        json += "]";
        if (record.sum == "-")
            json += ", \"sum\": false";
        else if (!record.sum.empty())
            json += ", \"sum\": " + JsonText(record.sum);
        json += "}";
    }
    json += "], \"user\": [";
    for (size_t index = 0; index < user.size(); ++index)
        json += (index ? ", [" : "[") + JsonText(user[index].first) + ", " + JsonText(user[index].second) + "]";
    return json + "]}";
}

inline std::string GeneratorScript()
{
    return TestSourcePath("server/manifest_text.py");
}

class ManifestTest : public StoresTest {
protected:
    // The servers' text of the records and user values.
    std::string ServerText(const std::vector<Record>& records,
                           const std::vector<std::pair<std::string, std::string>>& user = {})
    {
        const std::string out = root.Posix("manifest.txt");
        const std::string json = Describe(records, user);
        const std::string script = GeneratorScript();
        const char* argv[] = {"python3", script.c_str(), "--json", json.c_str(), "--out", out.c_str(), nullptr};
        pid_t process = -1;
        int status = -1;
        EXPECT_EQ(posix_spawnp(&process, "python3", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        EXPECT_EQ(waitpid(process, &status, 0), process);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << json;
        std::ifstream file(out, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    static bool Import(SqliteManifest& manifest, const std::string& text)
    {
        wxMemoryInputStream stream(text.data(), text.size());
        return manifest.ImportManifest(stream);
    }

    ManifestPtr OpenCurrent(bool readOnly = false)
    {
        ManifestPtr manifest = OpenManifest(wxString(), readOnly);
        EXPECT_TRUE(manifest && manifest->IsOpen());
        return manifest;
    }

    // What the sqlite3 program reads from a manifest file of the Data folder.
    std::string Sql(const std::string& query, const std::string& file = "manifest.dat") const
    {
        return SqliteOutput(DataFile(file), query + "\n");
    }

    // One live file with two versions, one deleted file, one without versions.
    static std::vector<Record> SampleRecords()
    {
        return {
            {"C:\\docs\\a.txt",
             {{1200000000, 1199999000, 1199990000, 1024, -1, kHash, 1024, 32},
              {1200000100, 1199999100, 1199990000, 2048, 300, kOtherHash, 300, 32}}},
            {"C:\\docs\\gone.txt",
             {{1200000000, 5, 4, 10, -1, kHash, 10, 32}, {1200000200, 0, 0, -1, 0, kHash, 0, 0}}},
            {"C:\\docs\\empty.txt", {}},
        };
    }
};

} // namespace manifest_test
