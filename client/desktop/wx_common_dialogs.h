// The message box, folder chooser and save-file dialog that loaded modules
// ask the window backend for (platform/gdi/message_box.h,
// platform/shell/file_dialogs.h), as the toolkit's dialogs, each through
// the prompter so that tests answer them. Paths cross in their Windows
// form, through the drive map.
//
// Thread-safety: the GUI thread only.
#pragma once

#include <string>

struct BROWSEINFOW;
struct MessageBoxModel;
struct OPENFILENAMEW;

int ShowWxMessageBox(const MessageBoxModel& box, void* owner);
bool ChooseWxFolder(const BROWSEINFOW& info, std::wstring& path);
bool ChooseWxSaveFile(const OPENFILENAMEW& dialog, std::wstring& file);
