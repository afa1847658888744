#include "tests/conf/dialog_screenshots.h"

#include "conf/app/add_share_dialog.h"
#include "conf/app/encryption_dialog.h"
#include "conf/app/error_dialog.h"
#include "conf/app/login_dialog.h"
#include "conf/app/proxy_dialog.h"

#include <memory>

bool SaveShown(wxDialog* dialog, const wxString& path, const ScreenshotSaver& save)
{
    // Shown without a modal loop: the picture is all that is wanted.
    dialog->Show();
    const bool saved = save(dialog, path);
    dialog->Destroy();
    return saved;
}

bool SaveDialogScreenshots(wxWindow* parent, const wxString& folder, const ScreenshotSaver& save)
{
    const auto path = [&](const char* name) { return folder + "/dialog-" + name + ".png"; };
    bool saved = SaveShown(new LoginDialog(parent), path("login"), save);
    saved = SaveShown(new EncryptionDialog(parent, false), path("encryption"), save) && saved;
    saved = SaveShown(new EncryptionDialog(parent, true), path("encryption-key-missing"), save) && saved;
    saved = SaveShown(new ProxyDialog(parent), path("proxy"), save) && saved;
    saved = SaveShown(new ErrorDialog(parent, std::int32_t(0x80000001)), path("error"), save) && saved;
    // The service not running, as a configured client's start says it.
    saved = SaveShown(new ErrorDialog(parent, std::int32_t(0xFF000003)), path("error-service-not-running"), save) &&
            saved;
    saved = SaveShown(new AddShareDialog(parent, wxString()), path("network-share"), save) && saved;
    return saved;
}
