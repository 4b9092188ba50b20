// Removal events raised on worker threads while the GUI thread drains the
// hosts' queues and destroys one of them.
#include <atomic>
#include <thread>

#include "gui_viewport_test_support.h"

namespace {

typedef GuiViewportWidgetTestAccess A;

class GuiViewportThreadsTest : public GuiViewportTestBase {
public:
    bool deletions() { return pump_deletions(); }
};

TEST_F(GuiViewportThreadsTest, RemovalsFromWorkersWhileTheGuiThreadDrainsAndAHostGoes)
{
    GuiViewportWidget* kept = new GuiViewportWidget(*window, 0, 0, 300, 200, local(), false);
    GuiViewportWidget* doomed = new GuiViewportWidget(*window, 0, 200, 300, 200, local(), false);
    OfObject* gone = meshes[0];
    OfObject* stays = meshes[1];
    struct Run {
        GuiViewportThreadsTest* test;
        GuiViewportWidget* kept;
        GuiViewportWidget* doomed;
        OfObject* gone;
        OfObject* stays;
    } run{this, kept, doomed, gone, stays};
    // While the held event runs, the factory's event object is `gone`:
    // the workers' raises of the removal event all report it.
    auto held = +[](OfObjectFactory& factory, const CoreString&, void* data) {
        Run& r = *static_cast<Run*>(data);
        std::atomic<bool> go{false};
        std::vector<std::thread> workers;
        for (int w = 0; w < 4; ++w)
            workers.emplace_back([&] {
                while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
                for (int i = 0; i < 500; ++i) factory.raise_event("EVT_ID_OF_REMOVE_OBJECT");
            });
        go.store(true, std::memory_order_release);
        for (int i = 0; i < 200; ++i) {
            CoreVector<OfItem*> items;
            items.add(r.gone);
            items.add(r.stays);
            A::set_local(*r.kept, "global", items);
            r.kept->widget_update();
            if (i == 50) {
                r.doomed->destroy();
                EXPECT_TRUE(r.test->deletions());
            }
        }
        for (std::thread& worker : workers) worker.join();
        r.kept->widget_update();
        EXPECT_EQ(A::queued(*r.kept), 0u);
        // One more raise from a worker reaches the list at the next drain.
        CoreVector<OfItem*> items;
        items.add(r.gone);
        items.add(r.stays);
        A::set_local(*r.kept, "global", items);
        std::thread([&] { factory.raise_event("EVT_ID_OF_REMOVE_OBJECT"); }).join();
        EXPECT_EQ(A::queued(*r.kept), 1u);
        EXPECT_EQ(A::local(*r.kept, "global").get_count(), 2u);
        r.kept->widget_update();
        EXPECT_EQ(A::local(*r.kept, "global").get_count(), 1u);
        EXPECT_EQ(A::local(*r.kept, "global")[0], static_cast<OfItem*>(r.stays));
        EXPECT_EQ(A::queued(*r.kept), 0u);
    };
    OfObjectFactory& factory = app().get_factory();
    EventObject::connect(factory, "EVT_TEST_HOLD_REMOVAL", held, &run);
    work->send_event("EVT_TEST_HOLD_REMOVAL", gone, nullptr);
    EventObject::disconnect(factory, "EVT_TEST_HOLD_REMOVAL", held, &run);
}

}  // namespace
