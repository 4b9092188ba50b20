// Each built-in material saved now loads back as it was: its class writes
// the version of its newest upgrade, so no upgrade runs again on the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "material_shading_fixture.h"
#include "qd_base/core_version.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_serial_options.h"
#include "qd_text_parser/parser_file.h"

namespace {

// Sends one object of each listed class through its text form and back. An object gets values that
// differ from the defaults, is saved to a string whose #version number is checked, and is loaded
// from that string into an emptied factory. The same comparison runs before the save and after the
// load, so a value changed by an editing rule is told apart from one lost in the file. The table's
// order matters, as values are set in the order listed.
typedef RUzuzVec3<double> Vec;

// One attribute value: a bool, a long, a double or a colour.
struct Value {
    const char* name;
    char kind;  // 'b', 'l', 'd' or 'c'
    // x holds the number for all kinds, with a bool as 0 or 1; y and z count for colours alone. A
    // double holds every int32_t exactly, so longs lose nothing.
    double x, y = 0.0, z = 0.0;
};

// A missing attribute fails the test, but ASSERT returns from this helper only, so the caller goes
// on with the next value.
void set(OfObject& object, const Value& v)
{
    OfAttr* attr = object.attribute_exists(CoreString(v.name));
    ASSERT_NE(attr, nullptr) << v.name;
    switch (v.kind) {
    case 'b': attr->set_bool(v.x != 0.0); break;
    case 'l': attr->set_long(static_cast<int32_t>(v.x)); break;
    case 'd': attr->set_double(v.x); break;
    // Colours take the default branch, so a mistyped kind letter would be handled as a colour.
    default: attr->set_vec3d(Vec(v.x, v.y, v.z)); break;
    }
}

void expect_kept(const OfObject& object, const Value& v, const char* class_name)
{
    const OfAttr* attr = object.attribute_exists(CoreString(v.name));
    ASSERT_NE(attr, nullptr) << class_name << " " << v.name;
    switch (v.kind) {
    case 'b': EXPECT_EQ(attr->get_bool(0), v.x != 0.0) << class_name << " " << v.name; break;
    case 'l': EXPECT_EQ(attr->get_long(0), static_cast<int32_t>(v.x)) << class_name << " " << v.name; break;
    case 'd': EXPECT_DOUBLE_EQ(attr->get_double(0), v.x) << class_name << " " << v.name; break;
    default: {
        const Vec c = attr->get_vec3d();
        EXPECT_DOUBLE_EQ(c.x, v.x) << class_name << " " << v.name;
        EXPECT_DOUBLE_EQ(c.y, v.y) << class_name << " " << v.name;
        EXPECT_DOUBLE_EQ(c.z, v.z) << class_name << " " << v.name;
    }
    }
}

class MaterialVersionTest : public ::testing::Test, public MaterialShadingFixture {
protected:
    // The fixture needs some class to start with; the test removes that object before it makes its
    // own.
    MaterialVersionTest() : MaterialShadingFixture("PhysicalDiffuse") {}
};

TEST_F(MaterialVersionTest, ASavedMaterialCarriesItsVersionAndLoadsBackUnchanged)
{
    // The values each class's upgrades would change, none of them default.
    const Value hidden_side = {"automatic_sidedness", 'b', 0.0};
    struct Case {
        const char* class_name;
        // The number expected after #version. A class that gains an upgrade needs its new version
        // here, and a value that the upgrade would alter.
        double version;
        std::vector<Value> values;
    } cases[] = {
        {"PhysicalBlend", 0.91, {hidden_side}},
        {"PhysicalDielectric", 0.94, {hidden_side, {"brdf", 'l', 1.0}, {"anisotropy_mode", 'l', 0.0}}},
        {"PhysicalDiffuse", 0.93, {hidden_side, {"mode", 'l', 1.0}, {"roughness", 'd', 0.3}}},
        {"PhysicalDisneyPrincipled", 0.94, {hidden_side, {"roughness", 'd', 0.25}}},
        {"PhysicalEmitter", 0.9, {hidden_side}},
        {"PhysicalHair", 0.94, {hidden_side, {"reference_normal", 'l', 1.0}}},
        {"PhysicalIridescent",
         0.93,
         {hidden_side, {"brdf", 'l', 1.0}, {"diffuse_brdf", 'l', 1.0}, {"diffuse_roughness", 'd', 0.5}}},
        {"PhysicalLayered", 0.91, {hidden_side}},
        {"PhysicalMultiblend", 0.92, {hidden_side, {"energy_mode", 'l', 1.0}}},
        {"PhysicalReflection",
         0.93,
         {hidden_side, {"brdf", 'l', 1.0}, {"fresnel_preset", 'l', 2.0}, {"anisotropy_mode", 'l', 0.0}}},
        {"PhysicalShadowCatcher", 0.93, {hidden_side, {"emission_color", 'c', 0.1, 0.2, 0.3}}},
        {"PhysicalSss",
         0.93,
         {hidden_side,
          {"subsurface_preset", 'l', 2.0},
          {"subsurface_diffusion", 'l', 1.0},
          {"mfp_mode", 'l', 1.0},
          {"radius_scale", 'd', 2.0}}},
        {"PhysicalStandard",
         0.94,
         {hidden_side,
          {"diffuse_roughness", 'd', 0.5},
          {"specular_1_fresnel_preset", 'l', 2.0},
          {"specular_2_fresnel_preset", 'l', 3.0},
          {"diffuse_sss_mix", 'd', 0.25}}},
        {"PhysicalTransmission", 0.92, {hidden_side, {"anisotropy_mode", 'l', 0.0}}},
        {"PhysicalVolume",
         0.92,
         {{"energy_conservation", 'b', 1.0}, {"optical_mode", 'l', 0.0}, {"attenuation", 'c', 3.0, 2.0, 1.0}}},
    };
    OfSerialOptions options(app, OfSerialOptions::MODE_DEFAULT);
    for (const Case& c : cases) {
        // Emptying the factory frees the name "saved" for the next row. It takes the fixture's own
        // object with it, so the pointer is cleared rather than left dangling.
        app.get_factory().remove_all_objects();
        object = nullptr;
        OfObject* o = app.get_factory().add_object("saved", c.class_name);
        ASSERT_NE(o, nullptr) << c.class_name;
        for (const Value& v : c.values) set(*o, v);
        // The values as they stand once set (a rule may follow a value).
        for (const Value& v : c.values) expect_kept(*o, v, c.class_name);

        const CoreString text = o->get_as_string(options);
        const std::string saved = text.get_data();
        const size_t entry = saved.find("#version ");
        ASSERT_NE(entry, std::string::npos) << c.class_name << "\n" << saved;
        // "#version " is 9 characters long, so the number starts at entry + 9; stod stops at the
        // first character that can't belong to it.
        EXPECT_DOUBLE_EQ(std::stod(saved.substr(entry + 9)), c.version) << c.class_name;

        // With the factory empty again, the object found below can only come from the loaded text.
        app.get_factory().remove_all_objects();
        ParserFile file;
        // The file as a whole gets the factory's current version, while the object keeps its own
        // #version entry inside the text.
        ASSERT_TRUE(file.get_root().set_text(text, CoreVersion(OfObjectFactory::get_version()), nullptr)) << c.class_name;
        unsigned int objects = 0, contexts = 0;
        ASSERT_TRUE(app.get_factory().load_project(file, options, objects, contexts, nullptr)) << c.class_name;
        const OfObject* loaded = app.get_factory().get_object("project://saved");
        ASSERT_NE(loaded, nullptr) << c.class_name;
        EXPECT_STREQ(loaded->get_class().get_name().get_data(), c.class_name);
        for (const Value& v : c.values) expect_kept(*loaded, v, c.class_name);
    }
}

} // namespace
