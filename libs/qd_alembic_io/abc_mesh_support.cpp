#include "qd_alembic_io/private/abc_mesh_support.h"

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

bool read_topology(const G::Int32ArraySamplePtr& counts, const G::Int32ArraySamplePtr& indices,
                   const uint64_t& point_count, CoreArray<unsigned int>& vertex_counts,
                   CoreArray<unsigned int>& vertex_indices)
{
    const size_t polygon_count = counts ? counts->size() : 0;
    const size_t index_count = indices ? indices->size() : 0;
    if (polygon_count > kMaxCount || index_count > kMaxCount) return false;
    vertex_counts.set_count(static_cast<unsigned int>(polygon_count));
    uint64_t sum = 0;
    for (size_t p = 0; p < polygon_count; ++p) {
        const int32_t c = (*counts)[p];
        if (c < 0) return false;
        vertex_counts[static_cast<unsigned int>(p)] = static_cast<unsigned int>(c);
        sum += static_cast<uint64_t>(c);
    }
    if (sum != index_count) return false;
    vertex_indices.set_count(static_cast<unsigned int>(index_count));
    for (size_t i = 0; i < index_count; ++i) {
        const uint32_t v = static_cast<uint32_t>((*indices)[i]);
        if (v >= point_count) return false;
        vertex_indices[static_cast<unsigned int>(i)] = v;
    }
    return true;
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
