// Eight render threads read one prepared container, each through its own
// thread data, including a record added after their thread data was made.

#include <thread>
#include <vector>

#include "volume_test_grids.h"

namespace {

// Fills a container with two grids and sums their values from eight threads, each using one entry
// of data that the main thread made beforehand. Records and transforms are added before the first
// thread starts, so none is added while the loops run. The threads write to separate elements of
// sums, and the checks wait for the joins.
TEST(VolumeOpenvdbThreads, EachThreadReadsThroughItsOwnAccessorsMadeOnFirstUse)
{
    VolumeOpenvdb vdb(false, false, 0);
    auto density = make_grid<openvdb::FloatGrid>(0.0f, "density");
    for (int i = 0; i < 64; ++i) density->tree().setValue(openvdb::Coord(i, i % 8, -i), float(i));
    VolumeOpenvdbGrid record = record_of(density);
    record.xform = vdb.register_transform(density);
    const unsigned first = vdb.add_grid(record);

    constexpr int THREADS = 8;
    std::vector<VolumeOpenvdbThreadData*> data;
    for (int t = 0; t < THREADS; ++t) data.push_back(vdb.create_thread_data());

    // Added while the volume is still being prepared, after the thread data.
    auto late = make_grid<openvdb::Vec3SGrid>(openvdb::Vec3s(0.0f), "vel");
    for (int i = 0; i < 64; ++i) late->tree().setValue(openvdb::Coord(i, 0, 0), openvdb::Vec3s(float(i), 0, 0));
    VolumeOpenvdbGrid late_record = record_of(late);
    late_record.xform = vdb.register_transform(late);
    const unsigned second = vdb.add_grid(late_record);

    std::vector<double> sums(THREADS, 0.0);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            VolumeOpenvdbThreadData& mine = *data[t];
            for (int round = 0; round < 50; ++round)
                for (int i = 0; i < 64; ++i) {
                    float value = 0;
                    VolumeOpenvdbGridAccessor a{&vdb.get_grid(first), mine.get_accessor(vdb, first)};
                    a.grid->get_scalar_value(a, openvdb::Coord(i, i % 8, -i), value);
                    sums[t] += value;
                    RUzuzVec3<float> velocity;
                    VolumeOpenvdbGridAccessor b{&vdb.get_grid(second), mine.get_accessor(vdb, second)};
                    b.grid->get_vector_value(b, openvdb::Coord(i, 0, 0), velocity);
                    sums[t] += velocity.x;
                }
        });
    for (std::thread& thread : threads) thread.join();
    // One round adds 0 + 1 + ... + 63 = 2016 from each grid, so 50 rounds over two grids give
    // 201600. The terms are whole numbers that a double holds exactly, so EXPECT_EQ fits here.
    for (int t = 0; t < THREADS; ++t) EXPECT_EQ(sums[t], 50.0 * 2 * (63 * 64 / 2)) << t;
    for (VolumeOpenvdbThreadData* d : data) {
        // The slot is indexed by the number add_grid returned; thread data made before the second
        // record existed must have gained a slot for it.
        EXPECT_NE(d->accessors[second], nullptr);
        vdb.destroy_thread_data(d);
    }
}

}  // namespace
