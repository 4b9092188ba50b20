#pragma once
// What the materials made of other materials (Layered, Blend) share: the
// module of a reference to configure, with references leading back into a
// material being configured cut, configuring it with a child
// configuration, and the transparency hint folded from their references.

#include <atomic>
#include <cstdint>

class CtxEval;
class CtxShader;
class ModuleObject;
class ModulePhysicalMaterial;
class OfAttr;
class OfObject;
class PbrRecursionData;
struct PbrMaterialConfig;

// The physical material module of reference; null when the reference is
// empty, has another module, or is being configured on this thread (it
// leads back into a material being configured): then, the first time for
// cycle_logged, the error "The <kind> material '<object>': <what>
// ('<reference>') leads back to the material being configured; <skipped>."
// A module resolved spends one of the sample's configurations; once they
// are used up it is null too, the first time for budget_logged with the
// error "The <kind> material '<object>': <what> ('<reference>') is past the
// sample's budget of <n> material configurations; <skipped>."
const ModulePhysicalMaterial* resolve_material_reference(const OfObject& object, const OfObject* reference,
                                                         const char* kind, const char* what,
                                                         std::atomic<bool>& cycle_logged,
                                                         std::atomic<bool>& budget_logged,
                                                         const char* skipped = "it is skipped");

// Configures the referenced material with child in its own module's context.
void configure_material_reference(const ModulePhysicalMaterial& module, const CtxEval& eval, CtxShader& shader,
                                  const PbrRecursionData& recursion, PbrMaterialConfig& child);

// Whether the material leads back to itself through the materials it
// configures: a Blend's inputs, a Layered's base and layers and a
// Multiblend's layers, each while switched on. Each material's answer is
// kept on its module (it goes with it) until an edit may change it: an
// edit of a material on no cycle that adds no reference to a material
// configuring others, or of one no other material refers to, keeps the
// others' answers, so a chain built by edits walks each material about
// once in all; any other edit drops every answer.
bool leads_back_to_itself(const OfObject& material);
// To be called with an edited reference or switch of such a material: the
// answers an edit may change are dropped, unless the change is one passed
// on from below.
void note_material_reference_change(const OfAttr& attr);
// Drops every material's answer (a material of such a class was read from
// a file: its references were set without an edit).
void forget_material_cycle_answers();
// The same for a material's module that goes, unless the material was
// known to be on no cycle (the others' answers stay).
void forget_material_cycle_answers(const ModuleObject* module);
// Whether the module of the material (a live one) holds an answer of the
// references as they are; for tests.
bool has_material_cycle_answer(const OfObject* material);
// How many materials this thread's walks have read the references of; for
// tests.
uint64_t get_material_cycle_walk_steps();

// Folds one reference into a hint being built: when it has a physical
// material module, its kind is or-ed into kind and amount raised to its
// amount.
void fold_reference_transparency(const OfObject* reference, int32_t& kind, float& amount);
// Ends a hint built from the references: a shading-dependent "opacity"
// makes it unknown with amount 1; one that is not white (each channel
// clamped to [0, 1], NaN 0) makes it unknown with amount 1 - (1 - amount) x
// its smallest channel. The object's module (when a physical material's)
// gets the kind when the amount is above 0, else 0, and the amount; the
// kind is unknown whatever the amount when the material leads back to
// itself (its references' hints may derive from its own).
void store_reference_transparency(OfObject& object, int32_t kind, float amount);
