#include "net/proxy/proxy_script_request.h"

#include <charconv>

namespace {

void AppendField(std::string& request, const std::string& field)
{
    request += std::to_string(field.size()) + "\n" + field;
}

bool TakeField(const std::string& request, size_t& position, std::string& field)
{
    const size_t lineEnd = request.find('\n', position);
    if (lineEnd == std::string::npos)
        return false;
    size_t length = 0;
    const auto [end, error] = std::from_chars(request.data() + position, request.data() + lineEnd, length);
    if (error != std::errc() || end != request.data() + lineEnd || length > request.size() - lineEnd - 1)
        return false;
    field = request.substr(lineEnd + 1, length);
    position = lineEnd + 1 + length;
    return true;
}

} // namespace

std::string EncodeProxyScriptRequest(const std::string& script, const std::string& url, const std::string& host)
{
    std::string request;
    AppendField(request, script);
    AppendField(request, url);
    AppendField(request, host);
    return request;
}

bool DecodeProxyScriptRequest(const std::string& request, std::string& script, std::string& url, std::string& host)
{
    size_t position = 0;
    return TakeField(request, position, script) && TakeField(request, position, url) &&
           TakeField(request, position, host) && position == request.size();
}
