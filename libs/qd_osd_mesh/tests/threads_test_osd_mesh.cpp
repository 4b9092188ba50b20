// The stencil evaluation on the workers gives the serial result.
#include <cmath>

#include "osd_fixture.h"
#include "qd_system/sys_thread_manager.h"
#include "qd_system/sys_thread_task.h"

using namespace osd_fixture;

TEST(OsdMeshThreads, ParallelEqualsSerial)
{
    Cage cage = grid(24, 20);
    for (size_t i = 0; i < cage.positions.size(); ++i) {
        cage.positions[i].z = std::sin(0.37f * float(i));
        cage.velocities.push_back(F3(0.0f, std::cos(0.11f * float(i)), 1.0f));
    }
    Records records(cage);
    OsdMesh serial;
    records.refine(serial, 3);
    ASSERT_GT(serial.get_vertex_count(), 7000u);

    SysThreadManager manager(8);
    OsdMesh parallel;
    struct Refine : SysThreadTask {
        Records* records = nullptr;
        OsdMesh* mesh = nullptr;
        unsigned int threads = 0;
        void run(const unsigned int&) override
        {
            threads = SysThreadTaskManager(nullptr).get_thread_count();
            records->refine(*mesh, 3);
        }
    };
    Refine refine;
    refine.records = &records;
    refine.mesh = &parallel;
    SysThreadTaskManager tasks(&manager);
    tasks.add_task(refine, false, true);
    tasks.wait_until_completed();
    EXPECT_EQ(refine.threads, 8u);
    EXPECT_EQ(osd_stencil_chunks(parallel.get_vertex_count(), 8).tasks, 32u);

    ASSERT_EQ(parallel.get_vertex_count(), serial.get_vertex_count());
    EXPECT_EQ(parallel.get_hash_key(), serial.get_hash_key());
    for (unsigned int i = 0; i < serial.get_vertex_count(); ++i) {
        ASSERT_EQ(parallel.get_point_cloud()->get_position(i), serial.get_point_cloud()->get_position(i)) << i;
        ASSERT_EQ(parallel.get_point_cloud()->get_velocity(i), serial.get_point_cloud()->get_velocity(i)) << i;
    }
    EXPECT_EQ(parallel.get_bbox(), serial.get_bbox());
}
