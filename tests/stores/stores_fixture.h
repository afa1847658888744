// A test machine for store tests: the runtime test machine with its Config
// and Data folders, the log captured, and the sqlite3 program at hand.
#pragma once

#include "tests/runtime/machine_fixture.h"
#include "tests/stores/sqlite_cli.h"

#include <wx/log.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

// Collects the logged lines of the test, one per line; threads of the code
// under test may log at the same time.
class CapturedLog : public wxLog {
public:
    CapturedLog() : previous(wxLog::SetActiveTarget(this)) { wxLog::SetLogLevel(wxLOG_Info); }
    ~CapturedLog() override
    {
        wxLog::SetActiveTarget(previous);
        wxLog::SetLogLevel(wxLOG_Message);
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::string text;

protected:
    void DoLogRecord(wxLogLevel, const wxString& message, const wxLogRecordInfo&) override
    {
        const std::string line = message.utf8_string() + "\n";
        std::lock_guard lock(mutex);
        text += line;
    }

private:
    wxLog* previous;
    std::mutex mutex;
};

class StoresTest : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        InstallFolders();
    }

    // POSIX path of a file in the Data folder.
    std::string DataFile(const std::string& name) const { return root.Posix("var/lib/vantor/" + name); }
    // Windows path of a file in the Data folder.
    static wxString WindowsDataFile(const std::string& name) { return wxS("C:\\var\\lib\\vantor\\") + wxString(name); }

    // The contents of the copies kept of a file below the root as unusable
    // ("<file>.unusable-<time>").
    std::vector<std::string> KeptCopies(const std::string& below) const
    {
        std::vector<std::string> copies;
        const std::filesystem::path file = root.Posix(below);
        const std::string prefix = file.filename().string() + ".unusable-";
        for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) == 0 && name.find("-journal") == std::string::npos)
                copies.push_back(root.ReadFile(std::filesystem::path(below).parent_path().string() + "/" + name));
        }
        return copies;
    }

    // The database is sound by SQLite's own check.
    void ExpectIntegrity(const std::string& file) const
    {
        EXPECT_EQ(SqliteOutput(file, "PRAGMA integrity_check;\n"), "ok\n") << file;
    }

    CapturedLog log;
};
