/*
 * Checks which pipe client credentials count as an administrator's: user id 0 does by itself,
 * another user only through a supplementary group whose name the settings can change.
 */
#include "runtime/pipe/pipe_client_administrator.h"
#include "tests/runtime/machine_fixture.h"

#include <grp.h>

namespace {

class PipeClientAdministratorTest : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        InstallFolders();
    }
};

TEST_F(PipeClientAdministratorTest, IsUidZeroOrAProcessHoldingTheGroupThatTheOptionNames)
{
    const group* adm = getgrnam("adm");
    // The group id comes from the machine's own group database, so without that group there is
    // nothing to test.
    if (!adm)
        GTEST_SKIP() << "no group \"adm\"";
    const DWORD nobody = 65534;
    const PipeClientCredentials root{1, 0, 0, {}};
    const PipeClientCredentials plain{1, nobody, nobody, {}};
    const PipeClientCredentials holdingAdm{1, nobody, nobody, {DWORD(adm->gr_gid)}};

    // By default the group is "sudo".
    EXPECT_TRUE(IsPipeClientAdministrator(root));
    EXPECT_FALSE(IsPipeClientAdministrator(holdingAdm));

    // The same credentials are refused before this write and accepted after it, so the option has
    // to be read anew.
    wxRegKey options(GetSettingsRegistryPath() + L"\\options");
    ASSERT_TRUE(options.Create());
    ASSERT_TRUE(options.SetValue(L"admingroup", L"adm"));
    EXPECT_TRUE(IsPipeClientAdministrator(holdingAdm));
    EXPECT_FALSE(IsPipeClientAdministrator(plain));
}

} // namespace
