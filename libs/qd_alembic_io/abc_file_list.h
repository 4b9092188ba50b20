#pragma once
// The name of an input archive: one ".abc" file, or several files layered
// into one archive. Equal lists (same names, same order) name one archive.

#include <vector>
#include <string>

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_system/sys_file_list.h"

class AbcFileList : public SysFileList {
public:
    // The one extension archives may have: "abc".
    static const CoreArray<CoreString> extension;

    AbcFileList();
    // Split at SysFileList::list_separator.
    explicit AbcFileList(const CoreString& files);
    explicit AbcFileList(const CoreBasicArray<CoreString>& files);
    AbcFileList(const AbcFileList& other) = default;
    AbcFileList(AbcFileList&& other) noexcept = default;
    ~AbcFileList() = default;
    AbcFileList& operator=(const AbcFileList& other) = default;
    AbcFileList& operator=(AbcFileList&& other) noexcept = default;

    // Removes the names only; the extension stays.
    void clear() override;

    // The names last first: the archive library layers its list the other
    // way round (the last name read first).
    std::vector<std::string> get_as_reversed_vector() const;

    // The block step of MurmurHash3 x86_32 over the names' Jenkins hashes
    // (no tail, no final mix); 0 for an empty list.
    unsigned int get_hash() const;
};
