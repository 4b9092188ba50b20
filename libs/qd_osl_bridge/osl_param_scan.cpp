// osl_scan_params: a compiled shader's parameters and metadata, described
// for the texture module.
#include "qd_osl_bridge/osl_param_scan.h"

#include <cstring>

#include "qd_base/core_log.h"
#include "qd_of/of_attr.h"
#include "qd_osl_bridge/oso_reader.h"

namespace {

typedef OIIO::TypeDesc TypeDesc;
typedef CoreHashTable<CoreString, OSLShaderMetadata> MetadataTable;

static_assert(OfAttr::VISUAL_HINT_DEFAULT == 35 && OfAttr::VISUAL_HINT_RGB == 25 &&
                  OfAttr::VISUAL_HINT_FILENAME_OPEN == 3,
              "the hints the texture module stores");

constexpr uint32_t s_base_flags = OfAttr::FLAG_SAVEABLE | OfAttr::FLAG_DG_ACTIVE;
constexpr uint32_t s_shading_flags = OfAttr::FLAG_TEXTURABLE | OfAttr::FLAG_ANIMATABLE | OfAttr::FLAG_SHADING_VARIABLE;
static_assert(s_base_flags == 260 && s_shading_flags == 4120, "the flag values of the descriptions");

// Deeper metadata than this is not read (our reader never nests).
constexpr unsigned int s_max_metadata_depth = 32;

// How one element of a shader type is held as an attribute. A float color, for example, becomes
// TYPE_DOUBLE, 3 values, CONTAINER_ARRAY.
struct Mapped {
    int32_t type;
    uint32_t value_count;
    int32_t container;
};

// Decides by base type and aggregate alone. Colors, points, vectors and normals therefore all come
// out as three doubles, and the array length plays no part: float[4] maps like a single float. On
// false, out is left unset, so callers must skip the entry.
bool map_type(const OsoParameter& p, Mapped& out)
{
    if (p.is_closure) return false;
    const TypeDesc& t = p.type;
    if (t.basetype == TypeDesc::INT && t.aggregate == TypeDesc::SCALAR) {
        out = {OfAttr::TYPE_LONG, 1, OfAttr::CONTAINER_SINGLE};
    } else if (t.basetype == TypeDesc::STRING && t.aggregate == TypeDesc::SCALAR) {
        out = {OfAttr::TYPE_STRING, 1, OfAttr::CONTAINER_SINGLE};
    } else if (t.basetype == TypeDesc::FLOAT && t.aggregate == TypeDesc::SCALAR) {
        out = {OfAttr::TYPE_DOUBLE, 1, OfAttr::CONTAINER_SINGLE};
    } else if (t.basetype == TypeDesc::FLOAT && t.aggregate == TypeDesc::VEC3) {
        out = {OfAttr::TYPE_DOUBLE, 3, OfAttr::CONTAINER_ARRAY};
    } else if (t.basetype == TypeDesc::FLOAT && t.aggregate == TypeDesc::MATRIX44) {
        out = {OfAttr::TYPE_DOUBLE, 16, OfAttr::CONTAINER_ARRAY};
    } else {
        return false;
    }
    return true;
}

// value_count values of the defaults; missing ones read 0 or "".
CoreVector<CoreVariant> defaults(const OsoParameter& p, const Mapped& m)
{
    // The count comes from the mapped type, not from the stored defaults: a float[4] with defaults
    // 1, 2, 3, 4 yields just 1, and a color with a single stored 0.5 yields 0.5, 0, 0.
    CoreVector<CoreVariant> values;
    for (uint32_t i = 0; i < m.value_count; ++i) {
        if (m.type == OfAttr::TYPE_LONG)
            values.add(CoreVariant(static_cast<long long>(i < p.idefault.size() ? p.idefault[i] : 0)));
        else if (m.type == OfAttr::TYPE_DOUBLE)
            values.add(CoreVariant(static_cast<double>(i < p.fdefault.size() ? p.fdefault[i] : 0.0f)));
        else
            values.add(CoreVariant(CoreString(i < p.sdefault.size() ? p.sdefault[i].c_str() : "")));
    }
    return values;
}

// From the last entry to the first, so that of two entries of one name the
// first of the file remains.
void read_metadata(const std::vector<OsoParameter>& entries, MetadataTable& table, const CoreString& file,
                   const unsigned int& depth)
{
    // The test runs before the decrement, so the unsigned index goes from size - 1 down to 0 and
    // an empty list never enters the loop.
    for (size_t i = entries.size(); i-- > 0;) {
        const OsoParameter& entry = entries[i];
        Mapped m;
        if (!map_type(entry, m)) {
            CORE_LOG_INFO("Ignored OSL metadata: " << entry.name.c_str() << " in file: " << file << "\n");
            continue;
        }
        OSLShaderMetadata record;
        record.name = entry.name.c_str();
        record.type = m.type;
        record.value_count = m.value_count;
        record.values = defaults(entry, m);
        // Entries at depth 32 are still recorded, but their own metadata stays empty. This bounds
        // the recursion whatever the nesting of the input.
        if (depth < s_max_metadata_depth) read_metadata(entry.metadata, record.metadata, file, depth + 1);
        table.set(record.name, record);
    }
}

// These numbers differ from OIIO's own enumerators, where COLOR is 1, so a cast of vecsemantics
// cannot replace the switch. A type without semantics, such as a plain float, gives 0.
int32_t semantic_of(const TypeDesc& type)
{
    switch (type.vecsemantics) {
        case TypeDesc::COLOR:
            return 4;
        case TypeDesc::POINT:
            return 1;
        case TypeDesc::VECTOR:
            return 2;
        case TypeDesc::NORMAL:
            return 3;
        default:
            return 0;
    }
}

// Being listed only means that the name is recognised. Some of these, such as "popup", have no
// presentation in present() and end in log_unsupported().
bool is_widget(const CoreString& text)
{
    static const char* const s_widgets[] = {"number", "string", "boolean",  "checkbox",
                                            "popup",  "mapper", "filename", "null"};
    for (const char* w : s_widgets)
        if (text == w) return true;
    return false;
}

void log_unsupported() { CORE_LOG_INFO("Unsupported OSL widget : use default one\n"); }

// A bound of the parameter's own numeric type into value, setting bit.
void read_bound(OSLShaderParamDesc& desc, const char* key, const char* what, double& value, const uint32_t& bit)
{
    const OSLShaderMetadata* entry = desc.metadata.find(CoreString(key));
    if (!entry) return;
    // The types must agree exactly: an int "min" on a float parameter is logged and its bit stays
    // clear. The value count is not compared, so a float bound fits a color parameter.
    if (entry->type != desc.type) {
        CORE_LOG_INFO(what << desc.name << ": type mismatch\n");
        return;
    }
    // A string parameter can get here by naming the widget "number"; this test keeps its bounds
    // from being read as numbers.
    if ((desc.type == OfAttr::TYPE_LONG || desc.type == OfAttr::TYPE_DOUBLE) && entry->values.get_count() > 0) {
        value = entry->values[0].to_double();
        // The bit is what tells a bound of 0 from one that was not given, since the fields start
        // at 0.
        desc.range_mask |= bit;
    }
}

// Needs desc.name, desc.type and desc.metadata filled beforehand; it derives the hint, the flags
// and the ranges from them and from the declared type.
void present(OSLShaderParamDesc& desc, const OsoParameter& p)
{
    desc.visual_hint = OfAttr::VISUAL_HINT_DEFAULT;
    desc.flags = s_base_flags;
    desc.range_mask = 0;

    CoreString widget(desc.type == OfAttr::TYPE_STRING ? "string" : "number");
    const OSLShaderMetadata* named = desc.metadata.find(CoreString("widget"));
    // A "widget" entry that is not a string is passed over silently, and the default for the type
    // stands.
    if (named && named->type == OfAttr::TYPE_STRING && named->values.get_count() > 0) {
        const CoreString text = named->values[0].to_string();
        if (is_widget(text))
            widget = text;
        else
            CORE_LOG_INFO("Unknown widget type for the attribute " << desc.name << ": using default\n");
    }

    bool slider = false;
    // Ranges come before the branches on type, because the color branch returns early and its
    // parameters would otherwise lose them. With min, max, slider and slidermax given but no
    // slidermin, range_mask ends as 1 + 2 + 8 = 11.
    if (widget == "number") {
        read_bound(desc, "min", "Unable to read the min value for the attribute ", desc.min, 1);
        read_bound(desc, "max", "Unable to read the max value for the attribute ", desc.max, 2);
        // The presence of the key is what counts; its value is not read.
        if (desc.metadata.contains(CoreString("slider"))) {
            slider = true;
            read_bound(desc, "slidermin", "Unable to read the slider min value for the attribute ", desc.ui_min, 4);
            read_bound(desc, "slidermax", "Unable to read the slider max value for the attribute ", desc.ui_max, 8);
        }
    }

    const TypeDesc& t = p.type;
    // Must precede the numeric branch: a color is also a FLOAT and would be handled there without
    // the RGB hint.
    if (t.vecsemantics == TypeDesc::COLOR) {
        if (t.basetype == TypeDesc::FLOAT) desc.visual_hint = OfAttr::VISUAL_HINT_RGB;
        desc.flags |= s_shading_flags;
        return;
    }
    // Strings keep the base flags only, so they are neither texturable nor animatable.
    if (t.basetype == TypeDesc::STRING) {
        if (widget == "string") return;
        if (widget == "filename")
            desc.visual_hint = OfAttr::VISUAL_HINT_FILENAME_OPEN;
        else if (widget == "null")
            desc.flags |= OfAttr::FLAG_HIDDEN;
        else
            log_unsupported();
        return;
    }
    if (t.basetype == TypeDesc::INT || t.basetype == TypeDesc::FLOAT) {
        // Scalars (aggregate 1) and triples (3) get the shading flags; a 4x4 matrix (16) does not.
        if (t.basetype == TypeDesc::INT || t.aggregate <= 4) desc.flags |= s_shading_flags;
        if (widget == "number") {
            if (slider) desc.flags |= OfAttr::FLAG_SLIDER;
        } else if (widget == "null") {
            desc.flags |= OfAttr::FLAG_HIDDEN;
        } else {
            log_unsupported();
        }
    }
}

CoreString scan_failure(const CoreString& file)
{
    CoreString text("OSL shader parameters scan failed for :");
    text += file;
    text += " :\n\t";
    return text;
}

}  // namespace

bool osl_scan_params(const CoreString& compiled_file, CoreHashTable<CoreString, OSLShaderParamDesc>& parameters,
                     CoreHashTable<CoreString, OSLShaderMetadata>& metadata)
{
    // Cleared before the file is opened, so that a failed open leaves no results of an earlier
    // scan behind.
    parameters = CoreHashTable<CoreString, OSLShaderParamDesc>();
    metadata = MetadataTable();

    OsoReader query;
    if (!query.open(compiled_file)) {
        const std::string error = query.get_error();
        CORE_LOG_INFO(scan_failure(compiled_file) << error.c_str());
        return false;
    }

    // The shader's name and type are offered as if they were string metadata. They go in before
    // the file's own entries, so an entry of the same name in the file takes their place.
    const char* const names[2] = {"shader_name", "shader_type"};
    const std::string* values[2] = {&query.get_shader_name(), &query.get_shader_type()};
    for (int i = 0; i < 2; ++i) {
        OSLShaderMetadata record;
        record.name = names[i];
        record.type = OfAttr::TYPE_STRING;
        record.value_count = 1;
        record.values.add(CoreVariant(CoreString(values[i]->c_str())));
        metadata.set(record.name, record);
    }
    read_metadata(query.get_metadata(), metadata, compiled_file, 0);

    for (const OsoParameter& p : query.get_parameters()) {
        Mapped m;
        if (!map_type(p, m)) {
            CORE_LOG_INFO("Ignored OSL param: " << p.name.c_str() << " in file: " << compiled_file << "\n");
            continue;
        }
        OSLShaderParamDesc desc;
        desc.name = p.name.c_str();
        desc.type = m.type;
        desc.value_count = m.value_count;
        desc.container = m.container;
        desc.is_output = p.is_output;
        desc.array_length = p.type.arraylen;
        desc.values = defaults(p, m);
        // Has to come before present(), which looks up the widget and the bounds in this table.
        read_metadata(p.metadata, desc.metadata, compiled_file, 0);
        present(desc, p);
        desc.semantic = semantic_of(p.type);
        desc.dynamic = false;
        parameters.set(desc.name, desc);
    }
    return true;
}
