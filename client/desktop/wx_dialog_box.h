// Shows a dialog of a resource table (platform/gdi/dialog_box.h) with the
// toolkit, for the window backend: its controls at their places in dialog
// units of the dialog's font, redrawn from the dialog's state after every
// message its procedure handled, and the user's clicks passed on as the
// dialog's own acts; a modeless dialog's window lives until its window
// thread destroys the dialog. The calendar is the toolkit's generic one,
// whose bold days and date range can be set.
//
// Thread-safety: the GUI thread only.
#pragma once

#include <cstdint>

class Dialog;

class wxWindow;

// Modal over parent (a window of ours, else none), through the prompter,
// until the procedure ends it; its result (IDCANCEL when the prompter
// answered without showing it).
std::intptr_t RunWxDialog(Dialog* dialog, void* parent);
// A modeless dialog's window (the backend's dialogWindow): made hidden
// with no owner, drawn from the state (shown as its shown flag says), or
// destroyed.
void DrawWxModelessDialog(Dialog* dialog, int request);
// The window of a modeless dialog; null for a pointer that is none.
wxWindow* FindWxDialogWindow(void* dialog);
