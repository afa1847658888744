// The two selection tabs in the real main window over a real store, with
// conf.dat read back by the sqlite3 program: a folder switched on the
// file-system tab, and a set made on the Sets tab with a folder picked on
// the editor's folder page, counted as find and du count it.
#include "conf/app/main_frame.h"
#include "conf/app/tavro_configuration.h"
#include "conf/model/selected_files.h"
#include "conf/selection/file_list.h"
#include "conf/selection/filesystem_panel.h"
#include "conf/selection/set_editor_frame.h"
#include "conf/selection/set_list.h"
#include "conf/selection/set_wait.h"
#include "conf/selection/sets_panel.h"
#include "conf/selection/shell_tree.h"
#include "platform/drives/drive_map.h"
#include "runtime/system/volume_map.h"
#include "stores/config/configuration_store.h"
#include "stores/selection/always_excluded.h"
#include "tests/conf/conf_fixture.h"
#include "tests/conf/support/modal_driver.h"
#include "tests/conf/support/shell_tree_paths.h"
#include "tests/stores/config_fixture.h"

#include <wx/notebook.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <cstdio>

namespace {

// Index of the file-system tab in the main window's notebook.
constexpr int FilesystemPage = 1;

class SelectionTabsTest : public ConfTest {
protected:
    void SetUp() override
    {
        ConfTest::SetUp();
        // The three files under docs come to 100 + 2500 + 7 = 2607 bytes; the one under music lies
        // outside the set made below and must not be counted.
        root.WriteFile("data/docs/a.txt", std::string(100, 'a'));
        root.WriteFile("data/docs/b.doc", std::string(2500, 'b'));
        root.WriteFile("data/docs/sub/c.txt", std::string(7, 'c'));
        root.WriteFile("data/music/song.ogg", std::string(40, 's'));
        // Makes the data folder drive D:, which is why the tests name folders as D:\docs and
        // D:\music. The map is read again only after it is written, and the volumes after that.
        root.WriteFile("etc\\drivemap", "D: " + root.Posix("data") + "\n");
        ReloadDriveMap();
        RefreshVolumeMap();
        GetAlwaysExcludedCache().Get(true, false);
        // Creates conf.dat with its tables before the store and the main window are made over it.
        SqliteOutput(root.Posix("etc/vantor/conf.dat"), kConfSchema);
        SetCache(L"quota", L"-1");
        store = new ConfigurationStore();
        frame = new MainFrame(GetConfigurationApp(), store, new SelectedFiles(store, GetConfigurationApp().GetStatCache()));
        frame->Show();
        // Waits for the first status text, so that a test starts with the window's start-up work
        // under way in the event loop.
        Pump([&] { return !frame->GetStatusBar()->GetStatusText(0).empty(); });
    }

    std::string Conf(const std::string& query) const
    {
        return SqliteOutput(root.Posix("etc/vantor/conf.dat"), query);
    }

    // The frame's Save, every question answered OK.
    void Save()
    {
        prompter.Answer({wxID_OK, wxID_OK, wxID_OK});
        // Sent straight to the frame's handler, so saving is finished when this helper returns and
        // conf.dat can be queried.
        wxCommandEvent save(wxEVT_BUTTON, wxID_SAVE);
        frame->GetEventHandler()->ProcessEvent(save);
    }

    static long Number(const std::string& command)
    {
        // A command that can't be started or prints no number gives -1, which can't be mistaken
        // for a count or a size.
        long value = -1;
        if (FILE* output = popen(command.c_str(), "r")) {
            if (std::fscanf(output, "%ld", &value) != 1)
                value = -1;
            pclose(output);
        }
        return value;
    }

    ConfigurationStore* store = nullptr;
    MainFrame* frame = nullptr;
};

} // namespace

TEST_F(SelectionTabsTest, AFolderCheckedOnTheFileSystemTabIsSavedInConfDat)
{
    frame->GetNotebook()->SetSelection(FilesystemPage);
    ShellTree* tree = frame->GetFilesystemPanel()->GetTree();
    const wxTreeItemId music = ExpandToPath(*tree, L"D:\\music");
    ASSERT_TRUE(music.IsOk());
    tree->ToggleItem(music);
    // The change must have reached the panel before Save, or there would be nothing to write.
    ASSERT_TRUE(Pump([&] { return frame->GetFilesystemPanel()->GetChangeCount() == 1; }));
    Save();
    // Besides the folder that was toggled, its drive gets a row too, with a state of its own.
    EXPECT_EQ(Conf("SELECT state, folder FROM filesystem WHERE folder LIKE 'D:%';"), "2|D:\n7|D:\\music\n");
}

TEST_F(SelectionTabsTest, ANewSetOfAFolderIsCountedAsFindAndDuCountItShownAndSaved)
{
    SetList* sets = frame->GetSetsPanel()->GetSetList();
    // Answers for the two dialogs in the order they come: the editor closes with Save, then the
    // wait for the set's evaluation with OK.
    prompter.Answer({wxID_SAVE, wxID_OK});
    prompter.OnDialog([](wxDialog& dialog) {
        if (auto* editor = dynamic_cast<SetEditorFrame*>(&dialog)) {
            // The steps run while the editor is open as a modal dialog, and its Save button ends
            // it. An ASSERT that fails inside leaves only this lambda.
            DriveModal(*editor, [editor] {
                editor->GetNameField()->ChangeValue(L"Documents");
                ShellTree* tree = editor->GetFoldersPanel()->GetTree();
                const wxTreeItemId docs = ExpandToPath(*tree, L"D:\\docs");
                ASSERT_TRUE(docs.IsOk());
                tree->ToggleItem(docs);
                EXPECT_EQ(tree->GetCheckImage(docs), 3);
                wxCommandEvent save(wxEVT_BUTTON, wxID_SAVE);
                save.SetEventObject(editor->FindWindow(wxID_SAVE));
                editor->FindWindow(wxID_SAVE)->GetEventHandler()->ProcessEvent(save);
            });
        } else if (auto* wait = dynamic_cast<SetWait*>(&dialog)) {
            // The wait really runs here: the evaluation must come to its own end with OK for the
            // counts below to exist.
            EXPECT_EQ(wait->ShowModal(), wxID_OK);
        }
    });
    sets->NewSet();
    // Takes the handler away, so dialogs during the later Save don't reach it.
    prompter.OnDialog(nullptr);
    // Stops the test when no set was made, since back() on an empty list is undefined.
    ASSERT_EQ(store->GetSets().sets.size(), 1u);
    const BackupSet& made = store->GetSets().sets.back();
    EXPECT_EQ(made.name, "Documents");
    const std::string docs = "'" + root.Posix("data/docs") + "'";
    EXPECT_EQ(long(made.countedPaths.size()), Number("find " + docs + " -type f | wc -l"));
    // du -b gives each file's length in bytes, not the disk blocks it takes, and awk adds them up.
    // With -type f the folders' own sizes stay out, so the sum is 2607.
    EXPECT_EQ(made.countedSize, Number("find " + docs + " -type f -exec du -b {} + | awk '{s += $1} END {print s}'"));
    // The new row is chosen: its files are listed.
    ASSERT_TRUE(Pump([&] { return frame->GetSetsPanel()->GetFileList()->GetItemCount() == 3; }));

    ASSERT_TRUE(Pump([&] { return frame->GetSetsPanel()->GetChangeCount() > 0; }));
    Save();
    EXPECT_EQ(Conf("SELECT name, user, selected FROM sets;"), "Documents|1|1\n");
    // The drive is stored as not included and the folder below it as included, so of D: only docs
    // belongs to the set.
    EXPECT_EQ(Conf("SELECT include, folder FROM fsitems;"), "0|D:\n1|D:\\docs\n");
}
