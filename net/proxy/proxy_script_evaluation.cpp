/*
 * Evaluates a proxy script in a Duktape interpreter whose memory use is counted and capped.
 * EvaluateProxyScript creates a heap on the three block functions, which share one HeapBudget, and
 * destroys it after the run. In between, EvaluateIn registers the native name look-ups, loads the
 * JavaScript helpers, loads the script and calls its FindProxyForURL; this order lets the script
 * use the helpers even while it loads. The first step that fails sets the error text and ends the
 * run.
 */
#include "net/proxy/proxy_script_evaluation.h"

#include "net/proxy/proxy_script_helpers.h"
#include "platform/identity/identity.h"
#include "platform/sockets/sockets.h"
#include "runtime/log/log.h"

#include <duktape.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr size_t heapLimit = 32 * 1024 * 1024;

// Each block carries its size in front, so that the heap's use can be
// counted and capped.
struct HeapBudget {
    // Bytes the interpreter asked for, without the block headers; it never exceeds heapLimit.
    size_t used = 0;
};

// As large as the strictest alignment, so the memory behind the header is still aligned for any
// ordinary type.
constexpr size_t blockHeader = alignof(std::max_align_t);

void* AllocateBlock(void* budgetPointer, duk_size_t size)
{
    auto* budget = static_cast<HeapBudget*>(budgetPointer);
    // Subtracting from the limit cannot wrap because used stays within it, whereas used + size
    // could. It also keeps size small enough for adding the header.
    if (size > heapLimit - budget->used)
        return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + blockHeader));
    if (!block)
        return nullptr;
    std::memcpy(block, &size, sizeof size);
    budget->used += size;
    return block + blockHeader;
}

void FreeBlock(void* budgetPointer, void* pointer)
{
    if (!pointer)
        return;
    // Steps back from the pointer the interpreter knows to the one malloc returned.
    unsigned char* block = static_cast<unsigned char*>(pointer) - blockHeader;
    size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    static_cast<HeapBudget*>(budgetPointer)->used -= size;
    std::free(block);
}

void* ReallocateBlock(void* budgetPointer, void* pointer, duk_size_t size)
{
    if (!pointer)
        return AllocateBlock(budgetPointer, size);
    if (size == 0) {
        FreeBlock(budgetPointer, pointer);
        return nullptr;
    }
    auto* budget = static_cast<HeapBudget*>(budgetPointer);
    unsigned char* block = static_cast<unsigned char*>(pointer) - blockHeader;
    size_t oldSize = 0;
    std::memcpy(&oldSize, block, sizeof oldSize);
    // Only growth is checked: going from 100 to 150 bytes needs 50 left in the budget, and
    // shrinking always passes. On a refusal the old block and the count stay valid, as the
    // interpreter expects of a failed reallocation.
    if (size > oldSize && size - oldSize > heapLimit - budget->used)
        return nullptr;
    auto* grown = static_cast<unsigned char*>(std::realloc(block, size + blockHeader));
    if (!grown)
        return nullptr;
    // realloc carried the old size along in the header; without this update a later free would
    // subtract the wrong amount.
    std::memcpy(grown, &size, sizeof size);
    budget->used = budget->used - oldSize + size;
    return grown + blockHeader;
}

// Every call into the interpreter is protected, so this is never reached.
void InterpreterFailed(void*, const char* message)
{
    LogError("Proxy script interpreter failed: %s", wxString::FromUTF8(message ? message : ""));
    // Duktape requires that its fatal error handler does not return.
    std::abort();
}

// The first IPv4 address of host as text; false when it does not resolve.
bool ResolveAddress(const char* host, wxString& address)
{
    std::vector<SocketAddress> addresses;
    if (ResolveHostAddresses(host, 0, addresses) != 0 || addresses.empty())
        return false;
    const wxString text = FormatSocketAddress(addresses.front());
    // Cuts the port off at the last colon, so "a.b.c.d:0" becomes "a.b.c.d".
    const int colon = text.Find(L':', true);
    if (text.empty() || colon == wxNOT_FOUND)
        return false;
    address = text.Left(size_t(colon));
    return true;
}

duk_ret_t DnsResolve(duk_context* context)
{
    wxString address;
    // A name that does not resolve becomes null, which the helpers isResolvable and isInNet test
    // for.
    if (ResolveAddress(duk_safe_to_string(context, 0), address))
        duk_push_string(context, address.utf8_str());
    else
        duk_push_null(context);
    return 1;
}

duk_ret_t MyIpAddress(duk_context* context)
{
    wchar_t name[256];
    // Counted in characters, not bytes; a successful call replaces it with the length of the name.
    DWORD size = sizeof name / sizeof name[0];
    wxString address;
    // The loopback address stands in when the computer's name is unknown or does not resolve, so
    // the script gets text in any case.
    if (!GetComputerNameW(name, &size) || !ResolveAddress(wxString(name, size).utf8_str(), address))
        address = L"127.0.0.1";
    duk_push_string(context, address.utf8_str());
    return 1;
}

wxString ErrorText(duk_context* context)
{
    // A failed protected call leaves the thrown value on top of the stack. It may be of any type,
    // and this conversion does not throw in turn.
    return wxString::FromUTF8(duk_safe_to_string(context, -1));
}

// Holds references only, so it must not outlive the call of EvaluateProxyScript that fills it.
struct Evaluation {
    const std::string& script;
    const std::string& url;
    const std::string& host;
    wxString& result;
    wxString& error;
};

// Runs the helpers, the script and its FindProxyForURL in the interpreter.
bool EvaluateIn(duk_context* context, Evaluation& evaluation)
{
    duk_push_c_function(context, DnsResolve, 1);
    duk_put_global_string(context, "dnsResolve");
    duk_push_c_function(context, MyIpAddress, 0);
    duk_put_global_string(context, "myIpAddress");
    if (duk_peval_string(context, ProxyScriptHelpers) != 0) {
        evaluation.error = ErrorText(context);
        return false;
    }
    duk_pop(context);
    if (duk_peval_lstring(context, evaluation.script.data(), evaluation.script.size()) != 0) {
        evaluation.error = ErrorText(context);
        return false;
    }
    duk_pop(context);
    // A missing name still pushes undefined. Nothing is popped on the error paths because the
    // whole heap is destroyed afterwards.
    if (!duk_get_global_string(context, "FindProxyForURL") || !duk_is_function(context, -1)) {
        evaluation.error = L"the script defines no function FindProxyForURL";
        return false;
    }
    // Pushed in parameter order, URL before host; the call replaces the function and both
    // arguments with one value.
    duk_push_lstring(context, evaluation.url.data(), evaluation.url.size());
    duk_push_lstring(context, evaluation.host.data(), evaluation.host.size());
    if (duk_pcall(context, 2) != DUK_EXEC_SUCCESS) {
        evaluation.error = ErrorText(context);
        return false;
    }
    // Other types are not converted: a script that returns null or a number counts as failed.
    if (!duk_is_string(context, -1)) {
        evaluation.error = L"FindProxyForURL returned no text";
        return false;
    }
    duk_size_t length = 0;
    const char* text = duk_get_lstring(context, -1, &length);
    // The text belongs to the interpreter, so it is copied before the heap goes away.
    evaluation.result = wxString::FromUTF8(text, length);
    return true;
}

} // namespace

bool EvaluateProxyScript(const std::string& script, const std::string& url, const std::string& host,
                         wxString& result, wxString& error)
{
    // Declared before the heap and alive beyond it, since destroying the heap still calls
    // FreeBlock with this budget.
    HeapBudget budget;
    duk_context* context = duk_create_heap(AllocateBlock, ReallocateBlock, FreeBlock, &budget, InterpreterFailed);
    if (!context) {
        error = L"no interpreter";
        return false;
    }
    Evaluation evaluation{script, url, host, result, error};
    const bool succeeded = EvaluateIn(context, evaluation);
    duk_destroy_heap(context);
    return succeeded;
}

