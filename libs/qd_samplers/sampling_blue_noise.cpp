// Blue noise over a geometry's surface by dart throwing: a candidate is kept
// only when its sphere overlaps no sphere kept before in its shading group.
// The area-list pass serves the count and density functions, the
// subdivision pass serves surface_blue_noise.
#include "qd_appcore/app_progress_bar.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_geom/geometry_object.h"
#include "qd_geom/geometry_point_cloud.h"
#include "qd_random/g_random_mt.h"
#include "qd_samplers/private/sampling_octree.h"
#include "qd_samplers/sampling.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

typedef RUzuzBbox3<float> BoxF;

constexpr double DRAW_SCALE = 2.3283064370807974e-10;
constexpr unsigned int MAX_DARTS = 128;

BoxF item_box(const SamplingOctree::Item& item)
{
    BoxF box;
    for (unsigned int a = 0; a < 3; ++a) {
        box.min[a] = static_cast<float>(double(item.position[a]) - item.radius);
        box.max[a] = static_cast<float>(double(item.position[a]) + item.radius);
    }
    return box;
}

// Differences in float, squares and sum in double.
float size_sq(const BoxF& box)
{
    double sum = 0.0;
    for (unsigned int a = 0; a < 3; ++a) {
        const double d = box.max[a] - box.min[a];
        sum += d * d;
    }
    return static_cast<float>(sum);
}

RUzuzVec3<float> centre(const BoxF& box)
{
    return RUzuzVec3<float>((box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
                            (box.min.z + box.max.z) * 0.5f);
}

// Whether child i is reached by [lo, hi] on every axis, and its box.
bool child_reached(const unsigned int& i, const BoxF& box, const RUzuzVec3<float>& c, const BoxF& reach, BoxF& child)
{
    // Bit 2 of i picks the half in x, bit 1 in y and bit 0 in z, so child 5 is upper, lower,
    // upper. Only the cell centre is compared, so a box reaching past the outer faces still gets
    // the cells on that side. insert and query must share this test: two boxes with a point in
    // common then meet in at least one child. child is complete only when the result is true.
    for (unsigned int a = 0; a < 3; ++a) {
        const bool upper = (i >> (2 - a)) & 1u;
        if (upper ? !(c[a] < reach.max[a]) : !(c[a] >= reach.min[a])) return false;
        child.min[a] = upper ? c[a] : box.min[a];
        child.max[a] = upper ? box.max[a] : c[a];
    }
    return true;
}

// A draw in [0, 1], both ends included.
double draw(const GRandomMt& random) { return random.genrand_int32() * DRAW_SCALE; }

uint32_t seed_of(const double& seed)
{
    const double next = seed + 1.0;
    // A seed beyond 64 bits (or not a number) cannot come from the public
    // functions; it starts the generator at 0 rather than converting.
    if (!(next > -9.2e18 && next < 9.2e18)) return 0u;
    // Going through a signed 64-bit integer makes negative seeds wrap to a defined value: -2
    // becomes -1 and then 4294967295.
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(next)));
}

// The darts a slot may throw, never more than MAX_DARTS; none for a share
// that is zero, negative or not a number.
unsigned int dart_count(const double& share)
{
    // Rounding up leaves a small positive share at least one dart; a share of 0.1 gives 12.8 and
    // so 13 darts.
    const double darts = std::ceil(share * MAX_DARTS);
    if (!(darts > 0.0)) return 0;
    return darts >= MAX_DARTS ? MAX_DARTS : static_cast<unsigned int>(darts);
}

// What both passes share: the group boxes and trees, the generator, the
// intersection through which darts are thrown, and the accepted points.
class DartBoard {
public:
    // The calls must run in this order: merge_primitive_box for the primitives, grow_boxes if
    // wanted, start, the darts, finish. The boxes begin inverted, so the first corner merged sets
    // both ends. eval, geometry and matrix are held by reference and must outlive the board.
    DartBoard(const CtxEval& eval, const GeometryObject& geometry, const RUzuzMatrix4x4<double>& matrix)
        : m_eval(eval),
          m_geometry(geometry),
          m_matrix(matrix),
          m_groups(geometry.get_shading_group_names().get_count()),
          m_boxes(m_groups, RUzuzBbox3<double>(RUzuzVec3<double>(1e308), RUzuzVec3<double>(-1e308)))
    {}

    // The primitive's world box, merged into its group's.
    void merge_primitive_box(const unsigned int& primitive)
    {
        const unsigned int group = m_geometry.get_primitive_shading_group_index(primitive);
        if (group >= m_groups) return;
        RUzuzBbox3<double> box;
        m_geometry.compute_primitive_bbox(m_eval, primitive, box);
        const RUzuzMatrix4x4<double>& m = m_matrix;
        // Under a rotation the two extreme corners alone would not bound the result, so all eight
        // are transformed; corner 6 takes max x, max y and min z.
        for (unsigned int corner = 0; corner < 8; ++corner) {
            const double x = (corner & 4u) ? box.max.x : box.min.x;
            const double y = (corner & 2u) ? box.max.y : box.min.y;
            const double z = (corner & 1u) ? box.max.z : box.min.z;
            m_boxes[group].extend(RUzuzVec3<double>(m.m[0][0] * x + m.m[0][1] * y + m.m[0][2] * z + m.m[0][3],
                                                    m.m[1][0] * x + m.m[1][1] * y + m.m[1][2] * z + m.m[1][3],
                                                    m.m[2][0] * x + m.m[2][1] * y + m.m[2][2] * z + m.m[2][3]));
        }
    }
    // Adds room for spheres centred near the edge of a group's box. It has to come before start,
    // which hands the boxes to the trees.
    void grow_boxes(const double& radius)
    {
        for (RUzuzBbox3<double>& box : m_boxes) box.pad(radius);
    }
    void start(const unsigned int& count, CoreArray<GeometryPrimitiveSampleDescriptor>& samples, const double& seed)
    {
        samples.clear();
        // Sized for the full count up front because throw_dart writes records by index; finish
        // cuts off what was not reached.
        samples.set_count(count);
        m_random.seed(seed_of(seed));
        m_trees.clear();
        for (unsigned int g = 0; g < m_groups; ++g) {
            m_trees.push_back(std::make_unique<SamplingOctree>());
            m_trees.back()->init(m_boxes[g], 6);
        }
        m_hit.set_geometry(&m_geometry, &m_geometry);
        m_hit.set_time(0.0, 0.0);
        m_hit.set_world_matrix(m_matrix);
    }
    // Each draw advances the one generator, so the number and order of draws in a pass decide the
    // points a seed gives.
    const GRandomMt& random() const { return m_random; }
    GeometryIntersection& hit() { return m_hit; }

    // Throws the dart the intersection holds (primitive and uv set) with
    // the given radius; true, and the point recorded, when it lands clear.
    bool throw_dart(const unsigned int& primitive, const double& radius,
                    CoreArray<GeometryPrimitiveSampleDescriptor>& samples)
    {
        const unsigned int group = m_geometry.get_primitive_shading_group_index(primitive);
        if (group >= m_groups) return false;
        const GeometrySample& sample = m_hit.get_world_sample(m_eval);
        const SamplingOctree::Item item{RUzuzVec3<float>(sample.get_geometric_position()), radius};
        SamplingOctree& tree = *m_trees[group];
        // The test comes before the insert, or a sphere would conflict with itself.
        if (tree.has_conflict(item)) return false;
        tree.insert(item);
        // Needs m_accepted below the count given to start. Both passes ensure it by capping the
        // slots at the points still open, as a slot places at most one.
        GeometryPrimitiveSampleDescriptor& record = samples[m_accepted++];
        record.primitive_id = primitive;
        record.u = static_cast<float>(m_hit.get_u());
        record.v = static_cast<float>(m_hit.get_v());
        return true;
    }
    const unsigned int& accepted() const { return m_accepted; }

    // samples keeps exactly the accepted points.
    void finish(CoreArray<GeometryPrimitiveSampleDescriptor>& samples) const
    {
        if (m_accepted == 0) {
            samples.clear();
            return;
        }
        CoreArray<GeometryPrimitiveSampleDescriptor> kept;
        kept.copy_from(samples.get_data(), m_accepted);
        samples = std::move(kept);
    }

private:
    const CtxEval& m_eval;
    const GeometryObject& m_geometry;
    const RUzuzMatrix4x4<double>& m_matrix;
    const unsigned int m_groups;
    std::vector<RUzuzBbox3<double>> m_boxes;
    std::vector<std::unique_ptr<SamplingOctree>> m_trees;
    GRandomMt m_random;
    GeometryIntersection m_hit;
    unsigned int m_accepted = 0;
};

}  // namespace

// The inverted box makes has_conflict answer false for a finite item until init sets a real one.
SamplingOctree::SamplingOctree() : m_max_depth(16), m_bbox(RUzuzVec3<float>(INFINITY), RUzuzVec3<float>(-INFINITY)) {}

SamplingOctree::~SamplingOctree() = default;

void SamplingOctree::init(const RUzuzBbox3<double>& box, int max_depth)
{
    m_items.remove_all();
    m_root.reset();
    for (unsigned int a = 0; a < 3; ++a) {
        m_bbox.min[a] = static_cast<float>(box.min[a]);
        m_bbox.max[a] = static_cast<float>(box.max[a]);
    }
    m_max_depth = max_depth;
    m_root = std::make_unique<Node>();
}

void SamplingOctree::insert(const Item& item)
{
    if (!m_root) m_root = std::make_unique<Node>();
    const BoxF box = item_box(item);
    // The nodes receive the index the item is about to get, so the add must follow with nothing in
    // between.
    insert(*m_root, m_bbox, 0, box, size_sq(box), m_items.get_count());
    m_items.add(item);
}

void SamplingOctree::insert(Node& node, const BoxF& box, const int& depth, const BoxF& item, const float& item_size,
                            const uint32_t& index)
{
    // An item stops at the depth limit or at the first cell whose diagonal is shorter than that of
    // its own box. In a cube of side 8 with limit 6, an item of radius 0.5 has a box of side 1 and
    // stops at depth 4, in cells of side 0.5.
    if (depth >= m_max_depth || size_sq(box) < item_size) {
        node.indices.add(index);
        return;
    }
    const RUzuzVec3<float> c = centre(box);
    // The item goes down into each child it reaches, so its index may sit in several nodes while
    // the item itself is stored once. Nodes are made on demand, and a null child means nothing was
    // filed there.
    for (unsigned int i = 0; i < 8; ++i) {
        BoxF child;
        if (!child_reached(i, box, c, item, child)) continue;
        if (!node.children[i]) node.children[i] = std::make_unique<Node>();
        insert(*node.children[i], child, depth + 1, item, item_size, index);
    }
}

bool SamplingOctree::has_conflict(const Item& item) const
{
    const BoxF query_box = item_box(item);
    for (unsigned int a = 0; a < 3; ++a)
        if (query_box.min[a] > m_bbox.max[a] || query_box.max[a] < m_bbox.min[a]) return false;
    return m_root && query(*m_root, m_bbox, query_box, item);
}

bool SamplingOctree::query(const Node& node, const BoxF& box, const BoxF& query_box, const Item& item) const
{
    for (const uint32_t& index : node.indices) {
        const Item& stored = m_items[index];
        const float dx = item.position.x - stored.position.x, dy = item.position.y - stored.position.y,
                    dz = item.position.z - stored.position.z;
        const float d2 = (dx * dx + dy * dy) + dz * dz;
        const float reach = static_cast<float>(stored.radius + item.radius);
        // Strictly greater, so spheres that just touch are allowed. Equal radii r therefore keep
        // centres at least 2r apart: with 0.5 each, a distance of 0.9 conflicts (1 > 0.81) and 1
        // does not.
        if (reach * reach > d2) return true;
    }
    const RUzuzVec3<float> c = centre(box);
    for (unsigned int i = 0; i < 8; ++i) {
        if (!node.children[i]) continue;
        BoxF child;
        if (child_reached(i, box, c, query_box, child) && query(*node.children[i], child, query_box, item)) return true;
    }
    return false;
}

void Sampling::get_subdivision_triangle(unsigned int code, RUzuzVec2<float> triangle[3])
{
    typedef RUzuzVec2<float> P;
    P p0, p1, p2;
    if (code & 0x80000000u)
        p0 = P(0, 1), p1 = P(1, 0), p2 = P(1, 1);
    else
        p0 = P(0, 0), p1 = P(1, 0), p2 = P(0, 1);
    // Holds through the whole descent: p1 is p0 + e1 and p2 is p0 + e2. Each step halves the edges
    // and moves p0, which is enough to find the next level's corners.
    P e1 = p1 - p0, e2 = p2 - p0;
    // Sixteen digits are enough: the first code with 17 would be (4^17 - 1) / 3, which does not
    // fit in 31 bits.
    unsigned int digits[16];
    unsigned int depth = 0;
    for (unsigned int c = code & 0x7FFFFFFFu; c != 0; c >>= 2) {
        // Undoes 4c + 1 + digit from the deepest level up, so the loop below reads the digits
        // backwards. Code 7 gives digit 2 and then 0: child 0 of the half is taken first, then
        // child 2 of that.
        --c;
        digits[depth++] = c & 3u;
    }
    while (depth) {
        e1 = e1 * 0.5f;
        e2 = e2 * 0.5f;
        const P base = p0;
        switch (digits[--depth]) {
            case 0:
                p1 = base + e1;
                p2 = base + e2;
                break;
            case 1:
                p0 = base + e1;
                p1 = base + e1 * 2.0f;
                p2 = base + e1 + e2;
                break;
            // The middle triangle points the other way, so its edges are negated to keep p1 and p2
            // at p0 + e1 and p0 + e2. Code 3 gives (0.5, 0.5), (0, 0.5), (0.5, 0).
            case 2:
                p0 = base + e1 + e2;
                p1 = base + e2;
                p2 = base + e1;
                e1 = -e1;
                e2 = -e2;
                break;
            default:
                p0 = base + e2;
                p1 = base + e1 + e2;
                p2 = base + e2 * 2.0f;
                break;
        }
    }
    triangle[0] = p0;
    triangle[1] = p1;
    triangle[2] = p2;
}

// Walks the area list in order, gives a primitive slots by its area and throws darts for a slot
// until one lands or its allowance is spent. Slots that stay empty are not made up for, so samples
// may end with fewer than count points.
void Sampling::spread_blue_noise(const CtxEval& eval, const GeometryObject& geometry,
                                 const RUzuzMatrix4x4<double>& matrix, const unsigned int& count, const double& density,
                                 const double& radius, const CoreArray<PrimitiveArea>& list,
                                 CoreArray<GeometryPrimitiveSampleDescriptor>& samples, const double& seed,
                                 AppProgressBar* progress)
{
    DartBoard board(eval, geometry, matrix);
    if (progress) {
        progress->begin_task(CoreString("Computing primitive bounding boxes"), 0.1f, false);
        progress->set_step_count(list.get_count());
    }
    double largest = 0.0;
    for (unsigned int i = 0; i < list.get_count(); ++i) {
        board.merge_primitive_box(list[i].primitive_id);
        if (list[i].area > largest) largest = list[i].area;
        if (progress) progress->step(i + 1);
    }
    if (progress) progress->end_task();
    board.grow_boxes(radius);
    board.start(count, samples, seed);

    if (progress) {
        progress->begin_task(CoreString("Computing blue noise samples"), 0.9f, false);
        progress->set_step_count(count);
    }
    const GRandomMt& random = board.random();
    GeometryIntersection& hit = board.hit();
    unsigned int done = 0;
    for (const PrimitiveArea& record : list) {
        if (board.accepted() == count) break;
        const double e = record.area * density;
        // Every primitive in the budget gets a slot; the fraction of one
        // more is drawn. e stays below 2^32 here: area * density <= count.
        unsigned int k = 1;
        // With e = 2.3 this gives 2, and the next line makes it 3 in about 30% of cases. An e
        // below 1 keeps the single slot.
        if (e >= 1.0) k = e < 4294967295.0 ? static_cast<unsigned int>(e) : 4294967295u;
        if (e > double(k) && draw(random) <= e - double(k) && k < 4294967295u) ++k;
        const unsigned int left = count - board.accepted();
        if (k > left) k = left;
        // The largest primitive gets all 128 darts per slot, and one with a quarter of its area
        // gets 32.
        const unsigned int darts = largest > 0.0 ? dart_count((1.0 / largest) * record.area) : 0;
        for (unsigned int slot = 0; slot < k; ++slot) {
            unsigned int failed = 0;
            bool placed = false;
            for (unsigned int dart = 0; dart < darts && !placed; ++dart) {
                const double v = draw(random), u = draw(random);
                hit.set_primitive_id(record.primitive_id);
                hit.set_uvw(u, v, 0.0);
                // Folds the far half of the unit square back onto a triangle: (0.7, 0.6) becomes
                // (0.3, 0.4), still evenly spread. Primitives with other edge counts use the whole
                // square.
                if (geometry.get_primitive_edge_count(record.primitive_id) == 3 && hit.get_u() + hit.get_v() > 1.0)
                    hit.set_uvw(1.0 - u, 1.0 - v, 0.0);
                placed = board.throw_dart(record.primitive_id, radius, samples);
                if (!placed) ++failed;
            }
            ++done;
            if (progress) progress->step(done);
            // The inner loop leaves slot at k, which ends the outer one too. Primitives with fewer
            // than 128 darts per slot cannot get here and try all their slots.
            if (failed == MAX_DARTS) {
                // This primitive is full: the rest of its slots only advance the progress.
                for (++slot; slot < k; ++slot) {
                    ++done;
                    if (progress) progress->step(done);
                }
            }
        }
    }
    if (progress) progress->end_task();
    board.finish(samples);
}

void Sampling::spread_blue_noise_subdivided(const CtxEval& eval, const GeometryObject& geometry,
                                            const RUzuzMatrix4x4<double>& matrix, const unsigned int& count,
                                            CoreArray<GeometryPrimitiveSampleDescriptor>& samples, const int32_t& seed,
                                            const GeometrySubdivision& subdivision, const double& start,
                                            const double& end)
{
    // The shares divide by end - start and the darts by end.
    if (!(end > start) || end == 0.0 || !std::isfinite(end - start)) return;
    DartBoard board(eval, geometry, matrix);
    // The boxes are not grown here, as each item has a radius of its own. A sphere that sticks out
    // is still filed in the edge cells, because child_reached compares only with cell centres.
    for (unsigned int j = 0; j < subdivision.primitive_count; ++j)
        if (subdivision.entries[j]) board.merge_primitive_box(j);
    board.start(count, samples, double(seed));

    const GRandomMt& random = board.random();
    GeometryIntersection& hit = board.hit();
    const double span = end - start;
    double prev = start;
    for (unsigned int j = 0; j < subdivision.primitive_count && board.accepted() != count; ++j) {
        const GeometrySubdivisionEntry* entry = subdivision.entries[j];
        if (!entry) continue;
        const double t = geometry.estimate_primitive_area(eval, j, matrix);
        for (unsigned int item = 0; item < entry->count && board.accepted() != count; ++item) {
            const GeometrySubdivisionItem& sub = entry->items[item];
            // With count 100 and a span of 10, an item that raises the cumulative area from 2 to
            // 2.5 is due 5 points.
            double e = (sub.cumulative_area - prev) * count / span;
            // Updated ahead of the continue below, or a skipped item's area would be added to the
            // next one.
            prev = sub.cumulative_area;
            // A share that falls, is not a number or passes the whole count gives no more than it may.
            if (!(e > 0.0)) e = 0.0;
            if (e > double(count)) e = double(count);
            unsigned int k = static_cast<unsigned int>(e);
            if (e > double(k) && draw(random) <= e - double(k)) ++k;
            const unsigned int left = count - board.accepted();
            if (k > left) k = left;
            // An e of 0 ends here, so the division by e below does not see it.
            if (k == 0) continue;
            RUzuzVec2<float> tri[3];
            get_subdivision_triangle(sub.code, tri);
            const RUzuzVec2<float> e1 = tri[1] - tri[0], e2 = tri[2] - tri[0];
            const float cross = e2.y * e1.x - e2.x * e1.y;
            // Half of |cross| is the sub-triangle's area in uv, and times t it estimates the world
            // area. Divided by e this is the area per point; its square root is the spacing, and a
            // sphere takes half of that. A cross of 0.25, t of 8 and e of 4 give 0.25 per point, a
            // spacing of 0.5 and a radius of 0.25.
            const double radius = 0.5 * std::sqrt(std::fabs(double(cross)) * t * 0.5 / e);
            const unsigned int darts = dart_count((1.0 / end) * sub.cumulative_area);
            for (unsigned int slot = 0; slot < k; ++slot) {
                unsigned int failed = 0;
                bool placed = false;
                for (unsigned int dart = 0; dart < darts && !placed; ++dart) {
                    const uint32_t r1 = random.genrand_int32(), r2 = random.genrand_int32();
                    double a = r1 * DRAW_SCALE, b = r2 * DRAW_SCALE;
                    // Folding keeps a + b within 1, so the third weight c does not turn negative
                    // beyond rounding: 0.8 and 0.5 become 0.2 and 0.5, leaving c = 0.3.
                    if ((double(r1) + double(r2)) * DRAW_SCALE > 1.0) {
                        a = 1.0 - a;
                        b = 1.0 - b;
                    }
                    const double c = 1.0 - a - b;
                    const float u = (static_cast<float>(tri[0].x * a) + static_cast<float>(tri[1].x * b)) +
                                    static_cast<float>(tri[2].x * c);
                    const float v = (static_cast<float>(tri[0].y * a) + static_cast<float>(tri[1].y * b)) +
                                    static_cast<float>(tri[2].y * c);
                    hit.set_primitive_id(j);
                    hit.set_uvw(u, v, 0.0);
                    placed = board.throw_dart(j, radius, samples);
                    if (!placed) ++failed;
                }
                // Gives up on this sub-triangle only; the next item starts afresh.
                if (failed == MAX_DARTS) break;
            }
        }
    }
    board.finish(samples);
}

bool Sampling::surface_blue_noise(const CtxEval& eval, const GeometryObject& geometry,
                                  const RUzuzMatrix4x4<double>& matrix, const unsigned int& count,
                                  CoreArray<GeometryPrimitiveSampleDescriptor>& samples,
                                  const CoreBasicArray<unsigned int>&, GeometrySubdivision* subdivision, double start,
                                  const int32_t& seed)
{
    if (count == 0) {
        samples.clear();
        return true;
    }
    // A null subdivision leaves samples as they were, and so does a range that the pass turns down
    // at its start; the result is true in both cases.
    if (subdivision)
        spread_blue_noise_subdivided(eval, geometry, matrix, count, samples, seed, *subdivision, start,
                                     subdivision->end);
    return true;
}
