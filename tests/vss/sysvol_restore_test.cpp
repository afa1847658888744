// The SYSVOL tree and the COM+ catalogue, the two custom restores.
#include "tests/vss/restore_fixture.h"

#include "runtime/system/junctions.h"
#include "vss/restore/com_catalogue_restore.h"
#include "vss/restore/sysvol_restore.h"

namespace {

// The tests put one subkey per replica set beneath this key, and the value BurFlags in each.
const wchar_t kReplicaSets[] =
    L"HKLM\\SYSTEM\\CurrentControlSet\\Services\\NtFrs\\Parameters\\Cumulative Replica Sets";

class SysvolRestoreTest : public RestoreTest {
protected:
    // The writer as installed: SYSVOL's whole tree.
    static VssWriterInfo SysvolWriter()
    {
        return MakeWriter(wxS("FRS Writer"), 7, wxS("SYSVOL"),
                          {{wxS("*"), wxS("C:\\Windows\\SYSVOL"), wxString(), true}});
    }

    static long BurFlags(const wxString& set)
    {
        // Starts at -1, which no expectation uses, so a value that could not be read does not pass
        // for the 0 of an untouched set.
        long flags = -1;
        wxRegKey(wxString(kReplicaSets) + L"\\" + set).QueryValue(L"BurFlags", &flags);
        return flags;
    }
};

TEST_F(SysvolRestoreTest, TheTreeItsJunctionsAndBurFlags)
{
    // The text differs from the "policy" staged for domain, so a copy that went through the
    // junction and over the real file shows in the content check at the end.
    StageFile("C/Windows/SYSVOL/sysvol/example.org/Policies/gpt.ini", "through the junction");
    StageFile("C/Windows/SYSVOL/domain/Policies/gpt.ini", "policy");
    StageFile("C/Windows/SYSVOL/domain/scripts/logon.cmd", "logon");
    const wxString first = L"0a000000-0000-0000-0000-000000000001";
    const wxString second = L"0b000000-0000-0000-0000-000000000002";
    // A subkey whose name is no GUID gets the value too: reading 0 afterwards shows that the
    // restore passed it over.
    ASSERT_TRUE(wxRegKey(wxString(kReplicaSets) + L"\\not-a-guid").Create());
    ASSERT_TRUE(wxRegKey(wxString(kReplicaSets) + L"\\not-a-guid").SetValue(L"BurFlags", 0L));
    for (const wxString& set : {first, second}) {
        ASSERT_TRUE(wxRegKey(wxString(kReplicaSets) + L"\\" + set).Create());
        ASSERT_TRUE(wxRegKey(wxString(kReplicaSets) + L"\\" + set).SetValue(L"BurFlags", 0L));
    }
    // A junction of an earlier restore that points elsewhere.
    MakeFolder("Windows/SYSVOL/staging areas");
    MakeFolder("elsewhere");
    std::filesystem::create_directory_symlink(root.Posix("elsewhere"),
                                              root.Posix("Windows/SYSVOL/staging areas/example.org"));

    // The second pass runs over the tree and junctions the first one left, and has to turn the
    // first set's 0xD2 into 0xD4.
    for (const bool authoritative : {false, true}) {
        // Described anew for each pass, so nothing a restore changes in the writer reaches the
        // next one.
        VssWriterInfo writer = SysvolWriter();
        EXPECT_EQ(RestoreSysvol(authoritative, writer.components[0], writer, staging), 2) << log.text;
        // The first replica set that has the value; the others keep theirs.
        EXPECT_EQ(BurFlags(first), authoritative ? 0xD4 : 0xD2);
        EXPECT_EQ(BurFlags(second), 0);
        EXPECT_EQ(BurFlags(L"not-a-guid"), 0);
    }
    // No step of the test stages or makes staging and staging/domain, so these two have to come
    // from the restore itself.
    for (const char* folder : {"domain", "staging", "staging/domain", "staging areas", "domain/Policies",
                               "domain/scripts", "sysvol"})
        EXPECT_TRUE(std::filesystem::is_directory(root.Posix("Windows/SYSVOL/") + folder)) << folder;
    wxString target;
    ASSERT_TRUE(GetJunctionTarget(L"C:\\Windows\\SYSVOL\\sysvol\\example.org", target));
    EXPECT_EQ(target, L"C:\\Windows\\SYSVOL\\domain");
    // This junction led to "elsewhere" before the restore, so the check proves that an existing
    // one is pointed anew and not kept.
    ASSERT_TRUE(GetJunctionTarget(L"C:\\Windows\\SYSVOL\\staging areas\\example.org", target));
    EXPECT_EQ(target, L"C:\\Windows\\SYSVOL\\staging\\domain");
    EXPECT_EQ(root.ReadFile("Windows/SYSVOL/domain/Policies/gpt.ini"), "policy");
    EXPECT_EQ(root.ReadFile("Windows/SYSVOL/domain/scripts/logon.cmd"), "logon");
    // Not copied again through the junction.
    EXPECT_FALSE(std::filesystem::exists(root.Posix("Windows/SYSVOL/domain/gpt.ini")));
}

TEST_F(SysvolRestoreTest, TheComCatalogueCannotBeRestoredHere)
{
    VssWriterInfo writer = MakeWriter(wxS("COM+ REGDB Writer"), 7, wxS("COM+ REGDB"),
                                      {{wxS("*"), wxS("C:\\Windows\\Registration"), wxString(), false}});
    StageFile("C/Windows/Registration/R000000000001.clb", "catalogue");

    // Both calls of this test return 1, so only the log text tells the two failures apart: here
    // the library that does not load, further down the unexpected files.
    EXPECT_EQ(RestoreComRegDb(writer.components[0], writer, staging), 1);
    EXPECT_NE(log.text.find("RestoreComRegDb: Couldn't load catsrvut.dll"), std::string::npos) << log.text;
    // A second .clb file beside the first makes the set one that the restore does not recognise.
    StageFile("C/Windows/Registration/R000000000002.clb", "another");
    EXPECT_EQ(RestoreComRegDb(writer.components[0], writer, staging), 1);
    EXPECT_EQ(writer.components[0].restoreFlags, 0x08u);
    EXPECT_NE(log.text.find("Unrecognized files in COM+ REGDB backup set"), std::string::npos);
}

} // namespace
