/*
 * Exercises the surface spreading of Sampling end to end: random and blue noise by count or
 * density, blue noise over a prepared subdivision, progress reports, and the empty or refused
 * requests. Small shapes with known areas go in, and the samples, spacing and optional world
 * positions that come out are checked against brute-force distances and area shares.
 * SamplingSpreadProbe gives access to the sorted area list and the subdivision triangles that the
 * spreading is built on, and SamplingOctree is tested directly against a linear search. Seeds are
 * fixed, so the statistical bounds see the same draws on each run.
 */
#include "qd_appcore/app_progress_bar.h"
#include "qd_appcore/testing/app_test_app.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_geom/geometry_box.h"
#include "qd_geom/geometry_disk.h"
#include "qd_geom/geometry_point_cloud.h"
#include "qd_geom/geometry_sphere.h"
#include "qd_samplers/private/sampling_octree.h"
#include "qd_samplers/sampling.h"
#include "sampling_spread_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

typedef RUzuzVec3<double> V;
typedef CoreArray<GeometryPrimitiveSampleDescriptor> Samples;
typedef CoreArray<V> Vectors;
const CtxEval EVAL;
// An empty selection stands for every shading group, which is why it is passed wherever a test has
// no group in mind.
const CoreBasicArray<unsigned int> ALL;

// The untouched entries come from the default matrix, which these tests use as the identity.
// Unequal scales stretch the primitives, so areas and distances measured before the transform
// would fail the checks made on world space.
RUzuzMatrix4x4<double> scaled(double x, double y, double z)
{
    RUzuzMatrix4x4<double> m;
    m.m[0][0] = x;
    m.m[1][1] = y;
    m.m[2][2] = z;
    m.m[0][3] = 0.5;  // and moved
    return m;
}

// Two triangles in the z = 0 plane making up the unit square, twice: once
// per shading group, so that the groups cover the same place.
TriangleSoup two_group_squares()
{
    const V a(0, 0, 0), b(1, 0, 0), c(1, 1, 0), d(0, 1, 0);
    // Primitives 0 and 1 belong to group 0, and 2 and 3 to group 1. Each group has area 1, so the
    // soup has area 2.
    return TriangleSoup({a, b, c, a, c, d, a, b, c, a, c, d}, {0, 0, 1, 1}, 2);
}

bool same(const Samples& a, const Samples& b)
{
    if (a.get_count() != b.get_count()) return false;
    // The comparison is exact and in order: two runs that place equal points in a different
    // sequence count as different.
    for (unsigned int i = 0; i < a.get_count(); ++i)
        if (a[i].primitive_id != b[i].primitive_id || a[i].u != b[i].u || a[i].v != b[i].v) return false;
    return true;
}

// The smallest distance between two points of the same group.
double closest_in_group(const GeometryObject& g, const Samples& samples, const Vectors& positions, bool same_group)
{
    // With same_group false the search takes pairs from different groups instead. This start value
    // is returned when no pair qualifies, so a check for a minimum distance passes on too few
    // points; callers test the sample count as well.
    double best = 1e300;
    for (unsigned int i = 0; i < positions.get_count(); ++i)
        for (unsigned int j = i + 1; j < positions.get_count(); ++j) {
            const bool one = g.get_primitive_shading_group_index(samples[i].primitive_id) ==
                             g.get_primitive_shading_group_index(samples[j].primitive_id);
            if (one == same_group) best = std::min(best, (positions[i] - positions[j]).length());
        }
    return best;
}

// Records every report of a bar: the task it came from and the bar's value.
class RecordingApp : public AppTestApp {
public:
    struct Report {
        std::string task;
        float value;
    };
    void progress_update() override
    {
        // The base class handles the update first, and the bar is read afterwards. Without a bar
        // set, nothing is recorded, which covers the time before the fixture has one and after it
        // lets go of it.
        AppTestApp::progress_update();
        if (m_bar) m_reports.push_back({m_bar->get_task_name().get_data(), m_bar->get_global_value()});
    }
    AppProgressBar* m_bar = nullptr;
    std::vector<Report> m_reports;

    // The tasks in the order they reported, with the number of reports
    // each made and the bar's value at its last.
    std::vector<std::pair<std::string, std::pair<unsigned int, float>>> tasks() const
    {
        std::vector<std::pair<std::string, std::pair<unsigned int, float>>> out;
        for (const Report& r : m_reports) {
            // Reports are merged only while the same name repeats without a break. A task name
            // that returns after another task opens a new entry, as the two spreading passes of
            // blue noise need; two neighbouring tasks of one name would fuse into one.
            if (out.empty() || out.back().first != r.task) out.push_back({r.task, {0u, 0.0f}});
            ++out.back().second.first;
            out.back().second.second = r.value;
        }
        return out;
    }
};

struct ProgressFixture : ::testing::Test {
    ProgressFixture()
    {
        bar = app.create_progress_bar(CoreString("spreading"), false, false);
        // The pointer can be set only once the bar exists, and the list is cleared after that so
        // that a test starts with no reports from the setup.
        app.m_bar = bar;
        app.m_reports.clear();
    }
    ~ProgressFixture() override
    {
        // Recording has to stop before the bar is destroyed, since an update arriving later would
        // read the name and value of a bar that is gone.
        app.m_bar = nullptr;
        bar->destroy();
        app.flush_progress_bars();
    }
    RecordingApp app;
    AppProgressBar* bar;
};

}  // namespace

TEST(SamplingSpread, RandomNoiseCountsAddUpExactly)
{
    const GeometryBox box(RUzuzVec3<float>(1, 2, 3));
    const RUzuzMatrix4x4<double> m = scaled(1.5, 0.7, 2.0);
    double total = 0;
    const std::vector<SamplingSpreadProbe::Area> list = SamplingSpreadProbe::areas(box, m, ALL, total);
    for (const unsigned int count : {1u, 2u, 7u, 100u, 1001u, 12345u}) {
        Samples samples;
        double spacing = -1;
        ASSERT_TRUE(Sampling::surface_random_noise_count(EVAL, box, m, count, samples, spacing, ALL, 3, nullptr));
        ASSERT_EQ(samples.get_count(), count);
        // Spacing is the side of the square that one point would own: with total area 6 and 600
        // points it is sqrt(6 / 600) = 0.1.
        EXPECT_DOUBLE_EQ(spacing, 1.0 / std::sqrt(count / total));
        // Looking up a face that received no point yields 0, so the loop over the areas below also
        // tests faces that were left out, as most are when count is 1.
        std::map<unsigned int, unsigned int> per_face;
        for (const GeometryPrimitiveSampleDescriptor& s : samples) {
            ASSERT_LT(s.primitive_id, 6u);
            ASSERT_TRUE(s.u >= 0 && s.u <= 1 && s.v >= 0 && s.v <= 1);
            ++per_face[s.primitive_id];
        }
        // The diffused counts follow the areas to within one point.
        for (const SamplingSpreadProbe::Area& a : list)
            EXPECT_LE(std::fabs(per_face[a.primitive] - a.area * count / total), 1.0) << count;
    }
    // The area list is largest first.
    for (size_t i = 1; i < list.size(); ++i) EXPECT_GE(list[i - 1].area, list[i].area);
    EXPECT_NEAR(total, box.estimate_area(EVAL, m), 1e-12);
}

TEST(SamplingSpread, TrianglesKeepTheirPointsInside)
{
    const TriangleSoup soup = two_group_squares();
    const RUzuzMatrix4x4<double> identity;
    Samples samples;
    double spacing = 0;
    ASSERT_TRUE(Sampling::surface_random_noise_count(EVAL, soup, identity, 5000, samples, spacing, ALL, 11, nullptr));
    ASSERT_EQ(samples.get_count(), 5000u);
    bool folded = false;
    for (const GeometryPrimitiveSampleDescriptor& s : samples) {
        // The inside of a triangle is u + v <= 1. Both are floats, so their sum may round slightly
        // above 1 and gets a small margin.
        ASSERT_LE(s.u + s.v, 1.0f + 1e-6f);
        // Staying inside could also be had by squeezing the points into a corner near the origin.
        // One u above 0.5 shows that the far part of the triangles is reached too.
        folded = folded || s.u > 0.5f;
    }
    EXPECT_TRUE(folded);
    ASSERT_TRUE(Sampling::surface_blue_noise_count(EVAL, soup, identity, 400, samples, spacing, ALL, 11, nullptr));
    // Blue noise drops a point that finds no room, so 400 is a ceiling and the test asks for more
    // than half of it.
    EXPECT_GT(samples.get_count(), 200u);
    for (const GeometryPrimitiveSampleDescriptor& s : samples) ASSERT_LE(s.u + s.v, 1.0f + 1e-6f);
}

TEST(SamplingSpread, OneSeedOneResult)
{
    const GeometrySphere sphere(1.0f);
    const RUzuzMatrix4x4<double> m = scaled(2, 1, 1);
    for (const bool blue : {false, true}) {
        Samples a, b, c;
        double spacing = 0;
        // One call shape for both kinds of noise, so the same seed checks run on each. A negative
        // seed is a valid one and must repeat like the others.
        const auto run = [&](Samples& out, int32_t seed) {
            return blue ? Sampling::surface_blue_noise_density(EVAL, sphere, m, 50.0, out, spacing, ALL, seed, nullptr)
                        : Sampling::surface_random_noise_density(EVAL, sphere, m, 50.0, out, spacing, ALL, seed,
                                                                 nullptr);
        };
        ASSERT_TRUE(run(a, -7));
        ASSERT_TRUE(run(b, -7));
        ASSERT_TRUE(run(c, 8));
        EXPECT_GT(a.get_count(), 100u);
        EXPECT_TRUE(same(a, b));
        EXPECT_FALSE(same(a, c));
        // The single-group forms: 0xFFFFFFFF is every group.
        Samples d;
        ASSERT_TRUE(
            blue ? Sampling::surface_blue_noise_density(EVAL, sphere, m, 50.0, d, spacing, 0xFFFFFFFFu, -7, nullptr)
                 : Sampling::surface_random_noise_density(EVAL, sphere, m, 50.0, d, spacing, 0xFFFFFFFFu, -7, nullptr));
        EXPECT_TRUE(same(a, d));
        // The sphere has the single group 0, so choosing that group must give the very sequence
        // that choosing all of them gives.
        ASSERT_TRUE(blue ? Sampling::surface_blue_noise_density(EVAL, sphere, m, 50.0, d, spacing, 0u, -7, nullptr)
                         : Sampling::surface_random_noise_density(EVAL, sphere, m, 50.0, d, spacing, 0u, -7, nullptr));
        EXPECT_TRUE(same(a, d));
    }
}

TEST(SamplingSpread, BlueNoiseKeepsTheSpacingWithinAGroup)
{
    std::vector<std::unique_ptr<GeometryObject>> shapes;
    shapes.push_back(std::make_unique<GeometrySphere>(1.0f));
    shapes.push_back(std::make_unique<GeometryBox>(RUzuzVec3<float>(1, 2, 0.5f)));
    auto square = std::make_unique<GeometrySquare>();
    square->set_scale(2.0);
    shapes.push_back(std::move(square));
    const RUzuzMatrix4x4<double> m = scaled(1.25, 0.75, 1.0);
    for (const auto& g : shapes) {
        Samples samples;
        Vectors positions, normals, smoothed;
        double spacing = 0;
        ASSERT_TRUE(Sampling::surface_blue_noise_count(EVAL, *g, m, 600, samples, positions, normals, smoothed, spacing,
                                                       ALL, 5, nullptr));
        const char* name = g->get_class_info().get_name().get_data();
        EXPECT_GT(samples.get_count(), 300u) << name;
        // The count is an upper limit. The lower limit above matters just as much, because a
        // handful of points would satisfy the distance check without showing anything.
        EXPECT_LE(samples.get_count(), 600u) << name;
        ASSERT_EQ(positions.get_count(), samples.get_count());
        ASSERT_EQ(normals.get_count(), samples.get_count());
        ASSERT_EQ(smoothed.get_count(), samples.get_count());
        EXPECT_DOUBLE_EQ(spacing, 1.0 / std::sqrt(600.0 / g->estimate_area(EVAL, m)));
        // Distances are taken between rounded positions, so a pair placed exactly at the limit may
        // measure a trifle short; the factor allows for one part in 100000.
        EXPECT_GE(closest_in_group(*g, samples, positions, true), spacing * (1.0 - 1e-5)) << name;
        // The positions and normals are those of the points' world samples.
        GeometryFragment f;
        f.set_geometry(g.get(), g.get());
        f.set_world_matrix(m);
        // A stride of 37 visits about a dozen points per shape. The comparison is exact, so the
        // returned arrays must come from the same evaluation of primitive, u and v as the fragment
        // makes here.
        for (unsigned int i = 0; i < samples.get_count(); i += 37) {
            f.set_primitive_id(samples[i].primitive_id);
            f.set_uvw(samples[i].u, samples[i].v, 0.0);
            EXPECT_TRUE(f.get_world_sample(EVAL).get_geometric_position() == positions[i]);
            EXPECT_TRUE(f.get_world_sample(EVAL).get_geometric_normal() == normals[i]);
            EXPECT_TRUE(f.get_world_sample(EVAL).get_smoothed_normal() == smoothed[i]);
        }
    }
    // Groups are spread apart from each other: on two coincident squares
    // points of different groups come closer than the spacing.
    const TriangleSoup soup = two_group_squares();
    Samples samples;
    Vectors positions, normals, smoothed;
    double spacing = 0;
    ASSERT_TRUE(Sampling::surface_blue_noise_density(EVAL, soup, RUzuzMatrix4x4<double>(), 200.0, samples, positions,
                                                     normals, smoothed, spacing, ALL, 1, nullptr));
    // Given a density, the spacing does not depend on the area: 200 points per unit of area give
    // about 0.0707, though the soup has area 2.
    EXPECT_DOUBLE_EQ(spacing, 1.0 / std::sqrt(200.0));
    EXPECT_GE(closest_in_group(soup, samples, positions, true), spacing * (1.0 - 1e-5));
    EXPECT_LT(closest_in_group(soup, samples, positions, false), spacing);
    // One group alone stays on its primitives.
    const unsigned int group = 1;
    // The array is a view on the local variable, so group has to outlive the call. The cast only
    // lets the view take its address; group is const and must not be written through it.
    ASSERT_TRUE(Sampling::surface_blue_noise_density(EVAL, soup, RUzuzMatrix4x4<double>(), 200.0, samples, spacing,
                                                     CoreBasicArray<unsigned int>(const_cast<unsigned int*>(&group), 1),
                                                     1, nullptr));
    EXPECT_GT(samples.get_count(), 50u);
    for (const GeometryPrimitiveSampleDescriptor& s : samples) EXPECT_GE(s.primitive_id, 2u);
}

TEST(SamplingSpread, SubdivisionTriangles)
{
    // The top bit of a code picks the half of the unit square: clear for the corner at (0, 0), set
    // for the one at (1, 1). The other 31 bits number a tree with four children per node, where
    // node c has children 4c + 1 to 4c + 4. Code 5 is thus the first child of code 1, a quarter as
    // long on each side as code 0. The array p holds three corners as x, y pairs.
    struct Case {
        unsigned int code;
        float p[6];
    };
    const Case cases[] = {
        {0, {0, 0, 1, 0, 0, 1}},           {1, {0, 0, 0.5f, 0, 0, 0.5f}},   {3, {0.5f, 0.5f, 0, 0.5f, 0.5f, 0}},
        {0x80000000u, {0, 1, 1, 0, 1, 1}}, {5, {0, 0, 0.25f, 0, 0, 0.25f}},
    };
    for (const Case& c : cases) {
        RUzuzVec2<float> t[3];
        SamplingSpreadProbe::triangle(c.code, t);
        for (unsigned int k = 0; k < 3; ++k) {
            EXPECT_EQ(t[k].x, c.p[2 * k]) << c.code;
            EXPECT_EQ(t[k].y, c.p[2 * k + 1]) << c.code;
        }
    }
    // The four children of a triangle split it: a quarter of its area each,
    // all inside it, their centroids distinct.
    const auto area = [](const RUzuzVec2<float>* t) {
        return std::fabs((t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[2].x - t[0].x) * (t[1].y - t[0].y)) * 0.5;
    };
    // The codes cover both halves and several depths. For example 1000 climbs through 249, 62, 15
    // and 3 to 0, five levels down, and 0x80000006 is the second child of the first child of the
    // upper half.
    for (const unsigned int code : {0u, 1u, 2u, 3u, 4u, 7u, 21u, 1000u, 0x80000000u, 0x80000006u}) {
        RUzuzVec2<float> parent[3];
        SamplingSpreadProbe::triangle(code, parent);
        std::vector<std::pair<float, float>> centroids;
        for (unsigned int d = 0; d < 4; ++d) {
            // The half bit must be taken off before multiplying and put back after, or it would be
            // shifted out and the child would land in the lower half.
            const unsigned int child = ((code & 0x7FFFFFFFu) * 4 + 1 + d) | (code & 0x80000000u);
            RUzuzVec2<float> t[3];
            SamplingSpreadProbe::triangle(child, t);
            EXPECT_NEAR(area(t), area(parent) / 4, 1e-9) << code;
            for (unsigned int k = 0; k < 3; ++k) {
                // Barycentric coordinates in the parent are all in [0, 1].
                const double det = (parent[1].x - parent[0].x) * (parent[2].y - parent[0].y) -
                                   (parent[2].x - parent[0].x) * (parent[1].y - parent[0].y);
                const double a = ((t[k].x - parent[0].x) * (parent[2].y - parent[0].y) -
                                  (parent[2].x - parent[0].x) * (t[k].y - parent[0].y)) /
                                 det;
                const double b = ((parent[1].x - parent[0].x) * (t[k].y - parent[0].y) -
                                  (t[k].x - parent[0].x) * (parent[1].y - parent[0].y)) /
                                 det;
                EXPECT_TRUE(a >= -1e-6 && b >= -1e-6 && a + b <= 1 + 1e-6) << code;
            }
            // Sums of the corners are three times the centroids, which serves equally well for
            // telling children apart. Equal area and staying inside would not notice one child
            // returned twice.
            centroids.push_back({t[0].x + t[1].x + t[2].x, t[0].y + t[1].y + t[2].y});
        }
        // After sorting, equal sums stand next to each other, so comparing neighbours is enough to
        // find a repeat.
        std::sort(centroids.begin(), centroids.end());
        EXPECT_TRUE(std::adjacent_find(centroids.begin(), centroids.end()) == centroids.end()) << code;
    }
}

TEST(SamplingOctree, ConflictsAgreeWithBruteForce)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> position(-2.0f, 2.0f);
    std::uniform_real_distribution<double> radius(0.001, 0.15);
    SamplingOctree tree;
    // The box reaches a little past the range of the positions, so the centres drawn below lie
    // inside it.
    tree.init(RUzuzBbox3<double>(V(-2.2, -2.2, -2.2), V(2.2, 2.2, 2.2)), 6);
    std::vector<SamplingOctree::Item> stored;
    for (unsigned int i = 0; i < 3000; ++i) {
        // Some large items, which stay in nodes near the root.
        const double r = i % 100 == 0 ? 1.0 : radius(random);
        // The compiler may evaluate the three draws in any order, which does no harm: the finished
        // item is what goes both into the list and into the tree.
        const SamplingOctree::Item item{RUzuzVec3<float>(position(random), position(random), position(random)), r};
        stored.push_back(item);
        tree.insert(item);
    }
    unsigned int conflicts = 0;
    for (unsigned int q = 0; q < 5000; ++q) {
        const SamplingOctree::Item item{RUzuzVec3<float>(position(random), position(random), position(random)),
                                        radius(random)};
        bool expected = false;
        for (const SamplingOctree::Item& s : stored) {
            const double d = (V(item.position) - V(s.position)).length();
            // The test is strict: items that just touch do not conflict. It is computed in double
            // from the stored float positions, and the tree must agree on borderline cases too.
            if (d < s.radius + item.radius) expected = true;
        }
        conflicts += expected;
        EXPECT_EQ(tree.has_conflict(item), expected) << q;
    }
    // Both answers have to occur often, otherwise a tree that said yes or no to everything could
    // come close to agreeing.
    EXPECT_GT(conflicts, 500u);
    EXPECT_LT(conflicts, 4500u);

    // A tree over an empty group's box answers no.
    SamplingOctree empty;
    // The low corner lies above the high one, the inverted box that nothing has been added to. The
    // item is then queried against itself, at distance 0, which in a normal box would be a
    // conflict.
    empty.init(RUzuzBbox3<double>(V(1e308), V(-1e308)), 6);
    empty.insert(stored[0]);
    EXPECT_FALSE(empty.has_conflict(stored[0]));
    // init starts over.
    tree.init(RUzuzBbox3<double>(V(-2.2), V(2.2)), 6);
    EXPECT_FALSE(tree.has_conflict(stored[0]));
    EXPECT_EQ(tree.get_items().get_count(), 0u);
}

TEST_F(ProgressFixture, TasksWeightsAndSteps)
{
    const GeometryBox box(RUzuzVec3<float>(1, 1, 1));
    Samples samples;
    Vectors positions, normals, smoothed;
    double spacing = 0;
    // The three tasks weigh 0.2, 0.4 and 0.4, so the bar stands at 0.2, 0.6 and 1.0 as they end.
    // Their steps are the 6 faces of the box and then the 50 points, twice, with two more reports
    // each for beginning and end.
    ASSERT_TRUE(Sampling::surface_random_noise_count(EVAL, box, RUzuzMatrix4x4<double>(), 50, samples, positions,
                                                     normals, smoothed, spacing, ALL, 0, bar));
    std::vector<std::pair<std::string, std::pair<unsigned int, float>>> tasks = app.tasks();
    ASSERT_EQ(tasks.size(), 3u);
    // Each task reports when it begins, at each of its steps and when it ends.
    EXPECT_EQ(tasks[0].first, "Computing primitives area");
    EXPECT_EQ(tasks[0].second.first, 6u + 2u);
    EXPECT_FLOAT_EQ(tasks[0].second.second, 0.2f);
    EXPECT_EQ(tasks[1].first, "Spreading random samples");
    EXPECT_EQ(tasks[1].second.first, 50u + 2u);
    EXPECT_FLOAT_EQ(tasks[1].second.second, 0.6f);
    EXPECT_EQ(tasks[2].first, "Computing samples");
    EXPECT_EQ(tasks[2].second.first, 50u + 2u);
    EXPECT_FLOAT_EQ(tasks[2].second.second, 1.0f);

    bar->start();
    // The list is emptied after the restart, so that whatever the restart reports is not taken for
    // part of the run.
    app.m_reports.clear();
    ASSERT_TRUE(Sampling::surface_blue_noise_count(EVAL, box, RUzuzMatrix4x4<double>(), 40, samples, positions, normals,
                                                   smoothed, spacing, ALL, 0, bar));
    tasks = app.tasks();
    // The spreading task appears twice, before and after the blue noise pass, and the tasks
    // between keep the two entries apart in the recorded list.
    const std::vector<std::string> names = {"Computing primitives area",          "Spreading random samples",
                                            "Computing primitive bounding boxes", "Computing blue noise samples",
                                            "Spreading random samples",           "Computing samples"};
    ASSERT_EQ(tasks.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(tasks[i].first, names[i]);
    EXPECT_FLOAT_EQ(tasks[0].second.second, 0.1f);
    // Areas take the first tenth of the bar and the blue noise stage the next eight tenths. The
    // bounding boxes are a tenth of that stage, so they end at 0.18 and the stage itself at 0.9.
    EXPECT_NEAR(tasks[2].second.second, 0.1f + 0.8f * 0.1f, 1e-6);
    EXPECT_EQ(tasks[2].second.first, 6u + 2u);
    // One step per slot, filled or not: failed slots leave the budget to
    // later primitives, so there may be more slots than points.
    EXPECT_GE(tasks[3].second.first, 40u + 2u);
    EXPECT_NEAR(tasks[4].second.second, 0.9f, 1e-6);
    // A tenth of the bar shows at most ten of its steps.
    const unsigned int n = samples.get_count(), period = n > 10 ? n / 10 : 1;
    EXPECT_EQ(tasks[5].second.first, n / period + 2u);
    EXPECT_FLOAT_EQ(tasks[5].second.second, 1.0f);

    // Without the extra arrays the weights change.
    bar->start();
    app.m_reports.clear();
    ASSERT_TRUE(
        Sampling::surface_blue_noise_density(EVAL, box, RUzuzMatrix4x4<double>(), 10.0, samples, spacing, ALL, 0, bar));
    tasks = app.tasks();
    // Positions and normals were not asked for, so the final task drops out and the five that
    // remain have to fill the bar by themselves.
    ASSERT_EQ(tasks.size(), 5u);
    EXPECT_FLOAT_EQ(tasks[0].second.second, 0.1f);
    EXPECT_NEAR(tasks[4].second.second, 1.0f, 1e-6);

    // A density giving no point reports only the area task.
    bar->start();
    app.m_reports.clear();
    // The unit box has area 6, so a density of 0.1 asks for 0.6 of a point, which becomes none.
    // The area has to be known first to find that out, hence the one task.
    ASSERT_TRUE(Sampling::surface_random_noise_density(EVAL, box, RUzuzMatrix4x4<double>(), 0.1, samples, spacing, ALL,
                                                       0, bar));
    tasks = app.tasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].first, "Computing primitives area");
    EXPECT_EQ(samples.get_count(), 0u);

    // A zero count touches nothing, the bar included.
    app.m_reports.clear();
    // Zero is seen from the argument alone, so the call succeeds before the area task begins.
    ASSERT_TRUE(
        Sampling::surface_blue_noise_count(EVAL, box, RUzuzMatrix4x4<double>(), 0, samples, spacing, ALL, 0, bar));
    EXPECT_TRUE(app.m_reports.empty());
}

TEST(SamplingSpread, NothingToSpread)
{
    const GeometryBox box(RUzuzVec3<float>(1, 1, 1));
    GeometrySquare flat;
    flat.set_scale(0.0);
    const RUzuzMatrix4x4<double> identity;
    // The box has just one group, number 0, so this selection matches no primitive. That differs
    // from an empty selection, which takes in every group.
    const unsigned int missing_group = 3;
    const CoreBasicArray<unsigned int> nothing(const_cast<unsigned int*>(&missing_group), 1);
    struct Case {
        const char* name;
        std::function<bool(Samples&, Vectors&, double&)> run;
    };
    const std::vector<Case> cases = {
        {"zero count, random",
         [&](Samples& s, Vectors& p, double& sp) {
             Vectors n, m;
             return Sampling::surface_random_noise_count(EVAL, box, identity, 0, s, p, n, m, sp, ALL, 0, nullptr);
         }},
        {"no group selected, blue",
         [&](Samples& s, Vectors& p, double& sp) {
             Vectors n, m;
             return Sampling::surface_blue_noise_count(EVAL, box, identity, 10, s, p, n, m, sp, nothing, 0, nullptr);
         }},
        {"no group selected, random",
         [&](Samples& s, Vectors& p, double& sp) {
             Vectors n, m;
             return Sampling::surface_random_noise_count(EVAL, box, identity, 10, s, p, n, m, sp, nothing, 0, nullptr);
         }},
        {"group index beyond the groups",
         [&](Samples& s, Vectors& p, double& sp) {
             // The single index overload gets a group past the end, which must select nothing
             // rather than fail.
             Vectors n, m;
             return Sampling::surface_random_noise_count(EVAL, box, identity, 10, s, p, n, m, sp, 1u, 0, nullptr);
         }},
        {"zero area, random count",
         [&](Samples& s, Vectors& p, double& sp) {
             Vectors n, m;
             return Sampling::surface_random_noise_count(EVAL, flat, identity, 10, s, p, n, m, sp, ALL, 0, nullptr);
         }},
        {"zero area, blue density",
         [&](Samples& s, Vectors&, double& sp) {
             // A high density makes no difference here: multiplied by an area of zero it still
             // asks for no points.
             return Sampling::surface_blue_noise_density(EVAL, flat, identity, 1e6, s, sp, ALL, 0, nullptr);
         }},
        {"density too low",
         [&](Samples& s, Vectors&, double& sp) {
             return Sampling::surface_random_noise_density(EVAL, box, identity, 0.1, s, sp, ALL, 0, nullptr);
         }},
        {"density not a number",
         [&](Samples& s, Vectors&, double& sp) {
             // Comparisons with NaN are false, so a test for "too few" written the wrong way round
             // would let this one through to the point count.
             return Sampling::surface_blue_noise_density(EVAL, box, identity, std::nan(""), s, sp, ALL, 0, nullptr);
         }},
        {"negative density",
         [&](Samples& s, Vectors&, double& sp) {
             return Sampling::surface_random_noise_density(EVAL, box, identity, -5.0, s, sp, ALL, 0, nullptr);
         }},
    };
    for (const Case& c : cases) {
        // The arrays start with 4 entries and spacing with a recognisable value, so the checks can
        // tell an output that was emptied from one that was left alone. Having nothing to do
        // counts as success and leaves spacing untouched.
        Samples samples(4);
        Vectors positions(4);
        double spacing = 42.0;
        EXPECT_TRUE(c.run(samples, positions, spacing)) << c.name;
        EXPECT_EQ(samples.get_count(), 0u) << c.name;
        EXPECT_EQ(spacing, 42.0) << c.name;
        // The case name decides whether positions are checked. The density cases call the
        // overloads without that array and leave it at 4 entries, so their names must contain
        // "density" and the others must not.
        if (std::string(c.name).find("density") == std::string::npos) {
            EXPECT_EQ(positions.get_count(), 0u) << c.name;
        }
    }

    // More than 32 bits of points are refused, not wrapped.
    CoreLogCapture log(2);
    Samples samples(3);
    double spacing = 42.0;
    // Area 6 times 1e12 is 6e12 points, beyond the 4294967295 that an unsigned int can count. The
    // call still returns true with an empty result, and the single log message is what tells this
    // apart from a density that is too low.
    EXPECT_TRUE(Sampling::surface_random_noise_density(EVAL, box, identity, 1e12, samples, spacing, ALL, 0, nullptr));
    EXPECT_EQ(samples.get_count(), 0u);
    EXPECT_EQ(spacing, 42.0);
    ASSERT_EQ(log.get_count(), 1u);
    EXPECT_EQ(log.get_texts(2)[0], CoreString("Sampling.surface_random_noise_density: the density asks for 6e+12 "
                                              "points, more than 4294967295; none are spread.\n"));

    // Not implemented: nothing touched.
    Vectors p(1), n(1), m(1);
    samples.set_count(2);
    // Both overloads, with a selection and with a single group, return false. Unlike the empty
    // requests above, they leave the arrays at the sizes they had.
    EXPECT_FALSE(Sampling::surface_uniform(EVAL, box, identity, 1.0, true, samples, p, n, m, spacing, ALL, nullptr));
    EXPECT_FALSE(Sampling::surface_uniform(EVAL, box, identity, 1.0, true, samples, p, n, m, spacing, 0u, nullptr));
    EXPECT_EQ(samples.get_count(), 2u);
    EXPECT_EQ(p.get_count(), 1u);
}

namespace {

// The unit square as two triangles per primitive: items for its four
// quarter triangles of the lower half and the upper half whole, each
// share of area equal.
struct SquareSubdivision {
    // Builds a complete subdivision that points into this object's own vectors, so it is valid
    // only while the object lives and the vectors keep their storage. A copy would still point at
    // the vectors of the original. The start argument shifts the cumulative areas, for ranges that
    // do not begin at 0.
    explicit SquareSubdivision(unsigned int primitives, double start = 0.0)
    {
        const uint32_t codes[5] = {1, 2, 3, 4, 0x80000000u};
        const double shares[5] = {0.125, 0.125, 0.125, 0.125, 0.5};
        double cumulative = start;
        // Both vectors get their full size before any address into them is taken. Growing them
        // inside the loop could move the elements and leave the entries and pointers dangling.
        items.resize(primitives * 5);
        entries.resize(primitives);
        for (unsigned int p = 0; p < primitives; ++p) {
            for (unsigned int k = 0; k < 5; ++k) {
                // The running sum goes on from one primitive to the next. From 0 the first ends at
                // 1.0 and the first item of the second stands at 1.125; an item's own share is its
                // rise over the item before it. Eighths are exact in binary, so no rounding builds
                // up.
                cumulative += shares[k];
                items[p * 5 + k] = {codes[k], cumulative};
            }
            entries[p] = {5, &items[p * 5]};
            pointers.push_back(&entries[p]);
        }
        subdivision.primitive_count = primitives;
        subdivision.entries = pointers.data();
        subdivision.item_count = primitives * 5;
        subdivision.end = cumulative;
    }
    std::vector<GeometrySubdivisionItem> items;
    std::vector<GeometrySubdivisionEntry> entries;
    std::vector<const GeometrySubdivisionEntry*> pointers;
    GeometrySubdivision subdivision;
};

}  // namespace

TEST(SamplingSpread, BlueNoiseOverASubdivision)
{
    GeometrySquare square;
    square.set_scale(2.0);
    SquareSubdivision sub(1);
    Samples samples;
    ASSERT_TRUE(Sampling::surface_blue_noise(EVAL, square, RUzuzMatrix4x4<double>(), 200, samples, ALL,
                                             &sub.subdivision, 0.0, 9));
    EXPECT_GT(samples.get_count(), 100u);
    EXPECT_LE(samples.get_count(), 200u);
    // Every item's radius is 0.5 sqrt(area / expected points): the points
    // keep twice that apart.
    const double spacing = std::sqrt(4.0 / 200.0);
    double closest = 1e300;
    for (unsigned int i = 0; i < samples.get_count(); ++i) {
        ASSERT_EQ(samples[i].primitive_id, 0u);
        ASSERT_TRUE(samples[i].u >= 0 && samples[i].u <= 1 && samples[i].v >= 0 && samples[i].v <= 1);
        for (unsigned int j = i + 1; j < samples.get_count(); ++j) {
            // The coordinates u and v run from 0 to 1 across a side of length 2, so their
            // differences are doubled to get world distances.
            const double du = 2.0 * (samples[i].u - samples[j].u), dv = 2.0 * (samples[i].v - samples[j].v);
            closest = std::min(closest, std::sqrt(du * du + dv * dv));
        }
    }
    EXPECT_GE(closest, spacing * (1.0 - 1e-5));
    Samples again;
    Sampling::surface_blue_noise(EVAL, square, RUzuzMatrix4x4<double>(), 200, again, ALL, &sub.subdivision, 0.0, 9);
    EXPECT_TRUE(same(samples, again));

    // A share of zero gets no slot: a second primitive whose items add nothing.
    const TriangleSoup soup = two_group_squares();
    SquareSubdivision two(2);
    // The second primitive's five items stay level at 1.0, where the first one ended. The end has
    // to come down to 1.0 with them, or the range would still count the area that was taken away.
    for (unsigned int k = 5; k < 10; ++k) two.items[k].cumulative_area = two.items[4].cumulative_area;
    two.subdivision.end = two.items[4].cumulative_area;
    ASSERT_TRUE(Sampling::surface_blue_noise(EVAL, soup, RUzuzMatrix4x4<double>(), 100, samples, ALL, &two.subdivision,
                                             0.0, 1));
    EXPECT_GT(samples.get_count(), 10u);
    for (const GeometryPrimitiveSampleDescriptor& s : samples) EXPECT_EQ(s.primitive_id, 0u);

    // Nothing to divide by: samples stay as they were.
    for (const std::pair<double, double>& range : {std::make_pair(0.0, 0.0), std::make_pair(2.0, 1.0),
                                                   std::make_pair(-1.0, 0.0), std::make_pair(0.0, std::nan(""))}) {
        // The pairs are an empty range, a reversed one, one that ends at zero and one that ends in
        // NaN. The third has a positive length and is refused all the same. Each call reports
        // success, and the marked entry shows that the old samples were not even rewritten.
        SquareSubdivision odd(1, range.first);
        odd.subdivision.end = range.second;
        Samples kept(3);
        kept[0].primitive_id = 77;
        ASSERT_TRUE(Sampling::surface_blue_noise(EVAL, square, RUzuzMatrix4x4<double>(), 50, kept, ALL,
                                                 &odd.subdivision, range.first, 2));
        EXPECT_EQ(kept.get_count(), 3u);
        EXPECT_EQ(kept[0].primitive_id, 77u);
    }
    // Shares that fall or are not numbers give no slot and no fault.
    SquareSubdivision broken(1);
    // Read as differences, the shares of the second and third items are NaN, and the fourth rises
    // from -5 to 0.5, a share of 5.5 in a range of length 1. The number of points must still stay
    // within the 50 asked for.
    broken.items[1].cumulative_area = std::nan("");
    broken.items[2].cumulative_area = -5.0;
    ASSERT_TRUE(Sampling::surface_blue_noise(EVAL, square, RUzuzMatrix4x4<double>(), 50, samples, ALL,
                                             &broken.subdivision, 0.0, 2));
    EXPECT_LE(samples.get_count(), 50u);
    // A zero count empties.
    ASSERT_TRUE(Sampling::surface_blue_noise(EVAL, square, RUzuzMatrix4x4<double>(), 0, samples, ALL, &sub.subdivision,
                                             0.0, 2));
    EXPECT_EQ(samples.get_count(), 0u);
    EXPECT_EQ(samples.get_data(), nullptr);
}

// Blue noise gives every primitive within the point budget a slot, even
// one expecting less than a point, and none after the budget is spent.
TEST(SamplingSpread, BlueNoiseSlotsFollowTheBudget)
{
    std::vector<V> corners;
    for (unsigned int i = 0; i < 20; ++i) {
        // Each triangle has area 0.5, so 5 points over a total area of 10 leave 0.25 of a point to
        // each. They stand 10 apart while the spacing is about 1.41, so points on different
        // triangles cannot conflict.
        const double x = 10.0 * i;
        corners.insert(corners.end(), {V(x, 0, 0), V(x + 1, 0, 0), V(x, 1, 0)});
    }
    const TriangleSoup soup(corners, std::vector<unsigned int>(20, 0), 1);
    Samples samples;
    double spacing = 0;
    ASSERT_TRUE(
        Sampling::surface_blue_noise_count(EVAL, soup, RUzuzMatrix4x4<double>(), 5, samples, spacing, ALL, 4, nullptr));
    ASSERT_EQ(samples.get_count(), 5u);
    std::vector<unsigned int> primitives;
    for (const GeometryPrimitiveSampleDescriptor& s : samples) primitives.push_back(s.primitive_id);
    // Which five triangles are served is left open; what counts is that no triangle gets a second
    // point while others wait.
    std::sort(primitives.begin(), primitives.end());
    EXPECT_TRUE(std::adjacent_find(primitives.begin(), primitives.end()) == primitives.end());
}

// The area list is sorted largest first by one particular quicksort; the
// order of equal areas follows from it (not from their first order), and
// with it the sequence of draws.
TEST(SamplingSpread, AreaListOrder)
{
    // Right triangles of areas 1, 3, 3, 3 (legs 1 x 2 and 2 x 3), in that order.
    std::vector<V> corners;
    for (const double legs : {1.0, 2.0, 2.0, 2.0}) {
        // Legs of 1 pair with 2 and legs of 2 with 3, which gives the areas 1 and 3 and a total of
        // 1 + 3 * 3 = 10.
        const double other = legs == 1.0 ? 2.0 : 3.0;
        corners.insert(corners.end(), {V(0, 0, 0), V(legs, 0, 0), V(0, other, 0)});
    }
    const TriangleSoup soup(corners, {0, 1, 0, 1}, 2);
    double total = 0;
    std::vector<SamplingSpreadProbe::Area> list =
        SamplingSpreadProbe::areas(soup, RUzuzMatrix4x4<double>(), ALL, total);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(total, 10.0);
    // A stable sort would give 1, 2, 3, 0. Another sorting routine could thus pass as correctly
    // sorted and still change which primitive takes which random numbers, and so the samples for a
    // given seed.
    const unsigned int order[4] = {2, 3, 1, 0};
    for (unsigned int i = 0; i < 4; ++i) {
        EXPECT_EQ(list[i].primitive, order[i]) << i;
        EXPECT_EQ(list[i].edges, 3u);
    }
    // A selection keeps primitive order before sorting: group 1 is 1 and 3.
    const unsigned int group = 1;
    list = SamplingSpreadProbe::areas(soup, RUzuzMatrix4x4<double>(),
                                      CoreBasicArray<unsigned int>(const_cast<unsigned int*>(&group), 1), total);
    ASSERT_EQ(list.size(), 2u);
    // The total covers the selected primitives alone, 3 + 3. The two equal areas change places
    // here as well, so 3 comes before 1.
    EXPECT_EQ(total, 6.0);
    EXPECT_EQ(list[0].primitive, 3u);
    EXPECT_EQ(list[1].primitive, 1u);
}
