// Every test program of the library starts with the library's shared
// tables in place, as the host does at start-up.

#include <gtest/gtest.h>

#include "qd_samplers/sampling.h"

namespace {

class SamplingEnvironment : public ::testing::Environment {
public:
    void SetUp() override { Sampling::init(); }
    void TearDown() override { Sampling::destroy(); }
};

const ::testing::Environment* const s_environment = ::testing::AddGlobalTestEnvironment(new SamplingEnvironment);

}  // namespace
