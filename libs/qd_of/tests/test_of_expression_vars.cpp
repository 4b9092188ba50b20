// Expressions over the framework variables and the scene time: $ texts,
// variables that appear after the text named them, the frame at an explicit
// time, and variables whose values name variables.
#include <gtest/gtest.h>

#include <string>

#include "qd_base/testing/core_log_capture.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_expression.h"
#include "qd_of/of_object.h"
#include "qd_of/of_time.h"
#include "qd_of/of_vars.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_of/testing/of_test_print.h"

namespace {

// Gives the tests an object "a" whose expressions can read the variables F, T, FPS and PDIR. SHOT
// is left out on purpose, as one test adds it after an expression has named it.
class OfExpressionVarsTest : public ::testing::Test {
protected:
    OfExpressionVarsTest()
    {
        factory().get_classes().add_from_cid("class \"Generic\"");
        factory().init_vars();
        app.connect_expression_bindings();
        frame = add_var(OfVars::TYPE_BUILTIN, "F", OfAttr::TYPE_LONG);
        add_var(OfVars::TYPE_BUILTIN, "T", OfAttr::TYPE_DOUBLE);
        // At 24 frames per second the time 0.5 falls on frame 12, the number the test of an
        // explicit time relies on.
        add_var(OfVars::TYPE_BUILTIN, "FPS", OfAttr::TYPE_DOUBLE)->set_double(24.0);
        add_var(OfVars::TYPE_BUILTIN, "PDIR", OfAttr::TYPE_STRING)->set_string("/project");
        OfClass* cls = factory().get_classes().add_from_cid("class \"Node\"");
        cls->add_attribute("x", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        cls->add_attribute("path", OfAttr::TYPE_FILE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        cls->add_attribute("label", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        object = factory().get_default().add_object("a", "Node", 0, 0);
    }
    OfObjectFactory& factory() { return app.get_factory(); }
    OfAttr* add_var(const OfVars::Type& type, const char* name, const OfAttr::Type& attr_type)
    {
        return factory().get_vars().add(type, name, attr_type, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT);
    }
    // Dereferences the look-up unchecked, so the name has to be an attribute declared on "Node"
    // above.
    OfAttr& attr(const char* name) { return *object->get_attribute(name); }
    std::string text(const char* name) { return attr(name).get_string().get_data(); }

    OfTestApp app;
    OfAttr* frame = nullptr;
    OfObject* object = nullptr;
};

TEST_F(OfExpressionVarsTest, TheFrameDrivesTimeDependentExpressions)
{
    ASSERT_NE(frame, nullptr);
    OfAttr& x = attr("x");
    x.set_expression("F * 2", 0, true, nullptr);
    // Moving the frame only queues the expression; process_expressions() then runs it, giving 5 *
    // 2 = 10.
    factory().get_time().set_current_frame(5.0);
    app.process_expressions();
    EXPECT_DOUBLE_EQ(x.get_double(), 10.0);
    EXPECT_TRUE(x.is_animated(0));
    // At an explicit time the frame is that time's, and the thread's state is restored.
    EXPECT_DOUBLE_EQ(x.get_double_at(0.5, 0), 24.0);
    // Time 0.5 is frame 12, so the read above gave 12 * 2 = 24, yet the stored value is still the
    // 10 of frame 5.
    EXPECT_DOUBLE_EQ(x.get_double(), 10.0);
    factory().get_time().set_current_frame(6.0);
    app.process_expressions();
    EXPECT_DOUBLE_EQ(x.get_double(), 12.0);
}

TEST_F(OfExpressionVarsTest, LegacyPathsExpandTheirVariablesWithWidths)
{
    factory().get_time().set_current_frame(12.0);
    // A "$" in a file attribute's text makes it an expression. The digits before the name are a
    // minimum width filled with zeros, so $8F at frame 12 gives 00000012, while get_expression
    // still returns the text as it was typed.
    attr("path").set_string("$PDIR/shot_$8F.png");
    EXPECT_EQ(text("path"), "/project/shot_00000012.png");
    EXPECT_EQ(std::string(attr("path").get_expression(0).get_data()), "$PDIR/shot_$8F.png");
    factory().get_time().set_current_frame(13.0);
    app.process_expressions();
    EXPECT_EQ(text("path"), "/project/shot_00000013.png");
    // A name closed by ":" loses the ":".
    attr("label").set_expression("eval(\"$PDIR:x\")", 0, true, nullptr);
    EXPECT_EQ(text("label"), "/projectx");
}

TEST_F(OfExpressionVarsTest, AVariableThatAppearsLaterIsPickedUp)
{
    CoreLogCapture log(2);
    attr("label").set_expression("eval(\"shot_$SHOT\")", 0, true, nullptr);
    EXPECT_EQ(text("label"), "shot_");
    EXPECT_TRUE(log.contains("Expression bound on 'project://default/a.label[0]' is using an unknown '$SHOT' variable. "
                             "Ensure that it exists in the variable editor.\n"));
    // The expression remembers the unknown name, so creating the variable and giving it a value
    // queues it again without the text being set a second time.
    OfAttr* shot = add_var(OfVars::TYPE_CUSTOM, "SHOT", OfAttr::TYPE_STRING);
    ASSERT_NE(shot, nullptr);
    shot->set_string("010");
    app.process_expressions();
    EXPECT_EQ(text("label"), "shot_010");
    shot->set_string("020");
    app.process_expressions();
    EXPECT_EQ(text("label"), "shot_020");
}

TEST_F(OfExpressionVarsTest, ShadingVariableTextsExpandVariablesInTurnButNotForEver)
{
    // Texts of variables that stay texts, not expressions of their own.
    const auto plain = [this](const char* name, const char* value) {
        OfAttr* variable = add_var(OfVars::TYPE_CUSTOM, name, OfAttr::TYPE_STRING);
        // Has to come before set_string: with expressions enabled, a value such as "<$INNER/>"
        // would become an expression of the variable itself, and the shading expansion would not
        // meet the "$" text this test is about.
        variable->enable_expression(false);
        variable->set_string(value);
    };
    plain("INNER", "in");
    plain("OUTER", "<$INNER/>");
    EXPECT_EQ(std::string(OfExpression::compute_shading_var("a $OUTER b", factory()).get_data()), "a <in/> b");
    // An unknown variable expands to nothing, and the "." ends its name, so ".x" is left.
    EXPECT_EQ(std::string(OfExpression::compute_shading_var("$MISSING.x", factory()).get_data()), ".x");

    plain("SELF", "$SELF");
    CoreLogCapture log(1);
    OfExpression::compute_shading_var("$SELF", factory());  // ends
    EXPECT_TRUE(log.contains("a variable may name itself", 1));
}

} // namespace

namespace {

// Gives the test a variable value it can create and change by hand, with one value under the name
// "v".
struct LocalVariable : public OfObjectVariableValue {
    LocalVariable() : OfObjectVariableValue("v", 1) {}
    ~LocalVariable() override = default;
};

// The reader's text does not use the variable's value, only $F. Going from "frame 0" to "frame 5"
// without a processing pass therefore shows that setting the variable ran its attached expression
// again.
TEST_F(OfExpressionVarsTest, ALocalVariableValueReevaluatesItsReadersAtOnce)
{
    OfExpression::Expression* reader = OfExpression::compute("eval(\"frame $F\")", factory(), object);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->get_result().to_string(), "frame 0");
    LocalVariable variable;
    variable.attach_expression(reader);
    factory().get_time().set_current_frame(5.0);  // the reader waits for the next evaluation pass
    EXPECT_EQ(reader->get_result().to_string(), "frame 0");
    CoreVariant value[1];
    variable.set_variable_value(CoreBasicArray<CoreVariant>(value, 1));
    EXPECT_EQ(reader->get_result().to_string(), "frame 5");
    // Detached before it is deleted, so that the variable keeps no pointer to it. The expression
    // returned by compute belongs to the caller, who resets and deletes it.
    variable.detach_expression(reader);
    reader->reset(false);
    delete reader;
}

} // namespace
