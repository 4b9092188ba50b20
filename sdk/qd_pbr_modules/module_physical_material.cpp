/*
 * Connects a physical material object to its class's callbacks and keeps the state such materials
 * share. configure and the two deferred-shading methods look up the class's table, check that the
 * member and the object are there, and hand the work over. configure also counts nesting per
 * thread, because a callback may configure further materials. The strength is a cached copy of an
 * object attribute, refreshed at binding, after a load and on a change. Subsurface group names
 * live in one registry for the process, behind a mutex.
 */
#include "qd_pbr_modules/module_physical_material.h"

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "qd_base/core_log.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"

CORE_IMPLEMENT_CLASS(ModulePhysicalMaterial, ModuleMaterial)

const uint64_t ModulePhysicalMaterial::s_deferred_flag = ModuleMaterial::reserve_flag();
const uint64_t ModulePhysicalMaterial::s_black_hole_flag = ModuleMaterial::reserve_flag();

// The position is the layer's index. From index 3 to 35 the layers come in threes (total, direct,
// indirect): pbr_glossy is 12, its direct part 13 and its indirect part 14. A new layer needs
// s_aov_count raised with it, and a count larger than the list leaves null pointers at the end.
const char* const ModulePhysicalMaterial::s_aov_names[s_aov_count] = {
    "pbr_emission",
    "pbr_direct",
    "pbr_indirect",
    "pbr_diffuse",
    "pbr_diffuse_direct",
    "pbr_diffuse_indirect",
    "pbr_diffuse_reflection",
    "pbr_diffuse_reflection_direct",
    "pbr_diffuse_reflection_indirect",
    "pbr_diffuse_transmission",
    "pbr_diffuse_transmission_direct",
    "pbr_diffuse_transmission_indirect",
    "pbr_glossy",
    "pbr_glossy_direct",
    "pbr_glossy_indirect",
    "pbr_glossy_reflection",
    "pbr_glossy_reflection_direct",
    "pbr_glossy_reflection_indirect",
    "pbr_glossy_transmission",
    "pbr_glossy_transmission_direct",
    "pbr_glossy_transmission_indirect",
    "pbr_specular",
    "pbr_specular_direct",
    "pbr_specular_indirect",
    "pbr_specular_reflection",
    "pbr_specular_reflection_direct",
    "pbr_specular_reflection_indirect",
    "pbr_specular_transmission",
    "pbr_specular_transmission_direct",
    "pbr_specular_transmission_indirect",
    "pbr_subsurface",
    "pbr_subsurface_direct",
    "pbr_subsurface_indirect",
    "pbr_volume",
    "pbr_volume_direct",
    "pbr_volume_indirect",
    "pbr_albedo",
    "pbr_diffuse_albedo",
    "pbr_reflection_albedo",
    "pbr_transmission_albedo",
    "pbr_shading_normal",
    "pbr_opacity",
    "pbr_transmission_opacity",
    "pbr_sample_count",
    "pbr_background",
};

// Entry i describes s_aov_names[i]. The compiler does not check the pairing, so both lists have to
// change together.
const char* const ModulePhysicalMaterial::s_aov_descs[s_aov_count] = {
    "Light emitted by the surface",
    "All light arriving straight from the lights",
    "All light arriving after bouncing off other surfaces",
    "Diffuse contribution (diffuse reflection + diffuse transmission)",
    "Diffuse contribution of direct light",
    "Diffuse contribution of indirect light",
    "Diffuse reflection contribution",
    "Diffuse reflection of direct light",
    "Diffuse reflection of indirect light",
    "Diffuse transmission contribution",
    "Diffuse transmission of direct light",
    "Diffuse transmission of indirect light",
    "Glossy contribution (glossy reflection + glossy transmission)",
    "Glossy contribution of direct light",
    "Glossy contribution of indirect light",
    "Glossy reflection contribution",
    "Glossy reflection of direct light",
    "Glossy reflection of indirect light",
    "Glossy transmission contribution",
    "Glossy transmission of direct light",
    "Glossy transmission of indirect light",
    "Specular contribution (specular reflection + specular transmission)",
    "Specular contribution of direct light",
    "Specular contribution of indirect light",
    "Specular reflection contribution",
    "Specular reflection of direct light",
    "Specular reflection of indirect light",
    "Specular transmission contribution",
    "Specular transmission of direct light",
    "Specular transmission of indirect light",
    "Subsurface contribution",
    "Subsurface contribution of direct light",
    "Subsurface contribution of indirect light",
    "Volume contribution",
    "Volume contribution of direct light",
    "Volume contribution of indirect light",
    "Albedo of every lobe of the material",
    "Albedo of the diffuse lobes",
    "Albedo of the reflection lobes",
    "Albedo of the transmission lobes",
    "Shading normal in world space",
    "Opacity of the material",
    "Opacity the material's transmission leaves",
    "Number of material samples taken",
    "What is seen through the material",
};

namespace {

// One count for the thread, not one per material: A configuring B configuring A stands at 3, so a
// loop through several objects is stopped like a direct one.
thread_local unsigned int t_nesting = 0;

// Gives the depth back on a return and on an exception alike. A copy would count down twice for
// one count up, hence no copying.
struct NestingLevel {
    NestingLevel() { ++t_nesting; }
    ~NestingLevel() { --t_nesting; }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;
};

// names[id] is the name that ids maps to id. Both grow together under the mutex and nothing is
// removed, so an id stays valid.
struct SssGroups {
    std::mutex mutex;
    std::unordered_map<std::string, uint32_t> ids;
    std::vector<CoreString> names;
};

// Built at first use, once even when several threads arrive together, so a registration during
// static initialisation finds it ready.
SssGroups& get_sss_groups()
{
    static SssGroups s_groups;
    return s_groups;
}

} // namespace

ModulePhysicalMaterial::ModulePhysicalMaterial() { set_physical_material(true); }

namespace {
const CoreString& strength_name()
{
    static const CoreString s_name("multiple_scattering_strength");
    return s_name;
}
} // namespace

void ModulePhysicalMaterial::read_energy_normalisation_strength(const OfObject& object)
{
    const OfAttr* strength = object.attribute_exists(strength_name());
    // Without the attribute the strength keeps its present value.
    if (!strength) return;
    const double v = strength->get_double(0);
    // NaN fails v > 0.0 and so becomes 0; 1.7 gives 1, -0.2 gives 0 and 0.4 stays.
    m_energy_normalisation_strength = v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0;
}

void ModulePhysicalMaterial::module_constructor(OfObject& object)
{
    ModuleMaterial::module_constructor(object);
    read_energy_normalisation_strength(object);
}

void ModulePhysicalMaterial::on_attribute_change(const OfAttr& attr, int& dirtiness, const int& flags)
{
    ModuleMaterial::on_attribute_change(attr, dirtiness, flags);
    if (attr.get_name() == strength_name())
        if (const OfObject* object = get_object()) read_energy_normalisation_strength(*object);
}

void ModulePhysicalMaterial::on_deserialize(const CoreVersion& version, const ParserGroup& group,
                                            const OfSerialOptions& options)
{
    ModuleMaterial::on_deserialize(version, group, options);
    if (const OfObject* object = get_object()) read_energy_normalisation_strength(*object);
}

void ModulePhysicalMaterial::configure(const CtxEval& eval, CtxShader& shader, const PbrRecursionData& recursion,
                                       PbrMaterialConfig& config) const
{
    const ModulePhysicalMaterialCallbacks* table = get_callbacks<ModulePhysicalMaterialCallbacks>();
    OfObject* object = get_object();
    if (!table || !table->configure || !object) return;
    // Tested before this call is counted: depths 0 to 31 go on and the call arriving at depth 32
    // returns.
    if (t_nesting >= s_max_nesting) {
        // The exchange lets one thread win when several get here together, and the flag is never
        // cleared afterwards.
        if (!m_nesting_reported.exchange(true) && CoreLogHandler::s_main_log_handler.get_level() >= 1)
            CoreLogHandler::s_main_log_handler.log(
                1, CoreLogStream() << "ModulePhysicalMaterial.configure: the material '" << object->get_full_name()
                                   << "' nests more than " << s_max_nesting
                                   << " materials deep (does it refer to itself?); the deeper ones add nothing.\n");
        return;
    }
    // Has to live across the callback, since the configure calls nested in it read the count.
    NestingLevel level;
    table->configure(*object, eval, shader, recursion, config);
}

// When no callback runs, data, extinction and second keep what the caller put in them.
void ModulePhysicalMaterial::get_deferred_shading_data(const CtxEval& eval, CtxShader& shader,
                                                       GeometryDeferredShadingData* data,
                                                       RUzuzVec3<float>& extinction, RUzuzVec3<float>& second) const
{
    const ModulePhysicalMaterialCallbacks* table = get_callbacks<ModulePhysicalMaterialCallbacks>();
    OfObject* object = get_object();
    if (table && table->get_deferred_shading_data && object)
        table->get_deferred_shading_data(*object, eval, shader, data, extinction, second);
}

void ModulePhysicalMaterial::pre_deferred_shading_group(const CtxEval& eval, CtxShader& shader,
                                                        GeometryDeferredShadingGroup& group) const
{
    const ModulePhysicalMaterialCallbacks* table = get_callbacks<ModulePhysicalMaterialCallbacks>();
    OfObject* object = get_object();
    if (table && table->pre_deferred_shading_group && object)
        table->pre_deferred_shading_group(*object, eval, shader, group);
}

uint32_t ModulePhysicalMaterial::register_sss_group(const CoreString& name)
{
    SssGroups& groups = get_sss_groups();
    // Copied before the lock is taken, which keeps this allocation out of the locked part.
    std::string key(name.get_data(), name.get_length());
    std::lock_guard<std::mutex> lock(groups.mutex);
    const auto found = groups.ids.find(key);
    if (found != groups.ids.end()) return found->second;
    // The count before adding is the new index: with two names stored, the next id is 2.
    const uint32_t id = static_cast<uint32_t>(groups.names.size());
    groups.ids.emplace(std::move(key), id);
    groups.names.push_back(name);
    return id;
}

void ModulePhysicalMaterial::get_global_sss_group_names(CoreVector<CoreString>& names)
{
    SssGroups& groups = get_sss_groups();
    // Held for the whole copy, so the registry cannot grow halfway through the loop.
    std::lock_guard<std::mutex> lock(groups.mutex);
    names.remove_all();
    for (const CoreString& name : groups.names) names.add(name);
}

// Runs on the parent's table with the child's as target. Members are copied whether set or null,
// so a child has to set its own after this call or lose them.
void ModulePhysicalMaterialCallbacks::init_callbacks(OfClassCallbacks& target)
{
    ModuleMaterialCallbacks::init_callbacks(target);
    ModulePhysicalMaterialCallbacks* table = dynamic_cast<ModulePhysicalMaterialCallbacks*>(&target);
    if (!table) return;
    table->pre_integrate = pre_integrate;
    table->configure = configure;
    table->post_integrate = post_integrate;
    table->get_sampling_max_depth = get_sampling_max_depth;
    table->pre_deferred_shading_group = pre_deferred_shading_group;
    table->get_deferred_shading_data = get_deferred_shading_data;
}
