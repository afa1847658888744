// The namespace folder's view callback: a file's versions open in details
// view, sorted by backup time, newest first; elsewhere the window decides.
//
// Thread-safety: used on its folder's thread; the count is interlocked.
#pragma once

#include "shell/core/namespace_folder.h"

class CNamespaceFolderViewCallback : public IShellFolderViewCB {
public:
    // Holds a reference on the folder; the count starts at 1.
    explicit CNamespaceFolderViewCallback(CNamespaceFolder* folder);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT MessageSFVCB(unsigned message, WPARAM wParam, LPARAM lParam) override;

private:
    virtual ~CNamespaceFolderViewCallback();

    std::atomic<std::int32_t> references{1};
    CNamespaceFolder* const folder;
};
