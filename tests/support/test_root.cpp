/*
 * Points VANTOR_ROOT at a fresh temporary folder for the object's lifetime, reloading the drive
 * map after each switch. The variable belongs to the whole process, so nested roots must end in
 * reverse order of creation.
 */
#include "tests/support/test_root.h"

#include "platform/drives/drive_map.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

TestRoot::TestRoot()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vantor-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    // mkdtemp creates the folder with mode 0700; 0755 lets other users enter and read it.
    chmod(pattern.c_str(), 0755);
    path = pattern;
    if (const char* previous = std::getenv("VANTOR_ROOT")) {
        hadPreviousRoot = true;
        previousRoot = previous;
    }
    setenv("VANTOR_ROOT", path.c_str(), 1);
    ReloadDriveMap();
}

TestRoot::~TestRoot()
{
    if (hadPreviousRoot)
        setenv("VANTOR_ROOT", previousRoot.c_str(), 1);
    else
        unsetenv("VANTOR_ROOT");
    ReloadDriveMap();
    // With an error_code a failed removal is dropped, not thrown out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string TestRoot::Posix(const std::string& below) const
{
    std::string result = path;
    for (char c : "/" + below)
        result += c == '\\' ? '/' : c;
    return result;
}

void TestRoot::WriteFile(const std::string& below, const std::string& contents) const
{
    const std::filesystem::path target = Posix(below);
    std::filesystem::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary) << contents;
}

std::string TestRoot::ReadFile(const std::string& below) const
{
    // A file that cannot be opened reads as an empty string, just like an empty one.
    std::ifstream file(Posix(below), std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}
