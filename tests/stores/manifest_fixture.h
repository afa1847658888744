// A test machine with a manifest: texts of the servers written by the
// independent generator (manifest_text.h), imported through the real
// import, and read back with the sqlite3 program.
#pragma once

#include "stores/manifest/manifest.h"
#include "tests/stores/stores_fixture.h"
#include "tests/support/base_library_environment.h"
#include "tests/stores/manifest_text.h"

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

class ManifestTest : public StoresTest {
protected:
    // The servers' text of the records and user values.
    std::string ServerText(const std::vector<Record>& records,
                           const std::vector<std::pair<std::string, std::string>>& user = {})
    {
        return GenerateServerText(root.Posix("manifest.txt"), records, user);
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
