// The data server's error replies: "error", ":", a decimal code, one blank,
// a text (often a file name) and "\n".
//
// Thread-safety: ParseErrorReply keeps no state; ReadPendingServerError as
// the connection it reads.
#pragma once

#include <wx/string.h>

#include <cstdint>

class SocketClient;

// The decimal code after the first ":" (leading blanks allowed), -252
// without one. message, when given, receives the text after the character
// that ends the number, without the line's last character.
std::int32_t ParseErrorReply(const wxString& reply, wxString* message = nullptr);

// What the server said after a failed send: one receive without waiting,
// queued "ack\n" lines of a backup session skipped, then the code of the
// error reply; -252 when nothing usable came.
std::int32_t ReadPendingServerError(SocketClient& connection);
