// The font table is built once, whichever threads measure first.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "qd_gui/core/gui_font.h"

TEST(GuiFontThreads, EightThreadsMeasureDuringFirstUse)
{
    // Each thread's first call reaches the table: they all get the one
    // table, built from the whole of FLTK's font list, and the same face.
    constexpr int thread_count = 8;
    std::atomic<int> ready{0};
    std::vector<int> widths(thread_count, -1);
    std::vector<const GuiFontImpl*> tables(thread_count, nullptr);
    std::vector<std::string> faces(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < thread_count) std::this_thread::yield();
            const GuiFont font;
            int w = 0, h = 0;
            for (int i = 0; i < 20; ++i) font.get_text_size("Measured label", w, h);
            widths[size_t(t)] = w;
            tables[size_t(t)] = GuiFont::get_impl();
            faces[size_t(t)] = font.get_font_name().get_data();
        });
    }
    for (std::thread& t : threads) t.join();
    for (int t = 1; t < thread_count; ++t) {
        EXPECT_EQ(widths[size_t(t)], widths[0]);
        EXPECT_EQ(tables[size_t(t)], tables[0]);
        EXPECT_EQ(faces[size_t(t)], faces[0]);
    }
    EXPECT_GT(widths[0], 0);
    ASSERT_NE(tables[0], nullptr);
    EXPECT_FALSE(faces[0].empty());
    // FLTK's list, asked again now that the table is built: the table holds
    // each of its faces once.
    const int fltk_faces = Fl::set_fonts(nullptr);
    EXPECT_GT(fltk_faces, 0);
    EXPECT_EQ(tables[0]->get_face_count(), unsigned(fltk_faces));
}
