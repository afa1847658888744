// FilesToPrepare: a backup run's list of files to prepare, in the run's
// order. A large first backup lists hundreds of thousands of files, and
// the run's history details already hold each of their names as a name key
// (runtime/text/name_key.h): the list holds views of those keys, 8 bytes a
// file, and makes a name again each time it is read.
//
// The run's reconciliation appends the files folder by folder while the
// preparation thread reads them, so that preparing starts with the first
// folders decided instead of after the last. A reader waits for a place
// not yet filled until it is, the list is closed, or its thread is asked to
// stop (looking again at least every 100 ms). Nothing but the keys is
// held, so the list needs no bound of its own: it grows to what the
// reconciliation chose, as it did when it was filled at once.
//
// Thread-safety: one writer and any readers; the keys are guarded by lock.
#pragma once

#include "runtime/threads/mutex.h"

#include <wx/string.h>

#include <condition_variable>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

class FilesToPrepare {
public:
    FilesToPrepare() = default;
    FilesToPrepare(const FilesToPrepare&) = delete;
    FilesToPrepare& operator=(const FilesToPrepare&) = delete;

    // Appends: the list keeps the order of its names.
    // REQUIRES: each key, and the bytes it views, outlive the list; the
    // list is not closed.
    void Add(const std::string_view& key);
    void Add(std::span<const std::string_view* const> keys);
    // The writer's last word: nothing more will be added.
    void Close();

    // True once the list holds index; false when it was closed shorter or
    // the calling thread was asked to stop.
    bool WaitFor(std::size_t index) const;

    // The names added so far.
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    // REQUIRES: index < size().
    wxString operator[](std::size_t index) const;

private:
    mutable Mutex lock;
    mutable std::condition_variable_any added;
    std::vector<const std::string_view*> keys GUARDED_BY(lock);
    bool closed GUARDED_BY(lock) = false;
};
