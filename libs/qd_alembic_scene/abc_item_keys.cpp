// The data keys of the import items, from the digests the archive keeps
// with every array sample: no sample data is read.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "qd_alembic_io/abc_input_archive_manager.h"
#include "qd_alembic_io/abc_internal.h"
#include "qd_alembic_scene/abc_item.h"

namespace {

namespace Abc = Alembic::Abc;
namespace G = Alembic::AbcGeom;

Abc::ISampleSelector near(const double& time) { return Abc::ISampleSelector(time, Abc::ISampleSelector::kNearIndex); }

// The named array property of the compound, invalid when there is none.
Abc::IArrayProperty array_property(const Abc::ICompoundProperty& compound, const char* name)
{
    const Abc::PropertyHeader* header = compound.valid() ? compound.getPropertyHeader(name) : nullptr;
    if (!header || !header->isArray()) return Abc::IArrayProperty();
    return Abc::IArrayProperty(compound, name);
}

size_t sample_count(const Abc::IArrayProperty& property) { return property.valid() ? property.getNumSamples() : 0; }

// ":" and the 32 hexadecimal digits of the sample's digest.
void append_digest(CoreString& key, const Abc::IArrayProperty& property, const double& time)
{
    Abc::ArraySampleKey sample_key;
    property.getKey(sample_key, near(time));
    key += ":";
    AbcInternal::append_digest_text(key, sample_key.digest);
}

// The time of the first sample of the property's sampling, or of the
// archive's default sampling when the property is not there.
double first_sample_time(const Abc::ICompoundProperty& compound, const Abc::IArrayProperty& property)
{
    Abc::TimeSamplingPtr sampling;
    if (property.valid()) sampling = property.getTimeSampling();
    else if (compound.valid()) sampling = compound.getObject().getArchive().getTimeSampling(0);
    return sampling ? sampling->getSampleTime(0) : 0.0;
}

bool same_time(const double& time, const double& first) { return std::fabs(time - first) <= 1e-8; }

// The base key at the first sample and, for data with several position
// samples, the data key at time, both through the reader's key of the kind.
// positions is the compound's "P", made by the caller.
template <class SCHEMA_OBJECT, class KEY>
bool read_base_and_data_keys(const Abc::ICompoundProperty& compound, const Abc::IArrayProperty& positions,
                             const double& time, const KEY& key_at, CoreString& base_key, CoreString& data_key)
{
    const size_t samples = sample_count(positions);
    if (samples == 0) return false;
    SCHEMA_OBJECT object(compound.getObject());
    const double s0 = first_sample_time(compound, positions);
    base_key = key_at(&object, s0);
    if (samples > 1) data_key = same_time(time, s0) ? base_key : key_at(&object, time);
    return true;
}

template <class SCHEMA_OBJECT, class KEY>
bool read_base_and_data_keys(const Abc::ICompoundProperty& compound, const double& time, const KEY& key_at,
                             CoreString& base_key, CoreString& data_key)
{
    return read_base_and_data_keys<SCHEMA_OBJECT>(compound, array_property(compound, "P"), time, key_at, base_key,
                                                  data_key);
}

template <class SCHEMA>
void read_groups_and_uv_map(const SCHEMA& schema, CoreVector<CoreString>& groups, CoreString& uv_map)
{
    std::vector<std::string> names;
    schema.getFaceSetNames(names);
    for (const std::string& name : names) groups.add(CoreString(name.c_str()));
    const G::IV2fGeomParam uvs = schema.getUVsParam();
    if (uvs.valid()) uv_map = CoreString(uvs.getName().c_str());
}

CoreString properties_key(const Abc::ICompoundProperty& compound, const double& time)
{
    Abc::IObject object = compound.getObject();
    return AbcInputArchiveManager::get_object_full_data_hash_key(&object, time);
}

// Counts the compounds below compound as the properties key's walk counts
// them, in its order; false once past bound.
bool compounds_within(const Abc::ICompoundProperty& compound, const uint64_t& bound, uint64_t& walked)
{
    const size_t count = compound.getNumProperties();
    for (size_t i = 0; i < count; ++i) {
        const Abc::PropertyHeader* header = compound.getPropertyHeader(i);
        if (!header || !header->isCompound()) continue;
        if (++walked > bound) return false;
        if (!compounds_within(Abc::ICompoundProperty(compound, header->getName()), bound, walked)) return false;
    }
    return true;
}

// Whether the properties key's walk of the schema's object may pass its
// bound (and log): not when its compounds stay within the bound's floor.
// Anything raised here is left for that walk to meet.
bool properties_walk_may_log(const Abc::ICompoundProperty& compound)
{
    try {
        const Abc::IObject object = compound.getObject();
        if (!object.valid()) return false;
        uint64_t walked = 0;
        return !compounds_within(object.getProperties(), AbcInternal::WALK_LIMIT_FLOOR, walked);
    } catch (...) {
        return true;
    }
}

// The properties key where its walk could log, else empty.
CoreString logged_properties_key(const Abc::ICompoundProperty& compound, const double& time)
{
    return properties_walk_may_log(compound) ? properties_key(compound, time) : CoreString();
}

} // namespace

// ---- Meshes and curves ---------------------------------------------------------------

// The positions are looked up once: the check here and the keys' read
// share them.
bool AbcMesh::read_mesh_keys(const G::IPolyMeshSchema& schema, double time)
{
    const Abc::IArrayProperty positions = array_property(schema.getPtr(), "P");
    if (sample_count(positions) == 0) return false;
    read_groups_and_uv_map(schema, m_shading_groups, m_uv_map);
    return read_base_and_data_keys<G::IPolyMesh>(schema.getPtr(), positions, time,
                                                 &AbcInputArchiveManager::get_mesh_data_hash_key,
                                                 m_base_data_hash_key, m_data_hash_key);
}

bool AbcMesh::read_mesh_keys(const G::ISubDSchema& schema, double time)
{
    m_base_data_hash_key = "ABC";
    const Abc::IArrayProperty positions = array_property(schema.getPtr(), "P");
    if (sample_count(positions) == 0) return false;
    read_groups_and_uv_map(schema, m_shading_groups, m_uv_map);
    return read_base_and_data_keys<G::ISubD>(schema.getPtr(), positions, time,
                                             &AbcInputArchiveManager::get_subd_mesh_data_hash_key,
                                             m_base_data_hash_key, m_data_hash_key);
}

void AbcMesh::read_keys(const G::IPolyMeshSchema& schema, double time)
{
    if (!read_mesh_keys(schema, time)) return;
    m_properties_hash_key = properties_key(schema.getPtr(), time);
}

void AbcMesh::read_keys(const G::ISubDSchema& schema, double time)
{
    read_mesh_keys(schema, time);
    m_properties_hash_key = properties_key(schema.getPtr(), time);
}

void AbcMesh::read_data_keys(const G::IPolyMeshSchema& schema, double time)
{
    if (!read_mesh_keys(schema, time)) return;
    m_properties_hash_key = logged_properties_key(schema.getPtr(), time);
}

void AbcMesh::read_data_keys(const G::ISubDSchema& schema, double time)
{
    read_mesh_keys(schema, time);
    m_properties_hash_key = logged_properties_key(schema.getPtr(), time);
}

void AbcCurve::read_data_keys(const G::ICurvesSchema& schema, double time)
{
    if (!read_base_and_data_keys<G::ICurves>(schema.getPtr(), time, &AbcInputArchiveManager::get_curve_data_hash_key,
                                             m_base_data_hash_key, m_data_hash_key))
        return;
    m_properties_hash_key = logged_properties_key(schema.getPtr(), time);
}

void AbcCurve::read_keys(const G::ICurvesSchema& schema, double time)
{
    if (!read_base_and_data_keys<G::ICurves>(schema.getPtr(), time, &AbcInputArchiveManager::get_curve_data_hash_key,
                                             m_base_data_hash_key, m_data_hash_key))
        return;
    m_properties_hash_key = properties_key(schema.getPtr(), time);
}

// ---- Point clouds ----------------------------------------------------------------------

void AbcPointCloud::read_keys(const G::IPointsSchema& schema, const double* time)
{
    const Abc::ICompoundProperty& compound = schema.getPtr();
    const Abc::IArrayProperty positions = array_property(compound, "P");
    const Abc::IArrayProperty ids = array_property(compound, "id");
    const size_t position_samples = sample_count(positions), id_samples = sample_count(ids);
    if (position_samples == 0 && id_samples == 0) return;

    const double s0 = first_sample_time(compound, positions);
    // Without a position sample there is no digest to read: the key stays "ABC".
    m_base_data_hash_key = "ABC";
    if (position_samples > 0) append_digest(m_base_data_hash_key, positions, s0);
    if (position_samples > 1 || id_samples > 1) {
        if (time && std::fabs(*time - s0) > 1e-8) {
            m_data_hash_key = "ABC";
            if (position_samples > 0) append_digest(m_data_hash_key, positions, *time);
        } else {
            m_data_hash_key = m_base_data_hash_key;
        }
    }
}
