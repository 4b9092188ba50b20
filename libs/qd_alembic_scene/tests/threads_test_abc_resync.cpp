// Registrations for the resync from 8 threads at once: every one is kept,
// one timer run calls each object back once.
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "abc_scene_archives.h"
#include "abc_scene_test_support.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_scene/abc_import.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"

namespace {

using namespace abc_scene_test;

// Guards s_calls inside count_call. The test reads the map without it, once the workers are joined
// and run_timers has returned.
std::mutex s_mutex;
std::map<OfObject*, int> s_calls;

void count_call(OfObject* object, void*)
{
    std::lock_guard<std::mutex> guard(s_mutex);
    // An object met for the first time starts at zero, so one callback leaves exactly 1.
    ++s_calls[object];
}

TEST(AbcResyncThreads, RegistrationsFromEightThreadsAreAllCalledBackOnce)
{
    OfTestApp app;
    AbcInput::init(&app);
    app.get_factory().get_classes().add("ModuleSceneItem", "", 0);
    app.get_factory().get_classes().add("ResyncItem", "ModuleSceneItem", 0);
    CoreTempFolder folder;
    std::vector<AbcFileList> lists;
    for (int l = 0; l < 3; ++l) {
        const std::string path = folder.get_file("t" + std::to_string(l) + ".abc");
        // The archive holds one transform named "x", the object that the path "/x" in the
        // registrations refers to.
        write_archive(path, [](Abc::OObject& top) { G::OXform(top, "x"); });
        lists.emplace_back(CoreString(path.c_str()));
    }
    constexpr int threads = 8, per_thread = 50;
    std::vector<OfObject*> objects;
    // All 400 objects are made before the workers start, so the threads only read this vector.
    for (int i = 0; i < threads * per_thread; ++i)
        objects.push_back(app.get_factory().add_object(("o" + std::to_string(i)).c_str(), "ResyncItem"));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                // Each thread has its own range of objects: thread 2 at i = 5 takes object 105 and
                // list 105 % 3 = 0. The lists are shared by all threads, so registrations for one
                // archive meet.
                const int n = t * per_thread + i;
                AbcScene::add_object_for_update(lists[n % lists.size()], "/x", CoreArray<long long>(), objects[n],
                                                &count_call, true, false);
            }
        });
    // Joined first, so that all 400 registrations are in place before the single timer run.
    for (std::thread& worker : workers) worker.join();
    app.run_timers();
    EXPECT_EQ(s_calls.size(), objects.size());
    for (const auto& entry : s_calls) EXPECT_EQ(entry.second, 1);
    // The first run used up the registrations, so a second finds nothing to do.
    EXPECT_EQ(app.run_timers(), 0u);
    app.get_factory().remove_all_objects();
    AbcInput::destroy();
}

} // namespace
