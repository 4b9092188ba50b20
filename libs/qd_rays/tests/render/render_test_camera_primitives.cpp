// Smoke render: the five analytic primitives seen through a perspective
// camera, every pixel's ray traced through one batch with an intersection
// map that keeps the nearest hit (no tree: each primitive is tested against
// every ray). Probes at computed pixels check what each pixel sees; when one
// fails, the image goes to camera_primitives.png in the working folder.
#include "qd_geom/geometry_box.h"
#include "qd_geom/geometry_cylinder.h"
#include "qd_geom/geometry_disk.h"
#include "qd_geom/geometry_intersection_pool.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_geom/geometry_sphere.h"
#include "qd_rays/ray_generator_camera_perspective.h"
#include "qd_samplers/image_sampler.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

typedef RUzuzVec3<double> V3;
typedef RUzuzVec2<double> V2;
typedef RUzuzMatrix4x4<double> M4;

constexpr unsigned int WIDTH = 120;
constexpr unsigned int HEIGHT = 80;
// Lies above every object index, so the bounds test in write_png also skips pixels without a hit.
constexpr unsigned int NO_HIT = 0xFFFFFFFFu;

// The pointer refers to a geometry member of the fixture and does not own it. The position in
// m_objects is the geometry index reported by hits.
struct Placed {
    const GeometryObject* geometry;
    V3 centre;
};

// What one pixel sees.
struct Pixel {
    unsigned int geometry = NO_HIT;
    // Written for hits alone, so check geometry before using it.
    V3 normal;
    V3 direction;
};

// gtest builds a new fixture for each test, so each one renders the scene again in SetUp and its
// body just reads m_pixels.
class CameraPrimitivesRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_camera.set_camera(M4::translation(V3(0.0, 0.0, 12.0)));
        m_camera.set_shape(0.036, 0.024, 0.05, 0, 0, RayGeneratorCameraPerspective::FIT_MODE_HORIZONTAL);
        m_camera.init(WIDTH, HEIGHT, 1, 1, 0.0, 0);
        // The order matters: the tests name objects by index (0 sphere, 1 box, 3 disk, 4 square),
        // and write_png picks its colours by it.
        m_objects = {{&m_sphere, V3(0.0, 0.0, 0.0)},
                     {&m_box, V3(-3.0, 1.5, 0.0)},
                     {&m_cylinder, V3(3.0, 1.5, 0.0)},
                     {&m_disk, V3(-3.0, -1.5, 0.0)},
                     {&m_square, V3(3.0, -1.5, 0.0)}};
        // Has to precede render, which intersects the square at its current scale.
        m_square.set_scale(1.2);
        render();
    }

    void TearDown() override
    {
        // Also runs after a fatal failure in SetUp, when gtest skips the test body. If render
        // stopped early, m_pixels is empty and the image stays black.
        if (!HasFailure()) return;
        const std::string path = "camera_primitives.png";
        write_png(path);
        ADD_FAILURE() << "rendered image written to " << path;
    }

    void render()
    {
        const unsigned int n = WIDTH * HEIGHT;
        std::vector<V2> positions(n);
        std::vector<ImagePixelSample> samples(n);
        for (unsigned int j = 0; j < HEIGHT; ++j)
            for (unsigned int i = 0; i < WIDTH; ++i) {
                // Samples go through pixel centres in row order, so ray n belongs to pixel (n %
                // WIDTH, n / WIDTH); pixel() relies on the same layout.
                positions[j * WIDTH + i] = V2((i + 0.5) / WIDTH, (j + 0.5) / HEIGHT);
                samples[j * WIDTH + i] = ImagePixelSample(0, j * WIDTH + i, 0.0);
            }
        std::vector<RUzuzRay> rays(n);
        std::vector<unsigned int> indices(n);
        // A fatal assertion returns from the enclosing function, which is why render returns void
        // and hands its results over in m_pixels.
        ASSERT_EQ(m_camera.get_rays(positions.data(), samples.data(), n, rays.data(), indices.data(), nullptr), n);

        std::vector<double> tnear(n, 0.0), tfar(n, 1e30);
        std::vector<uint64_t> flags(n, 0);
        GeometryIntersectionPool records(128);
        CorePool<M4> matrices(128);
        GeometryCustomDataPool custom_data;
        GeometryIntersectionMap map(records, matrices, custom_data);
        // One hit per ray is enough, since the loop over the pixels reads just the first of each
        // path.
        map.set_limits(1, 1e-8f);
        map.init(n, tfar.data());
        GeometryRaytraceData data;
        // The trace data points into the local vectors, so none of them may be resized while
        // objects are being intersected. The far distances are the same array the map was
        // initialised with.
        data.m_world_rays = rays.data();
        data.m_tnear = tnear.data();
        data.m_tfar = tfar.data();
        data.m_flags = flags.data();
        data.m_intersection_map = &map;
        data.m_ray_count = n;
        data.m_first_index = 0;
        // The last index is inclusive: 9599 for the 9600 rays.
        data.m_last_index = static_cast<int32_t>(n) - 1;
        GeometryRaytraceCtx& ctx = data.get_ctx();
        const CtxEval eval;
        // One instance frame per object: its rays moved into the object's
        // space, its placement as the world matrix of its hits.
        std::vector<std::unique_ptr<GasInstanceFrame>> frames;
        // Sized before the loop because the context keeps the address of an element; the frames
        // sit behind unique_ptr for the same reason, as their vector grows.
        std::vector<GeometryObjectDescriptor> descs(m_objects.size());
        for (unsigned int k = 0; k < m_objects.size(); ++k) {
            frames.push_back(std::make_unique<GasInstanceFrame>());
            GasInstanceFrame& frame = *frames.back();
            frame.prepare(n, false, nullptr);
            const M4 placement = M4::translation(m_objects[k].centre);
            for (unsigned int i = 0; i < n; ++i) {
                // The placement is a pure translation, so subtracting the centre inverts it and
                // the direction stays as it is. Distances along a ray are therefore equal in
                // object and world space, and hits on different objects can be compared. For the
                // box, an origin of (0, 0, 12) becomes (3, -1.5, 12).
                frame.get_local_ray(i) = RUzuzBasicRay(rays[i].get_origin() - m_objects[k].centre,
                                                       rays[i].get_direction());
                frame.set_matrix(i, placement);
            }
            descs[k].geometry_index = k;
            // Base and deformed geometry are the same object, as nothing here deforms.
            descs[k].base_geometry = descs[k].deformed_geometry = m_objects[k].geometry;
            ctx.m_instance = &frame;
            ctx.m_object_desc = &descs[k];
            ctx.m_local_rays = frame.get_local_rays();
            ctx.m_geometry_index = k;
            for (unsigned int p = 0; p < m_objects[k].geometry->get_primitive_count(); ++p)
                m_objects[k].geometry->intersect_primitive(eval, p, ctx);
        }
        // Presets every pixel to NO_HIT, which is what remains where the path has no first hit.
        m_pixels.assign(n, Pixel());
        for (unsigned int i = 0; i < n; ++i) {
            m_pixels[i].direction = rays[i].get_direction();
            const GeometryIntersection* hit = map.get_path(i).m_first;
            if (hit == nullptr) continue;
            m_pixels[i].geometry = hit->get_geometry_index();
            V3 normal = hit->get_world_sample(eval).get_geometric_normal();
            // Unit length makes the dot products with the ray direction cosines, as the thresholds
            // in the tests and the shading expect.
            m_pixels[i].normal = normal / normal.length();
        }
        // Comes after the loop because the hit pointers were taken from the map; m_pixels holds
        // copied values and no longer needs it.
        map.clear();
    }

    // The pixel whose centre is nearest to the projection of a world point.
    void project(const V3& world, unsigned int& i, unsigned int& j, double* px = nullptr, double* py = nullptr) const
    {
        const V3 c = m_camera.get_camera_static_inv_xform().transform_point(world);
        const double x = c.x / -c.z, y = c.y / -c.z;
        // Horizontal fit: the window is 0.72 wide, 0.72 / aspect high.
        const double u = x / 0.72 + 0.5, v = 0.5 - y / (0.72 * HEIGHT / WIDTH);
        // At z = 0 the window spans 8.64 by 5.76 world units. The box centre (-3, 1.5, 0) gives x
        // = -0.25, y = 0.125, so u = 0.153, v = 0.240 and the position (18.3, 19.2).
        const double fx = u * WIDTH, fy = v * HEIGHT;
        if (px) *px = fx;
        if (py) *py = fy;
        // Pixel i covers [i, i + 1) around its centre i + 0.5, so truncation finds the nearest
        // centre. The point must lie in front of the camera and inside the window, since a
        // negative value has no defined conversion to unsigned.
        i = static_cast<unsigned int>(fx);
        j = static_cast<unsigned int>(fy);
    }

    const Pixel& pixel(const unsigned int& i, const unsigned int& j) const { return m_pixels[j * WIDTH + i]; }

    void write_png(const std::string& path) const
    {
        std::vector<unsigned char> rgb(WIDTH * HEIGHT * 3, 0);
        const unsigned char colours[5][3] = {{230, 80, 60}, {80, 200, 90}, {70, 110, 230}, {220, 200, 60},
                                             {200, 90, 210}};
        for (unsigned int p = 0; p < m_pixels.size(); ++p) {
            if (m_pixels[p].geometry >= 5) continue;
            // The shade runs from 0.25 edge-on to 1 head-on, so hits stay distinct from the black
            // background and no channel exceeds its base colour. A green of 200 becomes 50
            // edge-on.
            const double shade = 0.25 + 0.75 * std::fabs(m_pixels[p].normal.dot(m_pixels[p].direction));
            for (unsigned int c = 0; c < 3; ++c)
                rgb[3 * p + c] = static_cast<unsigned char>(colours[m_pixels[p].geometry][c] * shade);
        }
        std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(path);
        if (!out) return;
        const OIIO::ImageSpec format(WIDTH, HEIGHT, 3, OIIO::TypeDesc::UINT8);
        if (out->open(path, format)) {
            out->write_image(OIIO::TypeDesc::UINT8, rgb.data());
            out->close();
        }
    }

    RayGeneratorCameraPerspective m_camera;
    // The silhouette test repeats this radius and the camera distance of 12 as plain numbers, so
    // change them together.
    GeometrySphere m_sphere{1.0f};
    GeometryBox m_box{RUzuzVec3<float>(1.2f, 1.2f, 1.2f)};
    GeometryCylinder m_cylinder{0.6f, 1.4f, true};
    GeometryDisk m_disk{0.7f};
    GeometrySquare m_square;
    std::vector<Placed> m_objects;
    std::vector<Pixel> m_pixels;
};

TEST_F(CameraPrimitivesRender, EachPrimitiveAtItsProjectedCentreFacingTheCamera)
{
    for (unsigned int k = 0; k < m_objects.size(); ++k) {
        unsigned int i, j;
        project(m_objects[k].centre, i, j);
        // Fatal, because pixel() indexes m_pixels without a bounds check.
        ASSERT_LT(i, WIDTH);
        ASSERT_LT(j, HEIGHT);
        const Pixel& p = pixel(i, j);
        EXPECT_EQ(p.geometry, k) << "pixel " << i << ", " << j;
        // The limit leaves room for perspective: the ray to the box centre is about (-0.25, 0.125,
        // -1) before normalising, which gives -0.96 against a +z normal.
        EXPECT_LT(p.normal.dot(p.direction), -0.9) << "object " << k;
    }
    // The flat faces seen head-on face +z.
    for (const unsigned int k : {1u, 3u, 4u}) {
        unsigned int i, j;
        project(m_objects[k].centre, i, j);
        EXPECT_GT(pixel(i, j).normal.z, 0.999) << "object " << k;
    }
}

TEST_F(CameraPrimitivesRender, BackgroundBetweenAndAroundThePrimitives)
{
    // Chosen in the gaps: (-3, 0) is halfway between the box and disk centres, and (-4.1, 2.7) is
    // just inside the window's edges at 4.32 and 2.88.
    const V3 empty[] = {V3(0.0, 2.3, 0.0), V3(0.0, -2.3, 0.0), V3(-1.7, 0.0, 0.0), V3(1.7, 0.0, 0.0),
                        V3(-3.0, 0.0, 0.0), V3(3.0, 0.0, 0.0), V3(-4.1, 2.7, 0.0), V3(4.1, -2.7, 0.0)};
    for (const V3& point : empty) {
        unsigned int i, j;
        project(point, i, j);
        EXPECT_EQ(pixel(i, j).geometry, NO_HIT) << "world (" << point.x << ", " << point.y << ")";
    }
    for (const unsigned int i : {0u, WIDTH - 1})
        for (const unsigned int j : {0u, HEIGHT - 1}) EXPECT_EQ(pixel(i, j).geometry, NO_HIT);
}

TEST_F(CameraPrimitivesRender, SphereSilhouetteWithinOnePixelOfItsProjectedRadius)
{
    // On the viewing axis the silhouette is a circle of angular radius
    // asin(r / distance).
    const double radius = std::tan(std::asin(1.0 / 12.0)) / 0.72 * WIDTH;
    double cx, cy;
    unsigned int ci, cj;
    project(V3(0.0, 0.0, 0.0), ci, cj, &cx, &cy);
    unsigned int inside = 0, outside = 0;
    for (unsigned int j = 0; j < HEIGHT; ++j)
        for (unsigned int i = 0; i < WIDTH; ++i) {
            const double r = std::hypot(i + 0.5 - cx, j + 0.5 - cy);
            // Pixels within one pixel of the edge are not judged. In row 40, pixel 60 (r = 0.71)
            // must hit, pixel 74 (r = 14.51) is skipped and pixel 75 (r = 15.51) must miss.
            if (r < radius - 1.0) {
                EXPECT_EQ(pixel(i, j).geometry, 0u) << "pixel " << i << ", " << j << " at " << r;
                // The outer ring ends at 1.5 radii, about 1.5 world units from the centre, before
                // the neighbouring objects begin.
                ++inside;
            } else if (r > radius + 1.0 && r < 1.5 * radius) {
                EXPECT_EQ(pixel(i, j).geometry, NO_HIT) << "pixel " << i << ", " << j << " at " << r;
                ++outside;
            }
        }
    // Keeps the test from passing with hardly any pixels compared; the two areas hold roughly 526
    // and 672 pixels.
    EXPECT_GT(inside, 400u);
    EXPECT_GT(outside, 400u);
}

} // namespace
