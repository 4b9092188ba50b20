#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qd_text_parser/parser_group.h"

// Entries of one read tree end up in trees that other threads read and
// destroy while the first tree is read into and destroyed: the memory the
// entries share must stay valid until the last of them is gone.
TEST(ParserTreesThreads, EntriesOfOneReadOutliveTheirTreeOnOtherThreads)
{
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "e" + std::to_string(i) + " " + std::to_string(i) + " \"s" + std::to_string(i) + "\" { x 1.5 }\n";
    for (int round = 0; round < 4; ++round) {
        auto source = std::make_unique<ParserGroup>("root");
        ASSERT_TRUE(source->set_text(text.c_str(), static_cast<unsigned int>(text.size()),
                                     default_parser_serial_version, nullptr));
        std::vector<std::unique_ptr<ParserGroup>> targets;
        for (int t = 0; t < 3; ++t) targets.push_back(std::make_unique<ParserGroup>("t"));
        for (unsigned int i = 0; source->get_all_entries().get_count() > 0; ++i)
            source->move_entry(0, *targets[i % 3]);

        std::vector<std::thread> threads;
        std::vector<double> sums(3, 0.0);
        for (int t = 0; t < 3; ++t) {
            threads.emplace_back([&, t] {
                ParserGroup& group = *targets[t];
                double sum = 0.0;
                for (ParserEntry* entry : group.get_all_entries())
                    sum += entry->get_int(0) + entry->get_string(1).get_length() +
                           entry->get_group(2)->get_entry("x")->get_double(0);
                sums[t] = sum;
                targets[t].reset();
            });
        }
        // Meanwhile the emptied source reads more into its own memory and goes.
        source->set_text("late 1", default_parser_serial_version, nullptr);
        source.reset();
        for (std::thread& thread : threads) thread.join();

        double expected = 0.0;
        for (int i = 0; i < 400; ++i) expected += i + ("s" + std::to_string(i)).size() + 1.5;
        EXPECT_DOUBLE_EQ(sums[0] + sums[1] + sums[2], expected);
    }
}
