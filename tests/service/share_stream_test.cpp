// The key schedule of the cipher test is made with the deprecated low-level call.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "service/streams/share_stream.h"

#include "runtime/crypto/sha0.h"
#include "service/streams/blowfish_output_stream.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <wx/mstream.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

// A share file in memory that counts the writes it gets.
class CountingOutput : public wxMemoryOutputStream {
public:
    int writes = 0;
    std::string Bytes() const
    {
        std::string bytes(GetLength(), '\0');
        CopyTo(bytes.data(), bytes.size());
        return bytes;
    }

protected:
    size_t OnSysWrite(const void* buffer, size_t size) override
    {
        ++writes;
        return wxMemoryOutputStream::OnSysWrite(buffer, size);
    }
};

// A share file on a full disk.
class FullOutput : public wxOutputStream {
protected:
    size_t OnSysWrite(const void*, size_t) override
    {
        m_lasterror = wxSTREAM_WRITE_ERROR;
        return 0;
    }
};

// A share file on a disk that fills up after `capacity` bytes.
class FillingOutput : public wxMemoryOutputStream {
public:
    explicit FillingOutput(std::size_t capacity) : capacity(capacity) {}

protected:
    size_t OnSysWrite(const void* buffer, size_t size) override
    {
        const std::size_t taken = std::min(size, capacity - std::size_t(GetLength()));
        if (taken < size)
            m_lasterror = wxSTREAM_WRITE_ERROR;
        return wxMemoryOutputStream::OnSysWrite(buffer, taken);
    }

private:
    std::size_t capacity;
};

std::string Hex(const unsigned char* digest, std::size_t length)
{
    std::string hex;
    for (std::size_t i = 0; i < length; ++i) {
        hex += "0123456789abcdef"[digest[i] >> 4];
        hex += "0123456789abcdef"[digest[i] & 0xF];
    }
    return hex;
}

std::string Sha1Hex(const std::string& bytes)
{
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return Hex(digest, sizeof digest);
}

std::string Sha0Hex(const std::string& bytes)
{
    Sha0Context hash;
    Sha0Init(hash);
    Sha0Update(hash, bytes.data(), bytes.size());
    unsigned char digest[kSha0DigestLength];
    Sha0Final(digest, hash);
    return Hex(digest, sizeof digest);
}

std::string RandomBytes(std::size_t size)
{
    std::mt19937 random{unsigned(size)};
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

class ShareStream : public testing::Test {
protected:
    void SetUp() override
    {
        rs_global_init();
        context = rs_init(9, 3, 4608);
        ASSERT_NE(context, nullptr);
        pool = std::make_unique<SharePool>(context);
    }
    void TearDown() override
    {
        pool.reset();
        rs_free(context);
        rs_global_free();
    }

    std::unique_ptr<wxRsOutputStream> MakeStream(int outputCount, SharePool* on = nullptr)
    {
        std::vector<std::unique_ptr<wxOutputStream>> owned;
        shares.clear();
        for (int i = 0; i < outputCount; ++i) {
            auto output = std::make_unique<CountingOutput>();
            shares.push_back(output.get());
            owned.push_back(std::move(output));
        }
        return std::make_unique<wxRsOutputStream>(std::move(owned), on ? *on : *pool);
    }
    int ShareWrites() const
    {
        int writes = 0;
        for (const CountingOutput* share : shares)
            writes += share->writes;
        return writes;
    }

    // The shares of input straight from the library, block by block, with
    // a short block before each cut.
    std::array<std::string, 12> LibraryShares(const std::string& input, std::vector<std::size_t> cuts = {})
    {
        std::array<std::string, 12> expected;
        cuts.push_back(input.size());
        std::size_t begin = 0;
        for (std::size_t end : cuts) {
            for (std::size_t offset = begin; offset < end; offset += 4608) {
                int length = 0;
                const int blockLength = int(std::min<std::size_t>(4608, end - offset));
                unsigned char** blockShares =
                    rs_encode(context, reinterpret_cast<const unsigned char*>(input.data()) + offset, blockLength,
                              &length);
                EXPECT_NE(blockShares, nullptr);
                for (int i = 0; i < 12; ++i) {
                    expected[i].append(reinterpret_cast<const char*>(blockShares[i]), length);
                    context->release(blockShares[i]);
                }
                context->release(blockShares);
            }
            begin = end;
        }
        return expected;
    }
    // The stream's shares and digests are the library's for input.
    void ExpectLibraryShares(const wxRsOutputStream& stream, const std::string& input,
                             const std::vector<std::size_t>& cuts = {})
    {
        const auto expected = LibraryShares(input, cuts);
        for (int i = 0; i < 12; ++i) {
            ASSERT_EQ(shares[i]->Bytes(), expected[i]) << input.size() << " share " << i;
            EXPECT_EQ(stream.GetShareDigests()[i].ToStdString(), Sha1Hex(expected[i])) << " share " << i;
        }
        EXPECT_EQ(stream.GetHash().ToStdString(), Sha0Hex(input)) << input.size();
        EXPECT_EQ(stream.GetLength(), wxFileOffset(input.size()));
    }

    rs_context* context = nullptr;
    std::unique_ptr<SharePool> pool;
    std::vector<CountingOutput*> shares;
};

TEST_F(ShareStream, CutsInputIntoBlocksAndSharesAndDigestsEverything)
{
    const struct {
        std::size_t size;
        std::size_t shareLength;
        const char* hash; // SHA-0 of the input when known by heart
    } cases[] = {
        {4608, 512, nullptr},
        {10000, 512 + 512 + 88, nullptr},
        {0, 0, "f96cea198ad1dd5617ac084a3d92c6107708c0ef"},
        {3, 1, "0164b8a914cd2a5e74c4f7ff082c4d97f1edf880"},
    };
    for (const auto& c : cases) {
        const std::string input = c.hash && c.size == 3 ? "abc" : RandomBytes(c.size);
        auto stream = MakeStream(12);
        ASSERT_EQ(stream->GetLastError(), wxSTREAM_NO_ERROR);
        if (!input.empty()) {
            EXPECT_EQ(stream->Write(input.data(), input.size()).LastWrite(), input.size());
        }
        EXPECT_EQ(stream->GetLength(), wxFileOffset(c.size));
        ASSERT_TRUE(stream->Close()) << c.size;
        // Runs of shares: one write per share file here.
        EXPECT_EQ(ShareWrites(), c.size ? 12 : 0) << c.size;
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(shares[i]->Bytes().size(), c.shareLength) << c.size << " share " << i;
        ExpectLibraryShares(*stream, input);
        if (c.hash) {
            EXPECT_EQ(stream->GetHash(), c.hash);
        }
        EXPECT_EQ(stream->GetLastError(), wxSTREAM_EOF);
    }
}

TEST_F(ShareStream, ShareFilesHoldEachBlocksSharesInOrder)
{
    // Two blocks: share 0 is the first 512 bytes of each block.
    const std::string input = RandomBytes(4608 + 100);
    auto stream = MakeStream(12);
    stream->Write(input.data(), 1000);
    stream->Write(input.data() + 1000, input.size() - 1000);
    ASSERT_TRUE(stream->Close());
    EXPECT_EQ(shares[0]->Bytes(), input.substr(0, 512) + input.substr(4608, 12));
    // 100 bytes make shares of 12: the last data share holds 4 and 8 zeros.
    EXPECT_EQ(shares[8]->Bytes().substr(512), input.substr(4608 + 96, 4) + std::string(8, '\0'));
}

TEST_F(ShareStream, ASecondCloseFailsAndKeepsTheDigests)
{
    auto stream = MakeStream(12);
    stream->Write("abc", 3);
    ASSERT_TRUE(stream->Close());
    const wxString hash = stream->GetHash();
    const auto digests = stream->GetShareDigests();
    EXPECT_FALSE(stream->Close());
    EXPECT_EQ(stream->GetHash(), hash);
    EXPECT_EQ(stream->GetShareDigests(), digests);
    EXPECT_EQ(stream->Write("d", 1).LastWrite(), 0u);
}

TEST_F(ShareStream, AnEndedStreamTakesNothingMoreAndClosesWithItsDigests)
{
    const std::string input = RandomBytes(700000);
    auto stream = MakeStream(12);
    stream->Write(input.data(), input.size());
    ASSERT_TRUE(stream->End());
    EXPECT_EQ(stream->Write("more", 4).LastWrite(), 0u);
    EXPECT_FALSE(stream->End());
    ASSERT_TRUE(stream->Close());
    EXPECT_TRUE(stream->Written());
    ExpectLibraryShares(*stream, input);
}

TEST_F(ShareStream, BrokenSetUpOrShareWriteLeavesNoDigests)
{
    std::vector<std::unique_ptr<wxOutputStream>> failing;
    for (int i = 0; i < 12; ++i)
        failing.push_back(i == 7 ? std::unique_ptr<wxOutputStream>(new FullOutput)
                                 : std::make_unique<CountingOutput>());
    SharePool withoutContext(nullptr, 1);
    std::vector<std::unique_ptr<wxRsOutputStream>> streams;
    streams.push_back(MakeStream(11));
    streams.push_back(MakeStream(12, &withoutContext));
    streams.push_back(std::make_unique<wxRsOutputStream>(std::move(failing), *pool));
    for (auto& stream : streams) {
        stream->Write("some bytes", 10);
        EXPECT_FALSE(stream->Close());
        EXPECT_EQ(stream->GetLastError(), wxSTREAM_WRITE_ERROR);
        EXPECT_TRUE(stream->GetHash().empty());
        EXPECT_TRUE(stream->GetShareDigests()[0].empty());
    }
}

TEST_F(ShareStream, LargeInputsMatchTheLibrarysSharesBlockByBlock)
{
    // Several batches of 128 blocks, coded by the workers in any order; a
    // Sync in the middle cuts a short block there.
    const struct {
        std::size_t size;
        std::size_t piece;
        std::size_t syncAt; // 0: none
    } cases[] = {
        {3 * 1024 * 1024 + 1000, 4096, 0},
        {2 * 1024 * 1024, 1024 * 1024, 700000},
        {128 * 4608 * 2, 128 * 4608, 0},
    };
    for (const auto& c : cases) {
        const std::string input = RandomBytes(c.size);
        auto stream = MakeStream(12);
        for (std::size_t offset = 0; offset < input.size();) {
            std::size_t piece = std::min(c.piece, input.size() - offset);
            if (offset < c.syncAt)
                piece = std::min(piece, c.syncAt - offset);
            ASSERT_EQ(stream->Write(input.data() + offset, piece).LastWrite(), piece) << c.size;
            offset += piece;
            if (offset == c.syncAt) {
                stream->Sync();
                ASSERT_EQ(stream->GetLastError(), wxSTREAM_NO_ERROR);
            }
        }
        ASSERT_TRUE(stream->Close()) << c.size;
        ExpectLibraryShares(*stream, input, c.syncAt ? std::vector<std::size_t>{c.syncAt} : std::vector<std::size_t>{});
    }
}

TEST_F(ShareStream, MoreWorkersThanBlocksChangeNoByte)
{
    // Sixteen workers for one block, three blocks and three batches: most
    // stay idle, the rest must still keep every lane in order, also with
    // streams whose work overlaps.
    SharePool wide(context, 16);
    for (std::size_t size : {std::size_t(1), std::size_t(3 * 4608), std::size_t(3 * 128 * 4608 + 17)}) {
        const std::string first = RandomBytes(size);
        const std::string second = RandomBytes(size + 5);
        auto stream = MakeStream(12, &wide);
        const auto firstShares = shares;
        stream->Write(first.data(), first.size());
        ASSERT_TRUE(stream->End());
        auto overlapping = MakeStream(12, &wide);
        overlapping->Write(second.data(), second.size());
        ASSERT_TRUE(overlapping->Close()) << size;
        ExpectLibraryShares(*overlapping, second);
        ASSERT_TRUE(stream->Close()) << size;
        shares = firstShares;
        ExpectLibraryShares(*stream, first);
    }
}

TEST_F(ShareStream, BlocksToEncipherGiveTheSharesOfTheCiphertext)
{
    // Clear bytes of an odd length, then plaintext from the cipher stream in
    // pieces, so cipher blocks lie across the ends of batches; the shares
    // must be those of the ciphertext the cipher stream makes on its own.
    BF_KEY key;
    BF_set_key(&key, 8, reinterpret_cast<const unsigned char*>("12345678"));
    const std::string header = "3\n0:0:4096\n8192:0:4096\n";
    const std::string plaintext = RandomBytes(3 * 128 * 4608 + 1001);
    for (std::size_t piece : {std::size_t(4096), std::size_t(1000003)}) {
        CountingOutput cipherText;
        {
            wxBlowfishOutputStream reference(cipherText, key);
            reference.Write(plaintext.data(), plaintext.size());
        }
        auto stream = MakeStream(12);
        stream->Write(header.data(), header.size());
        {
            wxBlowfishOutputStream cipher(*stream, key);
            for (std::size_t offset = 0; offset < plaintext.size(); offset += piece)
                cipher.Write(plaintext.data() + offset, std::min(piece, plaintext.size() - offset));
            ASSERT_TRUE(cipher.Close());
        }
        ASSERT_TRUE(stream->Close());
        ExpectLibraryShares(*stream, header + cipherText.Bytes());
    }
}

TEST_F(ShareStream, AShareWriteFailingOnAWorkerFailsTheStream)
{
    // Share 7 fills up in the second batch of 128 blocks, while the caller
    // is still writing; the stream must refuse data once it knows and Close
    // must fail without digests.
    SharePool narrow(context, 1);
    std::vector<std::unique_ptr<wxOutputStream>> outputs;
    for (int i = 0; i < 12; ++i)
        outputs.push_back(i == 7 ? std::unique_ptr<wxOutputStream>(new FillingOutput(100 * 1024))
                                 : std::make_unique<CountingOutput>());
    wxRsOutputStream stream(std::move(outputs), narrow);
    const std::string input = RandomBytes(8 * 1024 * 1024);
    bool refused = false;
    for (std::size_t offset = 0; offset < input.size() && !refused; offset += 65536)
        refused = stream.Write(input.data() + offset, 65536).LastWrite() < 65536;
    // At most BatchLimit() batches are out, so the failure is known that
    // many batches after the failing one, well before the input ends.
    EXPECT_TRUE(refused);
    EXPECT_EQ(stream.GetLastError(), wxSTREAM_WRITE_ERROR);
    EXPECT_FALSE(stream.Close());
    EXPECT_TRUE(stream.GetHash().empty());
    EXPECT_TRUE(stream.GetShareDigests()[0].empty());
}

TEST_F(ShareStream, AStreamDroppedUnclosedLeavesThePoolWhole)
{
    // Destroyed in the middle (the thread was asked to stop) with batches
    // out and one being filled: what is not written yet is dropped, and the
    // pool serves the next stream.
    SharePool narrow(context, 1);
    const std::string input = RandomBytes(6 * 128 * 4608 + 10);
    auto stream = MakeStream(12, &narrow);
    stream->Write(input.data(), input.size());
    stream.reset();

    auto next = MakeStream(12, &narrow);
    next->Write(input.data(), 5000);
    ASSERT_TRUE(next->Close());
    ExpectLibraryShares(*next, input.substr(0, 5000));
}

} // namespace
