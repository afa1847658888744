// Peers for the HTTP client tests: http_test_server.py in its scripted and
// authenticating modes (plain or TLS), what it logged of each request, and
// an output stream that collects a reply body.
#pragma once

#include "tests/net/tls_peers.h"
#include "tests/support/test_sources.h"

#include <wx/stream.h>

#include <cstdio>
#include <string>
#include <vector>

namespace http_peers {

struct Reply {
    std::vector<std::string> pieces; // sent one by one, with a pause between
    bool close = false;              // the server closes after the reply
};

// A JSON string; bytes above 127 stand for themselves (the script sends
// the text as Latin-1).
inline std::string Json(const std::string& bytes)
{
    std::string json = "\"";
    for (const unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            json += '\\';
            json += char(c);
        } else if (c < 32 || c > 126) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            json += escaped;
        } else {
            json += char(c);
        }
    }
    return json + "\"";
}

inline std::string ServerScript()
{
    return TestSourcePath("net/http_test_server.py");
}

inline std::vector<std::string> WithTls(std::vector<std::string> arguments, const std::string& certificate)
{
    const tls_peers::Certificates& files = tls_peers::Certificates::Get();
    arguments.insert(arguments.end(),
                     {"--tls", "--cert", files.File(certificate + ".pem"), "--key", files.File(certificate + ".key")});
    return arguments;
}

// Answers the requests in order with replies; with a certificate name of
// the test authority ("server" is localhost), over TLS.
inline std::vector<std::string> ScriptServer(const std::vector<Reply>& replies, const std::string& certificate = "")
{
    std::string json = "[";
    for (const Reply& reply : replies) {
        json += json.size() > 1 ? ", {\"pieces\": [" : "{\"pieces\": [";
        for (size_t index = 0; index < reply.pieces.size(); ++index)
            json += (index ? ", " : "") + Json(reply.pieces[index]);
        json += std::string("], \"close\": ") + (reply.close ? "true" : "false") + "}";
    }
    json += "]";
    std::vector<std::string> arguments{"python3", ServerScript(), "script", "--replies", json};
    return certificate.empty() ? arguments : WithTls(arguments, certificate);
}

// Asks for the credentials with scheme "basic", "digest", "ntlm" or
// "negotiate" and answers "welcome" once they are right.
inline std::vector<std::string> AuthServer(const std::string& scheme, const std::string& user,
                                           const std::string& password, const std::string& domain = "")
{
    return {"python3",   ServerScript(), "auth",     "--scheme", scheme,      "--user",
            user,        "--password",   password,   "--domain", domain};
}

struct SeenRequest {
    int connection = 0;
    std::string head; // the request head, lines ended by "\r\n", without the empty line
};

// Waits until the server logged request number (from 1) and returns it.
inline SeenRequest WaitForRequest(tls_peers::PeerProcess& server, int number)
{
    SeenRequest request;
    // The line may come in pieces: a line break of an earlier line does
    // not end it.
    std::string line;
    if (!server.WaitForLine("REQUEST " + std::to_string(number) + " ", line))
        return request;
    request.connection = std::atoi(line.c_str());
    const size_t quote = line.find('"');
    for (size_t position = quote + 1; position < line.size() && line[position] != '"'; ++position) {
        if (line[position] != '\\') {
            request.head += line[position];
            continue;
        }
        const char escaped = line[++position];
        if (escaped == 'r')
            request.head += '\r';
        else if (escaped == 'n')
            request.head += '\n';
        else if (escaped == 't')
            request.head += '\t';
        else if (escaped == 'u') {
            request.head += char(std::stoi(line.substr(position + 1, 4), nullptr, 16));
            position += 4;
        } else
            request.head += escaped;
    }
    return request;
}

// Requests the server has logged so far.
inline int RequestCount(const tls_peers::PeerProcess& server)
{
    int count = 0;
    const std::string output = server.Output();
    for (size_t at = output.find("REQUEST "); at != std::string::npos; at = output.find("REQUEST ", at + 1))
        ++count;
    return count;
}

// Collects the bytes written to it; with a limit, refuses the write that
// would go past it.
class BodyStream : public wxOutputStream {
public:
    explicit BodyStream(size_t limit = std::string::npos) : limit(limit) {}

    std::string text;

protected:
    size_t OnSysWrite(const void* buffer, size_t size) override
    {
        if (limit != std::string::npos && text.size() + size > limit) {
            m_lasterror = wxSTREAM_WRITE_ERROR;
            return 0;
        }
        text.append(static_cast<const char*>(buffer), size);
        return size;
    }

private:
    size_t limit;
};

} // namespace http_peers
