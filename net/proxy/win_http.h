// Stand-in for the WinHTTP proxy calls of proxy discovery.
//
// - The computer's default proxy configuration is the service's proxy
//   environment: http_proxy and https_proxy (also upper case) name the
//   proxy for plain and TLS destinations, no_proxy the hosts that bypass it.
// - A proxy auto-configuration script (at most 1 MiB) is fetched over
//   HTTP(S) with the HTTP client, without a proxy, and its FindProxyForURL
//   runs in a helper process of its own (proxy_script.h).
// - Automatic detection asks DNS only: the script "wpad.dat" of the host
//   "wpad" in each domain of the DNS search list (C:\etc\resolv.conf).
//   There is no DHCP detection.
//
// Texts handed out in WINHTTP_PROXY_INFO (";"-separated entries and bypass
// host names, or null) are released with GlobalFree. The structures are
// those of the optional-function table (runtime/system), which binds no
// WinHTTP on Linux: the stand-in needs the HTTP client above it, so proxy
// discovery calls it directly.
// Errors are left in the calling thread's last error.
//
// Thread-safety: every call is safe from any thread; a session handle is
// used by one thread at a time.
#pragma once

#include "platform/base/win_types.h"
#include "runtime/system/optional_function_types.h"

#include <string>
#include <vector>

using HGLOBAL = void*;

constexpr DWORD WINHTTP_ACCESS_TYPE_NO_PROXY = 1;
constexpr DWORD WINHTTP_ACCESS_TYPE_NAMED_PROXY = 3;

constexpr DWORD WINHTTP_AUTOPROXY_AUTO_DETECT = 0x00000001;
constexpr DWORD WINHTTP_AUTOPROXY_CONFIG_URL = 0x00000002;
constexpr DWORD WINHTTP_AUTO_DETECT_TYPE_DHCP = 0x00000001;
constexpr DWORD WINHTTP_AUTO_DETECT_TYPE_DNS_A = 0x00000002;

constexpr DWORD ERROR_WINHTTP_INVALID_URL = 12005;
constexpr DWORD ERROR_WINHTTP_UNRECOGNIZED_SCHEME = 12006;
constexpr DWORD ERROR_WINHTTP_INCORRECT_HANDLE_TYPE = 12018;
constexpr DWORD ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT = 12166;
constexpr DWORD ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT = 12167;
constexpr DWORD ERROR_WINHTTP_AUTODETECTION_FAILED = 12180;

// A session whose script fetches send agent as their User-Agent. Only
// WINHTTP_ACCESS_TYPE_NO_PROXY is supported.
HINTERNET WinHttpOpen(const wchar_t* agent, DWORD accessType, const wchar_t* proxyName, const wchar_t* proxyBypass,
                      DWORD flags);
BOOL WinHttpCloseHandle(HINTERNET handle);

// The environment's proxies: NAMED_PROXY with "http=host:port;https=..."
// and the bypass list, or NO_PROXY without any. Success sets the last
// error to 0.
BOOL WinHttpGetDefaultProxyConfiguration(WINHTTP_PROXY_INFO* proxyInfo);

// Runs the script of the options (fetched from the address, or found by
// detection) for url. A result that names proxies ("PROXY host:port", in
// order, up to the first "DIRECT") gives NAMED_PROXY with them; one that
// begins with DIRECT gives NO_PROXY.
BOOL WinHttpGetProxyForUrl(HINTERNET session, const wchar_t* url, WINHTTP_AUTOPROXY_OPTIONS* options,
                           WINHTTP_PROXY_INFO* proxyInfo);

HGLOBAL GlobalFree(HGLOBAL memory);

// The addresses automatic detection tries, in order.
std::vector<std::wstring> GetWpadScriptUrls();
