#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qd_appcore/testing/app_test_app.h"
#include "qd_resources/resource_bundle.h"
#include "qd_system/sys_statistic.h"
#include "resource_test_support.h"

namespace {

typedef std::vector<std::string> Calls;

// Data whose destructor asks whether its pool still counts as alive, as a
// holder releasing between global_lock and global_unlock would.
class ProbeData : public ResourceData {
public:
    ProbeData(std::vector<bool>& answers, ResourceBundleManager*& pool) : m_answers(&answers), m_pool(&pool) {}
    ~ProbeData() override
    {
        m_answers->push_back(ResourceBundleManager::global_lock(*m_pool));
        ResourceBundleManager::global_unlock();
    }

private:
    std::vector<bool>* m_answers;
    ResourceBundleManager** m_pool;
};

}  // namespace

TEST(ResourceBundle, ItemsAreCountedPerReference)
{
    CallLog log;
    ResourceBundleManager pool;
    ResourceBundleItem* item = pool.add_item("mesh", new TestData(log, "d1"));
    EXPECT_EQ(item->get_ref_count(), 1u);
    EXPECT_EQ(item->get_key(), "mesh");
    EXPECT_EQ(data_name(item->get_data()), "d1");

    // A second add of the key ignores its data: not stored, not deleted.
    TestData ignored(log, "ignored");
    EXPECT_EQ(pool.add_item("mesh", &ignored), item);
    EXPECT_EQ(item->get_ref_count(), 2u);
    EXPECT_EQ(data_name(item->get_data()), "d1");

    EXPECT_EQ(pool.get_item("mesh"), item);
    EXPECT_EQ(item->get_ref_count(), 3u);
    EXPECT_EQ(pool.get_item("absent"), nullptr);
    pool.release_item("absent");  // nothing to give back
    EXPECT_EQ(item->get_ref_count(), 3u);

    pool.release_item("mesh");
    pool.release_item("mesh");
    EXPECT_EQ(item->get_ref_count(), 1u);
    EXPECT_TRUE(log.calls.empty());
    pool.release_item("mesh");  // the last reference deletes the item and its data
    EXPECT_EQ(log.calls, (Calls{"delete d1"}));
    EXPECT_EQ(pool.get_item("mesh"), nullptr);

    ResourceBundleItem* fresh = pool.add_item("mesh", nullptr);
    EXPECT_EQ(fresh->get_ref_count(), 1u);
    EXPECT_EQ(fresh->get_data(), nullptr);
    pool.release_item("mesh");
}

TEST(ResourceBundle, ItemDataIsReplacedAndNeverLinked)
{
    CallLog log;
    ResourceBundleManager pool;
    ResourceBundleItem* item = pool.add_item("k", nullptr);
    TestData* first = new TestData(log, "first");
    item->set_data(first);
    EXPECT_FALSE(first->is_protected());  // not held by a resource
    first->advert_memory_changed();       // unlinked: reaches no manager
    item->set_data(new TestData(log, "second", 300));
    EXPECT_EQ(log.calls, (Calls{"delete first"}));
    EXPECT_EQ(item->get_memory_size(), sizeof(ResourceBundleItem) + 300);
    item->lock(SysThreadLockBase::DURATION_MEDIUM);  // an item is its own build lock
    EXPECT_TRUE(item->is_locked());
    item->unlock();
    pool.release_item("k");
    EXPECT_EQ(log.calls, (Calls{"delete first", "delete second"}));
}

TEST(ResourceBundle, CopiedListsAddOneReferencePerItem)
{
    ResourceBundleManager pool;
    CoreArray<ResourceBundleItem*> source(3);
    source[0] = pool.add_item("a", nullptr);
    source[1] = pool.add_item("b", nullptr);
    source[2] = pool.add_item("c", nullptr);
    pool.add_item("b", nullptr);
    CoreArray<ResourceBundleItem*> target;
    pool.copy_resource_list(source, target);
    ASSERT_EQ(target.get_count(), 3u);
    for (unsigned int i = 0; i < 3; ++i) EXPECT_EQ(target[i], source[i]);
    EXPECT_EQ(source[0]->get_ref_count(), 2u);
    EXPECT_EQ(source[1]->get_ref_count(), 3u);
    EXPECT_EQ(source[2]->get_ref_count(), 2u);
}

TEST(ResourceBundle, DestroyingAPoolDeletesHeldItems)
{
    CallLog log;
    ResourceBundleManager* pool = new ResourceBundleManager();
    pool->add_item("a", new TestData(log, "a"));
    pool->add_item("b", new TestData(log, "b"));
    pool->add_item("b", nullptr);
    EXPECT_TRUE(ResourceBundleManager::global_lock(pool));
    ResourceBundleManager::global_unlock();
    delete pool;
    EXPECT_EQ(log.count("delete a"), 1u);
    EXPECT_EQ(log.count("delete b"), 1u);
    EXPECT_EQ(log.calls.size(), 2u);
}

TEST(ResourceBundle, GlobalLockTellsWhetherAPoolIsAlive)
{
    EXPECT_TRUE(ResourceBundleManager::global_lock(nullptr));
    ResourceBundleManager::global_unlock();

    ResourceBundleManager* pool = new ResourceBundleManager();
    ResourceBundleManager* copy = new ResourceBundleManager(*pool);  // a pool of its own
    EXPECT_TRUE(ResourceBundleManager::global_lock(copy));
    ResourceBundleManager::global_unlock();
    EXPECT_EQ(copy->get_item("k"), nullptr);

    // Holders give their references back only to a pool that still exists.
    ResourceBundleItem* item = pool->add_item("k", nullptr);
    if (ResourceBundleManager::global_lock(pool)) pool->release_item(item->get_key());
    ResourceBundleManager::global_unlock();
    EXPECT_EQ(pool->get_item("k"), nullptr);

    ResourceBundleManager* const gone = pool;
    delete pool;
    EXPECT_FALSE(ResourceBundleManager::global_lock(gone));
    ResourceBundleManager::global_unlock();
    EXPECT_TRUE(ResourceBundleManager::global_lock(copy));
    ResourceBundleManager::global_unlock();
    delete copy;
}

// Items are deleted only once the pool has left the set of live pools, so
// whoever got true from global_lock never meets a deleted item.
TEST(ResourceBundle, APoolIsGoneBeforeItsItemsAre)
{
    std::vector<bool> answers;
    ResourceBundleManager* pool = new ResourceBundleManager();
    pool->add_item("a", new ProbeData(answers, pool));
    pool->add_item("b", new ProbeData(answers, pool));
    delete pool;
    EXPECT_EQ(answers, (std::vector<bool>{false, false}));
}

TEST(ResourceBundle, StatisticsSumEveryPool)
{
    SysStatistic before;
    ResourceBundleManager::get_statistics(before);

    CallLog log;
    ResourceBundleManager three, five;
    for (int i = 0; i < 3; ++i) three.add_item(CoreString("t") + i, new TestData(log, "t", 1000));
    for (int i = 0; i < 5; ++i) five.add_item(CoreString("f") + i, nullptr);
    SysStatistic after;
    ResourceBundleManager::get_statistics(after);
    EXPECT_EQ(after.embedded_resources.count.resources_count - before.embedded_resources.count.resources_count, 8u);
    EXPECT_EQ(after.embedded_resources.count.geometry - before.embedded_resources.count.geometry, 8u);
    EXPECT_EQ(after.embedded_resources.memory.memory_size - before.embedded_resources.memory.memory_size,
              three.get_memory_size() + five.get_memory_size());
    // Nothing else of the record is touched.
    after.embedded_resources = SysStatLiteResource();
    EXPECT_EQ(after.get_digest(), SysStatistic().get_digest());
}

TEST(ResourceBundle, MemorySizeCountsItemsAndTheirData)
{
    CallLog log;
    ResourceBundleManager pool;
    const unsigned long long empty = pool.get_memory_size();
    pool.add_item("k", new TestData(log, "d", 4096));
    EXPECT_GE(pool.get_memory_size(), empty + sizeof(ResourceBundleItem) + 4096);
    pool.add_item("j", nullptr);
    const unsigned long long two = pool.get_memory_size();
    pool.release_item("k");
    EXPECT_LE(pool.get_memory_size() + 4096 + sizeof(ResourceBundleItem), two);
}

// A pool is resource data: it can be the payload of a shared resource.
TEST(ResourceBundle, APoolCanBeAResourcePayload)
{
    CallLog log;
    AppTestApp app;
    ResourceManager manager(app);
    TestUser user(log, "u");
    ResourceConnection connection = manager.link(user, "pool", CoreBasicArray<CoreString>());
    ResourceBundleManager* pool = new ResourceBundleManager();
    pool->add_item("k", new TestData(log, "piece"));
    connection.get_resource()->set_data(pool);
    EXPECT_EQ(connection.get_resource()->get_data_memory_size(), pool->get_memory_size());
    manager.unlink(connection, true);
    EXPECT_EQ(log.calls, (Calls{"update u other", "delete piece"}));
    EXPECT_FALSE(ResourceBundleManager::global_lock(pool));
    ResourceBundleManager::global_unlock();
}
