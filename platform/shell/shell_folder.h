// The shell's folder interfaces and item id lists.
//
// An item id list is a chain of item ids, each a 16-bit little-endian byte
// count (including the count itself) and that many bytes less two, ended
// by a count of 0. Only the folder that made an id reads its bytes;
// everyone else copies, combines and compares them whole. Lists live in
// task memory (CoTaskMemAlloc). A list is absolute (from the desktop) or
// relative to the folder that made it; the empty list is the desktop.
//
// Interfaces keep their Windows method order (platform/com/com.h). Folders
// of this stand-in are used on one thread at a time.
#pragma once

#include "platform/com/com.h"

#pragma pack(push, 1)
struct SHITEMID {
    std::uint16_t cb;
    BYTE abID[1];
};
struct ITEMIDLIST {
    SHITEMID mkid;
};
#pragma pack(pop)
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;
using PITEMID_CHILD = ITEMIDLIST*;
using PCUITEMID_CHILD = const ITEMIDLIST*;

// A window of this process, as the shell's calls name their owner: the
// window backend answers it (SendMessageW of context_menu.h). A type of
// its own, so that the handle of platform/desktop's window messages,
// which names a window of any process, never passes for one.
struct ShellWindow__;
using HWND = ShellWindow__*;
using SFGAOF = ULONG;
using SHCONTF = DWORD;
using SHGDNF = DWORD;

// What a folder enumerates.
constexpr SHCONTF SHCONTF_FOLDERS = 0x20;
constexpr SHCONTF SHCONTF_NONFOLDERS = 0x40;
constexpr SHCONTF SHCONTF_INCLUDEHIDDEN = 0x80;

// Which name of an item.
constexpr SHGDNF SHGDN_NORMAL = 0x0;
constexpr SHGDNF SHGDN_INFOLDER = 0x1;
constexpr SHGDNF SHGDN_FOREDITING = 0x1000;
constexpr SHGDNF SHGDN_FORADDRESSBAR = 0x4000;
constexpr SHGDNF SHGDN_FORPARSING = 0x8000;

// Item attributes.
constexpr SFGAOF SFGAO_CANRENAME = 0x00000010;
constexpr SFGAOF SFGAO_STORAGE = 0x00000008;
constexpr SFGAOF SFGAO_ISSLOW = 0x00004000;
constexpr SFGAOF SFGAO_LINK = 0x00010000;
constexpr SFGAOF SFGAO_READONLY = 0x00040000;
constexpr SFGAOF SFGAO_HIDDEN = 0x00080000;
constexpr SFGAOF SFGAO_STREAM = 0x00400000;
constexpr SFGAOF SFGAO_NONENUMERATED = 0x00100000;
constexpr SFGAOF SFGAO_REMOVABLE = 0x02000000;
constexpr SFGAOF SFGAO_FILESYSANCESTOR = 0x10000000;
constexpr SFGAOF SFGAO_FOLDER = 0x20000000;
constexpr SFGAOF SFGAO_FILESYSTEM = 0x40000000;
constexpr SFGAOF SFGAO_HASSUBFOLDER = 0x80000000;

// A column of a folder: a property set and a property in it.
struct SHCOLUMNID {
    GUID fmtid;
    DWORD pid;
};
// The storage property set; property 12 is the size (VT_UI8), 14 the last
// write time (VT_FILETIME), 10 the name.
inline constexpr GUID FMTID_Storage{0xB725F130, 0x47EF, 0x101A, {0xA5, 0xF1, 0x02, 0x60, 0x8C, 0x9E, 0xEB, 0xAC}};
constexpr DWORD PID_STG_NAME = 10;
constexpr DWORD PID_STG_SIZE = 12;
constexpr DWORD PID_STG_ATTRIBUTES = 13;
constexpr DWORD PID_STG_WRITETIME = 14;
constexpr DWORD PID_STG_CREATETIME = 15;

// A column's header or an item's text in it, with the column's alignment
// and width in characters.
constexpr int LVCFMT_LEFT = 0;
constexpr int LVCFMT_RIGHT = 1;
struct SHELLDETAILS {
    int fmt;
    int cxChar;
    STRRET str;
};
// What GetDefaultColumnState tells of a column.
constexpr DWORD SHCOLSTATE_TYPE_STR = 0x1;
constexpr DWORD SHCOLSTATE_ONBYDEFAULT = 0x10;
// Flags in the high bits of CompareIDs' parameter; the low 16 bits are the
// column.
constexpr std::intptr_t SHCIDS_ALLFIELDS = 0x80000000;
constexpr std::intptr_t SHCIDS_CANONICALONLY = 0x10000000;
constexpr std::intptr_t SHCIDS_COLUMNMASK = 0x0000FFFF;

struct IBindCtx;

class IEnumIDList : public IUnknown {
public:
    virtual HRESULT Next(ULONG count, PITEMID_CHILD* items, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumIDList** copy) = 0;

protected:
    ~IEnumIDList() = default;
};

class IShellFolder : public IUnknown {
public:
    virtual HRESULT ParseDisplayName(HWND window, IBindCtx* context, const wchar_t* displayName, ULONG* eaten,
                                     PIDLIST_ABSOLUTE* item, ULONG* attributes) = 0;
    virtual HRESULT EnumObjects(HWND window, SHCONTF flags, IEnumIDList** items) = 0;
    virtual HRESULT BindToObject(LPCITEMIDLIST item, IBindCtx* context, REFIID riid, void** object) = 0;
    virtual HRESULT BindToStorage(LPCITEMIDLIST item, IBindCtx* context, REFIID riid, void** object) = 0;
    virtual HRESULT CompareIDs(std::intptr_t column, LPCITEMIDLIST first, LPCITEMIDLIST second) = 0;
    virtual HRESULT CreateViewObject(HWND owner, REFIID riid, void** object) = 0;
    virtual HRESULT GetAttributesOf(unsigned count, LPCITEMIDLIST* items, SFGAOF* attributes) = 0;
    virtual HRESULT GetUIObjectOf(HWND owner, unsigned count, LPCITEMIDLIST* items, REFIID riid, unsigned* reserved,
                                  void** object) = 0;
    virtual HRESULT GetDisplayNameOf(LPCITEMIDLIST item, SHGDNF flags, STRRET* name) = 0;
    virtual HRESULT SetNameOf(HWND window, LPCITEMIDLIST item, const wchar_t* name, SHGDNF flags,
                              PITEMID_CHILD* newItem) = 0;

protected:
    ~IShellFolder() = default;
};

class IShellFolder2 : public IShellFolder {
public:
    virtual HRESULT GetDefaultSearchGUID(GUID* guid) = 0;
    virtual HRESULT EnumSearches(IUnknown** searches) = 0;
    virtual HRESULT GetDefaultColumn(DWORD reserved, ULONG* sort, ULONG* display) = 0;
    virtual HRESULT GetDefaultColumnState(unsigned column, DWORD* flags) = 0;
    virtual HRESULT GetDetailsEx(LPCITEMIDLIST item, const SHCOLUMNID* column, VARIANT* value) = 0;
    virtual HRESULT GetDetailsOf(LPCITEMIDLIST item, unsigned column, SHELLDETAILS* details) = 0;
    virtual HRESULT MapColumnToSCID(unsigned column, SHCOLUMNID* id) = 0;

protected:
    ~IShellFolder2() = default;
};

class IPersist : public IUnknown {
public:
    virtual HRESULT GetClassID(CLSID* clsid) = 0;

protected:
    ~IPersist() = default;
};

class IPersistFolder : public IPersist {
public:
    virtual HRESULT Initialize(PCIDLIST_ABSOLUTE folder) = 0;

protected:
    ~IPersistFolder() = default;
};

class IPersistFolder2 : public IPersistFolder {
public:
    virtual HRESULT GetCurFolder(PIDLIST_ABSOLUTE* folder) = 0;

protected:
    ~IPersistFolder2() = default;
};

inline constexpr IID IID_IShellFolder{0x000214E6, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IShellFolder2{0x93F2F68C, 0x1D1B, 0x11D3, {0xA3, 0x0E, 0x00, 0xC0, 0x4F, 0x79, 0xAB, 0xD1}};
inline constexpr IID IID_IEnumIDList{0x000214F2, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IPersist{0x0000010C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IPersistFolder{0x000214EA, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IPersistFolder2{0x1AC3D9F0, 0x175C, 0x11D1, {0x95, 0xBE, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x4F}};

// The view's questions to the folder that made it.
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
constexpr unsigned SFVM_DEFVIEWMODE = 27;
constexpr unsigned SFVM_GETSORTDEFAULTS = 53;
constexpr int FVM_DETAILS = 4;
class IShellFolderViewCB : public IUnknown {
public:
    virtual HRESULT MessageSFVCB(unsigned message, WPARAM wParam, LPARAM lParam) = 0;

protected:
    ~IShellFolderViewCB() = default;
};
inline constexpr IID IID_IShellFolderViewCB{0x2047E320, 0xF2A9, 0x11CE, {0xAE, 0x65, 0x08, 0x00, 0x2B, 0x2E, 0x12, 0x62}};

// An item's icon as a location the shell extracts from: a file and an
// index in it.
constexpr unsigned GIL_OPENICON = 0x1;
constexpr unsigned GIL_PERCLASS = 0x4;
class IExtractIconW : public IUnknown {
public:
    virtual HRESULT GetIconLocation(unsigned flags, wchar_t* file, unsigned size, int* index, unsigned* outFlags) = 0;
    virtual HRESULT Extract(const wchar_t* file, unsigned index, void** large, void** small, unsigned sizes) = 0;

protected:
    ~IExtractIconW() = default;
};
inline constexpr IID IID_IExtractIconW{0x000214FA, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// My Computer's class, the root of drives.
inline constexpr CLSID CLSID_MyComputer{0x20D04FE0, 0x3AEA, 0x1069, {0xA2, 0xD8, 0x08, 0x00, 0x2B, 0x30, 0x30, 0x9D}};

// STRRET as text; frees the STRRET's own memory. item is the id it
// describes (for STRRET_OFFSET). E_INVALIDARG for an unknown type.
HRESULT StrRetToStrW(STRRET* name, LPCITEMIDLIST item, wchar_t** text);
// The same into a buffer, truncated to size characters with its null.
HRESULT StrRetToBufW(STRRET* name, LPCITEMIDLIST item, wchar_t* buffer, unsigned size);
// Fills name with a task-memory copy of text (STRRET_WSTR).
HRESULT SetStrRet(STRRET* name, const std::wstring& text);
