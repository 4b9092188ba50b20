/*
 * Registers the physical material class and gives its objects a basic shading that needs no
 * integrator. Registration adds the class first; the callback slots and AOV layers follow only if
 * that succeeded. Basic shading goes from the object to its module and cached data: it may replace
 * the sample's normal, has the module configure a material, finalizes it and reduces its lobes to
 * one colour and one opacity. That material is kept per thread and lent out by a scope guard, so
 * nested calls do not overwrite each other.
 */
#include "physical_material/physical_material_module.h"

#include <memory>
#include <optional>

#include "qd_application/app_object.h"
#include "qd_base/core_log.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_sample.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_material_kit/material_config.h"
#include "qd_material_kit/material_frame.h"
#include "qd_modules/texture_output.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_channel_manager.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_pbr_core/pbr_bxdf.h"
#include "qd_pbr_core/pbr_lut.h"
#include "qd_pbr_core/pbr_material.h"
#include "qd_pbr_modules/module_physical_material.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

CORE_IMPLEMENT_CLASS(OdaPhysicalMaterial, OdaPhysicalMaterialCommon)

typedef _ModulePhysicalMaterialCallbacks_ Callbacks;

const PbrRecursionData Callbacks::s_basic_recursion_data;
const CtxPbrSamplingConstants Callbacks::s_basic_sampling_constants = {1, {1.0, 1.0, 1.0, 1.0, 1.0}};

ModuleOda* oda_physical_material_new() { return std::make_unique<OdaPhysicalMaterial>().release(); }

namespace {

// One static table, built on first use, so it is still there for the registered class after
// on_register_module returns.
Callbacks& callbacks()
{
    static Callbacks s_callbacks;
    return s_callbacks;
}

// The material basic shading configures. A thread reuses its own, so that
// a call takes no memory once the material's lists have grown; a call
// nested in another (a material shading another from its configure) gets
// one of its own.
thread_local PbrMaterial t_basic_material;
// True while a BasicMaterial on this thread holds the shared material; it needs no lock, as each
// thread has its own flag.
thread_local bool t_basic_material_busy = false;

// Lends out a cleared material for one scope. The outermost user on a thread gets the shared one
// and sets the flag; a nested one sees the flag and builds its own. On the way out only the
// borrower of the shared one lowers the flag, so an inner call that ends leaves the outer call's
// claim in place.
class BasicMaterial {
public:
    BasicMaterial() : m_shared(!t_basic_material_busy)
    {
        if (m_shared) t_basic_material_busy = true;
        else m_own.emplace();
        get().clear();
    }
    ~BasicMaterial()
    {
        get().clear();  // drops the lobes, keeps the storage
        if (m_shared) t_basic_material_busy = false;
    }
    BasicMaterial(const BasicMaterial&) = delete;
    BasicMaterial& operator=(const BasicMaterial&) = delete;
    PbrMaterial& get() { return m_shared ? t_basic_material : *m_own; }

private:
    bool m_shared;
    std::optional<PbrMaterial> m_own;
};

} // namespace

// ---- Registration ------------------------------------------------------------------------------

extern "C" void on_register_module(OfApp& app, CoreVector<OfClass*>& classes)
{
    Callbacks& table = callbacks();
    OfClass* cls = add_material_class(app, classes, get_physical_material_class_text(), "physical_material", table);
    // A refused class leaves the slots below unfilled and declares no layers.
    if (!cls) return;
    ModuleMaterialCallbacks& slots = table;  // the slots, not the statics of the same names
    slots.create_oda = &oda_physical_material_new;
    Callbacks::init_class(*cls);
    slots.shade_basic = &Callbacks::shade_basic;
    slots.create_module = &Callbacks::create_module;
    slots.destroy_module = &Callbacks::destroy_module;
    slots.on_pre_deserialize_object = &Callbacks::on_pre_deserialize_object;
    slots.get_aovs = &Callbacks::get_aovs_callback;
    // The lookup tables belong to the host's application only.
    if (app.is_kindof(AppObject::class_info())) {
        PbrLutManager::init(app);
        PbrBuiltinLutHelpers::init();
    }
}

// ---- Module and class --------------------------------------------------------------------------

ModuleObject* Callbacks::create_module(OfObject& object, OfObjectFactory&)
{
    // Held by a smart pointer until the object is set, so an exception on the way frees it; the
    // caller then owns the result, which destroy_module deletes.
    auto module = std::make_unique<ModulePhysicalMaterial>();
    module->set_object(object);
    return module.release();
}

bool Callbacks::destroy_module(OfObject&, OfObjectFactory&, ModuleObject* module)
{
    // Takes over the pointer create_module released and deletes it at the end of the scope; a null
    // pointer deletes nothing.
    std::unique_ptr<ModuleObject> owned(module);
    return true;
}

void Callbacks::init_class(OfClass& cls)
{
    OfChannelManager& channels = cls.get_factory().get_objects().get_application().get_channel_manager();
    CoreVector<CoreString> rgb;
    rgb.add("red");
    rgb.add("green");
    rgb.add("blue");
    for (unsigned int i = 0; i < ModulePhysicalMaterial::s_aov_count; ++i)
        channels.add_factory_layer(ModulePhysicalMaterial::s_aov_names[i], rgb, OfChannelManager::BLENDING_MODE_USE_OPACITY,
                                   OfChannelManager::FILTERING_MODE_USE_AA_FILTER,
                                   OfChannelManager::VISUAL_HINT_MODE_COLOR, ModulePhysicalMaterial::s_aov_descs[i],
                                   '_', 2, 2, false);
}

void Callbacks::get_aovs_callback(OfObject& object, CoreVector<short>& layers)
{
    const OfChannelManager& channels = object.get_channel_manager();
    for (unsigned int i = 0; i < ModulePhysicalMaterial::s_aov_count; ++i) {
        const short index = channels.get_layer_index(ModulePhysicalMaterial::s_aov_names[i]);
        // A layer the manager does not know is expected to give an index at or below this bound
        // and is left out.
        if (index > OfChannelManager::GROUP_INDEX_ALL) layers.add(index);
    }
}

void Callbacks::on_pre_deserialize_object(const CoreVersion&, ParserGroup& group)
{
    static const CoreString s_old("lpe_label");
    static const CoreString s_new("light_path_expression_label");
    if (!group.get_entry(s_old)) return;
    // Renaming beside an entry of the new name would make two of one name
    // (and the read would keep one): the new one stands.
    if (!group.get_entry(s_new)) group.get_entry(s_old)->rename(s_new);
    group.remove_entry(s_old);
}

// ---- Basic shading -----------------------------------------------------------------------------

void Callbacks::shade_basic(OfObject& object, const CtxEval& eval, CtxShader& shader, RUzuzVec3<float>* color,
                            RUzuzVec3<float>* opacity, CoreBasicArray<float>)
{
    typedef RUzuzVec3<double> Vec;
    CtxFragment* fragment = shader.m_fragment;
    // Null without a fragment, so a non-null intersection also vouches for the fragment further
    // down.
    const GeometryIntersection* intersection = fragment ? fragment->get_intersection() : nullptr;
    const ModulePhysicalMaterial* module = dynamic_cast<const ModulePhysicalMaterial*>(object.get_module());
    // Every physical material's data starts with the common block (a type
    // of the material kit, compared by name across plug-ins).
    const OdaPhysicalMaterialCommon* oda =
        module ? dynamic_cast<const OdaPhysicalMaterialCommon*>(module->get_oda(eval)) : nullptr;

    // The shading sample exists only on a hit.
    static const CoreString s_normal_input("normal_input");
    const OfAttr* normal_input = object.attribute_exists(s_normal_input);
    if (oda && intersection && normal_input && normal_input->is_textured(true)) {
        CtxSample& sample = fragment->get_shading_sample(eval);
        const ShadingInput& input = oda->m_common.m_normal_input_source;
        TextureOutput output;
        input.evaluate_output(input, eval, shader, output);
        const Vec n(output.m_color.x, output.m_color.y, output.m_color.z);
        const double length = n.length();
        // Scales to unit length, for example (0, 0, 2) to (0, 0, 1); a vector of length 1e-8 or
        // less becomes zero, since dividing by it could give undefined components.
        sample.set_normal(length > 1e-8 ? n / length : Vec(0.0, 0.0, 0.0));
    }
    // Placed after the normal, so a call that asks for no output still updates the sample.
    if (!color && !opacity) return;

    BasicMaterial basic;
    PbrMaterial& material = basic.get();
    PbrMaterialConfig config;
    config.m_material = &material;
    config.m_weight = 1.0f;
    config.m_tint = config.m_opacity = config.m_transmission_opacity = RUzuzVec3<float>(1.0f, 1.0f, 1.0f);
    // Comes before configure, which may build lobes on this frame; without a hit the config keeps
    // its default frame.
    if (intersection) compute_tangent_frame(config, intersection->get_world_matrix(), fragment->get_shading_normal(eval));
    if (module) module->configure(eval, shader, s_basic_recursion_data, config);
    static const CoreVector<unsigned int> s_no_indices;
    const RUzuzRay* ray = fragment ? fragment->get_ray() : nullptr;
    const Vec wo = ray ? -ray->get_direction() : Vec(0.0, 0.0, 0.0);
    // Must follow configure, which adds the lobes, and precede the reads of weights and colours
    // below. The direction points back along the ray, or is zero without one.
    material.finalize(s_basic_sampling_constants, false, false, nullptr, s_no_indices, wo);

    if (color) {
        // The emission is averaged with the lobes: as the integrator
        // weighs it for one sample.
        RUzuzVec3<float> sum = material.get_emission();
        float weights = 0.0f;
        for (unsigned int i = 0; i < material.get_bxdf_count(); ++i) {
            const float w = material.get_bxdf_weight(i);
            sum += material.get_bxdf(i)->get_color() * w;
            weights += w;
        }
        // With final weights of 0.25 and 0.25, reds of 0.8 and 0.4 and an emission of 0.2, the sum
        // is 0.5 and the weights add up to 0.5, so the mean is 1.0; an opacity of 0.5 then gives
        // 0.5. Without lobes the weights are zero and the emission stays undivided.
        if (weights != 0.0f) sum *= 1.0f / weights;
        const RUzuzVec3<float>& o = material.get_opacity();
        *color = RUzuzVec3<float>(sum.x * o.x, sum.y * o.y, sum.z * o.z);
    }
    if (opacity) *opacity = material.get_opacity();
}
