// The evaluation context on one thread: what root, per-thread, child and
// default contexts report; thread contexts and shading contexts out of
// range; thread data with and without a slot; class data; texture caches;
// copies that outlive the root; the pre-evaluation step.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "eval_fixture.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_modules/module_object.h"

namespace {

using eval_fixture::ClassDatum;
using eval_fixture::EvalFixture;
using eval_fixture::g_counts;
using eval_fixture::ThreadDatum;

typedef EvalFixture CtxEvalTest;

CtxShader* fake_shader(const int& k)
{
    static char storage[16];
    return reinterpret_cast<CtxShader*>(&storage[k]);
}

TEST_F(CtxEvalTest, RootThreadChildAndDefaultContextsReportTheirPlace)
{
    const ModuleTexture* module = make_module("plain", "Plain");
    ASSERT_TRUE(module);
    int data[3];
    const CtxEval root(factory(), 4);
    CtxEval* thread2 = root.create_thread_ctx(2);
    ASSERT_TRUE(thread2);
    root.set_shader_ctx(4, fake_shader(4));
    root.set_shader_ctx(2, fake_shader(2));
    root.set_thread_data(&data[0]);
    thread2->set_thread_data(&data[1]);
    const CtxEval child(module, *thread2, true);
    child.set_thread_data(&data[2]);
    const CtxEval unflagged(module, *thread2, false);
    const CtxEval grandchild(nullptr, child, true);
    const CtxEval none;

    struct Row {
        const char* name;
        const CtxEval* ctx;
        unsigned int index, count;
        OfObjectFactory* factory;
        const ModuleObject* module;
        CtxShader* shader;
        void* data;
    } rows[] = {
        {"root", &root, 4, 4, &factory(), nullptr, fake_shader(4), &data[0]},
        {"thread 2", thread2, 2, 4, &factory(), nullptr, fake_shader(2), &data[1]},
        {"child", &child, 2, 4, &factory(), module, fake_shader(2), &data[2]},
        {"child, flag false", &unflagged, 2, 4, &factory(), module, fake_shader(2), &data[2]},
        {"child of a child, no module", &grandchild, 2, 4, &factory(), nullptr, fake_shader(2), &data[1]},
        {"default", &none, 0, 0, nullptr, nullptr, nullptr, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.ctx->get_thread_index(), row.index);
        EXPECT_EQ(row.ctx->get_thread_count(), row.count);
        EXPECT_EQ(row.ctx->get_object_factory(), row.factory);
        EXPECT_EQ(row.ctx->get_module(), row.module);
        EXPECT_EQ(row.ctx->get_shader_ctx(), row.shader);
        EXPECT_EQ(row.ctx->get_thread_data(), row.data);
    }
    // Thread index 1 has no shading context yet; the root and children see the same table.
    EXPECT_EQ(root.create_thread_ctx(1)->get_shader_ctx(), nullptr);
    EXPECT_EQ(child.get_thread_ctx(2), thread2);
    EXPECT_EQ(root.get_thread_ctx(3), nullptr);
    root.set_shader_ctx(2, nullptr);
    EXPECT_EQ(child.get_shader_ctx(), nullptr);
}

TEST_F(CtxEvalTest, ThreadIndicesOutsideTheEvaluationAreRefused)
{
    const CtxEval root(factory(), 2);
    CoreLogCapture log(1);
    EXPECT_EQ(root.create_thread_ctx(2), nullptr);
    EXPECT_EQ(root.get_thread_ctx(2), nullptr);
    EXPECT_EQ(CtxEval().create_thread_ctx(0), nullptr);
    root.set_shader_ctx(3, fake_shader(3));
    CtxEval().set_shader_ctx(0, fake_shader(0));
    CtxEval().set_thread_data(&log);
    EXPECT_EQ(log.get_texts(), (std::vector<CoreString>{
                                   "CtxEval.create_thread_ctx: thread index 2 is not below the thread count 2.\n",
                                   "CtxEval.create_thread_ctx: thread index 0 is not below the thread count 0.\n",
                                   "CtxEval.set_shader_ctx: thread index 3 is beyond the thread count 2.\n",
                                   "CtxEval.set_shader_ctx: thread index 0 is beyond the thread count 0.\n",
                                   "CtxEval.set_thread_data: the context belongs to no evaluation.\n"}));
    EXPECT_EQ(root.get_shader_ctx(), nullptr);
    // The last index is the root's.
    root.set_shader_ctx(2, fake_shader(2));
    EXPECT_EQ(root.get_shader_ctx(), fake_shader(2));
    EXPECT_EQ(root.create_thread_ctx(1), root.create_thread_ctx(1));
}

TEST_F(CtxEvalTest, ASlotMakesThreadDataOncePerModuleAndThreadAndTheEvaluationDestroysIt)
{
    const ModuleTexture* one = make_module("one", "Counted");
    const ModuleTexture* two = make_module("two", "Counted");
    ASSERT_TRUE(one && two);
    {
        const CtxEval root(factory(), 2);
        const CtxEval a0(one, *root.create_thread_ctx(0), true);
        const CtxEval a1(one, *root.create_thread_ctx(1), true);
        const CtxEval b0(two, *root.get_thread_ctx(0), false);
        ThreadDatum* datum = static_cast<ThreadDatum*>(a0.get_thread_data());
        ASSERT_TRUE(datum);
        EXPECT_EQ(datum->object, one->get_object());
        EXPECT_EQ(datum->index, 0u);
        EXPECT_EQ(a0.get_thread_data(), datum);
        EXPECT_NE(a1.get_thread_data(), datum);
        EXPECT_NE(b0.get_thread_data(), datum);
        // A stored value does not replace what the slot makes.
        int stored;
        a0.set_thread_data(&stored);
        EXPECT_EQ(a0.get_thread_data(), datum);
        // The root's own index counts as a thread of its own; no module: no slot.
        EXPECT_NE(CtxEval(one, root, true).get_thread_data(), datum);
        EXPECT_EQ(root.get_thread_data(), nullptr);
        EXPECT_EQ(g_counts.threads_made, 4);
        EXPECT_EQ(g_counts.threads_destroyed, 0);
    }
    EXPECT_EQ(g_counts.threads_destroyed, 4);
    EXPECT_EQ(g_counts.mismatches, 0);
    // A new evaluation makes its own.
    {
        const CtxEval root(factory(), 1);
        EXPECT_TRUE(CtxEval(one, root, true).get_thread_data());
    }
    EXPECT_EQ(g_counts.threads_made, 5);
    EXPECT_EQ(g_counts.threads_destroyed, 5);
}

void* make_no_thread_datum(const OfObject&, const CtxEval&)
{
    ++g_counts.threads_made;
    return nullptr;
}

TEST_F(CtxEvalTest, ASlotThatMadeNothingTakesDataStoredLaterAndTheEvaluationDestroysIt)
{
    static ModuleObjectCallbacks s_table = [] {
        ModuleObjectCallbacks table;
        table.create_module = &ModuleObjectCallbacks::create_module_of<ModuleTexture>;
        table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        table.create_thread_data = &make_no_thread_datum;
        table.destroy_thread_data = &eval_fixture::destroy_thread_datum;
        return table;
    }();
    factory().get_classes().add("Empty", "", 0)->set_callbacks(s_table);
    const ModuleTexture* module = make_module("empty", "Empty");
    ASSERT_TRUE(module);
    {
        const CtxEval root(factory(), 1);
        const CtxEval ctx(module, *root.create_thread_ctx(0), true);
        EXPECT_EQ(ctx.get_thread_data(), nullptr);
        ThreadDatum* datum = new ThreadDatum{module->get_object(), 0};
        ctx.set_thread_data(datum);
        EXPECT_EQ(ctx.get_thread_data(), datum);
        // Once there, the slot's data stays.
        int other;
        ctx.set_thread_data(&other);
        EXPECT_EQ(ctx.get_thread_data(), datum);
        EXPECT_EQ(g_counts.threads_made, 1);
    }
    EXPECT_EQ(g_counts.threads_destroyed, 1);
    EXPECT_EQ(g_counts.mismatches, 0);
}

TEST_F(CtxEvalTest, WithoutASlotThreadDataIsWhatWasStoredForThatModuleAndThread)
{
    const ModuleTexture* one = make_module("one", "Plain");
    const ModuleTexture* two = make_module("two", "Plain");
    const CtxEval root(factory(), 2);
    CtxEval* thread0 = root.create_thread_ctx(0);
    CtxEval* thread1 = root.create_thread_ctx(1);
    int value_one, value_two;
    CtxEval(one, *thread0, true).set_thread_data(&value_one);
    CtxEval(two, *thread0, true).set_thread_data(&value_two);
    EXPECT_EQ(CtxEval(one, *thread0, false).get_thread_data(), &value_one);
    EXPECT_EQ(CtxEval(two, *thread0, false).get_thread_data(), &value_two);
    EXPECT_EQ(CtxEval(one, *thread1, false).get_thread_data(), nullptr);
    EXPECT_EQ(thread0->get_thread_data(), nullptr);
    CtxEval(one, *thread0, true).set_thread_data(nullptr);
    EXPECT_EQ(CtxEval(one, *thread0, false).get_thread_data(), nullptr);
    EXPECT_EQ(g_counts.threads_made, 0);
}

TEST_F(CtxEvalTest, ClassDataIsMadeOncePerEvaluationFromAnyContext)
{
    const ModuleTexture* module = make_module("one", "Counted");
    {
        const CtxEval root(factory(), 3);
        ClassDatum* datum = static_cast<ClassDatum*>(root.get_class_eval_data(*counted));
        ASSERT_TRUE(datum);
        EXPECT_EQ(datum->cls, counted);
        EXPECT_EQ(root.create_thread_ctx(1)->get_class_eval_data(*counted), datum);
        EXPECT_EQ(CtxEval(module, *root.create_thread_ctx(2), true).get_class_eval_data(*counted), datum);
        EXPECT_EQ(root.get_class_eval_data(*plain), nullptr);
        EXPECT_EQ(CtxEval().get_class_eval_data(*counted), nullptr);
        const CtxEval other(factory(), 1);
        EXPECT_NE(other.get_class_eval_data(*counted), datum);
        EXPECT_EQ(g_counts.classes_made, 2);
    }
    EXPECT_EQ(g_counts.classes_destroyed, 2);
    EXPECT_EQ(g_counts.mismatches, 0);
}

TEST_F(CtxEvalTest, TextureCachesArePerThreadIndexAndTexture)
{
    const ModuleTexture* one = make_module("one", "Plain");
    const ModuleTexture* two = make_module("two", "Plain");
    const CtxEval root(factory(), 2);
    CtxEval* thread0 = root.create_thread_ctx(0);
    CtxEvalTextureCache& entry = thread0->get_texture_cache(*one);
    EXPECT_EQ(entry.m_flags, 0u);
    EXPECT_EQ(entry.m_color.x, 0.0f);
    EXPECT_FALSE(entry.m_output.m_has_frame);
    entry.m_flags = 31;
    entry.m_color = RUzuzVec4<float>(1.0f, 0.5f, 0.25f, 1.0f);
    entry.m_output.m_color = entry.m_color;
    EXPECT_EQ(&CtxEval(two, *thread0, true).get_texture_cache(*one), &entry);  // the context's module does not matter
    EXPECT_EQ(thread0->get_texture_cache(*one).m_flags, 31u);
    EXPECT_NE(&thread0->get_texture_cache(*two), &entry);
    EXPECT_NE(&root.create_thread_ctx(1)->get_texture_cache(*one), &entry);
    EXPECT_NE(&root.get_texture_cache(*one), &entry);
    EXPECT_EQ(root.create_thread_ctx(1)->get_texture_cache(*one).m_flags, 0u);

    root.get_texture_cache(*one).m_flags = 2;
    thread0->clear_texture_cache();
    EXPECT_EQ(entry.m_flags, 0u);
    EXPECT_EQ(entry.m_color.y, 0.0f);
    EXPECT_EQ(entry.m_output.m_color.x, 0.0f);
    EXPECT_EQ(root.get_texture_cache(*one).m_flags, 2u);  // another index keeps its entries

    // Without an evaluation nothing is kept from one call to the next.
    const CtxEval none;
    none.get_texture_cache(*one).m_flags = 7;
    EXPECT_EQ(none.get_texture_cache(*one).m_flags, 0u);
    none.clear_texture_cache();
}

TEST_F(CtxEvalTest, CopiesKeepTheEvaluationAfterTheRootGoes)
{
    const ModuleTexture* module = make_module("one", "Counted");
    std::unique_ptr<CtxEval> root(new CtxEval(factory(), 2));
    CtxEval copy(*root);
    CtxEval child(module, *root->create_thread_ctx(1), true);
    ASSERT_TRUE(child.get_thread_data());
    root.reset();
    EXPECT_EQ(copy.get_thread_count(), 2u);
    EXPECT_EQ(copy.get_thread_ctx(1)->get_thread_index(), 1u);
    EXPECT_EQ(g_counts.threads_destroyed, 0);

    // Assigned a thread context that the assigned record itself holds.
    copy = *copy.get_thread_ctx(1);
    EXPECT_EQ(copy.get_thread_index(), 1u);
    copy = copy;
    child = CtxEval();
    EXPECT_EQ(child.get_thread_count(), 0u);
    EXPECT_EQ(g_counts.threads_destroyed, 0);
    copy = CtxEval();
    EXPECT_EQ(g_counts.threads_destroyed, 1);
    EXPECT_EQ(g_counts.mismatches, 0);
}

TEST_F(CtxEvalTest, ThePreStepRunsOncePerModuleAndEvaluation)
{
    const ModuleTexture* one = make_module("one", "Plain");
    const ModuleTexture* two = make_module("two", "Plain");
    const CtxEval root(factory(), 2);
    const CtxEval child(one, *root.create_thread_ctx(0), true);
    ASSERT_TRUE(one->pre_evaluate_begin(child));
    EXPECT_FALSE(one->pre_evaluate_begin(root));  // asked again inside its own step
    EXPECT_TRUE(two->pre_evaluate_begin(root));
    two->pre_evaluate_end(root);
    one->pre_evaluate_end(child);
    one->pre_evaluate_end(child);  // a second end changes nothing
    EXPECT_FALSE(one->pre_evaluate_begin(*root.create_thread_ctx(1)));
    EXPECT_FALSE(two->pre_evaluate_begin(root));
    {
        const CtxEval next(factory(), 1);
        EXPECT_TRUE(one->pre_evaluate_begin(next));
        one->pre_evaluate_end(next);
        EXPECT_FALSE(one->pre_evaluate_begin(next));
    }
    EXPECT_FALSE(one->pre_evaluate_begin(root));  // the mark of a later evaluation does not clear the first
    // Without an evaluation the step always runs.
    EXPECT_TRUE(one->pre_evaluate_begin(CtxEval()));
    one->pre_evaluate_end(CtxEval());
    EXPECT_TRUE(one->pre_evaluate_begin(CtxEval()));
}

} // namespace
