// The geometry properties of exported particle containers: one record per
// property, its Alembic form chosen at creation (scalar, array, typed
// geometry parameter, baked or indexed compound), one sample per frame from
// the module's current properties; indexed and text samples.

#include <cstring>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "qd_alembic_scene/abc_export.h"
#include "qd_alembic_scene/abc_export_log.h"
#include "qd_geom/geometry_point_property.h"
#include "qd_geom/geometry_property.h"
#include "qd_geom/geometry_property_collection.h"
#include "qd_modules/module_geometry.h"
#include "qd_of/of_object.h"

namespace {

namespace Abc = Alembic::Abc;
namespace G = Alembic::AbcGeom;
namespace U = Alembic::Util;
using ExportedProperty = AbcSceneOutput::ExportedProperty;
using ExportNode = AbcSceneOutput::ExportNode;

// Alembic's DataType holds the extent in 8 bits, so 256 would wrap to 0.
constexpr uint32_t s_max_extent = 255;

// The Alembic type of each value type 0-12.
const U::PlainOldDataType s_pods[13] = {U::kInt8POD,    U::kUint8POD,   U::kInt16POD,   U::kUint16POD, U::kInt32POD,
                                        U::kUint32POD,  U::kInt64POD,   U::kUint64POD,  U::kFloat16POD,
                                        U::kFloat32POD, U::kFloat64POD, U::kStringPOD,  U::kWstringPOD};

// Relies on the order of Alembic's enumeration, in which kUint8POD is the first number after the
// boolean, kFloat64POD the last, and the two string types follow.
bool is_numeric_pod(const U::PlainOldDataType& pod) { return pod >= U::kUint8POD && pod <= U::kFloat64POD; }

std::string text_of(const CoreString& text) { return std::string(text.get_data(), text.get_length()); }

// Builds the metadata under the key from which Alembic's geometry parameters read their scope:
// "uni" for one value, "vtx" for one value per point.
Abc::MetaData scope(const char* value)
{
    Abc::MetaData meta;
    meta.set("geoScope", value);
    return meta;
}

bool has_property(const Abc::OCompoundProperty& parent, const std::string& name)
{
    // A compound that was never opened has no writer and so holds no property.
    const auto& writer = parent.getPtr();
    if (!writer) return false;
    for (size_t i = 0; i < writer->getNumProperties(); ++i)
        if (writer->getPropertyHeader(i).getName() == name) return true;
    return false;
}

// UTF-16 code units as one wide string (pairs joined, a lone surrogate kept
// as it is).
std::wstring wide_of(const char16_t* text, const unsigned int& count)
{
    std::wstring out;
    out.reserve(count);
    for (unsigned int i = 0; i < count; ++i) {
        const char32_t unit = text[i];
        // The bounds test comes before the look ahead, so a high surrogate at the very end is kept
        // as a lone unit. For 0xD83D 0xDE00 the sum is 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            out.push_back(wchar_t(0x10000 + ((unit - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00)));
            // Skips the low surrogate that was just joined.
            ++i;
        } else
            out.push_back(wchar_t(unit));
    }
    return out;
}

template <class Text>
Text item_text(const ResourceProperty& values, const unsigned int& item)
{
    // The text is taken by its stored length and not up to a terminator, so a zero character
    // inside it survives. A null pointer gives an empty text.
    const unsigned int count = values.get_item_value_count(item);
    if constexpr (std::is_same_v<Text, std::string>) {
        const char* text = values.get_string(item);
        return text ? std::string(text, count) : std::string();
    } else {
        const char16_t* text = values.get_wstring(item);
        return text ? wide_of(text, count) : std::wstring();
    }
}

// Looks the property up at each sample instead of using the pointer from creation. The search
// takes the original name, because abc_name may have been changed for Alembic.
const GeometryPointProperty* current_property(const ExportNode& node, const CoreString& name)
{
    if (!node.object) return nullptr;
    const auto* geometry = dynamic_cast<const ModuleGeometry*>(node.object->get_module());
    const GeometryPropertyCollection* collection = geometry ? geometry->get_properties() : nullptr;
    if (!collection) return nullptr;
    // The last of a name, as the record made from the collection is.
    for (unsigned int i = collection->get_property_count(); i-- > 0;) {
        const GeometryProperty* property = collection->get_property(i);
        // The search ends at the first match from the back: if that one is not a point property
        // the result is null, and an earlier property of the same name is not tried.
        if (property && property->get_name() == name) return dynamic_cast<const GeometryPointProperty*>(property);
    }
    return nullptr;
}

// The compound every property of the node goes into.
Abc::OCompoundProperty arb_geom_params(ExportNode& node)
{
    Abc::OObject* object = node.abc_object.get();
    if (!object) return Abc::OCompoundProperty();
    // The casts are unchecked and rely on type having been set together with abc_object. A node
    // without a schema, TYPE_NONE among them, gets an invalid compound.
    switch (node.type) {
    case ExportNode::TYPE_XFORM: return static_cast<G::OXform*>(object)->getSchema().getArbGeomParams();
    case ExportNode::TYPE_POLYMESH: return static_cast<G::OPolyMesh*>(object)->getSchema().getArbGeomParams();
    case ExportNode::TYPE_SUBD: return static_cast<G::OSubD*>(object)->getSchema().getArbGeomParams();
    case ExportNode::TYPE_CURVES: return static_cast<G::OCurves*>(object)->getSchema().getArbGeomParams();
    case ExportNode::TYPE_POINTS: return static_cast<G::OPoints*>(object)->getSchema().getArbGeomParams();
    case ExportNode::TYPE_CAMERA: return static_cast<G::OCamera*>(object)->getSchema().getArbGeomParams();
    default: return Abc::OCompoundProperty();
    }
}

} // namespace

// ---- Records ------------------------------------------------------------------

AbcSceneOutput::ExportedProperty::ExportedProperty(const GeometryProperty* property, const AbcExportOptions* options)
    : property(property), options(options)
{
    // Without a property the other members keep their initial values.
    if (!property) return;
    name = property->get_name();
    value_type = property->get_value_type();
    value_count = property->get_value_count();
    value_extent = property->get_value_extent();
    index_count = property->get_index_count();
    // Indices decide first: 1 value with 500 indices is indexed, 500 values without indices are an
    // array, and 1 value without indices is a scalar. The kind is fixed here for the whole export.
    kind = index_count != 0 ? KIND_INDEXED : value_count > 1 ? KIND_ARRAY : KIND_SCALAR;
    abc_name = text_of(name);
    // This is not yet the final name; create_properties may add a suffix when two records end up
    // with the same one.
    if (!U::isStandardName(abc_name)) abc_name = U::makeStandardName(abc_name, '_');
}

// Works out the Alembic type from the value type and extent. False means the property cannot be
// exported, and create then makes nothing.
bool AbcSceneOutput::ExportedProperty::set_data_type()
{
    uint32_t extent = value_extent;
    // Must come before the lookup in s_pods, which has entries for 0-12 only.
    if (value_type < 0 || value_type > 12) {
        abc_log(2, "export: ignoring property '", abc_name, "', the type ", ResourceProperty::get_type_name(value_type),
                " is not supported.");
        return false;
    }
    // Types 11 and 12 are text: one string per element, whatever extent the source reports.
    if (value_type > 10)
        extent = 1;
    else if (extent > s_max_extent) {
        abc_log(2, "export: ignoring property '", abc_name, "', the extent (", value_extent,
                ") exceeds Alembic capabilities (maximum: ", s_max_extent, ").");
        return false;
    }
    // The cast loses nothing, as the extent is at most 255 here.
    data_type = U::DataType(s_pods[value_type], uint8_t(extent));
    // An extent of 0 would describe elements without components, so it is refused as well.
    return extent != 0;
}

// Tells whether the pair of type and extent may become a typed geometry parameter. Type 9 (32-bit
// float) with extent 3 may; type 5 (unsigned 32-bit) with extent 3 may not, and neither may a
// number of extent 5. Text passes at any extent.
bool AbcSceneOutput::ExportedProperty::is_geom_param_type() const
{
    const int32_t type = value_type;
    if (type == 11 || type == 12) return true;
    switch (value_extent) {
    case 1: return type >= 0 && type <= 10;
    case 2:
    case 6: return type == 2 || type == 4 || type == 9 || type == 10;
    case 3:
    case 4: return type == 1 || type == 2 || type == 4 || type == 8 || type == 9 || type == 10;
    case 9:
    case 16: return type == 9 || type == 10;
    default: return false;
    }
}

// Creates the Alembic properties of the record under parent; the samples come later, from
// write_samples. On false the caller drops the record, so a record that is kept has a property to
// write to.
bool AbcSceneOutput::ExportedProperty::create(Abc::OCompoundProperty& parent, const uint32_t& time_sampling_index)
{
    if (!set_data_type()) return false;
    // Without options the values used are the defaults of AbcExportOptions: promote, do not bake.
    const bool promote = options ? options->promote_to_geometry_parameter : true;
    const bool bake = options ? options->bake_indexed_properties : false;
    switch (kind) {
    case KIND_SCALAR:
        scalar_property = Abc::OScalarProperty(parent, abc_name, data_type, time_sampling_index, scope("uni"));
        abc_log(9, "export: created scalar property '", abc_name, "'.");
        break;
    case KIND_ARRAY:
        if (promote && is_geom_param_type())
            create_geom_param(parent, time_sampling_index);
        else {
            values_property = Abc::OArrayProperty(parent, abc_name, data_type, time_sampling_index, scope("vtx"));
            abc_log(9, "export: created array property '", abc_name, "'.");
        }
        break;
    case KIND_INDEXED:
        // Three outcomes: with promotion on, an indexed float[3] becomes a typed parameter; with
        // promotion off it is baked into a plain array. An unsigned 32-bit [3] has no typed form,
        // so it is kept as an indexed compound unless baking is asked for.
        if (is_geom_param_type() && promote)
            create_geom_param(parent, time_sampling_index);
        else if (is_geom_param_type() || bake) {
            // Remembered because it changes the later steps: check_data tests more, and the sample
            // writers expand the indices instead of writing them.
            baked = 1;
            values_property = Abc::OArrayProperty(parent, abc_name, data_type, time_sampling_index, scope("vtx"));
            if (is_geom_param_type())
                abc_log(9, "export: created array geometry property '", abc_name, "' (was indexed).");
            else
                abc_log(9, "export: created array property '", abc_name, "' (was indexed).");
        } else {
            // The compound takes the property's name, and its children use the names .indices and
            // .vals, as Alembic's own indexed geometry parameters do.
            Abc::OCompoundProperty compound(parent, abc_name);
            indices_property =
                Abc::OArrayProperty(compound, ".indices", U::DataType(U::kUint32POD), time_sampling_index);
            values_property = Abc::OArrayProperty(compound, ".vals", data_type, time_sampling_index, scope("vtx"));
            abc_log(9, "export: created indexed property '", abc_name, "'.");
        }
        break;
    default: return false;
    }
    // Success is read back from the parent, which also covers the paths through create_geom_param.
    return has_property(parent, abc_name);
}

// ---- Samples ------------------------------------------------------------------

bool AbcSceneOutput::ExportedProperty::check_data(const GeometryProperty& current, const ResourceProperty& values,
                                                  const CoreBasicArray<unsigned int>& indices,
                                                  std::string& reason) const
{
    // The Alembic property got its type and extent at creation and cannot change them, so data of
    // another shape must not be written to it.
    if (current.get_value_type() != value_type || current.get_value_extent() != value_extent ||
        values.get_value_type() != value_type) {
        reason = "its type or extent changed";
        return false;
    }
    const uint64_t count = current.get_value_count();
    // Numbers are counted in components, text in items. A text array needs no minimum, because its
    // writers write just the items that exist.
    const bool text = value_type == 11 || value_type == 12;
    if (!text) {
        // 100 values of extent 3 need 300 components, while a scalar needs only its first 3. The
        // product is taken in 64 bits, so large counts do not wrap.
        const uint64_t needed = (kind == KIND_SCALAR ? 1 : count) * uint64_t(value_extent);
        if (values.get_value_count() < needed) {
            reason = "its values hold fewer than " + std::to_string(needed) + " components";
            return false;
        }
    } else if (kind == KIND_SCALAR && values.get_item_count() == 0) {
        reason = "its text has no item 0";
        return false;
    } else if (kind == KIND_INDEXED && values.get_item_count() < count) {
        reason = "its values hold fewer than " + std::to_string(count) + " items";
        return false;
    }
    if (kind != KIND_INDEXED) return true;
    const unsigned int index_total = current.get_index_count();
    // Checked before the loop, which reads this many entries.
    if (indices.get_count() < index_total) {
        reason = "it has fewer indices than " + std::to_string(index_total);
        return false;
    }
    for (unsigned int i = 0; i < index_total; ++i) {
        const unsigned int index = indices[i];
        // An empty index is a valid entry that marks an element without a value;
        // write_indexed_samples deals with it.
        if (index == s_empty_index) continue;
        bool inside = index < count && index < values.get_item_count();
        // Baking copies value_extent components from the item's offset, so the whole run must lie
        // inside: with 300 components and extent 3, offset 298 ends at 301 and is refused. Unbaked
        // data is written as one block, so the earlier checks are enough.
        if (inside && baked && !text)
            inside = uint64_t(values.get_item_value_offset(index)) + value_extent <= values.get_value_count();
        if (!inside) {
            reason = "index " + std::to_string(i) + " (" + std::to_string(index) + ") is past its values";
            return false;
        }
    }
    return true;
}

void AbcSceneOutput::ExportedProperty::write_empty_samples()
{
    const U::PlainOldDataType pod = data_type.getPod();
    switch (kind) {
    case KIND_SCALAR:
        if (!scalar_property.valid()) return;
        // For text Alembic reads a string object through the pointer, so a zeroed buffer will not
        // do.
        if (pod == U::kStringPOD) {
            const std::string text;
            scalar_property.set(&text);
        } else if (pod == U::kWstringPOD) {
            const std::wstring text;
            scalar_property.set(&text);
        } else {
            // Rounds the size up to whole 8-byte words, which also aligns the buffer for any
            // numeric type: three 32-bit floats are 12 bytes and take (12 + 7) / 8 = 2 words.
            const std::vector<uint64_t> zero((data_type.getNumBytes() + 7) / 8, 0);
            scalar_property.set(zero.data());
        }
        return;
    case KIND_INDEXED:
        // The indices and the values are separate properties and must get the same number of
        // samples. A baked record has no indices, so only its values are written, in the next
        // case.
        if (!baked && indices_property.valid())
            indices_property.set(Abc::ArraySample(nullptr, U::DataType(U::kUint32POD), Abc::Dimensions(0)));
        [[fallthrough]];
    case KIND_ARRAY:
        if (values_property.valid()) values_property.set(Abc::ArraySample(nullptr, data_type, Abc::Dimensions(0)));
        return;
    default: return;
    }
}

void AbcSceneOutput::ExportedProperty::write_samples(const ExportNode& node)
{
    // Lets a record write once per frame; reset_properties_samples opens it again. The flag is set
    // before any work, so an empty sample counts as the frame's sample too.
    if (samples_written || kind == KIND_NONE) return;
    samples_written = 1;
    // Nodes of other types find no property here and so get empty samples.
    const GeometryPointProperty* current = node.type == ExportNode::TYPE_POINTS ? current_property(node, name) : nullptr;
    const ResourceProperty* values = current ? current->get_values_property(0) : nullptr;
    if (!values) {
        abc_log(2, "export: property '", abc_name, "' has no resource, the samples will be empty.");
        write_empty_samples();
        return;
    }
    std::string reason;
    // The check precedes any change to the record, so a refused frame leaves the earlier counts in
    // place.
    if (!check_data(*current, *values, current->get_indices(), reason)) {
        abc_log(2, "export: property '", abc_name, "' is skipped at this frame: ", reason, ".");
        write_empty_samples();
        return;
    }
    // The record takes on this frame's counts, as the number of points can vary;
    // write_indexed_samples reads both from the record.
    property = current;
    value_count = current->get_value_count();
    index_count = current->get_index_count();
    abc_log(4, "export: writing samples for property '", abc_name, "'.");
    const U::PlainOldDataType pod = data_type.getPod();
    const char* type_name = ResourceProperty::get_type_name(value_type);
    if (kind == KIND_SCALAR) {
        if (is_numeric_pod(pod))
            scalar_property.set(values->get_values());
        else if (pod == U::kStringPOD) {
            const std::string text = item_text<std::string>(*values, 0);
            scalar_property.set(&text);
        } else if (pod == U::kWstringPOD) {
            const std::wstring text = item_text<std::wstring>(*values, 0);
            scalar_property.set(&text);
        } else
            abc_log(1, "export: cannot write scalar property '", abc_name, "', type ", type_name, "[", value_extent,
                    "] is not supported.");
    } else if (kind == KIND_ARRAY) {
        // The dimension counts elements, not components: 100 positions of float[3] have dimension
        // 100, and the 3 is part of data_type.
        if (is_numeric_pod(pod))
            values_property.set(Abc::ArraySample(values->get_values(), data_type, Abc::Dimensions(value_count)));
        else if (pod == U::kStringPOD)
            write_string_array(*values);
        else if (pod == U::kWstringPOD)
            write_wstring_array(*values);
        else
            abc_log(1, "export: cannot write array property '", abc_name, "', type ", type_name, "[", value_extent,
                    "] is not supported.");
    } else {
        const CoreBasicArray<unsigned int>& indices = current->get_indices();
        // Only the width of a component matters, since components are just copied or set to zero.
        // Signed, unsigned and floating-point types of one width share a branch, and the 16-bit
        // float travels as uint16_t.
        switch (pod) {
        case U::kUint8POD:
        case U::kInt8POD: write_indexed_samples<uint8_t>(*values, indices); break;
        case U::kUint16POD:
        case U::kInt16POD:
        case U::kFloat16POD: write_indexed_samples<uint16_t>(*values, indices); break;
        case U::kUint32POD:
        case U::kInt32POD:
        case U::kFloat32POD: write_indexed_samples<uint32_t>(*values, indices); break;
        case U::kUint64POD:
        case U::kInt64POD:
        case U::kFloat64POD: write_indexed_samples<uint64_t>(*values, indices); break;
        case U::kStringPOD: write_indexed_samples<std::string>(*values, indices); break;
        case U::kWstringPOD: write_indexed_samples<std::wstring>(*values, indices); break;
        default:
            abc_log(1, "export: cannot write indexed property '", abc_name, "', type ", type_name, "[", value_extent,
                    "] is not supported.\n");
        }
    }
}

// Alembic wants an array of std::string, so the items are converted into a vector that stays alive
// until set has returned. The dimension is the number of items and not the record's value_count.
void AbcSceneOutput::ExportedProperty::write_string_array(const ResourceProperty& values)
{
    std::vector<std::string> texts;
    texts.reserve(values.get_item_count());
    for (unsigned int i = 0; i < values.get_item_count(); ++i) texts.push_back(item_text<std::string>(values, i));
    values_property.set(Abc::ArraySample(texts.data(), data_type, Abc::Dimensions(texts.size())));
}

// Works like write_string_array, with the UTF-16 text converted by wide_of.
void AbcSceneOutput::ExportedProperty::write_wstring_array(const ResourceProperty& values)
{
    std::vector<std::wstring> texts;
    texts.reserve(values.get_item_count());
    for (unsigned int i = 0; i < values.get_item_count(); ++i) texts.push_back(item_text<std::wstring>(values, i));
    values_property.set(Abc::ArraySample(texts.data(), data_type, Abc::Dimensions(texts.size())));
}

// Writes an indexed property in one of three ways: baked into one value per index, as indices and
// values with the empty entries filled, or as indices and values unchanged. It relies on
// check_data having tested the indices.
template <class Element>
void AbcSceneOutput::ExportedProperty::write_indexed_samples(const ResourceProperty& values,
                                                             const CoreBasicArray<unsigned int>& indices)
{
    constexpr bool text = std::is_same_v<Element, std::string> || std::is_same_v<Element, std::wstring>;
    const U::DataType index_type(U::kUint32POD);
    const unsigned int extent = text ? 1 : value_extent;
    // Appends one item: a single string for text, or extent components starting at the item's own
    // offset for numbers.
    const auto element_at = [&](const unsigned int& item, std::vector<Element>& out) {
        if constexpr (text)
            out.push_back(item_text<Element>(values, item));
        else {
            const Element* first = static_cast<const Element*>(values.get_values()) + values.get_item_value_offset(item);
            out.insert(out.end(), first, first + extent);
        }
    };
    if (baked) {
        if constexpr (text)
            abc_log(4, "export: baking indexed property '", abc_name, "', empty values will be replaced by a empty string.");
        else
            abc_log(4, "export: baking indexed property '", abc_name, "', empty values will be replaced by a zero value.");
        std::vector<Element> out;
        out.reserve(size_t(index_count) * extent);
        // With extent 2, values (5 6) (7 8) and indices 1, empty, 0, the result is 7 8 0 0 5 6
        // with dimension 3. The empty entry keeps its place, so later elements stay with their
        // points.
        for (unsigned int i = 0; i < index_count; ++i) {
            if (indices[i] != s_empty_index)
                element_at(indices[i], out);
            else
                out.resize(out.size() + extent, Element());
        }
        values_property.set(Abc::ArraySample(out.data(), data_type, Abc::Dimensions(index_count)));
        return;
    }
    // Stops at the first empty index, as one is enough to make the property sparse.
    bool sparse = false;
    for (unsigned int i = 0; i < index_count && !sparse; ++i) sparse = indices[i] == s_empty_index;
    // Without filling, the empty markers go into the file as they are.
    const bool fill = sparse && options && options->fill_sparse_properties;
    if (fill) {
        if constexpr (text)
            abc_log(3, "export: property '", abc_name, "' is sparse, empty values will be replaced by an empty string.");
        else
            abc_log(3, "export: the property '", abc_name, "' is sparse, empty values will be replaced by a zero value.");
        // Works on a copy, because the indices belong to the module. Empty entries are pointed at
        // value_count, one past the last value, where a blank element is appended below: with 3
        // values, 0, empty, 2 becomes 0, 3, 2.
        std::vector<uint32_t> filled(indices.get_data(), indices.get_data() + index_count);
        for (uint32_t& index : filled)
            if (index == s_empty_index) index = value_count;
        indices_property.set(Abc::ArraySample(filled.data(), index_type, Abc::Dimensions(filled.size())));
    } else
        indices_property.set(Abc::ArraySample(indices.get_data(), index_type, Abc::Dimensions(index_count)));

    if constexpr (!text) {
        // Numbers that need no extra element are handed over directly, without a copy. Text has to
        // be converted in either case.
        if (!fill) {
            values_property.set(Abc::ArraySample(values.get_values(), data_type, Abc::Dimensions(value_count)));
            return;
        }
    }
    std::vector<Element> out;
    out.reserve((size_t(value_count) + (fill ? 1 : 0)) * extent);
    if constexpr (text) {
        for (unsigned int i = 0; i < value_count; ++i) element_at(i, out);
    } else {
        // Takes the values as one contiguous block; check_data has made sure that it holds
        // value_count * extent components.
        const Element* first = static_cast<const Element*>(values.get_values());
        out.assign(first, first + size_t(value_count) * extent);
    }
    // This is the blank element that the filled indices refer to. It must come last, and the
    // dimension below counts it.
    if (fill) out.resize(out.size() + extent, Element());
    values_property.set(Abc::ArraySample(out.data(), data_type, Abc::Dimensions(value_count + (fill ? 1 : 0))));
}

// ---- Per node -------------------------------------------------------------------

void AbcSceneOutput::create_properties(ExportNode& node, const AbcExportOptions& options)
{
    // Makes the node's records in passes: collect the properties, settle their names, create them
    // in Alembic, then drop those that failed. The names are settled first because create uses
    // them at once.
    if (!node.object) return;
    const auto* geometry = dynamic_cast<const ModuleGeometry*>(node.object->get_module());
    const GeometryPropertyCollection* collection = geometry ? geometry->get_properties() : nullptr;
    if (!collection || collection->get_property_count() == 0) return;
    for (unsigned int i = 0; i < collection->get_property_count(); ++i) {
        const GeometryProperty* property = collection->get_property(i);
        if (!property) continue;
        const CoreString& name = property->get_name();
        // Alembic uses names with a leading dot for its own children, such as .vals, so a user
        // property must not take one.
        if (name.is_empty() || name.get_data()[0] == '.') {
            abc_log(2, "export: the property '", name, "' name is invalid, it won't be exported.");
            continue;
        }
        // Refused here because the record's constructor would otherwise take a property with no
        // values and no indices for a scalar.
        if (property->get_value_count() == 0) {
            abc_log(2, "export: the property '", name, "' has 0 values, it won't be exported.");
            continue;
        }
        // The record keeps a pointer to options and reads it again while writing samples, so
        // options must outlive the node's records. The key is the original name, which
        // current_property searches for.
        node.properties.set(name, ExportedProperty(property, &options));
    }
    if (node.properties.is_empty()) return;

    // Standard forms may meet ("a b" and "a_b"): the later one takes a suffix.
    std::set<std::string> used;
    for (auto entry = node.properties.begin(); entry != node.properties.end(); ++entry) {
        ExportedProperty& record = entry.get_value();
        std::string unique = record.abc_name;
        // Tries a_b, then a_b_1, a_b_2 and so on until a name is free. The order is that of the
        // table, which decides which record keeps the plain name.
        for (unsigned int n = 1; used.count(unique); ++n) unique = record.abc_name + "_" + std::to_string(n);
        used.insert(unique);
        record.abc_name = unique;
        // Compares with the original name, so a change of form and an added suffix are both
        // reported.
        if (unique != text_of(entry.get_key()))
            abc_log(3, "export: the property '", entry.get_key(), "' was renamed to '", unique,
                    "' in the output Alembic file to respect Alembic standards.");
    }

    Abc::OCompoundProperty parent = arb_geom_params(node);
    // Failures are collected and removed after the loop, because removing an entry during the walk
    // could invalidate the iterator.
    std::vector<CoreString> failed;
    for (auto entry = node.properties.begin(); entry != node.properties.end(); ++entry) {
        if (entry.get_value().create(parent, node.time_sampling_index)) continue;
        failed.push_back(entry.get_key());
        abc_log(9, "export: failed to created property ", entry.get_key(), ".");
    }
    for (const CoreString& key : failed) node.properties.remove(key);
}

// Must run before the samples of a new frame are written; otherwise write_samples returns at once
// and the frame gets none.
void AbcSceneOutput::reset_properties_samples(ExportNode& node)
{
    for (auto entry = node.properties.begin(); entry != node.properties.end(); ++entry)
        entry.get_value().samples_written = 0;
}

void AbcSceneOutput::write_properties_samples(const ExportNode& node)
{
    // The records are the node's working state; the node itself is read only.
    auto& properties = const_cast<CoreHashTable<CoreString, ExportedProperty>&>(node.properties);
    // A second call within the same frame adds nothing, because each record remembers that it has
    // written.
    for (auto entry = properties.begin(); entry != properties.end(); ++entry) entry.get_value().write_samples(node);
}
