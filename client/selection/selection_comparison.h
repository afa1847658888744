// Comparing and inspecting selections as the configuration utility's
// selection model needs: whether an edited backup set still selects what
// the stored one does (so that only a real change asks for a rescan), and
// which paths at and below a folder carry a mark of their own.
//
// Users: the selection model (SelectedFiles). Thread-safety: pure functions
// over values that belong to the calling thread.
#pragma once

#include "stores/selection/backup_set.h"

// The same rule: type (0 to 5), include and group equal, and by type the
// extension list; size and operator; the name list and operator; or the
// operator and the calendar day (local time) of the start date, and of the
// end date too for a range. An extension rule's operator is not compared.
bool IsSameRule(const BackupSetRule& edited, const BackupSetRule& stored);

// The same node: state and name equal, the same children by name, each the
// same node in turn.
bool IsSameTree(const PathSelectionNode& node, const PathSelectionNode& other);

// The same selection: exclusion flags, rules pairwise in order, folder trees.
bool HasSameSelection(const BackupSet& stored, const BackupSet& edited);

// The entries at and below path whose state differs from their parent's
// (the form in which selections are saved), in tree order; when the first
// is not the path itself, (path, -1) is appended: the path's state is
// inherited.
PathEntryList GetExplicitSelections(const PathSelectionTree& tree, const wxString& path);
