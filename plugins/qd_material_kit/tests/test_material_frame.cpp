// The material class frame: registration, tag candidates, read-only
// toggling, the subsurface group id, the subsurface normal and the
// sidedness upgrade.
#include <gtest/gtest.h>

#include <string>

#include "qd_base/testing/core_log_capture.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_sample.h"
#include "qd_material_kit/material_frame.h"
#include "qd_material_kit/testing/material_kit_testing.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_pbr_modules/module_physical_material.h"
#include "qd_text_parser/parser_cipher.h"

namespace {

// Enciphers a small class text, registers it as a material class in a test application and checks
// what the frame helpers do to the class, its objects and their modules. The base fixture owns the
// callback table, the application and the class vector; add_frame_class has to run before an
// object of FrameMaterial is added, since it registers the class and sets the module slots. The
// derived fixture adds a texture object and a shading sample with a known hit, and takes normal
// data through create, evaluate and destroy. Rule runs are counted in a global that each fixture
// resets.
typedef RUzuzVec3<double> Vec;

// The attributes are chosen for the branches under test: two tag types against a plain string for
// the candidates, two normal weights with different defaults (0 and 1) so that a binding can be
// told from its value, and a sidedness flag that starts hidden and off so that an upgrade shows in
// both respects.
const char* const s_frame_text =
    "class \"FrameMaterial\" {\n"
    "    tag \"group_tags\"\n"
    "    tag_menu \"group_menu\"\n"
    "    string \"group_plain\"\n"
    "    double \"normal_input\" { value 0.0 }\n"
    "    double \"diffuse_normal_input\" { value 1.0 }\n"
    "    bool \"automatic_sidedness\" { value no hidden yes }\n"
    "    double \"roughness\" { value 0.5 }\n"
    "}\n";

// The text enciphered with the application's key, as plug-ins ship it.
CoreString enciphered(const OfApp& app, const char* text)
{
    const CoreString plain(text);
    CoreArray<unsigned char> block;
    // The key comes from the application passed in, so the text has to be registered with that
    // same application.
    ParserCipher::encipher(plain.get_data(), plain.get_length(), app.get_class_definition_key(), block);
    CoreString hex;
    // Hex digits keep zero bytes out of the result, which is handed on as a plain C string.
    ParserCipher::to_hex(hex, block);
    return hex;
}

// Global because the rules are passed as a plain function pointer, which can carry no state of its
// own.
int g_rule_runs = 0;
std::string g_rule_attr;
// Stands in for a material's attribute rules: it changes nothing and records only that it ran and
// for which attribute.
void counting_rules(OfObject&, const OfAttr& attr, int&, const int&)
{
    ++g_rule_runs;
    g_rule_attr = attr.get_name().get_data();
}

class MaterialFrameTest : public ::testing::Test {
protected:
    MaterialFrameTest()
    {
        // A new fixture is built for each test, so the count starts at 0 whatever ran before.
        g_rule_runs = 0;
        register_kit_texture_classes(app.get_factory().get_classes());
        table.create_module = &ModuleObjectCallbacks::create_module_of<ModulePhysicalMaterial>;
        table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    }
    // Objects are removed here, while the members still exist, because destroying their modules
    // goes through the table's callbacks.
    ~MaterialFrameTest() override { app.get_factory().remove_all_objects(); }
    OfClass* add_frame_class()
    {
        OfClass* cls = add_material_class(app, classes, enciphered(app, s_frame_text).get_data(), "kit test", table);
        // On a refused text the table is left as it is and the null is passed on for the test to
        // assert.
        if (cls) {
            // init_parent_callbacks ran; the module slots are this test's.
            table.create_module = &ModuleObjectCallbacks::create_module_of<ModulePhysicalMaterial>;
            table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        }
        // The slots are in place again before the caller can add an object, whose module is
        // created through them.
        return cls;
    }

    ModulePhysicalMaterialCallbacks table;  // before the application, which calls it until it goes
    OfTestApp app;
    CoreVector<OfClass*> classes;
};

TEST_F(MaterialFrameTest, AClassIsAppendedAfterWhatTheVectorHeld)
{
    // A null entry takes index 0, so an implementation that cleared or overwrote the vector would
    // fail the count of 2 or the check of index 1.
    classes.add(nullptr);
    OfClass* cls = add_frame_class();
    ASSERT_NE(cls, nullptr);
    ASSERT_EQ(classes.get_count(), 2u);
    EXPECT_EQ(classes[1], cls);
    // The addresses are compared: the class refers to the caller's table and holds no copy, which
    // is why the table must outlive the application.
    EXPECT_EQ(&cls->get_callbacks(), &table);
}

TEST_F(MaterialFrameTest, ARefusedTextRegistersNothingAndSaysWho)
{
    CoreLogCapture log(3);
    EXPECT_EQ(add_material_class(app, classes, "not enciphered", "physical_material_builtin (Blend)", table), nullptr);
    // A null text is refused the same way as an unreadable one, without being dereferenced.
    EXPECT_EQ(add_material_class(app, classes, nullptr, "physical_material_builtin (Blend)", table), nullptr);
    EXPECT_EQ(classes.get_count(), 0u);
    // One message for each of the two refusals; the caller's label opens the text, so the log
    // tells which material failed.
    ASSERT_EQ(log.get_texts(1).size(), 2u);
    EXPECT_EQ(log.get_texts(1)[0], "physical_material_builtin (Blend): the class factory refused the class-definition "
                                   "text; the class is not registered.\n");
}

TEST_F(MaterialFrameTest, TagCandidatesAreOfferedOnTagAttributesWithoutEnumeration)
{
    OfClass* cls = add_frame_class();
    ASSERT_NE(cls, nullptr);
    EXPECT_TRUE(install_sss_group_tag_candidates(*cls, "group_tags"));
    EXPECT_TRUE(install_sss_group_tag_candidates(*cls, "group_menu"));
    // A plain string holds no tags, and an unknown name finds no attribute; both give false
    // instead of failing.
    EXPECT_FALSE(install_sss_group_tag_candidates(*cls, "group_plain"));
    EXPECT_FALSE(install_sss_group_tag_candidates(*cls, "missing"));
    OfObject& proto = cls->get_proto();
    EXPECT_EQ(proto.get_attribute("group_tags")->get_tag_candidate_callback(), &get_sss_group_tag_candidates);
    EXPECT_EQ(proto.get_attribute("group_plain")->get_tag_candidate_callback(), nullptr);

    // Groups live in the module class, not in the application, so other tests may have left names
    // there. The result is therefore compared with the module's own list and not with these two
    // names alone.
    ModulePhysicalMaterial::register_sss_group("kit_skin");
    ModulePhysicalMaterial::register_sss_group("kit_wax");
    CoreVector<CoreString> expected;
    ModulePhysicalMaterial::get_global_sss_group_names(expected);
    CoreVector<CoreString> names;
    // A leftover entry shows that the callback empties the output array first; were it kept, the
    // counts would differ by one.
    names.add("stale");
    CoreArray<bool> enabled;
    get_sss_group_tag_candidates(proto, *proto.get_attribute("group_tags"), names, enabled);
    ASSERT_EQ(names.get_count(), expected.get_count());
    // The two arrays run in parallel, one enabled flag for each name.
    ASSERT_EQ(enabled.get_count(), names.get_count());
    bool skin = false, wax = false;
    for (unsigned int i = 0; i < names.get_count(); ++i) {
        EXPECT_EQ(names[i], expected[i]);
        EXPECT_TRUE(enabled[i]) << i;
        skin = skin || names[i] == "kit_skin";
        wax = wax || names[i] == "kit_wax";
    }
    EXPECT_TRUE(skin && wax);
}

TEST_F(MaterialFrameTest, AnEnumeratedTagAttributeGetsNoCandidates)
{
    OfClass* cls = add_frame_class();
    ASSERT_NE(cls, nullptr);
    OfAttr* attr = cls->get_proto().get_attribute("group_tags");
    // The enumeration must exist before the attribute names it, so that get_enum can find it; the
    // assertion below confirms the setup before the refusal is tested.
    ASSERT_NE(app.get_factory().add_enum("KitGroups", 0), nullptr);
    attr->set_enum_type("KitGroups");
    ASSERT_NE(attr->get_enum(), nullptr);
    EXPECT_FALSE(install_sss_group_tag_candidates(*cls, "group_tags"));
}

TEST_F(MaterialFrameTest, ReadOnlyChangesRunTheRulesOnceAndNotOnARepeat)
{
    ASSERT_NE(add_frame_class(), nullptr);
    OfObject* object = app.get_factory().add_object("m", "FrameMaterial");
    OfAttr& attr = *object->get_attribute("roughness");
    ASSERT_FALSE(attr.is_read_only());
    // The count goes 0, 1, 1, 2: setting true runs the rules, setting true again does not, and
    // setting false runs them again. The first call passes the attribute itself and the later ones
    // its name, so both overloads are covered.
    change_attribute_read_only(*object, attr, true, &counting_rules);
    EXPECT_TRUE(attr.is_read_only());
    EXPECT_EQ(g_rule_runs, 1);
    EXPECT_EQ(g_rule_attr, "roughness");
    change_attribute_read_only(*object, "roughness", true, &counting_rules);
    EXPECT_EQ(g_rule_runs, 1);
    change_attribute_read_only(*object, "roughness", false, &counting_rules);
    EXPECT_FALSE(attr.is_read_only());
    EXPECT_EQ(g_rule_runs, 2);
}

TEST_F(MaterialFrameTest, TheSubsurfaceGroupIdIsStoredInTheModule)
{
    ASSERT_NE(add_frame_class(), nullptr);
    OfObject* object = app.get_factory().add_object("m", "FrameMaterial");
    object->get_attribute("group_plain")->set_string("kit_marble");
    const uint32_t id = update_sss_group_id(*object, "group_plain");
    // Registering a name a second time gives the id it already has, so this call reads the id back
    // without creating a new group.
    EXPECT_EQ(id, ModulePhysicalMaterial::register_sss_group("kit_marble"));
    EXPECT_EQ(dynamic_cast<ModulePhysicalMaterial*>(object->get_module())->get_sss_group_id(), id);
    // With no such attribute there is no group name, and the all-ones id reports that.
    EXPECT_EQ(update_sss_group_id(*object, "missing"), ~0u);
}

TEST_F(MaterialFrameTest, SidednessUpgradeByThreshold)
{
    ASSERT_NE(add_frame_class(), nullptr);
    const double eps = CoreVersion::epsilon;
    // An upgrade is due only when the version lies below the threshold by more than the epsilon.
    // So 0.92 - 2 eps against 0.92 upgrades, while 0.92 - eps / 2 counts as 0.92 and does not.
    struct Case {
        double version;
        double threshold;
        bool upgraded;
    } cases[] = {
        {0.90, 0.91, true},  {0.91, 0.91, false}, {0.92, 0.91, false}, {0.91, 0.92, true}, {0.92, 0.92, false},
        {0.92, 0.93, true},  {0.93, 0.93, false}, {0.90, 0.93, true},
        // Just below and above the threshold by the epsilon.
        {0.92 - 2 * eps, 0.92, true}, {0.92 - eps / 2, 0.92, false}, {0.92 + eps, 0.92, false},
    };
    unsigned int i = 0;
    for (const Case& c : cases) {
        // Each case gets a fresh object, m0 to m10, since an upgrade changes the attribute and
        // would spoil the starting state of the next case.
        OfObject* object = app.get_factory().add_object(("m" + std::to_string(i++)).c_str(), "FrameMaterial");
        OfAttr& attr = *object->get_attribute("automatic_sidedness");
        ASSERT_TRUE(attr.is_hidden());
        EXPECT_EQ(upgrade_automatic_sidedness(*object, CoreVersion(c.version), c.threshold), c.upgraded)
            << c.version << " against " << c.threshold;
        // An upgrade does two things, revealing the attribute and switching it on; without one it
        // stays hidden and off.
        EXPECT_EQ(attr.is_hidden(), !c.upgraded) << c.version << " against " << c.threshold;
        EXPECT_EQ(attr.get_bool(0), c.upgraded) << c.version << " against " << c.threshold;
    }
}

TEST_F(MaterialFrameTest, AClassWithoutTheAttributeIsLeftAlone)
{
    app.get_factory().get_classes().add("Bare", "", 0);
    OfObject* object = app.get_factory().add_object("bare", "Bare");
    // Version 0.5 is far below 0.93, so the version alone would call for an upgrade; false comes
    // from the absent attribute.
    EXPECT_FALSE(upgrade_automatic_sidedness(*object, CoreVersion(0.5), 0.93));
}

// Sets up one textured normal input and one hit. The texture gives +z and the surface +y, so the
// share of each can be read directly from the components of the result.
class NormalTest : public MaterialFrameTest {
protected:
    // The base class is constructed first, so the application exists when the sample takes its
    // factory.
    NormalTest() : sample(app.get_factory())
    {
        add_frame_class();
        object = app.get_factory().add_object("m", "FrameMaterial");
        for (const char* name : {"normal_input", "diffuse_normal_input"})
            object->get_attribute(name)->set_texturable(true);
        texture_object = app.get_factory().add_object("tex", "KitTexture");
        // Length 2 on purpose: it shows whether the colour is normalised before or after the
        // blend.
        get_kit_texture(*texture_object)->m_color = RUzuzVec4<float>(0.0f, 0.0f, 2.0f, 1.0f);
        // The hit's smoothed normal is +y.
        GeometrySample hit;
        hit.init_point(Vec(0, 0, 0), Vec(0, 1, 0), Vec(0, 0, 0), Vec(0, 1, 0), true);
        sample.intersection().set_user_sample(hit);
        sample.shader().m_fragment->set_intersection(&sample.intersection());
    }
    Vec normal_for(void* data)
    {
        // Cached texture results are dropped so that each evaluation works from the present state
        // of the sample.
        sample.ctx().clear_texture_cache();
        // A value no case expects, so an evaluation that wrote nothing would be noticed.
        Vec n(9, 9, 9);
        evaluate_normal(data, sample.ctx(), sample.shader(), n);
        return n;
    }

    KitTestSample sample;
    OfObject* object = nullptr;
    OfObject* texture_object = nullptr;
};

TEST_F(NormalTest, TheWeightBlendsTheTextureWithTheSmoothedNormal)
{
    OfAttr& input = *object->get_attribute("normal_input");
    input.set_texture(texture_object, nullptr);
    // The colour is blended at its full length and only the sum is normalised. At 0.5 that is 0.5
    // (0, 0, 2) + 0.5 (0, 1, 0) = (0, 0.5, 1), the direction (0, 1, 2); normalising the colour
    // first would give (0, 1, 1).
    struct Case {
        double w;
        Vec normal;
    } cases[] = {
        {0.0, Vec(0, 1, 0)},  // the smoothed normal, normalised
        {1.0, Vec(0, 0, 1)},  // the texture colour, normalised
        {0.5, Vec(0, 1, 2) / Vec(0, 1, 2).length()},
    };
    for (const Case& c : cases) {
        input.set_double(c.w);
        // The weight is read into the data on creation, so new data is made after each change of
        // the input.
        void* data = create_normal_module_data(*object, "normal_input");
        EXPECT_EQ(static_cast<MaterialNormalData*>(data)->m_value, c.w);
        const Vec n = normal_for(data);
        EXPECT_NEAR(n.x, c.normal.x, 1e-15) << c.w;
        EXPECT_NEAR(n.y, c.normal.y, 1e-15) << c.w;
        EXPECT_NEAR(n.z, c.normal.z, 1e-15) << c.w;
        EXPECT_TRUE(destroy_normal_module_data(*object, data));
    }
    // Null is accepted and also reported as success.
    EXPECT_TRUE(destroy_normal_module_data(*object, nullptr));
}

TEST_F(NormalTest, WithoutAHitTheTextureAloneIsLeft)
{
    OfAttr& input = *object->get_attribute("normal_input");
    input.set_texture(texture_object, nullptr);
    input.set_double(0.5);
    void* data = create_normal_module_data(*object, "normal_input");
    // Removing the hit takes away the smoothed normal, so the sum is 0.5 (0, 0, 2) = (0, 0, 1)
    // with nothing added for the surface.
    sample.shader().m_fragment->set_intersection(nullptr);
    EXPECT_EQ(normal_for(data), Vec(0, 0, 1));
    input.set_double(0.0);
    // The data still holds the weight 0.5 from its creation; the resync makes it read the new 0.
    resync_normal_module_data(data);
    EXPECT_EQ(normal_for(data), Vec(0, 0, 0));  // nothing to blend: zero
    destroy_normal_module_data(*object, data);
}

TEST_F(NormalTest, TheModuleDataIsBoundToTheTexturedAttribute)
{
    // The first name wins only if that attribute carries a texture; otherwise the data is bound to
    // the second. Here neither is textured, so normal_input and its default 0 are taken.
    void* plain = create_normal_module_data(*object, "diffuse_normal_input", "normal_input");
    EXPECT_EQ(static_cast<MaterialNormalData*>(plain)->get_attribute(), object->get_attribute("normal_input"));
    EXPECT_EQ(static_cast<MaterialNormalData*>(plain)->m_value, 0.0);
    object->get_attribute("diffuse_normal_input")->set_texture(texture_object, nullptr);
    // The same call after a texture was set on the first attribute now binds to it, with its
    // default 1. The data made earlier is a separate block, and each is destroyed on its own.
    void* textured = create_normal_module_data(*object, "diffuse_normal_input", "normal_input");
    EXPECT_EQ(static_cast<MaterialNormalData*>(textured)->get_attribute(), object->get_attribute("diffuse_normal_input"));
    EXPECT_EQ(static_cast<MaterialNormalData*>(textured)->m_value, 1.0);
    EXPECT_EQ(normal_for(textured), Vec(0, 0, 1));
    destroy_normal_module_data(*object, plain);
    destroy_normal_module_data(*object, textured);
}

} // namespace
