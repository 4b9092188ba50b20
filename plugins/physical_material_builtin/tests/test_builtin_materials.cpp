// The fifteen built-in material classes: registered in order after what the
// caller's vector held, each on the base class loaded from its plug-in
// file, with its icon, its slots, its tag candidates, its module data and
// its sidedness upgrade.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "physical_material_builtin/builtin_materials.h"
#include "physical_material_builtin/material_shadow_catcher.h"
#include "physical_material_builtin/material_volume.h"
#include "qd_of/of_channel_manager.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_sample.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_material_kit/material_frame.h"
#include "qd_material_kit/testing/material_kit_testing.h"
#include "qd_modules/module_callback_positions.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_text_parser/parser_file.h"
#include "qd_text_parser/parser_group.h"
#include "qd_pbr_modules/module_physical_material.h"

namespace {

// Checks the built-in material classes from registration to project loading. A test starts from a
// fresh application, registers the classes itself, through the module's entry point or with an
// altered copy of the material table, and then finds them by their prefixed names. The callback
// tables are compared slot by slot with the base class's, or their functions are called directly
// on objects made for the purpose. The sidedness upgrade is tested both ways: by direct calls
// around the thresholds, and through the parser with old objects in a newer file.
typedef ModuleMaterialPositions P;

// In registration order and without the "Physical" prefix. The tests use a position here as an
// index into the registered classes and into s_builtin_materials, so a new class has to go at the
// same place in both.
const char* const s_names[] = {"Blend",        "Dielectric", "Diffuse",      "Emitter",       "Hair",
                               "Iridescent",   "Standard",   "Layered",      "Multiblend",    "Reflection",
                               "Sss",          "Transmission", "Volume",     "ShadowCatcher", "DisneyPrincipled"};

CoreVector<CoreString> plugin_folder()
{
    CoreVector<CoreString> folders;
    folders.add(PHYSICAL_MATERIAL_FOLDER);
    return folders;
}

// Loads the application from the plug-in folder but registers no built-in class: find and table_of
// are useful only after the test has done so.
class BuiltinTest : public ::testing::Test {
protected:
    BuiltinTest() : app(plugin_folder()) { app.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT); }
    // Runs before the members are destroyed, so the objects go while the application and its
    // factory still exist.
    ~BuiltinTest() override { app.get_factory().remove_all_objects(); }
    // Gives null for a class that was not registered, which the refused-text test relies on.
    OfClass* find(const char* name) { return app.get_factory().get_classes().get(CoreString("Physical") + name); }
    // Needs a registered class, since the result of find is dereferenced unchecked. A table of
    // another type makes the reference cast throw std::bad_cast, which fails the test.
    const ModulePhysicalMaterialCallbacks& table_of(const char* name)
    {
        return dynamic_cast<const ModulePhysicalMaterialCallbacks&>(find(name)->get_callbacks());
    }

    OfTestApp app;
    CoreVector<OfClass*> classes;
};

TEST_F(BuiltinTest, TheFifteenClassesFollowWhatTheVectorHeld)
{
    // Stands for a class that another module registered before; it has to keep index 0, which
    // moves the built-in ones to 1 through 15.
    OfClass* earlier = app.get_factory().get_classes().add("Earlier", "", 0);
    classes.add(earlier);
    on_register_module(app, classes);
    ASSERT_EQ(classes.get_count(), 16u);
    EXPECT_EQ(classes[0], earlier);
    for (unsigned int i = 0; i < 15; ++i) {
        ASSERT_NE(classes[1 + i], nullptr) << s_names[i];
        EXPECT_EQ(classes[1 + i]->get_name(), CoreString("Physical") + s_names[i]);
        ASSERT_NE(classes[1 + i]->get_base_class(), nullptr) << s_names[i];
        EXPECT_EQ(classes[1 + i]->get_base_class()->get_name(), "PhysicalMaterial");
        // Ties the local name list to the table that registration reads, so that a change of order
        // in one of them shows up.
        EXPECT_EQ(std::string(s_builtin_materials[i].name), s_names[i]);
    }
}

TEST_F(BuiltinTest, ARefusedTextLeavesTheOtherFourteen)
{
    // A copy, so that the broken entry does not reach the shared table and the other tests.
    std::vector<BuiltinMaterial> materials(s_builtin_materials, s_builtin_materials + s_builtin_material_count);
    // Entry 1 is the Dielectric, neither first nor last, so the test shows that registration goes
    // on after a refusal.
    materials[1].class_text = []() { return "not a class text"; };
    CoreLogCapture log(3);
    register_builtin_materials(app, classes, materials.data(), s_builtin_material_count);
    ASSERT_EQ(classes.get_count(), 14u);
    // k counts the registered classes and falls one behind i after the gap: the Diffuse has i = 2
    // but is found at k = 1.
    for (unsigned int i = 0, k = 0; i < 15; ++i) {
        if (i == 1) continue;
        EXPECT_EQ(classes[k++]->get_name(), CoreString("Physical") + s_names[i]);
    }
    // The refused class must be missing from the factory too, not just from the vector.
    EXPECT_EQ(find("Dielectric"), nullptr);
    const std::vector<CoreString> errors = log.get_texts(1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "physical_material_builtin (Dielectric): the class factory refused the class-definition "
                         "text; the class is not registered.\n");
}

TEST_F(BuiltinTest, UnfilledSlotsAreTheBaseClasssAndStandardHasNoIcon)
{
    on_register_module(app, classes);
    ASSERT_EQ(classes.get_count(), 15u);
    const OfClass* base = app.get_factory().get_classes().get("PhysicalMaterial");
    ASSERT_NE(base, nullptr);
    // The base class's own table, the reference for the slots below: an equal function pointer
    // means that the class left the slot as inherited.
    const ModuleMaterialCallbacks& base_table = dynamic_cast<const ModuleMaterialCallbacks&>(base->get_callbacks());
    for (const char* name : s_names) {
        const ModulePhysicalMaterialCallbacks& table = table_of(name);
        // The Volume and the ShadowCatcher list layers of their own; the
        // Volume shades its medium for previews.
        const std::string own(name);
        if (own != "Volume" && own != "ShadowCatcher") {
            EXPECT_EQ(table.get_aovs, base_table.get_aovs) << name;
        }
        if (own != "Volume") {
            EXPECT_EQ(table.shade_basic, base_table.shade_basic) << name;
        }
        EXPECT_EQ(table.create_module, base_table.create_module) << name;
        EXPECT_EQ(table.destroy_module, base_table.destroy_module) << name;
        // The one slot here that must differ: a class that kept the base's create_oda would not
        // build object data of its own.
        EXPECT_NE(table.create_oda, base_table.create_oda) << name;
        const GuiIcon* icon = find(name)->get_icon();
        if (std::string(name) == "Standard") {
            EXPECT_EQ(icon, nullptr);
        } else {
            ASSERT_NE(icon, nullptr) << name;
            // The sizes are consecutive enumerators from 0, and the bound is inclusive so that the
            // 128 image is checked too.
            for (int size = 0; size <= int(ImageIcon::IMAGE_ICON_SIZE_128); ++size)
                EXPECT_NE(icon->get_image(ImageIcon::ImageIconSize(size)), nullptr) << name << " " << size;
        }
    }
    // Blend, Layered and Multiblend share one upgrade.
    EXPECT_EQ(table_of("Layered").on_deserialize_object, table_of("Blend").on_deserialize_object);
    EXPECT_EQ(table_of("Multiblend").on_deserialize_object, table_of("Blend").on_deserialize_object);
    // Spot checks of the two parallel arrays, at an entry whose name mixes underscores and a
    // hyphen and at the first description.
    EXPECT_EQ(std::string(_ModulePhysicalMaterialShadowCatcherCallbacks_::s_aov_names[10]), "pbr_catcher_spec-gloss");
    EXPECT_EQ(std::string(_ModulePhysicalMaterialShadowCatcherCallbacks_::s_aov_docs[0]),
              "Opacity (1.0 - occluded_color / unoccluded_color)");
}

TEST_F(BuiltinTest, TheVolumeAndTheShadowCatcherDeclareTheirLayersOnce)
{
    on_register_module(app, classes);
    OfChannelManager& channels = app.get_channel_manager();
    // Taken after registration, so a layer declared a second time by the direct init_class calls
    // would raise it.
    const unsigned int count = channels.get_layer_count();
    _ModulePhysicalMaterialShadowCatcherCallbacks_::init_class(*find("ShadowCatcher"));
    _ModulePhysicalMaterialVolumeCallbacks_::init_class(*find("Volume"));
    EXPECT_EQ(channels.get_layer_count(), count);
    struct Row {
        const char* name;
        const char* description;
        unsigned int channels;
    } rows[] = {{"pbr_volume_density", "Density of the volume", 1},
                {"pbr_volume_attenuation", "Attenuation coefficient of the volume", 3}};
    for (const Row& row : rows) {
        // The index is signed and negative for an unknown layer, hence the assertion before it is
        // used in further queries.
        const short index = channels.get_layer_index(row.name);
        ASSERT_GE(index, 0) << row.name;
        EXPECT_EQ(channels.get_channel_count(index), row.channels) << row.name;
        EXPECT_EQ(channels.get_layer_description(index), row.description) << row.name;
        EXPECT_EQ(channels.get_group_separator(index), '_') << row.name;
        EXPECT_EQ(channels.get_bit_depth(index), 2) << row.name;
    }
    // Names and descriptions share the index i, so a description moved to another position in its
    // array fails here.
    for (unsigned int i = 0; i < _ModulePhysicalMaterialShadowCatcherCallbacks_::s_aov_count; ++i) {
        const char* name = _ModulePhysicalMaterialShadowCatcherCallbacks_::s_aov_names[i];
        const short index = channels.get_layer_index(name);
        ASSERT_GE(index, 0) << name;
        EXPECT_EQ(channels.get_channel_count(index), 3u) << name;
        EXPECT_EQ(channels.get_layer_description(index), _ModulePhysicalMaterialShadowCatcherCallbacks_::s_aov_docs[i])
            << name;
        EXPECT_EQ(channels.get_blending_mode(index), OfChannelManager::BLENDING_MODE_USE_OPACITY) << name;
        EXPECT_EQ(channels.get_filtering_mode(index), OfChannelManager::FILTERING_MODE_USE_AA_FILTER) << name;
        EXPECT_EQ(channels.get_visual_hint_mode(index), OfChannelManager::VISUAL_HINT_MODE_COLOR) << name;
        EXPECT_EQ(channels.get_bit_type(index), 2) << name;
    }
}

TEST_F(BuiltinTest, EachClassUpgradesSidednessBelowItsThreshold)
{
    on_register_module(app, classes);
    // The tolerance of the version comparison: an upgrade is due only when the threshold exceeds
    // the file's version by more than this.
    const double eps = CoreVersion::epsilon;
    struct Row {
        const char* name;
        double threshold;  // 0: no upgrade of the sidedness
        bool other_upgrades;  // the class upgrades other attributes after reading
    } rows[] = {{"Blend", 0.91, false},      {"Dielectric", 0.92, false},   {"Diffuse", 0.92, false},
                {"Emitter", 0.9, false},     {"Hair", 0, false},            {"Iridescent", 0.92, false},
                {"Standard", 0.93, false},   {"Layered", 0.91, false},      {"Multiblend", 0.91, false},
                {"Reflection", 0.92, false}, {"Sss", 0.92, false},          {"Transmission", 0.91, false},
                {"Volume", 0, true},         {"ShadowCatcher", 0.93, false}, {"DisneyPrincipled", 0, false}};
    unsigned int n = 0;
    for (const Row& row : rows) {
        const ModulePhysicalMaterialCallbacks& table = table_of(row.name);
        // Hair and DisneyPrincipled: with nothing to upgrade the slot must be null, so there is no
        // function to call.
        if (row.threshold == 0 && !row.other_upgrades) {
            EXPECT_EQ(table.on_deserialize_object, nullptr) << row.name;
            continue;
        }
        // A class with other upgrades leaves the sidedness alone at every version.
        ASSERT_NE(table.on_deserialize_object, nullptr) << row.name;
        // The last three versions probe the edge of the tolerance. With threshold 0.91, a version
        // 2 eps below differs by more than eps and is upgraded, while one eps / 2 below counts as
        // equal and is not; one above is not either.
        for (const double version : {0.90, 0.91, 0.92, row.threshold - 2 * eps, row.threshold - eps / 2,
                                     row.threshold + eps}) {
            // A new object for each version, so that an earlier upgrade cannot show in a later
            // check; n runs on across the rows to keep the names distinct.
            OfObject* object = app.get_factory().add_object(("m" + std::to_string(n++)).c_str(),
                                                            (std::string("Physical") + row.name).c_str());
            ASSERT_NE(object, nullptr) << row.name;
            OfAttr& attr = *object->get_attribute("automatic_sidedness");
            // The opposite of what the upgrade leaves behind, which is on and visible, so that
            // both of its effects can be seen and an untouched attribute is recognised.
            attr.set_bool(false);
            attr.set_hidden(true);
            // Left empty: the outcome has to follow from the version alone, not from attributes
            // read from a file.
            ParserGroup group;
            table.on_deserialize_object(*object, CoreVersion(version), group, OfSerialOptions::get_default());
            // The first condition is needed for the Volume. Its threshold of 0 makes one of the
            // versions -2 eps, and 0 - (-2 eps) = 2 eps would otherwise pass for an upgrade.
            const bool upgraded = row.threshold != 0 && row.threshold - version > eps;
            EXPECT_EQ(attr.get_bool(0), upgraded) << row.name << " at " << version;
            EXPECT_EQ(attr.is_hidden(), !upgraded) << row.name << " at " << version;
        }
    }
}

TEST_F(BuiltinTest, SubsurfaceClassesOfferTheGroupsAndKeepTheirNormal)
{
    on_register_module(app, classes);
    // Provides the KitTexture class, which the textured Standard below needs.
    register_kit_texture_classes(app.get_factory().get_classes());
    struct Row {
        const char* name;
        const char* group;
    } rows[] = {{"Sss", "sss_group"}, {"Standard", "diffuse_sss_group"}, {"DisneyPrincipled", "subsurface_group"}};
    for (const Row& row : rows) {
        // The candidate callback is looked up on the class's prototype and compared by address, so
        // the three classes must share this very function.
        OfClass* cls = find(row.name);
        EXPECT_EQ(cls->get_proto().get_attribute(row.group)->get_tag_candidate_callback(), &get_sss_group_tag_candidates)
            << row.name;
        OfObject* object = app.get_factory().add_object((std::string("o_") + row.name).c_str(), cls->get_name());
        ASSERT_NE(object, nullptr);
        // Module data comes back as an untyped pointer, so the cast is unchecked and relies on
        // these classes storing a MaterialNormalData.
        const MaterialNormalData* data = static_cast<const MaterialNormalData*>(object->get_module_data());
        ASSERT_NE(data, nullptr) << row.name;
        EXPECT_EQ(data->get_attribute(), object->get_attribute("normal_input")) << row.name;
    }
    // The Standard's normal follows the diffuse normal when that one is textured.
    OfObject* standard = app.get_factory().add_object("textured", "PhysicalStandard");
    // Without this texture the loop above found normal_input as the Standard's attribute;
    // textured, the diffuse normal has to take over.
    standard->get_attribute("diffuse_normal_input")->set_texture(app.get_factory().add_object("tex", "KitTexture"),
                                                                 nullptr);
    const OfClassCallbacks& table = find("Standard")->get_callbacks();
    // Called directly so that the choice of attribute is made now, with the texture in place. The
    // result belongs to the test and not to the object, so it is handed back to
    // destroy_module_data below.
    void* data = table.create_module_data(*standard);
    EXPECT_EQ(static_cast<MaterialNormalData*>(data)->get_attribute(), standard->get_attribute("diffuse_normal_input"));
    EXPECT_TRUE(table.destroy_module_data(*standard, data));

    // The Sss's module constructor registered the object's group.
    OfObject* sss = app.get_factory().get_object("project://o_Sss");
    ASSERT_NE(sss, nullptr);
    const ModulePhysicalMaterial* module = dynamic_cast<const ModulePhysicalMaterial*>(sss->get_module());
    ASSERT_NE(module, nullptr);
    // Registering the same group name again has to give the id that the module already holds, so
    // the comparison needs no fixed number.
    EXPECT_EQ(module->get_sss_group_id(),
              ModulePhysicalMaterial::register_sss_group(sss->get_attribute("sss_group")->get_string(0)));
}

TEST_F(BuiltinTest, TheBasesBasicShadingReadsABuiltinMaterialsData)
{
    on_register_module(app, classes);
    register_kit_texture_classes(app.get_factory().get_classes());
    OfObject* object = app.get_factory().add_object("m", "PhysicalDiffuse");
    OfObject* texture = app.get_factory().add_object("tex", "KitTexture");
    // Already of unit length, as 0.36 + 0.64 = 1, so normalising it would change nothing and the
    // components can be compared directly.
    get_kit_texture(*texture)->m_color = RUzuzVec4<float>(0.0f, 0.6f, 0.8f, 1.0f);
    object->get_attribute("normal_input")->set_texture(texture, nullptr);
    KitTestSample sample(app.get_factory());
    GeometrySample hit;
    // The hit's own normal is +z. If the texture were ignored, the result would be y = 0 and z =
    // 1, far from the expected values.
    hit.init_point(RUzuzVec3<double>(0, 0, 0), RUzuzVec3<double>(0, 0, 1), RUzuzVec3<double>(0, 0, 0),
                   RUzuzVec3<double>(0, 0, 1), true);
    sample.intersection().set_user_sample(hit);
    sample.shader().m_fragment->set_intersection(&sample.intersection());
    const ModulePhysicalMaterialCallbacks& table = table_of("Diffuse");
    // Diffuse leaves this slot to the base class, so the base's function has to understand the
    // data that the Diffuse made for the object.
    table.shade_basic(*object, sample.ctx(), sample.shader(), nullptr, nullptr, CoreBasicArray<float>());
    const RUzuzVec3<double> n = sample.shader().m_fragment->get_shading_sample(sample.ctx()).get_normal();
    // The texture holds floats, and 0.6 and 0.8 are off by a few 1e-8 in that type, hence the
    // tolerance.
    EXPECT_NEAR(n.y, 0.6, 1e-7);
    EXPECT_NEAR(n.z, 0.8, 1e-7);
}

TEST_F(BuiltinTest, AProjectOfEveryClassLoadsWithItsUpgrades)
{
    // Has to come before the load, since the text names the classes.
    on_register_module(app, classes);
    std::string text;
    for (unsigned int i = 0; i < 15; ++i)
        text += std::string("Physical") + s_names[i] + " { name \"m" + std::to_string(i) +
                "\" #version 0.85 automatic_sidedness no lpe_label \"l" + std::to_string(i) + "\" }\n";
    ParserFile file;
    // The file itself is 0.94, newer than the highest threshold of 0.93, while each object states
    // 0.85. The upgrades can therefore appear only if the object's own version is passed on.
    ASSERT_TRUE(file.get_root().set_text(CoreString(text.c_str()), CoreVersion(0.94), nullptr));
    OfSerialOptions options(app, OfSerialOptions::MODE_DEFAULT);
    unsigned int objects = 0, contexts = 0;
    ASSERT_TRUE(app.get_factory().load_project(file, options, objects, contexts, nullptr));
    // One object per class: a class unknown to the loader would lower the count.
    EXPECT_EQ(objects, 15u);
    for (unsigned int i = 0; i < 15; ++i) {
        OfObject* object = app.get_factory().get_object(("project://m" + std::to_string(i)).c_str());
        ASSERT_NE(object, nullptr) << s_names[i];
        // The text says lpe_label, so this also shows that the short name is read into the
        // attribute with the long one. A label per object reveals values that went to the wrong
        // one.
        EXPECT_EQ(object->get_attribute("light_path_expression_label")->get_string(0),
                  CoreString(("l" + std::to_string(i)).c_str()))
            << s_names[i];
        // 0.85 is older than every threshold: each class with an upgrade shows it.
        const bool upgraded =
            table_of(s_names[i]).on_deserialize_object != nullptr && std::string(s_names[i]) != "Volume";
        // The text sets the attribute to no, so yes can only come from the upgrade. Hair and
        // DisneyPrincipled have no upgrade function and the Volume's leaves this attribute alone,
        // so those three keep no.
        EXPECT_EQ(object->get_attribute("automatic_sidedness")->get_bool(0), upgraded) << s_names[i];
    }
}

} // namespace
