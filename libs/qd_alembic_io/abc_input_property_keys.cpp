// Property data keys: text that follows one property's data at a time,
// its values for a scalar, the stored digest of the sample for an array.
#include <exception>

#include "qd_abc/alembic.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_io/private/abc_property_support.h"
#include "qd_alembic_io/private/abc_variable_support.h"

namespace {

namespace Abc = Alembic::Abc;

CoreString member_key(const Abc::ICompoundProperty& parent, const Abc::PropertyHeader& header, const double& time)
{
    if (header.isScalar()) {
        AbcInput::AbcVariable variable;
        // An unreadable scalar gives an empty key, the same as a member of neither kind.
        if (!abc_variables::read_scalar_variable(parent, header, time, variable)) return CoreString();
        // Separated, so that (1, 23) and (12, 3) differ.
        CoreString key;
        for (unsigned int k = 0; k < variable.values.get_count(); ++k) {
            if (k) key += ",";
            key += variable.values[k].to_string();
        }
        return key;
    }
    if (header.isArray()) {
        const Abc::IArrayProperty property(parent, header.getName());
        Abc::ArraySampleKey sample_key;
        // An array without samples skips the lookup and yields the text of a default key.
        // Otherwise the digest is that of the nearest sample, obtained without loading the values,
        // so times nearest to the same sample share a key.
        if (property.valid() && property.getNumSamples() > 0)
            property.getKey(sample_key, Abc::ISampleSelector(time, Abc::ISampleSelector::kNearIndex));
        const std::string digest = sample_key.digest.str();
        return abc_props::from_std(digest);
    }
    return CoreString();
}

// Depth-first search that stops at the first match. The pair test comes before the members, so an
// indexed property is found by its compound's name; a compound that is no such pair is just
// searched.
bool key_walk(const Abc::ICompoundProperty& compound, const CoreString& name, const double& time, CoreString& key)
{
    const Abc::PropertyHeader* values = nullptr;
    const Abc::PropertyHeader* indices = nullptr;
    if (abc_props::is_named(compound.getName(), name) && abc_props::indexed_pair(compound, values, indices)) {
        // Both halves go into the key, since new indices over the same values are different data.
        key = member_key(compound, *indices, time);
        key += member_key(compound, *values, time);
        return true;
    }
    const size_t count = compound.getNumProperties();
    for (size_t i = 0; i < count; ++i) {
        const Abc::PropertyHeader* header = compound.getPropertyHeader(i);
        if (!header) continue;
        if (header->isCompound()) {
            if (key_walk(abc_props::open_compound(compound, header->getName()), name, time, key)) return true;
            continue;
        }
        if (abc_props::is_named(header->getName(), name)) {
            key = member_key(compound, *header, time);
            return true;
        }
    }
    return false;
}

}  // namespace

bool AbcInput::get_property_hash_key(AbcInputArchiveHandle& handle, const CoreString& object, const CoreString& name,
                                     const double& time, CoreString& key)
{
    // Cleared up front, so an empty key is what reports a missing property; the function returns
    // true either way.
    key = CoreString();
    try {
        abc_props::with_object_properties(handle, object, [&](const Abc::ICompoundProperty& top) {
            key_walk(top, name, time, key);
        });
    } catch (const std::exception&) {
        // A throw between the two halves of a pair leaves the indices' part in key, which must not
        // pass for a whole one.
        key = CoreString();
    }
    return true;
}
