// The values with which the built-in secrets file is made when it is missing
// (see builtin_secrets.h). Fixed for all installations, so that values
// protected by one process read back in every other.
#pragma once

#include "runtime/settings/builtin_secrets.h"

extern const char defaultValueKey[57]; // 56 printable characters and a terminator
extern const char defaultValueIv[9];   // 8 decimal digits and a terminator
extern const unsigned char defaultDataKey[56];
extern const unsigned char defaultWrappingKeys[wrappingKeyCount][56];
