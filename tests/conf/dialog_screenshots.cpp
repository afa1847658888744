#include "tests/conf/dialog_screenshots.h"

#include "conf/app/add_share_dialog.h"
#include "conf/app/encryption_dialog.h"
#include "conf/app/error_dialog.h"
#include "conf/app/login_dialog.h"
#include "conf/app/proxy_dialog.h"
#include "conf/app/tavro_configuration.h"
#include "conf/panels/restore_verification.h"
#include "conf/panels/wait_for_restore_dlg.h"
#include "client/pipe/pipe_events.h"

#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>

#include <memory>

bool SaveShown(wxDialog* dialog, const wxString& path, const ScreenshotSaver& save)
{
    // Shown without a modal loop: the picture is all that is wanted.
    dialog->Show();
    const bool saved = save(dialog, path);
    dialog->Destroy();
    return saved;
}

namespace {

// Part-way through a restore, as the service's progress events left it.
wxDialog* RestoreUnderWay(wxWindow* parent)
{
    auto* dialog = new WaitForRestoreDlg(parent, *GetConfigurationApp().GetPipeThread(), 1, "Verify",
                                         "Restoring files to verify");
    PipeMessage file(PipeMessageCode::RestoringFile);
    file.text = "C:\\Users\\ann\\Documents\\letters\\harbour.jpg";
    for (const PipeMessage& message : {PipeMessage(PipeMessageCode::RestoreTotal, std::int64_t(6000000000)),
                                       PipeMessage(PipeMessageCode::RestoreProgress, std::int64_t(2500000000)),
                                       file}) {
        wxPipeMessageEvent event(&message);
        dialog->ProcessWindowEvent(event);
    }
    return dialog;
}

// A message box laid out as the toolkit-independent box lays it out, which
// unlike the native one is a window of ours to show without a modal loop.
class ShownMessage : public wxGenericMessageDialog {
public:
    ShownMessage(wxWindow* parent, const wxString& message, const wxString& caption, long style)
        : wxGenericMessageDialog(parent, message, caption, style)
    {
        DoCreateMsgdialog();
    }
};

} // namespace

bool SaveDialogScreenshots(wxWindow* parent, const wxString& folder, const ScreenshotSaver& save)
{
    const auto path = [&](const char* name) { return folder + "/dialog-" + name + ".png"; };
    bool saved = SaveShown(new LoginDialog(parent), path("login"), save);
    saved = SaveShown(new EncryptionDialog(parent, SenderTo(GetConfigurationApp()), false), path("encryption"), save) && saved;
    saved = SaveShown(new EncryptionDialog(parent, SenderTo(GetConfigurationApp()), true), path("encryption-key-missing"), save) && saved;
    saved = SaveShown(new ProxyDialog(parent, SenderTo(GetConfigurationApp())), path("proxy"), save) && saved;
    saved = SaveShown(new ErrorDialog(parent, SenderTo(GetConfigurationApp()), std::int32_t(0x80000001)), path("error"), save) && saved;
    // The service not running, as a configured client's start says it.
    saved = SaveShown(new ErrorDialog(parent, SenderTo(GetConfigurationApp()), std::int32_t(0xFF000003)), path("error-service-not-running"), save) &&
            saved;
    saved = SaveShown(new AddShareDialog(parent, wxString()), path("network-share"), save) && saved;
    saved = SaveShown(RestoreUnderWay(parent), path("wait-for-restore"), save) && saved;
    saved = SaveShown(new ShownMessage(parent, FormatRestoreVerifyReport(1204, 1, 2), "Verify", wxOK | wxICON_HAND),
                      path("verify-report"), save) &&
            saved;
    return saved;
}
