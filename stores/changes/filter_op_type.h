// The operations of the change journal (ops.type), as the filter handler
// maps the filter log's keywords onto them. ops.start and ops.end carry the
// byte range of a write (offset, offset + length) and the two values of a
// truncation (the second is the new size); the other types carry 0, 0.
#pragma once

#include <cstdint>

enum FilterOpType : std::int32_t {
    OpWrite = 0,           // "WRITE"
    OpCreate = 1,          // "CREATE" of a file
    OpRename = 2,          // "RENAME"
    OpDelete = 3,          // "DELETE"
    OpTruncate = 4,        // "TRUNCATE"
    OpCreateDirectory = 5, // "CREATE" of a directory
};
