// What the shell's views (the tree, the file list, the set list and the
// panels and editor that hold them) share of the application: its image
// lists, its network shares, Explorer's settings for hidden files and
// whether this user may see the service's counts of the sets, as read at
// start-up. The application makes one; nothing in it is owned.
//
// Thread-safety: on the GUI thread only.
#pragma once

class NetworkShareList;
class SystemImageList;
class wxImageList;

struct ShellViewResources {
    // The shell's small icons.
    SystemImageList* smallImages = nullptr;
    // The application's check boxes (0 blank, 1-3 unchecked, partly
    // checked, checked, 4-6 the same disabled).
    wxImageList* stateImages = nullptr;
    NetworkShareList* shares = nullptr;
    // Explorer's "Hidden" and "SuperHidden".
    bool showHidden = false;
    bool showProtected = false;
    // The Data folder, where the service keeps what the sets hold, is
    // closed to this user: a set's files and size are unknown to him.
    bool setCountsClosed = false;
};
