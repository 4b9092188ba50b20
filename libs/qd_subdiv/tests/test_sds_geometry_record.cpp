#include <vector>

#include "sds_geometry_support.h"

using namespace sds_test;

TEST(SdsGeometryRecord, DefaultsAreEmptyAndLinear)
{
    Geometry g;
    EXPECT_EQ(g.get_interpolation_mode(), Geometry::INTERPOLATION_LINEAR);
    EXPECT_EQ(g.get_base_mesh(), nullptr);
    EXPECT_EQ(g.get_bbox().min, F3(0.0f));
    EXPECT_EQ(g.get_bbox().max, F3(0.0f));
    EXPECT_FALSE(g.is_animated());
    EXPECT_FALSE(g.has_motion_vectors());
    EXPECT_FALSE(g.has_positions_sampling());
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
    EXPECT_EQ(GProbe::filled_slots(g), 0u);
    EXPECT_TRUE(g.has_positions_sampling());
    EXPECT_TRUE(g.is_animated());
    EXPECT_EQ(g.get_positions_sampling().get_sample_count(), 5u);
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
            const auto* adapter = dynamic_cast<const Geometry::PointCloudSampleLoader*>(
                g->get_point_cloud()->get_geometry().m_loader.get());
            ASSERT_NE(adapter, nullptr);
            EXPECT_NE(adapter, source->get_point_cloud()->get_geometry().m_loader.get());
        }
        assigned = assigned;
        EXPECT_EQ(GProbe::sample_slots(assigned), 4u);
        if (source_first) source.reset();
        else copy.reset();
        EXPECT_EQ(deleted, 0);
        source.reset();
        copy.reset();
        EXPECT_EQ(deleted, 0);
        assigned = Geometry();
        EXPECT_EQ(deleted, 1);
    }
}
