/*
 * Forwards the folder and save-file dialogs to the window backend and converts its answer into the
 * caller's structures.
 */
#include "platform/shell/file_dialogs.h"

#include "platform/base/string_copy.h"
#include "platform/files/files.h"
#include "platform/gdi/window_backend.h"
#include "platform/shell/shell.h"

#include <string>

PIDLIST_ABSOLUTE SHBrowseForFolderW(BROWSEINFOW* info)
{
    const WindowBackend* backend = GetWindowBackend();
    std::wstring path;
    if (!info || !backend || !backend->chooseFolder || !backend->chooseFolder(*info, path))
        return nullptr;
    PIDLIST_ABSOLUTE list = nullptr;
    // The path must parse before the display name is written, so a failure here leaves that buffer
    // untouched.
    if (FAILED(SHParseDisplayName(path.c_str(), nullptr, &list, 0, nullptr)))
        return nullptr;
    if (info->pszDisplayName) {
        // For "D:\" no earlier separator is found, and npos + 1 wraps to 0, which keeps the whole
        // text.
        const std::wstring name = path.substr(path.find_last_of(L'\\', path.size() - 2) + 1);
        StringCchCopy(info->pszDisplayName, MAX_PATH, std::wstring_view(name));
    }
    return list;
}

BOOL GetSaveFileNameW(OPENFILENAMEW* dialog)
{
    const WindowBackend* backend = GetWindowBackend();
    std::wstring file;
    // An equal length is refused too, as the terminator needs a place: a buffer of 260 takes up to
    // 259 characters.
    if (!dialog || dialog->lStructSize != sizeof(OPENFILENAMEW) || !dialog->lpstrFile || !backend ||
        !backend->chooseSaveFile || !backend->chooseSaveFile(*dialog, file) || file.size() >= dialog->nMaxFile)
        return FALSE;
    StringCchCopy(dialog->lpstrFile, dialog->nMaxFile, std::wstring_view(file));
    return TRUE;
}
