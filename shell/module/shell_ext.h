// CShellExt: the object behind the extension's context-menu handler and its
// three overlay identifiers, told apart by the overlay kind its factory
// gives it. Here its overlay role (IShellIconOverlayIdentifier); the
// decision itself is shell/core/overlay_membership.
//
// Thread-safety: apartment-threaded, as every object of the extension.
#pragma once

#include "platform/shell/overlay_identifier.h"
#include "shell/core/overlay_membership.h"

#include <string>

class CShellExt : public IShellIconOverlayIdentifier {
public:
    // Holds a reference on the module reference object for its life.
    explicit CShellExt(OverlayKind kind);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT IsMemberOf(const wchar_t* path, DWORD attributes) override;
    HRESULT GetOverlayInfo(wchar_t* iconFile, int size, int* index, DWORD* flags) override;
    HRESULT GetPriority(int* priority) override;

private:
    ~CShellExt();

    ULONG references = 0;
    const OverlayKind overlayKind;
    // "<the module's folder>\oem.dll", made on first use.
    std::wstring overlayIconFile;
};
