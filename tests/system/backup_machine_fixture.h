// A machine that backs up C:\tree, selected in the file system, without a
// snapshot, with the change-tracking daemon running from the start
// (backup_service_fixture.h); tests start the service themselves.
#pragma once

#include "tests/system/backup_service_fixture.h"

class BackupMachineTest : public LoggedInServiceTest {
protected:
    void SetUp() override
    {
        LoggedInServiceTest::SetUp();
        // No snapshot: these runs back up plain files.
        SetOption(L"openfile", 0);
        SetOption(L"quibfactor", 100);
        std::filesystem::create_directories(root.Posix("tree"));
        ConfigurationStore configuration;
        ASSERT_TRUE(configuration.Load());
        configuration.GetFilesystem().SetPathState(L"C:\\tree", 7);
        ASSERT_TRUE(configuration.Save());
        ASSERT_NO_FATAL_FAILURE(StartFilterDaemon());
    }

    // The service started and the tree backed up through it; its client,
    // null when that failed.
    std::unique_ptr<ServiceClient> StartAndBackUp()
    {
        StartService();
        std::unique_ptr<ServiceClient> client = Connect();
        if (!client)
            return nullptr;
        const BackupOutcome backup = RunBackup(*client);
        EXPECT_TRUE(backup.ended);
        EXPECT_EQ(backup.result, 0);
        return backup.ended && backup.result == 0 ? std::move(client) : nullptr;
    }
};
