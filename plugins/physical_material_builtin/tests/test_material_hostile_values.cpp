// Colours, strengths, gains and opacities typed far past their sliders
// (infinite, hugely negative, NaN): the lobes' colours, what they evaluate
// to and the emission stay finite and never negative, and the reported
// transparency amount stays in [0, 1], as if the opacity were clamped.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "material_shading_fixture.h"
#include "qd_pbr_core/pbr_bxdf.h"

namespace {

// Feeds infinite, NaN and huge numbers into one material attribute at a time and checks what comes
// out. In the first test each HostileInput row gets its own fixture: set_value writes the number,
// the fixture configures the material, and is_light judges the emission, the lobes' colours and
// what they evaluate to, with text printing the offending components. The second test configures
// nothing. It reads the module's transparency amount and hint once for a clamped opacity and once
// for the hostile one, and expects the same answers.
typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> VecF;

const double s_inf = std::numeric_limits<double>::infinity();
const double s_nan = std::numeric_limits<double>::quiet_NaN();

bool is_light(const VecF& c)
{
    // The finiteness checks are needed beside the sign checks, because positive infinity would
    // pass c.x >= 0. A NaN fails both. Zero passes, so a colour held to black still counts as
    // light.
    return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z) && c.x >= 0.0f && c.y >= 0.0f &&
           c.z >= 0.0f;
}
std::string text(const VecF& c)
{
    return "(" + std::to_string(c.x) + ", " + std::to_string(c.y) + ", " + std::to_string(c.z) + ")";
}

// The attribute's own type decides how the number is written: a double takes it as it is, anything
// else gets it in all three components of a vector. A name the material does not have fails here,
// but ASSERT_NE leaves only this helper, so the calling test runs on with that attribute unset.
void set_value(OfObject& object, const char* name, const double& v)
{
    OfAttr* attr = object.get_attribute(name);
    ASSERT_NE(attr, nullptr) << name;
    if (attr->get_type() == OfAttr::TYPE_DOUBLE) attr->set_double(v);
    else attr->set_vec3d(Vec(v, v, v));
}

// The names are bare pointers, so rows are built from literals, which outlive the table. The list
// in also stays empty where the attribute needs no other value set first.
struct HostileInput {
    const char* kind;
    const char* attribute;
    // Set first, so that the attribute reaches a lobe or the emission.
    std::vector<std::pair<const char*, double>> also;
};

TEST(MaterialHostileValues, LobesAndEmissionStayFiniteAndNotNegative)
{
    const std::vector<HostileInput> inputs = {
        {"PhysicalDielectric", "reflection_color", {}},
        {"PhysicalDielectric", "reflection_gain", {}},
        {"PhysicalDielectric", "refraction_color", {}},
        {"PhysicalDielectric", "refraction_gain", {}},
        {"PhysicalDiffuse", "front_color", {}},
        {"PhysicalDiffuse", "front_gain", {}},
        {"PhysicalDiffuse", "back_color", {{"back_gain", 1.0}}},
        {"PhysicalDisneyPrincipled", "base_color", {}},
        {"PhysicalDisneyPrincipled", "emission", {{"emission_color", 1.0}}},
        {"PhysicalDisneyPrincipled", "emission_color", {{"emission", 1.0}}},
        {"PhysicalDisneyPrincipled", "sheen_color", {{"sheen", 1.0}}},
        {"PhysicalEmitter", "color", {}},
        {"PhysicalEmitter", "gain", {}},
        {"PhysicalHair", "primary_albedo", {}},
        {"PhysicalHair", "transmission_albedo", {}},
        {"PhysicalHair", "secondary_albedo", {}},
        {"PhysicalHair", "glints_albedo", {}},
        {"PhysicalHair", "primary_gain", {}},
        {"PhysicalIridescent", "diffuse_color", {}},
        {"PhysicalIridescent", "reflection_color", {}},
        {"PhysicalIridescent", "reflection_gain", {}},
        {"PhysicalReflection", "color", {}},
        {"PhysicalReflection", "gain", {}},
        {"PhysicalSss", "color", {}},
        {"PhysicalSss", "gain", {}},
        {"PhysicalStandard", "diffuse_front_color", {}},
        {"PhysicalStandard", "diffuse_front_strength", {}},
        {"PhysicalStandard", "diffuse_back_strength", {}},
        {"PhysicalStandard", "specular_1_color", {}},
        {"PhysicalStandard", "specular_1_strength", {}},
        {"PhysicalStandard", "specular_2_strength", {}},
        {"PhysicalStandard", "transmission_strength", {}},
        {"PhysicalStandard", "emission_strength", {{"emission_color", 1.0}}},
        {"PhysicalTransmission", "color", {}},
        {"PhysicalTransmission", "gain", {}},
    };
    // 1e30 still fits a float, whose largest value is about 3.4e38, but the product of two such
    // numbers is 1e60 and overflows to infinity. So it catches a material that only turns away
    // input that is already infinite.
    const double values[] = {s_inf, -s_inf, -1.0, -1e30, 1e30, s_nan};
    // Evaluated towards the viewer (the ray comes down), to either side.
    const Vec directions[] = {Vec(0, 0, 1), Vec(0.6, 0, 0.8), Vec(0, 0, -1), Vec(0.6, 0, -0.8)};
    for (const HostileInput& input : inputs) {
        // A new fixture for each row keeps the values in also, and the NaN left by the last pass,
        // from reaching the next row.
        MaterialShadingFixture m(input.kind);
        ASSERT_NE(m.object, nullptr) << input.kind;
        for (const auto& [name, v] : input.also) set_value(*m.object, name, v);
        for (const double& v : values) {
            set_value(*m.object, input.attribute, v);
            // Has to follow each write: the emission and lobes read below are those of the latest
            // configuration.
            m.configure();
            const std::string where = std::string(input.kind) + "." + input.attribute + " = " + std::to_string(v);
            const PbrMaterial& material = *m.material;
            EXPECT_TRUE(is_light(material.get_emission())) << where << ": emission " << text(material.get_emission());
            // The count is read again for each value, as a hostile number may remove a lobe. With
            // no lobes left, only the emission is checked.
            for (unsigned int k = 0; k < material.get_bxdf_count(); ++k) {
                const PbrBxdf* lobe = material.get_bxdf(k);
                EXPECT_TRUE(is_light(lobe->get_color()))
                    << where << ": lobe " << k << " colour " << text(lobe->get_color());
                PbrSample sample;
                for (const Vec& wi : directions) {
                    sample.m_ray.set_direction(wi);
                    PbrEval eval;
                    // A direction the lobe declines, or gives no positive pdf, has no value to
                    // judge. The negated comparison also skips a NaN pdf, which a plain test for
                    // <= 0 would let through.
                    if (!lobe->raw_evaluate(Vec(0, 0, 1), sample, nullptr, eval) || !(eval.m_pdf > 0.0f)) continue;
                    EXPECT_TRUE(is_light(eval.m_value)) << where << ": lobe " << k << " evaluates " << text(eval.m_value);
                }
            }
        }
    }
}

TEST(MaterialHostileValues, TheTransparencyAmountIsThatOfTheClampedOpacity)
{
    const char* const kinds[] = {"PhysicalBlend",       "PhysicalLayered", "PhysicalMultiblend",
                                 "PhysicalDielectric",  "PhysicalDisneyPrincipled",
                                 "PhysicalStandard",    "PhysicalTransmission"};
    // Each value, and the value in [0, 1] it stands for.
    const std::pair<double, double> opacities[] = {{s_inf, 1.0}, {-s_inf, 0.0}, {-1.0, 0.0}, {-1e30, 0.0},
                                                   {1e30, 1.0},  {2.0, 1.0},    {s_nan, 0.0}};
    for (const char* kind : kinds) {
        MaterialShadingFixture m(kind);
        ASSERT_NE(m.object, nullptr) << kind;
        OfAttr& opacity = m.attr("opacity");
        for (const auto& [value, clamped] : opacities) {
            // The clamped opacity goes first and its answers become the reference, so no amount is
            // written out per kind. NaN is paired with 0, that is, with full transparency.
            opacity.set_vec3d(Vec(clamped, clamped, clamped));
            const float expected = m.module->get_transparency_amount();
            const int32_t expected_hint = m.module->get_transparency_hint();
            opacity.set_vec3d(Vec(value, value, value));
            const float amount = m.module->get_transparency_amount();
            EXPECT_TRUE(amount >= 0.0f && amount <= 1.0f) << kind << ", opacity " << value << ": " << amount;
            // Exact equality is meant: once clamped, both opacities are the same number and lead
            // to the same arithmetic. A NaN amount fails here too, since it equals nothing.
            EXPECT_EQ(amount, expected) << kind << ", opacity " << value;
            EXPECT_EQ(m.module->get_transparency_hint(), expected_hint) << kind << ", opacity " << value;
        }
        // Half transparent: half of what reaches it passes.
        opacity.set_vec3d(Vec(0.5, 0.5, 0.5));
        // The opacity alone gives 1 - 0.5 = 0.5. The check is a lower bound because a kind may let
        // more light through by other means than its opacity.
        EXPECT_GE(m.module->get_transparency_amount(), 0.5f) << kind;
    }
}

} // namespace
