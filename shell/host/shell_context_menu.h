// The context menu the file manager builds for a selection in one folder:
// the folder's own menu of the items (GetUIObjectOf), when it has one, then
// every handler registered for file-system objects, handed the selection
// as a "Shell IDList Array", add their items to one menu model, each in a
// range of command ids of its own. The window shows the model and invokes
// the chosen id on the handler that owns it.
//
// Thread-safety: on the thread that made it (the handlers' apartment).
#pragma once

#include "platform/com/com_pointer.h"
#include "platform/shell/context_menu.h"

#include <string>
#include <vector>

class ShellContextMenu {
public:
    // The ids are relative to parent; owner is the window the folder's
    // menu acts for; flags are QueryContextMenu's.
    ShellContextMenu(PCIDLIST_ABSOLUTE parent, const std::vector<PCUITEMID_CHILD>& items, HWND owner,
                     UINT flags = CMF_NORMAL);
    ~ShellContextMenu();
    ShellContextMenu(const ShellContextMenu&) = delete;
    ShellContextMenu& operator=(const ShellContextMenu&) = delete;

    HMENU GetMenu() const { return menu; }
    // The owning handler's texts for the command id; empty when none.
    std::wstring GetVerb(UINT id) const;
    std::wstring GetHelpText(UINT id) const;
    // Invokes the command id on its handler with the window as the one that
    // asked; E_INVALIDARG for an id no handler added.
    HRESULT Invoke(UINT id, HWND window) const;

    static constexpr UINT FirstCommandId = 1;
    static constexpr UINT LastCommandId = 0x7FFF;

private:
    struct Handler {
        ComPointer<IContextMenu> menu;
        UINT firstId;
        UINT count;
    };
    const Handler* HandlerOf(UINT id) const;
    // Adds the handler's items after those there, unless it fails.
    void AddHandler(ComPointer<IContextMenu> handlerMenu, UINT flags);
    std::wstring CommandString(UINT id, UINT flags) const;

    HMENU menu;
    std::vector<Handler> handlers;
};

// The data object of a selection: the "Shell IDList Array" of parent and
// items, with one reference for the caller.
IDataObject* MakeSelectionDataObject(PCIDLIST_ABSOLUTE parent, const std::vector<PCUITEMID_CHILD>& items);
