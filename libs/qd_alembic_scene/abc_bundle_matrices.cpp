// Matrices and visibilities of a loaded bundle at a new time: the transform
// chain above each item's object is evaluated again, split over worker
// threads for large bundles; no geometry is read.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "qd_alembic_io/abc_internal.h"
#include "qd_alembic_scene/abc_bundle.h"
#include "qd_alembic_scene/private/abc_bundle_load_data.h"
#include "qd_appcore/app_base.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_system/sys_thread_manager.h"
#include "qd_system/sys_thread_task.h"

namespace {

namespace Abc = Alembic::Abc;
namespace G = Alembic::AbcGeom;
typedef RUzuzMatrix4x4<double> Matrix;

// World matrices of the objects met by one range of items, by object:
// the items of a parent share its object state, so each transform above
// them is evaluated once per call and range, in the order the chain from the
// top would evaluate it (the same operations, the same bits).
class WorldMatrices {
public:
    explicit WorldMatrices(const double& time) : m_time(time) {}

    // The object's transforms from the topmost ancestor down, combined; the
    // identity when none is a transform. Only ancestors are remembered:
    // items have objects of their own. parent_key is the item's parent key
    // (the bundle's): the parent is opened only when its matrix is not known.
    // The matrix is kept here until the next call: a sibling of the last
    // item takes it without a copy of its own.
    const Matrix& get_object_world_matrix(const Abc::IObject& object, const void* parent_key, const bool& transform)
    {
        const Matrix& base = parent_key == m_last_key && parent_key ? m_last : base_of(object);
        if (!transform) return base;
        m_item = combine(object, base);
        return m_item;
    }

private:
    static const Matrix& identity()
    {
        static const Matrix matrix;
        return matrix;
    }
    // The world matrix of the object's parent.
    const Matrix& base_of(const Abc::IObject& object)
    {
        const Abc::IObject parent = object.getParent();
        if (!parent.valid()) return identity();
        const void* key = parent.getState().get();
        if (key == m_last_key) return m_last;
        const auto found = m_known.find(key);
        if (found != m_known.end()) return remember(key, found->second);
        const Matrix matrix = combine(parent, base_of(parent));
        m_known.emplace(key, matrix);
        return remember(key, matrix);
    }
    Matrix combine(const Abc::IObject& object, const Matrix& base)
    {
        if (!G::IXform::matches(object.getMetaData())) return base;
        // The transforms below instances are their sources': each source's
        // samples are read once, then placed under every parent met.
        std::string source = object.instanceSourcePath();
        auto found = m_sources.find(source);
        if (found == m_sources.end()) {
            const G::IXform xform(object);
            found = m_sources.emplace(std::move(source), AbcInternal::get_xform_at_time(xform.getSchema(), m_time)).first;
        }
        return AbcInternal::get_xform_matrix(found->second, &base);
    }
    const Matrix& remember(const void* key, const Matrix& matrix)
    {
        m_last_key = key;
        m_last = matrix;
        return m_last;
    }

    double m_time;
    std::unordered_map<const void*, Matrix> m_known;
    std::unordered_map<std::string, AbcInternal::XformAtTime> m_sources;
    const void* m_last_key = nullptr;
    Matrix m_last;
    Matrix m_item;
};

// A large range's matrices are written past the caches: they are not read
// back here, and reading each line of out before writing it whole would
// double the memory traffic of the refresh.
constexpr unsigned int kStreamedItems = 8192;

bool streamable(const Matrix* out)
{
#if defined(__SSE2__)
    return sizeof(Matrix) == 16 * sizeof(double) && reinterpret_cast<uintptr_t>(&out->m[0][0]) % 16 == 0;
#else
    (void)out;
    return false;
#endif
}

void store_streamed(const Matrix& matrix, Matrix& out)
{
#if defined(__SSE2__)
    const double* from = &matrix.m[0][0];
    double* to = &out.m[0][0];
    for (int k = 0; k < 16; k += 2) _mm_stream_pd(to + k, _mm_loadu_pd(from + k));
#else
    out = matrix;
#endif
}

// The streamed stores are ordered before whatever the range's end makes
// visible to other threads.
void finish_streamed()
{
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

// Writes the matrices of items [first, first + count), into out or into the
// bundle.
void compute_range(const GeometryAlembicBundle& source, GeometryAlembicBundle* target, Matrix* out,
                   const unsigned int& first, const unsigned int& count, const double& time, AppProgressBar* bar,
                   const bool& serial)
{
    WorldMatrices world(time);
    const bool stream = !target && count >= kStreamedItems && streamable(out + first);
    for (unsigned int i = first; i < first + count; ++i) {
        if (const Abc::IObject* object = source.get_item_pointer(i)) {
            const Matrix& matrix =
                world.get_object_world_matrix(*object, source.get_item_parent_key(i), source.is_item_transform(i));
            if (target) target->update_matrix(i, matrix);
            else if (stream) store_streamed(matrix, out[i]);
            else out[i] = matrix;
        }
        if (bar) bar->step(serial ? i + 1 : i);
    }
    if (stream) finish_streamed();
}

class MatricesTask : public SysThreadTask {
public:
    MatricesTask(const GeometryAlembicBundle& source, GeometryAlembicBundle* target, Matrix* out,
                 const unsigned int& first, const unsigned int& count, const double& time, AppProgressBar* bar)
        : m_source(source), m_target(target), m_matrices(out), m_first(first), m_count(count), m_time(time),
          m_progress_bar(bar)
    {
    }
    void run(const unsigned int&) override
    {
        try {
            compute_range(m_source, m_target, m_matrices, m_first, m_count, m_time, m_progress_bar, false);
        } catch (...) {
            m_error = std::current_exception();
        }
    }
    const std::exception_ptr& get_error() const { return m_error; }

private:
    const GeometryAlembicBundle& m_source;
    GeometryAlembicBundle* m_target;
    Matrix* m_matrices;
    unsigned int m_first;
    unsigned int m_count;
    double m_time;
    AppProgressBar* m_progress_bar;
    std::exception_ptr m_error;
};

// Without a bar the work is sized by the thread manager the call runs on.
unsigned int thread_count_of(AppProgressBar* bar)
{
    if (bar) return bar->get_application().get_thread_count();
    const SysThreadManager* manager = SysThreadManager::get_current_thread_manager();
    return manager ? manager->get_thread_count() : 1u;
}

void compute_matrices(const GeometryAlembicBundle& bundle, GeometryAlembicBundle* target, Matrix* out,
                      const double& time, AppProgressBar* bar)
{
    const unsigned int n = bundle.get_items_count();
    if (bar) {
        bar->set_value(0.0f);
        bar->set_step_count(n);
        bar->detach_from_main_thread();
    }
    const unsigned int b = 2 * thread_count_of(bar);
    if (n > b && b > 2) {
        // Integer ceiling: every item gets a range whatever the count.
        const unsigned int chunk = n / b + (n % b != 0 ? 1u : 0u);
        std::vector<std::unique_ptr<MatricesTask>> tasks;
        {
            SysThreadTaskManager workers(nullptr);
            for (unsigned int k = 0; k < b; ++k) {
                const unsigned long long first = static_cast<unsigned long long>(k) * chunk;
                if (first >= n) break;
                const unsigned int count = static_cast<unsigned int>(std::min<unsigned long long>(chunk, n - first));
                tasks.push_back(std::make_unique<MatricesTask>(bundle, target, out, static_cast<unsigned int>(first),
                                                               count, time, bar));
                abc_bundle_report_task(1, static_cast<unsigned int>(first), count);
                workers.add_task(*tasks.back(), false, true);
            }
            workers.wait_until_completed();
        }
        for (const auto& task : tasks)
            if (task->get_error()) std::rethrow_exception(task->get_error());
    } else {
        compute_range(bundle, target, out, 0, n, time, bar, true);
    }
}

} // namespace

void AbcSceneBundleIO::get_geometry_pack_matrices(const GeometryAlembicBundle* bundle, double time,
                                                  RUzuzMatrix4x4<double>* matrices, AppProgressBar* bar)
{
    if (!bundle || bundle->get_items_count() == 0 || !matrices) return;
    compute_matrices(*bundle, nullptr, matrices, time, bar);
    if (bar) bar->set_value(1.0f);
}

void AbcSceneBundleIO::update_geometry_pack_matrices(const GeometryAlembicBundle* source,
                                                     GeometryAlembicBundle* bundle, double time, AppProgressBar* bar)
{
    if (!bundle || bundle->get_items_count() == 0) return;
    compute_matrices(*bundle, bundle, nullptr, time, bar);
    bundle->build_bounding_boxes();
    if (bar) bar->set_value(1.0f);
    update_geometry_pack_visibilities(source, bundle, time);
}

void AbcSceneBundleIO::update_geometry_pack_visibilities(const GeometryAlembicBundle* source,
                                                         GeometryAlembicBundle* bundle, double time)
{
    if (!source || !bundle) return;
    const RUzuzVec2<double>& range = source->get_visibility_animation().range;
    if (!(range.x <= time && time <= range.y)) return;
    const unsigned int n = bundle->get_items_count();
    const unsigned int visibilities = bundle->get_visibilities().get_count();
    for (unsigned int i = 0; i < n && i < visibilities; ++i) {
        const Abc::IObject* object = bundle->get_item_pointer(i);
        if (!object) continue;
        const Abc::IObject copy(*object);
        bundle->set_visibility(i, !G::IsAncestorInvisible(copy, Abc::ISampleSelector(time, Abc::ISampleSelector::kNearIndex)));
    }
}
