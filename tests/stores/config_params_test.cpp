/*
 * Checks how parameters of a configuration database become registry values. The tests write params
 * rows through the sqlite3 program, run the import, the merge or the cleanup, and read the
 * registry back. A parameter named section.name lands as a value in the key of its section, and a
 * marker under its full name in the forced key records whether it is imposed. The hash test covers
 * the digest over forced parameters and sets, and the last test the name lookup.
 */
#include "runtime/settings/settings_section.h"
#include "runtime/settings/state_keys.h"
#include "runtime/text/sha1_hex.h"
#include "stores/config/config_params.h"
#include "tests/stores/config_fixture.h"

namespace {

class ConfigParamsTest : public ConfigTest {
protected:
    // The key of the markers, whose value names are full parameter names such as options.count.
    static wxString Forced() { return GetForcedRegistryPath(); }

    static bool HasValue(const wxString& keyPath, const wxString& name)
    {
        // Existence is asked first, so that a missing key counts as a missing value.
        wxRegKey key(keyPath);
        return key.Exists() && key.HasValue(name);
    }

    // A server configuration beside conf.dat.
    std::string ServerFile() const { return root.Posix("etc/vantor/server.dat"); }
};

TEST_F(ConfigParamsTest, ImportWritesForcedValuesByTypeAndSection)
{
    // Every row is a case of its own: the value kinds integer, wide integer, text, blob and float,
    // the known sections options, userinfo and scheduling, the sections state and other that must
    // be ignored, and one row that is not forced.
    MakeConf("INSERT INTO params VALUES ('options.count', 5, 1), ('options.big', 4294967296, 1),\n"
             " ('options.proxy', 'host:8080', 1), ('userinfo.encryption_key_url', 'https://k', 1),\n"
             " ('options.blob', X'0102', 1), ('scheduling.start', -1, 1), ('state.config_version', 1, 1),\n"
             " ('other.x', 1, 1), ('options.ratio', 2.5, 1), ('options.loose', 9, 0);\n");
    ImportConfigParamsToRegistry();

    // The name is split at the dot: options.count becomes the value count in the options key.
    EXPECT_EQ(ReadNumber(MachineKey(L"options"), L"count"), 5);
    EXPECT_EQ(ReadText(MachineKey(L"options"), L"proxy"), L"host:8080");
    EXPECT_EQ(ReadNumber(MachineKey(L"scheduling"), L"start"), -1);
    wxMemoryBuffer blob;
    // A blob keeps its bytes, here the two of X'0102'.
    ASSERT_TRUE(wxRegKey(MachineKey(L"options")).QueryValue(L"blob", blob));
    EXPECT_EQ(blob.GetDataLen(), 2u);
    // userinfo texts are protected: stored enciphered, read back through the section.
    EXPECT_NE(ReadText(MachineKey(L"userinfo"), L"encryption_key_url"), L"https://k");
    SettingsSection userInfo(L"userinfo", false);
    EXPECT_EQ(userInfo.GetProtectedString(L"encryption_key_url", wxString()), L"https://k");

    // Too wide for a DWORD: only its marker is written.
    EXPECT_FALSE(HasValue(MachineKey(L"options"), L"big"));
    EXPECT_NE(log.text.find("Unable to apply option options.big; it is stored as a 64-bit integer instead of a "
                            "string."),
              std::string::npos)
        << log.text;
    for (const wchar_t* marker : {L"options.count", L"options.big", L"options.proxy", L"userinfo.encryption_key_url",
                                  L"options.blob", L"scheduling.start"})
        EXPECT_EQ(ReadNumber(Forced(), marker), 1) << marker;
    // Other sections, floats and parameters that are not forced are left alone.
    for (const wchar_t* marker : {L"state.config_version", L"other.x", L"options.ratio", L"options.loose"})
        EXPECT_FALSE(HasValue(Forced(), marker)) << marker;
    EXPECT_FALSE(HasValue(MachineKey(L"options"), L"ratio"));
    EXPECT_FALSE(HasValue(MachineKey(L"options"), L"loose"));
}

TEST_F(ConfigParamsTest, MergeAppliesParametersWhoseForcedFlagChanged)
{
    // Three cases against the server rows below: was_forced is forced here but not there, same is
    // forced on neither side, and new exists only on the server and is not forced.
    MakeConf("INSERT INTO params VALUES ('options.was_forced', 1, 1), ('options.same', 2, 0);\n");
    SqliteOutput(ServerFile(), std::string(kConfSchema) +
                                   "INSERT INTO params VALUES ('options.was_forced', 10, 0), ('options.same', 20, 0),\n"
                                   " ('options.new', 30, 0);\n");
    ConfigDb server(wxS("C:\\etc\\vantor\\server.dat"));
    ConfigDb conf;
    ApplyConfigParams(server, &conf, false, false);
    EXPECT_EQ(log.text, "");

    // The server's 10 is taken over because the flag went from 1 to 0. The other two were not
    // forced before either, so their server values 20 and 30 are not written.
    EXPECT_EQ(ReadNumber(MachineKey(L"options"), L"was_forced"), 10);
    EXPECT_FALSE(HasValue(MachineKey(L"options"), L"same"));
    EXPECT_FALSE(HasValue(MachineKey(L"options"), L"new"));
    // Every parameter of a known section records whether it is imposed.
    for (const wchar_t* marker : {L"options.was_forced", L"options.same", L"options.new"})
        EXPECT_EQ(ReadNumber(Forced(), marker), 0) << marker;
}

TEST_F(ConfigParamsTest, ScanRequestsFollowGraylistAndShadowCopySwitches)
{
    // Switches and scan values all start at 0, so a 1 found afterwards can only come from the
    // import. Both switches are turned on together, so the test does not tell which of them asks
    // for which scan.
    Write(MachineKey(L"options"), L"graylist", 0L);
    Write(MachineKey(L"options"), L"vssbackupsetsupport", 0L);
    for (const wchar_t* scan : {L"fs_scan", L"set_scan", L"vss_scan"})
        Write(MachineKey(L"state"), scan, 0L);
    MakeConf("INSERT INTO params VALUES ('options.showgraylist', 1, 1), ('options.vssbackupsetsupport', 1, 1);\n");
    ImportConfigParamsToRegistry();
    for (const wchar_t* scan : {L"fs_scan", L"set_scan", L"vss_scan"})
        EXPECT_EQ(ReadNumber(MachineKey(L"state"), scan), 1) << scan;
}

TEST_F(ConfigParamsTest, StaleForcedMarkersAreRemoved)
{
    // Of the markers written below, only options.kept has a forced row; options.loose has a row
    // that is not forced, and the gone ones have no row at all.
    MakeConf("INSERT INTO params VALUES ('options.kept', 1, 1), ('options.loose', 1, 0);\n");
    // Stale markers follow each other, so that deleting one must not skip the next.
    for (const wchar_t* name : {L"options.kept", L"options.gone1", L"options.gone2", L"options.loose"})
        Write(Forced(), name, 1L);
    // Only a marker holding the number 1 can be stale. A 0 and the text 1 stay, although conf.dat
    // has no row for either.
    Write(Forced(), L"options.cleared", 0L);
    Write(Forced(), L"options.text", L"1");
    RemoveStaleForcedOptions();
    EXPECT_TRUE(HasValue(Forced(), L"options.kept"));
    EXPECT_TRUE(HasValue(Forced(), L"options.cleared"));
    EXPECT_TRUE(HasValue(Forced(), L"options.text"));
    for (const wchar_t* name : {L"options.gone1", L"options.gone2", L"options.loose"})
        EXPECT_FALSE(HasValue(Forced(), name)) << name;

    // Without a readable conf.dat the markers stay.
    root.WriteFile("etc/vantor/conf.dat", std::string(2048, 'x'));
    // If a failed read counted as an empty list, every marker would look stale and options.kept
    // would be deleted too.
    RemoveStaleForcedOptions();
    EXPECT_TRUE(HasValue(Forced(), L"options.kept"));
    EXPECT_TRUE(HasValue(Forced(), L"options.cleared"));
}

TEST_F(ConfigParamsTest, ForcedConfigHashCoversForcedParametersAndSets)
{
    // The hash expected whenever nothing is forced.
    const std::string empty = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
    EXPECT_EQ(ComputeForcedConfigHash().utf8_string(), empty);
    // The schema's CREATE TABLE statements would fail on a conf.dat left by the call above, so any
    // such file goes first.
    std::remove(ConfFile().c_str());
    MakeConf("INSERT INTO params VALUES ('options.loose', 3, 0);\n"
             "INSERT INTO sets (guid, name) VALUES ('g-free', 'Free');\n");
    // Neither the loose parameter nor the set without force flags counts.
    EXPECT_EQ(ComputeForcedConfigHash().utf8_string(), empty);

    Conf("INSERT INTO params VALUES ('options.b', 7, 1), ('options.a', 'x', 1);\n"
         "INSERT INTO sets (guid, name, force_rules, force_selection) VALUES ('g2', 'Two', 1, 1), ('g1', 'One', 1, 0);\n");
    // Names and values are joined in name order, then each set's guid, force_rules and
    // force_selection in guid order: options.a and x, options.b and 7, g1 with 1 and 0, g2 with 1
    // and 1. The rows were inserted the other way round, so the order must come from sorting.
    EXPECT_EQ(ComputeForcedConfigHash(), ComputeSha1HexOfText(wxS("options.axoptions.b7g110g211")));

    const wxString before = ComputeForcedConfigHash();
    // Only the last digit of the hashed text changes, from g211 to g210, which shows that
    // force_selection counts on its own.
    Conf("UPDATE sets SET force_selection = 0 WHERE guid = 'g2';\n");
    const wxString afterSelection = ComputeForcedConfigHash();
    EXPECT_NE(afterSelection, before);
    Conf("UPDATE params SET value = 8 WHERE name = 'options.b';\n");
    EXPECT_NE(ComputeForcedConfigHash(), afterSelection);

    // An unreadable conf.dat hashes like an empty one.
    root.WriteFile("etc/vantor/conf.dat", std::string(2048, 'x'));
    EXPECT_EQ(ComputeForcedConfigHash().utf8_string(), empty);
}

TEST(FindSortedNameTest, FindsExactNamesOnly)
{
    // The list must be in sorted order, as it is here. The answer is the index, or -1.
    wxArrayString names;
    for (const wchar_t* name : {L"a", L"b.x", L"b.y", L"c"})
        names.Add(name);
    EXPECT_EQ(FindSortedName(names, wxS("a")), 0);
    EXPECT_EQ(FindSortedName(names, wxS("b.y")), 2);
    EXPECT_EQ(FindSortedName(names, wxS("c")), 3);
    EXPECT_EQ(FindSortedName(names, wxS("B.y")), -1);
    // This name would belong between b.y and c; a search must not return the neighbour it ends at.
    EXPECT_EQ(FindSortedName(names, wxS("bb")), -1);
    EXPECT_EQ(FindSortedName(wxArrayString(), wxS("a")), -1);
}

} // namespace
