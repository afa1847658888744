// A test machine for the filter handler: its folders, a state database, the
// simulated filter driver serving the device, and helpers that write log
// lines for files of C:\docs and read back the change journal.
#pragma once

#include "platform/files/files.h"
#include "runtime/folders/data_files.h"
#include "runtime/system/device_path.h"
#include "runtime/system/volume_map.h"
#include "service/filter/filter_handler_state.h"
#include "stores/changes/changes.h"
#include "stores/database/database_file.h"
#include "stores/state/state_database.h"
#include "tests/runtime/log_capture.h"
#include "tests/runtime/machine_fixture.h"
#include "tests/service/filter/filter_device_simulator.h"
#include "tests/support/base_library_environment.h"

#include <wx/wxsqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

struct JournalRow {
    std::wstring filename;
    std::int64_t timestamp;
    std::int32_t type;
    std::int64_t start;
    std::int64_t end;

    bool operator==(const JournalRow&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const JournalRow& row)
{
    return out << wxString(row.filename).utf8_string() << " @" << row.timestamp << " type " << row.type << " ["
               << row.start << ", " << row.end << ")";
}

class FilterTest : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        InstallFolders();
        ASSERT_TRUE(PrepareStateDb());
        root.WriteFile("docs/.keep", "");
        root.WriteFile("var/lib/windows/.keep", "");
        RefreshVolumeMap();
        ClearFileIdCache();
        FilterHandlerState& state = GetFilterHandlerState();
        state.failedPasses = 0;
        state.caseFix = false;
        state.passResult = 0;
        state.passDone.Set();
        state.recoveryDone.Set();
        state.recoveryRunning.Reset();
        // Info lines (the recovery's) are written only with a raised level.
        wxLog::SetVerbose(true);
    }

    void TearDown() override
    {
        wxLog::SetVerbose(false);
        MachineTest::TearDown();
    }

    static wxString DocsPath(const std::wstring& name) { return L"C:\\docs\\" + name; }

    // A log line: time|device|path|fields... for a file of C:\docs.
    static std::wstring Line(std::int64_t time, const std::wstring& name, const std::wstring& rest)
    {
        const DevicePath path = MakeDevicePath(DocsPath(name));
        return std::to_wstring(time) + L"|" + path.device.ToStdWstring() + L"|" + path.path.ToStdWstring() + L"|" +
               rest;
    }

    static std::wstring Control(std::int64_t time, const std::wstring& rest)
    {
        return std::to_wstring(time) + L"|" + rest;
    }

    // Every journal operation, oldest first.
    static std::vector<JournalRow> JournalRows()
    {
        if (GetFileAttributesW(GetDataFilePath(3).wc_str()) == INVALID_FILE_ATTRIBUTES)
            return {};
        wxSQLite3Database database;
        OpenDatabaseFile(database, GetDataFilePath(3));
        wxSQLite3ResultSet rows = database.ExecuteQuery(
            "SELECT f.filename, o.timestamp, o.type, o.start, o.end FROM ops o JOIN files f ON f.id = o.filename_id "
            "ORDER BY o.timestamp, o.rowid");
        std::vector<JournalRow> result;
        while (rows.NextRow())
            result.push_back({rows.GetString(0).ToStdWstring(), rows.GetInt64(1).GetValue(), rows.GetInt(2),
                              rows.GetInt64(3).GetValue(), rows.GetInt64(4).GetValue()});
        return result;
    }

    static std::wstring DevicePathOf(const std::wstring& name) { return MakeDevicePath(DocsPath(name)).path.ToStdWstring(); }

    static size_t Count(const std::string& text, const std::string& part)
    {
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }

    LogCapture log;
};
