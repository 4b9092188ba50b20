// The array form of the value command: which text goes to which value, the
// counts it refuses without reading past a list, and what an accepted call
// leaves behind (one undo step, events carrying the issuer, the transcript).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "qd_application/app_object.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_events/event_object.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_attr_value_manager.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

// One change event as on_change saw it. The attribute's name is copied into a string of its own,
// and the requester is kept only to compare addresses.
struct Heard {
    std::string attr;
    void* requester;
};

// Appends to the vector that was handed to connect as its last argument, so that vector has to
// outlive the connection. The sender is cast without a check, which holds because the test
// connects it to OfObject instances alone.
void on_change(EventObject& sender, const EventObject::EventInfo&, void* user)
{
    const OfAttr* attr = static_cast<OfObject&>(sender).get_changing_attr();
    // An event without a changing attribute leaves no record, so the sizes checked later count
    // attribute changes only.
    if (!attr) return;
    static_cast<std::vector<Heard>*>(user)->push_back({attr->get_full_name().get_data(), attr->get_event_info().m_requester});
}

// Two objects of a class with a double, a 3-double array, a string list
// and a string.
struct Scene {
    Scene()
    {
        OfObjectFactory& factory = app.get_factory();
        OfClass* cls = factory.get_classes().add_from_cid("class \"Node\"");
        cls->add_attribute("x", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        cls->add_attribute("pos", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_DEFAULT, "");
        cls->add_attribute("tags", OfAttr::TYPE_STRING, OfAttr::CONTAINER_LIST, OfAttr::VISUAL_HINT_DEFAULT, "");
        cls->add_attribute("label", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        OfContext* a = factory.get_root().add_context("a", nullptr);
        for (const char* name : {"rock", "tree"}) {
            OfObject* object = a->add_object(name, "Node", 0, 0);
            // The counts are part of what is tested: three values in pos and two in tags decide
            // how many texts an unindexed path takes, and they appear in the refusal messages.
            object->get_attribute("pos")->set_value_count(3, nullptr);
            object->get_attribute("tags")->set_value_count(2, nullptr);
            objects.push_back(object);
        }
    }
    // Every value of both objects, as text: "rock x=0 pos=0,0,0 tags=, label=|tree ...".
    std::string values() const
    {
        // Written in creation order, rock before tree. Commas go between values, so the two empty
        // strings of tags come out as "tags=,", which tells them from an empty list.
        std::string out;
        for (OfObject* object : objects) {
            if (!out.empty()) out += "|";
            out += object->get_name().get_data();
            for (const char* name : {"x", "pos", "tags", "label"}) {
                const OfAttr* attr = object->get_attribute(name);
                out += std::string(" ") + name + "=";
                for (unsigned int i = 0; i < attr->get_value_count(); ++i) {
                    if (i) out += ",";
                    // Only doubles and strings exist in the scene's class. An attribute of another
                    // type added to it would fall into the string branch and need a case of its
                    // own.
                    if (attr->get_type() == OfAttr::TYPE_DOUBLE) {
                        // %g keeps the expected texts short, 5.0 giving "5". It rounds to six
                        // significant digits, so it is no check of exact values; the number test
                        // further down compares the doubles themselves.
                        char text[32];
                        std::snprintf(text, sizeof(text), "%g", attr->get_double(i));
                        out += text;
                    } else {
                        out += attr->get_string(i).get_data();
                    }
                }
            }
        }
        return out;
    }

    AppObject app;
    std::vector<OfObject*> objects;
};

// Lets a case be written as a braced list of literals. An empty list gives an empty vector, which
// is how the call with 0 texts is made.
CoreVector<CoreString> list(const std::vector<const char*>& items)
{
    CoreVector<CoreString> out;
    for (const char* item : items) out.add(item);
    return out;
}

// Serves as the starting state, the state after an undo and the state after a refusal. A change to
// the attributes or counts in Scene has to be repeated here and in the expected texts of the
// cases.
const char* const s_untouched = "rock x=0 pos=0,0,0 tags=, label=|tree x=0 pos=0,0,0 tags=, label=";

TEST(SetValueArray, EachPathTakesItsTextOrTheWholeListAndUndoesAsOneStep)
{
    // The expected text covers both objects in full, so a value that lands in the wrong object,
    // attribute or index fails the case as well as a missing one.
    struct Case {
        std::vector<const char*> paths;
        std::vector<const char*> texts;
        const char* after;
    };
    const std::vector<Case> cases = {
        // Indexed paths: text k to path k.
        {{"project://a/rock.pos[1]", "project://a/tree.pos[2]"}, {"5", "6"},
         "rock x=0 pos=0,5,0 tags=, label=|tree x=0 pos=0,0,6 tags=, label="},
        // Single values, one text per path.
        {{"project://a/rock.x", "project://a/tree.label"}, {"3", "big"},
         "rock x=3 pos=0,0,0 tags=, label=|tree x=0 pos=0,0,0 tags=, label=big"},
        // Unindexed arrays: the whole list into each, value i from text i.
        {{"project://a/rock.pos", "project://a/tree.pos"}, {"1", "2", "3"},
         "rock x=0 pos=1,2,3 tags=, label=|tree x=0 pos=1,2,3 tags=, label="},
        {{"project://a/tree.tags"}, {"wood", "stone"},
         "rock x=0 pos=0,0,0 tags=, label=|tree x=0 pos=0,0,0 tags=wood,stone label="},
        // One text into several single values: each takes it.
        {{"project://a/rock.x", "project://a/tree.x"}, {"7"},
         "rock x=7 pos=0,0,0 tags=, label=|tree x=7 pos=0,0,0 tags=, label="},
        // An indexed path beside a single value, one text each.
        {{"project://a/rock.pos[0]", "project://a/tree.label"}, {"9", "tall"},
         "rock x=0 pos=9,0,0 tags=, label=|tree x=0 pos=0,0,0 tags=, label=tall"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        // A new scene per case keeps the history of one case out of the next; the check that
        // nothing is left after one undo depends on it.
        Scene scene;
        ASSERT_EQ(scene.values(), s_untouched);
        ASSERT_TRUE(scene.app.get_builtin_commands().set_value(list(c.paths), list(c.texts), nullptr));
        EXPECT_EQ(scene.values(), c.after);
        OfCommandManager& manager = scene.app.get_command_manager();
        ASSERT_TRUE(manager.is_undoable());
        // A single undo must bring back both objects. With {"5", "6"} sent to rock.pos[1] and
        // tree.pos[2], a call that made one step per path would leave rock's 5 in place here.
        manager.undo();
        EXPECT_EQ(scene.values(), s_untouched);
        EXPECT_FALSE(manager.is_undoable());  // one step
        manager.redo();
        EXPECT_EQ(scene.values(), c.after);
    }
}

// The second call commits values that are already live, so the value to go back to cannot be read
// from the attribute at that moment. For x the sequence is 1 committed, 2 and 3 live, 3 committed,
// and the undo has to give 1.
TEST(SetValueArray, AValueCommittedAfterAnInteractiveEditUndoesToTheValueBeforeTheEdit)
{
    Scene scene;
    OfAttr& x = *scene.objects[0]->get_attribute("x");
    OfAttr& label = *scene.objects[0]->get_attribute("label");
    // A committed start other than the defaults makes the results distinct: undoing to 0 or an
    // empty label would mean that this call was undone too.
    ASSERT_TRUE(scene.app.get_builtin_commands().set_value(list({"project://a/rock.x", "project://a/rock.label"}),
                                                           list({"1", "small"}), nullptr));
    // A drag writes the live values only, step by step, then the release commits the last ones.
    OfAttrValueManager& live = scene.app.get_attr_value_manager();
    // These writes go to the value manager and not through a command. Had they made steps of their
    // own, the single undo below would not get back to 1.
    for (const double step : {2.0, 3.0}) live.change_value(x, step, 0, nullptr);
    live.change_value(label, CoreString("mid"), 0, nullptr);
    // The texts equal the live values on purpose. A command that skipped equal values, or took the
    // live 3 as the old value, would fail the first check after the undo.
    ASSERT_TRUE(scene.app.get_builtin_commands().set_value(list({"project://a/rock.x", "project://a/rock.label"}),
                                                           list({"3", "mid"}), nullptr));
    OfCommandManager& manager = scene.app.get_command_manager();
    manager.undo();
    EXPECT_EQ(x.get_double(), 1.0);
    EXPECT_EQ(std::string(label.get_string().get_data()), "small");
    manager.redo();
    EXPECT_EQ(x.get_double(), 3.0);
    EXPECT_EQ(std::string(label.get_string().get_data()), "mid");
}

TEST(SetValueArray, CountsThatDoNotFitAreRefusedWithOneErrorAndChangeNothing)
{
    // The message is the whole log text with its newline, compared for equality, so a change of
    // wording in the command has to be made here too.
    struct Case {
        std::vector<const char*> paths;
        std::vector<const char*> texts;
        const char* message;
    };
    // The message shows which rule refused the call. For rock.x and tree.pos with two texts the
    // count matches the paths, yet the unindexed array needs three, so the error names tree.pos
    // and its 3 values.
    const std::vector<Case> cases = {
        // Fewer texts than indexed paths: text 1 is not there to read.
        {{"project://a/rock.pos[0]", "project://a/rock.pos[1]"}, {"1"}, "SetValue: 1 texts for the 2 paths.\n"},
        {{"project://a/rock.pos[0]"}, {"1", "2"}, "SetValue: 2 texts for the 1 paths.\n"},
        // A whole array takes exactly as many texts as it has values.
        {{"project://a/rock.pos"}, {"1", "2"}, "SetValue: 2 texts for the 3 values of 'project://a/rock.pos'.\n"},
        {{"project://a/rock.x", "project://a/tree.pos"}, {"1", "2"},
         "SetValue: 2 texts for the 3 values of 'project://a/tree.pos'.\n"},
        {{"project://a/rock.x"}, {}, "SetValue: 0 texts for the 1 values of 'project://a/rock.x'.\n"},
        // Singles with neither one text nor one per path.
        {{"project://a/rock.x", "project://a/tree.x"}, {"1", "2", "3"},
         "SetValue: 3 texts for the 1 values of 'project://a/rock.x'.\n"},
        {{"project://a/rock.pos[3]"}, {"1"}, "SetValue: the index 3 is beyond the 3 values of 'project://a/rock.pos'.\n"},
        {{"project://a/rock.x", "project://a/stone.x"}, {"1", "2"}, "SetValue: no attribute 'project://a/stone.x'.\n"},
        // The texts are checked before anything is written.
        {{"project://a/rock.pos"}, {"1", "2", "many"},
         "SetValue: the value 'many' is refused by 'project://a/rock.pos': it is not a number.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Scene scene;
        AppBuiltinCommands& commands = scene.app.get_builtin_commands();
        // Empties the transcript so that the single entry expected below is the refused call.
        commands.clear_calls();
        // Starts after the scene is built, so what building it may log is not counted among the
        // entries.
        CoreLogCapture log;
        EXPECT_FALSE(commands.set_value(list(c.paths), list(c.texts), nullptr));
        // Matters most where part of the call was valid: with "1", "2", "many" the first two texts
        // are numbers, and pos must still read 0,0,0.
        EXPECT_EQ(scene.values(), s_untouched);
        EXPECT_FALSE(scene.app.get_command_manager().is_undoable());
        const auto entries = log.get_entries();
        // Stops the test unless there is exactly one entry, which also guards the entries[0] reads
        // that follow.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].level, 1);
        EXPECT_EQ(std::string(entries[0].text.get_data()), c.message);
        // A refused call is recorded like an accepted one and differs by its done flag, so a
        // reader of the transcript has to look at done before taking the call as carried out.
        const auto calls = commands.get_calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].name, CoreString("SetValue"));
        EXPECT_FALSE(calls[0].done);
    }
}

TEST(SetValueArray, ChangesCarryTheIssuerAndTheCallIsRecorded)
{
    Scene scene;
    std::vector<Heard> heard;
    // Both objects report into the same vector, so the order of its entries is the order of the
    // changes across objects.
    for (OfObject* object : scene.objects) EventObject::connect(*object, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &on_change, &heard);
    AppBuiltinCommands& commands = scene.app.get_builtin_commands();
    commands.clear_calls();
    // Only the address of row is used, as an identity for the issuer; its value plays no part.
    int row = 0;
    {
        CoreLogCapture log;  // 3 texts do not fit tree.x
        // The list fits rock.pos but not tree.x, so the call is refused as a whole. It still takes
        // the first place in the transcript, which is why the accepted call is calls[1] below.
        EXPECT_FALSE(commands.set_value(list({"project://a/rock.pos", "project://a/tree.x"}), list({"1", "2", "3"}), &row));
    }
    // Starts the count again, so that the two events checked next belong to the accepted call.
    heard.clear();
    ASSERT_TRUE(commands.set_value(list({"project://a/rock.pos[2]", "project://a/tree.x"}), list({"4", "5"}), &row));
    ASSERT_EQ(heard.size(), 2u);
    // The event names the attribute without an index: a write to pos[2] is heard as rock.pos.
    EXPECT_EQ(heard[0].attr, "project://a/rock.pos");
    EXPECT_EQ(heard[1].attr, "project://a/tree.x");
    for (const Heard& h : heard) EXPECT_EQ(h.requester, &row);
    const auto calls = commands.get_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].name, CoreString("SetValue"));
    // The argument text is the paths with a space between them, then the texts in one pair of
    // brackets.
    EXPECT_EQ(calls[1].arguments, CoreString("project://a/rock.pos[2] project://a/tree.x [4 5]"));
    EXPECT_EQ(calls[1].data, &row);
    EXPECT_TRUE(calls[1].done);
    // The listener writes into a local vector that is destroyed before the scene. Disconnecting
    // first keeps a later event from reaching a vector that is gone.
    for (OfObject* object : scene.objects)
        EventObject::disconnect(*object, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &on_change, &heard);
}

// Three calls at batch depths zero, one and two. Each record must hold the batches open when its
// call was made, not those open when the transcript is read, by which time both are closed.
TEST(SetValueArray, TheTranscriptKeepsPathsTextsAndTheOpenBatches)
{
    Scene scene;
    AppBuiltinCommands& commands = scene.app.get_builtin_commands();
    OfCommandManager& manager = scene.app.get_command_manager();
    commands.clear_calls();
    // This form takes one text instead of a list, and the transcript keeps it as a list of one.
    ASSERT_TRUE(commands.set_value(list({"project://a/rock.x"}), CoreString("2"), nullptr));
    manager.begin_batch("SetValueWithCare");
    // One text for two indexed paths is accepted in this form, whereas a list holding one text for
    // two indexed paths is refused, as the test of the counts shows.
    ASSERT_TRUE(commands.set_value(list({"project://a/rock.pos[0]", "project://a/tree.pos[0]"}), CoreString("1"), nullptr));
    manager.begin_batch("ResetAttrs");
    ASSERT_TRUE(commands.set_value(list({"project://a/tree.pos"}), list({"4", "5", "6"}), nullptr));
    // Two ends match the two begins. The undo below comes after both, when the outer batch is
    // complete.
    manager.end_batch();
    manager.end_batch();
    const auto calls = commands.get_calls();
    ASSERT_EQ(calls.size(), 3u);
    // Copies into a std::vector, which gives the comparisons below an == and a readable print on
    // failure.
    auto strings = [](const CoreVector<CoreString>& v) { return std::vector<CoreString>(v.begin(), v.end()); };
    EXPECT_TRUE(calls[0].batches.is_empty());
    EXPECT_EQ(strings(calls[0].paths), (std::vector<CoreString>{"project://a/rock.x"}));
    EXPECT_EQ(strings(calls[0].texts), (std::vector<CoreString>{"2"}));
    EXPECT_EQ(strings(calls[1].batches), (std::vector<CoreString>{"SetValueWithCare"}));
    EXPECT_EQ(strings(calls[1].paths), (std::vector<CoreString>{"project://a/rock.pos[0]", "project://a/tree.pos[0]"}));
    // Open batches are listed from the outermost to the innermost.
    EXPECT_EQ(strings(calls[2].batches), (std::vector<CoreString>{"SetValueWithCare", "ResetAttrs"}));
    EXPECT_EQ(strings(calls[2].texts), (std::vector<CoreString>{"4", "5", "6"}));
    // Both batched calls undo as one step.
    EXPECT_EQ(scene.values(), "rock x=2 pos=1,0,0 tags=, label=|tree x=0 pos=4,5,6 tags=, label=");
    // tree.pos[0] was written twice inside the batch, first 1 and then 4, and must return to 0.
    // rock.x keeps its 2, since that call was made before the batch was opened.
    manager.undo();
    EXPECT_EQ(scene.values(), "rock x=2 pos=0,0,0 tags=, label=|tree x=0 pos=0,0,0 tags=, label=");
}

} // namespace

// A link drawn onto an array of references replaces what it holds (SetValue's list,
// whatever its count) or fills an empty one (AddValue); each undoes to what was held.
TEST(SetValueArray, AnArrayOfReferencesTakesAListOfAnyCountOrAddedValues)
{
    // "held" is what the array contains before the call, "add" picks add_value over set_value, and
    // "after" is the expected content whether the call is accepted or refused.
    struct Case {
        const char* label;
        std::vector<const char*> held;
        bool add;
        std::vector<const char*> texts;
        bool accepted;
        const char* after;
    };
    const std::vector<Case> cases = {
        {"fewer texts than values", {"a", "b"}, false, {"c"}, true, "c"},
        {"more texts than values", {"a"}, false, {"c", "a"}, true, "c,a"},
        {"into an empty array", {}, false, {"b"}, true, "b"},
        {"added to an empty array", {}, true, {"a"}, true, "a"},
        {"added after held values", {"a"}, true, {"b", "c"}, true, "a,b,c"},
        // The holder itself would close a loop: the count goes back with the values.
        {"a value refused by the framework", {"a", "b"}, false, {"h"}, false, "a,b"},
        {"an added value that would close a loop", {"a"}, true, {"b", "h"}, false, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AppObject app;
        OfObjectFactory& factory = app.get_factory();
        ASSERT_TRUE(factory.get_classes().add_from_cid("class \"Holder\" { reference[] \"refs\" }"));
        for (const char* name : {"a", "b", "c"}) factory.add_object(name, "Holder");
        // The holder is an object of the same class as the ones it refers to, so its own path can
        // be given as a value; that is what the two loop cases do.
        OfAttr& refs = *factory.add_object("h", "Holder")->get_attribute("refs");
        // The starting references are added on the attribute directly and not by a command, so the
        // history is empty and is_undoable below tells whether the tested call left a step.
        for (const char* name : c.held) refs.add_object(factory.object_exists(CoreString("project://") + name));
        // Captures refs by reference and reads it anew at each call, so the same lambda serves
        // before the call, after it, and after undo and redo. An empty reference prints as "-",
        // apart from a missing one.
        auto names = [&] {
            std::string out;
            for (unsigned int i = 0; i < refs.get_value_count(); ++i) {
                if (i) out += ",";
                out += refs.get_object(i) ? refs.get_object(i)->get_name().get_data() : "-";
            }
            return out;
        };
        const std::string before = names();
        CoreVector<CoreString> texts;
        for (const char* name : c.texts) texts.add(CoreString("project://") + name);
        CoreLogCapture log;
        AppBuiltinCommands& commands = app.get_builtin_commands();
        const CoreVector<CoreString> paths = list({"project://h.refs"});
        EXPECT_EQ(c.add ? commands.add_value(paths, texts, nullptr) : commands.set_value(paths, texts, nullptr),
                  c.accepted);
        // In the refused cases this checks the count as well as the values. Setting {h} over a,b
        // must not leave a single value, and adding b and h to a must not keep the b that was
        // acceptable alone.
        EXPECT_EQ(names(), c.after);
        OfCommandManager& manager = app.get_command_manager();
        ASSERT_EQ(manager.is_undoable(), c.accepted);
        // A refused call has left nothing to undo, so the rest applies to accepted calls only.
        if (!c.accepted) continue;
        manager.undo();
        // The undo restores the count too: after "c" replaced "a,b", two references have to be
        // there again.
        EXPECT_EQ(names(), before);
        manager.redo();
        EXPECT_EQ(names(), c.after);
    }
}

TEST(SetValueArray, EveryFiniteNumberIsTakenAsStrtodReadsItAndOnlyOverflowIsRefused)
{
    // Holds the text beside the double it must give. The literal stands for the same decimal
    // number, so both are expected to round to the same double.
    struct Case {
        const char* text;
        double value;
    };
    // Subnormals, and texts too small for any double (strtod gives zero), set
    // ERANGE while giving the nearest value.
    const std::vector<Case> taken = {
        {"1e-320", 1e-320},
        {"-4.9e-324", -4.9e-324},
        {"2.2250738585072009e-308", 2.2250738585072009e-308},
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
        {"2.5e-308", 2.5e-308},
        {"1.7976931348623157e308", 1.7976931348623157e308},
    };
    for (const Case& c : taken) {
        SCOPED_TRACE(c.text);
        Scene scene;
        CoreLogCapture log;
        ASSERT_TRUE(scene.app.get_builtin_commands().set_value(list({"project://a/rock.x"}), list({c.text}), nullptr));
        const double read = scene.objects[0]->get_attribute("x")->get_double();
        // Compared exactly, without a tolerance: a subnormal flushed to zero would pass a check by
        // closeness.
        EXPECT_EQ(read, c.value);
        // Needed for "-1e-400", because -0.0 equals 0.0 and the check above would not notice a
        // lost sign.
        EXPECT_EQ(std::signbit(read), std::signbit(c.value));
        EXPECT_TRUE(log.get_texts(1).empty());  // no error
    }
    // Two overflow, two are words strtod accepts but that are not finite, and the last is a
    // readable number followed by a character that does not belong to it. All give the same
    // message.
    for (const char* text : {"1e309", "-1e309", "nan", "inf", "1e-320x"}) {
        SCOPED_TRACE(text);
        Scene scene;
        CoreLogCapture log;
        EXPECT_FALSE(scene.app.get_builtin_commands().set_value(list({"project://a/rock.x"}), list({text}), nullptr));
        EXPECT_EQ(scene.values(), s_untouched);
        const auto entries = log.get_entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(std::string(entries[0].text.get_data()),
                  std::string("SetValue: the value '") + text + "' is refused by 'project://a/rock.x': it is not a number.\n");
    }
}
