// The interface through which the file manager asks an overlay handler
// whether a file gets its overlay and where the overlay's icon is.
#pragma once

#include "platform/base/string_copy.h"

constexpr DWORD ISIOI_ICONFILE = 0x1;
constexpr DWORD ISIOI_ICONINDEX = 0x2;

class IShellIconOverlayIdentifier : public IUnknown {
public:
    // S_OK when the file gets the overlay, S_FALSE when not.
    virtual HRESULT IsMemberOf(const wchar_t* path, DWORD attributes) = 0;
    // The icon's file (at most size characters with the terminating zero),
    // its index (negative: a resource id) and which of the two are set.
    virtual HRESULT GetOverlayInfo(wchar_t* iconFile, int size, int* index, DWORD* flags) = 0;
    virtual HRESULT GetPriority(int* priority) = 0;

protected:
    ~IShellIconOverlayIdentifier() = default;
};

inline constexpr IID IID_IShellIconOverlayIdentifier{
    0x0C6C4200, 0xC589, 0x11D0, {0x99, 0x9A, 0x00, 0xC0, 0x4F, 0xD6, 0x55, 0xE1}};
