// Objects edited from worker threads while the application thread flushes:
// every change lands once, and an object counts as protected exactly while
// changes wait for it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"

namespace {

TEST(OfObjectThreadsTest, EditsFromEightThreadsLandOnceAndReleaseTheirObjects)
{
    OfTestApp app;
    OfObjectFactory& factory = app.get_factory();
    OfClass* cls = factory.get_classes().add_from_cid("class \"Node\"");
    cls->add_attribute("n", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    constexpr int threads = 8, writes = 100;
    std::vector<OfObject*> objects;
    for (int t = 0; t < threads; ++t) objects.push_back(factory.add_object(("o" + std::to_string(t)).c_str(), "Node"));
    static std::atomic<int> plain_runs;
    plain_runs.store(0);
    std::atomic<int> done{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            OfAttr* attr = objects[t]->get_attribute("n");
            for (int i = 1; i <= writes; ++i) {
                attr->set_long(i);
                factory.add_command([](OfCommandData*) { plain_runs.fetch_add(1); }, nullptr);
                // Reads from the worker race with the replay on the application thread.
                (void)objects[t]->is_protected();
                factory.flush();  // a worker's flush replays nothing of the thread queue
            }
            done.fetch_add(1);
        });
    // The application thread protects the objects in parallel while it flushes.
    CoreSet<OfObject*> set;
    for (OfObject* object : objects) set.add(object);
    while (done.load() < threads) {
        factory.protect_objects(set, true);
        factory.protect_objects(set, false);
        factory.flush();
    }
    for (std::thread& worker : workers) worker.join();
    factory.flush();
    EXPECT_EQ(plain_runs.load(), threads * writes);
    for (OfObject* object : objects) {
        EXPECT_EQ(object->get_attribute("n")->get_long(), writes);
        EXPECT_EQ(object->get_pending_command_count(), 0);
        EXPECT_FALSE(object->is_protected());
    }
}

} // namespace
