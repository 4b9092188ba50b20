/*
 * Checks the resource object, its unique keys, the base data class and the class information. The
 * fixture links users to one key through a manager; calls on the shared resource then reach those
 * users and its data, which write lines into one call log. Comparing the whole log with an
 * expected list checks both which calls happened and their order. Some callbacks set on a user
 * change the resource or its requests in the middle of such a walk. Tests outside the fixture work
 * on keys, data objects or class records directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qd_appcore/testing/app_test_app.h"
#include "resource_test_support.h"

namespace {

// Expected logs are written as (Calls{...}); the outer parentheses keep the commas inside the
// braces from splitting the macro's arguments.
typedef std::vector<std::string> Calls;

// "[" signed decimal "-" signed decimal "]"
bool has_key_form(const std::string& key)
{
    // One index moves through the key. For "[-5-12]" it passes the bracket, an optional minus and
    // the 5, then the separating dash and the 12, and must end on the last character.
    size_t i = 0;
    auto number = [&] {
        if (i < key.size() && key[i] == '-') ++i;
        const size_t start = i;
        while (i < key.size() && key[i] >= '0' && key[i] <= '9') ++i;
        return i > start;
    };
    if (key.empty() || key[i++] != '[' || !number()) return false;
    if (i >= key.size() || key[i++] != '-' || !number()) return false;
    return i + 1 == key.size() && key[i] == ']';
}

// Members are destroyed in reverse order of declaration, so the connections go before the users
// and the manager. Keep that order when adding members.
class ResourceObjectTest : public ::testing::Test {
protected:
    ResourceObject* make(const char* key, std::initializer_list<TestUser*> users)
    {
        // Users linked under the same key share one resource, so the pointer from the last
        // connection serves for all of them. In a test's first call, connections[i] belongs to the
        // i-th user; an empty list returns null.
        ResourceObject* resource = nullptr;
        for (TestUser* user : users) {
            connections.push_back(manager.link(*user, key, CoreBasicArray<CoreString>()));
            resource = connections.back().get_resource();
        }
        return resource;
    }

    // The log outlives the manager, whose destructor deletes test data.
    CallLog log;
    AppTestApp app;
    ResourceManager manager{app};
    TestUser a{log, "a"}, b{log, "b"}, c{log, "c"};
    std::vector<ResourceConnection> connections;
};

}  // namespace

// Replacing data tells the requesters in link order, then deletes the old data, and leaves the
// dirty flag cleared.
TEST_F(ResourceObjectTest, SetDataNotifiesInOrderWhileTheOldDataLives)
{
    ResourceObject* r = make("k", {&a, &b});
    TestData* first = new TestData(log, "first");
    EXPECT_EQ(r->set_data(first), first);
    EXPECT_EQ(log.calls, (Calls{"update a first", "update b first"}));
    EXPECT_EQ(r->get_data(), first);
    EXPECT_TRUE(a.last_connection == connections[0]);

    log.clear();
    r->set_tracking_file_dirty();
    TestData* second = new TestData(log, "second");
    a.on_update = [&](ResourceData* d) {
        // The old data is still held while requesters are told.
        EXPECT_EQ(r->get_data(), first);
        EXPECT_EQ(d, second);
    };
    r->set_data(second);
    EXPECT_EQ(log.calls, (Calls{"update a second", "update b second", "delete first"}));
    EXPECT_FALSE(r->is_tracking_file_dirty());
    // The callback insists on the second data and must go before a later call passes null.
    a.on_update = nullptr;

    // The same pointer again: nothing happens, the dirty flag stays.
    log.clear();
    r->set_tracking_file_dirty();
    EXPECT_EQ(r->set_data(second), second);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_TRUE(r->is_tracking_file_dirty());

    EXPECT_EQ(r->set_data(nullptr), nullptr);
    EXPECT_EQ(log.calls, (Calls{"update a null", "update b null", "delete second"}));
    EXPECT_EQ(r->get_data(), nullptr);
}

// A requester that, while being told, gives back another request and adds
// one: the request given back is not told, the added one is.
TEST_F(ResourceObjectTest, RequestsChangedWhileRequestersAreToldAreFollowed)
{
    ResourceObject* r = make("k", {&a, &b});
    ResourceConnection added;
    a.on_update = [&](ResourceData*) {
        // The guards make each change happen once, even if a is told again. Unlinking b before its
        // turn is why "update b d" is missing from the log.
        if (connections[1].is_valid()) manager.unlink(connections[1], false);
        if (!added.is_valid()) added = manager.link(c, "k", CoreBasicArray<CoreString>());
    };
    r->set_data(new TestData(log, "d"));
    EXPECT_EQ(log.calls, (Calls{"update a d", "update c d"}));
    EXPECT_TRUE(c.last_connection == added);

    log.clear();
    a.on_update = nullptr;
    // Refresh first clears the data, which still tells c, and then walks the requesters again. In
    // that second walk a drops c's request, so no "refresh c" follows and one request is left.
    a.on_refresh = [&] { manager.unlink(added, false); };
    r->refresh();
    EXPECT_EQ(log.calls, (Calls{"update a null", "update c null", "delete d", "refresh a"}));
    EXPECT_EQ(r->get_requester_count(), 1u);
}

// Refresh is a clear followed by a refresh call to each requester. Clear does nothing without data
// or while the resource is not clearable, but the refresh calls still go out.
TEST_F(ResourceObjectTest, ClearAndRefresh)
{
    ResourceObject* r = make("k", {&a, &b});
    r->clear();  // empty: nothing
    r->refresh();
    EXPECT_EQ(log.calls, (Calls{"refresh a", "refresh b"}));

    log.clear();
    r->set_data(new TestData(log, "d"));
    log.clear();
    r->set_clearable(false);
    r->clear();
    EXPECT_TRUE(log.calls.empty());
    r->refresh();  // not clearable: the data stays, requesters still refresh
    EXPECT_EQ(log.calls, (Calls{"refresh a", "refresh b"}));
    EXPECT_NE(r->get_data(), nullptr);

    log.clear();
    r->set_clearable(true);
    r->set_tracking_file_dirty();
    // Data set from inside a's refresh is announced to both users at once, so its update lines
    // land before "refresh b".
    a.on_refresh = [&] { r->set_data(new TestData(log, "rebuilt")); };
    r->refresh();
    EXPECT_EQ(log.calls, (Calls{"update a null", "update b null", "delete d", "refresh a", "update a rebuilt",
                                "update b rebuilt", "refresh b"}));
    EXPECT_EQ(data_name(r->get_data()), "rebuilt");
    EXPECT_FALSE(r->is_tracking_file_dirty());
}

// Each request has its own identity: a user added twice holds two different connections, counts
// twice and is told twice.
TEST_F(ResourceObjectTest, RequestsAreNodesOfTheirOwn)
{
    ResourceObject* r = make("k", {&a});
    const ResourceConnection second = r->add_requester(a);
    const ResourceConnection third = r->add_requester(b);
    EXPECT_EQ(r->get_requester_count(), 3u);
    EXPECT_NE(second, connections[0]);
    EXPECT_TRUE(second.is_valid());
    EXPECT_EQ(second.get_requester(), &a);
    EXPECT_EQ(second.get_resource(), r);

    const CoreArray<ResourceConnection> all = r->get_connections();
    ASSERT_EQ(all.get_count(), 3u);
    EXPECT_EQ(all[0], connections[0]);
    EXPECT_EQ(all[1], second);
    EXPECT_EQ(all[2], third);

    // The first argument names a user to leave out, the second is what the others are told; a null
    // first argument leaves nobody out.
    r->update(&a, nullptr);  // skips both requests of a
    EXPECT_EQ(log.calls, (Calls{"update b null"}));
    log.clear();
    r->update(nullptr, nullptr);
    EXPECT_EQ(log.calls, (Calls{"update a null", "update a null", "update b null"}));

    // Removing the middle request leaves the others valid and in order.
    ResourceConnection removed = second;
    // The connection passed in is reset, so a copy is given and the originals stay available for
    // comparison.
    r->remove_requester(removed);
    EXPECT_FALSE(removed.is_valid());
    EXPECT_EQ(removed, ResourceConnection());
    EXPECT_EQ(r->get_requester_count(), 2u);
    const CoreArray<ResourceConnection> left = r->get_connections();
    EXPECT_EQ(left[0], connections[0]);
    EXPECT_EQ(left[1], third);
    ResourceConnection first = connections[0];
    r->remove_requester(first);
    ResourceConnection last = third;
    r->remove_requester(last);
    EXPECT_EQ(r->get_requester_count(), 0u);
    EXPECT_TRUE(r->get_requesters().is_empty());
}

// The question stops at the first yes, so c is not asked once b protects. Data passes the question
// on to the resource it is set on and answers no while it has none.
TEST_F(ResourceObjectTest, ProtectionAsksRequestersUntilOneSaysYes)
{
    ResourceObject* r = make("k", {&a, &b, &c});
    EXPECT_FALSE(r->is_protected());
    EXPECT_EQ(log.calls, (Calls{"protected? a", "protected? b", "protected? c"}));
    log.clear();
    b.is_protected_answer = true;
    EXPECT_TRUE(r->is_protected());
    EXPECT_EQ(log.calls, (Calls{"protected? a", "protected? b"}));

    TestData* data = new TestData(log, "d");
    EXPECT_FALSE(data->is_protected());  // unlinked
    r->set_data(data);
    EXPECT_TRUE(data->is_protected());
    b.is_protected_answer = false;
    EXPECT_FALSE(data->is_protected());
}

// The manager's flag is raised by set_data and by linked data that reports a change, and the idle
// event lowers it again.
TEST_F(ResourceObjectTest, MemoryChangesReachTheManagerOnlyFromLinkedData)
{
    TestData unlinked(log, "u");
    unlinked.advert_memory_changed();
    EXPECT_FALSE(ResourceManagerProbe::memory_changed(manager));

    ResourceObject* r = make("k", {&a});
    // 0x100000005 is 4294967301, which would be 5 if cut to 32 bits.
    TestData* data = new TestData(log, "d", 0x100000005ull);
    r->set_data(data);
    EXPECT_TRUE(ResourceManagerProbe::memory_changed(manager));
    app.raise_event(AppBase::s_event_idle);
    EXPECT_FALSE(ResourceManagerProbe::memory_changed(manager));
    data->advert_memory_changed();
    EXPECT_TRUE(ResourceManagerProbe::memory_changed(manager));

    EXPECT_EQ(r->get_data_memory_size(), 0xFFFFFFFFu);  // saturated, not wrapped to 5
    // This total is 64 bits wide and counts the data in full. Key and object stay the same, so
    // dropping the data lowers it by exactly the data's size.
    const unsigned long long with_data = r->get_memory_size();
    EXPECT_GE(with_data, 0x100000005ull + r->get_key().get_capacity());
    r->set_data(nullptr);
    EXPECT_EQ(r->get_data_memory_size(), 0u);
    EXPECT_EQ(with_data - r->get_memory_size(), 0x100000005ull);
}

TEST_F(ResourceObjectTest, KeyAndLock)
{
    ResourceObject* r = make("old", {&a});
    EXPECT_EQ(r->get_key(), "old");
    r->set_key("new");
    EXPECT_EQ(r->get_key(), "new");
    EXPECT_TRUE(r->is_clearable());
    EXPECT_FALSE(r->is_locked());
    r->lock();
    EXPECT_TRUE(r->is_locked());
    r->unlock();
    EXPECT_FALSE(r->is_locked());
    EXPECT_STREQ(r->get_class_info().get_name().get_data(), "ResourceObject");
    EXPECT_EQ(ResourceObject::class_info().get_base(), &CoreBaseType::class_info());
}

TEST(ResourceObjectKey, UniqueKeysHaveTheirFormAndDifferPerOwner)
{
    int x = 0;
    const CoreString key = ResourceObject::make_unique_key(&x);
    EXPECT_TRUE(has_key_form(key.get_data())) << key.get_data();
    // Owners whose addresses differ only above the low 32 bits.
    void* low = reinterpret_cast<void*>(static_cast<uintptr_t>(0x100000010ull));
    void* high = reinterpret_cast<void*>(static_cast<uintptr_t>(0x200000010ull));
    // In decimal the owners are 4294967312 and 8589934608; cut to 32 bits both would be 16 and the
    // parts before the dash would match. The test never dereferences these addresses.
    const CoreString k1 = ResourceObject::make_unique_key(low);
    const CoreString k2 = ResourceObject::make_unique_key(high);
    EXPECT_TRUE(has_key_form(k1.get_data()));
    EXPECT_FALSE(has_key_form("[12-34"));
    EXPECT_FALSE(has_key_form("[12]"));
    EXPECT_NE(CoreString::before_first(k1, '-'), CoreString::before_first(k2, '-'));
    EXPECT_TRUE(k1.begins_with("[4294967312-")) << k1.get_data();
}

// Keys made back to back for one owner never repeat: the number after the
// owner strictly increases.
TEST(ResourceObjectKey, KeysOfOneOwnerNeverRepeat)
{
    int owner = 0;
    long long last = -1;
    for (int i = 0; i < 1000; ++i) {
        const std::string key = ResourceObject::make_unique_key(&owner).get_data();
        ASSERT_TRUE(has_key_form(key)) << key;
        // The first dash is the separator as long as the owner's address prints without a minus
        // sign; stoll then stops at the closing bracket.
        const long long number = std::stoll(key.substr(key.find('-') + 1));
        ASSERT_GT(number, last) << key;
        last = number;
    }
}

// Data owns its import data: replacing it or setting null deletes the old one. Copying and
// assigning leave it out, so two objects do not end up owning one pointer.
TEST(ResourceDataBase, CopiesAreUnlinkedWithoutImportData)
{
    CallLog log;
    TestData data(log, "d");
    EXPECT_EQ(data.get_import_data(), nullptr);
    TestImportData* first = new TestImportData(log, "1");
    data.set_import_data(first);
    data.set_import_data(first);  // the same one again changes nothing
    EXPECT_TRUE(log.calls.empty());
    data.set_import_data(new TestImportData(log, "2"));
    EXPECT_EQ(log.calls, (Calls{"delete import 1"}));

    const ResourceData copy(data);
    EXPECT_EQ(copy.get_import_data(), nullptr);
    EXPECT_FALSE(copy.is_protected());

    ResourceData assigned;
    assigned = data;  // each keeps its own import data
    EXPECT_EQ(assigned.get_import_data(), nullptr);
    EXPECT_NE(data.get_import_data(), nullptr);

    data.set_import_data(nullptr);
    EXPECT_EQ(log.calls, (Calls{"delete import 1", "delete import 2"}));

    const ResourceData base;
    EXPECT_EQ(base.get_memory_size(), sizeof(ResourceData));
    EXPECT_EQ(base.get_hash_key(), CoreHash::null_key());
    EXPECT_FALSE(base.is_serializable());
    // Starts at 7 so that the 0 below proves serialize writes the size even when it returns null.
    unsigned long long size = 7;
    EXPECT_EQ(base.serialize(size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(ResourceData().deserialize(nullptr, 0));
}

// The derived destructor logs its line first; the import data is released after that.
TEST(ResourceDataBase, ImportDataGoesWithTheData)
{
    CallLog log;
    TestData* data = new TestData(log, "d");
    data->set_import_data(new TestImportData(log, "i"));
    delete data;
    EXPECT_EQ(log.calls, (Calls{"delete d", "delete import i"}));
}

TEST(ResourceClasses, ClassInformation)
{
    // References keep the identity of the class records, so bases are compared by address, and the
    // lookup by name must return that very record.
    struct Case {
        const CoreClassInfo& info;
        const char* name;
        const CoreClassInfo& base;
    };
    const Case cases[] = {
        {ResourceUser::class_info(), "ResourceUser", EventObject::class_info()},
        {ResourceData::class_info(), "ResourceData", EventObject::class_info()},
        {ResourceImportData::class_info(), "ResourceImportData", CoreBaseObject::class_info()},
        {ResourceObject::class_info(), "ResourceObject", CoreBaseType::class_info()},
        {ResourceManager::class_info(), "ResourceManager", EventObject::class_info()},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.info.get_name().get_data(), c.name);
        EXPECT_EQ(c.info.get_base(), &c.base);
        EXPECT_EQ(CoreClassInfo::get_class(c.name), &c.info);
    }
    CallLog log;
    const TestUser user(log, "u");
    EXPECT_TRUE(user.is_kindof(ResourceUser::class_info()));
}
