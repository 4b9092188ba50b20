// Point clouds: positions and velocities at a time, blended between samples
// while the point identities hold, else moved along the stored velocities.

#include <algorithm>
#include <cmath>
#include <memory>

#include "qd_alembic_io/abc_headers.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_io/abc_internal.h"
#include "qd_alembic_io/private/abc_lookups.h"
#include "qd_alembic_io/private/abc_reader_support.h"

namespace Abc = Alembic::Abc;
namespace G = Alembic::AbcGeom;

namespace {

// Distance from a stored sample, in the units of the sampling's times, within which that sample is
// taken unblended: with a sample at 1.0, time 1.0005 reads it as it is, while 1.002 goes to the
// blend in load_points_geometry.
constexpr double POINTS_WINDOW = 0.001;

using Vectors = CoreArray<RUzuzVec3<float>>;

// A count above 0 promises a non-null sampling, because sampling_of zeroes the count when it finds
// none. Callers may therefore test the count alone before they dereference the sampling.
struct PointsSampling {
    size_t count = 0;
    Abc::TimeSamplingPtr sampling;
};

// The larger of the positions' and the identities' sample counts, over the
// positions' sampling (the archive's first without positions).
PointsSampling sampling_of(const G::IPointsSchema& schema, const Abc::IArchive* archive)
{
    PointsSampling out;
    // A points object without its schema's compound has nothing to read
    // (and its properties would take the throwing error policy).
    if (!schema.valid()) return out;
    const Abc::IV3fArrayProperty positions = schema.getPositionsProperty();
    const Abc::ITypedArrayProperty<Abc::Uint64TPTraits> ids = schema.getIdsProperty();
    // An invalid property counts as 0 samples here, so neither needs to exist. One positions
    // sample with ten identity samples gives 10.
    out.count = std::max(positions.valid() ? positions.getNumSamples() : size_t(0),
                         ids.valid() ? ids.getNumSamples() : size_t(0));
    out.sampling = positions.valid() ? positions.getTimeSampling() : nullptr;
    if (!out.sampling && archive) out.sampling = archive->getTimeSampling(0);
    // Samples without times cannot be searched, so they are reported as no samples.
    if (!out.sampling) out.count = 0;
    return out;
}

// Points without identities are taken as the same points throughout.
bool ids_constant(const G::IPointsSchema& schema)
{
    const Abc::ITypedArrayProperty<Abc::Uint64TPTraits> ids = schema.getIdsProperty();
    return !ids.valid() || ids.isConstant();
}

// The lengths must match because the callers index velocities with the positions' index.
// Velocities that are disregarded look the same as missing ones, so the callers then derive them
// from positions or use zero.
bool usable_velocities(const G::IPointsSchema::Sample& sample, bool disregard)
{
    return !disregard && !sample.velocities.empty() && sample.velocities.size() == sample.positions.size();
}

RUzuzVec3<float> vec(const G::V3f& v)
{
    return RUzuzVec3<float>(v[0], v[1], v[2]);
}

// a + (b - a) x w, each product in double.
RUzuzVec3<float> mix(const G::V3f& a, const G::V3f& b, const double& w)
{
    // Rounding to float happens once, on the finished sum. With a = 2, b = 6 and w = 0.25 this is
    // 0.75 * 2 + 0.25 * 6 = 3.
    return RUzuzVec3<float>(float((1.0 - w) * a[0] + w * b[0]), float((1.0 - w) * a[1] + w * b[1]),
                            float((1.0 - w) * a[2] + w * b[2]));
}

// Straight-line motion from the earlier sample: p = 1, v = 4 and dt = 0.5 give 3.
RUzuzVec3<float> moved(const G::V3f& p, const G::V3f& v, const double& dt)
{
    return RUzuzVec3<float>(float(p[0] + v[0] * dt), float(p[1] + v[1] * dt), float(p[2] + v[2] * dt));
}

// Velocity as position change per unit of time: from 1 to 3 over a span of 0.5 gives 4. The span
// is a divisor, so callers must have checked that it is above 0.
RUzuzVec3<float> difference(const G::V3f& from, const G::V3f& to, const double& span)
{
    return RUzuzVec3<float>(float((double(to[0]) - from[0]) / span), float((double(to[1]) - from[1]) / span),
                            float((double(to[2]) - from[2]) / span));
}

std::shared_ptr<const G::IPoints> points_of(const AbcInputArchiveHandle& handle)
{
    return abc_reader::acquire_object_of<G::IPoints>(handle, AbcInputArchiveHandle::OBJECT_TYPE_POINTS);
}

}  // namespace

// Fills both arrays to one length, either by blending two samples or from the nearest one. Without
// a points object or without samples it returns early and leaves the arrays as the caller passed
// them. It takes no lock itself; evaluate_point_deformation and load_points hold the handle's lock
// around the call.
void AbcInput::load_points_geometry(const AbcInputArchiveHandle& handle, Vectors& positions, Vectors& velocities,
                                    const double& time, bool disregard_velocities)
{
    const std::shared_ptr<const G::IPoints> points = points_of(handle);
    if (!points) return;
    const std::shared_ptr<const Abc::IArchive> archive = AbcInternal::acquire_archive(handle);
    const G::IPointsSchema& schema = points->getSchema();
    const PointsSampling s = sampling_of(schema, archive.get());
    if (s.count == 0) return;
    const Abc::index_t n = static_cast<Abc::index_t>(s.count);
    const std::pair<Abc::index_t, double> near = s.sampling->getNearIndex(time, n);
    // Keeps times outside the sampled range away from the blend. With samples from 1.0 to 2.0,
    // time 5.0 takes the sample at 2.0 as it stands, with no extrapolation.
    const bool in_range = time >= s.sampling->getSampleTime(0) && time <= s.sampling->getSampleTime(n - 1);
    const bool constant = ids_constant(schema);

    if (in_range && std::fabs(time - near.second) > POINTS_WINDOW) {
        const std::pair<Abc::index_t, double> floor = s.sampling->getFloorIndex(time, n);
        const std::pair<Abc::index_t, double> ceil = s.sampling->getCeilIndex(time, n);
        // The earlier sample decides the number of points returned; the later one serves as a
        // blend target. With 100 points in a and 120 in b, 100 come out.
        const G::IPointsSchema::Sample a = schema.getValue(Abc::ISampleSelector(floor.first));
        const G::IPointsSchema::Sample b = schema.getValue(Abc::ISampleSelector(ceil.first));
        const unsigned int count = static_cast<unsigned int>(a.positions.size());
        positions.resize(count);
        velocities.resize(count);
        const double dt = time - floor.second;
        // Zero if both searches settle on the same sample. The checks on span below then set
        // paired and w to 0, so nothing is divided by it.
        const double span = ceil.second - floor.second;
        const bool stored = usable_velocities(a, disregard_velocities);
        // Only the points both samples hold pair up (ids constant); the
        // others stay where the earlier sample has them.
        const unsigned int paired = constant && span > 0.0 ? static_cast<unsigned int>(std::min(a.positions.size(), b.positions.size())) : 0u;
        // Samples at 1.0 and 1.5 with time 1.125 give 0.125 / 0.5 = 0.25, a quarter of the way to
        // the later sample.
        const double w = span > 0.0 ? dt / span : 0.0;
        for (unsigned int i = 0; i < count; ++i) {
            if (i < paired) {
                positions[i] = mix(a.positions[i], b.positions[i], w);
                // Stored velocities win over the derived ones, even though the position itself was
                // blended and not moved along them.
                velocities[i] = stored ? vec(a.velocities[i]) : difference(a.positions[i], b.positions[i], span);
            } else if (!constant && stored) {
                // With changing identities, index i may be a different point in the later sample,
                // so blending would join unrelated points. The earlier sample's own velocity
                // carries the point forward instead.
                positions[i] = moved(a.positions[i], a.velocities[i], dt);
                velocities[i] = vec(a.velocities[i]);
            } else {
                // Reached by points the later sample lacks, by a zero span with constant
                // identities, and by changing identities without usable velocities.
                positions[i] = vec(a.positions[i]);
                velocities[i] = stored ? vec(a.velocities[i]) : RUzuzVec3<float>(0.0f, 0.0f, 0.0f);
            }
        }
        return;
    }

    // Here the time is on a sample, within the window, or outside the sampled range.
    const G::IPointsSchema::Sample sample = schema.getValue(Abc::ISampleSelector(near.first));
    const unsigned int count = static_cast<unsigned int>(sample.positions.size());
    positions.resize(count);
    velocities.resize(count);
    for (unsigned int i = 0; i < count; ++i) positions[i] = vec(sample.positions[i]);
    if (usable_velocities(sample, disregard_velocities)) {
        for (unsigned int i = 0; i < count; ++i) velocities[i] = vec(sample.velocities[i]);
        return;
    }
    // The zeros are the final answer for the returns below and for unpaired points, so the fill
    // has to come before them.
    velocities.fill(RUzuzVec3<float>(0.0f, 0.0f, 0.0f));
    // The derived velocity looks one sample ahead and needs the same points there. The last sample
    // has no successor, so it keeps zero; so does a single sample, where 0 + 1 >= 1.
    if (!constant || near.first + 1 >= n) return;
    const G::IPointsSchema::Sample next = schema.getValue(Abc::ISampleSelector(near.first + 1));
    const double span = s.sampling->getSampleTime(near.first + 1) - near.second;
    // Written as a negation so that a span that is not a number is turned away too, along with
    // zero and negative ones.
    if (!(span > 0.0)) return;
    // Points the next sample does not hold keep a zero velocity.
    const size_t paired = std::min(sample.positions.size(), next.positions.size());
    for (size_t i = 0; i < paired; ++i) velocities[static_cast<unsigned int>(i)] = difference(sample.positions[i], next.positions[i], span);
}

// Reads the object the handle already holds, with no search by name, so load_points or
// get_point_deformation_header has to come first. True means that a points object was there; with
// no samples in it the arrays stay untouched.
bool AbcInput::evaluate_point_deformation(const AbcInputArchiveHandle& handle, const double& time, Vectors& positions,
                                          Vectors& velocities, bool disregard_velocities)
{
    if (!handle.is_object_valid()) return false;
    abc_reader::HandleLock lock(handle);
    if (!points_of(handle)) return false;
    load_points_geometry(handle, positions, velocities, time, disregard_velocities);
    return true;
}

bool AbcInput::load_points(AbcInputArchiveHandle& handle, const CoreString& name, const double& time,
                           Vectors& positions, Vectors& velocities, bool disregard_velocities,
                           CoreVector<CoreString>& property_names, AppProgressBar* /*progress*/)
{
    abc_reader::HandleLock lock(handle);
    const std::shared_ptr<const Abc::IArchive> archive = AbcInternal::acquire_archive(handle);
    if (!archive) return false;
    // The search comes before delete_object, so a name that is not found leaves the handle with
    // its previous object.
    std::unique_ptr<G::IPoints> points = abc_lookups::find_points_object(archive->getTop(), name);
    if (!points) return false;
    handle.delete_object();
    // Ownership passes to the handle here. The load below fetches the points back through the
    // handle, so this has to come first.
    handle.set_object(points.release(), AbcInputArchiveHandle::OBJECT_TYPE_POINTS);
    load_points_geometry(handle, positions, velocities, time, disregard_velocities);
    // Names are added to what property_names already holds; nothing here clears it.
    AbcInput::get_property_names(handle, name, property_names);
    return true;
}

bool AbcInput::get_point_deformation_header(AbcInputArchiveHandle& handle, const CoreString& name,
                                            AbcDeformationHeader& header)
{
    abc_reader::HandleLock lock(handle);
    // The old object goes before the search, unlike in load_points, so a failed lookup leaves the
    // handle without an object.
    handle.delete_object();
    const std::shared_ptr<const Abc::IArchive> archive = AbcInternal::acquire_archive(handle);
    if (!archive) return false;
    std::unique_ptr<G::IPoints> points = abc_lookups::find_points_object(archive->getTop(), name);
    if (!points) return false;
    const PointsSampling s = sampling_of(points->getSchema(), archive.get());
    header.m_sample_count = static_cast<uint32_t>(s.count);
    // The count alone decides: 0 or 1 samples are constant, and two or more are heterogeneous
    // without their contents being compared.
    header.m_type = s.count < 2 ? AbcDeformationHeader::DEFORMATION_TYPE_CONSTANT
                                : AbcDeformationHeader::DEFORMATION_TYPE_HETEROGENEOUS;
    // Without samples there is no time to report.
    header.m_start_time = s.count > 0 ? s.sampling->getSampleTime(0) : 0.0;
    header.m_end_time = s.count > 0 ? s.sampling->getSampleTime(static_cast<Abc::index_t>(s.count) - 1) : 0.0;
    // Handed over last, since the sampling above is still read through points, which is null after
    // the release.
    handle.set_object(points.release(), AbcInputArchiveHandle::OBJECT_TYPE_POINTS);
    return true;
}

bool AbcInput::get_point_sampling(const AbcInputArchiveHandle& handle, const double& start, const double& end,
                                  RUzuzTimeSampling& sampling)
{
    if (!handle.is_object_valid()) return false;
    abc_reader::HandleLock lock(handle);
    const std::shared_ptr<const G::IPoints> points = points_of(handle);
    if (!points) return false;
    const std::shared_ptr<const Abc::IArchive> archive = AbcInternal::acquire_archive(handle);
    const PointsSampling s = sampling_of(points->getSchema(), archive.get());
    AbcInternal::get_frame_sampling(s.sampling, s.count, start, end, sampling);
    return true;
}
