// Copying a text into a caller's buffer of counted characters, as the
// shell's interfaces hand their answers back.
#pragma once

#include "platform/com/com.h"

#include <algorithm>
#include <string_view>

constexpr HRESULT STRSAFE_E_INSUFFICIENT_BUFFER = static_cast<HRESULT>(0x8007007A);

// At most size characters with the terminating zero: E_INVALIDARG for a
// size of 0 or above 0x7FFFFFFF (nothing written); a text that does not fit
// is cut and terminated, with STRSAFE_E_INSUFFICIENT_BUFFER.
template <typename Char>
HRESULT StringCchCopy(Char* buffer, std::size_t size, std::basic_string_view<Char> text)
{
    if (!buffer || size == 0 || size > 0x7FFFFFFF)
        return E_INVALIDARG;
    const std::size_t copied = std::min(text.size(), size - 1);
    std::copy_n(text.data(), copied, buffer);
    buffer[copied] = Char(0);
    return copied < text.size() ? STRSAFE_E_INSUFFICIENT_BUFFER : S_OK;
}
