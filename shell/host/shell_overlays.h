// The icon overlays of the file manager: the identifiers registered for it,
// asked in the order of their key names (all of ours share one priority),
// each with the icon it names; the first that claims a file has its icon
// drawn over the file's.
//
// Thread-safety: made and used on one thread, a worker of the window as in
// the file manager; the icons are images, which any thread may pass on.
#pragma once

#include "platform/com/com_pointer.h"
#include "platform/shell/overlay_identifier.h"

#include <wx/image.h>
#include <wx/string.h>

#include <string>
#include <utility>
#include <vector>

// The registered identifiers by key name, with their class texts.
std::vector<std::pair<wxString, wxString>> RegisteredOverlayIdentifiers();

class ShellOverlays {
public:
    struct Identifier {
        wxString name;
        ComPointer<IShellIconOverlayIdentifier> handler;
        // GetOverlayInfo's answer; an empty file when it gave none.
        std::wstring iconFile;
        int iconIndex = 0;
        DWORD flags = 0;
    };

    // Makes every registered identifier that loads; names those that do not.
    ShellOverlays();

    const std::vector<Identifier>& GetIdentifiers() const { return identifiers; }
    const std::vector<wxString>& GetFailures() const { return failures; }
    // The position of the first identifier that claims path; -1 for none.
    int Claim(const std::wstring& path) const;
    // The icon of the identifier at size x size; not ok when its file or
    // icon cannot be read.
    wxImage LoadIcon(std::size_t identifier, int size) const;

private:
    std::vector<Identifier> identifiers;
    std::vector<wxString> failures;
};
