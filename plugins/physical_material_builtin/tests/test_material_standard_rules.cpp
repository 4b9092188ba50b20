// The Standard material's attribute rules: the read-only network, the
// Fresnel presets, the dirtiness each rule leaves, the transparency hint
// and the module data's normal; and a property test that random edits
// leave a settled network.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "material_shading_fixture.h"
#include "physical_material_builtin/material_standard.h"
#include "qd_material_kit/material_frame.h"
#include "qd_material_kit/material_lobe_setup.h"
#include "qd_of/of_serial_options.h"
#include "qd_text_parser/parser_file.h"
#include "qd_text_parser/parser_group.h"

namespace {

typedef RUzuzVec3<double> Vec;
typedef _ModulePhysicalMaterialStandardCallbacks_ Callbacks;

// Every attribute with a rule, in the order a full pass runs them.
const char* const s_ruled[] = {
    "diffuse_back_color", "diffuse_back_strength", "diffuse_front_color", "diffuse_front_strength",
    "diffuse_sss_mix", "diffuse_sss_weight_1", "diffuse_sss_color_1", "diffuse_sss_distance_1",
    "diffuse_sss_weight_2", "diffuse_sss_color_2", "diffuse_sss_distance_2", "diffuse_sss_weight_3",
    "diffuse_sss_color_3", "diffuse_sss_distance_3", "specular_1_color", "specular_1_strength",
    "specular_1_fresnel_preset", "specular_1_roughness", "specular_1_fresnel_mode", "specular_1_anisotropy",
    "specular_2_color", "specular_2_strength", "specular_2_fresnel_preset", "specular_2_roughness",
    "specular_2_fresnel_mode", "specular_2_anisotropy", "transmission_color", "transmission_link_to_specular",
    "transmission_strength", "emission_color", "emission_strength", "opacity", "diffuse_sss_group",
    "normal_input", "diffuse_normal_input",
};

// Most tests edit attributes through their setters and then read the flags the edit left behind.
// The direct calls in rule() are for checking the dirtiness and for asking whether a further run
// still changes anything.
class StandardRulesTest : public ::testing::Test, public MaterialShadingFixture {
protected:
    StandardRulesTest() : MaterialShadingFixture("PhysicalStandard") {}

    // A new object starts with the flags of an unedited one, so cases that each take their own
    // cannot inherit locks from the case before.
    OfObject* fresh(const char* name)
    {
        OfObject* o = app.get_factory().add_object(name, "PhysicalStandard");
        EXPECT_NE(o, nullptr);
        return o;
    }
    // The name must be an attribute of the object: the looked-up pointer is dereferenced without a
    // check.
    static OfAttr& at(OfObject& o, const char* name) { return *o.get_attribute(name); }
    static bool ro(OfObject& o, const char* name) { return at(o, name).is_read_only(); }
    // Runs the class's rule for the attribute as the object model does;
    // the dirtiness it leaves.
    int rule(OfObject& o, const char* name, const int& dirtiness = 7)
    {
        // The callback takes the dirtiness by reference and may overwrite it, so it works on a
        // copy and the caller gets the result back. The default 7 only has to differ from 0, which
        // tells a rule that clears the value from one that leaves it.
        int d = dirtiness;
        table().on_attribute_change(o, at(o, name), d, 0);
        return d;
    }
    // Every attribute's read-only flag, by name.
    static std::map<std::string, bool> flags(OfObject& o)
    {
        // Keyed by name, so two snapshots can be compared whole with == or looked up attribute by
        // attribute.
        std::map<std::string, bool> all;
        for (unsigned int i = 0; i < o.get_attribute_count(); ++i) {
            const OfAttr* a = o.get_attribute(i);
            all[a->get_name().get_data()] = a->is_read_only();
        }
        return all;
    }
    // Runs every rule once; the first rule that changed a flag and the
    // attribute whose flag it changed (empty when the network was settled).
    std::string full_pass(OfObject& o)
    {
        // Only the first change is kept, but the remaining rules still run. A pass that reported
        // something has therefore also applied the whole sequence, which is what lets a second
        // pass be expected to stay silent.
        std::string first;
        for (const char* name : s_ruled) {
            const std::map<std::string, bool> before = flags(o);
            rule(o, name);
            const std::map<std::string, bool> after = flags(o);
            // The maps are sorted, so when one rule changes several flags the reported attribute
            // is the first by name, not by the order in which the rule wrote them.
            for (const auto& [attr, flag] : after)
                if (before.at(attr) != flag && first.empty())
                    first = std::string("rule of ") + name + " changed " + attr + " to " + (flag ? "read-only" : "writable");
        }
        return first;
    }
};

// ---- The edge cases ---------------------------------------------------------------------

struct RuleRow {
    // A row is one edit on a fresh object and the flags it must leave. An attribute in neither
    // list is not checked, so a row names just what its edit is meant to prove.
    const char* what;
    std::function<void(OfObject&, OfObject& texture)> edit;
    std::vector<const char*> read_only;
    std::vector<const char*> writable;
};

// The rules run on changes only. That is why several rows first move a value away from its target
// and then back: setting a value the attribute already holds would leave its flags as they were
// created.
TEST_F(StandardRulesTest, TheReadOnlyNetworkRowByRow)
{
    OfObject* texture = app.get_factory().add_object("tex", "KitTexture");
    ASSERT_NE(texture, nullptr);
    const std::vector<RuleRow> rows = {
        {"a black front colour",
         [](OfObject& o, OfObject&) { at(o, "diffuse_front_color").set_vec3d(Vec(0, 0, 0)); },
         {"diffuse_front_strength", "diffuse_sss_mix"},
         {"diffuse_roughness"}},
        {"a black front colour over a read-only back colour",
         [](OfObject& o, OfObject&) {
             // The back strength is 0 by default, so it goes to 0.5 and back to 0 to make its rule
             // run and lock the back colour.
             at(o, "diffuse_back_strength").set_double(0.5);
             at(o, "diffuse_back_strength").set_double(0.0);
             // With the back colour already locked, losing the front as well locks the shared
             // roughness. In the row above the back colour was never locked, and there the
             // roughness stays writable.
             at(o, "diffuse_front_color").set_vec3d(Vec(0, 0, 0));
         },
         {"diffuse_back_color", "diffuse_front_strength", "diffuse_sss_mix", "diffuse_roughness"},
         {}},
        {"1e-9 counts as zero",
         [](OfObject& o, OfObject&) { at(o, "diffuse_front_color").set_vec3d(Vec(0, 0, 1e-9)); },
         {"diffuse_front_strength"},
         {}},
        {"2e-8 does not",
         [](OfObject& o, OfObject&) { at(o, "diffuse_front_color").set_vec3d(Vec(0, 0, 2e-8)); },
         {},
         {"diffuse_front_strength", "diffuse_sss_mix"}},
        {"a textured black colour",
         [](OfObject& o, OfObject& t) {
             // The texture goes on before the black value, so the rule run by the value change
             // already sees it. A textured colour does not count as zero, whatever its stored
             // value.
             at(o, "diffuse_front_color").set_texture(&t, nullptr);
             at(o, "diffuse_front_color").set_vec3d(Vec(0, 0, 0));
         },
         {},
         {"diffuse_front_strength"}},
        {"mix 0",
         [](OfObject& o, OfObject&) {
             // Weights 2 and 3 are lifted off zero first, so the locks expected on their colours
             // and distances can only come from the mix.
             at(o, "diffuse_sss_weight_2").set_double(0.5);
             at(o, "diffuse_sss_weight_3").set_double(0.5);
             // Passing through 0.5 makes the final 0 a real change whatever the mix was before.
             at(o, "diffuse_sss_mix").set_double(0.5);
             at(o, "diffuse_sss_mix").set_double(0.0);
         },
         {"diffuse_sss_weight_1", "diffuse_sss_weight_2", "diffuse_sss_weight_3", "diffuse_sss_group",
          "diffuse_sss_color_1", "diffuse_sss_color_2", "diffuse_sss_color_3", "diffuse_sss_distance_1",
          "diffuse_sss_distance_2", "diffuse_sss_distance_3", "diffuse_sss_mode", "diffuse_sss_density_scale"},
         {}},
        {"mix 0, then 0.5",
         [](OfObject& o, OfObject&) {
             // The same steps as the row above with one more edit: raising the mix again must
             // release all twelve attributes that the zero had locked.
             at(o, "diffuse_sss_weight_2").set_double(0.5);
             at(o, "diffuse_sss_weight_3").set_double(0.5);
             at(o, "diffuse_sss_mix").set_double(0.5);
             at(o, "diffuse_sss_mix").set_double(0.0);
             at(o, "diffuse_sss_mix").set_double(0.5);
         },
         {},
         {"diffuse_sss_weight_1", "diffuse_sss_weight_2", "diffuse_sss_weight_3", "diffuse_sss_group",
          "diffuse_sss_color_1", "diffuse_sss_color_2", "diffuse_sss_color_3", "diffuse_sss_distance_1",
          "diffuse_sss_distance_2", "diffuse_sss_distance_3", "diffuse_sss_mode", "diffuse_sss_density_scale"}},
        {"the subsurface chain: distance 1 at 0 with weights 2 and 3 at 0",
         [](OfObject& o, OfObject&) {
             for (const char* w : {"diffuse_sss_weight_2", "diffuse_sss_weight_3"}) {
                 // The detour by 0.5 makes the zero below a change, so the weight's rule runs.
                 at(o, w).set_double(0.5);
                 at(o, w).set_double(0.0);
             }
             // Distance 1 comes last, when weights 2 and 3 are already out. With no layer left
             // contributing, the shared mode and density scale lock as well, while the distance
             // itself stays writable so that it can be raised again.
             at(o, "diffuse_sss_distance_1").set_double(0.0);
         },
         {"diffuse_sss_color_1", "diffuse_sss_mode", "diffuse_sss_density_scale"},
         {"diffuse_sss_distance_1"}},
        {"link on",
         [](OfObject& o, OfObject&) {
             // Switched off first so that switching on is a change and the rule runs.
             at(o, "transmission_link_to_specular").set_bool(false);
             at(o, "transmission_link_to_specular").set_bool(true);
         },
         {"transmission_roughness", "transmission_index_of_refraction"},
         {"transmission_linked_to"}},
        {"link off",
         [](OfObject& o, OfObject&) { at(o, "transmission_link_to_specular").set_bool(false); },
         {"transmission_linked_to"},
         {"transmission_roughness", "transmission_index_of_refraction"}},
        {"a black specular colour",
         [](OfObject& o, OfObject&) { at(o, "specular_1_color").set_vec3d(Vec(0, 0, 0)); },
         {"specular_1_strength", "specular_1_exit_color", "specular_1_fresnel_preset", "specular_1_roughness",
          "specular_1_brdf", "specular_1_anisotropy", "specular_1_anisotropy_rotation"},
         {"specular_2_strength", "specular_2_roughness"}},
        {"a smooth layer 2",
         [](OfObject& o, OfObject&) { at(o, "specular_2_roughness").set_double(0.0); },
         {"specular_2_brdf", "specular_2_anisotropy", "specular_2_anisotropy_rotation"},
         {"specular_1_brdf"}},
        {"emission strength 0 and colour black",
         [](OfObject& o, OfObject&) {
             // White releases the strength, the zero strength then locks the colour, and the black
             // value is written to that locked colour. The write still lands, because the strength
             // ends up locked too: a read-only flag does not stop a setter.
             at(o, "emission_color").set_vec3d(Vec(1, 1, 1));
             at(o, "emission_strength").set_double(0.0);
             at(o, "emission_color").set_vec3d(Vec(0, 0, 0));
         },
         {"emission_color", "emission_strength"},
         {}},
        {"a transmission colour of 0",
         [](OfObject& o, OfObject&) { at(o, "transmission_color").set_vec3d(Vec(0, 0, 0)); },
         {"transmission_strength", "transmission_exit_color", "transmission_link_to_specular"},
         {}},
    };
    // Numbers the objects, so each row's object has its own name.
    int i = 0;
    for (const RuleRow& row : rows) {
        OfObject& o = *fresh(("row" + std::to_string(i++)).c_str());
        row.edit(o, *texture);
        // The checks do not stop the test, so one run lists every wrong flag of every row, with
        // the row's description.
        for (const char* name : row.read_only) EXPECT_TRUE(ro(o, name)) << row.what << ": " << name;
        for (const char* name : row.writable) EXPECT_FALSE(ro(o, name)) << row.what << ": " << name;
    }
}

// Choosing a preset writes the mode and then either the index (mode 0) or the two tints (mode 1).
// All four attributes are locked in both cases, since the preset now owns them.
TEST_F(StandardRulesTest, FresnelPresetsWriteTheLayerOnALiveObject)
{
    struct Case {
        const char* layer;
        int preset;
        int mode;
        // Compared in the mode 0 cases only, and the two vectors below in the mode 1 cases only;
        // the values given for the other mode are fillers.
        double ior;
        Vec reflectivity, edge_tint;
    } cases[] = {
        {"specular_1", 0, 0, 1.5, Vec(), Vec()},
        {"specular_1", 1, 0, 1.33, Vec(), Vec()},
        {"specular_2", 5, 1, 0, Vec(0.9622, 0.7541, 0.3930), Vec(0.9986, 0.9758, 0.7798)},
        {"specular_2", 2, 1, 0, Vec(0.8973, 0.9168, 0.9209), Vec(0.9494, 0.9807, 0.9864)},
    };
    for (const Case& c : cases) {
        const std::string l = c.layer;
        OfObject& o = *fresh((l + std::to_string(c.preset)).c_str());
        // Read before the preset is set, to show later that a mode 1 preset leaves the index
        // alone.
        const double stored_ior = at(o, (l + "_index_of_refraction").c_str()).get_double(0);
        at(o, (l + "_fresnel_preset").c_str()).set_long(c.preset);
        EXPECT_EQ(at(o, (l + "_fresnel_mode").c_str()).get_long(0), c.mode) << c.preset;
        for (const char* suffix : {"_fresnel_mode", "_index_of_refraction", "_fresnel_reflectivity", "_fresnel_edge_tint"})
            EXPECT_TRUE(ro(o, (l + suffix).c_str())) << c.preset << suffix;
        if (c.mode == 0) {
            EXPECT_EQ(at(o, (l + "_index_of_refraction").c_str()).get_double(0), c.ior) << c.preset;
            // A mode 0 preset is not expected to write any particular tints, so they are not
            // compared.
            continue;
        }
        EXPECT_EQ(at(o, (l + "_index_of_refraction").c_str()).get_double(0), stored_ior);
        const Vec r = at(o, (l + "_fresnel_reflectivity").c_str()).get_vec3d();
        const Vec g = at(o, (l + "_fresnel_edge_tint").c_str()).get_vec3d();
        // The expected tints are given to four decimals, hence the tolerance of 1e-4.
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(r[k], c.reflectivity[k], 1e-4) << c.preset << " " << k;
            EXPECT_NEAR(g[k], c.edge_tint[k], 1e-4) << c.preset << " " << k;
        }
    }
}

TEST_F(StandardRulesTest, TheCustomPresetAndValuesPastTheTableWriteNothing)
{
    // -1 is the custom choice and -2 lies below it; 8 and 100 lie past the end of the table. All
    // four must behave alike.
    for (const int& p : {-1, -2, 8, 100}) {
        OfObject& o = *fresh(("p" + std::to_string(p + 200)).c_str());
        // A chosen preset first locks the mode and writes the layer.
        at(o, "specular_1_fresnel_preset").set_long(3);
        // These values belong to no chosen preset. They replace what preset 3 wrote, so a later
        // write from the table would show.
        at(o, "specular_1_fresnel_reflectivity").set_vec3d(Vec(0.3, 0.2, 0.1));
        // The class definition bounds the value; a value past it is what
        // the rule guards against (a definition or file the bound misses).
        at(o, "specular_1_fresnel_preset").set_numeric_range(-1000, 1000);
        at(o, "specular_1_fresnel_preset").set_long(p);
        // Stops here if the widened range did not take: a clamped value would test an ordinary
        // preset instead.
        ASSERT_EQ(at(o, "specular_1_fresnel_preset").get_long(0), p);
        // The setter has already run the rule once; this second run shows that it turns the 7 it
        // is given into 0 when there is no preset to apply.
        EXPECT_EQ(rule(o, "specular_1_fresnel_preset"), 0) << p;
        EXPECT_EQ(at(o, "specular_1_fresnel_reflectivity").get_vec3d(), Vec(0.3, 0.2, 0.1)) << p;
        // Mode 1 is left over from preset 3. It is kept but unlocked, and the flags of the index
        // and the tints now follow the mode instead of the preset.
        EXPECT_EQ(at(o, "specular_1_fresnel_mode").get_long(0), 1) << p;
        EXPECT_FALSE(ro(o, "specular_1_fresnel_mode")) << p;
        // Mode 1: the index is read-only, the two tints writable.
        EXPECT_TRUE(ro(o, "specular_1_index_of_refraction")) << p;
        EXPECT_FALSE(ro(o, "specular_1_fresnel_reflectivity")) << p;
        EXPECT_FALSE(ro(o, "specular_1_fresnel_edge_tint")) << p;
    }
}

TEST_F(StandardRulesTest, TheFresnelPresetRuleAloneWritesTheDirtiness)
{
    OfObject& o = *fresh("dirty");
    for (const char* name : s_ruled) {
        const std::string n = name;
        // The two preset rules set the dirtiness to 0 when they have nothing to apply; the other
        // rules must hand back the 7 they were given.
        const int expected = n.find("fresnel_preset") != std::string::npos ? 0 : 7;  // both presets at -1
        EXPECT_EQ(rule(o, name), expected) << name;
    }
    // A preset applied to a live object leaves the dirtiness as it came.
    at(o, "specular_2_fresnel_preset").set_long(4);
    // 5 instead of the default 7 shows that the incoming value is passed through and not replaced
    // by a constant.
    EXPECT_EQ(rule(o, "specular_2_fresnel_preset", 5), 5);
    EXPECT_EQ(rule(o, "specular_1_brdf", 5), 5);
}

TEST_F(StandardRulesTest, AStoredPresetIsNotAppliedWhileTheFileIsRead)
{
    // The stored index and mode both contradict preset 0, which on a live object writes mode 0 and
    // index 1.5. They also follow the preset in the text, so the check covers values read after
    // it.
    const char* text = "PhysicalStandard { name \"loaded\" specular_1_fresnel_preset 0 "
                       "specular_1_index_of_refraction 2.25 specular_1_fresnel_mode 1 }\n";
    ParserFile file;
    ASSERT_TRUE(file.get_root().set_text(CoreString(text), CoreVersion(0.94), nullptr));
    OfSerialOptions options(app, OfSerialOptions::MODE_DEFAULT);
    unsigned int objects = 0, contexts = 0;
    ASSERT_TRUE(app.get_factory().load_project(file, options, objects, contexts, nullptr));
    OfObject* o = app.get_factory().get_object("project://loaded");
    ASSERT_NE(o, nullptr);
    // 2.25 survives only if the preset wrote nothing, neither when it was read nor once loading
    // had finished.
    EXPECT_EQ(at(*o, "specular_1_index_of_refraction").get_double(0), 2.25);
    EXPECT_EQ(at(*o, "specular_1_fresnel_mode").get_long(0), 1);
    // Only the writing is held back while reading: the preset still locks the mode, as it does
    // after a live edit.
    EXPECT_TRUE(ro(*o, "specular_1_fresnel_mode"));
}

TEST_F(StandardRulesTest, OpacityRefreshesTheHintAndNoFlag)
{
    OfObject& o = *fresh("opaque");
    ModulePhysicalMaterial* m = dynamic_cast<ModulePhysicalMaterial*>(o.get_module());
    ASSERT_NE(m, nullptr);
    at(o, "transmission_strength").set_double(0.5);
    EXPECT_EQ(m->get_transparency_hint(), TRANSPARENCY_HINT_TRANSPARENT);
    // With the default colour the amount equals the transmission strength.
    EXPECT_FLOAT_EQ(m->get_transparency_amount(), 0.5f);
    // Taken after the transmission edit, so the flags that edit changed are not blamed on the
    // opacity.
    const std::map<std::string, bool> before = flags(o);
    at(o, "opacity").set_vec3d(Vec(0.5, 0.5, 0.5));
    EXPECT_EQ(flags(o), before);
    EXPECT_EQ(m->get_transparency_hint(), TRANSPARENCY_HINT_UNKNOWN);
    // Half of the surface is cut away and the other half transmits 0.5: 0.5 + 0.5 x 0.5 = 0.75.
    EXPECT_FLOAT_EQ(m->get_transparency_amount(), 0.75f);
}

TEST_F(StandardRulesTest, TheModuleConstructorTakesTheHintFromTheTransmission)
{
    OfObject& o = *fresh("built");
    at(o, "transmission_color").set_vec3d(Vec(0.2, 0.4, 0.3));
    at(o, "transmission_strength").set_double(0.5);
    // Dropping the module makes the next get_module() build a new one, so the hint checked below
    // comes from the constructor and not from the rules that the two edits ran.
    o.destroy_module();
    const ModulePhysicalMaterial* m = dynamic_cast<const ModulePhysicalMaterial*>(o.get_module());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->get_transparency_hint(), TRANSPARENCY_HINT_TRANSPARENT);
    // The largest channel times the strength: 0.4 x 0.5 = 0.2.
    EXPECT_FLOAT_EQ(m->get_transparency_amount(), 0.2f);
}

TEST_F(StandardRulesTest, ATexturedDiffuseNormalKeepsTheModuleData)
{
    OfObject* texture = app.get_factory().add_object("tex", "KitTexture");
    // Asks the object for its module data on each call, because an edit may have replaced what an
    // earlier call returned.
    auto bound = [&]() { return static_cast<const MaterialNormalData*>(object->get_module_data())->get_attribute(); };
    // The diffuse normal is bound first, so the later texture on the common normal is the edit
    // that could wrongly displace it. Removing that texture again must not disturb the binding
    // either.
    attr("diffuse_normal_input").set_texture(texture, nullptr);
    attr("normal_input").set_texture(texture, nullptr);
    EXPECT_EQ(bound(), &attr("diffuse_normal_input"));
    attr("normal_input").set_texture(nullptr, nullptr);
    EXPECT_EQ(bound(), &attr("diffuse_normal_input"));
    // Only the common one textured: it is bound.
    attr("diffuse_normal_input").set_texture(nullptr, nullptr);
    attr("normal_input").set_texture(texture, nullptr);
    EXPECT_EQ(bound(), &attr("normal_input"));
}

TEST_F(StandardRulesTest, TheBrdfHasNoRule)
{
    const std::map<std::string, bool> before = flags(*object);
    // The brdf is not in the list of ruled attributes, so setting it must leave the whole flag map
    // equal to the one taken before.
    attr("specular_1_brdf").set_long(2);
    EXPECT_EQ(flags(*object), before);
}

// ---- The network settles -------------------------------------------------------------

TEST_F(StandardRulesTest, RandomEditsLeaveASettledNetwork)
{
    OfObject* texture = app.get_factory().add_object("tex", "KitTexture");
    // A fixed seed, so a failing run can be repeated with the same build and its message still
    // applies.
    std::mt19937 random(205);
    const char* colors[] = {"diffuse_front_color", "diffuse_back_color", "diffuse_sss_color_1", "diffuse_sss_color_2",
                            "diffuse_sss_color_3", "specular_1_color", "specular_2_color", "transmission_color",
                            "emission_color", "opacity"};
    const char* scalars[] = {"diffuse_front_strength", "diffuse_back_strength", "diffuse_sss_mix",
                             "diffuse_sss_weight_1", "diffuse_sss_weight_2", "diffuse_sss_weight_3",
                             "diffuse_sss_distance_1", "diffuse_sss_distance_2", "diffuse_sss_distance_3",
                             "specular_1_strength", "specular_1_roughness", "specular_1_anisotropy",
                             "specular_2_strength", "specular_2_roughness", "specular_2_anisotropy",
                             "transmission_strength", "emission_strength", "normal_input", "diffuse_normal_input"};
    const char* longs[] = {"specular_1_fresnel_preset", "specular_2_fresnel_preset", "specular_1_fresnel_mode",
                           "specular_2_fresnel_mode", "specular_1_brdf", "transmission_linked_to"};
    // The values sit on both sides of the zero threshold: 1e-9 counts as zero and 2e-8 does not.
    const double values[] = {0.0, 1.0, 0.5, 1e-9, 2e-8};
    for (int run = 0; run < 20; ++run) {
        OfObject& o = *fresh(("random" + std::to_string(run)).c_str());
        // The rules run only on changes: a first pass makes the flags
        // follow the defaults (the default back strength 0 makes the back
        // colour read-only), and the check sees that.
        EXPECT_EQ(full_pass(o), "rule of diffuse_back_strength changed diffuse_back_color to read-only");
        // The second pass must be silent. This is the baseline: from here on, a flag that a rule
        // would still change was left behind by one of the edits.
        EXPECT_EQ(full_pass(o), "");
        std::vector<std::string> edits;
        for (int i = 0; i < 200; ++i) {
            const unsigned int kind = random() % 5;
            std::string name;
            if (kind == 0) {
                name = colors[random() % std::size(colors)];
                const double v = values[random() % std::size(values)];
                // The third channel takes the value as drawn and the other two are zeroed at
                // random, so colours with a single channel lit occur as well as black and grey
                // ones.
                at(o, name.c_str()).set_vec3d(Vec(random() % 2 ? v : 0.0, random() % 2 ? v : 0.0, v));
            } else if (kind == 1) {
                name = scalars[random() % std::size(scalars)];
                at(o, name.c_str()).set_double(values[random() % std::size(values)]);
            } else if (kind == 2) {
                name = longs[random() % std::size(longs)];
                // Gives -1 to 8, from the custom preset to one past the table. The cast comes
                // before the subtraction, since an unsigned 0 minus 1 would wrap to a huge number.
                at(o, name.c_str()).set_long(static_cast<int32_t>(random() % 10) - 1);
            } else if (kind == 3) {
                name = "transmission_link_to_specular";
                at(o, name.c_str()).set_bool(random() % 2);
            } else {
                name = random() % 2 ? colors[random() % std::size(colors)] : scalars[random() % std::size(scalars)];
                // Binding and removing are equally likely. A binding changes whether the stored
                // value counts as zero without touching the value itself.
                at(o, name.c_str()).set_texture(random() % 2 ? texture : nullptr, nullptr);
                // Added once the attribute has been used, for the failure message only.
                name += " (texture)";
            }
            edits.push_back(name);
        }
        // The property itself: the edits ran just their own rules, so if running all of them again
        // changes a flag, some edit failed to pass its effect on to a dependent attribute.
        const std::string unsettled = full_pass(o);
        EXPECT_EQ(unsettled, "") << "run " << run << ", last edit " << edits.back();
    }
}

} // namespace
