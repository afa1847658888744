// vantorexplorer: the file manager's stand-in. It loads the extension as the
// file manager does (host name "explorer.exe"), registers it, loads its
// classes and lists shell folders.
//
//   vantorexplorer register | unregister
//   vantorexplorer load {CLSID}
//   vantorexplorer list PARSING-NAME [SHCONTF]
//   vantorexplorer details PARSING-NAME [COLUMN]
//     (without a column: the view's mode and sort defaults, then its order)
//   vantorexplorer overlay PATH...              the registered overlay
//                                               identifiers, then a line per
//                                               path with those claiming it
//   vantorexplorer menu PATH...                 the context menu of the
//                                               paths (of one folder): a
//                                               line per item
//   vantorexplorer invoke [--answer=yes|no|cancel] [--choose=PATH]
//                  PATH... OFFSET               invokes its item of that
//                                               offset on a browser that
//                                               prints what it is asked to
//                                               open; boxes, printed, get
//                                               the answer (cancel), the
//                                               folder chooser and the save
//                                               dialog the path (none)
//   vantorexplorer [/e,PARSING-NAME | PATH]     the window, on My Computer
//                                               without a name
//
// Exit code 0 when the command's result is S_OK, 1 when it is another
// result, 2 for a command line it does not know.
#include "client/desktop/assertion_logging.h"
#include "client/desktop/wx_window_backend.h"
#include "platform/base/last_error.h"
#include "platform/com/class_loader.h"
#include "platform/com/com_pointer.h"
#include "platform/drives/name_encoding.h"
#include "platform/environment/system_keys.h"
#include "platform/files/files.h"
#include "platform/gdi/dialog_box.h"
#include "platform/gdi/message_box.h"
#include "platform/gdi/window_backend.h"
#include "platform/modules/module_path.h"
#include "platform/registry/reg_key.h"
#include "platform/shell/file_dialogs.h"
#include "platform/shell/item_id_list.h"
#include "platform/shell/overlay_identifier.h"
#include "platform/shell/shell.h"
#include "runtime/branding/branding_library.h"
#include "runtime/log/log.h"
#include "shell/host/explorer_frame.h"
#include "shell/host/shell_context_menu.h"
#include "shell/host/shell_overlays.h"
#include "shell/host/shell_display_name.h"
#include "shell/host/shell_folder_layout.h"

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using RegisterFunction = HRESULT (*)();

void PrintResult(const char* what, HRESULT result)
{
    std::printf("%s: 0x%08x\n", what, unsigned(result));
}

std::wstring ExtensionPath()
{
    wchar_t program[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring path(program, length);
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"vantorshell.dll";
}

HMODULE LoadExtension()
{
    HMODULE module = LoadLibraryExW(ExtensionPath().c_str(), nullptr, 0);
    if (!module)
        std::printf("LoadLibraryExW: %u\n", unsigned(GetLastError()));
    return module;
}

// Why a registration failed, in words: what the system lacks, or where the
// extension's own lines are.
void ExplainFailedRegistration()
{
    if (!wxRegKey(ShellApprovalKey).Exists())
        std::printf("The extension is not registered: the system key %s, in which extensions are approved, is "
                    "missing. Installing the programs makes it.\n",
                    ToUtf8(ShellApprovalKey).c_str());
    else
        std::printf("The extension is not registered: one of its registry keys could not be written (the log "
                    "names it).\n");
}

int Register(const char* entry)
{
    HMODULE module = LoadExtension();
    if (!module)
        return 1;
    auto function = reinterpret_cast<RegisterFunction>(GetProcAddress(module, entry));
    const HRESULT result = function ? function() : E_FAIL;
    PrintResult(entry, result);
    FreeLibrary(module);
    if (result != S_OK && std::string(entry) == "DllRegisterServer")
        ExplainFailedRegistration();
    return result == S_OK ? 0 : 1;
}

// What the file manager's use of a class does to the module: its answer to
// DllCanUnloadNow before, while and after a factory lives, and at the next
// load.
int Load(const std::wstring& classText)
{
    CLSID clsid;
    if (!GuidFromBracedString(classText, clsid))
        return 2;
    HMODULE module = LoadExtension();
    if (!module)
        return 1;
    auto getClassObject = reinterpret_cast<DllGetClassObjectFunction>(GetProcAddress(module, "DllGetClassObject"));
    auto canUnloadNow = reinterpret_cast<DllCanUnloadNowFunction>(GetProcAddress(module, "DllCanUnloadNow"));
    if (!getClassObject || !canUnloadNow) {
        FreeLibrary(module);
        return 1;
    }
    PrintResult("DllCanUnloadNow before", canUnloadNow());
    IClassFactory* factory = nullptr;
    const HRESULT result = getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    PrintResult("DllGetClassObject", result);
    PrintResult("DllCanUnloadNow during", canUnloadNow());
    if (factory) {
        PrintResult("LockServer", factory->LockServer(TRUE));
        factory->Release();
    }
    PrintResult("DllCanUnloadNow after", canUnloadNow());
    if (SUCCEEDED(result)) {
        getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
        PrintResult("DllCanUnloadNow next", canUnloadNow());
        if (factory)
            factory->Release();
    }
    FreeLibrary(module);
    return result == S_OK ? 0 : 1;
}

std::wstring NameOf(IShellFolder* folder, LPCITEMIDLIST item, SHGDNF flags)
{
    const std::wstring name = DisplayNameOf(folder, item, flags);
    return name.empty() ? L"?" : name;
}

// The folder a parsing name names and its children.
HRESULT OpenFolder(const std::wstring& parsingName, SHCONTF flags, ComPointer<IShellFolder>& folder,
                   ComPointer<IEnumIDList>& items)
{
    PIDLIST_ABSOLUTE list = nullptr;
    HRESULT result = SHParseDisplayName(parsingName.c_str(), nullptr, &list, 0, nullptr);
    if (SUCCEEDED(result)) {
        ComPointer<IShellFolder> desktop;
        SHGetDesktopFolder(reinterpret_cast<IShellFolder**>(desktop.Out()));
        result = ILIsEmpty(list) ? desktop->QueryInterface(IID_IShellFolder, folder.Out())
                                 : desktop->BindToObject(list, nullptr, IID_IShellFolder, folder.Out());
        ILFree(list);
    }
    if (SUCCEEDED(result))
        result = folder->EnumObjects(nullptr, flags, reinterpret_cast<IEnumIDList**>(items.Out()));
    return result;
}

int List(const std::wstring& parsingName, SHCONTF flags)
{
    ComPointer<IShellFolder> folder;
    ComPointer<IEnumIDList> items;
    const HRESULT result = OpenFolder(parsingName, flags, folder, items);
    if (FAILED(result)) {
        PrintResult("list", result);
        return 1;
    }
    PITEMID_CHILD item;
    while (items.Get() && items->Next(1, &item, nullptr) == S_OK) {
        SFGAOF attributes = ~SFGAOF(0);
        LPCITEMIDLIST one[] = {item};
        folder->GetAttributesOf(1, one, &attributes);
        std::printf("%s\t%s\t%s\t0x%08x\n", ToUtf8(NameOf(folder.Get(), item, SHGDN_INFOLDER)).c_str(),
                    ToUtf8(NameOf(folder.Get(), item, SHGDN_NORMAL)).c_str(),
                    ToUtf8(NameOf(folder.Get(), item, SHGDN_FORPARSING)).c_str(), unsigned(attributes));
        ILFree(item);
    }
    return 0;
}

std::vector<std::wstring> PathArguments(int argc, char** argv)
{
    std::vector<std::wstring> paths;
    for (int index = 2; index < argc; ++index)
        paths.push_back(FromUtf8(argv[index]));
    return paths;
}

std::string RawValue(VARIANT& value)
{
    std::string text;
    switch (value.vt) {
    case VT_EMPTY:
        return "-";
    case VT_BSTR:
        text = "s:" + ToUtf8(value.bstrVal);
        break;
    case VT_UI8:
        text = "u8:" + std::to_string(value.ullVal);
        break;
    case VT_UI4:
        text = "u4:" + std::to_string(value.ulVal);
        break;
    case VT_FILETIME:
        text = "ft:" + std::to_string(FileTimeToUInt64(value.filetime));
        break;
    default:
        text = "vt:" + std::to_string(value.vt);
    }
    VariantClear(&value);
    return text;
}

// The detail view's lines: the header (title, alignment, width of each
// column), then each item's texts and values, in the folder's order for the
// column.
int Details(const std::wstring& parsingName, int sortColumn)
{
    ComPointer<IShellFolder> folder;
    ComPointer<IEnumIDList> items;
    HRESULT result = OpenFolder(parsingName, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, folder, items);
    ComPointer<IShellFolder2> details;
    if (SUCCEEDED(result))
        result = folder->QueryInterface(IID_IShellFolder2, details.Out());
    if (FAILED(result)) {
        PrintResult("details", result);
        return 1;
    }
    int direction = 1;
    if (sortColumn < 0) {
        const ShellFolderLayout layout = LayoutOf(folder.Get());
        sortColumn = layout.sortColumn;
        direction = layout.direction;
        std::printf("view mode %d, sort by %d %s\n", layout.mode, sortColumn, direction < 0 ? "descending" : "ascending");
    }
    unsigned columns = 0;
    std::string header;
    for (SHELLDETAILS column{}; SUCCEEDED(details->GetDetailsOf(nullptr, columns, &column)); ++columns) {
        DWORD state = 0;
        details->GetDefaultColumnState(columns, &state);
        header += (columns ? "\t" : "") + ToUtf8(StrRetText(&column.str, nullptr)) + (column.fmt == 1 ? ">" : "<") +
                  std::to_string(column.cxChar) + "/" + std::to_string(state);
    }
    std::printf("%s\n", header.c_str());
    std::vector<PITEMID_CHILD> rows;
    PITEMID_CHILD item;
    while (items.Get() && items->Next(1, &item, nullptr) == S_OK)
        rows.push_back(item);
    std::stable_sort(rows.begin(), rows.end(), [&](PITEMID_CHILD a, PITEMID_CHILD b) {
        return CompareItems(folder.Get(), sortColumn, a, b) * direction < 0;
    });
    for (PITEMID_CHILD row : rows) {
        std::string texts, values;
        for (unsigned column = 0; column < columns; ++column) {
            SHCOLUMNID key{};
            VARIANT value{};
            details->MapColumnToSCID(column, &key);
            details->GetDetailsEx(row, &key, &value);
            texts += (column ? "\t" : "") + ToUtf8(DetailTextOf(details.Get(), row, column));
            values += (column ? "\t" : "") + RawValue(value);
        }
        std::printf("%s\t|\t%s\n", texts.c_str(), values.c_str());
        ILFree(row);
    }
    return 0;
}

// As the file manager draws a folder: every registered identifier asked
// about every path, on a worker thread.
int Overlay(const std::vector<std::wstring>& paths)
{
    int result = 0;
    std::thread worker([&paths, &result] {
        const ShellOverlays overlays;
        for (const wxString& name : overlays.GetFailures()) {
            std::printf("%s: no handler\n", name.utf8_str().data());
            result = 1;
        }
        for (const ShellOverlays::Identifier& identifier : overlays.GetIdentifiers())
            std::printf("%s\t%s\t%d\t0x%x\n", identifier.name.utf8_str().data(),
                        identifier.iconFile.empty() ? "?" : ToUtf8(identifier.iconFile).c_str(), identifier.iconIndex,
                        unsigned(identifier.flags));
        for (const std::wstring& path : paths) {
            std::string claimed;
            for (const ShellOverlays::Identifier& identifier : overlays.GetIdentifiers()) {
                if (identifier.handler->IsMemberOf(path.c_str(), 0) == S_OK)
                    claimed += (claimed.empty() ? "" : ",") + identifier.name.utf8_string();
            }
            std::printf("%s\t%s\n", ToUtf8(path).c_str(), claimed.c_str());
        }
    });
    worker.join();
    return result;
}

// The paths as one folder's selection: the folder and each item's id in
// it; false when a path does not parse or lies in another folder.
struct Selection {
    PIDLIST_ABSOLUTE parent = nullptr;
    std::vector<PIDLIST_ABSOLUTE> items;
    ~Selection()
    {
        ILFree(parent);
        for (PIDLIST_ABSOLUTE item : items)
            ILFree(item);
    }
    std::vector<PCUITEMID_CHILD> Children() const
    {
        std::vector<PCUITEMID_CHILD> children;
        for (PIDLIST_ABSOLUTE item : items)
            children.push_back(ILFindLastID(item));
        return children;
    }
};

bool SelectPaths(const std::vector<std::wstring>& paths, Selection& selection)
{
    for (const std::wstring& path : paths) {
        PIDLIST_ABSOLUTE item = nullptr;
        if (FAILED(SHParseDisplayName(path.c_str(), nullptr, &item, 0, nullptr)))
            return false;
        selection.items.push_back(item);
        PIDLIST_ABSOLUTE parent = ILClone(item);
        ILRemoveLastID(parent);
        if (!selection.parent)
            selection.parent = parent;
        else {
            const bool same = ILIsEqual(parent, selection.parent);
            ILFree(parent);
            if (!same)
                return false;
        }
    }
    return !paths.empty();
}

// Each item of the menu: "-" for a separator, else its offset, text, verb,
// help text and whether it has a bitmap.
int Menu(const std::vector<std::wstring>& paths)
{
    Selection selection;
    if (!SelectPaths(paths, selection))
        return 2;
    const ShellContextMenu menu(selection.parent, selection.Children(), nullptr);
    for (int position = 0; position < GetMenuItemCount(menu.GetMenu()); ++position) {
        const MenuItem* item = GetMenuItemModel(menu.GetMenu(), position);
        if (item->separator) {
            std::printf("-\n");
            continue;
        }
        std::printf("%u\t%s\t%s\t%s\t%s\n", item->id - ShellContextMenu::FirstCommandId, ToUtf8(item->text).c_str(),
                    ToUtf8(menu.GetVerb(item->id)).c_str(), ToUtf8(menu.GetHelpText(item->id)).c_str(),
                    item->unchecked ? "icon" : "-");
    }
    return 0;
}

// A browser that prints what it is asked to open, relative lists from the
// selection's folder.
class RecordingBrowser : public IShellBrowser {
public:
    HRESULT QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT BrowseObject(PCIDLIST_ABSOLUTE list, UINT flags) override
    {
        const OwnedItemIdList relative(flags & SBSP_RELATIVE ? ILCombine(folder, list) : nullptr);
        ComPointer<IShellFolder> desktop;
        SHGetDesktopFolder(reinterpret_cast<IShellFolder**>(desktop.Out()));
        std::printf("browse 0x%x %s\n", flags,
                    ToUtf8(NameOf(desktop.Get(), relative ? relative.get() : list, SHGDN_FORPARSING)).c_str());
        return S_OK;
    }

    PCIDLIST_ABSOLUTE folder = nullptr;
};

// How the recording window answers the boxes and choosers of a command:
// boxes by the button named, the folder chooser and the save dialog with
// the path given (cancelled without one).
struct RecordingAnswers {
    int button = IDCANCEL;
    std::wstring path;
};

RecordingBrowser recordingBrowser;
RecordingAnswers recordingAnswers;
int recordingWindow;
// The window the recording desktop answers, as the shell's calls name it.
const HWND recordingHandle = reinterpret_cast<HWND>(&recordingWindow);

std::string LabelOf(const MessageBoxModel& box, int id)
{
    const auto label = box.labels.find(id);
    return label == box.labels.end() ? "-" : ToUtf8(label->second);
}

const WindowBackend recordingDesktop{
    .sendMessage = [](void* window, std::uint32_t message, std::uint64_t, std::int64_t) -> std::int64_t {
        return window == recordingHandle && message == WM_GETISHELLBROWSER
                   ? reinterpret_cast<std::int64_t>(static_cast<IShellBrowser*>(&recordingBrowser))
                   : 0;
    },
    .messageBox = [](const MessageBoxModel& box, void*) {
        std::printf("box 0x%x %s|%s|%s|%s\n", box.type, ToUtf8(box.caption).c_str(), ToUtf8(box.text).c_str(),
                    LabelOf(box, IDYES).c_str(), LabelOf(box, IDNO).c_str());
        return recordingAnswers.button;
    },
    .chooseFolder = [](const BROWSEINFOW& info, std::wstring& path) {
        std::printf("folder %s\n", ToUtf8(info.lpszTitle ? info.lpszTitle : L"").c_str());
        path = recordingAnswers.path;
        return !path.empty();
    },
    .chooseSaveFile = [](const OPENFILENAMEW& dialog, std::wstring& file) {
        std::printf("save %s|%s\n", ToUtf8(dialog.lpstrTitle ? dialog.lpstrTitle : L"").c_str(),
                    ToUtf8(dialog.lpstrFile).c_str());
        file = recordingAnswers.path;
        return !file.empty();
    }};

// [--answer=yes|no|cancel] [--choose=PATH] PATH... OFFSET
int Invoke(std::vector<std::wstring> arguments)
{
    while (!arguments.empty() && arguments.front().starts_with(L"--")) {
        const std::wstring option = arguments.front();
        arguments.erase(arguments.begin());
        if (option == L"--answer=yes")
            recordingAnswers.button = IDYES;
        else if (option == L"--answer=no")
            recordingAnswers.button = IDNO;
        else if (option.starts_with(L"--choose="))
            recordingAnswers.path = option.substr(9);
        else if (option != L"--answer=cancel")
            return 2;
    }
    if (arguments.size() < 2)
        return 2;
    const UINT offset = UINT(std::wcstoul(arguments.back().c_str(), nullptr, 0));
    arguments.pop_back();
    Selection selection;
    if (!SelectPaths(arguments, selection))
        return 2;
    recordingBrowser.folder = selection.parent;
    const ShellContextMenu menu(selection.parent, selection.Children(), recordingHandle);
    InstallWindowBackend(&recordingDesktop);
    const HRESULT result = menu.Invoke(ShellContextMenu::FirstCommandId + offset, recordingHandle);
    PrintResult("InvokeCommand", result);
    InstallWindowBackend(nullptr);
    return result == S_OK ? 0 : 1;
}

const std::wstring MyComputer = L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";

// The file manager's lines and the extension's (both write to the one
// toolkit log) go to the shared log, or to standard error when it cannot
// be had, and a toolkit assertion is logged: no box ever interrupts a user.
void OpenExplorerLog()
{
    InstallAssertionLogging();
    delete wxLog::SetActiveTarget(new wxLogStderr);
    LoadBrandingLibrary();
    if (GetBrandingLibrary()) {
        InitBrandingInfo();
        OpenDesktopLogFile();
    }
}

class ExplorerApp : public wxApp {
public:
    explicit ExplorerApp(std::wstring parsingName) : parsingName(std::move(parsingName)) {}

    // The command line is the program's own, not the toolkit's.
    bool OnInit() override
    {
        OpenExplorerLog();
        InstallWxWindowBackend();
        (new ExplorerFrame(parsingName))->Show();
        return true;
    }

    int OnExit() override
    {
        CloseLogFile();
        return wxApp::OnExit();
    }

private:
    const std::wstring parsingName;
};

int RunWindow(char* program, const std::wstring& parsingName)
{
    wxApp::SetInstance(new ExplorerApp(parsingName));
    int count = 1;
    char* arguments[] = {program, nullptr};
    return wxEntry(count, arguments);
}

int RunCommand(int argc, char** argv)
{
    // Every host has the base library running before it loads the
    // extension (its threads need it).
    wxInitializer baseLibrary;
    if (!baseLibrary.IsOk())
        return 1;
    OpenExplorerLog();
    const std::string command = argv[1];
    int result = 2;
    if (command == "register" && argc == 2)
        result = Register("DllRegisterServer");
    else if (command == "unregister" && argc == 2)
        result = Register("DllUnregisterServer");
    else if (command == "load" && argc == 3)
        result = Load(FromUtf8(argv[2]));
    else if (command == "overlay" && argc >= 3)
        result = Overlay(PathArguments(argc, argv));
    else if (command == "menu" && argc >= 3)
        result = Menu(PathArguments(argc, argv));
    else if (command == "invoke" && argc >= 4)
        result = Invoke(PathArguments(argc, argv));
    else if (command == "list" && (argc == 3 || argc == 4))
        result = List(FromUtf8(argv[2]), argc == 4 ? SHCONTF(std::strtoul(argv[3], nullptr, 0))
                                                   : SHCONTF_FOLDERS | SHCONTF_NONFOLDERS);
    else if (command == "details" && (argc == 3 || argc == 4))
        result = Details(FromUtf8(argv[2]), argc == 4 ? int(std::strtoul(argv[3], nullptr, 0)) : -1);
    else
        std::fprintf(stderr, "usage: vantorexplorer register | unregister | load {CLSID} | list PARSING-NAME [SHCONTF]"
                             " | details PARSING-NAME [COLUMN] | overlay PATH... | menu PATH...\n"
                             " | invoke [--answer=yes|no|cancel] [--choose=PATH] PATH... OFFSET"
                             " | [/e,PARSING-NAME | PATH]\n");
    CoFreeUnusedLibraries();
    CloseLogFile();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string first = argc > 1 ? argv[1] : "";
    for (const char* command : {"register", "unregister", "load", "list", "details", "overlay", "menu", "invoke"}) {
        if (first == command)
            return RunCommand(argc, argv);
    }
    if (argc > 2)
        return RunCommand(argc, argv);
    std::wstring parsingName = MyComputer;
    if (first.rfind("/e,", 0) == 0)
        parsingName = FromUtf8(first.substr(3));
    else if (!first.empty())
        parsingName = FromUtf8(first);
    return RunWindow(argv[0], parsingName);
}
