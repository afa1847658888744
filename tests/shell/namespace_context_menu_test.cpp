/*
 * Drives the context menu of the namespace folder and checks what each command leaves behind. The
 * fixture fills a manifest, prepares state.dat, creates the root folder and installs window
 * callbacks that write to the TestWindow behind the global pointer and answer from it. A test
 * binds a folder by parsing name, picks children from its listing, asks for their menu and invokes
 * a command by its offset. The outcome is read from three places: the rows of restore_files, the
 * messages popped from the pipe queue, and the boxes and browse calls recorded. The globals live
 * from SetUp to TearDown.
 */
#include "client/text/status_texts.h"
#include "platform/gdi/dialog_box.h"
#include "platform/gdi/message_box.h"
#include "platform/gdi/window_backend.h"
#include "platform/gdi/window_thread_pump.h"
#include "platform/shell/file_dialogs.h"
#include "platform/shell/file_types.h"
#include "platform/shell/shell.h"
#include "runtime/branding/branding_library.h"
#include "runtime/pipe/broadcast_queue.h"
#include "shell/core/change_time_dialog.h"
#include "shell/core/namespace_context_menu.h"
#include "shell/core/namespace_folder.h"
#include "shell/core/namespace_item.h"
#include "shell/core/restore_progress_dialog.h"
#include "shell/core/shell_class_ids.h"
#include "stores/state/state_database.h"
#include "tests/shell/module_stand_in.h"
#include "tests/shell/namespace_fixture.h"
#include "tests/stores/stores_fixture.h"

#include <gtest/gtest.h>
#include <wx/datetime.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// What the window the menu acts for was asked, and how it answers: boxes by
// a button, the folder chooser and the save dialog with a path (cancelled
// when empty).
struct TestWindow {
    // One line per box or chooser in the order they came; it only grows, so a test clears it
    // before checking a later step.
    std::vector<std::string> asked;
    // Returned for each message box. The default cancels, so a question no test expected stores no
    // request.
    int button = IDCANCEL;
    std::wstring chosen;
    // When false, WM_GETISHELLBROWSER is answered with 0, and open and explore then fail with
    // E_FAIL.
    bool hasBrowser = true;
    // The flags and the described list of each BrowseObject call, in call order.
    std::vector<std::pair<UINT, std::string>> browsed;
};

// The callbacks below capture nothing, so they reach the running test's record through this
// pointer. It is null outside a test.
TestWindow* window = nullptr;

// The test window as the shell's calls name their owner.
HWND WindowHandle()
{
    // Only the value of this handle matters: the callbacks compare it with the global pointer to
    // tell whether a call named the right owner.
    return reinterpret_cast<HWND>(window);
}

std::string Narrow(const std::wstring& text)
{
    return wxString(text).utf8_string();
}

// The bytes of a list, one "[kind:size]" per id, a name or time after the kind.
std::string Describe(PCIDLIST_ABSOLUTE list)
{
    std::string text;
    // The walk ends at the zero-sized id that closes a list, so an empty list gives an empty
    // string.
    for (LPCITEMIDLIST id = list; !ILIsEmpty(id); id = ILGetNext(id)) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(id);
        // Bytes 0 and 1 are the size of the id and byte 2 its type. A class id has to be told
        // apart first, because the namespace's own readers below expect the layout of its own
        // items.
        if (bytes[2] == 0x1F) {
            CLSID clsid;
            // Copied out, since the class starts at byte 4 of a raw buffer and need not be aligned
            // for a CLSID.
            std::memcpy(&clsid, bytes + 4, sizeof clsid);
            // 20 is 2 bytes of size, the type, the sort-order byte and 16 bytes of class.
            // MyComputer has the same size but another class and so prints as "[class]".
            text += id->mkid.cb == 20 && IsEqualGUID(clsid, NamespaceFolderClsid) ? "[junction]" : "[class]";
        } else if (GetNamespaceItemKind(id) == std::uint16_t(NamespaceItemKind::BackupTime)) {
            text += "[time " + std::to_string(GetBackupTimeItemTime(id)) + "]";
        } else {
            text += "[" + Narrow(GetNamespaceItemName(id)) + "]";
        }
    }
    return text;
}

// Stands behind the test window as its shell browser. It is a static object, so the reference
// counts are constants and a Release by the menu destroys nothing.
class RecordingBrowser : public IShellBrowser {
public:
    // Offers no further interface, and clears the output as COM requires of a failed query.
    HRESULT QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT BrowseObject(PCIDLIST_ABSOLUTE list, UINT flags) override
    {
        // The list is turned into text during the call, because it belongs to the caller, who may
        // free it afterwards.
        window->browsed.emplace_back(flags, Describe(list));
        return S_OK;
    }
} browser;

// Installed as the window backend for each test. Its entries record what they were asked before
// they answer, so a cancelled dialog is recorded as well.
const WindowBackend testDesktop{
    .sendMessage = [](void* target, std::uint32_t message, std::uint64_t, std::int64_t) -> std::int64_t {
        // The cast to IShellBrowser comes before the one to an integer, so the receiver gets back
        // the very interface pointer it expects. Other windows and other messages get 0.
        return target == window && window->hasBrowser && message == WM_GETISHELLBROWSER
                   ? reinterpret_cast<std::int64_t>(static_cast<IShellBrowser*>(&browser))
                   : 0;
    },
    .messageBox = [](const MessageBoxModel& box, void* owner) {
        // A button whose label was left alone gives "-", so a plain box ends in "|-|-".
        const auto label = [&box](int id) {
            const auto found = box.labels.find(id);
            return found == box.labels.end() ? std::string("-") : Narrow(found->second);
        };
        // The owner is mentioned only when it is wrong. An expected string without that suffix
        // therefore checks the owner too.
        window->asked.push_back("box " + std::to_string(box.type) + " " + Narrow(box.caption) + "|" +
                                Narrow(box.text) + "|" + label(IDYES) + "|" + label(IDNO) +
                                (owner == window ? "" : "|another owner"));
        return window->button;
    },
    .chooseFolder = [](const BROWSEINFOW& info, std::wstring& path) {
        window->asked.push_back("folder " + Narrow(info.lpszTitle) + "|" + std::to_string(info.ulFlags));
        path = window->chosen;
        // An empty path counts as a cancelled dialog, and the caller sees false.
        return !path.empty();
    },
    .chooseSaveFile = [](const OPENFILENAMEW& dialog, std::wstring& file) {
        std::string filter;
        // The filter is a run of zero-terminated strings closed by an empty one, so each step
        // skips a string and its zero. A description "Word document (*.doc)" followed by the
        // pattern "*.doc" comes out as "Word document (*.doc);*.doc;".
        for (const wchar_t* at = dialog.lpstrFilter; *at; at += std::wcslen(at) + 1)
            filter += Narrow(at) + ";";
        // The default extension may be null and is then recorded as empty text.
        window->asked.push_back("save " + Narrow(dialog.lpstrTitle) + "|" + Narrow(dialog.lpstrFile) + "|" +
                                Narrow(dialog.lpstrDefExt ? dialog.lpstrDefExt : L"") + "|" + filter + "|" +
                                std::to_string(dialog.Flags));
        file = window->chosen;
        return !file.empty();
    }};

class DocumentTypes : public FileTypeRegistry {
public:
    bool GetFileType(const std::wstring& extension, FileType& type) override
    {
        // The extension is compared without a dot. Any other one is unknown, and only "doc" gets a
        // description for the save dialog's filter.
        if (extension != L"doc")
            return false;
        type.description = L"Word document";
        return true;
    }
};

// An id of the junction's layout: size, 0x1F, a sort-order byte, the class.
OwnedItemIdList ClassItem(const CLSID& clsid)
{
    // 22 bytes are the id of 20 and the two zero bytes that end the list. The returned holder owns
    // the memory.
    auto* bytes = static_cast<unsigned char*>(CoTaskMemAlloc(22));
    bytes[0] = 20;
    bytes[1] = 0;
    bytes[2] = 0x1F;
    bytes[3] = 0x50;
    std::memcpy(bytes + 4, &clsid, sizeof clsid);
    // The zero-sized id that closes the list; without it ILGetNext would lead past the allocation.
    bytes[20] = bytes[21] = 0;
    return OwnedItemIdList(reinterpret_cast<LPITEMIDLIST>(bytes));
}

// The first id of the absolute list that SetUp gives the root folder, in front of the junction.
constexpr CLSID MyComputer{0x20D04FE0, 0x3AEA, 0x1069, {0xA2, 0xD8, 0x08, 0x00, 0x2B, 0x30, 0x30, 0x9D}};

// Owns the manifest, the root folder and the folders bound during a test, and keeps the recorded
// window and the pipe queue that the globals point to.
class NamespaceContextMenu : public StoresTest {
protected:
    void SetUp() override
    {
        StoresTest::SetUp();
        // The change-time test turns T2 into a calendar day; in UTC that is 2009-01-01, while a
        // zone west of it would give the day before.
        setenv("TZ", "UTC", 1);
        tzset();
        // Another suite unloads the branding module at its end.
        LoadBrandingLibrary();
        LoadShellClassIds();
        // The database has to be on disk before the manifest opens it below.
        SqliteOutput(DataFile("manifest.dat"), kManifestSql);
        ASSERT_TRUE(PrepareStateDb());
        // Reference counted: the fixture keeps this first reference and gives it up in TearDown
        // after the folders have let go.
        manifest = new SqliteManifest(WindowsDataFile("manifest.dat"), true);
        ASSERT_TRUE(manifest->IsOpen());
        top = CNamespaceFolder::CreateRoot(manifest);
        // Where the file manager's parsing puts the namespace.
        const OwnedItemIdList computer = ClassItem(MyComputer);
        const OwnedItemIdList junction = ClassItem(NamespaceFolderClsid);
        // ILCombine builds a new list from copies, so the two parts and the result are freed
        // independently.
        const OwnedItemIdList absolute(ILCombine(computer.get(), junction.get()));
        // Gives the root its absolute place. Changing the time needs it to rebuild a full list; a
        // root that was not initialized fails there, as the last test shows.
        ASSERT_EQ(top->Initialize(absolute.get()), S_OK);
        window = &desktop;
        testPipeQueue = &queue;
        InstallWindowBackend(&testDesktop);
        SetFileTypeRegistry(std::make_shared<DocumentTypes>());
    }
    void TearDown() override
    {
        SetFileTypeRegistry(nullptr);
        InstallWindowBackend(nullptr);
        SetHeadlessDialogDriver({});
        testPipeQueue = nullptr;
        window = nullptr;
        // The bound folders go first, then the root, then the manifest they read from.
        for (CNamespaceFolder* folder : bound)
            folder->Release();
        top->Release();
        manifest->Release();
        // Live objects hold a reference on the module, so anything but zero means that a test kept
        // a menu, an enumerator or a folder.
        EXPECT_EQ(moduleReferences, 0);
        StoresTest::TearDown();
    }

    // The folder of a parsing name below the namespace root.
    CNamespaceFolder* Folder(const std::wstring& name)
    {
        // The empty name is the root itself. It is not put in the list of bound folders, or
        // TearDown would release it twice.
        if (name.empty())
            return top;
        PIDLIST_ABSOLUTE list = nullptr;
        EXPECT_EQ(top->ParseDisplayName(nullptr, nullptr, name.c_str(), nullptr, &list, nullptr), S_OK);
        const OwnedItemIdList owned(list);
        IShellFolder* folder = nullptr;
        // Each call binds a new folder object and TearDown releases it, so a test must not release
        // what Folder returns.
        EXPECT_EQ(top->BindToObject(owned.get(), nullptr, IID_IShellFolder, reinterpret_cast<void**>(&folder)), S_OK);
        // The pointer handed out is an IShellFolder, so the way down to the class leads through
        // IShellFolder2, the interface derived from it.
        bound.push_back(static_cast<CNamespaceFolder*>(static_cast<IShellFolder2*>(folder)));
        return bound.back();
    }

    // The folder's child items of those names, as its listing gives them.
    static std::vector<OwnedItemIdList> Children(CNamespaceFolder* folder, const std::vector<std::wstring>& names)
    {
        std::vector<OwnedItemIdList> items;
        IEnumIDList* enumerator = nullptr;
        EXPECT_EQ(folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, &enumerator), S_OK);
        std::vector<OwnedItemIdList> all;
        PITEMID_CHILD item;
        // Next hands over one item at a time, and the holders free those that no name picks.
        while (enumerator->Next(1, &item, nullptr) == S_OK)
            all.emplace_back(item);
        enumerator->Release();
        // The result follows the order of the names, not that of the listing, so a test decides
        // the order of its selection.
        for (const std::wstring& name : names) {
            for (OwnedItemIdList& child : all) {
                // A child already moved out leaves an empty holder, which is skipped. Asking for
                // the same name twice thus takes two different items where the listing has them,
                // as among the versions of a file.
                if (child && GetNamespaceItemName(child.get()) == name) {
                    items.push_back(std::move(child));
                    break;
                }
            }
        }
        // A name that was not found makes the result shorter and is reported here.
        EXPECT_EQ(items.size(), names.size());
        return items;
    }

    // The folder's menu of the items of those names; null when it has none.
    IContextMenu* Menu(CNamespaceFolder* folder, const std::vector<OwnedItemIdList>& items)
    {
        // The ids are only lent for this call. Tests often pass temporary items that are gone
        // before the command is invoked, so the menu has to keep copies of its own.
        std::vector<LPCITEMIDLIST> ids;
        for (const OwnedItemIdList& item : items)
            ids.push_back(item.get());
        IContextMenu* menu = nullptr;
        // The result code is not looked at: a refusal leaves the pointer null, which the caller
        // can check.
        folder->GetUIObjectOf(WindowHandle(), unsigned(ids.size()), ids.data(), IID_IContextMenu, nullptr,
                              reinterpret_cast<void**>(&menu));
        return menu;
    }

    static HRESULT Invoke(IContextMenu* menu, unsigned offset)
    {
        CMINVOKECOMMANDINFO info{};
        // The offset travels in the place of the verb pointer, as the shell passes a command
        // chosen from the menu.
        info.lpVerb = reinterpret_cast<const char*>(std::uintptr_t(offset));
        return menu->InvokeCommand(&info);
    }

    // Each request's files as "manifest path>target:overwrite", by request.
    std::string Requests()
    {
        // One line per file, each ended by a newline. Files that share a number at the front
        // belong to the same request.
        return SqliteOutput(DataFile("state.dat"),
                            "SELECT restore_id || ' ' || manifest_path || '>' || target_path || ':' || overwrite"
                            " FROM restore_files ORDER BY restore_id, manifest_path;");
    }

    // What was sent on the pipe, "code:value64" each.
    std::vector<std::string> Announced()
    {
        // Popping empties the queue, so each call reports only what was sent since the one before.
        std::vector<std::string> sent;
        while (std::unique_ptr<PipeMessageBase> message = queue.Pop()) {
            // Unchecked cast: the commands tested here send plain messages, whose value64 is the
            // id of the request.
            const auto& plain = static_cast<PipeMessage&>(*message);
            sent.push_back(std::to_string(int(plain.code)) + ":" + std::to_string(plain.value64));
        }
        return sent;
    }

    SqliteManifest* manifest = nullptr;
    CNamespaceFolder* top = nullptr;
    std::vector<CNamespaceFolder*> bound;
    TestWindow desktop;
    BroadcastQueue queue;
};

// Each item as its offset, "*" marking the default.
std::string MenuText(IContextMenu* menu, UINT flags, HRESULT& used)
{
    // Commands are inserted with ids from 100 to 200, and 100 is taken off again below. An item
    // with id 103 is shown as "3".
    HMENU shown = CreatePopupMenu();
    used = menu->QueryContextMenu(shown, 0, 100, 200, flags);
    std::string text;
    for (int position = 0; position < GetMenuItemCount(shown); ++position) {
        const MenuItem* item = GetMenuItemModel(shown, position);
        text += (text.empty() ? "" : " ") + std::to_string(item->id - 100) + (item->state & MFS_DEFAULT ? "*" : "");
    }
    DestroyMenu(shown);
    return text;
}

TEST_F(NamespaceContextMenu, TheMenuFollowsTheLevelTheTimeAndTheSelection)
{
    const std::wstring time = L"::B" + std::to_wstring(T2);
    // The folder is a parsing name, empty for the root; the menu is in MenuText's form and used is
    // what QueryContextMenu returned. Offsets are 0 restore, 1 open, 2 explore, 3 restore to and 4
    // change time, so "1* 2 0 3" offers open as the default. Under CMF_NORMAL the return is the
    // highest offset plus one: 4 without change time, 5 with it. A file at a backup time, or one
    // version of a file, cannot be opened, so restore becomes the default.
    const struct {
        std::wstring folder;
        std::vector<std::wstring> items;
        UINT flags;
        std::string menu;
        HRESULT used;
    } cases[] = {
        // Open, explore, restore, restore to; change time with one folder only.
        {L"C:\\Users\\me", {L"report.doc"}, CMF_NORMAL, "1* 2 0 3", 4},
        {time + L"\\C:\\Users\\me", {L"report.doc"}, CMF_NORMAL, "0* 3", 4},
        {L"C:\\Users\\me", {L"sub"}, CMF_NORMAL, "1* 2 0 3 4", 5},
        {time + L"\\C:\\Users\\me", {L"sub"}, CMF_NORMAL, "1* 2 0 3 4", 5},
        {L"", {L"C:", L"D:"}, CMF_NORMAL, "1* 2 0 3", 4},
        {L"C:\\Users\\me\\report.doc", {L"report.doc"}, CMF_NORMAL, "0* 3", 4},
        {L"C:\\Users\\me", {L"sub"}, CMF_DEFAULTONLY, "1* 0", 1},
        {time + L"\\C:\\Users\\me", {L"file10"}, CMF_DEFAULTONLY, "0*", 1},
        {L"C:\\Users\\me", {L"sub"}, CMF_NOVERBS, "", 0},
    };
    for (const auto& c : cases) {
        IContextMenu* menu = Menu(Folder(c.folder), Children(Folder(c.folder), c.items));
        ASSERT_NE(menu, nullptr) << Narrow(c.folder);
        HRESULT used = E_FAIL;
        EXPECT_EQ(MenuText(menu, c.flags, used), c.menu) << Narrow(c.folder) << " " << c.flags;
        EXPECT_EQ(used, c.used) << Narrow(c.folder) << " " << c.flags;
        menu->Release();
    }
}

TEST_F(NamespaceContextMenu, CommandStringsGiveVerbsAndHelpWithTheSingleName)
{
    // The menu is not queried before its strings are read, so strings exist for offsets 0 to 4
    // even where the menu would not show the command, such as change time for a file.
    IContextMenu* menu = Menu(top, Children(Folder(L"C:\\Users\\me"), {L"report.doc"}));
    ASSERT_NE(menu, nullptr);
    wchar_t text[128] = {};
    // GetCommandString takes a char pointer even for wide text; the flag decides which kind is
    // written, and the size counts characters.
    const auto buffer = reinterpret_cast<char*>(text);
    EXPECT_EQ(menu->GetCommandString(3, GCS_VERBW, nullptr, buffer, 128), S_OK);
    EXPECT_EQ(std::wstring(text), L"restoreto");
    // Five characters hold "rest" and the terminating zero: the text is cut and ended properly,
    // and the call still reports the short buffer.
    EXPECT_EQ(menu->GetCommandString(3, GCS_VERBW, nullptr, buffer, 5), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::wstring(text), L"rest");
    EXPECT_EQ(menu->GetCommandString(0, GCS_HELPTEXTW, nullptr, buffer, 128), S_OK);
    EXPECT_EQ(wxString(text), FormatBrandingText(1672, {"report.doc"}));
    char narrow[32] = {};
    EXPECT_EQ(menu->GetCommandString(4, GCS_VERBA, nullptr, narrow, 32), S_OK);
    EXPECT_EQ(std::string(narrow), "changetime");
    // Offset 5 is the first one past the commands. Validating it is a question answered with no,
    // while asking for its verb or invoking it is an error.
    EXPECT_EQ(menu->GetCommandString(5, GCS_VALIDATEW, nullptr, buffer, 128), S_FALSE);
    EXPECT_EQ(menu->GetCommandString(5, GCS_VERBW, nullptr, buffer, 128), E_INVALIDARG);
    EXPECT_EQ(Invoke(menu, 5), E_INVALIDARG);
    CMINVOKECOMMANDINFO byVerb{};
    // A verb given as a string is refused here; the commands are invoked by offset.
    byVerb.lpVerb = "restore";
    EXPECT_EQ(menu->InvokeCommand(&byVerb), E_INVALIDARG);
    menu->Release();

    // With two items there is no single name to put into the help, so it comes from a text without
    // a placeholder.
    const std::vector<OwnedItemIdList> two = Children(Folder(L"C:\\Users\\me"), {L"file9", L"file10"});
    menu = Menu(top, two);
    EXPECT_EQ(menu->GetCommandString(3, GCS_HELPTEXTW, nullptr, buffer, 128), S_OK);
    EXPECT_EQ(wxString(text), LoadBrandingText(1676));
    menu->Release();
}

// An announced restore is followed by the progress dialog until the
// service ends it; without a desktop that runs windows nothing follows it.
TEST_F(NamespaceContextMenu, AnAnnouncedRestoreIsFollowedUntilTheServiceEndsIt)
{
    CNamespaceFolder* folder = Folder(L"C:\\Users\\me");
    // file9 is not on disk in this test, so the restore asks nothing and leads straight to the
    // announcement.
    const auto restore = [&] {
        IContextMenu* menu = Menu(folder, Children(folder, {L"file9"}));
        EXPECT_EQ(Invoke(menu, 0), S_OK);
        menu->Release();
    };
    const auto followed = [] { return CurrentRestoreProgressHolder() != nullptr; };
    restore();
    EXPECT_EQ(Announced(), std::vector<std::string>{"51:1"});
    EXPECT_FALSE(followed());

    // From here on window threads can run, so the second request gets a progress dialog where the
    // first one got none.
    SetHeadlessWindowThreads(true);
    restore();
    EXPECT_EQ(Announced(), std::vector<std::string>{"51:2"});
    PumpWindowThreads();
    EXPECT_TRUE(followed());
    // Both requests done, as the service leaves them.
    SqliteOutput(DataFile("state.dat"), "UPDATE restores SET end_time = 1;");
    // The update above has no condition and ends request 1 too, which was not followed. The dialog
    // goes away once the stop message and the pump have run.
    HandleShellPipeMessage(PipeMessage(PipeMessageCode::RestoreStop, std::int32_t(0)));
    PumpWindowThreads();
    EXPECT_FALSE(followed());
    EXPECT_EQ(CountWindowThreads(), 0u);
    // The setting is global and would otherwise reach the tests that run later.
    SetHeadlessWindowThreads(false);
}

TEST_F(NamespaceContextMenu, RestoringAnExistingFileAsksAndTheAnswerChoosesOverwrite)
{
    // Puts a file at the very path the restore would write to, which is what brings up the
    // question.
    root.WriteFile("Users/me/report.doc", "changed");
    CNamespaceFolder* folder = Folder(L"C:\\Users\\me");
    // The second button is the default. In a box of yes, no and cancel that is no, the answer that
    // leaves the file on disk alone.
    const std::string question = "box " + std::to_string(MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON2) + " " +
                                 wxString(LoadBrandingText(1001)).utf8_string() + "|" +
                                 FormatBrandingText(1717, {"report.doc"}).utf8_string() + "|" +
                                 wxString(LoadBrandingText(1719)).utf8_string() + "|" +
                                 wxString(LoadBrandingText(1720)).utf8_string();
    // The cases build on each other in one database: requests is the whole table after the answer.
    // Yes stores overwrite 1, no stores 0 as request 2, and cancel adds nothing.
    const struct {
        int button;
        std::string requests;
    } answers[] = {
        {IDYES, "1 C:\\Users\\me\\report.doc>C:\\Users\\me\\report.doc:1\n"},
        // Kept: the service restores under a free name.
        {IDNO, "1 C:\\Users\\me\\report.doc>C:\\Users\\me\\report.doc:1\n"
               "2 C:\\Users\\me\\report.doc>C:\\Users\\me\\report.doc:0\n"},
        {IDCANCEL, "1 C:\\Users\\me\\report.doc>C:\\Users\\me\\report.doc:1\n"
                   "2 C:\\Users\\me\\report.doc>C:\\Users\\me\\report.doc:0\n"},
    };
    for (const auto& answer : answers) {
        desktop.asked.clear();
        desktop.button = answer.button;
        IContextMenu* menu = Menu(folder, Children(folder, {L"report.doc"}));
        // Cancelling the question is not an error for the caller, so S_OK is expected for each of
        // the three answers.
        EXPECT_EQ(Invoke(menu, 0), S_OK);
        menu->Release();
        EXPECT_EQ(desktop.asked, std::vector<std::string>{question}) << answer.button;
        EXPECT_EQ(Requests(), answer.requests) << answer.button;
        const std::string request = answer.button == IDYES ? "51:1" : "51:2";
        EXPECT_EQ(Announced(), answer.button == IDCANCEL ? std::vector<std::string>{}
                                                         : std::vector<std::string>{request})
            << answer.button;
    }

    // Nothing of the selection on disk: nothing asked.
    desktop.asked.clear();
    IContextMenu* menu = Menu(folder, Children(folder, {L"file9", L"file10"}));
    EXPECT_EQ(Invoke(menu, 0), S_OK);
    menu->Release();
    EXPECT_TRUE(desktop.asked.empty());
    // The number is 3 because the cancelled question above used up none.
    EXPECT_NE(Requests().find("3 C:\\Users\\me\\file9>C:\\Users\\me\\file9:0\n"), std::string::npos) << Requests();
}

TEST_F(NamespaceContextMenu, RestoreToTargetsTheChosenFolderOrFile)
{
    // From a time root, C: chosen: the whole path below the folder.
    CNamespaceFolder* timeRoot = Folder(L"::B" + std::to_wstring(T2));
    desktop.chosen = L"C:\\out";
    root.WriteFile("out/.keep", "");
    // The drive is taken from the backup time T2, so the request lists what C: held then, down
    // through its subfolders.
    IContextMenu* menu = Menu(timeRoot, Children(timeRoot, {L"C:"}));
    EXPECT_EQ(Invoke(menu, 3), S_OK);
    menu->Release();
    EXPECT_EQ(desktop.asked, std::vector<std::string>{"folder " + wxString(LoadBrandingText(1722)).utf8_string() +
                                                      "|" + std::to_string(BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE)});
    const std::string requests = Requests();
    // The drive becomes a folder named without its colon: C:\Users\me\file10 goes to
    // C:\out\C\Users\me\file10.
    EXPECT_NE(requests.find("1 C:\\Users\\me\\file10>C:\\out\\C\\Users\\me\\file10:0\n"), std::string::npos)
        << requests;
    EXPECT_NE(requests.find("1 C:\\Users\\me\\sub\\deep.txt>C:\\out\\C\\Users\\me\\sub\\deep.txt:0\n"),
              std::string::npos)
        << requests;
    EXPECT_EQ(Announced(), std::vector<std::string>{"51:1"});

    // One file: the save dialog starts on its own path with its type's filter.
    desktop.asked.clear();
    desktop.chosen = L"C:\\out\\copy.doc";
    CNamespaceFolder* folder = Folder(L"C:\\Users\\me");
    menu = Menu(folder, Children(folder, {L"report.doc"}));
    EXPECT_EQ(Invoke(menu, 3), S_OK);
    menu->Release();
    EXPECT_EQ(desktop.asked,
              std::vector<std::string>{"save " + wxString(LoadBrandingText(1721)).utf8_string() +
                                       "|C:\\Users\\me\\report.doc|doc|Word document (*.doc);*.doc;" +
                                       wxString(LoadBrandingText(1723)).utf8_string() + " (*.*);*.*;|" +
                                       std::to_string(0x10800A)});
    // A target picked in the save dialog is stored with overwrite 1, while the restore into a
    // folder above stored 0.
    EXPECT_NE(Requests().find("2 C:\\Users\\me\\report.doc>C:\\out\\copy.doc:1\n"), std::string::npos) << Requests();

    // Cancelled: no request.
    desktop.chosen.clear();
    menu = Menu(folder, Children(folder, {L"report.doc"}));
    EXPECT_EQ(Invoke(menu, 3), S_OK);
    menu->Release();
    EXPECT_EQ(Requests().find("3 "), std::string::npos);
    // The one message is that of the saved copy, which had not been read yet; the cancelled dialog
    // sent none.
    EXPECT_EQ(Announced(), std::vector<std::string>{"51:2"});
}

TEST_F(NamespaceContextMenu, ARequestThatCannotBeStoredIsShownAndNotAnnounced)
{
    std::filesystem::remove(DataFile("state.dat"));
    // A directory now has the database's name, so SQLite cannot open it and storing the request
    // fails.
    std::filesystem::create_directories(DataFile("state.dat"));
    CNamespaceFolder* folder = Folder(L"C:\\Users\\me");
    IContextMenu* menu = Menu(folder, Children(folder, {L"file9"}));
    // The failure is shown to the user in a box and the command still returns S_OK.
    EXPECT_EQ(Invoke(menu, 0), S_OK);
    menu->Release();
    const std::int32_t code = std::int32_t(0xFFF00001u);
    EXPECT_EQ(desktop.asked, std::vector<std::string>{"box " + std::to_string(MB_ICONERROR) + " " +
                                                      wxString(LoadBrandingText(1724)).utf8_string() + "|" +
                                                      (GetStatusDescription(code) + " (" + GetStatusText(code) + ")")
                                                          .utf8_string() +
                                                      "|-|-"});
    EXPECT_TRUE(Announced().empty());
}

TEST_F(NamespaceContextMenu, BackupTimesAndSetsRestoreNothing)
{
    const OwnedItemIdList time(MakeBackupTimeItem(T2));
    // The selection is a bare backup time, which names no file to restore. Both restore commands
    // fail before they ask, store or send anything.
    LPCITEMIDLIST ids[] = {time.get()};
    IContextMenu* menu = nullptr;
    ASSERT_EQ(top->GetUIObjectOf(WindowHandle(), 1, ids, IID_IContextMenu, nullptr, reinterpret_cast<void**>(&menu)),
              S_OK);
    EXPECT_EQ(Invoke(menu, 0), E_FAIL);
    EXPECT_EQ(Invoke(menu, 3), E_FAIL);
    menu->Release();
    EXPECT_TRUE(desktop.asked.empty());
    EXPECT_EQ(Requests(), "");
    EXPECT_TRUE(Announced().empty());
}

TEST_F(NamespaceContextMenu, OpenAndExploreBrowseRelativeToTheFolder)
{
    CNamespaceFolder* folder = Folder(L"C:\\Users\\me");
    IContextMenu* menu = Menu(folder, Children(folder, {L"sub", L"file9", L"file10"}));
    EXPECT_EQ(Invoke(menu, 1), S_OK);
    EXPECT_EQ(Invoke(menu, 2), S_OK);
    // Open goes to a single item, the last one selected, while explore visits each of the three in
    // order. Each list holds one id, that of the child itself.
    EXPECT_EQ(desktop.browsed, (std::vector<std::pair<UINT, std::string>>{
                                   {0x1010, "[file10]"}, {0x1022, "[sub]"}, {0x1022, "[file9]"}, {0x1022, "[file10]"}}));
    desktop.hasBrowser = false;
    EXPECT_EQ(Invoke(menu, 1), E_FAIL);
    EXPECT_EQ(Invoke(menu, 2), E_FAIL);
    menu->Release();
}

TEST_F(NamespaceContextMenu, ChangeTimeReopensThePlaceAtTheChosenTime)
{
    const auto choose = [](std::int64_t time) {
        // The driver runs later, when Invoke opens the dialog, so the time is captured by value.
        SetHeadlessDialogDriver([time](Dialog& dialog) {
            if (time == -1) {
                dialog.Click(IDC_LATEST_BACKUP);
            } else {
                dialog.Click(IDC_CHOSEN_BACKUP);
                const wxDateTime day(time_t{time});
                // wxDateTime counts months from zero, hence the one added. T2 becomes 2009, 1, 1.
                dialog.SelectDay(IDC_BACKUP_CALENDAR, {day.GetYear(), day.GetMonth() + 1, day.GetDay()});
                // T2 is the only backup of its day in the manifest, so the first entry of the list
                // is T2.
                dialog.SelectEntry(IDC_BACKUP_TIME_LIST, 0);
            }
            dialog.Click(IDOK);
        });
    };
    CNamespaceFolder* latest = Folder(L"C:\\Users");
    IContextMenu* menu = Menu(latest, Children(latest, {L"me"}));
    choose(T2);
    EXPECT_EQ(Invoke(menu, 4), S_OK);
    menu->Release();
    CNamespaceFolder* atTime = Folder(L"::B" + std::to_wstring(T2) + L"\\C:\\Users");
    menu = Menu(atTime, Children(atTime, {L"me"}));
    choose(-1);
    EXPECT_EQ(Invoke(menu, 4), S_OK);
    SetHeadlessDialogDriver([](Dialog& dialog) { dialog.Click(IDCANCEL); });
    // A cancelled dialog returns E_ABORT and browses nowhere: the list below has two entries for
    // three invocations.
    EXPECT_EQ(Invoke(menu, 4), E_ABORT);
    menu->Release();
    // These are full places from the top of the shell, unlike the single ids of open and explore.
    // The time stands right behind the junction when one is chosen, and is left out for the latest
    // backup.
    EXPECT_EQ(desktop.browsed, (std::vector<std::pair<UINT, std::string>>{
                                   {0x10, "[class][junction][time " + std::to_string(T2) + "][C:][Users][me]"},
                                   {0x10, "[class][junction][C:][Users][me]"}}));

    // Opened by another route than the junction: the place cannot be rebuilt.
    CNamespaceFolder* loose = CNamespaceFolder::CreateRoot(manifest);
    // The item comes from the initialized root, but the menu is asked of the loose one.
    const std::vector<OwnedItemIdList> drive = Children(top, {L"C:"});
    LPCITEMIDLIST ids[] = {drive[0].get()};
    ASSERT_EQ(
        loose->GetUIObjectOf(WindowHandle(), 1, ids, IID_IContextMenu, nullptr, reinterpret_cast<void**>(&menu)),
        S_OK);
    // A time is chosen, so the failure that follows comes from the unknown place and not from a
    // cancelled dialog.
    choose(T2);
    EXPECT_EQ(Invoke(menu, 4), E_FAIL);
    menu->Release();
    loose->Release();
}

} // namespace
