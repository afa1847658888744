/*
 * Checks that block signatures of backed-up files are built, stored, read back and updated in
 * place. A signature is a 60-byte header followed by one 20-byte digest for each block of the
 * file. The tests build signatures from seeded random data, store them under a file name that must
 * already have a row in the state database, and compare what comes back byte for byte. The update
 * tests take a signature of the old contents, apply a list of changed 4096-byte blocks, and expect
 * the digests a new signature of the new contents would have.
 */
#include "platform/base/last_error.h"
#include "platform/files/alternate_streams.h"
#include "runtime/branding/branding_library.h"
#include "service/signatures/rdiff_filter_input_stream.h"
#include "service/signatures/signature_store.h"
#include "service/signatures/signature_update.h"
#include "runtime/streams/win32_input_stream.h"
#include "stores/state/state_database.h"
#include "tests/runtime/log_capture.h"
#include "tests/runtime/machine_fixture.h"
#include "tests/service/stream_helpers.h"

#include <wx/wxsqlite3.h>

namespace {

// Copies the buffer's bytes out, so the result stays as it is when the stream behind the buffer is
// written to or handed on later.
std::vector<unsigned char> Bytes(const ByteBuffer& buffer)
{
    const auto* data = static_cast<const unsigned char*>(buffer.GetData());
    return std::vector<unsigned char>(data, data + buffer.GetDataLen());
}

// Gives each test a machine with its folders installed and a prepared state database. The base
// set-up and the folders come first, and a failed preparation ends the test before its body runs.
class SignaturesTest : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        InstallFolders();
        ASSERT_TRUE(PrepareStateDb());
    }

    // Inserts the row that StoreSignature needs for this file name. The connection and statement
    // are local, so both are gone before the code under test opens the database. SQLite numbers
    // bound parameters from 1.
    static void AddFileStateRow(const wxString& fileName)
    {
        wxSQLite3Database database;
        OpenStateDb(database);
        wxSQLite3Statement statement = database.PrepareStatement("INSERT INTO file_states (state, filename) VALUES (1, ?)");
        statement.Bind(1, fileName);
        statement.ExecuteUpdate();
    }

    // A signature of data made the way the patch encoder makes one.
    static std::unique_ptr<wxMemoryStream> MakeSignature(const std::vector<unsigned char>& data, std::uint32_t blockSize,
                                                         SignatureHeader& header)
    {
        std::unique_ptr<wxMemoryStream> signature;
        std::size_t digestOffset = 0;
        // Writes the header part; the digests are to follow it, from offset 60 on.
        EXPECT_TRUE(NewSignature(blockSize, header, signature, digestOffset));
        EXPECT_EQ(digestOffset, 60u);
        ChunkedInputStream source(data, 4096);
        wxRDiffFilterInputStream digests(source, *signature, blockSize);
        // Reading drives the filter: the source is drawn through it to the end while the digests
        // go to signature. Finish comes after the last read, when no more data can join the final,
        // possibly short, block. For 300000 bytes and 65536-byte blocks that last block holds
        // 37856 bytes.
        ReadAll(digests);
        EXPECT_TRUE(digests.Finish());
        return signature;
    }

    // Builds a header with a different value in each field, so that a swapped or misplaced field
    // shows up in a comparison. The content digest counts up from 1 to 20 for the same reason.
    static SignatureHeader SentHeader(std::uint32_t blockSize, std::int64_t fileSize)
    {
        SignatureHeader header;
        header.blockSize = blockSize;
        header.backupTime = 1700000000;
        header.mtime = 1690000000;
        header.fileSize = fileSize;
        header.patchSize = 1234;
        for (std::size_t index = 0; index < header.contentDigest.size(); ++index)
            header.contentDigest[index] = static_cast<unsigned char>(index + 1);
        return header;
    }

    // Builds the name of an alternate stream of the file: the file name, a colon, the product
    // prefix and the suffix.
    static wxString StreamPath(const wxString& fileName, const wchar_t* suffix)
    {
        return fileName + L":" + GetProductPrefix() + suffix;
    }
};

TEST_F(SignaturesTest, StoredSignatureFollowsTheLayout)
{
    const wxString fileName = L"C:\\docs\\REPORT.DOC";
    AddFileStateRow(fileName);
    const std::vector<unsigned char> data = RandomBytes(300000, 1);
    SignatureHeader header;
    std::unique_ptr<wxMemoryStream> signature = MakeSignature(data, 65536, header);
    EXPECT_EQ(header.blockSize, 65536u);
    EXPECT_EQ(header.fileSize, 0) << "a new signature names no version yet";
    // Taken before the stream is moved away. The buffer shares its memory with the stream, so the
    // header that StoreSignature fills in is visible through it in the checks on bytes below.
    const ByteBuffer buffer = signature->GetBuffer();
    ASSERT_TRUE(StoreSignature(std::move(signature), fileName, SentHeader(65536, 300000)));

    SignatureHeader read;
    ByteBuffer digests;
    ASSERT_TRUE(ReadSignature(fileName, read, digests));
    // 300000 / 65536 is 4.58, so four full blocks and a partial one give five digests of 20 bytes.
    EXPECT_EQ(digests.GetDataLen(), 5u * 20) << "300000 bytes in 64 KiB blocks";
    EXPECT_EQ(read.fileSize, 300000);
    EXPECT_EQ(read.backupTime, 1700000000u);
    EXPECT_EQ(read.contentDigest, SentHeader(65536, 300000).contentDigest);

    const std::vector<unsigned char> bytes = Bytes(buffer);
    // 60 header bytes and 5 * 20 digest bytes.
    ASSERT_EQ(bytes.size(), 160u);
    const std::vector<unsigned char> start(bytes.begin(), bytes.begin() + 12);
    // After four fixed bytes come the block size and the backup time, each as a 32-bit
    // little-endian number: 65536 is 00 00 01 00, and 1700000000 is 0x6553F100, stored as 00 F1 53
    // 65.
    EXPECT_EQ(start, (std::vector<unsigned char>{0x00, 0x41, 0x52, 0x4D, 0x00, 0x00, 0x01, 0x00, 0x00, 0xF1, 0x53, 0x65}));
    const std::vector<unsigned char> fileSize(bytes.begin() + 20, bytes.begin() + 28);
    // 300000 is 0x0493E0, stored little-endian in eight bytes at offset 20.
    EXPECT_EQ(fileSize, (std::vector<unsigned char>{0xE0, 0x93, 0x04, 0, 0, 0, 0, 0}));
    // The content digest fills bytes 36 to 55; SentHeader gave it the values 1 to 20, so its two
    // ends show both the place and the length.
    EXPECT_EQ(bytes[36], 1);
    EXPECT_EQ(bytes[55], 20);
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 60, bytes.end()), Bytes(digests));
}

TEST_F(SignaturesTest, DigestCountMustMatchTheFileSize)
{
    // With 65536-byte blocks, 300000 bytes give five digests, while a size of 262144 asks for four
    // and 327681 for six. In the padded cases 262144 bytes give four digests although 262152 would
    // ask for five; an excess of 8 bytes is accepted there and one of 7 is not.
    const struct {
        const char* name;
        size_t dataSize;
        std::int64_t headerFileSize;
        bool accepted;
    } cases[] = {
        {"matching", 300000, 300000, true},
        {"one digest more than the size asks", 300000, 262144, false},
        {"one digest fewer", 300000, 327681, false},
        // The stored size of a file of whole blocks reaches into another.
        {"whole blocks padded by the cipher", 262144, 262152, true},
        {"a partial last block padded by the cipher", 262147, 262152, true},
        {"whole blocks and a padding that reaches no further block", 262144, 262151, false},
    };
    for (const auto& testCase : cases) {
        // Each case has a file name and a row of its own, so no case reads a signature that an
        // earlier one stored.
        const wxString fileName = wxString(L"C:\\") + testCase.name + L".doc";
        AddFileStateRow(fileName);
        SignatureHeader header;
        ASSERT_TRUE(StoreSignature(MakeSignature(RandomBytes(testCase.dataSize, 2), 65536, header), fileName,
                                   SentHeader(65536, testCase.headerFileSize)));
        ByteBuffer digests;
        EXPECT_EQ(ReadSignature(fileName, header, digests), testCase.accepted) << testCase.name;
    }
}

TEST_F(SignaturesTest, StoringNeedsTheFileStateRow)
{
    LogCapture log;
    SignatureHeader header;
    // No row was added for this name, so the store must fail and must leave nothing behind that
    // OpenSignature could find.
    EXPECT_FALSE(StoreSignature(MakeSignature(RandomBytes(10, 3), 65536, header), L"C:\\unknown.doc",
                                SentHeader(65536, 10)));
    EXPECT_EQ(OpenSignature(L"C:\\unknown.doc"), nullptr);
}

TEST_F(SignaturesTest, LegacyStreamIsReadThenDeletedOnceStored)
{
    const wxString fileName = L"C:\\old.doc";
    // The alternate streams written below need a file to belong to.
    root.WriteFile("old.doc", "contents");
    AddFileStateRow(fileName);
    const std::vector<unsigned char> data = RandomBytes(300000, 4);
    SignatureHeader header;
    std::unique_ptr<wxMemoryStream> made = MakeSignature(data, 65536, header);
    // The encoded header does not contain the four leading bytes, so it is written over the header
    // from offset 4 on. The result is a complete signature as a legacy stream would hold it.
    made->SeekO(4);
    const SignatureHeaderBytes sent = EncodeSignatureHeader(SentHeader(65536, 300000));
    made->Write(sent.data(), sent.size());
    const std::vector<unsigned char> legacy = Bytes(made->GetBuffer());
    ASSERT_TRUE(WriteAlternateStream(StreamPath(fileName, L".RDADS").wc_str(), legacy.data(), DWORD(legacy.size())));
    ASSERT_TRUE(WriteAlternateStream(StreamPath(fileName, L".RDADS.TMP").wc_str(), "x", 1));

    std::unique_ptr<wxInputStream> opened = OpenSignature(fileName);
    ASSERT_NE(opened, nullptr);
    // The stream's type tells where the signature came from: a file stream here, a memory stream
    // once it is read from the database.
    EXPECT_NE(dynamic_cast<wxWin32InputStream*>(opened.get()), nullptr);
    // Lets go of the open legacy stream before the steps that lead to its deletion.
    opened.reset();

    ByteBuffer digests;
    ASSERT_TRUE(ReadSignature(fileName, header, digests));
    EXPECT_EQ(header.fileSize, 300000);

    std::unique_ptr<wxMemoryStream> signature;
    std::size_t digestOffset = 0;
    // Loading for an update must hand over the legacy bytes unchanged; storing that same signature
    // is what moves it into the database and removes both streams.
    ASSERT_TRUE(LoadSignatureForUpdate(fileName, header, signature, digestOffset));
    EXPECT_EQ(Bytes(signature->GetBuffer()), legacy);
    ASSERT_TRUE(StoreSignature(std::move(signature), fileName, header));

    for (const wchar_t* suffix : {L".RDADS", L".RDADS.TMP"}) {
        EXPECT_EQ(OpenAlternateStream(StreamPath(fileName, suffix).wc_str()), INVALID_HANDLE_VALUE) << suffix;
        // The error code tells a stream that is gone from one that exists but can't be opened.
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << suffix;
    }
    opened = OpenSignature(fileName);
    EXPECT_NE(dynamic_cast<wxMemoryStream*>(opened.get()), nullptr) << "now read from the database";
    EXPECT_TRUE(DeleteSignatureStreams(fileName)) << "nothing left to delete";
}

TEST_F(SignaturesTest, UpdateInPlaceEqualsAFreshSignature)
{
    constexpr std::uint32_t blockSize = 65536;
    const std::vector<unsigned char> before = RandomBytes(300000, 5);
    // Each case changes the same 300000 bytes. The entries in pastTheEnd lie inside the old file
    // but beyond the new one: block 70 starts at 286720, after a new end of 100000, so the update
    // must cope with changed blocks it can no longer read.
    const struct {
        const char* name;
        std::size_t newSize;
        std::vector<std::size_t> writes;      // offsets of one-byte changes
        std::vector<std::int64_t> pastTheEnd; // changed 4096-byte blocks the shrink cut off
    } cases[] = {
        {"same size, one block", 300000, {70000}, {}},
        {"same size, two blocks", 300000, {100, 299999}, {}},
        {"grown", 400000, {}, {}},
        {"shrunk across a block boundary", 100000, {5000}, {}},
        {"shrunk after a write past the new end", 100000, {99999}, {70}},
        {"shrunk to nothing", 0, {}, {3}},
    };
    for (const auto& testCase : cases) {
        std::vector<unsigned char> after = before;
        after.resize(testCase.newSize);
        if (testCase.newSize > before.size()) {
            const std::vector<unsigned char> tail = RandomBytes(testCase.newSize - before.size(), 6);
            std::copy(tail.begin(), tail.end(), after.begin() + static_cast<std::ptrdiff_t>(before.size()));
        }
        std::vector<std::int64_t> changed;
        for (std::size_t offset : testCase.writes) {
            // Flipping all bits ensures that the byte really differs from the one before. Offset
            // 70000 lies in 4096-byte block 17, which belongs to signature block 1.
            after[offset] ^= 0xFF;
            changed.push_back(static_cast<std::int64_t>(offset / 4096));
        }
        // Reports the added tail as changed too. Growing from 300000 to 400000 bytes adds blocks
        // 73 to 97; block 73 also holds the last of the old data.
        for (std::size_t offset = before.size(); offset < after.size(); offset += 4096)
            changed.push_back(static_cast<std::int64_t>(offset / 4096));
        changed.insert(changed.end(), testCase.pastTheEnd.begin(), testCase.pastTheEnd.end());

        SignatureHeader header;
        std::unique_ptr<wxMemoryStream> signature = MakeSignature(before, blockSize, header);
        // The update is given the header of the old version, with the old size, while the new size
        // is passed separately.
        header = SentHeader(blockSize, static_cast<std::int64_t>(before.size()));

        wxMemoryStream file;
        file.Write(after.data(), after.size());
        StatusQueue queue;
        HeldStatusQueue held(&queue);
        EXPECT_TRUE(UpdateSignature(file, *signature, header, changed, static_cast<std::int64_t>(after.size()),
                                    static_cast<std::int64_t>(after.size()), &held))
            << testCase.name;
        // Must come before DrainEvents, which reads queue and not held.
        held.Forward();

        SignatureHeader freshHeader;
        const std::unique_ptr<wxMemoryStream> fresh = MakeSignature(after, blockSize, freshHeader);
        // What the update has to arrive at: the signature of the new contents made from scratch.
        std::vector<unsigned char> expected = Bytes(fresh->GetBuffer());
        if (after.empty()) { // a file of no bytes keeps one digest: that of no bytes
            Sha0Context context;
            unsigned char digest[kSha0DigestLength];
            Sha0Init(context);
            Sha0Final(digest, context);
            expected.insert(expected.end(), digest, digest + sizeof digest);
        }
        const std::vector<unsigned char> updated = Bytes(signature->GetBuffer());
        // Compares from byte 60 on, because the header of the new signature still names no
        // version.
        EXPECT_EQ(std::vector<unsigned char>(updated.begin() + 60, updated.end()),
                  std::vector<unsigned char>(expected.begin() + 60, expected.end()))
            << testCase.name;
        // Writing the data left the file at its end, so for the cases with data a position of 0
        // shows that the update set it back.
        EXPECT_EQ(file.TellI(), 0) << testCase.name;
        const std::vector<ProgressEvent> events = DrainEvents(queue);
        ASSERT_EQ(events.size(), 1u) << testCase.name;
        EXPECT_EQ(events[0].code, PipeMessageCode::PatchSize) << testCase.name;
    }
}

TEST_F(SignaturesTest, UpdateRereadsOnlyTheChangedBlocksAndTheNewEnd)
{
    const std::vector<unsigned char> data = RandomBytes(300000, 7);
    SignatureHeader header;
    std::unique_ptr<wxMemoryStream> signature = MakeSignature(data, 65536, header);
    // Both sizes need five digests, but the last block ends elsewhere now. Its digest must
    // therefore be made anew, although the changed blocks don't name it.
    header = SentHeader(65536, 310000); // the size changed since
    wxMemoryStream file;
    file.Write(data.data(), data.size());
    StatusQueue queue;
    HeldStatusQueue held(&queue);
    // 4096-byte blocks 0 and 1 are both in signature block 0; the last
    // block 4 holds 300000 - 262144 bytes.
    EXPECT_TRUE(UpdateSignature(file, *signature, header, {0, 1}, 300000, 300000, &held));
    held.Forward();
    const std::vector<ProgressEvent> events = DrainEvents(queue);
    ASSERT_EQ(events.size(), 1u);
    // Signature block 0 counts once even though two changed blocks fall into it: 65536 + 37856 =
    // 103392 bytes. Rereading the whole file would give 300000.
    EXPECT_EQ(events[0].bytes, 65536 + (300000 - 262144));
}

} // namespace
