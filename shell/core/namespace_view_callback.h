// The namespace folder's view callback: a file's versions open in details
// view, sorted by backup time, newest first; elsewhere the window decides.
//
// Thread-safety: used on its folder's thread; the count is interlocked.
#pragma once

#include "platform/com/com_object.h"
#include "shell/core/namespace_folder.h"

class CNamespaceFolderViewCallback : public ComObject<IShellFolderViewCB, IID_IShellFolderViewCB> {
public:
    // Holds a reference on the folder; the count starts at 1.
    explicit CNamespaceFolderViewCallback(CNamespaceFolder* folder);
    ~CNamespaceFolderViewCallback() override;

    HRESULT MessageSFVCB(unsigned message, WPARAM wParam, LPARAM lParam) override;

private:
    CNamespaceFolder* const folder;
};
