#include "sds_patch_support.h"

using namespace sds_patch_test;

namespace {

// A frustum query over a local frustum.
struct FrustumQuery {
    explicit FrustumQuery(const int32_t& mode)
    {
        data.m_gather_mode = static_cast<GeometryFrustumData::GatherMode>(mode);
        ctx().m_local_frustum = &frustum;
        // Wide open: the end planes z >= -100 and z <= 100.
        frustum.set_near_plane(D3(0, 0, 1), 100.0);
        frustum.set_far_plane(D3(0, 0, -1), 100.0);
    }
    GeometryFrustumCtx& ctx() { return data.get_ctx(); }
    void side(const D3& normal, const double& offset)
    {
        frustum.m_normals[frustum.m_plane_count] = normal;
        frustum.m_offsets[frustum.m_plane_count] = offset;
        ++frustum.m_plane_count;
    }
    void run(const PatchShader& shader, const Controls& c, const unsigned int& levels)
    {
        frustum_bezier_intersection(shader.ctx(), 0, c.data(), ctx(), levels);
    }

    RUzuzFrustumBox frustum;
    GeometryFrustumData data;
};

Controls square_at(const double& z)
{
    F3 grid[4][4];
    for (unsigned int j = 0; j < 4; ++j)
        for (unsigned int i = 0; i < 4; ++i) grid[j][i] = F3(float(i) / 3.0f, float(j) / 3.0f, float(z));
    return from_grid(grid);
}

// The planes of a frustum box in use, as (normal, offset).
std::vector<std::pair<D3, double>> planes_of(const RUzuzFrustumBox& f)
{
    std::vector<std::pair<D3, double>> out;
    for (unsigned int p = 0; p < f.m_plane_count; ++p) out.emplace_back(f.m_normals[p], f.m_offsets[p]);
    out.emplace_back(f.m_near_normal, f.m_near_offset);
    out.emplace_back(f.m_far_normal, f.m_far_offset);
    return out;
}

}  // namespace

TEST(SdsFrustumPatch, ModesEqualBruteForceOverTheLeaves)
{
    PatchShader shader;
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    unsigned int counted[2] = {0, 0}, cases = 0;
    for (unsigned int k = 0; k < 400; ++k) {
        const Controls c = random_patch(rng);
        RUzuzFrustumBox f;
        f.m_plane_count = k % 5;
        // Small frusta anywhere around the patch, or wide ones about it.
        const bool wide = k % 3 == 0;
        const double spread = wide ? 0.2 : 2.5;
        const D3 centre(spread * unit(rng), spread * unit(rng), 0.4 * unit(rng));
        for (unsigned int p = 0; p < 4; ++p) {
            D3 n(unit(rng), unit(rng), 0.3 * unit(rng));
            n = n * (1.0 / n.length());
            const double reach = wide ? 1.5 + 2.0 * std::fabs(unit(rng)) : 0.05 + 0.5 * std::fabs(unit(rng));
            f.m_normals[p] = n;
            f.m_offsets[p] = -n.dot(centre - n * reach);
        }
        f.set_near_plane(D3(0, 0, 1), (wide ? 1.5 : 0.5) + 0.5 * unit(rng));
        f.set_far_plane(D3(0, 0, -1), (wide ? 1.5 : 0.5) + 0.5 * unit(rng));
        const std::vector<std::pair<D3, double>> planes = planes_of(f);
        const unsigned int levels = k % 4, n = 1u << levels;

        // Every leaf's corners on the patch in double: a leaf touches when
        // each plane has one of its corners inside, and is inside when
        // every corner is inside every plane.
        bool any_touch = false, all_inside = true, ambiguous = false;
        for (unsigned int j = 0; j < n; ++j)
            for (unsigned int i = 0; i < n; ++i) {
                const D3 q[4] = {patch_point(c, double(i) / n, double(j) / n),
                                 patch_point(c, double(i + 1) / n, double(j) / n),
                                 patch_point(c, double(i + 1) / n, double(j + 1) / n),
                                 patch_point(c, double(i) / n, double(j + 1) / n)};
                bool touch = true;
                for (const auto& [normal, offset] : planes) {
                    bool some = false;
                    for (const D3& p : q) {
                        const double value = normal.dot(p) + offset;
                        ambiguous = ambiguous || std::fabs(value) < 1e-5;
                        some = some || value >= 0.0;
                        all_inside = all_inside && value >= 0.0;
                    }
                    touch = touch && some;
                }
                any_touch = any_touch || touch;
            }
        if (ambiguous) continue;
        ++cases;
        for (const int32_t mode : {0, 1})
            for (const bool flag : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "case " << k << " mode " << mode << " flag " << flag);
                FrustumQuery query(mode);
                query.frustum = f;
                query.ctx().m_hit_count = 5;
                query.ctx().m_missed = flag;
                query.ctx().m_caller_flag = true;
                query.run(shader, c, levels);
                const bool expected = mode == 0 ? any_touch : all_inside;
                EXPECT_EQ(query.ctx().m_hit_count, expected ? 6 : 5);
                EXPECT_EQ(query.ctx().m_missed, mode == 0 ? flag : flag || !all_inside);
                counted[mode] += expected ? 1 : 0;
            }
    }
    EXPECT_GT(cases, 300u);
    // Both answers occur for both modes.
    EXPECT_GT(counted[0], 100u);
    EXPECT_LT(counted[0], 2 * cases - 60);
    EXPECT_GT(counted[1], 40u);
}

TEST(SdsFrustumPatch, LevelZeroTestsTheCornerControls)
{
    PatchShader shader;
    // The corners inside x <= 1, an interior control beyond it.
    F3 grid[4][4];
    for (unsigned int j = 0; j < 4; ++j)
        for (unsigned int i = 0; i < 4; ++i) grid[j][i] = F3(float(i) / 3.0f, float(j) / 3.0f, 0.0f);
    grid[1][2].x = 4.0f;
    const Controls bulge = from_grid(grid);
    FrustumQuery query(1);
    query.side(D3(-1, 0, 0), 1.0);
    query.run(shader, bulge, 0);
    EXPECT_EQ(query.ctx().m_hit_count, 1);
    EXPECT_FALSE(query.ctx().m_missed);
    query.run(shader, bulge, 2);  // a leaf now reaches past the plane
    EXPECT_EQ(query.ctx().m_hit_count, 1);
    EXPECT_TRUE(query.ctx().m_missed);
}

TEST(SdsFrustumPatch, PlaneValuesAtAndJustBelowZero)
{
    PatchShader shader;
    const Controls square = square_at(0.0);
    // Corners exactly on x >= 0 are inside for both leaf tests.
    for (const int32_t mode : {0, 1}) {
        FrustumQuery query(mode);
        query.side(D3(1, 0, 0), 0.0);
        query.run(shader, square, 1);
        EXPECT_EQ(query.ctx().m_hit_count, 1) << mode;
        EXPECT_FALSE(query.ctx().m_missed) << mode;
    }
    // A patch flat in x = 0 just outside x >= 1e-8: its boxes are kept and
    // their leaves fail (the outside flag is set even though the outside
    // value is clear); farther out, x >= 1e-3, the boxes are culled and
    // only the outside value reaches the flag.
    F3 grid[4][4];
    for (unsigned int j = 0; j < 4; ++j)
        for (unsigned int i = 0; i < 4; ++i) grid[j][i] = F3(0.0f, float(i) / 3.0f, float(j) / 3.0f);
    const Controls wall = from_grid(grid);
    for (const double offset : {-1e-8, -1e-3}) {
        FrustumQuery query(1);
        query.side(D3(1, 0, 0), offset);
        query.ctx().m_caller_flag = false;
        query.run(shader, wall, 1);
        EXPECT_EQ(query.ctx().m_hit_count, 0) << offset;
        EXPECT_EQ(query.ctx().m_missed, offset == -1e-8) << offset;
    }
}

TEST(SdsFrustumPatch, AccumulatesOverPrimitives)
{
    PatchShader shader;
    const Controls inside = square_at(0.0), straddling = square_at(0.0);
    FrustumQuery contain(1);
    contain.side(D3(-1, 0, 0), 0.6);  // x <= 0.6
    contain.ctx().m_caller_flag = true;
    contain.run(shader, square_at(0.0), 0);
    EXPECT_EQ(contain.ctx().m_hit_count, 0);  // the corners at x = 1 are outside
    EXPECT_TRUE(contain.ctx().m_missed);

    FrustumQuery both(1);
    both.side(D3(-1, 0, 0), 2.0);
    both.run(shader, inside, 2);
    EXPECT_EQ(both.ctx().m_hit_count, 1);
    EXPECT_FALSE(both.ctx().m_missed);
    both.frustum.m_offsets[0] = 0.6;
    both.run(shader, straddling, 2);
    EXPECT_EQ(both.ctx().m_hit_count, 1);
    EXPECT_TRUE(both.ctx().m_missed);

    // Gather mode 0: a flag set before stays, and the call leaves it alone.
    FrustumQuery overlap(0);
    overlap.side(D3(-1, 0, 0), 0.6);
    overlap.ctx().m_missed = true;
    overlap.run(shader, straddling, 2);
    EXPECT_EQ(overlap.ctx().m_hit_count, 1);
    EXPECT_TRUE(overlap.ctx().m_missed);
    overlap.ctx().m_missed = false;
    overlap.frustum.m_offsets[0] = -2.0;  // x <= -2: wholly outside
    overlap.ctx().m_caller_flag = true;
    overlap.run(shader, straddling, 2);
    EXPECT_EQ(overlap.ctx().m_hit_count, 1);
    EXPECT_FALSE(overlap.ctx().m_missed);
}

TEST(SdsFrustumPatch, NothingWithoutPoolsFrustumOrMode)
{
    const Controls square = square_at(0.0);
    PatchShader shader;
    CtxEvalShaders bare(1);
    for (unsigned int k = 0; k < 4; ++k) {
        FrustumQuery query(k == 3 ? 2 : 1);
        query.ctx().m_hit_count = 3;
        query.ctx().m_missed = true;
        const CtxEval none;
        const CtxEval& eval = k == 0 ? none : (k == 1 ? bare.get_ctx(0) : shader.ctx());
        if (k == 2) query.ctx().m_local_frustum = nullptr;
        frustum_bezier_intersection(eval, 0, square.data(), query.ctx(), 1);
        EXPECT_EQ(query.ctx().m_hit_count, 3) << k;
        EXPECT_TRUE(query.ctx().m_missed) << k;
    }
}

TEST(SdsFrustumPatch, LevelsAboveFifteenCountAsFifteen)
{
    PatchShader shader;
    const Controls square = square_at(0.0);
    // Mode 0 stops at its first passing leaf, mode 1 at its first failing
    // one; neither shifts past the width of the count.
    FrustumQuery overlap(0);
    overlap.run(shader, square, 40);
    EXPECT_EQ(overlap.ctx().m_hit_count, 1);
    FrustumQuery contain(1);
    contain.side(D3(1, 0, 0), -0.4);  // x >= 0.4: the first leaves lie outside
    contain.ctx().m_caller_flag = true;
    contain.run(shader, square, 40);
    EXPECT_EQ(contain.ctx().m_hit_count, 0);
    EXPECT_TRUE(contain.ctx().m_missed);
}
