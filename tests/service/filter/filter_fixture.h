// A test machine for the filter handler: its folders, a state database, the
// simulated filter driver serving the device, and helpers that write log
// lines for files of C:\docs and read back the change journal.
#pragma once

#include "platform/files/files.h"
#include "runtime/folders/data_files.h"
#include "runtime/system/device_path.h"
#include "runtime/system/volume_map.h"
#include "service/filter/filter_handler_state.h"
#include "service/signatures/rdiff_filter_input_stream.h"
#include "service/signatures/signature_store.h"
#include "stores/changes/changes.h"
#include "stores/database/database_file.h"
#include "stores/file_states/file_state_db.h"
#include "stores/manifest/manifest_files.h"
#include "stores/state/state_database.h"
#include "tests/runtime/log_capture.h"
#include "tests/runtime/machine_fixture.h"
#include "tests/service/filter/filter_device_simulator.h"
#include "tests/support/base_library_environment.h"

#include <wx/mstream.h>
#include <wx/wxsqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <cstdint>
#include <string>
#include <vector>

// One operation of the change journal. A write covers the bytes from start up to but not including
// end; for a truncation start is the first size logged and end the second, so end may be smaller.
// The tests expect 0 in both for other operations.
struct JournalRow {
    std::wstring filename;
    std::int64_t timestamp;
    std::int32_t type;
    std::int64_t start;
    std::int64_t end;

    // Lets a test compare whole lists of rows, so order and number of rows count as well.
    bool operator==(const JournalRow&) const = default;
};

// Used by the test library to print rows when a comparison fails.
inline std::ostream& operator<<(std::ostream& out, const JournalRow& row)
{
    return out << wxString(row.filename).utf8_string() << " @" << row.timestamp << " type " << row.type << " ["
               << row.start << ", " << row.end << ")";
}

class FilterTest : public MachineTest {
protected:
    // The folders have to exist before the state database is prepared in them. The handler state
    // is shared by the whole process, so whatever an earlier test left there is put back to rest
    // here.
    void SetUp() override
    {
        MachineTest::SetUp();
        InstallFolders();
        ASSERT_TRUE(PrepareStateDb());
        root.WriteFile("docs/.keep", "");
        root.WriteFile("var/lib/windows/.keep", "");
        // The volume map and the file id cache outlive a test, while each test gets its own
        // folders.
        RefreshVolumeMap();
        ClearFileIdCache();
        FilterHandlerState& state = GetFilterHandlerState();
        state.failedPasses = 0;
        state.caseFix = false;
        // Answers the newest request with result 0, so a test does not start with a request still
        // waiting.
        AnswerFilterPasses(LatestFilterPassRequest(), 0);
        // Together these two events say that no recovery is under way.
        state.recoveryDone.Set();
        state.recoveryRunning.Reset();
        // Info lines (the recovery's) are written only with a raised level.
        wxLog::SetVerbose(true);
    }

    void TearDown() override
    {
        // The verbose flag belongs to wxLog as a whole and would carry over into later tests.
        wxLog::SetVerbose(false);
        MachineTest::TearDown();
    }

    static wxString DocsPath(const std::wstring& name) { return L"C:\\docs\\" + name; }

    // A log line: time|device|path|fields... for a file of C:\docs.
    static std::wstring Line(std::int64_t time, const std::wstring& name, const std::wstring& rest)
    {
        // Line(10, L"a.txt", L"CREATE") gives 10, the device, the path on it and CREATE, joined by
        // bars. The device comes from the current volume map, so lines have to be built after
        // SetUp has refreshed it.
        const DevicePath path = MakeDevicePath(DocsPath(name));
        return std::to_wstring(time) + L"|" + path.device.ToStdWstring() + L"|" + path.path.ToStdWstring() + L"|" +
               rest;
    }

    // A line about the driver itself, with no device or path: Control(1000,
    // L"STARTUP|Zet|00000000") gives 1000|STARTUP|Zet|00000000.
    static std::wstring Control(std::int64_t time, const std::wstring& rest)
    {
        return std::to_wstring(time) + L"|" + rest;
    }

    // Every journal operation, oldest first.
    static std::vector<JournalRow> JournalRows()
    {
        // Before the first operation is journalled there may be no database file, which counts as
        // an empty journal.
        if (GetFileAttributesW(GetDataFilePath(3).wc_str()) == INVALID_FILE_ATTRIBUTES)
            return {};
        wxSQLite3Database database;
        OpenDatabaseFile(database, GetDataFilePath(3));
        // Operations with the same time are ordered by row id, so they stay in the order of
        // insertion.
        wxSQLite3ResultSet rows = database.ExecuteQuery(
            "SELECT f.filename, o.timestamp, o.type, o.start, o.end FROM ops o JOIN files f ON f.id = o.filename_id "
            "ORDER BY o.timestamp, o.rowid");
        std::vector<JournalRow> result;
        while (rows.NextRow())
            result.push_back({rows.GetString(0).ToStdWstring(), rows.GetInt64(1).GetValue(), rows.GetInt(2),
                              rows.GetInt64(3).GetValue(), rows.GetInt64(4).GetValue()});
        return result;
    }

    // The path without its device, which is the form the journal stores as the file name.
    static std::wstring DevicePathOf(const std::wstring& name) { return MakeDevicePath(DocsPath(name)).path.ToStdWstring(); }

    static size_t Count(const std::string& text, const std::string& part)
    {
        size_t count = 0;
        // The search goes on one character after each match, so overlapping matches count: "aa" is
        // found twice in "aaa".
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }

    // The current manifest, for files backed up before the test.
    void OpenCurrentManifest()
    {
        // The manifest stays open in the fixture. AddBackedUpFile uses it without a check, so a
        // test has to call this first.
        manifest = OpenManifest(wxString(), false);
        ASSERT_TRUE(manifest && manifest->IsOpen());
    }

    void WriteDoc(const std::wstring& name, const std::string& content, std::int64_t mtime = kMtime)
    {
        const std::string posix = root.Posix("docs/" + wxString(name).utf8_string());
        // The temporary stream is closed at the end of this statement. A stream still open would
        // write its data later and replace the time set below. Binary mode keeps the content byte
        // for byte.
        std::ofstream(posix, std::ios::binary) << content;
        // The file clock may count from another epoch than the system clock, so the Unix time has
        // to be converted.
        const auto time = std::filesystem::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(mtime)));
        std::filesystem::last_write_time(posix, time);
    }

    // A file in state 1 whose latest patch describes a version of
    // patchSize bytes written at kMtime; with blockSize, also its stored
    // signature of signed (the content that was sent).
    void AddBackedUpFile(const std::wstring& name, std::int64_t patchFileSize, std::uint32_t blockSize = 0,
                         const std::string& sent = "")
    {
        const wxString path = DocsPath(name);
        wxSQLite3Database& database = manifest->GetDatabase();
        wxSQLite3Statement file = database.PrepareStatement("INSERT INTO files (filename, checksum) VALUES (?, 0)");
        file.Bind(1, path);
        file.ExecuteUpdate();
        // Read before the patch is inserted, since that insert changes the last row id.
        const wxLongLong id = database.GetLastRowId();
        // The statement names no columns, so the values below have to follow the order of the
        // table's columns.
        wxSQLite3Statement patch = database.PrepareStatement("INSERT INTO patches VALUES (?,?,?,?,?,?,?,?,?)");
        patch.Bind(1, id);
        patch.Bind(2, wxLongLong(kBackupTime));
        patch.Bind(3, wxLongLong(kMtime));
        patch.Bind(4, wxLongLong(kMtime));
        patch.Bind(5, wxLongLong(patchFileSize));
        patch.Bind(6, wxLongLong(-1));
        patch.Bind(7, digest, sizeof digest);
        patch.Bind(8, wxLongLong(77));
        patch.Bind(9, 32);
        patch.ExecuteUpdate();
        // The rows were inserted directly, so file names the manifest has cached may lack the new
        // one.
        manifest->DropFilenameCache();
        ASSERT_TRUE(FileStateDb().SetStatesAndPatchTimes({{path, kBackupTime}}));
        // Without a block size the file has a patch and a state but no stored signature.
        if (blockSize == 0)
            return;
        SignatureHeader header;
        std::unique_ptr<wxMemoryStream> signature;
        std::size_t offset = 0;
        ASSERT_TRUE(NewSignature(blockSize, header, signature, offset));
        wxMemoryInputStream source(sent.data(), sent.size());
        wxRDiffFilterInputStream blocks(source, *signature, blockSize);
        char buffer[4096];
        // The signature is produced as a side effect of reading: the stream computes blocks while
        // the content passes through, and the content itself is dropped.
        while (blocks.Read(buffer, sizeof buffer).LastRead() > 0) {
        }
        // Needed after the last read, before the signature is handed over.
        ASSERT_TRUE(blocks.Finish());
        header.backupTime = kBackupTime;
        header.mtime = kMtime;
        // Taken from the argument and not from sent, so a caller that wants the two to agree has
        // to pass matching values. The times, patch size and digest repeat those of the patch row
        // above.
        header.fileSize = patchFileSize;
        header.patchSize = 77;
        std::copy(std::begin(digest), std::end(digest), header.contentDigest.begin());
        ASSERT_TRUE(StoreSignature(std::move(signature), path, header));
    }

    static int State(const std::wstring& name) { return FileStateDb().GetFileState(DocsPath(name)); }

    // 100 seconds after kMtime, so the backup is later than the version of the file it holds.
    static constexpr std::uint32_t kBackupTime = 1700000100;
    static constexpr std::uint32_t kMtime = 1700000000;
    // Windows file times count units of 100 nanoseconds from 1601, hence the factor and the
    // offset: 1700000000 becomes 133444736000000000.
    static std::int64_t FileTimeOf(std::int64_t unixSeconds) { return unixSeconds * 10000000 + 116444736000000000LL; }

    // The same for each file and not computed from its content; what matters is that the patch row
    // and the signature header carry the same value.
    const unsigned char digest[20] = {0xda, 0x39, 0xa3, 0xee, 0x5e, 0x6b, 0x4b, 0x0d, 0x32, 0x55,
                                      0xbf, 0xef, 0x95, 0x60, 0x18, 0x90, 0xaf, 0xd8, 0x07, 0x09};
    ManifestPtr manifest;
    LogCapture log;
};
