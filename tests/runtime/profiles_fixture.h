// A test machine with three profiles (root, ann and bob, whose documents
// folder ann has renamed) and the registry keys written from them, for the
// path-pattern and security tests.
#pragma once

#include "platform/environment/environment.h"
#include "platform/identity/identity.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/registry_text.h"
#include "tests/support/test_root.h"

#include <gtest/gtest.h>

#include <wx/arrstr.h>

class ProfilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The empty .keep files are there to create the home directories.
        root.WriteFile("root/.keep", "");
        root.WriteFile("home/ann/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
        root.WriteFile("home/bob/.keep", "");
        const std::string path = root.Path();
        // The lambda holds its own copy of the path, since it is called after SetUp() has
        // returned.
        SetUserAccountSource([path] {
            return std::vector<UserAccount>{
                {"root", 0, 0, path + "/root"},
                {"ann", 1000, 1000, path + "/home/ann"},
                {"bob", 1001, 1001, path + "/home/bob"},
            };
        });
        SetSwapListSource([] { return std::string("Filename Type Size Used Priority\n"); });
        // Comes last, because the keys are written from the accounts and the swap list installed
        // above.
        ASSERT_TRUE(WriteSystemKeys(L"C:\\tmp"));
    }

    void TearDown() override
    {
        // Removes the sources, so that later tests do not see accounts in this test's directory.
        SetUserAccountSource({});
        SetSwapListSource({});
    }

    static void SetText(const wxString& key, const wxString& name, const wxString& value,
                        wxRegKey::ValueType type = wxRegKey::Type_String)
    {
        wxRegKey target(key);
        ASSERT_TRUE(target.Create());
        // SetRawValue() takes bytes, so the text is converted to UTF-16LE first.
        const std::vector<BYTE> data = ToUtf16Le(value.ToStdWstring());
        ASSERT_TRUE(target.SetRawValue(name, type, data.data(), data.size()));
    }

    // "text|sid" per result, for comparing whole expansions.
    static std::vector<wxString> Joined(const wxArrayString& values, const wxArrayString& sids)
    {
        // An EXPECT, as ASSERT cannot be used in a function that returns a value; the loop below
        // stops at the shorter list.
        EXPECT_EQ(values.size(), sids.size());
        std::vector<wxString> joined;
        for (size_t i = 0; i < values.size() && i < sids.size(); ++i)
            joined.push_back(values[i] + L"|" + sids[i]);
        return joined;
    }

    TestRoot root;
    // Set during construction, before SetUp() runs; the numbers must match the uids of ann and bob
    // there.
    const wxString annSid = GetUserSid(1000);
    const wxString bobSid = GetUserSid(1001);
};
