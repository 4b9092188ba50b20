/*
 * Checks how GeometryObjectBundle and GeometrySceneInfo hold reference-counted items of a
 * ResourceBundleManager, and what they compute from them. Tests add BundledGeometry items by key,
 * hand them to a holder's slots and read counts, offsets, boxes or names back. A holder takes over
 * the reference that came with the item, so the counts after a copy, assignment or destruction
 * show whether references balance. Scene info is set up in order: init, geometries, merge flag,
 * items, then build_shading_groups before offsets, owners or names are read.
 */
#include "qd_geom/geometry_object_bundle.h"
#include "qd_geom/geometry_scene_info.h"

#include "test_geometry_bundles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>

namespace {

typedef RUzuzMatrix4x4<double> M4;
typedef RUzuzBbox3<double> Box;
typedef RUzuzVec3<double> V3;

M4 translation(double x, double y, double z)
{
    M4 m;
    m.m[0][3] = x;
    m.m[1][3] = y;
    m.m[2][3] = z;
    return m;
}

// The returned item carries one reference. set_geometry takes it over when it accepts the slot, so
// the caller must not release it as well.
ResourceBundleItem* add(ResourceBundleManager& manager, const char* key, ResourceData* data)
{
    return manager.add_item(CoreString(key), data);
}

TEST(GeometryObjectBundle, CountsWhatItsGeometriesHold)
{
    ResourceBundleManager manager;
    GeometryObjectBundle bundle(&manager);
    EXPECT_FALSE(bundle.is_kindof(GeometryObject::class_info()));
    bundle.init_arrays(3);
    // Primitive counts add up, 10 + 0 + 5 = 15, while the UV-map count is the largest of 2, 3 and
    // 1, not their sum of 6.
    ResourceBundleItem* a = add(manager, "a", new BundledGeometry(10, 2, 0));
    ResourceBundleItem* b = add(manager, "b", new BundledGeometry(0, 3, 0));
    ResourceBundleItem* c = add(manager, "c", new BundledGeometry(5, 1, 0));
    bundle.set_geometry(a, 0);
    bundle.set_geometry(b, 1);
    // get_item takes a second reference on c. The refused set_geometry does not take it over, so
    // it is given back by hand; otherwise c would outlive the bundle's hold on it.
    ResourceBundleItem* extra = manager.get_item(CoreString("c"));
    bundle.set_geometry(extra, 3);  // beyond the slots: nothing, not even the counts
    manager.release_item(CoreString("c"));
    bundle.set_geometry(c, 2);
    EXPECT_EQ(bundle.get_geometry_count(), 3u);
    EXPECT_EQ(bundle.get_primitive_count(), 15u);
    EXPECT_EQ(bundle.get_uv_map_count(), 3u);
    EXPECT_EQ(bundle.get_geometry_hash_key(1), CoreString("b"));
    EXPECT_EQ(bundle.get_geometry_item(1), b);
    EXPECT_EQ(bundle.get_geometry_item(3), nullptr);
    EXPECT_EQ(bundle.get_memory_size(), sizeof(GeometryObjectBundle) + 2 * (12 + 24));
    // clear empties the slots and zeroes the totals but keeps the three slots, so slot 0 can be
    // filled again below without init_arrays.
    bundle.clear();
    EXPECT_EQ(bundle.get_geometry_count(), 3u);
    EXPECT_EQ(bundle.get_primitive_count(), 0u);
    EXPECT_EQ(bundle.get_uv_map_count(), 0u);
    for (GeometryObject* g : bundle.get_geometries()) EXPECT_EQ(g, nullptr);
    for (unsigned int i = 0; i < 3; ++i) EXPECT_EQ(bundle.get_geometry_item(i), nullptr) << i;  // empty slots
    EXPECT_EQ(manager.get_item(CoreString("a")), nullptr);  // released with the bundle's reference

    // Data that is no geometry: the item is held, the counts do not move.
    ResourceBundleItem* other = add(manager, "other", new GeometryObjectBundle(nullptr));
    bundle.set_geometry(other, 0);
    EXPECT_EQ(bundle.get_geometry_hash_key(0), CoreString("other"));
    EXPECT_EQ(bundle.get_geometries()[0], nullptr);
    EXPECT_EQ(bundle.get_primitive_count(), 0u);
}

TEST(GeometryObjectBundle, EveryHolderReleasesItsItemsOnce)
{
    auto manager = std::make_unique<ResourceBundleManager>();
    ResourceBundleItem* a = add(*manager, "a", new BundledGeometry(1, 1, 0));
    ResourceBundleItem* b = add(*manager, "b", new BundledGeometry(2, 1, 0));
    {
        GeometryObjectBundle source(manager.get());
        source.init_arrays(2);
        source.set_geometry(a, 0);
        source.set_geometry(b, 1);
        {
            GeometryObjectBundle copy(source);
            EXPECT_EQ(a->get_ref_count(), 2u);
            EXPECT_EQ(copy.get_primitive_count(), 3u);
            GeometryObjectBundle filled(manager.get());
            filled.init_arrays(1);
            filled.set_geometry(manager->get_item(CoreString("b")), 0);
            EXPECT_EQ(b->get_ref_count(), 3u);
            // b drops from 3 to 2 as filled lets go, then returns to 3 with the reference taken
            // for source's second slot. Without the release it would read 4.
            filled = source;  // gives back its own reference first
            EXPECT_EQ(b->get_ref_count(), 3u);
            filled.copy_from(source);
            EXPECT_EQ(b->get_ref_count(), 3u);
        }
        EXPECT_EQ(a->get_ref_count(), 1u);
        EXPECT_EQ(b->get_ref_count(), 1u);
    }
    EXPECT_EQ(manager->get_item(CoreString("a")), nullptr);

    // A bundle outliving its manager forgets its items; a bundle without a
    // manager copies empty slots.
    GeometryObjectBundle late(manager.get());
    late.init_arrays(1);
    late.set_geometry(add(*manager, "c", new BundledGeometry(4, 1, 0)), 0);
    manager.reset();
    // The manager is gone by now, so releasing the item through it would touch freed memory; the
    // slot is just emptied.
    late.clear();
    EXPECT_EQ(late.get_geometries()[0], nullptr);
    GeometryObjectBundle unmanaged(nullptr);
    unmanaged.init_arrays(2);
    GeometryObjectBundle copy(unmanaged);
    EXPECT_EQ(copy.get_geometry_count(), 2u);
}

class SceneInfoTest : public ::testing::Test {
protected:
    // Geometry 0 has 2 groups, geometry 1 has 3, geometry 2 (slot 2) none.
    // The first fill adds the items g0, g1, g2; later ones h0, h1, h2.
    void fill(GeometrySceneInfo& info, unsigned int items, bool merged)
    {
        const char* keys[2][3] = {{"g0", "g1", "g2"}, {"h0", "h1", "h2"}};
        // Reference counts are checked per key, so a test that fills two infos needs separate
        // items: the g keys first, the h keys from then on.
        const char* const* k = keys[m_fills++ ? 1 : 0];
        info.init(3, items, 7, 1);
        info.set_geometry(add(m_manager, k[0], new BundledGeometry(4, 1, 2)), CoreString("geo0"), 1, true, 0);
        info.set_geometry(add(m_manager, k[1], new BundledGeometry(6, 1, 3)), CoreString("geo1"), 2, false, 1);
        info.set_geometry(add(m_manager, k[2], new BundledGeometry(1, 1, 0)), CoreString("geo2"), 0, false, 2);
        info.set_merge_shading_groups(merged);
    }
    ResourceBundleManager m_manager;
    int m_fills = 0;
};

TEST_F(SceneInfoTest, MergedGroupsBelongToGeometriesWithWorldBoxes)
{
    GeometrySceneInfo info(&m_manager);
    fill(info, 3, true);
    info.set_item(0, 0, translation(10, 0, 0), CoreString("i0"), CoreString("/a/i0"), true);
    info.set_item(1, 1, translation(0, 5, 0), CoreString("i1"), CoreString("/a/i1"), false);
    info.set_item(2, 0, translation(-10, 0, 0), CoreString("i2"), CoreString("/b/i2"), true);
    info.build_shading_groups();

    // Offsets are running sums of the group counts 2, 3 and 0: geometry 1 starts at 2, and
    // geometry 2, which has no groups, at the total of 5. Group 3 is thus local group 3 - 2 = 1 of
    // geometry 1, whose box spans x 1 to 2 before item 1 moves it by 5 along y.
    const unsigned int offsets[3] = {0, 2, 5};
    const unsigned int owners[5] = {0, 0, 1, 1, 1};
    ASSERT_EQ(info.get_shading_group_offsets().get_count(), 3u);
    for (unsigned int k = 0; k < 3; ++k) EXPECT_EQ(info.get_shading_group_offsets()[k], offsets[k]);
    ASSERT_EQ(info.get_shading_group_items().get_count(), 5u);
    for (unsigned int k = 0; k < 5; ++k) EXPECT_EQ(info.get_shading_group_items()[k], owners[k]);
    EXPECT_EQ(info.get_shading_group_offset(2), 0u);  // the item's geometry's offset

    // Group 3 is the second group of geometry 1, placed by item 1.
    EXPECT_EQ(info.get_shading_group_bbox(3), Box(V3(1, 5, 0), V3(2, 6, 1)));
    // Geometry 0 is placed twice: its first group's box covers both copies.
    EXPECT_EQ(info.get_shading_group_bbox(0), Box(V3(-10, 0, 0), V3(11, 1, 1)));

    // Names are appended, so an entry already in the vector survives. Several items may place one
    // merged group, so even in item-name mode the prefix is the geometry's name, not an item's.
    CoreVector<CoreString> names;
    names.add(CoreString("kept"));
    info.build_shading_group_names(names, GeometrySceneInfo::SHADING_GROUP_MODE_ITEM_NAME);
    const char* expected[] = {"kept", "geo0/g0", "geo0/g1", "geo1/g0", "geo1/g1", "geo1/g2"};
    ASSERT_EQ(names.get_count(), 6u);
    for (unsigned int k = 0; k < 6; ++k) EXPECT_EQ(names[k], CoreString(expected[k]));

    // Each geometry once, and once more per item placing it.
    EXPECT_EQ(info.get_primitive_count(), (4u + 6u + 1u) + (4u + 6u + 4u));
    EXPECT_EQ(info.get_visibilities().get_count(), 3u);
    EXPECT_FALSE(info.get_visibilities()[1]);
    EXPECT_EQ(info.get_instance_indices()[0], 2u);
    EXPECT_EQ(info.get_geometry_anim_type(1), 2);
    EXPECT_TRUE(info.is_geometry_subdiv(0));
    EXPECT_EQ(info.get_animation_mode(), 7);
    EXPECT_FALSE(info.is_kindof(GeometryObject::class_info()));
}

TEST_F(SceneInfoTest, UnmergedGroupsBelongToItemsAndBoxesAreComputedOnDemand)
{
    GeometrySceneInfo info(&m_manager);
    fill(info, 3, false);
    info.set_item(0, 0, translation(10, 0, 0), CoreString("i0"), CoreString("/a/i0"), true);
    info.set_item(1, 2, translation(0, 0, 0), CoreString("empty"), CoreString("/e"), true);
    info.set_item(2, 0, translation(-10, 0, 0), CoreString("i2"), CoreString("/b/i2"), true);
    // From outside data: a geometry or item index beyond the arrays does nothing.
    info.set_item(1, 3, translation(1, 1, 1), CoreString("bad"), CoreString("/bad"), true);
    info.set_item(3, 0, translation(1, 1, 1), CoreString("bad"), CoreString("/bad"), true);
    EXPECT_EQ(info.get_item_name(1), CoreString("empty"));
    info.build_shading_groups();

    // Groups are now laid out per item: item 0 has 0 and 1, item 1 has none, item 2 has 2 and 3.
    // Items 1 and 2 share offset 2, so an offset alone does not tell who owns a group; the owner
    // array does.
    const unsigned int offsets[3] = {0, 2, 2};  // item 1's geometry has no groups
    for (unsigned int k = 0; k < 3; ++k) EXPECT_EQ(info.get_shading_group_offsets()[k], offsets[k]);
    const unsigned int owners[4] = {0, 0, 2, 2};
    ASSERT_EQ(info.get_shading_group_items().get_count(), 4u);
    for (unsigned int k = 0; k < 4; ++k) EXPECT_EQ(info.get_shading_group_items()[k], owners[k]);
    EXPECT_EQ(info.get_shading_group_bbox(1), Box(V3(11, 0, 0), V3(12, 1, 1)));
    EXPECT_EQ(info.get_shading_group_bbox(3), Box(V3(-9, 0, 0), V3(-8, 1, 1)));
    EXPECT_EQ(info.get_shading_group_matrix(2).m[0][3], -10.0);
    EXPECT_EQ(info.get_shading_group_inverse_matrix(2).m[0][3], 10.0);

    // Moving an item moves its on-demand boxes.
    info.update_matrix(2, translation(0, 0, 3));
    info.update_matrix(9, translation(0, 0, 3));
    // No rebuild is needed after update_matrix: the box of group 2 is computed from item 2's new
    // matrix when read, so x returns to 0 to 1 and z becomes 3 to 4.
    EXPECT_EQ(info.get_shading_group_bbox(2), Box(V3(0, 0, 3), V3(1, 1, 4)));

    struct Case { GeometrySceneInfo::ShadingGroupMode mode; const char* names[4]; };
    // Item-name mode joins item and group with a slash, path mode with a greater-than sign. The
    // cast value 5 gets the path form.
    const Case cases[] = {{GeometrySceneInfo::SHADING_GROUP_MODE_ITEM_NAME, {"i0/g0", "i0/g1", "i2/g0", "i2/g1"}},
                          {GeometrySceneInfo::SHADING_GROUP_MODE_KINEMATIC_PATH,
                           {"/a/i0>g0", "/a/i0>g1", "/b/i2>g0", "/b/i2>g1"}},
                          {static_cast<GeometrySceneInfo::ShadingGroupMode>(5),
                           {"/a/i0>g0", "/a/i0>g1", "/b/i2>g0", "/b/i2>g1"}}};
    for (const Case& c : cases) {
        CoreVector<CoreString> names;
        info.build_shading_group_names(names, c.mode);
        ASSERT_EQ(names.get_count(), 4u);
        for (unsigned int k = 0; k < 4; ++k) EXPECT_EQ(names[k], CoreString(c.names[k]));
    }

    M4 out[3];
    info.get_matrices_at(0.5, out);
    EXPECT_EQ(out[0].m[0][3], 10.0);
}

M4 scaled(double x, double y, double z, double s)
{
    M4 m = translation(x, y, z);
    m.m[0][0] = m.m[1][1] = m.m[2][2] = s;
    return m;
}

// Compares bytes because == on doubles treats -0.0 and 0.0 as equal, and the next test has to see
// that difference.
bool same_bits(const M4& a, const M4& b) { return std::memcmp(&a, &b, sizeof(M4)) == 0; }

TEST_F(SceneInfoTest, EveryItemKeepsTheInverseOfItsOwnMatrix)
{
    // Runs of one placement's matrix, and the cases where the item before
    // holds another inverse or none: -0 beside 0, a singular matrix, a slot
    // refused, items set out of order, a matrix changed after it was placed.
    M4 negative_zero = scaled(0, 0, 0, 2);
    // Equal in value to the matrix of items 3 and 5 but not in bits, and the inverses differ in
    // bits too. Reusing a neighbour's inverse on an == match would give item 4 the wrong one.
    negative_zero.m[0][1] = -0.0;
    M4 singular = translation(1, 2, 3);
    singular.m[2][2] = 0.0;
    M4 zero;  // the bits of a slot never placed
    for (unsigned int i = 0; i < 16; ++i) zero.data()[i] = 0.0;
    struct Step { unsigned int index, geometry; M4 matrix; bool update; };
    // Items 0 to 2 form a run of one matrix. Item 8 names a geometry that does not exist, 11 is
    // placed before 10, and 12 is changed after placement. Item 13 then repeats the matrix 12 had
    // at first, so it must not get the inverse 12 holds now.
    const Step steps[] = {
        {0, 0, scaled(1, 2, 3, 2), false},  {1, 1, scaled(1, 2, 3, 2), false}, {2, 0, scaled(1, 2, 3, 2), false},
        {3, 1, scaled(0, 0, 0, 2), false},  {4, 0, negative_zero, false},      {5, 1, scaled(0, 0, 0, 2), false},
        {6, 0, singular, false},            {7, 1, singular, false},           {8, 9, scaled(5, 5, 5, 4), false},
        {9, 0, zero, false},                {11, 1, scaled(3, 0, 0, 8), false}, {10, 0, scaled(3, 0, 0, 8), false},
        {12, 1, scaled(7, 0, 0, 3), false}, {12, 1, scaled(6, 0, 0, 5), true}, {13, 0, scaled(7, 0, 0, 3), false},
    };
    GeometrySceneInfo info(&m_manager);
    // Fourteen items make indices 0 to 13 valid, so item 8 is refused for its geometry alone.
    fill(info, 14, false);
    for (const Step& step : steps) {
        if (step.update) info.update_matrix(step.index, step.matrix);
        else info.set_item(step.index, step.geometry, step.matrix, CoreString("i"), CoreString("/i"), true);
    }
    for (unsigned int i = 0; i < 14; ++i) {
        SCOPED_TRACE(i);
        if (i == 8) {
            EXPECT_EQ(info.get_geometry_indices()[i], 0xFFFFFFFFu);  // refused: geometry 9 does not exist
            continue;
        }
        EXPECT_TRUE(same_bits(info.get_inv_matrices()[i], info.get_matrices()[i].inverse()));
    }
    EXPECT_TRUE(same_bits(info.get_matrices()[12], scaled(6, 0, 0, 5)));
    EXPECT_FALSE(same_bits(info.get_inv_matrices()[4], info.get_inv_matrices()[5]));
    EXPECT_TRUE(same_bits(info.get_inv_matrices()[6], M4()));  // a singular matrix inverts to the identity
    EXPECT_TRUE(same_bits(info.get_inv_matrices()[9], M4()));
}

TEST_F(SceneInfoTest, ItemTextsAreCopiedOrTakenOver)
{
    GeometrySceneInfo info(&m_manager);
    fill(info, 3, false);
    const CoreString name("kept"), path("/a/kept");
    info.set_item(0, 0, M4(), name, path, true);
    CoreString taken("taken"), taken_path("/a/taken");
    info.set_item(1, 1, M4(), std::move(taken), std::move(taken_path), true);
    CoreString refused("refused"), refused_path("/a/refused");
    // Index 5 is beyond the three items. std::move is just a cast, so the strings keep their text
    // provided the index is checked before anything is moved out of them.
    info.set_item(5, 1, M4(), std::move(refused), std::move(refused_path), true);
    EXPECT_EQ(name, CoreString("kept"));
    EXPECT_EQ(info.get_item_name(0), CoreString("kept"));
    EXPECT_EQ(info.get_kinematic_path(0), CoreString("/a/kept"));
    EXPECT_EQ(info.get_item_name(1), CoreString("taken"));
    EXPECT_EQ(info.get_kinematic_path(1), CoreString("/a/taken"));
    EXPECT_EQ(info.get_item_name(2), CoreString());
    EXPECT_EQ(refused, CoreString("refused"));  // nothing taken from a refused item
}

TEST_F(SceneInfoTest, CopiesAndReinitialisationReleaseEachItemOnce)
{
    auto info = std::make_unique<GeometrySceneInfo>(&m_manager);
    fill(*info, 1, false);
    info->set_item(0, 1, translation(0, 0, 0), CoreString("i"), CoreString("/i"), true);
    // get_item raises the count to 2 and release_item returns it to 1, leaving a plain pointer
    // that watches the count without being a holder.
    ResourceBundleItem* g1 = m_manager.get_item(CoreString("g1"));
    m_manager.release_item(CoreString("g1"));
    ASSERT_EQ(g1->get_ref_count(), 1u);

    GeometrySceneInfo copy(*info);
    GeometrySceneInfo assigned(&m_manager);
    fill(assigned, 1, true);  // holds items of its own, released by the assignment
    ResourceBundleItem* h1 = m_manager.get_item(CoreString("h1"));
    m_manager.release_item(CoreString("h1"));
    ASSERT_EQ(h1->get_ref_count(), 1u);
    assigned = *info;
    // The holders of g1 are now info, copy and assigned. Resetting info leaves 2, and
    // reinitialising copy leaves the one in assigned.
    EXPECT_EQ(g1->get_ref_count(), 3u);
    // Looked up by key and not through h1, since that pointer may no longer refer to a live item
    // once its last reference is gone.
    EXPECT_EQ(m_manager.get_item(CoreString("h1")), nullptr);  // the only holder gave it back
    EXPECT_EQ(assigned.get_item_name(0), CoreString("i"));
    EXPECT_FALSE(assigned.is_merge_shading_groups());
    // Unlike the bundle's clear, this one leaves the slots filled; destruction, assignment or init
    // is what gives the items back.
    info->clear();  // keeps everything
    EXPECT_EQ(info->get_geometry_count(), 3u);
    info.reset();
    EXPECT_EQ(g1->get_ref_count(), 2u);
    copy.init(1, 0, 0, 0);  // gives back what it held
    EXPECT_EQ(g1->get_ref_count(), 1u);
    EXPECT_GE(assigned.get_memory_size(), copy.get_memory_size());
}

} // namespace
