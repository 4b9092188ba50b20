// The per-type rules of subdivision property values: reading, the wide sums
// of the subdivision means, storing back (saturating), and the double and
// 64-bit integer outputs, for all thirteen value types.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "qd_subdiv/private/sds_property_values.h"

namespace {

using namespace sds_values;
using VT = ResourceProperty::Type;
// Doubles hold consecutive integers exactly only up to 2^53: the next integer, 2^53 + 1, ties and
// rounds to even, back to two53. two64 is one past the largest unsigned 64-bit integer, and also
// the double nearest to it.
constexpr double two53 = 9007199254740992.0;
constexpr double two64 = 18446744073709551616.0;
// Expected wherever a double has no 64-bit integer value: NaN, the infinities and magnitudes such
// as 1e19. It is also a genuine result for -2^63 and for the unsigned bit pattern 1 << 63.
constexpr long long int64_min = std::numeric_limits<long long>::min();
const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// Comparing bits instead of values tells -0.0 from +0.0, which compare equal as doubles.
uint64_t bits_of(const double& d) { return std::bit_cast<uint64_t>(d); }
// Going through uint32_t leaves the upper half zero, which matches what bits_back returns for a
// four-byte value. The literal's suffix picks the overload, so a FLOAT_32 row needs the f.
uint64_t bits_of(const float& f) { return std::bit_cast<uint32_t>(f); }

// One stored value: the low bytes of its bit pattern.
std::vector<unsigned char> stored(const VT& type, const uint64_t& bits)
{
    std::vector<unsigned char> b(ResourceProperty::get_type_size(type));
    // Copying from the start of bits takes its low bytes on a little-endian machine: INT_16 with
    // 0xFFFE gives the bytes FE FF. The type may be at most eight bytes wide.
    std::memcpy(b.data(), &bits, b.size());
    return b;
}

// The inverse of stored(), zero-extended and not sign-extended: an INT_8 of -1 comes back as 0xFF,
// so the expected columns of the tables are written at the width of the type.
uint64_t bits_back(const std::vector<unsigned char>& b)
{
    uint64_t bits = 0;
    std::memcpy(&bits, b.data(), b.size());
    return bits;
}

// Rule 1 and the outputs of a stored value (rule 4, item 1).
struct ReadRow {
    VT type;
    uint64_t bits;
    double real;  // NaN: expect NaN
    // For integer types the bits themselves taken as a signed 64-bit value, for float types the
    // value truncated toward zero.
    long long integer;
};

TEST(SdsPropertyValues, StoredValuesReadAsDoubleAndInt64)
{
    // The 64-bit rows show that the integer output does not pass through double: 2^53 + 1 reads as
    // 2^53 in double but keeps its last digit as an integer, and the unsigned maximum wraps to -1.
    // The half 0x4100 has exponent 2^1 and fraction 0.25, so it is 2 * 1.25 = 2.5. CHAR reads as
    // signed, WCHAR as unsigned.
    const ReadRow rows[] = {
        {ResourceProperty::INT_8, 0xFD, -3.0, -3},
        {ResourceProperty::UINT_8, 200, 200.0, 200},
        {ResourceProperty::INT_16, 0xFFFE, -2.0, -2},
        {ResourceProperty::UINT_16, 65535, 65535.0, 65535},
        {ResourceProperty::INT_32, 0x80000000u, -2147483648.0, -2147483648ll},
        {ResourceProperty::UINT_32, 0xFFFFFFFFu, 4294967295.0, 4294967295ll},
        {ResourceProperty::INT_64, (1ull << 53) + 1, two53, (1ll << 53) + 1},
        {ResourceProperty::UINT_64, ~0ull, two64, -1},
        {ResourceProperty::UINT_64, 1ull << 63, 9223372036854775808.0, int64_min},
        {ResourceProperty::FLOAT_16, 0x4100, 2.5, 2},
        {ResourceProperty::FLOAT_16, 0x7C00, inf, int64_min},
        {ResourceProperty::FLOAT_32, bits_of(-2.7f), double(-2.7f), -2},
        {ResourceProperty::FLOAT_32, bits_of(-1.7f), double(-1.7f), -1},
        {ResourceProperty::FLOAT_64, bits_of(-2.5), -2.5, -2},
        {ResourceProperty::FLOAT_64, bits_of(nan), nan, int64_min},
        {ResourceProperty::FLOAT_64, bits_of(1e19), 1e19, int64_min},
        {ResourceProperty::CHAR, 0xFF, -1.0, -1},
        {ResourceProperty::WCHAR, 0xFFFF, 65535.0, 65535},
    };
    for (const ReadRow& row : rows) {
        SCOPED_TRACE(testing::Message() << ResourceProperty::get_type_name(row.type) << " bits " << row.bits);
        const std::vector<unsigned char> b = stored(row.type, row.bits);
        double real = 0.0;
        long long integer = 0;
        // with_storage turns the runtime type into a tag whose nested type is the storage type,
        // and reports whether it knew the type. The assertion stops the test otherwise, as real
        // and integer would still hold their initial zeros.
        ASSERT_TRUE(with_storage(row.type, [&](auto tag) {
            typedef typename decltype(tag)::type T;
            real = stored_as_double<T>(b.data(), 0);
            integer = stored_as_int64<T>(b.data(), 0);
        }));
        // NaN compares unequal even to itself, so it needs its own check.
        if (std::isnan(row.real)) EXPECT_TRUE(std::isnan(real));
        else EXPECT_EQ(real, row.real);
        EXPECT_EQ(integer, row.integer);
    }
    // 13 names no value type, so the call must report false. The functor is empty because just the
    // return value matters here.
    EXPECT_FALSE(with_storage(static_cast<VT>(13), [](auto) {}));
}

// Rule 2 then 3: stored values added in the wide sum type, the sum scaled
// in double (or, for one value, stored unscaled) and stored back.
struct MeanRow {
    VT type;
    // Bit patterns, not numbers: 0xFD in an INT_8 row is -3.
    std::vector<uint64_t> inputs;
    double scale;  // 0: one value, stored unscaled
    uint64_t result;
};

// Runs one mean the way the rule describes: widen and add, then convert to storage once at the
// end. T must be the storage type of type, since the inputs are laid out by type and the output by
// sizeof(T).
template <class T>
uint64_t mean(const VT& type, const std::vector<uint64_t>& inputs, const double& scale)
{
    // Starting from +0 matters for the float types: +0 + -0 is +0, so a lone negative zero is
    // stored as positive zero.
    Sum<T> sum = Sum<T>(0);
    // The temporary buffer lives until the end of the full expression, so its pointer stays valid
    // while sum_term reads it.
    for (const uint64_t& bits : inputs) sum += sum_term<T>(stored(type, bits).data(), 0);
    // A single value must not go through double: scaling 2^53 + 1 by 1.0 would already lose the 1.
    // Zero can mark this case because no real mean has a zero scale.
    const T value = scale == 0.0 ? sum_to_storage<T>(sum) : to_storage<T>(sum_to_double(sum) * scale);
    std::vector<unsigned char> out(sizeof(T));
    std::memcpy(out.data(), &value, sizeof(T));
    return bits_back(out);
}

TEST(SdsPropertyValues, WideSumsGiveTheTrueMean)
{
    const uint64_t i32_max = 0x7FFFFFFF, u32_max = 0xFFFFFFFF, i64_max = 0x7FFFFFFFFFFFFFFFull;
    // Many rows add up past the range of their own type: four INT_8 values of 127 make 508, and
    // 508 * 0.25 is 127 again. Two INT_64 maxima make 2^64 - 2, which rounds to 2^64 in double;
    // half of that is 2^63, one too large, so the store has to hold it at the maximum. With a
    // scale of 1/3 the product must round back to exactly 4294967295, because truncation would
    // turn anything just below it into 4294967294.
    const MeanRow rows[] = {
        {ResourceProperty::INT_8, {0xFD, 0x00}, 0.5, 0xFF},                       // -3, 0: -1.5 -> -1
        {ResourceProperty::INT_8, {0x7F, 0x7F, 0x7F, 0x7F}, 0.25, 0x7F},
        {ResourceProperty::UINT_8, {200, 200, 200, 200}, 0.25, 200},
        {ResourceProperty::INT_16, {0xFFFF, 0xFFFE, 0xFFFE, 0xFFFE}, 0.25, 0xFFFF},  // -7/4 -> -1
        {ResourceProperty::UINT_16, {65535, 65535}, 0.5, 65535},
        {ResourceProperty::INT_32, {i32_max, i32_max, i32_max, i32_max}, 0.25, i32_max},
        {ResourceProperty::INT_32, {0x80000000u, 0x80000000u}, 0.5, 0x80000000u},
        {ResourceProperty::UINT_32, {u32_max, u32_max, u32_max, u32_max}, 0.25, u32_max},
        {ResourceProperty::UINT_32, {u32_max, u32_max, u32_max}, 1.0 / 3.0, u32_max},
        {ResourceProperty::INT_64, {i64_max, i64_max}, 0.5, i64_max},
        {ResourceProperty::INT_64, {1ull << 63, 1ull << 63, 1ull << 63, 1ull << 63}, 0.25, 1ull << 63},
        {ResourceProperty::INT_64, {(1ull << 53) + 1}, 0.0, (1ull << 53) + 1},
        {ResourceProperty::UINT_64, {~0ull, ~0ull, ~0ull, ~0ull}, 0.25, ~0ull},
        {ResourceProperty::UINT_64, {~0ull}, 0.0, ~0ull},
        {ResourceProperty::FLOAT_16, {0x3C00, 0x4000}, 0.5, 0x3E00},  // 1, 2 -> 1.5
        {ResourceProperty::FLOAT_16, {0x8000}, 0.0, 0x0000},          // -0 -> +0
        {ResourceProperty::FLOAT_32, {bits_of(-0.0f)}, 0.0, 0},
        {ResourceProperty::FLOAT_32, {bits_of(1.0f), bits_of(2.0f), bits_of(4.0f)}, 1.0 / 3.0,
         bits_of(float(7.0 / 3.0))},
        {ResourceProperty::FLOAT_64, {bits_of(1.0), bits_of(2.0)}, 0.5, bits_of(1.5)},
        {ResourceProperty::FLOAT_64, {bits_of(-0.0)}, 0.0, 0},
        {ResourceProperty::CHAR, {0xFF, 0xFF}, 0.5, 0xFF},
        {ResourceProperty::WCHAR, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 0.25, 0xFFFF},
    };
    for (const MeanRow& row : rows) {
        SCOPED_TRACE(testing::Message() << ResourceProperty::get_type_name(row.type) << " x" << row.inputs.size());
        uint64_t result = 0;
        with_storage(row.type, [&](auto tag) { result = mean<typename decltype(tag)::type>(row.type, row.inputs, row.scale); });
        EXPECT_EQ(result, row.result);
    }
}

// Rule 3: a computed double stored back.
struct StoreRow {
    VT type;
    double value;
    // The stored pattern, zero-extended to 64 bits.
    uint64_t bits;
};

TEST(SdsPropertyValues, ComputedValuesStoreTruncatedAndHeldInRange)
{
    // Integer types truncate toward zero, so -1.5 gives -1 (0xFF) and not -2; they clamp at both
    // ends and turn NaN into 0. The UINT_64 row of 2^63 lies above the signed range and must still
    // come out exact. Float types round to nearest and overflow to infinity instead of clamping:
    // the largest half is 65504 and rounding up starts at 65520, so 65519 stays at 0x7BFF while
    // 70000 becomes 0x7C00.
    const StoreRow rows[] = {
        {ResourceProperty::INT_8, -1.5, 0xFF},
        {ResourceProperty::INT_8, 2.9999, 2},
        {ResourceProperty::INT_8, nan, 0},
        {ResourceProperty::INT_8, inf, 0x7F},
        {ResourceProperty::INT_8, -inf, 0x80},
        {ResourceProperty::UINT_8, -0.5, 0},
        {ResourceProperty::UINT_8, 300.0, 255},
        {ResourceProperty::INT_16, -40000.0, 0x8000},
        {ResourceProperty::UINT_16, 65535.0000001, 65535},
        {ResourceProperty::INT_32, -3e9, 0x80000000u},
        {ResourceProperty::INT_32, 2147483647.9, 0x7FFFFFFF},
        {ResourceProperty::UINT_32, 4294967295.0, 0xFFFFFFFFu},
        {ResourceProperty::UINT_32, 5e9, 0xFFFFFFFFu},
        {ResourceProperty::INT_64, 1e19, 0x7FFFFFFFFFFFFFFFull},
        {ResourceProperty::INT_64, -1e19, 1ull << 63},
        {ResourceProperty::INT_64, nan, 0},
        {ResourceProperty::UINT_64, -1.0, 0},
        {ResourceProperty::UINT_64, two64, ~0ull},
        {ResourceProperty::UINT_64, 9223372036854775808.0, 1ull << 63},
        {ResourceProperty::FLOAT_16, 0.1, 0x2E66},
        {ResourceProperty::FLOAT_16, 1.0 / 3.0, 0x3555},
        {ResourceProperty::FLOAT_16, 65519.0, 0x7BFF},
        {ResourceProperty::FLOAT_16, 70000.0, 0x7C00},
        {ResourceProperty::FLOAT_32, 0.1, bits_of(0.1f)},
        {ResourceProperty::FLOAT_32, 1e40, bits_of(std::numeric_limits<float>::infinity())},
        {ResourceProperty::FLOAT_64, 0.1, bits_of(0.1)},
        {ResourceProperty::CHAR, -1.0, 0xFF},
        {ResourceProperty::WCHAR, 65535.0, 0xFFFF},
    };
    for (const StoreRow& row : rows) {
        SCOPED_TRACE(testing::Message() << ResourceProperty::get_type_name(row.type) << " " << row.value);
        // Sized by get_type_size but filled with sizeof(T) bytes below, so the two must agree for
        // the type.
        std::vector<unsigned char> out(ResourceProperty::get_type_size(row.type));
        with_storage(row.type, [&](auto tag) {
            typedef typename decltype(tag)::type T;
            const T value = to_storage<T>(row.value);
            std::memcpy(out.data(), &value, sizeof(T));
        });
        EXPECT_EQ(bits_back(out), row.bits);
    }
    // A NaN stays a NaN in the float types.
    EXPECT_TRUE(std::isnan(PropertyElement::half_to_float(to_storage<PropertyElement::Half>(nan))));
    // Many bit patterns are NaN, so this is tested by kind and not as a row of the table.
    EXPECT_TRUE(std::isnan(to_storage<float>(nan)));
}

// Rule 4, item 2: a value interpolated in double, as a 64-bit integer.
TEST(SdsPropertyValues, ComputedValuesTruncateToInt64)
{
    // Out-of-range input gives int64_min on either side, so 1e19 does not clamp to the maximum as
    // a store to INT_64 does, and NaN gives int64_min where the store gives 0. 2^53 + 2 is even
    // and therefore exact in double, so it must survive unchanged.
    const struct {
        double value;
        long long integer;
    } rows[] = {{2.9999, 2}, {-2.5, -2}, {0.5, 0}, {-0.0, 0}, {two53 + 2.0, (1ll << 53) + 2},
                {nan, int64_min}, {inf, int64_min}, {-inf, int64_min}, {1e19, int64_min},
                {-9223372036854775808.0, int64_min}};
    for (const auto& row : rows) {
        EXPECT_EQ(computed_as<long long>(row.value), row.integer) << row.value;
        // The double output passes the value through unchanged. NaN is left out because it would
        // never compare equal.
        if (!std::isnan(row.value)) {
            EXPECT_EQ(computed_as<double>(row.value), row.value);
        }
    }
}

}  // namespace
