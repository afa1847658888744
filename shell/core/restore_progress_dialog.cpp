#include "shell/core/restore_progress_dialog.h"

#include "client/state/client_status_model.h"
#include "client/text/duration_formatting.h"
#include "client/text/size_formatting.h"
#include "client/text/status_texts.h"
#include "platform/com/class_loader.h"
#include "platform/gdi/message_box.h"
#include "platform/gdi/window_threads.h"
#include "platform/system/tick_count.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "shell/core/shell_module_references.h"
#include "shell/core/shell_pipe_connection.h"
#include "stores/restores/restores_db.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace {

constexpr std::uintptr_t TickTimer = 1;
constexpr UINT TickMilliseconds = 250;
// A restore that ends sooner is never seen.
constexpr ULONGLONG FirstShowDelay = 500;
constexpr std::uint64_t RecentRateWindow = 5000;
constexpr std::uint64_t AverageRateWindow = 60000;

// The holder is its window thread's: a closing dialog's may go at any time.
std::weak_ptr<RestoreProgressHolder> currentHolder GUARDED_BY(RestoreProgressLock());

// Created on first need and never destroyed: the pipe thread may still
// fold a message while the process ends.
ClientStatusModel& StatusModelOfShell()
{
    static auto* model = new ClientStatusModel;
    return *model;
}

// The dialogs' clock and rates; their window threads' only, and kept from
// one dialog to the next.
std::uint32_t ticks = 0;
float recentRestoreRate = 0;
float averageRestoreRate = 0;

// What the dialog shows of the model, copied under its lock.
struct RestoreFigures {
    std::int64_t total = 0;
    std::int64_t restored = 0;
    wxString file;
    bool internal = false;
};

RestoreFigures ReadFigures()
{
    return StatusModelOfShell().Read([](const StatusModel& model) {
        const std::unique_ptr<StatePipeMessage> state = model.CreateStateMessage();
        return RestoreFigures{state->values[StatusValue::RestoreTotal], state->values[StatusValue::BytesRestored],
                              state->strings[StatusString::RestoringFile],
                              (state->flags & StatusFlag::InternalRestore) != 0};
    });
}

// The restore meter's rate over the window, 0 once every byte is restored.
float RestoreRate(std::uint64_t window)
{
    return StatusModelOfShell().Read([window](const StatusModel& model) {
        const std::unique_ptr<StatePipeMessage> state = model.CreateStateMessage();
        if (state->values[StatusValue::BytesRestored] >= state->values[StatusValue::RestoreTotal])
            return 0.0f;
        return model.GetRestoreMeter().GetRecentRate(window);
    });
}

std::wstring BrandingText(unsigned id)
{
    const wchar_t* text = LoadBrandingText(id);
    return text ? text : L"";
}

void SetText(Dialog* window, int id, std::wstring& shown, const std::wstring& text)
{
    if (shown == text)
        return;
    SetDlgItemTextW(window, id, text.c_str());
    shown = text;
}

void FormatRestoreProgress(RestoreProgressHolder* holder, Dialog* window)
{
    const RestoreFigures figures = ReadFigures();
    std::wstring timeLeft = BrandingText(TextId::Unknown);
    if (averageRestoreRate / 1000 > 1) {
        const float seconds = float(figures.total - figures.restored) * 8 / averageRestoreRate;
        const float longest = float(std::numeric_limits<std::uint32_t>::max());
        timeLeft = FormatEstimatedDuration(std::uint32_t(std::clamp(seconds, 0.0f, longest))).ToStdWstring();
    }
    SetText(window, IDC_RESTORE_TIME_LEFT, holder->timeLeftText, timeLeft);

    std::uint32_t position = 0;
    if (figures.total != 0)
        position = std::uint32_t(std::clamp(float(figures.restored) * float(RestoreProgressRange) / float(figures.total),
                                            0.0f, float(RestoreProgressRange)));
    if (position != holder->position) {
        SendDlgItemMessageW(window, IDC_RESTORE_PROGRESS_BAR, PBM_SETPOS, position, 0);
        holder->position = position;
    }

    std::wstring file = figures.file.ToStdWstring();
    if (file.empty())
        file = BrandingText(figures.internal ? TextId::WaitingForServer : TextId::PreparingRestore);
    SetText(window, IDC_RESTORING_FILE, holder->fileText, file);
    SetText(window, IDC_RESTORE_RATE, holder->rateText,
            FormatTransferRate(std::int64_t(recentRestoreRate)).ToStdWstring());
}

// The bar goes back to 0 with the position remembered: were only the
// remembered one cleared, a new restore of nothing would leave the old
// bar standing.
void ClearShownProgress(RestoreProgressHolder* holder, Dialog* window)
{
    if (holder->position != 0)
        SendDlgItemMessageW(window, IDC_RESTORE_PROGRESS_BAR, PBM_SETPOS, 0, 0);
    holder->position = 0;
    holder->fileText.clear();
    holder->timeLeftText.clear();
}

void ResetRestoreProgress(RestoreProgressHolder* holder, Dialog* window)
{
    ClearShownProgress(holder, window);
    holder->restoring = true;
    FormatRestoreProgress(holder, window);
}

// True when state.dat still holds a request that has not ended; false too
// when it cannot be read.
bool RestorePending()
{
    RestoresDb restores;
    std::vector<std::int64_t> open;
    return restores.IsOpen() && restores.GetOpenRestores(open) && !open.empty();
}

void ForgetCurrentHolder(const RestoreProgressHolder* holder) REQUIRES(RestoreProgressLock())
{
    if (currentHolder.lock().get() == holder)
        currentHolder.reset();
}

// Counts a code 52 against the awaited restores; true when the dialog is to
// close, which makes it no longer current in the same step, so that a
// restore announced meanwhile opens a new dialog rather than joining this
// one. The last awaited restore keeps the dialog while requestOpen says
// that state.dat still queues requests.
bool EndAwaitedRestore(RestoreProgressHolder* holder, bool requestOpen) EXCLUDES(RestoreProgressLock())
{
    MutexLock lock(RestoreProgressLock());
    if (holder->awaited == 1 && requestOpen)
        return false;
    if (holder->awaited > 0)
        --holder->awaited;
    if (holder->awaited != 0)
        return false;
    ForgetCurrentHolder(holder);
    return true;
}

void UpdateRestoreProgress(RestoreProgressHolder* holder, Dialog* window, const PipeMessage& message)
{
    switch (message.code) {
    case PipeMessageCode::RestoreStart:
        ResetRestoreProgress(holder, window);
        break;
    case PipeMessageCode::RestoreStop: {
        // state.dat is read before the lock, which the pipe thread takes.
        const bool close = EndAwaitedRestore(holder, RestorePending());
        if (message.value != 0) {
            const wxString text = GetStatusDescription(message.value) + " (" + GetStatusText(message.value) + ")";
            MessageBoxW(window, text.ToStdWstring().c_str(), BrandingText(TextId::RestoreFailed).c_str(), MB_ICONERROR);
        }
        ResetRestoreProgress(holder, window);
        if (close)
            SendNotifyMessageW(window, WM_RESTORE_CLOSE, 0, 0);
        break;
    }
    case PipeMessageCode::RestoringFile:
        // The rate starts with the first file, not with the preparation.
        if (holder->restoring) {
            holder->restoring = false;
            StatusModelOfShell().ClearRestoreMeter();
        }
        break;
    default:
        break;
    }
}

void OnRestoreProgressTick(RestoreProgressHolder* holder, Dialog* window)
{
    StatusModelOfShell().AddEmptySamples();
    ++ticks;
    const std::uint64_t elapsed = std::uint64_t(ticks) * TickMilliseconds;
    if (elapsed % 1000 == 0)
        recentRestoreRate = RestoreRate(RecentRateWindow);
    if (elapsed % 10000 == 0)
        averageRestoreRate = RestoreRate(AverageRateWindow);
    FormatRestoreProgress(holder, window);
}


// The dialog's thread: its loop runs on the host's GUI thread. It owns the
// holder, and from its creation to its end a module reference, so that the
// module stays while the thread waits for its Begin.
class RestoreProgressDialogThread : public WindowThread {
public:
    explicit RestoreProgressDialogThread(std::shared_ptr<RestoreProgressHolder> holder) : holder(std::move(holder)) {}

    bool Begin() override
    {
        window = CreateDialogParamW(restoreProgressDialogTemplate, nullptr, RestoreProgressDialogProc,
                                    reinterpret_cast<LPARAM>(holder.get()));
        if (!window) {
            ReleaseShellModuleReference();
            return false;
        }
        created = GetTickCount64();
        holder->dialog = window;
        SetWindowTextW(window, BrandingText(TextId::RestoringFiles).c_str());
        return true;
    }

    void Dispatch(const MSG& message) override
    {
        // A clone posted before the window went would be lost with it.
        if (message.message == WM_RESTORE_PIPE_MESSAGE && !IsWindow(message.window)) {
            delete reinterpret_cast<PipeMessageBase*>(message.lParam);
            return;
        }
        DispatchMessageW(&message);
        if (!shown && GetTickCount64() - created >= FirstShowDelay && IsWindow(window)) {
            ShowWindow(window, SW_SHOW);
            shown = true;
        }
    }

    void End() override
    {
        ReleaseShellModuleReference();
        CoFreeUnusedLibraries();
    }

private:
    const std::shared_ptr<RestoreProgressHolder> holder;
    Dialog* window = nullptr;
    ULONGLONG created = 0;
    bool shown = false;
};

// Null without a desktop that runs window threads: nothing could show the
// dialog, nor close it, and the restores run without one.
std::shared_ptr<RestoreProgressHolder> OpenRestoreProgressDialog()
{
    auto holder = std::make_shared<RestoreProgressHolder>();
    StatusModelOfShell();
    if (!CreateWindowThread(std::make_unique<RestoreProgressDialogThread>(holder)))
        return nullptr;
    AddShellModuleReference();
    return holder;
}

} // namespace

const DialogTemplate restoreProgressDialogTemplate{
    IDD_RESTORE_PROGRESS,
    240,
    81,
    {
        {IDC_CLOSE_PROGRESS, DialogControlKind::DefaultButton, 128, 60, 50, 14, L"C&lose"},
        {IDCANCEL, DialogControlKind::Button, 183, 60, 50, 14, L"&Cancel"},
        {IDC_RESTORE_PROGRESS_BAR, DialogControlKind::ProgressBar, 7, 38, 226, 14},
        {IDC_RESTORING_FILE, DialogControlKind::Static, 7, 27, 153, 8},
        {IDC_RESTORE_TIME_LEFT, DialogControlKind::Static, 7, 66, 118, 8},
        {IDC_RESTORE_RATE, DialogControlKind::Static, 194, 28, 39, 8},
        {IDC_RESTORE_ICON, DialogControlKind::Icon, 110, 7, 20, 20},
    },
    true};

Mutex& RestoreProgressLock()
{
    static Mutex lock;
    return lock;
}

void ShowRestoreProgressDialog()
{
    MutexLock lock(RestoreProgressLock());
    std::shared_ptr<RestoreProgressHolder> holder = currentHolder.lock();
    if (!holder) {
        holder = OpenRestoreProgressDialog();
        currentHolder = holder;
    }
    if (holder)
        ++holder->awaited;
}

std::shared_ptr<RestoreProgressHolder> CurrentRestoreProgressHolder()
{
    MutexLock lock(RestoreProgressLock());
    return currentHolder.lock();
}

void HandleShellPipeMessage(const PipeMessageBase& message)
{
    ClientStatusModel& model = StatusModelOfShell();
    if (message.kind == PipeMessageKind::Plain)
        model.Apply(static_cast<const PipeMessage&>(message));
    else if (message.kind == PipeMessageKind::State)
        model.ApplyStateMessage(static_cast<const StatePipeMessage&>(message));
    // Should this be the last owner, the holder goes here: it owns nothing
    // but its texts.
    const std::shared_ptr<RestoreProgressHolder> holder = CurrentRestoreProgressHolder();
    Dialog* window = holder ? holder->dialog.load() : nullptr;
    if (!window)
        return;
    std::unique_ptr<PipeMessageBase> clone = message.Clone();
    if (SendNotifyMessageW(window, WM_RESTORE_PIPE_MESSAGE, 0, reinterpret_cast<LPARAM>(clone.get())))
        clone.release();
}

std::intptr_t RestoreProgressDialogProc(Dialog* window, std::uint32_t message, std::uint64_t wParam,
                                        std::int64_t lParam)
{
    // The window thread owns the holder and outlives the window.
    if (message == WM_INITDIALOG)
        window->userData = reinterpret_cast<RestoreProgressHolder*>(lParam);
    auto* holder = static_cast<RestoreProgressHolder*>(window->userData);
    std::intptr_t handled = TRUE;
    switch (message) {
    case WM_INITDIALOG:
        SetTimer(window, TickTimer, TickMilliseconds);
        SendDlgItemMessageW(window, IDC_RESTORE_PROGRESS_BAR, PBM_SETRANGE32, 0, RestoreProgressRange);
        break;
    case WM_TIMER:
        if (wParam == TickTimer)
            OnRestoreProgressTick(holder, window);
        break;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) {
            SendShellPipeMessage(std::make_unique<PipeMessage>(PipeMessageCode::RestoreStop));
            DestroyWindow(window);
        } else if (LOWORD(wParam) == IDC_CLOSE_PROGRESS) {
            DestroyWindow(window);
        } else {
            handled = FALSE;
        }
        break;
    case WM_CLOSE:
    case WM_RESTORE_CLOSE:
        DestroyWindow(window);
        break;
    case WM_RESTORE_PIPE_MESSAGE: {
        std::unique_ptr<PipeMessageBase> clone(reinterpret_cast<PipeMessageBase*>(lParam));
        if (clone->kind == PipeMessageKind::Plain) {
            UpdateRestoreProgress(holder, window, static_cast<const PipeMessage&>(*clone));
        } else if (clone->kind == PipeMessageKind::State) {
            ClearShownProgress(holder, window);
            FormatRestoreProgress(holder, window);
        }
        break;
    }
    case WM_DESTROY: {
        holder->dialog = nullptr;
        KillTimer(window, TickTimer);
        PostQuitMessage(0);
        MutexLock lock(RestoreProgressLock());
        ForgetCurrentHolder(holder);
        break;
    }
    default:
        handled = FALSE;
        break;
    }
    return handled;
}
