// Module objects asked for from many threads at once: one is made, and no
// thread sees it before its constructors have run.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "qd_modules/module_object.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"

namespace {

// Eight threads ask one new object for its module at the same moment, over 20 rounds. The counter
// tells how many modules were made, and a flag set by the module constructor callback tells
// whether a thread was handed one too early.
std::atomic<int> g_made{0};

class CountedModule : public ModuleObject {
public:
    CountedModule() { g_made.fetch_add(1); }
    // A plain bool on purpose of the check: readers can rely on it just because the module is
    // handed out after the callback has run.
    bool constructed = false;  // written by the constructor slot, read by every thread
};

void mark_constructed(OfObject&, ModuleObject* module) { static_cast<CountedModule*>(module)->constructed = true; }

TEST(OfModuleThreads, OneModuleIsMadeAndPublishedOnlyWhenBuilt)
{
    ModuleObjectCallbacks callbacks;
    OfTestApp app;
    OfClass* cls = app.get_factory().get_classes().add("Counted", "", 0);
    callbacks.create_module = &ModuleObjectCallbacks::create_module_of<CountedModule>;
    callbacks.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    callbacks.module_constructor = &mark_constructed;
    cls->set_callbacks(callbacks);

    for (int round = 0; round < 20; ++round) {
        // Counted afresh for each round, so the expected number stays 1.
        g_made.store(0);
        OfObject* object = app.get_factory().add_object("obj", "Counted");
        ASSERT_TRUE(object);
        // Holds the threads back until all eight exist, so that their first calls to get_module
        // overlap as far as possible.
        std::atomic<bool> go{false};
        std::vector<ModuleObject*> seen(8, nullptr);
        // Ints, not bools: vector<bool> packs its elements into shared words, and threads writing
        // neighbouring ones would race.
        std::vector<int> built(8, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                while (!go.load()) std::this_thread::yield();
                seen[t] = object->get_module();
                built[t] = static_cast<CountedModule*>(seen[t])->constructed ? 1 : 0;
            });
        go.store(true);
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(g_made.load(), 1);
        for (int t = 0; t < 8; ++t) {
            EXPECT_EQ(seen[t], seen[0]);
            EXPECT_EQ(built[t], 1);
        }
        // The next round adds an object of the same name and needs one whose module has not been
        // made yet.
        app.get_factory().remove_object(*object);
    }
}

} // namespace
