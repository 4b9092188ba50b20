#include "qd_text_parser/private/parser_number.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr double s_powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                               1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int s_most_decimals = 22;
// Below this, one decimal step (10^-k) is wider than the spacing of doubles
// around the value and the rounding of value * 10^k is off by less than a
// quarter: a decimal that reads back is unique for its count of decimals and
// is the nearest integer of the product.
constexpr double s_product_bound = 1125899906842624.0;  // 2^50
constexpr double s_round = 4503599627370496.0;           // 2^52

// Writes digits * 10^-decimals (digits > 0) in the shorter form.
char* write_decimal(char* out, uint64_t digits, int decimals)
{
    char text[24];
    while (decimals > 0 && digits % 10 == 0) {
        digits /= 10;
        --decimals;
    }
    int trailing = 0;
    if (decimals == 0)
        while (digits % 10 == 0) {
            digits /= 10;
            ++trailing;
        }
    const int count = static_cast<int>(std::to_chars(text, text + sizeof(text), digits).ptr - text);
    const int exponent = count - 1 + trailing - decimals;
    const int exponent_digits = exponent <= -100 || exponent >= 100 ? 3 : 2;
    const int scientific = count + (count > 1 ? 1 : 0) + 2 + exponent_digits;
    const int fixed = decimals == 0 ? count + trailing : (count > decimals ? count + 1 : decimals + 2);
    if (scientific < fixed) {
        *out++ = text[0];
        if (count > 1) {
            *out++ = '.';
            std::memcpy(out, text + 1, count - 1);
            out += count - 1;
        }
        *out++ = 'e';
        *out++ = exponent < 0 ? '-' : '+';
        int magnitude = exponent < 0 ? -exponent : exponent;
        if (exponent_digits == 3) {
            *out++ = static_cast<char>('0' + magnitude / 100);
            magnitude %= 100;
        }
        *out++ = static_cast<char>('0' + magnitude / 10);
        *out++ = static_cast<char>('0' + magnitude % 10);
        return out;
    }
    if (decimals == 0) {
        std::memcpy(out, text, count);
        out += count;
        std::memset(out, '0', trailing);
        return out + trailing;
    }
    if (count > decimals) {
        const int whole = count - decimals;
        std::memcpy(out, text, whole);
        out += whole;
        *out++ = '.';
        std::memcpy(out, text + whole, decimals);
        return out + decimals;
    }
    *out++ = '0';
    *out++ = '.';
    std::memset(out, '0', decimals - count);
    out += decimals - count;
    std::memcpy(out, text, count);
    return out + count;
}

}  // namespace

char* parser_number::write_double(char* buffer, const double& value)
{
    // A bare "nan" reads back as a name: a NaN is always written signed.
    if (std::isnan(value)) {
        std::memcpy(buffer, std::signbit(value) ? "-nan" : "+nan", 4);
        return buffer + 4;
    }
    const double magnitude = std::fabs(value);
    // The fewest decimals whose rounded product reads back: the shortest
    // text, as the general writer would choose it. The first eight counts
    // are tried at once (most numbers have few decimals), then one by one.
    if (magnitude >= 1e-15 && magnitude < s_product_bound) {
        unsigned int candidates = 0;
        for (int k = 0; k < 8; ++k) {
            const double product = magnitude * s_powers[k];
            const double nearest = (product + s_round) - s_round;
            candidates |= static_cast<unsigned int>(product < s_product_bound &&
                                                    std::fabs(product - nearest) <= product * 0x1p-51)
                          << k;
        }
        for (int k = 0; k <= s_most_decimals; ++k) {
            if (k < 8) {
                if (!candidates) {
                    k = 7;
                    continue;
                }
                k = __builtin_ctz(candidates);
                candidates &= candidates - 1;
            }
            const double product = magnitude * s_powers[k];
            if (product >= s_product_bound) break;
            const double nearest = (product + s_round) - s_round;
            if (std::fabs(product - nearest) > product * 0x1p-51) continue;
            if (nearest / s_powers[k] != magnitude) continue;
            char* out = buffer;
            if (value < 0) *out++ = '-';
            return write_decimal(out, static_cast<uint64_t>(nearest), k);
        }
    }
    return std::to_chars(buffer, buffer + s_double_room, value).ptr;
}

char* parser_number::write_double_value(char* buffer, const double& value)
{
    char* p = write_double(buffer, value);
    bool plain = true;
    for (const char* k = buffer; k < p; ++k)
        if (*k == '.' || *k == 'e' || *k == 'n' || *k == 'i') plain = false;
    if (plain) {
        *p++ = '.';
        *p++ = '0';
    }
    return p;
}

bool parser_number::read_short_decimal(const char* text, const unsigned int& length, double& value)
{
    // Fifteen digits make an integer below 2^53 and the power of ten is
    // exact: their one division is the correctly rounded value.
    unsigned int i = text && length > 0 && text[0] == '-' ? 1 : 0;
    const bool negative = i == 1;
    uint64_t digits = 0;
    unsigned int count = 0, decimals = 0;
    const unsigned int start = i;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i, ++count) digits = digits * 10 + (text[i] - '0');
    if (i == start || count > 15) return false;
    if (i < length) {
        if (text[i] != '.') return false;
        const unsigned int first = ++i;
        for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i, ++count) digits = digits * 10 + (text[i] - '0');
        if (i == first || i != length || count > 15) return false;
        decimals = i - first;
    }
    const double magnitude = static_cast<double>(digits) / s_powers[decimals];
    value = negative ? -magnitude : magnitude;
    return true;
}
