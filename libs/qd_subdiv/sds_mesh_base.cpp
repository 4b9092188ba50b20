/*
 * Manages the lifetime of the control mesh's arrays and answers two size questions about them,
 * while the cosine table is shared by the whole process. Copies own their data, including the
 * optional subdivision topology. Whether that topology exists also says if the base is already one
 * step refined, so copying and clearing must keep it in step with the quads.
 */
#include "qd_subdiv/sds_mesh_base.h"

#include <cmath>

CORE_IMPLEMENT_CLASS(SdsMeshBase, ResourceData)

namespace {

// Registered when the library is loaded.
const CoreClassInfo& s_registered = SdsMeshBase::class_info();

}  // namespace

const float* SdsMeshBase::get_cosine_table()
{
    // The angle is accumulated step by step, as the tangent code expects
    // (entry 256 is about 4.28e-15, not 0). Made once; readers take no lock.
    static const struct Table {
        float m_values[s_cosine_table_size];
        Table()
        {
            // 512 steps span 0 to pi, hence 513 entries with both ends included; entry 128 is near
            // cos(pi/4), about 0.7071.
            const double step = 3.14159265358979323846 / 512.0;
            double x = 0.0;
            for (unsigned int k = 0; k < s_cosine_table_size; ++k) {
                m_values[k] = static_cast<float>(std::cos(x));
                x += step;
            }
        }
    } s_cosine_table;
    return s_cosine_table.m_values;
}

SdsMeshBase::SdsMeshBase()
{
    (void)s_registered;
    // Builds the table on the first construction, so later lookups find it ready.
    get_cosine_table();
}

SdsMeshBase::SdsMeshBase(const SdsMeshBase& other)
    : ResourceData(other), m_quad_indices(other.m_quad_indices), m_shading_group_indices(other.m_shading_group_indices),
      m_shading_group_names(other.m_shading_group_names), m_vertex_infos(other.m_vertex_infos),
      m_edges_topology(other.m_edges_topology),
      m_subdivision_topology(other.m_subdivision_topology
                                 ? std::make_unique<SubdivisionTopology>(*other.m_subdivision_topology)
                                 : nullptr)
{
}

SdsMeshBase& SdsMeshBase::operator=(const SdsMeshBase& other)
{
    ResourceData::operator=(other);
    m_quad_indices = other.m_quad_indices;
    m_shading_group_indices = other.m_shading_group_indices;
    m_shading_group_names = other.m_shading_group_names;
    m_vertex_infos = other.m_vertex_infos;
    m_edges_topology.m_opposite_edges = other.m_edges_topology.m_opposite_edges;
    m_edges_topology.m_edge_flags = other.m_edges_topology.m_edge_flags;
    // Self-assignment keeps the topology object; otherwise the old one is destroyed and pointers
    // to it dangle.
    if (this != &other)
        m_subdivision_topology = other.m_subdivision_topology
                                     ? std::make_unique<SubdivisionTopology>(*other.m_subdivision_topology)
                                     : nullptr;
    return *this;
}

unsigned int SdsMeshBase::get_tessellation_sample_count(const unsigned int& level) const
{
    // Level 0 tessellates as level 1; the shift stays defined past 31.
    unsigned int effective = (level == 0 ? 1u : level) - (m_subdivision_topology ? 1u : 0u);
    // The subtraction cannot wrap, since at least 1 loses at most 1. Level 3 gives 9 samples, or 5
    // on a subdivided base (3 - 1 = 2, 4 + 1); level 40 gives 32769.
    if (effective > 15) effective = 15;
    return (1u << effective) + 1u;
}

SdsMeshBase::~SdsMeshBase()
{
    m_subdivision_topology.reset();
    m_edges_topology.m_edge_flags.clear();
    m_edges_topology.m_opposite_edges.clear();
    m_vertex_infos.clear();
    m_shading_group_names.clear();
    m_shading_group_indices.clear();
    m_quad_indices.clear();
}

unsigned long long SdsMeshBase::get_memory_size() const
{
    unsigned long long size = sizeof(SdsMeshBase);
    // Counts elements in use, not reserved capacity. The literal factors are element sizes in
    // bytes and must follow any change of type; 4ull keeps the products in 64 bits.
    size += 4ull * m_quad_indices.get_count() + 4ull * m_shading_group_indices.get_count();
    for (const CoreString& name : m_shading_group_names) size += name.get_length();
    size += m_vertex_infos.get_count() + m_edges_topology.m_edge_flags.get_count();
    size += 4ull * m_edges_topology.m_opposite_edges.get_count();
    if (m_subdivision_topology) {
        const SubdivisionTopology& t = *m_subdivision_topology;
        size += sizeof(SubdivisionTopology) + 8ull * t.m_vertex_corner_ranges.get_count();
        size += 4ull * t.m_vertex_corners.get_count() + 4ull * t.m_quad_polygons.get_count();
    }
    return size;
}

void SdsMeshBase::clear_mesh()
{
    // Without this reset an emptied mesh would still report a refined base and lower its sample
    // counts by a level.
    m_subdivision_topology.reset();
    m_quad_indices.clear();
    m_shading_group_indices.clear();
    m_shading_group_names.clear();
    m_vertex_infos.clear();
    m_edges_topology.m_opposite_edges.clear();
    m_edges_topology.m_edge_flags.clear();
}
