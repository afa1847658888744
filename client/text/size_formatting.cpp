/*
 * Turns byte counts and rates into text by choosing a power of 1024 and adding it to the first
 * text id of a unit list, so both lists must stay ordered by power. Sizes are compared as floats
 * and strictly, rates as integers and inclusively. Kilobyte counts stay in integers and keep one
 * unit.
 */
#include "client/text/size_formatting.h"

#include "runtime/branding/branding_library.h"

#include <charconv>

namespace {

constexpr unsigned SizeUnit = 1152;
constexpr unsigned RateUnit = 1159;

// One decimal, rounded as printf rounds, with "." whatever the process's
// locale (a toolkit sets it from the user's environment).
wxString OneDecimal(double value)
{
    // The largest double has 309 digits before the point; with sign, point and one decimal that
    // makes 312 characters, so the conversion cannot run out of room.
    char text[400];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    return wxString::FromAscii(text, size_t(end.ptr - text));
}

wxString UnitText(unsigned id)
{
    return wxString(LoadBrandingText(id));
}

} // namespace

wxString FormatByteSize(std::int64_t bytes, bool rounded)
{
    const float size = float(bytes);
    for (int power = 6; power >= 3; --power) {
        const float scale = float(1ull << (10 * power));
        if (size > scale)
            return OneDecimal(double(size / scale)) + L" " + UnitText(SizeUnit + power);
    }
    const float mebibyte = float(1 << 20);
    if (size > mebibyte) {
        const float mebibytes = size / mebibyte;
        if (!rounded)
            return OneDecimal(mebibytes) + L" " + UnitText(SizeUnit + 2);
        int whole = int(mebibytes);
        // Cuts down, never up: 437 becomes 400 and 60 becomes 50; 25.5 passes the second test but
        // stays 25.
        if (whole > 100)
            whole -= whole % 100;
        else if (mebibytes > 25.0f)
            whole -= whole % 25;
        return wxString::Format("%d ", whole) + UnitText(SizeUnit + 2);
    }
    if (rounded)
        return L"1 " + UnitText(SizeUnit + 2);
    if (size > 1024.0f)
        return OneDecimal(size / 1024.0f) + L" " + UnitText(SizeUnit + 1);
    return wxString::Format("%lld ", static_cast<long long>(bytes)) + UnitText(SizeUnit);
}

wxString FormatKilobytes(std::int64_t bytes)
{
    // The remainder decides the rounding: 1025 gives 2, with nothing added to bytes that could
    // overflow.
    long long kilobytes = bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0);
    wxString digits;
    // 1234567 yields ",567", then ",234,567"; the 1 left over is written without padding zeros.
    while (kilobytes >= 1000) {
        digits = wxString::Format(",%03lld", kilobytes % 1000) + digits;
        kilobytes /= 1000;
    }
    return wxString::Format("%lld", kilobytes) + digits + L" " + UnitText(SizeUnit + 1);
}

namespace {

wxString RateInUnits(std::int64_t rate, unsigned firstUnit)
{
    for (int power = 6; power >= 1; --power) {
        const std::int64_t scale = std::int64_t(1) << (10 * power);
        if (rate >= scale)
            return OneDecimal(double(rate) / double(scale)) + L" " + UnitText(firstUnit + power) + L"/s";
    }
    return OneDecimal(double(rate)) + L" " + UnitText(firstUnit) + L"/s";
}

} // namespace

wxString FormatTransferRate(std::int64_t rate)
{
    return RateInUnits(rate, RateUnit);
}

wxString FormatByteRate(std::int64_t bytesPerSecond)
{
    return RateInUnits(bytesPerSecond, SizeUnit);
}
