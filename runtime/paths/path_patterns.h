// Path patterns: text in which a variable stands between two "%" signs
// ("%common application data%\Microsoft", "%allprofiles%\NTUSER.DAT"),
// "%%" standing for one "%", expanded into concrete paths, each tagged with
// the user (string SID) it belongs to.
//
// A resolution is two parallel lists of equal length: the values and the
// SID of each value, the empty SID meaning a value that belongs to no user
// (valid for every user). Expansion combines the variables' values user by
// user and leaves out the service accounts LocalSystem, LocalService and
// NetworkService.
//
// Thread-safety: every function is safe from any thread; the registry is
// read live, nothing is kept.
#pragma once

#include "runtime/shares/network_share_set.h"

#include <wx/arrstr.h>
#include <wx/string.h>

// Appends the pattern's paths and their SIDs to values and sids; with
// removeDuplicates a text already in values is not added again. Always true.
bool ExpandPathPattern(const wxString& pattern, wxArrayString& values, wxArrayString& sids, bool removeDuplicates);

// The local paths of the pattern, without SIDs and without duplicates, each
// in long-name form: paths on network or removable drives are left out
// unless they lie on one of shares. Logging is suppressed meanwhile.
wxArrayString ExpandLocalPaths(const wxString& pattern, const NetworkShareSet* shares = nullptr);

// Every user's path of a shell folder by its friendly name ("cd burn area",
// or a value name such as "Local Settings").
wxArrayString ExpandShellFolder(const wxString& friendlyName);

// Resolves one variable (the text between two "%") with the first resolver
// that recognises it; both lists are cleared before each resolver. False
// when none did.
bool ResolvePathVariable(const wxString& name, wxArrayString& values, wxArrayString& sids);

// The resolvers, in ResolvePathVariable's order; each appends to the lists
// and answers true when it recognised the variable, even with no value.
// "alldrives" (any case): every fixed volume root and mount folder.
bool ResolveAllDrivesVariable(const wxString& name, wxArrayString& values, wxArrayString& sids);
// "allsids": every SID of the profile list.
bool ResolveAllSidsVariable(const wxString& name, wxArrayString& values, wxArrayString& sids);
// "allprofiles": every profile folder of the profile list.
bool ResolveAllProfilesVariable(const wxString& name, wxArrayString& values, wxArrayString& sids);
// "[!]key path\[!]value name[|fallback pattern]", the key path beginning
// with a root name ("hklm", "HKEY_USERS" ...); the value name may be
// "%allkeys%" (the subkeys' names) or "%allvaluenames%". A "!" takes its
// part literally; a key of HKCU ("hkcu", "hku") is read in every loaded
// hive, each value with that hive's SID.
bool ResolveRegistryVariable(const wxString& name, wxArrayString& values, wxArrayString& sids);
// A special folder by name (runtime/paths/named_folders.h); "program
// files" and "common program files" give their "(x86)" folder first.
bool ResolveSpecialFolderVariable(const wxString& name, wxArrayString& values, wxArrayString& sids);
// A shell folder by friendly name: one value per user whose "Shell Folders"
// key has it.
bool ResolveShellFolderVariable(const wxString& name, wxArrayString& values, wxArrayString& sids);
// A known folder by its id without braces (known_folders.h).
bool ResolveKnownFolderVariable(const wxString& name, wxArrayString& values, wxArrayString& sids);
// Any other name: the environment variable as each loaded hive's user and
// as the system see it, where it expands.
bool ResolveEnvironmentVariable(const wxString& name, wxArrayString& values, wxArrayString& sids);
