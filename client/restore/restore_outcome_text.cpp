/*
 * Composes the outcome text from branding strings, the first line picked by result code and the
 * counts filled into the rest.
 */
#include "client/restore/restore_outcome_text.h"

#include "client/text/status_texts.h"
#include "runtime/branding/branding_library.h"
#include "runtime/results/result_codes.h"

namespace {

wxString Count(std::int64_t count)
{
    // The cast is needed because %lld takes a long long, which std::int64_t need not be.
    return wxString::Format("%lld", static_cast<long long>(count));
}

} // namespace

wxString DescribeRestoreOutcome(const RestoreOutcome& outcome)
{
    wxString text = outcome.result == ResultCode::Ok     ? wxString(LoadBrandingText(1882))
                    : outcome.result == CancelCode::User ? wxString(LoadBrandingText(1883))
                                                         : FormatBrandingText(1884, {GetStatusDescription(outcome.result)});
    // Added even at 0: with 0 restored, 2 kept and 0 not restored the text has three lines, the
    // outcome, 1885 and 1886.
    text += "\n" + FormatBrandingText(1885, {Count(outcome.restored)});
    if (outcome.kept > 0)
        text += "\n" + FormatBrandingText(1886, {Count(outcome.kept)});
    if (outcome.notRestored > 0)
        text += "\n" + FormatBrandingText(1887, {Count(outcome.notRestored)});
    return text;
}
