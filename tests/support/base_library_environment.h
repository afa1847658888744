// The wx base library, started before a test program's first test and
// ended after its last: wxThread needs it. A test source or fixture whose
// tests run worker threads includes this header; however many sources of
// one program include it, the environment is registered once.
//
// Thread-safety: set up and torn down by the test runner on the main thread.
#pragma once

#include <gtest/gtest.h>
#include <wx/init.h>

class BaseLibraryEnvironment : public testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(wxInitialize()); }
    void TearDown() override { wxUninitialize(); }
};

// Inline, so that one program holds one registration.
inline testing::Environment* const baseLibraryEnvironment =
    testing::AddGlobalTestEnvironment(new BaseLibraryEnvironment);
