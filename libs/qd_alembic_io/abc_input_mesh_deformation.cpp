/*
 * Evaluates the points, velocities and normals of an Alembic mesh at a requested time, and reports
 * the times its samples cover. Entry points lock an archive handle and work on the object it
 * holds; visit_schema hands that object's schema to templates shared by polygon meshes,
 * subdivision meshes and, for points, curves. place_time decides whether a time reads one stored
 * sample or blends two, and both evaluators follow it. Handle-based calls need an object attached
 * first, as get_mesh_deformation_header does; file-based calls attach the mesh to a local handle
 * and then run the handle-based call.
 */
#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "qd_alembic_io/abc_headers.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_io/private/abc_mesh_support.h"
#include "qd_base/core_log.h"

namespace Abc = Alembic::Abc;
namespace G = Alembic::AbcGeom;
using abc_mesh::MeshKind;

namespace {

// A requested time this close to a stored sample reads that sample.
constexpr double kWindow = 0.001;

// The sample count and time sampling of a schema's positions (a mesh
// without valid positions takes the archive's first sampling).
template <class SCHEMA>
void positions_sampling(const SCHEMA& schema, const Abc::IArchive* archive, size_t& count,
                        Abc::TimeSamplingPtr& sampling)
{
    const Abc::IV3fArrayProperty positions = schema.getPositionsProperty();
    if (positions.valid()) {
        count = positions.getNumSamples();
        sampling = positions.getTimeSampling();
        return;
    }
    // A count of 0 makes evaluate_deformation stop before it reads samples, while fill_header can
    // still take a start time from the fallback sampling. Curves get a null sampling here, and a
    // null archive is accepted.
    count = 0;
    sampling = nullptr;
    if constexpr (!std::is_same_v<SCHEMA, G::ICurvesSchema>)
        if (archive) sampling = archive->getTimeSampling(0);
}

// Where a time falls among n samples.
struct TimePlace {
    // Times and indices are kept in pairs. The near pair is filled for each time; the floor and
    // ceil pairs are meaningful only while blend is true.
    Abc::index_t near = 0, floor = 0, ceil = 0;
    double t_near = 0.0, t_floor = 0.0, t_ceil = 0.0;
    // Between two samples and not within the window of either.
    bool blend = false;
};

// n must be at least 1, since sample n - 1 is looked up; both callers test for zero first. With
// samples at 0, 1 and 2, a time of 1.0005 reads sample 1 alone, 1.25 blends samples 1 and 2, and
// 2.5 holds sample 2 because it lies past the last one.
TimePlace place_time(const Abc::TimeSampling& ts, const double& t, const Abc::index_t& n)
{
    TimePlace place;
    const std::pair<Abc::index_t, double> near = ts.getNearIndex(t, n);
    place.near = near.first;
    place.t_near = near.second;
    const double first = ts.getSampleTime(0), last = ts.getSampleTime(n - 1);
    // A single sample, or a time outside the stored range, never blends, so the nearest end sample
    // is held instead of being extrapolated.
    place.blend = n >= 2 && first <= t && t <= last && std::fabs(t - place.t_near) > kWindow;
    if (place.blend) {
        const std::pair<Abc::index_t, double> floor = ts.getFloorIndex(t, n);
        const std::pair<Abc::index_t, double> ceil = ts.getCeilIndex(t, n);
        place.floor = floor.first;
        place.t_floor = floor.second;
        place.ceil = ceil.first;
        place.t_ceil = ceil.second;
        // A sampling whose times do not move on between floor and ceiling
        // has nothing to blend.
        place.blend = place.ceil > place.floor && place.t_ceil > place.t_floor;
    }
    return place;
}

// The positions of one sample, with its velocities when they are wanted
// and there is one a point. Only these two arrays are read: the topology
// is not needed here.
struct Points {
    // p and v point into these two samples, so they stay usable only as long as the Points object,
    // or a copy of it, is alive.
    Abc::ArraySamplePtr positions, stored;  // keep the data alive
    const G::V3f* p = nullptr;
    const G::V3f* v = nullptr;  // stored velocities that are used, else null
    // Stays 0 when p is null, so a loop bounded by it never touches a missing array.
    size_t count = 0;
};

// The untyped sample data is cast only after its type is confirmed as three 32-bit floats. Any
// other layout, such as doubles, gives null and is treated as having no points.
const G::V3f* points_in(const Abc::ArraySamplePtr& sample)
{
    if (!sample || sample->getDataType() != Abc::DataType(Alembic::Util::kFloat32POD, 3)) return nullptr;
    return static_cast<const G::V3f*>(sample->getData());
}

// Fills Points step by step and returns early with what it has: no usable positions gives a count
// of 0, and unusable velocities leave v null while the positions still count. Callers therefore
// test v alone to choose between stored and derived velocities.
template <class SCHEMA>
Points read_points(const SCHEMA& schema, const Abc::index_t& index, const bool& use_stored)
{
    Points points;
    const Abc::IV3fArrayProperty positions = schema.getPositionsProperty();
    if (!positions.valid()) return points;
    positions.get(points.positions, Abc::ISampleSelector(index));
    points.p = points_in(points.positions);
    if (!points.p) return points;
    points.count = points.positions->size();
    if (!use_stored) return points;
    const Abc::IV3fArrayProperty velocities = schema.getVelocitiesProperty();
    // Velocities can have fewer samples than positions. With one velocity sample and index 3 there
    // is nothing stored for that sample, so the caller derives velocities instead.
    if (!velocities.valid() || static_cast<Abc::index_t>(velocities.getNumSamples()) <= index) return points;
    velocities.get(points.stored, Abc::ISampleSelector(index));
    const G::V3f* v = points_in(points.stored);
    // Callers index p and v with the same k, so a velocity array of another length can't be used.
    if (v && points.stored->size() == points.count) points.v = v;
    return points;
}

RUzuzVec3<float> vec(const G::V3f& v) { return RUzuzVec3<float>(v[0], v[1], v[2]); }

// Writes one position and one velocity per point. A stored velocity wins unless disregard_stored
// is set; otherwise it is derived from the distance to the following sample, or is zero when no
// matching sample follows. The result is true even when there is nothing to read or too many
// points, and the output arrays are then left as they were. Failures come out as exceptions, which
// the callers turn into false.
template <class SCHEMA>
bool evaluate_deformation(const SCHEMA& schema, const Abc::IArchive* archive, const double& t,
                          CoreArray<RUzuzVec3<float>>& positions, CoreArray<RUzuzVec3<float>>& velocities,
                          const bool& disregard_stored)
{
    size_t n = 0;
    Abc::TimeSamplingPtr ts;
    positions_sampling(schema, archive, n, ts);
    if (n == 0 || !ts) return true;
    const Abc::index_t count = static_cast<Abc::index_t>(n);
    const TimePlace place = place_time(*ts, t, count);
    if (place.blend) {
        const Points pa = read_points(schema, place.floor, !disregard_stored);
        // Only the positions of the later sample take part in a blend; stored velocities come from
        // the floor sample, so the later ones are not loaded.
        const Points pb = read_points(schema, place.ceil, false);
        // Tested before the arrays are resized, because their counts are unsigned int and the cast
        // below must not cut off a larger size.
        if (pa.count > abc_mesh::kMaxCount) return true;
        positions.set_count(static_cast<unsigned int>(pa.count));
        velocities.set_count(static_cast<unsigned int>(pa.count));
        const float dt = static_cast<float>(t - place.t_floor);
        // Different point counts mean point k of one sample has no known partner in the other, so
        // the floor sample is kept and moved along its own velocities. With x = 4, a velocity of 8
        // and dt = 0.125, the point lands at 5. Without stored velocities it stays put with zero
        // velocity.
        if (pa.count != pb.count) {
            for (unsigned int k = 0; k < positions.get_count(); ++k) {
                if (pa.v) {
                    positions[k] = vec(pa.p[k]) + vec(pa.v[k]) * dt;
                    velocities[k] = vec(pa.v[k]);
                } else {
                    positions[k] = vec(pa.p[k]);
                    velocities[k] = RUzuzVec3<float>(0.0f, 0.0f, 0.0f);
                }
            }
            return true;
        }
        // place_time only sets blend when the ceiling time is greater than the floor time, so this
        // division can't be by zero.
        const double r = 1.0 / (place.t_ceil - place.t_floor);
        // Time differences are taken in double and narrowed afterwards, which keeps short steps
        // accurate at large times. For floor 1.0, ceiling 1.5 and t = 1.125, r is 2, w is 0.25 and
        // u is 0.75, so x going from 4 to 8 gives 5.
        const float w = static_cast<float>((t - place.t_floor) * r), rf = static_cast<float>(r), u = 1.0f - w;
        for (unsigned int k = 0; k < positions.get_count(); ++k) {
            const G::V3f& p0 = pa.p[k];
            const G::V3f& p1 = pb.p[k];
            positions[k] = RUzuzVec3<float>(u * p0[0] + w * p1[0], u * p0[1] + w * p1[1], u * p0[2] + w * p1[2]);
            // The derived velocity is the move between the two samples per unit of time: from 4 to
            // 8 over 0.5 is 8. It is the same at each time within the interval.
            velocities[k] = pa.v ? vec(pa.v[k])
                                 : RUzuzVec3<float>((p1[0] - p0[0]) * rf, (p1[1] - p0[1]) * rf, (p1[2] - p0[2]) * rf);
        }
        return true;
    }
    // One sample is enough from here on: the time is within the window of it, outside the stored
    // range, or between samples that can't be blended.
    const Points ps = read_points(schema, place.near, !disregard_stored);
    if (ps.count > abc_mesh::kMaxCount) return true;
    positions.set_count(static_cast<unsigned int>(ps.count));
    velocities.set_count(static_cast<unsigned int>(ps.count));
    if (ps.v) {
        for (unsigned int k = 0; k < positions.get_count(); ++k) {
            positions[k] = vec(ps.p[k]);
            velocities[k] = vec(ps.v[k]);
        }
        return true;
    }
    // The last sample has no successor, so next stays equal to near and derived velocities become
    // zero.
    const Abc::index_t next = place.near + 1 < count ? place.near + 1 : place.near;
    Points pn;
    if (next > place.near) pn = read_points(schema, next, false);
    const double t_next = ts->getSampleTime(next);
    // A matching count lets both samples be indexed by the same k, and the strict time test keeps
    // the reciprocal below finite. With times 2.0 and 2.5, rf is 2, so x moving from 1 to 2 gives
    // a velocity of 2.
    const bool forward = next > place.near && pn.count == ps.count && t_next > place.t_near;
    const float rf = forward ? static_cast<float>(1.0 / (t_next - place.t_near)) : 0.0f;
    for (unsigned int k = 0; k < positions.get_count(); ++k) {
        positions[k] = vec(ps.p[k]);
        velocities[k] = forward ? RUzuzVec3<float>((pn.p[k][0] - ps.p[k][0]) * rf, (pn.p[k][1] - ps.p[k][1]) * rf,
                                                   (pn.p[k][2] - ps.p[k][2]) * rf)
                                : RUzuzVec3<float>(0.0f, 0.0f, 0.0f);
    }
    return true;
}

// The face counts of a topology sample; false when they do not add up to
// its face indices.
bool topology_counts(const G::IPolyMeshSchema::Sample& topology, CoreArray<unsigned int>& counts, size_t& index_count)
{
    const G::Int32ArraySamplePtr& c = topology.getFaceCounts();
    const G::Int32ArraySamplePtr& i = topology.getFaceIndices();
    index_count = i ? i->size() : 0;
    const size_t polygon_count = c ? c->size() : 0;
    if (polygon_count > abc_mesh::kMaxCount || index_count > abc_mesh::kMaxCount) return false;
    uint64_t sum = 0;
    // With no polygons the sum stays 0, so an empty mesh passes only if it has no face indices
    // either.
    if (polygon_count && !abc_mesh::sum_counts(c->get(), polygon_count, sum)) return false;
    if (sum != index_count) return false;
    counts.set_count(static_cast<unsigned int>(polygon_count));
    for (unsigned int p = 0; p < counts.get_count(); ++p) counts[p] = static_cast<unsigned int>((*c)[p]);
    return true;
}

// Normals one per polygon vertex (or per point) that name only values they have.
bool fits(const G::IN3fGeomParam::Sample& normals, const size_t& index_count)
{
    if (normals.getVals().empty() || normals.getVals().size() > abc_mesh::kMaxCount) return false;
    if (normals.getIndices().size() != index_count) return false;
    for (const uint32_t index : normals.getIndices())
        if (index >= normals.getVals().size()) return false;
    return true;
}

// Builds a single normal map and stores it at the very end, so each early return leaves
// normal_maps unchanged. Those returns are true: absent or unfitting normals count as a mesh
// without normals, not as a failure.
bool evaluate_normals(const G::IPolyMeshSchema& schema, const double& t, CoreArray<GeometryNormalMap>& normal_maps)
{
    const G::IN3fGeomParam param = schema.getNormalsParam();
    if (schema.getNumSamples() == 0 || !param.valid()) return true;
    const size_t n = param.getNumSamples();
    const Abc::TimeSamplingPtr ts = param.getTimeSampling();
    if (n == 0 || !ts) return true;
    // Placed on the normals' own sampling, which can differ from that of the positions in sample
    // count and times.
    const TimePlace place = place_time(*ts, t, static_cast<Abc::index_t>(n));
    G::IPolyMeshSchema::Sample topology;
    // Chosen by time rather than by the normals' sample index, which need not exist in the schema.
    // Floor is used when blending so that the topology goes with the floor normals, whose indices
    // are the ones kept.
    schema.get(topology, Abc::ISampleSelector(t, place.blend ? Abc::ISampleSelector::kFloorIndex
                                                             : Abc::ISampleSelector::kNearIndex));
    CoreArray<unsigned int> counts;
    size_t index_count = 0;
    if (!topology_counts(topology, counts, index_count)) return true;
    const G::IN3fGeomParam::Sample a = param.getIndexedValue(Abc::ISampleSelector(place.blend ? place.floor : place.near));
    // Per point (vertex or varying scope): each polygon vertex takes its point's.
    const G::GeometryScope scope = param.getScope();
    const bool per_point = scope == G::kVertexScope || scope == G::kVaryingScope;
    const size_t point_count = topology.getPositions() ? topology.getPositions()->size() : 0;
    if (!fits(a, per_point ? point_count : index_count)) return true;
    // Filled only for per-point normals; per-corner normals already have one index for each face
    // corner.
    std::vector<uint32_t> corners;
    if (per_point) {
        const G::Int32ArraySamplePtr& faces = topology.getFaceIndices();
        corners.resize(index_count);
        // Goes from corner to point to normal value. Face indices {2, 0, 1} with normal indices
        // {5, 6, 7} give corners {7, 5, 6}.
        for (size_t c = 0; c < index_count; ++c) {
            const int32_t point = (*faces)[c];
            // The sign is tested before the cast, since a negative index would turn into a huge
            // unsigned one.
            if (point < 0 || static_cast<size_t>(point) >= point_count) return true;
            corners[c] = a.getIndices()[static_cast<size_t>(point)];
        }
    }
    GeometryNormalMap map;
    map.m_name = CoreString(param.getName().c_str(), static_cast<int>(param.getName().size()));
    // Sized before the call below, which receives a bare pointer and can't grow the array.
    map.m_indices.set_count(static_cast<unsigned int>(index_count));
    abc_mesh::reverse_into(counts, per_point ? corners.data() : a.getIndices().data(), map.m_indices.get_data());
    const std::vector<G::IN3fGeomParam::value_type>& va = a.getVals();
    map.m_values.set_count(static_cast<unsigned int>(va.size()));
    bool blended = false;
    if (place.blend) {
        const G::IN3fGeomParam::Sample b = param.getIndexedValue(Abc::ISampleSelector(place.ceil));
        const std::vector<G::IN3fGeomParam::value_type>& vb = b.getVals();
        // Only b's values are used, always through a's indices, so equal sizes are what the blend
        // requires. When they differ, the floor values are copied unblended.
        if (vb.size() == va.size() && b.getIndices().size() == a.getIndices().size()) {
            const float w = static_cast<float>((t - place.t_floor) / (place.t_ceil - place.t_floor)), u = 1.0f - w;
            for (unsigned int k = 0; k < map.m_values.get_count(); ++k)
                map.m_values[k] = RUzuzVec3<float>(u * va[k][0] + w * vb[k][0], u * va[k][1] + w * vb[k][1],
                                                   u * va[k][2] + w * vb[k][2]);
            blended = true;
        }
    }
    if (!blended)
        for (unsigned int k = 0; k < map.m_values.get_count(); ++k)
            map.m_values[k] = RUzuzVec3<float>(va[k][0], va[k][1], va[k][2]);
    normal_maps.set_count(1);
    normal_maps[0] = std::move(map);
    return true;
}

// Opened on the found object itself, which keeps the archive's quiet
// policy (reopening it by name below an invalid parent would throw).
template <class OBJECT>
std::unique_ptr<OBJECT> open_schema_object(const Abc::IObject& object)
{
    return std::make_unique<OBJECT>(object);
}

// Opens a mesh found in the handle's archive and hands it to the handle.
bool attach_mesh(AbcInputArchiveHandle& handle, const Abc::IObject& top, const CoreString& name)
{
    Abc::IObject found;
    if (!AbcInternal::get_object_by_full_name(top, name, found)) return false;
    switch (abc_mesh::kind_of(found)) {
    case MeshKind::POLYMESH:
        // release passes ownership to the handle. The type tag must match the class created here,
        // because visit_schema picks the class to read back by that tag.
        handle.set_object(open_schema_object<G::IPolyMesh>(found).release(), AbcInputArchiveHandle::OBJECT_TYPE_POLYMESH);
        return true;
    case MeshKind::SUBDIV:
        handle.set_object(open_schema_object<G::ISubD>(found).release(), AbcInputArchiveHandle::OBJECT_TYPE_SUBDIV_MESH);
        return true;
    default: return false;
    }
}

AbcDeformationHeader::DeformationType deformation_type(const G::MeshTopologyVariance& variance)
{
    switch (variance) {
    case G::kHomogeneousTopology: return AbcDeformationHeader::DEFORMATION_TYPE_HOMOGENEOUS;
    case G::kHeterogeneousTopology: return AbcDeformationHeader::DEFORMATION_TYPE_HETEROGENEOUS;
    // Constant topology lands here, as would any value not listed above.
    default: return AbcDeformationHeader::DEFORMATION_TYPE_CONSTANT;
    }
}

template <class SCHEMA>
void fill_header(const SCHEMA& schema, const Abc::IArchive* archive, AbcDeformationHeader& header)
{
    size_t n = 0;
    Abc::TimeSamplingPtr ts;
    positions_sampling(schema, archive, n, ts);
    header.m_type = deformation_type(schema.getTopologyVariance());
    header.m_sample_count = static_cast<uint32_t>(n);
    header.m_start_time = ts ? ts->getSampleTime(0) : 0.0;
    // Without samples the range is the one time of the first.
    header.m_end_time = ts && n > 0 ? ts->getSampleTime(static_cast<Abc::index_t>(n - 1)) : header.m_start_time;
}

// Runs f on the schema of the handle's mesh (or curves, when they are
// taken); false when the handle holds none of those.
template <class F>
bool visit_schema(const AbcInputArchiveHandle& handle, const bool& curves, F&& f)
{
    using H = AbcInputArchiveHandle;
    switch (handle.get_object_type()) {
    case H::OBJECT_TYPE_POLYMESH:
        // o stays in scope while f runs, which keeps the object behind the schema reference alive
        // for the whole call.
        if (const auto o = abc_reader::acquire_object_of<G::IPolyMesh>(handle, H::OBJECT_TYPE_POLYMESH))
            return f(o->getSchema());
        return false;
    case H::OBJECT_TYPE_SUBDIV_MESH:
        if (const auto o = abc_reader::acquire_object_of<G::ISubD>(handle, H::OBJECT_TYPE_SUBDIV_MESH))
            return f(o->getSchema());
        return false;
    case H::OBJECT_TYPE_CURVES:
        if (!curves) return false;
        if (const auto o = abc_reader::acquire_object_of<G::ICurves>(handle, H::OBJECT_TYPE_CURVES))
            return f(o->getSchema());
        return false;
    default: return false;
    }
}

}  // namespace

// On success the mesh stays attached to the handle, ready for the handle-based sampling and
// evaluation calls. The object attached earlier is dropped first, so a failed lookup can't leave
// the previous mesh in place.
bool AbcInput::get_mesh_deformation_header(AbcInputArchiveHandle& handle, const CoreString& object,
                                           AbcDeformationHeader& header)
{
    const abc_reader::HandleLock lock(handle);
    handle.delete_object();
    const std::shared_ptr<const Abc::IArchive> archive = AbcInternal::acquire_archive(handle);
    if (!archive) return false;
    try {
        if (!attach_mesh(handle, archive->getTop(), object)) return false;
        return visit_schema(handle, false, [&](const auto& schema) {
            fill_header(schema, archive.get(), header);
            return true;
        });
    } catch (const std::exception&) {
        // Out of memory included: the handle holds no object then.
        handle.delete_object();
        return false;
    }
}

// Curves are refused here, although evaluate_mesh_deformation accepts them. The archive is needed
// only for the fallback sampling of a mesh without valid positions.
bool AbcInput::get_mesh_sampling(const AbcInputArchiveHandle& handle, const double& start, const double& end,
                                 RUzuzTimeSampling& sampling)
{
    if (!handle.is_object_valid()) return false;
    const abc_reader::HandleLock lock(handle);
    const std::shared_ptr<const Abc::IArchive> archive = AbcInternal::acquire_archive(handle);
    return visit_schema(handle, false, [&](const auto& schema) {
        size_t n = 0;
        Abc::TimeSamplingPtr ts;
        positions_sampling(schema, archive.get(), n, ts);
        AbcInternal::get_frame_sampling(ts, n, start, end, sampling);
        return true;
    });
}

// Does the same for a list of files through a local handle, so nothing stays attached for the
// caller afterwards.
bool AbcInput::get_mesh_sampling(const AbcFileList& files, const CoreString& object, const double& start,
                                 const double& end, RUzuzTimeSampling& sampling)
{
    try {
        abc_mesh::ArchiveUse use(files);
        if (!use.valid()) return false;
        // Declared after use, so it is released before the handle it locks goes away. The
        // handle-based call below locks the same handle again, so the lock has to allow nesting on
        // one thread.
        const abc_reader::HandleLock lock(use.handle());
        if (!attach_mesh(use.handle(), use.top(), object)) return false;
        return get_mesh_sampling(use.handle(), start, end, sampling);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

// Passing true to visit_schema lets curves be evaluated as well. An exception becomes false,
// possibly after the arrays were resized, so their contents mean nothing in that case.
bool AbcInput::evaluate_mesh_deformation(const AbcInputArchiveHandle& handle, const double& time,
                                         CoreArray<RUzuzVec3<float>>& positions,
                                         CoreArray<RUzuzVec3<float>>& velocities, bool disregard_stored_velocities)
{
    if (!handle.is_object_valid()) return false;
    const abc_reader::HandleLock lock(handle);
    const std::shared_ptr<const Abc::IArchive> archive = AbcInternal::acquire_archive(handle);
    try {
        return visit_schema(handle, true, [&](const auto& schema) {
            return evaluate_deformation(schema, archive.get(), time, positions, velocities,
                                        disregard_stored_velocities);
        });
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

bool AbcInput::evaluate_mesh_normals(const AbcInputArchiveHandle& handle, const double& time,
                                     CoreArray<GeometryNormalMap>& normal_maps)
{
    if (!handle.is_object_valid()) return false;
    const abc_reader::HandleLock lock(handle);
    // Only a polygon mesh has normals here; the object tools ask for no
    // other kind.
    const auto mesh = abc_reader::acquire_object_of<G::IPolyMesh>(handle, AbcInputArchiveHandle::OBJECT_TYPE_POLYMESH);
    // An attached object of another kind gives true with normal_maps unchanged, meaning it has no
    // normals; a handle that holds no object gives false.
    if (!mesh) return handle.is_object_valid();
    try {
        return evaluate_normals(mesh->getSchema(), time, normal_maps);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

// Opens, attaches and evaluates in one call. Unlike load_mesh_normals, it returns false for a name
// that is missing or is not a mesh. Curves are refused too, since attach_mesh doesn't take them.
bool AbcInput::load_mesh_deformation(const AbcFileList& files, const CoreString& object, const double& time,
                                     CoreArray<RUzuzVec3<float>>& positions, CoreArray<RUzuzVec3<float>>& velocities,
                                     bool disregard_stored_velocities)
{
    try {
        abc_mesh::ArchiveUse use(files);
        if (!use.valid()) return false;
        const abc_reader::HandleLock lock(use.handle());
        if (!attach_mesh(use.handle(), use.top(), object)) return false;
        return evaluate_mesh_deformation(use.handle(), time, positions, velocities, disregard_stored_velocities);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

bool AbcInput::load_mesh_normals(const AbcFileList& files, const CoreString& object, const double& time,
                                 CoreArray<GeometryNormalMap>& normal_maps)
{
    try {
        abc_mesh::ArchiveUse use(files);
        if (!use.valid()) return false;
        const abc_reader::HandleLock lock(use.handle());
        Abc::IObject found;
        // Opened as a polygon mesh whatever it is: anything else (or nothing)
        // reads as a mesh without samples.
        if (!AbcInternal::get_object_by_full_name(use.top(), object, found)) return true;
        // attach_mesh is not used because it refuses objects that are not meshes, while here they
        // should read as having no normals. The object must be set before the call below, which
        // returns false for a handle without one.
        use.handle().set_object(open_schema_object<G::IPolyMesh>(found).release(),
                                AbcInputArchiveHandle::OBJECT_TYPE_POLYMESH);
        return evaluate_mesh_normals(use.handle(), time, normal_maps);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}
