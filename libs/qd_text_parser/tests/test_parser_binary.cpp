/*
 * Pins the binary form of entries, groups and files byte by byte, then the ways in which reading
 * and writing it fail. A group is an eight-byte size and its entries; an entry is its name with a
 * zero byte, an eight-byte size, a reserved byte and a value made of a tag and a payload; a file
 * puts "UDFS" in front of the root group. Numbers are stored lowest byte first. The group and
 * entry readers start at a position passed in, and failures are checked by the returned bool and
 * by captured log messages.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_text_parser/parser_file.h"
#include "qd_text_parser/parser_word.h"

namespace {

std::vector<unsigned char> bytes_of(const CoreVector<char>& data)
{
    return std::vector<unsigned char>(data.begin(), data.end());
}

CoreVector<char> vector_of(const std::vector<unsigned char>& bytes)
{
    CoreVector<char> data;
    for (const unsigned char b : bytes) data.add(static_cast<char>(b));
    return data;
}

// Entry a with the integer 5: the name and its zero byte, the size 6 in eight bytes, a reserved
// byte, tag 3 and four bytes of value. The size counts what follows it: 1 + 1 + 4.
const std::vector<unsigned char> s_entry_a5 = {0x61, 0x00, 0x06, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x03, 0x05, 0, 0, 0};

CoreString text_of(const ParserGroup& group)
{
    CoreString out;
    group.get_text(out, false, false, 1);
    return out;
}

}  // namespace

TEST(ParserBinary, ExactBytesOfEntriesAndGroups)
{
    ParserEntry entry("a", ParserEntry::TYPE_IDENTIFIER, 0, 0);
    entry.add_int(5);
    EXPECT_EQ(bytes_of(entry.get_binary()), s_entry_a5);

    ParserGroup group;
    group.add_entry("a")->add_int(5);
    // The group's size, 0x10, is the 16 bytes of its one entry and leaves out its own eight. The
    // name is absent because get_binary() is given false.
    std::vector<unsigned char> expected = {0x10, 0, 0, 0, 0, 0, 0, 0};
    expected.insert(expected.end(), s_entry_a5.begin(), s_entry_a5.end());
    EXPECT_EQ(bytes_of(group.get_binary(false)), expected);

    ParserGroup empty("n");
    EXPECT_EQ(bytes_of(empty.get_binary(false)), std::vector<unsigned char>(8, 0));
    EXPECT_EQ(bytes_of(empty.get_binary(true)), (std::vector<unsigned char>{'n', 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ParserBinary, PayloadOfEachType)
{
    ParserGroup root;
    root.set_text("b no c 1 d 2.5 s \"hi\" x 0x010203000000", default_parser_serial_version, nullptr);
    ParserEntry* c = root.get_entry("c");
    // A value read from text is converted first: "+5" is stored as 5.
    ParserEntry plus("p", ParserEntry::TYPE_IDENTIFIER, 0, 0);
    plus.add_word(ParserWord(CoreString("+5"), true, default_parser_serial_version), ParserValue::TYPE_INT);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(bytes_of(plus.get_binary()), (std::vector<unsigned char>{'p', 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 3, 5, 0, 0, 0}));
    EXPECT_EQ(bytes_of(root.get_entry("b")->get_binary()),
              (std::vector<unsigned char>{'b', 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(bytes_of(root.get_entry("s")->get_binary()),
              (std::vector<unsigned char>{'s', 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 5, 'h', 'i', 0}));
    // The text's digits 01 02 03 00 00 00 give a block of only two bytes. Its payload is the byte
    // count 2, four zero bytes and the bytes 1 and 2, which with the reserved byte and tag 6 makes
    // 12.
    EXPECT_EQ(bytes_of(root.get_entry("x")->get_binary()),
              (std::vector<unsigned char>{'x', 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 6, 2, 0, 0, 0, 0, 0, 0, 0, 1, 2}));
    const std::vector<unsigned char> d = bytes_of(root.get_entry("d")->get_binary());
    // Twenty bytes are 2 of name, 8 of size, the reserved byte, the tag at 11 and 8 of value from
    // 12 to 19, so the highest byte of the double comes last.
    ASSERT_EQ(d.size(), 20u);
    EXPECT_EQ(d[11], 4);
    EXPECT_EQ(d[19], 0x40);  // 2.5 is 0x4004000000000000
    EXPECT_EQ(d[18], 0x04);
}

TEST(ParserBinary, FileRoundTripKeepsTheTree)
{
    ParserFile file;
    file.get_root().set_text("a +5 g { in \"x\" deeper { z 1.5 } } e <empty> bin 0x010203000000 t yes",
                             default_parser_serial_version, nullptr);
    const CoreVector<char> data = file.get_binary();
    ASSERT_GE(data.get_count(), 4u);
    EXPECT_EQ(std::string(data.get_data(), 4), "UDFS");
    ParserFile back;
    EXPECT_TRUE(back.set_binary(data));
    ParserGroup& root = back.get_root();
    // +5 comes back as 5, since the binary form holds the number and not the word it was read
    // from.
    EXPECT_EQ(std::string(text_of(root).get_data()),
              " a 5 g { in \"x\" deeper { z 1.5 } } e <empty> bin 0x010203000000 t yes");
    EXPECT_EQ(root.get_entry("g")->get_group(0)->get_entry("deeper")->get_group(0)->get_entry("z")->get_double(0), 1.5);
}

// The file form refuses, with a message, a tree that it would not give back
// as it is, instead of making a lossy file.
TEST(ParserBinary, FileFormRefusesATreeItWouldNotGiveBack)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // The two numbers do not fit four signed bytes: 5000000000 is above 2147483647 and -2147483649
    // is one below the lowest. The last case nests its function entry two groups down, and the
    // message must name that entry, not the outer one.
    const Case cases[] = {
        {"#k 1", "entry '#k' holds a keyword entry"},
        {"reset()", "entry 'reset' holds a function entry"},
        {"g(1)", "entry 'g' holds a function entry"},
        {"arr[3] 1 2 3", "entry 'arr' holds an array mark"},
        {"n<T> 1", "entry 'n' holds a template"},
        {"big 5000000000", "entry 'big' holds an integer beyond its native width"},
        {"low -2147483649", "entry 'low' holds an integer beyond its native width"},
        {"outer { inner { f(2) } }", "entry 'f' holds a function entry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ParserFile file;
        file.get_root().set_text(c.text, default_parser_serial_version, nullptr);
        CoreLogCapture capture(2);
        EXPECT_TRUE(file.get_binary().is_empty());
        const std::vector<CoreString> texts = capture.get_texts(2);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(std::string(texts[0].get_data()),
                  std::string("ParserFile.get_binary: ") + c.message + ", which the binary form does not keep\n");
    }

    // Trees made by the program: a string holding a zero byte, an empty value.
    ParserFile zero;
    zero.get_root().add_entry("s")->add_string(CoreString("a\0b", 3));
    ParserFile empty;
    empty.get_root().add_entry("e")->add_value(new ParserValue(ParserValue::TYPE_EMPTY, CoreString()));
    CoreLogCapture capture(2);
    EXPECT_TRUE(zero.get_binary().is_empty());
    EXPECT_TRUE(empty.get_binary().is_empty());
    const std::vector<CoreString> texts = capture.get_texts(2);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(std::string(texts[0].get_data()),
              "ParserFile.get_binary: entry 's' holds a string with a zero byte, which the binary form does not keep\n");
    EXPECT_EQ(std::string(texts[1].get_data()),
              "ParserFile.get_binary: entry 'e' holds an empty value, which the binary form does not keep\n");
}

TEST(ParserBinary, EmptyDataAndTags)
{
    CoreLogCapture capture(2);
    ParserFile file;
    file.get_root().add_entry("keep")->add_int(1);
    // A root of size 0 is valid: nothing is added, and the entry the file already held stays, so
    // this read does not clear the tree.
    EXPECT_TRUE(file.set_binary(vector_of({'U', 'D', 'F', 'S', 0, 0, 0, 0, 0, 0, 0, 0})));
    EXPECT_EQ(file.get_root().get_entry_count(), 1u);

    // Each failing call logs its own reason and then "Unknown format", so two calls leave four
    // messages.
    EXPECT_FALSE(file.set_binary(vector_of({'U', 'D', 'F', 'S', 0})));
    EXPECT_FALSE(file.set_binary(vector_of({'X', 'D', 'F', 'S', 0, 0, 0, 0, 0, 0, 0, 0})));
    const std::vector<CoreString> texts = capture.get_texts(2);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], "ParserFile.set_binary: data too short\n");
    EXPECT_EQ(texts[1], "ParserFile.set_binary: Unknown format\n");
    EXPECT_EQ(texts[2], "ParserFile.set_binary: Unknown data tag\n");
    EXPECT_EQ(texts[3], "ParserFile.set_binary: Unknown format\n");
}

TEST(ParserBinary, EmptyValueAndEmptyNameFailToRead)
{
    CoreLogCapture capture(2);
    ParserEntry entry("e", ParserEntry::TYPE_IDENTIFIER, 0, 0);
    entry.add_value(new ParserValue(ParserValue::TYPE_EMPTY, CoreString()));
    const CoreVector<char> data = entry.get_binary();
    EXPECT_EQ(bytes_of(data), (std::vector<unsigned char>{'e', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 7}));
    // Reading starts behind the name and its zero byte, because set_binary() of an entry expects
    // its size there; the group reads the name itself.
    unsigned long long position = 2;
    ParserEntry back("e", ParserEntry::TYPE_IDENTIFIER, 0, 0);
    EXPECT_FALSE(back.set_binary(data, position));

    ParserGroup group;
    group.add_entry(*new ParserEntry("", ParserEntry::TYPE_IDENTIFIER, 0, 0));
    const CoreVector<char> unnamed = group.get_binary(false);
    ParserGroup read;
    position = 0;
    EXPECT_FALSE(read.set_binary(unnamed, position));
    EXPECT_TRUE(capture.contains("ParserGroup.set_binary: Failed to read entry name\n", 2));
}

TEST(ParserBinary, TruncatedDataNeverReadsPastItsEnd)
{
    ParserFile file;
    file.get_root().set_text("a 5 s \"text\" d 1.25 b yes bin 0x0A0B0C1F000000 g { x 1 y { z \"deep\" } }",
                             default_parser_serial_version, nullptr);
    const CoreVector<char> full = file.get_binary();
    CoreLogCapture capture(2);
    // Every shorter length is tried, from no bytes to one less than all, and has to be refused;
    // the uncut data read afterwards shows that the cut was the only cause.
    for (unsigned int cut = 0; cut < full.get_count(); ++cut) {
        // A copy of exactly cut bytes, so that the sanitizer sees every read past it.
        CoreVector<char> part;
        part.add_array(full.get_data(), cut);
        part.shrink_to_fit();
        ParserFile back;
        EXPECT_FALSE(back.set_binary(part)) << cut;
    }
    ParserFile whole;
    EXPECT_TRUE(whole.set_binary(full));
    EXPECT_EQ(text_of(whole.get_root()), text_of(file.get_root()));
}

TEST(ParserBinary, CraftedSizesFailWithMessages)
{
    CoreLogCapture capture(2);
    // A group announcing more bytes than there are.
    std::vector<unsigned char> group = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 0};
    ParserGroup g;
    unsigned long long position = 0;
    EXPECT_FALSE(g.set_binary(vector_of(group), position));
    EXPECT_TRUE(capture.contains("ParserGroup.set_binary: ParserGroup size larger than the given data\n", 2));

    // An entry whose chunk size runs past the buffer.
    std::vector<unsigned char> entry = {0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ParserEntry e("x", ParserEntry::TYPE_IDENTIFIER, 0, 0);
    position = 0;
    EXPECT_FALSE(e.set_binary(vector_of(entry), position));
    EXPECT_TRUE(capture.contains("ParserEntry.set_binary: ParserEntry 'x', chunk size (64) is larger than the given buffer (12)\n", 2));

    // A block size of 4 GB in a short buffer: nothing is allocated, the value holds an empty block.
    std::vector<unsigned char> block = {'b', 0, 14, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 1, 2, 3, 4};
    // 24 is what the group has to announce for the entry above: 2 of name, 8 of size and the 14
    // which that size counts, namely the reserved byte, the tag, 8 bytes up to the end of the
    // block size and 4 of data.
    std::vector<unsigned char> wrapped = {24, 0, 0, 0, 0, 0, 0, 0};
    wrapped.insert(wrapped.end(), block.begin(), block.end());
    ParserGroup with_block;
    position = 0;
    capture.clear();
    with_block.set_binary(vector_of(wrapped), position);
    EXPECT_TRUE(capture.contains("ParserValue.bin_to_binary_data: Failed to parse string\n", 2));
    ASSERT_EQ(with_block.get_entry_count(), 1u);
    EXPECT_EQ(with_block.get_entry(0u)->get_binary_data_size(0), 0u);

    // An unknown tag.
    std::vector<unsigned char> tag = {'t', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 9};
    ParserEntry t("t", ParserEntry::TYPE_IDENTIFIER, 0, 0);
    position = 2;
    EXPECT_FALSE(t.set_binary(vector_of(tag), position));
}

TEST(ParserBinary, DeepNestingIsRefused)
{
    // 2000 nested group values, each the only value of an entry "a".
    CoreVector<char> data;
    const unsigned int levels = 2000;
    for (unsigned int i = 0; i < levels; ++i) {
        // Each level takes 20 bytes: 8 of group size, 2 of name, 8 of entry size, the reserved
        // byte and the tag. rest is what follows the group's size: for the innermost level 12 + 0
        // + 8 = 20, for the outermost 12 + 1999 * 20 + 8 = 40000. The last 8 are the empty group
        // that closes the chain.
        const unsigned long long rest = 2 + 8 + 1 + 1 + (levels - 1 - i) * 20ull + 8;
        ParserValue::size_to_bin(data, rest);  // group size
        data.add('a');
        data.add(0);
        // The entry's size leaves out the 2 bytes of its name and its own 8.
        ParserValue::size_to_bin(data, rest - 10);  // entry size
        data.add(0);                                // reserved
        data.add(0);                                // tag: group
    }
    ParserValue::size_to_bin(data, 0);
    CoreLogCapture capture(2);
    ParserGroup root;
    unsigned long long position = 0;
    // All sizes agree with the data, so only the nesting, twice the 1000 levels allowed, can make
    // this fail.
    EXPECT_FALSE(root.set_binary(data, position));
    EXPECT_TRUE(capture.contains("groups nested deeper than 1000 levels", 2));
}
