// Every test program of the library starts with the shared sampling tables
// (the Halton sampler among them) in place, as the host does at start-up.

#include "qd_samplers/sampling.h"

#include <gtest/gtest.h>

namespace {

class HaltonEnvironment : public ::testing::Environment {
public:
    void SetUp() override { Sampling::init(); }
    void TearDown() override { Sampling::destroy(); }
};

const ::testing::Environment* const s_environment = ::testing::AddGlobalTestEnvironment(new HaltonEnvironment);

} // namespace
