// What expressions, shading-variable bindings and curve edits leave behind
// for reverting and for the committed state: content that came from
// elsewhere keeps the value from before its first edit, and a live edit keeps
// the state from before it until the next committed write.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "qd_anim_curves/f_curve.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_attr_state.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_text_parser/parser_entry.h"

namespace {

std::string serial_text(const OfAttr& attr, const OfAttr::ValuePage& page)
{
    std::unique_ptr<OfAttrState, OfAttrStateDeleter> state(attr.save_state(page));
    if (!state || !state->m_serial) return "<none>";
    CoreString text;
    state->m_serial->get_text(text, false, 0);
    return text.get_data();
}

// A curve that differs from the one a new falloff starts with, so that setting it counts as a
// change.
FCurve three_keys()
{
    FCurve curve;
    curve.set_key(0.0, FCurveKey::KEY_TYPE_LINEAR, 0.5);
    curve.set_key(0.5, FCurveKey::KEY_TYPE_LINEAR, 2.0);
    curve.set_key(1.0, FCurveKey::KEY_TYPE_LINEAR, 0.25);
    return curve;
}

// Looks up the id of the key at index 1, so the curve needs at least two keys. The id is taken at
// the moment of the edit, because each case works on a new object with a curve of its own.
FCurveKeyId second_key(const OfAttr& attr) { return attr.get_curve(0)->get_key_id(1); }

class OfDriverStatesTest : public ::testing::Test {
protected:
    // Declares one class with a number and a curve. Shading variables are enabled on x, as two
    // groups of cases below bind and unbind one.
    OfDriverStatesTest()
    {
        OfClass* cls = factory().get_classes().add_from_cid("class \"Node\"");
        cls->add_attribute("x", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        cls->add_attribute("falloff", OfAttr::TYPE_CURVE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        cls->get_attribute("x")->enable_shading_variable(true);
    }
    OfObjectFactory& factory() { return app.get_factory(); }
    OfTestApp app;
};

TEST_F(OfDriverStatesTest, AFirstEditOfRemoteContentIsRevertedToTheValueBeforeIt)
{
    // The prepare step sets up the content while the object is still local; the edit step is the
    // first change after it has become remote.
    struct Case {
        const char* what;
        const char* attr;
        std::function<void(OfAttr&)> prepare;
        std::function<void(OfAttr&)> edit;
    };
    const auto nothing = [](OfAttr&) {};
    const Case cases[] = {
        {"expression bound", "x", nothing, [](OfAttr& a) { a.set_expression("3 + 4", 0, true, nullptr); }},
        {"expression replaced", "x", [](OfAttr& a) { a.set_expression("2", 0, true, nullptr); },
         [](OfAttr& a) { a.set_expression("5", 0, true, nullptr); }},
        {"expression removed", "x", [](OfAttr& a) { a.set_expression("2", 0, true, nullptr); },
         [](OfAttr& a) { a.set_expression("", 0, true, nullptr); }},
        {"expression switched off", "x", [](OfAttr& a) { a.set_expression("2", 0, true, nullptr); },
         [](OfAttr& a) { a.activate_expression(false, 0, nullptr); }},
        {"shading variable bound", "x", nothing, [](OfAttr& a) { a.bind_shading_variable("P", nullptr); }},
        {"shading variable unbound", "x", [](OfAttr& a) { a.bind_shading_variable("N", nullptr); },
         [](OfAttr& a) { a.unbind_shading_variable(nullptr); }},
        {"curve replaced", "falloff", nothing, [](OfAttr& a) { a.set_curve(three_keys(), 0, nullptr); }},
        {"curve replaced live", "falloff", nothing, [](OfAttr& a) { a.change_curve(three_keys(), 0, nullptr); }},
        {"key value", "falloff", nothing, [](OfAttr& a) { a.set_curve_key_y(0.75, second_key(a), 0, nullptr); }},
        {"key value live", "falloff", nothing,
         [](OfAttr& a) { a.change_curve_key_y(0.75, second_key(a), 0, nullptr); }},
        {"key position", "falloff", nothing, [](OfAttr& a) { a.set_curve_key_x(0.5, second_key(a), 0, nullptr); }},
        {"key type", "falloff", nothing,
         [](OfAttr& a) { a.set_curve_key_type(FCurveKey::KEY_TYPE_STEP, second_key(a), 0, nullptr); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new object for each case, named remote_0, remote_1 and so on, so that no revert state
        // is carried from one case to the next.
        OfObject& object = *factory().add_object(CoreString("remote_") + n++, "Node");
        OfAttr& attr = *object.get_attribute(c.attr);
        attr.set_double(1.5, 0, nullptr);
        c.prepare(attr);
        // The object is marked remote after the preparation. Done earlier, the preparation itself
        // would be the first edit, and the value it produced would not be the one to go back to.
        object.set_remote(true);
        ASSERT_FALSE(attr.can_revert());
        const std::string before = serial_text(attr, OfAttr::VALUE_PAGE_LIVE);
        c.edit(attr);
        ASSERT_TRUE(attr.can_revert());
        // Shows that the edit really changed the live value. Without this, the comparison after
        // the revert would also pass for an edit that did nothing.
        EXPECT_NE(serial_text(attr, OfAttr::VALUE_PAGE_LIVE), before);
        attr.revert(nullptr, false);
        EXPECT_EQ(serial_text(attr, OfAttr::VALUE_PAGE_LIVE), before);
    }
}

TEST_F(OfDriverStatesTest, AnEditThatChangesNothingRecordsNoRevertState)
{
    OfObject& object = *factory().add_object("remote", "Node");
    OfAttr& x = *object.get_attribute("x");
    x.set_expression("2", 0, true, nullptr);
    object.set_remote(true);
    // The same expression with the same switch is no change to remote content, so no value to go
    // back to is recorded.
    x.set_expression("2", 0, true, nullptr);
    EXPECT_FALSE(x.can_revert());
    // Switching on what is on already still takes the value to go back to.
    x.activate_expression(true, 0, nullptr);
    EXPECT_TRUE(x.can_revert());
}

// Follows the committed page through edits that leave it alone and writes that renew it, first for
// an expression on x and then for the curve.
TEST_F(OfDriverStatesTest, ALiveEditKeepsTheStateBeforeItUntilACommittedWrite)
{
    OfObject& object = *factory().add_object("local", "Node");
    OfAttr& x = *object.get_attribute("x");
    x.set_double(1.0, 0, nullptr);
    const std::string plain = serial_text(x, OfAttr::VALUE_PAGE_COMMITTED);
    // Switched off, an expression writes no value of its own.
    x.set_expression("3", 0, false, nullptr);
    EXPECT_EQ(serial_text(x, OfAttr::VALUE_PAGE_COMMITTED), plain);
    // Had this second edit replaced the kept state, the committed page would now show the
    // expression "3" instead of the plain value.
    x.set_expression("4", 0, false, nullptr);  // the first state stays
    EXPECT_EQ(serial_text(x, OfAttr::VALUE_PAGE_COMMITTED), plain);
    x.set_double(2.0, 0, nullptr);
    // Writing 2.0 is a committed write, so the kept state ends and the page shows the attribute as
    // it is, with the expression "4" that was set before.
    EXPECT_NE(serial_text(x, OfAttr::VALUE_PAGE_COMMITTED).find("4"), std::string::npos);
    // Switched on, its result is written to both pages and so committed.
    x.set_expression("5", 0, true, nullptr);
    EXPECT_EQ(serial_text(x, OfAttr::VALUE_PAGE_COMMITTED), serial_text(x, OfAttr::VALUE_PAGE_LIVE));

    // A committed curve write ends what a live edit of the curve kept.
    OfAttr& falloff = *object.get_attribute("falloff");
    // The curve is made the object's own first, so that the committed text taken next belongs to
    // the object itself.
    falloff.localize(true, nullptr);
    const std::string two_keys = serial_text(falloff, OfAttr::VALUE_PAGE_COMMITTED);
    // A live edit: the live page moves on while the committed page keeps the text from before.
    falloff.change_double(0.75, 0, nullptr);
    EXPECT_EQ(serial_text(falloff, OfAttr::VALUE_PAGE_COMMITTED), two_keys);
    falloff.set_curve(three_keys(), 0, nullptr);
    const std::string committed = serial_text(falloff, OfAttr::VALUE_PAGE_COMMITTED);
    EXPECT_NE(committed, two_keys);
    // Both pages agree again. A kept state that outlived the write would still show the old curve
    // on the committed page.
    EXPECT_EQ(committed, serial_text(falloff, OfAttr::VALUE_PAGE_LIVE));
}

} // namespace
