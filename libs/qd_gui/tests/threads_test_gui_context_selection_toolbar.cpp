// Removals queued from worker threads while the GUI thread records,
// drains and applies history entries.
#include <thread>

#include "gui_context_toolbar_test_support.h"

namespace {

typedef GuiContextSelectionToolbarTestAccess A;

TEST_F(GuiContextToolbarTest, RemovalsFromWorkersWhileTheGuiThreadDrains)
{
    app().set_selection_history_size(50);
    GuiContextSelectionToolbar& t = toolbar("s1");
    // The workers queue removals of two objects only; the others stay.
    OfItem* gone[2] = {objects[0], objects[1]};
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&, w] {
            while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
            for (int i = 0; i < 2000; ++i) A::queue_removal(t, gone[(w + i) % 2]);
        });
    go.store(true, std::memory_order_release);
    for (int i = 0; i < 400; ++i) {
        t.selection_changed(list({objects[size_t(2 + i % 4)], objects[size_t(i % 2)]}));
        if (i % 3 == 0) t.set_previous_selection();
        t.widget_update();
    }
    for (std::thread& worker : workers) worker.join();
    // One more removal of each, after every entry: none may keep them.
    for (OfItem* item : gone) A::queue_removal(t, item);
    t.widget_update();
    for (const std::vector<OfItem*>& entry : A::history(t))
        for (OfItem* item : entry) EXPECT_TRUE(item != gone[0] && item != gone[1]);
    EXPECT_GE(t.get_current_selection_index(), 0);
}

}  // namespace
