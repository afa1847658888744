/*
 * Runs a proxy script in a separate helper process and turns the way it ended into a result or an
 * error text. RunProxyScript finds the helper, sets its limits and accounts, sends script, URL and
 * host as one encoded request and reads back an answer whose first character tells success from
 * failure.
 */
#include "net/proxy/proxy_script.h"

#include "net/proxy/proxy_script_request.h"
#include "platform/base/last_error.h"
#include "platform/files/files.h"
#include "platform/modules/module_path.h"
#include "platform/process/helper_process.h"
#include "runtime/branding/branding_library.h"
#include "runtime/threads/stop_utils.h"

namespace {

// Far more than the interpreter's heap of 32 MiB and the program itself.
constexpr std::uint64_t helperMemory = 512ull * 1024 * 1024;
// Bounds the helper's output, the leading status character included.
constexpr size_t maxAnswer = 65536;

// The helper beside the running program; empty when that is unknown.
wxString HelperPath()
{
    wchar_t program[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    // A path that does not fit is cut off and reported with the full buffer size, so such a length
    // counts as unknown.
    if (length == 0 || length >= MAX_PATH)
        return wxString();
    const wxString path(program, length);
    const int separator = path.Find(L'\\', true);
    // The backslash is kept, so the helper's name can follow directly.
    return separator == wxNOT_FOUND ? wxString() : path.Left(size_t(separator) + 1) + ProxyScriptHostName;
}

std::string Utf8(const wxString& text)
{
    const wxScopedCharBuffer bytes = text.ToUTF8();
    return std::string(bytes.data(), bytes.length());
}

} // namespace

bool RunProxyScript(const std::string& script, const wxString& url, const wxString& host, wxString& result,
                    wxString& error, unsigned long timeLimit)
{
    const wxString helper = HelperPath();
    HelperLimits limits;
    limits.timeLimit = DWORD(timeLimit);
    // The time limit is in milliseconds: 10000 gives 10 + 10 = 20 seconds of CPU time, so a script
    // that merely loops normally meets the time limit first.
    limits.cpuSeconds = DWORD(timeLimit / 1000 + 10);
    limits.memoryBytes = helperMemory;
    limits.maxOutput = maxAnswer;
    // A script from the network runs as an account of no privilege: the
    // product's own where the set-up made one.
    const wchar_t* prefix = GetProductPrefix();
    // The product's account goes in ahead of "nobody"; without a prefix "nobody" is the only
    // entry.
    if (prefix)
        limits.accounts.push_back(Utf8(wxString(prefix) + L"-proxy"));
    limits.accounts.push_back("nobody");
    std::string answer;
    DWORD exitCode = 0;
    const std::string request = EncodeProxyScriptRequest(script, Utf8(url), Utf8(host));
    const HelperOutcome outcome =
        RunHelperProcess(helper.ToStdWstring(), {}, request, limits, IsStopRequested, answer, exitCode);
    // Every outcome but Finished returns here, so the answer is examined only after the helper
    // ended by itself.
    switch (outcome) {
    case HelperOutcome::TimedOut:
        error = L"the proxy script did not finish in time";
        return false;
    case HelperOutcome::Stopped:
        error = L"the proxy script was stopped";
        return false;
    case HelperOutcome::TooMuch:
        error = L"the proxy script's answer is too long";
        return false;
    case HelperOutcome::Failed:
        error = wxString::Format(L"the proxy script helper %s did not start: %s", helper,
                                 DescribeError(GetLastError()));
        return false;
    case HelperOutcome::Finished:
        break;
    }
    // The helper starts its answer with "1" before the script's result or "0" before an error
    // text: "1DIRECT" yields the result "DIRECT". Nothing, or another first character, means it
    // ended before it could answer.
    if (answer.empty() || (answer[0] != '0' && answer[0] != '1')) {
        // Ended by its CPU or memory limit, or a crash.
        error = wxString::Format(L"the proxy script ended without an answer (exit code %u)", unsigned(exitCode));
        return false;
    }
    const wxString text = wxString::FromUTF8(answer.data() + 1, answer.size() - 1);
    if (answer[0] == '0') {
        error = text;
        return false;
    }
    result = text;
    return true;
}
