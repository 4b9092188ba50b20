// Attribute entries: the forms an attribute is written in, reading them
// back, settings and UI data, the flag word and the saved values.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_of/testing/of_test_print.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_value.h"

namespace {

// The returned std::string copies the characters while the local CoreString still exists, so the
// result can be kept and compared freely.
std::string text_of(const ParserEntry& entry)
{
    CoreString out;
    entry.get_text(out, true, 1);
    return out.get_data();
}

// Writes the attribute and hands back the entry's text.
std::string written(const OfAttr& attr, const OfSerialOptions& options = OfSerialOptions())
{
    // The entry that serialize returns belongs to the caller, and the unique_ptr frees it. A null
    // result becomes the text "<null>", so a test fails with a readable mismatch instead of a null
    // dereference.
    std::unique_ptr<ParserEntry> entry(attr.serialize(options));
    return entry ? text_of(*entry) : std::string("<null>");
}

// Parses one entry of serial text.
struct Parsed {
    explicit Parsed(const char* text)
    {
        group.set_text(CoreString(text), default_parser_serial_version, nullptr);
    }
    // The text must hold at least one entry, since the result is dereferenced unchecked. The
    // reference points into the group, so it must not outlive this Parsed.
    const ParserEntry& entry() const { return *group.get_entry(0u); }
    ParserGroup group;
};

// One received change event. The name is stored as a string of its own, so it stays readable
// whatever happens to the attribute later.
struct Event {
    std::string attr;
    int type;
};

// The user pointer must be the std::vector<Event> given to connect, because the cast cannot check
// it. The event's data is the changed attribute itself.
void on_change(EventObject&, const EventObject::EventInfo& info, void* user)
{
    const OfAttr* attr = static_cast<const OfAttr*>(info.get_data());
    static_cast<std::vector<Event>*>(user)->push_back({attr->get_name().get_data(), attr->get_event_info().m_type});
}

// Records one "object:word" text per event, for example "a:5" when object a sends the int 5. The
// user pointer must be a vector of strings here, unlike in on_change.
void on_flags(EventObject& sender, const EventObject::EventInfo& info, void* user)
{
    static_cast<std::vector<std::string>*>(user)->push_back(
        std::string(static_cast<OfObject&>(sender).get_name().get_data()) + ":" +
        std::to_string(*static_cast<int*>(info.get_data())));
}

class OfAttrEntryTest : public ::testing::Test {
protected:
    // Declares the shared attributes on the class before a test creates its objects. Tests that
    // need another one, such as "ramp" or "parts", add it to the class the same way before they
    // make objects.
    OfAttrEntryTest()
    {
        cls = factory().get_classes().add_from_cid("class \"Node\"");
        add("flag", OfAttr::TYPE_BOOL, OfAttr::CONTAINER_SINGLE);
        add("flags", OfAttr::TYPE_BOOL, OfAttr::CONTAINER_ARRAY);
        add("count", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE);
        add("x", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE);
        add("pos", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY);
        add("label", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE);
        add("names", OfAttr::TYPE_STRING, OfAttr::CONTAINER_LIST);
        add("path", OfAttr::TYPE_FILE, OfAttr::CONTAINER_SINGLE);
        add("target", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_SINGLE);
        add("targets", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_LIST);
        // This one bypasses add because it needs the RGB hint. The hint makes a single-container
        // attribute hold three doubles, as the tests that set and read a vec3d here rely on.
        cls->add_attribute("tint", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_RGB, "");
        // Arrays keep the count of their declaration.
        cls->get_attribute("flags")->set_value_count(3, nullptr);
        cls->get_attribute("pos")->set_value_count(3, nullptr);
    }
    void add(const char* name, const OfAttr::Type& type, const OfAttr::Container& container)
    {
        cls->add_attribute(name, type, container, OfAttr::VISUAL_HINT_DEFAULT, "");
    }
    OfObjectFactory& factory() { return app.get_factory(); }
    // Objects are made from the class the constructor registers, so it has to exist by then. The
    // result is dereferenced unchecked.
    OfObject& object(const char* name) { return *factory().add_object(name, "Node"); }
    // Members are built in declaration order, so the app and its factory are ready when the
    // constructor body runs. The test framework builds a new fixture for each test, which is why
    // names such as "a" can be used again.
    OfTestApp app;
    OfClass* cls = nullptr;
};

// ---- Writing and reading every type ------------------------------------------------------------------

TEST_F(OfAttrEntryTest, EveryTypeIsWrittenPlainAndReadBackEqual)
{
    OfObject& a = object("a");
    a.get_attribute("flag")->set_bool(true);
    // Only the middle of the three values is set, so the expected "no yes no" also shows that
    // untouched values of an array are written.
    a.get_attribute("flags")->set_bool(true, 1);
    a.get_attribute("count")->set_long(-7);
    a.get_attribute("x")->set_double(0.1);
    // The three numbers cover three spellings: a fraction, a whole number that keeps its ".0", and
    // a large one written with an exponent as 6.02e+23.
    a.get_attribute("pos")->set_vec3d(RUzuzVec3<double>(1.5, -2.0, 6.02e23));
    a.get_attribute("label")->set_string("say \"hi\"");
    a.get_attribute("names")->add_string("one");
    // The empty string must survive as "" in the list. Strings differ in this from null
    // references, which lose their place in a list.
    a.get_attribute("names")->add_string("");
    a.get_attribute("path")->set_string("/tmp/a.png");
    a.get_attribute("tint")->set_vec3d(RUzuzVec3<double>(0.25, 0.5, 1.0));
    a.get_attribute("targets")->set_value_count(2, nullptr);

    // Pairs each attribute with the exact text expected for it. The same text is expected again
    // from the copy, except for the two reference attributes.
    const struct {
        const char* attr;
        const char* text;
    } cases[] = {
        {"flag", "flag yes"},
        {"flags", "flags no yes no"},
        {"count", "count -7"},
        {"x", "x 0.1"},
        {"pos", "pos 1.5 -2.0 6.02e+23"},
        {"label", "label \"say \\\"hi\\\"\""},
        {"names", "names \"one\" \"\""},
        {"path", "path \"/tmp/a.png\""},
        {"tint", "tint 0.25 0.5 1.0"},
        {"target", "target <empty>"},   // a class value: not local, written bare
        {"targets", "targets <empty>"}, // null references of a list are left out
    };
    // A second object with no local values receives each entry, so what it holds afterwards comes
    // from the reading.
    OfObject& b = object("b");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attr);
        const OfAttr& attr = *a.get_attribute(c.attr);
        EXPECT_EQ(written(attr), c.text);
        std::unique_ptr<ParserEntry> entry(attr.serialize(OfSerialOptions()));
        OfAttr& copy = *b.get_attribute(c.attr);
        EXPECT_TRUE(copy.deserialize(*entry, OfSerialOptions()));
        EXPECT_TRUE(copy.is_local());  // reading makes local, even a bare entry
        // References are left out because their text changes on the way. A bare entry makes the
        // copy local, and a local empty single reference is written as "" rather than bare; the
        // list goes from two null values to none.
        if (attr.get_type() != OfAttr::TYPE_REFERENCE) {
            EXPECT_TRUE(copy.is_value_equal_to(attr, false));
            EXPECT_EQ(written(copy), c.text);
        }
    }
    // The source had two null references, but neither was written, so the reader ends with a count
    // of 0 and not 2.
    EXPECT_EQ(b.get_attribute("targets")->get_value_count(), 0u);
    // An empty single reference keeps its place as "".
    OfAttr& target = *a.get_attribute("target");
    // Nothing is assigned, the attribute is only made local. That alone changes the text from the
    // bare form to an explicit empty path.
    target.make_local(true, nullptr);
    EXPECT_EQ(written(target), "target \"\"");
}

TEST_F(OfAttrEntryTest, FormsFollowTheOptionsAndTheDeclaration)
{
    OfObject& a = object("a");
    OfAttr& x = *a.get_attribute("x");
    x.set_double(2.5);
    OfSerialOptions group;
    // A lone plain value normally fits the one-line form. The option puts the same 2.5 on a
    // "value" line inside braces.
    group.m_force_group = true;
    EXPECT_EQ(written(x, group), "x {\n    value 2.5\n}");
    OfSerialOptions skip;
    // The value is local and still left out, so only the name remains, the same text an attribute
    // without a local value gives.
    skip.m_skip_plain_values = true;
    EXPECT_EQ(written(x, skip), "x <empty>");
    // Not local: bare, unless inherited values are asked for.
    const OfAttr& count = *a.get_attribute("count");
    EXPECT_EQ(written(count), "count <empty>");
    OfSerialOptions inherited;
    inherited.m_write_inherited_values = true;
    // The 0 comes from the class, as the object never set a count. Without the option the text
    // gives no hint of the value.
    EXPECT_EQ(written(count, inherited), "count 0");
    // A custom attribute is written with its declaration unless told otherwise.
    OfAttr* extra = a.add_attribute("extra", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    extra->set_long(4);
    OfSerialOptions values_only;
    // With declarations turned off, a custom attribute is written just like one the class
    // declares.
    values_only.m_no_declarations = true;
    EXPECT_EQ(written(*extra, values_only), "extra 4");
    EXPECT_NE(written(*extra).find("extra"), std::string::npos);
    // The form with the declaration is checked loosely: it has to contain the name and to differ
    // from the short form. Its exact layout is not fixed here.
    EXPECT_NE(written(*extra), "extra 4");
}

TEST_F(OfAttrEntryTest, GroupFormCarriesLocksDisabledValuesSettingsUiDataAndFlags)
{
    OfObject& a = object("a");
    OfAttr& names = *a.get_attribute("names");
    names.add_string("p");
    names.add_string("q");
    names.add_string("r");
    // The locked index 1 is "q" and the disabled index 2 is "r". Locks, disabled values, settings,
    // UI data and the hidden flag do not fit on one line, so the group form appears here without
    // m_force_group.
    names.set_value_locked(1, true);
    names.set_value_disabled(2, true);
    ParserEntry semantic(CoreString("osl_semantic"), ParserEntry::TYPE_IDENTIFIER, 0, 0);
    semantic.add_string("color");
    names.add_settings("osl", semantic, nullptr);
    names.set_ui_data("view", "0 0 1 1");
    names.set_hidden(true);
    // The whole text is compared, so the order of the lines is fixed along with their content.
    // Moving one block in the writer breaks this test.
    const std::string text = written(names);
    EXPECT_EQ(text,
              "names {\n"
              "    value \"p\" \"q\" \"r\"\n"
              "    locked_values 1\n"
              "    settings {\n"
              "        key \"osl\"\n"
              "        osl_semantic \"color\"\n"
              "    }\n"
              "    ui_settings {\n"
              "        view \"0 0 1 1\"\n"
              "    }\n"
              "    value_disabled 2\n"
              "    hidden yes\n"
              "}");

    OfObject& b = object("b");
    OfAttr& copy = *b.get_attribute("names");
    // The text is parsed anew for a second object instead of passing the entry over, so the parser
    // takes part in the round trip too.
    Parsed parsed(text.c_str());
    ASSERT_TRUE(copy.deserialize(parsed.entry(), OfSerialOptions()));
    EXPECT_EQ(copy.get_value_count(), 3u);
    EXPECT_EQ(copy.get_string(2), "r");
    EXPECT_TRUE(copy.is_value_locked(1));
    // A neighbour is checked as well, since a reader that locked every value would pass the line
    // above.
    EXPECT_FALSE(copy.is_value_locked(0));
    EXPECT_TRUE(copy.is_value_disabled(2));
    // ASSERT stops the test here, because the next line dereferences the pointer.
    ASSERT_NE(copy.get_settings("osl"), nullptr);
    EXPECT_EQ(text_of(*copy.get_settings("osl")), "osl_semantic \"color\"");
    ASSERT_NE(copy.get_ui_data("view"), nullptr);
    EXPECT_EQ(*copy.get_ui_data("view"), "0 0 1 1");
    EXPECT_TRUE(copy.is_hidden());
    // Writing the copy again catches anything the single checks above do not look at.
    EXPECT_EQ(written(copy), text);
}

TEST_F(OfAttrEntryTest, ReadingGroupEntriesAndTheirOddShapes)
{
    OfObject& a = object("a");
    OfAttr& names = *a.get_attribute("names");
    names.add_string("p");
    names.add_string("q");
    // Index 0 starts out disabled so that the next reading has something to replace: the list 2,
    // 2, 5 does not name it, and it must come back enabled.
    names.set_value_disabled(0, true);
    // An index past the count grows the list; "value_disabled" repeats count once.
    Parsed grow("names { value[3] \"d\" value_disabled 2 2 5 unknown 1 locked 3 }");
    // Reading succeeds although the group holds an unknown key and a "locked" that is no boolean.
    // Such entries are passed over and do not fail the rest.
    ASSERT_TRUE(names.deserialize(grow.entry(), OfSerialOptions()));
    EXPECT_EQ(names.get_value_count(), 4u);
    EXPECT_EQ(names.get_string(3), "d");
    // Values the group does not name keep their content: only index 3 is given, so "p" is still at
    // index 0.
    EXPECT_EQ(names.get_string(0), "p");
    EXPECT_FALSE(names.is_value_disabled(0));
    EXPECT_TRUE(names.is_value_disabled(2));
    // Index 5 lies past the count of 4 and is kept all the same. The list of disabled indices is
    // not cut to the values that exist.
    EXPECT_TRUE(names.is_value_disabled(5));
    EXPECT_FALSE(names.is_locked());  // "locked" that is not a boolean is skipped
    // Without "value_disabled" the disabled values are cleared.
    Parsed clear("names { value[] \"z\" }");
    names.deserialize(clear.entry(), OfSerialOptions());
    EXPECT_FALSE(names.is_any_value_disabled());
    // Here "value[]" lands on index 0, so "z" takes the place of "p" and the list does not grow.
    EXPECT_EQ(names.get_string(0), "z");
    // An index no entry of the group could reach is refused, not allocated.
    Parsed huge("names { value[4000000000] \"x\" }");
    names.deserialize(huge.entry(), OfSerialOptions());
    // The count is still the 4 reached by the first reading, so neither the "value[]" entry nor
    // the refused index has changed it.
    EXPECT_EQ(names.get_value_count(), 4u);
    // A boolean read into a double goes through the bool setter.
    OfAttr& x = *a.get_attribute("x");
    Parsed boolean("x yes");
    x.deserialize(boolean.entry(), OfSerialOptions());
    EXPECT_EQ(x.get_double(), 1.0);
    // A colour always reads three values, whatever the entry holds.
    OfAttr& tint = *a.get_attribute("tint");
    // Four numbers are given for three values. The 9 is dropped and 0.125 stays the last value.
    Parsed colour("tint 0.5 0.25 0.125 9");
    tint.deserialize(colour.entry(), OfSerialOptions());
    EXPECT_EQ(tint.get_value_count(), 3u);
    EXPECT_EQ(tint.get_double(2), 0.125);
}

TEST_F(OfAttrEntryTest, FlagsReadFromAGroupDefaultToTheDeclaration)
{
    OfObject& a = object("a");
    OfAttr& x = *a.get_attribute("x");
    Parsed locked("x { value 3 locked yes mute_local yes }");
    ASSERT_TRUE(x.deserialize(locked.entry(), OfSerialOptions()));
    EXPECT_TRUE(x.is_locked());
    EXPECT_EQ(x.get_state() & OfAttr::STATE_LOCAL_MUTED, OfAttr::STATE_LOCAL_MUTED);
    // The text read had "value 3", but it is written as 3.0, because a double keeps its decimal
    // point whichever way it came in.
    EXPECT_EQ(written(x), "x {\n    value 3.0\n    locked yes\n    mute_local yes\n}");
    // A later group that names neither goes back to the class's values.
    Parsed plain("x { value 4 }");
    x.deserialize(plain.entry(), OfSerialOptions());
    EXPECT_FALSE(x.is_locked());
    // The state word is masked, so the check depends on the one bit and on nothing else the word
    // may hold.
    EXPECT_EQ(x.get_state() & OfAttr::STATE_LOCAL_MUTED, 0);
    EXPECT_EQ(x.get_double(), 4.0);
}

TEST_F(OfAttrEntryTest, DeferredReadKeepsItsOwnCopyOfTheEntry)
{
    OfObject& a = object("a");
    OfAttr& count = *a.get_attribute("count");
    bool deferred = true;
    std::thread worker([&] {
        // Gone before the queue is flushed.
        Parsed parsed("count 42");
        OfSerialOptions options;
        // Called from a thread other than the test's own, deserialize returns false to say that
        // the reading was queued and not done.
        deferred = !count.deserialize(parsed.entry(), options);
    });
    // The join makes it well defined to read the deferred flag here. It also ensures that the
    // Parsed local to the worker is destroyed before the flush.
    worker.join();
    EXPECT_TRUE(deferred);
    EXPECT_EQ(count.get_long(), 0);
    // Only the flush on the test's thread applies the entry. The value is 0 just before and 42
    // just after.
    factory().flush();
    EXPECT_EQ(count.get_long(), 42);
}

TEST_F(OfAttrEntryTest, ReferencesAreWrittenAsPathsAndResolvedOnReading)
{
    OfObject& a = object("a");
    OfObject& other = object("other");
    OfObject* inner = a.add_embedded_object("inner", "Node", nullptr, 0);
    ASSERT_NE(inner, nullptr);
    OfAttr& target = *a.get_attribute("target");
    target.set_object(&other);
    EXPECT_EQ(written(target), "target \"other\"");
    target.set_object(inner);
    // An object embedded in the attribute's owner is written relative to it with a leading dot,
    // while a top-level object is written by its plain name.
    EXPECT_EQ(written(target), "target \".inner\"");
    OfAttr& targets = *a.get_attribute("targets");
    targets.add_object(&other);
    targets.set_value_count(2, nullptr);
    EXPECT_EQ(written(targets), "targets \"other\"");  // the null one is left out
    // Copy mode writes full names.
    OfSerialOptions copy;
    copy.m_mode = OfSerialOptions::MODE_COPY;
    EXPECT_EQ(written(targets, copy), "targets \"project://other\"");

    OfObject& b = object("b");
    // Object b gets an "inner" of its own, so the path ".inner" must resolve against the object
    // that reads it. Finding the one inside a would be wrong.
    b.add_embedded_object("inner", "Node", nullptr, 0);
    Parsed single("target \".inner\"");
    b.get_attribute("target")->deserialize(single.entry(), OfSerialOptions());
    EXPECT_EQ(b.get_attribute("target")->get_object(), b.embedded_object_exists("inner", OfItem::empty_flags_mask));
    // Mixes a plain name, an empty path and a full name. Three paths go in and two references come
    // out, in the order given.
    Parsed list("targets \"other\" \"\" \"project://a\"");
    OfAttr& read = *b.get_attribute("targets");
    read.deserialize(list.entry(), OfSerialOptions());
    ASSERT_EQ(read.get_value_count(), 2u);  // empty paths are dropped
    EXPECT_EQ(read.get_object(0), &other);
    EXPECT_EQ(read.get_object(1), &a);
}

TEST_F(OfAttrEntryTest, AnimationCurvesAndExpressionsTravelInTheGroupForm)
{
    OfObject& a = object("a");
    OfAttr& pos = *a.get_attribute("pos");
    pos.set_vec3d(RUzuzVec3<double>(1, 2, 3));
    // The key goes on index 1 only, so the text shows both forms side by side: value 0 as a plain
    // number and value 1 as a group with a curve.
    ASSERT_NE(pos.add_fcurve_with_key(1, nullptr), nullptr);
    const std::string text = written(pos);
    // Finding the prefix at position 0 means the text starts with it. The content of the curve is
    // left open here and covered by the round trip below.
    EXPECT_EQ(text.find("pos {\n    value[] 1.0\n    value[1] {\n        fcurve {"), 0u) << text;
    OfObject& b = object("b");
    OfAttr& copy = *b.get_attribute("pos");
    Parsed parsed(text.c_str());
    ASSERT_TRUE(copy.deserialize(parsed.entry(), OfSerialOptions()));
    EXPECT_TRUE(copy.is_serialized_animated(1));
    EXPECT_FALSE(copy.is_serialized_animated(0));
    EXPECT_EQ(written(copy), text);
    // Replacing with an entry that carries no curve drops the animation.
    Parsed plain("pos { value[] 4 value[1] 5 value[2] 6 }");
    OfSerialOptions replace;
    // The mode matters: this reading must remove the old curve from index 1, so that the plain 5
    // becomes its value.
    replace.m_mode = OfSerialOptions::MODE_REPLACE;
    copy.deserialize(plain.entry(), replace);
    EXPECT_FALSE(copy.has_serialized_fcurve(0xFFFFFFFFu));
    EXPECT_EQ(copy.get_double(1), 5.0);

    // Expressions: text alone is active, text and false is not.
    OfAttr& x = *a.get_attribute("x");
    Parsed expressions("x { value 1 expression \"2 + 3\" no }");
    x.deserialize(expressions.entry(), OfSerialOptions());
    // Bound and activated are two separate states. The trailing "no" keeps the expression on the
    // attribute but switches it off, and the writer has to repeat it.
    EXPECT_TRUE(x.is_serialized_expression_bound(0));
    EXPECT_FALSE(x.is_serialized_expression_activated(0));
    EXPECT_NE(written(x).find("expression \"2 + 3\" no"), std::string::npos);
    Parsed active("x { value 1 expression \"2 + 3\" }");
    b.get_attribute("x")->deserialize(active.entry(), OfSerialOptions());
    EXPECT_TRUE(b.get_attribute("x")->is_serialized_expression_activated(0));
    EXPECT_EQ(b.get_attribute("x")->get_serialized_expression(0), "2 + 3");
}

TEST_F(OfAttrEntryTest, EditsOfReferencedContentAreWrittenAgainstTheRevertState)
{
    // What the reference gave: locked, with an expression.
    OfObject& a = object("a");
    OfAttr& x = *a.get_attribute("x");
    x.set_expression("2 + 3", 0, true, nullptr);
    x.set_locked(true);
    // Stores the present state as the one to revert to. It has to come after the expression and
    // the lock, or those would count as user edits.
    x.update_revert(true, nullptr);
    ASSERT_TRUE(x.can_revert());
    OfSerialOptions differences;
    differences.m_write_flag_differences = true;
    // Each row is one user edit on top of the revert state. The value 5.0 is the result of "2 +
    // 3". Rows two and three make the same edit, unlocking, and differ only in the option: with it
    // "locked no" is written, without it the line is left out.
    const struct {
        const char* expression;  // the user's edit; null: left alone
        bool locked;
        bool write_differences;
        const char* expected;
    } cases[] = {
        {nullptr, true, true, "x {\n    value 5.0\n    expression \"2 + 3\"\n    locked yes\n}"},
        {nullptr, false, true, "x {\n    value 5.0\n    expression \"2 + 3\"\n    locked no\n}"},
        {nullptr, false, false, "x {\n    value 5.0\n    expression \"2 + 3\"\n}"},
        // An expression removed by the user is written empty, so that reading takes it away.
        {"", true, false, "x {\n    value 5.0\n    expression \"\"\n    locked yes\n}"},
        {"7", false, true, "x {\n    value 7.0\n    expression \"7\"\n    locked no\n}"},
    };
    for (const auto& c : cases) {
        // Null and "" mean different things here: null skips the edit, while "" is an edit that
        // removes the expression. The value stays at 5.0 after the removal.
        if (c.expression) x.set_expression(c.expression, 0, true, nullptr);
        x.set_locked(c.locked);
        OfSerialOptions options;
        options.m_force_group = true;
        options.m_write_flag_differences = c.write_differences;
        EXPECT_EQ(written(x, options), c.expected) << (c.expression ? c.expression : "-") << " " << c.locked;
        // Lock and expression go back to what the revert state holds, so each row starts from the
        // same point and the rows do not depend on their order.
        x.set_locked(true);
        x.set_expression("2 + 3", 0, true, nullptr);
    }
}

TEST_F(OfAttrEntryTest, CurveValuesAreWrittenOneEntryPerValue)
{
    cls->add_attribute("ramp", OfAttr::TYPE_CURVE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    OfObject& a = object("a");
    OfAttr& ramp = *a.get_attribute("ramp");
    // The arguments start with the key's type, its position 0.5 and its value 0.25.
    ramp.add_curve_key(0, 0.5, 0.25, 0, nullptr);
    const std::string text = written(ramp);
    EXPECT_EQ(text.find("ramp {\n    value[] {\n        key "), 0u) << text;
    OfObject& b = object("b");
    Parsed parsed(text.c_str());
    b.get_attribute("ramp")->deserialize(parsed.entry(), OfSerialOptions());
    EXPECT_EQ(written(*b.get_attribute("ramp")), text);
    // Evaluated exactly at the position of the only key, the curve gives that key's value, so no
    // interpolation enters the check.
    EXPECT_EQ(b.get_attribute("ramp")->get_serialized_curve_double(0.5, 0, OfAttr::VALUE_PAGE_LIVE), 0.25);
    CoreVector<double> values;
    b.get_attribute("ramp")->get_serialized_curve_values(values, 0.5, OfAttr::VALUE_PAGE_LIVE);
    ASSERT_EQ(values.get_count(), 1u);  // the vector form fills like the array form
    EXPECT_EQ(values[0], 0.25);
}

TEST_F(OfAttrEntryTest, ShadingVariableNamesFollowTheFrameworkVersion)
{
    OfObject& a = object("a");
    OfAttr& x = *a.get_attribute("x");
    x.enable_shading_variable(true);
    Parsed old_form("x { value 1 shading_variable \"uv\" }");
    OfSerialOptions old_version;
    old_version.set_object_framework_version(0.91);
    // The same entry is read twice with different versions. At 0.91 the name "uv" gains a leading
    // "#", at 0.94 it is taken as it stands, and the second reading replaces the first result.
    x.deserialize(old_form.entry(), old_version);
    EXPECT_EQ(x.get_serialized_bound_shading_variable(), "#uv");
    OfSerialOptions current;
    current.set_object_framework_version(0.94);
    x.deserialize(old_form.entry(), current);
    EXPECT_EQ(x.get_serialized_bound_shading_variable(), "uv");
    // The entry that was read held only a name. The writer puts "yes" in front of it, so the text
    // that comes out is not the text that went in.
    EXPECT_NE(written(x).find("shading_variable yes \"uv\""), std::string::npos) << written(x);
}

// ---- Embedded objects ------------------------------------------------------------------------------------

TEST_F(OfAttrEntryTest, EmbeddedObjectsAreAddedFromEntriesAndWrittenByName)
{
    // The class has to be registered before objects of it are read, and its name is what the
    // filter below refers to.
    factory().get_classes().add_from_cid("class \"Part\"");
    OfAttr* parts = cls->add_attribute("parts", OfAttr::TYPE_OBJECT, OfAttr::CONTAINER_LIST, OfAttr::VISUAL_HINT_DEFAULT, "");
    const CoreString filter("Part");
    // The array takes a non-const pointer to its elements, hence the cast. The filter string is a
    // local that lives through the call.
    parts->set_object_filters(CoreBasicArray<CoreString>(const_cast<CoreString*>(&filter), 1), nullptr);
    OfObject& a = object("a");
    OfAttr& attr = *a.get_attribute("parts");
    Parsed wheel("Part { name \"wheel\" }");
    Parsed other("Node { name \"nope\" }");
    attr.add_entry(other.entry(), nullptr, OfSerialOptions());  // not a kind of the filter's class
    EXPECT_EQ(attr.get_serialized_value_count(), 0u);
    // Adding from another thread is deferred like reading is, so "axle" waits in the queue after
    // the worker has ended.
    std::thread worker([&] {
        Parsed axle("Part { name \"axle\" }");
        attr.add_entry(axle.entry(), nullptr, OfSerialOptions());
    });
    worker.join();
    attr.add_entry(wheel.entry(), nullptr, OfSerialOptions());  // flushes the deferred one first
    // Both parts are there, with "axle" first: the queued entry is applied before the new one,
    // which keeps the order of the calls.
    ASSERT_EQ(attr.get_serialized_value_count(), 2u);
    EXPECT_EQ(attr.get_serialized_object(0, OfAttr::VALUE_PAGE_LIVE)->get_name(), "axle");
    EXPECT_EQ(attr.get_serialized_object(1, OfAttr::VALUE_PAGE_LIVE)->get_parent(), &a);
    EXPECT_EQ(written(attr), "parts \".axle\" \".wheel\"");
    // Reading the names keeps the listed objects and destroys the others.
    Parsed keep("parts \".wheel\" \".missing\"");
    attr.deserialize(keep.entry(), OfSerialOptions());
    EXPECT_EQ(written(attr), "parts \".wheel\"");
    // The part is gone from the object itself and not just from the attribute's list, since an
    // embedded object belongs to its owner. The name ".missing" matches nothing and creates
    // nothing.
    EXPECT_EQ(a.embedded_object_exists("axle", OfItem::empty_flags_mask), nullptr);
    EXPECT_NE(a.embedded_object_exists("wheel", OfItem::empty_flags_mask), nullptr);
}

// ---- Settings, UI data and the flag word -------------------------------------------------------------------

TEST_F(OfAttrEntryTest, SettingsAddRefuseRemoveAndTravelWithTheShare)
{
    std::vector<Event> events;
    OfObject& a = object("a");
    EventObject::connect(a, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &on_change, &events);
    OfAttr& x = *a.get_attribute("x");
    EXPECT_EQ(x.get_settings_count(), 0u);
    CoreVector<CoreString> keys;
    // Put in beforehand to show that get_settings_keys empties the vector it is given, even when
    // there are no settings to report.
    keys.add("stale");
    x.get_settings_keys(keys);
    EXPECT_TRUE(keys.is_empty());

    // Both entries have the same name and differ only in their number. That makes "same text" and
    // "another text" under one key the two cases tested below.
    ParserEntry one(CoreString("s"), ParserEntry::TYPE_IDENTIFIER, 0, 0);
    one.add_int(1);
    ParserEntry two(CoreString("s"), ParserEntry::TYPE_IDENTIFIER, 0, 0);
    two.add_int(2);
    // The class holds the key with the same text: nothing happens.
    OfAttr& declared = *cls->get_attribute("x");
    declared.add_settings("k", one, nullptr);
    // Drops whatever the edit of the class may have sent, so the check below sees only events
    // caused by x.
    events.clear();
    x.add_settings("k", one, nullptr);
    EXPECT_FALSE(x.is_local());
    EXPECT_TRUE(events.empty());
    // Another text localizes (copying the class's entry), then refuses.
    {
        // The capture has to be alive during the call that logs, and its scope ends before the
        // rest of the test runs.
        CoreLogCapture capture(2);
        x.add_settings("k", two, nullptr);
        const std::vector<CoreString> texts = capture.get_texts(2);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], "Failed to add settings in attribute 'project://a.x', key 'k' already exists.\n");
    }
    EXPECT_TRUE(x.is_local());
    // The refused call still had an effect: x is now local and holds its own entry with the
    // class's value 1, not the 2 that was offered.
    EXPECT_EQ(x.get_settings("k")->get_int(0), 1);
    EXPECT_EQ(declared.get_settings("k")->get_int(0), 1);
    x.remove_settings("k", nullptr);
    // With the key removed first, the same call that was refused before now goes through.
    x.add_settings("k", two, nullptr);
    EXPECT_EQ(x.get_serialized_settings("k")->get_int(0), 2);
    events.clear();
    x.remove_settings("absent", nullptr);
    EXPECT_TRUE(events.empty());
    x.remove_all_settings(nullptr);
    x.remove_all_settings(nullptr);  // an empty table still tells
    // Two events for two calls, although the second call found nothing to remove. Removing one
    // absent key, by contrast, sent none.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].type, OfAttrEvent::TYPE_SETTINGS);
    // Removing through an attribute that reads the class's share removes it there.
    OfAttr& y = *object("b").get_attribute("x");
    // The attribute of b was never made local, so the removal reaches the class's own entry and
    // shows for everything that reads it.
    y.remove_settings("k", nullptr);
    EXPECT_EQ(declared.get_settings("k"), nullptr);
}

TEST_F(OfAttrEntryTest, UiDataIsKeptPerAttribute)
{
    OfObject& a = object("a");
    OfAttr& x = *a.get_attribute("x");
    OfAttr& count = *a.get_attribute("count");
    // Null means that no UI data exists, which is not the same as an empty "ui_settings" block.
    // The test goes through both.
    EXPECT_EQ(x.serialize_uidata(), nullptr);
    x.set_ui_data("k", "1");
    count.set_ui_data("k", "2");
    x.set_ui_data("k", "3");
    EXPECT_EQ(*x.get_ui_data("k"), "3");
    // The same key on two attributes of one object must not collide, so the 3 just set on x leaves
    // the 2 here alone.
    EXPECT_EQ(*count.get_ui_data("k"), "2");
    *x.get_ui_data("k") = "4";
    std::unique_ptr<ParserEntry> entry(x.serialize_uidata());
    // Shows the 4 assigned through the pointer from get_ui_data, so that pointer gives access to
    // the stored text and not to a copy.
    EXPECT_EQ(text_of(*entry), "ui_settings {\n    k \"4\"\n}");
    x.clear_ui_data("k");
    EXPECT_FALSE(x.has_ui_data());
    std::unique_ptr<ParserEntry> empty(x.serialize_uidata());
    EXPECT_EQ(text_of(*empty), "ui_settings {\n}");  // the inner table stays
    // Without a key the whole table goes, and serializing gives null again as it did at the start.
    x.clear_ui_data();
    EXPECT_EQ(x.serialize_uidata(), nullptr);
}

TEST_F(OfAttrEntryTest, FlagWordSendsTexturableChangesOnObjectAndInstances)
{
    std::vector<std::string> sent;
    OfObject& a = object("a");
    OfObject& b = object("b");
    // Makes b an instance of a, so that a flag changed on a has to reach b and be announced there
    // as well.
    b.make_instance(a);
    EventObject::connect(a, "EVT_ID_OF_OBJECT_ATTR_FLAGS", &on_flags, &sent);
    // Both objects report into the same vector, so it records the order of the events too: a
    // first, then its instance.
    EventObject::connect(b, "EVT_ID_OF_OBJECT_ATTR_FLAGS", &on_flags, &sent);
    OfAttr& x = *a.get_attribute("x");
    const int before = x.get_flags();
    x.set_flags(before | OfAttr::FLAG_TEXTURABLE);
    // The event carries the flag word from before the change. A listener can compare it with
    // get_flags to find out what changed.
    EXPECT_EQ(sent, (std::vector<std::string>{"a:" + std::to_string(before), "b:" + std::to_string(before)}));
    EXPECT_EQ(b.get_attribute("x")->get_flags(), before | OfAttr::FLAG_TEXTURABLE);
    sent.clear();
    // The texturable bit is already set, so the word changes only by the slider bit. That sends
    // nothing, yet b still receives the new flag.
    x.set_flags(before | OfAttr::FLAG_TEXTURABLE | OfAttr::FLAG_SLIDER);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(b.get_attribute("x")->get_flags() & OfAttr::FLAG_SLIDER, OfAttr::FLAG_SLIDER);
}

// ---- Saved values ---------------------------------------------------------------------------------------------

TEST_F(OfAttrEntryTest, SavedValuesReadTheOwnShare)
{
    OfObject& a = object("a");
    OfAttr& x = *a.get_attribute("x");
    cls->get_attribute("x")->set_double(1.0);
    x.set_double(5.0);
    // Disabling does not delete the object's value. The ordinary getter falls back to the class's
    // 1.0, while the serialized getter still finds the stored 5.0.
    x.set_disabled(true);
    EXPECT_EQ(x.get_double(), 1.0);  // disabled: the class default
    EXPECT_EQ(x.get_serialized_double(0, OfAttr::VALUE_PAGE_LIVE), 5.0);
    OfAttr& pos = *a.get_attribute("pos");
    pos.set_vec3d(RUzuzVec3<double>(1, 2, 3));
    CoreVector<double> values;
    // A leftover value that must disappear: the result has 3 values and not 4, so the call
    // replaces the content and does not append.
    values.add(9);
    pos.get_serialized_values(values, OfAttr::VALUE_PAGE_LIVE);
    EXPECT_EQ(values.get_count(), 3u);
    EXPECT_EQ(values[2], 3.0);
    CoreArray<CoreString> texts;
    pos.get_serialized_values(texts, OfAttr::VALUE_PAGE_LIVE);
    // As a plain text the number 2.0 reads "2", without the decimal point that written entries
    // keep.
    EXPECT_EQ(texts[1], "2");
    // The attribute has three values, so the fourth component is filled with 0.
    EXPECT_EQ(pos.get_serialized_vec4d(OfAttr::VALUE_PAGE_LIVE)[3], 0.0);
    EXPECT_FALSE(pos.is_serialized_value_equal_to(x));  // counts differ
    EXPECT_EQ(pos.get_serialized_group(0, OfAttr::VALUE_PAGE_LIVE), nullptr);
    EXPECT_FALSE(pos.is_serialized_animated(0xFFFFFFFFu));
    OfAttr& names = *a.get_attribute("names");
    names.add_string("p");
    CoreVector<unsigned int> past;
    past.add(4);
    names.set_disabled_values(past, nullptr);
    // The list has one value, and index 4 is still remembered as disabled. Asking for one index
    // looks at the stored list alone, while the "any" question counts only indices below the
    // count.
    EXPECT_TRUE(names.is_serialized_value_disabled(4));
    EXPECT_FALSE(names.is_any_serialized_value_disabled());  // index 4 is past the count
    names.set_value_disabled(0, true);
    EXPECT_TRUE(names.is_any_serialized_value_disabled());
}

// Curve values compare key by key, so two objects holding the same curves
// are not shown as mixed.
TEST_F(OfAttrEntryTest, CurveValuesCompareByTheirKeys)
{
    cls->add_attribute("ramp", OfAttr::TYPE_CURVE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    OfAttr& a = *object("a").get_attribute("ramp");
    OfAttr& b = *object("b").get_attribute("ramp");
    // Two curves without keys are equal, so the differences found below come from the keys.
    EXPECT_TRUE(a.is_value_equal_to(b, false));
    a.add_curve_key(0, 0.5, 0.25, 0, nullptr);
    EXPECT_FALSE(a.is_value_equal_to(b, false));
    b.add_curve_key(0, 0.5, 0.25, 0, nullptr);
    EXPECT_TRUE(a.is_value_equal_to(b, false));
    // Asked from both sides, because the comparison should not depend on which attribute it is
    // called on.
    EXPECT_TRUE(b.is_value_equal_to(a, false));
    // Each case differs from the key of a (0, 0.5, 0.25) in exactly one field: the type, the
    // position, then the value. A comparison that ignored one of them would fail on its row.
    struct Case {
        int type;
        double x, y;
    } cases[] = {{1, 0.5, 0.25}, {0, 0.6, 0.25}, {0, 0.5, 0.3}};
    const char* names[] = {"c0", "c1", "c2"};
    for (unsigned int i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        // A new object per case keeps each curve down to a single key, so keys from an earlier
        // case cannot cause the difference.
        OfAttr& other = *object(names[i]).get_attribute("ramp");
        other.add_curve_key(c.type, c.x, c.y, 0, nullptr);
        EXPECT_FALSE(a.is_value_equal_to(other, false)) << c.type << " " << c.x << " " << c.y;
    }
}

// A text compares with a reference through the referenced object's path as
// the text's owner sees it, both ways round.
TEST_F(OfAttrEntryTest, ATextEqualsAReferenceToTheObjectItNames)
{
    OfObject& a = object("a");
    OfObject& b = object("b");
    OfAttr& label = *a.get_attribute("label");
    OfAttr& target = *a.get_attribute("target");
    target.set_object(&b, 0, nullptr);
    // Both attributes belong to a, and seen from there the path of the top-level object b is just
    // "b".
    label.set_string("b");
    EXPECT_TRUE(label.is_value_equal_to(target, false));
    EXPECT_TRUE(target.is_value_equal_to(label, false));
    // The reference stays as it was and only the text changes, so both comparisons must turn
    // false.
    label.set_string("c");
    EXPECT_FALSE(label.is_value_equal_to(target, false));
    EXPECT_FALSE(target.is_value_equal_to(label, false));
}

// Curve values are the same only when they are the very same curve.
TEST_F(OfAttrEntryTest, CurveValuesAreEqualOnlyAsTheSameCurve)
{
    add("falloff", OfAttr::TYPE_CURVE, OfAttr::CONTAINER_SINGLE);
    OfObject& p = object("p");
    OfObject& q = object("q");
    p.get_attribute("falloff")->set_double(0.5);
    q.get_attribute("falloff")->set_double(0.5);
    // Both must hold a value of their own. If they still read the class's shared value, the
    // comparison below would look at one and the same curve.
    ASSERT_TRUE(p.get_attribute("falloff")->is_local() && q.get_attribute("falloff")->is_local());
    // The same 0.5 was set on both, but this comparison of saved values asks for identity. It
    // differs from is_value_equal_to, which accepts separate curves with equal keys.
    EXPECT_FALSE(p.get_attribute("falloff")->is_serialized_value_equal_to(*q.get_attribute("falloff")));
    EXPECT_TRUE(p.get_attribute("falloff")->is_serialized_value_equal_to(*p.get_attribute("falloff")));
    OfObject* r = factory().get_default().add_instance(p, "r", 0, 0);
    ASSERT_TRUE(r);
    // The instance has set nothing itself and reads the curve of p, which makes it the very same
    // one.
    EXPECT_TRUE(r->get_attribute("falloff")->is_serialized_value_equal_to(*p.get_attribute("falloff")));
}

} // namespace

TEST_F(OfAttrEntryTest, ANaNValueIsNoNumberAndLeavesTheValue)
{
    OfObject& a = object("a");
    OfAttr& x = *a.get_attribute("x");
    OfAttr& pos = *a.get_attribute("pos");
    // The starting values are distinct and not zero, so a value that was kept can be told from one
    // that was reset.
    x.set_double(2.5);
    pos.set_vec3d(RUzuzVec3<double>(1, 2, 3));
    // It read as -1.8e308, a finite value taken as such.
    for (const char* text : {"x -nan", "x +nan"}) {
        SCOPED_TRACE(text);
        Parsed parsed(text);
        // The reading still reports success: a NaN is skipped as a value and does not make the
        // entry fail.
        ASSERT_TRUE(x.deserialize(parsed.entry(), OfSerialOptions()));
        EXPECT_EQ(x.get_double(), 2.5);
    }
    Parsed mixed("pos 4 -nan 6");
    ASSERT_TRUE(pos.deserialize(mixed.entry(), OfSerialOptions()));
    EXPECT_EQ(pos.get_double(0), 4.0);
    // The skipped number keeps its place in the entry. Index 1 stays at the old 2, and the 6 goes
    // to index 2 without moving up.
    EXPECT_EQ(pos.get_double(1), 2.0);
    EXPECT_EQ(pos.get_double(2), 6.0);
}
