// The interpreter side of proxy auto-configuration scripts: FindProxyForURL
// of a script run by an embedded JavaScript interpreter in this process,
// with a heap of at most 32 MiB. The script gets the standard helpers and no
// I/O but name resolution: dnsResolve, isResolvable, isInNet and
// myIpAddress ask the socket layer's resolver.
//
// Only the proxy script helper program (tools/proxy_script_host.cpp) runs
// it; the service reaches it through RunProxyScript (proxy_script.h), which
// gives each script a process of its own.
#pragma once

#include <wx/string.h>

#include <string>

// result: the text FindProxyForURL returned. False with error describing why
// (the script failed, did not define the function, returned something that
// is not text, or ran out of memory). url and host are UTF-8.
bool EvaluateProxyScript(const std::string& script, const std::string& url, const std::string& host,
                         wxString& result, wxString& error);
