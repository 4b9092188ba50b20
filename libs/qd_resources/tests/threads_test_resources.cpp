// Resources used from several threads: data built once per resource and per
// bundle item, links and unlinks racing on the manager, and holders giving
// their bundle references back while the pool is destroyed.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qd_appcore/testing/app_test_app.h"
#include "qd_resources/resource_bundle.h"
#include "qd_resources/resource_manager.h"

namespace {

// Sizes the thread groups, the per-thread vectors and the latches. A latch opens only after
// exactly as many arrivals as it was built with, so its count and the number of threads arriving
// must change together or the test hangs.
const unsigned int s_thread_count = 8;

class CountedData : public ResourceData {
public:
    // The counter is borrowed, not owned, and the destructor writes to it, so it must outlive the
    // data.
    explicit CountedData(std::atomic<unsigned int>& deletes) : m_deletes(&deletes) {}
    ~CountedData() override { ++*m_deletes; }

private:
    std::atomic<unsigned int>* m_deletes;
};

// Counts what it is told; callbacks may come from any thread.
class ThreadUser : public ResourceUser {
public:
    void on_resource_update(const ResourceConnection& connection, ResourceData* data) override
    {
        (void)connection;
        // Two separate atomics, so a reader on another thread could see the new count with the old
        // pointer. The tests read them only after the threads are joined.
        ++updates;
        last_data.store(data);
    }
    bool is_protected() const override { return false; }

    std::atomic<unsigned int> updates{0};
    std::atomic<ResourceData*> last_data{nullptr};
};

// Each thread gets its own copy of the body and its index, but whatever the body captured by
// reference is shared. Joining before returning keeps the caller's locals alive for the threads
// and lets the caller read plain vectors afterwards without a lock.
void run_threads(const std::function<void(unsigned int)>& body)
{
    std::vector<std::thread> threads;
    for (unsigned int i = 0; i < s_thread_count; ++i) threads.emplace_back(body, i);
    for (std::thread& thread : threads) thread.join();
}

// The holders' pattern: test, lock, test again, build.
void build_once(ResourceObject& resource, std::atomic<unsigned int>& builds, std::atomic<unsigned int>& deletes)
{
    // Fast path: once the data is there, no lock is taken.
    if (resource.get_data()) return;
    resource.lock();
    // A thread that waited for the lock may find the data already set by the one before it.
    // Without this second test it would build again and the build count would exceed one.
    if (!resource.get_data()) {
        ++builds;
        resource.set_data(new CountedData(deletes));
    }
    resource.unlock();
}

}  // namespace

// Keys made for one owner on many threads at once are all different.
TEST(ResourceThreads, UniqueKeysMadeTogetherNeverRepeat)
{
    int owner = 0;
    constexpr unsigned int per_thread = 500;
    // One list per thread, sized up front: each thread appends only to its own, so the lists need
    // no lock.
    std::vector<std::vector<std::string>> keys(s_thread_count);
    // Holds every thread until all have started, so that the calls really overlap.
    std::latch start(s_thread_count);
    run_threads([&](unsigned int i) {
        start.arrive_and_wait();
        for (unsigned int k = 0; k < per_thread; ++k)
            keys[i].push_back(ResourceObject::make_unique_key(&owner).get_data());
    });
    std::set<std::string> all;
    for (const std::vector<std::string>& made : keys) all.insert(made.begin(), made.end());
    // A set drops repeats: 8 threads with 500 keys each must leave 4000 entries, and a single
    // clash would leave 3999.
    EXPECT_EQ(all.size(), size_t(s_thread_count) * per_thread);
}

TEST(ResourceThreads, DataOfASharedResourceIsBuiltOnce)
{
    AppTestApp app;
    ResourceManager manager(app);
    // Sized once and never resized: the manager is handed references to these users, and their
    // atomics cannot be moved.
    std::vector<ThreadUser> users(s_thread_count);
    std::vector<ResourceConnection> connections;
    // All requests are made before any thread starts, so every user is already a requester when
    // the data is set. That is why exactly one update each can be expected below.
    for (ThreadUser& user : users) connections.push_back(manager.link(user, "shared", CoreBasicArray<CoreString>()));
    ResourceObject* resource = connections[0].get_resource();

    std::atomic<unsigned int> builds{0}, deletes{0};
    std::vector<ResourceData*> seen(s_thread_count, nullptr);
    std::latch start(s_thread_count);
    run_threads([&](unsigned int i) {
        start.arrive_and_wait();
        build_once(*resource, builds, deletes);
        seen[i] = resource->get_data();
    });

    EXPECT_EQ(builds.load(), 1u);
    ASSERT_NE(resource->get_data(), nullptr);
    for (unsigned int i = 0; i < s_thread_count; ++i) {
        EXPECT_EQ(seen[i], resource->get_data());
        EXPECT_EQ(users[i].updates.load(), 1u);  // told once, with the built data
        EXPECT_EQ(users[i].last_data.load(), resource->get_data());
    }
    EXPECT_FALSE(resource->is_locked());
    // Eight links need eight unlinks; the data and the table entry are expected to be gone after
    // the last.
    for (ResourceConnection& connection : connections) manager.unlink(connection, true);
    EXPECT_EQ(deletes.load(), 1u);
    EXPECT_EQ(manager.get_resource_count(), 0u);
}

// Threads link and build at the same time, and give back extra requests of
// the same key while another thread tells the requesters: one build per
// key, every thread sees it, and a user told is told the built data once.
TEST(ResourceThreads, LinkingWhileTheDataIsSetIsSafe)
{
    AppTestApp app;
    ResourceManager manager(app);
    const unsigned int rounds = 50;
    std::atomic<unsigned int> builds{0}, deletes{0};
    for (unsigned int round = 0; round < rounds; ++round) {
        // A fresh key each round makes a fresh resource, so 50 rounds must give 50 builds and 50
        // deletes.
        const CoreString key = CoreString("key") + static_cast<int>(round);
        std::vector<ThreadUser> users(s_thread_count), extras(s_thread_count);
        std::vector<ResourceConnection> connections(s_thread_count);
        std::vector<ResourceData*> seen(s_thread_count, nullptr);
        std::latch start(s_thread_count);
        run_threads([&](unsigned int i) {
            start.arrive_and_wait();
            connections[i] = manager.link(users[i], key, CoreBasicArray<CoreString>());
            ResourceConnection extra = manager.link(extras[i], key, CoreBasicArray<CoreString>());
            ResourceObject* resource = connections[i].get_resource();
            // This thread's own request in connections[i] is still held here, so giving back the
            // extra one cannot take the last request away while the resource is in use.
            build_once(*resource, builds, deletes);
            manager.unlink(extra, true);
            seen[i] = resource->get_data();
        });
        ResourceObject* resource = manager.resource_exists(key);
        ASSERT_NE(resource, nullptr);
        // Sixteen requests were made and the eight extras given back, so eight remain.
        EXPECT_EQ(resource->get_requester_count(), s_thread_count);
        for (unsigned int i = 0; i < s_thread_count; ++i) {
            EXPECT_EQ(seen[i], resource->get_data());
            // Zero is accepted here, unlike in the test above: a user may link after the data has
            // been set.
            EXPECT_LE(users[i].updates.load(), 1u);
            if (users[i].updates.load()) {
                EXPECT_EQ(users[i].last_data.load(), resource->get_data());
            }
        }
        for (ResourceConnection& connection : connections) manager.unlink(connection, true);
    }
    EXPECT_EQ(builds.load(), rounds);
    EXPECT_EQ(deletes.load(), rounds);
    EXPECT_EQ(manager.get_resource_count(), 0u);
}

TEST(ResourceThreads, LinksAndUnlinksFromManyThreadsKeepTheTableWhole)
{
    AppTestApp app;
    ResourceManager manager(app);
    struct Counts {
        unsigned int added = 0, removed = 0;
    } counts;  // written by listeners, which run under the manager's lock
    // The unary plus turns the lambda into a plain function pointer. Such a lambda cannot capture,
    // so the counts travel through the void pointer.
    EventObject::connect(
        manager, "EVT_ID_RESOURCE_MANAGER_ADD_RESOURCE",
        +[](ResourceManager&, const CoreString&, void* c) { ++static_cast<Counts*>(c)->added; }, &counts);
    EventObject::connect(
        manager, "EVT_ID_RESOURCE_MANAGER_REMOVE_RESOURCE",
        +[](ResourceManager&, const CoreString&, void* c) { ++static_cast<Counts*>(c)->removed; }, &counts);

    const unsigned int rounds = 200;
    std::vector<ThreadUser> users(s_thread_count);
    std::latch start(s_thread_count);
    run_threads([&](unsigned int i) {
        start.arrive_and_wait();
        const CoreString own = CoreString("own") + static_cast<int>(i);
        for (unsigned int round = 0; round < rounds; ++round) {
            ResourceConnection shared = manager.link(users[i], "shared", CoreBasicArray<CoreString>());
            ResourceConnection mine = manager.link(users[i], own, CoreBasicArray<CoreString>());
            // Only this thread uses its own key, so between its link and unlink the lookup must
            // find the very same object, whatever the others do to the table.
            EXPECT_EQ(manager.resource_exists(own), mine.get_resource());
            manager.unlink(mine, true);
            // Even rounds pass true and odd rounds false, mixing both kinds of unlink on one
            // contested key. The last round, 199, passes false, so an unused entry can be left
            // behind.
            manager.unlink(shared, round % 2 == 0);
        }
        // The local connection goes out of scope without an unlink, and the request is still
        // expected to count afterwards.
        ResourceConnection kept = manager.link(users[i], "kept", CoreBasicArray<CoreString>());
        (void)kept;
    });

    // Every thread kept one request of "kept"; "shared" may stay unused.
    ResourceObject* kept = manager.resource_exists("kept");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->get_requester_count(), s_thread_count);
    manager.clear_unused_resources();
    EXPECT_EQ(manager.get_resource_count(), 1u);
    // However often entries came and went, additions must exceed removals by the one resource
    // left, "kept".
    EXPECT_EQ(counts.added - counts.removed, 1u);
    EXPECT_EQ(manager.resource_exists("own0"), nullptr);
}

TEST(ResourceThreads, BundleItemDataIsBuiltOnceAndFreedWithTheLastReference)
{
    ResourceBundleManager* pool = new ResourceBundleManager();
    std::atomic<unsigned int> builds{0}, deletes{0};
    std::vector<ResourceData*> seen(s_thread_count, nullptr);
    // The second latch matters for the count: if an early thread released the only reference, a
    // later add_item would start from a new item and build a second time.
    std::latch start(s_thread_count), built(s_thread_count);
    run_threads([&](unsigned int i) {
        start.arrive_and_wait();
        // All threads add the same key with no data; each call takes a reference that is matched
        // by one release_item below.
        ResourceBundleItem* item = pool->add_item("piece", nullptr);
        if (!item->get_data()) {
            item->lock(SysThreadLockBase::DURATION_MEDIUM);
            if (!item->get_data()) {
                ++builds;
                item->set_data(new CountedData(deletes));
            }
            item->unlock();
        }
        seen[i] = item->get_data();
        built.arrive_and_wait();  // all hold their reference before any gives it back
        // The release is done only if global_lock reports the pool as alive, but global_unlock
        // follows in either case.
        if (ResourceBundleManager::global_lock(pool)) pool->release_item("piece");
        ResourceBundleManager::global_unlock();
    });

    EXPECT_EQ(builds.load(), 1u);
    // Only addresses are compared; the data itself has been deleted by now.
    for (unsigned int i = 1; i < s_thread_count; ++i) EXPECT_EQ(seen[i], seen[0]);
    EXPECT_NE(seen[0], nullptr);
    EXPECT_EQ(deletes.load(), 1u);
    EXPECT_EQ(pool->get_item("piece"), nullptr);
    delete pool;
}

TEST(ResourceThreads, HoldersReleasingWhileThePoolGoesNeverMeetADeletedItem)
{
    const unsigned int items_per_thread = 50;
    std::atomic<unsigned int> deletes{0};
    ResourceBundleManager* pool = new ResourceBundleManager();
    std::vector<std::vector<ResourceBundleItem*>> held(s_thread_count);
    for (unsigned int t = 0; t < s_thread_count; ++t)
        for (unsigned int k = 0; k < items_per_thread; ++k) {
            // Keys are unique across threads: thread 2 with k = 3 gives item103. Each item
            // therefore has a single reference, held by one thread.
            const CoreString key = CoreString("item") + static_cast<int>(t * items_per_thread + k);
            held[t].push_back(pool->add_item(key, new CountedData(deletes)));
        }

    std::atomic<unsigned int> released{0};
    // One more than the holders, because the main thread also arrives before it deletes the pool.
    std::latch start(s_thread_count + 1);
    std::vector<std::thread> holders;
    for (unsigned int t = 0; t < s_thread_count; ++t)
        holders.emplace_back([&, t] {
            start.arrive_and_wait();
            for (ResourceBundleItem* item : held[t]) {
                // The pool may be gone already, and its items with it, so neither pool nor item is
                // dereferenced until this returns true. The lock is taken anew for each item,
                // which lets the deletion fall between two releases.
                if (ResourceBundleManager::global_lock(pool)) {
                    // The pool is alive while the global lock is held.
                    EXPECT_EQ(item->get_ref_count(), 1u);
                    pool->release_item(item->get_key());
                    ++released;
                }
                ResourceBundleManager::global_unlock();
            }
        });
    start.arrive_and_wait();
    // Runs against the holders on purpose, before they are joined.
    delete pool;
    for (std::thread& holder : holders) holder.join();

    // Each item went once: released by its holder or deleted with the pool.
    EXPECT_EQ(deletes.load(), s_thread_count * items_per_thread);
    // The split depends on timing: if 120 items are released first, the pool deletes the other
    // 280, and the total stays 400.
    EXPECT_LE(released.load(), s_thread_count * items_per_thread);
}
