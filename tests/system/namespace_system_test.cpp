// The file manager's folder of backed-up files against the running service:
// after a backup of two sets, the configuration utility's build of the
// file manager lists them at the root once the service has restored the
// backup's simple.map into the user's own folder, and a set lists its files.
#include "tests/support/programs.h"
#include "tests/system/backup_service_fixture.h"

#include <chrono>
#include <sstream>

namespace {

const std::string kNamespaceRoot = "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\::{06BB419F-1FB6-48FE-B1BC-57E9FFFD8B74}";

class NamespaceSystemTest : public BackupServiceTest {
protected:
    // The first field of each line a build of the file manager named conf
    // prints for the command.
    std::vector<std::string> Conf(const std::string& arguments) const
    {
        const std::string output = CommandOutput("'" + root.Posix("hosts/conf") + "' " + arguments);
        std::vector<std::string> names;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);)
            names.push_back(line.substr(0, line.find('\t')));
        return names;
    }

    // The id a simple.map gives the set of that name; -1 for none.
    static std::int64_t SetId(const std::string& text, const std::string& name)
    {
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            const std::size_t bar = line.find('|');
            if (bar != std::string::npos && line.substr(bar + 1) == name)
                return std::stoll(line.substr(0, line.find(':')));
        }
        return -1;
    }
};

TEST_F(NamespaceSystemTest, TheConfigurationUtilityListsTheSetsOfTheBackup)
{
    {
        ConfigurationStore configuration;
        ASSERT_TRUE(configuration.IsLoaded());
        BackupSet set;
        set.guid = L"0b6c2d1e-7a4f-4c3b-9e21-5d8f6a7b9c30";
        set.name = L"Documents";
        set.selected = true;
        set.user = true;
        set.folders.SetPathState(L"C:\\docs", 7);
        configuration.GetSets().sets.push_back(set);
        ASSERT_TRUE(configuration.Save());
    }
    root.WriteFile("data/a.txt", "a");
    root.WriteFile("docs/b.txt", "b");
    ASSERT_NO_FATAL_FAILURE(StartAll());
    ASSERT_EQ(Backup(), 0);
    // Every Windows has the key in which extensions are approved.
    ASSERT_TRUE(wxRegKey(L"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved").Create());
    ASSERT_EQ(RunProgram("vantorexplorer", {"register"}).exitCode, 0);
    const std::string hosts = root.Posix("hosts");
    CopyProgramsForAnotherUser(hosts, {"vantorexplorer"});
    std::filesystem::rename(hosts + "/vantorexplorer", hosts + "/conf");

    // The first listing asks the service for the copy and may give up
    // after five seconds; a later one finds it.
    std::vector<std::string> names;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    do
        names = Conf("list '" + kNamespaceRoot + "' 32");
    while (names.size() < 2 && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(names, (std::vector<std::string>{"Drive C:", "Data", "Documents"}));

    // The copy is the backup's simple.map: both sets, and each file under
    // its set.
    std::string copy;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root.Posix("tmp"))) {
        if (entry.path().filename().string().ends_with("_simple.map"))
            copy = entry.path().string();
    }
    ASSERT_FALSE(copy.empty());
    const std::string text = root.ReadFile(copy.substr(root.Path().size() + 1));
    const std::int64_t data = SetId(text, "Data");
    const std::int64_t documents = SetId(text, "Documents");
    EXPECT_TRUE(text.starts_with("CATEGORIES\r\n")) << text;
    EXPECT_NE(text.find("C:\\data\\a.txt|" + std::to_string(data) + "\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("C:\\docs\\b.txt|" + std::to_string(documents) + "\r\n"), std::string::npos) << text;

    // A set lists its files with their full paths, in-folder by name.
    EXPECT_EQ(Conf("list '" + kNamespaceRoot + "\\::S" + std::to_string(documents) + "'"),
              (std::vector<std::string>{"b.txt"}));
}

} // namespace
