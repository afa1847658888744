/*
 * Reads the secrets file into a BuiltinSecrets, or makes the file first from the compiled
 * defaults. LoadBuiltinSecrets passes MakeDefaultFile to the key file reader as the maker of a
 * missing file, and the contents then go through Parse whether they were just made or already
 * there. Parse finds the buffer for each name with Entry and checks the value by its kind: plain
 * text for the value key and IV, hex for the others. What MakeDefaultFile writes must therefore
 * stay acceptable to Parse.
 */
#include "runtime/settings/builtin_secrets.h"

#include "platform/security/key_file.h"
#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "runtime/settings/builtin_secret_defaults.h"
#include "runtime/text/hex.h"

#include <cctype>
#include <string>
#include <vector>

namespace {

// The size in bytes of each key; as hex in the file it takes 112 digits.
constexpr size_t keyLength = 56;
constexpr size_t ivLength = 8;

ByteBuffer BufferOf(const void* data, size_t size)
{
    ByteBuffer buffer;
    buffer.AppendData(data, size);
    return buffer;
}

std::string Line(const char* name, const wxString& value)
{
    return std::string(name) + "=" + value.ToStdString() + "\n";
}

bool MakeDefaultFile(std::vector<BYTE>& contents)
{
    std::string text = Line("valuekey", defaultValueKey) + Line("valueiv", defaultValueIv) +
                       Line("datakey", EncodeHex(keyLength, defaultDataKey));
    // File names count from 1 and the array from 0: SS1 is element 0, SS10 element 9.
    for (int n = 1; n <= wrappingKeyCount; ++n)
        text += Line(("SS" + std::to_string(n)).c_str(), EncodeHex(keyLength, defaultWrappingKeys[n - 1]));
    contents.assign(text.begin(), text.end());
    return true;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool DecodeKey(const std::string& hex, ByteBuffer& key)
{
    // The exact length is required, so the loop below can read two digits per byte without further
    // bounds checks.
    if (hex.size() != 2 * keyLength)
        return false;
    unsigned char bytes[keyLength];
    for (size_t i = 0; i < keyLength; ++i) {
        const int high = HexDigit(hex[2 * i]);
        const int low = HexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        // "3f" gives 3 << 4 | 15 = 63.
        bytes[i] = static_cast<unsigned char>(high << 4 | low);
    }
    // Set only after all digits were decoded, so a bad digit leaves key unchanged.
    key = BufferOf(bytes, keyLength);
    return true;
}

bool IsValueKey(const std::string& text)
{
    if (text.size() != keyLength)
        return false;
    for (char c : text) {
        // Bytes from 0x80 up are refused whether char is signed (then negative, below 0x20) or
        // unsigned (above 0x7E).
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

bool IsValueIv(const std::string& text)
{
    if (text.size() != ivLength)
        return false;
    for (char c : text) {
        // isdigit is undefined for negative values other than EOF, hence the cast.
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// The entry that name sets, or null for a name the file may not hold.
ByteBuffer* Entry(BuiltinSecrets& secrets, const std::string& name)
{
    if (name == "valuekey")
        return &secrets.valueKey;
    if (name == "valueiv")
        return &secrets.valueIv;
    if (name == "datakey")
        return &secrets.defaultDataKey;
    for (int n = 1; n <= wrappingKeyCount; ++n) {
        // The match is exact, case included: "ss1" and "SS01" are unknown names.
        if (name == "SS" + std::to_string(n))
            return &secrets.wrappingKeys[n - 1];
    }
    return nullptr;
}

// What is wrong with the text; empty when it is sound.
wxString Parse(const std::string& text, BuiltinSecrets& secrets)
{
    int lineNumber = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // For a last line without a line feed this is one past the size, which ends the loop.
        start = end + 1;
        // Counted before blank lines are skipped, so the number reported is the one an editor
        // shows.
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            return wxString::Format("line %d", lineNumber);
        // Splits at the first "=", so the value key may hold that character itself. Nothing is
        // trimmed: a blank is a valid character of the value key and makes any other name or value
        // wrong.
        const std::string name = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        ByteBuffer* entry = Entry(secrets, name);
        // A filled buffer marks a repeated name. This works because an accepted value is never
        // empty and because the caller passes a fresh BuiltinSecrets.
        if (!entry || entry->GetDataLen() != 0)
            return wxString::Format("line %d", lineNumber);
        if (entry == &secrets.valueKey || entry == &secrets.valueIv) {
            if (!(entry == &secrets.valueKey ? IsValueKey(value) : IsValueIv(value)))
                return wxString::Format("line %d", lineNumber);
            *entry = BufferOf(value.data(), value.size());
        } else if (!DecodeKey(value, *entry)) {
            return wxString::Format("line %d", lineNumber);
        }
    }
    // The wrapping keys are not tested here; one left out stays an empty buffer, which users of it
    // must expect.
    if (secrets.valueKey.GetDataLen() == 0 || secrets.valueIv.GetDataLen() == 0 ||
        secrets.defaultDataKey.GetDataLen() == 0)
        return "valuekey, valueiv or datakey is missing";
    return wxString();
}

} // namespace

wxString GetBuiltinSecretsFilePath()
{
    const wxString folder = GetConfigFilePath(3);
    // Without the test an unknown folder would give "\secrets.dat", a path at the root.
    return folder.empty() ? wxString() : folder + L"\\secrets.dat";
}

bool LoadBuiltinSecrets(BuiltinSecrets& secrets)
{
    const wxString path = GetBuiltinSecretsFilePath();
    if (path.empty()) {
        LogError("The built-in secrets cannot be read: the Config folder is not known");
        return false;
    }
    std::vector<BYTE> contents;
    if (!ReadOrCreateKeyFile(path.ToStdWstring(), KeyFileReaders::Owner, MakeDefaultFile, contents)) {
        LogSysError("Failed to read the built-in secrets from '%s'", path);
        return false;
    }
    // Parse fills entries as it goes, so it works on a local copy; the caller's secrets change
    // only once the whole file is accepted.
    BuiltinSecrets parsed;
    const wxString fault = Parse(std::string(contents.begin(), contents.end()), parsed);
    if (!fault.empty()) {
        LogError("The built-in secrets file '%s' is malformed: %s", path, fault);
        return false;
    }
    secrets = parsed;
    return true;
}
