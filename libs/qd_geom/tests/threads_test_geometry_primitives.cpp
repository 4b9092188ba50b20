/*
 * Checks that threads racing to be the first user of the box UV layouts all end up reading one
 * array. The first part races get_array on a local counting singleton; the second races the
 * queries of a box, which go through the shared static layouts and so need those still unbuilt at
 * that point. Latches line the threads up, and each thread writes just its own result slots, which
 * are read after the joins.
 */
#include "qd_geom/geometry_box.h"
#include "qd_geom/geometry_fragment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

namespace {

// Counts how often the layouts are built.
class CountingLayouts : public GeometryBoxUvMapSingleton {
public:
    mutable std::atomic<int> m_created{0};

protected:
    GeometryBoxUvMap* create() const override
    {
        ++m_created;
        return GeometryBoxUvMapSingleton::create();
    }
};

}  // namespace

// Threads that all find the layouts missing may each build them; one array
// is installed and every thread reads that one.
TEST(GeometryBoxThreads, FirstUsersInstallOneLayoutArray)
{
    // This is also the latch count: starting fewer threads would leave them all waiting for ever.
    const unsigned int n = 8;
    {
        const CountingLayouts layouts;
        std::latch start(n);
        std::vector<const GeometryBoxUvMap*> seen(n, nullptr);
        std::vector<std::thread> threads;
        for (unsigned int i = 0; i < n; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                seen[i] = layouts.get_array();
            });
        }
        for (std::thread& t : threads) t.join();
        for (unsigned int i = 0; i < n; ++i) EXPECT_EQ(seen[i], seen[0]);
        // Several threads may build before one array is installed, so only a lower bound holds.
        EXPECT_GE(layouts.m_created.load(), 1);
        EXPECT_EQ(seen[0][1].m_name, CoreString("vertical unfold"));
    }

    // The same through the box's own queries on the shared layouts.
    EXPECT_FALSE(GeometryBox::s_uv_maps.is_built());
    const GeometryBox box(RUzuzVec3<float>(1, 1, 1));
    std::latch start(n);
    std::vector<const CoreString*> names(n, nullptr);
    std::vector<RUzuzVec3<double>> uvws(n);
    std::vector<std::thread> threads;
    for (unsigned int i = 0; i < n; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            // Odd threads ask for the name at once, even ones compute coordinates first, so two
            // different queries compete to trigger the build.
            if (i % 2) {
                names[i] = &box.get_uv_map_name(0);
            } else {
                GeometryFragment fragment;
                fragment.set_primitive_id(5);
                fragment.set_uvw(0.5, 0.5, 0.0);
                RUzuzVec3<double> du, dv;
                box.compute_fragment_uvw(CtxEval(), fragment, 0, uvws[i], du, dv);
                names[i] = &box.get_uv_map_name(0);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (unsigned int i = 0; i < n; ++i) {
        // Compares addresses, not text, so a name from a second array would fail.
        EXPECT_EQ(names[i], names[0]);
        if (i % 2 == 0) {
            EXPECT_TRUE(uvws[i] == RUzuzVec3<double>(0.375, 0.5, 0.0));
        }
    }
    EXPECT_EQ(*names[0], CoreString("horizontal unfold"));
}
