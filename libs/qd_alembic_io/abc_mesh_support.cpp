#include "qd_alembic_io/private/abc_mesh_support.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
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
// polygons, without a loop; runs of four triangles without a test between
// them) and, with FIND_LARGEST, returns the largest value; the counts add up
// to the data's size.
template <bool FIND_LARGEST>
unsigned int reverse_runs_in_place(const CoreArray<unsigned int>& counts, unsigned int* data)
{
    // Four running maxima: one would make every corner wait on the last.
    unsigned int m0 = 0, m1 = 0, m2 = 0, m3 = 0;
    const auto see = [](unsigned int& m, const unsigned int& v) {
        if constexpr (FIND_LARGEST) m = v > m ? v : m;
    };
    const auto triangle = [&](unsigned int* t) {
        const unsigned int a = t[0], b = t[1], d = t[2];
        see(m0, a), see(m1, b), see(m2, d);
        t[0] = d;
        t[2] = a;
    };
    unsigned int* run = data;
    const unsigned int* count = counts.get_data();
    const unsigned int* const end = count + counts.get_count();
    while (count != end) {
        if (end - count >= 4 && count[0] == 3 && count[1] == 3 && count[2] == 3 && count[3] == 3) {
            triangle(run), triangle(run + 3), triangle(run + 6), triangle(run + 9);
            run += 12;
            count += 4;
            continue;
        }
        const unsigned int c = *count++;
        if (c == 3) {
            triangle(run);
        } else if (c == 4) {
            const unsigned int a = run[0], b = run[1], d = run[2], e = run[3];
            see(m0, a), see(m1, b), see(m2, d), see(m3, e);
            run[0] = e;
            run[1] = d;
            run[2] = b;
            run[3] = a;
        } else {
            for (unsigned int j = 0; j < c; ++j) see(m0, run[j]);
            for (unsigned int j = 0, k = c; j + 1 < k; ++j) std::swap(run[j], run[--k]);
        }
        run += c;
    }
    return std::max(std::max(m0, m1), std::max(m2, m3));
}

}  // namespace

bool take_topology(CoreArray<unsigned int>& counts, CoreArray<unsigned int>& indices, const uint64_t& point_count,
                   CoreArray<unsigned int>& vertex_counts, CoreArray<unsigned int>& vertex_indices)
{
    // The stored int32 bits taken as unsigned: a negative count or index is
    // one of 2^31 or more.
    vertex_counts.swap(counts);
    // No branch a count: the sign bits are gathered and tested at the end
    // (below 2^32 counts of less than 2^31 each, the sum cannot wrap).
    uint64_t sum = 0;
    unsigned int signs = 0;
    for (const unsigned int& c : vertex_counts) {
        signs |= c;
        sum += c;
    }
    if ((signs & 0x80000000u) != 0 || sum != indices.get_count()) return false;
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
    const unsigned int* count = counts.get_data();
    const unsigned int n = counts.get_count();
    for (unsigned int p = 0; p < n; ++p) {
#if defined(__SSE2__)
        // Four triangles in a row: their twelve corners are the offset plus
        // a fixed pattern, three stores.
        while (n - p >= 4 && count[p] == 3 && count[p + 1] == 3 && count[p + 2] == 3 && count[p + 3] == 3) {
            const __m128i o = _mm_set1_epi32(static_cast<int>(offset));
            __m128i* at = reinterpret_cast<__m128i*>(to + offset);
            _mm_storeu_si128(at, _mm_add_epi32(o, _mm_setr_epi32(2, 1, 0, 5)));
            _mm_storeu_si128(at + 1, _mm_add_epi32(o, _mm_setr_epi32(4, 3, 8, 7)));
            _mm_storeu_si128(at + 2, _mm_add_epi32(o, _mm_setr_epi32(6, 11, 10, 9)));
            offset += 12;
            p += 4;
        }
        if (p == n) break;
#endif
        const unsigned int c = count[p];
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
