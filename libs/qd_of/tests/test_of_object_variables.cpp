// Local variables of objects: one value per name shared by its readers and
// handed to the module once, the get_obj_var function in its four forms,
// local_var calls in shading-variable texts, and readers outliving the object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qd_base/core_hash.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_modules/module_object.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_expression.h"
#include "qd_of/of_object.h"
#include "qd_of/of_vars.h"
#include "qd_of/testing/of_test_app.h"

namespace {

int g_registered = 0;
int g_unregistered = 0;

// Fills each variable as it is handed over: "foo" holds three numbers that
// depend on the object, "flag" a boolean, "words" two texts, "quoted" a
// text that looks like a call of itself; other names stay empty.
class VariableModule : public ModuleObject {
public:
    void register_variable(CoreBasicArray<OfObjectVariableValue*>& variables, CoreVector<unsigned int>& keys) override
    {
        ModuleObject::register_variable(variables, keys);
        for (OfObjectVariableValue* variable : variables) {
            ++g_registered;
            const std::string name = variable->get_variable_name().get_data();
            const double base = get_object()->get_name() == "t" ? 10.0 : 1.0;
            CoreArray<CoreVariant> value;
            if (name == "foo") {
                value.set_count(3);
                for (unsigned int i = 0; i < 3; ++i) value[i] = CoreVariant(base + 0.5 + i);
            } else if (name == "flag") {
                value.set_count(1);
                value[0] = CoreVariant(true);
            } else if (name == "words") {
                value.set_count(2);
                value[0] = CoreVariant("a");
                value[1] = CoreVariant("b");
            } else if (name == "quoted") {
                value.set_count(1);
                value[0] = CoreVariant("local_var(\"quoted\")");
            }
            variable->set_variable_value(value);
        }
    }
    void unregister_variable(CoreBasicArray<OfObjectVariableValue*>& variables) override
    {
        g_unregistered += static_cast<int>(variables.get_count());
        ModuleObject::unregister_variable(variables);
    }
};

class OfObjectVariablesTest : public ::testing::Test {
protected:
    OfObjectVariablesTest()
    {
        g_registered = g_unregistered = 0;
        app.connect_expression_bindings();
        OfClass* cls = factory().get_classes().add("Sampled", "", 0);
        static ModuleObjectCallbacks callbacks;
        callbacks.create_module = &ModuleObjectCallbacks::create_module_of<VariableModule>;
        callbacks.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        cls->set_callbacks(callbacks);
        cls->add_attribute("x", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        cls->add_attribute("shading_variables", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE,
                           OfAttr::VISUAL_HINT_DEFAULT, "");
        s = factory().get_default().add_object("s", "Sampled", 0, 0);
        t = factory().get_default().add_object("t", "Sampled", 0, 0);
    }
    OfObjectFactory& factory() { return app.get_factory(); }
    static OfObjectVariableValue* variable(const OfObject& object, const char* name)
    {
        OfObjectVariableValue* const* found = object.get_local_variables().find(CoreString(name));
        return found ? *found : nullptr;
    }
    static std::string text_of(OfObject& object)
    {
        return object.get_attribute("shading_variables")->get_string().get_data();
    }

    OfTestApp app;
    OfObject* s = nullptr;
    OfObject* t = nullptr;
};

TEST_F(OfObjectVariablesTest, OneValuePerNameIsSharedAndGoesWithItsLastReader)
{
    OfExpression::Expression first(&factory(), "1", s);
    OfExpression::Expression second(&factory(), "2", s);
    OfObjectVariableValue* value = s->bind_local_variable("foo", &first);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->get_variable_name_key(), CoreHash::generate_jenkins("foo", 3));
    EXPECT_EQ(value->get_variable_value().get_count(), 3u);  // the module filled it at once
    EXPECT_EQ(s->bind_local_variable("foo", &second), value);
    EXPECT_EQ(s->bind_local_variable("foo", &second), value);  // attached once
    EXPECT_EQ(value->get_attached_expression_count(), 2u);
    EXPECT_EQ(g_registered, 1);
    EXPECT_EQ(s->get_module()->get_variables().get_count(), 1u);

    // A name the module knows nothing of still gets a value, empty.
    OfObjectVariableValue* other = s->bind_local_variable("unknown", &first);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->get_variable_value().is_empty());
    EXPECT_EQ(s->get_local_variables().get_count(), 2u);

    s->unbind_local_variable(value, &first);
    EXPECT_EQ(variable(*s, "foo"), value);
    EXPECT_EQ(g_unregistered, 0);
    s->unbind_local_variable(value, &second);
    EXPECT_EQ(variable(*s, "foo"), nullptr);
    EXPECT_EQ(g_unregistered, 1);
    // Another object's value is none of this object's business.
    OfObjectVariableValue* theirs = t->bind_local_variable("foo", &first);
    s->unbind_local_variable(theirs, &first);
    EXPECT_EQ(variable(*t, "foo"), theirs);
    t->unbind_local_variable(theirs, &first);
    s->unbind_local_variable(other, &first);
    EXPECT_TRUE(s->get_local_variables().is_empty());
    EXPECT_EQ(g_unregistered, 3);
}

// Two names whose hashes meet are two variables, each with its own value.
TEST_F(OfObjectVariablesTest, NamesWithOneHashKeepTheirOwnValues)
{
    ASSERT_EQ(CoreHash::generate_jenkins("aqaa", 4), CoreHash::generate_jenkins("elue", 4));
    OfExpression::Expression reader(&factory(), "1", s);
    OfObjectVariableValue* a = s->bind_local_variable("aqaa", &reader);
    OfObjectVariableValue* e = s->bind_local_variable("elue", &reader);
    ASSERT_TRUE(a && e);
    EXPECT_NE(a, e);
    EXPECT_EQ(a->get_variable_name(), "aqaa");
    EXPECT_EQ(e->get_variable_name(), "elue");
    EXPECT_EQ(s->get_local_variables().get_count(), 2u);
    EXPECT_EQ(g_registered, 2);
    // Letting one go keeps the other.
    s->unbind_local_variable(a, &reader);
    EXPECT_EQ(variable(*s, "aqaa"), nullptr);
    EXPECT_EQ(variable(*s, "elue"), e);
    s->unbind_local_variable(e, &reader);
    EXPECT_TRUE(s->get_local_variables().is_empty());
    EXPECT_EQ(g_unregistered, 2);
}

TEST_F(OfObjectVariablesTest, GetObjVarReadsTheVariableOfItsOwnOrANamedObject)
{
    OfAttr& x = *s->get_attribute("x");
    struct Row {
        const char* text;
        double value;
    };
    const std::vector<Row> rows = {
        {"get_obj_var(\"foo\")[1]", 2.5},
        {"get_obj_var(\"foo\", 2)", 3.5},
        {"get_obj_var(\"foo\", 1.9) * 2", 5.0},  // the index is truncated
        {"get_obj_var(\"project://default/t\", \"foo\")[0]", 10.5},
        {"get_obj_var(\"project://default/t\", \"foo\", 1)", 11.5},
        {"get_obj_var(\"flag\", 0) + 1", 2.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        x.set_expression(row.text, 0, true, nullptr);
        EXPECT_DOUBLE_EQ(x.get_double(), row.value);
        x.set_expression("", 0, true, nullptr);
        EXPECT_TRUE(s->get_local_variables().is_empty());
        EXPECT_TRUE(t->get_local_variables().is_empty());
    }

    // Texts, empty variables, empty names, unknown objects and indices that
    // are no constants do not compile, and keep no variable bound.
    const std::vector<const char*> refused = {
        "get_obj_var(\"words\", 0)",
        "get_obj_var(\"unknown\")[0]",
        "get_obj_var(\"\", 0)",
        "get_obj_var(\"project://default/nobody\", \"foo\", 0)",
        "get_obj_var(1)",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        CoreLogCapture log(2);
        x.set_expression(text, 0, true, nullptr);
        EXPECT_TRUE(log.contains("Expression bound on project://default/s.x[0] failed to compile:\n", 2));
        EXPECT_TRUE(t->get_local_variables().is_empty());
        x.set_expression("", 0, true, nullptr);
        EXPECT_TRUE(s->get_local_variables().is_empty());
    }
    // A refused call lets its variable go at once; a sound call beside it
    // keeps its own until the text is reset.
    x.set_expression("get_obj_var(\"words\", 0)", 0, true, nullptr);
    EXPECT_TRUE(s->get_local_variables().is_empty());
    x.set_expression("get_obj_var(\"foo\", get_obj_var(\"foo\", 0))", 0, true, nullptr);
    EXPECT_EQ(s->get_local_variables().get_count(), 1u);
    x.set_expression("", 0, true, nullptr);
    EXPECT_EQ(g_registered, g_unregistered);
}

TEST_F(OfObjectVariablesTest, ANewValueReEvaluatesItsReadersAtOnce)
{
    OfAttr& x = *s->get_attribute("x");
    x.set_expression("get_obj_var(\"foo\", 1) + get_obj_var(\"foo\")[2]", 0, true, nullptr);
    EXPECT_DOUBLE_EQ(x.get_double(), 6.0);
    OfObjectVariableValue* value = variable(*s, "foo");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->get_attached_expression_count(), 1u);
    CoreArray<CoreVariant> next(3);
    next[0] = CoreVariant(0.0);
    next[1] = CoreVariant(20.0);
    next[2] = CoreVariant(int(3));
    value->set_variable_value(next);
    EXPECT_DOUBLE_EQ(x.get_double(), 23.0);
}

TEST_F(OfObjectVariablesTest, LocalVarCallsBecomeTheValuesAsText)
{
    s->get_attribute("shading_variables")
        ->set_string("one=local_var(\"foo[1]\") all=local_var(\"foo\") past=local_var(\"foo[9]\") "
                     "flag=local_var(\"flag\") words=local_var(\"words[1]\") none=local_var(\"unknown\").");
    EXPECT_EQ(text_of(*s), "one= 2.5 all= 1.5 2.5 3.5 past= flag= yes words= \"b\" none=.");
    EXPECT_EQ(s->get_local_variables().get_count(), 4u);

    // A new value reaches the text at once.
    CoreArray<CoreVariant> next(1);
    next[0] = CoreVariant(int(4));
    variable(*s, "foo")->set_variable_value(next);
    EXPECT_EQ(text_of(*s), "one= all= 4 past= flag= yes words= \"b\" none=.");

    // Variables the text no longer reads are let go; those it still reads stay.
    s->get_attribute("shading_variables")->set_string("again local_var(\"flag\")");
    EXPECT_EQ(text_of(*s), "again  yes");
    EXPECT_EQ(s->get_local_variables().get_count(), 1u);
    EXPECT_NE(variable(*s, "flag"), nullptr);
    s->get_attribute("shading_variables")->set_string("plain");
    EXPECT_TRUE(s->get_local_variables().is_empty());
    EXPECT_EQ(g_registered, g_unregistered);

    // A text value is quoted, so it is never expanded again.
    s->get_attribute("shading_variables")->set_string("local_var(\"quoted\")");
    EXPECT_EQ(text_of(*s), " \"local_var(\\\"quoted\\\")\"");
}

TEST_F(OfObjectVariablesTest, ReadersOutliveTheObjectWhoseVariableTheyRead)
{
    OfAttr& x = *s->get_attribute("x");
    x.set_expression("get_obj_var(\"project://default/t\", \"foo\", 2)", 0, true, nullptr);
    s->get_attribute("shading_variables")->set_string("v=local_var(\"foo[0]\")");
    EXPECT_DOUBLE_EQ(x.get_double(), 12.5);
    EXPECT_EQ(text_of(*s), "v= 1.5");
    ASSERT_EQ(t->get_local_variables().get_count(), 1u);

    factory().remove_object(*t);
    EXPECT_EQ(g_unregistered, 1);
    // Compiling again, or dropping the expression, touches nothing of t.
    x.set_expression("get_obj_var(\"foo\", 0)", 0, true, nullptr);
    EXPECT_DOUBLE_EQ(x.get_double(), 1.5);
    EXPECT_EQ(variable(*s, "foo")->get_attached_expression_count(), 2u);

    // The object's own readers go with its attributes.
    factory().remove_object(*s);
    EXPECT_EQ(g_registered, g_unregistered);
}

TEST_F(OfObjectVariablesTest, ShadingVariablesAreFoundOnTheObjectOrItsInputs)
{
    OfClass* plain = factory().get_classes().add("Plain", "", 0);
    plain->add_attribute("color", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    plain->add_attribute("input", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT,
                         "");
    OfObject* reader = factory().get_default().add_object("reader", "Plain", 0, 0);
    OfObject* input = factory().get_default().add_object("input", "Plain", 0, 0);
    EXPECT_FALSE(reader->has_enabled_shading_variable(true));
    input->get_attribute("color")->enable_shading_variable(true);
    EXPECT_TRUE(input->has_enabled_shading_variable(false));
    EXPECT_FALSE(reader->has_enabled_shading_variable(true));  // not an input yet
    reader->get_attribute("input")->set_object(input, 0, nullptr, OfAttr::CyclicCheckInfo::NO_CHECK);
    EXPECT_TRUE(reader->has_enabled_shading_variable(true));
    EXPECT_FALSE(reader->has_enabled_shading_variable(false));
}

} // namespace
