// What the size estimate's operations reach while they step
// (churn_operation.h): the estimate's totals, which the calculator keeps,
// and the model that classifies the files they find, which the selection
// model is. Kept apart from both, so that the operations need neither the
// calculator's header nor the model's.
//
// Thread-safety: EstimateTotals is safe from any thread; its lock is the
// last in the selection model's lock order. ChurnOwner's calls come from
// the estimate's worker, which holds the StatCache lock for them.
#pragma once

#include "platform/files/files.h"
#include "runtime/threads/mutex.h"

#include <wx/string.h>

#include <cstdint>

class EstimateTotals {
public:
    struct Totals {
        std::int64_t files = 0;
        std::int64_t bytes = 0;
    };

    // Files and bytes, read together.
    Totals GetTotals() const EXCLUDES(totalsLock);
    void AddTotals(std::int64_t files, std::int64_t bytes) EXCLUDES(totalsLock);

private:
    mutable Mutex totalsLock;
    Totals totals GUARDED_BY(totalsLock);
};

class ChurnOwner {
public:
    // Runs the exclusion sets' test on a file an operation found and notes
    // the answer in its record; true when an active one claims it.
    // REQUIRES: the StatCache lock held.
    virtual bool ClassifyFoundFile(const wxString& path, WIN32_FILE_ATTRIBUTE_DATA& record) = 0;
    // A file the estimate found that an exclusion set claims.
    // REQUIRES: the StatCache lock held.
    virtual void ExcludeFoundFile(const wxString& path) = 0;

protected:
    ~ChurnOwner() = default;
};
