// The configuration utility's prompter is the desktop programs' one.
#pragma once

#include "client/desktop/prompter.h"
