/*
 * Fills the support templates by position; the report nests the complete details text as its last
 * insert, so a change to the details also changes every report.
 */
#include "client/text/support_texts.h"

#include "client/text/status_texts.h"
#include "runtime/branding/branding_library.h"
#include "runtime/settings/user_info.h"
#include "runtime/text/sha1_hex.h"

wxString FormatSupportDetails()
{
    return FormatBrandingText(
        1373, {FormatProductVersion(L'.'), ComputeSha1HexOfText(GetQualifiedUsername()), GetMachineId()});
}

wxString FormatErrorReport(std::int32_t code)
{
    return FormatBrandingText(1374, {wxString(LoadBrandingText(1372)), GetStatusText(code), FormatSupportDetails()});
}
