// The accounts of the password database and which of them have a profile.
//
// A profile is a home folder that the system treats as a user's Windows
// profile: root's (LocalSystem, C:\root on a plain machine) and that of
// every account with a uid of 1000 or more, except nobody (65534) and the
// invalid uid, whose home is a folder other than "/" with a Windows form
// on the drive map. Accounts below 1000 are system accounts: their homes
// (/var/lib/..., /usr/sbin, /nonexistent) hold no user's files.
//
// Thread-safety: every call is safe from any thread.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

struct UserAccount {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string home; // POSIX path
};

struct UserProfile {
    UserAccount account;
    std::wstring sid;
    std::wstring folder; // the home folder's Windows form
};

// Every account of the password database, in its order.
std::vector<UserAccount> ListUserAccounts();

// Replaces the password database behind ListUserAccounts; an empty function
// restores it. For tests only.
void SetUserAccountSource(std::function<std::vector<UserAccount>()> source);

// The accounts with a profile, by uid; the first account of a uid wins, as
// a SID names one uid.
std::vector<UserProfile> ListUserProfiles();
