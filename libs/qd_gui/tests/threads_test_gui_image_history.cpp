#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <random>
#include <string>
#include <vector>

#include "gui_image_history_test_support.h"

namespace {

using namespace gui_history_test;

// The application thread adds, comments, removes and reads items by index
// while the writer saves them; every event must come on the application
// thread and the writer must never read an item (run under TSan and ASan).
TEST_F(GuiImageHistoryAutosaveTest, TheApplicationThreadWorksOnItemsWhileTheWriterSaves)
{
    ThreadedEventLog log(history());
    history().set_max_history_size(6);
    history().set_history_cache_max_count(8);
    history().set_autosave(true);
    std::mt19937 random(166);
    unsigned read = 0;
    for (int step = 0; step < 240; ++step) {
        const unsigned count = history().get_item_count();
        switch (random() % 5) {
        case 0:
        case 1: add(0.01f * static_cast<float>(step), "shot", 64, 32); break;
        case 2:
            if (count > 0) {
                const unsigned id = history().get_item_by_index(random() % count)->id;
                history().set_item_comment(id, CoreString(("step " + std::to_string(step)).c_str()));
                history().save_images_changed();
            }
            break;
        case 3:
            if (count > 0) history().remove_image(history().get_item_by_index(random() % count)->id);
            break;
        default:
            for (unsigned i = 0; i < count; ++i) {
                const GuiImageHistoryItem* item = history().get_item_by_index(i);
                read += item->name.get_length() + item->comment.get_length() + item->image->get_width();
            }
            break;
        }
        // The writer's results come back while the application runs.
        if (step % 8 == 0) Fl::check();
    }
    ASSERT_TRUE(wait_saves_back());
    EXPECT_GT(read, 0u);
    EXPECT_EQ(log.off_thread, 0);
    EXPECT_GT(history().get_image_list_saved_count(), 0u);
    EXPECT_LE(history().get_image_list_saved_count(), 8u);
    for (const CoreString& path : history().get_saved_files()) EXPECT_TRUE(SysFilesystem::file_exists(path)) << path.get_data();
    // Pinned items never count: once all are back, the maximum holds again.
    unsigned removable = 0;
    for (unsigned i = 0; i < history().get_item_count(); ++i) removable += history().get_item_by_index(i)->auto_removable;
    EXPECT_LE(removable, 6u);
}

}  // namespace
