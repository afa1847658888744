// The restore page on a machine of its own: the real extension registered
// by the file manager of the build (as root), so that the page binds its
// folder through the junction in the Data folder and browses through it;
// local time pinned to Central European time.
#pragma once

#include "conf/app/tavro_configuration.h"
#include "conf/panels/restore_panel.h"
#include "platform/registry/reg_key.h"
#include "runtime/pipe/pipe_messages.h"
#include "tests/conf/conf_fixture.h"
#include "tests/conf/restore/restore_manifest.h"
#include "tests/support/programs.h"
#include "tests/support/scoped_environment_variable.h"

#include <wx/frame.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

class RestoreTabTest : public ConfTest {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "registers the extension for the machine only as root";
        ConfTest::SetUp();
        // The extension keeps its copies of simple.map in the temporary folder.
        root.WriteFile("tmp/.keep", "");
        temp = std::make_unique<ScopedEnvironmentVariable>("TEMP", "C:\\tmp");
        setenv("TZ", kCentralEuropeanTime, 1);
        tzset();
        // Every Windows has the key in which extensions are approved.
        ASSERT_TRUE(
            wxRegKey(L"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved").Create());
        const ProgramResult registered = RunProgram("vantorexplorer", {"register"});
        ASSERT_EQ(registered.exitCode, 0) << registered.errorOutput;
    }

    // The page in a window of its own; the messages it sends are kept.
    RestorePanel* ShowPanel()
    {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "restore");
        auto* panel = new RestorePanel(
            frame,
            [this](std::unique_ptr<PipeMessageBase> message) {
                const auto* plain = dynamic_cast<const PipeMessage*>(message.get());
                sent.push_back(plain ? int(plain->code) : -1);
                return true;
            },
            GetConfigurationApp().GetPipeThread(), GetConfigurationApp().GetShellViewResources());
        frame->SetClientSize(800, 500);
        frame->Show();
        return panel;
    }

    void TearDown() override
    {
        ConfTest::TearDown();
        temp.reset();
    }

    std::vector<int> sent;
    std::unique_ptr<ScopedEnvironmentVariable> temp;
};
