/*
 * Supplies the table of functions through which loaded modules reach the toolkit: metrics,
 * colours, image decoding, messages, timers and dialogs. InstallWxWindowBackend registers the
 * constant table, and later calls arrive through its pointers. Handles coming from modules are
 * resolved by FindOwnWindow, which compares them with known windows before anything is called on
 * them.
 */
#include "client/desktop/wx_window_backend.h"

#include "client/desktop/wx_common_dialogs.h"
#include "client/desktop/wx_dialog_box.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/window_backend.h"

#include <wx/app.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/settings.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <map>
#include <memory>

namespace {

// The toolkit draws menu checks and small icons at 16 pixels.
constexpr int SmallImageSize = 16;

int SystemMetric(int index)
{
    switch (index) {
    case SM_CXMENUCHECK:
    case SM_CYMENUCHECK:
    case SM_CXSMICON:
    case SM_CYSMICON:
        return SmallImageSize;
    default:
        return 0;
    }
}

// RGB puts red in the lowest byte and blue in the third, the reverse of the pixels DecodeImage
// writes. Only the menu colour is answered; others read as 0, which is black.
DWORD SystemColour(int index)
{
    if (index != COLOR_MENU)
        return 0;
    const wxColour colour = wxSystemSettings::GetColour(wxSYS_COLOUR_MENU);
    return RGB(colour.Red(), colour.Green(), colour.Blue());
}

// Writes width * height pixels, row by row, as 0xAARRGGBB with colours not multiplied by alpha: an
// opaque 12 34 56 becomes 0xFF123456. The caller provides the room. On false nothing has been
// written.
bool DecodeImage(const void* data, std::size_t size, int width, int height, std::uint32_t* pixels)
{
    // The handler list is global to the toolkit, so PNG is added only when absent; the list then
    // owns the handler.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxMemoryInputStream stream(data, size);
    // Silences the toolkit's log until the function returns, so that data which is no image gives
    // false and no error message.
    wxLogNull quiet;
    wxImage image(stream, wxBITMAP_TYPE_ANY);
    if (!image.IsOk())
        return false;
    // InitAlpha turns masked pixels into transparent ones; without it the mask colour would come
    // out opaque, since only alpha is read below.
    if (image.HasMask() && !image.HasAlpha())
        image.InitAlpha();
    if (image.GetWidth() != width || image.GetHeight() != height)
        image.Rescale(width, height, wxIMAGE_QUALITY_HIGH);
    const unsigned char* rgb = image.GetData();
    const unsigned char* alpha = image.HasAlpha() ? image.GetAlpha() : nullptr;
    for (int index = 0; index < width * height; ++index) {
        const std::uint32_t a = alpha ? alpha[index] : 0xFF;
        pixels[index] = a << 24 | std::uint32_t(rgb[3 * index]) << 16 | std::uint32_t(rgb[3 * index + 1]) << 8 |
                        rgb[3 * index + 2];
    }
    return true;
}

std::int64_t SendWindowMessage(void* window, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam)
{
    // The cast finds windows that also implement WindowMessageTarget; an unknown handle or another
    // window answers 0.
    auto* target = dynamic_cast<WindowMessageTarget*>(FindOwnWindow(window));
    return target ? target->OnWindowMessage(message, wParam, lParam) : 0;
}

// The call is queued for the event loop even when made on the GUI thread, so it does not run
// before this returns. Without an application object it is dropped.
void CallOnGuiThread(void (*function)())
{
    if (wxTheApp)
        wxTheApp->CallAfter([function] { function(); });
}

// One timer per function asked for: each loaded module drains its own
// window threads. Never destroyed: a timer must not outlive the toolkit,
// which ends before the program's statics.
void CallLater(void (*function)(), unsigned milliseconds)
{
    static auto* timers = new std::map<void (*)(), std::unique_ptr<wxTimer>>;
    std::unique_ptr<wxTimer>& timer = (*timers)[function];
    // The function is bound once, when its timer is made; later requests only restart that timer.
    if (!timer) {
        timer = std::make_unique<wxTimer>();
        timer->Bind(wxEVT_TIMER, [function](wxTimerEvent&) { function(); });
    }
    // Starting a running timer begins its wait again, so several requests for one function lead to
    // a single call, timed from the last. A delay of 0 is raised to 1.
    timer->StartOnce(int(std::max(milliseconds, 1u)));
}

const WindowBackend wxWindowBackend{.systemMetric = SystemMetric,
                                    .systemColour = SystemColour,
                                    .decodeImage = DecodeImage,
                                    .sendMessage = SendWindowMessage,
                                    .runDialog = RunWxDialog,
                                    .callOnGuiThread = CallOnGuiThread,
                                    .callLater = CallLater,
                                    .dialogWindow = DrawWxModelessDialog,
                                    .messageBox = ShowWxMessageBox,
                                    .chooseFolder = ChooseWxFolder,
                                    .chooseSaveFile = ChooseWxSaveFile};

} // namespace

void InstallWxWindowBackend()
{
    InstallWindowBackend(&wxWindowBackend);
}

// A handle given by a module is checked against our windows before it is
// used.
wxWindow* FindOwnWindow(void* handle)
{
    // A modeless dialog's handle is the address of its Dialog, not of a window, so it is looked up
    // in that map first. Other handles must be the address of the window as a wxWindow pointer.
    if (wxWindow* dialog = FindWxDialogWindow(handle))
        return dialog;
    for (wxWindow* topLevel : wxTopLevelWindows) {
        if (static_cast<void*>(topLevel) == handle)
            return topLevel;
    }
    return nullptr;
}
