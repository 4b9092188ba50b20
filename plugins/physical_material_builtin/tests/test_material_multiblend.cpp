// The Multiblend material: its layer weights by cover and energy modes,
// layers that lead back into the material, its transparency hint and its
// load upgrade.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <random>
#include <vector>

#include "material_shading_fixture.h"
#include "physical_material_builtin/material_multiblend.h"
#include "qd_base/core_version.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_shading/shader_helpers.h"
#include "qd_text_parser/parser_group.h"

namespace {

// Configures a Multiblend whose layers are smooth mirrors, so that the weight of a lobe is the
// weight its layer was given. The fixture makes six mirrors, the helpers wire them to layers 1 to
// 6, and the tests compare the lobes with a table and with a second working out of the rule.
// Graphs that lead back into the material are configured on a thread of a small stack, with the
// log captured. The last tests call the class's callbacks directly, for the transparency hint and
// for the renaming of an entry in older files.
typedef RUzuzVec3<double> Vec;

class MultiblendTest : public ::testing::Test, public MaterialShadingFixture {
protected:
    MultiblendTest() : MaterialShadingFixture("PhysicalMultiblend")
    {
        // Each layer a mirror: one lobe added with the layer's weight.
        for (int k = 1; k <= 6; ++k) {
            OfObject* mirror = app.get_factory().add_object(CoreString("mirror") + CoreString(std::to_string(k).c_str()),
                                                            "PhysicalReflection");
            mirror->get_attribute("roughness")->set_double(0.0);
            mirror->get_attribute("anisotropy")->set_double(0.0);
            mirrors.push_back(mirror);
        }
    }
    static CoreString name(const char* prefix, const int& k) { return CoreString(prefix) + CoreString(std::to_string(k).c_str()); }
    // Layers count from 1. A mode given for layer 1 is dropped, since only layers 2 to 6 have the
    // attribute written.
    void set_layer(OfObject& blend, const int& k, OfObject* layer, const double& weight, const int& mode = 0,
                   const bool& enabled = true)
    {
        blend.get_attribute(name("enable_layer_", k))->set_bool(enabled);
        // Unchecked: the framework refuses a reference cycle it sees, but
        // one can still reach the material (through a file, or a material
        // of another kind).
        blend.get_attribute(name("layer_", k))->set_object(layer, 0, nullptr, OfAttr::CyclicCheckInfo::NO_CHECK);
        blend.get_attribute(name("weight_", k))->set_double(weight);
        if (k > 1) blend.get_attribute(name("mode_", k))->set_long(mode);
    }
    // Puts the six layers back to no reference, weight 1, mode 0 and disabled. The energy mode and
    // the opacity stay as they were, so a test that depends on them sets them itself.
    void clear_layers(OfObject& blend)
    {
        for (int k = 1; k <= 6; ++k) set_layer(blend, k, nullptr, 1.0, 0, false);
    }
    std::vector<float> lobe_weights() const
    {
        std::vector<float> weights;
        for (unsigned int i = 0; i < material->get_bxdf_count(); ++i) weights.push_back(material->get_bxdf_weight(i));
        return weights;
    }
    std::vector<OfObject*> mirrors;
};

TEST_F(MultiblendTest, LayerWeightsByCoverAndEnergyMode)
{
    struct Layer {
        int k;
        double weight;
        int mode;
        bool enabled;
    };
    // Mode 1 covers: layer 2 at 0.5 leaves 1 - 0.5 = 0.5 for layer 1. Mode 0 adds and takes
    // nothing from the layers below. Energy mode 0 divides by the sum whatever it is, 1 leaves the
    // weights alone, and 2 divides only when the sum is past 1: weights 1 and 0.5 sum to 1.5 and
    // become 2/3 and 1/3, while 0.2 and 0.2 stay. A sum of 0 gives no lobe at all, even in energy
    // mode 0, where it would be the divisor.
    struct Case {
        const char* what;
        std::vector<Layer> layers;
        int energy_mode;
        std::vector<float> weights;  // of the lobes, layer 1 first
    } cases[] = {
        {"cover, as is", {{1, 1.0, 0, true}, {2, 0.5, 1, true}}, 1, {0.5f, 0.5f}},
        {"add, as is", {{1, 1.0, 0, true}, {2, 0.5, 0, true}}, 1, {1.0f, 0.5f}},
        {"add, past 1", {{1, 1.0, 0, true}, {2, 0.5, 0, true}}, 2, {2.0f / 3.0f, 1.0f / 3.0f}},
        {"add, always", {{1, 1.0, 0, true}, {2, 0.5, 0, true}}, 0, {2.0f / 3.0f, 1.0f / 3.0f}},
        {"0.4, past 1", {{1, 0.2, 0, true}, {2, 0.2, 0, true}}, 2, {0.2f, 0.2f}},
        {"0.4, always", {{1, 0.2, 0, true}, {2, 0.2, 0, true}}, 0, {0.5f, 0.5f}},
        {"layer 6 as is", {{6, 0.3, 0, true}}, 1, {0.3f}},
        {"layer 6 always", {{6, 0.3, 0, true}}, 0, {1.0f}},
        {"disabled layer", {{1, 1.0, 0, true}, {2, 0.5, 1, false}}, 1, {1.0f}},
        {"zero sum", {{1, 0.0, 0, true}}, 0, {}},
    };
    ASSERT_NE(object, nullptr);
    for (const Case& c : cases) {
        clear_layers(*object);
        for (const Layer& l : c.layers) set_layer(*object, l.k, mirrors[l.k - 1], l.weight, l.mode, l.enabled);
        attr("energy_mode").set_long(c.energy_mode);
        attr("opacity").set_vec3d(Vec(0.5, 0.5, 0.5));
        configure();
        const std::vector<float> weights = lobe_weights();
        ASSERT_EQ(weights.size(), c.weights.size()) << c.what;
        for (size_t i = 0; i < weights.size(); ++i) EXPECT_NEAR(weights[i], c.weights[i], 1e-6) << c.what << " " << i;
        // The opacity is set even when nothing is configured.
        EXPECT_EQ(config.m_opacity, RUzuzVec3<float>(0.5f, 0.5f, 0.5f)) << c.what;
    }
}

// The weights worked out independently from the rule, top layer down, and
// compared bit for bit over random layer sets: covering layers, disabled
// ones, weights of 0 and above 1, every energy mode.
TEST_F(MultiblendTest, LayerWeightsMatchTheRuleInTheLastPlace)
{
    ASSERT_NE(object, nullptr);
    // The fixed seed gives the same layer sets in every run, so a failing round can be repeated.
    std::mt19937 engine(55109u);
    // Scales a 32-bit draw to [0, 1). A double holds the result exactly, so no rounding enters
    // here.
    auto unit = [&engine] { return std::ldexp(static_cast<double>(engine()), -32); };
    for (int round = 0; round < 120; ++round) {
        // Seven places, so that the index is the layer number; place 0 stays unused.
        bool enabled[7] = {};
        int mode[7] = {};
        double weight[7] = {};
        clear_layers(*object);
        for (int k = 1; k <= 6; ++k) {
            enabled[k] = engine() % 4 != 0;
            mode[k] = k == 1 ? 0 : static_cast<int>(engine() % 3);
            const unsigned int pick = engine() % 8;
            // Out of eight picks one gives 0, one gives 1, one gives a value in [1, 2) and five
            // give a value in [0, 1). The edge weights thus turn up often instead of almost never.
            weight[k] = pick == 0 ? 0.0 : pick == 1 ? 1.0 : pick == 2 ? 1.0 + unit() : unit();
            set_layer(*object, k, mirrors[k - 1], weight[k], mode[k], enabled[k]);
            // What the attribute keeps (its range may hold the value).
            weight[k] = object->get_attribute(name("weight_", k))->get_double();
        }
        const int energy_mode = static_cast<int>(engine() % 3);
        attr("energy_mode").set_long(energy_mode);
        configure();

        // A scalar input's value is the weight as float in all four places.
        auto lum = [&](const int& k) {
            const float v = static_cast<float>(weight[k]);
            return static_cast<double>(ShaderHelpers::luminance(RUzuzVec4<float>(v, v, v, v)));
        };
        double w[7] = {};
        // The share that the covering layers met so far leave to those below. With layer 6
        // covering at 0.5 and layer 5 covering at 0.4, layer 5 gets 0.4 * 0.5 = 0.2 and layer 4
        // starts from 0.5 * 0.6 = 0.3.
        double c = 1.0;
        if (enabled[6]) {
            w[6] = lum(6);
            if (mode[6] == 1) c = c - w[6];
        }
        for (int k = 5; k >= 2; --k)
            if (enabled[k]) {
                w[k] = lum(k) * c;
                // The share shrinks after the layer's own weight is taken, so a layer does not
                // cover itself. Mode 2 leaves it alone, as mode 0 does.
                if (mode[k] == 1) c = c * (1.0 - lum(k));
            }
        if (enabled[1]) w[1] = lum(1) * c;
        // The order of the additions matters: floating-point sums depend on it, and the comparison
        // below allows no tolerance.
        const double sum = w[1] + w[2] + w[3] + w[4] + w[5] + w[6];
        std::vector<float> expected;
        if (sum > 0.0) {
            const double scale = energy_mode == 0 || (energy_mode != 1 && sum > 1.0) ? 1.0 / sum : 1.0;
            for (int k = 1; k <= 6; ++k)
                if (enabled[k]) expected.push_back(1.0f * static_cast<float>(scale * w[k]));
        }
        EXPECT_EQ(lobe_weights(), expected) << "round " << round << ", energy mode " << energy_mode;
    }
}

// Configures on a thread of a small stack, as a render thread may have.
void run_on_small_stack(MultiblendTest* test, void (*body)(MultiblendTest*))
{
    // A thread's entry takes a single pointer, so the test and the body travel together. The
    // struct lives on this function's stack and stays valid because the thread is joined before
    // the return.
    struct Call {
        MultiblendTest* test;
        void (*body)(MultiblendTest*);
    } call = {test, body};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // 256 KiB: a configure that followed a cycle without end would soon run out of stack here.
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* p) -> void* {
                      Call* c = static_cast<Call*>(p);
                      c->body(c->test);
                      return nullptr;
                  },
                  &call),
              0);
    // Has to come before the caller's checks, which read what the thread wrote to the fixture.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

TEST_F(MultiblendTest, ALayerThatIsTheMaterialItselfIsSkipped)
{
    clear_layers(*object);
    set_layer(*object, 1, object, 1.0);
    set_layer(*object, 2, mirrors[1], 0.5);
    attr("energy_mode").set_long(1);
    CoreLogCapture log(3);
    run_on_small_stack(this, [](MultiblendTest* t) {
        // Three rounds against one expected message: the error is given once for the material, not
        // once per sample.
        for (int i = 0; i < 3; ++i) t->configure();
    });
    // Layer 2 keeps its plain 0.5: the skipped layer adds no lobe, and energy mode 1 does not
    // scale up what is left.
    EXPECT_EQ(lobe_weights(), std::vector<float>({0.5f}));
    ASSERT_EQ(log.get_count(), 1u);
    EXPECT_EQ(log.get_texts(CoreLogHandler::LEVEL_ERROR)[0],
              CoreString("The Multiblend material '") + object->get_full_name() + "': layer 1 ('" +
                  object->get_full_name() + "') leads back to the material being configured; the layer is skipped.");
}

TEST_F(MultiblendTest, ATwoMaterialCycleAddsOnlyTheOtherLayers)
{
    OfObject* other = app.get_factory().add_object("other", "PhysicalMultiblend");
    ASSERT_NE(other, nullptr);
    clear_layers(*object);
    clear_layers(*other);
    set_layer(*object, 1, other, 1.0);
    set_layer(*object, 2, mirrors[0], 1.0);
    // Closes the cycle. Configuring this material enters the other one, whose layer 1 leads back
    // and is cut there, so the message names the other material and not the one configured.
    set_layer(*other, 1, object, 1.0);
    set_layer(*other, 2, mirrors[1], 1.0);
    attr("energy_mode").set_long(1);
    other->get_attribute("energy_mode")->set_long(1);
    CoreLogCapture log(3);
    run_on_small_stack(this, [](MultiblendTest* t) { t->configure(); });
    // The other's mirror through the other, then this one's own.
    EXPECT_EQ(material->get_bxdf_count(), 2u);
    EXPECT_EQ(log.get_count(), 1u);
    EXPECT_TRUE(log.contains(CoreString("'") + other->get_full_name() + "': layer 1", CoreLogHandler::LEVEL_ERROR));
    // Again: no second message for the same object.
    run_on_small_stack(this, [](MultiblendTest* t) { t->configure(); });
    EXPECT_EQ(log.get_count(), 1u);
}

TEST_F(MultiblendTest, TransparencyHintFromTheLayersAndOpacity)
{
    clear_layers(*object);
    set_layer(*object, 1, mirrors[0], 1.0);
    set_layer(*object, 2, mirrors[1], 1.0);
    set_layer(*object, 3, mirrors[2], 1.0, 0, false);
    auto module_of = [](OfObject* o) { return dynamic_cast<ModulePhysicalMaterial*>(o->get_module()); };
    // The hints are written straight into the mirrors' modules, which is no attribute edit of the
    // Multiblend. The callback is therefore called by hand below to have its hint worked out
    // again.
    module_of(mirrors[0])->set_transparency_hint(2);
    module_of(mirrors[0])->set_transparency_amount(0.4f);
    module_of(mirrors[1])->set_transparency_hint(0);
    module_of(mirrors[1])->set_transparency_amount(0.0f);
    module_of(mirrors[2])->set_transparency_hint(2);  // disabled: no part in the hint
    module_of(mirrors[2])->set_transparency_amount(0.9f);
    int dirtiness = 0;
    attr("opacity").set_vec3d(Vec(1, 1, 1));
    table().on_attribute_change(*object, attr("layer_1"), dirtiness, 0);
    EXPECT_EQ(module->get_transparency_hint(), 2);
    // The larger amount of the two enabled layers, 0.4 and 0. The disabled layer's 0.9 would show
    // here if it were counted.
    EXPECT_FLOAT_EQ(module->get_transparency_amount(), 0.4f);
    attr("opacity").set_vec3d(Vec(1, 0.5, 1));
    table().on_attribute_change(*object, attr("opacity"), dirtiness, 0);
    EXPECT_EQ(module->get_transparency_hint(), -1);
    // The lowest opacity component, 0.5, lets half through and the layers pass 0.4 of the rest:
    // 0.5 + 0.5 * 0.4 = 0.7.
    EXPECT_FLOAT_EQ(module->get_transparency_amount(), 0.7f);
    // A layer leading back here: unknown.
    attr("opacity").set_vec3d(Vec(1, 1, 1));
    // This also enables layer 3. The opacity is back at 1, so the unknown hint can come only from
    // the cycle.
    set_layer(*object, 3, object, 1.0);
    table().on_attribute_change(*object, attr("enable_layer_3"), dirtiness, 0);
    EXPECT_EQ(module->get_transparency_hint(), -1);
}

TEST_F(MultiblendTest, OlderFilesReadBlendingModeAsEnergyMode)
{
    struct Case {
        double version;
        bool renamed;
    } cases[] = {{0.91, true}, {0.92, false}};
    // The two versions lie on either side of the change: 0.91 gets the new name, 0.92 is left as
    // it is.
    for (const Case& c : cases) {
        ParserGroup group;
        group.add_entry(CoreString("blending_mode"));
        table().on_pre_deserialize_object(CoreVersion(c.version), group);
        EXPECT_EQ(group.get_entry(CoreString("energy_mode")) != nullptr, c.renamed) << c.version;
        // The old name has to be gone after the upgrade, which tells a rename from a copy.
        EXPECT_EQ(group.get_entry(CoreString("blending_mode")) != nullptr, !c.renamed) << c.version;
    }
}

} // namespace
