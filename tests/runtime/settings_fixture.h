// A test machine with folders installed on which settings are written the
// way another program (or the server configuration) writes them: straight
// into a section's machine or user key, or as an imposed value.
#pragma once

#include "tests/runtime/machine_fixture.h"
#include "tests/support/settings_writes.h"

#include <wx/datetime.h>

class SettingsTest : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        InstallFolders();
    }

    static wxString MachineKey(const wxString& section) { return MachineSettingsKey(section); }
    static wxString UserKey(const wxString& section) { return UserSettingsKey(section); }

    static void Write(const wxString& keyPath, const wxString& name, long value) { WriteSetting(keyPath, name, value); }

    static void Write(const wxString& keyPath, const wxString& name, const wxString& text)
    {
        WriteSetting(keyPath, name, text);
    }

    static void Erase(const wxString& keyPath, const wxString& name)
    {
        wxRegKey key(keyPath);
        if (key.Exists() && key.HasValue(name)) {
            ASSERT_TRUE(key.DeleteValue(name));
        }
    }

    static void Force(const wxString& section, const wxString& name, long value)
    {
        ForceSetting(section, name, value);
    }

    // The stored text of a value; "<absent>" when there is none.
    static wxString ReadText(const wxString& keyPath, const wxString& name)
    {
        wxRegKey key(keyPath);
        wxString text;
        return key.Exists() && key.QueryValue(name, text) ? text : wxString(L"<absent>");
    }

    static long ReadNumber(const wxString& keyPath, const wxString& name)
    {
        wxRegKey key(keyPath);
        long value = -12345;
        EXPECT_TRUE(key.QueryValue(name, &value)) << name;
        return value;
    }
};

// A local date and time.
inline wxDateTime LocalTime(int year, int month, int day, int hour, int minute, int second = 0)
{
    return wxDateTime(static_cast<wxDateTime::wxDateTime_t>(day), static_cast<wxDateTime::Month>(month - 1), year,
                      static_cast<wxDateTime::wxDateTime_t>(hour), static_cast<wxDateTime::wxDateTime_t>(minute),
                      static_cast<wxDateTime::wxDateTime_t>(second));
}

inline wxString Text(const wxDateTime& time)
{
    return time.IsValid() ? time.Format(L"%Y-%m-%d %H:%M:%S") : wxString(L"<invalid>");
}
