// Prints the frames of a fixed list of pipe messages, in hex, one a line.
// pipe_frames.py encodes the same list on its own and compares.
#include "runtime/pipe/pipe_messages.h"
#include "runtime/text/hex.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The size is passed explicitly because the bytes may contain zeros, which would end a C string
// early.
ByteBuffer Buffer(const char* bytes, size_t size)
{
    ByteBuffer buffer;
    buffer.AppendData(bytes, size);
    return buffer;
}

// The order matters, since the output has no labels and is compared with a list encoded elsewhere:
// a message added, removed or moved here needs the same change in pipe_frames.py.
std::vector<std::unique_ptr<PipeMessageBase>> Messages()
{
    std::vector<std::unique_ptr<PipeMessageBase>> messages;
    messages.push_back(std::make_unique<PipeMessage>(PipeMessageCode::SendProgress, std::int64_t(-5), 0));
    messages.push_back(std::make_unique<PipeMessage>(PipeMessageCode::BackupStart, -1));
    // The text mixes characters of one, three and four bytes in UTF-8, so a length counted in
    // characters would differ from the encoded one.
    messages.push_back(std::make_unique<PipeMessage>(PipeMessageCode::RestoreStart, 7, INT64_MAX, -1,
                                                     wxString::FromUTF8("C:\\Users\\ann\\\xE2\x82\xAC \xF0\x9F\x98\x80.txt")));
    messages.push_back(std::make_unique<PipeMessage>(PipeMessageCode::NetworkState, std::int64_t(1), 1));
    messages.push_back(std::make_unique<StatePipeMessage>(
        std::vector<wxString>{"C:\\a.txt", "", wxString::FromUTF8("\xC3\xBC")},
        std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, -7, 8}, 0x3FFFFFu));
    // Four different 16-bit groups make a wrong byte or word order visible: in little-endian order
    // the bytes are 04 00 03 00 02 00 01 00.
    messages.push_back(std::make_unique<UpdatePipeMessage>(0x0001000200030004, false, "new version"));
    // The password starts with a zero byte and 0xFF, so its four bytes survive only if the length
    // is carried along and the bytes are not treated as text.
    messages.push_back(std::make_unique<LoginPipeMessage>("ann@example.com", Buffer("\x00\xFFpw", 4), true));
    messages.push_back(std::make_unique<LoginPipeMessage>("", ByteBuffer(), false));
    messages.push_back(std::make_unique<LoginResultPipeMessage>(-3, -1, 123456789012, 1));
    // The bytes 0 to 31 in order, so that a shifted or missing one shows in the dump.
    std::vector<char> key(32);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = char(i);
    messages.push_back(std::make_unique<EncryptionPipeMessage>(1, Buffer(key.data(), key.size())));
    messages.push_back(std::make_unique<LoginTokenResultPipeMessage>(0, "https://example.com/login?t=abc"));
    messages.push_back(std::make_unique<SetProxyAuthInfoPipeMessage>(wxString::FromUTF8("p\xC3\xA4sswort")));
    messages.push_back(std::make_unique<SetNetworkSharePasswordPipeMessage>("\\\\server\\share", "secret"));
    return messages;
}

} // namespace

int main()
{
    for (const auto& message : Messages()) {
        ByteBuffer frame;
        // A message that cannot be encoded ends the run with a failure status, so a short list is
        // not mistaken for a complete one.
        if (!message->Serialize(frame))
            return 1;
        std::printf("%s\n", EncodeHex(frame.GetDataLen(), frame.GetData()).utf8_str().data());
    }
    return 0;
}
