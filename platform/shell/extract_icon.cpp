/*
 * Supplies icon locations, a file and an index, for the shell to load icons from. FixedIcon holds
 * one such pair and answers through AnswerIconLocation, which other handlers can share.
 */
#include "platform/shell/shell_folders.h"

#include "platform/com/com_object.h"
#include "platform/environment/environment_strings.h"

#include <algorithm>
#include <climits>

namespace {

// A fixed icon location for the shell to extract from.
class FixedIcon : public ComObject<IExtractIconW, IID_IExtractIconW> {
public:
    FixedIcon(std::wstring file, int index) : file(std::move(file)), index(index) {}
    virtual ~FixedIcon() = default;

    HRESULT GetIconLocation(unsigned, wchar_t* buffer, unsigned size, int* iconIndex, unsigned* outFlags) override
    {
        return AnswerIconLocation(file, index, buffer, size, iconIndex, outFlags);
    }

    // S_FALSE tells the caller to extract the icon itself from the reported location.
    HRESULT Extract(const wchar_t*, unsigned, void**, void**, unsigned) override { return S_FALSE; }

private:
    const std::wstring file;
    const int index;
};

} // namespace

HRESULT AnswerIconLocation(const std::wstring& file, int index, wchar_t* buffer, unsigned size, int* iconIndex,
                           unsigned* outFlags)
{
    if (!iconIndex)
        return E_POINTER;
    // Set before the file check, so the flags are filled in even when E_FAIL follows.
    if (outFlags)
        *outFlags = GIL_PERCLASS;
    if (file.empty())
        return E_FAIL;
    if (buffer && size > 0 && size <= unsigned(INT_MAX)) {
        // Keeps one place for the terminator: a buffer of 10 receives at most 9 characters, and a
        // longer path is cut.
        const std::size_t copied = std::min<std::size_t>(file.size(), size - 1);
        file.copy(buffer, copied);
        buffer[copied] = L'\0';
    }
    *iconIndex = index;
    return S_OK;
}

IExtractIconW* MakeSystemModuleIcon(const wchar_t* module, int index)
{
    return new FixedIcon(ExpandEnvironmentText(std::wstring(L"%SystemRoot%\\system32\\") + module), index);
}
