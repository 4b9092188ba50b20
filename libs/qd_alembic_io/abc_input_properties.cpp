// Property discovery: records of an object's properties over a time range,
// their names, how they fit a mesh or curves, and an object's visibility.
#include <algorithm>
#include <limits>
#include <string>

#include "qd_abc/alembic.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_io/abc_internal.h"
#include "qd_alembic_io/private/abc_lookups.h"
#include "qd_alembic_io/private/abc_property_support.h"

namespace {

namespace Abc = Alembic::Abc;
namespace G = Alembic::AbcGeom;
namespace Util = Alembic::Util;
using Info = AbcInput::PropertyInfo;
using PlainInfo = AbcInput::PlainPropertyInfo;
using abc_props::from_std;
using abc_props::indexed_pair;
using abc_props::kNoType;
using abc_props::value_type_of;
using abc_props::with_object_properties;

// list_walk fills the indices record for an indexed pair and leaves it at its defaults otherwise,
// so a real type code in it marks the property as indexed.
bool is_indexed(const Info& info) { return info.indices.value_type < kNoType; }

uint32_t scope_of(const Abc::MetaData& meta)
{
    switch (G::GetGeometryScope(meta)) {
    case G::kConstantScope: return AbcInput::SCOPE_CONSTANT;
    case G::kUniformScope: return AbcInput::SCOPE_UNIFORM;
    case G::kVaryingScope: return AbcInput::SCOPE_VARYING;
    case G::kVertexScope: return AbcInput::SCOPE_VERTEX;
    case G::kFacevaryingScope: return AbcInput::SCOPE_FACE_VARYING;
    // An unknown scope is no refusal: the type functions below then work from the value counts.
    default: return AbcInput::SCOPE_UNKNOWN;
    }
}

unsigned int points_of(const Abc::Dimensions& dimensions)
{
    const uint64_t points = dimensions.numPoints();
    // Clamped, since a plain cast would wrap: 2^32 + 5 points would otherwise be reported as 5.
    return points > std::numeric_limits<unsigned int>::max() ? std::numeric_limits<unsigned int>::max()
                                                              : static_cast<unsigned int>(points);
}

// The record of a scalar or array property of parent over [start, end];
// false for a refused type, a compound or a property without samples.
bool build_plain_info(const Abc::ICompoundProperty& parent, const Abc::PropertyHeader& header, const double& start,
                      const double& end, PlainInfo& info)
{
    int32_t type = kNoType;
    if (!value_type_of(header.getDataType().getPod(), type)) return false;
    if (!header.isScalar() && !header.isArray()) return false;
    // Both readers are declared outside the branches because kept_sampling may point into their
    // headers, and array is asked for dimensions in the loop below. A reader local to a branch
    // would be gone by then.
    Abc::IScalarProperty scalar;
    Abc::IArrayProperty array;
    size_t count = 0;
    // The reader's own sampling, not a copy: its count is shared by every
    // thread reading the archive.
    const Abc::TimeSamplingPtr* kept_sampling = nullptr;
    // Null for an array, and for a scalar the lookup does not answer; the branches below then open
    // a reader and take the count from it.
    const Abc::PropertyHeader* kept =
        header.isScalar() ? parent.getSimpleHeader(header.getName(), Abc::kScalarProperty, count) : nullptr;
    if (kept) {
        // The archive's table answers for a scalar: no reader is made.
        kept_sampling = &kept->getTimeSampling();
    } else if (header.isScalar()) {
        scalar = Abc::IScalarProperty(parent, header.getName());
        if (!scalar.valid()) return false;
        count = scalar.getNumSamples();
        kept_sampling = &scalar.getHeader().getTimeSampling();
    } else {
        array = Abc::IArrayProperty(parent, header.getName());
        if (!array.valid()) return false;
        count = array.getNumSamples();
        kept_sampling = &array.getHeader().getTimeSampling();
    }
    const Abc::TimeSamplingPtr& sampling = *kept_sampling;
    if (count == 0 || !sampling) return false;

    info.name = from_std(header.getName());
    info.value_type = type;
    info.extent = header.getDataType().getExtent();
    info.is_homogeneous = true;
    const Abc::index_t n = static_cast<Abc::index_t>(count);
    // Floor of the start and ceiling of the end, so the samples enclose the range. With samples at
    // 0, 1, 2 and 3, the range 0.5 to 1.5 gives indices 0 to 2, three samples.
    const std::pair<Abc::index_t, double> first = sampling->getFloorIndex(start, n);
    const std::pair<Abc::index_t, double> last = sampling->getCeilIndex(end, n);
    // This also protects the unsigned count below: a last index under the first one would wrap to
    // a huge size.
    if (end < start || last.first < first.first) {
        // A reversed range covers nothing: no sizes, one sample at the first time.
        info.sample_sizes.clear();
        info.time_sampling.init(first.second);
        return true;
    }
    const unsigned int covering = static_cast<unsigned int>(last.first - first.first + 1);
    info.sample_sizes.set_count(covering);
    for (unsigned int i = 0; i < covering; ++i) {
        if (header.isScalar()) {
            // A scalar has one value set per sample, so its samples need not be read.
            info.sample_sizes[i] = 1;
            continue;
        }
        Abc::Dimensions dimensions;
        // Asks for the dimensions and not the values, so sizing a long range does not load its
        // data.
        array.getDimensions(dimensions, Abc::ISampleSelector(first.first + i));
        info.sample_sizes[i] = points_of(dimensions);
        // Comparing with the first size is enough: if each one equals it, they are all equal.
        // Sizes 8, 8, 9 clear the flag at the third sample.
        if (info.sample_sizes[i] != info.sample_sizes[0]) info.is_homogeneous = false;
    }
    // The floor and ceiling found above: not searched for again.
    AbcInternal::get_frame_sampling(*sampling, first, last, info.time_sampling);
    return true;
}

bool passes(const CoreBasicArray<CoreString>& filter, const std::string& name)
{
    // An empty filter lets every name through; the get_properties_info overload without names
    // relies on this.
    if (filter.is_empty()) return true;
    const CoreString text = from_std(name);
    for (const CoreString& wanted : filter)
        if (wanted == text) return true;
    return false;
}

// Walks depth-first and appends a record for each property that passes the filter and can be
// described. Names are compared without their path, so the filter matches at any depth, and nested
// compounds are entered whether or not their own names pass.
void list_walk(const Abc::ICompoundProperty& compound, const CoreBasicArray<CoreString>& filter, const double& start,
               const double& end, CoreVector<Info>& infos)
{
    const Abc::PropertyHeader* values = nullptr;
    const Abc::PropertyHeader* indices = nullptr;
    // An indexed pair becomes one record under the compound's name. If the name does not pass, or
    // either half cannot be described, the walk carries on below and treats the members as
    // separate properties.
    if (indexed_pair(compound, values, indices) && passes(filter, compound.getName())) {
        Info info;
        if (build_plain_info(compound, *values, start, end, info.values) &&
            build_plain_info(compound, *indices, start, end, info.indices)) {
            info.name = from_std(compound.getName());
            // The scope is taken from the values' metadata, not from the compound or the indices.
            info.scope = scope_of(values->getMetaData());
            infos.add(std::move(info));
            return;
        }
    }
    const size_t count = compound.getNumProperties();
    for (size_t i = 0; i < count; ++i) {
        const Abc::PropertyHeader* header = compound.getPropertyHeader(i);
        if (!header) continue;
        if (header->isCompound()) {
            list_walk(abc_props::open_compound(compound, header->getName()), filter, start, end, infos);
            continue;
        }
        if (!passes(filter, header->getName())) continue;
        Info info;
        // A property that cannot be described is skipped and the walk goes on; info is local, so
        // nothing half-filled reaches the list.
        if (!build_plain_info(compound, *header, start, end, info.values)) continue;
        info.scope = scope_of(header->getMetaData());
        infos.add(std::move(info));
    }
}

// Collects names without looking at types or sample counts, so it can name a property for which
// list_walk gives no record. An indexed pair appears once, under its compound's name, and its two
// members are not listed.
void names_walk(const Abc::ICompoundProperty& compound, CoreVector<CoreString>& names)
{
    const Abc::PropertyHeader* values = nullptr;
    const Abc::PropertyHeader* indices = nullptr;
    if (indexed_pair(compound, values, indices)) {
        names.add(from_std(compound.getName()));
        return;
    }
    const size_t count = compound.getNumProperties();
    for (size_t i = 0; i < count; ++i) {
        const Abc::PropertyHeader* header = compound.getPropertyHeader(i);
        if (!header) continue;
        if (header->isCompound()) names_walk(abc_props::open_compound(compound, header->getName()), names);
        else names.add(from_std(header->getName()));
    }
}

// Zero v is tested first to avoid a division by zero. An n of 0 would pass as a multiple, so the
// callers refuse 0 before they get here. A multiple allows several values per vertex: 24 values on
// 8 vertices are 3 each.
bool multiple_of(const unsigned int& n, const unsigned int& v) { return v != 0 && n % v == 0; }

}  // namespace

bool AbcInput::get_properties_info(AbcInputArchiveHandle& handle, const CoreString& object, const double& start,
                                   const double& end, CoreVector<PropertyInfo>& infos)
{
    return get_properties_info(handle, object, CoreArray<CoreString>(), start, end, infos);
}

bool AbcInput::get_properties_info(AbcInputArchiveHandle& handle, const CoreString& object,
                                   const CoreBasicArray<CoreString>& names, const double& start, const double& end,
                                   CoreVector<PropertyInfo>& infos)
{
    // New records are added after the caller's own. If the walk stops halfway, cutting back to
    // this count removes just the new ones.
    const unsigned int before = infos.get_count();
    // A stopped walk adds nothing.
    if (!with_object_properties(handle, object, [&](const Abc::ICompoundProperty& top) {
            list_walk(top, names, start, end, infos);
        }))
        infos.set_count(before);
    // True even when nothing was found, so callers have to look at the list; get_property_info
    // does this with is_empty.
    return true;
}

bool AbcInput::get_property_info(AbcInputArchiveHandle& handle, const CoreString& object, const CoreString& name,
                                 const double& start, const double& end, PropertyInfo& info)
{
    CoreVector<PropertyInfo> infos;
    const CoreArray<CoreString> filter = {name};
    get_properties_info(handle, object, filter, start, end, infos);
    if (infos.is_empty()) return false;
    // With several properties of that name, the first in walk order wins. When none is found, info
    // is left as it was.
    info = infos[0];
    return true;
}

// The same as get_property_names, for a caller that has already found the object and passes it in.
void abc_props::get_found_property_names(AbcInputArchiveHandle& handle, const Abc::IObject& found,
                                         const CoreString& object, CoreVector<CoreString>& names)
{
    const unsigned int before = names.get_count();
    // A stopped walk adds nothing.
    if (!with_found_object_properties(handle, found, object,
                                      [&](const Abc::ICompoundProperty& top) { names_walk(top, names); }))
        names.set_count(before);
}

bool AbcInput::get_property_names(AbcInputArchiveHandle& handle, const CoreString& object,
                                  CoreVector<CoreString>& names)
{
    const unsigned int before = names.get_count();
    // A stopped walk adds nothing.
    if (!with_object_properties(handle, object, [&](const Abc::ICompoundProperty& top) { names_walk(top, names); }))
        names.set_count(before);
    return true;
}

// Decides the layout by comparing counts with the mesh. An indexed property is judged by its index
// count, and value_count then plays no part; a plain one is judged by value_count. The three
// outputs are reset first and may have changed when the result is false, so they mean something
// only on true.
bool AbcInput::get_mesh_property_type(const unsigned int& vertex_count, const unsigned int& polygon_count,
                                      const unsigned int& face_vertex_count, const PropertyInfo& info,
                                      const unsigned int& value_count, PolyMeshPropertyType& type,
                                      bool& face_varying, unsigned int& face_value_count)
{
    const unsigned int v = vertex_count, p = polygon_count, f = face_vertex_count;
    type = POLYMESH_PROPERTY_VERTEX;
    face_varying = false;
    face_value_count = 0;
    if (is_indexed(info)) {
        // The indices decide the layout.
        if (!info.indices.is_homogeneous) return false;
        // The sizes are empty after a reversed time range; that counts as 0 and is refused below.
        const unsigned int m = info.indices.sample_sizes.is_empty() ? 0 : info.indices.sample_sizes[0];
        face_value_count = m;
        if (m == 0) return false;
        switch (info.scope) {
        case SCOPE_CONSTANT:
            type = POLYMESH_PROPERTY_CONSTANT;
            return m == 1;
        case SCOPE_UNIFORM:
            type = POLYMESH_PROPERTY_POLYGON;
            return m == p;
        case SCOPE_VARYING:
        // The type is still the vertex one set at the top; for indexed properties face_varying
        // also stays false, and face_value_count carries the number of indices.
        case SCOPE_VERTEX: return multiple_of(m, v);
        case SCOPE_FACE_VARYING: return m == f;
        default:
            // Without a known scope, one index per face vertex is tried first and a single index
            // second. An index count equal to the polygon count is not considered here.
            if (m == f) return true;
            type = POLYMESH_PROPERTY_CONSTANT;
            return m == 1;
        }
    }
    const unsigned int n = value_count;
    if (n == 0) return false;
    // These helpers return true so that a test and its result fit in one expression: in "n == p &&
    // polygon()" the type changes only if the count fits.
    auto vertex = [&] {
        type = POLYMESH_PROPERTY_VERTEX;
        return true;
    };
    auto polygon = [&] {
        type = POLYMESH_PROPERTY_POLYGON;
        return true;
    };
    auto constant = [&] {
        type = POLYMESH_PROPERTY_CONSTANT;
        return true;
    };
    // Reported as the vertex type with the flag set, so a caller has to read face_varying to tell
    // it from real per-vertex values.
    auto per_face_vertex = [&] {
        type = POLYMESH_PROPERTY_VERTEX;
        face_varying = true;
        face_value_count = n;
        return true;
    };
    switch (info.scope) {
    case SCOPE_CONSTANT:
        // The declared scope is not binding: other counts fall through to the layouts they match.
        // With 8 vertices, 6 polygons and 24 face vertices, 1 is constant, 16 is vertex and 6 is
        // polygon.
        if (n == 1) return constant();
        if (multiple_of(n, v)) return vertex();
        if (n == p) return polygon();
        if (n == f) return per_face_vertex();
        return false;
    case SCOPE_UNIFORM: return n == p && polygon();
    case SCOPE_VARYING:
    case SCOPE_VERTEX: return multiple_of(n, v) && vertex();
    case SCOPE_FACE_VARYING: return n == f && per_face_vertex();
    default:
        // The order settles counts that fit twice. On 8 vertices and 24 face vertices, 24 values
        // give vertex, being 3 * 8. On a mesh with one vertex, a single value gives vertex here
        // but constant under the constant scope.
        if (multiple_of(n, v)) return vertex();
        if (n == p) return polygon();
        if (n == 1) return constant();
        if (n == f) return per_face_vertex();
        return false;
    }
}

// Judges by value_count alone, for indexed properties too. A count of 0 returns before type is
// written; other refusals leave it at the vertex type.
bool AbcInput::get_curve_property_type(const unsigned int& vertex_count, const unsigned int& curve_count,
                                       const PropertyInfo& info, const unsigned int& value_count,
                                       CurveMeshPropertyType& type)
{
    const unsigned int n = value_count, v = vertex_count, c = curve_count;
    if (n == 0) return false;
    type = CURVEMESH_PROPERTY_VERTEX;
    auto set = [&](CurveMeshPropertyType kind) {
        type = kind;
        return true;
    };
    switch (info.scope) {
    case SCOPE_UNIFORM:
        // The vertex test comes first, so a count that fits both is per vertex. With 8 vertices on
        // 2 curves, 16 values are per vertex and 2 are per curve.
        if (multiple_of(n, v)) return set(CURVEMESH_PROPERTY_VERTEX);
        if (n == c) return set(CURVEMESH_PROPERTY_CURVE);
        return false;
    case SCOPE_VARYING:
    case SCOPE_VERTEX:
    case SCOPE_FACE_VARYING: return multiple_of(n, v) && set(CURVEMESH_PROPERTY_VERTEX);
    // Covers constant and unknown scopes. The single value is tested first, so one value on a
    // one-vertex curve is constant.
    default:
        if (n == 1) return set(CURVEMESH_PROPERTY_CONSTANT);
        if (multiple_of(n, v)) return set(CURVEMESH_PROPERTY_VERTEX);
        if (n == c) return set(CURVEMESH_PROPERTY_CURVE);
        return false;
    }
}

bool AbcInput::is_object_visible_at(AbcInputArchiveHandle& handle, const double& time)
{
    // The type first: a detach in between leaves no object rather than one
    // of another type.
    const AbcInputArchiveHandle::ObjectType type = handle.get_object_type();
    // The shared pointer keeps the object alive during the query, even if the handle lets go of it
    // meanwhile.
    const std::shared_ptr<void> object = handle.acquire_object();
    // Without an object there is nothing that could hide it, so the answer is visible.
    if (!object) return true;
    const Abc::IObject copy = *abc_lookups::as_object(object.get(), type);
    // Parents are consulted too, so an object under a hidden transform is not visible. Visibility
    // is a state and cannot be blended, hence the nearest sample.
    return !G::IsAncestorInvisible(copy, Abc::ISampleSelector(time, Abc::ISampleSelector::kNearIndex));
}
