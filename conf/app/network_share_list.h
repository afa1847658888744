// The network shares the configuration utility knows: the shares whose
// credentials are stored, and the credentials the user entered in this run
// (the file tree adds a share after its network share dialog). Save makes
// the stored list what the utility holds: it forgets shares no longer
// listed, stores each entered user name, and hands each password to the
// service, which stores it; the utility never writes a password.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "conf/panels/pipe_message_sender.h"

#include <wx/string.h>

#include <map>
#include <set>
#include <utility>

class NetworkShareList {
public:
    // Share paths in case-sensitive order, each once.
    using ShareNames = std::set<wxString>;

    // The shares whose credentials are stored.
    void LoadStored();
    ShareNames GetShareNames() const { return shares; }
    // Lists path and replaces its credentials of this run.
    void AddShare(const wxString& path, const wxString& userName, const wxString& password);
    // Forgets path and its credentials of this run.
    void RemoveShare(const wxString& path);
    // A connection this run opened, closed by CloseOpenedConnections.
    void NoteOpenedConnection(const wxString& path) { openedConnections.insert(path); }
    // At the program's exit.
    void CloseOpenedConnections();
    // The passwords go through sendToService; messages the service cannot
    // take now (not connected) are dropped.
    void Save(const PipeMessageSender& sendToService);

private:
    ShareNames shares;
    // Share path to (user name, password), entered in this run.
    std::map<wxString, std::pair<wxString, wxString>> credentials;
    std::set<wxString> openedConnections;
};
