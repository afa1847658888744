/*
 * Reads the kernel's swap list and returns its files with Windows paths. ListSwapFiles takes the
 * text from /proc/swaps or from the function given to SetSwapListSource, and skips rows that do
 * not parse. The replacement is the only shared state, and sourceMutex guards the pointer to it,
 * not the call through it.
 */
#include "platform/environment/swap_files.h"

#include "platform/drives/drive_map.h"

#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

namespace {

std::mutex sourceMutex;
std::shared_ptr<const std::function<std::string()>> replacedSource;

std::string ReadSystemSwapList()
{
    std::ifstream file("/proc/swaps");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The kernel writes blanks, tabs, line ends and backslashes of a name as
// octal escapes ("\040").
std::string Unescape(const std::string& field)
{
    std::string name;
    for (size_t i = 0; i < field.size(); ++i) {
        const bool escape = field[i] == '\\' && field.size() - i >= 4;
        // The first digit stops at 3 so that the value fits a byte: "\040" is 4 * 8 = 32, a blank.
        // Any other backslash is copied as it is.
        if (escape && field[i + 1] >= '0' && field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7') {
            name += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            name += field[i];
        }
    }
    return name;
}

} // namespace

std::vector<SwapFile> ListSwapFiles()
{
    // The copied pointer keeps the function alive if it is replaced meanwhile, and lets it run
    // without the lock.
    std::shared_ptr<const std::function<std::string()>> source;
    {
        std::lock_guard lock(sourceMutex);
        source = replacedSource;
    }
    std::istringstream list(source ? (*source)() : ReadSystemSwapList());
    std::vector<SwapFile> files;
    std::string line;
    std::getline(list, line); // the heading
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        std::string name;
        std::string type;
        unsigned long long size = 0;
        // Blanks inside a name are escaped, so reading up to the next blank takes the whole name.
        if (!(fields >> name >> type >> size) || type != "file")
            continue;
        std::wstring path;
        if (FromPosixPath(Unescape(name), path))
            files.push_back(SwapFile{path, size});
    }
    return files;
}

void SetSwapListSource(std::function<std::string()> source)
{
    std::lock_guard lock(sourceMutex);
    replacedSource = source ? std::make_shared<const std::function<std::string()>>(std::move(source)) : nullptr;
}
