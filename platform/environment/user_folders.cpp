/*
 * Builds a user's folder list from a fixed table of kinds. Each kind starts at its default below
 * the home folder, and one with an XDG name takes the place that user-dirs.dirs gives instead. The
 * file is read anew on each call, so a change to it shows in the next list. The returned entries
 * point into the static table, which is built once and stays unchanged.
 */
#include "platform/environment/user_folders.h"

#include "platform/drives/drive_map.h"

#include <fstream>
#include <map>

namespace {

// A larger file is no user-dirs file.
constexpr std::streamsize MaxUserDirsSize = 64 * 1024;

// XDG_<NAME>_DIR="$HOME/..." or "/...": the name and the POSIX folder.
// Other lines, comments and relative paths are passed over, as
// xdg-user-dirs does.
std::map<std::string, std::string> ReadUserDirs(const std::string& home)
{
    std::map<std::string, std::string> folders;
    // A missing or unreadable file yields no lines, so the map stays empty and the defaults apply.
    std::ifstream file(home + "/.config/user-dirs.dirs");
    std::string line;
    std::streamsize total = 0;
    // Each line counts with its newline. Reading stops at the line that passes the limit; folders
    // named before it are kept.
    while (std::getline(file, line) && (total += std::streamsize(line.size()) + 1) <= MaxUserDirsSize) {
        const size_t equals = line.find('=');
        // "XDG_" and "_DIR" take four characters each, so the equals sign stands at 8 or later. In
        // "XDG_DIR=" it is at 7: the two would share an underscore and the length equals - 8 below
        // would wrap.
        if (line.rfind("XDG_", 0) != 0 || equals == std::string::npos || equals < 8 ||
            line.compare(equals - 4, 4, "_DIR") != 0)
            continue;
        // In "XDG_MUSIC_DIR=" the equals sign is at 13, so five characters from position 4 give
        // "MUSIC".
        const std::string name = line.substr(4, equals - 8);
        std::string value = line.substr(equals + 1);
        if (value.size() < 2 || value.front() != '"' || value.back() != '"')
            continue;
        value = value.substr(1, value.size() - 2);
        // $HOME must be a whole component: with the home /home/a, "$HOME/Music" becomes
        // /home/a/Music, while "$HOMEX/Music" is passed over. A later line for the same name
        // replaces an earlier one.
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
            folders[name] = home + value.substr(5);
        else if (!value.empty() && value.front() == '/')
            folders[name] = value;
    }
    return folders;
}

} // namespace

const std::vector<UserFolderKind>& GetUserFolderKinds()
{
    static const std::vector<UserFolderKind> kinds = {
        {L"Desktop", L"b4bfcc3a-db2c-424c-b029-7fe99a87c641", "DESKTOP", "Desktop"},
        {L"Personal", L"fdd39ad0-238f-46af-adb4-6c85480369c7", "DOCUMENTS", "Documents"},
        {nullptr, L"374de290-123f-4565-9164-39c4925e467b", "DOWNLOAD", "Downloads"},
        {L"My Music", L"4bd8d571-6d19-48d3-be97-422220080e43", "MUSIC", "Music"},
        {L"My Pictures", L"33e28130-4e1e-4676-835a-98395c3bc3bb", "PICTURES", "Pictures"},
        {L"My Video", L"18989b1d-99b5-455b-841c-ab7c74e4ddfc", "VIDEOS", "Videos"},
        {L"Templates", L"a63293e8-664e-48db-a079-df759e0509f7", "TEMPLATES", "Templates"},
        {L"AppData", L"3eb685db-65f9-4cf6-a03a-e3ef65729f3d", nullptr, ".config"},
        {L"Local AppData", L"f1b32785-6fba-4fcf-9d55-7b8e7f157091", nullptr, ".local/share"},
        {L"Cache", L"352481e8-33be-4251-ba85-6007caedcf9d", nullptr, ".cache"},
        {L"Programs", L"a77f5d77-2e2b-44c3-a6a2-aba601054a51", nullptr, ".local/share/applications"},
        {L"Startup", L"b97d20bb-f46a-4c97-ba10-5e3608430854", nullptr, ".config/autostart"},
    };
    return kinds;
}

std::vector<UserFolder> GetUserFolders(const std::string& home)
{
    const std::map<std::string, std::string> named = ReadUserDirs(home);
    std::vector<UserFolder> folders;
    for (const UserFolderKind& kind : GetUserFolderKinds()) {
        std::string posix = home + "/" + kind.homeRelativePath;
        if (kind.xdgName) {
            const auto found = named.find(kind.xdgName);
            if (found != named.end())
                posix = found->second;
        }
        std::wstring path;
        // A folder named by the user that has no Windows form is left out; the default does not
        // step in for it. Whether the folder exists is not checked.
        if (FromPosixPath(posix, path))
            folders.push_back(UserFolder{&kind, path});
    }
    return folders;
}
