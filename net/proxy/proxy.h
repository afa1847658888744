// Proxy discovery and selection: before the service connects to a server
// it asks FindProxy whether to go through an HTTP proxy and which one,
// following the proxy mode of the options (none, a manual list, the
// computer's default settings, automatic detection, or a proxy
// auto-configuration script). Answers are kept per destination in the
// process-wide proxy cache until the proxy options change or a connection
// through a remembered proxy fails. The connection layer of the socket
// protocol, the API requests and the update download use it.
//
// Automatic detection runs only in mode 3; a script runs only in mode 4
// with an address. Both go through the WinHTTP stand-in (win_http.h);
// scripts run in a helper process with CPU, memory and time limits, with no
// I/O but name resolution (proxy_script.h). A connection through a proxy is
// a CONNECT tunnel (proxy_tunnel.h).
//
// Thread-safety: FindProxy and ClearProxyCache are safe from any thread.
#pragma once

#include "net/proxy/find_proxy.h"
#include "net/proxy/parse_proxy_list.h"
#include "net/proxy/proxy_cache.h"
#include "net/proxy/proxy_script.h"
#include "net/proxy/proxy_tunnel.h"
#include "net/proxy/win_http.h"
