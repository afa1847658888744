// The GUI events through which the desktop programs receive the service:
// each received message of an evented kind, and each change of the pipe
// connection, becomes one of these events, and every window that handles
// them gets a copy of its own (wx_pipe_client_connection.h). The message
// events own a clone of their message (or none); Clone clones it again, so
// a handler may keep a message only by cloning it.
//
// Thread-safety: an event is used by one thread at a time; the event types
// are set once at program start.
#pragma once

#include "runtime/pipe/pipe_messages.h"

#include <wx/event.h>

#include <cstdint>
#include <memory>

class wxPipeMessageEvent;
class wxStatePipeMessageEvent;
class wxUpdatePipeMessageEvent;
class wxLoginResultEvent;
class wxLoginTokenResultEvent;
class wxServiceConnectionEvent;

wxDECLARE_EVENT(wxEVT_PIPE_MESSAGE, wxPipeMessageEvent);
wxDECLARE_EVENT(wxEVT_STATE_PIPE_MESSAGE, wxStatePipeMessageEvent);
wxDECLARE_EVENT(wxEVT_UPDATE_PIPE_MESSAGE, wxUpdatePipeMessageEvent);
wxDECLARE_EVENT(wxEVT_LOGIN_RESULT, wxLoginResultEvent);
wxDECLARE_EVENT(wxEVT_LOGIN_TOKEN_RESULT, wxLoginTokenResultEvent);
wxDECLARE_EVENT(wxEVT_SERVICE_CONNECTION, wxServiceConnectionEvent);

// Queues a copy of event for the application's top window, which is looked
// up on the GUI thread when the copy is handled, since windows come and go
// there. Safe from any thread.
void PostToTopWindow(const wxEvent& event);

// An event that owns a clone of one message of type Message, or none.
template <typename Message>
class wxMessageEventBase : public wxEvent {
public:
    const Message* GetMessage() const { return message.get(); }

protected:
    wxMessageEventBase(wxEventType type, const Message* source)
        : wxEvent(0, type), message(source ? CloneOf(*source) : nullptr)
    {
    }
    wxMessageEventBase(const wxMessageEventBase& other)
        : wxEvent(other), message(other.message ? CloneOf(*other.message) : nullptr)
    {
    }

private:
    static std::unique_ptr<Message> CloneOf(const Message& source)
    {
        return std::unique_ptr<Message>(static_cast<Message*>(source.Clone().release()));
    }

    std::unique_ptr<Message> message;
};

class wxPipeMessageEvent : public wxMessageEventBase<PipeMessage> {
public:
    explicit wxPipeMessageEvent(const PipeMessage* message = nullptr)
        : wxMessageEventBase(wxEVT_PIPE_MESSAGE, message)
    {
    }
    wxEvent* Clone() const override { return new wxPipeMessageEvent(*this); }

private:
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(wxPipeMessageEvent);
};

class wxStatePipeMessageEvent : public wxMessageEventBase<StatePipeMessage> {
public:
    explicit wxStatePipeMessageEvent(const StatePipeMessage* message = nullptr)
        : wxMessageEventBase(wxEVT_STATE_PIPE_MESSAGE, message)
    {
    }
    wxEvent* Clone() const override { return new wxStatePipeMessageEvent(*this); }

private:
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(wxStatePipeMessageEvent);
};

class wxUpdatePipeMessageEvent : public wxMessageEventBase<UpdatePipeMessage> {
public:
    explicit wxUpdatePipeMessageEvent(const UpdatePipeMessage* message = nullptr)
        : wxMessageEventBase(wxEVT_UPDATE_PIPE_MESSAGE, message)
    {
    }
    wxEvent* Clone() const override { return new wxUpdatePipeMessageEvent(*this); }

private:
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(wxUpdatePipeMessageEvent);
};

// The outcome of a login: encryption type 0 default key, 1 user key, 2 not
// chosen, EncryptionType::UserKeyMissing user key missing.
class wxLoginResultEvent : public wxEvent {
public:
    wxLoginResultEvent() : wxLoginResultEvent(0, 0, 0, 2) {}
    wxLoginResultEvent(std::int64_t quota, std::int64_t quotaUsed, std::int32_t result, std::int32_t encryptionType)
        : wxEvent(0, wxEVT_LOGIN_RESULT),
          result(result),
          quota(quota),
          quotaUsed(quotaUsed),
          encryptionType(encryptionType)
    {
    }
    wxEvent* Clone() const override { return new wxLoginResultEvent(*this); }

    std::int32_t GetResult() const { return result; }
    std::int64_t GetQuota() const { return quota; }
    std::int64_t GetQuotaUsed() const { return quotaUsed; }
    std::int32_t GetEncryptionType() const { return encryptionType; }

private:
    std::int32_t result;
    std::int64_t quota;
    std::int64_t quotaUsed;
    std::int32_t encryptionType;

    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(wxLoginResultEvent);
};

class wxLoginTokenResultEvent : public wxEvent {
public:
    wxLoginTokenResultEvent() : wxLoginTokenResultEvent(0, wxString()) {}
    wxLoginTokenResultEvent(std::int32_t result, const wxString& text)
        : wxEvent(0, wxEVT_LOGIN_TOKEN_RESULT), result(result), text(text)
    {
    }
    wxEvent* Clone() const override { return new wxLoginTokenResultEvent(*this); }

    std::int32_t GetResult() const { return result; }
    const wxString& GetText() const { return text; }

private:
    std::int32_t result;
    wxString text;

    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(wxLoginTokenResultEvent);
};

// disconnected: 1 the connection to the service was lost, 0 it was made.
class wxServiceConnectionEvent : public wxEvent {
public:
    explicit wxServiceConnectionEvent(std::int32_t disconnected = 1)
        : wxEvent(0, wxEVT_SERVICE_CONNECTION), disconnected(disconnected)
    {
    }
    wxEvent* Clone() const override { return new wxServiceConnectionEvent(*this); }

    std::int32_t GetDisconnected() const { return disconnected; }

private:
    std::int32_t disconnected;

    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(wxServiceConnectionEvent);
};
