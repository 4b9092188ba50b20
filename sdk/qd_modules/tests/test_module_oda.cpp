// The per-object attribute cache and the per-evaluation data: the cache
// that create_oda made, refreshed from the object before its first read in
// each evaluation; evaluation data per object made once and destroyed with
// the evaluation; class data of a class added after the evaluation began;
// the evaluation's current time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_oda.h"
#include "qd_modules/module_texture.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"

namespace {

// Log of the calls the cache callbacks make, in order. It is a global because make_oda is a plain
// function with no fixture to write to, so the fixture's constructor has to empty it before each
// test.
std::vector<std::string> g_steps;
int g_odas_made = 0;

// Reads one attribute, as a plug-in's cache does.
class OdaCounted : public ModuleOda {
public:
    CORE_DECLARE_CLASS(OdaCounted, ModuleOda)
    void refresh(OfObject& object) override
    {
        // The base call records the object and counts the refresh. Without it get_object() and
        // get_refresh_count(), which the first test checks, would not follow this override.
        ModuleOda::refresh(object);
        g_steps.push_back("refresh");
        // The value is copied out of the attribute, so a later set_double does not show in gain
        // until the next refresh.
        gain = object.get_attribute("gain")->get_double();
    }
    double gain = 0.0;
};
CORE_IMPLEMENT_CLASS(OdaCounted, ModuleOda)

ModuleOda* make_oda()
{
    ++g_odas_made;
    g_steps.push_back("create_oda");
    return new OdaCounted();
}

// Remembers the object it was made for, so that destroy_eval_datum can tell whether data and
// object are still paired.
struct EvalDatum {
    const OfObject* object;
};
int g_eval_made = 0;
int g_eval_destroyed = 0;
int g_eval_mismatches = 0;
void* make_eval_datum(const OfObject& object, const CtxEval&)
{
    ++g_eval_made;
    return new EvalDatum{&object};
}
// Runs while the evaluation is being torn down, outside the test's own statements, so a wrong
// pairing is counted here and checked afterwards. The context must still carry a module, and that
// module must belong to the object the datum was made for.
void destroy_eval_datum(const OfObject& object, const CtxEval& ctx, void* data)
{
    auto* datum = static_cast<EvalDatum*>(data);
    if (datum->object != &object || !ctx.get_module() || ctx.get_module()->get_object() != &object) ++g_eval_mismatches;
    delete datum;
    ++g_eval_destroyed;
}
int g_class_made = 0;
int g_class_destroyed = 0;
void* make_class_datum(const OfClass& cls, const CtxEval&)
{
    ++g_class_made;
    // The class's own address serves as its data. Nothing is allocated, so destroy_class_datum has
    // nothing to free, and a test can recognise the right answer by comparing it with the class
    // pointer. The cast is needed because the callback returns a non-const void pointer.
    return const_cast<OfClass*>(&cls);
}
void destroy_class_datum(const OfClass&, const CtxEval&, void*) { ++g_class_destroyed; }

// Sets up one class, "Cached", with a module, a cache and evaluation data per object, but no class
// data. Tests that need another combination of callbacks make a class of their own.
class ModuleOdaTest : public ::testing::Test {
protected:
    ModuleOdaTest()
    {
        // The globals outlive a test, so they are reset here, before the class exists and any
        // callback can run.
        g_steps.clear();
        g_odas_made = g_eval_made = g_eval_destroyed = g_eval_mismatches = 0;
        g_class_made = g_class_destroyed = 0;
        table.create_module = &ModuleObjectCallbacks::create_module_of<ModuleTexture>;
        table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        table.create_oda = &make_oda;
        table.create_eval_data = &make_eval_datum;
        table.destroy_eval_data = &destroy_eval_datum;
        cls = app.get_factory().get_classes().add_from_cid("class \"Cached\" { double \"gain\" }");
        cls->set_callbacks(table);
    }
    // Objects go first, while app and table still exist: a destructor's body runs before the
    // members are destroyed.
    ~ModuleOdaTest() override { app.get_factory().remove_all_objects(); }

    OfObject* make(const char* name, const double& gain)
    {
        OfObject* object = app.get_factory().add_object(name, "Cached");
        object->get_attribute("gain")->set_double(gain);
        return object;
    }

    // Declared before app and therefore destroyed after it, so the callbacks' table is there for
    // as long as the factory is.
    ModuleObjectCallbacks table;
    OfTestApp app;
    OfClass* cls = nullptr;
};

TEST_F(ModuleOdaTest, TheCacheCreateOdaMadeIsRefreshedBeforeItsFirstReadInEachEvaluation)
{
    OfObject* object = make("one", 2.5);
    const ModuleObject* module = object->get_module();
    ASSERT_TRUE(module);
    const ModuleOda* first = nullptr;
    {
        const CtxEval root(app.get_factory(), 2);
        // A context for the module on top of the context of thread 1. Thread 0 asks for the same
        // cache further down.
        const CtxEval ctx(module, *root.create_thread_ctx(1), true);
        first = ctx.get_oda();
        ASSERT_NE(first, nullptr);
        // Comparing the whole log proves the order as well as the number: one creation, then one
        // refresh, and nothing else before the first read returns.
        EXPECT_EQ((std::vector<std::string>{"create_oda", "refresh"}), g_steps);
        EXPECT_EQ(first->get_object(), object);
        EXPECT_EQ(ctx.get_oda<OdaCounted>()->gain, 2.5);
        // Once per evaluation, whichever thread asks.
        object->get_attribute("gain")->set_double(4.0);
        EXPECT_EQ(CtxEval(module, *root.create_thread_ctx(0), true).get_oda(), first);
        // The attribute is 4.0 by now, but the cache was already refreshed in this evaluation and
        // keeps 2.5, so values stay the same until the evaluation ends.
        EXPECT_EQ(ctx.get_oda<OdaCounted>()->gain, 2.5);
        EXPECT_EQ(first->get_refresh_count(), 1u);
    }
    // The next evaluation refreshes the same cache.
    const CtxEval next(app.get_factory(), 1);
    // The module is put directly on the evaluation's root context here, without a thread context
    // between them.
    const CtxEval ctx(module, next, true);
    EXPECT_EQ(ctx.get_oda(), first);
    EXPECT_EQ(ctx.get_oda<OdaCounted>()->gain, 4.0);
    EXPECT_EQ(first->get_refresh_count(), 2u);
    // Two evaluations and three contexts on the module shared one cache: it belongs to the object
    // and outlives an evaluation.
    EXPECT_EQ(g_odas_made, 1);
}

TEST_F(ModuleOdaTest, WithoutAModuleOrACreateOdaMemberThereIsNoCache)
{
    const CtxEval root(app.get_factory(), 1);
    EXPECT_EQ(root.get_oda(), nullptr);  // no module
    ModuleObjectCallbacks bare;
    bare.create_module = &ModuleObjectCallbacks::create_module_of<ModuleTexture>;
    bare.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    app.get_factory().get_classes().add("Bare", "", 0)->set_callbacks(bare);
    OfObject* object = app.get_factory().add_object("bare", "Bare");
    EXPECT_EQ(CtxEval(object->get_module(), root, true).get_oda(), nullptr);
    EXPECT_EQ(g_odas_made, 0);
    // Removed here because bare is a local: it is gone before the fixture's destructor would
    // remove the object that uses it.
    app.get_factory().remove_all_objects();
}

TEST_F(ModuleOdaTest, EvaluationDataIsMadeOncePerObjectAndDestroyedWithTheEvaluation)
{
    OfObject* a = make("a", 1.0);
    OfObject* b = make("b", 1.0);
    {
        const CtxEval root(app.get_factory(), 2);
        const CtxEval on_a(a->get_module(), *root.create_thread_ctx(0), true);
        const CtxEval on_a_other(a->get_module(), *root.create_thread_ctx(1), true);
        const CtxEval on_b(b->get_module(), root, true);
        void* data_a = on_a.get_eval_data();
        ASSERT_NE(data_a, nullptr);
        EXPECT_EQ(static_cast<EvalDatum*>(data_a)->object, a);
        EXPECT_EQ(on_a_other.get_eval_data(), data_a);  // one per object, not per thread
        EXPECT_NE(on_b.get_eval_data(), data_a);
        EXPECT_EQ(root.get_eval_data(), nullptr);  // no module
        // Three contexts asked, but two of them are on the same object, so two data were made.
        EXPECT_EQ(g_eval_made, 2);
        EXPECT_EQ(g_eval_destroyed, 0);
    }
    // The block's end destroyed the contexts and the root, and with them the data of both objects.
    EXPECT_EQ(g_eval_destroyed, 2);
    EXPECT_EQ(g_eval_mismatches, 0);
    // Without an evaluation nothing is made.
    EXPECT_EQ(CtxEval(a->get_module(), CtxEval(), true).get_eval_data(), nullptr);
    EXPECT_EQ(g_eval_made, 2);
}

TEST_F(ModuleOdaTest, AClassAddedAfterTheEvaluationBeganGetsItsOwnClassData)
{
    const CtxEval root(app.get_factory(), 2);
    const CtxEval* worker = root.create_thread_ctx(1);
    EXPECT_EQ(worker->get_class_eval_data(*cls), nullptr);  // its class makes none

    // Static because the class stays in the fixture's factory, which is destroyed only after the
    // test body's locals are gone.
    static ModuleObjectCallbacks later_table;
    later_table.create_class_eval_data = &make_class_datum;
    later_table.destroy_class_eval_data = &destroy_class_datum;
    OfClass* later = app.get_factory().get_classes().add("LoadedLater", "", 0);
    later->set_callbacks(later_table);
    // The class did not exist when root was made, so its data has to be made at this first
    // request. The root then gets the same data, and the count stays at one.
    EXPECT_EQ(worker->get_class_eval_data(*later), later);
    EXPECT_EQ(root.get_class_eval_data(*later), later);
    EXPECT_EQ(g_class_made, 1);
}

TEST_F(ModuleOdaTest, TheCurrentTimeIsTheEvaluations)
{
    const CtxEval root(app.get_factory(), 2);
    EXPECT_EQ(root.get_current_time(), 0.0);
    root.set_current_time(12.5);
    EXPECT_EQ(root.create_thread_ctx(0)->get_current_time(), 12.5);
    // A context without a module still takes the time from the evaluation it is built on.
    EXPECT_EQ(CtxEval(nullptr, *root.create_thread_ctx(1), true).get_current_time(), 12.5);
    const CtxEval other(app.get_factory(), 1);
    EXPECT_EQ(other.get_current_time(), 0.0);
    const CtxEval none;
    none.set_current_time(3.0);
    // A context that belongs to no evaluation has nowhere to keep a time: setting 3.0 is accepted
    // and has no effect. Its serial is 0.
    EXPECT_EQ(none.get_current_time(), 0.0);
    EXPECT_NE(root.get_evaluation_serial(), other.get_evaluation_serial());
    EXPECT_EQ(none.get_evaluation_serial(), 0u);
}

} // namespace
