// Files the process trusts because of who may change them: a file of a
// trusted owner (platform/drives/trusted_owner.h) that neither its group nor
// others may write, in a folder of a trusted owner, below folders of a
// trusted owner or the calling process's user that only their owner and
// the group it chose may change (others may write a sticky one: there only
// an entry's owner may move it). Loadable modules and key files that
// everyone may read are such files; they differ in whom else their own
// folder may let write.
//
// Thread-safety: every call is safe from any thread.
#pragma once

#include <cstddef>
#include <string>

// Who besides its trusted owner may write the folder of a trusted file.
enum class TrustedFolderWriters {
    Owner,         // nobody else
    OwnerAndGroup, // also the folder's group, which the owner chose
};

// Opens the trusted file at posixPath for reading and gives its canonical
// path. The checks look at what was opened, each folder on the descriptor
// the next name is looked up in; a name swapped afterwards needs write
// access to a folder on the path, which only those trusted with it have. -1
// with ERROR_FILE_NOT_FOUND for a missing file, ERROR_ACCESS_DENIED for an
// untrusted one, one below an untrusted folder or one that is no regular
// file.
int OpenTrustedFile(const std::string& posixPath, TrustedFolderWriters folderWriters, std::string& canonicalPath);

// Reads the whole of a trusted file whose folder nobody else may write
// (TrustedFolderWriters::Owner) from what was opened, at most maxSize
// bytes. False with the errors of OpenTrustedFile, or ERROR_FILE_TOO_LARGE.
bool ReadTrustedFile(const std::string& posixPath, std::size_t maxSize, std::string& contents,
                     std::string& canonicalPath);
