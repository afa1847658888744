// A test machine for the configuration utility's windows: its own root with
// Config and Data folders, the test branding module loaded, a prompter that
// records every message box and dialog and answers from a script, and the
// means to let the GUI run (Pump) and to read what it drew (Capture).
// The test program's application object is a TavroConfiguration whose
// start-up does nothing (conf_test_main.cpp).
#pragma once

#include "tests/conf/support/recording_prompter.h"
#include "tests/support/test_root.h"

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/window.h>

#include <chrono>
#include <functional>
#include <string>

class ConfTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void SetOption(const wchar_t* name, long value);
    void SetState(const wchar_t* name, long value);
    void SetCache(const wchar_t* name, const wchar_t* value);
    long GetState(const wchar_t* name);

    TestRoot root;
    RecordingPrompter prompter;
};

// Lets the GUI run until done answers true or the time is over; false then.
bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30));
// Starts the utility's pipe thread and lets the GUI run until it reaches
// the service; false when it does not in time.
bool ConnectPipeToService();
// Lets the GUI run for a while: paints, timers, posted events.
void PumpFor(std::chrono::milliseconds time);
// Moves the pointer to a point of the screen and, once it is there, clicks
// the left button; false when it never got there or the click failed.
bool ClickAt(const wxPoint& target);
// What the screen shows of window's client area, once it has painted.
wxImage Capture(wxWindow* window);
// "r,g,b" of a pixel, for readable comparisons.
std::string PixelText(const wxImage& image, int x, int y);
std::string ColourText(const wxColour& colour);
// Every top-level window of the given class (by dynamic cast).
template <typename Window>
Window* FindTopLevel()
{
    for (wxWindow* window : wxTopLevelWindows) {
        if (auto* found = dynamic_cast<Window*>(window); found && !window->IsBeingDeleted())
            return found;
    }
    return nullptr;
}
// Destroys every top-level window and lets the destruction run.
void DestroyTopLevelWindows();
