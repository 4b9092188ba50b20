// A context of thousands of objects reads its attributes a run of objects at
// a time: the scene, the messages and the save of such a read are those of
// the same objects read in one run, wherever the runs fall among instances
// and their sources.
#include <gtest/gtest.h>
#include <pthread.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_of/tests/of_project_item_classes.h"
#include "qd_text_parser/parser_file.h"

namespace {

const char* const s_header = "#Kelvaran_Orvanta_Version 4.0\n#Kelvaran_Orvanta_Project_Version 0.94\n";

// A source with three custom attributes (a text, a whole number kept in
// 0..10, a double) and its instance, which declares them in another order,
// with a number outside the range, the double as a text, and one of its own,
// and refers to the source of another pair (the wake of that source reaches
// it, in another run for most pairs).
std::string source_entry(const int& pair)
{
    return "  Item { name \"s" + std::to_string(pair) +
           "\" #created 100 #modified 200 custom_attributes { string \"note\" { value \"s\" } "
           "long \"k\" { numeric_range yes 0 10 value 5 } double \"d\" { value 1.5 } } }\n";
}
std::string instance_entry(const int& pair, const int& referred)
{
    return "  Item { name \"i" + std::to_string(pair) + "\" #created 300 #modified 400 source \"project://c/s" +
           std::to_string(pair) + "\" target \"project://c/s" + std::to_string(referred) +
           "\" custom_attributes { long \"k\" { value 99 } string \"d\" { value \"x\" } string \"note\" { value \"i\" } "
           "long \"own\" { value 3 } } }\n";
}

// A context of count objects: the pairs' entries at their places, each on a
// line of its own, and plain objects between them, those between two of the
// pairs' entries on one line (one of them when small). A small context and a
// large one of the same pairs in the same order thus put the pairs' entries
// on the same lines.
std::string project_text(const int& count, const std::map<int, std::string>& entries, const bool& small)
{
    std::string text = std::string(s_header) + "Context \"c\" {\n  #created 5\n";
    std::string plain;
    const auto end_plain = [&]() {
        if (!plain.empty()) text += plain + "\n";
        plain.clear();
    };
    for (int i = 0; i < count; ++i) {
        if (const auto found = entries.find(i); found != entries.end()) {
            end_plain();
            text += found->second;
        } else if (!small || plain.empty()) {
            plain += " Item { name \"p" + std::to_string(i) + "\" #created 1 #modified 1 }";
        }
    }
    end_plain();
    return text + "}\n";
}

// A date the load gave (the clock's, the default context's) reads "now":
// two loads may fall on either side of a second's turn.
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

struct Read {
    std::string saved;
    std::vector<std::string> messages;
    std::vector<int32_t> numbers;  // each instance's "k"
};

// Loads the text into a fresh application and saves it again; the messages
// of the load at their levels.
Read load_and_save(const CoreTempFolder& folder, const std::string& text, const int& pairs)
{
    Read read;
    OfTestApp app;
    OfObjectFactory& factory = app.get_factory();
    declare_project_items(factory.get_classes());
    const std::string path = folder.get_file("read.project"), saved = folder.get_file("saved.project");
    write_file(path, text);
    ParserFile file;
    EXPECT_TRUE(file.read(path.c_str(), CoreString(), nullptr));
    OfSerialOptions options(app, OfSerialOptions::MODE_DEFAULT);
    unsigned int objects = 0, contexts = 0;
    {
        CoreLogCapture log;
        EXPECT_TRUE(factory.load_project(file, options, objects, contexts, nullptr));
        for (const CoreLogCapture::Entry& entry : log.get_entries())
            read.messages.push_back(std::to_string(entry.level) + " " + entry.text.get_data());
    }
    for (int pair = 0; pair < pairs; ++pair) {
        const OfObject* instance = factory.get_root().get_object(("c/i" + std::to_string(pair)).c_str());
        const OfAttr* number = instance ? instance->attribute_exists("k") : nullptr;
        read.numbers.push_back(number ? number->get_long() : -1);
    }
    EXPECT_TRUE(factory.save_project(saved.c_str()));
    read.saved = with_dates_of_now(read_file(saved));
    return read;
}

// The saved text without the plain objects' entries.
std::string without_plain(const std::string& saved)
{
    std::istringstream lines(saved);
    std::string out, block, line;
    bool in_block = false, plain = false;
    while (std::getline(lines, line)) {
        if (!in_block && line == "    Item {") {
            in_block = true;
            plain = false;
            block.clear();
        }
        if (!in_block) {
            out += line + "\n";
            continue;
        }
        block += line + "\n";
        plain |= line.rfind("        name \"p", 0) == 0;
        if (line == "    }") {
            in_block = false;
            if (!plain) out += block;
        }
    }
    return out;
}

TEST(OfProjectReadRuns, AContextReadInRunsReadsAsInOne)
{
    // Sizes about the runs' bounds: one run below 2,048 objects, runs of
    // about 1,024 from there on.
    for (const int count : {1023, 1024, 2047, 2048, 4096}) {
        SCOPED_TRACE(count);
        // Each pair an instance after its source or before it: at the ends of
        // the context, across the first bound of the runs and the second.
        std::vector<std::pair<int, int>> places = {{0, count - 1}, {count - 2, 1}};
        if (count >= 2047) places.insert(places.end(), {{1023, 1024}, {1025, 1022}});
        if (count >= 4096) places.insert(places.end(), {{2047, 2048}, {2049, 2046}});
        std::map<int, std::string> entries;
        for (int pair = 0; pair < static_cast<int>(places.size()); ++pair) {
            entries[places[pair].first] = source_entry(pair);
            entries[places[pair].second] = instance_entry(pair, (pair + 1) % static_cast<int>(places.size()));
        }
        // A chain of instances across the runs, whose ends follow sources
        // that never come and refer to objects of their own runs and others.
        if (count >= 4096) {
            const char* const customs = "\" custom_attributes { long \"k\" { value 19 } string \"k\" { value \"x\" } "
                                        "long \"own\" { value 3 } } }\n";
            const auto item = [&](const char* name, const char* source, const char* target) {
                return std::string("  Item { name \"") + name + "\" #created 500 #modified 600" +
                       (*target ? std::string(" target \"project://c/") + target + "\"" : std::string()) +
                       " source \"project://c/" + source + customs;
            };
            entries[76] = item("q76", "missing1", "");
            entries[99] = item("q99", "missing2", "q76");
            entries[888] = item("q888", "q99", "");
            entries[1965] = item("q1965", "q888", "q2053");
            entries[2053] = item("q2053", "missing3", "");
        }
        const int pairs = static_cast<int>(places.size());
        CoreTempFolder folder;
        const Read large = load_and_save(folder, project_text(count, entries, false), pairs);
        const Read small = load_and_save(folder, project_text(count, entries, true), pairs);
        EXPECT_EQ(without_plain(large.saved), without_plain(small.saved));
        // The dates read stay, whatever run's wakes reached the objects.
        EXPECT_EQ(large.saved.find("#modified now"), std::string::npos);
        EXPECT_EQ(large.messages, small.messages);
        // Each instance's number is held to its source's range, and what was
        // saved reads back to the same save.
        EXPECT_EQ(large.numbers, std::vector<int32_t>(pairs, 10));
        EXPECT_EQ(small.numbers, std::vector<int32_t>(pairs, 10));
        EXPECT_EQ(load_and_save(folder, large.saved, pairs).saved, large.saved);
        EXPECT_EQ(load_and_save(folder, small.saved, pairs).saved, small.saved);
    }
}

// Runs a call on a thread of a small stack: a read whose depth grows with
// the file overflows it long before the memory runs out.
template <class Call>
void on_small_stack(Call call)
{
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
    pthread_t thread;
    const auto run = [](void* arg) -> void* {
        (*static_cast<Call*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, &call), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

TEST(OfProjectReadRuns, AChainOfInstancesKeepsItsDatesWithoutRecursion)
{
    // Each object an instance of the one before it, across several runs,
    // and every tenth one's instance in another context: the dates read
    // stay on all of them, through the reactions and wakes of their sources.
    const int count = 8000;
    std::string text = std::string(s_header) + "Context \"c\" {\n  Item { name \"o0\" #created 1 #modified 2 size 1 }\n";
    for (int i = 1; i < count; ++i)
        text += "  Item { name \"o" + std::to_string(i) + "\" #created 3 #modified " + std::to_string(1000 + i) +
                " source \"project://c/o" + std::to_string(i - 1) + "\"" +
                (i % 1000 == 0 ? " size " + std::to_string(i) : std::string()) + " }\n";
    text += "}\nContext \"d\" {\n";
    for (int i = 0; i < count; i += 10)
        text += "  Item { name \"x" + std::to_string(i) + "\" #created 4 #modified 5 source \"project://c/o" +
                std::to_string(i) + "\" }\n";
    text += "}\n";
    CoreTempFolder folder;
    OfTestApp app;
    OfObjectFactory& factory = app.get_factory();
    declare_project_items(factory.get_classes());
    const std::string path = folder.get_file("chain.project");
    write_file(path, text);
    ParserFile file;
    ASSERT_TRUE(file.read(path.c_str(), CoreString(), nullptr));
    OfSerialOptions options(app, OfSerialOptions::MODE_DEFAULT);
    unsigned int objects = 0, contexts = 0;
    bool loaded = false;
    std::vector<std::string> messages;
    on_small_stack([&]() {
        CoreLogCapture log;
        loaded = factory.load_project(file, options, objects, contexts, nullptr);
        for (const CoreLogCapture::Entry& entry : log.get_entries()) messages.push_back(entry.text.get_data());
    });
    ASSERT_TRUE(loaded);
    EXPECT_EQ(messages, std::vector<std::string>());
    int wrong = 0;
    for (int i = 0; i < count; ++i) {
        const OfObject* object = factory.get_root().get_object(("c/o" + std::to_string(i)).c_str());
        ASSERT_NE(object, nullptr) << i;
        wrong += object->get_modified_date() != (i ? 1000u + i : 2u);
        if (i % 10 == 0) {
            const OfObject* other = factory.get_root().get_object(("d/x" + std::to_string(i)).c_str());
            ASSERT_NE(other, nullptr) << i;
            wrong += other->get_source() != object || other->get_modified_date() != 5u;
        }
    }
    EXPECT_EQ(wrong, 0);
    // What was saved reads back to the same save, the dates read kept.
    const std::string saved = folder.get_file("saved.project");
    ASSERT_TRUE(factory.save_project(saved.c_str()));
    const Read again = load_and_save(folder, read_file(saved), 0);
    EXPECT_EQ(again.saved, with_dates_of_now(read_file(saved)));
    EXPECT_NE(again.saved.find("#modified 8999\n"), std::string::npos);
    EXPECT_EQ(again.saved.find("#modified now"), std::string::npos);
}

} // namespace
