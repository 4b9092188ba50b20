// Shading inputs: the evaluator pair chosen from an attribute's texture,
// binding and flags; the operators; the per-sample texture cache; the
// lookup of a shading variable.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_material_kit/shading_input.h"
#include "qd_material_kit/testing/material_kit_testing.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/texture_output.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_shading_vars/shading_variable_register.h"

namespace {

// Values, colours and variables all travel as four floats: a scalar attribute fills the four
// components too, which is why the tables below give four numbers for it.
typedef RUzuzVec4<float> V4;
namespace E = shading_input_evaluators;

// Only for failure messages. std::to_string prints six decimals, so two values that differ further
// down can look alike in a failed comparison.
std::string text(const V4& v)
{
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ", " +
           std::to_string(v.w) + ")";
}

// Bit-exact, NaN equal to NaN.
bool same(const float& a, const float& b) { return (std::isnan(a) && std::isnan(b)) || a == b; }
// Compares component by component through the float overload, so a NaN in one component matches
// only a NaN in the same component.
bool same(const V4& a, const V4& b) { return same(a.x, b.x) && same(a.y, b.y) && same(a.z, b.z) && same(a.w, b.w); }

// Registers the name before asking for its index, so the index exists even if no attribute has
// been bound to that variable yet. The cast gives the unsigned type that m_variable_index and
// lookup_shading_variable use.
uint32_t index_of(const char* name)
{
    ShadingVariableRegister::force_name_registration(CoreString(name));
    return static_cast<uint32_t>(ShadingVariableRegister::get_name_index(CoreString(name)));
}

// Gives each test a fresh application, shading sample and "KitMaterial" class with one scalar
// attribute "s" and one colour attribute "c", both 0.5, plus one "KitTexture" object ready to
// connect. googletest builds a new fixture per test, so changes to the sample or the texture never
// leak into the next test.
class ShadingInputTest : public ::testing::Test {
protected:
    // The sample is built from the application's factory, so app has to stay declared before
    // sample: members are constructed in declaration order and destroyed in reverse.
    ShadingInputTest() : sample(app.get_factory())
    {
        // The texture classes come first, because add_object("KitTexture") further down needs its
        // class to be registered.
        register_kit_texture_classes(classes());
        OfClass* cls = classes().add_from_cid(
            "class \"KitMaterial\" {\n"
            "    double \"s\" { value 0.5 }\n"
            "    double[3] \"c\" { value 0.5 0.5 0.5 }\n"
            "}\n");
        // Both attributes have to accept a texture and a shading variable, since the tests connect
        // either or both to them.
        for (const char* name : {"s", "c"}) {
            cls->get_attribute(name)->set_texturable(true);
            cls->get_attribute(name)->enable_shading_variable(true);
        }
        texture_object = app.get_factory().add_object("tex", "KitTexture");
        texture = get_kit_texture(*texture_object);
    }
    // Runs before the members are destroyed, so the objects go while the sample and the
    // application still exist.
    ~ShadingInputTest() override { app.get_factory().remove_all_objects(); }
    OfClassFactory& classes() { return app.get_factory().get_classes(); }

    OfTestApp app;
    KitTestSample sample;
    // The factory's object, which attributes are connected to, and below it the texture behind
    // that object, whose colour, success flag and call count the tests use. The fixture deletes
    // neither by itself.
    OfObject* texture_object = nullptr;
    KitTestTexture* texture = nullptr;
};

// Goes through the sixteen combinations of texture, binding, "texture first" flag and scalar or
// colour. For each it checks the record read from the attribute, the evaluator chosen, and then
// the value that both evaluators really give.
TEST_F(ShadingInputTest, TheBindingTableChoosesTheEvaluators)
{
    // Textured rows compare m_texture with this pointer, so a null here would make those checks
    // meaningless; the test stops instead.
    ASSERT_NE(texture, nullptr);
    sample.set_variable("kitvar", V4(2.0f, 3.0f, 4.0f, 0.0f));
    // What the evaluation draws on. MIXED means the variable combined with the texture's colour in
    // place of the constant.
    enum Kind { CONSTANT, VARIABLE, TEXTURE, MIXED };
    struct Row {
        bool textured, bound, texture_first, scalar;
        Kind kind;
        V4 value;
    };
    // Base 0.5, texture (0.25, 0.5, 0.75, 1), variable "+kitvar" (2, 3, 4):
    // a scalar sees (2, 2, 2, 1), a colour (2, 3, 4, 1).
    const Row rows[] = {
        {false, false, false, true, CONSTANT, V4(0.5f, 0.5f, 0.5f, 0.5f)},
        {false, false, true, true, CONSTANT, V4(0.5f, 0.5f, 0.5f, 0.5f)},
        {false, true, false, true, VARIABLE, V4(2.5f, 2.5f, 2.5f, 1.5f)},
        {false, true, true, true, VARIABLE, V4(2.5f, 2.5f, 2.5f, 1.5f)},
        {true, false, false, true, TEXTURE, V4(0.25f, 0.5f, 0.75f, 1.0f)},
        {true, false, true, true, TEXTURE, V4(0.25f, 0.5f, 0.75f, 1.0f)},
        {true, true, true, true, TEXTURE, V4(0.25f, 0.5f, 0.75f, 1.0f)},
        {true, true, false, true, MIXED, V4(2.25f, 2.5f, 2.75f, 2.0f)},
        {false, false, false, false, CONSTANT, V4(0.5f, 0.5f, 0.5f, 1.0f)},
        {false, false, true, false, CONSTANT, V4(0.5f, 0.5f, 0.5f, 1.0f)},
        {false, true, false, false, VARIABLE, V4(2.5f, 3.5f, 4.5f, 2.0f)},
        {false, true, true, false, VARIABLE, V4(2.5f, 3.5f, 4.5f, 2.0f)},
        {true, false, false, false, TEXTURE, V4(0.25f, 0.5f, 0.75f, 1.0f)},
        {true, false, true, false, TEXTURE, V4(0.25f, 0.5f, 0.75f, 1.0f)},
        {true, true, true, false, TEXTURE, V4(0.25f, 0.5f, 0.75f, 1.0f)},
        {true, true, false, false, MIXED, V4(2.25f, 3.5f, 4.75f, 2.0f)},
    };
    // The number names both the row in messages and the object: what is built before i++ runs, so
    // "row 3" and object "m3" belong together.
    unsigned int i = 0;
    for (const Row& row : rows) {
        const std::string what = "row " + std::to_string(i);
        OfObject* object = app.get_factory().add_object(("m" + std::to_string(i++)).c_str(), "KitMaterial");
        ASSERT_NE(object, nullptr);
        OfAttr& attr = *object->get_attribute(row.scalar ? "s" : "c");
        if (row.textured) attr.set_texture(texture_object, nullptr);
        // The leading "+" selects addition and the trailing "!" lets a connected texture win over
        // the variable. Binding and activation are two separate calls.
        if (row.bound) {
            attr.bind_shading_variable(row.texture_first ? "+kitvar!" : "+kitvar", nullptr);
            attr.activate_shading_variable(true, nullptr);
        }
        ShadingInput input;
        if (row.scalar) read_scalar_input(attr, input);
        else read_color_input(attr, input);

        // The record keeps the binding, operator and index even where the texture wins. With a
        // texture and "+kitvar!" the flags are 2 and m_bound is true, yet the evaluator is the
        // plain texture one. Without a binding the index is ~0u.
        EXPECT_EQ(input.m_bound, row.bound) << what;
        EXPECT_EQ(input.m_texture, row.textured ? texture : nullptr) << what;
        EXPECT_EQ(input.m_operator, row.bound ? ShadingVariable::OPERATOR_ADD : ShadingVariable::OPERATOR_NONE) << what;
        EXPECT_EQ(input.m_variable_flags, row.bound && row.texture_first ? 2 : 0) << what;
        EXPECT_EQ(input.m_variable_index, row.bound ? index_of("kitvar") : ~0u) << what;
        // The evaluator tables are indexed by operator. Scalars and colours have separate ones
        // because a scalar spreads the variable's x over three components while a colour takes x,
        // y and z. Over the texture, red is 0.25 + 2 = 2.25 for both, but green is 0.5 + 2 = 2.5
        // for a scalar and 0.5 + 3 = 3.5 for a colour.
        const unsigned int add = ShadingVariable::OPERATOR_ADD;
        ShadingInput::EvaluateValue expected = nullptr;
        switch (row.kind) {
        case CONSTANT: expected = &E::constant_value; break;
        case VARIABLE: expected = row.scalar ? E::scalar_variable_values[add] : E::color_variable_values[add]; break;
        case TEXTURE: expected = &E::texture_value; break;
        case MIXED:
            expected = row.scalar ? E::scalar_texture_variable_values[add] : E::color_texture_variable_values[add];
            break;
        }
        EXPECT_EQ(input.evaluate_value, expected) << what;

        // The rows share one texture and one sample, so an entry left by an earlier row or by the
        // other evaluator would otherwise be served here. Clearing before each call makes each
        // evaluator fetch the texture itself.
        sample.ctx().clear_texture_cache();
        V4 value;
        EXPECT_TRUE(input.evaluate_value(input, sample.ctx(), sample.shader(), value)) << what;
        EXPECT_TRUE(same(value, row.value)) << what << ": " << text(value);
        sample.ctx().clear_texture_cache();
        TextureOutput output;
        // Preset to true so that the constant and variable rows pass only if the evaluator
        // actively resets it.
        output.m_has_frame = true;
        EXPECT_TRUE(input.evaluate_output(input, sample.ctx(), sample.shader(), output)) << what;
        EXPECT_TRUE(same(output.m_color, row.value)) << what << ": " << text(output.m_color);
        // Only a texture brings its frame.
        EXPECT_EQ(output.m_has_frame, row.kind == TEXTURE || row.kind == MIXED) << what;
    }
}

// Connects an object of a non-texture class and a disabled texture in turn. In both cases the
// reader must leave m_texture null and choose the constant pair, as if nothing were connected.
TEST_F(ShadingInputTest, ADisabledTextureOrOneOfAnotherKindCountsAsNone)
{
    OfObject* other = app.get_factory().add_object("other", "KitNotTexture");
    OfObject* disabled = app.get_factory().add_object("disabled", "KitTexture");
    disabled->set_disabled(true);
    // The connected object's name goes into the material's name, giving "m_other" and
    // "m_disabled", so the two materials stay distinct.
    for (OfObject* connected : {other, disabled}) {
        OfObject* object = app.get_factory().add_object((std::string("m_") + connected->get_name().get_data()).c_str(),
                                                        "KitMaterial");
        OfAttr& attr = *object->get_attribute("c");
        attr.set_texture(connected, nullptr);
        ShadingInput input;
        read_color_input(attr, input);
        EXPECT_EQ(input.m_texture, nullptr) << connected->get_name().get_data();
        EXPECT_EQ(input.evaluate_value, &E::constant_value) << connected->get_name().get_data();
        EXPECT_EQ(input.evaluate_output, &E::constant_output) << connected->get_name().get_data();
    }
    // The loop only reads the inputs and never evaluates them, so this shows that reading an
    // attribute does not call the disabled texture.
    EXPECT_EQ(get_kit_texture(*disabled)->m_calls.load(), 0u);
}

// The cache is keyed so that inputs of different attributes and kinds share the entry of a common
// texture, and value and output reads share it too.
TEST_F(ShadingInputTest, TwoInputsOnOneTextureEvaluateItOncePerSample)
{
    OfObject* object = app.get_factory().add_object("m", "KitMaterial");
    for (const char* name : {"s", "c"}) object->get_attribute(name)->set_texture(texture_object, nullptr);
    ShadingInput scalar, color;
    read_scalar_input(*object->get_attribute("s"), scalar);
    read_color_input(*object->get_attribute("c"), color);
    V4 value;
    TextureOutput output;
    // The first read asks for the colour alone, yet it has to store the full record: the output
    // read after it finds the frame and derivatives without a second call.
    EXPECT_TRUE(scalar.evaluate_value(scalar, sample.ctx(), sample.shader(), value));
    EXPECT_TRUE(color.evaluate_output(color, sample.ctx(), sample.shader(), output));
    EXPECT_TRUE(color.evaluate_value(color, sample.ctx(), sample.shader(), value));
    EXPECT_EQ(texture->m_calls.load(), 1u);
    // The whole record came from the cache: colour, frame and derivatives.
    EXPECT_TRUE(same(output.m_color, texture->m_color));
    EXPECT_TRUE(output.m_has_frame);
    EXPECT_EQ(output.m_duv_dy.y, 0.02);
    // The next sample evaluates again.
    sample.ctx().clear_texture_cache();
    EXPECT_TRUE(scalar.evaluate_output(scalar, sample.ctx(), sample.shader(), output));
    EXPECT_EQ(texture->m_calls.load(), 2u);
}

// A failure must not be cached as a result. Each read calls the texture again, returns false and
// hands out the constant 0.5 colour with w 1.
TEST_F(ShadingInputTest, AFailingTextureReadsBackFalseAndTheConstantEveryTime)
{
    texture->m_succeeds = false;
    OfObject* object = app.get_factory().add_object("m", "KitMaterial");
    OfAttr& attr = *object->get_attribute("c");
    attr.set_texture(texture_object, nullptr);
    ShadingInput input;
    read_color_input(attr, input);
    const V4 constant(0.5f, 0.5f, 0.5f, 1.0f);
    for (int read = 0; read < 2; ++read) {
        // The nines, and the frame flag set below, are stale content the failing evaluators have
        // to overwrite.
        V4 value(9.0f, 9.0f, 9.0f, 9.0f);
        EXPECT_FALSE(input.evaluate_value(input, sample.ctx(), sample.shader(), value)) << read;
        EXPECT_TRUE(same(value, constant)) << text(value);
        TextureOutput output;
        output.m_has_frame = true;
        EXPECT_FALSE(input.evaluate_output(input, sample.ctx(), sample.shader(), output)) << read;
        EXPECT_TRUE(same(output.m_color, constant)) << text(output.m_color);
        EXPECT_FALSE(output.m_has_frame);
    }
    // Two rounds of one value read and one output read make four calls, with no cache clearing in
    // between.
    EXPECT_EQ(texture->m_calls.load(), 4u);
    // Once it succeeds the entry completes and serves the rest of the sample.
    texture->m_succeeds = true;
    // The first read is the fifth call and succeeds; the second is served from the cache, so the
    // count stays at 5.
    V4 value;
    EXPECT_TRUE(input.evaluate_value(input, sample.ctx(), sample.shader(), value));
    EXPECT_TRUE(input.evaluate_value(input, sample.ctx(), sample.shader(), value));
    EXPECT_EQ(texture->m_calls.load(), 5u);
    EXPECT_TRUE(same(value, texture->m_color));
}

// ---- Operators --------------------------------------------------------------------------------

struct OperatorCase {
    // Names the case in failure messages; the leading number is the operator.
    const char* what;
    int op;
    bool scalar;
    // Used twice: as the input's constant and then as the texture's colour, so one expected value
    // covers both passes.
    V4 base;
    // When false the variable is removed from the sample, and the variable field below is ignored.
    bool present;
    V4 variable;  // as the sample carries it
    // With 1 a missing variable leaves the base untouched. With 0 it counts as (0, 0, 0, 1) and is
    // still combined.
    int flags;
    V4 expected;
};

// Fills the input by hand rather than from an attribute, so that operator, flags and base can be
// set freely. Each case runs over a constant and then over a texture of the same colour, through
// both evaluators.
TEST_F(ShadingInputTest, EveryOperatorCombinesPerComponent)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const V4 b(0.5f, 0.5f, 0.5f, 0.5f);
    const V4 two(2.0f, 0.0f, 0.0f, 0.0f);
    // The variable's own w is never used: it enters as 1. Adding (1, 2, 3, 4) to 0.5 therefore
    // gives w 0.5 + 1 = 1.5, not 4.5. A scalar also spreads x, so (2, 0, 0, 0) times 0.5 is (1, 1,
    // 1, 0.5), while a colour keeps the zeros. The remainder rows take the dividend's sign: -5.5
    // by 2 is -1.5 and 5.5 by -2 is 1.5.
    const OperatorCase cases[] = {
        {"0 replaces", 0, true, b, true, two, 0, V4(2, 2, 2, 1)},
        {"1 replaces", 1, false, V4(0.2f, 0.4f, 0.6f, 1), true, two, 0, V4(2, 0, 0, 1)},
        {"2 replaces", 2, false, b, true, V4(1, 2, 3, 4), 0, V4(1, 2, 3, 1)},
        {"3 adds", 3, true, b, true, two, 0, V4(2.5f, 2.5f, 2.5f, 1.5f)},
        {"4 adds", 4, false, b, true, V4(1, 2, 3, 4), 0, V4(1.5f, 2.5f, 3.5f, 1.5f)},
        {"5 on a colour", 5, false, V4(0.2f, 0.4f, 0.6f, 1), true, two, 0, V4(0.4f, 0, 0, 1)},
        {"5 on a scalar", 5, true, b, true, two, 0, V4(1, 1, 1, 0.5f)},
        {"6 multiplies", 6, false, V4(1, 2, 3, 1), true, V4(2, 2, 2, 0), 0, V4(2, 4, 6, 1)},
        {"7 subtracts", 7, true, b, true, two, 0, V4(-1.5f, -1.5f, -1.5f, -0.5f)},
        {"8 subtracts from", 8, true, b, true, two, 0, V4(1.5f, 1.5f, 1.5f, 0.5f)},
        {"9 by zero keeps the base", 9, true, b, true, V4(0, 0, 0, 0), 0, V4(0.5f, 0.5f, 0.5f, 0.5f)},
        {"9 by NaN keeps the base", 9, false, V4(1, 2, 3, 1), true, V4(nan, 4, -2, 0), 0, V4(1, 0.5f, -1.5f, 1)},
        {"10 into zero keeps the variable", 10, false, V4(0, 2, 4, 1), true, V4(3, 3, 3, 0), 0,
         V4(3, 1.5f, 0.75f, 1)},
        {"11 of a base at or below 0", 11, false, V4(0, -2, 4, 1), true, V4(2, 2, 0.5f, 0), 0, V4(0, 0, 2, 1)},
        {"12 of a variable at or below 0", 12, false, V4(2, 2, 2, 1), true, V4(0, -1, 3, 0), 0, V4(0, 0, 9, 1)},
        {"13 keeps the base's sign", 13, false, V4(-5.5f, 5.5f, 1, 1), true, V4(2, -2, 0, 0), 0,
         V4(-1.5f, 1.5f, 0, 0)},
        {"14 keeps the variable's sign", 14, false, V4(2, -2, 0, 1), true, V4(-5.5f, 5.5f, 3, 0), 0,
         V4(-1.5f, 1.5f, 0, 0)},
        {"missing, fallback", 3, true, b, false, two, 1, b},
        {"missing, fallback on a replace", 0, false, V4(0.2f, 0.4f, 0.6f, 1), false, two, 1, V4(0.2f, 0.4f, 0.6f, 1)},
        {"missing, no fallback", 3, true, b, false, two, 0, V4(0.5f, 0.5f, 0.5f, 1.5f)},
        {"missing, no fallback, replace", 0, false, b, false, two, 0, V4(0, 0, 0, 1)},
    };
    const uint32_t index = index_of("kitop");
    for (const OperatorCase& c : cases) {
        // The sample lives through all the cases, so a variable left by the previous one has to be
        // removed explicitly.
        if (c.present) sample.set_variable("kitop", c.variable);
        else sample.remove_variable("kitop");
        ShadingInput input;
        input.m_value = c.base;
        input.m_bound = true;
        input.m_variable_index = index;
        input.m_variable_flags = c.flags;
        input.m_operator = static_cast<ShadingVariable::Operator>(c.op);
        // Selection comes last because it depends on the fields filled above; changing one of them
        // later needs another selection.
        if (c.scalar) select_scalar_input_evaluators(input);
        else select_color_input_evaluators(input);
        V4 value;
        // Evaluation reports success even when the variable is missing. Only the value shows
        // whether the fallback applied.
        EXPECT_TRUE(input.evaluate_value(input, sample.ctx(), sample.shader(), value)) << c.what;
        EXPECT_TRUE(same(value, c.expected)) << c.what << ": " << text(value);
        TextureOutput output;
        EXPECT_TRUE(input.evaluate_output(input, sample.ctx(), sample.shader(), output)) << c.what;
        EXPECT_TRUE(same(output.m_color, c.expected)) << c.what << ": " << text(output.m_color);

        // The same over a texture whose colour is the base.
        texture->m_color = c.base;
        // The evaluators chosen above ignore textures, so setting m_texture takes effect only
        // after selecting again.
        input.m_texture = texture;
        if (c.scalar) select_scalar_input_evaluators(input);
        else select_color_input_evaluators(input);
        // The texture's colour has just changed, and a cached record from the previous case would
        // still hold the old one.
        sample.ctx().clear_texture_cache();
        EXPECT_TRUE(input.evaluate_value(input, sample.ctx(), sample.shader(), value)) << c.what;
        EXPECT_TRUE(same(value, c.expected)) << c.what << " on a texture: " << text(value);
        sample.ctx().clear_texture_cache();
        EXPECT_TRUE(input.evaluate_output(input, sample.ctx(), sample.shader(), output)) << c.what;
        EXPECT_TRUE(same(output.m_color, c.expected)) << c.what << " on a texture: " << text(output.m_color);
    }
}

// Every operator on both kinds over a constant and a texture base, against
// the operator table written out per component.
float reference(const int& op, const float& b, const float& v)
{
    // False for zero and also for NaN, which x != 0 would let through. A NaN divisor therefore
    // keeps the base, just as a zero divisor does.
    const auto nonzero = [](const float& x) { return x < 0.0f || x > 0.0f; };
    switch (op) {
    case 0: case 1: case 2: return v;
    case 3: case 4: return b + v;
    case 5: case 6: return b * v;
    case 7: return b - v;
    case 8: return v - b;
    case 9: return nonzero(v) ? b / v : b;
    case 10: return nonzero(b) ? v / b : v;
    // A base at or below zero gives 0 instead of calling std::pow, so -2 squared counts as 0 here,
    // not 4.
    case 11: return b > 0.0f ? std::pow(b, v) : 0.0f;
    case 12: return v > 0.0f ? std::pow(v, b) : 0.0f;
    // std::fmod keeps the sign of its first argument: the base here and the variable in the next
    // operator. A zero divisor gives 0 rather than NaN.
    case 13: return nonzero(v) ? std::fmod(b, v) : 0.0f;
    default: return nonzero(b) ? std::fmod(v, b) : 0.0f;
    }
}

// Crosses the operators with scalar or colour and constant or texture, and compares each result
// exactly with reference().
TEST_F(ShadingInputTest, TheOperatorTableOverBothKindsAndBothBases)
{
    const uint32_t index = index_of("kitgrid");
    // Chosen to reach the special branches: y is negative and z is zero, so for a colour operator
    // 9 gives 0.5 / 2 = 0.25 in x but keeps the base 3 in z. The 9 in w must never show up in a
    // result.
    const V4 carried(2.0f, -1.5f, 0.0f, 9.0f);
    sample.set_variable("kitgrid", carried);
    for (int op = 0; op < ShadingVariable::OPERATOR_COUNT; ++op) {
        for (const bool scalar : {true, false}) {
            for (const bool textured : {false, true}) {
                const V4 base = scalar ? V4(0.5f, 0.5f, 0.5f, 0.5f) : V4(0.5f, -2.0f, 3.0f, 1.0f);
                // Spells out how the sample's value enters the operator: x three times for a
                // scalar, x, y and z for a colour, and w 1 in both.
                const V4 v = scalar ? V4(carried.x, carried.x, carried.x, 1.0f) : V4(carried.x, carried.y, carried.z, 1.0f);
                const V4 expected(reference(op, base.x, v.x), reference(op, base.y, v.y), reference(op, base.z, v.z),
                                  reference(op, base.w, v.w));
                ShadingInput input;
                // With a texture the constant is set to 7, so a result computed from the constant
                // instead of the texture's colour would be noticed.
                input.m_value = textured ? V4(7, 7, 7, 7) : base;
                input.m_bound = true;
                input.m_variable_index = index;
                input.m_operator = static_cast<ShadingVariable::Operator>(op);
                if (textured) {
                    texture->m_color = base;
                    input.m_texture = texture;
                }
                if (scalar) select_scalar_input_evaluators(input);
                else select_color_input_evaluators(input);
                const std::string what = "operator " + std::to_string(op) + (scalar ? " scalar" : " colour") +
                                         (textured ? " on a texture" : " on a constant");
                sample.ctx().clear_texture_cache();
                V4 value;
                EXPECT_TRUE(input.evaluate_value(input, sample.ctx(), sample.shader(), value)) << what;
                EXPECT_TRUE(same(value, expected)) << what << ": " << text(value) << " for " << text(expected);
                sample.ctx().clear_texture_cache();
                TextureOutput output;
                EXPECT_TRUE(input.evaluate_output(input, sample.ctx(), sample.shader(), output)) << what;
                EXPECT_TRUE(same(output.m_color, expected)) << what << ": " << text(output.m_color);
            }
        }
    }
}

// Replacing writes the colour alone and leaves the caller's other output fields as they were,
// while combining first resets the record.
TEST_F(ShadingInputTest, AReplacingVariableLeavesTheRestOfTheOutput)
{
    sample.set_variable("kitkeep", V4(1, 2, 3, 4));
    // No operator is set, so the default one applies, and that replaces.
    ShadingInput input;
    input.m_value = V4(0.5f, 0.5f, 0.5f, 1.0f);
    input.m_bound = true;
    input.m_variable_index = index_of("kitkeep");
    select_color_input_evaluators(input);
    TextureOutput output;
    output.m_has_frame = true;
    output.m_uv = RUzuzVec3<double>(0.1, 0.2, 0.0);
    EXPECT_TRUE(input.evaluate_output(input, sample.ctx(), sample.shader(), output));
    EXPECT_TRUE(output.m_has_frame);
    EXPECT_EQ(output.m_uv.y, 0.2);
    EXPECT_TRUE(same(output.m_color, V4(1, 2, 3, 1)));
    // A combining one starts from the constant record.
    input.m_operator = ShadingVariable::OPERATOR_ADD;
    // The operator was changed after the last selection, so the evaluators are chosen again. The
    // constant plus the variable is then 0.5 + 1, 0.5 + 2, 0.5 + 3 and, for w, 1 + 1 = 2.
    select_color_input_evaluators(input);
    EXPECT_TRUE(input.evaluate_output(input, sample.ctx(), sample.shader(), output));
    EXPECT_FALSE(output.m_has_frame);
    EXPECT_TRUE(same(output.m_color, V4(1.5f, 2.5f, 3.5f, 2.0f)));
}

// Covers three states of the shader: a fragment with a hit, a fragment without one, and no
// fragment at all.
TEST_F(ShadingInputTest, AVariableIsLookedUpOnTheHitElseInTheDefaultContext)
{
    const uint32_t index = index_of("kitwhere");
    sample.set_variable("kitwhere", V4(7, 0, 0, 0));
    V4 value;
    // The lookup returns the value as carried, with w still 0. The w of 1 seen in the other tests
    // comes in later, in the evaluators.
    EXPECT_TRUE(lookup_shading_variable(sample.shader(), index, value));
    EXPECT_TRUE(same(value, V4(7, 0, 0, 0)));

    // A fragment without a hit (and no deferred-shading group) reads the
    // default context, which carries nothing.
    CtxFragment* fragment = sample.shader().m_fragment;
    fragment->set_intersection(nullptr);
    // Set to ones first, so the zeros below prove that a failed lookup clears the result instead
    // of leaving it alone.
    value = V4(1, 1, 1, 1);
    EXPECT_FALSE(lookup_shading_variable(sample.shader(), index, value));
    EXPECT_TRUE(same(value, V4(0, 0, 0, 0)));
    CtxFragment* kept = fragment;
    // A shader without a fragment has to be handled as well. The pointer is put back afterwards so
    // that the sample is torn down as it was built.
    sample.shader().m_fragment = nullptr;
    EXPECT_FALSE(lookup_shading_variable(sample.shader(), index, value));
    sample.shader().m_fragment = kept;
}

} // namespace
