// The question asked before a restore from the namespace may overwrite
// files: a Yes/No/Cancel box whose Yes and No carry the extension's own
// texts. The box's buttons are relabelled as it is activated, by a WH_CBT
// hook of the asking thread that sets the texts of RelabelMap.
//
// Thread-safety: RelabelMap and the hook handle are process-wide and
// unguarded: one question box at a time, on the thread that asks it.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <map>
#include <string>

// Control id to text, filled just before a relabelled box is shown and
// emptied right after it.
extern std::map<int, std::wstring> RelabelMap;

// 2: overwrite existing files; 1: keep them (the restored items get new
// names); 0: do nothing (Cancel, the box closed, or no box).
int AskRestoreQuestion(void* owner, const wxString& name);

// On HCBT_ACTIVATE gives the window being activated every RelabelMap text;
// every code then goes on to the next hook.
std::int64_t RelabelDialogHookProc(int code, std::uint64_t wParam, std::int64_t lParam);
