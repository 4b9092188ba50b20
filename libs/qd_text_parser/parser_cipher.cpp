/*
 * Scrambles a text into a block of 32-bit words and restores it, by adding or subtracting one
 * number of a seeded GRandomMt per word. Both directions seed through get_seed() and draw in word
 * order, so a word meets the same number both ways. A block starts with the text's length in eight
 * bytes, which decipher() checks before it allocates. The hexadecimal pair turns blocks into
 * characters and back without a key.
 */
#include "qd_text_parser/parser_cipher.h"

#include <cstring>

#include "qd_random/g_random_mt.h"

namespace {

// Put together from single bytes, lowest first, so a block reads the same on machines of either
// byte order.
uint32_t load_word(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void store_word(unsigned char* p, const uint32_t& w)
{
    p[0] = static_cast<unsigned char>(w);
    p[1] = static_cast<unsigned char>(w >> 8);
    p[2] = static_cast<unsigned char>(w >> 16);
    p[3] = static_cast<unsigned char>(w >> 24);
}

}  // namespace

uint32_t ParserCipher::get_seed(const CoreString& key)
{
    uint32_t seed = 0;
    // A byte above 127 counts as negative whatever the sign of plain char: the single byte 0xE9
    // adds -23 and gives the seed 4294967273.
    for (const char c : key) seed += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    return seed;
}

void ParserCipher::encipher(const char* text, const unsigned long long& length, const CoreString& key,
                            CoreArray<unsigned char>& out)
{
    if (length == 0) return;
    // Eight length bytes and the text, rounded up to whole words: 5 characters give (5 + 11) & ~3
    // = 16, of which the last three bytes stay zero.
    const unsigned long long size = (length + 8 + 3) & ~3ull;
    if (size > 0xFFFFFFFFull) return;  // beyond what an array holds
    CoreArray<unsigned char> block(static_cast<unsigned int>(size), 0);
    unsigned char* p = block.get_data();
    for (unsigned int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>((length >> (8 * i)) & 0xFF);
    std::memcpy(p + 8, text, static_cast<size_t>(length));
    GRandomMt random;
    random.seed(get_seed(key));
    // The sum wraps at 32 bits, which the subtraction in decipher() undoes exactly.
    for (unsigned long long i = 0; i < size; i += 4) store_word(p + i, load_word(p + i) + random.genrand_int32());
    out = std::move(block);
}

uint32_t ParserCipher::get_announced_length(const unsigned char* data, const unsigned long long& size,
                                            const CoreString& key)
{
    if (size < 4) return 0;
    GRandomMt random;
    random.seed(get_seed(key));
    return load_word(data) - random.genrand_int32();
}

bool ParserCipher::decipher(const unsigned char* data, const unsigned long long& size, const CoreString& key,
                            CoreString& text)
{
    text.clear();
    if (size == 0) return true;
    if (size < 8 || (size & 3) != 0 || size > 0xFFFFFFFFull) return false;
    const uint32_t announced = get_announced_length(data, size, key);
    if (!(announced < size)) return false;
    // The whole length (the first two words) is checked before anything else
    // is read or allocated. A string holds at most 2^31 - 1 bytes: a longer
    // length is no text of ours.
    GRandomMt random;
    // Starts again from the first number, since get_announced_length() drew from a generator of
    // its own.
    random.seed(get_seed(key));
    const uint32_t low = load_word(data) - random.genrand_int32();
    const uint32_t high = load_word(data + 4) - random.genrand_int32();
    const unsigned long long length = (static_cast<unsigned long long>(high) << 32) | low;
    // size is at least 8 here, so the subtraction cannot wrap.
    if (length > size - 8 || length > 0x7FFFFFFFull) return false;
    CoreArray<unsigned char> block(static_cast<unsigned int>(size));
    unsigned char* p = block.get_data();
    store_word(p, low);
    store_word(p + 4, high);
    // Goes on at the third word: the two length words have used the first two numbers.
    for (unsigned long long i = 8; i < size; i += 4) store_word(p + i, load_word(data + i) - random.genrand_int32());
    text.set_data(reinterpret_cast<const char*>(p + 8), static_cast<int>(length));
    return true;
}

void ParserCipher::to_hex(CoreString& out, const CoreBasicArray<unsigned char>& block)
{
    static const char s_digits[] = "0123456789ABCDEF";
    const unsigned int start = out.get_length();
    // The digits are appended; what out held stays in front of them.
    out.set_length(start + 2 * block.get_count());
    char* p = out.get_data_ptr() + start;
    for (const unsigned char& b : block) {
        *p++ = s_digits[b >> 4];
        *p++ = s_digits[b & 15];
    }
}

bool ParserCipher::from_hex(const CoreBasicString& hex, CoreArray<unsigned char>& out)
{
    const unsigned int n = hex.get_length();
    if (n & 1) return false;
    out.set_count(n / 2);
    // Characters are not checked: "A" to "F" count 10 to 15, others their offset from "0".
    auto digit = [](const char& c) -> int { return (c >= 'A' && c <= 'F') ? c - 'A' + 10 : c - '0'; };
    for (unsigned int i = 0; i < n / 2; ++i)
        out[i] = static_cast<unsigned char>(digit(hex[2 * i]) * 16 + digit(hex[2 * i + 1]));
    return true;
}
