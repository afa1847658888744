/*
 * Gathers key bytes from typed text or from the start of a file and passes them to FoldUserKey, so
 * the two sources differ only in how the bytes are collected. key is assigned as the last step,
 * which is why the early false returns leave it alone.
 */
#include "client/desktop/user_key_input.h"

#include "platform/files/files.h"
#include "runtime/settings/user_key.h"

namespace {

constexpr DWORD KeyFileBytes = 4096;

} // namespace

bool MakeUserKeyFromPassphrase(const wxString& passphrase, ByteBuffer& key)
{
    wxString text = passphrase;
    text.Replace(L"\n", wxString());
    if (text.empty())
        return false;
    // length() counts bytes, zero bytes included: "ab" gives 61 00 62 00, four bytes.
    const wxCharBuffer units = text.mb_str(wxMBConvUTF16LE());
    ByteBuffer bytes;
    bytes.AppendData(units.data(), units.length());
    key = FoldUserKey(bytes);
    return true;
}

bool ReadUserKeyFile(const wxString& path, ByteBuffer& key)
{
    HANDLE file = CreateFileW(path.wc_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    char buffer[KeyFileBytes];
    DWORD total = 0;
    DWORD read = 0;
    // ReadFile may deliver less than asked, so each read continues at buffer + total until the
    // buffer is full or nothing more comes.
    while (total < KeyFileBytes && ReadFile(file, buffer + total, KeyFileBytes - total, &read, nullptr) && read > 0)
        total += read;
    CloseHandle(file);
    ByteBuffer bytes;
    bytes.AppendData(buffer, total);
    key = FoldUserKey(bytes);
    return true;
}
