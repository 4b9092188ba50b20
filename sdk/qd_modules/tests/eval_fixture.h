#pragma once
// An application with two classes whose callbacks tables count what the
// evaluation data slots make and destroy: "Counted" fills all four slots
// (each datum records what it was made for), "Plain" fills none. Objects of
// both have a texture module.

#include <gtest/gtest.h>

#include <atomic>

#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_texture.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"

namespace eval_fixture {

struct ThreadDatum {
    const OfObject* object;
    unsigned int index;
};
struct ClassDatum {
    const OfClass* cls;
};

struct Counts {
    std::atomic<int> threads_made{0};
    std::atomic<int> threads_destroyed{0};
    std::atomic<int> classes_made{0};
    std::atomic<int> classes_destroyed{0};
    std::atomic<int> mismatches{0};  // a destroy slot handed what it did not make
};
inline Counts g_counts;

inline void* make_thread_datum(const OfObject& object, const CtxEval& ctx)
{
    ++g_counts.threads_made;
    return new ThreadDatum{&object, ctx.get_thread_index()};
}
inline void destroy_thread_datum(const OfObject& object, const CtxEval& ctx, void* data)
{
    ThreadDatum* datum = static_cast<ThreadDatum*>(data);
    const bool same = ctx.get_module() && ctx.get_module()->get_object() == &object;
    if (datum->object != &object || datum->index != ctx.get_thread_index() || !same) ++g_counts.mismatches;
    delete datum;
    ++g_counts.threads_destroyed;
}
inline void* make_class_datum(const OfClass& cls, const CtxEval&)
{
    ++g_counts.classes_made;
    return new ClassDatum{&cls};
}
inline void destroy_class_datum(const OfClass& cls, const CtxEval&, void* data)
{
    ClassDatum* datum = static_cast<ClassDatum*>(data);
    if (datum->cls != &cls) ++g_counts.mismatches;
    delete datum;
    ++g_counts.classes_destroyed;
}

class EvalFixture : public ::testing::Test {
protected:
    EvalFixture()
    {
        g_counts.threads_made = g_counts.threads_destroyed = 0;
        g_counts.classes_made = g_counts.classes_destroyed = 0;
        g_counts.mismatches = 0;
        for (ModuleObjectCallbacks* table : {&counted_table, &plain_table}) {
            table->create_module = &ModuleObjectCallbacks::create_module_of<ModuleTexture>;
            table->destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        }
        counted_table.create_thread_data = &make_thread_datum;
        counted_table.destroy_thread_data = &destroy_thread_datum;
        counted_table.create_class_eval_data = &make_class_datum;
        counted_table.destroy_class_eval_data = &destroy_class_datum;
        counted = app.get_factory().get_classes().add("Counted", "", 0);
        plain = app.get_factory().get_classes().add("Plain", "", 0);
        counted->set_callbacks(counted_table);
        plain->set_callbacks(plain_table);
    }
    ~EvalFixture() override { app.get_factory().remove_all_objects(); }

    const ModuleTexture* make_module(const char* name, const char* cls)
    {
        OfObject* object = app.get_factory().add_object(name, cls);
        return object ? dynamic_cast<const ModuleTexture*>(object->get_module()) : nullptr;
    }
    OfObjectFactory& factory() { return app.get_factory(); }

    // The tables outlive the classes that hold them, as a plug-in's do.
    ModuleObjectCallbacks counted_table, plain_table;
    OfTestApp app;
    OfClass* counted = nullptr;
    OfClass* plain = nullptr;
};

} // namespace eval_fixture
