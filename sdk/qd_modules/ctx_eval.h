#pragma once
// The evaluation context that geometry, shading and acceleration queries
// hand on to the modules they call.
//
// A context is a handle onto one evaluation: a shared record, counted by
// the handles that hold it, of the object factory, the thread count, the
// per-thread contexts, the shading contexts installed per thread index, the
// modules' per-thread data, the classes' evaluation data, the texture caches
// and which modules ran their pre-evaluation step.
// - A root context (a factory and a thread count) has the thread index
//   equal to the count; per-thread context k (create_thread_ctx) has index
//   k < count, so "index below the count" tells a worker's context.
// - A child context (a module and another context) keeps the record and the
//   index and names the module; its flag changes nothing.
// - A default-made context belongs to no evaluation: index and count 0, no
//   factory, module, shading context or data.
//
// Every operation but construction and assignment may run on any thread at
// once. A thread index serves one thread at a time: its shading context,
// the modules' data made for it and its texture caches are that thread's.
// The evaluation ends (the last handle goes) before the objects, classes and
// factory it evaluated; the per-thread data and class data are destroyed
// then, through the slots that made them.

#include <atomic>
#include <cstdint>

#include "qd_math/ruzuz_vec.h"
#include "qd_modules/texture_output.h"

class CtxEvalRecord;
class CtxMotionBlur;
class CtxShader;
class ModuleObject;
class ModuleOda;
class ModuleTexture;
class OfClass;
class OfObjectFactory;

// A texture's cached result for one sample: the flag bits its users agree
// on, the colour and the whole output.
struct CtxEvalTextureCache {
    uint32_t m_flags = 0;
    RUzuzVec4<float> m_color;
    TextureOutput m_output;
};

class CtxEval {
public:
    CtxEval() {}
    // A new evaluation of thread_count threads over the factory.
    CtxEval(OfObjectFactory& factory, const unsigned int& thread_count);
    // The context of parent's evaluation and thread for module.
    CtxEval(const ModuleObject* module, const CtxEval& parent, const bool& flag);
    CtxEval(const CtxEval& other);
    CtxEval& operator=(const CtxEval& other);
    ~CtxEval();

    const unsigned int& get_thread_index() const { return m_thread_index; }
    const unsigned int& get_thread_count() const { return m_thread_count; }
    OfObjectFactory* get_object_factory() const;
    const ModuleObject* get_module() const { return m_module; }

    // The evaluation's context of thread index, made once (the first caller
    // publishes it, every other caller gets the same one); kept by the
    // evaluation. Null, with an error, for an index not below the count.
    CtxEval* create_thread_ctx(const unsigned int& index) const;
    // The context of thread index, or null while it is not made.
    CtxEval* get_thread_ctx(const unsigned int& index) const;

    // The shading context installed for this context's thread index, or
    // null. Not owned.
    CtxShader* get_shader_ctx() const { return m_shader ? m_shader->load(std::memory_order_acquire) : nullptr; }
    // Installs (or with null removes) the shading context of a thread index
    // from 0 to the count (the root's); an error for any other.
    void set_shader_ctx(const unsigned int& index, CtxShader* shader) const;

    // The data of this context's module on its thread index: made once,
    // through the create_thread_data slot of the module's class, when that
    // slot is filled; otherwise what set_thread_data stored (null at first).
    void* get_thread_data() const;
    // Stores data for this context's module (or none) on its thread index;
    // not owned.
    void set_thread_data(void* data) const;
    // The evaluation data of a class: made once per evaluation through the
    // class's create_class_eval_data slot; null without one. A class added
    // after the evaluation began gets its own on first request.
    void* get_class_eval_data(const OfClass& cls) const;
    // The evaluation data of this context's module: made once per
    // evaluation through its class's create_eval_data member (others asking
    // meanwhile wait for it) and destroyed with the evaluation through
    // destroy_eval_data; null without a member, a module or an evaluation.
    void* get_eval_data() const;

    // The attribute cache of this context's module (ModuleObject::get_oda):
    // the one its class's create_oda made, refreshed from the object the
    // first time it is asked for in each evaluation. Null without a module
    // or a create_oda member.
    ModuleOda* get_oda() const;
    template <class Oda>
    const Oda* get_oda() const
    {
        return static_cast<const Oda*>(get_oda());
    }

    // The time the evaluation is at, shared by all its contexts; 0 until set
    // and without an evaluation.
    double get_current_time() const;
    void set_current_time(const double& time) const;
    // Tells evaluations apart (never reused); 0 without one.
    uint64_t get_evaluation_serial() const;

    // The motion blur of the evaluation's current slot, as the render set
    // it for the whole evaluation (every context of it sees the same);
    // a disabled one while none is set and without an evaluation.
    const CtxMotionBlur& get_motion_blur() const;
    // Not owned: it outlives the evaluation's use of it. Null unsets it;
    // nothing happens without an evaluation.
    void set_motion_blur(const CtxMotionBlur* motion_blur) const;

    // The texture's cache entry of this context's thread index, zero when
    // first asked for. Without an evaluation, a zero entry of the calling
    // thread, cleared on every call.
    CtxEvalTextureCache& get_texture_cache(const ModuleTexture& texture) const;
    // Zeroes every texture cache entry of this context's thread index.
    void clear_texture_cache() const;

private:
    friend class CtxEvalRecord;
    friend class ModuleObject;
    CtxEval(CtxEvalRecord* record, const ModuleObject* module, const unsigned int& thread_index, const bool& owner);
    void release();

    // The module's pre-evaluation step (ModuleObject::pre_evaluate_begin
    // and pre_evaluate_end); mark holds the last evaluation the module
    // finished it in.
    bool pre_evaluate_begin(const ModuleObject& module, std::atomic<uint64_t>& mark) const;
    void pre_evaluate_end(const ModuleObject& module, std::atomic<uint64_t>& mark) const;

    CtxEvalRecord* m_record = nullptr;
    const ModuleObject* m_module = nullptr;
    std::atomic<CtxShader*>* m_shader = nullptr;  // the record's slot of the thread index
    unsigned int m_thread_index = 0;
    unsigned int m_thread_count = 0;
    bool m_owner = false;  // holds a count on the record (the record's own thread contexts do not)
};
