/*
 * Condenses the history into the values the status window shows, and decides whether a backup is
 * overdue. The later of the newest success and the newest failure fills the summary, while the
 * date of the last success is kept apart so that a later failure does not hide it. The manifest is
 * opened only when the history shows no recent success.
 */
#include "status/app/history_summary.h"

#include "client/history/history_reading.h"
#include "runtime/log/log.h"
#include "runtime/settings/option_keys.h"
#include "stores/manifest/manifest_files.h"
#include "stores/manifest/sqlite_manifest.h"

#include <vector>

HistorySummary ReadHistorySummary()
{
    HistorySummary summary;
    // The history is not for everyone: no error is worth a line here.
    ScopedLogSuppression quiet;
    const HistoryEntries succeeded = LoadFilteredHistoryEntries(HistoryFilter::Successful, false, 1);
    const HistoryEntries failed = LoadFilteredHistoryEntries(HistoryFilter::Failed, false, 1);
    const auto take = [&summary](const HistoryEntry& entry) {
        summary.lastCounting = entry.GetEnd();
        summary.result = entry.GetResult();
        summary.files = entry.GetFiles();
        summary.size = entry.GetSize();
    };
    if (!succeeded.empty()) {
        summary.lastSuccess = succeeded.front()->GetEnd();
        take(*succeeded.front());
    }
    // With equal end times the success stands. A later failure overwrites the result, files and
    // size that take stored before, but not lastSuccess.
    if (!failed.empty() && (succeeded.empty() || failed.front()->GetEnd() > succeeded.front()->GetEnd())) {
        take(*failed.front());
        LoadIncompleteStats(failed.front()->GetBackupId(), summary.incompleteFiles, summary.incompleteSize);
    }
    return summary;
}

bool IsBackupOverdue(const HistorySummary& summary, const wxDateTime& now)
{
    const std::int64_t days = GetWarningDays();
    // GetDays counts whole days: 6 days and 23 hours are 6, which is still within a limit of 7.
    if (summary.lastSuccess.IsValid() && (now - summary.lastSuccess).GetDays() < days)
        return false;
    ScopedLogSuppression quiet;
    const ManifestPtr manifest = OpenManifest(wxString(), true);
    std::vector<std::int64_t> times;
    // The last time in the list is taken as the newest. Without a manifest or a usable time the
    // answer is no.
    if (!manifest || !manifest->GetBackupTimes(times) || times.empty() || times.back() <= 0)
        return false;
    return (now - wxDateTime(time_t(times.back()))).GetDays() >= days;
}
