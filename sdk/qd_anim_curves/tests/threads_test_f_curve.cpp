#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "qd_anim_curves/f_curve.h"

namespace {

// After each edit, eight threads read the curve at once: the first read
// builds the lookup table while the others wait for it or read it, and every
// thread sees the edited curve.
TEST(FCurveThreads, EightThreadsReadAJustEditedCurve)
{
    constexpr int thread_count = 8;
    FCurve curve;
    for (int i = 0; i <= 64; ++i)
        curve.set_key(i, static_cast<FCurveKey::KeyType>(i % FCurveKey::KEY_TYPE_COUNT), (i * 37) % 11);

    std::vector<double> xs;
    for (int i = 0; i <= 640; ++i) xs.push_back(-1.0 + i * 0.1037);
    for (int round = 0; round < 12; ++round) {
        // The edits of this round, on the one thread that owns the curve.
        switch (round % 4) {
        case 0: curve.set_key(round + 0.5, FCurveKey::KEY_TYPE_SMOOTH, round); break;
        case 1: curve.set_key_value(curve.get_key_id(round), -round); break;
        case 2: curve.get_first_key().set_value(round * 2.0); break;
        case 3: curve.set_virtual_key(round + 0.25, 100.0, FCurveKey::KEY_TYPE_EASE); break;
        }
        std::vector<double> expected;
        for (double x : xs) expected.push_back(curve.eval(x));

        std::latch start(thread_count);
        std::atomic<int> mismatches{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < thread_count; ++t) {
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                for (size_t i = 0; i < xs.size(); ++i) {
                    const size_t j = (i + static_cast<size_t>(t) * 79) % xs.size();
                    if (curve.lut_eval(xs[j]) != expected[j] || curve.eval(xs[j]) != expected[j]) ++mismatches;
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(mismatches.load(), 0) << "round " << round;
    }
}

} // namespace
