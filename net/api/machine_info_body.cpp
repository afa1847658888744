/*
 * Walks the reply line by line, gives the text behind a known key to its reader and stops at the
 * first bad value. Both keys must have been seen by the end, so an empty body fails. When a key is
 * repeated, the later value replaces the earlier one.
 */
#include "net/api/machine_info_body.h"

#include "net/reply_codes.h"
#include "runtime/log/log.h"

#include <wx/tokenzr.h>

namespace {

std::int32_t ReadEncryption(const wxString& value, std::int32_t& encryptionType)
{
    if (value.empty()) {
        LogInfo("Encryption type sent, but value is empty");
        return ResultCode::UnknownServerError;
    }
    // Apart from "NOT SET" the first character decides, so "1" and "1 x" both give 1.
    if (value == L"NOT SET")
        encryptionType = 2;
    else if (value[0] == L'0')
        encryptionType = 0;
    else if (value[0] == L'1')
        encryptionType = 1;
    else {
        LogInfo("Encryption type sent, but value is not recognized");
        return ResultCode::UnknownServerError;
    }
    return ResultCode::Ok;
}

std::int32_t ReadQuota(const wxString& value, std::int64_t& quota)
{
    if (value.empty()) {
        LogInfo("Quota sent, but value is empty.");
        return ResultCode::UnknownServerError;
    }
    long long number = 0;
    // The whole text must be a number: "-1" passes, "12 KB" fails and leaves quota as it was.
    if (!value.ToLongLong(&number)) {
        LogInfo("Invalid quota value: %s", value);
        return ResultCode::UnknownServerError;
    }
    quota = number;
    return ResultCode::Ok;
}

} // namespace

std::int32_t ParseMachineInfoBody(const wxString& body, std::int64_t& quota, std::int32_t& encryptionType)
{
    bool sawEncryption = false;
    bool sawQuota = false;
    for (wxString line : wxStringTokenize(body, L"\n", wxTOKEN_RET_EMPTY_ALL)) {
        if (line.EndsWith(L"\r"))
            line.RemoveLast();
        // Without a colon the key is the whole line and the value is empty, so a bare "quota" line
        // is an error, while a blank line matches no key.
        const wxString key = line.BeforeFirst(L':');
        const wxString value = line.AfterFirst(L':');
        std::int32_t result = ResultCode::Ok;
        if (key == L"encryption") {
            sawEncryption = true;
            result = ReadEncryption(value, encryptionType);
        } else if (key == L"quota") {
            sawQuota = true;
            result = ReadQuota(value, quota);
        }
        if (result != ResultCode::Ok)
            return result;
    }
    if (!sawEncryption || !sawQuota) {
        LogInfo("machine_get_info did not return either quota or encryption settings.");
        return ResultCode::UnknownServerError;
    }
    return ResultCode::Ok;
}
