#include "conf/app/tab_mnemonic.h"

#include <wx/notebook.h>

#include <gtk/gtk.h>

namespace {

// "&" markers in the toolkit's form: "_" before the letter, "__" for an "_".
wxString UnderscoreMnemonic(const wxString& label)
{
    wxString converted;
    for (auto it = label.begin(); it != label.end(); ++it) {
        if (*it == '_') {
            converted += "__";
        } else if (*it == '&' && it + 1 != label.end()) {
            ++it;
            if (*it != '&')
                converted += '_';
            converted += *it;
        } else {
            converted += *it;
        }
    }
    return converted;
}

} // namespace

void ShowTabMnemonic(wxNotebook* notebook, std::size_t page, const wxString& label)
{
    // The library's tab is a box of an optional image and, last, the text.
    GtkWidget* tab = gtk_notebook_get_tab_label(GTK_NOTEBOOK(notebook->GetHandle()), notebook->GetPage(page)->GetHandle());
    GList* children = gtk_container_get_children(GTK_CONTAINER(tab));
    GList* last = g_list_last(children);
    if (last && GTK_IS_LABEL(last->data))
        gtk_label_set_text_with_mnemonic(GTK_LABEL(last->data), UnderscoreMnemonic(label).utf8_str());
    g_list_free(children);
}
