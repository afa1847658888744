// vantorconf: the GUI library's entry routine builds the application object
// and runs its start-up, main loop and exit (tavro_configuration.h).
#include "conf/app/tavro_configuration.h"

wxIMPLEMENT_APP(TavroConfiguration);
