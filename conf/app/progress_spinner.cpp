/*
 * Animates a small bitmap from numbered branding icons, with a timer that swaps the frames. The
 * constructor loads the icons and the interval before it creates the control; Start then runs the
 * timer, and StopIdle or StopDone halts it and leaves the matching still icon.
 */
#include "conf/app/progress_spinner.h"

#include "client/desktop/branding_images.h"
#include "runtime/branding/branding_library.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr int SpinnerTimerId = 100;
constexpr int IconSize = 16;
constexpr unsigned IdleIconId = 2300;
constexpr unsigned DoneIconId = 2301;
constexpr unsigned FirstFrameId = 2200;
constexpr unsigned IntervalType = 53;
constexpr unsigned IntervalId = 6001;

wxIcon SpinnerIcon(unsigned id)
{
    return LoadBrandingIcon(id, IconSize, IconSize);
}

int BrandingInterval()
{
    const void* data = nullptr;
    DWORD size = 0;
    // The size must be exactly that of the 32-bit value copied below; anything else falls back to
    // 250 milliseconds.
    if (!GetBrandingLibrary() || !LoadBrandingResource(IntervalType, IntervalId, &data, &size) || size != 4)
        return 250;
    std::int32_t value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

} // namespace

wxBEGIN_EVENT_TABLE(ProgressSpinner, wxStaticBitmap)
    EVT_TIMER(SpinnerTimerId, ProgressSpinner::OnTimer)
wxEND_EVENT_TABLE()

ProgressSpinner::ProgressSpinner(wxWindow* parent)
    : idleIcon(SpinnerIcon(IdleIconId)), doneIcon(SpinnerIcon(DoneIconId))
{
    // Frames must be numbered without gaps: the first id that yields no icon ends the sequence.
    for (unsigned id = FirstFrameId;; ++id) {
        const wxIcon frame = SpinnerIcon(id);
        if (!frame.IsOk())
            break;
        frames.push_back(frame);
    }
    interval = BrandingInterval();
    Create(parent, wxID_ANY, idleIcon);
    timer.SetOwner(this, SpinnerTimerId);
    // Without an idle icon the row keeps its place all the same.
    const wxSize size = idleIcon.IsOk() ? idleIcon.GetSize() : wxSize(IconSize, IconSize);
    SetMinSize(size);
    SetMaxSize(size);
}

void ProgressSpinner::Start()
{
    // A repeated Start leaves a running animation at its current frame.
    if (timer.IsRunning())
        return;
    frameCounter = 0;
    timer.Start(interval, wxTIMER_CONTINUOUS);
}

void ProgressSpinner::StopIdle()
{
    if (timer.IsRunning())
        timer.Stop();
    SetIcon(idleIcon);
}

void ProgressSpinner::StopDone()
{
    if (timer.IsRunning())
        timer.Stop();
    SetIcon(doneIcon);
}

void ProgressSpinner::OnTimer(wxTimerEvent&)
{
    // Counted up before use, so with three frames the ticks show frames 1, 2, 0, and the still
    // icon stays until the first tick.
    ++frameCounter;
    // Without frames the current icon stays.
    if (!frames.empty())
        SetIcon(frames[size_t(frameCounter) % frames.size()]);
}
