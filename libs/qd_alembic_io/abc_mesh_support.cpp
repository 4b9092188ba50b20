#include "qd_alembic_io/private/abc_mesh_support.h"

#include <utility>

#include "qd_base/core_log.h"

namespace G = Alembic::AbcGeom;

namespace abc_mesh {

MeshKind kind_of(const Alembic::Abc::IObject& object)
{
    if (!object.valid()) return MeshKind::NONE;
    if (G::IPolyMesh::matches(object.getMetaData(), G::kStrictMatching)) return MeshKind::POLYMESH;
    if (G::ISubD::matches(object.getMetaData(), G::kStrictMatching)) return MeshKind::SUBDIV;
    return MeshKind::NONE;
}

void log_corrupted(const AbcFileList& files)
{
    CORE_LOG_WARNING("The Alembic archive from file(s) '" << files.to_string() << "' is corrupted\n");
}

bool sum_counts(const int32_t* counts, const size_t& count, uint64_t& sum)
{
    sum = 0;
    for (size_t p = 0; p < count; ++p) {
        if (counts[p] < 0) return false;
        sum += static_cast<uint64_t>(counts[p]);
    }
    return true;
}

namespace {

// Reverses each polygon's run of data in place (triangles and quads, most
// polygons, without a loop) and, with FIND_LARGEST, returns the largest
// value; the counts add up to the data's size.
template <bool FIND_LARGEST>
unsigned int reverse_runs_in_place(const CoreArray<unsigned int>& counts, unsigned int* data)
{
    unsigned int largest = 0;
    const auto see = [&](const unsigned int& v) {
        if constexpr (FIND_LARGEST) largest = v > largest ? v : largest;
    };
    unsigned int* run = data;
    const unsigned int* count = counts.get_data();
    const unsigned int* const end = count + counts.get_count();
    for (; count != end; ++count) {
        const unsigned int c = *count;
        if (c == 3) {
            const unsigned int a = run[0], b = run[1], d = run[2];
            see(a), see(b), see(d);
            run[0] = d;
            run[2] = a;
        } else if (c == 4) {
            const unsigned int a = run[0], b = run[1], d = run[2], e = run[3];
            see(a), see(b), see(d), see(e);
            run[0] = e;
            run[1] = d;
            run[2] = b;
            run[3] = a;
        } else {
            for (unsigned int j = 0; j < c; ++j) see(run[j]);
            for (unsigned int j = 0, k = c; j + 1 < k; ++j) std::swap(run[j], run[--k]);
        }
        run += c;
    }
    return largest;
}

}  // namespace

bool take_topology(CoreArray<unsigned int>& counts, CoreArray<unsigned int>& indices, const uint64_t& point_count,
                   CoreArray<unsigned int>& vertex_counts, CoreArray<unsigned int>& vertex_indices)
{
    // The stored int32 bits taken as unsigned: a negative count or index is
    // one of 2^31 or more.
    vertex_counts.swap(counts);
    uint64_t sum = 0;
    for (const unsigned int& c : vertex_counts) {
        if (c > 0x7FFFFFFFu) return false;
        sum += c;
    }
    if (sum != indices.get_count()) return false;
    vertex_indices.swap(indices);
    if (vertex_indices.is_empty()) return true;
    // One pass reverses the windings and finds the largest index.
    return reverse_runs_in_place<true>(vertex_counts, vertex_indices.get_data()) < point_count;
}

void reverse_in_place(const CoreArray<unsigned int>& counts, CoreArray<unsigned int>& data)
{
    reverse_runs_in_place<false>(counts, data.get_data());
}

unsigned int reverse_in_place_largest(const CoreArray<unsigned int>& counts, CoreArray<unsigned int>& data)
{
    return reverse_runs_in_place<true>(counts, data.get_data());
}

void reversed_identity(const CoreArray<unsigned int>& counts, unsigned int* to)
{
    unsigned int offset = 0;
    for (unsigned int p = 0; p < counts.get_count(); ++p) {
        const unsigned int c = counts[p];
        if (c == 3) {
            to[offset] = offset + 2;
            to[offset + 1] = offset + 1;
            to[offset + 2] = offset;
        } else {
            for (unsigned int k = 0; k < c; ++k) to[offset + k] = offset + c - 1 - k;
        }
        offset += c;
    }
}

void reverse_into(const CoreArray<unsigned int>& counts, const uint32_t* from, unsigned int* to)
{
    size_t offset = 0;
    for (unsigned int p = 0; p < counts.get_count(); ++p) {
        const size_t c = counts[p];
        for (size_t k = 0; k < c; ++k) to[offset + k] = from[offset + c - 1 - k];
        offset += c;
    }
}

}  // namespace abc_mesh
