// CShellExt: the object behind the extension's context-menu handler and its
// three overlay identifiers, told apart by the overlay kind its factory
// gives it. Its context-menu role is shell/core/context_menu_item, the
// overlay decision shell/core/overlay_membership.
//
// Thread-safety: apartment-threaded, as every object of the extension.
#pragma once

#include "platform/shell/context_menu.h"
#include "platform/shell/overlay_identifier.h"
#include "shell/core/context_menu_item.h"
#include "shell/core/overlay_membership.h"

#include <string>

class CShellExt final : public IShellExtInit, public IContextMenu, public IShellIconOverlayIdentifier {
public:
    // Holds a reference on the module reference object for its life.
    explicit CShellExt(OverlayKind kind);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT Initialize(PCIDLIST_ABSOLUTE folder, IDataObject* data, HANDLE key) override;

    HRESULT QueryContextMenu(HMENU menu, UINT index, UINT firstId, UINT lastId, UINT flags) override;
    HRESULT InvokeCommand(CMINVOKECOMMANDINFO* info) override;
    HRESULT GetCommandString(std::uintptr_t command, UINT flags, UINT* reserved, char* buffer, UINT size) override;

    HRESULT IsMemberOf(const wchar_t* path, DWORD attributes) override;
    HRESULT GetOverlayInfo(wchar_t* iconFile, int size, int* index, DWORD* flags) override;
    HRESULT GetPriority(int* priority) override;

private:
    ~CShellExt();

    ULONG references = 0;
    ContextMenuItem menuItem;
    const OverlayKind overlayKind;
    // "<the module's folder>\oem.dll", made on first use.
    std::wstring overlayIconFile;
};
