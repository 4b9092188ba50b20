// The data keys of the import items, from the digests the archive keeps
// with every array sample: no sample data is read.
#include <cmath>
#include <string>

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
    key += CoreString(sample_key.digest.str().c_str());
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

} // namespace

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
