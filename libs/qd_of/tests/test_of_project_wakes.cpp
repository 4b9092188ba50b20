// The end of a project load: the same text loaded into a factory nobody
// listens to and into one whose batch of wakes is heard (which keeps the
// load from waking its objects alone) leaves the same objects behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_of/tests/of_context_test_access.h"
#include "qd_of/tests/of_project_item_classes.h"
#include "qd_text_parser/parser_file.h"

namespace {

void declare_classes(OfObjectFactory& factory)
{
    OfClass* item = declare_project_items(factory.get_classes());
    OfAttr* target =
        item->add_attribute("target", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    // Dirtiness of their own, so that what a referred object's wake hands on
    // to its referrers shows apart from what their own values leave.
    target->set_def_input_dirtiness(0x3);
    target->set_def_output_dirtiness(0x2);
    item->get_proto().get_attribute("size")->set_def_output_dirtiness(0x5);
}

void on_batch(OfObjectFactory&, const EventObject::EventInfo&, void* user) { ++*static_cast<int*>(user); }

// What a load's factory hears: nothing, the batch of wakes, or the
// announcement of each text read that changes a value (which the read then
// sends as a set does, instead of filing its record itself).
enum class Heard { NOTHING, BATCH, TEXT_SETS };

// A date the load gave (the clock's, not the file's) reads "now": two loads
// may run on either side of a second's turn.
std::string date_text(const uint64_t& date) { return date > 1000000u ? "now" : std::to_string(date); }
std::string with_dates_of_now(std::string text)
{
    for (const std::string word : {"#created ", "#modified "})
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
            const size_t digits = at + word.size();
            size_t end = digits;
            while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
            if (end - digits >= 7) text.replace(digits, end - digits, "now");
        }
    return text;
}

// What a loaded object holds: its dates, dirtiness and referenced objects,
// and per attribute its values, whether it is local, asleep or holds records.
std::vector<std::string> describe(const OfContext& root)
{
    std::vector<std::string> out;
    CoreVector<OfItem*> items;
    root.get_all_items(items, OfItem::empty_flags_mask);
    for (OfItem* item : items) {
        if (!item->is_object()) continue;
        OfObject& object = static_cast<OfObject&>(*item);
        std::string line = std::string(object.get_full_name().get_data()) +
                           " created " + date_text(object.get_creation_date()) +
                           " modified " + date_text(object.get_modified_date()) +
                           " dirtiness " + std::to_string(object.get_dirtiness()) + "/" +
                           std::to_string(object.get_dirtiness_flags()) +
                           " references " + std::to_string(object.get_referenced_objects().get_count());
        out.push_back(line);
        for (unsigned int a = 0; a < object.get_attribute_count(); ++a) {
            const OfAttr& attr = *object.get_attribute(a);
            std::string values;
            for (unsigned int i = 0; i < attr.get_value_count(); ++i) {
                if (attr.get_type() == OfAttr::TYPE_STRING) values += std::string(" ") + attr.get_string(i).get_data();
                else if (attr.get_type() == OfAttr::TYPE_REFERENCE)
                    values += std::string(" ") + (attr.get_object(i) ? attr.get_object(i)->get_name().get_data() : "-");
                else values += " " + std::to_string(attr.get_double(i));
            }
            out.push_back("  " + std::string(attr.get_name().get_data()) + values + (attr.is_local() ? " local" : "") +
                          (attr.is_asleep() ? " asleep" : "") +
                          (attr.get_event_infos().is_empty() ? "" : " records"));
        }
    }
    return out;
}

struct Load {
    OfTestApp app;
    int batches = 0;
    std::vector<std::string> state;
    std::string saved;
};

// What a load walked: the links of its held sends' walks, and the
// attributes of the subgraphs its sends built.
struct Walked {
    unsigned long long steps = 0, nodes = 0;
};

void load(Load& into, const std::string& path, const Heard& heard, const CoreTempFolder& folder,
          Walked* walked = nullptr)
{
    OfObjectFactory& factory = into.app.get_factory();
    declare_classes(factory);
    const char* const heard_name = heard == Heard::BATCH ? "EVT_ID_OF_ATTR_CHANGE_BATCH_BEGIN"
                                                         : "EVT_ID_OF_OBJECT_ATTR_VALIDATOR_SET_VALUE";
    if (heard != Heard::NOTHING) EventObject::connect(factory, heard_name, &on_batch, &into.batches);
    ParserFile file;
    ASSERT_TRUE(file.read(path.c_str(), CoreString(), nullptr));
    OfSerialOptions options(into.app, OfSerialOptions::MODE_DEFAULT);
    unsigned int objects = 0;
    unsigned int contexts = 0;
    const unsigned long long steps = OfContextTestAccess::referrer_steps();
    const unsigned long long nodes = OfAttr::get_subgraph_nodes_built();
    ASSERT_TRUE(factory.load_project(file, options, objects, contexts, nullptr));
    if (walked) *walked = {OfContextTestAccess::referrer_steps() - steps, OfAttr::get_subgraph_nodes_built() - nodes};
    if (heard != Heard::NOTHING) EventObject::disconnect(factory, heard_name, &on_batch, &into.batches);
    into.state = describe(factory.get_root());
    const std::string saved =
        folder.get_file(heard == Heard::NOTHING ? "quiet.project" : heard == Heard::BATCH ? "heard.project" : "texts.project");
    ASSERT_TRUE(factory.save_project(saved.c_str()));
    into.saved = with_dates_of_now(read_file(saved));
}

// Loads the file quietly, with its batch of wakes heard and with its texts'
// announcements heard, which must all end the same; the quiet load's objects
// in order.
std::vector<std::string> expect_quiet_as_heard(const std::string& path, const CoreTempFolder& folder,
                                               int* text_sets = nullptr, const int& runs = 1, Walked* walked = nullptr)
{
    Load quiet;
    Load heard;
    Load texts;
    load(quiet, path, Heard::NOTHING, folder, walked);
    load(heard, path, Heard::BATCH, folder);
    load(texts, path, Heard::TEXT_SETS, folder);
    // One batch of wakes a run of the read (-1: not counted).
    if (runs >= 0) {
        EXPECT_EQ(heard.batches, runs);
    }
    EXPECT_EQ(quiet.state, heard.state);
    EXPECT_EQ(quiet.saved, heard.saved);
    EXPECT_EQ(quiet.state, texts.state);
    EXPECT_EQ(quiet.saved, texts.saved);
    if (text_sets) *text_sets = texts.batches;
    return quiet.state;
}

const char* const s_header = "#Kelvaran_Serial_Version 1.2\n#Kelvaran_Orvanta_Version 4.0\n"
                             "#Kelvaran_Orvanta_Project_Version 0.94\n";

TEST(OfProjectWakes, AQuietLoadEndsAsAHeardOne)
{
    struct Case {
        const char* what;
        const char* objects;
    };
    const Case cases[] = {
        {"plain values, a clamped one and a changed text",
         "  Item {\n    name \"a\"\n    #created 100\n    #modified 200\n    size 1.5\n    count 42\n"
         "    label \"x\"\n    pos 4.0 5.0\n  }\n"
         "  Item {\n    name \"b\"\n    #created 300\n    #modified 400\n    pos 1.0\n  }\n"},
        {"an object read without values beside one with",
         "  Item {\n    name \"a\"\n    #created 100\n    #modified 200\n  }\n"
         "  Item {\n    name \"b\"\n    #created 300\n    #modified 400\n    count 3\n  }\n"},
        {"a reference to an object of the same load",
         "  Item {\n    name \"a\"\n    #created 100\n    #modified 200\n    target \"b\"\n  }\n"
         "  Item {\n    name \"b\"\n    #created 300\n    #modified 400\n    size 2.0\n  }\n"},
        {"a chain of references, each object's to the next",
         "  Item {\n    name \"a\"\n    #created 100\n    #modified 200\n    target \"b\"\n  }\n"
         "  Item {\n    name \"b\"\n    #created 300\n    #modified 400\n    target \"c\"\n  }\n"
         "  Item {\n    name \"c\"\n    #created 500\n    #modified 600\n    target \"d\"\n    size 2.0\n  }\n"
         "  Item {\n    name \"d\"\n    #created 700\n    #modified 800\n  }\n"},
        {"every object referring to the first, read before them",
         "  Item {\n    name \"a\"\n    #created 100\n    #modified 200\n    size 1.0\n  }\n"
         "  Item {\n    name \"b\"\n    #created 300\n    #modified 400\n    target \"a\"\n  }\n"
         "  Item {\n    name \"c\"\n    #created 500\n    #modified 600\n    target \"a\"\n    count 2\n  }\n"
         "  Item {\n    name \"d\"\n    #created 700\n    #modified 800\n    target \"b\"\n  }\n"},
        {"custom attributes on the object the others refer to (their values reach the referrers when it wakes)",
         "  Item {\n    name \"a\"\n    #created 100\n    #modified 200\n    size 1.0\n"
         "    custom_attributes {\n      attribute_group \"extra\" {\n        double \"d0\" { value 0.5 }\n"
         "        string \"s0\" { value \"t\" }\n      }\n    }\n  }\n"
         "  Item {\n    name \"b\"\n    #created 300\n    #modified 400\n    target \"a\"\n  }\n"
         "  Item {\n    name \"c\"\n    #created 500\n    #modified 600\n    target \"a\"\n  }\n"},
        {"references back and forth along the load",
         "  Item {\n    name \"a\"\n    #created 100\n    #modified 200\n    target \"c\"\n  }\n"
         "  Item {\n    name \"b\"\n    #created 300\n    #modified 400\n    target \"a\"\n  }\n"
         "  Item {\n    name \"c\"\n    #created 500\n    #modified 600\n  }\n"
         "  Item {\n    name \"d\"\n    #created 700\n    #modified 800\n    target \"b\"\n    label \"y\"\n  }\n"},
        {"texts: changed, empty, and on an object whose numbers are read beside them",
         "  Item {\n    name \"a\"\n    #created 100\n    #modified 200\n    label \"shot 1\"\n  }\n"
         "  Item {\n    name \"b\"\n    #created 300\n    #modified 400\n    label \"\"\n  }\n"
         "  Item {\n    name \"c\"\n    #created 500\n    #modified 600\n    size 2.0\n    label \"z\"\n"
         "    count 5\n  }\n"},
        {"an entry no attribute reads",
         "  Item {\n    name \"a\"\n    #created 100\n    #modified 200\n    extra 7\n  }\n"
         "  Item {\n    name \"b\"\n    #created 300\n    #modified 400\n    size 3.0\n  }\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CoreTempFolder folder;
        const std::string path = folder.get_file("read.project");
        write_file(path, std::string(s_header) + "Context \"c\" {\n" + c.objects + "}\n");
        int text_sets = 0;
        const std::vector<std::string> state = expect_quiet_as_heard(path, folder, &text_sets);
        // A load that reads a text other than the class's was heard reading
        // it, or its announced load compared nothing.
        const std::string objects = c.objects;
        bool reads_text = false;
        for (size_t at = objects.find("label \""); at != std::string::npos; at = objects.find("label \"", at + 1))
            reads_text |= objects[at + 7] != '"';
        if (reads_text) {
            EXPECT_GT(text_sets, 0);
        }
        // The dates read stay.
        ASSERT_FALSE(state.empty());
        EXPECT_NE(state[0].find(" created 100 modified 200 "), std::string::npos) << state[0];
    }
    // A context of 2,600 objects, read in three runs, whose references run
    // along it, back along it, or both ways across the runs' bounds.
    for (const int shape : {0, 1, 2}) {
        SCOPED_TRACE("a large context, references of shape " + std::to_string(shape));
        constexpr int s_count = 2600;
        std::string objects;
        for (int i = 0; i < s_count; ++i) {
            objects += "  Item {\n    name \"o" + std::to_string(i) + "\"\n    #created 100\n    #modified 200\n";
            const int target = shape == 0 ? i + 1 : shape == 1 ? i - 1 : i % 3 == 0 ? i + 1100 : i - 700;
            if (target >= 0 && target < s_count) objects += "    target \"o" + std::to_string(target) + "\"\n";
            if (i % 5 == 0) objects += "    size 2.0\n";
            objects += "  }\n";
        }
        CoreTempFolder folder;
        const std::string path = folder.get_file("read.project");
        write_file(path, std::string(s_header) + "Context \"c\" {\n" + objects + "}\n");
        expect_quiet_as_heard(path, folder, nullptr, 3);
    }
}

TEST(OfProjectWakes, ASavedProjectWithCustomAttributesLoadsQuietlyAsHeard)
{
    // Written by a save: custom attributes, values set on some objects and
    // not on others.
    CoreTempFolder folder;
    const std::string path = folder.get_file("source.project");
    {
        OfTestApp source;
        declare_classes(source.get_factory());
        OfContext* context = source.get_factory().get_root().add_context("c", nullptr);
        ASSERT_TRUE(context);
        for (int i = 0; i < 4; ++i) {
            OfObject* object = context->add_object(CoreString("o") + i, "Item", 0, 0);
            ASSERT_TRUE(object);
            if (i % 2) continue;
            object->get_attribute("size")->set_double(i + 0.5, 0, nullptr);
            OfAttr* gain = object->add_attribute("gain", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE,
                                                 OfAttr::VISUAL_HINT_DEFAULT, "");
            ASSERT_TRUE(gain);
            gain->set_double(0.25 * i, 0, nullptr);
        }
        ASSERT_TRUE(source.get_factory().save_project(path.c_str()));
    }
    ASSERT_NE(read_file(path).find("custom_attributes"), std::string::npos);
    expect_quiet_as_heard(path, folder);
}

std::string same_object_of_next_context(const int& c, const int& o, const int& m)
{
    return c + 1 < m ? "project://k" + std::to_string(c + 1) + "/o" + std::to_string(o) : std::string();
}
std::string same_object_of_context_before(const int& c, const int& o)
{
    return "project://k" + std::to_string(c - 1) + "/o" + std::to_string(o);
}

// Chains of references and of instances across many small contexts, read
// one context after another: the quiet load ends as the heard one, its walks
// of the referrers and of the instances follow each link a few times, and
// its sends build no subgraph again for every context read after them.
TEST(OfProjectWakes, ChainsAcrossContextsLoadQuietlyAsHeardInLinearWalks)
{
    struct Case {
        const char* what;
        int contexts, objects;
        // The object a context's object refers to ("" none), and the one it
        // is an instance of ("" none).
        std::string (*target)(const int& context, const int& object, const int& contexts);
        std::string (*source)(const int& context, const int& object, const int& contexts);
        // A file referenced by a context of its own halfway along the chain.
        bool referenced = false;
    };
    const auto none = [](const int&, const int&, const int&) { return std::string(); };
    const auto next = &same_object_of_next_context;
    const Case cases[] = {
        {"each object refers to the same object of the next context", 200, 5, next, none},
        {"each object refers to the same object of the context before", 200, 5,
         [](const int& c, const int& o, const int&) {
             return c > 0 ? "project://k" + std::to_string(c - 1) + "/o" + std::to_string(o) : std::string();
         },
         none},
        {"forward and back by turns, into a large context read in runs", 4, 700,
         [](const int& c, const int& o, const int& m) {
             const int to = o % 2 ? c + 1 : c - 1;
             return to >= 0 && to < m ? "project://k" + std::to_string(to) + "/o" + std::to_string(o * 3 % 700)
                                      : std::string();
         },
         none},
        {"forward, with every fifth context's objects instances of the context before's", 60, 5,
         [](const int& c, const int& o, const int& m) {
             return c + 1 < m && (c + 1) % 5 != 0 ? "project://k" + std::to_string(c + 1) + "/o" + std::to_string(o)
                                                  : std::string();
         },
         [](const int& c, const int& o, const int&) {
             return c % 5 == 0 && c > 0 && o % 2 == 0 ? "project://k" + std::to_string(c - 1) + "/o" + std::to_string(o)
                                                      : std::string();
         }},
        {"forward, with a referenced file read between the contexts", 40, 5, next, none, true},
        {"every other object an instance of the same object of the context before, in every context", 200, 6, none,
         [](const int& c, const int& o, const int&) {
             return c > 0 && o % 2 == 0 ? same_object_of_context_before(c, o) : std::string();
         }},
        {"both: every third object an instance of the context before's, the others referring to the next context's",
         150, 6,
         [](const int& c, const int& o, const int& m) {
             return o % 3 ? same_object_of_next_context(c, o, m) : std::string();
         },
         [](const int& c, const int& o, const int&) {
             return c > 0 && o % 3 == 0 ? same_object_of_context_before(c, o) : std::string();
         }},
        {"instances of the next context's objects, each read before its source", 150, 6, none,
         [](const int& c, const int& o, const int& m) {
             return c + 1 < m && o % 2 == 1 ? same_object_of_next_context(c, o, m) : std::string();
         }},
        {"chains of instances along large contexts read in runs, and from context to context", 3, 2100, none,
         [](const int& c, const int& o, const int&) {
             if (o % 4 != 0) return "project://k" + std::to_string(c) + "/o" + std::to_string(o - 1);
             return c > 0 ? same_object_of_context_before(c, o + 3) : std::string();
         }},
        {"instances of instances within each context and across, some referring to the next context's", 120, 6,
         [](const int& c, const int& o, const int& m) {
             return o == 5 ? same_object_of_next_context(c, o, m) : std::string();
         },
         [](const int& c, const int& o, const int&) {
             if (o == 1 || o == 2) return "project://k" + std::to_string(c) + "/o" + std::to_string(o - 1);
             return c > 0 && o == 0 ? same_object_of_context_before(c, 2) : std::string();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CoreTempFolder folder;
        std::string text = s_header;
        for (int k = 0; k < c.contexts; ++k) {
            if (c.referenced && k == c.contexts / 2) {
                const std::string referenced = folder.get_file("referenced.project");
                write_file(referenced, std::string(s_header) + "Item { name \"x\" #created 100 #modified 200 size 3.0 }\n"
                                                               "Item { name \"y\" #created 100 #modified 200 target \"x\" }\n");
                text += "Reference \"r\" { options { filename \"" + referenced + "\" } }\n";
            }
            text += "Context \"k" + std::to_string(k) + "\" {\n";
            for (int o = 0; o < c.objects; ++o) {
                text += "  Item { name \"o" + std::to_string(o) + "\" #created 100 #modified 200";
                if (const std::string source = c.source(k, o, c.contexts); !source.empty())
                    text += " source \"" + source + "\"";
                if (const std::string target = c.target(k, o, c.contexts); !target.empty())
                    text += " target \"" + target + "\"";
                if ((o + k) % 3 == 0) text += " size 2.0";
                if ((o + k) % 4 == 1) text += " count " + std::to_string(k);
                text += " }\n";
            }
            text += "}\n";
        }
        const std::string path = folder.get_file("read.project");
        write_file(path, text);
        Walked walked;
        // A referenced file's read wakes in batches of its own, a large
        // context in one a run.
        const std::vector<std::string> state =
            expect_quiet_as_heard(path, folder, nullptr, c.referenced || c.objects >= 2048 ? -1 : c.contexts, &walked);
        const unsigned long long objects = static_cast<unsigned long long>(c.contexts) * c.objects;
        EXPECT_LE(walked.steps, 6 * objects);
        EXPECT_LE(walked.nodes, 20 * objects);
        if (c.referenced) {
            bool read = false;
            for (const std::string& line : state) read |= line.rfind("project://r/y ", 0) == 0;
            EXPECT_TRUE(read);
        }
    }
}

void on_batch_end(OfObjectFactory&, const EventObject::EventInfo&, void* user)
{
    *static_cast<int*>(user) = static_cast<int>(OfAttr::get_cached_subgraph_count());
}

// Chains of instances, each object an instance of the one before with a
// value of its own, in one context and one context an object: the wakes of
// the read walk each object's instances below it, and the graphs of those
// walks do not stay behind, neither after the read nor when its batch of
// wakes ends (a chain kept each object's graph of all those below it, its
// square in memory).
TEST(OfProjectWakes, AChainOfInstancesKeepsNoGraphsOfItsWakes)
{
    constexpr int s_length = 300;
    for (const bool contexts : {false, true}) {
        SCOPED_TRACE(contexts ? "one context an object" : "one context");
        std::string text = std::string(s_header) + (contexts ? "" : "Context \"k\" {\n");
        for (int i = 0; i < s_length; ++i) {
            const std::string name = contexts ? "o" : "o" + std::to_string(i);
            const std::string source =
                contexts ? "project://k" + std::to_string(i - 1) + "/o" : "project://k/o" + std::to_string(i - 1);
            if (contexts) text += "Context \"k" + std::to_string(i) + "\" {\n";
            text += "  Item { name \"" + name + "\"" + (i ? " source \"" + source + "\"" : std::string()) +
                    " size " + std::to_string(i % 7) + ".5 }\n";
            if (contexts) text += "}\n";
        }
        if (!contexts) text += "}\n";
        CoreTempFolder folder;
        const std::string path = folder.get_file("read.project");
        write_file(path, text);
        Load read;
        OfAttr::clear_subgraph_cache();
        int held_at_batch_end = -1;
        EventObject::connect(read.app.get_factory(), "EVT_ID_OF_ATTR_CHANGE_BATCH_END", &on_batch_end,
                             &held_at_batch_end);
        load(read, path, Heard::NOTHING, folder);
        EventObject::disconnect(read.app.get_factory(), "EVT_ID_OF_ATTR_CHANGE_BATCH_END", &on_batch_end,
                                &held_at_batch_end);
        EXPECT_EQ(OfAttr::get_cached_subgraph_count(), 0u);
        EXPECT_EQ(held_at_batch_end, 0);
        // The last object's value is its own, its chain of sources whole.
        const OfContext& root = read.app.get_factory().get_root();
        const auto object = [&](const int& i) {
            return root.object_exists(contexts ? ("k" + std::to_string(i) + "/o").c_str()
                                               : ("k/o" + std::to_string(i)).c_str());
        };
        const OfObject* last = object(s_length - 1);
        ASSERT_TRUE(last);
        EXPECT_EQ(last->get_attribute("size")->get_double(), (s_length - 1) % 7 + 0.5);
        int depth = 0;
        const OfObject* first = object(0);
        for (const OfObject* at = last; at && at != first; at = at->get_source()) ++depth;
        EXPECT_EQ(depth, s_length - 1);
    }
}

// Many small projects of instances and references drawn at random (a fixed
// seed), sources before or after their instances in the file, references
// forward and back: each loads quietly as it does heard.
TEST(OfProjectWakes, DrawnChainsOfInstancesAndReferencesLoadQuietlyAsHeard)
{
    unsigned int seed = 12345;
    const auto draw = [&seed](const int& n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<unsigned int>(n));
    };
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("project " + std::to_string(round));
        const int contexts = 5 + draw(40), objects = 3 + draw(6), count = contexts * objects;
        // An object's source comes before it in an order of the project's
        // objects (the file's, or a shuffled one: no ring), and what an object
        // refers to is no instance and comes after it in another (no loop,
        // nor a reference to an instance of its own).
        std::vector<int> order(count), refer_order(count), source(count, -1), target(count, -1);
        for (int i = 0; i < count; ++i) order[i] = refer_order[i] = i;
        for (int i = count - 1; i > 0; --i) std::swap(order[i], order[draw(i + 1)]);
        for (int i = count - 1; i > 0; --i) std::swap(refer_order[i], refer_order[draw(i + 1)]);
        const bool shuffled = round % 2 == 1;
        for (int i = 0; i < count; ++i) {
            if (draw(3) != 0) continue;
            const int j = draw(count);
            if (shuffled ? order[j] < order[i] : j < i) source[i] = j;
        }
        for (int i = 0; i < count; ++i) {
            if (draw(4) != 0) continue;
            const int t = draw(count);
            if (t != i && source[t] < 0 && refer_order[t] > refer_order[i]) target[i] = t;
        }
        const auto path = [&](const int& i) {
            return "project://k" + std::to_string(i / objects) + "/o" + std::to_string(i % objects);
        };
        std::string text = s_header;
        for (int i = 0; i < count; ++i) {
            if (i % objects == 0) text += "Context \"k" + std::to_string(i / objects) + "\" {\n";
            text += "  Item { name \"o" + std::to_string(i % objects) + "\" #created 100 #modified 200";
            if (source[i] >= 0) text += " source \"" + path(source[i]) + "\"";
            if (target[i] >= 0) text += " target \"" + path(target[i]) + "\"";
            if (draw(3) == 0) text += " size " + std::to_string(draw(9)) + ".5";
            if (draw(4) == 0) text += " count " + std::to_string(draw(50));
            if (draw(6) == 0) text += " label \"t" + std::to_string(draw(5)) + "\"";
            text += " }\n";
            if (i % objects == objects - 1) text += "}\n";
        }
        CoreTempFolder folder;
        const std::string file = folder.get_file("read.project");
        write_file(file, text);
        expect_quiet_as_heard(file, folder, nullptr, -1);
    }
}

} // namespace
