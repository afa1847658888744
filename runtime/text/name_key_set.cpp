#include "runtime/text/name_key_set.h"

#include "runtime/text/name_key.h"

struct NameKeySet::Store {
    std::pmr::monotonic_buffer_resource memory;
    Keys keys{&memory};
};

NameKeySet::NameKeySet() : store(std::make_unique<Store>())
{
}

NameKeySet::NameKeySet(std::initializer_list<wxString> names) : NameKeySet()
{
    for (const wxString& name : names)
        insert(name);
}

NameKeySet::NameKeySet(NameKeySet&& other) noexcept = default;
NameKeySet& NameKeySet::operator=(NameKeySet&& other) noexcept = default;
NameKeySet::~NameKeySet() = default;

bool NameKeySet::insert(const wxString& name)
{
    const std::string_view key = LookupNameKey(name);
    if (store->keys.count(key))
        return false;
    store->keys.insert(CopyNameKey(key, store->memory));
    return true;
}

std::size_t NameKeySet::erase(const wxString& name)
{
    return store->keys.erase(LookupNameKey(name));
}

NameKeySet::const_iterator NameKeySet::find(const wxString& name) const
{
    return store->keys.find(LookupNameKey(name));
}

void NameKeySet::reserve(std::size_t count)
{
    store->keys.reserve(count);
}

std::size_t NameKeySet::size() const
{
    return store->keys.size();
}

NameKeySet::const_iterator NameKeySet::begin() const
{
    return store->keys.begin();
}

NameKeySet::const_iterator NameKeySet::end() const
{
    return store->keys.end();
}

bool NameKeySet::operator==(const NameKeySet& other) const
{
    return store->keys == other.store->keys;
}
