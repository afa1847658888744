// Pipe messages: the typed messages that the service and its clients (the
// configuration utility, the status application, the file-manager extension
// and the service's command-line modes) exchange over the service pipe. A
// message serialises itself into one whole frame (pipe_message_frame.h);
// CreatePipeMessage turns a received frame back into a message. The pipe
// connections and the pipe thread move them; the status model folds the
// plain event messages and builds the state snapshot.
//
// Ownership: whoever holds a message last deletes it; Clone gives an
// independent deep copy for each connection that sends it.
// Thread-safety: a message is a plain value used by one thread at a time;
// the free functions keep no state and are safe from any thread.
#pragma once

#include "runtime/pipe/pipe_message_codes.h"
#include "runtime/pipe/pipe_message_frame.h"
#include "runtime/pipe/pipe_message_reader.h"
#include "runtime/text/byte_buffer.h"

#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <vector>

class PipeMessageBase {
public:
    virtual ~PipeMessageBase() = default;

    // Replaces the buffer's contents with the whole frame (header and body).
    // A body over PipeMessageBodyLimit is never sent: it is logged, the
    // buffer is left empty and the result is false; the caller drops the
    // message.
    virtual bool Serialize(ByteBuffer& buffer) const = 0;
    // An independent deep copy, byte buffers included.
    virtual std::unique_ptr<PipeMessageBase> Clone() const = 0;

    const PipeMessageKind kind;

protected:
    explicit PipeMessageBase(PipeMessageKind kind) : kind(kind) {}
    PipeMessageBase(const PipeMessageBase&) = default;
    PipeMessageBase& operator=(const PipeMessageBase&) = delete;
};

// A command or event named by its code (pipe_message_codes.h). Fields not
// given to a constructor are 0 or empty.
class PipeMessage : public PipeMessageBase {
public:
    explicit PipeMessage(PipeMessageCode code);
    PipeMessage(PipeMessageCode code, std::int32_t value);
    PipeMessage(PipeMessageCode code, std::int64_t value64);
    PipeMessage(PipeMessageCode code, const wxString& text);
    PipeMessage(PipeMessageCode code, std::int64_t value64, std::int32_t value2);
    PipeMessage(PipeMessageCode code, std::int32_t value, std::int64_t value64, std::int32_t value2,
                const wxString& text);

    bool Serialize(ByteBuffer& buffer) const override;
    std::unique_ptr<PipeMessageBase> Clone() const override;

    PipeMessageCode code; // also the wire type id
    std::int32_t value = 0;
    std::int64_t value64 = 0;
    std::int32_t value2 = 0;
    wxString text;
};

// The status snapshot that a newly connected client receives first; the
// status model fills it (status_model.h names the positions).
class StatePipeMessage : public PipeMessageBase {
public:
    StatePipeMessage();
    StatePipeMessage(std::vector<wxString> strings, std::vector<std::int64_t> values, std::uint32_t flags);

    bool Serialize(ByteBuffer& buffer) const override;
    std::unique_ptr<PipeMessageBase> Clone() const override;

    std::vector<wxString> strings;
    std::vector<std::int64_t> values;
    std::uint32_t flags = 0;
};

// Broadcast by the backup engine once it has read the server configuration.
class UpdatePipeMessage : public PipeMessageBase {
public:
    UpdatePipeMessage();
    UpdatePipeMessage(std::int64_t version, bool required, const wxString& text);

    bool Serialize(ByteBuffer& buffer) const override;
    std::unique_ptr<PipeMessageBase> Clone() const override;

    std::int64_t version = 0;
    bool required = false;
    wxString text;
};

// A login request. fetchConfiguration: the set-up wizard's login, after
// which the service also applies the server configuration and the first
// manifest.
class LoginPipeMessage : public PipeMessageBase {
public:
    LoginPipeMessage();
    LoginPipeMessage(const wxString& userName, const ByteBuffer& password, bool fetchConfiguration);

    bool Serialize(ByteBuffer& buffer) const override;
    std::unique_ptr<PipeMessageBase> Clone() const override;

    wxString userName;
    ByteBuffer password;
    bool fetchConfiguration = false;
};

// The answer to a login. Quotas are in units of 1024 bytes; quota -1 means
// no quota.
class LoginResultPipeMessage : public PipeMessageBase {
public:
    LoginResultPipeMessage();
    LoginResultPipeMessage(std::int32_t result, std::int64_t quota, std::int64_t quotaUsed,
                           std::int32_t encryptionType);

    bool Serialize(ByteBuffer& buffer) const override;
    std::unique_ptr<PipeMessageBase> Clone() const override;

    std::int32_t result = 0;
    std::int64_t quota = 0;
    std::int64_t quotaUsed = 0;
    std::int32_t encryptionType = 0;
};

// encryptionType: 0 default key, 1 user key (then userKey holds it).
class EncryptionPipeMessage : public PipeMessageBase {
public:
    EncryptionPipeMessage();
    EncryptionPipeMessage(std::int32_t encryptionType, const ByteBuffer& userKey);

    bool Serialize(ByteBuffer& buffer) const override;
    std::unique_ptr<PipeMessageBase> Clone() const override;

    std::int32_t encryptionType = 0;
    ByteBuffer userKey;
};

// The answer to RequestLoginToken: text is the web login link.
class LoginTokenResultPipeMessage : public PipeMessageBase {
public:
    LoginTokenResultPipeMessage();
    LoginTokenResultPipeMessage(std::int32_t result, const wxString& text);

    bool Serialize(ByteBuffer& buffer) const override;
    std::unique_ptr<PipeMessageBase> Clone() const override;

    std::int32_t result = 0;
    wxString text;
};

// The password for the proxy.
class SetProxyAuthInfoPipeMessage : public PipeMessageBase {
public:
    SetProxyAuthInfoPipeMessage();
    explicit SetProxyAuthInfoPipeMessage(const wxString& password);

    bool Serialize(ByteBuffer& buffer) const override;
    std::unique_ptr<PipeMessageBase> Clone() const override;

    wxString password;
};

// The password of a network share; share is the path under which it is stored.
class SetNetworkSharePasswordPipeMessage : public PipeMessageBase {
public:
    SetNetworkSharePasswordPipeMessage();
    SetNetworkSharePasswordPipeMessage(const wxString& share, const wxString& password);

    bool Serialize(ByteBuffer& buffer) const override;
    std::unique_ptr<PipeMessageBase> Clone() const override;

    wxString share;
    wxString password;
};

// The message of a received frame, or null for an unknown, refused or
// malformed one (the connection drops it and reads on). A body longer than
// PipeMessageBodyLimit gives null as well.
std::unique_ptr<PipeMessageBase> CreatePipeMessage(std::uint32_t wireTypeId, const ByteBuffer& body);
