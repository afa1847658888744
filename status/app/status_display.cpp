/*
 * Turns one StatusPanelState into everything the status window and the tray icon show.
 * ComposeStatusDisplay picks the backup, restore or idle view by the connection and the running
 * flags, lets that view fill the display, and then sets the button and the tray state, which are
 * common to all three. The views read the model through Value, String and Flag and build their
 * progress rows with Row and TimeLeft. The state is only read, but the idle view and the button
 * also read current settings, so the same state can give another display later.
 */
#include "status/app/status_display.h"

#include "client/text/duration_formatting.h"
#include "client/text/locale_pictures.h"
#include "client/text/size_formatting.h"
#include "client/text/status_texts.h"
#include "client/text/support_texts.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "runtime/pipe/status_model.h"
#include "client/settings/cache_accessors.h"
#include "runtime/results/result_codes.h"
#include "runtime/settings/option_keys.h"
#include "runtime/settings/scheduling_keys.h"
#include "runtime/settings/settings_section.h"
#include "runtime/settings/state_keys.h"
#include "runtime/settings/typed_settings.h"
#include "status/app/tray_icon.h"

#include <algorithm>

namespace {

// A month of 31 days and a second: a longer time left is not worth a number.
constexpr std::int64_t LongestTimeLeft = 2678401;
// In bits per second, as TimeLeft multiplies the bytes left by 8 before it divides by the rate. At
// this rate or below, the time left counts as unknown.
constexpr float SlowestRateForTimeLeft = 1000;

// An index beyond the snapshot's list reads as 0, so a default or shorter snapshot can be shown
// without further checks; String does the same with an empty text.
std::int64_t Value(const StatusSnapshot& model, size_t index)
{
    return index < model.values.size() ? model.values[index] : 0;
}

wxString String(const StatusSnapshot& model, size_t index)
{
    return index < model.strings.size() ? model.strings[index] : wxString();
}

bool Flag(const StatusSnapshot& model, std::uint32_t flag)
{
    return (model.flags & flag) != 0;
}

// A total of 0, as before the amount is known, gives 0 instead of a division by zero. The result
// can exceed 1 when done is larger than total, so callers that show it cap it.
double Fraction(std::int64_t done, std::int64_t total)
{
    return total > 0 ? double(done) / double(total) : 0;
}

wxString Percentage(double fraction)
{
    return wxString::Format("%2.1f", fraction * 100);
}

wxString Text(unsigned id)
{
    return LoadBrandingText(id);
}

wxString WithProduct(unsigned id)
{
    return FormatBrandingText(id, {Text(TextId::ProductName)});
}

// Under an hour in whole minutes rounded up: the estimate's rounding (2 to
// 5 minutes as 5) would hold a count-down still for minutes at its end.
wxString FormatTimeLeft(std::int64_t seconds)
{
    if (seconds >= 3600)
        return FormatEstimatedDuration(std::uint32_t(seconds));
    // Adding 59 before the division rounds up to full minutes, and 60000 turns them into
    // milliseconds: 61 seconds become 2 minutes, 60 seconds stay 1.
    return FormatElapsedTime((seconds + 59) / 60 * 60000);
}

// Text 1083 with the time left, or with text 1084 where none can be told.
wxString TimeLeft(float minuteRate, std::int64_t total, std::int64_t done)
{
    // An estimate needs a rate above the limit and at least 5 percent done. With 40,000,000 of
    // 100,000,000 bytes done at a rate of 8,000,000, the rest is 60,000,000 * 8 / 8,000,000 = 60
    // seconds. The lower bound of 0 covers a done value that has passed the total.
    if (minuteRate > SlowestRateForTimeLeft && total > 0 && Fraction(done, total) >= 0.05) {
        const std::int64_t seconds = std::max<std::int64_t>(std::int64_t(double(total - done) * 8 / minuteRate), 0);
        if (seconds < LongestTimeLeft)
            return FormatBrandingText(TextId::TimeLeft, {FormatTimeLeft(seconds)});
    }
    return FormatBrandingText(TextId::TimeLeft, {Text(TextId::Unknown)});
}

StatusProgressRow Row(unsigned percentageText, float rate, std::int64_t done, std::int64_t total)
{
    StatusProgressRow row;
    const double fraction = std::min(Fraction(done, total), 1.0);
    row.rate = FormatBrandingText(TextId::TransferRate, {FormatTransferRate(std::int64_t(rate))});
    row.percentage = FormatBrandingText(percentageText, {Percentage(fraction)});
    // The cast cuts off the fraction, so the gauge is full only when all is done, even if the
    // percentage already rounds to 100.0.
    row.gauge = int(fraction * StatusDisplay::GaugeRange);
    return row;
}

// Several flags can be set at once, so the order of the tests is the order of priority: the first
// match is the one line shown. The key warning comes first because it would otherwise be hidden by
// whatever step is running. A new step has to be placed by its priority.
wxString BackupDescription(const StatusSnapshot& model, const wxString& tip)
{
    if (Flag(model, StatusFlag::EncryptionKeyWarning))
        return Text(TextId::YourEncryptionKeyNeedsAttention);
    if (Flag(model, StatusFlag::Snapshot))
        return Text(TextId::TakingSnapshotOfYourFiles);
    if (Flag(model, StatusFlag::Scanning))
        return Text(TextId::LookingForChangedFiles);
    if (Flag(model, StatusFlag::Selecting))
        return Text(TextId::SelectingFilesToBackUp);
    if (Flag(model, StatusFlag::Syncing))
        return WithProduct(TextId::BringingUpToDate);
    if (Flag(model, StatusFlag::ManifestDownload))
        return Text(TextId::DownloadingListOfStoredFiles);
    if (Flag(model, StatusFlag::CheckingStates))
        return Text(TextId::CheckingStatesOfYourFiles);
    // This step has no text of its own and shows the tip that the panel state carries.
    if (Flag(model, StatusFlag::ListingFiles))
        return tip;
    if (Flag(model, StatusFlag::Preparing) || Flag(model, StatusFlag::Transfer))
        return FormatBrandingText(TextId::BackingUpOfChangedFiles,
                                  {FormatByteSize(Value(model, StatusValue::PreparedSizeTotal), false)});
    return Text(TextId::GettingReady);
}

// A file name wins over every other state. The remaining tests explain why no file is being sent,
// and the result is empty when none of them applies.
wxString SendingFile(const StatusPanelState& state)
{
    const StatusSnapshot& model = state.model;
    const wxString file = String(model, StatusString::SendingFile);
    if (!file.empty())
        return FormatBrandingText(TextId::Transferring, {EscapeMnemonics(file)});
    if (Flag(model, StatusFlag::DeletionStep) || Flag(model, StatusFlag::FileListExchange))
        return Text(TextId::UpdatingListOfStoredFiles);
    // With 50 of 80 bytes sent, the text says that the server has yet to confirm; once all 80 are
    // sent, it says that the backup is finishing.
    if (Flag(model, StatusFlag::WaitingForAcknowledgements))
        return Text(Value(model, StatusValue::BytesSent) < Value(model, StatusValue::SendTotal)
                        ? TextId::WaitingForServerToConfirm
                        : TextId::Finishing);
    if (Flag(model, StatusFlag::SendSession))
        return Text(TextId::ConnectingToServer);
    if (state.sendTakenBack)
        return WithProduct(TextId::SendsFileAgain);
    return wxString();
}

void ShowBackup(const StatusPanelState& state, StatusDisplay& display)
{
    const StatusSnapshot& model = state.model;
    display.title = Text(TextId::BackingUp);
    display.tooltip = Text(TextId::BackingUpYourFiles);
    const std::int64_t sent = Value(model, StatusValue::BytesSent);
    const std::int64_t sendTotal = Value(model, StatusValue::SendTotal);
    const bool transferring = Flag(model, StatusFlag::Preparing) || Flag(model, StatusFlag::Transfer);
    if (transferring) {
        display.preparationShown = display.sendingShown = display.speedShown = true;
        // Equal amounts and a total of 0 both read as 100.0, and the second test also keeps the
        // division from a zero divisor.
        const wxString sentPercentage = sent == sendTotal || sendTotal == 0
                                            ? wxString("100.0")
                                            : wxString::Format("%01.1f", double(sent) * 100 / double(sendTotal));
        display.tooltip = FormatBrandingText(TextId::BackingUpSent, {sentPercentage});
        display.timeLine = TimeLeft(state.rates.sendingMinute, sendTotal, sent);
    }
    display.description = BackupDescription(model, state.tip);

    // Row returns a new row without a file text, so the file line must be set after it, here and
    // for the sending row below. Both rows are filled in every phase, but their shown flags are
    // set only while files are prepared or transferred.
    display.preparation = Row(TextId::PreparedPercentage, state.rates.preparing,
                              Value(model, StatusValue::BytesPrepared), Value(model, StatusValue::PrepareTotal));
    const wxString preparing = String(model, StatusString::PreparingFile);
    if (!preparing.empty())
        display.preparation.file = FormatBrandingText(TextId::Preparing, {EscapeMnemonics(preparing)});
    display.sending = Row(TextId::DonePercentage, state.rates.sending, sent, sendTotal);
    display.sending.file = SendingFile(state);
}

void ShowRestore(const StatusPanelState& state, StatusDisplay& display)
{
    const StatusSnapshot& model = state.model;
    const std::int64_t restored = Value(model, StatusValue::BytesRestored);
    const std::int64_t total = Value(model, StatusValue::RestoreTotal);
    display.title = Text(TextId::Restoring);
    // A restore has a single progress, so it uses the sending row and leaves the preparation row's
    // flag alone.
    display.sendingShown = true;
    display.timeLine = TimeLeft(state.rates.restoringMinute, total, restored);
    display.description = FormatBrandingText(TextId::RestoringOfFiles, {FormatByteSize(total, false)});
    display.sending = Row(TextId::DonePercentage, state.rates.restoring, restored, total);
    const wxString file = String(model, StatusString::RestoringFile);
    display.sending.file = file.empty() ? Text(TextId::WaitingForServer)
                                        : FormatBrandingText(TextId::Transferring, {EscapeMnemonics(file)});
    display.tooltip = FormatBrandingText(TextId::RestoringDone,
                                         {wxString::Format("%01.1f", std::min(Fraction(restored, total), 1.0) * 100)});
}

// The lines of the last backup that counts: when it ended, what it stored
// and, for a failed one, what it left incomplete.
wxString LastBackupLines(const HistorySummary& summary)
{
    if (summary.result != ResultCode::Ok) {
        wxString lines = FormatBrandingText(summary.result == CancelCode::User ? TextId::LastBackupWasCancelledAgo
                                                                               : TextId::LastBackupEndedAgo,
                                            {FormatTimeSince(summary.lastCounting)});
        // A cancelled backup gets just this line, since the user knows why it is incomplete.
        if (summary.result == CancelCode::User)
            return lines;
        lines += "\r\n\r\n";
        // What was stored is the total less the incomplete part: 120 files with 20 incomplete read
        // as 100 backed up and 20 not.
        if (summary.incompleteFiles > 0) {
            lines += "\r\n\r\n";
            lines += summary.files == summary.incompleteFiles + 1
                         ? Text(TextId::EveryFileButOneWasBacked)
                         : FormatBrandingText(
                               TextId::FilesWereBackedUp,
                               {wxString::Format("%lld", (long long)(summary.files - summary.incompleteFiles)),
                                FormatByteSize(summary.size - summary.incompleteSize, false)});
            lines += "\r\n";
            lines += summary.incompleteFiles == 1
                         ? Text(TextId::OneFileWasNotBackedUp)
                         : FormatBrandingText(TextId::FilesWereNotBackedUp,
                                              {wxString::Format("%lld", (long long)summary.incompleteFiles),
                                               FormatByteSize(summary.incompleteSize, false)});
        }
        return lines;
    }
    const std::int64_t quota = GetQuota();
    // For both values there is no share to show, and the 0 would be the divisor in the percentage
    // below.
    if (quota == -1 || quota == 0)
        return "\r\n" + FormatBrandingText(TextId::Stored, {FormatByteSize(summary.size, false)});
    // The share counts the last backup on top of the stored quota use: 20 used and a backup of 10
    // against a quota of 40 give 75.0.
    const std::int64_t used = GetQuotaUsed() + summary.size;
    return "\r\n" + FormatBrandingText(
                        TextId::StoredOfYourQuota,
                        {FormatByteSize(used, false), wxString::Format("%.1f", double(used) * 100 / double(quota))});
}

// When the next backup comes: automatic backups wait for their interval
// and for the user to be away; scheduled ones name their time.
wxString ScheduleLine(const StatusPanelState& state)
{
    if (!GetAutomatic()) {
        const wxDateTime next = GetNextScheduledBackup();
        return FormatBrandingText(TextId::NextBackupStartsOn,
                                  {next.Format(GetLocaleDateFormat()) + " " + next.Format(GetLocaleTimeFormat())});
    }
    const wxDateTime due = GetLastUnscheduledBackup() + wxTimeSpan::Minutes(GetAutomaticInterval());
    const std::int64_t untilDue = std::max<std::int64_t>((due - state.now).GetSeconds().GetValue(), 0);
    // Negative once the user has been away longer than needed. That does no harm, because untilDue
    // is never below 0 and the larger of the two is taken.
    const std::int64_t idleNeeded = GetAutomaticMinIdle() * 60 - state.idleSeconds;
    std::int64_t wait = std::max(untilDue, idleNeeded);
    // Rounds up to full minutes. With an interval of 60 minutes, a last backup at 10:00:00 and the
    // time now 10:45:30, 870 seconds are left, and (870 - 1) / 60 * 60 + 60 = 900 shows as 15
    // minutes. An exact 60 stays 60, and 0 is left out so that it can read as "soon".
    if (wait > 0)
        wait = (wait - 1) / 60 * 60 + 60;
    // When the user's absence is what the backup waits for longest, the text names that condition
    // instead of a plain time.
    if (idleNeeded > untilDue)
        return FormatBrandingText(TextId::NextBackupStartsOnceYouHave, {FormatEstimatedDuration(std::uint32_t(wait))});
    return wait < 1 ? Text(TextId::NextBackupStartsSoon)
                    : FormatBrandingText(TextId::NextBackupStartsIn, {FormatEstimatedDuration(std::uint32_t(wait))});
}

// Fills the view for when nothing runs or the service cannot be reached. The time line is built in
// steps, and later ones may replace it: last backup and schedule first, then network trouble, then
// a lost connection. Moving a step changes which message the user sees.
void ShowIdle(const StatusPanelState& state, StatusDisplay& display)
{
    const HistorySummary& summary = state.summary;
    const bool configured = GetConfigured();
    if (summary.lastSuccess.IsValid()) {
        const wxString last = FormatBrandingText(TextId::LastBackupAgo, {FormatTimeSince(summary.lastSuccess)});
        // Suspension is tested before the missing set-up, so a client to which both apply is shown
        // as suspended.
        if (state.suspended) {
            display.title = display.tooltip = Text(TextId::BackupsAreSuspended);
            display.description = last;
        } else if (!configured && state.connected) {
            // Why nothing more runs: the history stays below it.
            display.title = display.tooltip = WithProduct(TextId::IsNotSetUpYet);
            display.description = last;
        } else {
            display.title = display.tooltip = last;
        }
    } else {
        // A history closed to this user is no proof that nothing ran.
        display.tooltip = !state.connected  ? WithProduct(TextId::CannotReachItsBackupService)
                          : state.suspended ? Text(TextId::BackupsAreSuspended)
                          : !configured     ? WithProduct(TextId::IsNotSetUpYet)
                          : summary.closed  ? Text(TextId::OnlyAdministratorsCanSeeWhenBackups)
                                            : Text(TextId::NoBackupHasRunYet);
        // Files in the summary without any success mean that a backup ran but failed, which says
        // more than the general state in the tooltip.
        display.title = summary.files > 0 ? Text(TextId::LastBackupDidNotFinish) : display.tooltip;
    }
    if (summary.lastCounting.IsValid() && configured)
        display.timeLine = LastBackupLines(summary);
    // Nothing is scheduled for a client not set up: the scheduler waits for it.
    if (!state.suspended && configured)
        display.timeLine += "\r\n\r\n" + ScheduleLine(state);
    else if (state.suspended && !summary.lastSuccess.IsValid() && !summary.lastCounting.IsValid() && !summary.closed)
        // Only before the first backup: after one it would deny the last
        // backup shown above it.
        display.timeLine = Text(TextId::NoBackupHasRunYetSentence);

    const StatusSnapshot& model = state.model;
    // Network trouble replaces the lines above instead of adding to them. Missing internet alone
    // is reported only with proxy type 0, a missing network with any type.
    if (!GetIgnoreNla() && !Flag(model, StatusFlag::InternetReachable)) {
        if (!Flag(model, StatusFlag::NetworkConnected))
            display.timeLine = Text(TextId::ThisComputerIsNotConnectedTo);
        else if (GetProxyType() == 0)
            display.timeLine = Text(TextId::ThisComputerCannotReachInternet);
    }
    // A lost connection comes last and replaces even the network messages, as the model's flags
    // are then out of date. A restore's outcome is added below whatever line is there.
    if (!state.connected)
        display.timeLine = WithProduct(TextId::CannotReachItsBackupService);
    else if (!state.restoreOutcome.empty())
        display.timeLine += "\r\n\r\n" + state.restoreOutcome;

    // The general result goes first, and the restore's own result is looked at only when that one
    // is Ok. No error is shown for a cancelled run or while backups are suspended.
    const std::int32_t result = state.result != ResultCode::Ok ? state.result : state.restoreResult;
    if (result == ResultCode::Ok || result == CancelCode::User || state.suspended)
        return;
    // The demand for an upgrade is dropped once this program has reached the version asked for:
    // with 5 required and 5 running, no error is shown, though the stored result still holds the
    // old code.
    if (result == ResultCode::ClientUpgradeRequired &&
        GetInt64SettingForUser(GetOptionsSection(), L"lastrequiredversion", 0) <= std::int64_t(GetProductVersion()))
        return;
    display.errorShown = true;
    display.errorLabel =
        FormatBrandingText(TextId::InsertColonInsert, {GetStatusDescription(result), GetStatusText(result)});
    display.errorTarget = FormatErrorReport(result);
}

} // namespace

// A cancelled run is neither a success nor a failure: it must not turn the tray icon to its error
// state.
bool IsFailedResult(std::int32_t result)
{
    return result != ResultCode::Ok && result != CancelCode::User;
}

// Goes through the same state message that the pipe uses, so the snapshot's strings and values
// have the positions that StatusString and StatusValue index. The message itself ends with this
// call.
StatusSnapshot TakeSnapshot(const StatusModel& model)
{
    const std::unique_ptr<StatePipeMessage> state = model.CreateStateMessage();
    return StatusSnapshot{state->strings, state->values, state->flags};
}

// Labels take a single "&" as the mark of a shortcut key and swallow it. A file named "R&D.txt"
// must be passed as "R&&D.txt" to appear as it is.
wxString EscapeMnemonics(const wxString& text)
{
    wxString escaped = text;
    escaped.Replace("&", "&&");
    return escaped;
}

StatusDisplay ComposeStatusDisplay(const StatusPanelState& state)
{
    StatusDisplay display;
    const bool backup = Flag(state.model, StatusFlag::BackupRunning);
    const bool restore = Flag(state.model, StatusFlag::RestoreRunning);
    // The running flags count only while connected: after a lost connection the model may still
    // hold them from before. If both flags are set, the backup is shown.
    if (state.connected && backup)
        ShowBackup(state, display);
    else if (state.connected && restore)
        ShowRestore(state, display);
    else
        ShowIdle(state, display);
    // The label follows the flags even without a connection, but the button is disabled then. It
    // is also disabled while a command is pending, so a second click cannot send another.
    display.startStopLabel = Text(backup ? TextId::StopBackup : restore ? TextId::StopRestore : TextId::BackUpNow);
    const bool running = state.connected && (backup || restore);
    const bool configured = GetConfigured();
    // A backup of a client not set up has no account to go to.
    display.startStopEnabled = state.connected && !state.commandPending && (running || configured);
    const HistorySummary& summary = state.summary;
    // Busy wins over all errors, so an old failure does not show while a new run is under way. The
    // error state then needs just one of its conditions, and the last backup's result counts only
    // if the summary holds one.
    if (running)
        display.trayState = TrayIcon::BusyState;
    else if (!state.connected || !configured || IsFailedResult(state.result) || summary.overdue ||
             (summary.lastCounting.IsValid() && IsFailedResult(summary.result)))
        display.trayState = TrayIcon::ErrorState;
    else
        display.trayState = TrayIcon::IdleState;
    return display;
}
