// Reading objects from project text: what the factory hears while and after
// objects are created and their values read, and which attribute each entry
// reaches.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_of/of_cid.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_callbacks.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_of/tests/of_project_item_classes.h"
#include "qd_system/sys_timer.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_file.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_value.h"

namespace {

// The factory events that load() listens to, connected to on_event just before the project is
// loaded and disconnected right after. Every name starts with the ten characters "EVT_ID_OF_",
// which on_event cuts off. An event added here puts new lines in the log, so tests that compare
// the whole log need their expected lists extended.
const char* const s_heard[] = {"EVT_ID_OF_ADD_OBJECT", "EVT_ID_OF_OBJECT_ATTR_ADDED", "EVT_ID_OF_OBJECT_ATTR_CHANGE",
                               "EVT_ID_OF_OBJECT_DIRTINESS", "EVT_ID_OF_OBJECT_ATTR_VALIDATOR_SET_VALUE",
                               "EVT_ID_OF_OBJECT_ATTR_LOCALIZE"};

// One line per event: its name, the object, and for attribute events the
// attribute with the change record's type and indices.
void on_event(OfObjectFactory& factory, const EventObject::EventInfo& info, void* user)
{
    // The user pointer must be a vector of strings: load() passes the fixture's log, and the cast
    // has no way to check it.
    auto& log = *static_cast<std::vector<std::string>*>(user);
    // Drops the ten characters of "EVT_ID_OF_", so "EVT_ID_OF_ADD_OBJECT" is logged as
    // "ADD_OBJECT". A name shorter than ten characters would make substr throw.
    std::string line = std::string(info.get_name().get_data()).substr(10);
    if (const OfObject* object = factory.get_last_event_object()) line += std::string(" ") + object->get_name().get_data();
    const CoreString& name = info.get_name();
    if (name == "EVT_ID_OF_OBJECT_ATTR_CHANGE" || name == "EVT_ID_OF_OBJECT_ATTR_ADDED") {
        // The event's data is taken for an attribute only under these two names. For the other
        // events heard, the line ends after the object's name and the data is left alone.
        const OfAttr* attr = static_cast<const OfAttr*>(info.get_data());
        line += std::string(".") + attr->get_name().get_data();
        if (name == "EVT_ID_OF_OBJECT_ATTR_CHANGE") {
            // The change record is read while the event is being sent. The tests find the records
            // empty once a load is over, so the type and indices have to be written down here. A
            // change that reached values 0 and 1 gives " type 0 [ 0 1 ]".
            const OfAttrEvent& event = attr->get_event_info();
            line += " type " + std::to_string(event.m_type) + " [";
            for (const unsigned int index : event.m_indices) line += " " + std::to_string(index);
            line += " ]";
        }
    }
    log.push_back(line);
}

class OfProjectReadsTest : public ::testing::Test {
protected:
    // Declares the Item class afresh for each test, before any text is loaded. "comment" is added
    // last, which gives the class order size, count, label, pos, comment that made() and the
    // expected name lists repeat.
    OfProjectReadsTest()
    {
        OfClass* item = declare_project_items(app.get_factory().get_classes());
        // Named as an entry the object reads itself: never reached by a value.
        item->add_attribute("comment", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    }

    // Loads the text with the factory heard; false when the load fails.
    bool load(const std::string& text)
    {
        const std::string path = folder.get_file("read.project");
        write_file(path, text);
        ParserFile file;
        // A file that can't be read returns here, before any listener is connected, so the log
        // stays as it was.
        if (!file.read(path.c_str(), CoreString(), nullptr)) return false;
        OfObjectFactory& factory = app.get_factory();
        // Connected only after the text is parsed and disconnected before returning, so the log
        // holds what load_project announces and nothing of the objects a test adds afterwards to
        // compare with. The log isn't cleared here: a second load appends to the first one's
        // lines.
        for (const char* name : s_heard) EventObject::connect(factory, name, &on_event, &log);
        OfSerialOptions options(app, OfSerialOptions::MODE_DEFAULT);
        unsigned int objects = 0;
        unsigned int contexts = 0;
        // The result is kept rather than returned at once, so that the listeners are disconnected
        // after a failed load too.
        const bool loaded = factory.load_project(file, options, objects, contexts, nullptr);
        for (const char* name : s_heard) EventObject::disconnect(factory, name, &on_event, &log);
        return loaded;
    }
    // Looks an object up from the root, as in "c/a" for object a in context c. The result is
    // dereferenced at once, so the path must name an object that exists.
    OfObject& object(const char* path) { return *app.get_factory().get_root().get_object(path); }
    // What making an Item announces: its attributes in class order, then the object.
    static std::vector<std::string> made(const std::string& name)
    {
        std::vector<std::string> lines;
        // Has to match the Item class's attributes in their order. Each Item gives six lines, five
        // attributes and the object itself. Tests that give Item further attributes don't compare
        // with this list, since every extra one would be announced as well.
        for (const char* attr : {"size", "count", "label", "pos", "comment"})
            lines.push_back("OBJECT_ATTR_ADDED " + name + "." + attr);
        lines.push_back("ADD_OBJECT " + name);
        return lines;
    }
    // The lines joined in order.
    static std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts)
    {
        // Lets an expected log be written as the creation of each object followed by the events of
        // the read. The parts are appended as they come, and nothing is sorted or dropped, because
        // the tests check the order itself.
        std::vector<std::string> lines;
        for (const std::vector<std::string>& part : parts) lines.insert(lines.end(), part.begin(), part.end());
        return lines;
    }

    // Holds the project files the tests write. Members are destroyed in reverse order, so the
    // application goes before the folder its files were loaded from.
    CoreTempFolder folder;
    OfTestApp app;
    // Filled by on_event during load(), and in some tests also by listeners, commands and class
    // callbacks that are given its address, so that their lines fall in sequence with the load's
    // own events.
    std::vector<std::string> log;
};

// Put in front of the project texts that the tests load. Its three lines count towards the
// positions in reported messages, so a line added here would move the places that
// ACustomAttributeDeclaredAgainKeepsItsFirstShape expects.
const char* const s_header = "#Kelvaran_Serial_Version 1.2\n#Kelvaran_Orvanta_Version 4.0\n"
                             "#Kelvaran_Orvanta_Project_Version 0.94\n";

// Each object of a state change heard, with the state it took.
void on_state(OfObjectFactory& factory, const EventObject::EventInfo&, void* user)
{
    // The state is taken at the time of the event, so an object that goes through several states
    // leaves one line for each, such as "a 0". An event without an object is skipped.
    if (const OfObject* object = factory.get_last_event_object())
        static_cast<std::vector<std::string>*>(user)->push_back(std::string(object->get_name().get_data()) + " " +
                                                               std::to_string(object->get_state()));
}

TEST_F(OfProjectReadsTest, EachReadObjectIsAnnouncedLiveOnce)
{
    std::vector<std::string> states;
    // This event isn't among those load() hears, so it gets its own listener and its own list. It
    // must be connected before the load, as the changes looked for happen during it.
    EventObject::connect(app.get_factory(), "EVT_ID_OF_ITEM_STATE_CHANGE", &on_state, &states);
    // One item sits directly in a context and the other in a nested one, so that objects at both
    // depths are checked.
    ASSERT_TRUE(load(std::string(s_header) + "Context \"c\" {\n  Item {\n    name \"a\"\n  }\n"
                                             "  Context \"d\" {\n    Item {\n      name \"b\"\n    }\n  }\n}\n"));
    EventObject::disconnect(app.get_factory(), "EVT_ID_OF_ITEM_STATE_CHANGE", &on_state, &states);
    for (const char* name : {"a", "b"}) {
        // State 0 is the one expected exactly once for each item. Other states the objects pass
        // through, and lines of the contexts, may be in the list and aren't counted.
        const std::string live = std::string(name) + " 0";
        EXPECT_EQ(std::count(states.begin(), states.end(), live), 1) << name;
    }
}

TEST_F(OfProjectReadsTest, EachReadValueIsAnnouncedOnceWhenItsObjectWakes)
{
    // Values in attribute order, out of order, clamped by a range, an
    // unknown entry and an entry the object reads itself.
    ASSERT_TRUE(load(std::string(s_header) + "Context \"c\" {\n"
                                             "  Item {\n    name \"a\"\n    size 1.5\n    count 3\n    label \"x\"\n"
                                             "    pos 4.0 5.0\n  }\n"
                                             "  Item {\n    name \"b\"\n    pos 1.0 2.0\n    count 42\n    size 2.0\n"
                                             "    comment \"note\"\n    extra 7\n  }\n"
                                             "}\n"));
    // Both objects are made with all their attributes before any value is read, which is why the
    // two creation blocks come first. The label of b and the comment attribute of both have no
    // change line because no value reached them.
    const std::vector<std::string> expected = joined({made("a"), made("b"), {
        // Objects are read last to first. The range refuses 42 at once; the
        // unknown entry becomes an awake attribute of its own.
        "OBJECT_ATTR_VALIDATOR_SET_VALUE b",
        "OBJECT_ATTR_ADDED b.extra",
        "OBJECT_ATTR_CHANGE b.extra type 0 [ 0 ]",
        "OBJECT_DIRTINESS b",
        // Then each object wakes, first to last, its attributes last to first.
        "OBJECT_ATTR_VALIDATOR_SET_VALUE a",
        "OBJECT_ATTR_CHANGE a.pos type 0 [ 0 1 ]",
        "OBJECT_DIRTINESS a",
        "OBJECT_ATTR_CHANGE a.label type 0 [ 0 ]",
        "OBJECT_DIRTINESS a",
        "OBJECT_ATTR_CHANGE a.count type 0 [ 0 ]",
        "OBJECT_DIRTINESS a",
        "OBJECT_ATTR_CHANGE a.size type 0 [ 0 ]",
        "OBJECT_DIRTINESS a",
        "OBJECT_ATTR_CHANGE b.pos type 0 [ 0 1 ]",
        "OBJECT_DIRTINESS b",
        "OBJECT_ATTR_CHANGE b.count type 0 [ 0 ]",
        "OBJECT_DIRTINESS b",
        "OBJECT_ATTR_CHANGE b.size type 0 [ 0 ]",
        "OBJECT_DIRTINESS b",
    }});
    // The whole log is compared, so an event sent twice, missing or out of place fails the test as
    // surely as a wrong one.
    EXPECT_EQ(log, expected);
    OfObject& a = object("c/a");
    OfObject& b = object("c/b");
    EXPECT_EQ(a.get_attribute("size")->get_double(), 1.5);
    EXPECT_EQ(a.get_attribute("count")->get_long(), 3);
    EXPECT_EQ(a.get_attribute("pos")->get_double(1), 5.0);
    // The file gives 42, and the range of count brings it down to 10. The log above has the
    // matching validator line, sent while b was being read.
    EXPECT_EQ(b.get_attribute("count")->get_long(), 10);
    EXPECT_EQ(b.get_attribute("pos")->get_double(0), 1.0);
    // The entry "comment" went to the object's own comment. The attribute of the same name, added
    // in the fixture, therefore still has the class's value and isn't local, as checked next.
    EXPECT_EQ(b.get_comment(), "note");
    EXPECT_FALSE(b.get_attribute("comment")->is_local());
    EXPECT_FALSE(b.get_attribute("label")->is_local());
    ASSERT_TRUE(b.attribute_exists("extra"));
    EXPECT_EQ(b.get_attribute("extra")->get_long(), 7);
    // Every attribute of both objects is awake and holds no change record.
    for (OfObject* o : {&a, &b})
        for (unsigned int i = 0; i < o->get_attribute_count(); ++i) {
            // A read leaves records on sleeping attributes until the wake sends them. One still
            // asleep, or one with a record left, would mean that a change was lost or could be
            // announced a second time.
            EXPECT_FALSE(o->get_attribute(i)->is_asleep()) << o->get_attribute(i)->get_name().get_data();
            EXPECT_TRUE(o->get_attribute(i)->get_event_infos().is_empty()) << o->get_attribute(i)->get_name().get_data();
        }
}

TEST_F(OfProjectReadsTest, CustomAttributesReadWithTheirObjectAreAnnouncedWhenItWakes)
{
    // Three custom attributes of different types follow one class value. Unlike the stray entry
    // "extra" of the test above, which is announced as changed as soon as it is read, these keep
    // their change until the object wakes.
    ASSERT_TRUE(load(std::string(s_header) + "Context \"c\" {\n  Item {\n    name \"a\"\n    size 1.5\n"
                                             "    custom_attributes {\n      attribute_group \"extra\" {\n"
                                             "        double \"d0\" { value 0.5 }\n"
                                             "        string \"s0\" { value \"t\" }\n"
                                             "        long \"l0\" { value 7 }\n"
                                             "      }\n    }\n  }\n}\n"));
    // The custom attributes are appended after the class's own, so the wake, going last to first,
    // sends l0, s0 and d0 before size. Their ADDED lines come after the object's creation block
    // because the object exists before its custom_attributes group is read.
    const std::vector<std::string> expected = joined({made("a"), {
        // Declared while the object is read, asleep with it (a string's
        // validators run at its set).
        "OBJECT_ATTR_ADDED a.d0",
        "OBJECT_ATTR_ADDED a.s0",
        "OBJECT_ATTR_VALIDATOR_SET_VALUE a",
        "OBJECT_ATTR_ADDED a.l0",
        // Each value once, when the object wakes, its attributes last to first.
        "OBJECT_ATTR_CHANGE a.l0 type 0 [ 0 ]",
        "OBJECT_DIRTINESS a",
        "OBJECT_ATTR_CHANGE a.s0 type 0 [ 0 ]",
        "OBJECT_DIRTINESS a",
        "OBJECT_ATTR_CHANGE a.d0 type 0 [ 0 ]",
        "OBJECT_DIRTINESS a",
        "OBJECT_ATTR_CHANGE a.size type 0 [ 0 ]",
        "OBJECT_DIRTINESS a",
    }});
    EXPECT_EQ(log, expected);
    OfObject& a = object("c/a");
    EXPECT_EQ(a.get_attribute("d0")->get_double(), 0.5);
    EXPECT_EQ(a.get_attribute("s0")->get_string(), "t");
    EXPECT_EQ(a.get_attribute("l0")->get_long(), 7);
    for (unsigned int i = 0; i < a.get_attribute_count(); ++i) {
        EXPECT_FALSE(a.get_attribute(i)->is_asleep()) << a.get_attribute(i)->get_name().get_data();
        EXPECT_TRUE(a.get_attribute(i)->get_event_infos().is_empty()) << a.get_attribute(i)->get_name().get_data();
    }
}

TEST_F(OfProjectReadsTest, CustomTextsReadAreStoredAsTheirSetsStoreThem)
{
    // Short, empty, long, escaped and legacy-expression texts, and a list of
    // two: each ends as the set on an awake object leaves it.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"short", {"t"}},
        {"empty", {""}},
        {"long", {"a text longer than six"}},
        {"quoted", {"a \\\"b\\\" c"}},
        {"legacy", {"$HOME/x"}},
        {"shading_variables", {"local_var"}},
        {"two", {"p", "q"}},
    };
    std::string text = std::string(s_header) + "Context \"c\" {\n  Item {\n    name \"a\"\n"
                       "    custom_attributes {\n      attribute_group \"extra\" {\n";
    // A single value is declared as string "short" { value "t" }, and a list carries its count, as
    // in string[2] "two" { value "p" "q" }.
    for (const auto& [name, values] : cases) {
        text += values.size() == 1 ? "        string \"" + name + "\" { value"
                                   : "        string[" + std::to_string(values.size()) + "] \"" + name + "\" { value";
        for (const std::string& value : values) text += " \"" + value + "\"";
        text += " }\n";
    }
    text += "      }\n    }\n  }\n}\n";
    ASSERT_TRUE(load(text));
    OfObject& a = object("c/a");
    // Added after the load, in the same context and of the same class, so that this object is
    // awake and differs from the loaded one only in how its values arrive.
    OfObject& set = *a.get_context()->add_object("set", "Item", 0, 0);
    for (const auto& [name, values] : cases) {
        const OfAttr* read = a.attribute_exists(name.c_str());
        ASSERT_NE(read, nullptr) << name;
        OfAttr* want = set.add_attribute(name.c_str(), OfAttr::TYPE_STRING,
                                         values.size() == 1 ? OfAttr::CONTAINER_SINGLE : OfAttr::CONTAINER_ARRAY,
                                         OfAttr::VISUAL_HINT_DEFAULT, "extra");
        // The array needs its two places before the loop below can set the text at index 1.
        want->set_value_count(static_cast<unsigned int>(values.size()), nullptr);
        // The file's text is the value unescaped.
        for (unsigned int i = 0; i < values.size(); ++i) {
            // Sends the text through the parser in a group of one entry, so that the set receives
            // it unescaped, as a read does: a \"b\" c in the file becomes a "b" c. Setting the raw
            // text would store the backslashes and the comparison would fail.
            ParserGroup group{CoreString("probe")};
            group.set_text(CoreString(("v \"" + values[i] + "\"\n").c_str()), default_parser_serial_version, nullptr);
            want->set_string(group.get_entry(0u)->get_string(0), i, nullptr);
        }
        // Asserted rather than expected, because the loop below uses the read attribute's count to
        // index both attributes.
        ASSERT_EQ(read->get_value_count(), want->get_value_count()) << name;
        for (unsigned int i = 0; i < read->get_value_count(); ++i) {
            EXPECT_EQ(read->get_string(i), want->get_string(i)) << name << " " << i;
            EXPECT_EQ(read->get_string(i, OfAttr::VALUE_PAGE_COMMITTED), want->get_string(i, OfAttr::VALUE_PAGE_COMMITTED))
                << name << " " << i;
            EXPECT_EQ(read->get_expression(i), want->get_expression(i)) << name << " " << i;
        }
        EXPECT_EQ(read->is_local(), want->is_local()) << name;
        EXPECT_TRUE(read->get_event_infos().is_empty()) << name;
    }
    // The loop only shows that reading and setting agree. These checks pin the results themselves,
    // so that both going wrong in the same way is noticed: the quotes are unescaped, the long text
    // is whole and the legacy one has become an expression.
    EXPECT_EQ(a.attribute_exists("quoted")->get_string(), "a \"b\" c");
    EXPECT_EQ(a.attribute_exists("long")->get_string(), "a text longer than six");
    EXPECT_FALSE(a.attribute_exists("legacy")->get_expression(0).is_empty());
}

TEST_F(OfProjectReadsTest, ASettingsGroupSetsTheStatesItNamesAndClearsThoseItDoesNot)
{
    // Each state before the read, and whether the group names it: the read
    // leaves each as the group says, set or cleared.
    OfObject& a = *app.get_factory().get_root().add_object("a", "Item", 0, 0);
    OfAttr* attr = a.add_attribute("names", OfAttr::TYPE_STRING, OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_DEFAULT,
                                   "extra");
    attr->set_value_count(2, nullptr);
    // Runs the four combinations of set or clear before and named or not named in the group. The
    // same attribute serves all passes, so each one first puts all three states back to "before".
    for (const bool before : {false, true})
        for (const bool named : {false, true}) {
            attr->set_locked(before, nullptr);
            attr->set_disabled(before);
            // Only index 1 is ever disabled, before or by the group, so value 0 must stay enabled
            // in all four passes.
            attr->set_disabled_values(before ? CoreVector<unsigned int>({1u}) : CoreVector<unsigned int>(), nullptr);
            ParserGroup group{CoreString("g")};
            // The value entry is always there, and the three states are named only in half of the
            // passes. With "before" true and "named" false the group is silent about them, and
            // that silence has to clear them.
            const std::string text = std::string("value[0] \"x\"\n") +
                                     (named ? "locked yes\ndisabled yes\nvalue_disabled 1\n" : "");
            group.set_text(CoreString(text.c_str()), default_parser_serial_version, nullptr);
            ASSERT_TRUE(attr->deserialize_group(group, OfSerialOptions::get_default()));
            // The outcome depends on "named" alone. "before" appears only in the failure text,
            // where 10 means set before and not named.
            EXPECT_EQ(attr->is_locked(), named) << before << named;
            EXPECT_EQ(attr->is_disabled(), named) << before << named;
            EXPECT_EQ(attr->is_value_disabled(1), named) << before << named;
            EXPECT_FALSE(attr->is_value_disabled(0)) << before << named;
            EXPECT_EQ(attr->get_string(0), "x") << before << named;
        }
}

namespace {
// Declares the next attribute of a chain while the last one arrives: each
// declaration is read inside the one before it.
void declare_next(OfObject& object, const EventObject::EventInfo& info, void*)
{
    const OfAttr* attr = static_cast<const OfAttr*>(info.get_data());
    const std::string name = attr->get_name().get_data();
    // Ends the chain and filters the other attributes. The length is tested first so that name[1]
    // exists; "first" and "last" fail on their first letter, and "n7" stops because its digit is
    // no longer below 7.
    if (name.size() < 2 || name[0] != 'n' || name[1] >= '7') return;
    // Adds one to the digit, so "n0" declares "n1" and "n6" declares "n7". The group built below
    // gives the new attribute the digit of the one before it: "n1" gets 0 and "n7" gets 6, which
    // the test checks as k - 1.
    const std::string next = std::string("n") + static_cast<char>(name[1] + 1);
    ParserGroup group{CoreString("g")};
    group.set_text(CoreString(("double \"" + next + "\" { value " + std::string(1, name[1]) + " }\n").c_str()),
                   default_parser_serial_version, nullptr);
    // Making this attribute sends the same event again, so declare_next is entered anew before
    // this call returns. The group is a local of each level and stays alive until the declaration
    // read from it is finished.
    OfCid::deserialize_attr(object, *group.get_entry(0u), OfSerialOptions::get_default());
}
} // namespace

TEST_F(OfProjectReadsTest, DeclarationsReadInsideEachOtherKeepTheirOwnNames)
{
    // Eight levels deep, past what the reader keeps for the names of one
    // thread: each attribute has its own name, type and value.
    OfObject& a = *app.get_factory().get_root().add_object("a", "Item", 0, 0);
    // Connected on the object itself, so only attributes added to a start or continue the chain.
    // They are added by the test's own read and by the nested ones.
    EventObject::connect(a, "EVT_ID_OF_OBJECT_ATTR_ADDED", &declare_next, nullptr);
    ParserGroup group{CoreString("g")};
    // The chain hangs on the middle entry. "first" is read before it starts and "last" after it
    // has unwound, which shows that the names kept for the outer read survive the nested ones.
    // "last" has no braces at all and is still declared.
    group.set_text(CoreString("string \"first\" { value \"f\" }\ndouble \"n0\" { value 9 }\nlong \"last\"\n"),
                   default_parser_serial_version, nullptr);
    // Holds pointers into the group, which must therefore outlive the call to deserialize_attrs.
    CoreVector<const ParserEntry*> entries;
    for (unsigned int i = 0; i < group.get_entry_count(); ++i) entries.add(group.get_entry(i));
    ASSERT_TRUE(OfCid::deserialize_attrs(a, entries, OfSerialOptions::get_default()));
    EventObject::disconnect(a, "EVT_ID_OF_OBJECT_ATTR_ADDED", &declare_next, nullptr);
    ASSERT_NE(a.attribute_exists("first"), nullptr);
    EXPECT_EQ(a.attribute_exists("first")->get_string(), "f");
    // The value 9 belongs to no other attribute of the chain, so a value that ended on the wrong
    // name would show here.
    EXPECT_EQ(a.attribute_exists("n0")->get_double(), 9.0);
    for (int k = 1; k <= 7; ++k) {
        const OfAttr* attr = a.attribute_exists(("n" + std::to_string(k)).c_str());
        ASSERT_NE(attr, nullptr) << k;
        EXPECT_EQ(attr->get_type(), OfAttr::TYPE_DOUBLE) << k;
        // Each attribute holds the digit of the one that declared it: n1 is 0, n2 is 1, up to n7
        // with 6.
        EXPECT_EQ(attr->get_double(), k - 1.0) << k;
    }
    ASSERT_NE(a.attribute_exists("last"), nullptr);
    EXPECT_EQ(a.attribute_exists("last")->get_type(), OfAttr::TYPE_LONG);
}

TEST_F(OfProjectReadsTest, NumbersReadAreStoredAsTheirSetsStoreThem)
{
    // A double given an integer or clamped by its range, a long given a
    // fraction, an array given fewer values than it holds, a value equal to
    // the class's: each ends as the same set on an awake object leaves it.
    OfClass* item = app.get_factory().get_classes().get("Item");
    // The range is put on the class before the load, so that the loaded items and the ones added
    // later for comparison are both held to 0 to 1.
    item->get_attribute("size")->enable_range(true);
    item->get_attribute("size")->set_numeric_range(0, 1);
    ASSERT_TRUE(load(std::string(s_header) + "Context \"c\" {\n"
                                             "  Item {\n    name \"a\"\n    size 1.5\n    count 7.6\n    pos 3\n  }\n"
                                             "  Item {\n    name \"b\"\n    size 1\n    count 0\n    pos -2 0.25\n  }\n"
                                             "}\n"));
    OfObject& a = object("c/a");
    OfObject& b = object("c/b");
    OfObject& set_a = *a.get_context()->add_object("set_a", "Item", 0, 0);
    OfObject& set_b = *a.get_context()->add_object("set_b", "Item", 0, 0);
    // The setters follow the kind of number in the file, not the attribute's type: count is a long
    // given 7.6 as a double, and pos holds doubles given 3 as a long. The conversion is thus made
    // on both paths and its results compared.
    set_a.get_attribute("size")->set_double(1.5, 0, nullptr);
    set_a.get_attribute("count")->set_double(7.6, 0, nullptr);
    set_a.get_attribute("pos")->set_long(3, 0, nullptr);
    set_b.get_attribute("size")->set_long(1, 0, nullptr);
    set_b.get_attribute("count")->set_long(0, 0, nullptr);
    // For b both places of pos are set, one as a long and one as a double, as the file writes -2
    // and 0.25. For a only index 0 is set, since the file gives one value and the second keeps the
    // class's.
    set_b.get_attribute("pos")->set_long(-2, 0, nullptr);
    set_b.get_attribute("pos")->set_double(0.25, 1, nullptr);
    for (const auto& [read, set] : {std::pair<OfObject*, OfObject*>{&a, &set_a}, {&b, &set_b}})
        for (const char* name : {"size", "count", "pos"}) {
            const OfAttr& got = *read->get_attribute(name);
            const OfAttr& want = *set->get_attribute(name);
            ASSERT_EQ(got.get_value_count(), want.get_value_count()) << name;
            for (unsigned int i = 0; i < got.get_value_count(); ++i) {
                EXPECT_EQ(got.get_double(i), want.get_double(i)) << name << " " << i;
                EXPECT_EQ(got.get_double(i, OfAttr::VALUE_PAGE_COMMITTED), want.get_double(i, OfAttr::VALUE_PAGE_COMMITTED))
                    << name << " " << i;
            }
            // Every value named in the file makes its attribute local, even b's count of 0, which
            // equals the class's own value.
            EXPECT_TRUE(got.is_local()) << name;
        }
    // Pins the clamp: 1.5 in the file ends as 1.0, the upper end of the range.
    EXPECT_EQ(a.get_attribute("size")->get_double(), 1.0);
    EXPECT_EQ(a.get_attribute("pos")->get_double(0), 3.0);
    // The clamp is announced once, while a is read (b's values fit); each
    // value read is announced at the wake with the indices it reached.
    const std::vector<std::string> after_creation = {
        "OBJECT_ATTR_VALIDATOR_SET_VALUE a",
        "OBJECT_ATTR_CHANGE a.pos type 0 [ 0 ]",
        "OBJECT_DIRTINESS a",
        "OBJECT_ATTR_CHANGE a.count type 0 [ 0 ]",
        "OBJECT_DIRTINESS a",
        "OBJECT_ATTR_CHANGE a.size type 0 [ 0 ]",
        "OBJECT_DIRTINESS a",
        "OBJECT_ATTR_CHANGE b.pos type 0 [ 0 1 ]",
        "OBJECT_DIRTINESS b",
        "OBJECT_ATTR_CHANGE b.count type 0 [ 0 ]",
        "OBJECT_DIRTINESS b",
        "OBJECT_ATTR_CHANGE b.size type 0 [ 0 ]",
        "OBJECT_DIRTINESS b",
    };
    // The first twelve lines are the creation of the two items, six lines each as made() gives
    // them. The size is asserted before the log is cut at 12, so the iterator stays within the
    // vector.
    ASSERT_EQ(log.size(), 12 + after_creation.size());
    EXPECT_EQ(std::vector<std::string>(log.begin() + 12, log.end()), after_creation);
}

TEST_F(OfProjectReadsTest, CustomDeclarationsReadTheirSettingsWhereverTheirValueStands)
{
    // A value alone, settings before and after it, two values, none: each
    // declaration keeps its documentation, hint and last value.
    struct Case {
        // The text of one line in the attribute group. The fields after it are what the attribute
        // must hold once the line is read; an empty doc means that none is expected.
        const char* declaration;
        const char* name;
        double value;
        const char* doc;
        OfAttr::VisualHint hint;
    };
    const OfAttr::VisualHint plain = OfAttr::VISUAL_HINT_DEFAULT, percent = OfAttr::VISUAL_HINT_PERCENTAGE;
    // Every declaration has a name of its own because all of them go on one object, where a
    // repeated name would reach the same attribute. "h" has two values and must end with the
    // later, 0.75; "k", "m" and "p" have none and must end at 0.
    const std::vector<Case> cases = {
        {"double \"a\" { value 0.5 }", "a", 0.5, "", plain},
        {"double \"b\" { doc \"bd\" value 0.5 }", "b", 0.5, "bd", plain},
        {"double \"c\" { value 0.5 doc \"cd\" }", "c", 0.5, "cd", plain},
        {"double \"d\" { visual_hint \"percentage\" value 0.5 }", "d", 0.5, "", percent},
        {"double \"e\" { value 0.5 visual_hint \"percentage\" }", "e", 0.5, "", percent},
        {"double \"f\" { unit_base \"m\" value 2 doc \"fd\" }", "f", 2.0, "fd", plain},
        {"double \"h\" { value 0.25 value 0.75 }", "h", 0.75, "", plain},
        {"double \"k\" { }", "k", 0.0, "", plain},
        {"double \"m\" { doc \"md\" }", "m", 0.0, "md", plain},
        {"double \"p\" { visual_hint \"percentage\" }", "p", 0.0, "", percent},
    };
    std::string text = std::string(s_header) + "Context \"c\" {\n  Item {\n    name \"a\"\n"
                       "    custom_attributes {\n      attribute_group \"extra\" {\n";
    for (const Case& c : cases) text += std::string("        ") + c.declaration + "\n";
    text += "      }\n    }\n  }\n}\n";
    ASSERT_TRUE(load(text));
    OfObject& a = object("c/a");
    for (const Case& c : cases) {
        const OfAttr* attr = a.attribute_exists(c.name);
        ASSERT_TRUE(attr) << c.declaration;
        EXPECT_EQ(attr->get_double(), c.value) << c.declaration;
        EXPECT_EQ(attr->get_double(0, OfAttr::VALUE_PAGE_COMMITTED), c.value) << c.declaration;
        // The documentation is looked up by name through the object's class, and the unit base of
        // "f" below likewise, whereas the value, hint and group are asked of the attribute.
        EXPECT_EQ(a.get_class().get_attr_doc(c.name, false), c.doc) << c.declaration;
        EXPECT_EQ(attr->get_visual_hint(), c.hint) << c.declaration;
        EXPECT_EQ(attr->get_group_name(), "extra") << c.declaration;
    }
    EXPECT_EQ(a.get_class().get_unit_base("f", false), "m");
}

TEST_F(OfProjectReadsTest, CustomNumbersReadAreStoredAsTheirSetsStoreThem)
{
    // Integers and fractions given to doubles and longs: each ends as the
    // same read on an awake object's attribute of that declaration leaves it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"double", "3"}, {"double", "0.25"}, {"double", "-1e-300"}, {"double", "1e308"},
        {"long", "7"},   {"long", "7.6"},    {"long", "-2147483648"}, {"long", "-0.5"},
    };
    std::string text = std::string(s_header) + "Context \"c\" {\n  Item {\n    name \"a\"\n"
                       "    custom_attributes {\n      attribute_group \"extra\" {\n";
    for (unsigned int i = 0; i < cases.size(); ++i)
        text += "        " + cases[i].first + " \"n" + std::to_string(i) + "\" { value " + cases[i].second + " }\n";
    text += "      }\n    }\n  }\n}\n";
    ASSERT_TRUE(load(text));
    OfObject& a = object("c/a");
    OfObject& set = *a.get_context()->add_object("set", "Item", 0, 0);
    for (unsigned int i = 0; i < cases.size(); ++i) {
        const std::string name = "n" + std::to_string(i);
        const OfAttr::Type type = cases[i].first == "double" ? OfAttr::TYPE_DOUBLE : OfAttr::TYPE_LONG;
        OfAttr* want = set.add_attribute(name.c_str(), type, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "extra");
        ASSERT_TRUE(want);
        ParserGroup group{CoreString("g")};
        // Only the content of the braces is given here, such as "value 7.6". The type and name,
        // which the file's declaration supplies, come from add_attribute above.
        group.set_text(CoreString(("value " + cases[i].second).c_str()), default_parser_serial_version, nullptr);
        want->deserialize_group(group, OfSerialOptions(app, OfSerialOptions::MODE_DEFAULT));
        const OfAttr* got = a.attribute_exists(name.c_str());
        ASSERT_TRUE(got) << name;
        // Both pages are compared, each as a long and as a double, so a value stored right on the
        // live page but not on the committed one fails. No result is spelled out: the awake read
        // is the reference.
        for (const OfAttr::ValuePage page : {OfAttr::VALUE_PAGE_LIVE, OfAttr::VALUE_PAGE_COMMITTED}) {
            EXPECT_EQ(got->get_long(0, page), want->get_long(0, page)) << cases[i].first << " " << cases[i].second;
            EXPECT_EQ(got->get_double(0, page), want->get_double(0, page)) << cases[i].first << " " << cases[i].second;
        }
    }
}

TEST_F(OfProjectReadsTest, CustomDeclarationsOfAValueAloneReadAsThoseWithSettingsBesideIt)
{
    // Values of the wrong kind, count or form, unreadable numbers and none at
    // all: a declaration holding its value alone ends, and reports, as the
    // same declaration with a setting that changes nothing beside its value.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"double", ""},           {"double", "nan"},        {"double", "-nan"},      {"double", "1e400"},
        {"double", "\"x\""},      {"double", "1, 2, 3"},    {"double", "{ x 1 }"},   {"double", "yes"},
        {"double", "<empty>"},    {"long", "2147483648"},   {"long", "nan"},         {"long", "\"7\""},
        {"long", "1e30"},         {"string", "5"},          {"string", "\"$x\""},    {"string", "\"a\" \"b\""},
        {"string", ""},           {"bool", "2"},            {"bool", "\"yes\""},     {"double[2]", "1"},
        {"double[2]", "1 2 3"},   {"double[2]", "nan 1"},   {"long[3]", "1 x 3"},    {"list<double>", ""},
        {"list<double>", "1 nan 2"}, {"list<long>", "<empty>"}, {"color", "1 2"},     {"color", "\"r\" 0 0"},
        {"reference", "5"},       {"reference", "\"/nowhere\""},
    };
    // Builds the same declarations twice, once with nothing beside the value and once with an
    // empty doc in front. Case 19 becomes double[2] "v19" { value 1 } and double[2] "v19" { doc ""
    // value 1 }. The index gives each declaration its name, by which the two objects are matched
    // below.
    const auto declarations = [&](const char* beside) {
        std::string text = "    custom_attributes {\n      attribute_group \"extra\" {\n";
        for (unsigned int i = 0; i < cases.size(); ++i)
            text += std::string("        ") + cases[i].first + " \"v" + std::to_string(i) + "\" { " + beside + "value " +
                    cases[i].second + " }\n";
        return text + "      }\n    }\n";
    };
    // Must exist before the load, since the messages compared at the end are those the reads
    // report.
    CoreLogCapture messages(0);
    ASSERT_TRUE(load(std::string(s_header) + "Context \"c\" {\n  Item {\n    name \"a\"\n" + declarations("") +
                     "  }\n  Item {\n    name \"b\"\n" + declarations("doc \"\" ") + "  }\n}\n"));
    // What a declaration left: its type, count and values on both pages.
    const auto state = [](const OfAttr& attr) {
        // Writes type, count and values into one text, for each index the live value and then the
        // committed one, so that two attributes can be compared in a single check.
        std::string out = std::to_string(attr.get_type()) + "/" + std::to_string(attr.get_value_count()) + ":";
        for (unsigned int i = 0; i < attr.get_value_count(); ++i)
            for (const OfAttr::ValuePage page : {OfAttr::VALUE_PAGE_LIVE, OfAttr::VALUE_PAGE_COMMITTED})
                out += std::string(" ") + attr.get_string(i, page).get_data();
        return out;
    };
    OfObject& a = object("c/a");
    OfObject& b = object("c/b");
    for (unsigned int i = 0; i < cases.size(); ++i) {
        const std::string name = "v" + std::to_string(i);
        SCOPED_TRACE(std::string(cases[i].first) + " " + cases[i].second);
        const OfAttr* alone = a.attribute_exists(name.c_str());
        const OfAttr* beside = b.attribute_exists(name.c_str());
        // A declaration may leave no attribute at all, as long as it does so in both forms. The
        // states are then compared only when there is something to compare.
        ASSERT_EQ(alone != nullptr, beside != nullptr);
        if (alone) {
            EXPECT_EQ(state(*alone), state(*beside));
        }
    }
    // The reports of a's declarations, then b's: alike but for the places.
    std::vector<std::string> texts;
    for (const CoreString& text : messages.get_texts()) {
        std::string line = text.get_data();
        // Empties parentheses that hold nothing but digits and colons, so "(11:9)" becomes "()":
        // five characters on from the opening one, four are erased. Other parentheses are kept.
        // The search goes on after the opening one, so the emptied pair isn't found again and the
        // loop ends.
        for (size_t open = line.find('('); open != std::string::npos; open = line.find('(', open + 1)) {
            const size_t close = line.find(')', open);
            if (close != std::string::npos && line.find_first_not_of("0123456789:", open + 1) == close)
                line.erase(open + 1, close - open - 1);
        }
        texts.push_back(line);
    }
    // The two objects must report equally much, so the list splits into halves of the same length.
    // Which object's half comes first makes no difference to the comparison.
    ASSERT_EQ(texts.size() % 2, 0u);
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + texts.size() / 2),
              std::vector<std::string>(texts.begin() + texts.size() / 2, texts.end()));
    // What the reads announced of a's attributes, then of b's: the same.
    std::vector<std::string> of_a, of_b;
    for (const std::string& line : log) {
        // Takes the object's name out, so that lines of a and b can be equal: "OBJECT_ATTR_CHANGE
        // a.v3 type 0 [ 0 ]" becomes "OBJECT_ATTR_CHANGE.v3 type 0 [ 0 ]". Lines without a
        // declared attribute, such as the dirtiness ones or those of the class's attributes, match
        // neither pattern and are left out.
        if (line.find(" a.v") != std::string::npos) of_a.push_back(line.substr(0, line.find(" a.v")) + line.substr(line.find(" a.v") + 2));
        if (line.find(" b.v") != std::string::npos) of_b.push_back(line.substr(0, line.find(" b.v")) + line.substr(line.find(" b.v") + 2));
    }
    EXPECT_EQ(of_a, of_b);
}

TEST_F(OfProjectReadsTest, CustomAttributesAreKnownByTheirNamesMadeIdentifiers)
{
    // A name that is one already is kept; any other is made one, and a later
    // declaration of the name it became sets the same attribute.
    ASSERT_TRUE(load(std::string(s_header) + "Context \"c\" {\n  Item {\n    name \"a\"\n"
                                             "    custom_attributes {\n      attribute_group \"extra\" {\n"
                                             "        double \"plain_1\" { value 1 }\n"
                                             "        double \"two words\" { value 2 }\n"
                                             "        string \"3rd\" { value \"x\" }\n"
                                             "        long \"\" { value 4 }\n"
                                             "        double \"two_words\" { value 5 }\n"
                                             "      }\n    }\n  }\n}\n"));
    OfObject& a = object("c/a");
    std::vector<std::string> names;
    for (unsigned int i = 0; i < a.get_attribute_count(); ++i) names.push_back(a.get_attribute(i)->get_name().get_data());
    // Five declarations leave four new attributes. The blank in "two words" becomes an underscore,
    // "3rd" gets one in front because it starts with a digit, and the empty name becomes a single
    // underscore. "two_words" names the attribute made from "two words", which keeps its place and
    // takes the later value 5.
    EXPECT_EQ(names, (std::vector<std::string>{"size", "count", "label", "pos", "comment", "plain_1", "two_words", "_3rd", "_"}));
    EXPECT_EQ(a.get_attribute("plain_1")->get_double(), 1.0);
    EXPECT_EQ(a.get_attribute("two_words")->get_double(), 5.0);
    EXPECT_EQ(a.get_attribute("_3rd")->get_string(), "x");
    EXPECT_EQ(a.get_attribute("_")->get_long(), 4);
    // Made through the creation parameters, with their settings.
    OfItem::AttrCreationParams params;
    // This name needs both changes, one for its leading digit and one for its blank, and ends as
    // "_4_th".
    params.name = "4 th";
    params.type = OfAttr::TYPE_DOUBLE;
    params.value_count = 3;
    params.numeric_range = true;
    params.numeric_min = -1.0;
    params.numeric_max = 2.0;
    OfAttr* made = a.add_attribute(params);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->get_name(), "_4_th");
    EXPECT_EQ(made->get_value_count(), 3u);
    // A second add with the same parameters returns the attribute already there. The name is thus
    // compared in its converted form, since "4 th" itself is no attribute's name.
    EXPECT_EQ(a.add_attribute(params), made);
    // Shows that the range in the parameters is in force: 5.0 lies above the maximum and ends as
    // 2.0.
    made->set_double(5.0, 0, nullptr);
    EXPECT_EQ(made->get_double(0), 2.0);
}

TEST_F(OfProjectReadsTest, ACustomAttributeDeclaredAgainKeepsItsFirstShape)
{
    // Declared again alike, the attribute takes the later value; of another
    // type, or over a class attribute of another type, the first one stands
    // and the declaration is reported.
    CoreLogCapture messages(2);
    // The load succeeds although two declarations are refused. They are reported and passed over,
    // and the rest of the object is read.
    ASSERT_TRUE(load(std::string(s_header) + "Context \"c\" {\n  Item {\n    name \"a\"\n"
                                             "    custom_attributes {\n      attribute_group \"extra\" {\n"
                                             "        double \"d\" { value 1 }\n"
                                             "        long \"n\" { value 2 }\n"
                                             "        double \"d\" { value 3 }\n"
                                             "        string \"n\" { value \"x\" }\n"
                                             "        string \"size\" { value \"y\" }\n"
                                             "      }\n    }\n  }\n}\n"));
    OfObject& a = object("c/a");
    std::vector<std::string> names;
    for (unsigned int i = 0; i < a.get_attribute_count(); ++i) names.push_back(a.get_attribute(i)->get_name().get_data());
    // Only "d" and "n" are added. Neither the repeated declarations nor the one named after the
    // class's size makes another attribute.
    EXPECT_EQ(names, (std::vector<std::string>{"size", "count", "label", "pos", "comment", "d", "n"}));
    EXPECT_EQ(a.get_attribute("d")->get_double(), 3.0);
    EXPECT_EQ(a.get_attribute("n")->get_type(), OfAttr::TYPE_LONG);
    // Keeps the 2 of the first declaration; the text "x" of the refused one reached nothing.
    EXPECT_EQ(a.get_attribute("n")->get_long(), 2);
    EXPECT_EQ(a.get_attribute("size")->get_type(), OfAttr::TYPE_DOUBLE);
    const std::vector<CoreString> texts = messages.get_texts();
    ASSERT_EQ(texts.size(), 2u);
    // The refused "n" stands on the twelfth line of the text, header included, and is reported as
    // 11; "size", on the line after it, as 12. The 9 matches the eight blanks before each
    // declaration. Changing the layout of the text above changes these numbers.
    EXPECT_EQ(texts[0], "OfClassFactory.add: (11:9) Attribute 'n' is already declared with another type.\n");
    EXPECT_EQ(texts[1], "OfClassFactory.add: (12:9) Attribute 'size' is already declared with another type.\n");
}

TEST_F(OfProjectReadsTest, TextsReadAreStoredAsTheirSetsStoreThem)
{
    // A plain text, one naming a variable (which the set turns into an
    // expression), an empty one, and a text array given fewer texts than it
    // holds: each ends as the same set on an awake object leaves it.
    OfClass* item = app.get_factory().get_classes().get("Item");
    OfAttr& names = *item->add_attribute("names", OfAttr::TYPE_STRING, OfAttr::CONTAINER_ARRAY,
                                         OfAttr::VISUAL_HINT_DEFAULT, "");
    // The class array holds "n0", "n1" and "n2", three different texts, so that a place the file
    // doesn't fill can be recognized. Item a gives two texts, and its third must still be "n2".
    names.set_value_count(3, nullptr);
    for (unsigned int i = 0; i < 3; ++i) names.set_string(CoreString("n") + static_cast<int>(i), i, nullptr);
    // Item u gives this same text in the file, which makes it the case of a text equal to the
    // class's.
    item->get_attribute("label")->set_string("untitled", 0, nullptr);
    ASSERT_TRUE(load(std::string(s_header) + "Context \"c\" {\n"
                                             "  Item {\n    name \"a\"\n    label \"shot 1\"\n    names \"x\" \"y\"\n  }\n"
                                             "  Item {\n    name \"b\"\n    label \"$PROJECT/b\"\n  }\n"
                                             "  Item {\n    name \"e\"\n    label \"\"\n  }\n"
                                             "  Item {\n    name \"u\"\n    label \"untitled\"\n  }\n"
                                             "}\n"));
    // Each attribute whose texts change a value is announced while its
    // object is read (last to first); the class's own text is not.
    std::vector<std::string> announced;
    for (const std::string& line : log)
        if (line.rfind("OBJECT_ATTR_VALIDATOR_SET_VALUE ", 0) == 0) announced.push_back(line.substr(32));
    // a is listed twice, for its label and its names, and the two texts given to names make a
    // single event. b is listed twice for its one label, the text that becomes an expression. u is
    // missing because its text is the class's own.
    EXPECT_EQ(announced, (std::vector<std::string>{"e", "b", "b", "a", "a"}));
    OfContext& context = *object("c/a").get_context();
    OfObject& set_a = *context.add_object("set_a", "Item", 0, 0);
    OfObject& set_b = *context.add_object("set_b", "Item", 0, 0);
    OfObject& set_e = *context.add_object("set_e", "Item", 0, 0);
    set_a.get_attribute("label")->set_string("shot 1", 0, nullptr);
    set_a.get_attribute("names")->set_string("x", 0, nullptr);
    set_a.get_attribute("names")->set_string("y", 1, nullptr);
    set_b.get_attribute("label")->set_string("$PROJECT/b", 0, nullptr);
    set_e.get_attribute("label")->set_string("", 0, nullptr);
    // "names" is compared for all three items although only a gives it. For b and e it must keep
    // the class's texts and not be local, as on the objects nothing was set on.
    for (const auto& [read, set] : {std::pair<const char*, OfObject*>{"c/a", &set_a}, {"c/b", &set_b}, {"c/e", &set_e}})
        for (const char* name : {"label", "names"}) {
            const OfAttr& got = *object(read).get_attribute(name);
            const OfAttr& want = *set->get_attribute(name);
            ASSERT_EQ(got.get_value_count(), want.get_value_count()) << read << " " << name;
            for (unsigned int i = 0; i < got.get_value_count(); ++i) {
                EXPECT_EQ(got.get_string(i), want.get_string(i)) << read << " " << name << " " << i;
                EXPECT_EQ(got.get_expression(i), want.get_expression(i)) << read << " " << name << " " << i;
            }
            EXPECT_EQ(got.is_local(), want.is_local()) << read << " " << name;
        }
    EXPECT_EQ(object("c/a").get_attribute("names")->get_string(2), "n2");
    EXPECT_FALSE(object("c/b").get_attribute("label")->get_expression(0).is_empty());
}

// Texts as the file holds them (escaped quotes, long ones, ones that a set
// may turn into an expression or leave alone) end as their sets leave them.
TEST_F(OfProjectReadsTest, TextsOfEveryShapeReadAsTheirSetsStoreThem)
{
    OfClass* item = app.get_factory().get_classes().get("Item");
    // Declared on the class before the load, so that the entry in the file finds a class attribute
    // and isn't taken for a stray one.
    item->add_attribute("shading_variables", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE,
                        OfAttr::VISUAL_HINT_DEFAULT, "");
    const struct {
        const char* attr;
        const char* written;  // as in the file, quotes included
        const char* set;      // the text a set is given
    } cases[] = {
        {"label", "\"say \\\"hi\\\"\"", "say \"hi\""},
        {"label", "\"a text longer than an inline one\"", "a text longer than an inline one"},
        {"label", "\"six b\"", "six b"},
        {"label", "\"$HOME/x\"", "$HOME/x"},
        {"label", "\"eval(\\\"$HOME\\\")\"", "eval(\"$HOME\")"},
        {"label", "\"local_var\"", "local_var"},
        {"shading_variables", "\"local_var x\"", "local_var x"},
        {"shading_variables", "\"all llocal_var\"", "all llocal_var"},
        {"shading_variables", "\"local_va\"", "local_va"},
        {"shading_variables", "\"$X\"", "$X"},
        {"shading_variables", "\"plain\"", "plain"},
        {"shading_variables", "\"\"", ""},
    };
    std::string text = std::string(s_header) + "Context \"c\" {\n";
    // One item for each case, named r0 to r11 after its place in the table. The paths checked at
    // the end refer to these numbers, so a case inserted in the middle moves them.
    for (size_t i = 0; i < std::size(cases); ++i)
        text += "  Item {\n    name \"r" + std::to_string(i) + "\"\n    " + cases[i].attr + " " + cases[i].written +
                "\n  }\n";
    ASSERT_TRUE(load(text + "}\n"));
    OfContext& context = *object("c/r0").get_context();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string read = "c/r" + std::to_string(i);
        // The counterparts s0 to s11 go into the same context as the loaded items and get the
        // unescaped text through a set.
        OfObject& set = *context.add_object(CoreString(("s" + std::to_string(i)).c_str()), "Item", 0, 0);
        set.get_attribute(cases[i].attr)->set_string(cases[i].set, 0, nullptr);
        const OfAttr& got = *object(read.c_str()).get_attribute(cases[i].attr);
        const OfAttr& want = *set.get_attribute(cases[i].attr);
        ASSERT_EQ(got.get_value_count(), want.get_value_count()) << cases[i].written;
        EXPECT_EQ(got.get_string(0), want.get_string(0)) << cases[i].written;
        EXPECT_EQ(got.get_expression(0), want.get_expression(0)) << cases[i].written;
        EXPECT_EQ(got.is_local(), want.is_local()) << cases[i].written;
    }
    EXPECT_EQ(object("c/r0").get_attribute("label")->get_string(0), "say \"hi\"");
    // The label "$HOME/x" becomes an expression, while r4, the same variable inside eval("..."),
    // stays a text without one.
    EXPECT_FALSE(object("c/r3").get_attribute("label")->get_expression(0).is_empty());
    EXPECT_TRUE(object("c/r4").get_attribute("label")->get_expression(0).is_empty());
    // For shading_variables it is enough that "local_var" occurs somewhere: "all llocal_var"
    // counts although another letter stands right before it, and "$X" counts as a variable.
    // "local_va" in r8 is one letter short and stays plain, as do "plain" and the empty text.
    for (const char* path : {"c/r6", "c/r7", "c/r9"})
        EXPECT_FALSE(object(path).get_attribute("shading_variables")->get_expression(0).is_empty()) << path;
    for (const char* path : {"c/r8", "c/r10", "c/r11"})
        EXPECT_TRUE(object(path).get_attribute("shading_variables")->get_expression(0).is_empty()) << path;
}

// One line per change record heard: the attribute, the record's count,
// flags and whether it names a requester.
void on_record(OfObjectFactory&, const EventObject::EventInfo& info, void* user)
{
    // Unlike on_event, this listener writes down how many values the record covers and its flags
    // rather than the indices. The object's name comes from the attribute's parent instead of the
    // factory.
    auto& log = *static_cast<std::vector<std::string>*>(user);
    const OfAttr* attr = static_cast<const OfAttr*>(info.get_data());
    const OfAttrEvent& event = attr->get_event_info();
    log.push_back(std::string(attr->get_parent_object()->get_name().get_data()) + "." + attr->get_name().get_data() +
                  " count " + std::to_string(event.m_count) + " flags " + std::to_string(event.m_flags) +
                  (event.m_requester ? " requester" : ""));
}

TEST_F(OfProjectReadsTest, ReadValuesKeepWhatTheClassValuesCarry)
{
    // The class's values lend the read ones their lock, their settings and,
    // for a number within the tolerance of the class's, the class's number;
    // a private attribute's record is indirect and the object then has
    // local attributes, none of them public.
    OfClass* item = app.get_factory().get_classes().get("Item");
    // All changes to the class are made before the load, because the items made by it start from
    // the class's values, locks and settings.
    item->add_attribute("near", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    item->add_attribute("on", OfAttr::TYPE_BOOL, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    item->add_attribute("secret", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    item->add_attribute("triple", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_DEFAULT, "");
    OfAttr& near = *item->get_attribute("near");
    near.set_double(0.5, 0, nullptr);
    OfAttr& secret = *item->get_attribute("secret");
    // Adds the private flag to those the attribute already has; assigning it alone would drop
    // them.
    secret.set_flags(secret.get_flags() | OfAttr::FLAG_PRIVATE);
    OfAttr& triple = *item->get_attribute("triple");
    triple.set_value_count(3, nullptr);
    for (unsigned int i = 0; i < 3; ++i) triple.set_double(10.0 + i, i, nullptr);
    // Locks only the middle value. The read must still store 2.0 there, and the lock must be found
    // on the loaded item at index 1 and nowhere else.
    triple.set_value_locked(1, true);
    ParserEntry setting(CoreString("step"), ParserEntry::TYPE_IDENTIFIER, 0, 0);
    setting.add_double(0.25);
    item->get_attribute("size")->add_settings("step", setting, nullptr);
    ASSERT_TRUE(load(std::string(s_header) + "Context \"c\" {\n"
                                             "  Item {\n    name \"a\"\n    size 3.0\n    near 0.500000000001\n"
                                             "    on yes\n    triple 1.0 2.0\n  }\n"
                                             "  Item {\n    name \"b\"\n    secret 4\n  }\n"
                                             "}\n"));
    OfObject& a = object("c/a");
    OfObject& b = object("c/b");
    // The file gives 0.500000000001, which is 1e-12 away from the class's 0.5. The comparison is
    // exact on purpose: the class's number itself must be stored, on both pages, and the attribute
    // still counts as local.
    EXPECT_EQ(a.get_attribute("near")->get_double(), 0.5);
    EXPECT_EQ(a.get_attribute("near")->get_double(0, OfAttr::VALUE_PAGE_COMMITTED), 0.5);
    EXPECT_TRUE(a.get_attribute("near")->is_local());
    EXPECT_TRUE(a.get_attribute("on")->get_bool());
    const OfAttr& read_triple = *a.get_attribute("triple");
    ASSERT_EQ(read_triple.get_value_count(), 3u);
    EXPECT_EQ(read_triple.get_double(0), 1.0);
    EXPECT_EQ(read_triple.get_double(1), 2.0);
    // The file gives two values for three places, so the last keeps the class's 12.0.
    EXPECT_EQ(read_triple.get_double(2), 12.0);
    EXPECT_FALSE(read_triple.is_value_locked(0));
    EXPECT_TRUE(read_triple.is_value_locked(1));
    EXPECT_FALSE(read_triple.is_value_locked(2));
    const ParserEntry* step = a.get_attribute("size")->get_settings("step");
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->get_double(0), 0.25);
    EXPECT_EQ(b.get_attribute("secret")->get_long(), 4);
    EXPECT_TRUE(b.has_local_attrs());
    // The only value b was given belongs to the private attribute, so it has local attributes but
    // no public ones. Item a, with size and others read, has both.
    EXPECT_FALSE(b.has_public_local_attrs());
    EXPECT_TRUE(a.has_public_local_attrs());
    // Unlocalizing gives the object back its class's values and no local attribute.
    b.get_attribute("secret")->localize(false, nullptr);
    EXPECT_FALSE(b.has_local_attrs());
    EXPECT_EQ(b.get_attribute("secret")->get_long(), 0);
}

TEST_F(OfProjectReadsTest, EachReadRecordNamesTheValuesItReached)
{
    OfClass* item = app.get_factory().get_classes().get("Item");
    OfAttr& secret = *item->add_attribute("secret", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE,
                                          OfAttr::VISUAL_HINT_DEFAULT, "");
    secret.set_flags(secret.get_flags() | OfAttr::FLAG_PRIVATE);
    // Does the steps of load() by itself, because load() would connect on_event to the same log
    // and mix its lines with the records.
    const std::string path = folder.get_file("records.project");
    write_file(path, std::string(s_header) + "Context \"c\" {\n"
                                             "  Item {\n    name \"a\"\n    size 1.0\n    count 2\n    pos 3.0\n"
                                             "    secret 5.0\n  }\n"
                                             "  Item {\n    name \"b\"\n    pos 1.0 2.0\n  }\n"
                                             "}\n");
    ParserFile file;
    ASSERT_TRUE(file.read(path.c_str(), CoreString(), nullptr));
    OfObjectFactory& factory = app.get_factory();
    EventObject::connect(factory, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &on_record, &log);
    OfSerialOptions options(app, OfSerialOptions::MODE_DEFAULT);
    unsigned int objects = 0;
    unsigned int contexts = 0;
    ASSERT_TRUE(factory.load_project(file, options, objects, contexts, nullptr));
    EventObject::disconnect(factory, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &on_record, &log);
    // The count is the number of values reached, not the size of the attribute: pos of a was given
    // one value and pos of b two. "secret" comes first because it is the last attribute of the
    // class, and it is the one whose flags aren't 0. No line ends in "requester", as the load is
    // given none.
    const std::vector<std::string> expected = {
        "a.secret count 1 flags 2", "a.pos count 1 flags 0", "a.count count 1 flags 0", "a.size count 1 flags 0",
        "b.pos count 2 flags 0",
    };
    EXPECT_EQ(log, expected);
}

// A change queued by a listener while objects are made and woken, and the
// class's reaction to each value read: the queue is replayed before the next
// attribute is made or woken, and the reactions all come before the first wake.
struct LoggedCommand : OfCommandData {
    // The list that run_logged appends to when the factory runs the command. It is the fixture's
    // log, so the line shows where among the load's events the command ran.
    std::vector<std::string>* log = nullptr;
    std::string text;
};
void run_logged(OfCommandData* data)
{
    // The factory hands back the base type, so run_logged may only be queued together with a
    // LoggedCommand.
    auto& command = static_cast<LoggedCommand&>(*data);
    command.log->push_back(command.text);
}
// The class callback below has no user pointer, so it finds the log through this variable. It is
// null outside the test that uses it, and the callback then does nothing.
std::vector<std::string>* s_reactions = nullptr;
void on_item_change(OfObject& object, const OfAttr& attr, int&, const int&)
{
    if (s_reactions)
        s_reactions->push_back(std::string("react ") + object.get_name().get_data() + "." + attr.get_name().get_data());
}
void queue_on_first(OfObjectFactory& factory, const EventObject::EventInfo& info, void* user)
{
    auto& log = *static_cast<std::vector<std::string>*>(user);
    const OfObject* object = factory.get_last_event_object();
    const OfAttr* attr = static_cast<const OfAttr*>(info.get_data());
    // Only two events queue a command, both of item a: its size being added, the first attribute
    // made, and its pos changing, the first attribute woken. Everything else returns here or at
    // the next check.
    if (!object || !attr || object->get_name() != "a") return;
    const bool added = info.get_name() == "EVT_ID_OF_OBJECT_ATTR_ADDED";
    if (attr->get_name() != (added ? "size" : "pos")) return;
    auto* command = new LoggedCommand;
    command->log = &log;
    command->text = added ? "command after a.size added" : "command after a.pos woke";
    // The command is queued, not run here, so its line comes after those that the other listeners
    // write for the current event.
    factory.add_command(&run_logged, command);
}

TEST_F(OfProjectReadsTest, QueuedChangesAndReactionsKeepTheirPlaceAmongTheLoadsEvents)
{
    // Static, so the struct outlives the test body, whether or not the class keeps a reference to
    // it.
    static OfClassCallbacks callbacks;
    callbacks.on_attribute_change = &on_item_change;
    app.get_factory().get_classes().get("Item")->set_callbacks(callbacks);
    s_reactions = &log;
    OfObjectFactory& factory = app.get_factory();
    // Connected before load() connects its own listener. The command lines still follow the events
    // that caused them, since they are written when the queue is replayed and not in this
    // listener.
    for (const char* name : {"EVT_ID_OF_OBJECT_ATTR_ADDED", "EVT_ID_OF_OBJECT_ATTR_CHANGE"})
        EventObject::connect(factory, name, &queue_on_first, &log);
    const bool loaded = load(std::string(s_header) + "Context \"c\" {\n"
                                                     "  Item {\n    name \"a\"\n    size 1.5\n    pos 4.0 5.0\n  }\n"
                                                     "  Item {\n    name \"b\"\n    count 2\n  }\n"
                                                     "}\n");
    for (const char* name : {"EVT_ID_OF_OBJECT_ATTR_ADDED", "EVT_ID_OF_OBJECT_ATTR_CHANGE"})
        EventObject::disconnect(factory, name, &queue_on_first, &log);
    // Cleared before the result is asserted, so that a failed load can't leave it pointing at the
    // log of a fixture that is gone.
    s_reactions = nullptr;
    ASSERT_TRUE(loaded);
    std::vector<std::string> made_a = made("a");
    // Places the command right after "OBJECT_ATTR_ADDED a.size", the first line of the block, and
    // thus before count is added.
    made_a.insert(made_a.begin() + 1, "command after a.size added");
    // The first three reactions come in class order while the values are read, before anything
    // wakes. At the wake each attribute reacts once more, now last to first, just before its
    // change is heard. The second command runs after both lines of a.pos and before a.size wakes.
    const std::vector<std::string> expected = joined({made_a, made("b"), {
        "react a.size",
        "react a.pos",
        "react b.count",
        // Each wake's send reaches the class again before the object's listeners.
        "react a.pos",
        "OBJECT_ATTR_CHANGE a.pos type 0 [ 0 1 ]",
        "OBJECT_DIRTINESS a",
        "command after a.pos woke",
        "react a.size",
        "OBJECT_ATTR_CHANGE a.size type 0 [ 0 ]",
        "OBJECT_DIRTINESS a",
        "react b.count",
        "OBJECT_ATTR_CHANGE b.count type 0 [ 0 ]",
        "OBJECT_DIRTINESS b",
    }});
    EXPECT_EQ(log, expected);
    // Both commands were replayed during the load and none is left waiting.
    EXPECT_EQ(factory.get_command_count(), 0u);
}

// The class's reader of user data runs between the reactions to the values
// read and the wake: it finds an object with values dated by their reaction
// and one with none read still at its read date; the read dates stay.
std::vector<std::string>* s_user_data = nullptr;
void on_user_data(const OfObject& object, const ParserGroup&)
{
    // Both items are given the modified date 7 in the file, so any other date means that the
    // object has been dated since by a value's reaction. The object is seen here in the middle of
    // the load, not as it ends up.
    if (s_user_data)
        s_user_data->push_back(std::string("user data ") + object.get_name().get_data() +
                               (object.get_modified_date() == 7u ? " read date" : " dated now"));
}

TEST_F(OfProjectReadsTest, UserDataIsReadAfterTheValuesDatedTheirObjects)
{
    static OfClassCallbacks callbacks;
    callbacks.deserialize_user_data = &on_user_data;
    app.get_factory().get_classes().get("Item")->set_callbacks(callbacks);
    s_user_data = &log;
    // The items differ only in that a has a value, its size. Without one, nothing dates b before
    // its user data is read.
    const bool loaded = load(std::string(s_header) + "Context \"c\" {\n"
                                                     "  Item {\n    name \"a\"\n    #modified 7\n    size 1.5\n"
                                                     "    user_data {\n      k 1\n    }\n  }\n"
                                                     "  Item {\n    name \"b\"\n    #modified 7\n"
                                                     "    user_data {\n      k 1\n    }\n  }\n"
                                                     "}\n");
    s_user_data = nullptr;
    ASSERT_TRUE(loaded);
    std::vector<std::string> heard;
    for (const std::string& line : log)
        if (line.rfind("user data", 0) == 0) heard.push_back(line);
    EXPECT_EQ(heard, (std::vector<std::string>{"user data a dated now", "user data b read date"}));
    // The current date that a showed during the callback was passing: once the load is over, both
    // have the date from the file again.
    EXPECT_EQ(object("c/a").get_modified_date(), 7u);
    EXPECT_EQ(object("c/b").get_modified_date(), 7u);
}

TEST_F(OfProjectReadsTest, ReadDatesAreTheFirstOfEachKeywordWhereverItStands)
{
    // Taken before the load. An object without a usable date in the file is dated by the read
    // itself, so its date can't be earlier than this.
    const uint32_t before = static_cast<uint32_t>(sys_time());
    // Item b has each keyword twice, around its name and in mixed order, and must end with 3 and
    // 9, the first of each. In c the created date is a text, which counts as no date, while its
    // modified date is still read. f checks the same for an embedded object.
    ASSERT_TRUE(load(std::string(s_header) + "Context \"c\" {\n"
                                             "  Item {\n    name \"a\"\n    #created 5\n    #modified 7\n  }\n"
                                             "  Item {\n    #modified 9\n    name \"b\"\n    #created 3\n"
                                             "    #modified 8\n    #created 4\n  }\n"
                                             "  Item {\n    name \"c\"\n    #created \"x\"\n    #modified 6\n  }\n"
                                             "  Item {\n    name \"d\"\n    size 2.0\n  }\n"
                                             "  Item {\n    name \"e\"\n    embedded_objects {\n"
                                             "      Item {\n        name \"f\"\n        #modified 4\n        #created 2\n"
                                             "      }\n    }\n  }\n"
                                             "}\n"));
    const struct {
        const char* path;
        uint32_t created;  // 0: dated by the read
        uint32_t modified;
    } cases[] = {{"c/a", 5, 7}, {"c/b", 3, 9}, {"c/c", 0, 6}, {"c/d", 0, 0}};
    for (const auto& c : cases) {
        const OfObject& read = object(c.path);
        // Zero in the table stands for "no date from the file", so these cases are checked against
        // the time taken before the load instead of an exact number.
        if (c.created) EXPECT_EQ(read.get_creation_date(), c.created) << c.path;
        else EXPECT_GE(read.get_creation_date(), before) << c.path;
        if (c.modified) EXPECT_EQ(read.get_modified_date(), c.modified) << c.path;
        else EXPECT_GE(read.get_modified_date(), before) << c.path;
    }
    const OfObject* embedded = object("c/e").embedded_object_exists("f", OfItem::empty_flags_mask);
    ASSERT_NE(embedded, nullptr);
    EXPECT_EQ(embedded->get_creation_date(), 2u);
    EXPECT_EQ(embedded->get_modified_date(), 4u);
}

} // namespace

namespace {

// Every attribute is found by its name at its place in the list.
void expect_found_in_place(const OfObject& object)
{
    // Checks both lookups for each attribute against the list itself. After a removal or a move,
    // an index that still described the old places would fail here. It also fails if two
    // attributes share a name, since one of them would be found at the other's place.
    for (unsigned int i = 0; i < object.get_attribute_count(); ++i) {
        const CoreString& name = object.get_attribute(i)->get_name();
        EXPECT_EQ(object.find_attribute_index(name), i) << name.get_data();
        EXPECT_EQ(object.attribute_exists(name), object.get_attribute(i)) << name.get_data();
    }
}

// A text is complete when its groups and strings close: judged alike
// wherever its special bytes fall against the reader's blocks of sixteen.
TEST(OfProjectText, CompletenessIsJudgedAlikeWhereverItsBytesFall)
{
    struct Case {
        const char* what;
        std::string text;
        bool complete;
    };
    // Forty characters are more than two blocks of sixteen, so the special bytes before and after
    // the name fall in different blocks.
    const std::string long_name(40, 'n');
    const Case cases[] = {
        {"balanced groups", "Context \"a\" { Item { name \"" + long_name + "\" } }\n", true},
        {"a group left open", "Context \"a\" { Item { name \"" + long_name + "\" }\n", false},
        {"a close before any open", "} Context \"a\" { }\n", false},
        {"a string left open", "Context \"a\" { Item { name \"" + long_name + " } }\n", false},
        {"braces and an escaped quote inside a string", "Item { label \"{ \\\" }" + long_name + "\" }\n", true},
        {"a backslash ending a string", "Item { label \"" + long_name + "\\\\\" }\n", true},
        {"a comment with a brace", "Item { // } " + long_name + "\n}\n", true},
        {"a comment at the very end", "Item { }\n// " + long_name, true},
        {"a lone slash", "Item { size 1 / 2 }\n", true},
        {"a string cut by the end", "Item { label \"\\", false},
    };
    // Pads from 0 to 32 spaces move every special byte through all sixteen places of a block,
    // twice over, and across the borders between blocks. Leading blanks don't change the verdict.
    for (const Case& c : cases)
        for (size_t pad = 0; pad < 33; ++pad) {
            SCOPED_TRACE(std::string(c.what) + ", after " + std::to_string(pad) + " spaces");
            const std::string text = std::string(pad, ' ') + c.text;
            EXPECT_EQ(OfObjectFactory::is_complete_project_text(text.data(), text.size()), c.complete);
        }
}

// The verdict byte by byte: groups and strings close, a backslash in a
// string escapes the next byte, "//" outside a string comments out the rest
// of its line, and no group closes before it opens.
bool complete_byte_by_byte(const std::string& text)
{
    // The plain reference that the block-wise scan is measured against. Empty text is complete,
    // and "}{" isn't, although its braces add up to zero, because the depth falls below zero on
    // the way.
    long depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // Skips the escaped byte, whatever it is. When the backslash is the last byte, the
            // index runs past the end, the loop stops and the string counts as left open.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth < 0) {
            return false;
        }
    }
    return depth == 0 && !in_string;
}

// Long texts of braces, strings, escapes and comments in many orders, cut
// at every length: the byte-by-byte verdict, wherever the scan's blocks of
// 64 bytes fall and whatever depth and string they start in.
TEST(OfProjectText, CompletenessOfLongTextsIsTheByteByByteVerdict)
{
    // The order matters: the first two pieces are the bare braces and the third is the quote, so
    // that drawing from the first 2, the first 3 or all 15 gives the three kinds of text described
    // below.
    const char* const pieces[] = {"{", "}", "\"", "\\\"", "\\\\", "// }{\"\n", "/", " x", "\n", "name \"{}\" ",
                                  "                ", "Item {\n", "}\n", "{ \"a/b\" }", "\\"};
    constexpr unsigned int s_kinds = sizeof(pieces) / sizeof(pieces[0]);
    // A fixed seed makes each run draw the same numbers, so a failure can be repeated. The
    // generator relies on unsigned arithmetic wrapping at 32 bits, and the shift drops the low
    // bits, which vary least in a generator of this kind.
    uint32_t seed = 12345;
    const auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    unsigned int complete = 0, incomplete = 0;
    for (int t = 0; t < 300; ++t) {
        // Some texts open many groups first, so that their closing blocks
        // start deep; others stay near the top level.
        std::string text(next() % 2 ? std::string(next() % 40, '{') : std::string());
        // Braces and spaces alone, braces and quotes, or every piece alike.
        const unsigned int kinds = next() % 3 == 0 ? 2u : next() % 2 ? 3u : s_kinds;
        while (text.size() < 400) text += pieces[next() % kinds] + std::string(next() % 3, ' ');
        // Every prefix is judged, from the empty text to the whole. With 300 texts of at least 400
        // characters that is more than 120,000 verdicts, and each text spans over six blocks of
        // 64.
        for (size_t length = 0; length <= text.size(); ++length) {
            const std::string cut = text.substr(0, length);
            const bool expected = complete_byte_by_byte(cut);
            (expected ? complete : incomplete) += 1;
            // Asserted, so the first difference ends the test instead of repeating itself for the
            // many longer cuts of the same text.
            ASSERT_EQ(OfObjectFactory::is_complete_project_text(cut.data(), cut.size()), expected)
                << "text " << t << " cut at " << length << ": " << cut;
        }
    }
    // A block that closes one group more than are open before it and opens
    // one again fails, at any depth and wherever its braces fall.
    for (unsigned int depth = 0; depth < 4; ++depth)
        for (unsigned int at = 0; at + depth + 2 <= 64; at += 5) {
            // With depth 2 the first block opens two groups and this one has "}}}{": the depth
            // goes 2, 1, 0, -1 and back to 0. The loop's condition leaves room for all of these
            // braces within 64 bytes, so the padding on the next line never has a negative length.
            std::string block = std::string(at, ' ') + std::string(depth + 1, '}') + "{";
            block += std::string(64 - block.size(), ' ');
            // The first block holds only the opening braces and blanks, so the closing ones all
            // lie in the second. At depth 0 the whole text adds up to zero, and only the dip
            // inside the block tells that it is broken.
            const std::string text = std::string(depth, '{') + std::string(64 - depth, ' ') + block + std::string(depth, '}');
            ASSERT_FALSE(complete_byte_by_byte(text));
            EXPECT_FALSE(OfObjectFactory::is_complete_project_text(text.data(), text.size())) << depth << " " << at;
        }
    // Both verdicts are met often.
    EXPECT_GT(complete, 1000u);
    EXPECT_GT(incomplete, 1000u);
}

} // namespace

// The file is judged a piece of 1 MiB at a time: what a piece leaves open
// (a comment's first slash, an escape, a string) carries into the next.
TEST_F(OfProjectReadsTest, CompletenessOfAFileIsJudgedAlikeAcrossItsPieces)
{
    struct Case {
        const char* what;
        std::string entry;  // within the object
        size_t cut;         // the entry's bytes before the piece ends
        bool complete;
    };
    // For the escaped quote the cut of 11 counts two blanks, "label", a blank, the opening quote,
    // x and the backslash. The piece thus ends on the backslash, and the next begins with the
    // quote it escapes. In the string case the brace at byte 12 opens the next piece and must
    // still be taken as text.
    const Case cases[] = {
        {"a comment's slashes", "  size 1 //}\n", 9, true},
        {"an escaped quote", "  label \"x\\\" y\"\n", 11, true},
        {"a string", "  label \"abc}def\"\n", 12, true},
        {"a lone slash", "  label \"a/b\" /\n", 15, true},
        {"a close too many", "  size 1\n}\n", 9, false},
    };
    constexpr size_t s_piece = 1 << 20;
    const std::string path = folder.get_file("pieces.project");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string head = std::string(s_header) + "Item {\n  name \"a\"\n";
        // Blanks fill the space between the head and the entry, so that exactly "cut" bytes of the
        // entry lie before the border at 1,048,576. The "}" after the entry closes the Item opened
        // in the head, which makes the extra brace of the last case one too many.
        write_file(path, head + std::string(s_piece - head.size() - c.cut, ' ') + c.entry + "}\n");
        CoreLogCapture messages(1);
        OfSerialOptions options(app, OfSerialOptions::MODE_DEFAULT);
        unsigned int objects = 0;
        unsigned int contexts = 0;
        // This overload takes the path instead of a parsed file, so the judgement of the file's
        // completeness is part of the load.
        EXPECT_EQ(app.get_factory().load_project(path.c_str(), options, objects, contexts, nullptr), c.complete);
        if (c.complete) {
            EXPECT_EQ(objects, 1u);
            EXPECT_EQ(messages.get_texts(1).size(), 0u);
            // Removes the item again, so that the next case starts from a root without an object
            // of that name.
            app.get_factory().get_root().remove_object("a", false);
        } else {
            const std::vector<CoreString> errors = messages.get_texts(1);
            // An incomplete file gives two messages in this order, the reason and then the failed
            // load.
            ASSERT_EQ(errors.size(), 2u);
            EXPECT_EQ(errors[0], CoreString("Project file '") + path.c_str() +
                                     "' is incomplete or corrupt: its groups or strings do not close.\n");
            EXPECT_EQ(errors[1], CoreString("Can't load project '") + path.c_str() + "'.\n");
        }
    }
}

TEST_F(OfProjectReadsTest, ManyStrayEntriesAreFoundByNameThroughRemovalsAndMoves)
{
    std::string text = std::string(s_header) + "Item {\n  name \"a\"\n";
    // None of these names belongs to the class, so each entry becomes an attribute of its own,
    // junk0 with the value 0 up to junk99 with 99. A hundred of them make the lookup by name work
    // on a long list.
    for (int i = 0; i < 100; ++i) text += "  junk" + std::to_string(i) + " " + std::to_string(i) + "\n";
    // A class value after all the stray entries must still reach its attribute, and junk7 comes a
    // second time with another value.
    text += "  count 3\n  junk7 70\n}\n";
    ASSERT_TRUE(load(text));
    OfObject& a = object("a");
    EXPECT_EQ(a.get_attribute("count")->get_long(0), 3);
    // A repeated entry keeps the value of the first.
    EXPECT_EQ(a.get_attribute("junk7")->get_string(0), "7");
    EXPECT_EQ(a.get_attribute("junk99")->get_string(0), "99");
    expect_found_in_place(a);

    a.remove_attribute(*a.get_attribute("junk50"));
    EXPECT_EQ(a.attribute_exists("junk50"), nullptr);
    // Moving the last of the stray attributes to the front shifts the places of those before it,
    // so the lookup has to follow for nearly the whole list and not just for the one moved.
    a.set_attribute_index(*a.get_attribute("junk99"), 0);
    EXPECT_EQ(a.find_attribute_index("junk99"), 0u);
    expect_found_in_place(a);
    EXPECT_TRUE(a.add_attribute("later", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, ""));
    expect_found_in_place(a);
    // After everything is removed, a name that was there a moment ago must not be found any more.
    a.remove_all_attributes();
    EXPECT_EQ(a.attribute_exists("junk1"), nullptr);
}

TEST_F(OfProjectReadsTest, ItemsOfOneNameAreNumberedInTurnWithinAndAcrossLoads)
{
    auto items = [](const char* name, int count) {
        std::string text = s_header;
        // Each round writes one item and one context, and the context is always named "c". Items
        // and contexts are numbered separately, so both series start at their plain name.
        for (int i = 0; i < count; ++i) text += "Item {\n  name \"" + std::string(name) + "\"\n}\nContext \"c\" {\n}\n";
        return text;
    };
    OfContext& root = app.get_factory().get_root();
    ASSERT_TRUE(load(items("o", 4)));
    for (const char* name : {"o", "o1", "o2", "o3"}) EXPECT_TRUE(root.object_exists(name)) << name;
    for (const char* name : {"c", "c1", "c2", "c3"}) EXPECT_TRUE(root.context_exists(name)) << name;
    // Names freed between loads are given again, first one first.
    root.remove_object("o1", false);
    root.remove_object("o2", false);
    ASSERT_TRUE(load(items("o", 3)));
    for (const char* name : {"o1", "o2", "o4"}) EXPECT_TRUE(root.object_exists(name)) << name;
    // o5 would exist if numbering had gone on after o3 instead of filling the gaps first.
    EXPECT_FALSE(root.object_exists("o5"));
    for (const char* name : {"c4", "c5", "c6"}) EXPECT_TRUE(root.context_exists(name)) << name;
}

TEST_F(OfProjectReadsTest, AValueReadByALoadedExpressionReachesItWhenItsObjectWakes)
{
    // With the expression bindings listening, the values an expression of
    // the same load reads wake heard; the values nothing reads wake as
    // quietly as without the bindings.
    app.connect_expression_bindings();
    // reader has the stored value 0 and an expression that doubles the size of src. count of src
    // is read by no expression and stands for the values that wake quietly.
    ASSERT_TRUE(load(std::string(s_header) +
                     "Context \"c\" {\n  Item {\n    name \"src\"\n    size 4\n    count 2\n  }\n"
                     "  Item {\n    name \"reader\"\n"
                     "    size { value 0 expression \"get_double(\\\"src.size\\\") * 2\" }\n  }\n}\n"));
    app.process_expressions();
    // 4 from the file, doubled. The stored 0 would still be here if the expression hadn't been
    // evaluated, which is what process_expressions is called for.
    EXPECT_DOUBLE_EQ(object("c/reader").get_attribute("size")->get_double(), 8.0);
    EXPECT_EQ(object("c/src").get_attribute("count")->get_long(), 2);
    // The link must also last beyond the load: a later set to 5 reaches the expression at the next
    // processing and gives 10.
    object("c/src").get_attribute("size")->set_double(5.0);
    app.process_expressions();
    EXPECT_DOUBLE_EQ(object("c/reader").get_attribute("size")->get_double(), 10.0);
}

TEST_F(OfProjectReadsTest, AnObjectThatCannotBeMadeIsToldByItsPath)
{
    CoreLogCapture capture(2);
    // The result of the load isn't looked at, as the test is about the messages. The unknown class
    // stands at three depths: directly in the context, embedded in e, and embedded in f within e.
    load(std::string(s_header) + "Context \"c\" {\n  NoSuchClass {\n    name \"x\"\n  }\n"
                                 "  Item {\n    name \"e\"\n    embedded_objects {\n"
                                 "      Item {\n        name \"f\"\n        embedded_objects {\n"
                                 "          NoSuchClass {\n            name \"g\"\n          }\n        }\n      }\n"
                                 "      NoSuchClass {\n        name \"h\"\n      }\n    }\n  }\n}\n");
    std::vector<std::string> failed;
    for (const CoreString& text : capture.get_texts(2))
        if (text.begins_with("Failed to load object")) failed.push_back(text.get_data());
    // Sorted because only the set of messages matters here, not the order in which the objects
    // fail.
    std::sort(failed.begin(), failed.end());
    // The path runs through the embedding objects, joined by dots, and leaves out the context: "x"
    // and not "c/x".
    const std::vector<std::string> expected{"Failed to load object 'e.f.g'.\n", "Failed to load object 'e.h'.\n",
                                            "Failed to load object 'x'.\n"};
    EXPECT_EQ(failed, expected);
    // An object is still made when some of those embedded in it can't be.
    EXPECT_TRUE(app.get_factory().get_root().get_object("c/e"));
}
