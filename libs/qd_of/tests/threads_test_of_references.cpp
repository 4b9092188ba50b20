// Reference values set from worker threads: queued until the application
// thread flushes, objects that die meanwhile skipped by the replay.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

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

} // namespace
