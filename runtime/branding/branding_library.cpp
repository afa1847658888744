/*
 * Finds the resource-only module beside the running one, keeps it mapped and serves product texts,
 * raw resources and the product version from it. The BrandingLibrary constructor does the search;
 * the free functions forward to one process-wide instance behind a file-level pointer.
 * LoadBrandingLibrary has to come first, then InitBrandingInfo, which caches version and prefix
 * for the getters, the version formatting and the extension registration. Unloading drops the
 * instance and the cache together, because the prefix points into the module that goes away.
 */
#include "runtime/branding/branding_library.h"

#include "platform/files/files.h"
#include "platform/modules/module_path.h"
#include "platform/system/format_message.h"
#include "runtime/branding/version_info_block.h"
#include "runtime/log/log.h"

#include <algorithm>
#include <cstring>

namespace {

BrandingLibrary* branding = nullptr;
// Set by the first InitBrandingInfo even when no library is loaded; a library loaded after that is
// not read until UnloadBrandingLibrary clears the flag.
bool productInfoSet = false;
std::uint64_t productVersion = UnknownModuleVersion;
const wchar_t* productPrefix = nullptr;

// A path without a backslash gives an empty folder, since BeforeLast returns nothing when the
// separator is absent.
wxString FolderOf(const wxString& path)
{
    return path.BeforeLast(L'\\');
}

// Plain files of folder matching pattern, in descending order of full path.
std::vector<wxString> ListCandidates(const wxString& folder, const wxString& pattern)
{
    std::vector<std::wstring> paths;
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW((folder + L"\\" + pattern).wc_str(), &data);
    if (search != INVALID_HANDLE_VALUE) {
        // FindFirstFileW has already filled data with the first match, so the test runs before the
        // first FindNextFileW.
        do {
            // Directories and hidden files are dropped here, so a hidden oem.dll is not a
            // candidate.
            if (!(data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN)))
                paths.push_back((folder + L"\\" + data.cFileName).ToStdWstring());
        } while (FindNextFileW(search, &data));
        FindClose(search);
    }
    // Code-unit order, case-sensitive: oem2.dll before oem1.dll before oem.dll.
    std::sort(paths.begin(), paths.end(), std::greater<>());
    return {paths.begin(), paths.end()};
}

void LogVersionMismatch(const wxString& candidate, std::uint64_t candidateVersion, std::uint64_t ownVersion)
{
    LogInfo("Skipping %s because its version %s doesn't match binary version %s", candidate,
            FormatVersion(candidateVersion), FormatVersion(ownVersion));
}

} // namespace

BrandingLibrary::BrandingLibrary()
{
    const wxString ownPath = GetOwnModulePath();
    // An unknown own version switches off the version check in Load, which then takes the first
    // candidate that can be mapped.
    const std::uint64_t ownVersion = ownPath.empty() ? UnknownModuleVersion : GetModuleFileVersion(ownPath);
    Load(FolderOf(ownPath), ownVersion);
}

BrandingLibrary::~BrandingLibrary()
{
    if (languageModule)
        FreeLibrary(languageModule);
    if (libraryModule)
        FreeLibrary(libraryModule);
}

// The first module with a non-empty string wins; an empty one counts as missing and the search
// goes on. The fallback is an empty text, not null, so callers of LoadBrandingText can tell a
// missing text from a missing library.
const wchar_t* BrandingLibrary::LoadText(unsigned id) const
{
    const wchar_t* text = nullptr;
    for (HMODULE module : {languageModule, libraryModule}) {
        if (module && LoadStringW(module, id, &text) > 0 && text)
            return text;
    }
    return L"";
}

bool BrandingLibrary::LoadResource(unsigned type, unsigned id, const void** data, DWORD* size) const
{
    for (HMODULE module : {languageModule, libraryModule}) {
        if (module && FindResourceBytes(module, type, id, data, size))
            return true;
    }
    return false;
}

std::uint64_t BrandingLibrary::ReadProductVersion() const
{
    const void* data = nullptr;
    DWORD size = 0;
    if (!LoadResource(54, 7002, &data, &size) || size != 8)
        return UnknownModuleVersion;
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::uint64_t version = 0;
    // Starts at the last byte because the resource is little-endian: 04 00 03 00 02 00 01 00
    // becomes 0x0001000200030004, which FormatVersion prints as 1.2.3.4.
    for (int i = 7; i >= 0; --i)
        version = (version << 8) | bytes[i];
    return version;
}

bool BrandingLibrary::Load(const wxString& folder, std::uint64_t ownVersion)
{
    for (const wxString& candidate : ListCandidates(folder, L"oem*.dll")) {
        if (ownVersion != UnknownModuleVersion) {
            const std::optional<std::uint64_t> version = ReadModuleVersion(candidate, VersionKind::Product);
            if (version && *version != ownVersion) {
                LogVersionMismatch(candidate, *version, ownVersion);
                continue;
            }
        }
        // Mapping as a data file gives access to the resources without running the module's entry
        // point or loading its imports.
        HMODULE module = LoadLibraryExW(candidate.wc_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        if (!module)
            continue;
        libraryModule = module;
        libraryPath = candidate;
        return true;
    }
    return false;
}

void LoadBrandingLibrary()
{
    if (branding)
        return;
    branding = new BrandingLibrary;
    // An instance that found nothing is dropped at once, so a non-null pointer means a loaded
    // library. The accessors below test only the pointer, and a later call searches again.
    if (!branding->IsLoaded()) {
        delete branding;
        branding = nullptr;
    }
}

void UnloadBrandingLibrary()
{
    delete branding;
    branding = nullptr;
    // A module whose copy of this layer outlives its unload (a thread's
    // destructors keep it mapped) is attached again with these globals as
    // they were: the next InitBrandingInfo must read the new library.
    productInfoSet = false;
    productVersion = UnknownModuleVersion;
    productPrefix = nullptr;
}

BrandingLibrary* GetBrandingLibrary()
{
    return branding;
}

wxString GetBrandingLibraryPath()
{
    return branding ? branding->GetLibraryPath() : wxString();
}

wxString GetMuiLibraryPath()
{
    return branding ? branding->GetLanguageModulePath() : wxString();
}

const wchar_t* LoadBrandingText(unsigned id)
{
    return branding ? branding->LoadText(id) : nullptr;
}

wxString FormatBrandingText(unsigned id, const std::vector<wxString>& inserts)
{
    const wchar_t* text = LoadBrandingText(id);
    // Null (no library) and empty (no such text) both end here, before any formatting.
    if (!text || !*text)
        return wxString();
    std::vector<std::wstring> arguments;
    for (const wxString& insert : inserts)
        arguments.push_back(insert.ToStdWstring());
    return FormatMessageFromString(text, arguments).value_or(std::wstring());
}

bool LoadBrandingResource(unsigned type, unsigned id, const void** data, DWORD* size)
{
    return branding->LoadResource(type, id, data, size);
}

void InitBrandingInfo()
{
    if (productInfoSet)
        return;
    productInfoSet = true;
    productVersion = branding ? branding->ReadProductVersion() : UnknownModuleVersion;
    productPrefix = LoadBrandingText(1004);
}

std::uint64_t GetProductVersion()
{
    return productVersion;
}

const wchar_t* GetProductPrefix()
{
    return productPrefix;
}

wxString FormatProductVersion(wchar_t separator)
{
    return FormatVersion(productVersion, separator);
}

wxString FormatVersion(std::uint64_t version, wchar_t separator)
{
    // Each cast keeps the low 16 bits of the shifted value, so 0x0001000200030004 gives 1, 2, 3
    // and 4. UnknownModuleVersion has all bits set and prints as 65535 four times.
    return wxString::Format("%hu%c%hu%c%hu%c%hu", static_cast<unsigned short>(version >> 48), separator,
                            static_cast<unsigned short>(version >> 32), separator,
                            static_cast<unsigned short>(version >> 16), separator, static_cast<unsigned short>(version));
}

std::uint64_t GetModuleFileVersion(const wxString& path)
{
    return ReadModuleVersion(path, VersionKind::File).value_or(UnknownModuleVersion);
}

wxString GetOwnModulePath()
{
    wchar_t buffer[MAX_PATH];
    // Looking up the module by the address of this very function finds the one that contains this
    // code, which inside an extension is not the host program.
    HMODULE own = GetModuleHandleFromAddress(reinterpret_cast<const void*>(&GetOwnModulePath));
    const DWORD length = GetModuleFileNameW(own, buffer, MAX_PATH);
    // A length of MAX_PATH means the path was cut off; an empty string is returned instead of a
    // wrong path.
    return length > 0 && length < MAX_PATH ? wxString(buffer, length) : wxString();
}

void RegisterShellExtensions()
{
    const wxString ownPath = GetOwnModulePath();
    RegisterShellExtensionsIn(FolderOf(ownPath), GetModuleFileVersion(ownPath));
}

void RegisterShellExtensionsIn(const wxString& folder, std::uint64_t ownVersion)
{
    // Without an own version there is nothing to match, and without a prefix no file pattern;
    // InitBrandingInfo must have run with a library loaded for the prefix to be set.
    if (ownVersion == UnknownModuleVersion || !productPrefix)
        return;
    for (const wxString& candidate : ListCandidates(folder, wxString(productPrefix) + L"shell*.dll")) {
        const std::uint64_t version = GetModuleFileVersion(candidate);
        // Stricter than Load: a candidate with no readable version yields UnknownModuleVersion,
        // which differs from the known own version, and is skipped.
        if (version != ownVersion) {
            LogVersionMismatch(candidate, version, ownVersion);
            continue;
        }
        // Loaded as real code, not as a data file, because a function in it is called next.
        HMODULE module = LoadLibraryExW(candidate.wc_str(), nullptr, 0);
        if (!module)
            continue;
        using RegisterServer = long (*)();
        if (auto registerServer = reinterpret_cast<RegisterServer>(GetProcAddress(module, "DllRegisterServer")))
            registerServer();
        // The search ends with the first matching module that loads, whether or not it exports the
        // registration function.
        FreeLibrary(module);
        return;
    }
}
