// Attribute writes from worker threads wait in the object factory's queue
// and land in call order when the application thread flushes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"

namespace {

// Two tests drive attribute writes from worker threads through the factory's queue and check what
// a flush makes of them. In the first, eight workers each write 1 to 200 to their own object while
// the application thread keeps flushing, and a change handler notes the values as they land. The
// second removes an attribute while a write to it is still queued.
CoreString numbered(const char* prefix, const int& number)
{
    CoreString name(prefix);
    name += number;
    return name;
}

struct Seen {
    std::vector<int32_t> values;
};

// The user pointer is the Seen of the one object the handler was connected to, so values of
// different objects stay apart.
void on_change(EventObject&, const EventObject::EventInfo& info, void* user)
{
    const OfAttr* attr = static_cast<const OfAttr*>(info.get_data());
    if (attr->get_name() == "n") static_cast<Seen*>(user)->values.push_back(attr->get_long());
}

TEST(OfAttrThreadsTest, WorkerWritesReplayInCallOrder)
{
    OfTestApp app;
    OfObjectFactory& factory = app.get_factory();
    OfClass* cls = factory.get_classes().add_from_cid("class \"Node\"");
    cls->add_attribute("n", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    constexpr int threads = 8, writes = 200;
    std::vector<OfObject*> objects;
    // Sized before any address is taken: connect is handed &seen[t], and a vector that grew later
    // would move its elements.
    std::vector<Seen> seen(threads);
    for (int t = 0; t < threads; ++t) {
        objects.push_back(factory.add_object(numbered("o", t), "Node"));
        EventObject::connect(*objects[t], "EVT_ID_OF_OBJECT_ATTR_CHANGE", &on_change, &seen[t]);
    }
    std::atomic<int> done{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            OfAttr* attr = objects[t]->get_attribute("n");
            for (int i = 1; i <= writes; ++i) attr->set_long(i);
            done.fetch_add(1);
        });
    while (done.load() < threads) factory.flush();
    for (std::thread& worker : workers) worker.join();
    // A worker can queue its last writes and count itself done after the loop's last flush, so one
    // more is needed once all have joined.
    factory.flush();
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(objects[t]->get_attribute("n")->get_long(), writes);
        ASSERT_FALSE(seen[t].values.empty());
        // Order is checked, not the number of events: 3, 3, 7 passes and 7, 3 fails.
        for (size_t i = 1; i < seen[t].values.size(); ++i) ASSERT_LE(seen[t].values[i - 1], seen[t].values[i]);
        EXPECT_EQ(seen[t].values.back(), writes);
    }
}

TEST(OfAttrThreadsTest, RecordOfARemovedAttributeIsDropped)
{
    OfTestApp app;
    OfObjectFactory& factory = app.get_factory();
    OfClass* cls = factory.get_classes().add_from_cid("class \"Node\"");
    cls->add_attribute("x", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    OfObject* object = factory.add_object("o", "Node");
    object->add_attribute("custom", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    OfAttr* custom = object->get_attribute("custom");
    // Joining at once makes sure the write is queued before the attribute goes.
    std::thread([custom] { custom->set_double(5.0); }).join();
    object->remove_attribute(*custom);
    // The freed slot goes to the next attribute; the old record must not reach it.
    object->add_attribute("other", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    factory.flush();
    EXPECT_EQ(object->get_attribute("other")->get_double(), 0.0);
}

} // namespace
