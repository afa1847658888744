// A test machine for the change journal: the journal file at hand, and the
// three rescan values that a loss of journal contents must set.
#pragma once

#include "runtime/settings/state_keys.h"
#include "stores/changes/changes.h"
#include "tests/stores/stores_fixture.h"

#include <cstdint>
#include <vector>

struct JournalOp {
    std::int64_t timestamp;
    std::int32_t type;
    std::int64_t start;
    std::int64_t end;
};

class ChangeJournalTest : public StoresTest {
protected:
    void SetUp() override
    {
        StoresTest::SetUp();
        ClearFileIdCache();
    }

    std::string JournalFile() const { return DataFile("changes.dat"); }

    // Marks the rescan as done, so that a test sees whether it is asked again.
    static void ClearRescanValues()
    {
        ASSERT_TRUE(SetSetScan(false));
        ASSERT_TRUE(SetFsScan(false));
        ASSERT_TRUE(SetRecoverFileStates(false));
    }

    static void ExpectRescanValues(bool expected)
    {
        EXPECT_EQ(GetSetScan(), expected);
        EXPECT_EQ(GetFsScan(), expected);
        EXPECT_EQ(GetRecoverFileStates(), expected);
    }

    // Adds the operations of one file in one pass.
    static void AddOps(const wxString& device, const wxString& filename, const std::vector<JournalOp>& ops)
    {
        FilterLogUpdater updater(1000);
        const std::int64_t id = updater.GetFileId(device, filename);
        ASSERT_GT(id, 0);
        for (const JournalOp& op : ops)
            ASSERT_TRUE(updater.AddEntry(id, op.timestamp, op.type, op.start, op.end));
    }

    // The rows of ops as the sqlite3 program reads them.
    std::string OpsRows() const
    {
        return SqliteOutput(JournalFile(),
                            "SELECT f.device, f.filename, o.timestamp, o.type, o.start, o.end FROM ops o "
                            "JOIN files f ON f.id = o.filename_id ORDER BY f.filename, o.timestamp;\n");
    }
};
