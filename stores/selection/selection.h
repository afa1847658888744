// The selection model: which files a backup takes.
//
// path_selection_tree.h  the tree of marked paths that every selection uses
// path_tree_cache.h      a lazily built tree shared by the whole process
// backup_set_rule.h      a set's rules and their evaluation
// backup_set.h           a backup set and IncludesFile, the one test by which
//                        a file belongs to a set
// backup_set_list.h      the sets and exclusions of the configuration
// always_excluded.h      what is never backed up
// graylist.h             system and program places with user data carved out
//
// Users: the configuration store, the scans, the backup engine and the
// configuration utility. Thread-safety is stated in each header.
#pragma once

#include "stores/selection/always_excluded.h"
#include "stores/selection/backup_set.h"
#include "stores/selection/backup_set_list.h"
#include "stores/selection/backup_set_rule.h"
#include "stores/selection/graylist.h"
#include "stores/selection/path_selection_tree.h"
#include "stores/selection/path_tree_cache.h"
