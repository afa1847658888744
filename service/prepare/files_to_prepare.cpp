#include "service/prepare/files_to_prepare.h"

#include "runtime/text/name_key.h"

void FilesToPrepare::Add(const wxString& name)
{
    AppendNameKey(name, keys);
    ends.push_back(keys.size());
}

void FilesToPrepare::AddKey(std::string_view key)
{
    keys += key;
    ends.push_back(keys.size());
}

void FilesToPrepare::Reserve(std::size_t count, std::size_t characters)
{
    ends.reserve(ends.size() + count);
    keys.reserve(keys.size() + characters);
}

wxString FilesToPrepare::operator[](std::size_t index) const
{
    const std::size_t start = index == 0 ? 0 : ends[index - 1];
    return NameOfKey(std::string_view(keys).substr(start, ends[index] - start));
}
