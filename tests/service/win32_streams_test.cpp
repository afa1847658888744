#include "platform/files/encrypted_file_raw.h"
#include "platform/files/files.h"
#include "service/streams/memory_stream.h"
#include "service/streams/win32_efs_stream.h"
#include "runtime/streams/win32_input_stream.h"
#include "service/streams/win32_output_stream.h"
#include "tests/runtime/log_capture.h"
#include "tests/service/stream_helpers.h"
#include "tests/support/test_root.h"

#include <gtest/gtest.h>

namespace {

class Win32StreamsTest : public ::testing::Test {
protected:
    // Opens a file below the test root and returns the handle. The check is an EXPECT because a
    // fatal assertion can only be used in a function that returns void; the test therefore goes on
    // even with an invalid handle.
    HANDLE Open(const wchar_t* path, DWORD access, DWORD disposition)
    {
        HANDLE handle = CreateFileW(path, access, FILE_SHARE_READ, nullptr, disposition, 0, nullptr);
        EXPECT_NE(handle, INVALID_HANDLE_VALUE);
        return handle;
    }

    TestRoot root;
};

TEST_F(Win32StreamsTest, ReadsAFileToItsEnd)
{
    const std::vector<unsigned char> data = RandomBytes(10000, 1);
    root.WriteFile("data.bin", std::string(data.begin(), data.end()));
    wxWin32InputStream stream(Open(L"C:\\data.bin", GENERIC_READ, OPEN_EXISTING), true);
    EXPECT_EQ(stream.GetLength(), 10000);
    CollectingOutputStream sink;
    // Copies the rest of the file into the sink, which keeps the bytes for the comparison.
    stream.Read(sink);
    EXPECT_EQ(sink.bytes, data);
    EXPECT_EQ(stream.GetLastError(), wxSTREAM_NO_ERROR) << "the end of a file is no error";
    EXPECT_EQ(stream.TellI(), 10000);
    EXPECT_EQ(stream.SeekI(-4, wxFromEnd), 9996);
}

TEST_F(Win32StreamsTest, OutputSideAndInputSideShareTheFilePointer)
{
    wxWin32OutputStream stream(Open(L"C:\\out.bin", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS), true);
    EXPECT_EQ(stream.Write("hello world", 11).LastWrite(), 11u);
    EXPECT_EQ(stream.TellO(), 11);
    // Moving the read side moves the one file pointer, which stood at 11 after the write; "world"
    // starts at 6.
    EXPECT_EQ(stream.SeekI(6), 6);
    char word[5];
    EXPECT_EQ(stream.Read(word, 5).LastRead(), 5u);
    EXPECT_EQ(std::string(word, 5), "world");
    EXPECT_EQ(stream.GetLength(), 11);
    EXPECT_EQ(root.ReadFile("out.bin"), "hello world");
}

TEST_F(Win32StreamsTest, FailuresAreLoggedWithTheHandle)
{
    LogCapture log;
    // Creates an empty file but asks for read access only, so the write below must fail.
    HANDLE handle = Open(L"C:\\ro.bin", GENERIC_READ, CREATE_ALWAYS);
    {
        // With false the stream leaves the handle open, and the test closes it after the stream is
        // gone.
        wxWin32OutputStream stream(handle, false);
        EXPECT_EQ(stream.Write("x", 1).LastWrite(), 0u);
        EXPECT_EQ(static_cast<wxOutputStream&>(stream).GetLastError(), wxSTREAM_WRITE_ERROR);
    }
    CloseHandle(handle);
    EXPECT_NE(log.Text().find("can't write to file on handle 0x"), std::string::npos) << log.Text();
}

TEST(Win32EFSStream, RawAccessIsAbsentAsOnAVolumeWithoutEfs)
{
    // Starts as a non-null value, so a null afterwards shows that the failed call cleared it.
    void* context = reinterpret_cast<void*>(1);
    EXPECT_EQ(OpenEncryptedFileRawW(L"C:\\secret.txt", 0, &context), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(context, nullptr);

    LogCapture log;
    // Has only the null context to work with, so the transfer fails and the stream must report a
    // read error.
    wxWin32EFSStream stream(context, true);
    CollectingOutputStream sink;
    stream.Read(sink, wxWin32EFSStream::kNoLimit);
    EXPECT_EQ(static_cast<wxInputStream&>(stream).GetLastError(), wxSTREAM_READ_ERROR);
    EXPECT_NE(log.Text().find("Failed to read encrypted data: 87"), std::string::npos) << log.Text();
    char byte;
    EXPECT_EQ(stream.Read(&byte, 1).LastRead(), 0u) << "raw data moves only as whole transfers";
}

TEST(Win32EFSStream, ExportStopsAtAFullOutputOrTheLimit)
{
    // The callbacks the raw interface would call, driven by hand.
    std::vector<unsigned char> piece = RandomBytes(100, 2);
    // Two pieces of 100 bytes are offered. An output with room for 150 takes 50 of the second, and
    // that shortfall aborts. A limit of 130 also takes part of the second piece but still reports
    // success; a limit stops the transfer only at a call that finds it used up, as the second one
    // does with a limit of 100.
    const struct {
        const char* name;
        std::size_t outputCapacity;
        std::uint32_t limit;
        DWORD firstResult;
        DWORD secondResult;
        std::size_t written;
    } cases[] = {
        {"no limit", SIZE_MAX, wxWin32EFSStream::kNoLimit, ERROR_SUCCESS, ERROR_SUCCESS, 200},
        {"output takes less", 150, wxWin32EFSStream::kNoLimit, ERROR_SUCCESS, ERROR_OPERATION_ABORTED, 150},
        {"limit reached", SIZE_MAX, 100, ERROR_SUCCESS, ERROR_OPERATION_ABORTED, 100},
        {"limit inside a piece", SIZE_MAX, 130, ERROR_SUCCESS, ERROR_SUCCESS, 130},
    };
    for (const auto& testCase : cases) {
        LogCapture quiet;
        wxWin32EFSStream stream(nullptr, false);
        CollectingOutputStream sink(testCase.outputCapacity);
        stream.Read(sink, testCase.limit); // remembers the output; the stand-in refuses the transfer
        EXPECT_EQ(wxWin32EFSStream::ExportCallback(piece.data(), &stream, 100), testCase.firstResult) << testCase.name;
        EXPECT_EQ(wxWin32EFSStream::ExportCallback(piece.data(), &stream, 100), testCase.secondResult)
            << testCase.name;
        EXPECT_EQ(sink.bytes.size(), testCase.written) << testCase.name;
    }
}

TEST(Win32EFSStream, ImportReadsUpToTheLimit)
{
    wxMemoryStream source;
    const std::vector<unsigned char> data = RandomBytes(100, 3);
    source.Write(data.data(), data.size());
    source.SeekI(0);
    wxWin32EFSStream stream(nullptr, false);
    // Sets the source and the limit that the callbacks below work with.
    stream.Write(source, 60);
    unsigned char buffer[50];
    // Tells the callback the room in the buffer and comes back as the number of bytes delivered.
    DWORD length = 50;
    EXPECT_EQ(wxWin32EFSStream::ImportCallback(buffer, &stream, &length), ERROR_SUCCESS);
    EXPECT_EQ(length, 50u);
    EXPECT_EQ(wxWin32EFSStream::ImportCallback(buffer, &stream, &length), ERROR_SUCCESS);
    // 60 - 50 leaves 10 bytes, although the source still has 50. The next call finds the limit
    // used up and ends the transfer.
    EXPECT_EQ(length, 10u);
    EXPECT_EQ(wxWin32EFSStream::ImportCallback(buffer, &stream, &length), ERROR_OPERATION_ABORTED);
    // Counts the bytes moved, not the 100 bytes of the source.
    EXPECT_EQ(stream.GetLength(), 60);
}

} // namespace
