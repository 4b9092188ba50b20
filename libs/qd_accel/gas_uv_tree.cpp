/*
 * Turns the uv edges of a set of geometries into a tree of flat boxes and measures how close a uv
 * point lies to them. Data flows from a module's geometry through load into a record of values and
 * packed edges, then into one box and one leaf entry per edge. The base tree knows leaves only by
 * number, so box order and leaf entry order must agree wherever the tree is built or rebuilt.
 * During a query the leaf callback maps the number back to an edge and scales a running coverage
 * held on ray_hit's stack. The dirty flag joins the two halves: it falls only at the end of a
 * completed build.
 */
#include "qd_accel/gas_uv_tree.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "qd_appcore/app_base.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_descriptors.h"
#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_object.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_geometry.h"
#include "qd_of/of_app.h"
#include "qd_of/of_object.h"

namespace {

// What one ray_hit call hands its leaves.
struct UvQuery {
    // Borrowed for the duration of one ray_hit call, since the query lives on that call's stack.
    const GasUvTree* tree;
    // A running product that starts at 1; each edge near a ray multiplies it by a factor from 0 to
    // 1, so leaves may be visited in any order.
    float coverage;
};

// The leaf boxes of the records, in leaf order.
void collect_bboxes(const CoreVector<GeometryUvMapData>& data, CoreVector<RUzuzBbox3<float>>& boxes)
{
    CoreVector<RUzuzBbox3<float>> one;
    // Record by record, and edge by edge within a record, which is the order in which build fills
    // m_leaves. Another order here would make a copied tree's leaf numbers point at the wrong
    // edges.
    for (const GeometryUvMapData& record : data) {
        record.get_bboxes(one);
        boxes.add_array(one);
    }
}

}  // namespace

// ---- GeometryUvMapData ------------------------------------------------------

void GeometryUvMapData::load()
{
    // Without a geometry the record stays empty, and build drops it later.
    const GeometryObject* geometry = m_geometry ? m_geometry->get_geometry(false) : nullptr;
    if (!geometry) return;
    const unsigned primitive_count = geometry->get_primitive_count();

    // The primitives kept: corner count, shading group, primitive and the
    // first of their uv indices (corner k's index is uv[first + k]).
    struct Kept {
        unsigned corners, group, primitive, first;
    };
    std::vector<Kept> kept;
    std::vector<unsigned> uv;

    CoreArray<unsigned int> indices;
    // Stored uv indices let neighbouring primitives share values, which the edge merging below
    // relies on. Without them the map is evaluated corner by corner.
    if (geometry->get_uv_map_data(m_uv_map_index, m_values, indices) && indices.get_count() > 0) {
        const unsigned value_count = m_values.get_count();
        unsigned position = 0;
        for (unsigned p = 0; p < primitive_count; ++p) {
            const unsigned n = geometry->get_primitive_edge_count(p);
            // An index array shorter than the corners ends here.
            if (n > indices.get_count() - position) break;
            // One index outside the values drops the whole primitive, so the lookups below stay
            // within chains and m_values.
            bool inside = true;
            for (unsigned k = 0; k < n; ++k) inside = inside && indices[position + k] < value_count;
            if (inside) {
                kept.push_back({n, geometry->get_primitive_shading_group_index(p), p, unsigned(uv.size())});
                uv.insert(uv.end(), indices.get_data() + position, indices.get_data() + position + n);
            }
            // Advances for dropped primitives too, otherwise the next primitive would read its
            // corners from the wrong place. Since n was checked against the remainder, position
            // never passes the index count and the unsigned subtraction above cannot wrap.
            position += n;
        }
    } else {
        // Sampled: one value per corner of the uv-mapped triangles and quads.
        unsigned corners = 0;
        for (unsigned p = 0; p < primitive_count; ++p) {
            const unsigned n = geometry->get_primitive_edge_count(p);
            if ((n == 3 || n == 4) && geometry->is_primitive_uv_mapped(p, m_uv_map_index)) corners += n;
        }
        // No corner to sample: m_edges stays empty, so is_empty holds whatever m_values contains.
        if (corners == 0) return;
        m_values.set_count(corners);
        OfApp& app = m_geometry->get_object()->get_application();
        const CtxEval root(app.get_factory(), std::max(1u, app.get_max_thread_count()));
        const CtxEval* ctx = root.create_thread_ctx(0);
        // Falls back to the root context when no thread context is made.
        if (!ctx) ctx = &root;
        // Parametric corner positions in corner order, so that corner k and corner k + 1 are the
        // ends of edge k, as the edge loop below expects.
        static const double square[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        static const double triangle[3][2] = {{0, 0}, {1, 0}, {0, 1}};
        unsigned next = 0;
        for (unsigned p = 0; p < primitive_count; ++p) {
            const unsigned n = geometry->get_primitive_edge_count(p);
            // Must stay the same test as in the counting loop above: m_values was sized from it,
            // and a primitive let through only here would write past its end.
            if (!((n == 3 || n == 4) && geometry->is_primitive_uv_mapped(p, m_uv_map_index))) continue;
            GeometryFragment fragment;
            fragment.set_geometry(geometry, geometry);
            fragment.set_primitive_id(p);
            fragment.set_flags(fragment.get_flags() | GeometryFragment::FLAG_ALL_DIRTY);
            kept.push_back({n, geometry->get_primitive_shading_group_index(p), p, unsigned(uv.size())});
            for (unsigned k = 0; k < n; ++k) {
                const double* at = n == 3 ? triangle[k] : square[k];
                fragment.set_uvw(at[0], at[1], 0.0);
                RUzuzVec3<double> uvw, du, dv;
                geometry->compute_fragment_uvw(*ctx, fragment, m_uv_map_index, uvw, du, dv);
                m_values[next] = RUzuzVec3<float>(float(uvw.x), float(uvw.y), float(uvw.z));
                // Every corner gets a value of its own, so two sampled primitives never share an
                // index and their common edges are not merged below.
                uv.push_back(next++);
            }
        }
    }

    // Groups the module shows; a group beyond its groups is hidden.
    const unsigned group_count = m_geometry->get_shading_group_count();
    std::vector<bool> visible(group_count);
    for (unsigned g = 0; g < group_count; ++g) visible[g] = m_geometry->get_shading_group_visibility(g);

    // Per first value, its second values, the latest registered last.
    std::vector<std::vector<unsigned>> chains(m_values.get_count());
    unsigned edge_count = 0;
    for (const Kept& primitive : kept) {
        // Primitives with fewer than three corners outline no uv face and give no edges.
        if (primitive.corners < 3 || primitive.group >= group_count || !visible[primitive.group]) continue;
        for (unsigned k = 0; k < primitive.corners; ++k) {
            if (!geometry->is_primitive_edge_visible(primitive.primitive, k)) continue;
            const unsigned a = uv[primitive.first + k];
            // The modulo closes the outline: in a quad, corner 3 pairs with corner 0.
            const unsigned b = uv[primitive.first + (k + 1) % primitive.corners];
            const std::vector<unsigned>& reverse = chains[b];
            // Neighbours with the same winding run along a shared edge in opposite directions, so
            // it is stored once. Triangles (0,1,2) and (2,1,3) register 1-2 from the first; the
            // second's 2-1 finds 2 in the chain of 1 and is skipped, leaving five edges. Only the
            // reverse direction is looked up.
            if (std::find(reverse.begin(), reverse.end(), a) != reverse.end()) continue;
            chains[a].push_back(b);
            ++edge_count;
        }
    }
    m_edges.set_count(edge_count);
    unsigned e = 0;
    // Edges come out by ascending first value and, within one, latest registered first. Leaf
    // entries store positions in this array, so it must not be reordered once the tree is built.
    for (unsigned a = 0; a < chains.size(); ++a)
        for (auto b = chains[a].rbegin(); b != chains[a].rend(); ++b) m_edges[e++] = make_edge(a, *b);
}

void GeometryUvMapData::get_bboxes(CoreVector<RUzuzBbox3<float>>& boxes) const
{
    // Sets the count instead of appending, so callers can reuse one vector for record after
    // record.
    boxes.set_count(m_edges.get_count());
    for (unsigned i = 0; i < m_edges.get_count(); ++i) {
        const RUzuzVec3<float>& a = m_values[first_of(m_edges[i])];
        const RUzuzVec3<float>& b = m_values[second_of(m_edges[i])];
        boxes[i] = RUzuzBbox3<float>(
            RUzuzVec3<float>(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)),
            RUzuzVec3<float>(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)));
    }
}

unsigned long long GeometryUvMapData::get_memory_size() const
{
    return m_values.get_memory_size() + m_edges.get_memory_size() + 48;
}

void GeometryUvMapDataTask::run(const unsigned int&)
{
    // A stopping application aborts the remaining tasks as well; this record then stays empty, and
    // build discards the whole load when it sees the stop.
    if (m_application->must_stop_evaluation()) {
        if (get_task_manager()) get_task_manager()->abort();
        return;
    }
    m_data->load();
}

// ---- GasUvTree ---------------------------------------------------------------

GasUvTree::GasUvTree(const GasUvTree& other)
    : GasTree(),
      m_application(other.m_application),
      m_geometries(other.m_geometries),
      m_use_first_uv_map(other.m_use_first_uv_map),
      m_uv_map_name(other.m_uv_map_name),
      m_data(other.m_data),
      m_leaves(other.m_leaves),
      m_dirty(other.m_dirty)
{
    // The base part starts out empty instead of being copied, because the leaf callbacks are
    // registered with this object's address. A dirty source has no valid tree to reproduce, so the
    // copy waits for its own build.
    if (!m_dirty) create_tree(nullptr);
}

GasUvTree& GasUvTree::operator=(const GasUvTree& other)
{
    if (this == &other) return *this;
    m_application = other.m_application;
    m_geometries = other.m_geometries;
    m_use_first_uv_map = other.m_use_first_uv_map;
    m_uv_map_name = other.m_uv_map_name;
    m_data = other.m_data;
    m_leaves = other.m_leaves;
    m_dirty = other.m_dirty;
    // Drops the tree over the old edges first; if the source is dirty, none replaces it.
    clear();
    if (!m_dirty) create_tree(nullptr);
    return *this;
}

GasUvTree::~GasUvTree() = default;

void GasUvTree::update(AppBase& application, const CoreSet<OfObject*>& geometries, const bool& use_first_uv_map,
                       const CoreString& uv_map_name)
{
    m_dirty = true;
    m_application = &application;
    // The caller may pass back the set obtained from get_geometries, which is this very member.
    if (&geometries != &m_geometries) m_geometries = geometries;
    m_use_first_uv_map = use_first_uv_map;
    m_uv_map_name = uv_map_name;
}

void GasUvTree::reset()
{
    // Also reached through build when an earlier tree is still held: update leaves the old records
    // in place and only marks them dirty.
    if (m_data.get_count() || m_leaves.get_count()) {
        m_data.clear();
        m_leaves.clear();
        clear();
    }
    m_dirty = true;
}

void GasUvTree::create_tree(AppProgressBar* bar)
{
    CoreVector<RUzuzBbox3<float>> boxes;
    collect_bboxes(m_data, boxes);
    GasTree::create(boxes, bar);
    set_leaf_raytrace_callbacks(&GasUvTree::leaf_raytrace_callback, &GasUvTree::leaf_raytrace_callback, this);
}

void GasUvTree::build()
{
    reset();
    if (!m_application) return;
    AppBase& app = *m_application;
    const unsigned object_count = m_geometries.get_count();
    AppProgressBar* bar = app.create_progress_bar(
        CoreString((std::string("Building UV maps acceleration structure for ") + std::to_string(object_count) +
                    (object_count == 1 ? " geometry" : " geometries"))
                       .c_str()),
        true, false);

    bar->begin_task(CoreString("Loading UV maps data"), 0.02f, false);
    CoreVector<GeometryUvMapData> loaded;
    for (OfObject* object : m_geometries) {
        if (!object || !object->is_enabled()) continue;
        const ModuleGeometry* module = dynamic_cast<const ModuleGeometry*>(object->get_module());
        const GeometryObject* geometry = module ? module->get_geometry(false) : nullptr;
        if (!geometry || geometry->get_uv_map_count() == 0) continue;
        // Map 0 serves when the first map is asked for or the name is empty. Otherwise the name
        // decides, and a geometry without a map of that name is left out.
        unsigned index = 0;
        if (!m_use_first_uv_map && !m_uv_map_name.is_empty() && !geometry->get_uv_map_index(m_uv_map_name, index))
            continue;
        loaded.add(GeometryUvMapData(module, index));
    }
    if (loaded.get_count() == 1) {
        loaded[0].load();
    } else if (loaded.get_count() > 1) {
        SysThreadTaskManager manager(&app.get_thread_manager());
        // The tasks are ours: the manager neither deletes nor outlives them.
        std::vector<std::unique_ptr<GeometryUvMapDataTask>> tasks;
        // Each task keeps a pointer to its record, so loaded must not grow or shrink from here
        // until the wait below returns.
        for (GeometryUvMapData& record : loaded) {
            tasks.push_back(std::make_unique<GeometryUvMapDataTask>(app, record));
            manager.add_task(*tasks.back(), false, true);
            if (app.must_stop_evaluation()) {
                manager.shutdown();
                break;
            }
        }
        // Also runs after a shutdown, so that no worker is still using a task or record when they
        // are destroyed.
        manager.wait_until_completed();
    }
    // Leaves before anything reaches m_data: the tree stays empty and dirty, ray_hit answers 1,
    // and a later build can start over.
    if (app.must_stop_evaluation()) {
        bar->destroy();
        return;
    }
    for (GeometryUvMapData& record : loaded)
        if (!record.is_empty()) m_data.add(std::move(record));
    bar->end_task();

    bar->begin_task(CoreString("Building bounding box list for UV maps acceleration structure"), 0.08f, false);
    bar->set_step_count(m_data.get_count());
    CoreVector<RUzuzBbox3<float>> boxes;
    CoreVector<RUzuzBbox3<float>> one;
    // The indices refer to m_data after empty records were dropped, not to loaded.
    for (unsigned i = 0; i < m_data.get_count(); ++i) {
        m_data[i].get_bboxes(one);
        boxes.add_array(one);
        // Packs record and edge into one number: edge 5 of record 2 becomes 0x0000000500000002.
        // The entry's position must equal that of its box in boxes, because the tree reports a hit
        // by box number.
        for (unsigned j = 0; j < one.get_count(); ++j) m_leaves.add(uint64_t(i) | (uint64_t(j) << 32));
        bar->step(i + 1);
    }
    bar->end_task();

    bar->begin_task(CoreString("Building UV maps acceleration structure"), 0.9f, false);
    GasTree::create(boxes, bar);
    bar->end_task();
    bar->destroy();

    set_leaf_raytrace_callbacks(&GasUvTree::leaf_raytrace_callback, &GasUvTree::leaf_raytrace_callback, this);
    // Comes last, so that queries are let through only once leaves, tree and callbacks are all in
    // place.
    m_dirty = false;
}

float GasUvTree::ray_hit(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx) const
{
    if (m_dirty) return 1.0f;
    const GeometryRaytraceData& data = *ctx.get_data();
    // A top-level query in uv space: the world rays are the local ones.
    ctx.m_local_frustum = data.m_world_frustum;
    ctx.m_local_rays = data.m_world_rays;
    // The local rays are the world array itself, so the step between them is the size of a full
    // RUzuzRay.
    ctx.m_local_ray_stride = sizeof(RUzuzRay);
    ctx.m_motion_mode = 0;
    ctx.m_tnear_bound = 0.0;
    ctx.m_smoothing_factor = 0.0;
    ctx.m_start_node = 0;
    // One coverage serves all rays of the context: the result is the product over every ray and
    // nearby edge, not a value per ray.
    UvQuery query{this, 1.0f};
    ray_hit_extent(eval, shader, ctx, &query);
    return query.coverage;
}

float GasUvTree::get_distance_from_point_to_line(const RUzuzVec2<float>& point, const RUzuzVec3<float>& a,
                                                 const RUzuzVec3<float>& b)
{
    // True for a vertical line, where only the horizontal distance counts; the formula below is
    // left with edges whose ends differ in x.
    if (!(a.x < b.x || a.x > b.x)) return std::fabs(point.x - a.x);
    const float dx = a.x - b.x, dy = b.y - a.y;
    // The line's normal is (dy, dx), and dividing by its length gives the distance. For a = (0,0),
    // b = (3,4) and point (3,0): dx = -3, dy = 4, so |4 * 3| / 5 = 2.4.
    return std::fabs(dy * point.x + dx * point.y - (dx * a.y + dy * a.x)) / std::sqrt(dx * dx + dy * dy);
}

void GasUvTree::leaf_raytrace_callback(void* user, const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                                       GeometryRaytraceCtx& ctx)
{
    // The callback needs a UvQuery as its user pointer, which ray_hit passes with the query.
    UvQuery& query = *static_cast<UvQuery*>(user);
    const GasUvTree& tree = *query.tree;
    const uint64_t entry = tree.m_leaves[leaf];
    const GeometryUvMapData& record = tree.m_data[uint32_t(entry)];
    const uint64_t edge = record.get_edges()[uint32_t(entry >> 32)];
    const RUzuzVec3<float>& a = record.get_values()[GeometryUvMapData::first_of(edge)];
    const RUzuzVec3<float>& b = record.get_values()[GeometryUvMapData::second_of(edge)];
    static const GeometryMediumDescriptor medium{1.0f, FLT_MAX, 0.0f, RUzuzVec3<float>()};
    const GeometryRaytraceData& data = *ctx.get_data();
    // Both ends are inclusive and signed, so a last index below the first gives no rays.
    for (int32_t i = data.m_first_index; i <= data.m_last_index; ++i) {
        const unsigned r = unsigned(i);
        const RUzuzRay& ray = ctx.get_world_ray(r);
        const RUzuzVec2<float> point(float(ray.get_origin().x), float(ray.get_origin().y));
        const float s = float(ray.get_spot_size());
        // The distance below is to the endless line, so this box, grown by the radius, keeps the
        // effect near the edge itself. With a = (0,0), b = (1,0) and radius 0.1, the point (3,0)
        // has line distance 0 but is skipped because 3 > 1.1.
        if (point.x < std::min(a.x, b.x) - s || point.x > std::max(a.x, b.x) + s || point.y < std::min(a.y, b.y) - s ||
            point.y > std::max(a.y, b.y) + s)
            continue;
        const float d = get_distance_from_point_to_line(point, a, b);
        // Without a radius only a point on the line is covered.
        const float factor = s > 0.0f ? std::clamp(d / s, 0.0f, 1.0f) : (d == 0.0f ? 0.0f : 1.0f);
        // With radius 0.02, an edge at distance 0.005 gives 0.25 and another at 0.01 gives 0.5,
        // together 0.125. An edge at the full radius or beyond gives 1 and changes nothing, so the
        // line fades without a step.
        query.coverage *= factor;
        // The pushed intersection only tells the context that this ray has reached the threshold;
        // ray_hit returns the coverage from the query, not from the hit.
        if (double(query.coverage) <= shader.m_transparency_threshold)
            ctx.push_intersection(eval, r, 0, 0.0, 0.0, 0.0, 0xFFFFFFFFu, 0.0, 0.0, 0.0, 1.0, 0.0, medium, nullptr);
    }
}

uint64_t GasUvTree::get_memory_size() const
{
    uint64_t size = 248 + m_data.get_memory_size() + m_leaves.get_memory_size();
    for (const GeometryUvMapData& record : m_data) size += record.get_memory_size();
    return size;
}
