// Proxy auto-configuration scripts: FindProxyForURL(url, host) of a script
// run by an embedded JavaScript interpreter that offers the script no I/O
// besides the standard helpers; dnsResolve, isResolvable, isInNet and
// myIpAddress ask the name resolver of the socket layer.
//
// A script gets a heap of at most 32 MiB and runs on a thread of its own.
// The caller waits at most the time limit (and no longer once its own
// thread is asked to stop); a script still running then is abandoned to
// finish on its thread, and while four such scripts run no new one starts.
//
// Thread-safety: safe from any thread; each evaluation has its own
// interpreter.
#pragma once

#include <wx/string.h>

#include <string>

constexpr unsigned long ProxyScriptTimeLimit = 10000;

// result: the text FindProxyForURL returned. False with error describing
// why (the script failed, did not define the function, returned something
// that is not text, or ran out of time or memory).
bool RunProxyScript(const std::string& script, const wxString& url, const wxString& host, wxString& result,
                    wxString& error, unsigned long timeLimit = ProxyScriptTimeLimit);
