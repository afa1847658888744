// The shell's special folders (SHGetFolderPathW) at their Linux places.
//
//   common application data     C:\var\lib             (program data)
//   windows                     C:\var\lib\windows     (GetWindowsDirectoryW)
//   system                      C:\usr\lib             (system libraries and components)
//   program files (and x86)     C:\usr                 (installed programs)
//   common program files (x86)  C:\usr\share           (what programs share)
//   common program groups,
//   common start menu           C:\usr\share\applications
//   common startup              C:\etc\xdg\autostart
//   program groups              the calling user's ~/.local/share/applications
// There is one program tree, so the 32-bit folders are the native ones. The
// common desktop, documents, favorites, music, pictures, videos, templates
// and administrative tools have no Linux counterpart, and the control panel
// and the recycle bin are virtual: for them the call fails with E_FAIL, as
// Windows answers for a folder it does not know. Paths are given whether or
// not the folder exists.
//
// Thread-safety: safe from any thread.
#pragma once

#include "platform/base/win_types.h"

using HRESULT = LONG;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);

constexpr int CSIDL_PROGRAMS = 0x0002;
constexpr int CSIDL_CONTROLS = 0x0003;
constexpr int CSIDL_BITBUCKET = 0x000a;
constexpr int CSIDL_COMMON_STARTMENU = 0x0016;
constexpr int CSIDL_COMMON_PROGRAMS = 0x0017;
constexpr int CSIDL_COMMON_STARTUP = 0x0018;
constexpr int CSIDL_COMMON_DESKTOPDIRECTORY = 0x0019;
constexpr int CSIDL_COMMON_FAVORITES = 0x001f;
constexpr int CSIDL_COMMON_APPDATA = 0x0023;
constexpr int CSIDL_WINDOWS = 0x0024;
constexpr int CSIDL_SYSTEM = 0x0025;
constexpr int CSIDL_PROGRAM_FILES = 0x0026;
constexpr int CSIDL_PROGRAM_FILESX86 = 0x002a;
constexpr int CSIDL_PROGRAM_FILES_COMMON = 0x002b;
constexpr int CSIDL_PROGRAM_FILES_COMMONX86 = 0x002c;
constexpr int CSIDL_COMMON_TEMPLATES = 0x002d;
constexpr int CSIDL_COMMON_DOCUMENTS = 0x002e;
constexpr int CSIDL_COMMON_ADMINTOOLS = 0x002f;
constexpr int CSIDL_COMMON_MUSIC = 0x0035;
constexpr int CSIDL_COMMON_PICTURES = 0x0036;
constexpr int CSIDL_COMMON_VIDEO = 0x0037;

constexpr DWORD SHGFP_TYPE_CURRENT = 0;

// Writes the folder's path into path (MAX_PATH characters). window and
// token are accepted and ignored: per-user folders are the calling user's.
// An unknown CSIDL fails with E_INVALIDARG.
HRESULT SHGetFolderPathW(void* window, int csidl, HANDLE token, DWORD flags, wchar_t* path);
