/*
 * Queues 256 distinct scripted answers in one test application and lets eight threads take them
 * through message_box at the same time. The answers are then sorted and compared with 0 to 255, so
 * one lost or handed out twice breaks the equality.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "qd_appcore/testing/app_test_app.h"

TEST(AppTestAppThreads, ScriptedAnswersGoOnceEachToWorkersAskingAtOnce)
{
    constexpr int s_workers = 8;
    constexpr int s_questions = 32;
    AppTestApp app;
    for (int i = 0; i < s_workers * s_questions; ++i) app.push_message_box_answer(AppDialog(i));

    std::vector<std::vector<int>> answers(s_workers);
    std::vector<std::thread> threads;
    for (int w = 0; w < s_workers; ++w) {
        threads.emplace_back([&app, &answers, w] {
            for (int i = 0; i < s_questions; ++i) {
                // Each worker appends to its own inner vector, and the outer one got its full size
                // before the threads started, so collecting needs no lock.
                answers[w].push_back(
                    app.message_box("m", "t", AppDialog::yes(), AppDialog::STYLE_YES_NO).get_value());
            }
        });
    }
    for (std::thread& t : threads) t.join();

    std::vector<int> all;
    for (const std::vector<int>& list : answers) all.insert(all.end(), list.begin(), list.end());
    // Which worker gets which answer depends on scheduling; only the sorted union is predictable.
    std::sort(all.begin(), all.end());
    std::vector<int> expected(s_workers * s_questions);
    for (int i = 0; i < s_workers * s_questions; ++i) expected[i] = i;
    EXPECT_EQ(all, expected);
    EXPECT_EQ(app.get_message_box_calls().size(), static_cast<size_t>(s_workers * s_questions));
    // The script is used up: the default answer follows.
    EXPECT_EQ(app.message_box("m", "t", AppDialog::yes(), AppDialog::STYLE_YES_NO), AppDialog::yes());
}
