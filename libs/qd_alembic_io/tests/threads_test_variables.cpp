// A transform's scalar properties read on one thread while others ask the
// same handle for its pivot and matrix: every answer is the one-thread one.
#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "abc_props_test_support.h"
#include "qd_alembic_io/abc_headers.h"
#include "qd_alembic_io/abc_pivot_data.h"
#include "qd_math/ruzuz_matrix.h"

namespace {

using namespace abc_props_test;
using Variable = AbcInput::AbcVariable;

class VariablesThreadsTest : public AbcIoTest {};

TEST_F(VariablesThreadsTest, ScalarPropertiesBesidePivotQueriesOnOneHandle)
{
    const std::string path = temp_path("xform.abc");
    write_archive(path, [](Abc::OObject& top) {
        const uint32_t ts = add_sampling(top, 1.0, 0.0);
        G::OXform xform(top, "xf", ts);
        // Sample s puts the object at x = s, so the readers below can expect a translation equal
        // to the time they ask for: 2 at time 2.
        for (int s = 0; s < 4; ++s) {
            G::XformSample x;
            G::XformOp translate(G::kTranslateOperation, G::kTranslateHint);
            translate.setVector({double(s), 0.0, 0.0});
            x.addOp(translate);
            xform.getSchema().set(x);
        }
        // Density is s + 1 at sample s, one more than the translation there, so the two cannot be
        // mistaken for each other.
        write_scalar(xform.getProperties(), "density", Util::kFloat32POD, 1, ts, {{1}, {2}, {3}, {4}});
    });
    Handle handle = get(files_of({path}));
    AbcAnimationHeader header;
    // Asserted before any thread exists: a failure returns from the test, and destroying a
    // joinable std::thread would end the process.
    ASSERT_TRUE(AbcInput::get_animation_header(*handle, "xf", header));

    constexpr int kReaders = 4, kRounds = 200;
    // Five arrivals open it: four readers and the property thread. The main thread does not
    // arrive, so adding a thread means raising this count.
    std::barrier start(kReaders + 1);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        start.arrive_and_wait();
        for (int r = 0; r < kRounds; ++r) {
            CoreArray<Variable> variables(1);
            variables[0].name = "density";
            AbcInput::load_scalar_properties(*handle, variables, double(r % 4));
            // Round 6 reads time 2 and expects 3. The count is tested before the first value is
            // touched.
            if (!variables[0].is_found || variables[0].values.get_count() != 1 ||
                variables[0].values[0].to_double() != double(r % 4 + 1))
                wrong.fetch_add(1);
        }
    });
    for (int t = 0; t < kReaders; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int r = 0; r < kRounds; ++r) {
                // The offset t spreads the readers over the four samples: in round 5 they ask for
                // times 1, 2, 3 and 0.
                const double time = double((r + t) % 4);
                RUzuzMatrix4x4<double> matrix;
                AbcPivotData data;
                if (!AbcInput::evaluate_pivot_matrix(*handle, time, matrix) || matrix.get_translation().x != time ||
                    !AbcInput::evaluate_pivot_data(*handle, time, data))
                    wrong.fetch_add(1);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
