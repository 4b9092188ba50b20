#pragma once
// What the mesh readers share: an archive of a file list held for one call,
// the checked reading of a sample's topology, and the messages of broken
// data (the handle's lock for a scope is the readers' HandleLock).

#include <cstdint>
#include <memory>
#include <type_traits>

#include "qd_abc/alembic.h"
#include "qd_alembic_io/abc_file_list.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_io/abc_input_archive_handle.h"
#include "qd_alembic_io/abc_internal.h"
#include "qd_alembic_io/private/abc_reader_support.h"
#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_system/sys_memory.h"

namespace abc_mesh {

// A handle onto the archive of a file list for one call: released once
// (which deletes the object handed to it) and deleted at the end.
class ArchiveUse {
public:
    explicit ArchiveUse(const AbcFileList& files) : m_handle(AbcInput::get_archive(files))
    {
        if (m_handle) m_archive = AbcInternal::acquire_archive(*m_handle);
    }
    ~ArchiveUse()
    {
        m_archive.reset();
        if (m_handle) AbcInput::release_archive(m_handle.get());
    }
    ArchiveUse(const ArchiveUse&) = delete;
    ArchiveUse& operator=(const ArchiveUse&) = delete;

    bool valid() const { return m_handle && m_archive; }
    AbcInputArchiveHandle& handle() { return *m_handle; }
    Alembic::Abc::IObject top() const { return m_archive->getTop(); }

private:
    std::unique_ptr<AbcInputArchiveHandle> m_handle;
    std::shared_ptr<const Alembic::Abc::IArchive> m_archive;
};

enum class MeshKind { NONE, POLYMESH, SUBDIV };

// The kind of an object by its schema, matched exactly.
MeshKind kind_of(const Alembic::Abc::IObject& object);

// "The Alembic archive from file(s) '<files>' is corrupted", at Warning.
void log_corrupted(const AbcFileList& files);

// Takes counts (one per polygon) and indices (each below point_count) into
// vertex_counts and vertex_indices, every polygon's indices reversed in
// place (no copy: the arrays are swapped in, the outputs' old items left in
// counts and indices); false, with the outputs partly taken, when a count is
// negative (read as unsigned), the counts do not add up to the indices or an
// index names no point.
bool take_topology(CoreArray<unsigned int>& counts, CoreArray<unsigned int>& indices, const uint64_t& point_count,
                   CoreArray<unsigned int>& vertex_counts, CoreArray<unsigned int>& vertex_indices);

// The number of face indices the counts add up to; false when a count is
// negative (taken in 64 bits, so no sum wraps).
bool sum_counts(const int32_t* counts, const size_t& count, uint64_t& sum);

// to[o + k] = from[o + c - 1 - k] for every polygon (count c at offset o);
// the counts must add up to the size of both.
void reverse_into(const CoreArray<unsigned int>& counts, const uint32_t* from, unsigned int* to);
// Each polygon's run of data reversed in place; the counts must add up to
// its size.
void reverse_in_place(const CoreArray<unsigned int>& counts, CoreArray<unsigned int>& data);
// As reverse_in_place, in the same pass; the largest value of data (0 when
// it is empty).
unsigned int reverse_in_place_largest(const CoreArray<unsigned int>& counts, CoreArray<unsigned int>& data);
// to[o + k] = o + c - 1 - k: the polygon vertices in reverse order; the
// counts must add up to the size of to.
void reversed_identity(const CoreArray<unsigned int>& counts, unsigned int* to);

// The largest array a reader copies into one CoreArray.
constexpr uint64_t kMaxCount = 0xFFFFFFFFull;

// A new array of count items left as the allocator gives them: for storage
// that a read or a loop fills whole before anything reads it (set_count
// would first zero every item, a pass over the memory of its own). A large
// one is backed by huge pages where the system has them: its first write
// faults far fewer times (a mesh's arrays are fresh mappings every load).
template <class T>
class UnfilledArray : public CoreArray<T> {
public:
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "the items are written over as bytes");
    explicit UnfilledArray(const unsigned int& count)
    {
        this->reallocate(count);
        this->m_count = count;
        SysMemory::advise_huge_pages(this->m_data, sizeof(T) * static_cast<size_t>(count));
    }
};

// Makes out count items whose values the caller writes, every one of them,
// before they are read; the items' storage.
template <class T>
T* resize_unfilled(CoreArray<T>& out, const unsigned int& count)
{
    if (out.get_count() != count) {
        UnfilledArray<T> fresh(count);
        out.swap(fresh);
    }
    return out.get_data();
}

// Reads the property's sample straight into out as elements of T's size,
// their bytes as stored (one write of out, no sample between); false, with
// out empty, when it is not read (strings, a failed read, elements of
// another size). A sample of more than kMaxCount elements is refused before
// anything is allocated, with too_large set.
template <class T>
bool read_array_into(const Alembic::Abc::IArrayProperty& property, const Alembic::Abc::ISampleSelector& selector,
                     CoreArray<T>& out, bool& too_large)
{
    static_assert(std::is_trivially_copyable_v<T>, "the bytes are read in place");
    const bool read = property.getInto(
        [&](const Alembic::Abc::Dimensions& dimensions, const size_t& bytes) -> void* {
            const uint64_t count = dimensions.numPoints();
            if (count > kMaxCount) {
                too_large = true;
                return nullptr;
            }
            if (bytes != count * sizeof(T)) return nullptr;
            // The read fills every item.
            return resize_unfilled(out, static_cast<unsigned int>(count));
        },
        selector);
    if (!read) out.clear();
    return read;
}

// The bytes of one element of the type.
inline size_t element_bytes(const Alembic::Abc::DataType& type)
{
    return Alembic::Util::PODNumBytes(type.getPod()) * type.getExtent();
}

}  // namespace abc_mesh
