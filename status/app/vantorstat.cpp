// vantorstat: the GUI library's entry routine builds the application object
// and runs its start-up, main loop and exit (tavro_status.h).
#include "status/app/tavro_status.h"

wxIMPLEMENT_APP_NO_MAIN(TavroStatus);

int main(int argc, char** argv)
{
    return RunStatusApplication(argc, argv);
}
