/*
 * Keeps the shared state of one evaluation in a counted record and hands it out through light
 * context handles. A handle carries a record pointer, a module, a thread index and a cached
 * shading slot, and its methods check these before passing the call to the record. The record
 * makes module, object and class data on first request by calling slots of the class's callback
 * table, and gives it back through the matching destroy slots when the last owning handle goes.
 * State of one thread index sits in its own shard under its own lock, while class data, object
 * data and pre-evaluation steps are shared by the whole evaluation under separate locks.
 */
#include "qd_modules/ctx_eval.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "qd_base/core_log.h"
#include "qd_evalctx/ctx_motion_blur.h"
#include "qd_modules/module_object.h"
#include "qd_of/of_class.h"

namespace {

// Evaluations are told apart by a serial that is never reused, so that a
// module's mark of its last pre-step never matches a later evaluation made
// at the same address.
std::atomic<uint64_t> g_serials{0};

// Null for a context without a module, so callers test the table before they read a slot from it.
const ModuleObjectCallbacks* module_table(const ModuleObject* module)
{
    return module ? module->get_callbacks<ModuleObjectCallbacks>() : nullptr;
}

} // namespace

class CtxEvalRecord {
public:
    // One more slot than there are threads is made for shaders and shards, because the root
    // context uses the count as its index: with 4 threads, indices 0 to 3 are workers and 4 is the
    // root. Thread contexts exist for workers alone, hence 4 of those. The serial starts at 1,
    // which leaves 0 to mean no evaluation.
    CtxEvalRecord(OfObjectFactory& factory, const unsigned int& thread_count)
        : m_factory(factory),
          m_thread_count(thread_count),
          m_serial(g_serials.fetch_add(1, std::memory_order_relaxed) + 1),
          m_shaders(new std::atomic<CtxShader*>[thread_count + 1]),
          m_threads(new std::atomic<CtxEval*>[thread_count]),
          m_shards(new Shard[thread_count + 1])
    {
        // Before C++20 a default-made atomic has no defined value, so the null that readers test
        // for has to be stored here.
        for (unsigned int i = 0; i <= thread_count; ++i) m_shaders[i].store(nullptr, std::memory_order_relaxed);
        for (unsigned int i = 0; i < thread_count; ++i) m_threads[i].store(nullptr, std::memory_order_relaxed);
    }
    CtxEvalRecord(const CtxEvalRecord&) = delete;
    CtxEvalRecord& operator=(const CtxEvalRecord&) = delete;

    ~CtxEvalRecord()
    {
        // What the slots made goes back through them, with a context of the
        // thread and module it was made for.
        for (unsigned int k = 0; k <= m_thread_count; ++k) {
            for (auto& [module, data] : m_shards[k].modules) {
                // Data put in by set_thread_data for a module without a create slot never sets
                // done, so it is skipped here and stays with whoever stored it.
                if (!data.done || !data.destroy) continue;
                data.destroy(*data.object, CtxEval(this, module, k, false), data.made);
            }
        }
        // Object data belongs to no single thread, so its destroy slot gets a context with the
        // root's index. Data that came out null is not handed back.
        for (auto& [module, data] : m_objects) {
            if (!data.done || !data.destroy || !data.made) continue;
            data.destroy(*data.object, CtxEval(this, module, m_thread_count, false), data.made);
        }
        for (auto& [cls, data] : m_classes) {
            if (!data.done || !data.destroy) continue;
            data.destroy(*cls, CtxEval(this, nullptr, m_thread_count, false), data.made);
        }
        // The thread contexts go last, after the destroy slots have run. They were made as
        // non-owners, so deleting them does not touch the count of the record being destroyed.
        for (unsigned int k = 0; k < m_thread_count; ++k) delete m_threads[k].load(std::memory_order_acquire);
    }

    // The motion blur of the evaluation's current slot; not owned.
    std::atomic<const CtxMotionBlur*> m_motion_blur{nullptr};

    // Relaxed order is enough, since a new handle is taken from one that already keeps the record
    // alive. The release below needs acquire and release order so that the thread that deletes the
    // record sees what the other threads wrote. With two handles, the first release reads 2 and
    // returns false, the second reads 1 and returns true.
    void acquire() { m_count.fetch_add(1, std::memory_order_relaxed); }
    // True when the last count went.
    bool release() { return m_count.fetch_sub(1, std::memory_order_acq_rel) == 1; }

    OfObjectFactory& get_factory() const { return m_factory; }
    const unsigned int& get_thread_count() const { return m_thread_count; }
    const uint64_t& get_serial() const { return m_serial; }
    // The index is not checked here; it must lie between 0 and the thread count, both included.
    std::atomic<CtxShader*>& get_shader_slot(const unsigned int& index) { return m_shaders[index]; }

    CtxEval* create_thread_ctx(const unsigned int& index)
    {
        std::atomic<CtxEval*>& slot = m_threads[index];
        CtxEval* made = slot.load(std::memory_order_acquire);
        if (made) return made;
        // Made as a non-owner: a context kept by the record that also counted on it would stop the
        // count from ever reaching zero.
        std::unique_ptr<CtxEval> fresh(new CtxEval(this, nullptr, index, false));
        // Several threads may get here together. One exchange succeeds and its context passes to
        // the slot; for the others the exchange writes the winner into made, and their own fresh
        // context is deleted on return.
        if (slot.compare_exchange_strong(made, fresh.get(), std::memory_order_acq_rel, std::memory_order_acquire))
            return fresh.release();
        return made;  // another thread published first
    }
    CtxEval* get_thread_ctx(const unsigned int& index) const
    {
        return m_threads[index].load(std::memory_order_acquire);
    }

    void* get_thread_data(const CtxEval& ctx)
    {
        Shard& shard = m_shards[ctx.get_thread_index()];
        std::lock_guard<std::recursive_mutex> lock(shard.mutex);
        // References into an unordered_map survive later insertions, so this one stays valid even
        // when the create slot below asks for another module's data and the map grows.
        ModuleData& data = shard.modules[ctx.get_module()];
        // The first request settles for the rest of the evaluation whether the module's data comes
        // from a slot or from set_thread_data. A non-null create slot implies a non-null module,
        // which is why the object can be read from it here.
        if (data.kind == ModuleData::UNKNOWN) {
            const ModuleObjectCallbacks* table = module_table(ctx.get_module());
            data.create = table ? table->create_thread_data : nullptr;
            data.kind = data.create ? ModuleData::SLOT : ModuleData::STORED;
            if (data.create) {
                data.destroy = table->destroy_thread_data;
                data.object = ctx.get_module()->get_object();
            }
        }
        if (data.kind == ModuleData::STORED) return data.stored;
        if (data.done || data.making) return data.made;  // null while its own slot asks again
        // The create slot runs with the shard's lock held. The lock is recursive, so the slot can
        // call back in on the same thread, and this mark makes such a call return null instead of
        // starting the slot a second time.
        data.making = true;
        data.made = data.create(*data.object, ctx);
        data.making = false;
        data.done = true;
        return data.made;
    }
    // A value stored before the first get_thread_data call waits in stored while the kind is still
    // unknown, and is returned once that call finds no create slot.
    void set_thread_data(const CtxEval& ctx, void* value)
    {
        Shard& shard = m_shards[ctx.get_thread_index()];
        std::lock_guard<std::recursive_mutex> lock(shard.mutex);
        ModuleData& data = shard.modules[ctx.get_module()];
        // A slot that made nothing takes data made later in its place; it
        // then goes back through the destroy slot with the evaluation.
        if (data.kind == ModuleData::SLOT && data.done && !data.made) {
            data.made = value;
            return;
        }
        data.stored = value;
    }

    void* get_class_eval_data(const CtxEval& ctx, const OfClass& cls)
    {
        // Each thread index keeps what it found, so that after the first
        // look only its own lock is taken; the shared table is read without
        // the index's lock held, so that a slot may ask for data itself.
        Shard& shard = m_shards[ctx.get_thread_index()];
        {
            std::lock_guard<std::recursive_mutex> lock(shard.mutex);
            const auto found = shard.classes.find(&cls);
            if (found != shard.classes.end()) return found->second;
        }
        void* value = nullptr;
        bool settled = false;
        {
            std::lock_guard<std::recursive_mutex> lock(m_class_mutex);
            ClassData& data = m_classes[&cls];
            if (!data.done && !data.making) {
                // The cast gives null both for a class without callbacks and for one whose table
                // is not a module table; the class then has null data.
                const ModuleObjectCallbacks* table = dynamic_cast<const ModuleObjectCallbacks*>(cls.get_callbacks_or_null());
                if (table && table->create_class_eval_data) {
                    data.making = true;
                    data.made = table->create_class_eval_data(cls, ctx);
                    data.destroy = table->destroy_class_eval_data;
                    data.making = false;
                }
                // Set even when there was no slot to call, so a null result is final too and the
                // table is not looked up again.
                data.done = true;
            }
            value = data.made;
            settled = data.done;
        }
        // Unsettled means that this thread is inside the class's own create slot. The null it sees
        // is temporary, and caching it in the shard would hide the finished data from this index
        // for the rest of the evaluation.
        if (settled) {
            std::lock_guard<std::recursive_mutex> lock(shard.mutex);
            shard.classes.emplace(&cls, value);
        }
        return value;
    }

    void* get_eval_data(const CtxEval& ctx)
    {
        const ModuleObject* module = ctx.get_module();
        const OfObject* object = module ? module->get_object() : nullptr;
        if (!object) return nullptr;
        // Held while the create slot runs, so other threads that ask for object data wait and then
        // find it done. A nested request for the same module on this thread passes the recursive
        // lock and gets null.
        std::lock_guard<std::recursive_mutex> lock(m_object_mutex);
        ObjectData& data = m_objects[module];
        if (!data.done && !data.making) {
            const ModuleObjectCallbacks* table = module_table(module);
            if (table && table->create_eval_data) {
                data.making = true;
                data.object = object;
                data.made = table->create_eval_data(*object, ctx);
                data.destroy = table->destroy_eval_data;
                data.making = false;
            }
            data.done = true;
        }
        return data.made;
    }

    std::atomic<double> m_time{0.0};

    CtxEvalTextureCache& get_texture_cache(const CtxEval& ctx, const ModuleTexture& texture)
    {
        Shard& shard = m_shards[ctx.get_thread_index()];
        std::lock_guard<std::recursive_mutex> lock(shard.mutex);
        // The entry lives on the heap under its texture's address, so the returned reference stays
        // valid after the lock is dropped and while other textures are added.
        std::unique_ptr<CtxEvalTextureCache>& entry = shard.textures[&texture];
        if (!entry) entry.reset(new CtxEvalTextureCache());
        return *entry;
    }
    void clear_texture_cache(const CtxEval& ctx)
    {
        Shard& shard = m_shards[ctx.get_thread_index()];
        std::lock_guard<std::recursive_mutex> lock(shard.mutex);
        // Entries are reset in place rather than erased, so references handed out earlier still
        // point at live entries, now zeroed.
        for (auto& [texture, entry] : shard.textures) *entry = CtxEvalTextureCache();
    }

    // Decides which thread runs a module's step. The first caller inserts the entry, becomes the
    // runner and gets true; it must then call pre_evaluate_end, or the threads waiting here never
    // wake. Later callers get false, after waiting if the step is still running on another thread.
    bool pre_evaluate_begin(const ModuleObject& module)
    {
        std::unique_lock<std::mutex> lock(m_pre_mutex);
        const auto [found, inserted] = m_pre_steps.try_emplace(&module);
        PreStep& step = found->second;  // node-based: stays valid while waiting
        if (inserted) {
            step.runner = std::this_thread::get_id();
            return true;
        }
        // The runner may reach the same module again from within its own step. It gets false at
        // once, since waiting for itself would never end.
        if (!step.done && step.runner != std::this_thread::get_id())
            m_pre_ended.wait(lock, [&step] { return step.done; });
        return false;
    }
    void pre_evaluate_end(const ModuleObject& module, std::atomic<uint64_t>& mark)
    {
        {
            std::lock_guard<std::mutex> lock(m_pre_mutex);
            const auto found = m_pre_steps.find(&module);
            // An end without a begin, or a second end, changes nothing.
            if (found == m_pre_steps.end() || found->second.done) return;
            found->second.done = true;
            // Release order pairs with the acquire load in CtxEval::pre_evaluate_begin, so a
            // thread that reads this serial also sees what the step wrote.
            mark.store(m_serial, std::memory_order_release);
        }
        m_pre_ended.notify_all();
    }

private:
    // One module's data on one thread index. The kind starts unknown and changes once; made and
    // destroy serve the slot case, stored the other.
    struct ModuleData {
        enum Kind { UNKNOWN, SLOT, STORED };
        Kind kind = UNKNOWN;
        ModuleObjectCallbacks::CreateThreadData create = nullptr;
        ModuleObjectCallbacks::DestroyThreadData destroy = nullptr;
        const OfObject* object = nullptr;
        void* made = nullptr;
        void* stored = nullptr;
        bool making = false;
        bool done = false;
    };
    struct ObjectData {
        ModuleObjectCallbacks::DestroyEvalData destroy = nullptr;
        const OfObject* object = nullptr;
        void* made = nullptr;
        bool making = false;
        bool done = false;
    };
    struct ClassData {
        ModuleObjectCallbacks::DestroyClassEvalData destroy = nullptr;
        void* made = nullptr;
        bool making = false;
        bool done = false;
    };
    // What one thread index holds. Recursive: a slot that makes data may
    // ask the context for more.
    struct Shard {
        std::recursive_mutex mutex;
        std::unordered_map<const ModuleObject*, ModuleData> modules;
        std::unordered_map<const ModuleTexture*, std::unique_ptr<CtxEvalTextureCache>> textures;
        std::unordered_map<const OfClass*, void*> classes;
    };
    // One module's step in this evaluation. The runner is the thread that was told to run it, and
    // done releases the waiters.
    struct PreStep {
        std::thread::id runner;
        bool done = false;
    };

    OfObjectFactory& m_factory;
    const unsigned int m_thread_count;
    const uint64_t m_serial;
    // Starts at zero; the root handle that creates the record brings it to one.
    std::atomic<uint32_t> m_count{0};
    std::unique_ptr<std::atomic<CtxShader*>[]> m_shaders;  // thread indices 0 to the count
    std::unique_ptr<std::atomic<CtxEval*>[]> m_threads;    // 0 to the count - 1; owned
    std::unique_ptr<Shard[]> m_shards;                     // 0 to the count
    // Recursive because create slots run under it and may ask for the data of another class.
    std::recursive_mutex m_class_mutex;
    std::unordered_map<const OfClass*, ClassData> m_classes;
    std::recursive_mutex m_object_mutex;
    std::unordered_map<const ModuleObject*, ObjectData> m_objects;
    std::mutex m_pre_mutex;
    std::condition_variable m_pre_ended;
    std::unordered_map<const ModuleObject*, PreStep> m_pre_steps;
};

CtxEval::CtxEval(OfObjectFactory& factory, const unsigned int& thread_count)
    : CtxEval(new CtxEvalRecord(factory, thread_count), nullptr, thread_count, true)
{
}

// Delegating to the copy constructor takes the count on the record, so the child keeps the
// evaluation alive even if the parent goes first.
CtxEval::CtxEval(const ModuleObject* module, const CtxEval& parent, const bool&) : CtxEval(parent)
{
    m_module = module;
}

// The address of the shader slot is kept, not its content, so a shading context installed later
// through any handle is seen by contexts that already exist. The record must be non-null.
CtxEval::CtxEval(CtxEvalRecord* record, const ModuleObject* module, const unsigned int& thread_index,
                 const bool& owner)
    : m_record(record),
      m_module(module),
      m_shader(&record->get_shader_slot(thread_index)),
      m_thread_index(thread_index),
      m_thread_count(record->get_thread_count()),
      m_owner(owner)
{
    if (owner) record->acquire();
}

// The copy owns a count whenever there is a record, even when it is copied from one of the
// record's non-owning thread contexts.
CtxEval::CtxEval(const CtxEval& other)
    : m_record(other.m_record),
      m_module(other.m_module),
      m_shader(other.m_shader),
      m_thread_index(other.m_thread_index),
      m_thread_count(other.m_thread_count),
      m_owner(other.m_record != nullptr)
{
    if (m_record) m_record->acquire();
}

CtxEval& CtxEval::operator=(const CtxEval& other)
{
    if (this == &other) return *this;
    if (other.m_record) other.m_record->acquire();  // before the release: other may live in our record
    // The fields are copied out before release, which may delete the record and, with it, the
    // context that other refers to.
    CtxEvalRecord* record = other.m_record;
    const ModuleObject* module = other.m_module;
    std::atomic<CtxShader*>* shader = other.m_shader;
    const unsigned int index = other.m_thread_index;
    const unsigned int count = other.m_thread_count;
    release();
    m_record = record;
    m_module = module;
    m_shader = shader;
    m_thread_index = index;
    m_thread_count = count;
    m_owner = record != nullptr;
    return *this;
}

CtxEval::~CtxEval() { release(); }

// The fields are cleared before the record can be deleted, and a second call finds no owner and
// does nothing.
void CtxEval::release()
{
    CtxEvalRecord* record = m_record;
    const bool owner = m_owner;
    m_record = nullptr;
    m_module = nullptr;
    m_shader = nullptr;
    m_thread_index = 0;
    m_thread_count = 0;
    m_owner = false;
    if (owner && record->release()) delete record;
}

OfObjectFactory* CtxEval::get_object_factory() const { return m_record ? &m_record->get_factory() : nullptr; }

CtxEval* CtxEval::create_thread_ctx(const unsigned int& index) const
{
    if (!m_record || index >= m_thread_count) {
        CORE_LOG_ERROR("CtxEval.create_thread_ctx: thread index " << index << " is not below the thread count "
                                                                  << m_thread_count << ".\n");
        return nullptr;
    }
    return m_record->create_thread_ctx(index);
}

CtxEval* CtxEval::get_thread_ctx(const unsigned int& index) const
{
    return m_record && index < m_thread_count ? m_record->get_thread_ctx(index) : nullptr;
}

void CtxEval::set_shader_ctx(const unsigned int& index, CtxShader* shader) const
{
    // Unlike create_thread_ctx, this accepts the count itself: with 4 threads, index 4 installs
    // the root's shading context and 5 is refused.
    if (!m_record || index > m_thread_count) {
        CORE_LOG_ERROR("CtxEval.set_shader_ctx: thread index " << index << " is beyond the thread count "
                                                               << m_thread_count << ".\n");
        return;
    }
    m_record->get_shader_slot(index).store(shader, std::memory_order_release);
}

void* CtxEval::get_thread_data() const { return m_record ? m_record->get_thread_data(*this) : nullptr; }

void CtxEval::set_thread_data(void* data) const
{
    if (!m_record) {
        CORE_LOG_ERROR("CtxEval.set_thread_data: the context belongs to no evaluation.\n");
        return;
    }
    m_record->set_thread_data(*this, data);
}

void* CtxEval::get_class_eval_data(const OfClass& cls) const
{
    return m_record ? m_record->get_class_eval_data(*this, cls) : nullptr;
}

void* CtxEval::get_eval_data() const { return m_record ? m_record->get_eval_data(*this) : nullptr; }

ModuleOda* CtxEval::get_oda() const { return m_module ? m_module->get_oda(*this) : nullptr; }

double CtxEval::get_current_time() const { return m_record ? m_record->m_time.load(std::memory_order_acquire) : 0.0; }

void CtxEval::set_current_time(const double& time) const
{
    if (m_record) m_record->m_time.store(time, std::memory_order_release);
}

uint64_t CtxEval::get_evaluation_serial() const { return m_record ? m_record->get_serial() : 0; }

CtxEvalTextureCache& CtxEval::get_texture_cache(const ModuleTexture& texture) const
{
    if (m_record) return m_record->get_texture_cache(*this, texture);
    // Without a record there is no shard to hold an entry, so calls on one thread share this one.
    // A reference from an earlier call sees it zeroed by the next.
    thread_local CtxEvalTextureCache t_scratch;
    t_scratch = CtxEvalTextureCache();
    return t_scratch;
}

void CtxEval::clear_texture_cache() const
{
    if (m_record) m_record->clear_texture_cache(*this);
}

bool CtxEval::pre_evaluate_begin(const ModuleObject& module, std::atomic<uint64_t>& mark) const
{
    // With no evaluation to remember the step, each call tells the caller to run it.
    if (!m_record) return true;
    // A quick way out without the lock. The mark holds one serial, so when evaluations 7 and 8
    // share a module, 8 may overwrite 7; a context of 7 then misses here but finds the finished
    // step in its record and still gets false.
    if (mark.load(std::memory_order_acquire) == m_record->get_serial()) return false;
    return m_record->pre_evaluate_begin(module);
}

void CtxEval::pre_evaluate_end(const ModuleObject& module, std::atomic<uint64_t>& mark) const
{
    if (m_record) m_record->pre_evaluate_end(module, mark);
}

const CtxMotionBlur& CtxEval::get_motion_blur() const
{
    // Inline members only: the shading-context library sits above this one.
    static const CtxMotionBlur disabled;
    const CtxMotionBlur* motion_blur = m_record ? m_record->m_motion_blur.load(std::memory_order_acquire) : nullptr;
    return motion_blur ? *motion_blur : disabled;
}

void CtxEval::set_motion_blur(const CtxMotionBlur* motion_blur) const
{
    if (m_record) m_record->m_motion_blur.store(motion_blur, std::memory_order_release);
}
