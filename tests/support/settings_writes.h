// Settings written the way another program or the server configuration
// writes them: straight into a section's machine or user key, or as an
// imposed value with its mark. Test machines of the runtime and of the
// desktop programs share them.
#pragma once

#include "platform/registry/reg_key.h"
#include "runtime/folders/data_files.h"

#include <gtest/gtest.h>

inline wxString MachineSettingsKey(const wxString& section)
{
    return GetSettingsRegistryPath() + L"\\" + section;
}

inline wxString UserSettingsKey(const wxString& section)
{
    return GetUserSettingsRegistryPath() + L"\\" + section;
}

inline void WriteSetting(const wxString& keyPath, const wxString& name, long value)
{
    wxRegKey key(keyPath);
    ASSERT_TRUE(key.Create());
    ASSERT_TRUE(key.SetValue(name, value));
}

inline void WriteSetting(const wxString& keyPath, const wxString& name, const wxString& text)
{
    wxRegKey key(keyPath);
    ASSERT_TRUE(key.Create());
    ASSERT_TRUE(key.SetValue(name, text));
}

// The mark of an imposed value (its value, 1 = imposed).
inline void ForceSetting(const wxString& section, const wxString& name, long value)
{
    WriteSetting(GetForcedRegistryPath(), section + L"." + name, value);
}
