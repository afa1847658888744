#include "client/desktop/wx_window_backend.h"

#include "client/desktop/wx_common_dialogs.h"
#include "client/desktop/wx_dialog_box.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/window_backend.h"

#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/settings.h>
#include <wx/toplevel.h>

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

// Only a window of ours is asked: a handle is checked against the
// top-level windows before it is used.
std::int64_t SendWindowMessage(void* window, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam)
{
    auto* target = dynamic_cast<WindowMessageTarget*>(FindOwnTopLevelWindow(window));
    return target ? target->OnWindowMessage(message, wParam, lParam) : 0;
}

const WindowBackend wxWindowBackend{SystemMetric,    SystemColour,     DecodeImage,     SendWindowMessage,
                                    RunWxDialog,     ShowWxMessageBox, ChooseWxFolder, ChooseWxSaveFile};

} // namespace

wxWindow* FindOwnTopLevelWindow(void* handle)
{
    for (wxWindow* topLevel : wxTopLevelWindows) {
        if (static_cast<void*>(topLevel) == handle)
            return topLevel;
    }
    return nullptr;
}

void InstallWxWindowBackend()
{
    InstallWindowBackend(&wxWindowBackend);
}
