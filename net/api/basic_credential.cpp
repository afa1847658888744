/*
 * Joins user text, colon and raw password bytes in one buffer and encodes that; unhashed, "a" and
 * "b" give "a:b", hence "YTpi".
 */
#include "net/api/basic_credential.h"

#include "runtime/text/base64.h"
#include "runtime/text/sha1_hex.h"

wxString BuildBasicCredential(const wxString& userName, const ByteBuffer& password, bool hashUser)
{
    const wxString userText = hashUser ? ComputeSha1HexOfText(userName) : userName;
    // The length counts UTF-8 bytes, not characters.
    const wxScopedCharBuffer user = userText.utf8_str();
    ByteBuffer bytes;
    bytes.AppendData(user.data(), user.length());
    bytes.AppendData(":", 1);
    bytes.AppendData(password.GetData(), password.GetDataLen());
    return EncodeBase64(bytes);
}
