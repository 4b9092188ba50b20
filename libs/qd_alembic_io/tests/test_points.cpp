// Point clouds read at any time: windows, blends with constant identities,
// moves along stored velocities when they change, derived velocities,
// headers and the handle entry points.
#include "abc_shapes_test_support.h"

namespace {

using namespace abc_shapes_test;

using Vectors = CoreArray<RUzuzVec3<float>>;

// The fixture writes one archive with a small cloud for each rule, built from points(), and the
// tests read them back through the shared m_handle. get_point_deformation_header looks a cloud up
// by name and seats it in the handle; evaluate_point_deformation and get_point_sampling then work
// on that seated object, so the header call must come first. load_points does the lookup and the
// evaluation in one call and leaves its cloud seated. A failed lookup leaves no object, and the
// calls after it return false without touching their outputs.
G::OPointsSchema::Sample points(std::vector<G::V3f> p, std::vector<uint64_t> ids, std::vector<G::V3f> v = {})
{
    return {std::move(p), std::move(ids), std::move(v)};
}

RUzuzVec3<float> v3(float x, float y, float z)
{
    return RUzuzVec3<float>(x, y, z);
}

class PointsTest : public ShapesTest {
protected:
    void SetUp() override
    {
        ShapesTest::SetUp();
        open([](Abc::OObject& t) {
            const uint32_t ts = uniform(t, 1.0, 0.0);
            // Samples at 0, 1 and 2 with the same ids: x = 0, 2, 6.
            G::OPoints same(t, "same", ts);
            // The steps of 2 and 4 differ on purpose, so a derived velocity tells which pair of
            // samples it came from.
            same.getSchema().set(points({{0, 0, 0}}, {7}));
            same.getSchema().set(points({{2, 0, 0}}, {7}));
            same.getSchema().set(points({{6, 0, 0}}, {7}));
            // The same points with stored velocities.
            G::OPoints stored(t, "stored", ts);
            // The stored 5 differs from the 2 that the positions would give, so a test can tell
            // which of the two was returned.
            stored.getSchema().set(points({{0, 0, 0}}, {7}, {{5, 0, 0}}));
            stored.getSchema().set(points({{2, 0, 0}}, {7}, {{5, 0, 0}}));
            // Ids that change: the later positions are not used.
            G::OPoints born(t, "born", ts);
            // The id lists differ between the samples, so no point can be paired and positions can
            // change only by moving along the velocities.
            born.getSchema().set(points({{0, 0, 0}, {1, 1, 1}}, {1, 2}, {{4, 0, 0}, {0, 4, 0}}));
            born.getSchema().set(points({{9, 9, 9}}, {3}, {{1, 1, 1}}));
            // Velocities shorter than the positions count as none.
            G::OPoints short_v(t, "short", ts);
            // One velocity for two points.
            short_v.getSchema().set(points({{0, 0, 0}, {1, 0, 0}}, {1, 2}, {{3, 3, 3}}));
            short_v.getSchema().set(points({{1, 0, 0}, {3, 0, 0}}, {1, 2}, {{3, 3, 3}}));
            // Constant ids, and fewer points in the later sample.
            G::OPoints fewer(t, "fewer", ts);
            fewer.getSchema().set(points({{0, 0, 0}, {5, 5, 5}}, {1, 2}));
            fewer.getSchema().set(points({{2, 0, 0}}, {1, 2}));
            G::OPoints one(t, "one", ts);
            one.getSchema().set(points({{1, 2, 3}}, {1}));
            // The schema is created but never given a sample.
            G::OPoints(t, "none", ts);
            // The schema named without its compound.
            Abc::MetaData meta;
            meta.set("schema", G::kPointsSchemaTitle);
            Abc::OObject(t, "hollow", meta);
            G::OCamera(t, "cam").getSchema().set(G::CameraSample());
        });
    }
    // Header first, then the evaluation through the handle.
    void evaluate(const char* name, double time, Vectors& p, Vectors& v, bool disregard = false)
    {
        AbcDeformationHeader header;
        ASSERT_TRUE(AbcInput::get_point_deformation_header(*m_handle, name, header)) << name;
        ASSERT_TRUE(AbcInput::evaluate_point_deformation(*m_handle, time, p, v, disregard)) << name;
    }
};

TEST_F(PointsTest, PositionsAndVelocitiesAtAnyTime)
{
    struct Case {
        const char* name;
        double time;
        bool disregard;
        std::vector<RUzuzVec3<float>> p, v;
    };
    // Worked cases: "same" at 1.5 blends 2 and 6 to 4, with velocity (6 - 2) / 1 = 4. "stored" at
    // 0.5 still blends to 1 and does not move to 0.5 * 5 = 2.5; with steady ids the stored
    // velocity changes the velocity output alone. "born" at 0.25 moves by 0.25 * 4 = 1 from the
    // earlier sample, and with velocities disregarded it stays put with zeros. A last sample
    // without usable velocities has none to derive and gives zero.
    const std::vector<Case> cases = {
        {"same", 0.5, false, {v3(1, 0, 0)}, {v3(2, 0, 0)}},
        {"same", 1.5, false, {v3(4, 0, 0)}, {v3(4, 0, 0)}},
        {"same", 1.0, false, {v3(2, 0, 0)}, {v3(4, 0, 0)}},       // a middle sample: to the next
        {"same", 1.0009, false, {v3(2, 0, 0)}, {v3(4, 0, 0)}},    // within the window
        {"same", 2.0, false, {v3(6, 0, 0)}, {v3(0, 0, 0)}},       // the last sample
        {"same", -1.0, false, {v3(0, 0, 0)}, {v3(2, 0, 0)}},      // before the first
        {"stored", 0.5, false, {v3(1, 0, 0)}, {v3(5, 0, 0)}},
        {"stored", 0.5, true, {v3(1, 0, 0)}, {v3(2, 0, 0)}},
        {"stored", 1.0, false, {v3(2, 0, 0)}, {v3(5, 0, 0)}},
        {"stored", 1.0, true, {v3(2, 0, 0)}, {v3(0, 0, 0)}},
        {"born", 0.25, false, {v3(1, 0, 0), v3(1, 2, 1)}, {v3(4, 0, 0), v3(0, 4, 0)}},
        {"born", 0.25, true, {v3(0, 0, 0), v3(1, 1, 1)}, {v3(0, 0, 0), v3(0, 0, 0)}},
        {"born", 0.0, false, {v3(0, 0, 0), v3(1, 1, 1)}, {v3(4, 0, 0), v3(0, 4, 0)}},
        {"short", 0.5, false, {v3(0.5f, 0, 0), v3(2, 0, 0)}, {v3(1, 0, 0), v3(2, 0, 0)}},
        {"short", 0.0, false, {v3(0, 0, 0), v3(1, 0, 0)}, {v3(1, 0, 0), v3(2, 0, 0)}},
        // Only the first point pairs up; the second stays, without velocity.
        {"fewer", 0.5, false, {v3(1, 0, 0), v3(5, 5, 5)}, {v3(2, 0, 0), v3(0, 0, 0)}},
        {"fewer", 0.0, false, {v3(0, 0, 0), v3(5, 5, 5)}, {v3(2, 0, 0), v3(0, 0, 0)}},
        {"one", 3.0, false, {v3(1, 2, 3)}, {v3(0, 0, 0)}},
    };
    for (const Case& c : cases) {
        // New arrays for each case, because a read without samples would keep old contents and
        // could pass on them.
        Vectors p, v;
        evaluate(c.name, c.time, p, v, c.disregard);
        const std::string what = std::string(c.name) + " at " + std::to_string(c.time) + (c.disregard ? " disregarding" : "");
        // Both counts are asserted before the loop, which indexes the expected arrays by the count
        // of p.
        ASSERT_EQ(p.get_count(), c.p.size()) << what;
        ASSERT_EQ(v.get_count(), c.v.size()) << what;
        for (unsigned int i = 0; i < p.get_count(); ++i) {
            EXPECT_EQ(p[i], c.p[i]) << what << " point " << i;
            EXPECT_EQ(v[i], c.v[i]) << what << " velocity " << i;
        }
    }
}

TEST_F(PointsTest, LoadPointsLooksUpEvaluatesAndNamesProperties)
{
    Vectors p, v;
    CoreVector<CoreString> names;
    ASSERT_TRUE(AbcInput::load_points(*m_handle, "stored", 0.5, p, v, true, names, nullptr));
    ASSERT_EQ(p.get_count(), 1u);
    EXPECT_EQ(p[0], v3(1, 0, 0));
    // Velocities are disregarded here, so this is the difference 2 - 0 over one second and not the
    // stored 5.
    EXPECT_EQ(v[0], v3(2, 0, 0));
    bool has_positions = false;
    // The list may hold other property names in any order, so it is scanned for the positions.
    for (unsigned int i = 0; i < names.get_count(); ++i) has_positions |= names[i] == CoreString("P");
    EXPECT_TRUE(has_positions);
    // The cloud stays the handle's object.
    ASSERT_TRUE(AbcInput::evaluate_point_deformation(*m_handle, 0.5, p, v, false));
    // No header call in between: the stored velocity comes back because load_points left "stored"
    // seated.
    EXPECT_EQ(v[0], v3(5, 0, 0));

    // Without samples the arrays keep what they held.
    ASSERT_TRUE(AbcInput::load_points(*m_handle, "none", 0.0, p, v, false, names, nullptr));
    EXPECT_EQ(p.get_count(), 1u);
    // The metadata alone makes this object count as points, so the call succeeds although there is
    // nothing to read.
    ASSERT_TRUE(AbcInput::load_points(*m_handle, "hollow", 0.0, p, v, false, names, nullptr));
    EXPECT_EQ(p.get_count(), 1u);
    // An object with another schema, and below it a name that is not there, are failures, unlike a
    // cloud without samples.
    EXPECT_FALSE(AbcInput::load_points(*m_handle, "cam", 0.0, p, v, false, names, nullptr));
    EXPECT_FALSE(AbcInput::load_points(*m_handle, "nothing", 0.0, p, v, false, names, nullptr));
    // Still the position read at 0.5, so none of the four calls above wrote to p.
    EXPECT_EQ(p[0], v3(1, 0, 0));
}

TEST_F(PointsTest, HeadersSamplingAndMissingObjects)
{
    struct Case {
        const char* name;
        AbcDeformationHeader::DeformationType type;
        uint32_t count;
        double end;
    };
    // Several samples make a cloud heterogeneous even when its point count stays the same, as in
    // "same". One sample or none makes it constant.
    const Case cases[] = {
        {"same", AbcDeformationHeader::DEFORMATION_TYPE_HETEROGENEOUS, 3, 2.0},
        {"one", AbcDeformationHeader::DEFORMATION_TYPE_CONSTANT, 1, 0.0},
        {"none", AbcDeformationHeader::DEFORMATION_TYPE_CONSTANT, 0, 0.0},
    };
    for (const Case& c : cases) {
        AbcDeformationHeader header;
        // The 9 shows that both times are written in every case, also for the cloud without
        // samples.
        header.m_start_time = header.m_end_time = 9;
        ASSERT_TRUE(AbcInput::get_point_deformation_header(*m_handle, c.name, header)) << c.name;
        EXPECT_EQ(header.m_type, c.type) << c.name;
        EXPECT_EQ(header.m_sample_count, c.count) << c.name;
        EXPECT_EQ(header.m_start_time, 0.0) << c.name;
        EXPECT_EQ(header.m_end_time, c.end) << c.name;
    }
    AbcDeformationHeader header;
    ASSERT_TRUE(AbcInput::get_point_deformation_header(*m_handle, "same", header));
    RUzuzTimeSampling sampling;
    // The range is widened to the samples around it: 0.5 to 1.5 needs those at 0, 1 and 2, hence a
    // count of 3 and an end of 2.
    ASSERT_TRUE(AbcInput::get_point_sampling(*m_handle, 0.5, 1.5, sampling));
    EXPECT_EQ(sampling.get_sample_count(), 3u);
    EXPECT_EQ(sampling.get_end_time(), 2.0);

    Vectors p(1, v3(8, 8, 8)), v;
    EXPECT_FALSE(AbcInput::get_point_deformation_header(*m_handle, "cam", header));
    // The failed lookup has also dropped "same", which was seated before, so the two calls below
    // have no object to work on.
    EXPECT_FALSE(m_handle->is_object_valid());
    EXPECT_FALSE(AbcInput::evaluate_point_deformation(*m_handle, 0.0, p, v, false));
    EXPECT_FALSE(AbcInput::get_point_sampling(*m_handle, 0.0, 1.0, sampling));
    // p and the sampling hold what they had before the failed calls.
    EXPECT_EQ(p[0], v3(8, 8, 8));
    EXPECT_EQ(sampling.get_sample_count(), 3u);
}

}  // namespace
