#include "runtime/pipe/pipe_client_administrator.h"
#include "tests/runtime/machine_fixture.h"

#include <grp.h>
#include <pwd.h>

namespace {

class PipeClientAdministratorTest : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        InstallFolders();
    }
};

TEST_F(PipeClientAdministratorTest, IsRootOrAMemberOfTheGroupThatTheOptionNames)
{
    const passwd* nobody = getpwnam("nobody");
    if (!nobody || nobody->pw_uid == 0)
        GTEST_SKIP() << "no unprivileged account \"nobody\"";
    const group* nobodysGroup = getgrgid(nobody->pw_gid);
    ASSERT_NE(nobodysGroup, nullptr);
    const PipeClientCredentials root{1, 0, 0};
    const PipeClientCredentials client{1, DWORD(nobody->pw_uid), DWORD(nobody->pw_gid)};

    // By default the group is "sudo", which "nobody" is not in.
    EXPECT_TRUE(IsPipeClientAdministrator(root));
    EXPECT_FALSE(IsPipeClientAdministrator(client));

    wxRegKey options(GetSettingsRegistryPath() + L"\\options");
    ASSERT_TRUE(options.Create());
    ASSERT_TRUE(options.SetValue(L"admingroup", wxString::FromUTF8(nobodysGroup->gr_name)));
    EXPECT_TRUE(IsPipeClientAdministrator(client));
}

} // namespace
