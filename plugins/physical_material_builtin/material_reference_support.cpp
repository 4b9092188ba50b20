#include "physical_material_builtin/material_reference_support.h"

#include <algorithm>

#include "qd_base/core_log.h"
#include "qd_material_kit/material_configure_chain.h"
#include "qd_material_kit/material_lobe_setup.h"
#include "qd_modules/ctx_eval.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_pbr_modules/module_physical_material.h"

const ModulePhysicalMaterial* resolve_material_reference(const OfObject& object, const OfObject* reference,
                                                         const char* kind, const char* what,
                                                         std::atomic<bool>& logged)
{
    const ModulePhysicalMaterial* module = get_physical_material_module(reference);
    if (!module || !is_material_being_configured(reference)) return module;
    if (!logged.exchange(true, std::memory_order_relaxed))
        CORE_LOG_ERROR("The " << kind << " material '" << object.get_full_name() << "': " << what << " ('"
                              << reference->get_full_name()
                              << "') leads back to the material being configured; it is skipped.");
    return nullptr;
}

void configure_material_reference(const ModulePhysicalMaterial& module, const CtxEval& eval, CtxShader& shader,
                                  const PbrRecursionData& recursion, PbrMaterialConfig& child)
{
    const CtxEval child_eval(&module, eval, false);
    module.configure(child_eval, shader, recursion, child);
}

void fold_reference_transparency(const OfObject* reference, int32_t& kind, float& amount)
{
    if (const ModulePhysicalMaterial* module = get_physical_material_module(reference)) {
        kind |= module->get_transparency_hint();
        amount = std::max(amount, module->get_transparency_amount());
    }
}

void store_reference_transparency(OfObject& object, int32_t kind, float amount)
{
    ModulePhysicalMaterial* own = dynamic_cast<ModulePhysicalMaterial*>(object.get_module());
    if (!own) return;
    if (const OfAttr* opacity = object.attribute_exists(CoreString("opacity"))) {
        const RUzuzVec3<double> o = opacity->get_vec3d();
        if (opacity->is_textured(true) || opacity->is_shading_variable_activated()) {
            amount = 1.0f;
            kind = TRANSPARENCY_HINT_UNKNOWN;
        } else if (o.x != 1.0 || o.y != 1.0 || o.z != 1.0) {
            const float m = static_cast<float>(std::min(o.x, std::min(o.y, o.z)));
            amount = 1.0f - (1.0f - amount) * m;
            kind = TRANSPARENCY_HINT_UNKNOWN;
        }
    }
    own->set_transparency_hint(amount > 0.0f ? kind : 0);
    own->set_transparency_amount(amount);
}
