/*
 * Turns service settings into systemd unit text and puts it on disk. SettingLines checks the
 * values and makes a map from directive name to its complete line; Present picks lines from that
 * map in the order a section needs, and WriteWhole replaces the target file. A new unit is built
 * from the given settings alone, while a drop-in first takes in the lines of its earlier version
 * through ReadDropIn.
 */
#include "platform/services/unit_file.h"

#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"
#include "platform/drives/name_encoding.h"
#include "platform/process/command_line_arguments.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A tab (0x09) and DEL (0x7f) are refused like a line break; a space (0x20) is the lowest
// character accepted.
bool HasControlCharacter(const std::wstring& text)
{
    for (wchar_t c : text) {
        if (c < 0x20 || c == 0x7f)
            return true;
    }
    return false;
}

// Specifiers and variables are expanded in every value we write.
std::string Literal(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        if (c == '%' || c == '$')
            escaped += c;
        escaped += c;
    }
    return escaped;
}

// Wraps one word so that systemd reads it back as a single argument, even when it is empty or
// holds spaces. For example a\b"5% first becomes a\b"5%% in Literal, then "a\\b\"5%%" here.
std::string Quoted(const std::string& word)
{
    std::string quoted = "\"";
    for (char c : Literal(word)) {
        if (c == '\\' || c == '"')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// Only the first word, the program, goes through the drive map; a Windows path among the arguments
// is passed on as it stands. The result is written to line only on success.
bool ExecStartLine(const std::wstring& binaryPath, std::string& line)
{
    const std::vector<std::wstring> words = SplitCommandLine(binaryPath);
    std::string program;
    if (words.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!ToPosixPath(words[0], program))
        return false;
    line = "ExecStart=" + Quoted(program);
    for (size_t i = 1; i < words.size(); ++i)
        line += " " + Quoted(ToUtf8(words[i]));
    return true;
}

bool RunsAsRoot(const std::wstring& account)
{
    return account.empty() || account == L"LocalSystem";
}

// The lines of a unit by section, in the order written.
using Lines = std::map<std::string, std::string>;

// Values that are not given add no key, which lets a drop-in tell "unchanged" from "set". All
// three texts are checked before the first line is made, so a control character leaves the map
// untouched.
bool SettingLines(const ServiceSettings& settings, Lines& lines)
{
    for (const std::wstring* value : {&settings.displayName, &settings.binaryPath, &settings.account}) {
        if (HasControlCharacter(*value)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
    }
    if (!settings.displayName.empty())
        lines["Description"] = "Description=" + Literal(ToUtf8(settings.displayName));
    if (!settings.binaryPath.empty()) {
        std::string execStart;
        if (!ExecStartLine(settings.binaryPath, execStart))
            return false;
        lines["ExecStart"] = execStart;
    }
    // "LocalSystem" gives an explicit "User=", which in a drop-in resets a user named by the
    // unit's own file.
    if (!settings.account.empty())
        lines["User"] = RunsAsRoot(settings.account) ? "User=" : "User=" + Literal(ToUtf8(settings.account));
    return true;
}

bool WriteWhole(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".new";
    // A leftover from an interrupted write would make O_EXCL fail.
    unlink(temporary.c_str());
    const int file = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (file < 0)
        return FailWithErrno();
    // fchmod sets the mode again because the umask cuts the one given to open. A short write
    // counts as a failure, and the data is synced before the rename so that a crash does not leave
    // the final name on an unwritten file.
    bool written = fchmod(file, 0644) == 0 && write(file, text.data(), text.size()) == ssize_t(text.size()) &&
                   fsync(file) == 0;
    // The error is recorded before close and unlink can change errno.
    if (!written)
        FailWithErrno();
    close(file);
    // The rename swaps the file in one step: a reader finds the old text or the new, and after a
    // failure the old file is still in place.
    written = written && (rename(temporary.c_str(), path.c_str()) == 0 || FailWithErrno());
    if (!written)
        unlink(temporary.c_str());
    return written;
}

// The lines of an earlier drop-in of ours, by key.
Lines ReadDropIn(const std::string& path)
{
    // A file that cannot be opened, as before the first change, or that is a link gives no lines.
    Lines lines;
    const int file = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0)
        return lines;
    close(file);
    std::ifstream stream(path);
    // The key ends at the first "=", so later ones in a command line do no harm. Section headings
    // hold none and drop out; the writer adds them again. "User=" is kept, since it means root.
    for (std::string line; std::getline(stream, line);) {
        const size_t equals = line.find('=');
        // "ExecStart=" alone only clears the unit's own; it is written again.
        if (equals != std::string::npos && line != "ExecStart=")
            lines[line.substr(0, equals)] = line;
    }
    return lines;
}

// Keys that are not asked for are left out, so the order and choice of directives lie with the
// caller, not with the map.
std::string Present(const Lines& lines, std::initializer_list<const char*> keys)
{
    std::string text;
    for (const char* key : keys) {
        auto found = lines.find(key);
        if (found != lines.end())
            text += found->second + "\n";
    }
    return text;
}

} // namespace

bool AdministratorUnitFolder(std::string& folder)
{
    return ToPosixPath(L"C:\\etc\\systemd\\system", folder);
}

bool WriteServiceUnit(const std::string& path, const ServiceSettings& settings)
{
    Lines lines;
    if (!SettingLines(settings, lines))
        return false;
    // A new unit has no earlier user to reset, and a system service without User runs as root
    // anyway.
    if (lines.count("User") && lines["User"] == "User=")
        lines.erase("User");
    const std::string description = Present(lines, {"Description"});
    // Error control "ignore": the unit is not restarted when it fails.
    const std::string text = (description.empty() ? "" : "[Unit]\n" + description + "\n") +
                             "[Service]\nType=simple\n" + Present(lines, {"ExecStart", "User"}) +
                             "\n[Install]\nWantedBy=multi-user.target\n";
    return WriteWhole(path, text);
}

bool WriteServiceDropIn(const std::string& path, const ServiceSettings& settings)
{
    Lines given;
    if (!SettingLines(settings, given))
        return false;
    // If the earlier drop-in holds Description and User and only a binary path is given, the new
    // one holds all three.
    Lines lines = ReadDropIn(path);
    for (const auto& [key, line] : given)
        lines[key] = line;
    const std::string description = Present(lines, {"Description"});
    // A second ExecStart would be refused for a simple service: the unit's
    // own is cleared first.
    const std::string service = (lines.count("ExecStart") ? "ExecStart=\n" : "") + Present(lines, {"ExecStart", "User"});
    const std::string text = (description.empty() ? "" : "[Unit]\n" + description) +
                             (service.empty() ? "" : "[Service]\n" + service);
    // The folder is made only after the settings have passed, so refused values leave no empty
    // folder behind.
    const std::string folder = path.substr(0, path.rfind('/'));
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        return FailWithErrno();
    return WriteWhole(path, text);
}
