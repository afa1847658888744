// The branding library: every product text, the product prefix (the short
// name in service, pipe, file and registry names) and the product version
// come from a resource-only module "oem*.dll" beside the running module.
//
// Used by every deliverable at start, before anything that needs a product
// name. Loading and InitBrandingInfo run on the start-up thread before other
// threads exist; afterwards every lookup only reads and takes no lock.
#pragma once

#include "platform/resources/resource_module.h"

#include <wx/string.h>

#include <cstdint>
#include <vector>

constexpr std::uint64_t UnknownModuleVersion = ~std::uint64_t(0);

class BrandingLibrary {
public:
    // Finds and loads the branding library beside the module that holds this code.
    BrandingLibrary();
    ~BrandingLibrary();
    BrandingLibrary(const BrandingLibrary&) = delete;
    BrandingLibrary& operator=(const BrandingLibrary&) = delete;

    // Loads the first "oem*.dll" of folder, in descending name order, whose
    // product version equals ownVersion (or that has no readable version).
    bool Load(const wxString& folder, std::uint64_t ownVersion);

    bool IsLoaded() const { return libraryModule != nullptr; }
    // Texts and custom resources: the language module first, then the library.
    const wchar_t* LoadText(unsigned id) const;
    bool LoadResource(unsigned type, unsigned id, const void** data, DWORD* size) const;
    // Resource 54/7002 when it is exactly 8 bytes, else UnknownModuleVersion.
    std::uint64_t ReadProductVersion() const;
    HMODULE GetLibraryModule() const { return libraryModule; }
    HMODULE GetLanguageModule() const { return languageModule; }
    const wxString& GetLibraryPath() const { return libraryPath; }
    const wxString& GetLanguageModulePath() const { return languageModulePath; }

private:
    HMODULE libraryModule = nullptr;
    // Language resources exist only on systems before 6.0; stays null here.
    HMODULE languageModule = nullptr;
    wxString libraryPath;
    wxString languageModulePath;
};

// Creates the process's BrandingLibrary on the first call; stays without one
// when no usable file was found.
void LoadBrandingLibrary();
// Destroys the process's BrandingLibrary (the service's last stop step) and
// forgets the product version and prefix, which InitBrandingInfo then reads
// again.
void UnloadBrandingLibrary();
BrandingLibrary* GetBrandingLibrary();

wxString GetBrandingLibraryPath();
wxString GetMuiLibraryPath();

// The terminated text inside the loaded module; the empty text when absent,
// null when no library is loaded.
const wchar_t* LoadBrandingText(unsigned id);
// Branding text id as a template with "%1".."%n" inserts; empty on failure.
wxString FormatBrandingText(unsigned id, const std::vector<wxString>& inserts = {});
// Raw bytes of a custom resource; false when absent. REQUIRES: a library is loaded.
bool LoadBrandingResource(unsigned type, unsigned id, const void** data, DWORD* size);

// Sets the product version and prefix once per loaded library.
void InitBrandingInfo();
std::uint64_t GetProductVersion();
// Branding text 1004; null while no library is loaded.
const wchar_t* GetProductPrefix();
// Product version as four numbers joined by separator ("1.2.3.4", "1_2_3_4").
wxString FormatProductVersion(wchar_t separator);
wxString FormatVersion(std::uint64_t version, wchar_t separator = L'.');

// The file version of a module file, or UnknownModuleVersion.
std::uint64_t GetModuleFileVersion(const wxString& path);
// Full path of the module that holds this code.
wxString GetOwnModulePath();

// Registers the extension build of this version that lies beside the own module.
void RegisterShellExtensions();
// Registers the first "<prefix>shell*.dll" of folder, in descending name
// order, whose file version is ownVersion and that loads.
void RegisterShellExtensionsIn(const wxString& folder, std::uint64_t ownVersion);
