// Stencil evaluation, normals, area estimates, boxes and the memory report.
#include <opensubdiv/far/stencilTable.h>

#include <cmath>

#include "osd_fixture.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_osd_mesh/private/osd_refinement.h"

using namespace osd_fixture;

// Gives the tests a way past the public interface of OsdMesh, to run single steps without a full
// set or refine. A mesh that was only default constructed needs install first, because
// compute_vertices takes its stencils from the installed record.
struct OsdMeshTestAccess {
    // Both arrays are packed xyz floats: three per control in source, three per stencil in target.
    // The caller sizes target, as nothing here passes its length.
    static void compute_vertices(const OsdMesh& mesh, const float* source, float* target)
    {
        mesh.compute_vertices(source, target);
    }
    // Ownership moves first and the plain pointer is read from the member afterwards, since the
    // parameter is empty after the move. Installing again releases the mesh's hold on the previous
    // record, so m_refinement has to be renewed in the same call.
    static void install(OsdMesh& mesh, std::unique_ptr<OsdRefinement> refinement)
    {
        mesh.m_own_refinement = std::move(refinement);
        mesh.m_refinement = mesh.m_own_refinement.get();
    }
    // Returns the weighted sums as accumulated, not scaled to unit length, so the corner weights
    // can be checked directly.
    static CoreArray<F3> accumulate_normals(OsdMesh& mesh)
    {
        CoreArray<F3> normals;
        mesh.accumulate_normals(normals, nullptr);
        return normals;
    }
};

namespace {

// A stencil table made from given stencils.
class GivenStencils : public Far::StencilTableReal<float> {
public:
    // Stencil i reads sizes[i] entries of sources and weights, starting at offsets[i]. The
    // trailing false and 0 make the base keep the given stencils from the first one on.
    GivenStencils(const int& controls, const std::vector<int>& offsets, const std::vector<int>& sizes,
                  const std::vector<int>& sources, const std::vector<float>& weights)
        : Far::StencilTableReal<float>(controls, offsets, sizes, sources, weights, false, 0)
    {
    }
};

// One quad (or several) set directly, in named groups.
void set_quads(OsdMesh& mesh, const std::vector<F3>& vertices, const std::vector<uint32_t>& indices,
               const std::vector<uint32_t>& groups, const CoreArray<CoreString>& names)
{
    // The number of quads comes from groups, so indices must hold four entries for each entry of
    // groups.
    std::vector<uint32_t> counts(groups.size(), 4);
    mesh.set(array(vertices), CoreArray<F3>(), array(indices), array(counts), array(groups), names,
             CoreArray<GeometryUvMap>(), CoreArray<GeometryColorMap>(), 1, nullptr, nullptr, nullptr);
}

// The largest finite float. A box from M to -M is inverted, which marks it as empty.
const float M = 3.4028235e38f;

} // namespace

TEST(OsdMeshVertices, StencilChunks)
{
    struct Case {
        uint32_t stencils, threads, chunk, tasks;
    };
    // The expected chunk never drops below 32 stencils, so small inputs give few tasks: 100
    // stencils make three full chunks and one of 4. For 1025 on 8 threads the chunk grows to 33:
    // 31 chunks cover 1023 stencils and the 32nd takes the last 2.
    const Case cases[] = {{0, 1, 32, 0},       {20, 1, 32, 1},        {20, 8, 32, 1},      {1000, 8, 32, 32},
                          {100000, 8, 3125, 32}, {100, 1, 32, 4},     {1001, 8, 32, 32},   {1025, 8, 33, 32}};
    for (const Case& c : cases) {
        const OsdStencilChunks split = osd_stencil_chunks(c.stencils, c.threads);
        EXPECT_EQ(split.chunk, c.chunk) << c.stencils << " on " << c.threads;
        EXPECT_EQ(split.tasks, c.tasks) << c.stencils << " on " << c.threads;
    }
    // The last of the 1000 on 8 covers stencils 992 to 999.
    const OsdStencilChunks split = osd_stencil_chunks(1000, 8);
    EXPECT_EQ((split.tasks - 1) * split.chunk, 992u);
}

TEST(OsdMeshVertices, GivenStencilsAndEmptyOnes)
{
    // Three stencils over two controls; the middle one has no entries.
    auto refinement = std::make_unique<OsdRefinement>();
    // The middle stencil shares offset 2 with the last one but has size 0, so it must consume no
    // entry.
    refinement->stencils = std::make_unique<GivenStencils>(2, std::vector<int>{0, 2, 2}, std::vector<int>{2, 0, 1},
                                                           std::vector<int>{0, 1, 1}, std::vector<float>{0.25f, 0.75f, 2.0f});
    OsdMesh mesh;
    OsdMeshTestAccess::install(mesh, std::move(refinement));
    const float source[6] = {4.0f, 8.0f, -4.0f, 8.0f, 4.0f, 0.0f};
    float target[10];
    // Three stencils write nine floats. The tenth keeps the fill value and shows a write past the
    // end.
    std::fill(target, target + 10, 7.0f);
    OsdMeshTestAccess::compute_vertices(mesh, source, target);
    // The first stencil gives 0.25 * (4, 8, -4) + 0.75 * (8, 4, 0) = (7, 5, -1), the empty one
    // gives zeros instead of leaving the fill, and the last gives 2 * (8, 4, 0) = (16, 8, 0).
    const float expected[10] = {7.0f, 5.0f, -1.0f, 0.0f, 0.0f, 0.0f, 16.0f, 8.0f, 0.0f, 7.0f};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(target[i], expected[i]) << i;

    // No stencils: the target is untouched.
    auto none = std::make_unique<OsdRefinement>();
    none->stencils = std::make_unique<GivenStencils>(2, std::vector<int>{}, std::vector<int>{}, std::vector<int>{},
                                                     std::vector<float>{});
    OsdMeshTestAccess::install(mesh, std::move(none));
    OsdMeshTestAccess::compute_vertices(mesh, source, target);
    EXPECT_EQ(target[0], 7.0f);
}

TEST(OsdMeshVertices, FlatSquareNormalsAndArea)
{
    // No quad refers to the second name, yet the bounds hold an entry for each of the two names.
    const CoreArray<CoreString> names{CoreString("a"), CoreString("empty")};
    OsdMesh mesh;
    set_quads(mesh, {F3(0, 0, 1), F3(1, 0, 1), F3(1, 1, 1), F3(0, 1, 1)}, {0, 1, 2, 3}, {0}, names);
    const OsdShadingGroupBounds& bounds = mesh.get_shading_group_bounds();
    ASSERT_EQ(bounds.group_areas.get_count(), 2u);
    EXPECT_EQ(bounds.group_areas[0], RUzuzVec4<float>(0.0f, 0.0f, 1.0f, 0.0f));
    EXPECT_EQ(bounds.area, RUzuzVec4<float>(0.0f, 0.0f, 1.0f, 0.0f));
    // The group without polygons: the empty box and no area.
    EXPECT_EQ(bounds.group_areas[1], RUzuzVec4<float>(0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(bounds.group_bboxes[1].min, F3(M, M, M));
    EXPECT_EQ(bounds.group_bboxes[1].max, F3(-M, -M, -M));
    EXPECT_EQ(bounds.group_bboxes[0], RUzuzBbox3<float>(F3(0, 0, 1), F3(1, 1, 1)));
    EXPECT_EQ(mesh.get_shading_group_bbox(0).max.z, 1.0);

    // The right-angled corners 1 and 3 take the unit normal once with weight
    // 1; corners 0 and 2 twice, with 1 - cos 45 degrees each.
    const CoreArray<F3> sums = OsdMeshTestAccess::accumulate_normals(mesh);
    const float w = float(1.0 - std::cos(M_PI / 4));
    // Corners 0 and 2 lie on the diagonal and so belong to both triangles: 2 * 0.293 is about
    // 0.586.
    EXPECT_NEAR(sums[0].z, 2 * w, 1e-6f);
    EXPECT_NEAR(sums[2].z, 2 * w, 1e-6f);
    EXPECT_NEAR(sums[1].z, 1.0f, 1e-6f);
    EXPECT_NEAR(sums[3].z, 1.0f, 1e-6f);
    EXPECT_NEAR(w, 0.293f, 1e-3f);
    for (int v = 0; v < 4; ++v) {
        EXPECT_EQ(sums[v].x, 0.0f);
        const F3 n = mesh.get_point_cloud()->get_normal(v);
        // The tolerance is wider than for the sums because the cloud keeps a normal in 6 bytes, as
        // the memory report test shows, not in three full floats.
        EXPECT_NEAR(n.z, 1.0f, 1e-4f);
    }

    // A tilted, non-flat pair of quads spreads between |P| and the sum.
    OsdMesh bent;
    set_quads(bent, {F3(0, 0, 0), F3(1, 0, 0), F3(1, 1, 0), F3(0, 1, 0), F3(1, 0, 1), F3(1, 1, 1)},
              {0, 1, 2, 3, 1, 4, 5, 2}, {0, 0}, names);
    const RUzuzVec4<float>& area = bent.get_shading_group_bounds().group_areas[0];
    // The second quad stands in the plane x = 1 and its winding gives a normal along -x. The
    // result is still +1, so components add up by absolute value and opposite facings don't
    // cancel.
    EXPECT_EQ(area.x, 1.0f);
    EXPECT_EQ(area.z, 1.0f);
    const float p = std::sqrt(2.0f);
    // P is (1, 0, 1) with length 1.414, while the two unit areas add to 2. The quotient is 0.586 /
    // 0.586 = 1, the upper end; the flat square above gave 0.
    EXPECT_NEAR(area.w, (2.0f - p) / (2.0f - p), 1e-6f);
}

TEST(OsdMeshVertices, NonFiniteVerticesAndEmptyMeshes)
{
    const CoreArray<CoreString> names{CoreString("a")};
    OsdMesh mesh;
    // The capture has to exist before the mesh is set, as the warning is logged during that call.
    CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
    set_quads(mesh, {F3(0, 0, 0), F3(1, 0, 0), F3(std::nanf(""), 5, 5), F3(0, 1, 0)}, {0, 1, 2, 3}, {0}, names);
    ASSERT_EQ(log.get_count(), 1u);
    EXPECT_TRUE(log.get_all_text().begins_with(CoreString("OpenSubdivMesh: vertex 2 is not valid: (")));
    // Vertex 2 is left out as a whole: its y and z of 5 are finite but don't widen the box, which
    // spans the other three vertices.
    EXPECT_EQ(mesh.get_bbox(), RUzuzBbox3<double>(RUzuzVec3<double>(0, 0, 0), RUzuzVec3<double>(1, 1, 0)));
    EXPECT_EQ(mesh.get_shading_group_bounds().group_bboxes[0], RUzuzBbox3<float>(F3(0, 0, 0), F3(1, 1, 0)));
    // The area estimate skips the non-finite triangles.
    EXPECT_TRUE(std::isfinite(mesh.get_shading_group_bounds().area.z));

    // No vertices: all-zero boxes.
    OsdMesh empty;
    set_quads(empty, {}, {}, {}, names);
    // This differs from a group without polygons in a mesh that has vertices, whose box is the
    // inverted one from M to -M.
    const RUzuzBbox3<float> zero(F3(0, 0, 0), F3(0, 0, 0));
    EXPECT_EQ(empty.get_shading_group_bounds().bbox, zero);
    ASSERT_EQ(empty.get_shading_group_bounds().group_bboxes.get_count(), 1u);
    EXPECT_EQ(empty.get_shading_group_bounds().group_bboxes[0], zero);
    EXPECT_EQ(empty.get_hash_key(), CoreHash::null_key());
}

TEST(OsdMeshVertices, MemoryReport)
{
    Cage cage = cube();
    std::vector<unsigned int> uv(24);
    // Each of the six faces uses the same four uv values, one per corner.
    for (unsigned int i = 0; i < 24; ++i) uv[i] = i % 4;
    cage.uv_maps = {uv_map("uv", {F3(0, 0, 0), F3(1, 0, 0), F3(1, 1, 0), F3(0, 1, 0)}, uv)};
    Records records(cage);
    OsdMesh mesh;
    records.refine(mesh, 2);
    {
        CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
        mesh.print_stats();
        EXPECT_EQ(log.get_count(), 0u);
    }
    CoreLogCapture log(CoreLogHandler::LEVEL_INFO);
    mesh.print_stats();
    const std::vector<CoreString> lines = log.get_texts(CoreLogHandler::LEVEL_INFO);
    ASSERT_EQ(lines.size(), 22u);
    EXPECT_TRUE(lines[0].begins_with(CoreString("POINT CLOUD: ")));
    auto line = [](const char* label, const unsigned long long& n) {
        CoreString text(label);
        text += n;
        text += "\n";
        return text;
    };
    // Two refinements turn the 6 faces into 96 quads with 98 vertices. A position takes 12 bytes
    // and a normal 6.
    EXPECT_EQ(lines[5], line("  positions:                  ", 12 * 98));
    EXPECT_EQ(lines[6], line("  normals:                    ", 6 * 98));
    EXPECT_EQ(lines[7], CoreString("  velocities:                 0\n"));
    EXPECT_EQ(lines[18], CoreString("    count:                    1\n"));
    EXPECT_TRUE(lines[21].begins_with(CoreString("  shading_group_bbox:         ")));
    // The topology line is the sum of the nine after it.
    auto number = [](const CoreString& line) {
        const std::string text = str(line);
        return std::stoull(text.substr(text.find_last_of(' ') + 1));
    };
    unsigned long long sum = 0;
    for (int i = 9; i < 18; ++i) sum += number(lines[i]);
    EXPECT_EQ(number(lines[8]), sum);

    // A copy counts its point cloud and bounds, not the shared record.
    const OsdMesh copy(mesh);
    // lines[9] is one entry of the topology that the copy doesn't count, so the original must
    // exceed the copy by more than that entry alone.
    EXPECT_GT(mesh.get_memory_size(), copy.get_memory_size() + number(lines[9]));
    EXPECT_GT(copy.get_memory_size(), mesh.get_point_cloud()->get_memory_size());
}
