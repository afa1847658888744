// Which of the optional proxy lookups the service can make: the computer's
// default proxy settings (proxy type 2) and proxy scripts, found by
// detection or at an address (types 3 and 4). The proxy dialog offers only
// the types whose lookup is there. The service's proxy layer makes both on
// this platform (net/proxy/win_http.h), so both are there unless switched
// off, as tests do to see the dialog on a system without them.
//
// Thread-safety: on the GUI thread only.
#pragma once

struct ProxyLookups {
    bool defaultConfiguration = true;
    bool proxyForUrl = true;
};

ProxyLookups& GetProxyLookups();
