/*
 * Loads shared objects through an already open descriptor and checks that the result depends on
 * the file that was opened, not on what its path names later. The first case swaps the file
 * between opening and loading; the second loads and frees modules repeatedly by path and compares
 * the process's open descriptors before and after. PutModule lays out the modules below a test
 * root, and OpenDescriptors supplies the counts.
 */
#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"
#include "platform/modules/descriptor_library.h"
#include "platform/modules/module_path.h"
#include "platform/modules/trusted_module.h"
#include "platform/resources/resource_module.h"
#include "tests/support/test_root.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Two shared objects that tell each other apart by what they export.
void PutModule(const TestRoot& root, const char* source, const std::string& below)
{
    const std::string target = root.Posix(below);
    std::filesystem::create_directories(std::filesystem::path(target).parent_path());
    // Set outright, because the umask would otherwise have a say in the folder's mode: group and
    // others get no write permission. Only the innermost folder is set.
    chmod(std::filesystem::path(target).parent_path().c_str(), 0755);
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
    chmod(target.c_str(), 0644);
}

size_t OpenDescriptors()
{
    // The count includes the descriptor the iterator itself holds on the folder, so only the
    // difference between two counts means anything.
    return size_t(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                std::filesystem::directory_iterator()));
}

TEST(DescriptorLibrary, AFileSwappedAfterTheCheckIsNotWhatLoads)
{
    TestRoot root;
    PutModule(root, SHELL_EXTENSION_LIBRARY, "mods/ext.so");
    PutModule(root, TEST_NAMESPACE_CLASS, "mods/other.so");
    std::string canonical;
    const int descriptor = OpenTrustedModuleFile(root.Posix("mods/ext.so"), canonical);
    ASSERT_GE(descriptor, 0);
    // The rename puts other.so's inode under the checked name, while the open descriptor still
    // refers to the old one. Loading by path from here on would find the wrong exports.
    std::filesystem::rename(root.Posix("mods/other.so"), root.Posix("mods/ext.so"));
    DescriptorLibrary loaded;
    ASSERT_TRUE(LoadDescriptorLibrary(descriptor, loaded)) << dlerror();
    EXPECT_NE(dlsym(loaded.library, "DllRegisterServer"), nullptr);
    EXPECT_EQ(dlsym(loaded.library, "DllGetClassObject"), nullptr);
    ReleaseDescriptorLibrary(loaded);
}

// A module loaded through its descriptor is still known by its file, and
// loads and releases over and over keep one descriptor at most: none once
// an object is unloaded, one for an object that stays (the C library).
TEST(DescriptorLibrary, LoadsKeepTheModulesNameAndNoDescriptorPiles)
{
    const struct {
        bool inTestRoot; // else the C library where it is
        const char* symbol;
        size_t descriptorsLeft;
    } cases[] = {
        {true, "DllRegisterServer", 0},
        {false, "getpid", 1},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.symbol);
        std::optional<TestRoot> root;
        wchar_t path[4096] = {};
        if (entry.inTestRoot) {
            root.emplace();
            PutModule(*root, SHELL_EXTENSION_LIBRARY, "mods/ext.so");
            std::wstring windowsPath;
            ASSERT_TRUE(FromPosixPath(root->Posix("mods/ext.so"), windowsPath));
            // copy writes no terminator; the zero-filled array supplies it.
            windowsPath.copy(path, windowsPath.size());
        } else {
            const HMODULE libc = GetModuleHandleFromAddress(reinterpret_cast<const void*>(&getpid));
            ASSERT_GT(GetModuleFileNameW(libc, path, 4096), 0u);
        }
        const size_t before = OpenDescriptors();
        for (int round = 0; round < 5; ++round) {
            HMODULE module = LoadLibraryExW(path, nullptr, 0);
            ASSERT_NE(module, nullptr) << GetLastError();
            wchar_t name[4096] = {};
            // Going from the symbol's address back to its module asks about the object mapped in
            // memory, not about the handle just returned.
            const HMODULE holder = GetModuleHandleFromAddress(GetProcAddress(module, entry.symbol));
            ASSERT_GT(GetModuleFileNameW(holder, name, 4096), 0u);
            EXPECT_STREQ(name, path);
            EXPECT_TRUE(FreeLibrary(module));
        }
        // One descriptor leaked per round would add 5, above both limits.
        EXPECT_LE(OpenDescriptors(), before + entry.descriptorsLeft);
    }
}

} // namespace
