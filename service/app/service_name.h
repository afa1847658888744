// The service's name, "%sbackup" with the product prefix: the name the
// service manager knows it by and under which it registers its handler.
//
// Thread-safety: safe from any thread once the branding library is loaded.
#pragma once

#include <wx/string.h>

// REQUIRES: the branding library is loaded (the prefix is empty otherwise).
wxString GetServiceName();
