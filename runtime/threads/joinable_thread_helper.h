// A wxThreadHelper whose owner ends the helper's thread itself: the
// library's own end (in ~wxThreadHelper) kills a thread that still runs,
// after the owner's members are gone. A class whose Entry works on its own
// members derives from this and calls StopThread in its destructor, and
// before it makes the next thread.
//
// Thread-safety: StopThread is called by the owner's thread, never by the
// helper's own thread.
#pragma once

#include <wx/thread.h>

class JoinableThreadHelper : public wxThreadHelper {
public:
    JoinableThreadHelper() : wxThreadHelper(wxTHREAD_JOINABLE) {}

protected:
    // Asks the thread to stop (its TestDestroy answers true), waits for its
    // end, ended already or not, and deletes it. Nothing without a thread.
    void StopThread();
};
