/*
 * Checks a fast number writer and a fast decimal reader against std::to_chars and std::from_chars,
 * whose results are taken as the right ones. Each direction is tested twice, first on a picked
 * table of borderline values and then in 200,000 random rounds. Written text has to equal the
 * reference character for character, and the values read are compared by their bits. The reader
 * may also decline a text, so its returned bool is tested along with the value.
 */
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
    // The longest text to_chars gives for a double has 24 characters, as in
    // -1.7976931348623157e+308, so the room suffices and ptr is the end of the text.
    char buffer[64];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof(buffer), value).ptr);
}

}  // namespace

// The short path must give the general writer's text exactly: its choice of
// form, its rounding and its exponent spelling.
TEST(ParserNumber, DoublesAreWrittenAsTheGeneralShortestWriterWritesThem)
{
    // 9007199254740993.0 is 2^53 + 1, which a double cannot hold, so the entry is really
    // 9007199254740992. 1125899906842624.0 is 2^50 and stands next to the whole number just below
    // it.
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
        // The negated pass also turns 0.0 into -0.0, which has to be written with its sign.
        EXPECT_EQ(ours(-value), reference(-value)) << -value;
    }
}

TEST(ParserNumber, RandomDoublesMatchTheGeneralWriterAndReadBack)
{
    // The fixed seed gives the same sequence on every run, so the index printed by a failure leads
    // back to the same value.
    std::mt19937_64 random(20261219);
    for (int i = 0; i < 200000; ++i) {
        double value;
        if (i % 2 == 0) {
            // Any finite bit pattern.
            const uint64_t bits = random();
            std::memcpy(&value, &bits, sizeof(value));
            // Infinities and NaNs are passed over, since a NaN's bits need not survive a trip
            // through text.
            if (!std::isfinite(value)) continue;
        } else {
            // A number with few decimals, as a program or a user writes them.
            const int64_t whole = static_cast<int64_t>(random() % 2000000001ull) - 1000000000;
            // The whole part lies in -1000000000 to 1000000000 and is divided by 10^0 to 10^18:
            // 123456 with an exponent of 3 gives 123.456.
            value = static_cast<double>(whole) / std::pow(10.0, static_cast<double>(random() % 19));
        }
        const std::string text = ours(value);
        ASSERT_EQ(text, reference(value)) << i;
        double back = 0.0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        // Comparing bytes tells -0.0 from 0.0, which == would take as equal.
        ASSERT_EQ(std::memcmp(&back, &value, sizeof(value)), 0) << text;
    }
}

namespace {

// The general scan's value of a text, as the reader takes it without the short path.
double scanned(const std::string& text)
{
    double value = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

bool same_bits(const double& a, const double& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

}  // namespace

// The short path reads plain decimals of up to fifteen digits bit for bit as
// the general scan does, and leaves every other text to it.
TEST(ParserNumber, ShortDecimalsAreReadAsTheGeneralScanReadsThem)
{
    const char* const read[] = {"0", "-0", "0.0", "-0.0", "7", "-7", "12.5", "0.1", "0.3", "-123.456", "007.50",
                                "999999999999999", "99999999999999.9", "0.00000000000001", "1.23456789012345",
                                "9007199254740.99", "4.35", "1.005", "2.675"};
    for (const char* text : read) {
        // Starting at 1.0, a value that no text in the table stands for, shows up a reader that
        // returns true without storing its result.
        double value = 1.0;
        ASSERT_TRUE(parser_number::read_short_decimal(text, static_cast<unsigned int>(std::strlen(text)), value)) << text;
        EXPECT_TRUE(same_bits(value, scanned(text))) << text << " " << value;
    }
    // A point needs a digit on both sides, so "5." and ".5" are left. So are a plus sign, blanks,
    // exponents and sixteen digits.
    const char* const left[] = {"", "-", ".", "5.", ".5", "-.5", "+1.5", " 1.5", "1.5 ", "1e5", "1.5e-3", "0x10",
                                "1.2.3", "1,5", "inf", "nan", "1234567890123456", "1.234567890123456",
                                "0.0000000000000001", "12a"};
    for (const char* text : left) {
        double value = 1.0;
        EXPECT_FALSE(parser_number::read_short_decimal(text, static_cast<unsigned int>(std::strlen(text)), value))
            << "'" << text << "'";
    }
    // The length bounds the text: what follows it is not read.
    double value = 0.0;
    ASSERT_TRUE(parser_number::read_short_decimal("2.5 7", 3, value));
    EXPECT_EQ(value, 2.5);
}

TEST(ParserNumber, RandomShortDecimalsMatchTheGeneralScan)
{
    std::mt19937_64 random(20261219);
    for (int i = 0; i < 200000; ++i) {
        const unsigned int digits = 1 + static_cast<unsigned int>(random() % 15);
        std::string text = random() % 2 ? "-" : "";
        std::string body;
        for (unsigned int d = 0; d < digits; ++d) body += static_cast<char>('0' + random() % 10);
        const unsigned int point = static_cast<unsigned int>(random() % (digits + 1));
        // A point drawn at either end is dropped, because the reader declines such texts. With
        // "1234", a point of 2 gives "12.34", while 0 and 4 leave "1234".
        if (point > 0 && point < digits) body.insert(point, ".");
        text += body;
        double value = 0.0;
        ASSERT_TRUE(parser_number::read_short_decimal(text.data(), static_cast<unsigned int>(text.size()), value)) << text;
        ASSERT_TRUE(same_bits(value, scanned(text))) << text;
    }
}
