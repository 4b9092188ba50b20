// The font table is built once, whichever threads measure first.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "qd_gui/core/gui_font.h"

TEST(GuiFontThreads, EightThreadsMeasureDuringFirstUse)
{
    constexpr int thread_count = 8;
    std::atomic<int> ready{0};
    std::vector<int> widths(thread_count, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < thread_count) std::this_thread::yield();
            const GuiFont font;
            int w = 0, h = 0;
            for (int i = 0; i < 20; ++i) font.get_text_size("Measured label", w, h);
            widths[size_t(t)] = w;
        });
    }
    for (std::thread& t : threads) t.join();
    for (int t = 1; t < thread_count; ++t) EXPECT_EQ(widths[size_t(t)], widths[0]);
    EXPECT_GT(widths[0], 0);
    EXPECT_EQ(GuiFont::get_impl(), GuiFont::get_impl());
}
