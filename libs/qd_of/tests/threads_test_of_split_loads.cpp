// A project whose text is parsed in pieces on helper threads loads as one
// parsed whole: the same scene, events, messages and saved text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_of/tests/of_project_item_classes.h"
#include "qd_text_parser/parser_split_read.h"

namespace {

// The same project text is loaded twice, once whole and once with up to four pieces allowed, and
// everything observable is compared. One helper builds the text, another loads it into a fresh
// application and gathers events, log messages, counts and the text saved again. The test runs
// both over valid and broken projects and also checks how many pieces were really used, so that a
// load that quietly stayed whole does not pass for a split one.
const char* const s_events[] = {"EVT_ID_OF_ADD_OBJECT", "EVT_ID_OF_OBJECT_ATTR_ADDED", "EVT_ID_OF_OBJECT_ATTR_CHANGE",
                                "EVT_ID_OF_DESERIALIZED_CONTEXT", "EVT_ID_OF_DESERIALIZED_CONTEXT_OBJECTS"};

// Notes the event name, followed by the full name of the object if the factory has one for the
// event. Comparing these lines therefore compares the order of events as well as their objects.
void on_event(OfObjectFactory& factory, const EventObject::EventInfo& info, void* user)
{
    std::string line = info.get_name().get_data();
    if (const OfObject* object = factory.get_last_event_object()) line += std::string(" ") + object->get_full_name().get_data();
    static_cast<std::vector<std::string>*>(user)->push_back(line);
}

// All that one load leaves to compare. The pieces count is the one field expected to differ
// between the two loads.
struct Load {
    bool loaded = false;
    unsigned int objects = 0;
    unsigned int contexts = 0;
    unsigned int pieces = 0;
    std::vector<std::string> events;
    std::vector<std::string> messages;
    std::string saved;
};

// Runs in its own application, so nothing from an earlier load can reach this one. Handlers and
// log capture are in place before the project is read.
Load load(CoreTempFolder& folder, const std::string& path, const unsigned int& pieces)
{
    Load out;
    OfTestApp app;
    declare_project_items(app.get_factory().get_classes());
    OfObjectFactory& factory = app.get_factory();
    CoreLogCapture capture(4);
    for (const char* name : s_events) EventObject::connect(factory, name, &on_event, &out.events);
    {
        // The inner block confines the split setting to this load; saving happens after it has
        // ended.
        const ParserSplitReadScope split(pieces, 64);
        OfSerialOptions options(app, OfSerialOptions::MODE_DEFAULT);
        out.loaded = factory.load_project(path.c_str(), options, out.objects, out.contexts, nullptr);
        out.pieces = ParserSplitReadScope::get_last_piece_count();
    }
    // The handlers hold the address of out.events, so they must be gone before out is returned.
    // Doing it here also keeps events of the save out of the list.
    for (const char* name : s_events) EventObject::disconnect(factory, name, &on_event, &out.events);
    // Copied before the save, so a message logged while saving is not taken for one of the load.
    for (const CoreLogCapture::Entry& entry : capture.get_entries())
        out.messages.push_back(std::to_string(entry.level) + " " + entry.text.get_data());
    const std::string saved = folder.get_file("saved.project");
    // A failed save leaves the text empty, which the test rejects for the whole load.
    if (factory.save_project(saved.c_str())) out.saved = read_file(saved);
    // The dates of what the file does not date are the load's own.
    for (const std::string key : {"#created ", "#modified "})
        for (size_t at = out.saved.find(key); at != std::string::npos; at = out.saved.find(key, at + 1)) {
            // The rest of the line after the key becomes T, so "#created 123" turns into "#created
            // T" and two loads made at different times still compare equal.
            const size_t end = out.saved.find('\n', at);
            out.saved.replace(at + key.size(), end - at - key.size(), "T");
        }
    return out;
}

// Contexts of items with custom attributes, each item referring to the first.
std::string project(const int& contexts, const std::string& last = std::string())
{
    std::string text = "#Kelvaran_Serial_Version 1.2\n#Kelvaran_Orvanta_Version 4.0\n#Kelvaran_Orvanta_Project_Version 0.94\n";
    for (int c = 0; c < contexts; ++c) {
        text += "Context \"c" + std::to_string(c) + "\" {\n";
        for (int i = 0; i < 4; ++i) {
            text += "    Item {\n        name \"o" + std::to_string(i) + "\"\n        size " + std::to_string(i * 0.25) +
                    "\n        label \"item " + std::to_string(i) + "\"\n        count " + std::to_string(i) + "\n";
            text += "        custom_attributes {\n            attribute_group \"extra\" {\n"
                    "                double \"d0\" { value " + std::to_string(c * 0.5) + " }\n"
                    "                string \"s0\" { value \"s" + std::to_string(i) + "\" }\n            }\n        }\n";
            text += "    }\n";
        }
        text += "}\n";
    }
    // The extra text comes after the complete contexts, so a fault in it is met at the end of the
    // file.
    return text + last;
}

} // namespace

TEST(OfSplitLoadsThreads, APieceParsedLoadIsTheWholeParsedLoad)
{
    // Here split tells whether more than one piece is expected when four are allowed, and warns
    // whether the load must log something.
    struct Case {
        const char* what;
        std::string text;
        bool loads;
        bool split;
        unsigned int objects;
        bool warns;
    };
    // 12 contexts of 4 items make 48 objects. The faulty last context still loads, with those 48
    // but not in pieces; the unclosed one is read in pieces, fails and counts 0. A single context
    // gives nothing to divide.
    const std::vector<Case> cases = {
        {"a valid file", project(12), true, true, 48, false},
        {"an error in the last context", project(12, "Context \"bad\" {\n    Item {\n        name = = \"x\"\n    }\n}\n"), true, false, 48, true},
        {"an unclosed last context", project(12, "Context \"open\" {\n    Item {\n        name \"x\"\n    }\n"), false, true, 0, true},
        {"one context", project(1), true, false, 4, false},
    };
    CoreTempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both loads read the same path, so a file name in a message cannot make the two differ.
        const std::string path = folder.get_file("read.project");
        write_file(path, c.text);
        const Load whole = load(folder, path, 1);
        const Load split = load(folder, path, 4);
        EXPECT_EQ(whole.pieces, 1u);
        EXPECT_EQ(split.pieces > 1, c.split);
        EXPECT_EQ(whole.loaded, c.loads);
        EXPECT_EQ(split.loaded, whole.loaded);
        EXPECT_EQ(split.objects, whole.objects);
        EXPECT_EQ(split.contexts, whole.contexts);
        EXPECT_EQ(split.events, whole.events);
        EXPECT_EQ(split.messages, whole.messages);
        EXPECT_EQ(split.saved, whole.saved);
        // What is compared is there to compare.
        EXPECT_FALSE(whole.saved.empty());
        // A load that fails may have no events; one that succeeds must have some.
        EXPECT_FALSE(whole.events.empty() && c.loads);
        EXPECT_EQ(whole.messages.empty(), !c.warns);
        EXPECT_EQ(whole.objects, c.objects);
    }
}
