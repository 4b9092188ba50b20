// ModuleOslTexture: compiling and scanning the shader into attributes,
// building the execution handle before shading and running it per sample.
#include "qd_osl_bridge/module_osl_texture.h"

#include <cmath>

#include "qd_base/core_log.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_sample.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_evalctx/ctx_volume.h"
#include "qd_geom/geometry_differential.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_geom/geometry_object.h"
#include "qd_geom/geometry_sample.h"
#include "qd_modules/texture_output.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_expression.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_time.h"
#include "qd_system/sys_filesystem.h"
#include "qd_text_parser/parser_entry.h"

// Turns an OSL shader file into a spatial texture. Compiling writes a compiled shader, whose
// scanned parameters become prefixed attributes on the owning object and whose usable outputs
// become presets of one output choice. Before shading, pre_evaluate reads those attributes into an
// execution handle; evaluate then fills the shader inputs from the hit point, runs the handle and
// returns one colour. The status word links the stages: zero refuses all evaluation, the built bit
// means a compiled shader is there, and the dirty bit asks pre_evaluate for a new handle. Calls
// must therefore come in the order compile, pre_evaluate, evaluate.
CORE_IMPLEMENT_CLASS(ModuleOslTexture, ModuleTextureSpatial)

namespace {

const CoreString s_prefix("OSL_");
// Membership in this group is what makes an attribute a shader input: the scan clears stale ones
// from it and pre_evaluate sends its members to the shader.
const CoreString s_input_group("input");
const CoreString s_output_name("OSL_output_name");
const CoreString s_semantic_key("osl_semantic");
// The module's own attributes: an input of one of these names would take
// the place of the texture's output choice or of its information.
const char* const s_own_names[] = {"output_name", "shader_type", "shader_name"};

// Takes the bare shader name, without the prefix: an input "shader_name" would become
// "OSL_shader_name", which the module already uses.
bool is_own_name(const CoreString& parameter)
{
    for (const char* own : s_own_names)
        if (parameter == own) return true;
    return false;
}
// The flags param_matching compares. A difference in a flag outside this mask does not cause an
// attribute to be recreated.
constexpr int s_matching_flags = OfAttr::FLAG_HIDDEN | OfAttr::FLAG_SAVEABLE | OfAttr::FLAG_TEXTURABLE |
                                 OfAttr::FLAG_ANIMATABLE | OfAttr::FLAG_SLIDER | OfAttr::FLAG_SHADING_VARIABLE |
                                 OfAttr::FLAG_ALLOW_EXPRESSION;
// Pins the combined value, so a renumbered flag stops the build here instead of silently changing
// which attributes match.
static_assert(s_matching_flags == 0x2103e);

RUzuzVec3<float> to_float(const RUzuzVec3<double>& v)
{
    return RUzuzVec3<float>(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
}

const OSLShaderMetadata* find_metadata(const CoreHashTable<CoreString, OSLShaderMetadata>& table, const char* name)
{
    return table.find(CoreString(name));
}

// Zero stands for no semantic and is stored as no setting at all; pre_evaluate reads a missing
// setting back as zero. The old setting goes first, so an attribute kept across a recompile cannot
// hold on to the previous shader's semantic.
void set_semantic(OfAttr& attr, const int32_t& semantic)
{
    if (attr.get_settings(s_semantic_key)) attr.remove_settings(s_semantic_key, nullptr);
    if (semantic == 0) return;
    ParserEntry entry(CoreString("osl_settings"), ParserEntry::TYPE_IDENTIFIER, 0, 0);
    entry.add_int(semantic);
    attr.add_settings(s_semantic_key, entry, nullptr);
}

// Each bit of the mask says that one limit was given: 1 minimum, 2 maximum, 4 UI minimum, 8 UI
// maximum. A limit not given falls back to that of the attribute's type. Mask 5, for example,
// yields a range from min to the type's maximum and a UI range from ui_min to the type's maximum.
void set_ranges(OfAttr& attr, const OSLShaderParamDesc& desc)
{
    // Both ranges are switched off first, because a kept attribute may still carry limits that the
    // new shader no longer declares.
    attr.enable_range(false);
    attr.enable_ui_range(false);
    if (desc.range_mask == 0) return;
    double low = 0.0, high = 0.0;
    OfAttr::get_type_min(attr.get_type(), low);
    OfAttr::get_type_max(attr.get_type(), high);
    attr.enable_range(true);
    attr.set_numeric_range((desc.range_mask & 1) ? desc.min : low, (desc.range_mask & 2) ? desc.max : high);
    attr.enable_ui_range(true);
    attr.set_numeric_ui_range((desc.range_mask & 4) ? desc.ui_min : low, (desc.range_mask & 8) ? desc.ui_max : high);
}

// The shader's "help" text is used only if it is a string with a value; otherwise the parameter's
// own name serves as documentation.
void set_doc(OfObject& object, const OfAttr& attr, const OSLShaderParamDesc& desc)
{
    const OSLShaderMetadata* help = find_metadata(desc.metadata, "help");
    const bool is_text = help && help->type == OfAttr::TYPE_STRING && help->values.get_count() > 0;
    object.get_class().set_attr_doc(attr.get_name(), is_text ? help->values[0].get_string() : desc.name);
}

// The run reads three components back: an output of more values in all
// (a four-element array, a matrix) would show as a colour it is not.
bool is_usable_output(const OSLShaderParamDesc& desc)
{
    if (desc.array_length < 0) return false;
    const uint64_t elements = desc.array_length > 0 ? static_cast<uint64_t>(desc.array_length) : 1u;
    // Multiplied in 64 bits so that a huge array length cannot wrap to a small product. One value
    // times an array of 3 gives 3 and passes; three values times an array of 2 gives 6 and fails.
    return static_cast<uint64_t>(desc.value_count) * elements < 4u;
}

// Finds or creates a read-only text attribute. It is not saved, since each scan fills it again.
// The result is null if creation fails, so callers test it before writing.
OfAttr* add_information(OfObject& object, const char* name, const char* doc)
{
    OfAttr* attr = object.attribute_exists(CoreString(name));
    if (!attr) {
        attr = object.add_attribute(CoreString(name), OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE,
                                    OfAttr::VISUAL_HINT_DEFAULT, CoreString("informations"));
        if (!attr) return nullptr;
        attr->enable_expression(false);
        attr->set_read_only(true);
        attr->set_saveable(false);
    }
    object.get_class().set_attr_doc(attr->get_name(), CoreString(doc));
    return attr;
}

}  // namespace

// The access record exists from construction on; the other methods use it without a null check.
ModuleOslTexture::ModuleOslTexture() : m_access(std::make_unique<AccessData>()) {}

// The handle is not copied, because each module releases its own in the destructor and a shared
// one would be released twice. The accessors stay behind too, as they point into the other
// module's evaluators.
ModuleOslTexture::ModuleOslTexture(const ModuleOslTexture& other)
    : ModuleTextureSpatial(),
      m_shader_filename(other.m_shader_filename),
      m_compiled_path(other.m_compiled_path),
      // Without a handle of its own the copy rebuilds before shading.
      m_status(other.m_status == 0 ? 0 : (other.m_status | STATUS_PARAMETERS_DIRTY)),
      m_access(std::make_unique<AccessData>())
{
}

ModuleOslTexture& ModuleOslTexture::operator=(const ModuleOslTexture& other)
{
    // Without this test, assigning a module to itself would throw away its handle and force a
    // rebuild.
    if (this == &other) return *this;
    release_handle();
    clear_access_data();
    m_shader_filename = other.m_shader_filename;
    m_compiled_path = other.m_compiled_path;
    m_status = other.m_status == 0 ? 0 : (other.m_status | STATUS_PARAMETERS_DIRTY);
    return *this;
}

ModuleOslTexture::~ModuleOslTexture()
{
    release_handle();
    clear_access_data();
}

// Called before the handle or the evaluators go, because evaluate uses both without a lock.
// Without an application it does nothing.
void ModuleOslTexture::stop_evaluation() const
{
    if (OfApp* app = get_application()) app->stop_evaluation(true);
}

// Can be called repeatedly: the pointer is cleared after the release, so the destructor does not
// release it again.
void ModuleOslTexture::release_handle()
{
    if (m_handle) osl_release_exec_handle(m_handle);
    m_handle = nullptr;
}

// Accessors and evaluators go together, since each accessor holds the address of an evaluator.
// Emptying only the evaluators would leave those addresses dangling.
void ModuleOslTexture::clear_access_data()
{
    m_access->accessors.reset();
    m_access->evaluators.remove_all();
}

// Null means that the input is not dynamic or is unknown. The pointer is good only until the
// accessors are next cleared.
const OSLAttributeAccessor* ModuleOslTexture::get_accessor(const CoreString& name) const
{
    return m_access->accessors ? m_access->accessors->find(name) : nullptr;
}

bool ModuleOslTexture::compile_shader(const CoreString& filename, const bool& keep_matching,
                                      CoreVector<CoreString> include_paths)
{
    stop_evaluation();
    // Zero from the start, so that each failure return below leaves a module that refuses to
    // evaluate. The status is set again only once both compilation and scan have succeeded.
    m_status = 0;
    release_handle();
    m_shader_filename = filename;
    m_compiled_path = "";
    clear_access_data();

    OfApp* app = get_application();
    OfObject* object = get_object();
    CoreString folder;
    // The application's folder is private to this process; the bridge
    // creates each compiled file in it exclusively.
    if (!app || !object || !app->request_temp_sub_folder(CoreString("osl"), folder)) {
        CORE_LOG_ERROR("Unable to create a temp folder for OSL shader compilation.\n");
        return false;
    }
    // The compiler gets the folder as a prefix, so it must end in a slash.
    if (folder.is_empty() || folder[folder.get_length() - 1] != '/') folder += "/";
    OfObjectFactory& factory = app->get_factory();
    const CoreString program_folder = OfExpression::compute_path(CoreString("$ORVANTA_BIN_DIR/"), factory);
    for (unsigned int i = 0; i < include_paths.get_count(); ++i) {
        CoreString& path = include_paths[i];
        if (path.is_empty()) continue;
        CoreString resolved = OfExpression::compute_path(path, factory);
        // A path that is still relative after expansion is taken from the program folder, starting
        // again from the unexpanded text: with program folder "/app/bin/", "inc" becomes
        // "/app/bin/inc". The vector was passed by value, so the caller's list stays as it was.
        if (SysFilesystem::is_relative(resolved)) resolved = OfExpression::compute_path(program_folder + path, factory);
        path = resolved;
    }
    if (!osl_compile_shader(folder, m_shader_filename, program_folder + "osl/stdosl.h", include_paths,
                            m_compiled_path)) {
        m_compiled_path = "";
        CORE_LOG_ERROR("OSL shader compilation failed for : " << m_shader_filename << "\n");
        return false;
    }
    if (update_osl_shader_params(m_compiled_path, keep_matching, *object)) {
        // Here the built bit means compiled and scanned; no handle exists yet. The dirty bit makes
        // the next pre_evaluate create it.
        m_status = STATUS_HANDLE_BUILT | STATUS_PARAMETERS_DIRTY;
        return true;
    }
    m_compiled_path = "";
    CORE_LOG_ERROR("OSL shader parameters scan failed for : " << m_shader_filename);
    return false;
}

bool ModuleOslTexture::update_osl_shader_params(const CoreString& oso_path, const bool& keep_matching,
                                                OfObject& object)
{
    // An instance takes its attributes from its source, so nothing is scanned or created here. The
    // source must hold a compiled module of this class; then only an output choice localized on
    // the instance may need repair.
    if (object.is_instance()) {
        OfObject* source = object.get_source();
        ModuleObject* module = source ? source->get_module() : nullptr;
        if (!module || !module->is_kindof(ModuleOslTexture::class_info())) return false;
        if ((static_cast<ModuleOslTexture*>(module)->get_status() & STATUS_HANDLE_BUILT) == 0) return false;
        OfAttr* local = object.attribute_exists(s_output_name);
        OfAttr* shared = source->attribute_exists(s_output_name);
        if (local && local->is_local() && shared) {
            local->set_hidden(shared->is_hidden());
            // Copied before the attribute is unlocalized, so that the warning can still name the
            // choice that was lost.
            const CoreString value = local->get_string();
            // -1 means the source's shader no longer offers this output; dropping the local value
            // lets the instance follow the source again.
            if (shared->get_preset_index(value) == -1) {
                local->localize(false, nullptr);
                CORE_LOG_WARNING("The OSL instance '" << object.get_full_name() << "' localized output '" << value
                                                      << "' is no longer available and has been unlocalized.\n");
            }
        }
        return true;
    }

    CoreHashTable<CoreString, OSLShaderParamDesc> parameters;
    CoreHashTable<CoreString, OSLShaderMetadata> metadata;
    // Scanned before any attribute is touched, so a failed scan leaves the object's attributes as
    // they were. From asleep on, each return path must wake the object.
    const bool scanned = osl_scan_params(oso_path, parameters, metadata);
    object.asleep();
    if (!scanned) {
        object.awake(true);
        return false;
    }

    if (OfAttr* type = add_information(object, "OSL_shader_type", "Open Shading Language shader type")) {
        const OSLShaderMetadata* meta = find_metadata(metadata, "shader_type");
        if (meta && meta->values.get_count() > 0) type->set_string(meta->values[0].get_string());
    }
    if (OfAttr* name = add_information(object, "OSL_shader_name", "Open Shading Language shader name")) {
        const OSLShaderMetadata* meta = find_metadata(metadata, "shader_name");
        if (meta && meta->values.get_count() > 0) name->set_string(meta->values[0].get_string());
    }

    // Starts as the list of all present inputs. Those that match the new shader are taken out in
    // the loop below, and whatever remains is removed.
    CoreVector<OfAttr*> stale = object.get_group_attributes(s_input_group);
    CoreString previous_output;
    unsigned int preset_count = 0;
    bool found = false;
    OfAttr* output = object.attribute_exists(s_output_name);
    if (output) {
        // Without keep_matching the choice is not remembered, but the old
        // shader's outputs still go: left in place, preset 0 (selected
        // below) could name an output the new shader does not have.
        if (keep_matching) previous_output = output->get_string();
        output->remove_all_presets();
    } else {
        output = object.add_attribute(s_output_name, OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE,
                                      OfAttr::VISUAL_HINT_DEFAULT, CoreString("output"));
        if (output) {
            output->enable_expression(false);
            object.get_class().set_attr_doc(s_output_name,
                                            CoreString("Select shader output to fill texture RGB color."));
        }
    }

    // Creation waits until the stale attributes are gone. Names are kept rather than descriptions,
    // which are looked up again later.
    CoreVector<CoreString> to_create;
    for (auto it = parameters.begin(); it != parameters.end(); ++it) {
        const OSLShaderParamDesc& desc = it.get_value();
        if (!desc.is_output && is_own_name(desc.name)) {
            CORE_LOG_WARNING("OSL parameter '" << desc.name << "' of " << oso_path
                                               << " is not made an attribute: its name \"" << s_prefix << desc.name
                                               << "\" is the texture's own; the shader keeps its default.\n");
            continue;
        }
        OfAttr* attr = object.attribute_exists(s_prefix + desc.name);
        // A matching attribute survives with the user's value; only its range, semantic and
        // documentation are renewed. Outputs never match, so they go on to the next branch.
        if (keep_matching && attr && param_matching(desc, *attr)) {
            for (unsigned int i = 0; i < stale.get_count(); ++i) {
                if (stale[i] != attr) continue;
                // Removal by moving the last entry into the gap: taking a out of {a, b, c} leaves
                // {c, b}. Order does not matter here.
                stale[i] = stale[stale.get_count() - 1];
                stale.set_count(stale.get_count() - 1);
                break;
            }
            set_ranges(*attr, desc);
            set_semantic(*attr, desc.semantic);
            set_doc(object, *attr, desc);
        } else if (desc.is_output) {
            // Only numeric outputs of at most three values can fill the colour. Others are passed
            // over without becoming a preset or an attribute.
            if ((desc.type == OfAttr::TYPE_LONG || desc.type == OfAttr::TYPE_DOUBLE) && is_usable_output(desc) &&
                output) {
                output->add_preset(desc.name, desc.name, nullptr);
                ++preset_count;
                // Remembers that the earlier choice still exists, so that the first preset does
                // not replace it at the end.
                if (desc.name == previous_output) found = true;
            }
        } else {
            to_create.add(desc.name);
        }
    }

    // By name: removing one attribute may move the others.
    CoreVector<CoreString> stale_names;
    for (const OfAttr* attr : stale) stale_names.add(attr->get_name());
    for (const CoreString& name : stale_names) object.remove_attribute(name);
    // Looked up again: nothing below writes through a pointer the changes
    // above may have left behind.
    output = object.attribute_exists(s_output_name);

    for (const CoreString& name : to_create) {
        const OSLShaderParamDesc* desc = parameters.find(name);
        if (!desc) continue;
        const CoreString attr_name = s_prefix + name;
        // A retyped input: the old attribute goes before the new one is made.
        if (object.attribute_exists(attr_name)) object.remove_attribute(attr_name);
        OfAttr* attr = object.add_attribute(attr_name, static_cast<OfAttr::Type>(desc->type),
                                            static_cast<OfAttr::Container>(desc->container),
                                            static_cast<OfAttr::VisualHint>(desc->visual_hint), s_input_group);
        if (!attr) continue;
        attr->enable_expression(false);
        // The count is set before the defaults, which are written by index.
        attr->set_value_count(desc->value_count, nullptr);
        attr->set_flags(static_cast<int>(desc->flags));
        set_ranges(*attr, *desc);
        set_semantic(*attr, desc->semantic);
        set_doc(object, *attr, *desc);
        // The shader's defaults are written only to newly made attributes. For text only the first
        // value is used.
        const unsigned int count = desc->values.get_count();
        if (desc->type == OfAttr::TYPE_LONG) {
            for (unsigned int i = 0; i < count; ++i)
                attr->set_long(static_cast<int32_t>(desc->values[i].to_long_long()), i);
        } else if (desc->type == OfAttr::TYPE_DOUBLE) {
            for (unsigned int i = 0; i < count; ++i) attr->set_double(desc->values[i].to_double(), i);
        } else if (desc->type == OfAttr::TYPE_STRING && count > 0) {
            attr->set_string(desc->values[0].get_string());
        }
    }

    output = object.attribute_exists(s_output_name);
    // At least one usable output is required. A choice that is still offered stays; otherwise the
    // first preset is selected.
    if (preset_count > 0 && output) {
        output->set_hidden(false);
        if (!found) output->set_string(output->get_preset_value(0u));
        object.awake(true);
        return true;
    }
    CORE_LOG_ERROR("No valid OSL output parameter for: " << oso_path << "\n");
    // By now the inputs have already been changed to suit the new shader. The choice is hidden
    // because it has nothing to offer, and compile_shader leaves the status at zero.
    if (output) output->set_hidden(true);
    object.awake(true);
    return false;
}

// Decides whether an existing attribute can stand for a parameter of the new shader. Name, ranges
// and default are not compared. An input changed from integer to floating point fails on its type
// and is made anew with the shader's default.
bool ModuleOslTexture::param_matching(const OSLShaderParamDesc& description, const OfAttr& attribute)
{
    return attribute.get_container() == description.container &&
           (attribute.get_flags() & s_matching_flags) == (static_cast<int>(description.flags) & s_matching_flags) &&
           attribute.get_value_count(true) == description.value_count && attribute.get_type() == description.type &&
           !description.is_output && attribute.get_visual_hint() == description.visual_hint;
}

// Keeps the built bit, so the next pre_evaluate makes a new handle from the file already compiled.
// Needed when a non-dynamic input or the output choice changes, since those values reach the
// shader only when the handle is made.
void ModuleOslTexture::dirty_parameters()
{
    stop_evaluation();
    m_status |= STATUS_PARAMETERS_DIRTY;
    release_handle();
    clear_access_data();
}

bool ModuleOslTexture::pre_evaluate(const CtxEval&)
{
    if (m_status == 0) return false;
    if ((m_status & STATUS_PARAMETERS_DIRTY) == 0) {
        // With a clean status the handle stays, and only the evaluators of dynamic inputs are
        // brought up to date.
        for (OfAttrDynEvaluator& evaluator : m_access->evaluators) evaluator.resync_attribute();
        return true;
    }
    OfObject* object = get_object();
    if (!object) return false;
    const CoreVector<OfAttr*> inputs = object->get_group_attributes(s_input_group);
    m_access->evaluators.remove_all();
    // The accessors store addresses of elements in this vector, so it must not grow in the loop
    // below. One slot per input is enough, as each input adds at most one evaluator.
    m_access->evaluators.reserve(inputs.get_count());
    CoreVector<OSLShaderParam> parameters;
    for (OfAttr* attr : inputs) {
        OSLShaderParam param;
        const CoreString& name = attr->get_name();
        // Back to the name the shader knows: "OSL_scale" becomes "scale".
        param.name = name.get_length() > s_prefix.get_length()
                         ? name.sub_string(s_prefix.get_length())
                         : CoreString();
        param.value_count = attr->get_value_count(true);
        param.type = attr->get_type();
        const ParserEntry* semantic = attr->get_settings(s_semantic_key);
        param.semantic = semantic ? semantic->get_int(0) : 0;
        // Values are gathered for dynamic inputs too. An attribute of any other type passes on its
        // count and type but no values.
        for (unsigned int i = 0; i < param.value_count; ++i) {
            switch (param.type) {
                case OfAttr::TYPE_LONG: param.values.add(CoreVariant(static_cast<int>(attr->get_long(i)))); break;
                case OfAttr::TYPE_DOUBLE: param.values.add(CoreVariant(attr->get_double(i))); break;
                case OfAttr::TYPE_STRING:
                case OfAttr::TYPE_FILE: param.values.add(CoreVariant(attr->get_string(i))); break;
                default: break;
            }
        }
        // An input driven by a texture or a shading variable differs from sample to sample, so the
        // running shader fetches it through the accessor registered here.
        param.dynamic = attr->is_textured(true) || attr->is_shading_variable_activated();
        if (param.dynamic) {
            m_access->evaluators.add(OfAttrDynEvaluator());
            OfAttrDynEvaluator& evaluator = m_access->evaluators[m_access->evaluators.get_count() - 1];
            evaluator.set_attribute(attr);
            // Made on first need. A shader without dynamic inputs has no table, and evaluate
            // passes null.
            if (!m_access->accessors)
                m_access->accessors = std::make_unique<CoreHashTable<CoreString, OSLAttributeAccessor>>();
            OSLAttributeAccessor accessor;
            accessor.data = &evaluator;
            accessor.callback = &ModuleOslTexture::attrib_access_callback;
            m_access->accessors->set(param.name, accessor);
        }
        parameters.add(param);
    }
    const OfAttr* output = object->attribute_exists(s_output_name);
    if (!output) return false;
    CoreVector<CoreString> outputs;
    // Just one output is requested, and evaluate counts on getting exactly one back.
    outputs.add(output->get_string());
    // Overwriting the pointer loses no handle: compile_shader, dirty_parameters and assignment
    // release the old one whenever they set the dirty bit.
    m_handle = osl_get_exec_handle(m_compiled_path, parameters, outputs);
    // A shader that did not load stays dirty, so the next evaluation asks
    // again rather than shading with nothing for good.
    m_status = m_handle ? STATUS_HANDLE_BUILT : (STATUS_HANDLE_BUILT | STATUS_PARAMETERS_DIRTY);
    return m_handle != nullptr;
}

// Runs the shader for one sample. Inputs go into the caller's per-thread record, so threads
// sharing this module must each bring their own. The colour is written only on success; each false
// return leaves it unchanged.
bool ModuleOslTexture::evaluate(const CtxEval& eval, const TextureOutput& output, CtxShader& shader,
                                CtxFragment& fragment, const CtxVolume& volume, const CtxMotionBlur&,
                                const CtxGas& gas, const RUzuzRay::Type& ray_type, void* exec,
                                OSLShaderThreadData* thread_data, RUzuzVec3<float>& colour)
{
    if ((m_status & STATUS_HANDLE_BUILT) == 0 || !m_handle || !thread_data) return false;
    const GeometryIntersection* intersection = fragment.get_intersection();
    if (!intersection) return false;
    OSLShaderInputs& in = thread_data->inputs;
    in.trace_ray_type = ray_type;
    in.trace_gas = &gas;

    const CtxSample& sample = fragment.get_shading_sample(eval);
    const GeometrySample& world = sample.get_fragment_sample();
    const GeometryDifferential& differentials = intersection->get_differentials(eval);
    const RUzuzVec3<float> zero(0.0f, 0.0f, 0.0f);

    in.P = to_float(world.get_geometric_position());
    // An area this large counts as no usable footprint, so the position derivatives become zero
    // instead of huge values.
    if (differentials.position.area >= 1e308) {
        in.dPdx = zero;
        in.dPdy = zero;
    } else {
        in.dPdx = to_float(differentials.position.dpdx);
        in.dPdy = to_float(differentials.position.dpdy);
    }
    const RUzuzRay* ray = intersection->get_ray();
    if (ray) {
        // The depth derivative spans the whole volume segment: from 2 to 5 it is three times the
        // ray direction.
        const double depth = volume.get_shading_end() - volume.get_shading_begin();
        in.dPdz = to_float(ray->get_direction() * depth);
    } else {
        in.dPdz = zero;
    }
    if (ray && ray->has_differentials()) {
        in.I = to_float(ray->get_direction());
        in.dIdx = to_float(ray->get_differentials().rx_direction);
        in.dIdy = to_float(ray->get_differentials().ry_direction);
    } else {
        in.I = in.dIdx = in.dIdy = zero;
    }
    in.N = to_float(sample.get_normal());
    in.Ng = to_float(sample.get_geometric_normal());
    // The texture's coordinates are centred on zero while the shader gets them shifted by a half:
    // -0.5 becomes 0 and 0 becomes 0.5.
    in.u = static_cast<float>(output.m_uv[0] + 0.5);
    in.v = static_cast<float>(output.m_uv[1] + 0.5);
    in.dudx = static_cast<float>(output.m_duv_dx[0]);
    in.dvdx = static_cast<float>(output.m_duv_dx[1]);
    in.dudy = static_cast<float>(output.m_duv_dy[0]);
    in.dvdy = static_cast<float>(output.m_duv_dy[1]);
    const RUzuzVec3<double>& ds = world.get_geometric_dpdu();
    const RUzuzVec3<double>& dt = world.get_geometric_dpdv();
    const double du_ds = output.m_duv_ds[0], dv_ds = output.m_duv_ds[1];
    const double du_dt = output.m_duv_dt[0], dv_dt = output.m_duv_dt[1];
    // The geometry gives derivatives along its own s and t, while the shader wants them along the
    // texture's u and v. This inverts the 2x2 matrix of du and dv over ds and dt. With u = 2s and
    // v = 2t the determinant is 4, and dPdu = ds * 2 / 4, half of ds.
    const double det = du_ds * dv_dt - dv_ds * du_dt;
    if (std::fabs(det) > 1e-8) {
        in.dPdu = to_float((ds * dv_dt - dt * dv_ds) / det);
        in.dPdv = to_float((dt * du_ds - ds * du_dt) / det);
    } else {
        // The mapping is flat or nearly so and cannot be inverted; the geometry's own derivatives
        // are used rather than dividing by almost zero.
        in.dPdu = to_float(ds);
        in.dPdv = to_float(dt);
    }
    in.time = static_cast<float>(shader.m_time_base);
    OfApp* app = get_application();
    in.dtime = app ? static_cast<float>(app->get_factory().get_time().get_spf()) : 0.0f;
    const double time_delta = intersection->get_time_delta();
    // Velocity is the position change divided by the time step: a move of 0.5 in 0.25 gives 2. A
    // zero step means no motion and would otherwise divide by zero.
    in.dPdtime = time_delta != 0.0
                     ? to_float((world.get_geometric_position_dt() - world.get_geometric_position()) / time_delta)
                     : zero;
    in.Ps = in.dPsdx = in.dPsdy = zero;

    // The shader context holds no camera item here: "camera" is the identity.
    static const RUzuzMatrix4x4<double> s_identity;
    // These are borrowed pointers to this call's arguments and to module state. They stay in the
    // record after the return and must not be used until the next call sets them again.
    in.state.eval = &eval;
    in.state.shader = &shader;
    in.state.object = get_object();
    in.state.camera_matrix = &s_identity;
    in.state.accessors = m_access->accessors.get();
    // Object and shader space use the same matrix, so the shader sees no difference between them.
    in.object2common = &intersection->get_world_matrix();
    in.shader2common = &intersection->get_world_matrix();
    const GeometryObject* geometry = intersection->get_deformed_geometry();
    in.surfacearea = geometry ? static_cast<float>(geometry->estimate_area(eval, intersection->get_world_matrix()))
                              : 0.0f;
    in.raytype = ray ? static_cast<int32_t>(ray->get_type()) : 8;
    in.flip_handedness = 0;
    in.backfacing = sample.is_facing() ? 0 : 1;

    CoreVector<OSLShaderParam> outputs;
    if (!osl_execute_shader(in, m_handle, thread_data->thread_data, exec, outputs)) return false;
    if (outputs.get_count() != 1) return false;
    const OSLShaderParam& result = outputs[0];
    // Checked before the three values are indexed; any other type or size is refused instead of
    // being converted.
    if (result.type != OfAttr::TYPE_DOUBLE || result.value_count != 3 || result.values.get_count() < 3) return false;
    colour = RUzuzVec3<float>(static_cast<float>(result.values[0].to_double()),
                              static_cast<float>(result.values[1].to_double()),
                              static_cast<float>(result.values[2].to_double()));
    return true;
}

// Called by the running shader for a dynamic input. The user pointer is the evaluator that
// pre_evaluate registered, and the state is the one evaluate filled for the current sample. False
// means that no value was supplied.
bool ModuleOslTexture::attrib_access_callback(void* user, OSLShaderInputState* state, RUzuzVec4<float>& value)
{
    const OfAttrDynEvaluator* evaluator = static_cast<const OfAttrDynEvaluator*>(user);
    if (!evaluator || !state || !state->eval || !state->shader) return false;
    float rgba[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    evaluator->evaluate_rgba(*state->eval, *state->shader, rgba);
    value = RUzuzVec4<float>(rgba[0], rgba[1], rgba[2], rgba[3]);
    return true;
}

OSLShaderThreadData* ModuleOslTexture::thread_data_create()
{
    // The caller owns the record until thread_data_destroy.
    std::unique_ptr<OSLShaderThreadData> data = std::make_unique<OSLShaderThreadData>();
    data->thread_data = osl_thread_data_create();
    return data.release();
}

void ModuleOslTexture::thread_data_destroy(OSLShaderThreadData* data)
{
    if (!data) return;
    // Takes ownership back, so the record itself is freed at the end of the scope, after the
    // bridge's data inside it has been destroyed.
    std::unique_ptr<OSLShaderThreadData> owned(data);
    osl_thread_data_destroy(owned->thread_data);
}

// Makes the pointer that evaluate takes as exec. It is separate from the thread data and must be
// given back through thread_exec_destroy.
void* ModuleOslTexture::thread_exec_create() { return osl_thread_exec_create(); }

void ModuleOslTexture::thread_exec_destroy(void* exec) { osl_thread_exec_destroy(exec); }
