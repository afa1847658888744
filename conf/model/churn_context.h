// What the size estimate's operations reach while they step
// (churn_operation.h): the estimate's totals, which the calculator keeps,
// and the model that classifies the files they find, which the selection
// model is. Kept apart from both, so that the operations need neither the
// calculator's header nor the model's.
//
// Thread-safety: EstimateTotals is safe from any thread; its lock is the
// last in the selection model's lock order. ChurnOwner states its calls'
// rules where SelectedFiles declares them.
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
    // Whether an active exclusion set claims the file (SelectedFiles::IsExcluded).
    virtual bool IsExcluded(const wxString& path, WIN32_FILE_ATTRIBUTE_DATA* record, bool locked) = 0;
    // A file the estimate found that an exclusion set claims.
    virtual void ExcludeFoundFile(const wxString& path) = 0;

protected:
    ~ChurnOwner() = default;
};
