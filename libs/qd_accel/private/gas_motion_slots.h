#pragma once
// The motion-blur slots of a handle whose leaves stand for other objects,
// over its slot record Data (m_lock, m_tree, m_matrices, m_sample_count,
// m_key) and its rebuild step Owner::update_motion_blur: a slot is looked
// up and rebuilt once per key under its own lock, dirtied, reset, asked for
// its box at a time and counted. GasMotionData is that record for the
// handles over placed items, GasLeafCallbacks the leaf callbacks of their
// trees, GasObjectCallbacks the ray callbacks a handle gives GasObject.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "gas_instancing.h"
#include "qd_accel/gas_motion_cache.h"
#include "qd_accel_base/gas_object.h"
#include "qd_accel_base/gas_tree.h"
#include "qd_accel_base/gas_tree_motion.h"
#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_evalctx/ctx_motion_blur.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_math/ruzuz_bbox.h"
#include "qd_system/sys_lock.h"

class GeometryFrustumCtx;

namespace gas_motion_data {

template <class T>
void release(std::unique_ptr<T[]>& matrices)
{
    matrices.reset();
}

template <class T>
void release(CoreArray<T>& matrices)
{
    matrices.clear();
}

}  // namespace gas_motion_data

// One motion-blur slot of a handle whose leaves stand for placed items: the
// motion tree over the handle's leaves and the items' matrices per sample
// (Owner::MotionMatrices). Owner::bind_motion_slot sets the tree's leaf
// callbacks when the slot is made.
template <class Owner>
struct GasMotionData {
    explicit GasMotionData(Owner& owner) : m_owner(&owner) { owner.bind_motion_slot(*this); }
    GasMotionData(const GasMotionData&) = delete;
    GasMotionData& operator=(const GasMotionData&) = delete;
    ~GasMotionData() { retire(); }

    // Announces the memory change, once; the matrices stay for queries
    // still in flight until the owner goes.
    void retire()
    {
        if (m_retired) return;
        m_retired = true;
        m_owner->advert_memory_changed();
    }

    // The rays of a motion query through the slot tree of the shader's blur
    // (the rays' samples set from it first, where they have samples); with
    // no slot built for the blur, through the owner's tree where the items
    // stand now (motion mode 0).
    static void ray_hit(const Owner& owner, const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                        const bool& nearest)
    {
        const CtxMotionBlur& blur = shader.m_motion_blur;
        if (ctx.m_motion_samples) blur.init_raytrace_ctx(ctx);
        GasMotionData* slot = ctx.m_motion_samples ? owner.get_motion_data(eval, blur) : nullptr;
        if (!slot || !slot->m_matrices) {
            ctx.m_motion_mode = 0;
            if (nearest)
                owner.get_tree().ray_hit_nearest(eval, shader, ctx, false);
            else
                owner.get_tree().ray_hit(eval, shader, ctx, false);
            return;
        }
        if (nearest)
            slot->m_tree.ray_hit_nearest(eval, shader, ctx, false);
        else
            slot->m_tree.ray_hit(eval, shader, ctx, false);
    }

    // Matrices released, sample count and key 0, motion tree cleared.
    void reset()
    {
        gas_motion_data::release(m_matrices);
        m_sample_count = 0;
        m_key.store(0, std::memory_order_release);
        m_tree.clear();
    }

    SysThreadLock m_lock;
    GasTreeMotion m_tree;
    typename Owner::MotionMatrices m_matrices;
    uint32_t m_sample_count = 0;
    std::atomic<uint32_t> m_key{0};  // 0: not built
    Owner* m_owner;
    bool m_retired = false;
};

// The leaf callbacks of Owner's trees, each bound to a member F of Owner:
// ray_hit and frustum_hit take the owner as their user pointer and call
// F(leaf, eval, shader, ctx, Args...); motion_ray_hit takes a motion slot
// and calls its owner's F with the slot after Args (by reference, or by
// pointer where F takes one).
template <class Owner>
struct GasLeafCallbacks {
    typedef GasMotionData<Owner> Data;

    template <auto F, auto... Args>
    static void ray_hit(void* user, const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                        GeometryRaytraceCtx& ctx)
    {
        std::invoke(F, static_cast<const Owner*>(user), leaf, eval, shader, ctx, Args...);
    }

    template <auto F>
    static void frustum_hit(void* user, const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                            GeometryFrustumCtx& ctx)
    {
        std::invoke(F, static_cast<const Owner*>(user), leaf, eval, shader, ctx);
    }

    template <auto F, auto... Args>
    static void motion_ray_hit(void* user, const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                               GeometryRaytraceCtx& ctx)
    {
        Data& data = *static_cast<Data*>(user);
        if constexpr (std::is_invocable_v<decltype(F), const Owner*, const unsigned&, const CtxEval&, CtxShader&,
                                          GeometryRaytraceCtx&, decltype(Args)..., Data&>)
            std::invoke(F, data.m_owner, leaf, eval, shader, ctx, Args..., data);
        else
            std::invoke(F, data.m_owner, leaf, eval, shader, ctx, Args..., &data);
    }
};

// The ray callbacks of an Owner that is a GasObject (all hits and nearest,
// static and in motion), each bound to a member F of Owner: F(eval, shader,
// ctx, Args...) on the object.
template <class Owner>
struct GasObjectCallbacks {
    template <auto F, auto... Args>
    static void ray_hit(const GasObject* gas, const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx)
    {
        std::invoke(F, static_cast<const Owner*>(gas), eval, shader, ctx, Args...);
    }
};

template <class Data, class Owner>
struct GasMotionSlots {
    typedef GasMotionCache<Data, Owner> Cache;

    // What the box at a time is with one sample, or at a time past the
    // last span: the nearest sample's box, or the owner's static box.
    enum class Ends { CLAMP, STATIC };

    // The slot of the blur, rebuilt by the owner when its key is stale; null
    // without one.
    static Data* get(Cache& cache, const Owner& owner, const CtxEval& eval, const CtxMotionBlur& blur)
    {
        Data* data = cache.get(blur.get_slot_index());
        if (data && data->m_key.load(std::memory_order_acquire) != blur.get_key())
            owner.update_motion_blur(eval, blur, *data);
        return data;
    }

    // Under the slot's lock, and only while its key still differs from the
    // blur's: step() rebuilds the tree and matrices (m_sample_count still
    // the old count), then the sample count and the key are published.
    // True when it rebuilt.
    template <class Step>
    static bool rebuild(Data& data, const CtxMotionBlur& blur, const Step& step)
    {
        // A throwing step leaves the slot stale and free for the next ask.
        SysThreadLockGuard<SysThreadLock> guard(data.m_lock, SysThreadLockBase::DURATION_MEDIUM);
        const bool stale = data.m_key.load(std::memory_order_acquire) != blur.get_key();
        if (stale) {
            step();
            data.m_sample_count = blur.get_sample_count();
            data.m_key.store(blur.get_key(), std::memory_order_release);
        }
        return stale;
    }

    // The sample boxes of a rebuild over a tree configured for the blur's
    // samples: fill(k, t, boxes) writes the leaf boxes of sample k at time t
    // (from t0, one span apart).
    template <class Fill>
    static void set_samples(Data& data, const CtxMotionBlur& blur, const double& t0, const unsigned& leaves,
                            const Fill& fill)
    {
        std::vector<RUzuzBbox3<float>> boxes(leaves);
        double t = t0;
        for (unsigned k = 0; k < blur.get_sample_count(); ++k) {
            fill(k, t, boxes.data());
            data.m_tree.set_sample(k, CoreBasicArray<RUzuzBbox3<float>>(boxes.data(), leaves),
                                   CoreBasicArray<unsigned int>());
            t += blur.get_span_duration();
        }
    }

    // Every slot rebuilds at its next use.
    static void dirty(Cache& cache)
    {
        cache.update();
        for (unsigned s = 0; s < cache.get_count(); ++s)
            cache.peek(s)->m_key.store(0, std::memory_order_release);
    }

    // Every slot emptied, for leaves that changed.
    static void reset(Cache& cache)
    {
        cache.update();
        for (unsigned s = 0; s < cache.get_count(); ++s) cache.peek(s)->reset();
    }

    // The box at time of the slot tree of the evaluation's blur (stale slots
    // rebuilt first); the owner's static box without a shader, a slot,
    // samples or leaves.
    static RUzuzBbox3<double> get_bbox_at(Cache& cache, const Owner& owner, const GasTree& tree,
                                          const CtxEval& eval, const double& time, const Ends& ends)
    {
        const CtxShader* shader = eval.get_shader_ctx();
        if (!shader) return owner.get_bbox();
        const CtxMotionBlur& blur = shader->m_motion_blur;
        const Data* data = get(cache, owner, eval, blur);
        if (!data || tree.is_empty()) return owner.get_bbox();
        const unsigned samples = data->m_sample_count;
        if (samples < (ends == Ends::STATIC ? 2u : 1u)) return owner.get_bbox();
        if (ends == Ends::STATIC) {
            unsigned k = 0;
            double fraction = 0.0;
            blur.get_time_sampling().get_span(time, k, fraction);
            if (k + 1 >= samples) return owner.get_bbox();
        }
        return gas_instancing::box_at(data->m_tree, samples, blur.get_time_sampling(), time);
    }

    // Per slot: its record without the motion tree, the tree's memory and
    // matrices(slot) bytes of matrices.
    template <class Matrices>
    static uint64_t get_memory_size(Cache& cache, const Matrices& matrices)
    {
        cache.update();
        uint64_t size = 0;
        for (unsigned s = 0; s < cache.get_count(); ++s) {
            const Data& data = *cache.peek(s);
            size += sizeof(Data) - sizeof(GasTreeMotion) + data.m_tree.get_memory_size() + matrices(data);
        }
        return size;
    }
};
