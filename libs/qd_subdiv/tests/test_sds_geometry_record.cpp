/*
 * Checks what a geometry holds before it is built, how it takes a loader of sampled positions, and
 * what copying, resampling and rebuilding do to its arrays. Setting a sampling makes one slot per
 * time sample and puts an adapter round the caller's reference-counted loader in the point cloud.
 * Slots start empty and are filled when corners of a sample are asked for, so the tests compare
 * slot counts before and after such reads. The counters passed to shift_loader() tell when the
 * last reference to a loader is gone.
 */
#include <vector>

#include "sds_geometry_support.h"

using namespace sds_test;

TEST(SdsGeometryRecord, DefaultsAreEmptyAndLinear)
{
    Geometry g;
    EXPECT_EQ(g.get_interpolation_mode(), Geometry::INTERPOLATION_LINEAR);
    EXPECT_EQ(g.get_base_mesh(), nullptr);
    // With nothing built the box is the zero point at both ends, so callers can read it without
    // testing for an empty geometry first.
    EXPECT_EQ(g.get_bbox().min, F3(0.0f));
    EXPECT_EQ(g.get_bbox().max, F3(0.0f));
    EXPECT_FALSE(g.is_animated());
    EXPECT_FALSE(g.has_motion_vectors());
    EXPECT_FALSE(g.has_positions_sampling());
    // The cloud is dereferenced here, so even an unbuilt geometry must return one, with no points,
    // rather than null.
    EXPECT_EQ(g.get_point_cloud()->get_point_count(), 0u);
    EXPECT_EQ(g.get_motion_vectors().get_count(), 0u);
    EXPECT_EQ(g.get_patch_count(), 0u);
    EXPECT_EQ(GProbe::sample_slots(g), 0u);
    EXPECT_EQ(GProbe::area(g).x + GProbe::area(g).ratio, 0.0f);
    EXPECT_TRUE(g.get_class_info().get_name() == CoreString("SdsMeshGeometry"));
    EXPECT_EQ(g.get_class_info().get_base(), &ResourceData::class_info());
    EXPECT_GE(g.get_memory_size(), sizeof(Geometry));
}

TEST(SdsGeometryRecord, SamplingMakesOneEmptySlotPerSampleAndAnimates)
{
    Geometry g;
    g.set_positions_sampling(RUzuzTimeSampling(5, 0.0, 1.0), shift_loader({}));
    EXPECT_EQ(GProbe::sample_slots(g), 5u);
    // Installing a sampling loads nothing: all 5 slots exist but none holds corners yet.
    EXPECT_EQ(GProbe::filled_slots(g), 0u);
    EXPECT_TRUE(g.has_positions_sampling());
    EXPECT_TRUE(g.is_animated());
    EXPECT_EQ(g.get_positions_sampling().get_sample_count(), 5u);
    // A second sampling replaces the slots instead of adding to them: 2 remain, not 7.
    g.set_positions_sampling(RUzuzTimeSampling(2, 0.0, 1.0), shift_loader({}));
    EXPECT_EQ(GProbe::sample_slots(g), 2u);
}

// The plug-in's reference and the adapter's: the loader goes with the last.
TEST(SdsGeometryRecord, CallersLoaderIsDeletedOnceWithItsLastReference)
{
    int deleted = 0;
    {
        Geometry::LoaderPointer mine = shift_loader({}, &deleted);
        {
            Geometry g;
            g.set_positions_sampling(RUzuzTimeSampling(3, 0.0, 1.0), mine);
            // One reference is the local pointer, the other is held on behalf of g; leaving the
            // inner scope drops the second and brings the count back to 1.
            EXPECT_EQ(mine.get_count(), 2u);
        }
        EXPECT_EQ(deleted, 0);
        EXPECT_EQ(mine.get_count(), 1u);
    }
    EXPECT_EQ(deleted, 1);

    // Installed again, the first adapter lets its reference go.
    deleted = 0;
    {
        Geometry g;
        // The loader is passed as a temporary, so after the call the geometry holds its only
        // reference. The next call must therefore delete it at once, while g is still alive.
        g.set_positions_sampling(RUzuzTimeSampling(3, 0.0, 1.0), shift_loader({}, &deleted));
        g.set_positions_sampling(RUzuzTimeSampling(3, 0.0, 1.0), shift_loader({}));
        EXPECT_EQ(deleted, 1);
    }
    EXPECT_EQ(deleted, 1);
}

// Copies share the caller's loader through adapters of their own; either
// may go first.
TEST(SdsGeometryRecord, CopiesOfASampledGeometryShareTheLoaderAndOutliveTheSource)
{
    // Both orders of destruction are run, because a copy that leaned on the source's adapter would
    // fail only when the source goes first.
    for (const bool source_first : {true, false}) {
        SCOPED_TRACE(source_first);
        int deleted = 0;
        auto source = std::make_unique<Geometry>();
        source->set_positions_sampling(RUzuzTimeSampling(4, 0.0, 1.0), shift_loader({}, &deleted));
        auto copy = std::make_unique<Geometry>(*source);
        Geometry assigned;
        assigned = *source;
        for (const Geometry* g : {copy.get(), &assigned}) {
            EXPECT_EQ(GProbe::sample_slots(*g), 4u);
            EXPECT_EQ(GProbe::filled_slots(*g), 0u);
            // The cast proves that the cloud's loader is the adapter type; the comparison below
            // then proves that each copy made its own instead of taking over the source's pointer.
            const auto* adapter = dynamic_cast<const Geometry::PointCloudSampleLoader*>(
                g->get_point_cloud()->get_geometry().m_loader.get());
            ASSERT_NE(adapter, nullptr);
            EXPECT_NE(adapter, source->get_point_cloud()->get_geometry().m_loader.get());
        }
        // Self-assignment must not release the loader or the slots before reading them back: the 4
        // slots have to survive.
        assigned = assigned;
        EXPECT_EQ(GProbe::sample_slots(assigned), 4u);
        if (source_first) source.reset();
        else copy.reset();
        EXPECT_EQ(deleted, 0);
        // Whichever of the two is already gone, its reset does nothing. Afterwards only assigned
        // refers to the loader, so the counter must still be 0.
        source.reset();
        copy.reset();
        EXPECT_EQ(deleted, 0);
        // Assigning an empty geometry over the last holder has to drop the loader too, without
        // destroying the object itself.
        assigned = Geometry();
        EXPECT_EQ(deleted, 1);
    }
}

// A copy reads its own arrays: its controls survive the source.
TEST(SdsGeometryRecord, CopiesOfABuiltGeometryAreCompleteAndIndependent)
{
    const Cage cage = wave_grid();
    for (const bool assign : {false, true}) {
        SCOPED_TRACE(assign);
        Built b(cage, Geometry::INTERPOLATION_SMOOTH);
        int deleted = 0;
        b.g().set_positions_sampling(RUzuzTimeSampling(2, 0.0, 1.0), shift_loader(cage.positions, &deleted));
        // The expected controls are read before the copy is made, since the source no longer
        // exists when they are compared.
        std::vector<F3> rest(16), sample(16);
        b.g().get_bezier_controls(3, rest.data());
        b.g().get_bezier_controls_sample(3, 1, sample.data());
        std::unique_ptr<Geometry> copy;
        if (assign) {
            copy = std::make_unique<Geometry>();
            *copy = b.g();
        } else {
            copy = std::make_unique<Geometry>(b.g());
        }
        EXPECT_EQ(GProbe::local_topologies(*copy).get_count(), GProbe::local_topologies(b.g()).get_count());
        EXPECT_EQ(GProbe::area(*copy).z, GProbe::area(b.g()).z);
        EXPECT_GT(GProbe::area(*copy).z, 0.0f);
        // The Bezier mesh refers to the corner array by pointer, so a copy must point it at its
        // own corners; the source's address would dangle after the reset below.
        EXPECT_EQ(copy->get_bezier_mesh().get_patch_vertices(0), GProbe::corners(*copy).get_data());
        // Corners already loaded in the source are not carried over; the copy loads sample 1 again
        // through the shared loader.
        EXPECT_EQ(GProbe::filled_slots(*copy), 0u);
        b.geometry.reset();
        EXPECT_EQ(deleted, 0);
        std::vector<F3> c(16);
        copy->get_bezier_controls(3, c.data());
        EXPECT_EQ(c, rest);
        copy->get_bezier_controls_sample(3, 1, c.data());
        EXPECT_EQ(c, sample);
        F3 t[24];
        copy->get_bezier_tangents(3, t);
        copy.reset();
        EXPECT_EQ(deleted, 1);
    }
}

TEST(SdsGeometryRecord, SamplingAgainFreesTheCornerSamples)
{
    const Cage cage = wave_grid();
    Built b(cage, Geometry::INTERPOLATION_SMOOTH);
    b.g().set_positions_sampling(RUzuzTimeSampling(2, 0.0, 1.0), shift_loader(cage.positions));
    const unsigned long long before = b.g().get_memory_size();
    // This call is what loads sample 1. One of the two slots is then filled, and the memory size
    // must grow by at least one F3 per corner.
    ASSERT_NE(GProbe::corners_sample(b.g(), 1), nullptr);
    EXPECT_EQ(GProbe::filled_slots(b.g()), 1u);
    EXPECT_GE(b.g().get_memory_size(), before + sizeof(F3) * GProbe::corners(b.g()).get_count());
    b.g().set_positions_sampling(RUzuzTimeSampling(3, 0.0, 1.0), shift_loader(cage.positions));
    EXPECT_EQ(GProbe::sample_slots(b.g()), 3u);
    EXPECT_EQ(GProbe::filled_slots(b.g()), 0u);
    // Built again, the corners of the previous build are dropped too.
    ASSERT_NE(GProbe::corners_sample(b.g(), 2), nullptr);
    // The positions are the same as before, yet the loaded corners must go: a rebuild does not
    // keep samples on the strength of equal input.
    b.g().set(b.base, array_of(cage.positions), CoreArray<F3>(), Geometry::INTERPOLATION_SMOOTH, nullptr);
    EXPECT_EQ(GProbe::filled_slots(b.g()), 0u);
}

// Loaded positions of a split mesh pass through the subdivision of
// positions (linear or smooth): a moved source moves the subdivided mesh.
TEST(SdsGeometryRecord, SamplesOfANonQuadSourceAreSubdivided)
{
    const Cage cage = sds_cages::regular_grid(3, true);
    for (const auto mode : {Geometry::INTERPOLATION_SMOOTH, Geometry::INTERPOLATION_LINEAR}) {
        SCOPED_TRACE(mode);
        Built b(cage, mode);
        ASSERT_NE(Probe::subdivision(b.base), nullptr);
        const unsigned int n = b.g().get_point_cloud()->get_point_count();
        // The loader writes only the cage's points, while the split mesh has more, so returning n
        // positions requires the subdivision step.
        ASSERT_GT(n, cage.positions.size());
        b.g().set_positions_sampling(RUzuzTimeSampling(2, 0.0, 1.0), shift_loader(cage.positions));
        const CoreBasicArray<F3> moved = b.g().get_vertices_sample(1);
        ASSERT_EQ(moved.get_count(), n);
        for (unsigned int i = 0; i < n; ++i) {
            const F3 rest = b.g().get_vertices()[i];
            EXPECT_NEAR(moved[i].x, rest.x, 1e-5f) << i;
            // Subdivision weights sum to one, so moving every source point by 1 in z moves every
            // refined vertex by the same 1, in either mode. The tolerance covers rounding.
            EXPECT_NEAR(moved[i].z, rest.z + 1.0f, 1e-5f) << i;
        }
    }
}

namespace {

// A polygon mesh of the cage's quads with two stored samples: sample k
// moved by 3k along x.
class PolyShift : public GeometryPointCloud::SampleLoader {
public:
    explicit PolyShift(std::vector<F3> rest) : m_rest(std::move(rest)) {}
    // Writes as many points as the stored rest positions, so the caller's buffer must hold at
    // least that many. The sampling is ignored; the sample index alone sets the shift.
    void get_positions(const RUzuzTimeSampling&, const unsigned& sample, F3* positions) override
    {
        for (size_t i = 0; i < m_rest.size(); ++i) positions[i] = m_rest[i] + F3(3.0f * float(sample), 0.0f, 0.0f);
    }

private:
    std::vector<F3> m_rest;
};

std::unique_ptr<PolyMesh> poly_of(const Cage& cage)
{
    auto mesh = std::make_unique<PolyMesh>();
    std::vector<F3> positions = cage.positions;
    std::vector<unsigned int> indices = cage.indices, counts = cage.counts, groups(cage.counts.size(), 0);
    std::vector<CoreString> names{CoreString("default")};
    mesh->set(view(positions), CoreBasicArray<F3>(), view(indices), view(counts), view(groups), view(names),
              CoreBasicArray<GeometryUvMap>(), CoreBasicArray<GeometryNormalMap>(),
              CoreBasicArray<GeometryColorMap>(), true, nullptr);
    // The loader is added to a copy of the mesh's cloud, which is then set back on the mesh, so
    // the points built above are kept and gain two samples.
    GeometryPointCloud cloud(*mesh->get_point_cloud());
    cloud.init_sampling(RUzuzTimeSampling(2, 0.0, 1.0),
                        GeometryPointCloud::LoaderPointer(std::make_unique<PolyShift>(cage.positions).release()));
    mesh->set_point_cloud(cloud, nullptr);
    return mesh;
}

}  // namespace

TEST(SdsGeometryRecord, PolyMeshLoaderFillsOnlyASampleOfTheExpectedCount)
{
    const Cage cage = wave_grid();
    const std::unique_ptr<PolyMesh> source = poly_of(cage);
    Built b(cage, Geometry::INTERPOLATION_SMOOTH);
    // The loader is given a plain pointer to the mesh. The mesh is declared before b and so is
    // destroyed after it.
    b.g().set_positions_sampling(source->get_point_cloud()->get_sampling(),
                                 Geometry::LoaderPointer(std::make_unique<Geometry::PolyMeshSampleLoader>(source.get()).release()));
    const CoreBasicArray<F3> one = b.g().get_vertices_sample(1);
    ASSERT_EQ(one.get_count(), cage.positions.size());
    EXPECT_EQ(one[5], cage.positions[5] + F3(3.0f, 0.0f, 0.0f));
    // The sampling argument is not read.
    Geometry::PolyMeshSampleLoader loader(source.get());
    std::vector<F3> a(cage.positions.size()), c(cage.positions.size());
    loader.get_positions(RUzuzTimeSampling(), 1, a.data());
    loader.get_positions(RUzuzTimeSampling(7, -1.0, 4.0), 1, c.data());
    EXPECT_EQ(a, c);
    EXPECT_EQ(a[5], one[5]);

    // A source of another point count leaves the rest positions.
    const std::unique_ptr<PolyMesh> other = poly_of(sds_cages::regular_grid(6, false));
    Built small(cage, Geometry::INTERPOLATION_SMOOTH);
    small.g().set_positions_sampling(other->get_point_cloud()->get_sampling(),
                                     Geometry::LoaderPointer(std::make_unique<Geometry::PolyMeshSampleLoader>(other.get()).release()));
    // Sample 1 of the other mesh would be shifted by 3 in x, and its 6 x 6 grid has 49 points.
    // Getting the cage's own count and unshifted positions shows that nothing was copied from it.
    const CoreBasicArray<F3> kept = small.g().get_vertices_sample(1);
    ASSERT_EQ(kept.get_count(), cage.positions.size());
    for (unsigned int i = 0; i < kept.get_count(); ++i) EXPECT_EQ(kept[i], cage.positions[i]) << i;
}
