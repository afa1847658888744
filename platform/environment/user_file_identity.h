// Acting on a user's files as that user. The service (root) writes each
// user's shell-folder and environment keys into the user's own hive and
// reads the user's folder settings; done as root, the keys it made would
// belong to root and the user could no longer add keys below them, and a
// link in the user's home could make root read any file.
//
// While the scope lives, the calling thread's file-system uid and gid are
// the user's (setfsuid, setfsgid: per thread), so whatever the thread
// creates belongs to the user and every access is checked as for the user.
// A process that is not root cannot take another identity and stays itself.
//
// Thread-safety: affects the calling thread only; one scope at a time per
// thread.
#pragma once

#include <sys/types.h>

class UserFileIdentity {
public:
    UserFileIdentity(uid_t uid, gid_t gid);
    ~UserFileIdentity();
    UserFileIdentity(const UserFileIdentity&) = delete;
    UserFileIdentity& operator=(const UserFileIdentity&) = delete;

    // The uid and gid that files created meanwhile get.
    uid_t Owner() const { return owner; }
    gid_t Group() const { return group; }

private:
    bool switched = false;
    uid_t owner;
    gid_t group;
    uid_t previousUid = 0;
    gid_t previousGid = 0;
};
