/*
 * Turns a request to illuminate into calls to the functions that the light's class supplies. The
 * public call wraps the caller's evaluation context in a child that names this light, then goes
 * through a function pointer that set_group chooses by the presence of a geometry group. The
 * routes meet in run_path, which stops without an object, replaces the shader's shadow and
 * indirect gas contexts, runs the class pre-step and then calls the class function. Attribute
 * changes keep the cached switches and the group in step with the object. The id is on loan from a
 * manager and has to go back to that manager.
 */
#include "qd_legacy/module_light_legacy.h"

#include <cstring>


#include "qd_evalctx/ctx_shader.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_group.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

// Every descriptor of the legacy bases uses this hook: it deletes through
// the virtual destructor.
void ModuleLightLegacy::___class_destructor__(void* object, const bool& is_array)
{
    if (!object) return;
    if (is_array) delete[] static_cast<ModuleLightLegacy*>(object);
    else delete static_cast<CoreBaseObject*>(object);
}

const CoreClassInfo& ModuleLightLegacy::class_info()
{
    // Made once, at the first call. ModuleLight::class_info() is evaluated as an argument, so the
    // base descriptor exists before this one is created.
    static const CoreClassInfo* s_info = CoreClassInfo::new_class(
        "ModuleLightLegacy", &ModuleLightLegacy::___class_destructor__, &ModuleLight::class_info(), nullptr);
    return *s_info;
}

namespace {

// The order is a contract: read_switches and on_attribute_change pair these names by index with
// their own arrays of member pointers. Index 1 is affect_specular in all three, and reordering one
// alone would cross the switches.
const char* const s_switch_names[4] = {"affect_diffuse", "affect_specular", "affect_backlighting",
                                       "affect_volumetrics"};

bool named(const OfAttr& attr, const char* name) { return std::strcmp(attr.get_name().get_data(), name) == 0; }

const ModuleLightLegacyCallbacks& default_table()
{
    // Built at the first call and shared by the lights for which get_callbacks gives null; its
    // slots are the ones the constructor sets.
    static const ModuleLightLegacyCallbacks s_table;
    return s_table;
}

// The class's table, or the defaults for a module without one.
const ModuleLightLegacyCallbacks& table_of(const ModuleLightLegacy& light)
{
    const ModuleLightLegacyCallbacks* table = light.get_callbacks<ModuleLightLegacyCallbacks>();
    return table ? *table : default_table();
}

// Runs the class pre-step once per evaluation.
void run_pre_illuminate(const ModuleLightLegacy& light, OfObject& object, const CtxEval& ctx, CtxShader& shader)
{
    // A false answer skips the pre-step and pre_evaluate_end as well, so an end is paired with a
    // begin that returned true.
    if (!light.pre_evaluate_begin(ctx)) return;
    table_of(light).pre_illuminate(object, ctx, shader);
    light.pre_evaluate_end(ctx);
}

// Sets the shadow and indirect contexts for the call's duration and puts
// the caller's back on every way out.
class GasSwap {
public:
    // Both current contexts are saved before either is replaced. A null replacement selects the
    // shader's default context for each ray type; otherwise the one replacement serves both types.
    GasSwap(CtxShader& shader, const CtxGas* replacement) : m_shader(shader)
    {
        m_saved[0] = shader.get_gas_ctx(RUzuzRay::TYPE_SHADOW);
        m_saved[1] = shader.get_gas_ctx(RUzuzRay::TYPE_GI);
        shader.set_gas_ctx(RUzuzRay::TYPE_SHADOW,
                           replacement ? *replacement : shader.get_default_gas_ctx(RUzuzRay::TYPE_SHADOW));
        shader.set_gas_ctx(RUzuzRay::TYPE_GI, replacement ? *replacement : shader.get_default_gas_ctx(RUzuzRay::TYPE_GI));
    }
    ~GasSwap()
    {
        m_shader.set_gas_ctx(RUzuzRay::TYPE_SHADOW, m_saved[0]);
        m_shader.set_gas_ctx(RUzuzRay::TYPE_GI, m_saved[1]);
    }
    // A copy would put the saved contexts back a second time when it is destroyed.
    GasSwap(const GasSwap&) = delete;
    GasSwap& operator=(const GasSwap&) = delete;

private:
    CtxShader& m_shader;
    CtxGas m_saved[2];
};

// A module without an object has no class: it illuminates nothing.
bool no_samples(CoreVector<LightSample>& samples)
{
    // Empties the list so that samples left from an earlier call are not taken for this light's.
    samples.set_count(0);
    return false;
}

} // namespace

ModuleLightLegacy::ModuleLightLegacy(const bool& is_emitter)
    : m_is_emitter(is_emitter), m_illuminate_fn(&illuminate_without_group),
      m_illuminate_volume_fn(&illuminate_volume_without_group)
{
}

// The base is default-constructed, so nothing that ModuleLight holds is taken from the source. The
// id is not copied either: take_id asks the source's manager for a new one, and without a manager
// the id stays 0.
ModuleLightLegacy::ModuleLightLegacy(const ModuleLightLegacy& other)
    : ModuleLight(), m_is_directional(other.m_is_directional), m_is_emitter(other.m_is_emitter),
      m_affect_diffuse(other.m_affect_diffuse), m_affect_specular(other.m_affect_specular),
      m_affect_backlighting(other.m_affect_backlighting), m_affect_volumetrics(other.m_affect_volumetrics),
      m_illuminate_fn(other.m_illuminate_fn), m_illuminate_volume_fn(other.m_illuminate_volume_fn),
      m_visible_geometries(other.m_visible_geometries)
{
    take_id(other.m_id_manager);
}

// Assigns the fields of this class but not the base part. A fresh light assigned from one that
// holds an id takes an id from the same manager; a second assignment from another light of that
// manager leaves the id unchanged.
ModuleLightLegacy& ModuleLightLegacy::operator=(const ModuleLightLegacy& other)
{
    if (this == &other) return *this;
    m_is_directional = other.m_is_directional;
    m_is_emitter = other.m_is_emitter;
    m_affect_diffuse = other.m_affect_diffuse;
    m_affect_specular = other.m_affect_specular;
    m_affect_backlighting = other.m_affect_backlighting;
    m_affect_volumetrics = other.m_affect_volumetrics;
    m_illuminate_fn = other.m_illuminate_fn;
    m_illuminate_volume_fn = other.m_illuminate_volume_fn;
    m_visible_geometries = other.m_visible_geometries;
    // An id of the same manager is kept; otherwise it is swapped for one of
    // the source's manager.
    if (m_id_manager != other.m_id_manager || m_object_id.m_id == 0) {
        // The old id has to go back first, because take_id overwrites the field that records which
        // manager it came from.
        give_id_back();
        take_id(other.m_id_manager);
    }
    return *this;
}

ModuleLightLegacy::~ModuleLightLegacy() { give_id_back(); }

// Expects that no id is held, since the manager is overwritten without freeing anything. With a
// null manager the id is left as it was.
void ModuleLightLegacy::take_id(ModuleIdManager* manager)
{
    m_id_manager = manager;
    if (manager) manager->new_id(m_object_id);
}

void ModuleLightLegacy::give_id_back()
{
    if (m_id_manager) m_id_manager->free_id(m_object_id);
    // With the manager cleared, a second call frees nothing, so an id is not given back twice.
    m_id_manager = nullptr;
    m_object_id = OfModuleId();
}

const uint32_t& ModuleLightLegacy::get_object_count() const
{
    // The function returns a reference, so the zero needs storage that outlives the call.
    static const uint32_t s_none = 0;
    OfApp* app = get_application();
    return app ? get_object_count(*app) : s_none;
}

const uint32_t& ModuleLightLegacy::get_object_count(OfApp& app) { return LightLegacyIdManager::get_id_count(app); }

const GeometryObject* ModuleLightLegacy::get_geometry() const
{
    OfObject* object = get_object();
    const ModuleLightLegacyCallbacks& table = table_of(*this);
    // This slot may be null and is tested, unlike the other three, which are called directly.
    return object && table.get_geometry ? table.get_geometry(*object) : nullptr;
}

bool ModuleLightLegacy::illuminate(const CtxEval& ctx, CtxShader& shader, CoreVector<LightSample>& samples,
                                   const bool& a, const bool& b) const
{
    // The class function gets this light from ctx.get_module() because the child names it. The
    // child lives on the stack, so a class must not keep a reference to it after the call.
    const CtxEval child(this, ctx, true);
    return m_illuminate_fn(*this, child, shader, samples, a, b);
}

bool ModuleLightLegacy::get_illuminate_samples(const CtxEval& ctx, CtxShader& shader, CoreVector<LightSample>& samples,
                                               const bool& a, const bool& b) const
{
    return illuminate(ctx, shader, samples, a, b);
}

bool ModuleLightLegacy::illuminate_volume(const CtxEval& ctx, CtxShader& shader, const CtxVolume& volume,
                                          CoreVector<LightSample>& samples) const
{
    const CtxEval child(this, ctx, true);
    return m_illuminate_volume_fn(*this, child, shader, volume, samples);
}

// Runs the pre-step alone, on the caller's own context and with the shader's gas contexts left as
// they are.
void ModuleLightLegacy::pre_illuminate(const CtxEval& ctx, CtxShader& shader) const
{
    OfObject* object = get_object();
    if (object) run_pre_illuminate(*this, *object, ctx, shader);
}

// The qualified call goes straight to ModuleObject and would bypass an override in ModuleLight.
void ModuleLightLegacy::post_evaluate(const CtxEval& ctx) const { ModuleObject::post_evaluate(ctx); }

namespace {

// The four paths: the group's gas context (or the defaults) in place of the
// shadow and indirect ones, the class pre-step, then the class call.
template <class Call>
bool run_path(const ModuleLightLegacy& light, const ModuleGroup* group, const CtxEval& ctx, CtxShader& shader,
              CoreVector<LightSample>& samples, const Call& call)
{
    OfObject* object = light.get_object();
    // Returns before the swap, so the shader is not touched when there is no object.
    if (!object) return no_samples(samples);
    CtxGas gas;
    if (group) group->get_shading_gas_ctx(ctx, shader, gas);
    // The group has filled gas by now, while the shader still had the caller's contexts. The swap
    // lasts until the function returns, so it covers both the pre-step and the class call.
    const GasSwap swap(shader, group ? &gas : nullptr);
    run_pre_illuminate(light, *object, ctx, shader);
    return call(table_of(light), *object);
}

} // namespace

bool ModuleLightLegacy::illuminate_without_group(const ModuleLightLegacy& light, const CtxEval& ctx, CtxShader& shader,
                                                 CoreVector<LightSample>& samples, const bool& a, const bool& b)
{
    return run_path(light, nullptr, ctx, shader, samples, [&](const ModuleLightLegacyCallbacks& table, OfObject& object) {
        return table.illuminate(object, ctx, shader, samples, a, b);
    });
}

bool ModuleLightLegacy::illuminate_with_group(const ModuleLightLegacy& light, const CtxEval& ctx, CtxShader& shader,
                                              CoreVector<LightSample>& samples, const bool& a, const bool& b)
{
    return run_path(light, light.m_visible_geometries, ctx, shader, samples,
                    [&](const ModuleLightLegacyCallbacks& table, OfObject& object) {
                        return table.illuminate(object, ctx, shader, samples, a, b);
                    });
}

bool ModuleLightLegacy::illuminate_volume_without_group(const ModuleLightLegacy& light, const CtxEval& ctx,
                                                        CtxShader& shader, const CtxVolume& volume,
                                                        CoreVector<LightSample>& samples)
{
    return run_path(light, nullptr, ctx, shader, samples, [&](const ModuleLightLegacyCallbacks& table, OfObject& object) {
        return table.illuminate_volume(object, ctx, shader, volume, samples);
    });
}

bool ModuleLightLegacy::illuminate_volume_with_group(const ModuleLightLegacy& light, const CtxEval& ctx,
                                                     CtxShader& shader, const CtxVolume& volume,
                                                     CoreVector<LightSample>& samples)
{
    return run_path(light, light.m_visible_geometries, ctx, shader, samples,
                    [&](const ModuleLightLegacyCallbacks& table, OfObject& object) {
                        return table.illuminate_volume(object, ctx, shader, volume, samples);
                    });
}

void ModuleLightLegacy::read_switches(OfObject& object)
{
    bool* switches[4] = {&m_affect_diffuse, &m_affect_specular, &m_affect_backlighting, &m_affect_volumetrics};
    for (unsigned int i = 0; i < 4; ++i) {
        // A disabled light and an object that lacks the attribute both give false. With the light
        // enabled and the attributes at 1, 0, 1, 1 the members become true, false, true, true.
        const OfAttr* attr = is_enabled() ? object.attribute_exists(CoreString(s_switch_names[i])) : nullptr;
        *switches[i] = attr && attr->get_bool(0, OfAttr::VALUE_PAGE_LIVE);
    }
}

void ModuleLightLegacy::set_group(ModuleGroup* group)
{
    // The pointer and the two functions change together, so the chosen route fits the group. The
    // group is not owned: nothing in this class deletes it.
    m_visible_geometries = group;
    m_illuminate_fn = group ? &illuminate_with_group : &illuminate_without_group;
    m_illuminate_volume_fn = group ? &illuminate_volume_with_group : &illuminate_volume_without_group;
}

void ModuleLightLegacy::module_constructor(OfObject& object)
{
    // An id that is already held must be returned here, or take_id would overwrite it and the
    // manager would count it for good.
    give_id_back();
    take_id(&LightLegacyIdManager::get_id_manager(object.get_factory().get_application()));
    ModuleLight::module_constructor(object);
    read_switches(object);
}

void ModuleLightLegacy::on_attribute_change(const OfAttr& attr, int& dirtiness, const int& flags)
{
    // The base goes first, so that is_enabled() already tells the new state when a change of
    // "enable" is handled below.
    ModuleLight::on_attribute_change(attr, dirtiness, flags);
    if (named(attr, "geometry_group")) {
        OfObject* group = attr.get_group(0, OfAttr::VALUE_PAGE_LIVE, true);
        // A cleared reference and an object whose module is of another type both end as null,
        // which sends the light back to the default contexts.
        set_group(group ? dynamic_cast<ModuleGroup*>(group->get_module()) : nullptr);
        return;
    }
    if (named(attr, "enable")) {
        OfObject* object = get_object();
        // Enabling affects the four switches at once: off makes them false, on brings back the
        // values stored in the attributes.
        if (object) read_switches(*object);
        return;
    }
    bool* switches[4] = {&m_affect_diffuse, &m_affect_specular, &m_affect_backlighting, &m_affect_volumetrics};
    for (unsigned int i = 0; i < 4; ++i)
        if (named(attr, s_switch_names[i])) *switches[i] = attr.get_bool(0, OfAttr::VALUE_PAGE_LIVE) && is_enabled();
}

// get_geometry stays null from its member initialiser. The other slots start with callable
// functions, and a class that replaces one must supply a function, because the callers do not test
// for null.
ModuleLightLegacyCallbacks::ModuleLightLegacyCallbacks()
    : pre_illuminate(&default_pre_illuminate), illuminate(&default_illuminate),
      illuminate_volume(&default_illuminate_volume)
{
}

void ModuleLightLegacyCallbacks::init_callbacks(OfClassCallbacks& table)
{
    ModuleSceneItemCallbacks::init_callbacks(table);
    copy_light_slots(table);
}

void ModuleLightLegacyCallbacks::copy_light_slots(OfClassCallbacks& table) const
{
    ModuleLightLegacyCallbacks* target = dynamic_cast<ModuleLightLegacyCallbacks*>(&table);
    // A table of another type has no light slots and keeps what the base call gave it.
    if (!target) return;
    target->pre_illuminate = pre_illuminate;
    target->get_geometry = get_geometry;
    target->illuminate = illuminate;
    target->illuminate_volume = illuminate_volume;
}

void ModuleLightLegacyCallbacks::default_pre_illuminate(OfObject&, const CtxEval&, CtxShader&) {}

bool ModuleLightLegacyCallbacks::default_illuminate(OfObject&, const CtxEval&, CtxShader&,
                                                    CoreVector<LightSample>& samples, const bool&, const bool&)
{
    samples.set_count(0);
    return false;
}

bool ModuleLightLegacyCallbacks::default_illuminate_volume(OfObject&, const CtxEval&, CtxShader&, const CtxVolume&,
                                                           CoreVector<LightSample>& samples)
{
    samples.set_count(0);
    return false;
}
