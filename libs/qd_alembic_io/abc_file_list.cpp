/*
 * Builds archive name lists on top of SysFileList, fixing the extension, and derives a reversed
 * copy and a hash from the stored names.
 */
#include "qd_alembic_io/abc_file_list.h"

#include <cstdint>

#include "qd_base/core_hash.h"

const CoreArray<CoreString> AbcFileList::extension = {CoreString("abc")};

AbcFileList::AbcFileList() : SysFileList(CoreArray<CoreString>(), extension) {}

AbcFileList::AbcFileList(const CoreString& files) : SysFileList(files, extension) {}

AbcFileList::AbcFileList(const CoreBasicArray<CoreString>& files) : SysFileList(files, extension) {}

void AbcFileList::clear() { clear_files(); }

std::vector<std::string> AbcFileList::get_as_reversed_vector() const
{
    const CoreVector<CoreString>& files = get_files();
    std::vector<std::string> names;
    names.reserve(files.get_count());
    // Counting from the size down to 1 and reading i - 1 lets the unsigned index stop at 0 without
    // wrapping; an empty list skips the loop.
    for (unsigned int i = files.get_count(); i > 0; --i)
        names.emplace_back(files[i - 1].get_data(), files[i - 1].get_length());
    return names;
}

namespace {
// r must lie in 1 to 31, since shifting 32 bits by 32 is undefined.
uint32_t rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }
}  // namespace

unsigned int AbcFileList::get_hash() const
{
    uint32_t h = 0;
    for (const CoreString& name : get_files()) {
        uint32_t k = CoreHash::generate_jenkins(name.get_data(), name.get_length());
        k *= 0xcc9e2d51u;
        k = rotl32(k, 15);
        k *= 0x1b873593u;
        // Mixing into the running h makes the order of the names count.
        h ^= k;
        h = rotl32(h, 13);
        h = h * 5u + 0xe6546b64u;
    }
    return h;
}
