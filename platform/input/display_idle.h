// The idle time of the X display of a user's session (the display that
// DISPLAY names), through the display's screen saver extension: the time
// since the last input that the display's server saw. What the session
// idle reporter reads in place of GetLastInputInfo. Built as a library of
// its own (platform_display); the X libraries are loaded on the first Open,
// so that a program that links it maps them only when it reports.
//
// Thread-safety: none; one thread uses an object.
#pragma once

#include "platform/base/win_types.h"

struct _XDisplay;

class DisplayIdle {
public:
    DisplayIdle() = default;
    ~DisplayIdle();
    DisplayIdle(const DisplayIdle&) = delete;
    DisplayIdle& operator=(const DisplayIdle&) = delete;

    // Connects to the display; false when it cannot be opened or has no
    // screen saver extension (nothing kept open then).
    bool Open();
    // Milliseconds since the display's last input; false when not open or
    // the display did not answer.
    bool GetIdleMilliseconds(DWORD& idle);

private:
    _XDisplay* display = nullptr;
};
