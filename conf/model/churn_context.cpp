/*
 * Reads and changes the file and byte counts under one lock, so they always match.
 */
#include "conf/model/churn_context.h"

EstimateTotals::Totals EstimateTotals::GetTotals() const
{
    MutexLock guard(totalsLock);
    return totals;
}

void EstimateTotals::AddTotals(std::int64_t files, std::int64_t bytes)
{
    MutexLock guard(totalsLock);
    totals.files += files;
    totals.bytes += bytes;
}
