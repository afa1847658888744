#include "platform/shell/shell_folders.h"

#include "platform/environment/environment_strings.h"

#include <algorithm>
#include <atomic>
#include <climits>

namespace {

// A fixed icon location for the shell to extract from.
class FixedIcon : public IExtractIconW {
public:
    FixedIcon(std::wstring file, int index) : file(std::move(file)), index(index) {}
    virtual ~FixedIcon() = default;

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IExtractIconW)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IExtractIconW*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override
    {
        const ULONG left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT GetIconLocation(unsigned, wchar_t* buffer, unsigned size, int* iconIndex, unsigned* outFlags) override
    {
        if (!iconIndex)
            return E_POINTER;
        if (outFlags)
            *outFlags = GIL_PERCLASS;
        if (buffer && size > 0 && size <= unsigned(INT_MAX)) {
            const std::size_t copied = std::min<std::size_t>(file.size(), size - 1);
            file.copy(buffer, copied);
            buffer[copied] = L'\0';
        }
        *iconIndex = index;
        return S_OK;
    }

    HRESULT Extract(const wchar_t*, unsigned, void**, void**, unsigned) override { return S_FALSE; }

private:
    const std::wstring file;
    const int index;
    std::atomic<ULONG> references{1};
};

} // namespace

IExtractIconW* MakeSystemModuleIcon(const wchar_t* module, int index)
{
    std::wstring path = std::wstring(L"%SystemRoot%\\system32\\") + module;
    const DWORD needed = ExpandEnvironmentStringsW(path.c_str(), nullptr, 0);
    std::wstring expanded(needed, L'\0');
    ExpandEnvironmentStringsW(path.c_str(), expanded.data(), needed);
    expanded.resize(needed - 1);
    return new FixedIcon(expanded, index);
}
