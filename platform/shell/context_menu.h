// The interfaces through which the file manager asks a context-menu handler
// for its items (IShellExtInit, IContextMenu), hands it the selection (a
// data object holding a "Shell IDList Array") and lets it open folders in
// its windows (IShellBrowser, reached by sending the window WM_USER + 7).
//
// Interfaces keep their Windows method order; IDataObject and IShellBrowser
// carry only the methods a handler here calls. Global memory blocks are
// task memory with their size in front.
#pragma once

#include "platform/base/string_copy.h"
#include "platform/gdi/menus.h"
#include "platform/shell/shell_folder.h"

using UINT = std::uint32_t;
using WPARAM = std::uint64_t;
using LPARAM = std::int64_t;
using LRESULT = std::int64_t;
using HGLOBAL = void*;
using CLIPFORMAT = std::uint16_t;

constexpr UINT WM_USER = 0x0400;
// What a file manager's window answers with its IShellBrowser.
constexpr UINT WM_GETISHELLBROWSER = WM_USER + 7;

constexpr unsigned CMF_NORMAL = 0x0;
constexpr unsigned CMF_DEFAULTONLY = 0x1;
constexpr unsigned CMF_NOVERBS = 0x8;

constexpr unsigned GCS_VERBA = 0;
constexpr unsigned GCS_HELPTEXTA = 1;
constexpr unsigned GCS_VALIDATEA = 2;
constexpr unsigned GCS_VERBW = 4;
constexpr unsigned GCS_HELPTEXTW = 5;
constexpr unsigned GCS_VALIDATEW = 6;

constexpr unsigned SBSP_DEFBROWSER = 0x0;
constexpr unsigned SBSP_NEWBROWSER = 0x2;
constexpr unsigned SBSP_DEFMODE = 0x0;
constexpr unsigned SBSP_OPENMODE = 0x10;
constexpr unsigned SBSP_EXPLOREMODE = 0x20;
constexpr unsigned SBSP_RELATIVE = 0x1000;

constexpr HRESULT DV_E_FORMATETC = static_cast<HRESULT>(0x80040064);
constexpr DWORD DVASPECT_CONTENT = 1;
constexpr DWORD TYMED_HGLOBAL = 1;

constexpr const wchar_t* CFSTR_SHELLIDLIST = L"Shell IDList Array";

struct FORMATETC {
    CLIPFORMAT cfFormat;
    void* ptd;
    DWORD dwAspect;
    LONG lindex;
    DWORD tymed;
};

struct STGMEDIUM {
    DWORD tymed;
    HGLOBAL hGlobal;
    IUnknown* pUnkForRelease;
};

// The block of a "Shell IDList Array": the count of items, then count + 1
// byte offsets from the block's start: the parent folder's absolute list,
// then each item's list relative to it.
struct CIDA {
    UINT cidl;
    UINT aoffset[1];
};

struct CMINVOKECOMMANDINFO {
    DWORD cbSize;
    DWORD fMask;
    HWND hwnd;
    // A command offset in its low word, or a verb text.
    const char* lpVerb;
    const char* lpParameters;
    const char* lpDirectory;
    int nShow;
    DWORD dwHotKey;
    HANDLE hIcon;
};

class IDataObject : public IUnknown {
public:
    virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;

protected:
    ~IDataObject() = default;
};

class IShellExtInit : public IUnknown {
public:
    virtual HRESULT Initialize(PCIDLIST_ABSOLUTE folder, IDataObject* data, HANDLE key) = 0;

protected:
    ~IShellExtInit() = default;
};

class IContextMenu : public IUnknown {
public:
    virtual HRESULT QueryContextMenu(HMENU menu, UINT index, UINT firstId, UINT lastId, UINT flags) = 0;
    virtual HRESULT InvokeCommand(CMINVOKECOMMANDINFO* info) = 0;
    virtual HRESULT GetCommandString(std::uintptr_t command, UINT flags, UINT* reserved, char* buffer, UINT size) = 0;

protected:
    ~IContextMenu() = default;
};

class IShellBrowser : public IUnknown {
public:
    virtual HRESULT BrowseObject(PCIDLIST_ABSOLUTE list, UINT flags) = 0;

protected:
    ~IShellBrowser() = default;
};

inline constexpr IID IID_IShellExtInit{0x000214E8, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IContextMenu{0x000214E4, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IShellBrowser{0x000214E2, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IDataObject{0x0000010E, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The same id for a name in every copy of this layer (host and modules),
// from 0xC000 on; 0 for an empty name.
UINT RegisterClipboardFormatW(const wchar_t* name);

HGLOBAL GlobalAlloc(UINT flags, std::size_t size);
void* GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
std::size_t GlobalSize(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);
// Frees the medium's block, or releases its owner when it has one.
void ReleaseStgMedium(STGMEDIUM* medium);

// A message to a window of this process, answered through the window
// backend (platform/gdi/window_backend.h); 0 without one.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
