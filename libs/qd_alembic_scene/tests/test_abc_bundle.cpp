// The bundle itself: its default state, its item handles and their
// ownership through copies, assignment and re-initialisation, the matrix
// loader and the memory it reports.
#include <memory>

#include "abc_bundle_test_support.h"
#include "qd_geom/geometry_object.h"

namespace {

using namespace abc_scene_test;

// The archive holds two quads: /x/a below a transform that moves it by (1, 2, 3), and /b directly
// under the top without a transform. The tests rely on the walk giving /x/a as item 0 and /b as
// item 1.
class BundleTest : public AbcBundleTest {
protected:
    BundleTest()
    {
        write_archive(path("two.abc"), [](Abc::OObject& top) {
            G::OXform x(top, "x");
            x.getSchema().set(translation(1, 2, 3));
            write_quad(x, "a", {square(0)});
            write_quad(top, "b", {square(1)});
        });
    }
};

// Writes the requested time into the x translation of every item and leaves the rest of the matrix
// at its default, so its results cannot be mistaken for the archive's (1, 2, 3). The caller's
// array needs room for get_items_count() matrices.
struct FixedLoader : GeometryAlembicBundle::MatrixLoader {
    void load_matrices(const GeometryAlembicBundle& bundle, const double& time,
                       RUzuzMatrix4x4<double>* matrices) override
    {
        for (unsigned int i = 0; i < bundle.get_items_count(); ++i) {
            matrices[i] = RUzuzMatrix4x4<double>();
            matrices[i].m[0][3] = time;
        }
    }
};

TEST_F(BundleTest, ANewBundleIsNotAnimatedAndHoldsAHandleOnlyWithFiles)
{
    const GeometryAlembicBundle with(&manager, files("two.abc"));
    const GeometryAlembicBundle without(&manager, AbcFileList());
    for (const GeometryAlembicBundle* bundle : {&with, &without}) {
        EXPECT_FALSE(bundle->is_animated());
        for (const AbcBundleAnimation* a : {&bundle->get_kinematic_animation(), &bundle->get_deformation_animation(),
                                            &bundle->get_visibility_animation()}) {
            EXPECT_FALSE(a->animated);
            // The range starts inverted, with its start above its end. A range that was never met
            // can so be told from a real one, even from an instant whose two ends are equal.
            EXPECT_EQ(a->range.x, 2147483647.0);
            EXPECT_EQ(a->range.y, -2147483648.0);
        }
        EXPECT_EQ(bundle->get_items_count(), 0u);
    }
    ASSERT_TRUE(with.get_file_handle());
    EXPECT_TRUE(with.get_file_handle()->is_archive_valid());
    EXPECT_EQ(without.get_file_handle(), nullptr);
    // Loading through a bundle without files changes nothing.
    GeometryAlembicBundle empty(&manager, AbcFileList());
    // Without files there is no archive to walk, so the load also leaves the variance output
    // unwritten: it still holds 99. An archive with an empty top differs, as there the variance
    // becomes 0.
    load(empty);
    EXPECT_EQ(empty.get_items_count(), 0u);
    EXPECT_EQ(variance, 99u);
}

TEST_F(BundleTest, InitGivesEveryItemAnEmptyHandleAndSetItemPastTheCountIsIgnored)
{
    GeometryAlembicBundle bundle(&manager, files("two.abc"));
    load(bundle);
    ASSERT_EQ(bundle.get_items_count(), 2u);
    EXPECT_TRUE(bundle.get_item_pointer(0));
    EXPECT_TRUE(bundle.get_item_pointer(1));
    // Going from two loaded items to three must drop the handles of the load, so slots 0 and 1 are
    // null as well as the new slot 2.
    bundle.init(1, 3, 0, 1);
    for (unsigned int i = 0; i < 3; ++i) EXPECT_EQ(bundle.get_item_pointer(i), nullptr) << i;

    // An index at the count leaves the bundle and the caller's handle alone.
    const Abc::IArchive archive = read_archive(path("two.abc"));
    // The handle stays in a unique_ptr because the two calls below differ in who owns it
    // afterwards.
    auto object = std::make_unique<const Abc::IObject>(archive.getTop(), "b");
    const unsigned long long size = bundle.get_memory_size();
    // With three items, 3 is the first index out of range. get() leaves ownership with the test,
    // so a bundle that kept or deleted the handle here would clash with the unique_ptr, and the
    // name check below would read a dead object.
    bundle.set_item(3, 0, RUzuzMatrix4x4<double>(), "/b", "/b", object.get(), true);
    EXPECT_EQ(bundle.get_memory_size(), size);
    for (unsigned int i = 0; i < 3; ++i) EXPECT_EQ(bundle.get_item_pointer(i), nullptr) << i;
    EXPECT_EQ(object->getFullName(), "/b");
    // Index 2 is the last valid one. The call is accepted, so release() gives the handle up to the
    // bundle and the test must not delete it.
    bundle.set_item(2, 0, RUzuzMatrix4x4<double>(), "/b", "/b", object.release(), true);
    EXPECT_EQ(bundle.get_item_pointer(2)->getFullName(), "/b");
    EXPECT_EQ(bundle.get_item_name(2), "/b");
}

TEST_F(BundleTest, MemoryGrowsByOneHandlePointerPerItem)
{
    GeometryAlembicBundle bundle(&manager, AbcFileList());
    const GeometryAlembicBundle& view = bundle;
    // The base class's share is subtracted through a qualified call, since its own arrays also
    // grow with the item count. What remains is the part this bundle adds for its handles.
    auto own_part = [&] { return view.get_memory_size() - view.GeometrySceneInfo::get_memory_size(); };
    bundle.init(0, 0, 0, 0);
    const unsigned long long none = own_part();
    // The growth is measured against the bundle with no items, which cancels any fixed size. With
    // 8-byte pointers, ten items add 2 * 10 * 8 = 160 bytes.
    bundle.init(0, 10, 0, 0);
    // The handle array's storage and one pointer per item, both of 10 pointers.
    EXPECT_EQ(own_part() - none, 2 * 10 * sizeof(void*));
}

TEST_F(BundleTest, CopiesOwnTheirHandlesAndOutliveTheirSource)
{
    auto source = std::make_unique<GeometryAlembicBundle>(&manager, files("two.abc"));
    load(*source);
    ASSERT_EQ(source->get_items_count(), 2u);
    AbcBundleAnimation kinematic;
    kinematic.animated = true;
    kinematic.range = RUzuzVec2<double>(1.0, 2.0);
    source->set_kinematic_animation(kinematic);
    source->set_matrix_loader(GeometryAlembicBundle::MatrixLoaderPointer(std::make_unique<FixedLoader>().release()));

    GeometryAlembicBundle copy(*source);
    // The target of the assignment is built without files, so it has no file handle at first and
    // must gain one from the source, as the copy constructor's result does.
    GeometryAlembicBundle assigned(&manager, AbcFileList());
    assigned = *source;
    for (const GeometryAlembicBundle* b : {&copy, &assigned}) {
        ASSERT_EQ(b->get_items_count(), 2u);
        ASSERT_TRUE(b->get_file_handle());
        // File handles and item handles must be objects of their own in each copy; sharing the
        // pointers would leave them dangling or deleted twice when the source goes. The matrix
        // loader, in contrast, is one shared object.
        EXPECT_NE(b->get_file_handle(), source->get_file_handle());
        EXPECT_TRUE(b->is_animated());
        EXPECT_EQ(b->get_kinematic_animation().range.y, 2.0);
        EXPECT_EQ(b->get_matrix_loader().get(), source->get_matrix_loader().get());
        for (unsigned int i = 0; i < 2; ++i) EXPECT_NE(b->get_item_pointer(i), source->get_item_pointer(i)) << i;
        // The geometries are shared through the source's manager.
        EXPECT_EQ(b->get_manager(), &manager);
        EXPECT_EQ(b->get_geometries()[0], source->get_geometries()[0]);
    }
    const GeometryObject* shared = source->get_geometries()[0];
    ASSERT_TRUE(shared);
    // One reference each for the source, the copy and the assigned bundle. Destroying the source
    // brings the count down to two.
    EXPECT_EQ(source->get_matrix_loader().get_count(), 3u);
    // The source goes first, so all that follows works only if the copies' handles keep the
    // archive open by themselves. Asking for names and for the parent goes through that archive.
    source.reset();
    for (const GeometryAlembicBundle* b : {&copy, &assigned}) {
        EXPECT_EQ(b->get_item_pointer(0)->getFullName(), "/x/a");
        EXPECT_EQ(b->get_item_pointer(1)->getFullName(), "/b");
        EXPECT_EQ(b->get_item_pointer(0)->getParent().getName(), "x");
        EXPECT_EQ(b->get_matrix_loader().get_count(), 2u);
        // Still held by the copies' references.
        EXPECT_EQ(b->get_geometries()[0], shared);
        EXPECT_EQ(b->get_geometries()[0]->get_primitive_count(), 1u);
    }
}

TEST_F(BundleTest, SelfAssignmentKeepsTheHandles)
{
    GeometryAlembicBundle bundle(&manager, files("two.abc"));
    load(bundle);
    const Abc::IObject* first = bundle.get_item_pointer(0);
    AbcInputArchiveHandle* handle = bundle.get_file_handle();
    // Through the reference, both the operator and copy_from get the bundle itself as their
    // source. Releasing the old handles before copying would then read from deleted objects, so
    // the pointers have to stay the same, not just equal in content.
    GeometryAlembicBundle& same = bundle;
    bundle = same;
    bundle.copy_from(same);
    EXPECT_EQ(bundle.get_item_pointer(0), first);
    EXPECT_EQ(bundle.get_file_handle(), handle);
    EXPECT_EQ(bundle.get_item_pointer(0)->getFullName(), "/x/a");
}

TEST_F(BundleTest, MatricesComeFromTheLoaderWhenOneIsSet)
{
    GeometryAlembicBundle bundle(&manager, files("two.abc"));
    load(bundle);
    ASSERT_EQ(bundle.get_items_count(), 2u);
    RUzuzMatrix4x4<double> out[2];
    // Without a loader the time has no effect here: both times give the matrices stored by the
    // load, (1, 2, 3) for /x/a and no translation for /b.
    for (const double time : {0.0, 7.0}) {
        bundle.get_matrices_at(time, out);
        EXPECT_EQ(out[0].m[0][3], 1.0) << time;
        EXPECT_EQ(out[0].m[2][3], 3.0) << time;
        EXPECT_EQ(out[1].m[0][3], 0.0) << time;
    }
    bundle.set_matrix_loader(GeometryAlembicBundle::MatrixLoaderPointer(std::make_unique<FixedLoader>().release()));
    bundle.get_matrices_at(7.0, out);
    EXPECT_EQ(out[0].m[0][3], 7.0);
    // A z of 0 in place of the archive's 3 shows that the loader's matrix replaces the stored one
    // and is not combined with it.
    EXPECT_EQ(out[0].m[2][3], 0.0);
    EXPECT_EQ(out[1].m[0][3], 7.0);
}

} // namespace
