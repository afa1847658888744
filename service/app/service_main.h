// The service side of the service host: the service main function that the
// service dispatcher calls (platform/services/service_dispatcher.h) and the
// control handler that receives stop, power and session controls.
//
// ServiceMain reports the service running, refuses to start without the
// branding library (stopped with 1066, service error 2), starts the base
// library and the application object and calls its OnInit; then it
// returns, and the service lives in the threads OnInit started. The
// control handler stops them all on STOP; on standby it stops a running
// backup, restore or bandwidth test with cancel code -29.
//
// Thread-safety: both run on the dispatcher's thread, one after the other;
// the status record is theirs alone.
#pragma once

#include "platform/base/win_types.h"

void ServiceMain(DWORD argc, wchar_t** argv);
DWORD ServiceControlHandler(DWORD control, DWORD eventType, void* eventData, void* context);
