// The piece protocol over a counting stage: objects over one source with
// equal shaping attributes share their pieces; a changed attribute gives
// new pieces to that object only; an untransformed entry is the input's
// own item; an abandoned piece is built again; the keys write values
// exactly; the pieces go when the last bundle holding them goes.
#include <gtest/gtest.h>

#include <memory>

#include "piece_fixture.h"

namespace {

typedef ModuleGeometryPack M;

TEST(GeometryPackKeys, KeysCarryTheIdTheSourceAndEachValueExactly)
{
    GeometryPackKey key(M::RESOURCE_ID_SURFACE);
    key.add("angle", 0.1).add("mode", static_cast<uint32_t>(4000000000u)).add("offset", static_cast<int32_t>(-3));
    key.add("on", true).add("tiny", 5e-324).add("text", "0");
    EXPECT_EQ(key.make("file:7:0"), "11:file:7:0;angle=0.1;mode=4000000000;offset=-3;on=true;tiny=5e-324;text=0");
    // Neighbouring doubles never share a key.
    GeometryPackKey a(M::RESOURCE_ID_SURFACE), b(M::RESOURCE_ID_SURFACE);
    a.add("angle", 0.30000000000000004);
    b.add("angle", 0.3);
    EXPECT_NE(a.make("k"), b.make("k"));
    // The prefix is the 16-bit id with its sign.
    EXPECT_EQ(GeometryPackKey(static_cast<int16_t>(-2)).make("k"), "-2:k");
}

TEST_F(GeometryPackPiecesTest, ObjectsOverOneSourceShareTheirPiecesUntilAShapingAttributeChanges)
{
    const std::unique_ptr<GeometrySceneInfo> info = scene("shared");
    ASSERT_TRUE(info);
    OfObject& a = make_over("a", *info);
    OfObject& b = make_over("b", *info);
    CountingPieceBuilder builder;
    std::unique_ptr<GeometryObjectBundle> first(builder.build(a, geometry(a)));
    std::unique_ptr<GeometryObjectBundle> second(builder.build(b, geometry(b)));
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->get_geometry_count(), 3u);
    EXPECT_EQ(builder.m_builds.load(), 3u);
    for (unsigned int i = 0; i < 3; ++i) {
        ASSERT_NE(first->get_geometries()[i], nullptr);
        EXPECT_EQ(first->get_geometries()[i], second->get_geometries()[i]) << i;
        EXPECT_NE(first->get_geometries()[i], info->get_geometries()[i]) << i;  // a piece of its own
        EXPECT_EQ(first->get_geometry_hash_key(i),
                  "11:" + info->get_geometry_hash_key(i) + ";smoothing_angle=60;smoothing_mode=0");
    }

    attr(b, "smoothing_angle").set_double(45.5);
    std::unique_ptr<GeometryObjectBundle> changed(builder.build(b, geometry(b)));
    std::unique_ptr<GeometryObjectBundle> again(builder.build(a, geometry(a)));
    EXPECT_EQ(builder.m_builds.load(), 6u);
    for (unsigned int i = 0; i < 3; ++i) {
        EXPECT_NE(changed->get_geometries()[i], first->get_geometries()[i]) << i;
        EXPECT_EQ(again->get_geometries()[i], first->get_geometries()[i]) << i;
        EXPECT_NE(std::string(changed->get_geometry_hash_key(i).get_data()).find(";smoothing_angle=45.5;"),
                  std::string::npos);
    }
}

TEST_F(GeometryPackPiecesTest, AnUntransformedEntryIsTheInputsOwnItem)
{
    const std::unique_ptr<GeometrySceneInfo> info = scene("plain");
    OfObject& object = make_over("pack", *info);
    CountingPieceBuilder builder;
    builder.m_untransformed = 1;
    std::unique_ptr<GeometryObjectBundle> out(builder.build(object, geometry(object)));
    ASSERT_TRUE(out);
    EXPECT_EQ(builder.m_builds.load(), 2u);
    EXPECT_EQ(out->get_geometries()[1], info->get_geometries()[1]);
    EXPECT_EQ(out->get_geometry_hash_key(1), info->get_geometry_hash_key(1));
    EXPECT_NE(out->get_geometries()[0], info->get_geometries()[0]);
    // Every store counted its primitives.
    unsigned int primitives = 0;
    for (const GeometryObject* geometry : out->get_geometries()) primitives += geometry->get_primitive_count();
    EXPECT_EQ(out->get_primitive_count(), primitives);
}

TEST_F(GeometryPackPiecesTest, AnAbandonedPieceIsBuiltAgainAndMissingInputsGiveNull)
{
    const std::unique_ptr<GeometrySceneInfo> info = scene("abandoned");
    OfObject& object = make_over("pack", *info);
    CountingPieceBuilder builder;
    GeometryPackKey key(M::RESOURCE_ID_SURFACE);
    key.add_double(object, "smoothing_angle").add_unsigned(object, "smoothing_mode");
    // A piece whose build stopped: its item holds no data.
    const CoreString abandoned = key.make(info->get_geometry_hash_key(0));
    ASSERT_NE(lite_manager().add_item(abandoned, nullptr), nullptr);
    std::unique_ptr<GeometryObjectBundle> out(builder.build(object, geometry(object)));
    ASSERT_TRUE(out);
    EXPECT_EQ(builder.m_builds.load(), 3u);
    ASSERT_NE(out->get_geometries()[0], nullptr);
    lite_manager().release_item(abandoned);  // the hold taken above

    EXPECT_EQ(builder.build(object, nullptr), nullptr);
    EXPECT_EQ(builder.m_builds.load(), 3u);
}

TEST_F(GeometryPackPiecesTest, AnEmptyEntryStaysEmptyThroughTheNextStage)
{
    const std::unique_ptr<GeometrySceneInfo> info = scene("holes");
    OfObject& object = make_over("pack", *info);
    // The middle slot of a stage holds no item, as the build loop leaves an
    // entry without a source.
    GeometryObjectBundle input(&lite_manager());
    input.init_arrays(3);
    for (const unsigned int i : {0u, 2u})
        input.set_geometry(lite_manager().get_item(info->get_geometry_hash_key(i)), i);
    EXPECT_EQ(geometry_pack_entry_data(&input, 1), nullptr);
    EXPECT_EQ(geometry_pack_entry_data(&input, 0), info->get_geometries()[0]);
    CountingPieceBuilder builder;
    std::unique_ptr<GeometryObjectBundle> out(builder.build(object, &input));
    ASSERT_TRUE(out);
    EXPECT_EQ(builder.m_builds.load(), 2u);
    EXPECT_EQ(out->get_geometry_item(1), nullptr);
    EXPECT_EQ(geometry_pack_entry_data(out.get(), 1), nullptr);
    // And again over the output with its empty entry.
    std::unique_ptr<GeometryObjectBundle> next(builder.build(object, out.get()));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->get_geometry_item(1), nullptr);
    ASSERT_NE(next->get_geometries()[2], nullptr);
    EXPECT_EQ(builder.m_builds.load(), 4u);
}

TEST_F(GeometryPackPiecesTest, PiecesGoWhenTheLastBundleHoldingThemGoes)
{
    const std::unique_ptr<GeometrySceneInfo> info = scene("released");
    OfObject& a = make_over("a", *info);
    OfObject& b = make_over("b", *info);
    CountingPieceBuilder builder;
    std::unique_ptr<GeometryObjectBundle> first(builder.build(a, geometry(a)));
    std::unique_ptr<GeometryObjectBundle> second(builder.build(b, geometry(b)));
    const CoreString key = first->get_geometry_hash_key(2);
    ResourceBundleItem* item = lite_manager().get_item(key);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->get_ref_count(), 3u);  // two bundles and this look
    lite_manager().release_item(key);
    first.reset();
    EXPECT_EQ(item->get_ref_count(), 1u);
    second.reset();
    EXPECT_EQ(lite_manager().get_item(key), nullptr);
}

} // namespace
