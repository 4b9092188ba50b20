// The Standard's attribute rules: what has no effect is read-only (each
// toggle runs the rules again for the attribute toggled, so the flags
// settle through the network), the Fresnel presets, the transparency hint,
// the subsurface group and the module data's normal.
#include <cstring>

#include "physical_material_builtin/lobe_material_support.h"
#include "physical_material_builtin/material_standard.h"
#include "qd_material_kit/material_frame.h"
#include "qd_material_kit/material_lobe_setup.h"
#include "qd_material_kit/material_presets.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"

// Keeps the read-only flags of the Standard's attributes in step with their values. A changed
// attribute enters through on_attribute_change, which matches it by name and locks or frees
// whatever depends on it. Those locks go through change_attribute_read_only, which passes
// on_attribute_change along as the callback, so a lock can travel down a chain such as strength,
// preset, mode, index of refraction. The rules keep no state of their own and read values and
// flags from the object. A rule with dependents therefore tests its attribute's own flag as well
// as its value.
typedef _ModulePhysicalMaterialStandardCallbacks_ Callbacks;

namespace {
typedef RUzuzVec3<double> Vec;

// The names of one specular layer's attributes that the rules touch.
struct SpecularNames {
    const char* color;
    const char* strength;
    const char* roughness;
    const char* anisotropy;
    const char* anisotropy_rotation;
    const char* fresnel_preset;
    const char* fresnel_mode;
    const char* index_of_refraction;
    const char* reflectivity;
    const char* edge_tint;
    const char* brdf;
    const char* exit_color;
};
// The strings follow the field order of SpecularNames. The fields share one type, so a swapped
// pair would still compile and lock the wrong attribute.
const SpecularNames s_layers[2] = {
    {"specular_1_color", "specular_1_strength", "specular_1_roughness", "specular_1_anisotropy",
     "specular_1_anisotropy_rotation", "specular_1_fresnel_preset", "specular_1_fresnel_mode",
     "specular_1_index_of_refraction", "specular_1_fresnel_reflectivity", "specular_1_fresnel_edge_tint",
     "specular_1_brdf", "specular_1_exit_color"},
    {"specular_2_color", "specular_2_strength", "specular_2_roughness", "specular_2_anisotropy",
     "specular_2_anisotropy_rotation", "specular_2_fresnel_preset", "specular_2_fresnel_mode",
     "specular_2_index_of_refraction", "specular_2_fresnel_reflectivity", "specular_2_fresnel_edge_tint",
     "specular_2_brdf", "specular_2_exit_color"},
};

// One subsurface component's attributes.
struct ComponentNames {
    const char* weight;
    const char* color;
    const char* distance;
};
// The position in this table is the k that others_inactive leaves out.
const ComponentNames s_components[3] = {
    {"diffuse_sss_weight_1", "diffuse_sss_color_1", "diffuse_sss_distance_1"},
    {"diffuse_sss_weight_2", "diffuse_sss_color_2", "diffuse_sss_distance_2"},
    {"diffuse_sss_weight_3", "diffuse_sss_color_3", "diffuse_sss_distance_3"},
};

const OfAttr* find(const OfObject& object, const char* name) { return lobe_material::find(object, name); }

// A missing attribute counts as editable here, and as neither zero nor one in the tests below, so
// a failed lookup does not lock anything by itself.
bool is_read_only(const OfAttr* attr) { return attr && attr->is_read_only(); }
bool is_read_only(const OfObject& object, const char* name) { return is_read_only(find(object, name)); }

// Zero: a stored value without effect that no texture or variable drives.
bool is_zero_color(const OfAttr* attr)
{
    return attr && !attr->is_shading_dependent() && lobe_material::is_black(attr->get_vec3d());
}
// The comparison is exact: a value of 0.001 still counts as having an effect.
bool is_zero_scalar(const OfAttr* attr) { return attr && !attr->is_shading_dependent() && attr->get_double(0) == 0.0; }
bool is_zero_color(const OfObject& object, const char* name) { return is_zero_color(find(object, name)); }
bool is_zero_scalar(const OfObject& object, const char* name) { return is_zero_scalar(find(object, name)); }
bool is_one_scalar(const OfAttr* attr) { return attr && !attr->is_shading_dependent() && attr->get_double(0) == 1.0; }

bool is_named(const CoreString& name, const char* text) { return std::strcmp(name.get_data(), text) == 0; }

void toggle(OfObject& object, const char* name, const bool& read_only)
{
    Callbacks::change_attribute_read_only(object, name, read_only);
}

void refresh_transparency_hint(OfObject& object)
{
    update_transparency_hint(object, find(object, "transmission_color"), find(object, "transmission_strength"));
}

// A component is inactive when its colour or its distance is read-only.
bool others_inactive(const OfObject& object, const unsigned int& k)
{
    // Reads the flags, not the weights. A zero weight locks both the colour and the distance of
    // its component, and a black colour or a zero distance locks the other of the pair, so one
    // locked flag covers each of these cases.
    for (unsigned int j = 0; j < 3; ++j)
        if (j != k && !is_read_only(object, s_components[j].color) && !is_read_only(object, s_components[j].distance))
            return false;
    return true;
}

// The diffuse roughness has no effect when no back lobe shows and the mix
// leaves no front lobe either.
bool mix_leaves_no_front(const OfObject& object)
{
    // The front rule in on_attribute_change makes the mix read-only when the front layer is off. A
    // textured mix is not taken as 1, whatever its stored value.
    const OfAttr* mix = find(object, "diffuse_sss_mix");
    return is_read_only(mix) || is_one_scalar(mix);
}

bool specular_rule(OfObject& object, const OfAttr& attr, const CoreString& name, int& dirtiness)
{
    for (const SpecularNames& l : s_layers) {
        const bool is_color = is_named(name, l.color);
        if (is_color || is_named(name, l.strength)) {
            const bool z = is_color ? is_zero_color(&attr) : is_zero_scalar(&attr);
            // The partner's lock follows the value alone. If it also followed attr's own flag, a
            // black colour would lock the strength, the strength's rule would lock the colour in
            // turn, and the user could not undo it.
            toggle(object, is_color ? l.strength : l.color, z);
            // The dependents do follow the flag. With a black colour and a strength of 0.8, the
            // strength becomes read-only and its own rule finds z false; without the flag it would
            // free the exit colour, preset and roughness again.
            const bool t = z || attr.is_read_only();
            toggle(object, l.exit_color, t);
            toggle(object, l.fresnel_preset, t);
            toggle(object, l.roughness, t);
            return true;
        }
        if (is_named(name, l.fresnel_preset)) {
            int32_t p = attr.get_long(0);
            // A value that names no preset (only a hand-edited file holds
            // one) writes nothing, as the custom choice -1.
            if (p < -1 || p >= static_cast<int32_t>(s_fresnel_preset_count)) p = -1;
            // From here p can index the preset table: this test excludes -1, and out-of-range
            // values were folded into -1 above.
            if (p != -1 && object.get_state() == 0) {
                const ComplexIor& preset = standard_fresnel_presets[p];
                OfAttr* mode = object.attribute_exists(CoreString(l.fresnel_mode));
                // Presets 0 and 1 need a single index of refraction, so mode 0 and the x of eta
                // are enough. From 2 on, eta and k are converted to the reflectivity and edge tint
                // that go with mode 1.
                if (p <= 1) {
                    if (mode) mode->set_long(0);
                    if (OfAttr* ior = object.attribute_exists(CoreString(l.index_of_refraction)))
                        ior->set_double(preset.m_eta.x);
                } else {
                    if (mode) mode->set_long(1);
                    Vec reflectivity, edge_tint;
                    conductor_tints_from_complex_ior(preset.m_eta, preset.m_k, reflectivity, edge_tint);
                    if (OfAttr* r = object.attribute_exists(CoreString(l.reflectivity))) r->set_vec3d(reflectivity);
                    if (OfAttr* g = object.attribute_exists(CoreString(l.edge_tint))) g->set_vec3d(edge_tint);
                }
            } else {
                // No value was written to other attributes, so the change is reported with no
                // dirtiness.
                dirtiness = 0;
            }
            // A chosen preset owns the mode. Once locked, the mode's own rule locks the index,
            // reflectivity and edge tint too, so the preset's values stay closed to editing until
            // the choice returns to -1.
            toggle(object, l.fresnel_mode, attr.is_read_only() || p != -1);
            return true;
        }
        if (is_named(name, l.roughness)) {
            // Zero roughness locks the anisotropy, whose own rule below then locks the rotation.
            const bool off = attr.is_read_only() || is_zero_scalar(&attr);
            toggle(object, l.brdf, off);
            toggle(object, l.anisotropy, off);
            return true;
        }
        if (is_named(name, l.fresnel_mode)) {
            const int32_t m = attr.get_long(0);
            const bool ro = attr.is_read_only();
            // Mode 0 uses the index, the other modes the two tints. An editable mode of 1 locks
            // the index and frees the tints; a read-only mode locks all three.
            toggle(object, l.index_of_refraction, ro || m != 0);
            toggle(object, l.reflectivity, ro || m == 0);
            toggle(object, l.edge_tint, ro || m == 0);
            return true;
        }
        if (is_named(name, l.anisotropy)) {
            toggle(object, l.anisotropy_rotation, attr.is_read_only() || is_zero_scalar(&attr));
            return true;
        }
    }
    return false;
}

bool subsurface_rule(OfObject& object, const OfAttr& attr, const CoreString& name)
{
    for (unsigned int k = 0; k < 3; ++k) {
        const ComponentNames& c = s_components[k];
        if (is_named(name, c.weight)) {
            const bool w = attr.is_read_only() || is_zero_scalar(&attr);
            // Colour and distance can each be locked from two sides, by the weight or by the other
            // being zero. Testing the weight alone would free a distance that a black colour still
            // leaves without effect.
            toggle(object, c.color, w || is_zero_scalar(object, c.distance));
            toggle(object, c.distance, w || is_zero_color(object, c.color));
            return true;
        }
        const bool is_color = is_named(name, c.color);
        if (is_color || is_named(name, c.distance)) {
            const OfAttr* weight = find(object, c.weight);
            const bool off = is_read_only(weight) || is_zero_scalar(weight);
            // The attribute's own flag stays out of cut, as it does for the specular pair, so that
            // colour and distance do not hold each other locked. It enters m instead.
            const bool cut = off || (is_color ? is_zero_color(&attr) : is_zero_scalar(&attr));
            toggle(object, is_color ? c.distance : c.color, cut);
            // The mode and density scale are shared by the three components, so they lock when the
            // last active one goes. With weights 2 and 3 at 0 and colour 1 black, both lock;
            // raising weight 2 frees its colour, whose rule then frees them again.
            const bool m = (cut || attr.is_read_only()) && others_inactive(object, k);
            toggle(object, "diffuse_sss_mode", m);
            toggle(object, "diffuse_sss_density_scale", m);
            return true;
        }
    }
    return false;
}

// The module data's normal: the diffuse one while it is textured, else the
// common one (whose binding matters only while it is textured).
void rebind_normal(OfObject& object)
{
    // The choice depends on both inputs, so a change of either one leads here.
    const OfAttr* diffuse = find(object, "diffuse_normal_input");
    resync_normal_module_data(object.get_module_data(),
                              diffuse && diffuse->is_textured(true) ? diffuse : find(object, "normal_input"));
}
} // namespace

// The leading :: picks the shared helper; an unqualified call would look up this class's own
// overloads instead.
void Callbacks::change_attribute_read_only(OfObject& object, OfAttr& attr, const bool& read_only)
{
    ::change_attribute_read_only(object, attr, read_only, &Callbacks::on_attribute_change);
}

void Callbacks::change_attribute_read_only(OfObject& object, const char* name, const bool& read_only)
{
    ::change_attribute_read_only(object, name, read_only, &Callbacks::on_attribute_change);
}

// The branches exclude each other, and a name without a rule falls through with no effect. The
// subsurface and specular rules do their work inside the condition and return true when the name
// was theirs, hence the empty body there.
void Callbacks::on_attribute_change(OfObject& object, const OfAttr& attr, int& dirtiness, const int&)
{
    const CoreString& name = attr.get_name();
    if (is_named(name, "diffuse_back_color") || is_named(name, "diffuse_back_strength")) {
        const bool is_color = is_named(name, "diffuse_back_color");
        const bool z = is_color ? is_zero_color(&attr) : is_zero_scalar(&attr);
        toggle(object, is_color ? "diffuse_back_strength" : "diffuse_back_color", z);
        const bool t = z || attr.is_read_only();
        // The roughness serves both diffuse lobes, so a dead back layer is not enough to lock it.
        // The mix branch tests the same condition from the other side.
        toggle(object, "diffuse_roughness", t && mix_leaves_no_front(object));
    } else if (is_named(name, "diffuse_front_color") || is_named(name, "diffuse_front_strength")) {
        const bool is_color = is_named(name, "diffuse_front_color");
        const bool z = is_color ? is_zero_color(&attr) : is_zero_scalar(&attr);
        toggle(object, is_color ? "diffuse_front_strength" : "diffuse_front_color", z);
        // Without a front layer there is nothing to mix. The locked mix then locks the three
        // weights and the group through its own branch.
        toggle(object, "diffuse_sss_mix", z || attr.is_read_only());
    } else if (is_named(name, "diffuse_sss_mix")) {
        // Either flag shows that the back layer is off: a zero strength locks the colour, and a
        // black colour locks the strength.
        const bool r = (attr.is_read_only() || is_one_scalar(&attr)) &&
                       (is_read_only(object, "diffuse_back_color") || is_read_only(object, "diffuse_back_strength"));
        toggle(object, "diffuse_roughness", r);
        // The two ends of the mix act differently. At 0 the weights and group lock while the
        // roughness is free; at 1 the weights are free and the roughness locks if the back layer
        // is off.
        const bool s = attr.is_read_only() || is_zero_scalar(&attr);
        for (const ComponentNames& c : s_components) toggle(object, c.weight, s);
        toggle(object, "diffuse_sss_group", s);
    } else if (subsurface_rule(object, attr, name) || specular_rule(object, attr, name, dirtiness)) {
    } else if (is_named(name, "transmission_color") || is_named(name, "transmission_strength")) {
        const bool is_color = is_named(name, "transmission_color");
        const bool z = is_color ? is_zero_color(&attr) : is_zero_scalar(&attr);
        toggle(object, is_color ? "transmission_strength" : "transmission_color", z);
        const bool t = z || attr.is_read_only();
        toggle(object, "transmission_exit_color", t);
        // The link's rule carries its own read-only flag on, so this lock also closes the
        // transmission roughness, index and link target.
        toggle(object, "transmission_link_to_specular", t);
        refresh_transparency_hint(object);
    } else if (is_named(name, "transmission_link_to_specular")) {
        // A linked transmission takes its roughness and index from a specular layer, so its own
        // are locked and the target is free; unlinked, it is the reverse.
        const bool l = attr.get_bool(0);
        const bool ro = attr.is_read_only();
        toggle(object, "transmission_roughness", ro || l);
        toggle(object, "transmission_index_of_refraction", ro || l);
        toggle(object, "transmission_linked_to", ro || !l);
    } else if (is_named(name, "emission_color")) {
        // No further attribute hangs on the emission pair, so there is no read-only flag to carry
        // on.
        toggle(object, "emission_strength", is_zero_color(&attr));
    } else if (is_named(name, "emission_strength")) {
        toggle(object, "emission_color", is_zero_scalar(&attr));
    } else if (is_named(name, "opacity")) {
        refresh_transparency_hint(object);
    } else if (is_named(name, "diffuse_sss_group")) {
        update_sss_group_id(object, "diffuse_sss_group");
    } else if (is_named(name, "normal_input") || is_named(name, "diffuse_normal_input")) {
        rebind_normal(object);
    }
}
