// The evaluation context on 8 threads at once: thread contexts, thread data
// and class data made once each and destroyed once with the evaluation; the
// pre-evaluation step raced by every thread; texture caches per thread; the
// attribute cache asked for by 16 threads at once.
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "eval_fixture.h"
#include "qd_modules/module_oda.h"

namespace {

using eval_fixture::EvalFixture;
using eval_fixture::g_counts;
using eval_fixture::ThreadDatum;

constexpr unsigned int THREADS = 8;

// The alias gives these tests a suite name of their own while they use the shared fixture.
typedef EvalFixture CtxEvalThreadsTest;

// Runs the body once per thread index. The latch holds every thread until all have started, so
// that the bodies really overlap. All are joined before the return, so the body may capture the
// caller's locals by reference, and the caller may then read plain arrays the threads filled.
template <typename Body>
void run_threads(const Body& body)
{
    std::latch start(THREADS);
    std::vector<std::thread> threads;
    for (unsigned int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            body(t);
        });
    for (std::thread& thread : threads) thread.join();
}

TEST_F(CtxEvalThreadsTest, ThreadContextsThreadDataAndClassDataAreMadeOnceEach)
{
    const ModuleTexture* module = make_module("one", "Counted");
    ASSERT_TRUE(module);
    {
        // The root lives in an inner scope so that the counts can be checked both while it exists
        // and after its end has destroyed the data.
        const CtxEval root(factory(), THREADS);
        CtxEval* seen[THREADS][THREADS] = {};
        void* data[THREADS][2] = {};
        void* class_data[THREADS] = {};
        run_threads([&](const unsigned int& t) {
            // Every thread makes every thread context; its own and its
            // neighbour's thread data; the class's data.
            for (unsigned int k = 0; k < THREADS; ++k) seen[t][(k + t) % THREADS] = root.create_thread_ctx((k + t) % THREADS);
            data[t][0] = CtxEval(module, *seen[t][t], true).get_thread_data();
            // Every thread's data is thus asked for by two threads: thread 7 asks for its own and
            // for that of index 0, which thread 0 asks for as well.
            data[t][1] = CtxEval(module, *seen[t][(t + 1) % THREADS], true).get_thread_data();
            class_data[t] = seen[t][t]->get_class_eval_data(*counted);
        });
        for (unsigned int t = 0; t < THREADS; ++t) {
            SCOPED_TRACE(t);
            for (unsigned int k = 0; k < THREADS; ++k) {
                ASSERT_TRUE(seen[t][k]);
                EXPECT_EQ(seen[t][k], seen[0][k]);
                EXPECT_EQ(seen[t][k]->get_thread_index(), k);
            }
            ASSERT_TRUE(data[t][0]);
            EXPECT_EQ(static_cast<ThreadDatum*>(data[t][0])->index, t);
            EXPECT_EQ(data[t][1], data[(t + 1) % THREADS][0]);
            EXPECT_EQ(class_data[t], class_data[0]);
        }
        // Sixteen requests for thread data made eight, and eight requests for class data made one.
        EXPECT_EQ(g_counts.threads_made, int(THREADS));
        EXPECT_EQ(g_counts.classes_made, 1);
        EXPECT_EQ(g_counts.threads_destroyed, 0);
    }
    EXPECT_EQ(g_counts.threads_destroyed, int(THREADS));
    EXPECT_EQ(g_counts.classes_destroyed, 1);
    EXPECT_EQ(g_counts.mismatches, 0);
}

TEST_F(CtxEvalThreadsTest, OneRacerRunsThePreStepAndTheOthersSeeItsWork)
{
    const ModuleTexture* module = make_module("one", "Plain");
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // A new evaluation each round makes the step due again. The rounds repeat because a race
        // may come out differently each time.
        const CtxEval evaluation(factory(), THREADS);
        int work = 0;  // written by the step, read by the others without a lock
        bool ran[THREADS] = {};
        int read[THREADS] = {};
        run_threads([&](const unsigned int& t) {
            const CtxEval ctx(module, *evaluation.create_thread_ctx(t), true);
            // True goes to one thread, which must do the work and then call pre_evaluate_end. The
            // others get false only after that call, which is what lets them read the plain int
            // without a lock; calling the end before the write would break this.
            if (module->pre_evaluate_begin(ctx)) {
                ran[t] = true;
                work = 42;
                module->pre_evaluate_end(ctx);
            }
            read[t] = work;
        });
        int runners = 0;
        for (unsigned int t = 0; t < THREADS; ++t) {
            // A bool adds as 0 or 1, so the sum is the number of threads that ran the step.
            runners += ran[t];
            EXPECT_EQ(read[t], 42) << t;
        }
        EXPECT_EQ(runners, 1);
    }
}

TEST_F(CtxEvalThreadsTest, EachThreadHasItsOwnTextureCache)
{
    const ModuleTexture* texture = make_module("texture", "Plain");
    const CtxEval root(factory(), THREADS);
    CtxEvalTextureCache* entries[THREADS] = {};
    bool kept[THREADS] = {};
    run_threads([&](const unsigned int& t) {
        const CtxEval ctx(texture, *root.create_thread_ctx(t), true);
        CtxEvalTextureCache& entry = ctx.get_texture_cache(*texture);
        entries[t] = &entry;
        for (unsigned int i = 0; i < 1000; ++i) {
            entry.m_flags = t + i;
            entry.m_color.x = float(t);
            // Asking again must give the same entry with the value just written. Flags alone
            // cannot prove that entries are separate, as thread 2 at i = 1 and thread 3 at i = 0
            // both write 3; the addresses are compared after the join.
            kept[t] = &ctx.get_texture_cache(*texture) == &entry && entry.m_flags == t + i;
            if (!kept[t]) break;
        }
        // Without an evaluation each thread gets its own scratch entry too.
        CtxEvalTextureCache& scratch = CtxEval().get_texture_cache(*texture);
        scratch.m_flags = t;
        kept[t] = kept[t] && scratch.m_flags == t;
    });
    for (unsigned int t = 0; t < THREADS; ++t) {
        SCOPED_TRACE(t);
        EXPECT_TRUE(kept[t]);
        EXPECT_EQ(entries[t]->m_color.x, float(t));
        for (unsigned int u = 0; u < t; ++u) EXPECT_NE(entries[t], entries[u]);
    }
}

} // namespace

namespace {

std::atomic<int> g_oda_refreshes{0};
std::atomic<int> g_oda_made{0};
// Raises its count and sets value after the base refresh. A thread handed the cache too early
// could therefore read the initial 0 instead of 7.
class OdaRacing : public ModuleOda {
public:
    void refresh(OfObject& object) override
    {
        ModuleOda::refresh(object);
        ++g_oda_refreshes;
        value = 7;
    }
    int value = 0;
};
ModuleOda* make_racing_oda()
{
    ++g_oda_made;
    return new OdaRacing();
}

TEST(CtxEvalOdaThreadsTest, SixteenThreadsAskingTheCacheGetOneCacheRefreshedOnce)
{
    constexpr unsigned int COUNT = 16;
    // The counters are global, so they are set back in case the test runs more than once in a
    // process.
    g_oda_refreshes = 0;
    g_oda_made = 0;
    static ModuleObjectCallbacks table;
    table.create_module = &ModuleObjectCallbacks::create_module_of<ModuleTexture>;
    table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    table.create_oda = &make_racing_oda;
    OfTestApp app;
    app.get_factory().get_classes().add("Racing", "", 0)->set_callbacks(table);
    OfObject* object = app.get_factory().add_object("racing", "Racing");
    {
        const CtxEval root(app.get_factory(), COUNT);
        const ModuleOda* seen[COUNT] = {};
        int values[COUNT] = {};
        std::latch start(COUNT);
        std::vector<std::thread> threads;
        for (unsigned int t = 0; t < COUNT; ++t)
            threads.emplace_back([&, t] {
                // The context is made before the latch, so that the threads race on get_oda() and
                // not on making their contexts.
                const CtxEval ctx(object->get_module(), *root.create_thread_ctx(t), true);
                start.arrive_and_wait();
                seen[t] = ctx.get_oda();
                values[t] = static_cast<const OdaRacing*>(seen[t])->value;
            });
        for (std::thread& thread : threads) thread.join();
        for (unsigned int t = 0; t < COUNT; ++t) {
            EXPECT_EQ(seen[t], seen[0]);
            EXPECT_EQ(values[t], 7);  // never a cache not yet refreshed
        }
    }
    EXPECT_EQ(g_oda_made.load(), 1);
    EXPECT_EQ(g_oda_refreshes.load(), 1);
    app.get_factory().remove_all_objects();
}

} // namespace

namespace {

std::atomic<int> g_resource_builds{0};
class Stage : public ResourceData {};
// Every call makes a new Stage and raises the count, so a second build would show both in the
// count and as a different pointer.
ResourceData* build_counted(OfObject&, const int&, void*)
{
    ++g_resource_builds;
    return new Stage();
}

TEST(ModuleResourcesThreadsTest, SixteenThreadsAskingOneIdBuildItOnce)
{
    constexpr unsigned int COUNT = 16;
    g_resource_builds = 0;
    static ModuleObjectCallbacks table;
    table.create_module = &ModuleObjectCallbacks::create_module_of<ModuleObject>;
    table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    table.create_resource = &build_counted;
    OfTestApp app;
    OfClass* cls = app.get_factory().get_classes().add("Stages", "", 0);
    cls->set_callbacks(table);
    // Id 1 is declared on the class before the object is made; it is the id all the threads ask
    // for.
    cls->add_resource(1, CoreVector<CoreString>(), CoreVector<int>());
    OfObject* object = app.get_factory().add_object("stages", "Stages");
    ModuleObject* module = object->get_module();
    ResourceData* seen[COUNT] = {};
    std::latch start(COUNT);
    std::vector<std::thread> threads;
    for (unsigned int t = 0; t < COUNT; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            seen[t] = module->get_resource(1);
        });
    for (std::thread& thread : threads) thread.join();
    // Checked first because sixteen null pointers would also be equal to each other.
    ASSERT_NE(seen[0], nullptr);
    for (unsigned int t = 0; t < COUNT; ++t) EXPECT_EQ(seen[t], seen[0]);
    EXPECT_EQ(g_resource_builds.load(), 1);
    app.get_factory().remove_all_objects();
}

} // namespace
