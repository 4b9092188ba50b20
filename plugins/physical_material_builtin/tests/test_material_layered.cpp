// The Layered material: the energy shares of its layers from the top down,
// the darkening below tinted layers, the absorption layers it registers,
// the index inverted for back faces but not for shadow rays, random stacks,
// and its read-only rules and transparency hint.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "allocation_count.h"
#include "material_shading_fixture.h"
#include "physical_material_builtin/material_layered.h"
#include "recording_material.h"

namespace {

// Checks how the Layered material splits light between a base and up to five layers. Recording
// materials stand in for all six children: each notes the weight and tint it is configured with,
// and the tests compare those records with shares worked out by hand or with the local fresnel
// function. set_stack describes the whole stack, configure_with runs it for a given weight and
// tint, and RecordingMaterial::get returns the calls in order. Since the records are shared, they
// have to be cleared before each run.
typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> VecF;

// Builds numbered names: "tint_" and 3 give the attribute tint_3. It also names the child objects,
// without the underscore.
CoreString name_of(const char* prefix, const int& k) { return CoreString(prefix) + CoreString(std::to_string(k).c_str()); }

// The unpolarised reflectance of a smooth boundary at cosine c, eta the far
// side's index over the near side's (1 past the critical angle).
double fresnel(const double& c, const double& eta)
{
    // Straight on with eta 1.5 the sine term is 0 and t is 1, so s = -0.5 / 2.5 = -0.2, p = 0.2,
    // and half the sum of their squares is 0.04.
    const double sin_t2 = (1.0 - c * c) / (eta * eta);
    // Has to come before the root, which would be NaN past the critical angle. At cosine 0.5 and
    // eta 1 / 1.5 the term is 0.75 / 0.444 = 1.69, so everything is reflected.
    if (sin_t2 >= 1.0) return 1.0;
    const double t = std::sqrt(1.0 - sin_t2);
    const double s = (c - eta * t) / (c + eta * t), p = (eta * c - t) / (eta * c + t);
    return 0.5 * (s * s + p * p);
}

// One layer's inputs, with k counting from 1 as in the attribute names. Rows fill it by position,
// so the order of the fields matters. An index of 0 switches the Fresnel factor off: the layer's
// share is then its weight alone.
struct LayerSetup {
    int k;
    double weight;
    double ior;
    Vec tint;
    double absorption;
    double incidence;
    bool enabled;
};

// Owns no objects itself: the factory creates the base and the layers, and the pointers here only
// refer to them. Layer k sits at layers[k - 1].
class LayeredTest : public ::testing::Test, public MaterialShadingFixture {
protected:
    LayeredTest() : MaterialShadingFixture("PhysicalLayered")
    {
        // The recording class has to be registered before the factory can create objects of it.
        RecordingMaterial::register_class(app);
        base = app.get_factory().add_object("base", "TestRecordingMaterial");
        for (int k = 1; k <= 5; ++k)
            layers.push_back(app.get_factory().add_object(name_of("layer", k), "TestRecordingMaterial"));
    }
    void set_reference(OfObject& layered, const CoreString& name, OfObject* target)
    {
        // Unchecked: a cycle can still reach the material through a file.
        layered.get_attribute(name)->set_object(target, 0, nullptr, OfAttr::CyclicCheckInfo::NO_CHECK);
    }
    void set_layer(OfObject& layered, const LayerSetup& l, OfObject* target)
    {
        layered.get_attribute(name_of("enable_layer_", l.k))->set_bool(l.enabled);
        set_reference(layered, name_of("layer_", l.k), target);
        layered.get_attribute(name_of("weight_", l.k))->set_double(l.weight);
        layered.get_attribute(name_of("fresnel_ior_", l.k))->set_double(l.ior);
        layered.get_attribute(name_of("tint_", l.k))->set_vec3d(l.tint);
        layered.get_attribute(name_of("absorption_", l.k))->set_double(l.absorption);
        layered.get_attribute(name_of("incidence_", l.k))->set_double(l.incidence);
    }
    // Describes the full stack, not a change to it: layers missing from the list end up switched
    // off.
    void set_stack(const bool& enable_base, const double& base_weight, const std::vector<LayerSetup>& stack)
    {
        attr("enable_base").set_bool(enable_base);
        set_reference(*object, CoreString("base"), base);
        attr("weight_base").set_double(base_weight);
        // First puts all five layers into a neutral, disabled state, so that nothing from a former
        // case remains; the listed layers then overwrite theirs. The child objects stay attached
        // to disabled layers, which lets the tests see that the switch alone keeps them out.
        for (int k = 1; k <= 5; ++k) set_layer(*object, {k, 1.0, 1.5, Vec(1, 1, 1), 0.0, 0.0, false}, layers[k - 1]);
        for (const LayerSetup& l : stack) set_layer(*object, l, layers[l.k - 1]);
    }
    // The weight and tint go in between reset() and run(), so that they are what the material
    // receives. Clearing the records at the same point leaves only the calls of this run.
    void configure_with(const float& weight, const VecF& tint)
    {
        reset();
        config.m_weight = weight;
        config.m_tint = tint;
        RecordingMaterial::clear();
        run();
    }
    OfObject* base = nullptr;
    std::vector<OfObject*> layers;
};

struct ExpectedChild {
    int k;  // 0 the base
    float weight;
    VecF tint;
};
// The lobe_index is the child's place in the order of configuration, not the layer's number: with
// the base and layers 2 and 5 active, those layers have the indices 1 and 2.
struct ExpectedAbsorption {
    VecF color;
    float absorption;
    float incidence;
    unsigned int lobe_index;
};

void expect_near(const VecF& a, const VecF& b, const char* what, const size_t& i)
{
    EXPECT_NEAR(a.x, b.x, 1e-6) << what << " " << i;
    EXPECT_NEAR(a.y, b.y, 1e-6) << what << " " << i;
    EXPECT_NEAR(a.z, b.z, 1e-6) << what << " " << i;
}

TEST_F(LayeredTest, SharesDarkeningAndAbsorptionLayersOfTheEdgeCases)
{
    // The darkening below a tinted layer is exp(-(1 - colour) * absorption). Layer 2 gives (1 -
    // 0.5) * 1.0 and layer 5 gives (1 - 0.75) * 2.0, both 0.5, so a single factor e serves for
    // both.
    const float e = std::exp(-0.5f);
    const VecF white(1, 1, 1);
    // In the case with layers 2 and 5, layer 5 takes 0.5, layer 2 takes 0.04 of the half left,
    // 0.02, and the base is expected at 1 - 0.5 - 0.04 = 0.46. The absorption colour is the tint
    // mixed towards white by the weight, so 0.5 at weight 0.5 becomes 0.75, and the registered
    // absorption is eight times the attribute: 0.125 gives 1.0.
    const float r15 = static_cast<float>(fresnel(1.0, 1.5));  // 0.04, straight on
    struct Case {
        const char* what;
        bool enable_base;
        double base_weight;
        std::vector<LayerSetup> stack;
        float weight;
        VecF tint;
        std::vector<ExpectedChild> children;  // in the order configured
        std::vector<ExpectedAbsorption> absorptions;
    } cases[] = {
        {"no active layer: the base alone", true, 0.6, {}, 0.8f, VecF(0.5f, 1, 0.25f),
         {{0, 0.48f, VecF(0.5f, 1, 0.25f)}}, {}},
        {"one layer of weight 1 and index 0 takes everything", true, 1.0,
         {{1, 1.0, 0.0, Vec(1, 1, 1), 0.0, 0.0, true}}, 1.0f, white, {{0, 0.0f, white}, {1, 1.0f, white}}, {}},
        {"layers 2 and 5: 5 walked first, T_3 and T_6 above them, T_1 over the base", true, 1.0,
         {{2, 1.0, 1.5, Vec(1, 0.5, 1), 0.125, 0.75, true}, {5, 0.5, 0.0, Vec(0.5, 1, 1), 0.25, 0.3, true}}, 1.0f,
         white,
         {{0, (1.0f - 0.5f - r15) , VecF(e, e, 1)}, {2, r15 * 0.5f, VecF(e, 1, 1)}, {5, 0.5f, white}},
         {{VecF(1, 0.5f, 1), 1.0f, 0.75f, 1}, {VecF(0.75f, 1, 1), 2.0f, 0.3f, 2}}},
        {"a white tint takes its share but darkens nothing", true, 0.5,
         {{1, 0.5, 0.0, Vec(1, 1, 1), 1.0, 0.5, true}}, 1.0f, white, {{0, 0.25f, white}, {1, 0.5f, white}}, {}},
        {"weight 0: no share, no absorption, still configured", true, 1.0,
         {{1, 0.0, 0.0, Vec(0.2, 0.2, 0.2), 1.0, 0.0, true}}, 1.0f, white, {{0, 1.0f, white}, {1, 0.0f, white}}, {}},
        {"absorption 0: an absorption layer that darkens nothing", true, 1.0,
         {{1, 0.5, 0.0, Vec(0, 0, 0), 0.0, 0.25, true}}, 1.0f, white, {{0, 0.5f, white}, {1, 0.5f, white}},
         {{VecF(0.5f, 0.5f, 0.5f), 0.0f, 0.25f, 1}}},
        {"the base switched off: the layers alone", false, 0.6,
         {{1, 0.5, 0.0, Vec(1, 1, 1), 0.0, 0.0, true}}, 1.0f, white, {{1, 0.5f, white}}, {}},
        {"a disabled layer takes no part", true, 1.0,
         {{1, 0.5, 0.0, Vec(0, 0, 0), 1.0, 0.0, false}}, 1.0f, white, {{0, 1.0f, white}}, {}},
    };
    ASSERT_NE(object, nullptr);
    ASSERT_NE(base, nullptr);
    for (const Case& c : cases) {
        set_stack(c.enable_base, c.base_weight, c.stack);
        configure_with(c.weight, c.tint);
        const std::vector<RecordedConfigure> records = RecordingMaterial::get();
        // Each recording child adds one lobe, so records, lobes and expected children have to
        // agree in number before they can be compared by index. A layer of weight 0 still counts
        // as a child.
        ASSERT_EQ(records.size(), c.children.size()) << c.what;
        ASSERT_EQ(material->get_bxdf_count(), c.children.size()) << c.what;
        for (size_t i = 0; i < records.size(); ++i) {
            const ExpectedChild& x = c.children[i];
            // The base is configured first and the layers follow upwards, though the shares are
            // worked out from the top down.
            EXPECT_EQ(records[i].object, x.k == 0 ? base : layers[x.k - 1]) << c.what << " " << i;
            EXPECT_NEAR(records[i].weight, x.weight, 1e-6) << c.what << " " << i;
            expect_near(records[i].tint, x.tint, c.what, i);
            // The weight handed to the child and the weight stored with its lobe have to be the
            // same float, hence no tolerance.
            EXPECT_EQ(material->get_bxdf_weight(i), records[i].weight) << c.what << " " << i;
        }
        ASSERT_EQ(material->get_absorption_layer_count(), c.absorptions.size()) << c.what;
        for (size_t i = 0; i < c.absorptions.size(); ++i) {
            const PbrAbsorptionLayer& a = material->get_absorption_layer(i);
            expect_near(a.m_color, c.absorptions[i].color, c.what, i);
            EXPECT_NEAR(a.m_absorption, c.absorptions[i].absorption, 1e-6) << c.what << " " << i;
            EXPECT_NEAR(a.m_incidence, c.absorptions[i].incidence, 1e-6) << c.what << " " << i;
            EXPECT_EQ(a.m_neutral, 0) << c.what << " " << i;
            EXPECT_EQ(a.m_lobe_index, c.absorptions[i].lobe_index) << c.what << " " << i;
        }
    }
}

TEST_F(LayeredTest, ABackFaceInvertsTheIndexForCameraRaysNotShadowRays)
{
    // 60 degrees off the normal, from below: past the critical angle of
    // 1 / 1.5, short of it for 1.5.
    const Vec up = Vec(std::sqrt(0.75), 0.0, 0.5);
    struct Case {
        const char* what;
        bool facing;
        RUzuzRay::Type type;
        double cosine;
        double eta;
    } cases[] = {
        {"front, camera", true, RUzuzRay::TYPE_CAMERA, 0.5, 1.5},
        {"back, camera: 1 / 1.5", false, RUzuzRay::TYPE_CAMERA, 0.5, 1.0 / 1.5},
        {"back, shadow: 1.5", false, RUzuzRay::TYPE_SHADOW, 0.5, 1.5},
    };
    // One white layer of weight 1 leaves the Fresnel reflectance as the only thing that decides
    // the split between layer and base.
    set_stack(true, 1.0, {{1, 1.0, 1.5, Vec(1, 1, 1), 0.0, 0.0, true}});
    for (const Case& c : cases) {
        set_facing(c.facing);
        reset();
        // The same side as the ray the sample was made with, slanted.
        ray = RUzuzRay(Vec(0, 0, 0), c.facing ? Vec(-up.x, 0.0, -up.z) : up);
        // The ray was just replaced as a whole, so its type has to be set again, before run()
        // reads it.
        ray.set_type(c.type);
        RecordingMaterial::clear();
        run();
        const std::vector<RecordedConfigure> records = RecordingMaterial::get();
        ASSERT_EQ(records.size(), 2u) << c.what;
        // At cosine 0.5 an index of 1.5 reflects about 0.089, which goes to the layer and leaves
        // 0.911 for the base. The inverted index reflects everything, so a back face seen by a
        // camera ray leaves the base nothing.
        const double r = fresnel(c.cosine, c.eta);
        EXPECT_NEAR(records[1].weight, r, 1e-6) << c.what;
        EXPECT_NEAR(records[0].weight, 1.0 - r, 1e-6) << c.what;
    }
    // Confirms with zero tolerance that the reference function itself returns exactly 1 here, so
    // the camera row does cover total reflection.
    EXPECT_NEAR(fresnel(0.5, 1.0 / 1.5), 1.0, 0.0);
}

TEST_F(LayeredTest, RandomStacksKeepTheirWeightsFiniteAndWithinTheConfiguration)
{
    // A fixed seed gives the same stacks on each run of the same build, and the loop number n in a
    // failure message identifies the stack.
    std::mt19937 random(212);
    // Reaches a quarter past both ends of [0, 1], so negative and too large weights, tints and
    // absorptions turn up as well as ordinary ones.
    std::uniform_real_distribution<double> unit(-0.25, 1.25);
    std::uniform_int_distribution<int> pick(0, 5);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    OfObject* zero = app.get_factory().add_object("zero_texture", "KitTexture");
    OfObject* not_a_number = app.get_factory().add_object("nan_texture", "KitTexture");
    ASSERT_NE(zero, nullptr);
    get_kit_texture(*zero)->m_color = RUzuzVec4<float>(0, 0, 0, 1);
    const float fnan = static_cast<float>(nan);
    get_kit_texture(*not_a_number)->m_color = RUzuzVec4<float>(fnan, fnan, fnan, 1);
    auto finite = [](const VecF& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
    for (int n = 0; n < 2000; ++n) {
        std::vector<LayerSetup> stack;
        for (int k = 1; k <= 5; ++k) {
            const int choice = pick(random);
            // One layer in six gets index 0 and one in six NaN; the others lie between 0.5 and
            // 3.5, so indices below 1, with their own critical angle, occur too.
            const double ior = choice == 0 ? 0.0 : choice == 1 ? nan : 1.0 + 2.0 * unit(random);
            stack.push_back({k, unit(random), ior, Vec(unit(random), unit(random), unit(random)), unit(random),
                             unit(random), pick(random) > 0});
        }
        set_stack(pick(random) > 0, unit(random), stack);
        // Some inputs textured by a zero or a NaN texture.
        for (const char* prefix : {"weight_", "fresnel_ior_", "tint_", "absorption_"}) {
            // The remainder keeps k within 1 to 5. Draws of 0 and 5 both land on layer 1, which is
            // therefore picked twice as often as the others.
            const int k = 1 + pick(random) % 5;
            const int choice = pick(random);
            // Only the picked input changes its texture. The others keep what earlier rounds
            // attached, since set_stack writes values and no textures, so textured inputs mix from
            // round to round.
            attr(name_of(prefix, k).get_data())
                .set_texture(choice == 0 ? zero : choice == 1 ? not_a_number : nullptr, nullptr);
        }
        // Lies between 0 and 1.5. It must not be negative, because the shares are checked to be at
        // least 0 and to sum to no more than this weight.
        const float weight = static_cast<float>(0.25 + unit(random));
        reset();
        const CtxEval eval(module, sample->ctx(), false);
        // Does by hand what leads up to a configuration, so that the same one can be run twice in
        // a row on storage that is already there. The scratchpad, the material and the records are
        // emptied first, otherwise the second pass would add to the first.
        auto once = [&]() {
            sample->shader().m_scratchpad->reset();
            material->clear();
            config = PbrMaterialConfig();
            config.m_material = material.get();
            config.m_normal = Vec(0, 0, 1);
            config.m_tangent = Vec(1, 0, 0);
            config.m_weight = weight;
            RecordingMaterial::clear();
            table().configure(*object, eval, sample->shader(), recursion, config);
        };
        once();  // warms the scratchpad and the material's lists
        // The second pass repeats the first exactly, so it should find all its memory in place.
        // Any change of the count means that configuring allocates on the heap.
        const uint64_t before = heap_allocation_count().load();
        once();
        ASSERT_EQ(heap_allocation_count().load(), before) << n;
        double sum = 0.0;
        for (const RecordedConfigure& r : RecordingMaterial::get()) {
            // The weight is checked for NaN and infinity before it enters the sum, where one bad
            // value would hide the rest.
            ASSERT_TRUE(std::isfinite(r.weight)) << n;
            EXPECT_GE(r.weight, 0.0f) << n;
            EXPECT_TRUE(finite(r.tint)) << n;
            sum += r.weight;
        }
        // The children together may get less than the configuration's weight but not more; the
        // small margin covers float rounding.
        EXPECT_LE(sum, weight + 1e-6) << n;
    }
}

TEST_F(LayeredTest, SwitchesMakeTheirAttributesReadOnlyAndRefreshTheHint)
{
    set_stack(true, 1.0, {{3, 1.0, 1.5, Vec(1, 1, 1), 0.0, 0.0, true}});
    // Read straight after the stack is set, before the test calls the change callback itself.
    for (const char* prefix : {"layer_", "weight_", "fresnel_ior_", "tint_", "absorption_", "incidence_"}) {
        EXPECT_FALSE(attr(name_of(prefix, 3).get_data()).is_read_only()) << prefix;
        EXPECT_TRUE(attr(name_of(prefix, 2).get_data()).is_read_only()) << prefix;  // switched off
    }
    int dirtiness = 0;
    attr("enable_layer_3").set_bool(false);
    // The callback brings the flags in line with the switch, in both directions: off locks the
    // layer's attributes, and on releases them again below.
    table().on_attribute_change(*object, attr("enable_layer_3"), dirtiness, 0);
    for (const char* prefix : {"layer_", "weight_", "fresnel_ior_", "tint_", "absorption_", "incidence_"}) {
        EXPECT_TRUE(attr(name_of(prefix, 3).get_data()).is_read_only()) << prefix;
    }
    attr("enable_layer_3").set_bool(true);
    table().on_attribute_change(*object, attr("enable_layer_3"), dirtiness, 0);
    EXPECT_FALSE(attr("tint_3").is_read_only());
    attr("enable_base").set_bool(false);
    table().on_attribute_change(*object, attr("enable_base"), dirtiness, 0);
    EXPECT_TRUE(attr("base").is_read_only());
    EXPECT_TRUE(attr("weight_base").is_read_only());

    // The hint: enabled references only, the base's switch included.
    auto module_of = [](OfObject* o) { return dynamic_cast<ModulePhysicalMaterial*>(o->get_module()); };
    // Each child gets a hint with a bit of its own and an amount of its own, so the results show
    // which children were counted. layers[2] is layer 3, the enabled one, and layers[1] is layer
    // 2.
    module_of(base)->set_transparency_hint(2);
    module_of(base)->set_transparency_amount(0.9f);
    module_of(layers[2])->set_transparency_hint(4);
    module_of(layers[2])->set_transparency_amount(0.25f);
    module_of(layers[1])->set_transparency_hint(8);  // disabled
    module_of(layers[1])->set_transparency_amount(0.5f);
    table().on_attribute_change(*object, attr("layer_3"), dirtiness, 0);
    // The base is still switched off and layer 2 is disabled, so only layer 3 is left: its 4 and
    // its 0.25 come through unchanged.
    EXPECT_EQ(module->get_transparency_hint(), 4);
    EXPECT_FLOAT_EQ(module->get_transparency_amount(), 0.25f);
    attr("enable_base").set_bool(true);
    table().on_attribute_change(*object, attr("enable_base"), dirtiness, 0);
    // With the base back on, the hints combine bit by bit, 2 | 4 = 6, and the larger amount wins,
    // 0.9 over 0.25. Had the disabled layer 2 been counted, the hint would be 14.
    EXPECT_EQ(module->get_transparency_hint(), 6);
    EXPECT_FLOAT_EQ(module->get_transparency_amount(), 0.9f);
    attr("opacity").set_vec3d(Vec(0.5, 1, 1));
    table().on_attribute_change(*object, attr("opacity"), dirtiness, 0);
    EXPECT_EQ(module->get_transparency_hint(), -1);
    // The opacity lets more through on top of the children's 0.9: its lowest component is 0.5, and
    // 1 - (1 - 0.9) * 0.5 = 0.95.
    EXPECT_FLOAT_EQ(module->get_transparency_amount(), 0.95f);
}

} // namespace
