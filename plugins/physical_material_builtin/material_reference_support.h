#pragma once
// What the materials made of other materials (Layered, Blend) share: the
// module of a reference to configure, with references leading back into a
// material being configured cut, configuring it with a child
// configuration, and the transparency hint folded from their references.

#include <atomic>
#include <cstdint>

class CtxEval;
class CtxShader;
class ModulePhysicalMaterial;
class OfObject;
class PbrRecursionData;
struct PbrMaterialConfig;

// The physical material module of reference; null when the reference is
// empty, has another module, or is being configured on this thread (it
// leads back into a material being configured): then, the first time for
// logged, the error "The <kind> material '<object>': <what> ('<reference>')
// leads back to the material being configured; it is skipped."
const ModulePhysicalMaterial* resolve_material_reference(const OfObject& object, const OfObject* reference,
                                                         const char* kind, const char* what,
                                                         std::atomic<bool>& logged);

// Configures the referenced material with child in its own module's context.
void configure_material_reference(const ModulePhysicalMaterial& module, const CtxEval& eval, CtxShader& shader,
                                  const PbrRecursionData& recursion, PbrMaterialConfig& child);

// Folds one reference into a hint being built: when it has a physical
// material module, its kind is or-ed into kind and amount raised to its
// amount.
void fold_reference_transparency(const OfObject* reference, int32_t& kind, float& amount);
// Ends a hint built from the references: a shading-dependent "opacity"
// makes it unknown with amount 1; one that is not exactly white makes it
// unknown with amount 1 - (1 - amount) x its smallest channel. The object's
// module (when a physical material's) gets the kind when the amount is
// above 0, else 0, and the amount.
void store_reference_transparency(OfObject& object, int32_t kind, float amount);
