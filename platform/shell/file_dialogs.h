// The folder chooser (SHBrowseForFolderW) and the save-file dialog
// (GetSaveFileNameW) of the shell and the common dialogs, shown by the
// window backend (platform/gdi/window_backend.h) of the host program. They
// fail as cancelled when the process has no backend that shows them.
//
// Thread-safety: modal on the calling thread, as in Windows.
#pragma once

#include "platform/shell/shell_folder.h"

#include <cstdint>

constexpr unsigned BIF_RETURNONLYFSDIRS = 0x1;
constexpr unsigned BIF_NEWDIALOGSTYLE = 0x40;

struct BROWSEINFOW {
    HWND hwndOwner;
    PCIDLIST_ABSOLUTE pidlRoot;
    // MAX_PATH characters: the chosen folder's display name.
    wchar_t* pszDisplayName;
    const wchar_t* lpszTitle;
    unsigned ulFlags;
    void* lpfn;
    std::int64_t lParam;
    int iImage;
};

// The chosen folder's absolute list (freed by the caller with
// CoTaskMemFree), or null when the user cancelled.
PIDLIST_ABSOLUTE SHBrowseForFolderW(BROWSEINFOW* info);

constexpr DWORD OFN_OVERWRITEPROMPT = 0x2;
constexpr DWORD OFN_NOCHANGEDIR = 0x8;
constexpr DWORD OFN_NOREADONLYRETURN = 0x8000;
constexpr DWORD OFN_NODEREFERENCELINKS = 0x100000;

struct OPENFILENAMEW {
    DWORD lStructSize;
    HWND hwndOwner;
    void* hInstance;
    // Pairs of description and pattern, each ending in a zero, the list in
    // two.
    const wchar_t* lpstrFilter;
    wchar_t* lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    // In: the name the dialog starts with; out: the chosen file's path.
    wchar_t* lpstrFile;
    DWORD nMaxFile;
    wchar_t* lpstrFileTitle;
    DWORD nMaxFileTitle;
    const wchar_t* lpstrInitialDir;
    const wchar_t* lpstrTitle;
    DWORD Flags;
    std::uint16_t nFileOffset;
    std::uint16_t nFileExtension;
    const wchar_t* lpstrDefExt;
    std::int64_t lCustData;
    void* lpfnHook;
    const wchar_t* lpTemplateName;
    void* pvReserved;
    DWORD dwReserved;
    DWORD FlagsEx;
};

// FALSE when the user cancelled, the structure is not of this size or the
// chosen path does not fit the file buffer.
BOOL GetSaveFileNameW(OPENFILENAMEW* dialog);
