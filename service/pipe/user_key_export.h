// Export of the user's encryption key for an administrator who asked for a
// copy (pipe code ExtractUserKey). The key file is written as the
// requesting client (the file-system identity switch, as restores use),
// so it lands only where that user may write and belongs to that user: a
// new file of mode 0600, made without following a link, that replaces an
// existing file of that name only by an atomic rename.
//
// Thread-safety: safe from any thread; the identity switch affects the
// calling thread only, for the time of the write.
#pragma once

#include "platform/pipes/client_credentials.h"

#include <wx/string.h>

// path: the full Windows-form path the client named. False (logged) when
// there is no key, the path is not a full path, or the file could not be
// written.
bool ExportUserKey(const wxString& path, const PipeClientCredentials& client);
