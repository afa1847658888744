// The least-privilege set-up: the service runs as root while the desktop
// programs run as their users and share folders and registry keys with it.
// Owners and modes stand in for the access lists (see
// platform/security/object_access.h): the program folder is root's and
// read-only for everyone else; the Config and Data folders and the keys
// "network_user", "state", "options" and "scheduling" belong to root and
// the administrators group (runtime/pipe/pipe_client_administrator.h),
// which may write them, with no access for other users but reading the
// Config folder and the last three keys (what every user's configuration
// utility shows); the keys "userinfo" and "network_auth", which hold the
// account password, the user key and share passwords, are root's alone.
// Run by "/secureservice" and once at service start.
//
// Thread-safety: on the start-up thread, before other threads run.
#pragma once

// True only when every step succeeded; stops at the first failure (logged),
// leaving the steps before it done.
bool SecureServiceAccess();
