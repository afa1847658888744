/*
 * Asks the server for a machine's configuration and leaves a new one in a temporary file. With a
 * stored configuration time, a HEAD request comes first and can end the call; otherwise, or when
 * something changed, a GET with the same URI fetches the body. Both replies pass through
 * ReadConfigHeaders, which fills the caller's optional outputs. The stored time is replaced only
 * after the download was accepted, since the next call's decision rests on it.
 */
#include "net/api/api_request.h"
#include "net/api/handle_output_stream.h"
#include "net/http/escape_uri_component.h"
#include "net/protocol/server_connection.h"
#include "net/protocol/server_version.h"
#include "net/reply_codes.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/version_info_block.h"
#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "runtime/settings/state_keys.h"
#include "runtime/system/platform_description.h"
#include "runtime/temp/temp_files.h"
#include "runtime/text/sha1_hex.h"
#include "runtime/threads/stop_utils.h"
#include "stores/config/configuration_store.h"

namespace {

// A configuration database is far smaller; a larger download is refused.
constexpr std::int64_t maxConfigurationSize = 64 * 1024 * 1024;

// "&<name>=a.b.c.d" with the file version of the module at path, or
// nothing when it has none.
wxString ModuleVersionField(const wxString& name, const wxString& path)
{
    if (path.empty())
        return wxString();
    const std::optional<std::uint64_t> version = ReadModuleVersion(path, VersionKind::File);
    return version ? L"&" + name + L"=" + FormatVersion(*version, L'.') : wxString();
}

wxString BuildConfigUri(const wxString& userName, const wxString& machineId)
{
    // The user name goes out only as its SHA-1. The same URI serves HEAD and GET, so both ask
    // about the same user, machine and versions.
    wxString uri = L"/client/get_config?user=" + ComputeSha1HexOfText(userName) + L"&machineid=" + machineId +
                   L"&codename=" + EscapeUriComponent(GetProductPrefixText()) + L"&ver=" +
                   FormatProductVersion(L'.');
    uri += ModuleVersionField(L"oemver", GetBrandingLibraryPath());
    uri += ModuleVersionField(L"muiver", GetMuiLibraryPath());
    DWORD values[PlatformValueCount] = {};
    // Passed in as the room in values; the loop then runs to the count handed back.
    DWORD count = PlatformValueCount;
    if (GetPlatformValues(values, &count)) {
        for (DWORD index = 0; index < count; ++index)
            uri += L"&" + GetPlatformKeyName(index) + L"=" + FormatPlatformValue(values[index], index);
    }
    return uri;
}

// An RFC 822 date header; the invalid date when absent or unreadable.
wxDateTime DateHeader(const HttpClient& client, const wxString& name)
{
    wxDateTime date;
    const wxString text = client.GetResponseHeader(name);
    // A failed parse returns a fresh invalid date, so callers need only test IsValid.
    if (text.empty() || !date.ParseRfc822Date(text))
        return wxDateTime();
    return date;
}

// The headers both replies carry; an absent header leaves its output.
void ReadConfigHeaders(const HttpClient& client, const ConfigReplyOutputs& outputs)
{
    // When a GET follows a HEAD this runs twice on the same outputs: the GET's headers win, and
    // those it lacks keep what the HEAD gave.
    const HttpHeaderMap& headers = client.GetResponseHeaders();
    // A header that is present but unreadable gives 0, unlike an absent one.
    if (outputs.latestClientVersion && headers.Has(L"Latest-Client-Version")) {
        std::int64_t version = 0;
        *outputs.latestClientVersion =
            ParseVersionText(headers.GetFirst(L"Latest-Client-Version"), version) ? version : 0;
    }
    if (outputs.updateRequired && headers.Has(L"Update-Required"))
        *outputs.updateRequired = headers.GetFirst(L"Update-Required") == L"1";
    const struct {
        const wchar_t* name;
        wxString* output;
    } texts[] = {{L"Update-URL", outputs.updateUrl},
                 {L"Update-Command", outputs.updateCommand},
                 {L"Update-Hash", outputs.updateHash},
                 {L"Site", outputs.site}};
    for (const auto& text : texts) {
        if (text.output && headers.Has(text.name))
            *text.output = headers.GetFirst(text.name);
    }
    // A present but unreadable date overwrites the output with the invalid date.
    if (outputs.rebaseDate && headers.Has(L"X-Rebase-Files-Patched-Before"))
        *outputs.rebaseDate = DateHeader(client, L"X-Rebase-Files-Patched-Before");
}

// The HEAD request: 0 with unchanged set when the stored configuration is
// still current.
std::int32_t AskWhetherChanged(ServerConnection& server, const wxString& uri, const wxString& paramsChecksum,
                               const ConfigReplyOutputs& outputs, const wxDateTime& storedTime, bool& unchanged)
{
    ApiRequest head(server, uri);
    head.SetMethod(HttpMethodHead);
    head.SendMultiDc();
    const std::int32_t result = head.Send();
    if (result != ResultCode::Ok)
        return result;
    LogInfo("%s", uri);
    const HttpClient& client = head.Client();
    ReadConfigHeaders(client, outputs);
    // Taken from the HEAD reply only; without a stored configuration time the output stays at the
    // 0 that GetConfig set.
    if (outputs.rootAdministratorId && client.GetResponseHeaders().Has(L"Root-Admin-ID")) {
        long id = 0;
        client.GetResponseHeader(L"Root-Admin-ID").ToLong(&id);
        *outputs.rootAdministratorId = std::int32_t(id);
    }
    const wxString serverChecksum = client.GetResponseHeader(L"Params-Checksum");
    // A missing checksum counts as no difference, leaving the decision to the date.
    const bool differs = !serverChecksum.empty() && serverChecksum.CmpNoCase(paramsChecksum) != 0;
    const wxDateTime modified = DateHeader(client, L"Last-Modified");
    // A differing checksum or a missing date always leads to the GET. Otherwise, with a stored
    // time of 12:00, a Last-Modified of 11:00 or 12:00 means unchanged, and 13:00 means changed,
    // unless the caller passed no bodyLength, in which case it counts as unchanged too. IsValid
    // has to come first, as an invalid date must not be compared.
    unchanged = !differs && modified.IsValid() && (modified <= storedTime || !outputs.bodyLength);
    return ResultCode::Ok;
}

} // namespace

std::int32_t ServerConnection::GetConfig(const wxString& userName, const wxString& machineId,
                                         const wxString& paramsChecksum, const ConfigReplyOutputs& outputs)
{
    const wxString uri = BuildConfigUri(userName, machineId);
    // Cleared before any request, so no value from an earlier call survives a failure. An empty
    // filePath with Ok tells the caller that there is no new configuration. The text outputs,
    // rebaseDate and bodyLength are not reset here and keep the caller's values until a reply sets
    // them.
    if (outputs.latestClientVersion)
        *outputs.latestClientVersion = 0;
    if (outputs.updateRequired)
        *outputs.updateRequired = false;
    if (outputs.rootAdministratorId)
        *outputs.rootAdministratorId = 0;
    if (outputs.filePath)
        outputs.filePath->clear();

    const wxDateTime storedTime = GetConfigMTime();
    // Without a valid stored time there is nothing to compare with, so the HEAD is skipped.
    if (storedTime.IsValid()) {
        bool unchanged = false;
        const std::int32_t result = AskWhetherChanged(*this, uri, paramsChecksum, outputs, storedTime, unchanged);
        if (result != ResultCode::Ok || unchanged)
            return result;
    }

    const wxString path = MakeTempFileName();
    // A new file only: a name taken meanwhile is never written through.
    const HANDLE file = path.empty() ? INVALID_HANDLE_VALUE
                                     : CreateFileW(path.wc_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return ResultCode::WriteFailed;
    HandleOutputStream body(file);
    ApiRequest get(*this, uri, &body);
    get.SendMultiDc();
    get.SetMaxBodySize(maxConfigurationSize);
    std::int32_t result = get.Send();
    // The handle was opened without sharing, so it has to be closed before the file is validated
    // or deleted by name.
    CloseHandle(file);
    if (result == ResultCode::Ok) {
        // Read before validation, so the update notice reaches the caller even when the
        // configuration itself is refused.
        ReadConfigHeaders(get.Client(), outputs);
        const std::int64_t length = get.Client().GetContentLength();
        if (outputs.bodyLength)
            *outputs.bodyLength = length;
        // A length of 0 is accepted without validation; bodyLength, where given, lets the caller
        // see that.
        if (length != 0 && !ConfigurationStore::Validate(path))
            result = ResultCode::InvalidConfiguration;
    }
    if (result != ResultCode::Ok) {
        // Nothing unverified is left behind.
        DeleteFileW(path.wc_str());
        return result;
    }
    // From here on the caller has to remove the temporary file; nothing here deletes it after
    // success.
    if (outputs.filePath)
        *outputs.filePath = path;
    // This is the server's own date, not the local clock. It is set last, so a failed or refused
    // download leaves the stored time as it was.
    SetConfigMTime(DateHeader(get.Client(), L"Last-Modified"));
    return ResultCode::Ok;
}
