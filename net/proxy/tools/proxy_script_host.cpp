// The proxy script helper program, installed beside the service's programs:
// it reads one request (proxy_script_request.h) from its standard input,
// runs the script and writes the answer to its standard output. It runs
// under the CPU, memory and time limits its parent set, so that a script
// that never ends or grows without bound costs only this process, as an
// account of no privilege, and with only the system calls a computation
// and a name look-up make.
#include "net/proxy/proxy_script_evaluation.h"
#include "net/proxy/proxy_script_request.h"
#include "platform/process/syscall_filter.h"

#include <cstdio>
#include <string>

namespace {

// A script larger than this was never fetched (win_http.cpp).
constexpr size_t maxRequest = 2 * 1024 * 1024;

void Answer(char verdict, const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.ToUTF8();
    std::fputc(verdict, stdout);
    std::fwrite(utf8.data(), 1, utf8.length(), stdout);
    std::fflush(stdout);
}

} // namespace

int main()
{
    // Before any of the request is read: the script is the network's.
    if (!RestrictToComputeAndLookups()) {
        Answer('0', L"the system call filter could not be set");
        return 1;
    }
    std::string request;
    char buffer[65536];
    for (size_t read; (read = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) {
        if (request.size() + read > maxRequest) {
            Answer('0', L"the request is too large");
            return 1;
        }
        request.append(buffer, read);
    }
    std::string script, url, host;
    if (!DecodeProxyScriptRequest(request, script, url, host)) {
        Answer('0', L"the request is damaged");
        return 1;
    }
    wxString result, error;
    if (!EvaluateProxyScript(script, url, host, result, error)) {
        Answer('0', error);
        return 0;
    }
    Answer('1', result);
    return 0;
}
