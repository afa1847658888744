#include "client/desktop/wx_window_backend.h"

#include "client/desktop/prompter.h"
#include "client/desktop/wx_dialog_box.h"
#include "platform/gdi/dialog_box.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/message_box.h"
#include "platform/gdi/window_backend.h"

#include <wx/app.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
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

DWORD SystemColour(int index)
{
    if (index != COLOR_MENU)
        return 0;
    const wxColour colour = wxSystemSettings::GetColour(wxSYS_COLOUR_MENU);
    return RGB(colour.Red(), colour.Green(), colour.Blue());
}

bool DecodeImage(const void* data, std::size_t size, int width, int height, std::uint32_t* pixels)
{
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxMemoryInputStream stream(data, size);
    wxLogNull quiet;
    wxImage image(stream, wxBITMAP_TYPE_ANY);
    if (!image.IsOk())
        return false;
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

// A handle given by a module is checked against our windows (a modeless
// dialog's or a top-level one) before it is used; null when it is none.
wxWindow* OwnWindow(void* window)
{
    if (wxWindow* dialog = FindWxDialogWindow(window))
        return dialog;
    for (wxWindow* topLevel : wxTopLevelWindows) {
        if (static_cast<void*>(topLevel) == window)
            return topLevel;
    }
    return nullptr;
}

std::int64_t SendWindowMessage(void* window, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam)
{
    auto* target = dynamic_cast<WindowMessageTarget*>(OwnWindow(window));
    return target ? target->OnWindowMessage(message, wParam, lParam) : 0;
}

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
    if (!timer) {
        timer = std::make_unique<wxTimer>();
        timer->Bind(wxEVT_TIMER, [function](wxTimerEvent&) { function(); });
    }
    timer->StartOnce(int(std::max(milliseconds, 1u)));
}

int ShowMessageBox(void* parent, const wchar_t* text, const wchar_t* caption, unsigned type)
{
    long style = wxCENTRE;
    switch (type & 0xF) {
    case MB_YESNOCANCEL:
        style |= wxYES_NO | wxCANCEL;
        break;
    default:
        style |= wxOK;
        break;
    }
    switch (type & 0xF0) {
    case MB_ICONERROR:
        style |= wxICON_ERROR;
        break;
    case MB_ICONQUESTION:
        style |= wxICON_QUESTION;
        break;
    case MB_ICONWARNING:
        style |= wxICON_WARNING;
        break;
    default:
        break;
    }
    switch (ShowMessage(OwnWindow(parent), text, caption, style)) {
    case wxID_YES:
        return IDYES;
    case wxID_NO:
        return IDNO;
    case wxID_CANCEL:
        return IDCANCEL;
    default:
        return IDOK;
    }
}

const WindowBackend wxWindowBackend{SystemMetric,    SystemColour, DecodeImage,          SendWindowMessage,
                                    RunWxDialog,     CallOnGuiThread, CallLater, DrawWxModelessDialog,
                                    ShowMessageBox};

} // namespace

void InstallWxWindowBackend()
{
    InstallWindowBackend(&wxWindowBackend);
}
