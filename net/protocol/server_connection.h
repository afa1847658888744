// ServerConnection: the two endpoints of the backup servers and the object
// every server request of the service is made on. The data server speaks
// the line protocol of the system (manifest exchange, backup and restore
// sessions); the client server answers the HTTP API (net/api). This file
// declares the whole class; the connection layer (host names, connecting
// directly or through a proxy tunnel, keeping one connection per endpoint,
// the protocol_version exchange) is implemented in net/protocol, the HTTP
// API requests in net/api, the data sessions beside them.
//
// Thread-safety: a ServerConnection and the connections it holds are used
// by one thread at a time. Waits end when that thread is asked to stop.
#pragma once

#include "runtime/text/byte_buffer.h"

#include <wx/datetime.h>
#include <wx/string.h>

#include <cstdint>

class HttpClient;
class PipeMessageBase;
class SocketClient;
class SqliteManifest;
struct UpdateManifest;
template <typename Entry>
class SyncQueue;

// The GetConfig outputs; a null pointer is neither read from the reply nor set.
struct ConfigReplyOutputs {
    wxString* filePath = nullptr;
    std::int64_t* bodyLength = nullptr;
    std::int64_t* latestClientVersion = nullptr;
    bool* updateRequired = nullptr;
    wxString* updateUrl = nullptr;
    wxString* updateCommand = nullptr;
    wxString* updateHash = nullptr;
    std::int32_t* rootAdministratorId = nullptr;
    wxString* site = nullptr;
    wxDateTime* rebaseDate = nullptr;
};

class ServerConnection {
public:
    // Ports 443, no connections, version unknown; builds the host names.
    ServerConnection();
    // Closes and deletes both connections.
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    // From the options "thost" and "bhost" ("host:port" allowed), else
    // names made of the partner id, the product prefix, the site and the
    // operator's domain. Run again after a site change.
    void BuildHostNames();
    // Closes and forgets both connections; the next request connects anew.
    void CloseConnections();

    // The held data connection, else a new one after the protocol_version
    // exchange (reopened without it for a server that refuses it, not for
    // one that let the exchange's wait run out: ServerSilent).
    std::int32_t GetDataConnection(SocketClient** connection);
    // The held client connection while it is connected, else a new one.
    std::int32_t GetClientConnection(SocketClient** connection);
    // Opens a TLS (or plain) connection, through a proxy tunnel
    // (OpenProxyTunnel) when FindProxy says so; retry: the second attempt
    // after a cached proxy answer failed.
    std::int32_t Connect(const wxString& host, int port, bool tls, SocketClient** connection, bool retry);
    // Creates the client (verifying TLS when tls) and connects it;
    // ServerSilent when the server took the connection but its handshake
    // did not come within the wait limit; -9 when the thread was asked to
    // stop.
    static std::int32_t OpenConnection(const wxString& host, int port, bool tls, SocketClient** connection);
    // Closes *connection and clears the pointer. A copy of a held
    // connection stays open and held unless forget is set; with forget the
    // held field is cleared too.
    void CloseConnection(bool forget, SocketClient** connection);

    // HTTP API of the client server (net/api). Results are ResultCode values.
    std::int32_t MachineGetInfo(const wxString& alias, const wxString& userName, const ByteBuffer& password,
                                const wxString& machineId, const wxString& sidHash, const wxString& adapterHash,
                                std::int64_t* quota, std::int32_t* encryptionType, const wxString& keyHash);
    std::int32_t GetConfig(const wxString& userName, const wxString& machineId, const wxString& paramsChecksum,
                           const ConfigReplyOutputs& outputs);
    std::int32_t MachineSetEncryption(const wxString& userName, const ByteBuffer& password,
                                      const wxString& machineId, std::int32_t encryptionType);
    std::int32_t GetLoginHref(const wxString& userName, const ByteBuffer& password, wxString& link);
    // The path of the update file in the update folder as
    // runtime/updates/downloaded_update.h lays it out, its SHA-1 the hash
    // the servers named, and manifest the one its publisher signed
    // ("<url>.manifest", "<url>.manifest.sig") as the public key in the
    // file keyPath (Windows form) verifies; empty on failure (logged).
    wxString DownloadUpdate(const wxString& updateUrl, const wxString& updateHash, const wxString& keyPath,
                            UpdateManifest& manifest);

    // Manifest exchange on the data connection (manifest_exchange.cpp,
    // space_used.cpp). userName is the qualified user name.
    // The bytes the account uses on the servers.
    std::int32_t GetSpaceUsed(const wxString& userName, const ByteBuffer& password, const wxString& machineId,
                              std::int64_t* bytesUsed);
    // The hash of the servers' manifest of the machine; cleared first.
    std::int32_t GetManifestHash(const wxString& userName, const wxString& machineId, wxString& hash,
                                 const ByteBuffer& password);
    // Downloads the servers' manifest text into manifest, streamed straight
    // into its import; 0 after a committed import. statusQueue may be null.
    std::int32_t GetManifest(const wxString& userName, const ByteBuffer& password, const wxString& machineId,
                             SqliteManifest& manifest, SyncQueue<PipeMessageBase>* statusQueue);

    // The bandwidth test (bandwidth_test.cpp): uploads the 1048576 bytes of
    // buffer to the client server, reporting each 8192-byte block to
    // statusQueue (may be null). The connection is closed afterwards, its
    // reply unread.
    static constexpr int kBandwidthTestSize = 1048576;
    std::int32_t TestBandwidth(const std::uint8_t* buffer, SyncQueue<PipeMessageBase>* statusQueue);

    const wxString& GetDataHost() const { return dataHost; }
    const wxString& GetClientHost() const { return clientHost; }
    int GetDataPort() const { return dataPort; }
    int GetClientPort() const { return clientPort; }
    // -1 until a data connection told it; four 16-bit parts, first highest.
    std::int64_t GetServerVersion() const { return serverVersion; }

private:
    // Returns the held field that *connection is a copy of, or null.
    SocketClient** HeldFieldOf(SocketClient* connection);
    // Sends "protocol_version" on the new data connection; 0 with the
    // server version stored, ServerSilent when a wait for the server ran
    // out, else another failure.
    std::int32_t ExchangeProtocolVersion();

    wxString dataHost;
    wxString clientHost;
    int dataPort = 443;
    int clientPort = 443;
    SocketClient* dataConnection = nullptr;
    SocketClient* clientConnection = nullptr;
    std::int64_t serverVersion = -1;
};

// The HTTP client's connect callback of the API requests: the client
// connection of the ServerConnection given as context.
std::int32_t ClientConnectionCallback(HttpClient& client, SocketClient** connection, void* context);
