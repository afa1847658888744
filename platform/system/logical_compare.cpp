/*
 * Walks both names together, comparing whole digit runs where both have a digit and single
 * lower-cased characters elsewhere. The first difference decides; without one, the name that ends
 * first sorts first.
 */
#include "platform/system/logical_compare.h"

#include <cwctype>

namespace {

bool IsDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

// The run of digits at text, without its leading zeros; text moves past it.
struct DigitRun {
    const wchar_t* start;
    int length;
    int zeros;
};

DigitRun ReadDigits(const wchar_t*& text)
{
    DigitRun run{text, 0, 0};
    // The last digit is kept even if it is a zero: "0" has length 1, and "007" has zeros 2 and
    // length 1.
    while (*text == L'0' && IsDigit(text[1])) {
        ++text;
        ++run.zeros;
    }
    run.start = text;
    while (IsDigit(*text)) {
        ++text;
        ++run.length;
    }
    return run;
}

int CompareDigitRuns(const DigitRun& first, const DigitRun& second)
{
    // With leading zeros gone, the longer run is the larger number, so nothing is converted and no
    // run can overflow.
    if (first.length != second.length)
        return first.length < second.length ? -1 : 1;
    for (int index = 0; index < first.length; ++index) {
        if (first.start[index] != second.start[index])
            return first.start[index] < second.start[index] ? -1 : 1;
    }
    // Equal values: "7" sorts before "07", whatever text follows.
    return first.zeros == second.zeros ? 0 : first.zeros < second.zeros ? -1 : 1;
}

} // namespace

int StrCmpLogicalW(const wchar_t* first, const wchar_t* second)
{
    // Null sorts before any text, even an empty one.
    if (!first || !second)
        return first == second ? 0 : first ? 1 : -1;
    while (*first && *second) {
        if (IsDigit(*first) && IsDigit(*second)) {
            const int order = CompareDigitRuns(ReadDigits(first), ReadDigits(second));
            if (order != 0)
                return order;
            continue;
        }
        const wint_t a = std::towlower(*first);
        const wint_t b = std::towlower(*second);
        if (a != b)
            return a < b ? -1 : 1;
        ++first;
        ++second;
    }
    return *first ? 1 : *second ? -1 : 0;
}
