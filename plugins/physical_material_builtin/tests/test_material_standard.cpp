// The Standard material: its attribute cache, the module data's normal, and
// its diffuse and subsurface lobe builders.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "allocation_count.h"
#include "material_shading_fixture.h"
#include "physical_material_builtin/material_standard.h"
#include "qd_lobes/pbr_diffuse.h"
#include "qd_lobes/pbr_kernel.h"
#include "qd_lobes/pbr_sss.h"
#include "qd_material_kit/material_frame.h"
#include "qd_pbr_core/pbr_fresnel.h"
#include "qd_pbr_core/pbr_lut.h"

namespace {

typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> VecF;
typedef OdaPhysicalMaterialStandard Oda;

// The attribute table as the test reads it back: the name, its kind and
// where the cache keeps it.
struct CachedAttribute {
    const char* name;
    char kind;  // 'c' colour, 's' scalar, 'l' enumeration, 'b' bool, 't' text
    // These are pointers to members, not into an instance, so the list can be applied to whatever
    // cache a test obtains. Those that don't belong to the kind stay null.
    Vec Oda::*color = nullptr;
    double Oda::*scalar = nullptr;
    // Set for colours and scalars, the two kinds that also keep a shading input beside the plain
    // value.
    ShadingInput Oda::*input = nullptr;
    int32_t Oda::*integer = nullptr;
    bool Oda::*flag = nullptr;
    CoreString Oda::*text = nullptr;
};

// The list comes from the material's own attribute table: the table calls one macro per kind, and
// each macro here turns an entry into a push_back. An attribute added to the table joins the test
// without an edit here.
std::vector<CachedAttribute> cached_attributes()
{
    std::vector<CachedAttribute> all;
// The name is used twice, as the string and to form the field names, so an attribute is tied to
// the field of the same name. For diffuse_sss_color_2 the entry points at m_diffuse_sss_color_2
// and m_diffuse_sss_color_2_source. The initialisers are positional and must follow the order of
// the fields above.
#define QD_C(n) all.push_back({#n, 'c', &Oda::m_##n, nullptr, &Oda::m_##n##_source});
#define QD_S(n) all.push_back({#n, 's', nullptr, &Oda::m_##n, &Oda::m_##n##_source});
#define QD_L(n) all.push_back({#n, 'l', nullptr, nullptr, nullptr, &Oda::m_##n});
#define QD_B(n) all.push_back({#n, 'b', nullptr, nullptr, nullptr, nullptr, &Oda::m_##n});
#define QD_T(n) all.push_back({#n, 't', nullptr, nullptr, nullptr, nullptr, nullptr, &Oda::m_##n});
    QD_STANDARD_ATTRIBUTES(QD_C, QD_S, QD_L, QD_B, QD_T)
#undef QD_C
#undef QD_S
#undef QD_L
#undef QD_B
#undef QD_T
    return all;
}

// A distinct value per enumeration; the Fresnel presets within their range.
int32_t enum_value(const std::string& name, const unsigned int& index)
{
    // The suffix is 14 characters long; testing the size first keeps the subtraction from wrapping
    // on shorter names. Index 21 gives 21 % 8 = 5, so two presets may share a value.
    if (name.size() > 14 && name.compare(name.size() - 14, 14, "fresnel_preset") == 0)
        return static_cast<int32_t>(index % 8);
    // Adding the index makes these values unique: 21 gives 121. A cache that mixed up two
    // enumerations would show it.
    return static_cast<int32_t>(100 + index);
}

// Tests set attributes, then either read the cache through oda() or run both lobe builders through
// build() and inspect material, config and the members below. The members carry results from one
// builder to the next and keep their contents between calls, so a test that repeats build() has to
// reset the records it cares about.
class StandardTest : public ::testing::Test, public MaterialShadingFixture {
protected:
    // The tables are initialised up front because the diffuse builder stores a pointer to one of
    // them in its record.
    StandardTest() : MaterialShadingFixture("PhysicalStandard") { PbrBuiltinLutHelpers::init(); }
    const Oda& oda()
    {
        // The reset comes first, so the cache is read for a fresh sample with the attributes as
        // they are now. The reference is used after the local eval is gone, and so relies on the
        // cache living outside it.
        reset();
        const CtxEval eval(module, sample->ctx(), false);
        return *dynamic_cast<const Oda*>(eval.get_oda());
    }
    // Both builders on a fresh sample, as the class's configure calls them.
    void build(const VecF& front, const VecF& back)
    {
        // Must come before the builders, since oda() resets the sample they add lobes to.
        const Oda& data = oda();
        const CtxEval eval(module, sample->ctx(), false);
        // The order counts: the diffuse lobes have to come first in the material's list, and mix
        // and the specular records are shared with the subsurface builder that follows.
        add_standard_diffuse_lobes(*object, data, front, back, eval, sample->shader(), config, mix, specular[0],
                                   specular[1], diffuse[0], diffuse[1]);
        add_standard_subsurface_lobes(*object, data, eval, sample->shader(), recursion, mix, front, config,
                                      specular[0], specular[1]);
    }
    // Starts outside the 0 to 1 range of the test cases, so a mix that no builder wrote cannot
    // pass for a valid one.
    float mix = -1.0f;
    // Input to both builders: a Fresnel set in a specular record is layered over the lobes they
    // add.
    StandardLobeRecord specular[2];
    // Filled by the diffuse builder; entry 0 receives the front lobe and its albedo table.
    StandardLobeRecord diffuse[2];
};

TEST_F(StandardTest, EveryAttributeIsCachedAsStored)
{
    ASSERT_NE(object, nullptr);
    const std::vector<CachedAttribute> all = cached_attributes();
    // A fixed count makes a change of the attribute table a deliberate step: adding or dropping an
    // entry fails here until the number is updated.
    ASSERT_EQ(all.size(), 61u);
    for (unsigned int i = 0; i < all.size(); ++i) {
        OfAttr& a = attr(all[i].name);
        // Values lie 0.01 apart, from 0.011 for the first attribute to 0.611 for the last, and the
        // channels of a colour 0.0002 apart. No two attributes or channels share a value, so a
        // swapped field is caught.
        const double v = 0.01 * (i + 1) + 0.001;
        switch (all[i].kind) {
        case 'c': a.set_vec3d(Vec(v, v + 0.0002, v + 0.0004)); break;
        case 's': a.set_double(v); break;
        case 'l': a.set_long(enum_value(all[i].name, i)); break;
        case 'b': a.set_bool(false); break;
        default: a.set_string(CoreString(("group_" + std::to_string(i)).c_str())); break;
        }
    }
    // Read after the whole table is written, so a later attribute that spilled into an earlier
    // field would be seen.
    const Oda& data = oda();
    for (unsigned int i = 0; i < all.size(); ++i) {
        const CachedAttribute& c = all[i];
        // The same expression as in the writing loop gives the same double, which is what allows
        // the exact comparisons below.
        const double v = 0.01 * (i + 1) + 0.001;
        switch (c.kind) {
        case 'c': {
            // The plain field keeps double precision, while the shading input holds the colour
            // narrowed to float with a fourth component of 1.
            EXPECT_EQ(data.*c.color, Vec(v, v + 0.0002, v + 0.0004)) << c.name;
            const ShadingInput& in = data.*c.input;
            EXPECT_EQ(in.m_value, RUzuzVec4<float>(static_cast<float>(v), static_cast<float>(v + 0.0002),
                                                   static_cast<float>(v + 0.0004), 1.0f))
                << c.name;
            EXPECT_EQ(in.m_texture, nullptr) << c.name;
            EXPECT_FALSE(in.m_bound) << c.name;
            break;
        }
        case 's': {
            EXPECT_EQ(data.*c.scalar, v) << c.name;
            const float f = static_cast<float>(v);
            // A scalar fills all four components of its shading input, the fourth included, unlike
            // a colour.
            EXPECT_EQ((data.*c.input).m_value, RUzuzVec4<float>(f, f, f, f)) << c.name;
            break;
        }
        case 'l': EXPECT_EQ(data.*c.integer, enum_value(c.name, i)) << c.name; break;
        case 'b': EXPECT_FALSE(data.*c.flag) << c.name; break;
        default: EXPECT_EQ(data.*c.text, CoreString(("group_" + std::to_string(i)).c_str())) << c.name; break;
        }
    }
}

TEST_F(StandardTest, ATexturedAndBoundInputRecordsBothAndANonTextureCountsAsNone)
{
    OfObject* texture = app.get_factory().add_object("tex", "KitTexture");
    OfObject* other = app.get_factory().add_object("other", "KitNotTexture");
    // These numbers are exact in both float and double, so the two cached copies can be compared
    // without a tolerance.
    attr("diffuse_sss_color_2").set_vec3d(Vec(0.25, 0.5, 0.75));
    attr("diffuse_sss_color_2").set_texture(texture, nullptr);
    attr("diffuse_sss_color_2").bind_shading_variable("std_sss", nullptr);
    attr("diffuse_sss_color_2").activate_shading_variable(true, nullptr);
    attr("diffuse_sss_distance_1").set_double(0.25);
    // The attribute takes the object, but the cache must record no texture for it and go on with
    // the constant 0.25.
    attr("diffuse_sss_distance_1").set_texture(other, nullptr);
    const Oda& data = oda();
    EXPECT_EQ(data.m_diffuse_sss_color_2, Vec(0.25, 0.5, 0.75));
    // The constant is recorded even though a texture and a shading variable are attached.
    EXPECT_EQ(data.m_diffuse_sss_color_2_source.m_value, RUzuzVec4<float>(0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_EQ(data.m_diffuse_sss_color_2_source.m_texture, get_kit_texture(*texture));
    EXPECT_TRUE(data.m_diffuse_sss_color_2_source.m_bound);
    // ~0u stands for no variable, so any other index shows that the binding was resolved.
    EXPECT_NE(data.m_diffuse_sss_color_2_source.m_variable_index, ~0u);
    EXPECT_NE(data.m_diffuse_sss_color_2_source.evaluate_value, nullptr);
    EXPECT_EQ(data.m_diffuse_sss_distance_1, 0.25);
    EXPECT_EQ(data.m_diffuse_sss_distance_1_source.m_value, RUzuzVec4<float>(0.25f, 0.25f, 0.25f, 0.25f));
    EXPECT_EQ(data.m_diffuse_sss_distance_1_source.m_texture, nullptr);
}

TEST_F(StandardTest, TheNormalFollowsTheTexturedNormalInputAndOutlivesNothing)
{
    OfObject* texture = app.get_factory().add_object("tex", "KitTexture");
    // Fetches the module data anew on each call, so a rebinding made in between is seen.
    auto bound = [&]() { return static_cast<const MaterialNormalData*>(object->get_module_data())->get_attribute(); };
    // With no texture on either input, normal_input is the one that is bound.
    EXPECT_EQ(bound(), &attr("normal_input"));
    attr("diffuse_normal_input").set_texture(texture, nullptr);
    EXPECT_EQ(bound(), &attr("diffuse_normal_input"));
    // Removing the texture must bring the binding back to normal_input, not leave it on an input
    // that is no longer in use.
    attr("diffuse_normal_input").set_texture(nullptr, nullptr);
    EXPECT_EQ(bound(), &attr("normal_input"));
    attr("diffuse_normal_input").set_texture(texture, nullptr);
    attr("diffuse_normal_input").set_double(0.4);
    // The stored value follows the bound attribute, so a change of its number reaches the module
    // data without another rebinding.
    EXPECT_EQ(static_cast<const MaterialNormalData*>(object->get_module_data())->m_value, 0.4);
    // Deleting the object after a rebinding leaves nothing pointing into it
    // (the sanitizer build checks the teardown).
    app.get_factory().remove_all_objects();
    // The object no longer exists at this point; clearing the pointer keeps later code from
    // reaching it.
    object = nullptr;
}

// One row of inputs with the lobes expected from it. types and lobe_weights run in parallel and
// must have the same length, in the order the lobes are added: front, back, then scatter or
// Lambert. deeper raises the path counter, and fresnel puts a layer in the first specular record.
struct LobeCase {
    const char* what;
    double mix;
    Vec weights;
    int mode;
    Vec front, back;
    bool deeper, fresnel;
    std::vector<const std::type_info*> types;
    std::vector<float> lobe_weights;
};

TEST_F(StandardTest, TheDiffuseAndSubsurfaceLobeList)
{
    const Vec white(1, 1, 1), black(0, 0, 0);
    const std::type_info* front = &typeid(PbrOrenNayar<0, 1>);
    const std::type_info* back = &typeid(PbrOrenNayar<0, 0>);
    const std::type_info* scatter = &typeid(PbrSssScatter);
    // The diffuse lobes weigh 1 - mix, and the scatter lobes share mix by their normalised
    // weights. For 0.8 with weights 1, 0, 3 that gives 0.2 for diffuse, 0.8 * 1/4 = 0.2 and 0.8 *
    // 3/4 = 0.6, with no lobe for the zero weight. At mix 1 the diffuse lobes stay in the list
    // with weight 0. Deeper in a path a single Lambert lobe takes the whole 0.5, and a black front
    // colour drops the scatter lobes too.
    const LobeCase cases[] = {
        {"mix 0", 0.0, Vec(1, 1, 1), 0, white, white, false, false, {front, back}, {1.0f, 1.0f}},
        {"mix 1", 1.0, Vec(1, 1, 1), 0, white, white, false, false,
         {front, back, scatter, scatter, scatter}, {0.0f, 0.0f, 1.0f / 3, 1.0f / 3, 1.0f / 3}},
        {"weights 1 0 3", 0.8, Vec(1, 0, 3), 0, white, black, false, false, {front, scatter, scatter},
         {0.2f, 0.2f, 0.6f}},
        {"mode 1", 0.5, Vec(1, 0, 0), 1, white, black, false, false, {front, scatter}, {0.5f, 0.5f}},
        {"Lambert deeper", 0.5, Vec(1, 1, 0), 2, white, black, true, false, {front, &typeid(PbrLambert<1>)},
         {0.5f, 0.5f}},
        {"front black, back present", 0.5, Vec(1, 1, 1), 0, black, white, false, false, {back}, {0.5f}},
        {"with a Fresnel layer", 0.5, Vec(1, 0, 0), 0, white, black, false, true, {front, scatter}, {0.5f, 0.5f}},
    };
    // Declared outside the loop because the specular record and the lobes built from it keep
    // pointing at it.
    PbrFresnelDielectric dielectric;
    for (const LobeCase& c : cases) {
        attr("diffuse_sss_mix").set_double(c.mix);
        attr("diffuse_sss_weight_1").set_double(c.weights.x);
        attr("diffuse_sss_weight_2").set_double(c.weights.y);
        attr("diffuse_sss_weight_3").set_double(c.weights.z);
        attr("diffuse_sss_mode").set_long(c.mode);
        recursion.set_path_counter(0, c.deeper ? 1 : 0);
        // Cleared for each case, or the Fresnel layer of one row would leak into the next.
        specular[0] = StandardLobeRecord();
        if (c.fresnel) {
            specular[0].m_fresnel = &dielectric;
            specular[0].m_normal = Vec(0, 0, 1);
            specular[0].m_layer_weight = Vec(1, 1, 1);
        }
        diffuse[0] = diffuse[1] = StandardLobeRecord();
        // The back colour is halved so that a white back differs from a white front; otherwise the
        // colour check below could not tell which one a lobe received.
        const VecF f(c.front.x, c.front.y, c.front.z), b(c.back.x * 0.5, c.back.y * 0.5, c.back.z * 0.5);
        build(f, b);
        EXPECT_FLOAT_EQ(mix, static_cast<float>(c.mix)) << c.what;
        ASSERT_EQ(material->get_bxdf_count(), c.types.size()) << c.what;
        for (unsigned int i = 0; i < c.types.size(); ++i) {
            const PbrBxdf* lobe = material->get_bxdf(i);
            EXPECT_EQ(typeid(*lobe), *c.types[i]) << c.what << " " << i;
            EXPECT_NEAR(material->get_bxdf_weight(i), c.lobe_weights[i], 1e-6) << c.what << " " << i;
            // Back lobes carry the back colour; the front, scatter and Lambert lobes all carry the
            // front colour.
            EXPECT_EQ(lobe->get_color(), *c.types[i] == *back ? b : f) << c.what << " " << i;
            EXPECT_EQ(lobe->m_fresnel != nullptr, c.fresnel) << c.what << " " << i;
            if (c.fresnel) {
                const PbrFresnelCombiner* combiner = dynamic_cast<const PbrFresnelCombiner*>(lobe->m_fresnel);
                ASSERT_NE(combiner, nullptr) << c.what;
                // One layer, because only the first specular record has a Fresnel.
                EXPECT_EQ(combiner->get_layer_count(), 1u);
            }
            if (const PbrSssScatter* s = dynamic_cast<const PbrSssScatter*>(lobe)) {
                EXPECT_EQ(s->get_normal_callback(), nullptr) << c.what;
                // The scatter lobes of a sample share one kernel object. The cast of the last lobe
                // is valid because scatter lobes come after the diffuse ones, so if there is one
                // at all, the last lobe is one.
                EXPECT_EQ(s->get_kernel(), static_cast<const PbrSssScatter*>(material->get_bxdf(c.types.size() - 1))
                                               ->get_kernel())
                    << c.what << ": one kernel";
            }
        }
        // With a black front no front lobe is added, so there is no record to compare.
        if (c.front.x > 0) {
            EXPECT_EQ(diffuse[0].m_lobe, material->get_bxdf(0)) << c.what;
            EXPECT_EQ(diffuse[0].m_albedo_lut, PbrBuiltinLutHelpers::get_lut(12)) << c.what;
        }
        EXPECT_EQ(config.m_normal, Vec(0, 0, 1)) << c.what;
    }
    recursion.set_path_counter(0, 0);
}

TEST_F(StandardTest, TheScatterRadiusByModeAndDensity)
{
    attr("diffuse_sss_mix").set_double(1.0);
    // One active layer and a black back leave exactly two lobes: the front diffuse at 0 and the
    // scatter at 1.
    attr("diffuse_sss_weight_1").set_double(1.0);
    attr("diffuse_sss_weight_2").set_double(0.0);
    attr("diffuse_sss_weight_3").set_double(0.0);
    attr("diffuse_sss_color_1").set_vec3d(Vec(1.0, 0.5, 0.25));
    attr("diffuse_sss_distance_1").set_double(2.0);
    // d is what the distance is multiplied by: the reciprocal of the density, and for the
    // empirical kernel a further 0.14285715. Modes other than 1 and 2, including 3 and -1, use the
    // empirical kernel.
    struct Case {
        int mode;
        double density;
        const std::type_info* kernel;
        float d;
    } cases[] = {
        {1, 4.0, &typeid(PbrKernelGaussian), 0.25f},
        {2, 4.0, &typeid(PbrKernelCubic), 0.25f},
        {0, 4.0, &typeid(PbrKernelEmpirical), 0.25f * 0.14285715f},
        {3, 4.0, &typeid(PbrKernelEmpirical), 0.25f * 0.14285715f},
        {-1, 4.0, &typeid(PbrKernelEmpirical), 0.25f * 0.14285715f},
        // A density of 0 or below is held at 1e-6: the radii stay finite.
        {1, 0.0, &typeid(PbrKernelGaussian), 1e6f},
        {1, -1.0, &typeid(PbrKernelGaussian), 1e6f},
    };
    for (const Case& c : cases) {
        attr("diffuse_sss_mode").set_long(c.mode);
        attr("diffuse_sss_density_scale").set_double(c.density);
        build(VecF(1, 1, 1), VecF(0, 0, 0));
        ASSERT_EQ(material->get_bxdf_count(), 2u) << c.mode;
        const PbrSssScatter* s = dynamic_cast<const PbrSssScatter*>(material->get_bxdf(1));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(typeid(*s->get_kernel()), *c.kernel) << c.mode;
        // The radius is the layer's colour times distance times d. At density 4 with the Gaussian
        // kernel x is 1 * (2 * 0.25) = 0.5 and z is 0.25 * 0.5 = 0.125; at density 0 x becomes
        // 2e6.
        EXPECT_FLOAT_EQ(s->get_mean_free_path().x, 1.0f * (2.0f * c.d)) << c.mode << " " << c.density;
        EXPECT_FLOAT_EQ(s->get_mean_free_path().z, 0.25f * (2.0f * c.d)) << c.mode << " " << c.density;
        EXPECT_TRUE(std::isfinite(s->get_probe_radius2().x)) << c.density;
    }
}

TEST_F(StandardTest, ATexturedDiffuseNormalHandsTheScatterLobesTheCallback)
{
    attr("diffuse_sss_mix").set_double(1.0);
    attr("diffuse_sss_weight_1").set_double(1.0);
    OfObject* texture = app.get_factory().add_object("tex", "KitTexture");
    // A vector of unit length, since 0.36 + 0.64 = 1, so it can be expected back unchanged.
    // Mapping it from 0..1 to -1..1 would give 0.2 and 0.6 and fail the checks at the end.
    get_kit_texture(*texture)->m_color = RUzuzVec4<float>(0.0f, 0.6f, 0.8f, 1.0f);
    attr("diffuse_normal_input").set_double(1.0);
    attr("diffuse_normal_input").set_texture(texture, nullptr);
    build(VecF(1, 1, 1), VecF(0, 0, 0));
    // A lower bound, because the second and third weights keep their defaults here and may add
    // scatter lobes of their own.
    ASSERT_GE(material->get_bxdf_count(), 2u);
    const PbrSssScatter* s = dynamic_cast<const PbrSssScatter*>(material->get_bxdf(1));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->get_normal_callback(), &evaluate_normal);
    // The callback gets the module data, the same object that tracks which normal input is bound.
    EXPECT_EQ(s->get_normal_callback_data(), object->get_module_data());
    EXPECT_NEAR(config.m_normal.y, 0.6, 1e-6);
    EXPECT_NEAR(config.m_normal.z, 0.8, 1e-6);
}

TEST_F(StandardTest, RandomAttributesGiveFiniteLobesWithoutHeapAllocations)
{
    // The seed repeats the run for a given build. The three draws inside one call may be evaluated
    // in any order, so another compiler can assign them to different channels.
    std::mt19937 random(207);
    // Negative weights, distances and densities are included, as are mixes above 1; the builders
    // must still give finite lobes.
    std::uniform_real_distribution<double> unit(-0.5, 2.0);
    std::uniform_int_distribution<int> small(-1, 4);
    auto finite = [](const VecF& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
    const char* scalars[] = {"diffuse_sss_mix", "diffuse_roughness", "diffuse_sss_density_scale",
                             "diffuse_sss_distance_1", "diffuse_sss_distance_2", "diffuse_sss_distance_3",
                             "diffuse_sss_weight_1", "diffuse_sss_weight_2", "diffuse_sss_weight_3"};
    const char* colors[] = {"diffuse_sss_color_1", "diffuse_sss_color_2", "diffuse_sss_color_3"};
    for (int i = 0; i < 20000; ++i) {
        for (const char* name : scalars) attr(name).set_double(unit(random));
        for (const char* name : colors) attr(name).set_vec3d(Vec(unit(random), unit(random), unit(random)));
        attr("diffuse_sss_mode").set_long(small(random));
        const VecF front(unit(random), unit(random), unit(random)), back(unit(random), unit(random), unit(random));
        // The builders are called directly instead of through build(), which would fetch the cache
        // again and bring that work into the counted part.
        const Oda& data = oda();
        const CtxEval eval(module, sample->ctx(), false);
        // A first run warms the scratchpad and the material's lists.
        add_standard_diffuse_lobes(*object, data, front, back, eval, sample->shader(), config, mix, specular[0],
                                   specular[1], diffuse[0], diffuse[1]);
        add_standard_subsurface_lobes(*object, data, eval, sample->shader(), recursion, mix, front, config,
                                      specular[0], specular[1]);
        // Clears the lobes and rewinds the scratchpad but keeps their warmed storage. data is read
        // again afterwards, so this relies on the cache not living in the scratchpad.
        material->clear();
        sample->shader().m_scratchpad->reset();
        // Only the two builders stand between the counter reads, with the same arguments as in the
        // warm-up, so that a difference can be laid to them.
        const uint64_t before = heap_allocation_count().load();
        add_standard_diffuse_lobes(*object, data, front, back, eval, sample->shader(), config, mix, specular[0],
                                   specular[1], diffuse[0], diffuse[1]);
        add_standard_subsurface_lobes(*object, data, eval, sample->shader(), recursion, mix, front, config,
                                      specular[0], specular[1]);
        ASSERT_EQ(heap_allocation_count().load(), before) << i;
        for (unsigned int k = 0; k < material->get_bxdf_count(); ++k) {
            EXPECT_TRUE(std::isfinite(material->get_bxdf_weight(k))) << i;
            EXPECT_TRUE(finite(material->get_bxdf(k)->get_color())) << i;
            if (const PbrSssScatter* s = dynamic_cast<const PbrSssScatter*>(material->get_bxdf(k))) {
                ASSERT_TRUE(finite(s->get_mean_free_path())) << i;
            }
        }
    }
}

} // namespace
