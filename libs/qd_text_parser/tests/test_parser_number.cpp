#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "qd_text_parser/private/parser_number.h"

namespace {

std::string ours(const double& value)
{
    char buffer[parser_number::s_double_room];
    return std::string(buffer, parser_number::write_double(buffer, value));
}

std::string reference(const double& value)
{
    char buffer[64];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof(buffer), value).ptr);
}

}  // namespace

// The short path must give the general writer's text exactly: its choice of
// form, its rounding and its exponent spelling.
TEST(ParserNumber, DoublesAreWrittenAsTheGeneralShortestWriterWritesThem)
{
    const double table[] = {0.0,        -0.0,      1.0,       -1.0,       0.5,        0.1,        0.3,
                            2.5,        -123.456,  999.999,   1000.0,     10000.0,    100000.0,   123456.0,
                            1e15,       1e16,      1.5e15,    1125899906842623.0,       1125899906842624.0,
                            0.001,      0.0001,    1e-5,      1.5e-5,     1.25e-7,    1e-15,      3e-16,
                            1e-22,      1e22,      1e23,      0.1 + 0.2,  1.0 / 3.0,  2.0 / 3.0,  M_PI,
                            4.35,       0.07,      1.005,     100.0 / 3,  9007199254740993.0,
                            std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                            std::numeric_limits<double>::denorm_min(), 5e-324,  1.7976931348623157e308,
                            123412341234.5, 0.000123, 120000000.0, 1.2e-10, 9.999999999999999e14};
    for (const double& value : table) {
        EXPECT_EQ(ours(value), reference(value)) << value;
        EXPECT_EQ(ours(-value), reference(-value)) << -value;
    }
}

TEST(ParserNumber, RandomDoublesMatchTheGeneralWriterAndReadBack)
{
    std::mt19937_64 random(20261219);
    for (int i = 0; i < 200000; ++i) {
        double value;
        if (i % 2 == 0) {
            // Any finite bit pattern.
            const uint64_t bits = random();
            std::memcpy(&value, &bits, sizeof(value));
            if (!std::isfinite(value)) continue;
        } else {
            // A number with few decimals, as a program or a user writes them.
            const int64_t whole = static_cast<int64_t>(random() % 2000000001ull) - 1000000000;
            value = static_cast<double>(whole) / std::pow(10.0, static_cast<double>(random() % 19));
        }
        const std::string text = ours(value);
        ASSERT_EQ(text, reference(value)) << i;
        double back = 0.0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_EQ(std::memcmp(&back, &value, sizeof(value)), 0) << text;
    }
}
