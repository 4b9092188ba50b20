// Bundles loaded and refreshed on worker threads: the result does not depend
// on the thread count, two loads of one archive may share the resources at
// once, and the archive handle's lock is given back on every path.
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "abc_bundle_test_support.h"
#include "qd_alembic_io/abc_input_archive_manager.h"
#include "qd_alembic_scene/private/abc_bundle_load_data.h"
#include "qd_geom/geometry_object.h"
#include "qd_geom/geometry_point_cloud.h"
#include "qd_system/sys_thread_manager.h"
#include "qd_system/sys_thread_task.h"

namespace {

using namespace abc_scene_test;

// Runs each piece of work as a task of a pool of that many threads and
// waits for all of them.
void run_on(const unsigned int& threads, const std::vector<std::function<void()>>& works)
{
    SysThreadManager pool(threads);
    struct Task : SysThreadTask {
        const std::function<void()>* work = nullptr;
        void run(const unsigned int&) override { (*work)(); }
    };
    std::vector<Task> tasks(works.size());
    SysThreadTaskManager manager(&pool);
    for (size_t i = 0; i < works.size(); ++i) {
        tasks[i].work = &works[i];
        manager.add_task(tasks[i], false, true);
    }
    manager.wait_until_completed();
}

// What the bundle keeps of each item's object is what its object gives.
void expect_kept_objects(const GeometryAlembicBundle& bundle)
{
    for (unsigned int i = 0; i < bundle.get_items_count(); ++i) {
        SCOPED_TRACE(i);
        const Abc::IObject* object = bundle.get_item_pointer(i);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(bundle.is_item_transform(i), G::IXform::matches(object->getMetaData()));
        EXPECT_EQ(bundle.get_item_parent_key(i), object->getParent().getState().get());
    }
}

// Everything a load puts into a bundle, compared field by field; with
// left_out, geometries the representation mode leaves out (no item) are
// left out of both.
void expect_same(const GeometryAlembicBundle& a, const GeometryAlembicBundle& b, const bool& left_out = false)
{
    expect_kept_objects(a);
    expect_kept_objects(b);
    ASSERT_EQ(a.get_items_count(), b.get_items_count());
    ASSERT_EQ(a.get_geometry_count(), b.get_geometry_count());
    EXPECT_EQ(a.get_primitive_count(), b.get_primitive_count());
    EXPECT_EQ(a.get_animation_mode(), b.get_animation_mode());
    EXPECT_EQ(a.get_kinematic_animation().range, b.get_kinematic_animation().range);
    EXPECT_EQ(a.get_deformation_animation().range, b.get_deformation_animation().range);
    EXPECT_EQ(a.get_visibility_animation().range, b.get_visibility_animation().range);
    for (unsigned int i = 0; i < a.get_items_count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.get_item_name(i), b.get_item_name(i));
        EXPECT_EQ(a.get_kinematic_path(i), b.get_kinematic_path(i));
        EXPECT_EQ(a.get_geometry_indices()[i], b.get_geometry_indices()[i]);
        EXPECT_EQ(a.get_matrices()[i], b.get_matrices()[i]);
        EXPECT_EQ(std::memcmp(&a.get_inv_matrices()[i], &b.get_inv_matrices()[i], sizeof(a.get_inv_matrices()[i])), 0);
        EXPECT_EQ(a.get_visibilities()[i], b.get_visibilities()[i]);
        EXPECT_EQ(a.get_item_pointer(i)->getFullName(), b.get_item_pointer(i)->getFullName());
    }
    for (unsigned int g = 0; g < a.get_geometry_count(); ++g) {
        SCOPED_TRACE(g);
        if (left_out && !a.get_geometries()[g]) {
            EXPECT_EQ(b.get_geometries()[g], nullptr);
            continue;
        }
        EXPECT_EQ(a.get_geometry_hash_key(g), b.get_geometry_hash_key(g));
        EXPECT_EQ(a.get_geometry_name(g), b.get_geometry_name(g));
        EXPECT_EQ(a.get_geometry_anim_type(g), b.get_geometry_anim_type(g));
        EXPECT_EQ(a.is_geometry_subdiv(g), b.is_geometry_subdiv(g));
        const GeometryObject* ga = a.get_geometries()[g];
        const GeometryObject* gb = b.get_geometries()[g];
        ASSERT_TRUE(ga && gb);
        EXPECT_EQ(ga->get_primitive_count(), gb->get_primitive_count());
        // The digest of the built mesh's positions, velocities, indices,
        // counts and groups: the meshes bit for bit.
        EXPECT_TRUE(ga->get_hash_key() == gb->get_hash_key());
        CoreArray<RUzuzVec3<float>> pa, pb, va, vb;
        ga->get_point_cloud()->get_positions(pa);
        gb->get_point_cloud()->get_positions(pb);
        ASSERT_EQ(pa.get_count(), pb.get_count());
        EXPECT_EQ(std::memcmp(pa.get_data(), pb.get_data(), sizeof(pa[0]) * pa.get_count()), 0);
        ga->get_point_cloud()->get_velocities(va);
        gb->get_point_cloud()->get_velocities(vb);
        ASSERT_EQ(va.get_count(), vb.get_count());
        if (va.get_count()) {
            EXPECT_EQ(std::memcmp(va.get_data(), vb.get_data(), sizeof(va[0]) * va.get_count()), 0);
        }
    }
}

class BundleThreadsTest : public AbcBundleTest {
protected:
    // 120 deforming quads and 30 curves under moving transforms, each
    // written twice (instances of one geometry), some hidden.
    BundleThreadsTest()
    {
        write_archive(path("crowd.abc"), [](Abc::OObject& top) {
            const uint32_t frames = uniform(top, 1.0, 1.0);
            for (int g = 0; g < 30; ++g) {
                G::OXform group(top, "g" + std::to_string(g), frames);
                group.getSchema().set(translation(g, 0, 0));
                group.getSchema().set(translation(g, 1, 0));
                const int8_t hidden = 0;
                if (g % 7 == 0) G::CreateVisibilityProperty(group, frames).set(&hidden);
                for (int m = 0; m < 8; ++m) {
                    const float z = float(g * 4 + m % 4);
                    write_quad(group, "q" + std::to_string(m), {square(z), square(z + 0.5f)}, frames);
                }
                G::OCurves curves(group, "c", frames);
                const std::vector<G::V3f> points = {{0, 0, float(g)}, {0, 1, float(g)}};
                const std::vector<int32_t> vertices = {2};
                curves.getSchema().set(G::OCurvesSchema::Sample(points, vertices, G::kLinear, G::kNonPeriodic));
            }
        });
    }
    void load_into(ResourceBundleManager& pool, GeometryAlembicBundle& bundle)
    {
        unsigned int max_variance = 0;
        AbcSceneBundleIO::load_geometry_pack(pool, object, &bundle, 1.5, 1.5, 1.5,
                                             AbcSceneBundleIO::DEFORMATION_MODE_VELOCITIES,
                                             AbcSceneBundleIO::REPRESENTATION_MODE_STATIC, 1, max_variance, nullptr);
    }
};

TEST_F(BundleThreadsTest, OneAndSixteenThreadsGiveTheSameBundles)
{
    ResourceBundleManager serial_pool;
    GeometryAlembicBundle serial(&serial_pool, files("crowd.abc"));
    run_on(1, {[&] { load_into(serial_pool, serial); }});
    ASSERT_EQ(serial.get_items_count(), 270u);
    ASSERT_EQ(serial.get_geometry_count(), 150u);
    EXPECT_FALSE(serial.get_visibilities()[0]);

    ResourceBundleManager parallel_pool;
    GeometryAlembicBundle parallel(&parallel_pool, files("crowd.abc"));
    run_on(16, {[&] { load_into(parallel_pool, parallel); }});
    expect_same(serial, parallel);

    // Two bundles of one archive loading at once share one pool.
    ResourceBundleManager shared_pool;
    GeometryAlembicBundle first(&shared_pool, files("crowd.abc")), second(&shared_pool, files("crowd.abc"));
    run_on(16, {[&] { load_into(shared_pool, first); }, [&] { load_into(shared_pool, second); }});
    expect_same(serial, first);
    expect_same(serial, second);
    for (unsigned int g = 0; g < first.get_geometry_count(); ++g)
        EXPECT_EQ(first.get_geometries()[g], second.get_geometries()[g]) << g;
}

// Parents of more children than one task reads (the top and the source
// transform): their runs go to tasks of their own, and names met again
// across the runs (instances, ':' made '_') still come out as one thread
// gives them.
TEST_F(BundleThreadsTest, AWideArchiveSplitIntoTasksGivesTheSameBundleOnOneAndSixteenThreads)
{
    write_archive(path("wide.abc"), [](Abc::OObject& top) {
        const uint32_t frames = uniform(top, 1.0, 1.0);
        G::OXform source(top, "src", frames);
        source.getSchema().set(translation(0, 0, 0));
        source.getSchema().set(translation(0, 0, 2));
        for (int q = 0; q < 150; ++q) {
            const std::string name = q % 10 == 0 ? "q:" + std::to_string(q / 10) : "q_" + std::to_string(q);
            write_quad(source, name, {square(float(q)), square(float(q) + 0.25f)}, frames);
        }
        for (int p = 0; p < 70; ++p) {
            G::OXform place(top, "p" + std::to_string(p));
            place.getSchema().set(translation(0, 0.5 * p, 0));
            place.addChildInstance(source, "src");
            write_quad(place, "q_" + std::to_string(p), {square(-float(p))});
        }
    });
    ResourceBundleManager serial_pool, parallel_pool;
    GeometryAlembicBundle serial(&serial_pool, files("wide.abc")), parallel(&parallel_pool, files("wide.abc"));
    run_on(1, {[&] { load_into(serial_pool, serial); }});
    run_on(16, {[&] { load_into(parallel_pool, parallel); }});
    ASSERT_EQ(serial.get_items_count(), 150u * 71u + 70u);
    ASSERT_EQ(serial.get_geometry_count(), 150u + 70u);
    expect_same(serial, parallel);
    // Unique names in the walk's order: "q:1" made "q_1" meets the name
    // taken before it, and the instances' quads take the next free ones.
    const struct {
        unsigned int item;
        const char* name;
        const char* path;
    } expected[] = {{0, "/src/q:0", "/q_0"},          {1, "/src/q_1", "/q_0/q_1"},
                    {10, "/src/q:1", "/q_0/q_10"},    {150, "/p0/src/q:0", "/p0/q_150"},
                    {151, "/p0/src/q_1", "/p0/q_150/q_151"}, {160, "/p0/src/q:1", "/p0/q_150/q_160"}};
    for (const auto& e : expected) {
        EXPECT_EQ(serial.get_item_name(e.item), CoreString(e.name)) << e.item;
        EXPECT_EQ(serial.get_kinematic_path(e.item), CoreString(e.path)) << e.item;
    }
}

// Many placements of one source walked side by side: the tasks meet each
// source geometry at about the same time, and the one keying it is not
// the one that met it first in the walk's order. Every kind (static,
// deforming and changing meshes, subdivision meshes, curves) keeps the
// kind and variance one thread gives it.
TEST_F(BundleThreadsTest, PlacementsWalkedSideBySideShareEachSourceGeometryAsOneThreadDoes)
{
    write_archive(path("placed.abc"), [](Abc::OObject& top) {
        const uint32_t frames = uniform(top, 1.0, 1.0);
        G::OXform source(top, "src");
        const std::vector<int32_t> quad = {0, 1, 2, 3}, triangle = {0, 1, 2}, four = {4}, three = {3};
        for (int g = 0; g < 100; ++g) {
            const std::string name = "g" + std::to_string(g);
            const float z = float(g);
            switch (g % 5) {
            case 0: write_quad(source, name, {square(z)}); break;
            case 1: write_quad(source, name, {square(z), square(z + 0.5f)}, frames); break;
            case 2: {
                G::OPolyMesh mesh(source, name, frames);
                mesh.getSchema().set(G::OPolyMeshSchema::Sample(square(z), quad, four));
                mesh.getSchema().set(G::OPolyMeshSchema::Sample(square(z), triangle, three));
                break;
            }
            case 3: {
                G::OSubD subd(source, name, frames);
                subd.getSchema().set(G::OSubDSchema::Sample(square(z), quad, four));
                break;
            }
            default: {
                G::OCurves curves(source, name, frames);
                const std::vector<G::V3f> points = {{0, 0, z}, {0, 1, z}};
                const std::vector<int32_t> vertices = {2};
                curves.getSchema().set(G::OCurvesSchema::Sample(points, vertices, G::kLinear, G::kNonPeriodic));
            }
            }
        }
        for (int p = 0; p < 40; ++p) {
            G::OXform place(top, "p" + std::to_string(p));
            place.getSchema().set(translation(0, p, 0));
            place.addChildInstance(source, "src");
        }
    });
    ResourceBundleManager serial_pool;
    GeometryAlembicBundle serial(&serial_pool, files("placed.abc"));
    run_on(1, {[&] { load_into(serial_pool, serial); }});
    ASSERT_EQ(serial.get_items_count(), 100u * 41u);
    ASSERT_EQ(serial.get_geometry_count(), 100u);
    // The changing meshes are left out of a static load.
    unsigned int loaded = 0;
    for (unsigned int g = 0; g < 100; ++g) loaded += serial.get_geometries()[g] != nullptr;
    EXPECT_EQ(loaded, 80u);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        ResourceBundleManager pool;
        GeometryAlembicBundle parallel(&pool, files("placed.abc"));
        run_on(16, {[&] { load_into(pool, parallel); }});
        expect_same(serial, parallel, true);
    }
}

// A source of many meshes placed a few times: every source is keyed by its
// own name once and its instances find it among the others (far more
// sources than the walk's table starts with room for), on one thread and
// on sixteen.
TEST_F(BundleThreadsTest, ManySourcesPlacedAFewTimesGiveTheSameBundleOnOneAndSixteenThreads)
{
    constexpr unsigned int meshes = 1200, placements = 3;
    write_archive(path("many.abc"), [](Abc::OObject& top) {
        G::OXform source(top, "src");
        for (unsigned int m = 0; m < meshes; ++m) write_quad(source, "m" + std::to_string(m), {square(float(m))});
        for (unsigned int p = 0; p < placements; ++p) {
            G::OXform place(top, "p" + std::to_string(p));
            place.getSchema().set(translation(0, double(p + 1), 0));
            place.addChildInstance(source, "src");
        }
    });
    ResourceBundleManager serial_pool;
    GeometryAlembicBundle serial(&serial_pool, files("many.abc"));
    run_on(1, {[&] { load_into(serial_pool, serial); }});
    ASSERT_EQ(serial.get_items_count(), meshes * (placements + 1));
    ASSERT_EQ(serial.get_geometry_count(), meshes);
    // Each placed mesh takes its source's geometry.
    for (unsigned int i = 0; i < serial.get_items_count(); ++i)
        EXPECT_EQ(serial.get_geometry_indices()[i], serial.get_geometry_indices()[i % meshes]) << i;
    ResourceBundleManager parallel_pool;
    GeometryAlembicBundle parallel(&parallel_pool, files("many.abc"));
    run_on(16, {[&] { load_into(parallel_pool, parallel); }});
    expect_same(serial, parallel);
}

// Placements walked side by side whose source meshes have no positions (no
// key) beside keyed ones: a placement that met such a mesh while another
// task keyed it reads it again after the tasks and drops its item. Its name
// (long, on the heap) is still read by the pass in the walk's order; the
// names after it come out as one thread gives them.
TEST_F(BundleThreadsTest, PlacementsSharingUnkeyedSourceMeshesNameThemAsOneThreadDoes)
{
    write_archive(path("unkeyed.abc"), [](Abc::OObject& top) {
        G::OXform source(top, "src");
        for (int g = 0; g < 60; ++g) {
            const std::string name = "a_mesh_without_any_positions_" + std::to_string(g);
            if (g % 3 == 0) write_quad(source, name, {square(float(g))});
            else {
                const G::OPolyMesh unkeyed(source, name);
            }
        }
        for (int p = 0; p < 40; ++p) {
            G::OXform place(top, "p" + std::to_string(p));
            place.addChildInstance(source, "src");
        }
    });
    ResourceBundleManager serial_pool;
    GeometryAlembicBundle serial(&serial_pool, files("unkeyed.abc"));
    run_on(1, {[&] { load_into(serial_pool, serial); }});
    ASSERT_EQ(serial.get_geometry_count(), 20u);
    ASSERT_EQ(serial.get_items_count(), 20u * 41u);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        ResourceBundleManager pool;
        GeometryAlembicBundle parallel(&pool, files("unkeyed.abc"));
        run_on(16, {[&] { load_into(pool, parallel); }});
        expect_same(serial, parallel);
    }
}

TEST_F(BundleThreadsTest, ParallelMatricesEqualSerialOnesBitForBit)
{
    // 100 transforms of 10 quads each, instanced 100 times: 10^5 items.
    write_archive(path("many.abc"), [](Abc::OObject& top) {
        const uint32_t frames = uniform(top, 1.0, 1.0);
        G::OXform source(top, "source");
        for (int x = 0; x < 100; ++x) {
            G::OXform mover(source, "x" + std::to_string(x), frames);
            mover.getSchema().set(translation(0.1 * x, 0, 0));
            mover.getSchema().set(translation(0.1 * x, 1.0 / 3.0, 0.7 * x));
            for (int q = 0; q < 10; ++q) write_quad(mover, "q" + std::to_string(q), {square(float(q))});
        }
        for (int i = 0; i < 99; ++i) {
            G::OXform place(top, "i" + std::to_string(i));
            place.getSchema().set(translation(0, 0.01 * i, 0));
            place.addChildInstance(source, "source");
        }
    });
    GeometryAlembicBundle bundle(&manager, files("many.abc"));
    load(bundle);
    ASSERT_EQ(bundle.get_items_count(), 100000u);
    const unsigned int n = bundle.get_items_count();
    std::vector<RUzuzMatrix4x4<double>> serial(n), parallel(n);
    run_on(1, {[&] { AbcSceneBundleIO::get_geometry_pack_matrices(&bundle, 1.25, serial.data(), nullptr); }});
    run_on(16, {[&] { AbcSceneBundleIO::get_geometry_pack_matrices(&bundle, 1.25, parallel.data(), nullptr); }});
    unsigned int differing = 0;
    for (unsigned int i = 0; i < n; ++i) differing += std::memcmp(&serial[i], &parallel[i], sizeof(serial[i])) != 0;
    EXPECT_EQ(differing, 0u);
    EXPECT_NE(serial[n - 1], serial[0]);
    // The refresh stores the same matrices.
    run_on(16, {[&] { AbcSceneBundleIO::update_geometry_pack_matrices(&bundle, &bundle, 1.25, nullptr); }});
    differing = 0;
    for (unsigned int i = 0; i < n; ++i)
        differing += std::memcmp(&serial[i], &bundle.get_matrices()[i], sizeof(serial[i])) != 0;
    EXPECT_EQ(differing, 0u);
    // A load at that time places every item through each object's own
    // transforms; the refresh reads each source's once: the same bits.
    GeometryAlembicBundle loaded(&manager, files("many.abc"));
    load(loaded, 1, 0, 0, 1.0, 1.25);
    ASSERT_EQ(loaded.get_items_count(), n);
    differing = 0;
    for (unsigned int i = 0; i < n; ++i)
        differing += std::memcmp(&serial[i], &loaded.get_matrices()[i], sizeof(serial[i])) != 0;
    EXPECT_EQ(differing, 0u);
}

TEST_F(BundleThreadsTest, TheArchiveLockIsGivenBackAfterALoadAndAfterAnException)
{
    AbcInputArchiveManager::get()->set_report_archives_as_locked_format(true);
    GeometryAlembicBundle bundle(&manager, files("crowd.abc"));
    load(bundle);
    EXPECT_EQ(bundle.get_items_count(), 270u);
    AbcBundleArchive other(AbcInput::get_archive(files("crowd.abc")));
    ASSERT_TRUE(other->is_archive_valid());
    auto taken_elsewhere = [&] {
        bool taken = false;
        std::thread([&] {
            other->lock();
            taken = true;
            other->unlock();
        }).join();
        return taken;
    };
    EXPECT_TRUE(taken_elsewhere());
    try {
        AbcBundleHandleLock lock(*bundle.get_file_handle());
        throw std::runtime_error("archive");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(taken_elsewhere());
    AbcInputArchiveManager::get()->set_report_archives_as_locked_format(false);
}

} // namespace
