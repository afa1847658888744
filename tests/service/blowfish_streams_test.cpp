// The reference cipher is OpenSSL's own one-block call, deprecated in 3.x.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "service/streams/blowfish_input_stream.h"
#include "service/streams/blowfish_output_stream.h"
#include "service/streams/memory_stream.h"
#include "tests/runtime/log_capture.h"
#include "tests/service/stream_helpers.h"

#include <gtest/gtest.h>

namespace {

// Checks the Blowfish output and input streams against a plain block-by-block encipherment, with
// one key schedule shared by both streams and the reference. The fixture's helpers take whole
// buffers: one pads and enciphers with OpenSSL directly, one goes through the output stream into a
// collecting sink, and one reads the cipher back from a source that serves it in chosen chunk
// sizes. The tests compare these results, then look at buffering between writes, the sizes the
// parent stream sees, and the errors for short writes, bad padding and cut input.
class BlowfishStreamsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 56 bytes is the longest key Blowfish takes.
        const std::vector<unsigned char> key = RandomBytes(56, 7);
        BF_set_key(&schedule, static_cast<int>(key.size()), key.data());
    }

    // Pads and enciphers block by block with BF_ecb_encrypt.
    std::vector<unsigned char> Reference(std::vector<unsigned char> plain) const
    {
        // Input that already ends on a block boundary still gets a whole block: 13 bytes gain
        // three of value 3, 16 bytes gain eight of value 8.
        const std::size_t padding = 8 - plain.size() % 8;
        plain.insert(plain.end(), padding, static_cast<unsigned char>(padding));
        std::vector<unsigned char> cipher(plain.size());
        for (std::size_t at = 0; at < plain.size(); at += 8)
            BF_ecb_encrypt(plain.data() + at, cipher.data() + at, &schedule, BF_ENCRYPT);
        return cipher;
    }

    std::vector<unsigned char> Encipher(const std::vector<unsigned char>& plain) const
    {
        CollectingOutputStream sink;
        wxBlowfishOutputStream stream(sink, schedule);
        stream.Write(plain.data(), plain.size());
        // The last, padded block goes out at the close, so the sink is complete only after it.
        EXPECT_TRUE(stream.Close());
        return sink.bytes;
    }

    // Deciphers cipher served in reads of `chunk` bytes.
    std::vector<unsigned char> Decipher(const std::vector<unsigned char>& cipher, std::size_t chunk,
                                        wxStreamError& state) const
    {
        ChunkedInputStream source(cipher, chunk);
        wxBlowfishInputStream stream(source, schedule);
        std::vector<unsigned char> plain = ReadAll(stream);
        // Taken after the stream is drained, so it tells how the reading ended: at the end of the
        // data or by an error.
        state = stream.GetLastError();
        return plain;
    }

    BF_KEY schedule;
};

TEST_F(BlowfishStreamsTest, PadsEveryLengthWithOneToEightBytes)
{
    // 0 to 17 passes the block boundary at 0, 8 and 16, where a full block of padding is due, and
    // meets every remainder in between.
    for (std::size_t length = 0; length <= 17; ++length) {
        const std::vector<unsigned char> plain = RandomBytes(length, static_cast<std::uint32_t>(length));
        const std::vector<unsigned char> cipher = Encipher(plain);
        EXPECT_EQ(cipher.size(), length + 8 - length % 8) << length;
        EXPECT_EQ(cipher, Reference(plain)) << length;

        wxStreamError state;
        EXPECT_EQ(Decipher(cipher, 4096, state), plain) << length;
        EXPECT_EQ(state, wxSTREAM_EOF) << length;
    }
}

TEST_F(BlowfishStreamsTest, EmptyInputGivesOneBlockOfPadding)
{
    CollectingOutputStream sink;
    {
        // The inner scope destroys the stream before the sink is compared, so a block written
        // again by the second close or by the destructor would show.
        wxBlowfishOutputStream stream(sink, schedule);
        EXPECT_TRUE(stream.Close());
        EXPECT_FALSE(stream.Close()) << "a second close";
    }
    EXPECT_EQ(sink.bytes, Reference({}));
}

TEST_F(BlowfishStreamsTest, HoldsBackAtMostSevenBytesBetweenWrites)
{
    CollectingOutputStream sink;
    wxBlowfishOutputStream stream(sink, schedule);
    const std::vector<unsigned char> plain = RandomBytes(13, 1);

    // The count is of plain bytes accepted, including the five still held back, not of cipher
    // bytes passed on.
    EXPECT_EQ(stream.Write(plain.data(), 13).LastWrite(), 13u);
    EXPECT_EQ(sink.bytes.size(), 8u) << "one block at once, five bytes pending";

    const std::vector<unsigned char> small = RandomBytes(3, 2);
    stream.Write(small.data(), 3); // 5 + 3 completes a block
    EXPECT_EQ(sink.bytes.size(), 16u);
    stream.Write(small.data(), 3);
    stream.Write(small.data(), 3);
    EXPECT_EQ(sink.bytes.size(), 16u) << "six bytes pending";
    stream.Write(small.data(), 3);
    EXPECT_EQ(sink.bytes.size(), 24u) << "one byte pending";
    // The length follows the plain bytes, 13 + 4 * 3 = 25, while the sink has 24.
    EXPECT_EQ(stream.GetLength(), 25);

    EXPECT_TRUE(stream.Close());
    std::vector<unsigned char> all = plain;
    all.insert(all.end(), small.begin(), small.end());
    // Three more copies, which with the one above make the four small writes.
    for (int i = 0; i < 3; ++i)
        all.insert(all.end(), small.begin(), small.end());
    EXPECT_EQ(sink.bytes, Reference(all));
    EXPECT_EQ(stream.Write(small.data(), 3).LastWrite(), 0u) << "closed streams refuse writes";
}

TEST_F(BlowfishStreamsTest, ParentReceivesWholeBlocksOfAtMost4096Bytes)
{
    const std::vector<unsigned char> plain = RandomBytes(10003, 3);
    CollectingOutputStream sink;
    wxBlowfishOutputStream stream(sink, schedule);
    // Three bytes first, so that the large write starts in the middle of a block and its pieces
    // must be realigned.
    stream.Write(plain.data(), 3);
    stream.Write(plain.data() + 3, plain.size() - 3);
    EXPECT_TRUE(stream.Close());
    // 10003 bytes pad to 10008, so the bound of 4096 forces at least three writes.
    for (std::size_t size : sink.writeSizes) {
        EXPECT_LE(size, 4096u);
        EXPECT_EQ(size % 8, 0u);
    }
    EXPECT_EQ(sink.bytes, Reference(plain));
}

TEST_F(BlowfishStreamsTest, ShortParentWriteIsAWriteError)
{
    LogCapture log;
    wxLog::SetVerbose(true); // the line is informational
    CollectingOutputStream sink(4000);
    wxBlowfishOutputStream stream(sink, schedule);
    const std::vector<unsigned char> plain = RandomBytes(9000, 4);
    // A failed write reports nothing taken, whatever part had already reached the parent.
    EXPECT_EQ(stream.Write(plain.data(), plain.size()).LastWrite(), 0u);
    EXPECT_EQ(stream.GetLastError(), wxSTREAM_WRITE_ERROR);
    // The error persists: closing afterwards cannot report success.
    EXPECT_FALSE(stream.Close());
    EXPECT_NE(log.Text().find("wxBlowfishOutputStream: Error writing to underlying stream"), std::string::npos);
    // The verbose flag is global to wxLog. The checks above are EXPECTs, which do not leave the
    // test, so this reset is reached even when one fails.
    wxLog::SetVerbose(false);
}

TEST_F(BlowfishStreamsTest, DeciphersWhateverTheSourceReadSizes)
{
    const std::vector<unsigned char> plain = RandomBytes(100000, 5);
    const std::vector<unsigned char> cipher = Encipher(plain);
    // Chunks below, at and just above the block size, then large ones: with 1, 7 or 9 bytes a
    // block is split across reads and must be put together.
    for (std::size_t chunk : {1u, 7u, 8u, 9u, 4096u, 65536u}) {
        wxStreamError state;
        EXPECT_EQ(Decipher(cipher, chunk, state), plain) << chunk;
        EXPECT_EQ(state, wxSTREAM_EOF) << chunk;
    }
}

TEST_F(BlowfishStreamsTest, RemovesOnlyThePaddingAfterATrailingOne)
{
    // Seven bytes get one padding byte of 0x01, so the block ends in two of them. Stripping every
    // trailing 0x01 instead of the counted one would lose a byte of content.
    const std::vector<unsigned char> plain = {'a', 'b', 'c', 'd', 'e', 'f', 0x01};
    wxStreamError state;
    EXPECT_EQ(Decipher(Encipher(plain), 4096, state), plain);
}

TEST_F(BlowfishStreamsTest, InvalidPaddingIsAReadError)
{
    // A valid last byte is 1 to 8 and is repeated that many times. In the third case the 3 claims
    // three bytes, but they are 6, 2, 3.
    const struct {
        const char* name;
        std::vector<unsigned char> lastBlock;
    } cases[] = {
        {"last byte above 8", {1, 2, 3, 4, 5, 6, 7, 9}},
        {"last byte 0", {1, 2, 3, 4, 5, 6, 7, 0}},
        {"padding bytes differ", {1, 2, 3, 4, 5, 6, 2, 3}},
    };
    for (const auto& testCase : cases) {
        LogCapture log;
        // Enciphered without the output stream, which would append valid padding of its own after
        // the bad block.
        std::vector<unsigned char> blocks = RandomBytes(16, 6);
        blocks.insert(blocks.end(), testCase.lastBlock.begin(), testCase.lastBlock.end());
        std::vector<unsigned char> cipher(blocks.size());
        for (std::size_t at = 0; at < blocks.size(); at += 8)
            BF_ecb_encrypt(blocks.data() + at, cipher.data() + at, &schedule, BF_ENCRYPT);

        ChunkedInputStream source(cipher, 4096);
        wxBlowfishInputStream stream(source, schedule);
        // Not even the two good blocks ahead of the bad one come out when the source can serve all
        // 24 bytes in one read.
        EXPECT_TRUE(ReadAll(stream).empty()) << testCase.name;
        EXPECT_EQ(stream.GetLastError(), wxSTREAM_READ_ERROR) << testCase.name;
        EXPECT_FALSE(stream.PaddingRemoved()) << testCase.name;
        EXPECT_NE(log.Text().find("invalid padding"), std::string::npos) << testCase.name;
    }
}

TEST_F(BlowfishStreamsTest, PartialLastBlockIsAReadError)
{
    LogCapture log;
    std::vector<unsigned char> cipher = Encipher(RandomBytes(20, 8));
    // 20 bytes encipher to 24; the cut leaves 21, which is two whole blocks and five stray bytes.
    cipher.resize(cipher.size() - 3);
    wxStreamError state;
    const std::vector<unsigned char> plain = Decipher(cipher, 4096, state);
    EXPECT_EQ(state, wxSTREAM_READ_ERROR);
    EXPECT_EQ(plain.size(), 16u) << "the whole blocks before the cut";
}

} // namespace
