// The shell's small-icon list as an image list: image n is the icon that
// ShellItem and SHGetFileInfoW call n. The shell's list holds icon
// locations and only grows, so the images are drawn from the desktop's
// icon theme as new indexes turn up (Update); an index never changes its
// picture.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/imaglist.h>

// The shell's list (platform/shell/shell.h), whose header this one keeps
// out of the windows that include it: its HWND is not the desktop's.
struct SystemIconList;

class SystemImageList : public wxImageList {
public:
    SystemImageList();

    // The shell's list; null when the shell gave none.
    SystemIconList* GetHandle() const { return handle; }
    // Adds the images of the indexes the shell gave since the last call.
    void Update();

private:
    SystemIconList* handle = nullptr;
};
