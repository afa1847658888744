/*
 * Deletes the joined thread and clears m_thread under m_critSection, so a second call finds none.
 */
#include "runtime/threads/joinable_thread_helper.h"

#include "runtime/threads/stop_utils.h"

void JoinableThreadHelper::StopThread()
{
    wxThread* const thread = GetThread();
    if (!thread)
        return;
    StopAndJoin(*thread);
    wxCriticalSectionLocker guard(m_critSection);
    delete m_thread;
    m_thread = nullptr;
}
