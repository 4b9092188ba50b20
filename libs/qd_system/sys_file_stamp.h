#pragma once
// A file's modification time as the system keeps it, without the calendar
// conversion of SysFilesystem's times (which takes a process-wide zone
// lock): for caches that only ask whether a file changed.

#include "qd_base/core_string.h"

class SysFileStamp {
public:
    long long seconds = -1;      // since 1970
    long long nanoseconds = -1;  // within the second

    bool operator==(const SysFileStamp&) const = default;

    // The stamp of a file (a link is followed); false, and the stamp left
    // unchanged, for a missing path or a folder.
    static bool get_modification(const CoreString& path, SysFileStamp& stamp);
};
