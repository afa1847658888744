// Proxy auto-configuration scripts as the service runs them: each in a
// process of its own, the proxy script helper program (proxy_script_host),
// which runs FindProxyForURL in an embedded JavaScript interpreter
// (proxy_script_evaluation.h). The script has no I/O but name resolution.
//
// The helper is found beside the running program and started only when it
// passes the trust rules of module files: owned by root (or the test root's
// owner) and writable by nobody else. It runs with at most ten seconds of
// CPU time over the time limit and 512 MiB of address space, and it is
// killed at the time limit (or when the calling thread is asked to stop), so
// that a script that never ends costs nothing once the call returns, and the
// next script runs as if it had never been. A service running as root runs
// it as the account "<product>-proxy" that the set-up makes, or else as
// "nobody", with no capabilities and no_new_privs, and the helper limits
// itself to the system calls of a computation and a name look-up
// (platform/process/syscall_filter.h).
//
// Thread-safety: safe from any thread; each call has its own process.
#pragma once

#include <wx/string.h>

#include <string>

constexpr unsigned long ProxyScriptTimeLimit = 10000;

// The file name of the helper program beside the service's programs.
constexpr const wchar_t* ProxyScriptHostName = L"proxy_script_host";

// result: the text FindProxyForURL returned. False with error describing
// why (the script failed, did not define the function, returned something
// that is not text, ran out of time or memory, or the helper could not run).
bool RunProxyScript(const std::string& script, const wxString& url, const wxString& host, wxString& result,
                    wxString& error, unsigned long timeLimit = ProxyScriptTimeLimit);
