/*
 * Checks a downloaded update again and runs a copy made from the very bytes that were checked. One
 * call of CheckDownloadedUpdate yields both contents and manifest; the contents go into a new
 * private folder under the update folder, and the manifest supplies the arguments. The copy is
 * deleted after the run, and its output and exit code are passed on. A refusal at any step goes
 * through Fail, which prints the reason and gives 1.
 */
#include "status/elevated/run_checked_update.h"

#include "platform/base/last_error.h"
#include "platform/files/files.h"
#include "platform/files/published_file.h"
#include "platform/process/helper_process.h"
#include "platform/temp/private_folder.h"
#include "runtime/folders/data_files.h"
#include "runtime/updates/downloaded_update.h"

#include <cstdio>

namespace {

int Fail(const wxString& path, const wxString& reason)
{
    std::fprintf(stderr, "Not running update %s: %s\n", path.utf8_string().c_str(), reason.utf8_string().c_str());
    return 1;
}

// A new file at copy that holds bytes, for its owner alone to read and run.
bool WriteRunnableCopy(const wxString& copy, const std::string& bytes)
{
    // CREATE_NEW fails on a name that exists, so a leftover must go first.
    DeleteFileW(copy.wc_str());
    const HANDLE file =
        CreateFileW(copy.wc_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool made = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
                      SetPublishedFileMode(file, PublishedFileMode::OwnerRunOnly);
    // The handle has to be closed before the copy is run: Linux refuses to execute a file that is
    // open for writing.
    CloseHandle(file);
    if (!made)
        DeleteFileW(copy.wc_str());
    return made;
}

} // namespace

int RunCheckedUpdate(const wxString& path, const wxString& keyPath)
{
    CheckedUpdate update;
    wxString reason;
    if (!CheckDownloadedUpdate(path, keyPath, update, reason))
        return Fail(path, reason);
    std::wstring folder;
    if (!MakePrivateFolder((GetUpdateFolder() + L"\\").ToStdWstring(), L"run", folder))
        return Fail(path, wxString::Format("no private folder to run it from (error %u)", GetLastError()));
    // The name is appended directly, so folder must end in a backslash. The copy keeps the
    // update's own file name.
    const wxString copy = wxString(folder) + path.AfterLast(L'\\');
    if (!WriteRunnableCopy(copy, update.contents))
        return Fail(path, wxString::Format("its copy cannot be written (error %u)", GetLastError()));

    std::vector<std::string> arguments;
    for (const wxString& argument : update.manifest.arguments)
        arguments.push_back(argument.utf8_string());
    // An installer may take its time and talk; the limits only keep one
    // that hangs from holding the administrator's prompt for ever.
    HelperLimits limits;
    limits.timeLimit = 60 * 60 * 1000;
    limits.cpuSeconds = 60 * 60;
    limits.maxOutput = 16 * 1024 * 1024;
    std::string output;
    DWORD exitCode = 0;
    const HelperOutcome outcome =
        RunHelperProcess(copy.ToStdWstring(), arguments, std::string(), limits, nullptr, output, exitCode);
    DeleteFileW(copy.wc_str());
    // Written before the outcome is judged, so that a run that was cut off still shows the output
    // collected from it.
    std::fwrite(output.data(), 1, output.size(), stdout);
    if (outcome != HelperOutcome::Finished)
        return Fail(path, wxString::Format("it did not run to its end (outcome %d, error %u)", int(outcome),
                                           GetLastError()));
    return int(exitCode);
}
