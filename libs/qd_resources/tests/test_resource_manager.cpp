#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "qd_appcore/testing/app_test_app.h"
#include "qd_base/testing/core_temp_folder.h"
#include "resource_test_support.h"

namespace {

typedef std::vector<std::string> Calls;

const char* const s_events[] = {"EVT_ID_RESOURCE_MANAGER_ADD_RESOURCE", "EVT_ID_RESOURCE_MANAGER_UPDATE_RESOURCE",
                                "EVT_ID_RESOURCE_MANAGER_REMOVE_RESOURCE", "EVT_ID_RESOURCE_MANAGER_UPDATE_MEMORY"};
const char* const s_short[] = {"add", "update", "remove", "memory"};

class ResourceManagerTest : public CoreTempFolderTest {
protected:
    void SetUp() override
    {
        CoreTempFolderTest::SetUp();
        for (const char* event : s_events) EventObject::connect(manager, event, &ResourceManagerTest::on_event, this);
    }

    static void on_event(ResourceManager& sender, const CoreString& name, void* data)
    {
        ResourceManagerTest* self = static_cast<ResourceManagerTest*>(data);
        std::string entry;
        for (int i = 0; i < 4; ++i)
            if (name == s_events[i]) entry = s_short[i];
        ResourceObject* resource = sender.get_last_event_resource();
        TestUser* user = static_cast<TestUser*>(sender.get_last_event_user());
        entry += std::string(" ") + (resource ? resource->get_key().get_data() : "null");
        entry += " " + (user ? user->name() : std::string("null"));
        self->log.add(entry);
        if (self->on_manager_event) self->on_manager_event(name);
    }

    // A file with a known modification time (seconds since 1970).
    CoreString make_file(const std::string& name, const long long& time = 1000000000)
    {
        const std::string path = temp_path(name);
        std::ofstream(path) << name;
        set_time(path, time);
        return CoreString(path.c_str());
    }
    static void set_time(const std::string& path, const long long& time)
    {
        struct timespec times[2];
        times[0].tv_sec = time;
        times[0].tv_nsec = 0;
        times[1] = times[0];
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    ResourceConnection link(TestUser& user, const char* key, std::initializer_list<CoreString> files = {})
    {
        CoreVector<CoreString> names;
        for (const CoreString& f : files) names.add(f);
        return manager.link(user, key, names);
    }
    void idle() { app.raise_event(AppBase::s_event_idle); }
    std::vector<std::string> keys() const
    {
        CoreArray<ResourceObject*> all;
        manager.get_resources(all);
        std::vector<std::string> out;
        for (ResourceObject* r : all) out.push_back(r->get_key().get_data());
        return out;
    }

    // The log outlives the manager, whose destructor deletes test data.
    CallLog log;
    AppTestApp app;
    ResourceManager manager{app};
    TestUser a{log, "a"}, b{log, "b"}, c{log, "c"};
    std::function<void(const CoreString&)> on_manager_event;
};

}  // namespace

TEST_F(ResourceManagerTest, LinkCreatesOnceAndSharesAfterwards)
{
    const CoreString file = make_file("f.txt");
    ResourceConnection first = link(a, "k");
    EXPECT_EQ(log.calls, (Calls{"add k a"}));
    EXPECT_EQ(manager.get_resource_count(), 1u);
    ResourceObject* r = first.get_resource();
    EXPECT_EQ(manager.resource_exists("k"), r);
    EXPECT_EQ(manager.resource_exists("other"), nullptr);
    EXPECT_EQ(r->get_data(), nullptr);

    ResourceConnection second = link(b, "k", {file});  // files of a later link are ignored
    EXPECT_EQ(log.calls, (Calls{"add k a", "update k b"}));
    EXPECT_EQ(manager.get_resource_count(), 1u);
    EXPECT_EQ(second.get_resource(), r);
    EXPECT_NE(second, first);
    EXPECT_TRUE(r->get_tracking_filenames().is_empty());
    EXPECT_EQ(ResourceManagerProbe::tracker_count(manager), 0u);
    EXPECT_EQ(manager.get_last_event_resource(), r);
    EXPECT_EQ(manager.get_last_event_user(), &b);

    link(c, "j");
    EXPECT_EQ(keys(), (std::vector<std::string>{"k", "j"}));
}

TEST_F(ResourceManagerTest, OnlyExistingFilesAreTracked)
{
    const CoreString file = make_file("f.txt");
    const CoreString missing = temp_path_string("missing.txt");
    ResourceConnection ca = link(a, "k", {missing, file, file});
    EXPECT_EQ(ca.get_resource()->get_tracking_filenames().get_count(), 1u);
    EXPECT_EQ(ca.get_resource()->get_tracking_filenames()[0], file);
    EXPECT_FALSE(ResourceManagerProbe::is_tracked(manager, missing));
    ResourceConnection cb = manager.link(b, "m", missing);
    EXPECT_TRUE(cb.get_resource()->get_tracking_filenames().is_empty());
    EXPECT_EQ(ResourceManagerProbe::tracker_count(manager), 1u);
}

TEST_F(ResourceManagerTest, UnlinkEventsAndRemoval)
{
    ResourceConnection ca = link(a, "k");
    ResourceConnection cb = link(b, "k");
    ResourceObject* r = ca.get_resource();
    r->set_data(new TestData(log, "d"));
    log.clear();

    manager.unlink(ca, true);  // b still holds it
    EXPECT_FALSE(ca.is_valid());
    EXPECT_EQ(log.calls, (Calls{"update k a"}));
    EXPECT_EQ(manager.get_resource_count(), 1u);

    log.clear();
    on_manager_event = [&](const CoreString& name) {
        // Listeners of the removal still see the whole resource.
        if (name == "EVT_ID_RESOURCE_MANAGER_REMOVE_RESOURCE") log.add("data " + data_name(r->get_data()));
    };
    manager.unlink(cb, true);
    EXPECT_EQ(log.calls, (Calls{"remove k b", "data d", "delete d"}));
    EXPECT_EQ(manager.get_resource_count(), 0u);
    EXPECT_EQ(manager.resource_exists("k"), nullptr);
    // The removed resource is not left behind as the last event resource.
    EXPECT_EQ(manager.get_last_event_resource(), nullptr);
    EXPECT_EQ(manager.get_last_event_user(), &b);

    ResourceConnection none;
    manager.unlink(none, true);  // an invalid connection changes nothing
}

TEST_F(ResourceManagerTest, UnusedResourcesStayUntilCleared)
{
    ResourceConnection ca = link(a, "k");
    link(b, "held");
    ca.get_resource()->set_data(new TestData(log, "d"));
    idle();
    log.clear();
    manager.unlink(ca, false);
    EXPECT_EQ(log.calls, (Calls{"update k a"}));
    EXPECT_EQ(manager.get_resource_count(), 2u);

    // A later link finds it with its data.
    ResourceConnection again = link(c, "k");
    EXPECT_EQ(data_name(again.get_resource()->get_data()), "d");
    manager.unlink(again, false);
    EXPECT_FALSE(ResourceManagerProbe::memory_changed(manager));

    log.clear();
    manager.clear_unused_resources();
    // The remove event leaves the last event fields as they were.
    EXPECT_EQ(log.calls, (Calls{"remove k c", "delete d"}));
    EXPECT_EQ(keys(), (std::vector<std::string>{"held"}));
    EXPECT_TRUE(ResourceManagerProbe::memory_changed(manager));
    log.clear();
    manager.clear_unused_resources();
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(ResourceManagerTest, ClearAllDropsDataOfClearableResourcesOnly)
{
    ResourceConnection ca = link(a, "k");
    ResourceConnection cb = link(b, "kept");
    ca.get_resource()->set_data(new TestData(log, "d1"));
    cb.get_resource()->set_data(new TestData(log, "d2"));
    cb.get_resource()->set_clearable(false);
    idle();
    log.clear();
    manager.clear_all_resources();
    EXPECT_EQ(log.calls, (Calls{"update a null", "delete d1"}));  // no manager event
    EXPECT_EQ(manager.get_resource_count(), 2u);
    EXPECT_EQ(data_name(cb.get_resource()->get_data()), "d2");
    EXPECT_TRUE(ResourceManagerProbe::memory_changed(manager));
}

TEST_F(ResourceManagerTest, SharedTrackersLiveWhileAResourceUsesThem)
{
    const CoreString fa = make_file("a.txt"), fb = make_file("b.txt"), fc = make_file("c.txt");
    ResourceConnection c1 = link(a, "one", {fa, fb});
    ResourceConnection c2 = link(b, "two", {fb, fc});
    ResourceObject* two = c2.get_resource();
    EXPECT_EQ(ResourceManagerProbe::tracker_count(manager), 3u);
    EXPECT_EQ(ResourceManagerProbe::tracked_by(manager, fb), (std::vector<ResourceObject*>{c1.get_resource(), two}));

    // "one" leaves both of its trackers; b.txt stays for "two".
    manager.unlink(c1, true);
    EXPECT_FALSE(ResourceManagerProbe::is_tracked(manager, fa));
    EXPECT_EQ(ResourceManagerProbe::tracked_by(manager, fb), (std::vector<ResourceObject*>{two}));
    EXPECT_EQ(ResourceManagerProbe::tracked_by(manager, fc), (std::vector<ResourceObject*>{two}));

    log.clear();
    set_time(fa.get_data(), 1000000100);
    set_time(fb.get_data(), 1000000100);
    ResourceManagerProbe::check(manager);
    EXPECT_EQ(log.calls, (Calls{"update two null"}));  // once, for b.txt

    manager.unlink(c2, true);
    EXPECT_EQ(ResourceManagerProbe::tracker_count(manager), 0u);
}

TEST_F(ResourceManagerTest, ChangedFilesAreReportedUntilReloaded)
{
    const CoreString file = make_file("f.txt");
    const CoreString other = make_file("g.txt");
    ResourceConnection ca = link(a, "k1", {file});
    link(b, "k2", {file, other});
    ResourceConnection cc = link(c, "k3", {other});
    ca.get_resource()->set_data(new TestData(log, "d1"));
    a.on_refresh = [&] { ca.get_resource()->set_data(new TestData(log, "reloaded")); };
    log.clear();

    ResourceManagerProbe::check(manager);
    EXPECT_TRUE(log.calls.empty());

    set_time(file.get_data(), 1000000100);
    ResourceManagerProbe::check(manager);
    EXPECT_EQ(log.calls, (Calls{"update k1 null", "update k2 null"}));
    EXPECT_TRUE(ca.get_resource()->is_tracking_file_dirty());
    EXPECT_FALSE(cc.get_resource()->is_tracking_file_dirty());
    log.clear();
    ResourceManagerProbe::check(manager);  // the stored time is unchanged: reported again
    EXPECT_EQ(log.calls, (Calls{"update k1 null", "update k2 null"}));

    log.clear();
    ResourceManagerProbe::check_and_update(manager);
    EXPECT_EQ(log.calls, (Calls{"update a null", "delete d1", "refresh a", "update a reloaded", "refresh b"}));
    EXPECT_FALSE(ca.get_resource()->is_tracking_file_dirty());
    EXPECT_EQ(app.get_stop_evaluation_count(), 0u);
    EXPECT_EQ(a.protected_asked + b.protected_asked, 0u);  // not evaluating: protection is not asked
    log.clear();
    ResourceManagerProbe::check(manager);
    ResourceManagerProbe::check_and_update(manager);
    EXPECT_TRUE(log.calls.empty());

    // A file that is gone is left as it is.
    std::remove(other.get_data());
    ResourceManagerProbe::check(manager);
    ResourceManagerProbe::check_and_update(manager);
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(ResourceManagerTest, AnEvaluationIsStoppedBeforeAProtectedResourceReloads)
{
    const CoreString file = make_file("f.txt");
    TestUser d(log, "d");
    link(a, "k1", {file});
    link(b, "k2", {file});
    link(c, "k2");
    link(d, "k3", {file});
    b.is_protected_answer = c.is_protected_answer = d.is_protected_answer = true;
    b.on_refresh = [&] { log.add("stops " + std::to_string(app.get_stop_evaluation_count())); };
    app.set_evaluating(true);
    set_time(file.get_data(), 1000000100);
    log.clear();

    ResourceManagerProbe::check_and_update(manager);
    // k2 has two protected requesters: one stop each; after that resource
    // protection is no longer asked (k3's requester is not).
    EXPECT_EQ(log.calls, (Calls{"protected? a", "refresh a", "protected? b", "protected? c", "refresh b", "stops 2",
                                "refresh c", "refresh d"}));
    EXPECT_EQ(app.get_stop_evaluation_count(), 2u);
    EXPECT_EQ(d.protected_asked, 0u);
}

TEST_F(ResourceManagerTest, UpdateExternalFileReloadsEveryTrackedResource)
{
    const CoreString file = make_file("f.txt");
    ResourceConnection ca = link(a, "k1", {file});
    ResourceConnection cb = link(b, "k2");
    ca.get_resource()->set_data(new TestData(log, "d1"));
    cb.get_resource()->set_data(new TestData(log, "d2"));
    set_time(file.get_data(), 1000000100);
    log.clear();
    ResourceManagerProbe::update_all(manager);
    // All data goes; only the tracked resource is refreshed; the new time is stored.
    EXPECT_EQ(log.calls, (Calls{"update a null", "delete d1", "update b null", "delete d2", "refresh a"}));
    log.clear();
    ResourceManagerProbe::check(manager);
    EXPECT_TRUE(log.calls.empty());
}

// A requester that, while being refreshed, gives back the last request of
// another resource of the same file: that resource is skipped, not refreshed.
TEST_F(ResourceManagerTest, ReloadingSkipsResourcesRemovedOnTheWay)
{
    const CoreString file = make_file("f.txt");
    ResourceConnection ca = link(a, "k1", {file});
    ResourceConnection cb = link(b, "k2", {file});
    cb.get_resource()->set_data(new TestData(log, "d2"));
    a.on_refresh = [&] {
        if (cb.is_valid()) manager.unlink(cb, true);
    };
    log.clear();
    ResourceManagerProbe::update_all(manager);
    EXPECT_EQ(log.calls, (Calls{"update b null", "delete d2", "refresh a", "remove k2 b"}));
    EXPECT_EQ(keys(), (std::vector<std::string>{"k1"}));
    EXPECT_EQ(ResourceManagerProbe::tracked_by(manager, file), (std::vector<ResourceObject*>{ca.get_resource()}));
}

TEST_F(ResourceManagerTest, OneMemoryEventPerIdleEvent)
{
    ResourceConnection ca = link(a, "k");
    ResourceObject* r = ca.get_resource();
    idle();
    log.clear();
    r->set_data(new TestData(log, "1"));
    r->set_data(new TestData(log, "2"));
    r->set_data(new TestData(log, "3"));
    EXPECT_EQ(log.count("memory k a"), 0u);  // nothing before the idle event
    idle();
    idle();
    EXPECT_EQ(log.count("memory k a"), 1u);
    log.clear();
    idle();
    EXPECT_TRUE(log.calls.empty());
}

// A listener that gives back another resource's last request while a walk
// runs: that resource stays alive, is skipped, and goes when the walk ends.
TEST_F(ResourceManagerTest, ResourcesRemovedDuringAWalkAreDeletedAtItsEnd)
{
    ResourceConnection ca = link(a, "first");
    ResourceConnection cb = link(b, "second");
    ResourceConnection cc = link(c, "third");
    ca.get_resource()->set_data(new TestData(log, "d1"));
    cb.get_resource()->set_data(new TestData(log, "d2"));
    cc.get_resource()->set_data(new TestData(log, "d3"));
    manager.unlink(ca, false);
    manager.unlink(cc, false);
    // The walk follows table order: the first unused resource it meets
    // starts the removal of "second", the other unused one comes after, and
    // all three are deleted in that order once the walk is over.
    std::vector<std::string> unused;
    for (const std::string& key : keys())
        if (key != "second") unused.push_back(key);
    const std::map<std::string, std::string> data = {{"first", "d1"}, {"second", "d2"}, {"third", "d3"}};
    log.clear();
    on_manager_event = [&](const CoreString& name) {
        if (name == "EVT_ID_RESOURCE_MANAGER_REMOVE_RESOURCE" && cb.is_valid()) {
            manager.unlink(cb, true);
            log.add("second still has " + data_name(manager.get_last_event_resource()->get_data()));
        }
    };
    manager.clear_unused_resources();
    // clear_unused_resources leaves the last event fields as they were: the
    // first removal still names the last unlink, the later ones "second".
    EXPECT_EQ(log.calls, (Calls{"remove third c", "remove second b", "second still has d2", "remove second b",
                                "delete " + data.at(unused[0]), "delete d2", "delete " + data.at(unused[1])}));
    EXPECT_EQ(manager.get_resource_count(), 0u);

    // The same during clear_all_resources: a requester drops another resource.
    ResourceConnection c1 = link(a, "x");
    ResourceConnection c2 = link(b, "y");
    c1.get_resource()->set_data(new TestData(log, "dx"));
    c2.get_resource()->set_data(new TestData(log, "dy"));
    on_manager_event = nullptr;
    a.on_update = [&](ResourceData*) {
        if (c2.is_valid()) manager.unlink(c2, true);
    };
    log.clear();
    manager.clear_all_resources();
    EXPECT_EQ(log.calls, (Calls{"update a null", "remove y b", "delete dx", "delete dy"}));
    EXPECT_EQ(keys(), (std::vector<std::string>{"x"}));
}

// Listeners may link the key being removed and run walks of their own.
TEST_F(ResourceManagerTest, ListenersOfARemovalMayCallTheManagerAgain)
{
    ResourceConnection ca = link(a, "k");
    ca.get_resource()->set_data(new TestData(log, "old"));
    ResourceConnection relinked;
    on_manager_event = [&](const CoreString& name) {
        if (name != "EVT_ID_RESOURCE_MANAGER_REMOVE_RESOURCE" || relinked.is_valid()) return;
        manager.clear_unused_resources();  // must not remove "k" a second time
        relinked = link(b, "k");
    };
    log.clear();
    manager.unlink(ca, true);
    EXPECT_EQ(log.calls, (Calls{"remove k a", "add k b", "delete old"}));
    ASSERT_TRUE(relinked.is_valid());
    EXPECT_EQ(manager.resource_exists("k"), relinked.get_resource());
    EXPECT_EQ(relinked.get_resource()->get_data(), nullptr);
    EXPECT_EQ(manager.get_resource_count(), 1u);
}

TEST_F(ResourceManagerTest, ARenamedResourceIsStillRemoved)
{
    ResourceConnection ca = link(a, "k");
    link(b, "other");
    ca.get_resource()->set_key("renamed");
    EXPECT_EQ(manager.resource_exists("k"), ca.get_resource());  // the table keeps its key
    manager.unlink(ca, true);
    EXPECT_EQ(keys(), (std::vector<std::string>{"other"}));
}

TEST_F(ResourceManagerTest, MemorySizeCountsResourcesAndTrackers)
{
    const unsigned long long empty = manager.get_memory_size();
    const CoreString file = make_file("f.txt");
    ResourceConnection ca = link(a, "k", {file});
    const unsigned long long linked = manager.get_memory_size();
    EXPECT_GE(linked, empty + ca.get_resource()->get_memory_size() + sizeof(ResourceFileTracker));
    ca.get_resource()->set_data(new TestData(log, "d", 5000));
    EXPECT_EQ(manager.get_memory_size(), linked + 5000);
}

TEST(ResourceManagerLife, DestructionDeletesQuietlyAndDisconnects)
{
    AppTestApp app;
    CallLog log;
    TestUser user(log, "u");
    {
        ResourceManager manager(app);
        EventObject::connect(
            manager, "EVT_ID_RESOURCE_MANAGER_REMOVE_RESOURCE",
            +[](ResourceManager&, const CoreString&, void* l) { static_cast<CallLog*>(l)->add("event"); }, &log);
        ResourceConnection c = manager.link(user, "k", CoreBasicArray<CoreString>());
        c.get_resource()->set_data(new TestData(log, "d"));
        log.clear();
    }
    EXPECT_EQ(log.calls, (Calls{"delete d"}));  // no event, no requester told
    app.raise_event(AppBase::s_event_idle);  // reaches no destroyed manager
    EXPECT_EQ(log.calls, (Calls{"delete d"}));
}
