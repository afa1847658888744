// Names a lying server may give files of a manifest, all below C:\src as
// the text reads, each of which would put a file restored from C:\src
// somewhere else: "/" and "\" both separate, ".." and "." climb or stay,
// a drive or root appears inside, a control character hides what follows.
#pragma once

#include <string>
#include <vector>

inline const std::vector<std::string> kHostileNames = {
    "C:\\src\\x/../../etc/cron.d/evil",
    "C:\\src\\..\\..\\etc\\evil",
    "C:\\src/../../evil",
    "C:\\src\\x\\..\\..\\..\\evil",
    "C:\\src\\.\\..\\evil",
    "C:\\src\\x/..\\..\\..\\evil",
    "C:\\src\\..",
    "C:\\src\\D:\\evil",
    "C:\\src\\C:\\..\\..\\evil",
    "C:\\src\\a\x01\\evil",
    "C:\\src\\tab\t/../../evil",
    "C:\\src\\x\\..",
    "C:\\src\\./evil",
};
