// The users' sessions as logind knows them (sd-login), for the service's
// per-session work. A session is named by its number, as logind's notices
// give it (logind_events.h); sessions with other names (a display
// manager's greeter) are passed over. Without logind there are none.
//
// Thread-safety: every call is safe from any thread.
#pragma once

#include "platform/base/win_types.h"

#include <string>
#include <vector>

struct UserSession {
    DWORD userId = 0;
    std::string display; // the X display, empty when the session has none
};

// The numbers of the sessions present; FALSE with the last error when
// logind cannot be asked.
BOOL EnumerateUserSessions(std::vector<DWORD>& sessions);

// The user and display of session sessionId; FALSE with
// ERROR_INVALID_PARAMETER for a session that is not present.
BOOL GetUserSession(DWORD sessionId, UserSession& session);
