/*
 * Checks what a geometry inherits from GeometryObject when it supplies little more than the
 * required operations, with MinimalGeometry as the concrete class. The first test hands the
 * defaults outputs that already hold values, so an output left alone can be told from one that was
 * cleared. Class records and destruction through a base pointer come next, then frustum gathering,
 * where intersect_primitive turns a primitive's box into a hit count or a missed flag kept in a
 * GeometryFrustumCtx across calls. The last test pins the virtual table order by reading slot
 * offsets out of member function pointers.
 */
#include "qd_geom/geometry_frustum.h"
#include "qd_geom/geometry_object.h"
#include "test_geometries.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

typedef RUzuzVec3<double> V3;
typedef RUzuzMatrix4x4<double> M4;
typedef RUzuzBbox3<double> Box;

// Compares the two corners separately and without stopping, so a failure tells which corner is off
// and the calling test still runs to its end.
void expect_box(const Box& a, const Box& b, const char* what)
{
    EXPECT_EQ(a.min, b.min) << what;
    EXPECT_EQ(a.max, b.max) << what;
}

} // namespace

TEST(GeometryObject, DefaultsOfAGeometryWithOnlyThePureOperations)
{
    const MinimalGeometry g;
    const CtxEval ctx;
    const Box whole = g.get_bbox();
    expect_box(g.get_bbox_at(ctx, 12.5), whole, "box at any time");
    expect_box(g.get_shading_group_bbox(0), whole, "group 0");
    expect_box(g.get_shading_group_bbox(1), whole, "group 1");

    // The array starts with five items because an empty one could not show that the default clears
    // it. The capacity check goes further: setting the count to zero while keeping the buffer
    // would fail here.
    CoreArray<unsigned int> indices;
    indices.set_count(5);
    g.get_primitive_indices(indices);
    EXPECT_EQ(indices.get_count(), 0u);
    EXPECT_EQ(indices.get_capacity(), 0u) << "storage released";

    EXPECT_FALSE(g.is_animated());
    EXPECT_EQ(g.get_point_cloud(), nullptr);
    MinimalGeometry writable;
    // The default refuses without reading the cloud, so any object stands in.
    EXPECT_FALSE(writable.set_point_cloud(*reinterpret_cast<const GeometryPointCloud*>(&g), nullptr));
    EXPECT_EQ(g.get_vertex_count(), 0u);

    Box box;
    g.compute_primitive_bbox_at(ctx, 1, 99.0, box);
    expect_box(box, Box(V3(1, 0, 0), V3(2, 1, 1)), "the time is ignored");

    // With one matrix entry raised to 5, a default that derived an area from the boxes and the
    // matrix would give something other than the 0.0 expected here.
    M4 scale;
    scale.m[0][0] = 5;
    EXPECT_EQ(g.estimate_area(ctx, scale), 0.0);
    EXPECT_EQ(g.estimate_shading_group_area(ctx, 1, scale), 0.0);
    EXPECT_EQ(g.estimate_primitive_area(ctx, 0, scale), 0.0);

    EXPECT_EQ(g.get_uv_map_count(), 1u);
    // The geometry reports one UV map, so 1 and 7 lie past the end. They must get the same answers
    // as map 0, which means the defaults ignore the index instead of rejecting it.
    for (unsigned int map : {0u, 1u, 7u}) {
        EXPECT_EQ(g.get_uv_map_name(map), CoreString("parametric"));
        // Compares addresses, not text: the name is returned by reference to one shared string, so
        // callers may hold the reference without tying it to this geometry.
        EXPECT_EQ(&g.get_uv_map_name(map), &GeometryObject::get_default_uv_map_name());
        // Counts of 2 and 3 make a cleared or resized output visible. A refused read returns false
        // and must leave the caller's arrays as they were.
        CoreArray<RUzuzVec3<float>> values(2);
        CoreArray<unsigned int> idx(3);
        EXPECT_FALSE(g.get_uv_map_data(map, values, idx));
        EXPECT_EQ(values.get_count(), 2u) << "untouched";
        EXPECT_EQ(idx.get_count(), 3u) << "untouched";
        CoreArray<RUzuzVec4<unsigned char>> colors(1);
        EXPECT_FALSE(g.get_color_map_data(map, colors, idx));
        EXPECT_EQ(colors.get_count(), 1u);
        EXPECT_FALSE(g.get_normal_map_data(map, values, idx));
        EXPECT_EQ(values.get_count(), 2u);
        EXPECT_TRUE(g.get_color_map_name(map).is_empty());
        EXPECT_EQ(&g.get_normal_map_name(map), &CoreString::get_null_string());
    }
    EXPECT_EQ(g.get_color_map_count(), 0u);
    EXPECT_EQ(g.get_normal_map_count(), 0u);

    GeometryFragment fragment;
    fragment.set_uvw(0.25, 0.5, 0.75);
    for (unsigned int map : {0u, 3u}) {
        V3 uvw, du, dv;
        g.compute_fragment_uvw(ctx, fragment, map, uvw, du, dv);
        EXPECT_EQ(uvw, V3(0.25, 0.5, 0.75));
        EXPECT_EQ(du, V3(1, 0, 0));
        EXPECT_EQ(dv, V3(0, 1, 0));
        // Starts at 0.5 in all four components, so the default has to write each of them, alpha
        // included, to reach (0, 0, 0, 1).
        RUzuzVec4<float> color(0.5f, 0.5f, 0.5f, 0.5f);
        g.compute_fragment_color(ctx, fragment, map, color);
        EXPECT_EQ(color, RUzuzVec4<float>(0, 0, 0, 1)) << "opaque black";
    }
    V3 edge_uvw(1, 1, 1);
    g.compute_edge_uvw(ctx, 0, 1, 0, 0.5, edge_uvw);
    EXPECT_EQ(edge_uvw, V3(0, 0, 0));

    EXPECT_TRUE(g.is_primitive_uv_mapped(1, 4));
    EXPECT_TRUE(g.is_primitive_edge_visible(1, 3));
    EXPECT_FALSE(g.is_geometry_linear());
    EXPECT_FALSE(g.is_primitive_linear(0));
    EXPECT_FALSE(g.is_primitive_edge_linear(0, 2));

    // The sample is first set up as a point at (1, 2, 3). Flags of 0 and a position at the origin
    // afterwards prove that the default resets the sample and does not merely skip it.
    GeometrySample sample;
    sample.init_point(V3(1, 2, 3));
    g.compute_edge_sample(ctx, 0, 1, 0.5, V3(1, 0, 0), sample);
    EXPECT_EQ(sample.get_flags(), 0u);
    EXPECT_EQ(sample.get_geometric_position(), V3(0, 0, 0));

    EXPECT_EQ(g.get_primitive_shading_group_name(1), CoreString("side"));
}

TEST(GeometryObject, ClassInformation)
{
    EXPECT_EQ(GeometryObject::class_info().get_name(), CoreString("GeometryObject"));
    EXPECT_EQ(GeometryObject::class_info().get_base(), &ResourceData::class_info());
    MinimalGeometry g;
    const GeometryObject& base = g;
    EXPECT_EQ(&base.get_class_info(), &MinimalGeometry::class_info()) << "the most derived class";
    EXPECT_TRUE(base.is_kindof(GeometryObject::class_info()));
    EXPECT_TRUE(base.is_kindof(ResourceData::class_info()));
    EXPECT_EQ(CoreClassInfo::get_class(CoreString("GeometryObject")), &GeometryObject::class_info())
        << "registered when the library loads";
    EXPECT_EQ(CoreClassInfo::get_class(CoreString("GeometrySample")), &GeometrySample::class_info());

    // The counter is static and shared with other tests, so the check is made against its value on
    // entry. The copy from get_copy is handed over for destruction and must not be used again; the
    // null pointer that follows has to leave the counter alone.
    const int before = MinimalGeometry::s_destroyed;
    GeometryObject::___class_destructor__(g.get_copy(), false);
    EXPECT_EQ(MinimalGeometry::s_destroyed, before + 1) << "through the virtual destructor";
    GeometryObject::___class_destructor__(nullptr, false);
    EXPECT_EQ(MinimalGeometry::s_destroyed, before + 1);
}

namespace {

// x, y in [0, 2], z in [0, 1] as a frustum box.
RUzuzFrustumBox slab(unsigned int sides)
{
    RUzuzFrustumBox f;
    f.m_plane_count = sides;
    f.set_plane(0, V3(0, 0, 0), V3(1, 0, 0));
    f.set_plane(1, V3(2, 0, 0), V3(-1, 0, 0));
    f.set_plane(2, V3(0, 0, 0), V3(0, 1, 0));
    f.set_plane(3, V3(0, 2, 0), V3(0, -1, 0));
    f.set_near_plane(V3(0, 0, 1), 0.0);
    f.set_far_plane(V3(0, 0, -1), 1.0);
    return f;
}

} // namespace

// Primitive 0 is the cube [0, 1]^3, primitive 1 the cube [1, 2] x [0, 1]^2.
TEST(GeometryObject, FrustumGathering)
{
    // Expected state after one call on a fresh context. The number of box computations is part of
    // it, because modes that need no box should not pay for one.
    struct Case {
        const char* name;
        GeometryFrustumData::GatherMode mode;
        RUzuzFrustumBox frustum;
        unsigned int primitive;
        int hits;
        bool missed;
        int box_calls;
    };
    // Moves the right side into primitive 1, which spans x from 1 to 2, while primitive 0 with x
    // up to 1 stays inside.
    RUzuzFrustumBox narrow = slab(4);
    narrow.set_plane(1, V3(1.5, 0, 0), V3(-1, 0, 0));  // x <= 1.5
    RUzuzFrustumBox far_off = slab(4);
    far_off.set_near_plane(V3(0, 0, 1), -5.0);  // z >= 5: fails only at the near plane
    const Case cases[] = {
        {"mode 0 counts without a test", GeometryFrustumData::GATHER_MODE_OVERLAP, far_off, 1, 1, false, 0},
        {"mode 1 inside", GeometryFrustumData::GATHER_MODE_CONTAIN, slab(4), 0, 1, false, 1},
        {"mode 1 touching every plane", GeometryFrustumData::GATHER_MODE_CONTAIN, slab(4), 1, 1, false, 1},
        {"mode 1 across a side", GeometryFrustumData::GATHER_MODE_CONTAIN, narrow, 1, 0, true, 1},
        {"mode 1 before the near plane", GeometryFrustumData::GATHER_MODE_CONTAIN, far_off, 0, 0, true, 1},
        {"mode 1 with no side planes", GeometryFrustumData::GATHER_MODE_CONTAIN, slab(0), 1, 1, false, 1},
        {"mode 2 belongs to point geometries", GeometryFrustumData::GATHER_MODE_POINTS, slab(4), 0, 0, false, 0},
        {"mode 3 likewise", GeometryFrustumData::GATHER_MODE_POINT_CLOUD_VERTICES, slab(4), 0, 0, false, 0},
    };
    const CtxEval ctx;
    for (const Case& c : cases) {
        // A new geometry and new gather data per case keep hits, the missed flag and the box
        // counter from carrying over.
        const MinimalGeometry g;
        GeometryFrustumData data;
        data.m_gather_mode = c.mode;
        GeometryFrustumCtx& frustum = data.get_ctx();
        // The context stores a pointer, so the frustum must outlive the gathering; here it lives
        // in the cases array.
        frustum.m_local_frustum = &c.frustum;
        g.intersect_primitive(ctx, c.primitive, frustum);
        EXPECT_EQ(frustum.m_hit_count, c.hits) << c.name;
        EXPECT_EQ(frustum.m_missed, c.missed) << c.name;
        EXPECT_EQ(g.m_bbox_calls, c.box_calls) << c.name;
    }

    // A box straddling one plane among several: the flag is set once and
    // nothing more is counted, whatever comes after.
    const MinimalGeometry g;
    GeometryFrustumData data;
    data.m_gather_mode = GeometryFrustumData::GATHER_MODE_CONTAIN;
    GeometryFrustumCtx& frustum = data.get_ctx();
    frustum.m_local_frustum = &narrow;
    // Traced against x <= 1.5: primitive 0 is inside and counts 1, primitive 1 crosses the side
    // and sets the flag, and primitive 0 counts again to 2. The later hit does not clear the flag.
    g.intersect_primitive(ctx, 0, frustum);
    g.intersect_primitive(ctx, 1, frustum);
    g.intersect_primitive(ctx, 0, frustum);
    EXPECT_EQ(frustum.m_hit_count, 2);
    EXPECT_TRUE(frustum.m_missed);

    // The frustum pointer is left unset here. Contain mode has to treat that as a miss, not as a
    // hit.
    GeometryFrustumData no_query;
    no_query.m_gather_mode = GeometryFrustumData::GATHER_MODE_CONTAIN;
    g.intersect_primitive(ctx, 0, no_query.get_ctx());
    EXPECT_EQ(no_query.get_ctx().m_hit_count, 0) << "nothing lies wholly inside no frustum";
    EXPECT_TRUE(no_query.get_ctx().m_missed);
}

namespace {

// The byte offset in the virtual table of a virtual member function (the
// Itanium C++ ABI stores it plus one in the pointer's first word).
template <typename F>
long vtable_offset(F f)
{
    // The copy below reads exactly two words, so a pointer of another size must stop the build.
    static_assert(sizeof(F) == 2 * sizeof(long), "pointer to member function of the Itanium ABI");
    long words[2];
    // A member function pointer cannot be cast to an integer, so its bytes are copied. With 8-byte
    // slots, the function in slot 3 is stored as 25 and gives 24.
    std::memcpy(words, &f, sizeof(words));
    return words[0] - 1;
}

} // namespace

// Geometries of other libraries are built against this order: the
// operations follow ResourceData's and stand one slot apart, in this order.
TEST(GeometryObject, VirtualOperationsKeepTheirSlots)
{
    typedef GeometryObject G;
    // Entry 0 is the anchor, and the rest must be listed in declaration order. The overloaded
    // intersect_primitive needs the casts to say which version is meant, frustum first and ray
    // trace second. A new virtual function belongs at the matching place in this list.
    const long offsets[] = {
        vtable_offset(&G::deserialize),  // the last of ResourceData's
        vtable_offset(&G::get_copy),
        vtable_offset(&G::get_bbox),
        vtable_offset(&G::get_bbox_at),
        vtable_offset(&G::get_shading_group_names),
        vtable_offset(&G::get_shading_group_bbox),
        vtable_offset(&G::get_primitive_indices),
        vtable_offset(&G::is_animated),
        vtable_offset(&G::get_point_cloud),
        vtable_offset(&G::set_point_cloud),
        vtable_offset(&G::get_vertex_count),
        vtable_offset(&G::get_primitive_count),
        vtable_offset(&G::get_primitive_edge_count),
        vtable_offset(&G::compute_primitive_bbox),
        vtable_offset(&G::compute_primitive_bbox_at),
        vtable_offset(&G::estimate_area),
        vtable_offset(&G::estimate_shading_group_area),
        vtable_offset(&G::estimate_primitive_area),
        vtable_offset(&G::get_primitive_shading_group_index),
        vtable_offset(&G::get_uv_map_count),
        vtable_offset(&G::get_uv_map_name),
        vtable_offset(&G::get_uv_map_data),
        vtable_offset(&G::compute_fragment_uvw),
        vtable_offset(&G::compute_edge_uvw),
        vtable_offset(&G::get_color_map_count),
        vtable_offset(&G::get_color_map_name),
        vtable_offset(&G::get_color_map_data),
        vtable_offset(&G::compute_fragment_color),
        vtable_offset(&G::get_normal_map_count),
        vtable_offset(&G::get_normal_map_name),
        vtable_offset(&G::get_normal_map_data),
        vtable_offset(&G::is_primitive_uv_mapped),
        vtable_offset(&G::is_primitive_edge_visible),
        vtable_offset(&G::is_geometry_linear),
        vtable_offset(&G::is_primitive_linear),
        vtable_offset(&G::is_primitive_edge_linear),
        vtable_offset(&G::compute_fragment_sample),
        vtable_offset(&G::compute_edge_sample),
        vtable_offset(static_cast<void (G::*)(const CtxEval&, const unsigned int&, GeometryFrustumCtx&) const>(
            &G::intersect_primitive)),
        vtable_offset(static_cast<void (G::*)(const CtxEval&, const unsigned int&, GeometryRaytraceCtx&) const>(
            &G::intersect_primitive)),
    };
    const long slot = static_cast<long>(sizeof(void*));
    // Comparing neighbours instead of absolute offsets locates a change: a function inserted in
    // the middle shows up as one gap of two slots at that index, while later entries still pass.
    for (unsigned int i = 1; i < sizeof(offsets) / sizeof(offsets[0]); ++i)
        EXPECT_EQ(offsets[i], offsets[i - 1] + slot) << "operation " << i << " after ResourceData's";
    EXPECT_EQ(sizeof(offsets) / sizeof(offsets[0]), 40u) << "39 operations of the geometry after ResourceData's seven";
    // An overriding function reuses its base's slot, so both offsets must agree for calls through
    // ResourceData to land correctly.
    EXPECT_EQ(vtable_offset(&G::get_class_info), vtable_offset(&ResourceData::get_class_info));
}
