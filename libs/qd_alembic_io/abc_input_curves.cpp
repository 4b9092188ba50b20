// Curves: one sample read whole (type, basis, points, counts, radii, UVs,
// colours, normals), and points, velocities and normals at any time.

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "qd_alembic_io/abc_headers.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_io/abc_internal.h"
#include "qd_alembic_io/private/abc_lookups.h"
#include "qd_alembic_io/private/abc_reader_support.h"
#include "qd_base/core_log.h"
#include "qd_geom/geometry_uv_map.h"

namespace Abc = Alembic::Abc;
namespace G = Alembic::AbcGeom;

namespace abc_lookups {

// Null when the name is not found or the object is not a curves object by its metadata. The type
// is tested before the ICurves is built, since wrapping an object of another schema would be an
// error in Alembic.
std::unique_ptr<G::ICurves> find_curves_object(const Abc::IObject& top, const CoreString& name)
{
    Abc::IObject object;
    if (!AbcInternal::get_object_by_full_name(top, name, object)) return nullptr;
    if (!object.valid() || !G::ICurves::matches(object.getMetaData(), G::kStrictMatching)) return nullptr;
    return std::make_unique<G::ICurves>(object.getParent(), object.getName());
}

}  // namespace abc_lookups

namespace {

// Largest distance from the nearest sample at which that sample is used as stored. Both the
// deformation and the normals blend two samples when the time is further away than this and inside
// the sampled range.
constexpr double CURVES_WINDOW = 0.001;

using Vectors = CoreArray<RUzuzVec3<float>>;

// Returns the curves attached to the handle, or null when there are none, so callers test the
// result even after is_object_valid.
std::shared_ptr<const G::ICurves> curves_of(const AbcInputArchiveHandle& handle)
{
    return abc_reader::acquire_object_of<G::ICurves>(handle, AbcInputArchiveHandle::OBJECT_TYPE_CURVES);
}

void warn_corrupted(const AbcFileList& files)
{
    CORE_LOG_WARNING("The Alembic archive from file(s) '" << files.to_string().get_data() << "' is corrupted\n");
}

void warn_indices(const AbcFileList& files, const std::string& name, const char* what)
{
    CORE_LOG_WARNING("The Alembic curves '" << name.c_str() << "' from file(s) '" << files.to_string().get_data()
                                            << "' have " << what << " indices past their values: they are left out\n");
}

// A parameter's sample as stored, shared with the archive: its values,
// and its indices when it is stored with indices (else every value stands
// for its own element, as indexed reading gives 0, 1, 2, ...).
template <class T>
struct ParamSample {
    // These pointers own the memory that values and indices point into. The raw pointers are good
    // only as long as this struct, or a copy of it, lives.
    Abc::ArraySamplePtr values_sample, indices_sample;
    const T* values = nullptr;
    size_t value_count = 0;
    bool indexed = false;
    const uint32_t* indices = nullptr;  // not indexed: 0, 1, 2, ...
    size_t index_count = 0;

    uint32_t index(const size_t& i) const { return indexed ? indices[i] : static_cast<uint32_t>(i); }
    // Has to hold before the indices are used to look up values. Without stored indices the loop
    // ends at once and the answer is true, because 0, 1, 2, ... stays below the value count by
    // construction.
    bool indices_below_values() const
    {
        for (size_t i = 0; indexed && i < index_count; ++i)
            if (indices[i] >= value_count) return false;
        return true;
    }
    // k, k + 1, k + 2, ... carries nothing the values do not.
    bool indices_worth_storing() const
    {
        if (!indexed || index_count < 2) return false;
        for (size_t i = 1; i < index_count; ++i)
            if (indices[i] != indices[i - 1] + 1) return true;
        return false;
    }
    // Writes the sequence 0, 1, 2, ... out in full for a parameter stored without indices, so the
    // receiver gets one index for each element in both cases.
    void copy_indices(CoreArray<unsigned int>& out) const
    {
        out.resize(static_cast<unsigned int>(index_count));
        for (size_t i = 0; i < index_count; ++i) out[static_cast<unsigned int>(i)] = index(i);
    }
};

// Reads values and indices separately rather than expanded, so shared values stay shared. A
// missing or empty sample comes back with both counts 0, which callers test through value_count
// before they touch the pointers.
template <class PARAM, class T = typename PARAM::value_type>
ParamSample<T> read_param(const PARAM& param, const Abc::ISampleSelector& selector)
{
    ParamSample<T> out;
    param.getValueProperty().get(out.values_sample, selector);
    if (!out.values_sample) return out;
    out.values = static_cast<const T*>(out.values_sample->getData());
    out.value_count = out.values_sample->size();
    // Right for a parameter without indices, where each value is one element; the indexed branch
    // below replaces it.
    out.index_count = out.value_count;
    if (!out.values) {
        out.value_count = out.index_count = 0;
        return out;
    }
    if (param.isIndexed()) {
        out.indexed = true;
        param.getIndexProperty().get(out.indices_sample, selector);
        out.indices = out.indices_sample ? static_cast<const uint32_t*>(out.indices_sample->getData()) : nullptr;
        // Declared as indexed but with no index data gives 0 elements, while the values stay
        // readable.
        out.index_count = out.indices ? out.indices_sample->size() : 0;
    }
    return out;
}

// Scales 0 to 1 onto 0 to 255 and cuts off the fraction: 0.5 gives 127.5 and so 127. The clamps
// must come before the cast, because converting a double outside the byte's range is undefined.
unsigned char to_byte(const float& c)
{
    const double x = double(c) * 255.0;
    if (!(x > 0.0)) return 0;  // NaN too
    if (x >= 255.0) return 255;
    return static_cast<unsigned char>(std::trunc(x));
}

CoreString to_core(const std::string& text)
{
    return CoreString(text.c_str());
}

// The writer's source name, else the parameter's own.
template <class PARAM>
CoreString map_name(const PARAM& param)
{
    // The source name is read from the property's metadata, where a writer can keep the name the
    // map had in its own application.
    const std::string source = G::GetSourceName(param.getHeader().getMetaData());
    return to_core(source.empty() ? param.getName() : source);
}

// A parameter of that name in the schema's own compound, else among its
// arbitrary parameters.
template <class PARAM>
PARAM find_param(const G::ICurvesSchema& schema, const char* name)
{
    PARAM param;
    // The header is looked up first because opening a property that does not exist is an error in
    // Alembic. If neither place has the name, the default-constructed parameter is returned, so
    // callers have to check valid().
    if (schema.getPtr().getPropertyHeader(name)) param = PARAM(schema.getPtr(), name);
    if (!param.valid()) {
        const Abc::ICompoundProperty arb = schema.getArbGeomParams();
        if (arb.valid() && arb.getPropertyHeader(name)) param = PARAM(arb, name);
    }
    return param;
}

// A sample without positions counts as 0 points, so loops bounded by this count do not dereference
// the null pointer.
size_t point_count(const G::ICurvesSchema::Sample& sample)
{
    return sample.getPositions() ? sample.getPositions()->size() : 0;
}

// Stored velocities that the points can use: one a point.
bool stored_velocities(const G::ICurvesSchema::Sample& sample, bool disregard)
{
    // The size test lets the callers index velocities with the point index. A count that differs
    // makes them fall back to velocities derived from positions, just as disregard does.
    return !disregard && sample.getVelocities() && sample.getVelocities()->size() == point_count(sample);
}

// Differences and sums in single precision, products with a factor in
// double rounded to single.
float scaled(const float& value, const double& factor)
{
    return static_cast<float>(double(value) * factor);
}

RUzuzVec3<float> scaled(const G::V3f& v, const double& factor)
{
    return RUzuzVec3<float>(scaled(v[0], factor), scaled(v[1], factor), scaled(v[2], factor));
}

RUzuzVec3<float> vec(const G::V3f& v)
{
    return RUzuzVec3<float>(v[0], v[1], v[2]);
}

RUzuzVec3<float> minus(const G::V3f& a, const G::V3f& b)
{
    return RUzuzVec3<float>(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

RUzuzVec3<float> scaled(const RUzuzVec3<float>& v, const double& factor)
{
    return RUzuzVec3<float>(scaled(v.x, factor), scaled(v.y, factor), scaled(v.z, factor));
}

// A curves object without its schema's compound reads as one without
// samples (its properties would take the throwing error policy).
size_t sample_count(const G::ICurvesSchema& schema)
{
    return schema.valid() ? schema.getNumSamples() : 0;
}

// Fills positions and velocities for one time in one of three ways: a blend of the two samples
// around it, the floor sample alone when those two do not match, or the nearest sample when the
// time is close to it or outside the range. Without samples both arrays stay as they were.
void fill_deformation(const G::ICurvesSchema& schema, const double& time, Vectors& positions, Vectors& velocities,
                      bool disregard)
{
    const size_t n = sample_count(schema);
    const Abc::TimeSamplingPtr ts = schema.getTimeSampling();
    if (n == 0 || !ts) return;
    const Abc::index_t count = static_cast<Abc::index_t>(n);
    const std::pair<Abc::index_t, double> near = ts->getNearIndex(time, count);
    const double first = ts->getSampleTime(0), last = ts->getSampleTime(count - 1);
    // Outside the range the nearest sample is the first or last one, and it is held without
    // extrapolation. Within the window the stored points are returned exactly.
    if (first <= time && time <= last && std::fabs(time - near.second) > CURVES_WINDOW && n >= 2) {
        const std::pair<Abc::index_t, double> floor = ts->getFloorIndex(time, count);
        const std::pair<Abc::index_t, double> ceil = ts->getCeilIndex(time, count);
        const G::ICurvesSchema::Sample a = schema.getValue(Abc::ISampleSelector(floor.first));
        const G::ICurvesSchema::Sample b = schema.getValue(Abc::ISampleSelector(ceil.first));
        const bool stored = stored_velocities(a, disregard);
        const unsigned int points = static_cast<unsigned int>(point_count(a));
        positions.resize(points);
        velocities.resize(points);
        const double dt = time - floor.second;
        const double span = ceil.second - floor.second;
        // With different point counts there is no partner for each point, and a span of zero or
        // less cannot be divided by. Both cases stay on the floor sample.
        if (points != point_count(b) || !(span > 0.0)) {
            for (unsigned int i = 0; i < points; ++i) {
                const G::V3f& p = (*a.getPositions())[i];
                if (stored) {
                    const G::V3f& v = (*a.getVelocities())[i];
                    // Stored velocities carry the floor points forward to the requested time: with
                    // a velocity of 2 and 0.1 past the floor, a point moves by 0.2. Without them
                    // the points stand still with zero velocity.
                    positions[i] = vec(p) + scaled(v, dt);
                    velocities[i] = vec(v);
                } else {
                    positions[i] = vec(p);
                    velocities[i] = RUzuzVec3<float>(0.0f, 0.0f, 0.0f);
                }
            }
            return;
        }
        // The inverse span serves both the weight and the velocities. For samples at 1.0 and 1.5
        // and a time of 1.1, r is 2 and w is 0.2; a point going from 0 to 1 is then at 0.2 with a
        // velocity of 2.
        const double r = 1.0 / span;
        const double w = r * dt;
        for (unsigned int i = 0; i < points; ++i) {
            const G::V3f& pa = (*a.getPositions())[i];
            const G::V3f& pb = (*b.getPositions())[i];
            positions[i] = scaled(pa, 1.0 - w) + scaled(pb, w);
            // Stored velocities are taken from the floor sample as they are, not blended with the
            // ceiling sample's.
            velocities[i] = stored ? vec((*a.getVelocities())[i]) : scaled(minus(pb, pa), r);
        }
        return;
    }
    const G::ICurvesSchema::Sample s = schema.getValue(Abc::ISampleSelector(near.first));
    const bool stored = stored_velocities(s, disregard);
    const unsigned int points = static_cast<unsigned int>(point_count(s));
    positions.resize(points);
    velocities.resize(points);
    for (unsigned int i = 0; i < points; ++i) positions[i] = vec((*s.getPositions())[i]);
    if (stored) {
        for (unsigned int i = 0; i < points; ++i) velocities[i] = vec((*s.getVelocities())[i]);
        return;
    }
    // Zero is the answer for each early return below: at the last sample, when the next sample has
    // another point count, and when the span is not positive.
    velocities.fill(RUzuzVec3<float>(0.0f, 0.0f, 0.0f));
    if (near.first + 1 >= count) return;
    const Abc::index_t next = near.first + 1;
    const G::ICurvesSchema::Sample s2 = schema.getValue(Abc::ISampleSelector(next));
    const double span = ts->getSampleTime(next) - near.second;
    if (point_count(s2) != points || !(span > 0.0)) return;
    const double r = 1.0 / span;
    // A forward difference: the way to the next sample divided by the time it takes, the same rate
    // the blended case computes between two samples.
    for (unsigned int i = 0; i < points; ++i) velocities[i] = scaled(minus((*s2.getPositions())[i], (*s.getPositions())[i]), r);
}

using NormalSample = ParamSample<G::IN3fGeomParam::value_type>;

// One normal map from a sample whose indices are one a point; false leaves
// the maps as they were. blend_with, when it has as many values and
// indices, is blended in with weight w.
bool normal_map(const NormalSample& sample, const size_t& points, const std::string& name,
                CoreArray<GeometryNormalMap>& maps, const NormalSample* blend_with, const double& w)
{
    // Accepts normals stored one a point after indexing, and rejects per-curve or constant ones by
    // their count. Both tests run before the maps are touched.
    if (sample.value_count == 0 || sample.index_count != points) return false;
    GeometryNormalMap map;
    map.m_name = to_core(name);
    const unsigned int count = static_cast<unsigned int>(sample.value_count);
    map.m_values.resize(count);
    // Equal counts are required because the loop below reads both samples with one running index.
    // If they differ, the first sample's normals are used unblended.
    const bool blend = blend_with && blend_with->value_count == sample.value_count &&
                       blend_with->index_count == sample.index_count;
    // Blends the stored values, not the expanded per-point normals. The results are not
    // normalised, so between two different directions a blended normal is shorter than its
    // sources.
    for (unsigned int i = 0; i < count; ++i)
        map.m_values[i] =
            blend ? scaled(sample.values[i], 1.0 - w) + scaled(blend_with->values[i], w) : vec(sample.values[i]);
    sample.copy_indices(map.m_indices);
    // Any earlier maps are replaced, so the result is exactly one map, moved in once it is
    // complete.
    maps.resize(1);
    maps[0] = std::move(map);
    return true;
}

// The normals have a time sampling and sample count of their own, which can differ from those of
// the points, so the nearest, floor and ceiling indices are computed from the normals' sampling.
// The maps stay unchanged on each early return.
void fill_normals(const G::ICurves& curves, const double& time, const AbcFileList& files,
                  CoreArray<GeometryNormalMap>& maps)
{
    const G::ICurvesSchema& schema = curves.getSchema();
    if (sample_count(schema) == 0) return;
    const G::IN3fGeomParam normals = schema.getNormalsParam();
    if (!normals.valid()) return;
    const size_t n = normals.getNumSamples();
    const Abc::TimeSamplingPtr ts = normals.getTimeSampling();
    if (n == 0 || !ts) return;
    const Abc::index_t count = static_cast<Abc::index_t>(n);
    const std::pair<Abc::index_t, double> near = ts->getNearIndex(time, count);
    const double first = ts->getSampleTime(0), last = ts->getSampleTime(count - 1);
    // The point count comes from the curves' own floor sample at this time; the normals are
    // accepted only if they have that many elements.
    const size_t points = point_count(schema.getValue(Abc::ISampleSelector(time, Abc::ISampleSelector::kFloorIndex)));
    const bool window = first <= time && time <= last && std::fabs(time - near.second) > CURVES_WINDOW && n >= 2;
    const std::pair<Abc::index_t, double> floor = ts->getFloorIndex(time, count);
    const std::pair<Abc::index_t, double> ceil = ts->getCeilIndex(time, count);
    // Between samples the floor is the base of the blend; otherwise the nearest sample is read, as
    // in fill_deformation.
    const NormalSample a = read_param(normals, Abc::ISampleSelector(window ? floor.first : near.first));
    if (a.value_count == 0 || a.index_count != points) return;
    // The test comes after the count check, so normals that are not per point are dropped without
    // a warning.
    if (!a.indices_below_values()) {
        warn_indices(files, curves.getFullName(), "normal");
        return;
    }
    if (!window) {
        normal_map(a, points, normals.getName(), maps, nullptr, 0.0);
        return;
    }
    // Only the counts and values of this second sample are used, not its indices, so they need no
    // range check of their own.
    const NormalSample b = read_param(normals, Abc::ISampleSelector(ceil.first));
    const double span = ceil.second - floor.second;
    // A weight of 0 leaves the floor sample's values, and the condition keeps a span of zero out
    // of the division.
    const double w = span > 0.0 ? (time - floor.second) / span : 0.0;
    normal_map(a, points, normals.getName(), maps, &b, w);
}

// The sample's counts cover its points: none negative, their sum (in 64
// bits) the number of points; orders, when present, one a curve.
bool topology_sound(const G::ICurvesSchema::Sample& sample)
{
    // A valid sample has both positions and vertex counts, which the dereferences below depend on.
    if (!sample.valid()) return false;
    const size_t points = sample.getPositions()->size();
    // The arrays of the header are sized with unsigned int, so a larger count would be cut off in
    // the casts of read_curve.
    if (points > std::numeric_limits<unsigned int>::max()) return false;
    int64_t sum = 0;
    // Counts of 4, 4 and 3 need exactly 11 points. Readers of the header can then walk the curves
    // by adding up counts without running past the positions.
    for (const int32_t count : *sample.getCurvesNumVertices()) {
        if (count < 0) return false;
        sum += count;
    }
    if (sum != static_cast<int64_t>(points)) return false;
    return !sample.getOrders() || sample.getOrders()->size() == sample.getNumCurves();
}

// The one-call forms: the curves of the name attached to a fresh handle
// of the files' archive for the duration of work.
template <class Work>
bool with_curves(const AbcFileList& files, const CoreString& name, Work&& work)
{
    // Work runs with the handle locked and the curves attached, and its return value becomes the
    // result. False therefore means no handle, no such curves, or a failure of work itself.
    std::unique_ptr<AbcInputArchiveHandle> handle(AbcInput::get_archive(files));
    if (!handle) return false;
    bool result = false;
    {
        abc_reader::HandleLock lock(*handle);
        const std::shared_ptr<const Abc::IArchive> archive = AbcInternal::acquire_archive(*handle);
        std::unique_ptr<G::ICurves> curves = archive ? abc_lookups::find_curves_object(archive->getTop(), name) : nullptr;
        if (curves) {
            // The handle takes ownership here. From now on work reaches the curves through
            // curves_of, as it would with a handle the caller had prepared.
            handle->set_object(curves.release(), AbcInputArchiveHandle::OBJECT_TYPE_CURVES);
            result = work(*handle);
        }
    }
    // Comes after the inner scope, so the lock and the local archive reference are gone by then,
    // and before the unique_ptr destroys the handle.
    AbcInput::release_archive(handle.get());
    return result;
}

// Reads the sample nearest to the time as a whole, without blending, for a handle that with_curves
// has locked and given its curves. Bad topology fails the read, but bad indices in radii, UVs,
// colours or normals cost just that one attribute and a warning. Curves without samples give true
// and an untouched header.
bool read_curve(AbcInputArchiveHandle& handle, const AbcFileList& files, const double& time, AbcCurveHeader& header)
{
    const std::shared_ptr<const G::ICurves> curves = curves_of(handle);
    if (!curves) return false;
    const std::string name = curves->getFullName();
    const G::ICurvesSchema& schema = curves->getSchema();
    if (sample_count(schema) == 0) return true;
    const Abc::ISampleSelector selector(time, Abc::ISampleSelector::kNearIndex);
    const G::ICurvesSchema::Sample sample = schema.getValue(selector);
    // Must precede the copies below, which rely on positions and counts being present, on counts
    // not being negative and on the point total fitting an unsigned int.
    if (!topology_sound(sample)) {
        warn_corrupted(files);
        return false;
    }
    // The three enums are converted by number, so the header's enumerators have to keep the same
    // values as Alembic's. Reordering them would change the meaning without a compile error.
    header.m_basis_type = static_cast<AbcCurveHeader::BasisType>(sample.getBasis());
    header.m_curve_type = static_cast<AbcCurveHeader::CurveType>(sample.getType());
    header.m_periodicity_type = static_cast<AbcCurveHeader::PeriodicityType>(sample.getWrap());
    // Orders are optional; when they are there, topology_sound has already checked that each curve
    // has one.
    if (const G::UcharArraySamplePtr& orders = sample.getOrders()) {
        header.m_orders.resize(static_cast<unsigned int>(orders->size()));
        for (unsigned int i = 0; i < header.m_orders.get_count(); ++i) header.m_orders[i] = (*orders)[i];
    }
    const G::P3fArraySamplePtr& positions = sample.getPositions();
    const unsigned int points = static_cast<unsigned int>(positions->size());
    header.m_positions.resize(points);
    for (unsigned int i = 0; i < points; ++i) header.m_positions[i] = vec((*positions)[i]);
    const G::Int32ArraySamplePtr& counts = sample.getCurvesNumVertices();
    header.m_vertex_counts.resize(static_cast<unsigned int>(counts->size()));
    for (unsigned int i = 0; i < header.m_vertex_counts.get_count(); ++i)
        header.m_vertex_counts[i] = static_cast<unsigned int>((*counts)[i]);

    // Radii: halved widths, else ".radius" as it is.
    G::IFloatGeomParam radius = schema.getWidthsParam();
    // Widths are diameters: a width of 0.2 becomes a radius of 0.1. The fallback parameter already
    // holds radii and is taken with factor 1.
    double factor = 0.5;
    if (!radius.valid()) {
        radius = find_param<G::IFloatGeomParam>(schema, ".radius");
        factor = 1.0;
    }
    // Cleared up front so that a header used before does not keep old radii when these curves have
    // none or their indices are rejected.
    header.m_radii.clear();
    header.m_radius_indices.clear();
    if (radius.valid() && radius.getNumSamples() > 0) {
        const ParamSample<float> r = read_param(radius, selector);
        // The indices are checked against the values before anything is copied, so a rejected
        // parameter leaves no half-filled array. UVs and colours follow the same pattern.
        if (r.value_count > 0 && !r.indices_below_values()) {
            warn_indices(files, name, "radius");
        } else if (r.value_count > 0) {
            header.m_radii.resize(static_cast<unsigned int>(r.value_count));
            for (unsigned int i = 0; i < header.m_radii.get_count(); ++i) header.m_radii[i] = scaled(r.values[i], factor);
            if (r.indices_worth_storing()) r.copy_indices(header.m_radius_indices);
        }
    }

    const G::IV2fGeomParam uvs = schema.getUVsParam();
    if (uvs.valid() && uvs.getNumSamples() > 0) {
        const ParamSample<G::IV2fGeomParam::value_type> uv = read_param(uvs, selector);
        if (uv.value_count > 0 && !uv.indices_below_values()) {
            warn_indices(files, name, "UV");
        } else if (uv.value_count > 0) {
            GeometryUvMap map;
            map.m_name = map_name(uvs);
            map.m_values.resize(static_cast<unsigned int>(uv.value_count));
            // The map holds three components, so the third one is set to 0.
            for (unsigned int i = 0; i < map.m_values.get_count(); ++i)
                map.m_values[i] = RUzuzVec3<float>(uv.values[i][0], uv.values[i][1], 0.0f);
            if (uv.indices_worth_storing()) uv.copy_indices(map.m_indices);
            header.m_uv_maps.resize(1);
            header.m_uv_maps[0] = std::move(map);
        }
    }

    const G::IC4fGeomParam colors = find_param<G::IC4fGeomParam>(schema, ".color");
    // Four floats alone do not say that they are a colour; the parameter is taken only when its
    // metadata declares it as rgba.
    if (colors.valid() && colors.getHeader().getMetaData().get("interpretation") == "rgba" && colors.getNumSamples() > 0) {
        const ParamSample<G::IC4fGeomParam::value_type> c = read_param(colors, selector);
        if (c.value_count > 0 && !c.indices_below_values()) {
            warn_indices(files, name, "colour");
        } else if (c.value_count > 0) {
            GeometryColorMap map;
            map.m_name = map_name(colors);
            map.m_values.resize(static_cast<unsigned int>(c.value_count));
            for (unsigned int i = 0; i < map.m_values.get_count(); ++i)
                map.m_values[i] = RUzuzVec4<unsigned char>(to_byte(c.values[i][0]), to_byte(c.values[i][1]),
                                                           to_byte(c.values[i][2]), to_byte(c.values[i][3]));
            // Unlike radii and UVs, colours get their indices in each case, written as 0, 1, 2,
            // ... when none are stored.
            c.copy_indices(map.m_indices);
            header.m_color_maps.resize(1);
            header.m_color_maps[0] = std::move(map);
        }
    }

    const G::IN3fGeomParam normals = schema.getNormalsParam();
    if (normals.valid() && normals.getNumSamples() > 0) {
        const NormalSample n = read_param(normals, selector);
        // The warning is kept for normals that are per point but point past their values. Empty
        // ones and those with another count go to normal_map, which turns them down silently.
        if (n.value_count > 0 && n.index_count == points && !n.indices_below_values())
            warn_indices(files, name, "normal");
        else
            normal_map(n, points, normals.getName(), header.m_normal_maps, nullptr, 0.0);
    }
    return true;
}

}  // namespace

// One-call form that opens the files, reads the curve and closes again. The property names are
// read while the handle is still locked and attached, and only after the curve itself was read.
bool AbcInput::load_curve(const AbcFileList& files, const CoreString& name, const double& time, AbcCurveHeader& header,
                          AppProgressBar* /*progress*/)
{
    bool found = false;
    const bool read = with_curves(files, name, [&](AbcInputArchiveHandle& handle) {
        found = true;
        if (!read_curve(handle, files, time, header)) return false;
        AbcInput::get_property_names(handle, name, header.m_property_names);
        return true;
    });
    return found && read;
}

// Prepares a handle for the evaluation calls below: it looks the curves up by name, reports how
// they change over time and leaves them attached.
bool AbcInput::get_curve_deformation_header(AbcInputArchiveHandle& handle, const CoreString& name,
                                            AbcDeformationHeader& header)
{
    abc_reader::HandleLock lock(handle);
    // Dropped before the lookup, so a failed call leaves the handle without an object instead of
    // with the previous one.
    handle.delete_object();
    const std::shared_ptr<const Abc::IArchive> archive = AbcInternal::acquire_archive(handle);
    if (!archive) return false;
    std::unique_ptr<G::ICurves> curves = abc_lookups::find_curves_object(archive->getTop(), name);
    if (!curves) return false;
    const G::ICurvesSchema& schema = curves->getSchema();
    // The variance can be asked only of a valid schema; without one the curves count as constant,
    // in line with sample_count giving 0 for them.
    switch (schema.valid() ? schema.getTopologyVariance() : G::kConstantTopology) {
    case G::kHomogeneousTopology: header.m_type = AbcDeformationHeader::DEFORMATION_TYPE_HOMOGENEOUS; break;
    case G::kHeterogeneousTopology: header.m_type = AbcDeformationHeader::DEFORMATION_TYPE_HETEROGENEOUS; break;
    default: header.m_type = AbcDeformationHeader::DEFORMATION_TYPE_CONSTANT; break;
    }
    const size_t n = sample_count(schema);
    // The sampling is fetched only when there are samples, so the schema of an incomplete object
    // is not asked for it.
    const Abc::TimeSamplingPtr ts = n > 0 ? schema.getTimeSampling() : nullptr;
    header.m_sample_count = static_cast<uint32_t>(n);
    // Without samples there is no time to report.
    const bool timed = n > 0 && ts;
    header.m_start_time = timed ? ts->getSampleTime(0) : 0.0;
    header.m_end_time = timed ? ts->getSampleTime(static_cast<Abc::index_t>(n) - 1) : 0.0;
    // Last step, since release() ends the local ownership of the object that schema refers to.
    handle.set_object(curves.release(), AbcInputArchiveHandle::OBJECT_TYPE_CURVES);
    return true;
}

bool AbcInput::get_curve_sampling(const AbcInputArchiveHandle& handle, const double& start, const double& end,
                                  RUzuzTimeSampling& sampling)
{
    if (!handle.is_object_valid()) return false;
    abc_reader::HandleLock lock(handle);
    const std::shared_ptr<const G::ICurves> curves = curves_of(handle);
    if (!curves) return false;
    const G::ICurvesSchema& schema = curves->getSchema();
    const size_t n = sample_count(schema);
    // Curves without samples pass a null sampling and a count of 0, and the call still returns
    // true.
    AbcInternal::get_frame_sampling(n > 0 ? schema.getTimeSampling() : nullptr, n, start, end, sampling);
    return true;
}

bool AbcInput::get_curve_sampling(const AbcFileList& files, const CoreString& name, const double& start,
                                  const double& end, RUzuzTimeSampling& sampling)
{
    return with_curves(files, name, [&](AbcInputArchiveHandle& handle) {
        return AbcInput::get_curve_sampling(handle, start, end, sampling);
    });
}

// Handle form, for repeated evaluation of curves attached once, for example by
// get_curve_deformation_header. True means the curves were found; without samples the two arrays
// still hold what the caller passed in.
bool AbcInput::evaluate_curve_deformation(const AbcInputArchiveHandle& handle, const double& time, Vectors& positions,
                                          Vectors& velocities, bool disregard_velocities)
{
    if (!handle.is_object_valid()) return false;
    abc_reader::HandleLock lock(handle);
    const std::shared_ptr<const G::ICurves> curves = curves_of(handle);
    if (!curves) return false;
    fill_deformation(curves->getSchema(), time, positions, velocities, disregard_velocities);
    return true;
}

// True does not promise a map: missing, mismatched or rejected normals leave the caller's array as
// it was. The handle's file names are passed along for the warning text.
bool AbcInput::evaluate_curve_normals(const AbcInputArchiveHandle& handle, const double& time,
                                      CoreArray<GeometryNormalMap>& normals)
{
    if (!handle.is_object_valid()) return false;
    abc_reader::HandleLock lock(handle);
    const std::shared_ptr<const G::ICurves> curves = curves_of(handle);
    if (!curves) return false;
    fill_normals(*curves, time, handle.get_filenames(), normals);
    return true;
}

// Does the lookup by name on each call and then runs the handle form, which locks the same handle
// again inside with_curves. For many times of one object, an attached handle saves the repeated
// lookup.
bool AbcInput::load_curve_deformation(const AbcFileList& files, const CoreString& name, const double& time,
                                      Vectors& positions, Vectors& velocities, bool disregard_velocities)
{
    return with_curves(files, name, [&](AbcInputArchiveHandle& handle) {
        return AbcInput::evaluate_curve_deformation(handle, time, positions, velocities, disregard_velocities);
    });
}

bool AbcInput::load_curve_normals(const AbcFileList& files, const CoreString& name, const double& time,
                                  CoreArray<GeometryNormalMap>& normals)
{
    // The result has the handle form's meaning: true once the curves are found, whether or not
    // they carry usable normals.
    return with_curves(files, name, [&](AbcInputArchiveHandle& handle) {
        return AbcInput::evaluate_curve_normals(handle, time, normals);
    });
}
