// The stand-in branding module (oem/oem.txt, built beside this program) has
// a text for every id the programs ask for: the ids named in the sources,
// the texts of every result code, the units and the shadow-copy set names.
// The desktop programs name the texts they ask for and the result codes
// they test rather than writing their numbers, and the selection's code
// names the selection states it sets and tests.
#include "client/text/duration_formatting.h"
#include "client/text/size_formatting.h"
#include "client/text/status_texts.h"
#include "tests/runtime/machine_fixture.h"
#include "vss/backup_sets/vss_backup_sets.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace {

const std::filesystem::path SourceFolder = VANTOR_SOURCE_DIR;

std::string ReadWhole(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The sources of the folders, each with its path below SourceFolder.
std::vector<std::pair<std::string, std::string>> Sources(std::initializer_list<const char*> folders)
{
    std::vector<std::pair<std::string, std::string>> sources;
    for (const char* folder : folders) {
        if (!std::filesystem::exists(SourceFolder / folder))
            continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(SourceFolder / folder)) {
            const std::string extension = entry.path().extension().string();
            if (extension == ".cpp" || extension == ".h")
                sources.emplace_back(entry.path().lexically_relative(SourceFolder).string(), ReadWhole(entry.path()));
        }
    }
    return sources;
}

// The text ids by their names (runtime/branding/branding_text_ids.h).
std::map<std::string, unsigned> TextIdNames()
{
    static const std::regex named(R"(constexpr unsigned (\w+) = (\d+);)");
    const std::string header = ReadWhole(SourceFolder / "runtime/branding/branding_text_ids.h");
    std::map<std::string, unsigned> names;
    for (std::sregex_iterator it(header.begin(), header.end(), named), end; it != end; ++it)
        names.emplace((*it)[1], unsigned(std::stoul((*it)[2])));
    return names;
}

// Every id in a text lookup with a literal id, in a table of text ids
// ("...Texts[] = {...}") or named as TextId::Name, with the first file that
// names it.
std::map<unsigned, std::string> IdsNamedInSources()
{
    static const std::regex lookup(R"(Branding(?:Text|Address)\(\s*(\d+))");
    static const std::regex table(R"(Texts\[\]\s*=\s*\{([\d,\s]+)\})");
    static const std::regex number(R"(\d+)");
    static const std::regex named(R"(\bTextId::(\w+))");
    const std::map<std::string, unsigned> names = TextIdNames();
    std::map<unsigned, std::string> ids;
    for (const auto& [file, text] : Sources({"platform", "runtime", "stores", "net", "service", "vss", "filter",
                                             "client", "conf", "status", "shell", "setup"})) {
        for (std::sregex_iterator it(text.begin(), text.end(), lookup), end; it != end; ++it)
            ids.emplace(unsigned(std::stoul((*it)[1])), file);
        for (std::sregex_iterator it(text.begin(), text.end(), table), end; it != end; ++it) {
            const std::string list = (*it)[1];
            for (std::sregex_iterator n(list.begin(), list.end(), number); n != end; ++n)
                ids.emplace(unsigned(std::stoul(n->str())), file);
        }
        for (std::sregex_iterator it(text.begin(), text.end(), named), end; it != end; ++it) {
            if (const auto found = names.find((*it)[1]); found != names.end())
                ids.emplace(found->second, file);
        }
    }
    return ids;
}

using OemTextsTest = MachineTest;

TEST_F(OemTextsTest, EveryIdNamedInTheSourcesHasAText)
{
    const std::map<unsigned, std::string> ids = IdsNamedInSources();
    // The scan itself works: ids of the wizard, the dialogs and the log.
    for (unsigned known : {1001u, 1201u, 1319u, 1330u, 1186u})
        EXPECT_TRUE(ids.count(known)) << known;
    std::string missing;
    for (const auto& [id, file] : ids) {
        if (wxString(LoadBrandingText(id)).empty())
            missing += "\n  " + std::to_string(id) + " (" + file + ")";
    }
    EXPECT_TRUE(missing.empty()) << "ids without a text in oem/oem.txt:" << missing;
}

TEST_F(OemTextsTest, EveryTextIdNameHasAText)
{
    const std::map<std::string, unsigned> names = TextIdNames();
    EXPECT_GT(names.size(), 700u);
    std::set<unsigned> ids;
    for (const auto& [name, id] : names) {
        EXPECT_TRUE(ids.insert(id).second) << name << " names id " << id << " a second time";
        EXPECT_FALSE(wxString(LoadBrandingText(id)).empty()) << name << " = " << id;
    }
}

TEST_F(OemTextsTest, DesktopProgramsNameTextsAndResultCodes)
{
    // A literal id in a text lookup's id argument (up to its first ',' or
    // ')'), and a literal compared with or given to a result.
    static const std::regex lookup(R"((?:Load|Format)Branding(?:Text|Address)\(([^;{}]*?)[,)])");
    static const std::regex textNumber(R"(\b1\d{3}\b)");
    static const std::regex result(
        R"(\b\w*[rR]esult(?:\(\))?\s*(?:[!=]=\s*(-?\d+|0x[0-9A-Fa-f]+)|=\s*(-?[1-9]\d*|0x[0-9A-Fa-f]+)\s*;))");
    // What is left, and why: file and literal.
    const std::set<std::pair<std::string, std::string>> left = {
        // A shadow-copy component's own outcome (1 not restored, 2 failed), no result code.
        {"conf/panels/vss_results_page.cpp", "1"},
        {"conf/panels/vss_results_page.cpp", "2"},
        // The service did not answer the wait (-2) or the request (-1): no name exists.
        {"conf/panels/wait_for_restore_dlg.h", "-2"},
        {"shell/core/simple_map_copy.cpp", "-1"},
        // A value the restore status read overwrites before it is used.
        {"shell/core/simple_map_copy.cpp", "-3"},
        // Process exit statuses of the file-manager host and the status program.
        {"shell/host/vantorexplorer.cpp", "1"},
        {"shell/host/vantorexplorer.cpp", "2"},
        {"status/app/tavro_status.cpp", "-1"},
    };
    std::string bare;
    int lookups = 0;
    for (const auto& [file, text] : Sources({"conf", "shell", "status"})) {
        for (std::sregex_iterator it(text.begin(), text.end(), lookup), end; it != end; ++it) {
            ++lookups;
            const std::string argument = (*it)[1];
            if (std::regex_search(argument, textNumber))
                bare += "\n  " + file + ": " + it->str();
        }
        for (std::sregex_iterator it(text.begin(), text.end(), result), end; it != end; ++it) {
            const std::string literal = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
            if (!left.count({file, literal}))
                bare += "\n  " + file + ": " + it->str();
        }
    }
    // The scan itself works: the programs look hundreds of texts up.
    EXPECT_GT(lookups, 400);
    EXPECT_TRUE(bare.empty()) << "numbers where a TextId or ResultCode name belongs:" << bare;
}

TEST_F(OemTextsTest, SelectionCodeNamesSelectionStates)
{
    // A literal given to a tree's SetPathState, or compared with or
    // assigned to a state; a lower bound of 0 guards a range, no state.
    static const std::regex literal(R"(\bSet(?:Path|Tree)State\([^;()]*,\s*(\d+)\s*[,)]|)"
                                    R"(\b\w*[sS]tate\w*(?:\(\))?\s*(?:[!=]=|<=|>|<(?!\s*0\b)|>=(?!\s*0\b))\s*(\d+)\b|)"
                                    R"((?:\b\w*[sS]tate\w*|->second)\s*=\s*(\d+)\s*;)");
    // What is left, and why: a list header's sort state (0 unsorted,
    // 1 ascending, 2 descending), no selection state.
    const std::set<std::pair<std::string, std::string>> left = {
        {"conf/selection/check_list_ctrl.h", "state != 0"},
        {"conf/selection/set_list.cpp", "state != 0"},
        {"conf/selection/set_list.cpp", "state == 1"},
    };
    std::string bare;
    int files = 0;
    for (const auto& [file, text] :
         Sources({"stores/selection", "stores/config", "stores/scan", "conf/model", "conf/selection", "conf/panels",
                  "conf/wizard"})) {
        ++files;
        for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it) {
            if (!left.count({file, it->str()}))
                bare += "\n  " + file + ": " + it->str();
        }
    }
    EXPECT_GT(files, 100);
    EXPECT_TRUE(bare.empty()) << "numbers where a SelectionState name belongs:" << bare;
}

TEST_F(OemTextsTest, EveryResultCodeHasADescriptionAndAShortText)
{
    // The codes of the tables lie in these ranges; a code outside them
    // falls back to text 1557 and the code in hexadecimal.
    const std::pair<std::uint32_t, std::uint32_t> ranges[] = {
        {0, 40},
        {std::uint32_t(-300), 0xFFFFFFFF},
        {0x80000000, 0x80000020},
        {0xF0000000, 0xF0000010},
        {0xFF000000, 0xFF000010},
        {0xFFF00000, 0xFFF00010},
    };
    const wxString unknownDescription = GetStatusDescription(-37);
    EXPECT_FALSE(unknownDescription.empty());
    std::set<wxString> descriptions;
    int described = 0;
    for (const auto& [first, last] : ranges) {
        for (std::uint32_t pattern = first;; ++pattern) {
            const auto code = std::int32_t(pattern);
            SCOPED_TRACE(wxString::Format("0x%08x", pattern).ToStdString());
            const wxString description = GetStatusDescription(code);
            const wxString shortText = GetStatusText(code);
            EXPECT_FALSE(description.empty());
            EXPECT_FALSE(shortText.empty());
            if (description != unknownDescription) {
                ++described;
                descriptions.insert(description);
                // A short text is one line, and shorter than its description.
                EXPECT_EQ(shortText.Find('\n'), wxNOT_FOUND);
                EXPECT_LT(shortText.length(), description.length());
            }
            if (pattern == last)
                break;
        }
    }
    EXPECT_EQ(described, 101);
    // Each code says what happened in words of its own.
    EXPECT_EQ(descriptions.size(), 101u);
}

TEST_F(OemTextsTest, UnitsAndSetNamesHaveTexts)
{
    for (int power = 0; power <= 6; ++power) {
        const std::int64_t value = std::int64_t(3) << (10 * power);
        EXPECT_FALSE(FormatByteSize(value, false).EndsWith(" ")) << power;
        EXPECT_FALSE(FormatTransferRate(value).EndsWith(" /s")) << power;
    }
    for (std::uint32_t seconds : {60u, 120u, 3600u, 7200u, 86400u, 172800u, 604800u, 1209600u, 2592000u, 5184000u}) {
        const wxString text = FormatEstimatedDuration(seconds);
        EXPECT_TRUE(!text.EndsWith(" ") && text.Find("  ") == wxNOT_FOUND) << seconds << ": " << text;
    }
    for (const KnownVssWriter& writer : GetKnownVssWriters())
        EXPECT_FALSE(wxString(LoadBrandingText(writer.textId)).empty()) << writer.textId;
}

TEST_F(OemTextsTest, AddressesAreWebOrMailAddresses)
{
    // The support and upgrade links, the account's sign-up and help, the
    // error report: each opens only as such an address.
    for (unsigned id : {1006u, 1011u, 1235u, 1380u})
        EXPECT_TRUE(FormatBrandingText(id, {"x"}).StartsWith("https://")) << id;
    EXPECT_TRUE(FormatBrandingText(1374, {"a", "b", "c"}).StartsWith("mailto:"));
}

TEST_F(OemTextsTest, TextsAreListedOnceInOrderOfTheirIds)
{
    // Ordered ids let texts added on different branches merge cleanly.
    std::istringstream script(ReadWhole(SourceFolder / "oem/oem.txt"));
    static const std::regex text(R"(^string (\d+) )");
    unsigned previous = 0;
    int count = 0;
    for (std::string line; std::getline(script, line);) {
        std::smatch match;
        if (!std::regex_search(line, match, text))
            continue;
        const unsigned id = unsigned(std::stoul(match[1]));
        EXPECT_GT(id, previous) << line;
        previous = id;
        ++count;
    }
    EXPECT_GT(count, 300);
}

} // namespace
