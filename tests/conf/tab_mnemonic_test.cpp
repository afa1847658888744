// A notebook tab's mnemonic reaches the toolkit's label, which the library's
// notebook leaves without one.
#include "conf/app/tab_mnemonic.h"
#include "tests/conf/conf_fixture.h"

#include <wx/frame.h>
#include <wx/notebook.h>
#include <wx/panel.h>

#include <gtk/gtk.h>

namespace {

// The toolkit's label of the notebook's only tab.
GtkLabel* TabLabel(wxNotebook* notebook)
{
    GtkWidget* tab = gtk_notebook_get_tab_label(GTK_NOTEBOOK(notebook->GetHandle()), notebook->GetPage(0)->GetHandle());
    GList* children = gtk_container_get_children(GTK_CONTAINER(tab));
    // The tab's last child is taken as the label. The list is the caller's to free, but the
    // widgets in it stay the container's, so label outlives g_list_free.
    auto* label = GTK_LABEL(g_list_last(children)->data);
    g_list_free(children);
    return label;
}

class TabMnemonicTest : public ConfTest {};

TEST_F(TabMnemonicTest, TheMarkedLetterBecomesTheMnemonicAndTheTextStays)
{
    // GTK marks a mnemonic with "_" and wxWidgets with "&", so the rows carry literal underscores,
    // which must stay text, and "&&", which must show as one "&". A label without a mark has the
    // key GDK_KEY_VoidSymbol. The expected key is the lower-case letter: "&Sets" gives s.
    const struct {
        const char* label;
        guint key;
        const char* text;
    } rows[] = {
        {"Backup &Sets", GDK_KEY_s, "Backup Sets"},
        {"A_&b && c", GDK_KEY_b, "A_b & c"},
        {"No_mark && more", GDK_KEY_VoidSymbol, "No_mark & more"},
    };
    for (const auto& row : rows) {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "tabs");
        auto* notebook = new wxNotebook(frame, wxID_ANY);
        notebook->AddPage(new wxPanel(notebook), row.label);
        ShowTabMnemonic(notebook, 0, row.label);
        GtkLabel* label = TabLabel(notebook);
        EXPECT_EQ(gtk_label_get_mnemonic_keyval(label), row.key) << row.label;
        EXPECT_STREQ(gtk_label_get_text(label), row.text);
        EXPECT_EQ(notebook->GetPageText(0), wxString::FromUTF8(row.text));
        frame->Destroy();
    }
}

} // namespace
