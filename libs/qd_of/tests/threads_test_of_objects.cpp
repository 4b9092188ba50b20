// Objects edited from worker threads while the application thread flushes:
// every change lands once, and an object counts as protected exactly while
// changes wait for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"

namespace {

// Three tests set worker threads against an application thread that flushes, renames or moves
// objects. In the first, workers queue attribute writes and plain commands, and after the last
// flush every one must have run and no object may be left protected. In the other two, readers
// compare the names they get with the full list of values the object can have had, and keep
// samples of what does not match. An atomic flag or counter tells the two sides when to stop, and
// results are checked after the joins.
TEST(OfObjectThreadsTest, EditsFromEightThreadsLandOnceAndReleaseTheirObjects)
{
    OfTestApp app;
    OfObjectFactory& factory = app.get_factory();
    OfClass* cls = factory.get_classes().add_from_cid("class \"Node\"");
    cls->add_attribute("n", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    constexpr int threads = 8, writes = 100;
    std::vector<OfObject*> objects;
    for (int t = 0; t < threads; ++t) objects.push_back(factory.add_object(("o" + std::to_string(t)).c_str(), "Node"));
    // Static, so that the command's lambda can use it without a capture. It outlives one run of
    // the test, which is why it is set to 0 by hand.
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
        // Protecting and releasing come in pairs, so this loop leaves no protection of its own
        // behind for the is_protected check at the end.
        factory.protect_objects(set, true);
        factory.protect_objects(set, false);
        factory.flush();
    }
    for (std::thread& worker : workers) worker.join();
    // Picks up what was queued between the loop's last flush and the last worker finishing.
    factory.flush();
    // 8 * 100 = 800 runs: fewer would mean a lost command, more a command replayed twice.
    EXPECT_EQ(plain_runs.load(), threads * writes);
    for (OfObject* object : objects) {
        EXPECT_EQ(object->get_attribute("n")->get_long(), writes);
        EXPECT_EQ(object->get_pending_command_count(), 0);
        EXPECT_FALSE(object->is_protected());
    }
}

// A worker reading full names while the application thread renames sees the
// old name or the new one, whole, for the object and the object it embeds.
TEST(OfObjectThreadsTest, FullNamesReadDuringRenamesAreWhole)
{
    OfTestApp app;
    OfObjectFactory& factory = app.get_factory();
    factory.get_classes().add_from_cid("class \"Node\"");
    OfObject* object = factory.add_object("a", "Node");
    ASSERT_TRUE(object);
    OfObject* kid = object->add_embedded_object("kid", "Node", nullptr);
    ASSERT_TRUE(kid);
    const std::string a = object->get_full_name().get_data();
    const std::string kid_a = kid->get_full_name().get_data();
    // Built from the real full name by swapping its last character, so the test does not depend on
    // what stands before the name.
    const std::string b = a.substr(0, a.size() - 1) + "b";
    const std::string kid_b = b + ".kid";
    ASSERT_EQ(kid_a, a + ".kid");

    std::atomic<bool> done{false};
    std::atomic<long> reads{0};
    // Written by the one reader and looked at after its join, so it needs no lock.
    std::vector<std::string> wrong;
    std::thread reader([&] {
        while (!done.load(std::memory_order_acquire)) {
            const CoreString name = object->get_full_name();
            const CoreString inner = kid->get_full_name();
            const std::string n = name.get_data(), i = inner.get_data();
            // The two names are fetched one after the other and a rename may fall between them.
            // Each is therefore checked by itself, and b with kid_a is accepted.
            if ((n != a && n != b) || (i != kid_a && i != kid_b)) {
                if (wrong.size() < 10) wrong.push_back(n + " | " + i);
            }
            reads.fetch_add(1, std::memory_order_relaxed);
        }
    });
    constexpr int renames = 100000;
    int renamed = 0;
    // Even turns rename to "b" and odd ones to "a". The last turn, 99999, is odd, so the object
    // ends as "a"; an odd number of renames would break the final checks.
    for (int r = 0; r < renames; ++r) renamed += object->rename(r % 2 ? "a" : "b") ? 1 : 0;
    done.store(true, std::memory_order_release);
    reader.join();
    EXPECT_EQ(renamed, renames);
    // The message is evaluated on failure alone, so front() is not called on an empty vector.
    EXPECT_TRUE(wrong.empty()) << wrong.front();
    // An empty list of wrong names proves nothing unless the reader has read at least once.
    EXPECT_GT(reads.load(), 0);
    // The last rename is what everyone reads afterwards.
    EXPECT_EQ(std::string(object->get_full_name().get_data()), a);
    EXPECT_EQ(std::string(kid->get_full_name().get_data()), kid_a);
}

// Workers reading names, contexts and full names while the application
// thread renames the object and moves it between contexts (where a name
// taken there makes it "a1") see one of the values it has had, whole.
TEST(OfObjectThreadsTest, NamesAndContextsReadDuringRenamesAndMovesAreWhole)
{
    OfTestApp app;
    OfObjectFactory& factory = app.get_factory();
    factory.get_classes().add_from_cid("class \"Node\"");
    OfContext* left = factory.get_root().add_context("left", nullptr);
    OfContext* right = factory.get_root().add_context("right", nullptr);
    ASSERT_TRUE(left && right);
    // Takes the name "a" in the right context, so the object moved there below has to become "a1".
    ASSERT_TRUE(right->add_object("a", "Node", 0, 1));
    OfObject* object = left->add_object("a", "Node", 0, 1);
    ASSERT_TRUE(object);
    OfObject* kid = object->add_embedded_object("kid", "Node", nullptr);
    ASSERT_TRUE(kid);
    const std::string l = left->get_full_name().get_data(), r = right->get_full_name().get_data();
    const std::vector<std::string> names{"a", "a1"};
    // The right context's "/a" is missing because it belongs to the other object. The left one has
    // "/a1" too: the object comes back with that name and keeps it until the rename.
    const std::vector<std::string> full{l + "/a", l + "/a1", r + "/a1"};
    auto known = [](const std::vector<std::string>& values, const std::string& value) {
        return std::find(values.begin(), values.end(), value) != values.end();
    };

    std::atomic<bool> done{false};
    std::atomic<long> reads{0};
    std::mutex wrong_lock;
    std::vector<std::string> wrong;
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!done.load(std::memory_order_acquire)) {
                const std::string name = object->get_name().get_data();
                const OfContext* context = object->get_context();
                const std::string own = object->get_full_name().get_data();
                const std::string inner = kid->get_full_name().get_data();
                const std::string kid_name = kid->get_name().get_data();
                // The inner name must be one of the known full names plus ".kid", which is four
                // characters long. The size test comes first because size() - 4 would wrap round
                // for a shorter string.
                const bool whole = known(names, name) && (context == left || context == right) && known(full, own) &&
                                   inner.size() > 4 && known(full, inner.substr(0, inner.size() - 4)) &&
                                   inner.compare(inner.size() - 4, 4, ".kid") == 0 && kid_name == "kid";
                if (!whole) {
                    // Three readers share the list, unlike the single reader of the test before.
                    std::lock_guard<std::mutex> guard(wrong_lock);
                    if (wrong.size() < 10) wrong.push_back(name + " | " + own + " | " + inner);
                }
                reads.fetch_add(1, std::memory_order_relaxed);
            }
        });
    constexpr int rounds = 5000;
    int moved = 0;
    for (int i = 0; i < rounds; ++i) {
        object->set_context(*right);
        // Each round can add 2, one for each move, so 5000 rounds must give 10000. A move that
        // failed or a name that was not changed shows up as a lower sum.
        moved += object->get_context() == right && object->get_name() == "a1" ? 1 : 0;
        object->set_context(*left);
        moved += object->get_context() == left ? 1 : 0;
        // Gives back the name "a", so the next round starts from the same state as the first.
        object->rename("a");
    }
    done.store(true, std::memory_order_release);
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(moved, 2 * rounds);
    EXPECT_TRUE(wrong.empty()) << wrong.front();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(std::string(object->get_name().get_data()), "a");
    EXPECT_EQ(std::string(object->get_full_name().get_data()), l + "/a");
    EXPECT_EQ(std::string(kid->get_full_name().get_data()), l + "/a.kid");
}

} // namespace
