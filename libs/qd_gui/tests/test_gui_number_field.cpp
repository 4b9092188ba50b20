// The number field's tidy step for a value range.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qd_gui/fields/gui_number_field.h"

namespace {

TEST(GuiNumberFieldSmartIncrement, TidyStepsForRanges)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double range, divisor, step;
    } cases[] = {
        {1, 1000, 0.001},      {20, 1000, 0.02},     {3000, 1000, 1.0},  {-20, 1000, 0.02},
        {3, 1000, 0.0025},     {5, 1000, 0.005},     {7, 1000, 0.0075},  {9, 1000, 0.001},
        {1.4, 1, 1.0},         {0.03, 1, 0.025},     {0.5, 0, 0.5},      {40, 0, 1.0},
        {12345, 1e6, 0.01},    {0.07, 1, 0.075},     {1e-9, 1, 1e-9},    {1e200, 1e250, 1e-50},
        // Nothing to scale: a step of 1.
        {0, 1000, 1.0},        {0, 0, 1.0},          {inf, 1000, 1.0},   {-inf, 1, 1.0},
        {nan, 1000, 1.0},      {1, nan, 1.0},        {1e300, 1e-300, 1.0},
    };
    for (const auto& c : cases) {
        const double step = GuiNumberField::get_smart_increment(c.range, c.divisor);
        EXPECT_TRUE(std::isfinite(step)) << c.range << " / " << c.divisor;
        EXPECT_NEAR(step, c.step, c.step * 1e-9) << c.range << " / " << c.divisor;
    }
}

// Every finite range ends with a tidy mantissa.
TEST(GuiNumberFieldSmartIncrement, EveryFiniteRangeGivesATidyStep)
{
    for (int e = -300; e <= 300; e += 7) {
        for (const double mantissa : {1.0, 1.7, 2.4, 3.9, 6.3, 8.8, 9.99}) {
            const double step = GuiNumberField::get_smart_increment(mantissa * std::pow(10.0, e), 1000);
            ASSERT_TRUE(std::isfinite(step)) << e;
            ASSERT_GT(step, 0.0) << e;
            ASSERT_LE(step, 1.0) << e;
            const double scaled = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
            bool tidy = false;
            for (const double s : {1.0, 2.0, 2.5, 5.0, 7.5}) tidy = tidy || std::fabs(scaled - s) < 1e-6;
            EXPECT_TRUE(tidy) << mantissa << "e" << e << " -> " << step;
        }
    }
}

}  // namespace
