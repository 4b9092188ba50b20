#pragma once
// The materials a render thread is configuring through their references
// (Layered, Blend and Multiblend materials), outermost first. A reference
// already on the chain leads back into a material being configured: the
// referring material skips it instead of nesting until the stack runs out.

class ModulePhysicalMaterial;
class OfObject;

// Puts the object on the calling thread's chain for the link's lifetime.
// Past the chain's capacity (the module's nesting limit and one) nothing is
// recorded: the module's own depth limit stops the nesting there.
class MaterialConfigureLink {
public:
    explicit MaterialConfigureLink(const OfObject& object);
    ~MaterialConfigureLink();
    MaterialConfigureLink(const MaterialConfigureLink&) = delete;
    MaterialConfigureLink& operator=(const MaterialConfigureLink&) = delete;

private:
    bool m_pushed;
};

// Whether the object is on the calling thread's chain (null never is).
bool is_material_being_configured(const OfObject* object);

// The materials one sample may configure through references. Levels whose
// inputs all name the next level (a Blend of a look with itself, layers
// sharing a base) hold no cycle, yet configure 2^depth paths: the budget
// bounds a sample's work whatever the graph's shape.
constexpr unsigned int s_material_configure_budget = 1024;
// Spends one configuration of a referenced material from the sample's
// budget; false, spending nothing, once it is used up. A link put on the
// calling thread's empty chain starts a new sample with the whole budget.
bool spend_material_configure_budget();

// The module of a referenced material when it is a physical material
// module; null for an empty reference or any other module.
const ModulePhysicalMaterial* get_physical_material_module(const OfObject* object);
