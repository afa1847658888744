#include "platform/environment/user_file_identity.h"

#include <sys/fsuid.h>
#include <unistd.h>

UserFileIdentity::UserFileIdentity(uid_t uid, gid_t gid) : owner(geteuid()), group(getegid())
{
    if (geteuid() != 0 || uid == 0)
        return;
    // setfsuid answers the previous value; asking with an invalid id changes nothing.
    previousGid = static_cast<gid_t>(setfsgid(gid));
    previousUid = static_cast<uid_t>(setfsuid(uid));
    switched = true;
    owner = static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1)));
    group = static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1)));
}

UserFileIdentity::~UserFileIdentity()
{
    if (!switched)
        return;
    // Back to uid 0, the kernel raises the file capabilities again.
    setfsuid(previousUid);
    setfsgid(previousGid);
}
