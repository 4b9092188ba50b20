#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "qd_base/testing/core_log_capture.h"
#include "qd_random/g_random_mt.h"
#include "qd_text_parser/parser_cipher.h"
#include "qd_text_parser/parser_group.h"

TEST(ParserCipher, BlockSizesAndLayout)
{
    const struct {
        const char* text;
        unsigned int block;
    } cases[] = {{"a", 12}, {"abcd", 12}, {"abcde", 16}, {"abcdefgh", 16}};
    for (const auto& c : cases) {
        CoreArray<unsigned char> block;
        ParserCipher::encipher(c.text, std::strlen(c.text), "key", block);
        EXPECT_EQ(block.get_count(), c.block) << c.text;
    }
    // The first word is the length plus the first output of the generator
    // seeded with the sum of the key's signed bytes.
    CoreArray<unsigned char> block;
    ParserCipher::encipher("xyz", 3, "ab", block);
    GRandomMt mt;
    mt.seed('a' + 'b');
    const uint32_t first = mt.genrand_int32();
    const uint32_t word = block[0] | (block[1] << 8) | (block[2] << 16) | (uint32_t(block[3]) << 24);
    EXPECT_EQ(word, 3u + first);
    const uint32_t second = mt.genrand_int32();
    const uint32_t high = block[4] | (block[5] << 8) | (block[6] << 16) | (uint32_t(block[7]) << 24);
    EXPECT_EQ(high, second);  // the upper half of the length is 0
    EXPECT_EQ(ParserCipher::get_seed("\xff\x01"), 0u);
    EXPECT_EQ(ParserCipher::get_seed("\x80"), 0xFFFFFF80u);
}

TEST(ParserCipher, ALengthBeyondAStringIsRefusedBeforeReading)
{
    // A block announcing 2.5 GiB: only its first two words are read, so a
    // short buffer given with a size that would hold it is refused unread.
    CoreArray<unsigned char> block;
    ParserCipher::encipher("abcd", 4, "key", block);
    const uint32_t word = block[0] | (block[1] << 8) | (block[2] << 16) | (uint32_t(block[3]) << 24);
    const uint32_t forged = word - 4u + 0xA0000000u;
    for (unsigned int i = 0; i < 4; ++i) block[i] = static_cast<unsigned char>(forged >> (8 * i));
    CoreString text("x");
    EXPECT_FALSE(ParserCipher::decipher(block.get_data(), 0xB0000000ull, "key", text));
    EXPECT_TRUE(text.is_empty());
}

TEST(ParserCipher, EmptyTextGivesNoBlock)
{
    CoreArray<unsigned char> block{1, 2, 3};
    ParserCipher::encipher("", 0, "k", block);
    EXPECT_EQ(block.get_count(), 3u);  // left as it was
    CoreString text("x");
    EXPECT_TRUE(ParserCipher::decipher(nullptr, 0, "k", text));
    EXPECT_TRUE(text.is_empty());
}

TEST(ParserCipher, GroupRoundTripAsHexAndBytes)
{
    ParserGroup group("g");
    group.add_entry("a")->add_int(1);
    group.add_entry("s")->add_string("two words");
    group.add_group("sub")->add_entry("z")->add_double(0.5);
    for (const CoreString& key : {CoreString(""), CoreString("secret"), CoreString("\xe9t\xe9")}) {
        CoreString hex;
        group.get_encrypted_text(hex, key, false, true, 1);
        ASSERT_FALSE(hex.is_empty());
        for (const char c : hex) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
        ParserGroup back;
        EXPECT_TRUE(back.set_encrypted_text(hex, key));
        CoreString a, b;
        group.get_text(a, false, true, 1);
        back.get_text(b, false, true, 1);
        EXPECT_EQ(a, b);

        CoreArray<unsigned char> bytes;
        group.get_encrypted_text(bytes, key, false, false, 1);
        ParserGroup from_bytes;
        EXPECT_TRUE(from_bytes.set_encrypted_text(bytes, key));
        EXPECT_EQ(from_bytes.get_entry("s")->get_string(0), "two words");
    }
    // An entry alone, with its name.
    CoreString hex;
    group.get_entry("a")->get_encrypted_text(hex, "k", false, 1);
    ParserGroup back;
    EXPECT_TRUE(back.set_encrypted_text(hex, "k"));
    ASSERT_NE(back.get_entry("a"), nullptr);
    EXPECT_EQ(back.get_entry("a")->get_int(0), 1);
}

TEST(ParserCipher, BadInputFailsAndLeavesTheGroupUnchanged)
{
    ParserGroup source;
    source.add_entry("a")->add_int(1);
    CoreString hex;
    source.get_encrypted_text(hex, "key", false, true, 1);

    ParserGroup group;
    group.add_entry("keep")->add_int(7);
    EXPECT_FALSE(group.set_encrypted_text(CoreString("ABC"), "key"));  // odd count
    EXPECT_TRUE(group.set_encrypted_text(CoreString(""), "key"));      // nothing to read
    EXPECT_FALSE(group.set_encrypted_text(hex.sub_string(0, hex.get_length() - 2), "key"));  // not a multiple of 4
    EXPECT_FALSE(group.set_encrypted_text(hex.sub_string(0, 8), "key"));  // shorter than the length prefix
    EXPECT_EQ(group.get_entry_count(), 1u);

    // A wrong key is noticed only when the length does not fit; any result is
    // read safely, whatever text it gives.
    std::mt19937 random(7);
    for (int i = 0; i < 200; ++i) {
        CoreString key;
        for (int k = 0; k < 4; ++k) key += static_cast<char>('a' + random() % 26);
        ParserGroup other;
        other.set_encrypted_text(hex, key);
    }
    // Every truncation of a block fails or reads a shorter text; none reads past it.
    CoreArray<unsigned char> block;
    source.get_encrypted_text(block, "key", false, true, 1);
    for (unsigned int n = 1; n < block.get_count(); ++n) {
        CoreArray<unsigned char> part;
        part.copy_from(block.get_data(), n);
        CoreString text;
        EXPECT_FALSE(ParserCipher::decipher(part.get_data(), n, "key", text)) << n;
    }
}

TEST(ParserCipher, HexDigitsAreNotChecked)
{
    CoreArray<unsigned char> bytes;
    ASSERT_TRUE(ParserCipher::from_hex("0AFF1z", bytes));
    ASSERT_EQ(bytes.get_count(), 3u);
    EXPECT_EQ(bytes[0], 0x0A);
    EXPECT_EQ(bytes[1], 0xFF);
    EXPECT_EQ(bytes[2], static_cast<unsigned char>(16 + ('z' - '0')));
}
