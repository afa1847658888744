/*
 * Reads the present sessions from logind and looks up the user and display of one of them.
 * Sessions travel between the two calls as plain numbers, so only names that are decimal numbers
 * fitting a DWORD are listed.
 */
#include "platform/services/user_sessions.h"

#include "platform/base/last_error.h"

#include <systemd/sd-login.h>

#include <cerrno>
#include <cstdlib>

namespace {

// The first character must be a digit because strtoul would also take blanks and a sign. "c1" and
// "12a" are refused, 4294967295 passes and 4294967296 does not.
bool SessionNumber(const char* name, DWORD& number)
{
    if (!name || *name < '0' || *name > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(name, &end, 10);
    if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFul)
        return false;
    number = DWORD(value);
    return true;
}

} // namespace

BOOL EnumerateUserSessions(std::vector<DWORD>& sessions)
{
    sessions.clear();
    char** names = nullptr;
    const int count = sd_get_sessions(&names);
    // No session folder: logind does not run here.
    if (count == -ENOENT)
        return TRUE;
    if (count < 0) {
        SetLastError(ErrorFromErrno(-count));
        return FALSE;
    }
    // The caller of sd_get_sessions owns the array and each name in it, so skipped names are freed
    // as well.
    for (int i = 0; i < count; ++i) {
        DWORD number = 0;
        if (SessionNumber(names[i], number))
            sessions.push_back(number);
        std::free(names[i]);
    }
    std::free(names);
    return TRUE;
}

BOOL GetUserSession(DWORD sessionId, UserSession& session)
{
    session = UserSession();
    const std::string name = std::to_string(sessionId);
    uid_t userId = 0;
    // Any failure, a missing logind included, gives the same error. The session then holds userId
    // 0, which is also root's number, so the result must be checked first.
    if (sd_session_get_uid(name.c_str(), &userId) < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    session.userId = DWORD(userId);
    char* display = nullptr;
    // A session without a display is no failure; the text just stays empty.
    if (sd_session_get_display(name.c_str(), &display) >= 0 && display)
        session.display = display;
    std::free(display);
    return TRUE;
}
