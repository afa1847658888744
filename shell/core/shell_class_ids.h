// The extension's four class ids, from the branding module: the context
// menu (also the first overlay), the second and third overlays, and the
// namespace folder.
//
// Thread-safety: written once at attach, read-only afterwards.
#pragma once

#include "platform/com/com.h"

#include <string>

extern CLSID ShellExtClsid;
extern CLSID OverlayClsid2;
extern CLSID OverlayClsid3;
extern CLSID NamespaceFolderClsid;
// "{lower-case-guid}", empty when the branding module gives no id.
extern std::wstring ShellExtClsidText;
extern std::wstring OverlayClsid2Text;
extern std::wstring OverlayClsid3Text;
extern std::wstring NamespaceFolderClsidText;

// Fills the four ids from branding data 55/13000..13003 (16 bytes each; any
// other size leaves the id zero and its text empty).
void LoadShellClassIds();
