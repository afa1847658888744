/*
 * Reads the registered overlay identifiers, creates their handlers, asks them about paths and
 * loads their icons. The constructor sorts the registered names into working identifiers and
 * failures. Claim returns a position among the working ones only, and LoadIcon takes that same
 * position.
 */
#include "shell/host/shell_overlays.h"

#include "platform/com/class_loader.h"
#include "platform/files/files.h"
#include "platform/registry/reg_key.h"
#include "platform/resources/resource_module.h"

#include <wx/log.h>
#include <wx/mstream.h>

namespace {

const wxString IdentifiersKey =
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ShellIconOverlayIdentifiers";
constexpr unsigned IconType = 14;

} // namespace

std::vector<std::pair<wxString, wxString>> RegisteredOverlayIdentifiers()
{
    std::vector<std::pair<wxString, wxString>> registered;
    wxRegKey key(IdentifiersKey);
    wxString name;
    long index = 0;
    for (bool more = key.GetFirstKey(name, index); more; more = key.GetNextKey(name, index)) {
        wxString classText;
        // A key without a readable default value is left out here, so it does not count as a
        // failure later.
        if (wxRegKey(IdentifiersKey + "\\" + name).QueryValue(wxEmptyString, classText))
            registered.emplace_back(name, classText);
    }
    return registered;
}

ShellOverlays::ShellOverlays()
{
    for (const auto& [name, classText] : RegisteredOverlayIdentifiers()) {
        CLSID clsid;
        Identifier identifier{name, {}, {}, 0, 0};
        if (!GuidFromBracedString(classText.ToStdWstring(), clsid) ||
            FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IShellIconOverlayIdentifier,
                                    identifier.handler.Out()))) {
            failures.push_back(name);
            continue;
        }
        wchar_t iconFile[MAX_PATH];
        // An identifier that gives no icon information is still kept and can claim files; its
        // empty iconFile makes LoadIcon return no image.
        if (SUCCEEDED(identifier.handler->GetOverlayInfo(iconFile, MAX_PATH, &identifier.iconIndex, &identifier.flags)))
            identifier.iconFile = iconFile;
        identifiers.push_back(std::move(identifier));
    }
}

int ShellOverlays::Claim(const std::wstring& path) const
{
    for (std::size_t index = 0; index < identifiers.size(); ++index) {
        // Compared with S_OK because S_FALSE, the answer for a file that is not a member, is a
        // success code too.
        if (identifiers[index].handler->IsMemberOf(path.c_str(), 0) == S_OK)
            return int(index);
    }
    return -1;
}

wxImage ShellOverlays::LoadIcon(std::size_t identifier, int size) const
{
    const Identifier& chosen = identifiers.at(identifier);
    // A negative index names an icon resource by its id.
    if (chosen.iconFile.empty() || chosen.iconIndex >= 0)
        return {};
    // Mapped as data, so the file's resources can be read without running its code.
    HMODULE module = LoadLibraryExW(chosen.iconFile.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module)
        return {};
    const void* data = nullptr;
    DWORD length = 0;
    wxImage icon;
    // The sign is dropped for the lookup: an index of -101 finds resource 101.
    if (FindResourceBytes(module, IconType, unsigned(-chosen.iconIndex), &data, &length)) {
        wxMemoryInputStream stream(data, length);
        // Keeps a failed decode out of the log; the caller sees it as an image that is not ok.
        wxLogNull quiet;
        if (icon.LoadFile(stream, wxBITMAP_TYPE_ANY) && (icon.GetWidth() != size || icon.GetHeight() != size))
            icon.Rescale(size, size, wxIMAGE_QUALITY_HIGH);
    }
    // Freed only after decoding, since the stream reads the resource bytes in place.
    FreeLibrary(module);
    return icon;
}
