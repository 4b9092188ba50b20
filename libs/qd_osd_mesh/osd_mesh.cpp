// Construction, copies, the refinement pipeline, the refined topology, the
// primitive tables, the support records, the setters and the queries.
#include "qd_osd_mesh/osd_mesh.h"

#include <opensubdiv/far/stencilTableFactory.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>

#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_osd_mesh/private/osd_refinement.h"
#include "qd_polymesh/poly_mesh_shared.h"

// Turns a cage into a refined quad mesh and keeps the refinement so that new cage values can be
// pushed through it cheaply. set_subdivide stores its inputs, lets create_refiner check the cage
// and build an OsdRefinement, then has fill_values evaluate it and write the points, topology,
// maps and derived tables of a target mesh. subdivide and update_subdivide reuse that refinement,
// so they need an earlier set_subdivide that succeeded. set takes polygons that are already
// refined and goes straight to the tables. A copied mesh borrows the topology record and
// refinement of its source instead of duplicating them.
CORE_IMPLEMENT_CLASS(OsdMesh, GeometryObject)

namespace {

typedef RUzuzVec3<float> F3;

// Runs one step of a rebuild as a task of the bar, when there is one.
template <typename Step>
void task(AppProgressBar* progress, const char* label, const float& weight, const Step& step)
{
    if (progress) progress->begin_task(CoreString(label), weight, false);
    step();
    if (progress) progress->end_task();
}

void warn(const CoreBasicString& reason)
{
    CORE_LOG_WARNING("OpenSubdivMesh: " << reason << "\n");
}

// The highest index in an array of count entries: 5 gives 4. Zero stays 0 instead of wrapping to
// 0xFFFFFFFF, which would pass for a huge largest value when an index array is initialised.
uint32_t largest_below(const uint32_t& count) { return count ? count - 1 : 0; }

template <class... Parts>
CoreString text(const Parts&... parts)
{
    CoreString s;
    ((s += parts), ...);
    return s;
}

// Stands for a corner without a map index. OsdChannel::make caps the value count of a map at
// 0x7FFFFFFF, so this index fails the range test there and needs no branch of its own.
const uint32_t NO_VALUE = 0xFFFFFFFFu;

// One limit for all meshes of the process. It is atomic because one thread may set it while
// another refines.
std::atomic<unsigned long long> s_refine_memory_limit{OsdMesh::DEFAULT_REFINE_MEMORY_LIMIT};

// A cloud of its own with the refined points: a deformed cloud taken by
// set_point_cloud refuses init and would keep the old points.
void reset_cloud(GeometryPointCloud& cloud, const uint32_t& n, const F3* positions, const F3* velocities)
{
    GeometryPointCloud fresh(0);
    fresh.init(n, n ? positions : nullptr, nullptr, n ? velocities : nullptr);
    cloud = fresh;
}

// The names of the topology's groups; none when it has no names.
const CoreBasicArray<CoreString>& names_of(const OsdMeshTopology& topology)
{
    // Static, because a reference is returned and has to stay valid after the call.
    static const CoreBasicArray<CoreString> none;
    return topology.get_shading_groups_name() ? *topology.get_shading_groups_name() : none;
}

// Why the cage cannot be refined at the level, or empty when it can.
CoreString check_cage(const uint32_t& level, const OsdMeshTopology& topology, const uint32_t& vertex_count)
{
    // The refiner setup and the channels index these arrays without range checks of their own, so
    // whatever they rely on is settled here. The first failure ends the check and its text becomes
    // the warning; sizes are compared before the entries that depend on them are read.
    CoreString reason;
    if (level < OsdMesh::MIN_LEVEL || level > OsdMesh::MAX_LEVEL) {
        reason = text("level ", level, " is not in 1 to 10");
        return reason;
    }
    const CoreArray<uint32_t>& counts = topology.get_polygon_vertex_count();
    const CoreArray<uint32_t>& indices = topology.get_polygon_vertex_indices();
    // Summed in 64 bits: a 32-bit sum of bad counts could wrap round and match the index count by
    // chance.
    unsigned long long corners = 0;
    for (uint32_t f = 0; f < counts.get_count(); ++f) {
        if (counts[f] < 3) {
            reason = text("face ", f, " has ", counts[f], " vertices");
            return reason;
        }
        corners += counts[f];
    }
    if (corners != indices.get_count()) {
        reason = text("the face vertex counts add up to ", corners, ", not ", indices.get_count());
        return reason;
    }
    // The refiner indexes vertices with int.
    if (vertex_count > 0x7FFFFFFFu) {
        reason = text("the cage has too many vertices");
        return reason;
    }
    // Together with the vertex limit above, this also keeps each index below 2^31, which lets
    // osd_make_refiner hand the unsigned array over as int.
    for (uint32_t i = 0; i < indices.get_count(); ++i) {
        if (indices[i] >= vertex_count) {
            reason = text("face vertex ", i, " names vertex ", indices[i], " of ", vertex_count);
            return reason;
        }
    }
    // Each level of uniform refinement makes four quads of one (an n-gon
    // first gives n), so the finest level holds corners x 4^level corners.
    if ((corners << (2 * level)) >= OsdMesh::MAX_FACE_VERTICES) {
        reason = text("level ", level, " gives too many faces");
        return reason;
    }
    const CoreArray<int32_t>& creases = topology.get_creases_indices();
    const CoreArray<float>& sharpness = topology.get_creases_lengths();
    // Two vertices per crease edge. The product is 64-bit so that a very long sharpness array
    // cannot wrap into a match.
    if (creases.get_count() != 2ull * sharpness.get_count()) {
        reason = text(creases.get_count(), " crease vertex indices for ", sharpness.get_count(), " sharpnesses");
        return reason;
    }
    for (uint32_t i = 0; i < creases.get_count(); ++i) {
        // Crease indices are signed, so the negative test comes first; cast directly, -1 would
        // turn into a large unsigned number and the message would still print -1.
        if (creases[i] < 0 || uint32_t(creases[i]) >= vertex_count) {
            reason = text("crease vertex ", i, " names vertex ", creases[i], " of ", vertex_count);
            return reason;
        }
    }
    for (uint32_t i = 0; i < sharpness.get_count(); ++i) {
        // Written as a negated condition so that NaN is refused along with infinities and negative
        // values. Zero is accepted.
        if (!(std::isfinite(sharpness[i]) && sharpness[i] >= 0.0f)) {
            reason = text("crease ", i, " has sharpness ", sharpness[i]);
            return reason;
        }
    }
    const CoreArray<uint32_t>& groups = topology.get_shading_groups();
    if (groups.get_count() != counts.get_count()) {
        reason = text(groups.get_count(), " shading groups for ", counts.get_count(), " faces");
        return reason;
    }
    const CoreBasicArray<CoreString>* names = topology.get_shading_groups_name();
    // Without names the count is 0, and then a cage with at least one face is refused, since no
    // group number is below 0.
    const uint32_t name_count = names ? names->get_count() : 0;
    for (uint32_t f = 0; f < groups.get_count(); ++f) {
        if (groups[f] >= name_count) {
            reason = text("face ", f, " is in shading group ", groups[f], " of ", name_count);
            return reason;
        }
    }
    return reason;
}

// The channels of the uv maps and the indexed colour maps of the record
// over the cage, and which colour maps are refined per vertex.
void make_channels(const OsdMeshTopology& topology, const OsdMeshMaps* maps, const uint32_t& vertex_count,
                   std::vector<OsdChannel>& uv, std::vector<OsdChannel>& color, std::vector<int>& color_channel_of)
{
    // The outputs are emptied first, so a null record yields no channels, and a later comparison
    // with a refinement built without maps still matches.
    uv.clear();
    color.clear();
    color_channel_of.clear();
    if (!maps) return;
    const CoreArray<uint32_t>& counts = topology.get_polygon_vertex_count();
    const CoreArray<uint32_t>& indices = topology.get_polygon_vertex_indices();
    // One channel per uv map, in map order, so the channel number in the main refiner equals the
    // uv map number.
    for (const GeometryUvMap& map : maps->get_uv_maps())
        uv.push_back(OsdChannel::make(counts, indices, vertex_count, map.m_indices, map.m_values.get_count()));
    for (const GeometryColorMap& map : maps->get_color_maps()) {
        // Per vertex: no indices and a colour for every vertex.
        if (map.m_indices.get_count() == 0 && map.m_values.get_count() >= vertex_count) {
            // The entry keeps color_channel_of aligned with the colour maps. With three maps of
            // which the second is per vertex, the list reads 0, -1, 1 and color holds two
            // channels.
            color_channel_of.push_back(-1);
            continue;
        }
        color_channel_of.push_back(int(color.size()));
        color.push_back(OsdChannel::make(counts, indices, vertex_count, map.m_indices, map.m_values.get_count()));
    }
}

// Tells whether a refiner built for one set of channels fits the other. It compares the index
// layout and the number of values, not the values themselves, so maps whose colours or coordinates
// changed still fit.
bool same_channels(const std::vector<OsdChannel>& a, const std::vector<OsdChannel>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t c = 0; c < a.size(); ++c)
        if (a[c].value_count != b[c].value_count || a[c].indices != b[c].indices) return false;
    return true;
}

} // namespace

// ---- Refiners ----------------------------------------------------------------------

Sdc::Options osd_refiner_options(const OsdMeshTopology& topology, const OsdMeshMaps* maps)
{
    Sdc::Options options;
    const uint32_t boundary = topology.get_boundary_interpolation();
    // Boundary 0 and 2 have their own modes; the remaining numbers, 1 included, fall to edge only.
    options.SetVtxBoundaryInterpolation(boundary == 0   ? Sdc::Options::VTX_BOUNDARY_NONE
                                        : boundary == 2 ? Sdc::Options::VTX_BOUNDARY_EDGE_AND_CORNER
                                                        : Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
    // The setting is cast straight to the library's enum, which has six values from 0 to 5. A
    // number beyond 5 falls back to 0, as does a missing maps record.
    const uint32_t fvar = maps ? uint32_t(maps->get_property_interpolation()) : 0;
    options.SetFVarLinearInterpolation(Sdc::Options::FVarLinearInterpolation(fvar <= 5 ? fvar : 0));
    // The Chaikin rule is chosen only when there are creases for it to work on; a cage without
    // them gets the uniform rule whatever its mode says.
    const bool creased = topology.get_creases_indices().get_count() > 0;
    options.SetCreasingMethod(creased && topology.get_creases_mode() == CREASING_CHAIKIN ? Sdc::Options::CREASE_CHAIKIN
                                                                                         : Sdc::Options::CREASE_UNIFORM);
    return options;
}

// Builds a refiner over the cage with one face-varying channel per entry of channels, refined
// uniformly to level. The caller has to run check_cage first. The descriptor only points into the
// topology and the channels, which therefore must live until Create returns; the refiner holds its
// own tables afterwards.
std::unique_ptr<Far::TopologyRefiner> osd_make_refiner(const OsdMeshTopology& topology, const uint32_t& vertex_count,
                                                       const std::vector<OsdChannel>& channels,
                                                       const Sdc::Options& options, const bool& with_creases,
                                                       const uint32_t& level, const bool& full_last_level)
{
    typedef Far::TopologyDescriptor Descriptor;
    Descriptor descriptor;
    descriptor.numVertices = int(vertex_count);
    descriptor.numFaces = int(topology.get_polygon_vertex_count().get_count());
    // Checked below 2^31 before: the same bits as int.
    descriptor.numVertsPerFace = reinterpret_cast<const int*>(topology.get_polygon_vertex_count().get_data());
    descriptor.vertIndicesPerFace = reinterpret_cast<const Far::Index*>(topology.get_polygon_vertex_indices().get_data());
    // Skipped creases leave the descriptor's defaults, which mean none. The weights array gives
    // the number of creases, and the index array holds twice as many entries.
    if (with_creases && topology.get_creases_indices().get_count() > 0) {
        descriptor.numCreases = int(topology.get_creases_lengths().get_count());
        descriptor.creaseVertexIndexPairs = topology.get_creases_indices().get_data();
        descriptor.creaseWeights = topology.get_creases_lengths().get_data();
    }
    // These records are read through the descriptor during Create, so the vector must stay in
    // scope and keep its size until then.
    std::vector<Descriptor::FVarChannel> fvar(channels.size());
    for (size_t c = 0; c < channels.size(); ++c) {
        fvar[c].numValues = int(channels[c].value_count);
        fvar[c].valueIndices = channels[c].indices.data();
    }
    descriptor.numFVarChannels = int(fvar.size());
    descriptor.fvarChannels = fvar.empty() ? nullptr : fvar.data();

    typedef Far::TopologyRefinerFactory<Descriptor> Factory;
    // The cage was checked before, so the factory's own full check is off.
    std::unique_ptr<Far::TopologyRefiner> refiner(
        Factory::Create(descriptor, Factory::Options(Sdc::SCHEME_CATMARK, options)));
    // A refused cage comes back as a null pointer, and the callers test for it before using the
    // refiner.
    if (!refiner) return refiner;
    // The library stores the level in four bits. The highest accepted level is 10, so the mask
    // changes nothing for a checked cage.
    Far::TopologyRefiner::UniformOptions uniform(int(level & 0xF));
    uniform.orderVerticesFromFacesFirst = false;
    // Without full topology the last level holds little more than the vertices of its faces. That
    // is enough for get_face_from_refiner and saves memory at the largest level, but edge or
    // neighbour queries there need this set to true.
    uniform.fullTopologyInLastLevel = full_last_level;
    refiner->RefineUniform(uniform);
    return refiner;
}


// ---- Channels ------------------------------------------------------------------------

OsdChannel OsdChannel::make(const CoreArray<uint32_t>& counts, const CoreArray<uint32_t>& vertex_indices,
                            const uint32_t& vertex_count, const CoreArray<unsigned int>& map_indices,
                            const uint32_t& map_value_count)
{
    // Lays out one map over the corners of the cage so that the refiner has a valid value for each
    // of them. Corners the map cannot serve get extra values numbered after the map's own, and
    // their faces are marked. With 10 map values and corner indices 3, 12, 7, 15, the result is 3,
    // 10, 7, 11 with value_count 12.
    OsdChannel channel;
    const uint32_t corners = vertex_indices.get_count();
    const uint32_t faces = counts.get_count();
    channel.indices.resize(corners);
    // An index array of exactly one entry per corner decides this case first. A map without
    // indices but with enough values is read by vertex number instead; a map that fits neither
    // gets map_value_count 0, so each corner receives a value of its own.
    const bool per_corner = map_indices.get_count() == corners && corners > 0;
    channel.per_vertex = !per_corner && map_indices.get_count() == 0 && map_value_count >= vertex_count;
    // Values past 2^31 cannot be indexed by the refiner: the map has none.
    const uint32_t usable = map_value_count <= 0x7FFFFFFFu - corners ? map_value_count : 0;
    channel.map_value_count = channel.per_vertex || per_corner ? usable : 0;
    uint32_t next = channel.map_value_count;
    // The flags are allocated at the first bad corner, so an empty invalid array means that no
    // face is marked.
    auto mark = [&](const uint32_t& face) {
        if (channel.invalid.empty()) channel.invalid.assign(faces, 0);
        channel.invalid[face] = 1;
    };
    uint32_t slot = 0;
    for (uint32_t f = 0; f < faces; ++f) {
        for (uint32_t k = 0; k < counts[f]; ++k, ++slot) {
            uint32_t index = NO_VALUE;
            if (per_corner) index = map_indices[slot];
            else if (channel.per_vertex) index = vertex_indices[slot];
            if (index < channel.map_value_count) {
                channel.indices[slot] = int(index);
            } else {
                // Each unserved corner takes a fresh number instead of sharing one, so bad corners
                // are not joined to each other or to good ones in the refined map.
                channel.indices[slot] = int(next++);
                mark(f);
            }
        }
    }
    // Counts the map's own values plus the added ones. Whoever feeds values to the refiner has to
    // supply this many, not just those of the map.
    channel.value_count = next;
    return channel;
}

// ---- Construction and copies -------------------------------------------------------

OsdMesh::OsdMesh()
    : m_own_topology(std::make_unique<OsdRefinedTopology>()),
      m_refined_topology(m_own_topology.get()),
      m_point_cloud(0),
      m_shading_group_bounds(std::make_unique<OsdShadingGroupBounds>()),
      m_hash_key(CoreHash::null_key())
{
}

// The copy points at the topology record and refinement of the source and leaves its own owning
// pointers empty. Both therefore have to outlive the copy's use of them. The bounds are
// duplicated, so recomputing them in one mesh does not alter the other.
OsdMesh::OsdMesh(const OsdMesh& other)
    : GeometryObject(other),
      m_refined_topology(other.m_refined_topology),
      m_point_cloud(other.m_point_cloud, false),
      m_shading_group_bounds(std::make_unique<OsdShadingGroupBounds>(*other.m_shading_group_bounds)),
      m_hash_key(other.m_hash_key),
      m_subdivision_level(other.m_subdivision_level),
      m_refinement(other.m_refinement),
      m_input_topology(other.m_input_topology),
      m_input_maps(other.m_input_maps)
{
}

// Self-assignment returns early. Otherwise the mesh drops its own records and borrows those of the
// source, as the copy constructor does.
OsdMesh& OsdMesh::operator=(const OsdMesh& other)
{
    if (this == &other) return *this;
    GeometryObject::operator=(other);
    // What the source uses of this mesh's own stays owned here.
    if (m_refined_topology != other.m_refined_topology) {
        m_own_topology.reset();
        m_refined_topology = other.m_refined_topology;
    }
    // The same rule holds for the refinement, decided separately because a mesh may share one
    // record and not the other.
    if (m_refinement != other.m_refinement) {
        m_own_refinement.reset();
        m_refinement = other.m_refinement;
    }
    m_point_cloud = GeometryPointCloud(other.m_point_cloud, false);
    *m_shading_group_bounds = *other.m_shading_group_bounds;
    m_hash_key = other.m_hash_key;
    m_subdivision_level = other.m_subdivision_level;
    m_input_topology = other.m_input_topology;
    m_input_maps = other.m_input_maps;
    return *this;
}

// Defined here, where the private refinement header is included: the owning pointers need complete
// types to destroy what they hold.
OsdMesh::~OsdMesh() = default;

GeometryObject* OsdMesh::get_copy() const { return new OsdMesh(*this); }

// Gives a record this mesh may write. A mesh that borrows one switches to a new, empty record and
// leaves the borrowed one as it was; nothing is carried over, so callers fill in the tables
// afterwards. While m_own_topology is set, m_refined_topology points at it.
OsdRefinedTopology& OsdMesh::own_topology()
{
    if (!m_own_topology) {
        m_own_topology = std::make_unique<OsdRefinedTopology>();
        m_refined_topology = m_own_topology.get();
    }
    return *m_own_topology;
}

// Leaves an empty mesh without a refinement. The level and the input topology and maps stay, so a
// later subdivide passes its topology test but is turned away in fill_values for want of a
// refinement.
void OsdMesh::clear()
{
    m_own_topology = std::make_unique<OsdRefinedTopology>();
    m_refined_topology = m_own_topology.get();
    reset_cloud(m_point_cloud, 0, nullptr, nullptr);
    *m_shading_group_bounds = OsdShadingGroupBounds();
    m_hash_key = CoreHash::null_key();
    m_own_refinement.reset();
    m_refinement = nullptr;
}

// Null while there is no refinement. The object belongs to the refinement, so the pointer is good
// only until the mesh that owns it is cleared or refined again. The stencil table and primvar
// refiner below follow the same rule.
const OsdMesh::Refiner* OsdMesh::get_refiner() const
{
    return m_refinement ? m_refinement->refiner.get() : nullptr;
}

const OsdMesh::StencilTable* OsdMesh::get_stencil_table() const
{
    return m_refinement ? m_refinement->stencils.get() : nullptr;
}

// Maps a primitive back to the cage face it came from. Without a refinement the polygon counts as
// its own base face; a primitive or face out of range gives NO_INDEX.
unsigned int OsdMesh::get_primitive_base_face(const unsigned int& primitive) const
{
    if (primitive >= get_primitive_count()) return NO_INDEX;
    const unsigned int face = get_primitive_polygon_id(primitive);
    if (!m_refinement) return face;
    return face < m_refinement->base_face_of.size() ? m_refinement->base_face_of[face] : NO_INDEX;
}

uint32_t OsdMesh::get_base_vertex_count() const { return m_refinement ? m_refinement->base_vertex_count : 0; }

const OsdMesh::PrimvarRefiner* OsdMesh::get_primvar_refiner() const
{
    return m_refinement ? m_refinement->primvar_refiner.get() : nullptr;
}

// ---- Refinement ----------------------------------------------------------------------

void OsdMesh::set_refine_memory_limit(const unsigned long long& bytes)
{
    // Relaxed order is enough, as no other data is published along with the number. A refinement
    // that has already read the limit goes on with the old one.
    s_refine_memory_limit.store(bytes, std::memory_order_relaxed);
}

unsigned long long OsdMesh::get_refine_memory_limit() { return s_refine_memory_limit.load(std::memory_order_relaxed); }

void OsdMesh::set_subdivide(uint32_t level, const OsdMeshTopology* topology, const OsdMeshGeometry* geometry,
                            const OsdMeshMaps* maps, AppProgressBar* progress, AppProgressBar* refiner_progress)
{
    if (refiner_progress) refiner_progress->set_value(0.0f);
    // Stored before the call because create_refiner takes the level, topology and maps from the
    // members. They also serve later calls of subdivide and update_subdivide.
    m_input_maps = maps;
    m_input_topology = topology;
    m_subdivision_level = level;
    bool refined = false;
    try {
        refined = create_refiner(geometry);
    } catch (const std::exception& e) {
        // The estimate is rough: the refiner may still run out of memory.
        m_own_refinement.reset();
        m_refinement = nullptr;
        warn(CoreString("the cage is not refined: ") + e.what());
    }
    // The refiner bar is finished and destroyed on success and on failure alike, so the caller
    // must not touch it after this call.
    if (refiner_progress) {
        refiner_progress->set_value(1.0f);
        refiner_progress->destroy();
    }
    if (progress) progress->set_value(0.5f);
    // A failed refinement also removes the previous mesh, so old geometry is not shown under the
    // new inputs.
    if (!refined) {
        clear();
    } else {
        set_values(m_input_topology, geometry, m_input_maps, m_input_topology->get_shading_groups(),
                   names_of(*m_input_topology), this);
    }
    if (progress) progress->set_value(1.0f);
}

// Builds the refinement in a local record and installs it only when it is complete. On false the
// members keep what they had and the caller clears the mesh. Only the point count of the geometry
// matters here; positions come in with fill_values.
bool OsdMesh::create_refiner(const OsdMeshGeometry* geometry)
{
    if (!m_input_topology || !geometry) {
        warn("no cage to refine");
        return false;
    }
    const OsdMeshTopology& topology = *m_input_topology;
    const uint32_t vertex_count = geometry->get_point_cloud().get_point_count();
    // An empty cage refines to an empty mesh: nothing to warn about.
    if (topology.get_polygon_vertex_count().get_count() == 0 && topology.get_polygon_vertex_indices().get_count() == 0)
        return false;
    const CoreString reason = check_cage(m_subdivision_level, topology, vertex_count);
    if (!reason.is_empty()) {
        warn(CoreString("the cage is not refined: ") + reason);
        return false;
    }
    // The refiner and the refined mesh grow with the faces of the finest
    // level: a level the limit cannot hold is refused before refining.
    const double faces = double(topology.get_polygon_vertex_indices().get_count()) *
                         std::ldexp(1.0, 2 * (int(m_subdivision_level) - 1));
    const double channels = m_input_maps ? double(m_input_maps->get_uv_maps().get_count()) +
                                               double(m_input_maps->get_color_maps().get_count())
                                         : 0.0;
    const double bytes = faces * (double(REFINE_FACE_BYTES) + double(REFINE_CHANNEL_BYTES) * channels);
    // Read once, so the comparison and the warning use the same number even if another thread
    // changes the limit in between.
    const unsigned long long limit = get_refine_memory_limit();
    if (bytes > double(limit)) {
        warn(text("the cage is not refined: level ", m_subdivision_level, " takes about ",
                  (unsigned long long)(bytes / 1048576.0), " MB, beyond the limit of ", limit >> 20, " MB"));
        return false;
    }

    auto refinement = std::make_unique<OsdRefinement>();
    refinement->level = m_subdivision_level;
    refinement->base_vertex_count = vertex_count;
    make_channels(topology, m_input_maps, vertex_count, refinement->uv_channels, refinement->color_channels,
                  refinement->color_channel_of);

    const Sdc::Options options = osd_refiner_options(topology, m_input_maps);
    // This refiner carries the uv channels and also provides the vertices, stencils and faces of
    // the result.
    refinement->refiner =
        osd_make_refiner(topology, vertex_count, refinement->uv_channels, options, true, m_subdivision_level, false);
    if (!refinement->refiner) {
        warn("the refiner factory refused the cage");
        return false;
    }
    // Colours need a refiner of their own: the face-varying rule applies to a whole refiner, and
    // colours are interpolated linearly everywhere while uv maps follow the rule of the maps
    // record. Both come from the same cage, creases and level, so their faces correspond.
    if (!refinement->color_channels.empty()) {
        Sdc::Options linear = options;
        linear.SetFVarLinearInterpolation(Sdc::Options::FVAR_LINEAR_ALL);
        refinement->color_refiner =
            osd_make_refiner(topology, vertex_count, refinement->color_channels, linear, true, m_subdivision_level, false);
        if (!refinement->color_refiner) {
            warn("the refiner factory refused the cage");
            return false;
        }
        // A primvar refiner keeps a reference to its topology refiner, so the two are stored in
        // the same refinement and must be replaced together.
        refinement->color_primvar_refiner = std::make_unique<Far::PrimvarRefinerReal<float>>(*refinement->color_refiner);
    }

    Far::StencilTableFactoryReal<float>::Options stencil_options;
    stencil_options.interpolationMode = Far::StencilTableFactoryReal<float>::INTERPOLATE_VERTEX;
    stencil_options.generateOffsets = true;
    // With neither control vertices nor intermediate levels, the table has one stencil per vertex
    // of the finest level, in that level's order. fill_values relies on this when it takes the
    // stencil count as the point count and the level's vertex numbers as point indices.
    stencil_options.generateControlVerts = false;
    stencil_options.generateIntermediateLevels = false;
    // Each stencil then refers directly to cage vertices, so new positions need a single pass over
    // the cage values instead of one per level.
    stencil_options.factorizeIntermediateLevels = true;
    stencil_options.maxLevel = MAX_LEVEL;
    stencil_options.fvarChannel = 0;
    refinement->stencils.reset(Far::StencilTableFactoryReal<float>::Create(*refinement->refiner, stencil_options));
    refinement->primvar_refiner = std::make_unique<Far::PrimvarRefinerReal<float>>(*refinement->refiner);

    // The cage face of every face of the finest level, through the parent
    // face of each level.
    const Far::TopologyRefiner& refiner = *refinement->refiner;
    std::vector<uint32_t> ancestors(refiner.GetLevel(0).GetNumFaces());
    for (uint32_t f = 0; f < ancestors.size(); ++f) ancestors[f] = f;
    // At each step ancestors holds the cage face of every face one level up. In a cage of quads at
    // level 2, face 22 has parent 5, whose parent is 1, so base_face_of[22] becomes 1.
    for (int j = 1; j <= int(m_subdivision_level); ++j) {
        const Far::TopologyLevel& level = refiner.GetLevel(j);
        std::vector<uint32_t> next(level.GetNumFaces());
        for (int f = 0; f < level.GetNumFaces(); ++f) next[f] = ancestors[level.GetFaceParentFace(f)];
        ancestors.swap(next);
    }
    refinement->base_face_of.swap(ancestors);

    // The last step, after everything that can fail. m_refinement is the pointer the other methods
    // read, and here it refers to the mesh's own record.
    m_own_refinement = std::move(refinement);
    m_refinement = m_own_refinement.get();
    return true;
}

// Guards fill_values against exceptions. When the target is this mesh, clearing it drops the
// refinement too, and set_subdivide has to run again before new values are accepted.
void OsdMesh::set_values(const OsdMeshTopology* topology, const OsdMeshGeometry* geometry, const OsdMeshMaps* maps,
                         const CoreArray<uint32_t>& shading_groups,
                         const CoreBasicArray<CoreString>& shading_group_names, OsdMesh* target)
{
    try {
        fill_values(topology, geometry, maps, shading_groups, shading_group_names, target);
    } catch (const std::exception& e) {
        // Out of memory half-way: nothing of the new mesh is kept.
        if (target) target->clear();
        warn(CoreString("the refined mesh is not made: ") + e.what());
    }
}

// Evaluates new cage values with the stored refinement and writes the result to target, which may
// be this mesh or another one. Inputs that do not fit are refused with a warning before the target
// is touched. The refinement itself is only read.
void OsdMesh::fill_values(const OsdMeshTopology* topology, const OsdMeshGeometry* geometry, const OsdMeshMaps* maps,
                          const CoreArray<uint32_t>& shading_groups,
                          const CoreBasicArray<CoreString>& shading_group_names, OsdMesh* target)
{
    const OsdRefinement* r = m_refinement;
    if (!r || !target || !geometry || !topology) {
        warn("new values without a refinement are not refined");
        return;
    }
    const GeometryPointCloud& base = geometry->get_point_cloud();
    // The stencils address cage vertices by number, so a cage with fewer points than the
    // refinement was built for would be read past its end.
    if (base.get_point_count() != r->base_vertex_count || !base.has_positions()) {
        CoreString reason;
        reason = text(base.get_point_count(), " base vertices for a refinement of ", r->base_vertex_count);
        warn(reason);
        return;
    }
    // The refiners hold the channels of the maps they were built for: other
    // indices would be read past them.
    std::vector<OsdChannel> uv, color;
    std::vector<int> color_channel_of;
    // The channels are laid out again from the given maps, by the same rules as in create_refiner,
    // just for this comparison.
    make_channels(*topology, maps, r->base_vertex_count, uv, color, color_channel_of);
    if (!same_channels(uv, r->uv_channels) || !same_channels(color, r->color_channels) ||
        color_channel_of != r->color_channel_of) {
        warn("maps other than those of the refinement are not refined");
        return;
    }
    const uint32_t base_faces = uint32_t(r->refiner->GetLevel(0).GetNumFaces());
    // Each cage face needs a group with a name, since the refined faces inherit the group number
    // and the per-group tables are sized by the names.
    bool groups_ok = shading_groups.get_count() == base_faces;
    for (uint32_t f = 0; groups_ok && f < base_faces; ++f) groups_ok = shading_groups[f] < shading_group_names.get_count();
    if (!groups_ok) {
        warn("shading groups that do not fit the cage are not refined");
        return;
    }

    const CoreBasicArray<F3> base_positions = base.get_positions();
    const CoreBasicArray<F3> base_velocities = base.get_velocities();
    const uint32_t n = r->stencils->GetNumStencils();

    std::vector<GeometryUvMap> uv_maps;
    std::vector<GeometryColorMap> color_maps;
    uint32_t channel = 0;
    // The refined data is computed into local arrays first. The target changes only after that, so
    // it does not matter that it may be the mesh whose refinement is being read.
    refine_uv_maps(maps, channel, uv_maps);
    refine_color_maps(maps, color_maps);

    CoreArray<F3> positions(n);
    // The vectors are passed as plain floats, which requires F3 to be exactly three packed floats.
    compute_vertices(reinterpret_cast<const float*>(base_positions.get_data()),
                     reinterpret_cast<float*>(positions.get_data()));
    CoreArray<F3> velocities;
    // Velocities go through the same stencils as positions, so each refined point gets the same
    // weighted mix of cage vertices for both. A cage without velocities gives a mesh without them.
    if (base_velocities.get_count() > 0) {
        velocities.set_count(n);
        compute_vertices(reinterpret_cast<const float*>(base_velocities.get_data()),
                         reinterpret_cast<float*>(velocities.get_data()));
    }
    CoreArray<uint32_t> indices, groups, counts;
    get_face_from_refiner(shading_groups, indices, groups, counts);

    // The key is made from geometry, faces and groups. Uv maps, colours and group names do not
    // enter it.
    target->compute_hash_key(positions, velocities, indices, counts, groups);
    // Has to come before the tables are written: a target that borrowed its record gets one of its
    // own here, and the lender's stays unchanged.
    OsdRefinedTopology& record = target->own_topology();
    target->m_subdivision_level = m_subdivision_level;
    target->m_input_topology = topology;
    target->m_input_maps = maps;
    reset_cloud(target->m_point_cloud, n, positions.get_data(), velocities.get_count() == n ? velocities.get_data() : nullptr);
    record.polygon_vertex_indices.copy_from(indices);
    record.polygon_vertex_count.copy_from(counts);
    record.polygon_shading_groups.copy_from(groups);
    record.shading_group_names.copy_from(shading_group_names);
    target->store_uv_maps(record, CoreBasicArray<GeometryUvMap>(uv_maps.data(), uint32_t(uv_maps.size())), n);
    target->store_color_maps(record, CoreBasicArray<GeometryColorMap>(color_maps.data(), uint32_t(color_maps.size())),
                             n);
    // build_primitives comes first because it sets up the primitive offsets, which
    // build_support_info reads, and resizes the per-group bounds.
    target->build_primitives(nullptr);
    target->update_normals(nullptr);
    target->build_support_info(nullptr);
    target->update_bbox(nullptr);
}

void OsdMesh::subdivide(const OsdMeshGeometry* geometry)
{
    update_subdivide(geometry, m_input_maps, this);
}

// Reuses the stored topology with new points and maps. The maps must have the index layout the
// refinement was built with, and the refinement stays with this mesh even when target is another.
void OsdMesh::update_subdivide(const OsdMeshGeometry* geometry, const OsdMeshMaps* maps, OsdMesh* target)
{
    if (!m_input_topology) {
        warn("new values without a refinement are not refined");
        return;
    }
    set_values(m_input_topology, geometry, maps, m_input_topology->get_shading_groups(), names_of(*m_input_topology),
               target);
}

void OsdMesh::get_face_from_refiner(const CoreArray<uint32_t>& base_shading_groups, CoreArray<uint32_t>& vertex_indices,
                                    CoreArray<uint32_t>& shading_groups, CoreArray<uint32_t>& vertex_counts) const
{
    // The outputs are emptied so that a caller does not go on with arrays of an earlier mesh.
    if (!m_refinement) {
        vertex_indices.clear();
        shading_groups.clear();
        vertex_counts.clear();
        return;
    }
    const OsdRefinement& r = *m_refinement;
    const Far::TopologyLevel& level = r.refiner->GetLevel(int(r.level));
    const uint32_t faces = uint32_t(level.GetNumFaces());
    vertex_counts.set_count(faces);
    // One Catmull-Clark step turns any polygon into quads, and the lowest level is 1, so each face
    // here has four corners.
    vertex_counts.fill(4);
    vertex_indices.set_count(4 * faces);
    shading_groups.set_count(faces);
    for (uint32_t f = 0; f < faces; ++f) {
        const Far::ConstIndexArray corners = level.GetFaceVertices(int(f));
        for (int k = 0; k < 4; ++k) vertex_indices[4 * f + k] = uint32_t(corners[k]);
        const uint32_t cage_face = r.base_face_of[f];
        // Refined faces take the group of their cage face: if cage face 1 is in group 3, all quads
        // descended from it are too. A face beyond the given groups falls into group 0.
        shading_groups[f] = cage_face < base_shading_groups.get_count() ? base_shading_groups[cage_face] : 0;
    }
}

void OsdMesh::compute_hash_key(const CoreBasicArray<F3>& positions, const CoreBasicArray<F3>& velocities,
                               const CoreBasicArray<uint32_t>& vertex_indices,
                               const CoreBasicArray<uint32_t>& vertex_counts,
                               const CoreBasicArray<uint32_t>& shading_groups)
{
    m_hash_key = compute_mesh_hash_key(positions, velocities, vertex_indices, vertex_counts, shading_groups);
}

void OsdMesh::set(const CoreBasicArray<F3>& vertices, const CoreBasicArray<F3>& velocities,
                  const CoreBasicArray<uint32_t>& polygon_vertex_indices,
                  const CoreBasicArray<uint32_t>& polygon_vertex_count,
                  const CoreBasicArray<uint32_t>& polygon_shading_groups,
                  const CoreBasicArray<CoreString>& shading_group_names, const CoreBasicArray<GeometryUvMap>& uv_maps,
                  const CoreBasicArray<GeometryColorMap>& color_maps, uint32_t level,
                  const OsdMeshTopology* topology, const OsdMeshMaps* maps, AppProgressBar* progress)
{
    // Every primitive is read as four corners: only quads of vertices in
    // range, each in a named group, are taken.
    const uint32_t polygons = polygon_vertex_count.get_count();
    // In 32 bits, 2^30 polygons times 4 would wrap to 0 and match an empty index array, hence the
    // 64-bit product. The group count is tested here so that the loop below can read both arrays
    // with one index.
    bool valid = polygon_vertex_indices.get_count() == 4ull * polygons && polygon_shading_groups.get_count() == polygons;
    // Each loop stops as soon as valid turns false, so arrays of mismatched sizes are not read at
    // all.
    for (uint32_t p = 0; valid && p < polygons; ++p)
        valid = polygon_vertex_count[p] == 4 && polygon_shading_groups[p] < shading_group_names.get_count();
    for (uint32_t i = 0; valid && i < polygon_vertex_indices.get_count(); ++i)
        valid = polygon_vertex_indices[i] < vertices.get_count();
    m_subdivision_level = level;
    m_input_topology = topology;
    m_input_maps = maps;
    if (!valid) {
        warn("refined polygons that are not quads of the vertices are not taken");
        // Refused polygons leave an empty mesh rather than the previous one, although the level,
        // topology and maps given here are already stored.
        clear();
        return;
    }
    compute_hash_key(vertices, velocities, polygon_vertex_indices, polygon_vertex_count, polygon_shading_groups);
    OsdRefinedTopology& record = own_topology();
    const uint32_t n = vertices.get_count();
    // Velocities are taken only with one entry per vertex; another count is treated as having
    // none.
    reset_cloud(m_point_cloud, n, vertices.get_data(), velocities.get_count() == n ? velocities.get_data() : nullptr);
    record.polygon_vertex_indices.copy_from(polygon_vertex_indices);
    record.polygon_vertex_count.copy_from(polygon_vertex_count);
    record.polygon_shading_groups.copy_from(polygon_shading_groups);
    record.shading_group_names.copy_from(shading_group_names);
    store_uv_maps(record, uv_maps, n);
    store_color_maps(record, color_maps, n);
    // The primitive tables have to exist before the later steps. The weights add up to 1, so the
    // four tasks fill the whole bar.
    task(progress, "build primitives", 0.5f, [&] { build_primitives(progress); });
    task(progress, "update normals", 0.2f, [&] { update_normals(progress); });
    task(progress, "build support info", 0.1f, [&] { build_support_info(progress); });
    task(progress, "update bbox", 0.2f, [&] { update_bbox(progress); });
}

// ---- Primitives and support records -----------------------------------------------------

void OsdMesh::build_primitives(AppProgressBar* progress)
{
    OsdRefinedTopology& t = *m_refined_topology;
    const uint32_t polygons = t.polygon_vertex_count.get_count();
    uint32_t largest_group = 0;
    // The index arrays are initialised with the largest value they will hold, so that value has to
    // be known before the first set.
    for (uint32_t p = 0; p < polygons; ++p) largest_group = std::max(largest_group, t.polygon_shading_groups.get(p));
    t.primitive_polygon_indices.init(polygons, largest_below(polygons));
    t.primitive_shading_groups.init(polygons, largest_group);
    t.primitive_infos.set_count(polygons);
    if (progress) progress->set_step_count(polygons);
    t.primitive_index_count = 0;
    t.quad_count = 0;
    CoreArray<uint32_t> offsets(polygons);
    uint32_t offset = 0;
    for (uint32_t p = 0; p < polygons; ++p) {
        const uint32_t c = t.polygon_vertex_count.get(p);
        // Bits 2 to 5 start set for each primitive; the quad bit is set only for four corners.
        // expand_corners later uses the quad bit to choose between four and three corners.
        t.primitive_infos[p] = uint8_t((c == 4 ? INFO_QUAD : 0) | (0xFu << 2));
        // The offset of a primitive is the number of corners before it: 0, 4, 8 and so on for
        // quads.
        offsets[p] = offset;
        t.primitive_polygon_indices.set(p, p);
        t.primitive_shading_groups.set(p, t.polygon_shading_groups.get(p));
        t.primitive_index_count += c;
        if (c == 4) ++t.quad_count;
        offset += c;
        if (progress) progress->step(p + 1);
    }
    t.primitive_index_offsets.copy_from(offsets);
    const uint32_t groups = t.shading_group_names.get_count();
    // Cleared before they are sized, so that values of groups from an earlier mesh do not carry
    // over.
    m_shading_group_bounds->group_bboxes.clear();
    m_shading_group_bounds->group_bboxes.set_count(groups);
    m_shading_group_bounds->group_areas.clear();
    m_shading_group_bounds->group_areas.set_count(groups);
}

// Gives each point one primitive it lies on and its place within that primitive. Needs the offsets
// from build_primitives and a point cloud that is already set.
void OsdMesh::build_support_info(AppProgressBar* progress)
{
    const OsdRefinedTopology& t = *m_refined_topology;
    const uint32_t points = m_point_cloud.get_point_count();
    const uint32_t primitives = get_primitive_count();
    // A point that no primitive uses keeps NO_INDEX and the uv (0, 0).
    CoreArray<unsigned int> ids(points, NO_INDEX);
    CoreArray<RUzuzVec2<float>> uvs(points, RUzuzVec2<float>(0.0f, 0.0f));
    if (progress) progress->set_step_count(primitives);
    static const RUzuzVec2<float> corner_uv[4] = {
        RUzuzVec2<float>(0.0f, 0.0f), RUzuzVec2<float>(1.0f, 0.0f), RUzuzVec2<float>(1.0f, 1.0f),
        RUzuzVec2<float>(0.0f, 1.0f)};
    for (uint32_t i = 0; i < primitives; ++i) {
        const uint32_t o = t.primitive_index_offsets.get(i);
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t v = t.polygon_vertex_indices.get(o + k);
            // A shared point keeps the last primitive that names it. If primitives 2 and 5 both
            // use a vertex, and it is corner 3 of primitive 5, it ends with id 5 and uv (0, 1).
            ids[v] = i;
            uvs[v] = corner_uv[k];
        }
        if (progress) progress->step(i + 1);
    }
    GeometryDescriptor descriptor;
    descriptor.object = nullptr;
    // The mesh stands as both base and deformed geometry, and no scene object is attached.
    descriptor.base_geometry = this;
    descriptor.deformed_geometry = this;
    descriptor.matrix = RUzuzMatrix4x4<double>();
    m_point_cloud.init_support(descriptor, ids.get_data(), uvs.get_data());
}

// ---- Other setters ------------------------------------------------------------------

bool OsdMesh::set_point_cloud(const GeometryPointCloud& cloud, AppProgressBar* progress)
{
    // An incompatible cloud leaves the mesh as it was. The faces and primitive tables are kept, so
    // only what depends on positions is recomputed below.
    if (!cloud.is_compatible_with(m_point_cloud)) return false;
    m_point_cloud = cloud;
    task(progress, "update normals", 0.5f, [&] { update_normals(progress); });
    task(progress, "update bbox", 0.5f, [&] { update_bbox(progress); });
    return true;
}

// The creases are stored as given and do not start a new refinement. The write goes to the current
// record, so meshes that share it see the change.
void OsdMesh::set_creases(const CoreArray<uint32_t>& indices, const CoreArray<double>& sharpnesses)
{
    OsdRefinedTopology& t = *m_refined_topology;
    t.crease_indices = indices;
    t.crease_sharpnesses = sharpnesses;
}

void OsdMesh::set_primitive_edge_visibility(const uint32_t& primitive, const uint32_t& edge, const bool& visible)
{
    // Out-of-range primitives and edges are ignored. The test on edge also keeps the shifted bit
    // among the four edge bits.
    if (primitive >= get_primitive_count() || edge > 3) return;
    uint8_t& info = m_refined_topology->primitive_infos[primitive];
    const uint8_t bit = uint8_t(INFO_EDGE_0 << edge);
    info = visible ? uint8_t(info | bit) : uint8_t(info & ~bit);
}

// ---- Queries ----------------------------------------------------------------------------

void OsdMesh::get_polygon_vertex_count(CoreArray<unsigned int>& out) const
{
    m_refined_topology->polygon_vertex_count.get_array(out);
}

void OsdMesh::get_polygon_vertex_indices(CoreArray<unsigned int>& out) const
{
    m_refined_topology->polygon_vertex_indices.get_array(out);
}

void OsdMesh::get_polygon_shading_groups(CoreArray<unsigned int>& out) const
{
    m_refined_topology->polygon_shading_groups.get_array(out);
}

// The bounds are held in float and widened here, so the result has no more precision than the
// stored box.
RUzuzBbox3<double> OsdMesh::get_bbox() const
{
    const RUzuzBbox3<float>& box = m_shading_group_bounds->bbox;
    return RUzuzBbox3<double>(RUzuzVec3<double>(box.min.x, box.min.y, box.min.z),
                              RUzuzVec3<double>(box.max.x, box.max.y, box.max.z));
}

// The corners of every primitive read through an index array over the
// corner slots.
static void expand_corners(const OsdRefinedTopology& t, const CoreIndexArray& slots, CoreArray<unsigned int>& out)
{
    // The size is the corner total counted by build_primitives and the loop writes four or three
    // entries per primitive, so both depend on the same tables being current.
    out.set_count(t.primitive_index_count);
    uint32_t k = 0;
    for (uint32_t p = 0; p < t.primitive_infos.get_count(); ++p) {
        const uint32_t o = t.primitive_index_offsets.get(p);
        const uint32_t c = (t.primitive_infos[p] & OsdMesh::INFO_QUAD) ? 4 : 3;
        // Offsets count corners, not vertices, so the same walk serves positions, uv maps and
        // colours; only the slots array differs. Primitive 2 of a quad mesh reads slots 8 to 11.
        for (uint32_t j = 0; j < c; ++j) out[k++] = slots.get(o + j);
    }
}

void OsdMesh::get_primitive_indices(CoreArray<unsigned int>& indices) const
{
    expand_corners(*m_refined_topology, m_refined_topology->polygon_vertex_indices, indices);
}

// The indices come out in the same corner order as get_primitive_indices, so entry k of both
// describes the same corner. An unknown map number returns false and leaves the outputs untouched.
bool OsdMesh::get_uv_map_data(const unsigned int& uv_map, CoreArray<RUzuzVec3<float>>& values,
                              CoreArray<unsigned int>& indices) const
{
    if (uv_map >= get_uv_map_count()) return false;
    const OsdRefinedUvMap& map = m_refined_topology->uv_maps[uv_map];
    map.values.get_array(values);
    expand_corners(*m_refined_topology, m_refined_topology->indices_of(map), indices);
    return true;
}

// Works like get_uv_map_data, with the same corner order and the same result for an unknown map.
bool OsdMesh::get_color_map_data(const unsigned int& color_map, CoreArray<RUzuzVec4<unsigned char>>& values,
                                 CoreArray<unsigned int>& indices) const
{
    if (color_map >= get_color_map_count()) return false;
    const OsdRefinedColorMap& map = m_refined_topology->color_maps[color_map];
    values = map.values;
    expand_corners(*m_refined_topology, m_refined_topology->indices_of(map), indices);
    return true;
}
