// The operating-system test of the code that picks an interface by version.
#pragma once

// True from Windows 6.0 (Vista, Server 2008) on.
bool IsVistaOrLater();
