// Property value loading: one property of an object at a time, as a
// ResourceProperty, numbers blended between the samples around the time,
// strings from one sample; indexed parameters as their two arrays.
#include <climits>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "qd_abc/alembic.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_io/private/abc_property_support.h"
#include "qd_base/core_array.h"
#include "qd_base/core_log.h"

namespace {

namespace Abc = Alembic::Abc;
namespace Util = Alembic::Util;
using Type = ResourceProperty::Type;
using Owned = std::unique_ptr<ResourceProperty>;

// The passed type is taken as the stored one, so it must have the stored
// type's size (strings their own kinds): another size would read past the
// sample or leave values unset.
bool type_fits(const Type& type, const Util::PlainOldDataType& pod)
{
    // Strings are matched by kind before the size test, since their items have no fixed byte size.
    if (pod == Util::kStringPOD) return type == ResourceProperty::CHAR;
    if (pod == Util::kWstringPOD) return type == ResourceProperty::WCHAR;
    // Text codes are refused for numbers even if the sizes agree. Beyond that the size decides, so
    // a 4-byte integer code is accepted for stored 4-byte floats.
    if (type == ResourceProperty::CHAR || type == ResourceProperty::WCHAR) return false;
    const unsigned long long size = ResourceProperty::get_type_size(type);
    return size != 0 && size == Util::PODNumBytes(pod);
}

// False, with the warning, for a type that does not fit; a type outside
// the codes (13: none) is refused silently.
bool check_type(const Abc::PropertyHeader& header, const Type& type)
{
    // Tested before the type is used for a size or a name, so the lookups below see codes in
    // range.
    if (type < 0 || type >= static_cast<int32_t>(ResourceProperty::s_type_count)) return false;
    if (type_fits(type, header.getDataType().getPod())) return true;
    CORE_LOG_WARNING("Alembic: property '" << header.getName().c_str() << "': the value type "
                                           << ResourceProperty::get_type_name(type)
                                           << " does not match the stored type "
                                           << Util::PODName(header.getDataType().getPod()) << ", not loaded.\n");
    return false;
}

// The samples at time; the warning when the time lies between samples.
abc_props::SampleChoice choose(const std::string& name, const Abc::TimeSamplingPtr& sampling, const size_t& count,
                               const double& time)
{
    const abc_props::SampleChoice choice = abc_props::choose_samples(sampling, count, time);
    // This flag affects the warning alone; whether a second sample is read is decided by blended()
    // in the readers.
    if (choice.between)
        CORE_LOG_WARNING("Alembic: property '" << name.c_str() << "': will be interpolated between frames "
                                               << static_cast<long long>(choice.i0) << " and "
                                               << static_cast<long long>(choice.i1) << "\n");
    return choice;
}

// A property of that shape, or null when its values cannot be held.
Owned make_property(const std::string& name, const Type& type, const unsigned long long& values_per_item,
                    const unsigned long long& items)
{
    // The two factors are checked before their product: each below 2^32, they cannot overflow 64
    // bits when multiplied, so the last comparison is exact.
    if (values_per_item > UINT_MAX || items > UINT_MAX || values_per_item * items > UINT_MAX) return nullptr;
    Owned property = std::make_unique<ResourceProperty>(abc_props::from_std(name));
    property->init(type, static_cast<unsigned int>(values_per_item), static_cast<unsigned int>(items));
    // Missing storage is a failure only if there are values to hold; an empty property is a valid
    // result.
    if (property->get_value_count() != 0 && !property->get_values()) return nullptr;
    return property;
}

// For items of differing lengths, as strings are: counts holds one length per item. The sum is
// kept in 64 bits so that it cannot wrap before it is compared.
Owned make_property(const std::string& name, const Type& type, const std::vector<unsigned int>& counts)
{
    unsigned long long total = 0;
    for (const unsigned int& count : counts) total += count;
    if (total > UINT_MAX || counts.size() >= UINT_MAX) return nullptr;
    Owned property = std::make_unique<ResourceProperty>(abc_props::from_std(name));
    // An empty vector may return a null data pointer; this gives init a valid address together
    // with a count of 0.
    const unsigned int zero = 0;
    property->init(type, counts.empty() ? &zero : counts.data(), static_cast<unsigned int>(counts.size()));
    // Offsets are required even if every string is empty, while values may be absent when the
    // total is 0.
    if (!property->get_offsets() || (total != 0 && !property->get_values())) return nullptr;
    return property;
}

// Wide characters as 16-bit units (pairs above the basic plane).
std::u16string to_utf16(const std::wstring& text)
{
    std::u16string out;
    out.reserve(text.size());
    for (const wchar_t c : text) {
        const uint32_t code = static_cast<uint32_t>(c);
        if (code >= 0x10000 && code <= 0x10FFFF) {
            // Each half carries ten bits of the code less 0x10000. For 0x1F600 the rest is 0xF600,
            // which gives 0xD83D here and 0xDE00 next.
            out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            // Codes past 0x10FFFF have no 16-bit form and become the replacement character. Where
            // wchar_t has 16 bits, units pass through unchanged, halves of pairs included.
            out.push_back(static_cast<char16_t>(code > 0xFFFF ? 0xFFFD : code));
        }
    }
    return out;
}

// Reads the earlier chosen sample first and a second one just for numbers that blend. Text returns
// before that point, since strings cannot be mixed. Null means that the property could not be
// loaded, which lets find_and_load go on searching.
Owned read_array(const Abc::ICompoundProperty& parent, const Abc::PropertyHeader& header, const Type& type,
                 const double& time)
{
    if (!check_type(header, type)) return nullptr;
    const Abc::IArrayProperty property(parent, header.getName());
    if (!property.valid()) return nullptr;
    const size_t count = property.getNumSamples();
    if (count == 0) return nullptr;
    const abc_props::SampleChoice choice = choose(header.getName(), property.getTimeSampling(), count, time);
    Abc::ArraySamplePtr first;
    property.get(first, Abc::ISampleSelector(choice.i0));
    if (!first || !first->getData()) return nullptr;
    const size_t points = first->size();

    if (type == ResourceProperty::CHAR) {
        const std::string* texts = static_cast<const std::string*>(first->getData());
        // All lengths are needed before the property can be laid out, so the strings are gone
        // through twice. No terminating zero is counted, unlike in read_text: "ab" and "" give 2
        // and 0.
        std::vector<unsigned int> lengths(points);
        for (size_t k = 0; k < points; ++k) {
            if (texts[k].size() > UINT_MAX) return nullptr;
            lengths[k] = static_cast<unsigned int>(texts[k].size());
        }
        Owned result = make_property(header.getName(), type, lengths);
        if (!result) return nullptr;
        for (size_t k = 0; k < points; ++k) result->set_item_values(static_cast<unsigned int>(k), texts[k].data(), 1);
        return result;
    }
    if (type == ResourceProperty::WCHAR) {
        const std::wstring* texts = static_cast<const std::wstring*>(first->getData());
        // The converted strings are kept because lengths are counted in 16-bit units: a character
        // above the basic plane counts as 2. Measuring the stored wide string could give too small
        // an item.
        std::vector<std::u16string> wide(points);
        std::vector<unsigned int> lengths(points);
        for (size_t k = 0; k < points; ++k) {
            wide[k] = to_utf16(texts[k]);
            if (wide[k].size() > UINT_MAX) return nullptr;
            lengths[k] = static_cast<unsigned int>(wide[k].size());
        }
        Owned result = make_property(header.getName(), type, lengths);
        if (!result) return nullptr;
        for (size_t k = 0; k < points; ++k) result->set_item_values(static_cast<unsigned int>(k), wide[k].data(), 1);
        return result;
    }

    // One item per array element, with the extent as its width: 100 elements of extent 3 make 300
    // values.
    Owned result = make_property(header.getName(), type, header.getDataType().getExtent(), points);
    if (!result) return nullptr;
    if (choice.blended()) {
        Abc::ArraySamplePtr second;
        property.get(second, Abc::ISampleSelector(choice.i1));
        // Samples of other lengths are not paired: the earlier one stands.
        if (second && second->getData() && second->size() == points) {
            result->set_values(first->getData(), second->getData(), choice.weight);
            return result;
        }
    }
    // Also the way out when a blend was wanted but the second sample is missing or of another
    // length.
    result->set_values(first->getData());
    return result;
}

Owned read_scalar(const Abc::ICompoundProperty& parent, const Abc::PropertyHeader& header, const Type& type,
                  const double& time)
{
    if (!check_type(header, type)) return nullptr;
    const Abc::IScalarProperty property(parent, header.getName());
    if (!property.valid()) return nullptr;
    const size_t count = property.getNumSamples();
    if (count == 0) return nullptr;
    const abc_props::SampleChoice choice = choose(header.getName(), property.getTimeSampling(), count, time);
    // At most 255 components of 8 bytes.
    alignas(8) unsigned char first[2048];
    alignas(8) unsigned char second[2048];
    const size_t bytes = header.getDataType().getNumBytes();
    // The samples are written straight into the two stack buffers, so their size must be known to
    // fit: 255 * 8 = 2040 bytes stays within 2048.
    if (bytes == 0 || bytes > sizeof first) return nullptr;
    std::memset(first, 0, bytes);
    property.get(first, Abc::ISampleSelector(choice.i0));
    // A scalar is a single item whose width is the extent, so a 3-component value becomes one item
    // of 3 values.
    Owned result = make_property(header.getName(), type, header.getDataType().getExtent(), 1);
    if (!result) return nullptr;
    if (choice.blended()) {
        std::memset(second, 0, bytes);
        property.get(second, Abc::ISampleSelector(choice.i1));
        result->set_values(first, second, choice.weight);
    } else {
        result->set_values(first);
    }
    return result;
}

// A scalar string: one item of the text and its terminating zero.
Owned read_text(const Abc::ICompoundProperty& parent, const Abc::PropertyHeader& header, const Type& type,
                const double& time)
{
    if (!check_type(header, type)) return nullptr;
    const Abc::IScalarProperty property(parent, header.getName());
    if (!property.valid()) return nullptr;
    const size_t count = property.getNumSamples();
    if (count == 0) return nullptr;
    // Text has its own rule for picking one sample, since there is no second one to blend with.
    const Abc::ISampleSelector selector(abc_props::choose_text_sample(property.getTimeSampling(), count, time));
    if (type == ResourceProperty::CHAR) {
        std::string text;
        property.get(&text, selector);
        // The equal case is refused too, because the terminating zero below adds one more to the
        // length.
        if (text.size() >= UINT_MAX) return nullptr;
        // The zero is part of the item: "abc" is stored with length 4.
        const std::vector<unsigned int> length = {static_cast<unsigned int>(text.size() + 1)};
        Owned result = make_property(header.getName(), type, length);
        if (result) result->set_item_values(0, text.c_str(), 1);
        return result;
    }
    std::wstring text;
    property.get(&text, selector);
    const std::u16string wide = to_utf16(text);
    if (wide.size() >= UINT_MAX) return nullptr;
    // Counted after the conversion, in 16-bit units, again with one more for the zero.
    const std::vector<unsigned int> length = {static_cast<unsigned int>(wide.size() + 1)};
    Owned result = make_property(header.getName(), type, length);
    if (result) result->set_item_values(0, wide.c_str(), 1);
    return result;
}

Owned load_member(const Abc::ICompoundProperty& parent, const Abc::PropertyHeader& header, const Type& type,
                  const double& time)
{
    if (header.isArray()) return read_array(parent, header, type, time);
    if (!header.isScalar()) return nullptr;
    const Util::PlainOldDataType pod = header.getDataType().getPod();
    // String scalars must not reach read_scalar: their samples are string objects, which its raw
    // byte buffers cannot receive.
    if (pod == Util::kStringPOD || pod == Util::kWstringPOD) return read_text(parent, header, type, time);
    return read_scalar(parent, header, type, time);
}

// Depth-first: the first scalar or array of that name that loads.
Owned find_and_load(const Abc::ICompoundProperty& compound, const CoreString& name, const Type& type,
                    const double& time)
{
    const size_t count = compound.getNumProperties();
    for (size_t i = 0; i < count; ++i) {
        const Abc::PropertyHeader* header = compound.getPropertyHeader(i);
        if (!header) continue;
        // A compound is entered but its own name is not compared; loading an indexed property by
        // its compound's name is the task of load_compound_property.
        if (header->isCompound()) {
            if (Owned found = find_and_load(abc_props::open_compound(compound, header->getName()), name, type, time))
                return found;
            continue;
        }
        if (!abc_props::is_named(header->getName(), name)) continue;
        // A match that cannot be loaded, for instance because its type does not fit, does not end
        // the search; a later property of the same name may still succeed.
        if (Owned loaded = load_member(compound, *header, type, time)) return loaded;
    }
    return nullptr;
}

// Keeps "go on searching" apart from "found but unusable": find_and_load_pair continues on
// NOT_FOUND and stops on the other two.
enum class PairLoad { NOT_FOUND, LOADED, FAILED };

PairLoad find_and_load_pair(const Abc::ICompoundProperty& compound, const CoreString& name, const Type& index_type,
                            const Type& type, const double& time, Owned& indices, Owned& values)
{
    const size_t count = compound.getNumProperties();
    for (size_t i = 0; i < count; ++i) {
        const Abc::PropertyHeader* header = compound.getPropertyHeader(i);
        if (!header || !header->isCompound()) continue;
        const Abc::ICompoundProperty child = abc_props::open_compound(compound, header->getName());
        if (!abc_props::is_named(header->getName(), name)) {
            const PairLoad inner = find_and_load_pair(child, name, index_type, type, time, indices, values);
            // Both LOADED and FAILED go straight up through the recursion, so a pair that failed
            // deeper down is not replaced by a later one.
            if (inner != PairLoad::NOT_FOUND) return inner;
            continue;
        }
        const Abc::PropertyHeader* values_header = nullptr;
        const Abc::PropertyHeader* indices_header = nullptr;
        // A compound of that name that is not such a pair is passed over.
        if (!abc_props::indexed_pair(child, values_header, indices_header)) continue;
        // The halves have separate target types, so either can fail by itself; the pair counts
        // only if both load.
        indices = load_member(child, *indices_header, index_type, time);
        values = load_member(child, *values_header, type, time);
        if (indices && values) return PairLoad::LOADED;
        // Drops the half that did load, so the caller never receives indices without values or the
        // reverse.
        indices.reset();
        values.reset();
        return PairLoad::FAILED;
    }
    return PairLoad::NOT_FOUND;
}

}  // namespace

// The caller owns the returned property. Null stands for a missing object, a missing property, a
// type that does not fit and a standard exception alike, and the callback's result is the sole
// sign of success.
ResourceProperty* AbcInput::load_property(AbcInputArchiveHandle& handle, const CoreString& object,
                                          const CoreString& name, const ResourceProperty::Type& type,
                                          const double& time, AppProgressBar* /*progress*/)
{
    Owned result;
    try {
        abc_props::with_object_properties(handle, object, [&](const Abc::ICompoundProperty& top) {
            result = find_and_load(top, name, type, time);
        });
    } catch (const std::exception&) {
        // The result lives outside the try block, so anything stored before the throw is discarded
        // here.
        result.reset();
    }
    return result.release();
}

bool AbcInput::load_compound_property(AbcInputArchiveHandle& handle, const CoreString& object,
                                      const CoreString& name, const ResourceProperty::Type& index_type,
                                      const ResourceProperty::Type& type, const double& time,
                                      CompoundPropertyLoad& load, AppProgressBar* /*progress*/)
{
    Owned indices, values;
    bool loaded = false;
    try {
        const bool found = abc_props::with_object_properties(handle, object, [&](const Abc::ICompoundProperty& top) {
            // Cleared inside the callback, so if the callback is not run, load keeps what the
            // caller had in it.
            load.indices = nullptr;
            load.values = nullptr;
            loaded = find_and_load_pair(top, name, index_type, type, time, indices, values) == PairLoad::LOADED;
        });
        if (!found) return false;
    } catch (const std::exception&) {
        load.indices = nullptr;
        load.values = nullptr;
        return false;
    }
    // The object was found but no pair could be loaded; the pointers in load are already null from
    // the callback.
    if (!loaded) return false;
    // Ownership goes to the caller only after both halves are there. Until then the smart pointers
    // free them on each early return.
    load.indices = indices.release();
    load.values = values.release();
    return true;
}
