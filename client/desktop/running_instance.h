// One desktop program per desktop, for the configuration utility and the
// status application alike. The first start holds the single-instance lock
// and listens on its instance socket (platform/desktop/instance_socket.h):
// a later start's request goes to the program's request handler, window
// messages of other processes to its top-level windows (window_handles.h).
// Both are served on the GUI thread as soon as the socket is readable (the
// GUI loop watches it: nothing wakes the program while nobody calls), so a
// window handles a message as it handles any event; modal loops keep
// serving them.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "platform/desktop/instance_socket.h"

#include <wx/evtloopsrc.h>
#include <wx/snglinst.h>

#include <functional>
#include <memory>
#include <string>

class RunningInstance : private InstanceRequestHandler, private wxEventLoopSourceHandler {
public:
    // onRequest: what a later start's text does.
    explicit RunningInstance(std::function<void(const std::string&)> onRequest);
    ~RunningInstance() override;

    // Takes the lock named after applicationName for this desktop. False
    // when another start holds it. The first start also listens on the
    // socket of executableName (the process's name, "<program>.exe").
    bool Create(const wxString& applicationName, const wxString& executableName);
    // Gives the lock up and stops listening.
    void Release();

private:
    void OnReadWaiting() override;
    void OnWriteWaiting() override {}
    void OnExceptionWaiting() override {}

    void OnText(const std::string& text) override;
    std::vector<std::uint32_t> OnEnumerateWindows() override;
    std::int64_t OnWindowMessage(std::uint32_t window, std::uint32_t message, std::uint64_t wParam,
                                 std::int64_t lParam) override;
    void OnRefused(DWORD processId, DWORD userId) override;

    std::function<void(const std::string&)> onRequest;
    std::unique_ptr<wxSingleInstanceChecker> lock;
    InstanceListener listener;
    std::unique_ptr<wxEventLoopSource> watch;
};

// Hands text to the running start of executableName on this desktop: a
// later start's side. False when none listens.
bool SendToRunningInstance(const wxString& executableName, const std::string& text);
