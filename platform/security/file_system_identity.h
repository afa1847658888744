// Acting on files as another user, as a service impersonates a pipe client
// (ImpersonateLoggedOnUser ... RevertToSelf) before it writes where that
// client asked. The restore writes every target this way, so that a user
// can only have files written where the user may write, owned by the user.
//
// While a FileSystemIdentity lives, the calling thread's file-system uid,
// gid and supplementary groups are the user's (setfsuid, setfsgid and the
// raw setgroups system call act on the calling thread only): everything
// the thread creates belongs to the user and every access is checked as
// for the user. Acting as oneself needs no switch; a process that is not
// root cannot take another identity and the scope is then not taken.
//
// Thread-safety: affects the calling thread only; one scope at a time per
// thread. Lookups are safe from any thread.
#pragma once

#include "platform/base/win_types.h"

#include <string>
#include <vector>

constexpr DWORD ERROR_PRIVILEGE_NOT_HELD = 1314;
constexpr DWORD ERROR_NO_SUCH_USER = 1317;
constexpr DWORD ERROR_NO_SUCH_GROUP = 1319;

// An account as the file system sees it.
struct FileSystemUser {
    DWORD userId = 0;
    DWORD groupId = 0;
    std::vector<DWORD> groups;
    // The account's login name and home folder.
    std::string name;
    std::string home;
};

// Looks the account of userId up with its primary and supplementary
// groups. FALSE with ERROR_NO_SUCH_USER for an unknown account.
BOOL LookupFileSystemUser(DWORD userId, FileSystemUser& user);

// The id of the group of that name, by the group database alone. FALSE with
// ERROR_NO_SUCH_GROUP for an unknown group.
BOOL LookupGroupId(const std::wstring& name, DWORD& groupId);

class FileSystemIdentity {
public:
    // Takes the user's identity on the calling thread; Taken tells whether
    // it did (else the last error says why: ERROR_PRIVILEGE_NOT_HELD).
    explicit FileSystemIdentity(const FileSystemUser& user);
    // Back to the thread's own identity; the last error is kept.
    ~FileSystemIdentity();
    FileSystemIdentity(const FileSystemIdentity&) = delete;
    FileSystemIdentity& operator=(const FileSystemIdentity&) = delete;

    bool Taken() const { return taken; }

private:
    bool taken = false;
    bool switched = false;
    DWORD previousUserId = 0;
    DWORD previousGroupId = 0;
    std::vector<DWORD> previousGroups;
};
