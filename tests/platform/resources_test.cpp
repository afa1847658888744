/*
 * Tests the path of a resource from its container to the caller: ResourceContainerWriter builds
 * the bytes, ResourceContainerReader parses them, and LoadLibraryExW with LoadStringW,
 * FindResourceBytes and the version functions serve them from module files. Most module tests
 * write SampleResources below a fresh TestRoot with WriteModule, then open the file by its Windows
 * path. Other tests cover module paths and handles, the ownership and mode rules for loading, the
 * built oem.dll, and the rescompile program. Failures are checked through GetLastError as well as
 * the return value, so the error has to be read before another call can change it.
 */
#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"
#include "platform/files/files.h"
#include "platform/modules/module_path.h"
#include "platform/modules/trusted_module.h"
#include "platform/resources/resource_module.h"
#include "tests/support/programs.h"
#include "tests/support/test_root.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t projectVersion = 0x0001'0000'0000'0001; // 1.0.0.1

std::string AsString(const std::vector<std::uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Copies size bytes from a resource pointer, so they can be compared by value with an expected
// vector. The copy stays valid after the module is freed.
std::vector<std::uint8_t> Bytes(const void* data, DWORD size)
{
    const auto* begin = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(begin, begin + size);
}

// A module file below the test root, in a folder and with a mode a loader trusts.
std::wstring WriteModule(const TestRoot& root, const std::string& below, const std::vector<std::uint8_t>& bytes)
{
    // The modes are set explicitly after the write so that they don't depend on the umask: a
    // group-writable folder would make LoadLibraryExW refuse the file. Only the file and its
    // immediate folder are changed, so a test that wants other modes has to set them after this
    // call.
    root.WriteFile(below, AsString(bytes));
    const std::filesystem::path path = root.Posix(below);
    chmod(path.parent_path().c_str(), 0755);
    chmod(path.c_str(), 0644);
    std::wstring windowsPath;
    FromPosixPath(path.string(), windowsPath);
    return windowsPath;
}

// Asks Linux for the running program's path, as a reference independent of GetModuleFileNameW.
// readlink gives a length and no terminating zero; on failure the result is empty. The function's
// address also serves as a known address inside this program.
std::string OwnProgramPosixPath()
{
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    return std::string(buffer, length > 0 ? static_cast<size_t>(length) : 0);
}

std::wstring WindowsPath(const std::string& posixPath)
{
    std::wstring windowsPath;
    // EXPECT_TRUE only records a failed conversion; the function still returns whatever
    // windowsPath then holds.
    EXPECT_TRUE(FromPosixPath(posixPath, windowsPath));
    return windowsPath;
}

// Builds six entries: three strings, two custom resources and a version. AddString files each
// string under RT_STRING with its own id, so a string can also be found with Find(RT_STRING, id).
ResourceContainerWriter SampleResources()
{
    ResourceContainerWriter writer;
    writer.AddString(1004, L"vantor");
    // An empty string is a real entry, yet LoadStringW gives 0 and a null pointer for it, just as
    // for a missing id.
    writer.AddString(1005, L"");
    // The last character lies outside the 16-bit range: it takes two units in UTF-16 but one
    // wchar_t on Linux. LoadStringW therefore has to return 6 for this text, not 7.
    writer.AddString(1006, L"caf\u00e9 \U0001F600");
    writer.Add(53, 6000, {0x2A, 0, 0, 0});
    writer.Add(54, 7002, {1, 2, 3}); // odd size: the next entry must still be aligned
    writer.Add(RT_VERSION, 1, BuildVersionResource(projectVersion, projectVersion));
    return writer;
}

TEST(ResourceContainer, RoundTripsThroughWriterAndReader)
{
    ResourceContainerWriter writer = SampleResources();
    // A second entry with the same type and id is refused and leaves the first one as it was: the
    // count stays at six and the data read back below is still 0x2A, 0, 0, 0.
    EXPECT_FALSE(writer.Add(53, 6000, {1}));
    ResourceContainerReader reader;
    ASSERT_TRUE(reader.Parse(writer.Build()));
    ASSERT_EQ(reader.Entries().size(), 6u);

    const ResourceEntry* partner = reader.Find(53, 6000);
    ASSERT_NE(partner, nullptr);
    EXPECT_EQ(Bytes(reader.Data(*partner), partner->size), (std::vector<std::uint8_t>{0x2A, 0, 0, 0}));
    const ResourceEntry* text = reader.Find(RT_STRING, 1004);
    ASSERT_NE(text, nullptr);
    // Strings are stored as UTF-16, low byte first, with a terminating zero: 6 letters and the
    // zero make 14 bytes, all counted in the entry's size.
    const std::uint8_t utf16[] = {'v', 0, 'a', 0, 'n', 0, 't', 0, 'o', 0, 'r', 0, 0, 0};
    EXPECT_EQ(Bytes(reader.Data(*text), text->size), Bytes(utf16, sizeof utf16));
    for (const ResourceEntry& entry : reader.Entries())
        EXPECT_EQ(entry.offset % 4, 0u);

    // The two errors tell a type with no entries at all from a known type that lacks this id.
    EXPECT_EQ(reader.Find(99, 1), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
    EXPECT_EQ(reader.Find(53, 6001), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

TEST(ResourceContainer, RejectsMalformedContainers)
{
    ResourceContainerWriter writer;
    writer.Add(53, 1, {1, 2, 3, 4});
    writer.Add(53, 2, {5, 6, 7, 8});
    // Two entries keep the arithmetic simple: each index entry takes 16 bytes after an 8-byte
    // header, so the index spans bytes 8 to 39 and the second entry's id is at 12 + 16 = 28. Each
    // case damages its own copy. A count of 200 would need 3200 bytes of index, and the misaligned
    // case also cuts the size to 1 so that the shifted data still ends inside the container and
    // only its alignment is wrong.
    const std::vector<std::uint8_t> valid = writer.Build();
    // Index fields of the first entry: type at 8, id at 12, offset at 16, size at 20.
    const struct {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> damage;
    } cases[] = {
        {"other magic", [](auto& bytes) { bytes[0] = 'X'; }},
        {"too short for its header", [](auto& bytes) { bytes.resize(6); }},
        {"count beyond the index", [](auto& bytes) { bytes[4] = 200; }},
        {"data beyond the end", [](auto& bytes) { bytes[20] = 0xFF; }},
        {"data inside the index", [](auto& bytes) { bytes[16] = 8; }},
        {"misaligned data", [](auto& bytes) { bytes[16] += 1; bytes[20] = 1; }},
        {"same id twice", [](auto& bytes) { bytes[12 + 16] = 1; }},
    };
    for (const auto& entry : cases) {
        std::vector<std::uint8_t> bytes = valid;
        entry.damage(bytes);
        ResourceContainerReader reader;
        EXPECT_FALSE(reader.Parse(bytes)) << entry.name;
        EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT) << entry.name;
    }
}

TEST(ResourceModule, StringsArePointersIntoTheLoadedModule)
{
    TestRoot root;
    const std::wstring path = WriteModule(root, "bin\\oem.dll", SampleResources().Build());
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << GetLastError();

    const wchar_t* first = nullptr;
    const wchar_t* second = nullptr;
    // The result counts characters without the terminating zero. Both calls have to give the same
    // pointer, so the text belongs to the module and must not be used after FreeLibrary.
    EXPECT_EQ(LoadStringW(module, 1004, &first), 6);
    EXPECT_EQ(LoadStringW(module, 1004, &second), 6);
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, L"vantor");
    const wchar_t* accented = nullptr;
    EXPECT_EQ(LoadStringW(module, 1006, &accented), 6);
    EXPECT_STREQ(accented, L"caf\u00e9 \U0001F600");

    // The stale value shows that the call itself clears the pointer when there is no text to
    // return.
    const wchar_t* text = L"stale";
    EXPECT_EQ(LoadStringW(module, 1005, &text), 0);
    EXPECT_EQ(text, nullptr);
    text = L"stale";
    EXPECT_EQ(LoadStringW(module, 4711, &text), 0);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_TRUE(FreeLibrary(module));

    // With no string entry at all, the lookup already fails on the type, so the error differs from
    // the one for id 4711 above.
    ResourceContainerWriter noStrings;
    noStrings.Add(53, 6000, {0, 0, 0, 0});
    const std::wstring bare = WriteModule(root, "bin\\oem1.dll", noStrings.Build());
    module = LoadLibraryExW(bare.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(LoadStringW(module, 1004, &text), 0);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
    FreeLibrary(module);
}

TEST(ResourceModule, FindsCustomResourcesByTypeAndId)
{
    TestRoot root;
    const std::wstring path = WriteModule(root, "bin\\oem.dll", SampleResources().Build());
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    const void* data = nullptr;
    DWORD size = 0;
    ASSERT_TRUE(FindResourceBytes(module, 53, 6000, &data, &size));
    EXPECT_EQ(Bytes(data, size), (std::vector<std::uint8_t>{0x2A, 0, 0, 0}));
    ASSERT_TRUE(FindResourceBytes(module, 54, 7002, &data, &size));
    // The size is the 3 bytes that were added, without the padding that aligns the next entry.
    EXPECT_EQ(size, 3u);
    EXPECT_FALSE(FindResourceBytes(module, 55, 6000, &data, &size));
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
    EXPECT_FALSE(FindResourceBytes(module, 53, 6001, &data, &size));
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    // The earlier successful lookups left a pointer here, so null shows that a failed lookup
    // clears it.
    EXPECT_EQ(data, nullptr);
    // A module opened as a data file offers no functions to look up.
    EXPECT_EQ(GetProcAddress(module, "main"), nullptr);
    FreeLibrary(module);
}

TEST(ResourceModule, ReadsTheVersionFromTheRunningProgram)
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    ASSERT_GT(length, 0u);
    // A length below MAX_PATH means the path was not cut and ends in a zero, which the version
    // calls below rely on.
    ASSERT_LT(length, MAX_PATH);
    EXPECT_EQ(std::wstring(path, length), WindowsPath(OwnProgramPosixPath()));

    // Starts at 1 so that the check for 0 proves the call wrote to it.
    DWORD handle = 1;
    const DWORD size = GetFileVersionInfoSizeW(path, &handle);
    ASSERT_GT(size, 0u) << GetLastError();
    EXPECT_EQ(handle, 0u);
    std::vector<std::uint8_t> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path, handle, size, block.data()));
    // Equality of the whole vectors also checks that the reported size is exactly that of the
    // version resource, with nothing added.
    EXPECT_EQ(block, BuildVersionResource(projectVersion, projectVersion));
}

TEST(ResourceModule, LoadsAProgramAsADataFile)
{
    TestRoot root;
    // Writing an empty file first creates the bin folder; the copy then has to be allowed to
    // overwrite that file.
    root.WriteFile("bin\\copy", "");
    std::filesystem::copy_file(OwnProgramPosixPath(), root.Posix("bin\\copy"),
                               std::filesystem::copy_options::overwrite_existing);
    chmod(root.Posix("bin\\copy").c_str(), 0755);
    HMODULE module = LoadLibraryExW(L"C:\\bin\\copy", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << GetLastError();
    const void* data = nullptr;
    DWORD size = 0;
    // The program is an ELF file rather than a bare container, so this covers finding the
    // resources embedded in an executable.
    ASSERT_TRUE(FindResourceBytes(module, RT_VERSION, 1, &data, &size));
    EXPECT_EQ(Bytes(data, size), BuildVersionResource(projectVersion, projectVersion));
    FreeLibrary(module);
}

TEST(ResourceModule, VersionReadFailuresSayWhy)
{
    TestRoot root;
    root.WriteFile("notes.txt", "just text, no module");
    ResourceContainerWriter unversioned;
    unversioned.AddString(1, L"x");
    WriteModule(root, "oem.dll", unversioned.Build());
    const struct {
        std::wstring path;
        DWORD error;
    } cases[] = {
        {L"C:\\missing.dll", ERROR_FILE_NOT_FOUND},
        {L"C:\\notes.txt", ERROR_BAD_EXE_FORMAT},
        {L"C:\\oem.dll", ERROR_RESOURCE_TYPE_NOT_FOUND},
        // An ELF program that no resource compiler touched.
        {WindowsPath(std::filesystem::canonical("/bin/sh").string()), ERROR_RESOURCE_DATA_NOT_FOUND},
    };
    for (const auto& entry : cases) {
        // Clearing the error keeps one left by the previous case from passing as this case's
        // result.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(GetFileVersionInfoSizeW(entry.path.c_str(), nullptr), 0u);
        EXPECT_EQ(GetLastError(), entry.error);
        std::uint8_t buffer[64];
        EXPECT_FALSE(GetFileVersionInfoW(entry.path.c_str(), 0, sizeof buffer, buffer));
    }
}

TEST(ModulePath, ReportsTruncationAsWindowsDoes)
{
    wchar_t full[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, full, MAX_PATH);
    ASSERT_GT(length, 4u);
    wchar_t small[4];
    // A path that doesn't fit returns the buffer size, not the length needed. The buffer then
    // holds 3 characters and a terminating zero, so a path starting with C:\bin is cut to C:\.
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 4), 4u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::wstring(small), std::wstring(full, 3));
}

TEST(ModulePath, FindsTheModuleThatHoldsAnAddress)
{
    HMODULE own = GetModuleHandleFromAddress(reinterpret_cast<const void*>(&OwnProgramPosixPath));
    ASSERT_NE(own, nullptr);
    // Two functions of this program have to give the same handle, whichever address is asked
    // about.
    EXPECT_EQ(GetModuleHandleFromAddress(reinterpret_cast<const void*>(&WindowsPath)), own);
    wchar_t ownPath[MAX_PATH];
    wchar_t mainPath[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(own, ownPath, MAX_PATH), 0u);
    ASSERT_GT(GetModuleFileNameW(nullptr, mainPath, MAX_PATH), 0u);
    EXPECT_STREQ(ownPath, mainPath);
    // This handle was looked up, not loaded, so there is no load for FreeLibrary to undo and it
    // has to refuse.
    EXPECT_FALSE(FreeLibrary(own));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // A shared object: the C library, loaded again for its code.
    HMODULE libc = GetModuleHandleFromAddress(reinterpret_cast<const void*>(&getpid));
    ASSERT_NE(libc, nullptr);
    ASSERT_NE(libc, own);
    wchar_t libcPath[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(libc, libcPath, MAX_PATH), 0u);
    EXPECT_NE(std::wstring(libcPath).find(L"libc"), std::wstring::npos);
    HMODULE loaded = LoadLibraryExW(libcPath, nullptr, 0);
    ASSERT_NE(loaded, nullptr) << GetLastError();
    EXPECT_NE(GetProcAddress(loaded, "getpid"), nullptr);
    EXPECT_EQ(GetProcAddress(loaded, "no_such_function_here"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_TRUE(FreeLibrary(loaded));
}

TEST(TrustedModule, OnlyFilesNoOtherUserCanChangeAreLoaded)
{
    const bool asRoot = geteuid() == 0;
    const uid_t stranger = 4242;
    const struct {
        const char* name;
        // Giving a file to another user needs root, so these cases are skipped in an ordinary run.
        bool rootOnly;
        // Runs after WriteModule has set its modes, since that call would otherwise undo the
        // change.
        std::function<void(const TestRoot&)> prepare;
        // The answer expected from both IsTrustedModuleFile and LoadLibraryExW, which have to
        // agree in every case that runs.
        bool trusted;
    } cases[] = {
        {"owner's file in owner's folder", false, [](const TestRoot&) {}, true},
        {"group-writable folder", false, [](const TestRoot& root) { chmod(root.Posix("mods").c_str(), 0775); },
         false},
        {"trusted folder below one others may write", false,
         [](const TestRoot& root) { chmod(root.Path().c_str(), 0777); }, false},
        {"file writable by others", false,
         [](const TestRoot& root) { chmod(root.Posix("mods\\oem.dll").c_str(), 0646); }, false},
        {"link from a trusted folder to an untrusted one", false,
         [](const TestRoot& root) {
             // The link keeps the old path in mods, whose own mode is fine, while the file now
             // lies in a folder anyone can write to. The refusal shows that the folder of the
             // link's target counts too.
             std::filesystem::create_directory(root.Posix("open"));
             chmod(root.Posix("open").c_str(), 0777);
             std::filesystem::rename(root.Posix("mods\\oem.dll"), root.Posix("open\\oem.dll"));
             std::filesystem::create_symlink(root.Posix("open\\oem.dll"), root.Posix("mods\\oem.dll"));
         },
         false},
        {"file owned by someone else", true,
         [stranger](const TestRoot& root) { chown(root.Posix("mods\\oem.dll").c_str(), stranger, 0); }, false},
        {"folder owned by someone else", true,
         [stranger](const TestRoot& root) { chown(root.Posix("mods").c_str(), stranger, 0); }, false},
    };
    for (const auto& entry : cases) {
        if (entry.rootOnly && !asRoot)
            continue;
        // Each case gets a new root, so changed modes and owners don't carry over to the next one.
        TestRoot root;
        const std::wstring path = WriteModule(root, "mods\\oem.dll", SampleResources().Build());
        entry.prepare(root);
        EXPECT_EQ(IsTrustedModuleFile(root.Posix("mods\\oem.dll")), entry.trusted) << entry.name;
        HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        EXPECT_EQ(module != nullptr, entry.trusted) << entry.name;
        if (module)
            FreeLibrary(module);
        else
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << entry.name;
        // The version is read without the trust check.
        EXPECT_GT(GetFileVersionInfoSizeW(path.c_str(), nullptr), 0u) << entry.name;
    }
}

TEST(ResourceModule, RefusesBadArguments)
{
    TestRoot root;
    const std::wstring path = WriteModule(root, "oem.dll", SampleResources().Build());
    // The file itself is fine, so only the flag value can cause the refusal.
    EXPECT_EQ(LoadLibraryExW(path.c_str(), nullptr, 0x8), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LoadLibraryExW(L"C:\\missing.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
    // Loading reports a missing file as ERROR_MOD_NOT_FOUND, while the version functions report
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // A data file is no code: loading it for its code fails.
    EXPECT_EQ(LoadLibraryExW(path.c_str(), nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
}

// The branding module of the build, as rescompile made it from oem/oem.txt.
TEST(BrandingModule, HoldsWhatTheRuntimeReads)
{
    const std::string built = ProgramPath("oem.dll");
    struct stat info;
    ASSERT_EQ(stat(built.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries and keeps the permission, set-id
    // and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0644u);

    TestRoot root;
    root.WriteFile("bin\\oem.dll", "");
    std::filesystem::copy_file(built, root.Posix("bin\\oem.dll"), std::filesystem::copy_options::overwrite_existing);
    HMODULE module = LoadLibraryExW(L"C:\\bin\\oem.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << GetLastError();
    const struct {
        unsigned id;
        const wchar_t* text;
    } texts[] = {
        {1000, L"vantor"},
        {1001, L"vantor Online Backup"},
        {1002, L"vantor"},
        {1004, L"vantor"},
        {1006, L"https://support.example.com/vantor/?details=%1"},
        {1186, L"%1 has stopped because of an unexpected error.%nA crash report was saved to %2.%nPlease send it "
               L"to the %4 support team with a short note on what you were doing."},
        {1847, L"%1"},
    };
    // Placeholders such as %1 and %n have to come back as they were stored; LoadStringW doesn't
    // expand them.
    for (const auto& entry : texts) {
        const wchar_t* text = nullptr;
        EXPECT_GT(LoadStringW(module, entry.id, &text), 0) << entry.id;
        EXPECT_STREQ(text, entry.text) << entry.id;
    }
    const void* data = nullptr;
    DWORD size = 0;
    // Four zero bytes are still a resource that is present: the lookup has to succeed with a size
    // of 4.
    ASSERT_TRUE(FindResourceBytes(module, 53, 6000, &data, &size));
    EXPECT_EQ(Bytes(data, size), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    ASSERT_TRUE(FindResourceBytes(module, 54, 7002, &data, &size));
    EXPECT_EQ(Bytes(data, size), (std::vector<std::uint8_t>{1, 0, 0, 0, 0, 0, 1, 0}));
    ASSERT_TRUE(FindResourceBytes(module, RT_VERSION, 1, &data, &size));
    EXPECT_EQ(Bytes(data, size), BuildVersionResource(projectVersion, projectVersion));
    FreeLibrary(module);
}

TEST(Rescompile, BuildsModulesFromScripts)
{
    TestRoot root;
    // The previous output is removed before each run, so an out.dll found afterwards can only come
    // from this script.
    const auto compile = [&root](const std::string& script) {
        root.WriteFile("in.txt", script);
        std::filesystem::remove(root.Posix("out.dll"));
        return RunProgram("rescompile",
                          {"--version", "2.3", "--script", root.Posix("in.txt"), "--out", root.Posix("out.dll")});
    };
    const ProgramResult valid = compile("# a comment\n\nstring 7 \"a \\\"quoted\\\" text\"\ndata 53 1 u32 0x10\n");
    ASSERT_EQ(valid.exitCode, 0) << valid.errorOutput;
    const std::string built = root.ReadFile("out.dll");
    ResourceContainerReader reader;
    ASSERT_TRUE(reader.Parse(std::vector<std::uint8_t>(built.begin(), built.end())));
    const ResourceEntry* text = reader.Find(RT_STRING, 7);
    ASSERT_NE(text, nullptr);
    const std::wstring expected = L"a \"quoted\" text";
    // The escaped quotes count as one character each, which gives 15 characters and, with the
    // terminating zero, 2 * 16 = 32 bytes.
    EXPECT_EQ(text->size, 2 * (expected.size() + 1));
    const ResourceEntry* number = reader.Find(53, 1);
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(Bytes(reader.Data(*number), number->size), (std::vector<std::uint8_t>{0x10, 0, 0, 0}));
    const ResourceEntry* version = reader.Find(RT_VERSION, 1);
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(Bytes(reader.Data(*version), version->size),
              BuildVersionResource(0x0002'0003'0000'0000, 0x0002'0003'0000'0000));

    // Each script has a single mistake. 4294967296 is 2^32, one more than a u32 can hold, and the
    // script after it has one value too many.
    const char* malformed[] = {
        "text 1 \"unknown kind\"\n",
        "string 1 \"not closed\n",
        "string 1 \"a\"\nstring 1 \"b\"\n",
        "data 53 1 u32 4294967296\n",
        "data 53 1 u32 7 8\n",
        "data 16 1 version\n", // the version resource comes from --version
    };
    for (const char* script : malformed) {
        const ProgramResult result = compile(script);
        // A crash would not count as a refusal: the program has to exit by itself with code 1,
        // name the script in its message and leave no output file.
        EXPECT_TRUE(result.exited) << script;
        EXPECT_EQ(result.exitCode, 1) << script;
        EXPECT_NE(result.errorOutput.find("in.txt:"), std::string::npos) << script;
        EXPECT_FALSE(std::filesystem::exists(root.Posix("out.dll"))) << script;
    }
}

} // namespace
