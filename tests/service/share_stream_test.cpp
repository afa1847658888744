#include "service/streams/share_stream.h"

#include "runtime/crypto/sha0.h"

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

int releases = 0;
void (*libraryRelease)(void*) = nullptr;
void CountingRelease(void* buffer)
{
    ++releases;
    libraryRelease(buffer);
}

std::string Sha1Hex(const std::string& bytes)
{
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    std::string hex;
    for (unsigned char byte : digest) {
        hex += "0123456789abcdef"[byte >> 4];
        hex += "0123456789abcdef"[byte & 0xF];
    }
    return hex;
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
        // Each library call is released as twelve buffers and the array.
        libraryRelease = context->release;
        context->release = CountingRelease;
        releases = 0;
    }
    void TearDown() override
    {
        rs_free(context);
        rs_global_free();
    }
    int LibraryCalls() const { return releases / 13; }

    std::unique_ptr<wxRsOutputStream> MakeStream(int outputCount)
    {
        std::vector<std::unique_ptr<wxOutputStream>> owned;
        shares.clear();
        for (int i = 0; i < outputCount; ++i) {
            auto output = std::make_unique<CountingOutput>();
            shares.push_back(output.get());
            owned.push_back(std::move(output));
        }
        return std::make_unique<wxRsOutputStream>(std::move(owned), context);
    }
    int ShareWrites() const
    {
        int writes = 0;
        for (const CountingOutput* share : shares)
            writes += share->writes;
        return writes;
    }

    rs_context* context = nullptr;
    std::vector<CountingOutput*> shares;
};

TEST_F(ShareStream, CutsInputIntoBlocksAndSharesAndDigestsEverything)
{
    const struct {
        std::size_t size;
        int callsBeforeClose;
        int callsInAll;
        std::size_t shareLength;
        const char* hash; // SHA-0 of the input when known by heart
    } cases[] = {
        {4608, 1, 1, 512, nullptr},
        {10000, 2, 3, 512 + 512 + 88, nullptr},
        {0, 0, 0, 0, "f96cea198ad1dd5617ac084a3d92c6107708c0ef"},
        {3, 0, 1, 1, "0164b8a914cd2a5e74c4f7ff082c4d97f1edf880"},
    };
    for (const auto& c : cases) {
        const std::string input = c.hash && c.size == 3 ? "abc" : RandomBytes(c.size);
        releases = 0;
        auto stream = MakeStream(12);
        ASSERT_EQ(stream->GetLastError(), wxSTREAM_NO_ERROR);
        if (!input.empty()) {
            EXPECT_EQ(stream->Write(input.data(), input.size()).LastWrite(), input.size());
        }
        EXPECT_EQ(LibraryCalls(), c.callsBeforeClose) << c.size;
        EXPECT_EQ(stream->GetLength(), wxFileOffset(c.size));
        ASSERT_TRUE(stream->Close()) << c.size;
        EXPECT_EQ(LibraryCalls(), c.callsInAll) << c.size;
        // Runs of shares: one write per share file here.
        EXPECT_EQ(ShareWrites(), c.size ? 12 : 0) << c.size;

        std::string dataShares;
        for (int i = 0; i < 12; ++i) {
            const std::string share = shares[i]->Bytes();
            EXPECT_EQ(share.size(), c.shareLength) << c.size << " share " << i;
            EXPECT_EQ(stream->GetShareDigests()[i].ToStdString(), Sha1Hex(share)) << c.size << " share " << i;
        }
        EXPECT_EQ(stream->GetHash().size(), 40u);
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

TEST_F(ShareStream, BrokenSetUpOrShareWriteLeavesNoDigests)
{
    std::vector<std::unique_ptr<wxOutputStream>> failing;
    for (int i = 0; i < 12; ++i)
        failing.push_back(i == 7 ? std::unique_ptr<wxOutputStream>(new FullOutput)
                                 : std::make_unique<CountingOutput>());
    std::vector<std::unique_ptr<wxRsOutputStream>> streams;
    streams.push_back(MakeStream(11));
    streams.push_back(std::make_unique<wxRsOutputStream>(std::vector<std::unique_ptr<wxOutputStream>>{}, nullptr));
    streams.push_back(std::make_unique<wxRsOutputStream>(std::move(failing), context));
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
    // Several batches of 128 blocks, so the writer thread does the work;
    // a Sync in the middle cuts a short block there.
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

        // The same blocks straight through the library.
        std::string expected[12];
        auto encode = [&](std::size_t begin, std::size_t end) {
            for (std::size_t offset = begin; offset < end; offset += 4608) {
                int length = 0;
                const int blockLength = int(std::min<std::size_t>(4608, end - offset));
                unsigned char** blockShares = rs_encode(
                    context, reinterpret_cast<const unsigned char*>(input.data()) + offset, blockLength, &length);
                ASSERT_NE(blockShares, nullptr);
                for (int i = 0; i < 12; ++i) {
                    expected[i].append(reinterpret_cast<const char*>(blockShares[i]), length);
                    context->release(blockShares[i]);
                }
                context->release(blockShares);
            }
        };
        encode(0, c.syncAt);
        encode(c.syncAt, input.size());
        for (int i = 0; i < 12; ++i) {
            ASSERT_EQ(shares[i]->Bytes(), expected[i]) << c.size << " share " << i;
            EXPECT_EQ(stream->GetShareDigests()[i].ToStdString(), Sha1Hex(expected[i])) << c.size << " share " << i;
        }
        Sha0Context hash;
        Sha0Init(hash);
        Sha0Update(hash, input.data(), input.size());
        unsigned char digest[kSha0DigestLength];
        Sha0Final(digest, hash);
        std::string hex;
        for (unsigned char byte : digest) {
            hex += "0123456789abcdef"[byte >> 4];
            hex += "0123456789abcdef"[byte & 0xF];
        }
        EXPECT_EQ(stream->GetHash().ToStdString(), hex) << c.size;
        EXPECT_EQ(stream->GetLength(), wxFileOffset(c.size));
    }
}

TEST_F(ShareStream, AShareWriteFailingOnTheWriterThreadFailsTheStream)
{
    // Share 7 fills up in the second batch of 128 blocks, while the caller
    // is still writing; the stream must refuse data once it knows and Close
    // must fail without digests.
    std::vector<std::unique_ptr<wxOutputStream>> outputs;
    for (int i = 0; i < 12; ++i)
        outputs.push_back(i == 7 ? std::unique_ptr<wxOutputStream>(new FillingOutput(100 * 1024))
                                 : std::make_unique<CountingOutput>());
    wxRsOutputStream stream(std::move(outputs), context);
    const std::string input = RandomBytes(4 * 1024 * 1024);
    bool refused = false;
    for (std::size_t offset = 0; offset < input.size() && !refused; offset += 65536)
        refused = stream.Write(input.data() + offset, 65536).LastWrite() < 65536;
    // The writer holds three batches at most, so the failure is known three
    // batches after the failing one, well before the input ends.
    EXPECT_TRUE(refused);
    EXPECT_EQ(stream.GetLastError(), wxSTREAM_WRITE_ERROR);
    EXPECT_FALSE(stream.Close());
    EXPECT_TRUE(stream.GetHash().empty());
    EXPECT_TRUE(stream.GetShareDigests()[0].empty());
}

} // namespace
