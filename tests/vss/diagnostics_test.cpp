// The writer status check and the vssinfo.txt report.
#include "tests/vss/vss_fixture.h"

#include "platform/system/uuid_from_string.h"
#include "vss/diagnostics/vss_info_report.h"
#include "vss/diagnostics/vss_names.h"
#include "vss/session/vss_backup.h"

namespace {

// Checks the text that the diagnostics produce: names for numeric states, the report on writers,
// and the log line for a failed writer. The name and layout tests work on values built by hand,
// while the last test goes from an installed writer to the file in the data folder. This helper
// takes the path before the pattern, the reverse of the field order in VssFileSpec.
VssFileSpec Spec(const char* path, const char* spec, const char* alternate = "", bool recursive = false)
{
    return VssFileSpec{spec, path, alternate, recursive};
}

// Values outside a table print as their number, in round brackets for writer states and in square
// brackets for restore methods and participation. Negative values must not index the table.
TEST(VssNames, TablesAndFallbacks)
{
    EXPECT_EQ(WriterStateName(1), "VSS_WS_STABLE");
    EXPECT_EQ(WriterStateName(15), "VSS_WS_FAILED_AT_BACKUPSHUTDOWN");
    EXPECT_EQ(WriterStateName(16), "(16)");
    EXPECT_EQ(WriterStateName(-1), "(-1)");
    EXPECT_EQ(RestoreMethodName(7), "VSS_RME_CUSTOM");
    EXPECT_EQ(RestoreMethodName(9), "[9]");
    EXPECT_EQ(WriterParticipationName(3), "VSS_WRE_ALWAYS");
    EXPECT_EQ(WriterParticipationName(4), "[4]");
}

// One writer fills nearly every field and the other only its name, so both the optional lines and
// their absence are covered.
TEST(VssInfoReport, LineForms)
{
    VssWriterInfo full;
    full.writerName = wxS("Full");
    UuidFromStringW(L"0123abcd-0000-1111-2222-333344445555", &full.writerClassId);
    full.excludes = {Spec("C:\\tmp", "*.tmp", "D:\\alt", true)};
    VssComponentInfo component;
    component.componentName = wxS("db");
    component.caption = wxS("Database");
    component.logicalPath = wxS("top\\db");
    component.selectable = true;
    // This path ends in a backslash and the next one does not; both print with a single separator
    // before the pattern.
    component.files = {Spec("C:\\data\\", "*.dat")};
    component.databaseFiles = {Spec("C:\\data", "main.db", "", true)};
    component.databaseLogFiles = {Spec("C:\\logs", "*.log", "E:\\logs")};
    full.components = {component};
    // Outside the table, so the report has to show the bracketed number.
    full.restoreMethod = 9;
    full.writerParticipation = 1;
    full.serviceToStop = wxS("dbd");
    full.userRestoreProcedure = wxS("Call us");
    full.rebootRequired = true;
    // The file line of a mapping starts at the left edge in the expected text, while its details
    // are indented.
    full.alternateMappings = {Spec("C:\\data", "*", "F:\\data", true)};
    VssWriterInfo bare;
    bare.writerName = wxS("Bare");

    // Lines end in CR LF, and writers follow each other in the order given, without a blank line
    // between them.
    EXPECT_EQ(FormatVssInfoReport({full, bare}),
              "Writer: Full\r\n"
              " Writer ID: {0123abcd-0000-1111-2222-333344445555}\r\n"
              " Exclude file: C:\\tmp\\*.tmp\r\n"
              "  Alternate location: D:\\alt\r\n"
              "  Recursive\r\n"
              " Component: db\r\n"
              "  Caption: Database\r\n"
              "  Logical path: top\\db\r\n"
              "  Selectable: 1\r\n"
              "   File: C:\\data\\*.dat\r\n"
              "   Database: C:\\data\\main.db\r\n"
              "    Recursive\r\n"
              "   Log: C:\\logs\\*.log\r\n"
              "    Alternate location: E:\\logs\r\n"
              " Restore method: [9]\r\n"
              "  Writer participation: VSS_WRE_NEVER\r\n"
              "  Service to stop: dbd\r\n"
              "  User restore procedure: Call us\r\n"
              "  Reboot required\r\n"
              "  Alternate mappings:\r\n"
              "C:\\data\\*\r\n"
              "   Alternate location: F:\\data\r\n"
              "   Recursive\r\n"
              "Writer: Bare\r\n"
              " Writer ID: {00000000-0000-0000-0000-000000000000}\r\n"
              " Restore method: VSS_RME_UNDEFINED\r\n"
              "  Writer participation: VSS_WRE_UNDEFINED\r\n");
}

class VssDiagnosticsTest : public VssTest {};

TEST_F(VssDiagnosticsTest, StatusCheckNamesUsedWritersThatFailed)
{
    VssBackup session;
    std::vector<VssWriterInfo>& writers = session.GetWriters();
    // The list is filled by hand without initializing the session, so each writer keeps its
    // defaults except where set below.
    writers.resize(3);
    for (VssWriterInfo& writer : writers)
        writer.components.resize(1);
    writers[0].writerName = wxS("never gathered"); // failure still 1
    // The component is chosen, so the writer counts as used. It goes unreported only because its
    // failure code was never gathered.
    writers[0].components[0].chosen = true;
    writers[1].writerName = wxS("unused");
    // A real failure, but its component is neither chosen nor failed, so the check passes over
    // this writer.
    writers[1].writerFailure = static_cast<HRESULT>(0x800423F4);
    writers[2].writerName = wxS("failed");
    writers[2].writerState = static_cast<VSS_WRITER_STATE>(9);
    writers[2].writerFailure = static_cast<HRESULT>(0x800423F4);
    // A failed component is enough to make the writer count as used, even though it is not marked
    // as chosen.
    writers[2].components[0].failed = true;
    EXPECT_FALSE(session.CheckWriterStatus(wxS("Post-Snapshot")));
    // The whole log is compared, which shows that the other two writers left no line. The parts
    // are the phase passed in, the writer, its state and the failure code in hex.
    EXPECT_EQ(log.text, "Post-Snapshot: failed: VSS_WS_FAILED_AT_FREEZE [800423f4]\n");
    // The state is still 9, so it is the failure code and not the state that decides the result.
    writers[2].writerFailure = S_OK;
    EXPECT_TRUE(session.CheckWriterStatus(wxS("Final")));
}

TEST_F(VssDiagnosticsTest, ReportIsWrittenToTheDataFolder)
{
    InstallWriter("one", "<writer-metadata id=\"44444444-2222-3333-4444-555555555555\" name=\"One\">"
                         "<component name=\"c\" logical-path=\"p\" caption=\"C\"/></writer-metadata>");
    // Longer than the new report, so any old text left at the end would show in the comparison.
    root.WriteFile("var/lib/vantor/vssinfo.txt", "an old report that is longer than the new one ...........");
    ASSERT_TRUE(DumpVssInfo());
    EXPECT_EQ(root.ReadFile("var/lib/vantor/vssinfo.txt"),
              "Writer: One\r\n"
              " Writer ID: {44444444-2222-3333-4444-555555555555}\r\n"
              " Component: c\r\n"
              "  Caption: C\r\n"
              "  Logical path: p\r\n"
              "  Selectable: 0\r\n"
              " Restore method: VSS_RME_UNDEFINED\r\n"
              "  Writer participation: VSS_WRE_UNDEFINED\r\n");
}

} // namespace
