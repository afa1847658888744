// The record of the two settings sections that hold the shares' credentials,
// made for the operation at hand and deleted after it.
#pragma once

#include "runtime/settings/settings_section.h"

#include <wx/string.h>

class NetworkShareCredentials {
public:
    // Opens "network_user" (machine scope) and "network_auth" (protected for
    // the calling account).
    NetworkShareCredentials();
    NetworkShareCredentials(const NetworkShareCredentials&) = delete;
    NetworkShareCredentials& operator=(const NetworkShareCredentials&) = delete;

    // One REG_SZ per share: value name the share path, text the user name.
    SettingsSection& GetUserSection() { return userSection; }
    // One protected text per share: value name the share path, the password.
    SettingsSection& GetPasswordSection() { return passwordSection; }

    // A non-empty password is stored protected under the share path; an
    // empty one deletes the stored password. False when the password could
    // not be protected or written (nothing is stored then).
    bool SetPassword(const wxString& password, const wxString& sharePath);

private:
    SettingsSection userSection;
    SettingsSection passwordSection;
};
