// What RunProxyScript and the proxy script helper program say to each other
// through the helper's standard input and output. The request is the script,
// the URL and the host, each as a decimal length, a line feed and that many
// bytes. The answer is "1" and the text FindProxyForURL returned, or "0" and
// why the script failed, UTF-8 up to the end of the output.
#pragma once

#include <string>

std::string EncodeProxyScriptRequest(const std::string& script, const std::string& url, const std::string& host);
// False for a request that is not three such fields.
bool DecodeProxyScriptRequest(const std::string& request, std::string& script, std::string& url, std::string& host);
