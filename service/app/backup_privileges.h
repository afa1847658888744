// The service's backup and restore privileges (the capabilities of
// platform/security/privileges.h): enabled at start-up, before the service
// starts its threads, so that every thread holds them; the backup run asks
// whether they were had.
//
// Thread-safety: Enable and Disable on the start-up and stop threads;
// HasBackupPrivileges from any thread.
#pragma once

// Enables SeBackupPrivilege and SeRestorePrivilege and checks both; logs
// when that fails ("Could not grant myself ...").
void EnableBackupPrivileges();
// Disables SeBackupPrivilege at stop, and the privileges are no longer had;
// errors are ignored.
void DisableBackupPrivilege();
// True once both privileges were enabled and verified, until disabled.
bool HasBackupPrivileges();
