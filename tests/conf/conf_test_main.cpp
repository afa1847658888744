// The configuration utility's test program: the real GUI toolkit on the X
// server that run_under_xvfb.sh starts, with a TavroConfiguration as the
// application object whose start-up and exit do nothing, so that each test
// builds the windows it needs.
#include "conf/app/tavro_configuration.h"
#include "tests/conf/support/assertion_failures.h"

#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/log.h>

namespace {

class TestConfiguration : public TavroConfiguration {
public:
    bool OnInit() override { return true; }
    int OnExit() override { return 0; }
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    wxApp::SetInstance(new TestConfiguration);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit())
        return 1;
    // The library's own complaints go to standard error, not into message boxes.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    FailTestOnAssertions();
    const int result = RUN_ALL_TESTS();
    wxEntryCleanup();
    return result;
}
