/*
 * Reads the writers in a session of its own and turns their metadata into an indented text file.
 * DumpVssInfo starts the thread and waits; the thread's Entry initialises the session, passes its
 * writers to FormatVssInfoReport and hands the text to WriteReport. Formatting touches neither the
 * session nor the disk, so it can be used on any list of writers.
 */
#include "vss/diagnostics/vss_info_report.h"

#include "platform/files/files.h"
#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "runtime/text/guid_text.h"
#include "vss/diagnostics/vss_names.h"
#include "vss/session/component_files.h"
#include "vss/session/vss_backup.h"

namespace {

constexpr char kLineEnd[] = "\r\n";

void AddLine(wxString& text, const wxString& line)
{
    text += line + kLineEnd;
}

// The prefix brings its own indentation; indent applies only to the detail lines that follow and
// is chosen one deeper than the prefix, as with 4 below "   File: ".
void AddFileSpec(wxString& text, const wxString& prefix, const VssFileSpec& fileSpec, int indent)
{
    AddLine(text, prefix + JoinPath(fileSpec.path, fileSpec.fileSpec));
    const wxString blanks(wxS(' '), indent);
    if (!fileSpec.alternateLocation.empty())
        AddLine(text, blanks + wxS("Alternate location: ") + fileSpec.alternateLocation);
    if (fileSpec.recursive)
        AddLine(text, blanks + wxS("Recursive"));
}

bool WriteReport(const wxString& path, const wxString& text)
{
    // CREATE_ALWAYS replaces an earlier report, and the share mode of 0 keeps others from opening
    // the file while it is being written.
    const HANDLE file = CreateFileW(path.wc_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        LogSysError("Unable to write %s", path);
        return false;
    }
    // WriteFile counts bytes, so the length must come from the UTF-8 buffer and not from the text:
    // "é" is one character but two bytes.
    const wxScopedCharBuffer bytes = text.utf8_str();
    DWORD written = 0;
    // A write that succeeds but stores fewer bytes than asked counts as a failure.
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.length()), &written, nullptr) &&
                    written == bytes.length();
    // Logged before CloseHandle, which could otherwise overwrite the thread's last error code.
    if (!ok)
        LogSysError("Unable to write %s", path);
    CloseHandle(file);
    return ok;
}

} // namespace

// Caption and logical path are printed even when empty, so each component has the same leading
// lines; the optional facts of a writer appear only when set. The restore lines belong to the
// writer and come after its last component.
wxString FormatVssInfoReport(const std::vector<VssWriterInfo>& writers)
{
    wxString text;
    for (const VssWriterInfo& writer : writers) {
        AddLine(text, wxS("Writer: ") + writer.writerName);
        AddLine(text, wxS(" Writer ID: {") + FormatGuid(writer.writerClassId, false) + wxS("}"));
        for (const VssFileSpec& exclude : writer.excludes)
            AddFileSpec(text, wxS(" Exclude file: "), exclude, 2);
        for (const VssComponentInfo& component : writer.components) {
            AddLine(text, wxS(" Component: ") + component.componentName);
            AddLine(text, wxS("  Caption: ") + component.caption);
            AddLine(text, wxS("  Logical path: ") + component.logicalPath);
            AddLine(text, wxS("  Selectable: ") + wxString(component.selectable ? wxS("1") : wxS("0")));
            for (const VssFileSpec& file : component.files)
                AddFileSpec(text, wxS("   File: "), file, 4);
            for (const VssFileSpec& file : component.databaseFiles)
                AddFileSpec(text, wxS("   Database: "), file, 4);
            for (const VssFileSpec& file : component.databaseLogFiles)
                AddFileSpec(text, wxS("   Log: "), file, 4);
        }
        AddLine(text, wxS(" Restore method: ") + RestoreMethodName(writer.restoreMethod));
        AddLine(text, wxS("  Writer participation: ") + WriterParticipationName(writer.writerParticipation));
        if (!writer.serviceToStop.empty())
            AddLine(text, wxS("  Service to stop: ") + writer.serviceToStop);
        if (!writer.userRestoreProcedure.empty())
            AddLine(text, wxS("  User restore procedure: ") + writer.userRestoreProcedure);
        if (writer.rebootRequired)
            AddLine(text, wxS("  Reboot required"));
        if (!writer.alternateMappings.empty()) {
            AddLine(text, wxS("  Alternate mappings:"));
            for (const VssFileSpec& mapping : writer.alternateMappings)
                AddFileSpec(text, wxString(), mapping, 3);
        }
    }
    return text;
}

// The folder is looked up here, on the creating thread, and the thread then works from its own
// copy. It is joinable because DumpVssInfo needs its exit code.
DumpVssInfoThread::DumpVssInfoThread() : wxThread(wxTHREAD_JOINABLE), dataFolder(GetDataFilePath(7)) {}

wxThread::ExitCode DumpVssInfoThread::Entry()
{
    VssBackup session;
    if (!session.InitializeForBackup())
        return reinterpret_cast<ExitCode>(0);
    // The result is dropped on purpose: WriteReport has logged a failure, and the exit code tells
    // only whether the writers could be read.
    WriteReport(JoinPath(dataFolder, wxS("vssinfo.txt")), FormatVssInfoReport(session.GetWriters()));
    return reinterpret_cast<ExitCode>(1);
}

bool DumpVssInfo()
{
    // The thread object lives on this stack frame, so the function must not return before Wait
    // once Run has succeeded.
    DumpVssInfoThread thread;
    if (thread.Create() != wxTHREAD_NO_ERROR || thread.Run() != wxTHREAD_NO_ERROR)
        return false;
    return thread.Wait() != reinterpret_cast<wxThread::ExitCode>(0);
}
