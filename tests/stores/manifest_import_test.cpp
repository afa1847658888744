/*
 * Tests the import of the servers' text into the manifest's tables: what a good text stores, and
 * that a bad or interrupted one changes nothing. Texts come from the independent generator or are
 * written out by hand, go through ImportManifest(), and the tables are then read with the sqlite3
 * program, so that a mistake shared by the client's writing and reading would still show. The
 * failure tests mostly follow one pattern: import a sample, note the contents, try a second text,
 * compare. The stream and thread classes serve the stop request, which has to arrive while the
 * import is reading.
 */
#include "tests/stores/manifest_fixture.h"
#include "tests/support/hostile_names.h"

#include <wx/thread.h>
#include <wx/utils.h>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

namespace manifest_test {
namespace {

// Hands out its text, and before the rest of it waits until the reading
// thread has been asked to stop.
class StopWaitingStream : public wxInputStream {
public:
    // The stream must be read on a wxThread, since OnSysRead asks wxThread::This() for the stop
    // request.
    StopWaitingStream(std::string head, std::string tail) : head(std::move(head)), tail(std::move(tail)) {}

    // Set by the importing thread and polled by the test's thread, hence atomic. Once it is true,
    // head has been used up.
    std::atomic<bool> waiting{false};

protected:
    size_t OnSysRead(void* buffer, size_t size) override
    {
        std::string& part = head.empty() ? tail : head;
        // The tail is held back until the stop request. TestDestroy() stays true from then on, so
        // further reads of the tail do not wait, and an empty tail skips the wait so that the end
        // can be reported.
        if (&part == &tail && !tail.empty()) {
            waiting = true;
            while (!wxThread::This()->TestDestroy())
                wxMilliSleep(5);
        }
        // A read that reaches the end of head returns fewer bytes than asked for and never mixes
        // in bytes of the tail, so the next read is the one that waits.
        const size_t count = std::min(size, part.size());
        std::memcpy(buffer, part.data(), count);
        part.erase(0, count);
        // wxInputStream learns of the end through m_lasterror, not from the count alone.
        if (count == 0)
            m_lasterror = wxSTREAM_EOF;
        return count;
    }

private:
    std::string head;
    std::string tail;
};

class ImportThread : public wxThread {
public:
    // Joinable, so that the test can wait for the thread's end and then read the result. The
    // manifest and the stream are held by reference and must outlive the thread.
    ImportThread(SqliteManifest& manifest, wxInputStream& stream)
        : wxThread(wxTHREAD_JOINABLE), manifest(manifest), stream(stream) {}

    // Starts as true so that the false the test expects can come just from the import's own
    // result.
    std::atomic<bool> imported{true};

protected:
    ExitCode Entry() override
    {
        imported = manifest.ImportManifest(stream);
        return nullptr;
    }

private:
    SqliteManifest& manifest;
    wxInputStream& stream;
};

// The sum line the servers sent for a record.
std::string SumLineOf(const std::string& text, const std::string& name)
{
    // The newlines on both sides make the name match as a whole line, and they are the 2 added to
    // its length: for "C:\a", 4 characters long, the record's next line starts 6 characters after
    // the match. The name must occur in the text.
    size_t line = text.find("\n" + name + "\n") + name.size() + 2;
    for (;;) {
        const size_t end = text.find('\n', line);
        const std::string content = text.substr(line, end - line);
        // Patch lines have colons between their fields and the sum, plain hex digits, has none, so
        // the first line without a colon is the sum. The name, which holds colons of its own, has
        // already been passed.
        if (content.find(':') == std::string::npos)
            return content;
        line = end + 1;
    }
}

class ManifestImport : public ManifestTest {
protected:
    // The rows of every table, for comparing contents before and after.
    std::string Contents()
    {
        // The rows are sorted so that storage order does not matter. The raw file_id is among
        // them, so files written anew under other row ids would also show as a change.
        return Sql("SELECT filename, checksum FROM files ORDER BY filename;"
                   "SELECT file_id, backuptime, hex(hash) FROM patches ORDER BY 1, 2;"
                   "SELECT file_id, backuptime FROM deleted_patches ORDER BY 1, 2;"
                   "SELECT key, value FROM user ORDER BY key;");
    }
};

TEST_F(ManifestImport, AnIndependentTextImportsWithItsChecksumsInNetworkOrder)
{
    std::vector<Record> records = SampleRecords();
    // One name outside ASCII, and below it one with a second colon, which must not be taken for a
    // patch line. The attributes are octal in the servers' text, so 040 is expected as 32 in the
    // table.
    records.push_back({"C:\\\xc3\x9cn\xc3\xaf\\\xc3\x9f.txt", {{1200000300, 7, 6, 5, -1, kHash, 5, 040}}});
    records.push_back({"C:\\docs\\x.txt:stream", {{1200000300, 7, 6, 5, -1, kHash, 5, 0}}});
    // The first "|" of a user line separates key and value, so note has the value a|b|c; bare has
    // an empty one.
    const std::string text = ServerText(records, {{"_hash", kOtherHash}, {"note", "a|b|c"}, {"bare", ""}});
    ManifestPtr manifest = OpenCurrent();
    ASSERT_TRUE(Import(*manifest, text)) << log.text;

    for (const Record& record : records) {
        const std::uint32_t sum = std::stoul(SumLineOf(text, record.name), nullptr, 16);
        // The table holds the sum's four bytes in network order, as a signed 32-bit number. On a
        // little-endian machine the sum 01234567 becomes 0x67452301, stored as 1732584193, and
        // 000000ff becomes 0xff000000, stored as -16777216. Without the signed cast the second
        // would be compared as 4278190080 and fail.
        EXPECT_EQ(Sql("SELECT checksum FROM files WHERE filename='" + record.name + "';"),
                  std::to_string(static_cast<std::int32_t>(htonl(sum))) + "\n")
            << record.name;
    }
    // Live histories in patches, a deleted file's whole history in deleted_patches.
    EXPECT_EQ(Sql("SELECT filename, backuptime, mtime, ctime, filesize, compressedsize, lower(hex(hash)), patchsize, "
                  "attribs FROM files, patches WHERE file_id=files.rowid ORDER BY 1, 2;"),
              "C:\\docs\\a.txt|1200000000|1199999000|1199990000|1024|-1|" + kHash + "|1024|32\n"
              "C:\\docs\\a.txt|1200000100|1199999100|1199990000|2048|300|" + kOtherHash + "|300|32\n"
              "C:\\docs\\x.txt:stream|1200000300|7|6|5|-1|" + kHash + "|5|0\n"
              "C:\\\xc3\x9cn\xc3\xaf\\\xc3\x9f.txt|1200000300|7|6|5|-1|" + kHash + "|5|32\n");
    EXPECT_EQ(Sql("SELECT filename, backuptime, filesize FROM files, deleted_patches WHERE file_id=files.rowid "
                  "ORDER BY 1, 2;"),
              "C:\\docs\\gone.txt|1200000000|10\nC:\\docs\\gone.txt|1200000200|-1\n");
    // A file without versions still gets its row in files, though it has no patch lines to join
    // with.
    EXPECT_EQ(Sql("SELECT count(*) FROM files WHERE filename='C:\\docs\\empty.txt';"), "1\n");
    EXPECT_EQ(Sql("SELECT key, value FROM user ORDER BY key;"),
              "_hash|" + kOtherHash + "\nbare|\nnote|a|b|c\n");

    // The client reads back what it stored, the checksum included.
    std::int32_t checksum = 0;
    std::unique_ptr<PatchInfo> newest = manifest->GetPatchInfo("C:\\docs\\a.txt", -1, &checksum);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->hash, kOtherHash);
    EXPECT_EQ(checksum, static_cast<std::int32_t>(htonl(std::stoul(SumLineOf(text, "C:\\docs\\a.txt"), nullptr, 16))));
    EXPECT_TRUE(manifest->HasFile(wxString::FromUTF8("C:\\\xc3\x9cn\xc3\xaf\\\xc3\x9f.txt")));
    EXPECT_EQ(manifest->GetManifestHash(), kOtherHash);
    ExpectIntegrity(DataFile("manifest.dat"));
}

TEST_F(ManifestImport, AWrongRecordSumFailsTheImportAndKeepsTheOldContent)
{
    ManifestPtr manifest = OpenCurrent();
    ASSERT_TRUE(Import(*manifest, ServerText(SampleRecords(), {{"_hash", kHash}})));
    const std::string before = Contents();

    std::vector<Record> records = SampleRecords();
    // With two wrong sums the import must not stop at the first: the log has to name each file and
    // give the total, and the work is undone after that.
    records[0].sum = "00000000";
    records[1].sum = "0badc0de";
    EXPECT_FALSE(Import(*manifest, ServerText(records, {{"_hash", kOtherHash}})));
    EXPECT_EQ(Contents(), before);
    EXPECT_NE(log.text.find("Incorrect file record checksum (00000000 expected"), std::string::npos) << log.text;
    EXPECT_NE(log.text.find("for file 'C:\\docs\\gone.txt'"), std::string::npos) << log.text;
    EXPECT_NE(log.text.find("2 file record checksums did not match"), std::string::npos) << log.text;
    // The object is asked as well as the table, since it must not go on reporting the hash of the
    // refused text.
    EXPECT_EQ(manifest->GetManifestHash(), kHash);
}

// One text the import must refuse. The name becomes part of the test's name, so it has to be
// unique and fit for an identifier.
struct RejectedText {
    const char* name;
    std::string text;
    std::string logged; // empty: no message of its own
};

class ManifestImportRejects : public ManifestImport, public testing::WithParamInterface<RejectedText> {};

TEST_P(ManifestImportRejects, RollsBackAndLeavesTheOldContent)
{
    ManifestPtr manifest = OpenCurrent();
    ASSERT_TRUE(Import(*manifest, ServerText(SampleRecords(), {{"_hash", kHash}})));
    const std::string before = Contents();
    // Drops what the good import logged, so that a message found below belongs to the refused one.
    log.text.clear();

    EXPECT_FALSE(Import(*manifest, GetParam().text));
    EXPECT_EQ(Contents(), before);
    // The object's own view has to return to the old content along with the tables.
    EXPECT_TRUE(manifest->HasFile("C:\\docs\\a.txt"));
    if (!GetParam().logged.empty()) {
        EXPECT_NE(log.text.find(GetParam().logged), std::string::npos) << log.text;
    }
}

// The fields are backup time, mtime, ctime, file size, compressed size, hash, patch size and
// attributes. The two lines differ in backup time alone, so they can stand as two versions of one
// file.
const std::string line1 = "1200000000:1:2:3:4:" + kHash + ":5:40";
const std::string line2 = "1200000100:1:2:3:4:" + kHash + ":5:40";
// A complete USER section. Appended to a faulty FILES section it makes the rest of the text whole,
// so that an early end cannot be the reason for the refusal.
const std::string kUser = "USER\n_hash|" + kOtherHash + "\n\n";

INSTANTIATE_TEST_SUITE_P(
    Manifest, ManifestImportRejects,
    testing::Values(
        RejectedText{"endInsideFiles", "FILES\n", "Unexpected end-of-manifest"},
        RejectedText{"endInsideRecord", "FILES\nC:\\a\n" + line1 + "\n", "Unexpected end-of-manifest"},
        RejectedText{"endInsideUser", "USER\nk|v\n", "Unexpected end-of-manifest"},
        RejectedText{"unknownSection", "FILES\n\nPATCHES\n", "Unknown manifest section 'PATCHES'"},
        RejectedText{"duplicateFile", "FILES\nC:\\a\n" + line1 + "\n\nC:\\a\n" + line2 + "\n\n\n",
                     "Found duplicate file 'C:\\a' in manifest."},
        RejectedText{"duplicateBackupTime", "FILES\nC:\\a\n" + line1 + "\n" + line1 + "\n\n\n",
                     "Found duplicate timestamp 1200000000 for file 'C:\\a'."},
        RejectedText{"patchLineAfterSum", "FILES\nC:\\a\n" + line1 + "\n01234567\n" + line2 + "\n\n\n",
                     "Dangling patchline after file record sum."},
        RejectedText{"sumOfSevenDigits", "FILES\nC:\\a\n" + line1 + "\n0123456\n\n\n",
                     "Invalid file record sum '0123456'."},
        RejectedText{"sumNotHex", "FILES\nC:\\a\n" + line1 + "\n0123456g\n\n\n", "Invalid file record sum '0123456g'."},
        RejectedText{"nineFields", "FILES\nC:\\a\n" + line1 + ":9\n\n\n",
                     "Invalid patch line in line 3 for file 'C:\\a' in manifest."},
        // Numbers are read whole and in range, never cut or wrapped.
        RejectedText{"backupTimeOver32Bits", "FILES\nC:\\a\n4294967301:1:2:3:4:" + kHash + ":5:40\n\n\n" + kUser,
                     "Invalid patch line in line 3"},
        RejectedText{"negativeTime", "FILES\nC:\\a\n-5:1:2:3:4:" + kHash + ":5:40\n\n\n" + kUser,
                     "Invalid patch line in line 3"},
        RejectedText{"numberWithTrailingText", "FILES\nC:\\a\n1024abc:1:2:3:4:" + kHash + ":5:40\n\n\n" + kUser,
                     "Invalid patch line in line 3"},
        RejectedText{"emptyField", "FILES\nC:\\a\n1200000000::2:3:4:" + kHash + ":5:40\n\n\n" + kUser,
                     "Invalid patch line in line 3"},
        // Either name would read back empty, the two as one.
        RejectedText{"nameNotUtf8", "FILES\nC:\\\xff\n" + line1 + "\n\nC:\\\xfe\n" + line2 + "\n\n\n" + kUser,
                     "The file name in line 2 of the manifest is not valid UTF-8."},
        RejectedText{"nameWithEncodedSurrogate", "FILES\nC:\\\xed\xa0\x80\n" + line1 + "\n\n\n" + kUser,
                     "The file name in line 2 of the manifest is not valid UTF-8."},
        RejectedText{"userValueNotUtf8", "FILES\n\nUSER\nkey|\xc3\n\n", "The user value in line 4 of the manifest"},
        RejectedText{"nulInLine", "FILES\n" + std::string(1, '\0') + "C:\\a\n" + line1 + "\n\n\n" + kUser,
                     "NUL byte in line 2 of the manifest."},
        RejectedText{"lineOverTheLimit", "FILES\nC:\\" + std::string(1 << 20, 'x') + "\n" + line1 + "\n\n\n" + kUser,
                     "A line of the manifest is longer than 1048576 bytes."},
        // A text must end where its format ends.
        RejectedText{"endAfterFilesSection", "FILES\nC:\\a\n" + line1 + "\n\n\n", "Unexpected end-of-manifest"},
        RejectedText{"emptyText", "", "Unexpected end-of-manifest"},
        RejectedText{"shortHash", "FILES\nC:\\a\n1200000000:1:2:3:4:" + kHash.substr(1) + ":5:40\n\n\n",
                     "Invalid hash '" + kHash.substr(1) + "' for file 'C:\\a' in manifest."},
        RejectedText{"longHash", "FILES\nC:\\a\n1200000000:1:2:3:4:" + kHash + "0:5:40\n\n\n", "Invalid hash"},
        RejectedText{"hashNotHex", "FILES\nC:\\a\n1200000000:1:2:3:4:" + std::string(40, 'x') + ":5:40\n\n\n",
                     "Invalid hash"}),
    [](const testing::TestParamInfo<RejectedText>& info) { return std::string(info.param.name); });

TEST_F(ManifestImport, ANameThatWouldLeaveARestoreFolderIsLeftOutAndTheRestKept)
{
    std::string text = "FILES\nC:\\src\\kept.txt\n" + line1 + "\n\n";
    // Each refused record carries two patch lines and a sum, which have to be skipped along with
    // its name; reading on from the wrong line would take a patch line for the next name.
    for (const std::string& name : kHostileNames)
        text += name + "\n" + line1 + "\n" + line2 + "\n01234567\n\n";
    // Forms the client sends itself.
    for (const char* name : {"\\\\srv\\share\\a", "\\\\?\\C:\\long", "C:\\a.txt:stream", "VSS\\doc"})
        text += name + std::string("\n") + line1 + "\n\n";
    // The extra empty line closes the FILES section before USER begins.
    text += "\n" + kUser;
    ManifestPtr manifest = OpenCurrent();
    ASSERT_TRUE(Import(*manifest, text)) << log.text;
    EXPECT_EQ(Sql("SELECT filename FROM files ORDER BY filename;"),
              "C:\\a.txt:stream\nC:\\src\\kept.txt\nVSS\\doc\n\\\\?\\C:\\long\n\\\\srv\\share\\a\n");
    // One line each for kept.txt and the four accepted forms, so none of the refused records left
    // a patch line behind.
    EXPECT_EQ(Sql("SELECT count(*) FROM patches;"), "5\n");
    EXPECT_EQ(Sql("SELECT value FROM user;"), kOtherHash + "\n");
    int refusals = 0;
    // Counts the messages by searching on from one character after each find; there must be as
    // many as refused names.
    for (size_t at = log.text.find("Refused the file"); at != std::string::npos;
         at = log.text.find("Refused the file", at + 1))
        ++refusals;
    EXPECT_EQ(refusals, int(kHostileNames.size())) << log.text;
    EXPECT_NE(log.text.find("Refused the file 'C:\\src\\a?\\evil' in line"), std::string::npos) << log.text;
}

TEST_F(ManifestImport, AcceptsTheTextsTheServersMaySend)
{
    ManifestPtr manifest = OpenCurrent();
    // No sum line, line ends of carriage return and line feed, and a user
    // line without "|": the record gets the computed checksum.
    const std::string text = "\r\nFILES\r\nC:\\a\r\n" + line1 + "\r\n\r\n\r\nUSER\r\nlonely\r\n\r\n";
    ASSERT_TRUE(Import(*manifest, text)) << log.text;
    // The checksum the import computed by itself. The next text describes the same record, 040
    // being the octal 40 of line1, but brings the generator's sum, and both must store the same
    // value.
    const std::string stored = Sql("SELECT checksum FROM files;");

    const std::string withSum = ServerText({{"C:\\a", {{1200000000, 1, 2, 3, 4, kHash, 5, 040}}}});
    ASSERT_TRUE(Import(*manifest, withSum)) << log.text;
    EXPECT_EQ(Sql("SELECT checksum FROM files;"), stored);
    // Imported once more because the text with the sum held no user values and an import replaces
    // what was there. A user line without "|" becomes a key with an empty value.
    ASSERT_TRUE(Import(*manifest, text)) << log.text;
    EXPECT_EQ(Sql("SELECT key, value FROM user;"), "lonely|\n");

    // Empty sections empty the manifest.
    ASSERT_TRUE(Import(*manifest, "FILES\n\nUSER\n\n"));
    // Neither count can be negative, so a total of 0 proves both tables empty.
    EXPECT_EQ(Sql("SELECT (SELECT count(*) FROM files) + (SELECT count(*) FROM user);"), "0\n");
    EXPECT_FALSE(manifest->HasFile("C:\\a"));
}

TEST_F(ManifestImport, AStopRequestRollsTheImportBack)
{
    ManifestPtr manifest = OpenCurrent();
    ASSERT_TRUE(Import(*manifest, ServerText(SampleRecords(), {{"_hash", kHash}})));
    const std::string before = Contents();

    // The whole text but for its last line has arrived when the stop comes.
    const std::string text = ServerText({{"C:\\new.txt", {{1300000000, 1, 2, 3, 4, kOtherHash, 5, 0}}}});
    // Splitting off the last character means that the import cannot have finished when it waits.
    // The stream does hand that character over after the stop, so the text is complete and the
    // failure comes from the request.
    StopWaitingStream stream(text.substr(0, text.size() - 1), text.substr(text.size() - 1));
    ImportThread thread(*manifest, stream);
    ASSERT_EQ(thread.Run(), wxTHREAD_NO_ERROR);
    // Without this wait the stop could arrive before the thread had read anything, and there would
    // be nothing to roll back.
    while (!stream.waiting)
        wxMilliSleep(5);
    // Requests the stop and waits for the thread to end, so that imported has its final value and
    // the rollback is done before the tables are read.
    thread.Delete();

    EXPECT_FALSE(thread.imported);
    EXPECT_EQ(Contents(), before);
}

TEST_F(ManifestImport, AReadOnlyManifestImportsNothing)
{
    // Creates the empty manifest file, which a read-only open would not do; the object itself is
    // not needed.
    OpenCurrent();
    ManifestPtr readOnly = OpenCurrent(true);
    EXPECT_FALSE(Import(*readOnly, ServerText(SampleRecords())));
    EXPECT_EQ(Sql("SELECT count(*) FROM files;"), "0\n");
}

} // namespace
} // namespace manifest_test
