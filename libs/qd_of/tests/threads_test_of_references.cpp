// Reference values set from worker threads: queued until the application
// thread flushes, objects that die meanwhile skipped by the replay.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"

namespace {

CoreString numbered(const char* prefix, const int& number)
{
    CoreString name(prefix);
    name += number;
    return name;
}

OfAttr* refs(OfObject& object)
{
    return object.add_attribute("ref", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_LIST, OfAttr::VISUAL_HINT_DEFAULT,
                                "General");
}

TEST(OfReferenceThreadsTest, WorkerAddsReplayOnFlushAndSkipObjectsDestroyedMeanwhile)
{
    OfTestApp app;
    OfObjectFactory& factory = app.get_factory();
    factory.get_classes().add("Thing", "", 0);
    OfObject* owner = factory.add_object("owner", "Thing");
    OfAttr* attr = refs(*owner);
    constexpr int threads = 8;
    std::vector<OfObject*> targets;
    for (int t = 0; t < threads; ++t) targets.push_back(factory.add_object(numbered("t", t), "Thing"));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) workers.emplace_back([&, t] { attr->add_object(targets[t], nullptr); });
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(attr->get_value_count(), 0u);  // nothing lands before the flush

    // Two of the queued objects go before the replay.
    factory.remove_object(*targets[2]);
    factory.remove_object(*targets[5]);
    factory.flush();
    EXPECT_EQ(attr->get_value_count(), static_cast<unsigned int>(threads - 2));
    for (unsigned int i = 0; i < attr->get_value_count(); ++i) {
        OfObject* target = attr->get_object(i);
        ASSERT_NE(target, nullptr);
        EXPECT_TRUE(target->dependency_exists(attr, OfObject::DEPENDENCY_REFERENCE, i));
    }
}

int g_error_events = 0;
unsigned int g_refused = 0;
void on_error(OfObject& object, const EventObject::EventInfo&, void*)
{
    ++g_error_events;
    g_refused = object.get_changing_attr()->get_event_info().m_indices.get_count();
}

// 10,000 candidates checked as one batch on the workers: those that already
// depend on the owner, directly or through another candidate, are refused;
// the others land in the order given.
TEST(OfReferenceThreadsTest, ALargeBatchIsCheckedForCyclesOnWorkersAndKeepsItsOrder)
{
    OfTestApp app;
    app.set_thread_count(4);
    OfObjectFactory& factory = app.get_factory();
    factory.get_classes().add("Thing", "", 0);
    OfObject* owner = factory.add_object("owner", "Thing");
    OfAttr* attr = refs(*owner);
    constexpr int count = 10000;
    std::vector<OfObject*> candidates;
    CoreVector<OfObject*> batch;
    for (int i = 0; i < count; ++i) {
        OfObject* candidate = factory.add_object(numbered("c", i), "Thing");
        OfAttr* own = refs(*candidate);
        if (i % 10 == 0) own->add_object(owner);                      // refers back directly
        else if (i % 10 == 5) own->add_object(candidates[i - 5]);     // through a candidate that does
        candidates.push_back(candidate);
        batch.add(candidate);
    }
    // Counted afresh on each repeat of the test in one process.
    g_error_events = 0;
    g_refused = 0;
    EventObject::connect(*owner, "EVT_ID_OF_OBJECT_ATTR_ERROR", &on_error, nullptr);
    CoreLogCapture log;
    attr->set_object(batch, nullptr);
    EventObject::disconnect(*owner, "EVT_ID_OF_OBJECT_ATTR_ERROR", &on_error, nullptr);

    ASSERT_EQ(attr->get_value_count(), 8000u);
    unsigned int at = 0;
    for (int i = 0; i < count; ++i) {
        if (i % 10 == 0 || i % 10 == 5) continue;
        ASSERT_EQ(attr->get_object(at), candidates[i]) << i;
        ++at;
    }
    // One message explaining every refusal, one error event naming them all.
    ASSERT_EQ(log.get_texts(1).size(), 1u);
    const std::string text = log.get_texts(1)[0].get_data();
    size_t explanations = 0;
    for (size_t found = text.find("will create a cyclic dependency"); found != std::string::npos;
         found = text.find("will create a cyclic dependency", found + 1))
        ++explanations;
    EXPECT_EQ(explanations, 2000u);
    EXPECT_EQ(g_error_events, 1);
    EXPECT_EQ(g_refused, 2000u);
}

// A loop through one value of a large reference attribute is found by the
// parallel search over its values.
TEST(OfReferenceThreadsTest, ALoopThroughALargeAttributeIsFoundBySlicesOnWorkers)
{
    OfTestApp app;
    app.set_thread_count(2);
    OfObjectFactory& factory = app.get_factory();
    factory.get_classes().add("Thing", "", 0);
    OfObject* owner = factory.add_object("owner", "Thing");
    OfObject* hub = factory.add_object("hub", "Thing");
    CoreVector<OfObject*> leaves;
    for (int i = 0; i < 300; ++i) leaves.add(factory.add_object(numbered("leaf", i), "Thing"));
    refs(*hub)->add_object(leaves, nullptr);
    EXPECT_FALSE(hub->is_cyclic_reference(refs(*owner)));
    refs(*leaves[299])->add_object(owner);  // in the last, longer slice
    EXPECT_TRUE(hub->is_cyclic_reference(owner->attribute_exists("ref")));
    CoreVector<CoreString> path;
    hub->diagnostic_cyclic_reference(owner->attribute_exists("ref"), path);
    ASSERT_EQ(path.get_count(), 3u);
    EXPECT_EQ(path[1], leaves[299]->attribute_exists("ref")->get_full_name());
}

} // namespace
