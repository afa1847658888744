/*
 * Pins the wire format of the pipe messages byte by byte. Small helpers build bodies from
 * little-endian numbers and raw bytes; Frame turns a message into a whole frame, and Parse takes
 * one apart again through the header reader and the factory. Hand-written hex frames are compared
 * with both directions, so an error made alike in writing and reading still shows. Further tests
 * feed the factory bodies cut short or with false lengths, and cover the size limit, text
 * encoding, cloning and the reader that takes the fields from a buffer.
 */
#include "runtime/pipe/pipe_messages.h"
#include "runtime/text/hex.h"

#include <gtest/gtest.h>
#include <wx/log.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

std::string Bytes(const ByteBuffer& buffer)
{
    return std::string(static_cast<const char*>(buffer.GetData()), buffer.GetDataLen());
}

ByteBuffer Buffer(const std::string& bytes)
{
    ByteBuffer buffer;
    buffer.AppendData(bytes.data(), bytes.size());
    return buffer;
}

std::string Hex(const std::string& bytes)
{
    return EncodeHex(bytes.size(), bytes.data()).ToStdString();
}

// Expected frames are written in groups of hex digits for reading.
std::string WithoutSpaces(std::string text)
{
    std::erase(text, ' ');
    return text;
}

// Lowest byte first, as on the wire: U32(5) gives 05 00 00 00. It is written independently of the
// code under test, so that the two can be compared.
std::string U32(std::uint32_t value)
{
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += char(value >> (8 * i));
    return bytes;
}

std::string Zeros(size_t count)
{
    return std::string(count, '\0');
}

// Gives header and body together. A refused message is reported as a failure but does not stop the
// test.
std::string Frame(const PipeMessageBase& message)
{
    ByteBuffer buffer;
    EXPECT_TRUE(message.Serialize(buffer));
    return Bytes(buffer);
}

// The message of a whole frame, through the header reader and the factory.
std::unique_ptr<PipeMessageBase> Parse(const std::string& frame)
{
    EXPECT_GE(frame.size(), PipeFrameHeaderSize);
    const PipeFrameHeader header = ReadPipeFrameHeader(frame.data());
    // The announced length has to match what follows the header, as the factory gets only the body
    // and never sees that field.
    EXPECT_EQ(header.bodyLength, frame.size() - PipeFrameHeaderSize);
    return CreatePipeMessage(header.wireTypeId, Buffer(frame.substr(PipeFrameHeaderSize)));
}

ByteBuffer PasswordBytes()
{
    return Buffer("\x01\x02");
}

TEST(PipeMessages, SerializeToTheirFramesAndParseBack)
{
    // A frame is the wire type, the body length and the body. In the second case 01000000 is type
    // 1, 14000000 a body of 20 bytes, and feffffff the -2. Variable parts come last, behind all
    // their lengths: the login has 3 and 2, then "ann", the two password bytes and the flag.
    const struct {
        std::shared_ptr<PipeMessageBase> message;
        PipeMessageKind kind;
        const char* frame;
    } cases[] = {
        {std::make_shared<PipeMessage>(PipeMessageCode::SendProgress, std::int64_t(-5), 0), PipeMessageKind::Plain,
         "11000000 14000000 00000000 fbffffffffffffff 00000000 00000000"},
        {std::make_shared<PipeMessage>(PipeMessageCode::BackupStop, -2), PipeMessageKind::Plain,
         "01000000 14000000 feffffff 0000000000000000 00000000 00000000"},
        {std::make_shared<PipeMessage>(PipeMessageCode::PreparingFile, wxString::FromUTF8("\xC3\xA9")),
         PipeMessageKind::Plain, "0b000000 16000000 00000000 0000000000000000 00000000 02000000 c3a9"},
        {std::make_shared<PipeMessage>(PipeMessageCode(7), 1, std::int64_t(0x0102030405060708), 9, "ab"),
         PipeMessageKind::Plain, "07000000 16000000 01000000 0807060504030201 09000000 02000000 6162"},
        {std::make_shared<StatePipeMessage>(std::vector<wxString>{"a", "", "xyz"}, std::vector<std::int64_t>{1, -2},
                                            0x00200005u),
         PipeMessageKind::State,
         "4c000000 2c000000 03000000 02000000 05002000 0100000000000000 feffffffffffffff"
         " 01000000 00000000 03000000 61 78797a"},
        {std::make_shared<UpdatePipeMessage>(0x0000000200000001, true, "u"), PipeMessageKind::Update,
         "15000000 11000000 01000000 02000000 01000000 01000000 75"},
        {std::make_shared<LoginPipeMessage>("ann", PasswordBytes(), true), PipeMessageKind::Login,
         "16000000 0e000000 03000000 02000000 616e6e 0102 01"},
        {std::make_shared<LoginResultPipeMessage>(5, -1, 1024, 1), PipeMessageKind::LoginResult,
         "17000000 18000000 05000000 ffffffffffffffff 0004000000000000 01000000"},
        {std::make_shared<EncryptionPipeMessage>(1, Buffer("\xAA\xBB")), PipeMessageKind::Encryption,
         "3f000000 0a000000 01000000 02000000 aabb"},
        {std::make_shared<LoginTokenResultPipeMessage>(0, "http://x"), PipeMessageKind::LoginTokenResult,
         "41000000 10000000 00000000 08000000 687474703a2f2f78"},
        {std::make_shared<SetProxyAuthInfoPipeMessage>("pw"), PipeMessageKind::SetProxyAuthInfo,
         "4e000000 06000000 02000000 7077"},
        {std::make_shared<SetNetworkSharePasswordPipeMessage>("\\\\s\\x", "p"),
         PipeMessageKind::SetNetworkSharePassword, "51000000 0e000000 05000000 01000000 5c5c735c78 70"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.frame);
        EXPECT_EQ(entry.message->kind, entry.kind);
        const std::string frame = Frame(*entry.message);
        EXPECT_EQ(Hex(frame), WithoutSpaces(entry.frame));

        const std::unique_ptr<PipeMessageBase> parsed = Parse(frame);
        ASSERT_NE(parsed, nullptr);
        EXPECT_EQ(parsed->kind, entry.kind);
        // Serializing the parsed message again must give the same bytes, which checks its fields
        // without a comparison for each type. The clone is held to the same.
        EXPECT_EQ(Hex(Frame(*parsed)), Hex(frame));
        EXPECT_EQ(Hex(Frame(*entry.message->Clone())), Hex(frame));
    }
}

TEST(PipeMessages, SerializeReplacesTheBufferContents)
{
    // Far longer than the new frame, so old bytes left behind would show in the length or the
    // content.
    ByteBuffer buffer = Buffer(std::string(5000, 'x'));
    ASSERT_TRUE(PipeMessage(PipeMessageCode::BackupStart).Serialize(buffer));
    // Eight bytes of header and the 20 fixed bytes of a plain body with no text.
    EXPECT_EQ(buffer.GetDataLen(), 28u);
    EXPECT_EQ(Hex(Bytes(buffer)), std::string("00000000" "14000000") + std::string(40, '0'));
}

TEST(PipeMessages, FactoryAcceptsOrRefusesFrames)
{
    const std::string plainBody = Zeros(20);
    // With n = 3 and m = 2 this is 4 + 4 + 3 + 2 = 13 bytes, the n+m+8 of the case names. The flag
    // byte after it may be missing, and what follows it is ignored.
    const std::string login = U32(3) + U32(2) + "ann" + "\x01\x02";
    // Three strings, no values and no flags; the cases append the three lengths and the
    // characters. Lengths of 1, 1 and 5 need seven characters, so "abcdef" is one short and
    // "abcdefg" just fits.
    const std::string stateHead = U32(3) + U32(0) + U32(0);
    // The cases come in pairs around a boundary where they can. The state with room missing needs
    // 8 bytes for its value and 4 for its string length, but has 11. The huge counts are picked
    // for overflow: 0x40000000 lengths of 4 bytes and 0x20000000 values of 8 both come to 2^32,
    // which is 0 in 32 bits and would pass a size check done in that width.
    const struct {
        const char* name;
        std::uint32_t wireTypeId;
        std::string body;
        std::optional<PipeMessageKind> kind; // none: no message
    } cases[] = {
        {"plain code 7", 7, plainBody, PipeMessageKind::Plain},
        {"plain code 89", 89, plainBody, PipeMessageKind::Plain},
        {"plain of 19 bytes", 7, Zeros(19), std::nullopt},
        {"plain text past the end", 7, Zeros(16) + U32(5) + "abc", std::nullopt},
        {"wire type 90", 90, plainBody, std::nullopt},
        {"highest wire type", 0xFFFFFFFF, plainBody, std::nullopt},
        {"refused wire type 26", 26, plainBody, std::nullopt},
        {"refused wire type 20", 20, plainBody, std::nullopt},
        {"refused wire type 77", 77, plainBody, std::nullopt},
        {"login result of 23 bytes", 23, Zeros(23), std::nullopt},
        {"login result of 24 bytes", 23, Zeros(24), PipeMessageKind::LoginResult},
        {"login result of 30 bytes", 23, Zeros(30), PipeMessageKind::LoginResult},
        {"login of n+m+9 bytes and more", 22, login + "\x01" + "tail", PipeMessageKind::Login},
        {"login of n+m+8 bytes", 22, login, PipeMessageKind::Login},
        {"login of n+m+7 bytes", 22, login.substr(0, login.size() - 1), std::nullopt},
        {"state of 11 bytes", 76, Zeros(11), std::nullopt},
        {"state without room for its tables", 76, U32(1) + U32(1) + U32(0) + Zeros(11), std::nullopt},
        {"state with huge counts", 76, U32(0x40000000) + U32(0x20000000) + U32(0) + Zeros(64), std::nullopt},
        {"state strings past the end", 76, stateHead + U32(1) + U32(1) + U32(5) + "abcdef", std::nullopt},
        {"state strings at the end", 76, stateHead + U32(1) + U32(1) + U32(5) + "abcdefg", PipeMessageKind::State},
        {"update of 15 bytes", 21, Zeros(15), std::nullopt},
        {"update text past the end", 21, Zeros(12) + U32(1), std::nullopt},
        {"encryption of 7 bytes", 63, Zeros(7), std::nullopt},
        {"encryption key past the end", 63, U32(1) + U32(3) + "ab", std::nullopt},
        {"login token of 7 bytes", 65, Zeros(7), std::nullopt},
        {"proxy password past the end", 78, U32(3) + "ab", std::nullopt},
        {"share password of 7 bytes", 81, Zeros(7), std::nullopt},
        {"share password past the end", 81, U32(1) + U32(2) + "ab", std::nullopt},
        {"body of 4096 bytes", 7, Zeros(16) + U32(4076) + std::string(4076, 'a'), PipeMessageKind::Plain},
        {"body of 4097 bytes", 7, Zeros(16) + U32(4077) + std::string(4077, 'a'), std::nullopt},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const std::unique_ptr<PipeMessageBase> message = CreatePipeMessage(entry.wireTypeId, Buffer(entry.body));
        if (!entry.kind) {
            EXPECT_EQ(message, nullptr);
            continue;
        }
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->kind, *entry.kind);
    }
}

TEST(PipeMessages, ParsedFieldsFollowTheBody)
{
    {
        // The body is all zeros, so the code can only have come from the wire type.
        const auto message = CreatePipeMessage(7, Buffer(Zeros(20)));
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(static_cast<const PipeMessage&>(*message).code, PipeMessageCode(7));
    }
    {
        // A login body that ends after the password: fetch-configuration off.
        const auto message = CreatePipeMessage(22, Buffer(U32(3) + U32(2) + "ann" + "\x01\x02"));
        ASSERT_NE(message, nullptr);
        const auto& login = static_cast<const LoginPipeMessage&>(*message);
        EXPECT_EQ(login.userName, "ann");
        EXPECT_EQ(Bytes(login.password), "\x01\x02");
        EXPECT_FALSE(login.fetchConfiguration);
    }
    {
        // Two strings, one value and flags of 6, then the value 7 in eight bytes, then the lengths
        // 1 and 2. The second length counts bytes: the two form a single character.
        const auto message = CreatePipeMessage(76, Buffer(U32(2) + U32(1) + U32(6) + "\x07" + Zeros(7) + U32(1) +
                                                          U32(2) + "a\xC3\xA9"));
        ASSERT_NE(message, nullptr);
        const auto& state = static_cast<const StatePipeMessage&>(*message);
        EXPECT_EQ(state.strings, (std::vector<wxString>{"a", wxString::FromUTF8("\xC3\xA9")}));
        EXPECT_EQ(state.values, std::vector<std::int64_t>{7});
        EXPECT_EQ(state.flags, 6u);
    }
    {
        // The version travels low half first, so these two words make 0x7FFFFFFFFFFFFFFF. The 2
        // shows that a number other than 0 and 1 also reads as true.
        const auto message = CreatePipeMessage(21, Buffer(U32(0xFFFFFFFF) + U32(0x7FFFFFFF) + U32(2) + U32(0)));
        ASSERT_NE(message, nullptr);
        const auto& update = static_cast<const UpdatePipeMessage&>(*message);
        EXPECT_EQ(update.version, INT64_MAX);
        EXPECT_TRUE(update.required);
        EXPECT_TRUE(update.text.empty());
    }
    // Invalid UTF-8 reads as an empty text: a broken sequence, an overlong
    // form, an encoded surrogate, a code point above U+10FFFF.
    for (const std::string invalid : {"\xC3\x28", "\xC0\xAF", "a\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
        // The lengths are right, so the message itself is accepted; bad text costs only the text.
        const auto message = CreatePipeMessage(13, Buffer(Zeros(16) + U32(std::uint32_t(invalid.size())) + invalid));
        ASSERT_NE(message, nullptr);
        EXPECT_TRUE(static_cast<const PipeMessage&>(*message).text.empty());
    }
}

TEST(PipeMessages, TextTravelsAsUtf8)
{
    // Beyond the basic plane a wide character is one code point, not a pair.
    const wxString text = wxString::FromUTF8("C:\\\xE2\x82\xAC\\\xF0\x9F\x98\x80.txt");
    const std::string frame = Frame(PipeMessage(PipeMessageCode::SendingFile, text));
    // The text's length field lies 16 bytes into the body, after the number fields. It counts
    // bytes: 3 + 3 + 1 + 4 + 4 = 15.
    EXPECT_EQ(frame.substr(PipeFrameHeaderSize + 16), U32(15) + "C:\\\xE2\x82\xAC\\\xF0\x9F\x98\x80.txt");
    const auto parsed = Parse(frame);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(static_cast<const PipeMessage&>(*parsed).text, text);
}

// Collects the lines logged while it is the active target.
class CapturedLog : public wxLog {
public:
    // Takes over the log for as long as the object lives, and the destructor puts the former
    // target back. The object therefore belongs in a scope around just the calls whose lines are
    // wanted.
    CapturedLog() : previous(wxLog::SetActiveTarget(this)) {}
    ~CapturedLog() override { wxLog::SetActiveTarget(previous); }

    wxString lines;

protected:
    // Overriding at this level keeps the bare message, without the time stamp and level prefix
    // that wxLog would add, so that lines can be compared exactly.
    void DoLogRecord(wxLogLevel, const wxString& message, const wxLogRecordInfo&) override
    {
        lines += message + "\n";
    }

private:
    wxLog* previous;
};

TEST(PipeMessages, BodiesOverTheLimitAreNotSent)
{
    ByteBuffer buffer = Buffer("old");
    {
        CapturedLog log;
        // With the 20 fixed bytes this text makes a body of 4097, one byte over the limit; the
        // 4076 characters further down make exactly 4096.
        EXPECT_FALSE(PipeMessage(PipeMessageCode::SendingFile, wxString(4077, 'a')).Serialize(buffer));
        EXPECT_EQ(log.lines, "Pipe message too long to send: type 13, 4097 bytes.\n");
    }
    // The buffer held "old" before: a refusal empties it, so a caller that ignores the result has
    // no stale bytes to send.
    EXPECT_EQ(buffer.GetDataLen(), 0u);
    EXPECT_TRUE(PipeMessage(PipeMessageCode::SendingFile, wxString(4076, 'a')).Serialize(buffer));
    EXPECT_EQ(buffer.GetDataLen(), PipeFrameHeaderSize + PipeMessageBodyLimit);
}

TEST(PipeMessages, CloneCopiesEveryByte)
{
    LoginPipeMessage original("ann", PasswordBytes(), true);
    const std::unique_ptr<PipeMessageBase> clone = original.Clone();
    // Writes into the original's bytes in place. A clone that shared them instead of copying would
    // change as well.
    static_cast<char*>(original.password.GetData())[0] = 'X';
    original.userName = "bob";

    ASSERT_EQ(clone->kind, PipeMessageKind::Login);
    const auto& login = static_cast<const LoginPipeMessage&>(*clone);
    EXPECT_EQ(login.userName, "ann");
    EXPECT_EQ(Bytes(login.password), "\x01\x02");
    EXPECT_TRUE(login.fetchConfiguration);
}

TEST(PipeFrameHeader, IsLittleEndian)
{
    // The length bytes 00 10 00 80 read as 0x80001000. Its top bit is set, so a signed reading
    // would make it negative and slip under an upper limit.
    const PipeFrameHeader header = ReadPipeFrameHeader("\x11\x00\x00\x00\x00\x10\x00\x80");
    EXPECT_EQ(header.wireTypeId, 17u);
    EXPECT_EQ(header.bodyLength, 0x80001000u);

    char bytes[PipeFrameHeaderSize];
    WritePipeFrameHeader(PipeFrameHeader{0x01020304, 4096}, bytes);
    EXPECT_EQ(Hex(std::string(bytes, sizeof bytes)), "0403020100100000");

    EXPECT_TRUE(IsPipeMessageBodyLengthAllowed(0));
    EXPECT_TRUE(IsPipeMessageBodyLengthAllowed(4096));
    EXPECT_FALSE(IsPipeMessageBodyLengthAllowed(4097));
    // Cut to 32 bits this length would be 0, which is allowed, so the check has to take a wider
    // type.
    EXPECT_FALSE(IsPipeMessageBodyLengthAllowed(0x100000000));
}

TEST(BinaryReader, ThrowsWhenInputRunsOut)
{
    // Seven bytes: the number takes four and the string two, which leaves only the "c" for the
    // failing read.
    const std::string bytes = U32(0xFFFFFFFE) + "abc";
    BinaryReader reader(bytes.data(), bytes.size());
    EXPECT_EQ(reader.ReadInt32(), -2);
    EXPECT_EQ(reader.ReadString(2), "ab");
    EXPECT_EQ(reader.GetRemaining(), 1u);
    try {
        reader.ReadBytes(2);
        FAIL() << "no exception";
    } catch (const BinaryReader::InputPastEndException& error) {
        EXPECT_STREQ(error.what(), "Input past end of buffer");
    }
    // A failed read consumes nothing.
    EXPECT_EQ(Bytes(reader.ReadBytes(1)), "c");
    EXPECT_THROW(reader.ReadByte(), BinaryReader::InputPastEndException);
}

} // namespace
