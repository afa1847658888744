/*
 * Tests which branding library is taken from a folder of modules, what is read from it, and how
 * shell extension builds are chosen by version. WriteModule builds modules holding nothing but
 * resources below the test root, Choose loads a folder of them and gives back the file name taken,
 * and CapturedLog holds what was logged meanwhile. Modules must be on disk before Load is called,
 * as the choice is made there. Two tests use the library shared by the whole process instead, and
 * ShellExtensionTest learns of a registration through a marker file.
 */
#include "platform/resources/resource_container.h"
#include "platform/resources/version_resource.h"
#include "tests/runtime/machine_fixture.h"
#include "tests/support/programs.h"

#include <wx/log.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>

namespace {

constexpr std::uint64_t Version(std::uint64_t major, std::uint64_t minor, std::uint64_t build, std::uint64_t revision)
{
    return major << 48 | minor << 32 | build << 16 | revision;
}

constexpr std::uint64_t ownVersion = Version(2, 0, 1, 7);

// A log target that keeps the messages for the test to read.
class CapturedLog : public wxLog {
public:
    // SetActiveTarget returns the target it replaces, which the destructor needs.
    CapturedLog() : previous(wxLog::SetActiveTarget(this))
    {
        // The info level ranks below a warning, so lines about skipped modules get through
        // whichever of these levels they use.
        wxLog::SetLogLevel(wxLOG_Info);
        wxLog::SetVerbose(true);
    }
    ~CapturedLog() override
    {
        // Has to happen before this object is gone, or wxLog would go on writing to a destroyed
        // target.
        wxLog::SetActiveTarget(previous);
        wxLog::SetLogLevel(wxLOG_Message);
    }
    std::string text;

protected:
    void DoLogRecord(wxLogLevel, const wxString& message, const wxLogRecordInfo&) override
    {
        // The newline after each message lets a test compare the whole log and so notice an extra
        // line.
        text += message.ToStdString() + "\n";
    }

private:
    wxLog* previous;
};

struct ModuleSpec {
    ModuleSpec(std::string name, std::optional<std::uint64_t> version) : name(std::move(name)), version(version) {}
    std::string name;
    std::optional<std::uint64_t> version; // none: no version resource
    std::string prefix = "brand";
    // Raw bytes for resource 7002, which may have a wrong length on purpose. The test that sets
    // them gives no version, so WriteModule adds that resource just once.
    std::vector<std::uint8_t> productVersionResource;
};

std::vector<std::uint8_t> LittleEndian(std::uint64_t value, size_t size)
{
    std::vector<std::uint8_t> bytes;
    for (size_t i = 0; i < size; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return bytes;
}

void WriteModule(const TestRoot& root, const std::string& folder, const ModuleSpec& module)
{
    ResourceContainerWriter writer;
    // Widening character by character is right for ASCII prefixes only.
    writer.AddString(1004, std::wstring(module.prefix.begin(), module.prefix.end()));
    if (module.version) {
        // The version is stored twice, in the version resource and as eight raw bytes under 7002.
        writer.Add(RT_VERSION, 1, BuildVersionResource(*module.version, *module.version));
        writer.Add(54, 7002, LittleEndian(*module.version, 8));
    }
    if (!module.productVersionResource.empty())
        writer.Add(54, 7002, module.productVersionResource);
    const std::vector<std::uint8_t> bytes = writer.Build();
    root.WriteFile(folder + "/" + module.name, std::string(bytes.begin(), bytes.end()));
}

class BrandingLibraryTest : public MachineTest {
protected:
    // Files written by an earlier call in the same test stay in the folder and take part in the
    // next choice. The log may be null.
    wxString Choose(const std::vector<ModuleSpec>& modules, std::uint64_t version, std::string* log = nullptr)
    {
        for (const ModuleSpec& module : modules)
            WriteModule(root, "program", module);
        // Must exist before Load, which logs the modules it skips.
        CapturedLog captured;
        BrandingLibrary library;
        EXPECT_TRUE(library.Load(L"C:\\program", version));
        if (log)
            *log = captured.text;
        return library.GetLibraryPath().AfterLast(L'\\');
    }
};

TEST_F(BrandingLibraryTest, ChoosesTheHighestNameOfMatchingVersion)
{
    // The names differ first at '2' (0x32) against '.' (0x2E), so oem2.dll ranks higher.
    EXPECT_EQ(Choose({{"oem.dll", ownVersion}, {"oem2.dll", ownVersion}}, ownVersion), L"oem2.dll");
}

TEST_F(BrandingLibraryTest, SkipsAModuleOfAnotherVersionWithALogLine)
{
    std::string log;
    EXPECT_EQ(Choose({{"oem2.dll", Version(1, 0, 0, 0)}, {"oem.dll", ownVersion}}, ownVersion, &log), L"oem.dll");
    // Comparing the whole text also shows that the module taken causes no line of its own.
    EXPECT_EQ(log, "Skipping C:\\program\\oem2.dll because its version 1.0.0.0 doesn't match binary version "
                   "2.0.1.7\n");
}

TEST_F(BrandingLibraryTest, TakesAModuleWithoutVersionOrAnyWhenTheOwnVersionIsUnknown)
{
    EXPECT_EQ(Choose({{"oem2.dll", std::nullopt}, {"oem.dll", ownVersion}}, ownVersion), L"oem2.dll");
    EXPECT_EQ(Choose({{"oem3.dll", Version(9, 9, 9, 9)}}, UnknownModuleVersion), L"oem3.dll");
}

TEST_F(BrandingLibraryTest, NeitherFoldersNorUntrustedFilesAreTaken)
{
    WriteModule(root, "program/oem9.dll", {"oem.dll", ownVersion}); // a folder named like a module
    WriteModule(root, "program", {"oem5.dll", ownVersion});
    // Mode 0666 lets every user write the file, which rules it out despite its matching version
    // and higher name.
    chmod(root.Posix("program/oem5.dll").c_str(), 0666);
    EXPECT_EQ(Choose({{"oem.dll", ownVersion}}, ownVersion), L"oem.dll");
    BrandingLibrary none;
    EXPECT_FALSE(none.Load(L"C:\\nothing", ownVersion));
}

TEST_F(BrandingLibraryTest, ProductVersionNeedsExactlyEightBytes)
{
    const struct {
        std::vector<std::uint8_t> resource;
        const wchar_t* printed;
    } cases[] = {
        {LittleEndian(Version(1, 2, 3, 4), 8), L"1.2.3.4"},
        {LittleEndian(Version(1, 2, 3, 4), 4), L"65535.65535.65535.65535"},
    };
    // Four bytes are not widened to a version: every part prints as 65535, as for a number with
    // all 64 bits set.
    for (const auto& entry : cases) {
        ModuleSpec module{"oem.dll", std::nullopt};
        module.productVersionResource = entry.resource;
        WriteModule(root, "versions", module);
        BrandingLibrary library;
        ASSERT_TRUE(library.Load(L"C:\\versions", ownVersion));
        EXPECT_EQ(FormatVersion(library.ReadProductVersion()), entry.printed);
        EXPECT_STREQ(library.LoadText(1004), L"brand");
        // An unknown text gives an empty string and not null, which EXPECT_STREQ tells apart.
        EXPECT_STREQ(library.LoadText(4242), L"");
    }
}

TEST_F(BrandingLibraryTest, VersionsFormatWithTheirSeparator)
{
    EXPECT_EQ(FormatVersion(Version(1, 2, 3, 4), L'_'), L"1_2_3_4");
    EXPECT_EQ(FormatVersion(Version(1, 2, 3, 4)), L"1.2.3.4");
    // The smallest and largest parts side by side show that no part leaks into the next.
    EXPECT_EQ(FormatVersion(Version(65535, 0, 65535, 0)), L"65535.0.65535.0");
}

TEST_F(BrandingLibraryTest, TheProcessLibraryGivesPrefixVersionAndTexts)
{
    EXPECT_STREQ(GetProductPrefix(), L"vantor");
    EXPECT_EQ(GetRegistryName(), L"vantor");
    EXPECT_EQ(GetProductVersion(), GetModuleFileVersion(GetOwnModulePath()));
    EXPECT_TRUE(GetBrandingLibraryPath().EndsWith(L"\\oem.dll"));
    EXPECT_EQ(GetMuiLibraryPath(), L"");
    EXPECT_NE(FormatBrandingText(1186, {L"A", L"B", L"C", L"D"}).Find(L"B"), wxNOT_FOUND);
}

// An extension whose module stays mapped after its unload is attached again
// with this layer's globals as it left them.
TEST_F(BrandingLibraryTest, ALibraryLoadedAgainGivesThePrefixAgain)
{
    // The prefix is null from here until both the load and InitBrandingInfo have run, in that
    // order.
    UnloadBrandingLibrary();
    EXPECT_EQ(GetProductPrefix(), nullptr);
    LoadBrandingLibrary();
    InitBrandingInfo();
    EXPECT_STREQ(GetProductPrefix(), L"vantor");
    EXPECT_EQ(GetRegistryName(), L"vantor");
    EXPECT_EQ(GetProductVersion(), GetModuleFileVersion(GetOwnModulePath()));
}

// Registered relies on the marker file, whose path the extension gets through the environment, so
// the variable must be set before any registration.
class ShellExtensionTest : public BrandingLibraryTest {
protected:
    void InstallBuild(const std::string& name)
    {
        std::filesystem::copy_file(ProgramPath("libtest_shell_extension.so"), root.Posix("program/" + name));
        // The copy takes over the mode of the built file, so write access for others is removed
        // here.
        chmod(root.Posix("program/" + name).c_str(), 0644);
    }
    bool Registered() const { return std::filesystem::exists(root.Posix("registered")); }
    void SetUp() override
    {
        BrandingLibraryTest::SetUp();
        setenv("SHELL_EXTENSION_MARKER", root.Posix("registered").c_str(), 1);
        // Creates the program folder, which copy_file would not do.
        root.WriteFile("program/.keep", "");
    }
    void TearDown() override
    {
        unsetenv("SHELL_EXTENSION_MARKER");
        BrandingLibraryTest::TearDown();
    }
};

TEST_F(ShellExtensionTest, ABuildThatDoesNotLoadGivesWayToTheNextOne)
{
    // The test's own version has to equal that of the extension build, or the fallback would be
    // skipped as well.
    const std::uint64_t buildVersion = GetModuleFileVersion(GetOwnModulePath());
    WriteModule(root, "program", {"vantorshell64.dll", buildVersion}); // right version, not loadable here
    InstallBuild("vantorshell.dll");
    RegisterShellExtensionsIn(L"C:\\program", buildVersion);
    EXPECT_TRUE(Registered());
}

TEST_F(ShellExtensionTest, ABuildOfAnotherVersionIsSkippedWithALogLine)
{
    InstallBuild("vantorshell.dll");
    CapturedLog captured;
    RegisterShellExtensionsIn(L"C:\\program", Version(7, 7, 7, 7));
    EXPECT_FALSE(Registered());
    EXPECT_NE(captured.text.find("Skipping C:\\program\\vantorshell.dll because its version"), std::string::npos);
}

} // namespace
