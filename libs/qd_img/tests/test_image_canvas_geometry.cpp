/*
 * Checks that picks on an image land on the right square and carry the right ray, uv position and
 * differentials. A canvas turns a pixel into uv and picks the z square, while six static functions
 * start from uv directly, one for each square. The last test samples the same shared squares with
 * no canvas involved. The expected numbers follow one rule: a square has side 1 and is centred on
 * the origin, so a coordinate is u or v minus 0.5, with the sign turned on some axes.
 */
#include <gtest/gtest.h>

#include "qd_geom/geometry_intersection.h"
#include "qd_geom/geometry_sample.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_canvas_geometry.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_modules/ctx_eval.h"

namespace {

typedef RUzuzVec3<double> Vec;

void expect_vec(const Vec& got, const Vec& want)
{
    EXPECT_DOUBLE_EQ(got.x, want.x);
    EXPECT_DOUBLE_EQ(got.y, want.y);
    EXPECT_DOUBLE_EQ(got.z, want.z);
}

TEST(ImageCanvasGeometry, PixelHits)
{
    ImageCanvas canvas(4, 2, ImagePixel::DEPTH_RGBA, 64);
    RUzuzRay ray;
    GeometryIntersection hit;
    canvas.compute_pixel_ray_intersection(0, 0, ray, hit);
    // The pick goes through the centre of the pixel, with v counted upwards from the bottom: u =
    // 0.5 / 4 = 0.125 and v = 1 - 0.5 / 2 = 0.75.
    EXPECT_DOUBLE_EQ(hit.get_u(), 0.125);
    EXPECT_DOUBLE_EQ(hit.get_v(), 0.75);
    EXPECT_EQ(hit.get_base_geometry(), &ImageCanvasGeometry::get_z());
    EXPECT_EQ(hit.get_deformed_geometry(), &ImageCanvasGeometry::get_z());
    // The hit keeps the address of the ray, so the ray has to live as long as the hit is read.
    EXPECT_EQ(hit.get_ray(), &ray);
    EXPECT_EQ(hit.get_flags() & 15u, 15u);
    expect_vec(ray.get_origin(), Vec(-0.375, 0.25, 0.0));
    expect_vec(ray.get_direction(), Vec(0.0, 0.0, -1.0));
    // The differential rays start one pixel further on: 1 / 4 = 0.25 to the right for x, 1 / 2 =
    // 0.5 up for y.
    expect_vec(ray.get_differentials().rx_origin, Vec(-0.125, 0.25, 0.0));
    expect_vec(ray.get_differentials().ry_origin, Vec(-0.375, 0.75, 0.0));
    EXPECT_EQ(ray.get_focus_distance(), 0.0);
}

TEST(ImageCanvasGeometry, UvHitsAndTheirDifferentials)
{
    struct Case {
        void (*hit)(const float&, const float&, const float&, const float&, RUzuzRay&, GeometryIntersection&);
        const ImageCanvasGeometry* geometry;
        double origin_x;
    } cases[] = {{ImageCanvas::compute_uv_ray_intersection_x, &ImageCanvasGeometry::get_x(), -0.25},
                 {ImageCanvas::compute_uv_ray_intersection_y, &ImageCanvasGeometry::get_y(), -0.25},
                 {ImageCanvas::compute_uv_ray_intersection_z, &ImageCanvasGeometry::get_z(), -0.25},
                 {ImageCanvas::compute_uv_ray_intersection_plus_x, &ImageCanvasGeometry::get_plus_x(), -0.25},
                 {ImageCanvas::compute_uv_ray_intersection_plus_y, &ImageCanvasGeometry::get_plus_y(), -0.25},
                 {ImageCanvas::compute_uv_ray_intersection_plus_z, &ImageCanvasGeometry::get_plus_z(), 0.25}};
    const CtxEval ctx;
    for (const Case& c : cases) {
        RUzuzRay ray;
        GeometryIntersection hit;
        // The arguments are u, v and the steps du and dv. The origin is u - 0.5 = -0.25, except on
        // the plus z square, which mirrors u and gives 0.5 - 0.25 = 0.25; du is added unmirrored
        // in both cases.
        c.hit(0.25f, 0.5f, 0.5f, 0.25f, ray, hit);
        EXPECT_EQ(hit.get_base_geometry(), c.geometry);
        expect_vec(ray.get_origin(), Vec(c.origin_x, 0.0, 0.0));
        expect_vec(ray.get_differentials().rx_origin, Vec(c.origin_x + 0.5, 0.0, 0.0));
        // Differentials read through the hit are the ones set, not the ray's.
        const GeometryDifferential& d = hit.get_differentials(ctx);
        expect_vec(d.position.dpdx, Vec(0.5, 0.0, 0.0));
        expect_vec(d.position.dpdy, Vec(0.0, 0.25, 0.0));
        // The area is the product of the two steps, 0.5 * 0.25.
        EXPECT_DOUBLE_EQ(d.position.area, 0.125);
        EXPECT_DOUBLE_EQ(d.duvdx.x, 0.5);
        EXPECT_DOUBLE_EQ(d.duvdy.y, 0.25);
        EXPECT_DOUBLE_EQ(d.duvdx.y, 0.0);
        EXPECT_DOUBLE_EQ(d.dsubuvdx.x, 0.0);
    }
}

TEST(ImageCanvasGeometry, SquareSurfaces)
{
    // All cases sample uv (0.25, 0.75). A plus square mirrors u against its plain partner but
    // keeps the same normal: on z, x is 0.25 - 0.5 = -0.25, and on plus z it is 0.5 - 0.25 = 0.25.
    struct Case {
        const ImageCanvasGeometry* geometry;
        Vec position, normal;
    } cases[] = {{&ImageCanvasGeometry::get_x(), Vec(0, 0.25, 0.25), Vec(1, 0, 0)},
                 {&ImageCanvasGeometry::get_plus_x(), Vec(0, 0.25, -0.25), Vec(1, 0, 0)},
                 {&ImageCanvasGeometry::get_y(), Vec(-0.25, 0, -0.25), Vec(0, 1, 0)},
                 {&ImageCanvasGeometry::get_plus_y(), Vec(0.25, 0, -0.25), Vec(0, 1, 0)},
                 {&ImageCanvasGeometry::get_z(), Vec(-0.25, 0.25, 0), Vec(0, 0, 1)},
                 {&ImageCanvasGeometry::get_plus_z(), Vec(0.25, 0.25, 0), Vec(0, 0, 1)}};
    const CtxEval ctx;
    for (const Case& c : cases) {
        GeometryIntersection hit;
        hit.set_uvw(0.25, 0.75, 0.0);
        GeometrySample sample;
        c.geometry->compute_fragment_sample(ctx, hit, sample);
        expect_vec(sample.get_geometric_position(), c.position);
        expect_vec(sample.get_geometric_normal(), c.normal);
        EXPECT_EQ(sample.get_flags(), 17u);
        // The caller owns the copy. Through the reference typeid gives the dynamic type, so a copy
        // made as a base class would fail here.
        std::unique_ptr<GeometryObject> copy(c.geometry->get_copy());
        EXPECT_EQ(typeid(*copy), typeid(*c.geometry));
    }
    const ImageCanvasGeometry& g = ImageCanvasGeometry::get_z();
    Vec uvw;
    // Edge 2 runs along v = 1 with u falling, so a quarter of the way gives u = 1 - 0.25 = 0.75.
    g.compute_edge_uvw(ctx, 0, 2, 0, 0.25, uvw);
    expect_vec(uvw, Vec(0.75, 1, 0));
    // The edges are 0 to 3; edge 4 does not exist, and the result is set to zero instead of
    // keeping the previous answer.
    g.compute_edge_uvw(ctx, 0, 4, 0, 0.25, uvw);
    expect_vec(uvw, Vec(0, 0, 0));
    EXPECT_EQ(g.get_shading_group_names()[0], CoreString("surface"));
    EXPECT_EQ(g.get_primitive_count(), 1u);
    EXPECT_EQ(g.get_primitive_edge_count(0), 4u);
    EXPECT_EQ(g.get_uv_map_count(), 10u);
    EXPECT_DOUBLE_EQ(g.get_bbox().max.x, 0.5);
}

} // namespace
