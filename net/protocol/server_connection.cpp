/*
 * Keeps one connection to the data server and one to the client server, each opened when a request
 * first needs it. Connect asks FindProxy for the route and opens the connection directly or
 * through a tunnel; a new data connection then goes through the version exchange before it is
 * handed out. Callers get copies of the held pointers and return them through CloseConnection,
 * which decides whether the object is deleted or only the copy cleared. The host names are worked
 * out beforehand from the options or the branding.
 */
#include "net/protocol/server_connection.h"

#include "net/protocol/data_request.h"
#include "net/protocol/error_reply.h"
#include "net/protocol/server_version.h"
#include "net/proxy/find_proxy.h"
#include "net/proxy/proxy_tunnel.h"
#include "net/reply_codes.h"
#include "net/socket/server_silence.h"
#include "net/socket/ssl_socket_client.h"
#include "runtime/branding/branding_library.h"
#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "runtime/settings/option_keys.h"
#include "runtime/settings/state_keys.h"
#include "runtime/settings/user_info.h"
#include "runtime/threads/stop_utils.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The operator's domain that ends the built host names.
const wchar_t serviceOperatorDomain[] = L"vantorbackup.net";

// Cuts "host:port" at the first ":" and takes the decimal port after it.
void SplitHostOption(const wxString& option, wxString& host, int& port)
{
    // "backup1:8443" gives host "backup1" and port 8443. Without a colon port is left alone, so
    // the caller sets its default first.
    const int colon = option.Find(L':');
    if (colon == wxNOT_FOUND) {
        host = option;
        return;
    }
    host = option.Left(size_t(colon));
    port = std::atoi(option.Mid(size_t(colon) + 1).utf8_str());
}

wxString BuildHostName(const wxString& role)
{
    const wxString prefix = GetProductPrefixText();
    // Without a product prefix the bare role, such as "data", is the host name. With partner 7,
    // prefix "acme" and site "eu" the name is "r7.acme.data.eu." followed by the operator's
    // domain; an empty site drops the "eu." part.
    if (prefix.empty())
        return role;
    wxString name = wxString::Format(L"r%d.%s.%s.", GetPartnerId(), prefix, role);
    const wxString site = GetSite();
    if (!site.empty())
        name += site + L".";
    return name + serviceOperatorDomain;
}

} // namespace

ServerConnection::ServerConnection()
{
    BuildHostNames();
}

ServerConnection::~ServerConnection()
{
    CloseConnections();
}

// Open connections are not touched: they stay with the old hosts until CloseConnections is called.
void ServerConnection::BuildHostNames()
{
    dataHost.clear();
    clientHost.clear();
    dataPort = 443;
    clientPort = 443;
    SplitHostOption(GetTHost(), dataHost, dataPort);
    SplitHostOption(GetBHost(), clientHost, clientPort);
    // Tests the host alone, so an option of ":8443" keeps its port and still gets the built name.
    if (dataHost.empty())
        dataHost = BuildHostName(L"data");
    if (clientHost.empty())
        clientHost = BuildHostName(L"client");
}

void ServerConnection::CloseConnections()
{
    CloseConnection(true, &dataConnection);
    CloseConnection(true, &clientConnection);
}

// A null argument would match an empty field, so CloseConnection tests for null before it asks.
SocketClient** ServerConnection::HeldFieldOf(SocketClient* connection)
{
    if (connection == dataConnection)
        return &dataConnection;
    if (connection == clientConnection)
        return &clientConnection;
    return nullptr;
}

void ServerConnection::CloseConnection(bool forget, SocketClient** connection)
{
    if (!*connection)
        return;
    // Three cases follow. A caller's copy of a held connection is only cleared, or with forget
    // also closed and deleted after the held field is emptied, so that no field points to a
    // deleted object. The held field itself, or a connection that is not held, is closed and
    // deleted whatever forget says.
    SocketClient** held = HeldFieldOf(*connection);
    if (held && held != connection) {
        if (!forget) {
            *connection = nullptr;
            return;
        }
        *held = nullptr;
    }
    try {
        (*connection)->Close();
        delete *connection;
    } catch (...) {
        LogError("Handled exception deleting socket.");
    }
    *connection = nullptr;
}

// On success the caller owns the new client. The pointer is overwritten unread, so it must not
// hold a connection that is still needed.
std::int32_t ServerConnection::OpenConnection(const wxString& host, int port, bool tls, SocketClient** connection)
{
    *connection = tls ? new SSLSocketClient() : new SocketClient();
    if ((*connection)->Connect(std::string(host.utf8_str()), port))
        return ResultCode::Ok;
    // The state and the silence check both need the client, so the failure is worked out before it
    // is closed and deleted. A requested stop outranks either.
    const std::int32_t state = (*connection)->GetState();
    // A stop ends the handshake's wait without closing the connection.
    const std::int32_t failure =
        IsStopRequested() ? CancelCode::User
                          : FailureOrSilence(**connection, TlsFailureResult(state, ResultCode::ConnectFailed));
    (*connection)->Close();
    delete *connection;
    *connection = nullptr;
    return failure;
}

std::int32_t ServerConnection::Connect(const wxString& host, int port, bool tls, SocketClient** connection,
                                       bool retry)
{
    wxString proxyHost;
    std::uint16_t proxyPort = 0;
    bool fromCache = false;
    if (!FindProxy(proxyHost, host, tls, proxyPort, fromCache)) {
        const std::int32_t result = OpenConnection(host, port, tls, connection);
        // The cached answer may be out of date, so the cache is cleared and the route looked up
        // once more. The second call passes retry as true, which limits this to one repetition.
        if (result != ResultCode::Ok && !retry && fromCache) {
            ClearProxyCache();
            return Connect(host, port, tls, connection, true);
        }
        return result;
    }
    if (!tls) {
        LogError("Non-SSL proxies are not supported.");
        return ResultCode::ProxyConnectFailed;
    }
    std::unique_ptr<SocketClient> tunnel;
    const std::int32_t result = OpenProxyTunnel(proxyHost, proxyPort, host, port, tunnel);
    // Only a failure to reach the proxy casts doubt on the cached answer; other results go to the
    // caller with whatever tunnel holds.
    if (result == ResultCode::ProxyConnectFailed && !retry && fromCache) {
        ClearProxyCache();
        return Connect(host, port, tls, connection, true);
    }
    *connection = tunnel.release();
    return result;
}

std::int32_t ServerConnection::GetClientConnection(SocketClient** connection)
{
    // A connection that is no longer up is closed and its field cleared, which ends the loop and
    // leads to a new one.
    while (clientConnection) {
        if (clientConnection->GetState() == SocketStateConnected) {
            *connection = clientConnection;
            return ResultCode::Ok;
        }
        CloseConnection(true, &clientConnection);
    }
    const std::int32_t result = Connect(clientHost, clientPort, true, &clientConnection, false);
    *connection = clientConnection;
    return result;
}

std::int32_t ServerConnection::GetDataConnection(SocketClient** connection)
{
    // Unlike the client connection, a held data connection is handed out without a look at its
    // state; a request that fails on it drops it with forget, and the next call gets here with an
    // empty field.
    if (!dataConnection) {
        serverVersion = -1;
        std::int32_t result = Connect(dataHost, dataPort, true, &dataConnection, false);
        if (result != ResultCode::Ok)
            return result;
        const std::int32_t exchanged = ExchangeProtocolVersion();
        // Connecting again would probably mean another full wait, so a silent server is reported
        // at once.
        if (exchanged == ResultCode::ServerSilent) {
            CloseConnection(true, &dataConnection);
            return exchanged;
        }
        if (exchanged != ResultCode::Ok) {
            // An older server refuses the exchange: it is served without it.
            CloseConnection(true, &dataConnection);
            result = Connect(dataHost, dataPort, true, &dataConnection, false);
            if (result != ResultCode::Ok)
                return result;
        }
    }
    *connection = dataConnection;
    return ResultCode::Ok;
}

// Works on the dataConnection field, which must already be connected. It closes nothing on
// failure; GetDataConnection does that.
std::int32_t ServerConnection::ExchangeProtocolVersion()
{
    static const char request[] = "protocol_version\n1\n";
    // The size less one leaves out the terminating null, so 19 bytes are sent.
    if (!dataConnection->Send(request, sizeof request - 1))
        return FailureOrSilence(*dataConnection, ResultCode::NoReply);
    // The version line and "OK" may come in any number of pieces.
    std::string reply;
    if (!ReceiveLine(*dataConnection, reply))
        return FailureOrSilence(*dataConnection, ResultCode::NoReply);
    const std::size_t lineEnd = reply.find('\n');
    if (reply.size() > 6 && reply.compare(0, 6, "ERROR:") == 0) {
        const wxString line = wxString::FromUTF8(reply.data(), lineEnd);
        const std::int32_t code = ParseErrorReply(line);
        if (code == ResultCode::UnrecognizedResponse)
            LogWarning("protocol_version response not understood: %s", line);
        else
            LogWarning("protocol_version response: 0x%08x", unsigned(code));
        return ResultCode::UnrecognizedResponse;
    }
    std::int64_t version = -1;
    // A version text that cannot be parsed leaves serverVersion at -1 and does not fail the
    // exchange.
    if (ParseVersionText(wxString::FromUTF8(reply.data(), lineEnd), version))
        serverVersion = version;
    // The first receive may have brought more than the version line. From "10.4\nOK\n" lineEnd is
    // 4 and rest is "OK\n", so nothing more is read; with "10.4\n" rest is empty and the second
    // line is still to be received.
    std::string rest = reply.substr(lineEnd + 1);
    if (rest.find('\n') == std::string::npos && !ReceiveLine(*dataConnection, rest))
        return FailureOrSilence(*dataConnection, ResultCode::NoReply);
    return rest.compare(0, 3, "OK\n") == 0 ? ResultCode::Ok : ResultCode::UnrecognizedResponse;
}

std::int32_t ClientConnectionCallback(HttpClient&, SocketClient** connection, void* context)
{
    return static_cast<ServerConnection*>(context)->GetClientConnection(connection);
}
