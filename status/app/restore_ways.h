// Where the status window's restore button and site button lead: the
// configuration utility's restore, the backup's folder in the file
// manager, or the web site, where an account's log-in token opens the
// restore page without a second log-in. Every address opens through
// LaunchURL (web and mail addresses only), never as a command; an address
// that holds a log-in token is never logged.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/string.h>

#include <cstdint>

enum class RestoreWay { ConfigurationUtility, Namespace, Web, None };

// The first way the options allow: "confrestores" (default on), else the
// namespace folder unless "disableshellnse" (and only with the branding
// module's class id), else "webrestores" (default on).
RestoreWay ChooseRestoreWay();
// Whether any way is allowed, whatever the branding module holds.
bool HasRestoreWay();

// The configuration utility with "/restore".
void OpenConfigurationRestore();
// The file manager at the backup's namespace folder.
void OpenNamespaceRestore();
// The site: branding text 1006 with the support details.
void OpenSite();
// With a log-in token (result 0, a link) the web site's restore page of
// this machine, else the site.
void OpenWebRestore(std::int32_t result, const wxString& link);
