/*
 * Merges several shell menus into one popup and routes a chosen command id back to the handler
 * that added it. The constructor wraps the selection in a data object for the registered handlers,
 * and AddHandler appends their items after the folder's own, recording the id range each took.
 * HandlerOf searches those ranges for the text lookups and for Invoke, which pass the handler an
 * offset into its range, not the id.
 */
#include "shell/host/shell_context_menu.h"

#include "platform/com/class_loader.h"
#include "platform/com/com_object.h"
#include "platform/files/files.h"
#include "platform/shell/item_id_list.h"
#include "platform/shell/shell.h"
#include "platform/registry/reg_key.h"

#include <cstring>

namespace {

const wxString HandlersKey = "HKLM\\Software\\Classes\\AllFilesystemObjects\\shellex\\ContextMenuHandlers";

// Bytes of a list with its closing 16-bit zero: ids of 20 and 30 bytes give 52, an empty list 2.
std::size_t ListSize(LPCITEMIDLIST list)
{
    std::size_t size = 0;
    for (LPCITEMIDLIST at = list; at->mkid.cb != 0; at = ILGetNext(at))
        size += at->mkid.cb;
    return size + sizeof(std::uint16_t);
}

class SelectionDataObject : public ComObject<IDataObject, IID_IDataObject> {
public:
    SelectionDataObject(PCIDLIST_ABSOLUTE parent, const std::vector<PCUITEMID_CHILD>& items)
    {
        std::vector<LPCITEMIDLIST> lists{parent};
        lists.insert(lists.end(), items.begin(), items.end());
        const UINT count = UINT(items.size());
        // The header is the count, the parent's offset and one offset per item. Two items need 16
        // bytes, so the parent's list starts at 16 and, if 22 bytes long, the first item at 38.
        block.resize(sizeof(UINT) * (2 + items.size()));
        std::memcpy(block.data(), &count, sizeof count);
        for (std::size_t index = 0; index < lists.size(); ++index) {
            // Taken before the insert, while the block's end is still where this list will start.
            const UINT offset = UINT(block.size());
            std::memcpy(block.data() + sizeof(UINT) * (1 + index), &offset, sizeof offset);
            const auto* bytes = reinterpret_cast<const unsigned char*>(lists[index]);
            block.insert(block.end(), bytes, bytes + ListSize(lists[index]));
        }
    }

    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override
    {
        if (!format || !medium)
            return E_INVALIDARG;
        if (format->cfFormat != RegisterClipboardFormatW(CFSTR_SHELLIDLIST) || !(format->tymed & TYMED_HGLOBAL))
            return DV_E_FORMATETC;
        // Each call makes a new copy; the medium's null last field leaves freeing it to the
        // receiver.
        HGLOBAL copy = GlobalAlloc(0, block.size());
        if (!copy)
            return E_OUTOFMEMORY;
        std::memcpy(GlobalLock(copy), block.data(), block.size());
        GlobalUnlock(copy);
        *medium = {TYMED_HGLOBAL, copy, nullptr};
        return S_OK;
    }

private:
    std::vector<unsigned char> block;
};

// The class ids registered as context-menu handlers, each once.
std::vector<CLSID> RegisteredHandlers()
{
    std::vector<CLSID> classes;
    wxRegKey key(HandlersKey);
    wxString name;
    long index = 0;
    for (bool more = key.GetFirstKey(name, index); more; more = key.GetNextKey(name, index)) {
        wxString classText;
        CLSID clsid;
        if (wxRegKey(HandlersKey + "\\" + name).QueryValue(wxEmptyString, classText) &&
            GuidFromBracedString(classText.ToStdWstring(), clsid)) {
            bool known = false;
            for (const CLSID& other : classes)
                known = known || IsEqualGUID(other, clsid);
            if (!known)
                classes.push_back(clsid);
        }
    }
    return classes;
}

} // namespace

IDataObject* MakeSelectionDataObject(PCIDLIST_ABSOLUTE parent, const std::vector<PCUITEMID_CHILD>& items)
{
    return new SelectionDataObject(parent, items);
}

ShellContextMenu::ShellContextMenu(PCIDLIST_ABSOLUTE parent, const std::vector<PCUITEMID_CHILD>& items, HWND owner,
                                   UINT flags)
    : menu(CreatePopupMenu())
{
    ComPointer<IShellFolder> desktop;
    ComPointer<IShellFolder> folder;
    if (SUCCEEDED(SHGetDesktopFolder(reinterpret_cast<IShellFolder**>(desktop.Out())))) {
        // An empty list is the desktop itself, so there is nothing to bind to.
        if (ILIsEmpty(parent))
            desktop->QueryInterface(IID_IShellFolder, folder.Out());
        else
            desktop->BindToObject(parent, nullptr, IID_IShellFolder, folder.Out());
    }
    std::vector<LPCITEMIDLIST> children(items.begin(), items.end());
    ComPointer<IContextMenu> own;
    if (folder.Get() && !children.empty() &&
        SUCCEEDED(folder->GetUIObjectOf(owner, unsigned(children.size()), children.data(), IID_IContextMenu, nullptr,
                                        own.Out())))
        AddHandler(std::move(own), flags);
    ComPointer<IDataObject> data;
    *data.TypedOut() = MakeSelectionDataObject(parent, items);
    for (const CLSID& clsid : RegisteredHandlers()) {
        ComPointer<IShellExtInit> init;
        ComPointer<IContextMenu> handlerMenu;
        // Initialize comes first so that the handler knows the selection when AddHandler queries
        // it. A failure at any step skips only this handler.
        if (SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IShellExtInit, init.Out())) &&
            SUCCEEDED(init->Initialize(nullptr, data.Get(), nullptr)) &&
            SUCCEEDED(init->QueryInterface(IID_IContextMenu, handlerMenu.Out())))
            AddHandler(std::move(handlerMenu), flags);
    }
}

void ShellContextMenu::AddHandler(ComPointer<IContextMenu> handlerMenu, UINT flags)
{
    // Ranges follow on: a first handler using 5 ids has 1 to 5 and the next starts at 6. One that
    // fails is not recorded, so its start passes to the next.
    const UINT firstId = handlers.empty() ? FirstCommandId : handlers.back().firstId + handlers.back().count;
    const HRESULT used = handlerMenu->QueryContextMenu(menu, UINT(GetMenuItemCount(menu)), firstId, LastCommandId, flags);
    // On success the low 16 bits hold the highest offset used plus one, which serves as the
    // range's length.
    if (SUCCEEDED(used))
        handlers.push_back({std::move(handlerMenu), firstId, UINT(used & 0xFFFF)});
}

ShellContextMenu::~ShellContextMenu()
{
    // Members are destroyed after this body, so the handlers are cleared here to release them
    // while the menu still exists.
    handlers.clear();
    DestroyMenu(menu);
}

const ShellContextMenu::Handler* ShellContextMenu::HandlerOf(UINT id) const
{
    for (const Handler& handler : handlers) {
        if (id >= handler.firstId && id < handler.firstId + handler.count)
            return &handler;
    }
    return nullptr;
}

std::wstring ShellContextMenu::CommandString(UINT id, UINT flags) const
{
    const Handler* handler = HandlerOf(id);
    // Both flags in use ask for wide text, written through the char pointer; MAX_PATH counts
    // characters.
    wchar_t text[MAX_PATH] = {};
    if (!handler || FAILED(handler->menu->GetCommandString(id - handler->firstId, flags, nullptr,
                                                            reinterpret_cast<char*>(text), MAX_PATH)))
        return {};
    return text;
}

std::wstring ShellContextMenu::GetVerb(UINT id) const
{
    return CommandString(id, GCS_VERBW);
}

std::wstring ShellContextMenu::GetHelpText(UINT id) const
{
    return CommandString(id, GCS_HELPTEXTW);
}

HRESULT ShellContextMenu::Invoke(UINT id, HWND window) const
{
    const Handler* handler = HandlerOf(id);
    if (!handler)
        return E_INVALIDARG;
    CMINVOKECOMMANDINFO info{};
    info.cbSize = sizeof info;
    info.hwnd = window;
    // A verb with a zero high word is read as a command offset: id 7 in a range from 6 passes 1.
    info.lpVerb = reinterpret_cast<const char*>(std::uintptr_t(id - handler->firstId));
    return handler->menu->InvokeCommand(&info);
}
