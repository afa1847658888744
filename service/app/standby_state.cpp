/*
 * Holds the one standby record of the process, made on first use.
 */
#include "service/app/standby_state.h"

StandbyState& GetStandbyState()
{
    static StandbyState state;
    return state;
}
