/*
 * Checks the archive form of a parsed tree, in which the distinct words are listed once and the
 * text is a sequence of numbers into that list. The tests take a tree through the whole path: text
 * to group, group to archive, archive to file bytes, and back to a group whose one-line text must
 * equal the first one's. They also fix the byte layout and the messages for files that cannot be
 * read. Saving and loading return an empty string on success and a message otherwise.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qd_base/testing/core_temp_folder.h"
#include "qd_text_parser/parser_archive.h"
#include "qd_text_parser/parser_group.h"

namespace {

std::vector<std::string> words_of(const ParserArchive& archive)
{
    std::vector<std::string> out;
    for (const CoreString& w : archive.get_words()) out.emplace_back(w.get_data());
    return out;
}

std::vector<unsigned int> sequence_of(const ParserArchive& archive)
{
    return std::vector<unsigned int>(archive.get_sequence().begin(), archive.get_sequence().end());
}

std::string file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void put(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Trees are compared through this text, so two trees count as equal when they print alike; what
// the text does not show, such as an entry's type, needs a check of its own.
std::string one_line(const ParserGroup& group)
{
    CoreString out;
    group.get_text(out, false, false, 1);
    return out.get_data();
}

class ParserArchiveTest : public CoreTempFolderTest {};

}  // namespace

// In "a 1 b 1" the second 1 adds no word but repeats number 1, so three words and the sequence 0,
// 1, 2, 1 come out.
TEST(ParserArchive, WordsAndSequenceOfATree)
{
    ParserGroup group;
    group.set_text("a 1 b 1", default_parser_serial_version, nullptr);
    ParserArchive archive;
    ParserImpl::archive_group(group, archive, false, nullptr);
    EXPECT_EQ(words_of(archive), (std::vector<std::string>{"a", "1", "b"}));
    EXPECT_EQ(sequence_of(archive), (std::vector<unsigned int>{0, 1, 2, 1}));

    ParserGroup kinds;
    kinds.set_text("f(1, 2) g() e <empty> sub { x 1 } n[2] 1", default_parser_serial_version, nullptr);
    kinds.add_entry("#k")->add_string("q w");
    ParserArchive all;
    // With true here the whole tree stands between one more pair of braces, which is why the
    // expected list starts with "{" and ends with "}".
    ParserImpl::archive_group(kinds, all, true, nullptr);
    std::vector<std::string> expected_words;
    for (const unsigned int n : sequence_of(all)) expected_words.push_back(words_of(all)[n]);
    EXPECT_EQ(expected_words, (std::vector<std::string>{"{", "f", "(", "1", ",", "2", ")", "g", "(", ")", "e",
                                                         "<empty>", "sub", "{", "x", "1", "}", "n[2]", "1", "#k",
                                                         "\"q w\"", "}"}));
}

TEST(ParserArchive, RebuildsTheTree)
{
    ParserGroup group;
    group.set_text("a 1 s \"two words\\n\" f(1, \"x\") g { h { i yes } j 2.5 } #k 3 e <empty> b 0x010203000000",
                   default_parser_serial_version, nullptr);
    ParserArchive archive;
    ParserImpl::archive_group(group, archive, false, nullptr);
    ParserGroup back;
    ParserImpl::group_set_archive(back, archive, nullptr);
    EXPECT_EQ(one_line(back), one_line(group));
    ASSERT_NE(back.get_keyword("f"), nullptr);
    EXPECT_EQ(back.get_keyword("f")->get_type(), ParserEntry::TYPE_FUNCTION);
    ASSERT_NE(back.get_keyword("#k"), nullptr);
    // The C++ literal puts a backslash and an n into the text; after the archive the string must
    // hold a real line end, so the escape is decoded exactly once.
    EXPECT_EQ(back.get_entry("s")->get_string(0), "two words\n");

    // Copies and moves keep all of it.
    ParserArchive copy(archive);
    ParserArchive moved(std::move(copy));
    EXPECT_EQ(words_of(moved), words_of(archive));
    // "a" was the first word archived, so adding it again must give number 0 and no new word: the
    // lookup of known words has to come through both the copy and the move.
    moved += CoreString("a");
    EXPECT_EQ(moved.get_sequence().get_last(), 0u);
    EXPECT_EQ(moved.get_words().get_count(), archive.get_words().get_count());
}

TEST_F(ParserArchiveTest, FileRoundTripAndLayout)
{
    ParserGroup group;
    group.set_text("a 1 b { c \"x\" }", default_parser_serial_version, nullptr);
    ParserArchive archive;
    ParserImpl::archive_group(group, archive, false, nullptr);
    const CoreString path = temp_path_string("t.arc");
    EXPECT_EQ(ParserImpl::save_archive(archive, path, nullptr), "");
    const std::string bytes = file_bytes(path.get_data());
    ASSERT_GE(bytes.size(), 16u);
    EXPECT_EQ(bytes.substr(0, 4), "KOAF");
    EXPECT_EQ(bytes.substr(4, 8), std::string(8, '\0'));
    EXPECT_EQ(static_cast<unsigned char>(bytes[12]), archive.get_words().get_count());
    // The words are not stored as they are.
    EXPECT_EQ(bytes.find("\"x\""), std::string::npos);
    // One byte per number below 256 words.
    unsigned int word_bytes = 0;
    for (const CoreString& w : archive.get_words()) word_bytes += w.get_length() + 1;
    // For this tree, seven words (a, 1, b, {, c, "x", }) take 9 characters and one more byte each,
    // so the file has 16 + 16 + 4 + 7 = 43 bytes, with 16 for the header and 4 between the words
    // and the numbers.
    EXPECT_EQ(bytes.size(), 16u + word_bytes + 4u + archive.get_sequence().get_count());

    ParserArchive loaded;
    EXPECT_EQ(ParserImpl::load_archive(loaded, path, nullptr), "");
    EXPECT_EQ(words_of(loaded), words_of(archive));
    EXPECT_EQ(sequence_of(loaded), sequence_of(archive));
    ParserGroup back;
    ParserImpl::group_set_archive(back, loaded, nullptr);
    EXPECT_EQ(one_line(back), one_line(group));
}

TEST_F(ParserArchiveTest, NumberWidthFollowsTheWordCount)
{
    // 255 words keep one-byte numbers, but 256 already take two although their highest number,
    // 255, would fit in one byte; the same step lies between 65535 and 65536. With 255 words the
    // file has 16 + 1165 + 4 + 256 = 1441 bytes, with 256 it has 16 + 1170 + 4 + 514 = 1704.
    const struct {
        unsigned int words;
        unsigned int width;
    } cases[] = {{255, 1}, {256, 2}, {65535, 2}, {65536, 4}};
    for (const auto& c : cases) {
        ParserArchive archive;
        unsigned int word_bytes = 0;
        for (unsigned int i = 0; i < c.words; ++i) {
            CoreString word("w");
            word += i;
            word_bytes += word.get_length() + 1;
            archive += word;
        }
        archive += CoreString("w0");
        const CoreString path = temp_path_string("w.arc");
        ASSERT_EQ(ParserImpl::save_archive(archive, path, nullptr), "");
        const std::string bytes = file_bytes(path.get_data());
        EXPECT_EQ(bytes.size(), 16u + word_bytes + 4u + (c.words + 1) * c.width) << c.words;
        ParserArchive loaded;
        ASSERT_EQ(ParserImpl::load_archive(loaded, path, nullptr), "");
        EXPECT_EQ(sequence_of(loaded), sequence_of(archive));
    }
}

TEST_F(ParserArchiveTest, EmptySequenceAndErrors)
{
    ParserArchive empty;
    const CoreString path = temp_path_string("e.arc");
    ASSERT_EQ(ParserImpl::save_archive(empty, path, nullptr), "");
    // The length is given because the literal holds zero bytes and would otherwise end after
    // "KOAF": 16 header bytes and four more zero bytes, with no words and no numbers.
    EXPECT_EQ(file_bytes(path.get_data()), std::string("KOAF\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 20));
    ParserArchive loaded;
    EXPECT_EQ(ParserImpl::load_archive(loaded, path, nullptr), "");
    EXPECT_TRUE(loaded.get_sequence().is_empty());

    EXPECT_EQ(ParserImpl::save_archive(empty, "", nullptr), "empty filename");
    EXPECT_EQ(ParserImpl::load_archive(loaded, "", nullptr), "empty filename");
    EXPECT_EQ(ParserImpl::load_archive(loaded, temp_path_string("none.arc"), nullptr), "cannot open file");
    EXPECT_EQ(ParserImpl::save_archive(empty, temp_path_string("no/where.arc"), nullptr), "cannot open file");
    put(temp_path("short.arc"), "KOA");
    EXPECT_EQ(ParserImpl::load_archive(loaded, temp_path_string("short.arc"), nullptr), "invalid file size");
    put(temp_path("magic.arc"), "KOBF0000000000000000");
    EXPECT_EQ(ParserImpl::load_archive(loaded, temp_path_string("magic.arc"), nullptr), "unknown file format");
    put(temp_path("fifteen.arc"), std::string("KOAF\0\0\0\0\0\0\0\0\0\0\0", 15));
    EXPECT_EQ(ParserImpl::load_archive(loaded, temp_path_string("fifteen.arc"), nullptr), "invalid file size");
}

TEST_F(ParserArchiveTest, TruncatedAndCraftedFilesFail)
{
    ParserGroup group;
    group.set_text("alpha 1 beta \"two\" gamma { delta 2.5 }", default_parser_serial_version, nullptr);
    ParserArchive archive;
    ParserImpl::archive_group(group, archive, false, nullptr);
    const CoreString path = temp_path_string("full.arc");
    ASSERT_EQ(ParserImpl::save_archive(archive, path, nullptr), "");
    const std::string bytes = file_bytes(path.get_data());
    for (size_t cut = 16; cut < bytes.size(); ++cut) {
        ParserArchive loaded;
        EXPECT_EQ(ParserImpl::load_archive_data(loaded, bytes.data(), cut), "invalid file size") << cut;
    }
    // A word count far beyond the bytes present.
    std::string many = bytes;
    many[12] = many[13] = many[14] = many[15] = '\xFF';
    ParserArchive loaded;
    EXPECT_EQ(ParserImpl::load_archive_data(loaded, many.data(), many.size()), "invalid file size");
    // A word number beyond the words.
    std::string bad = bytes;
    // The nine words here are numbered 0 to 8 and take one byte each in the sequence, so writing
    // the count, 9, over the last byte gives the first number that has no word.
    bad[bad.size() - 1] = static_cast<char>(archive.get_words().get_count());
    ParserArchive numbered;
    EXPECT_EQ(ParserImpl::load_archive_data(numbered, bad.data(), bad.size()), "invalid word number");
    ParserGroup rebuilt;
    ParserImpl::group_set_archive(rebuilt, numbered, nullptr);  // what was read stays usable
}

// Since zero maps to zero and no other byte does, zero bytes stand at the same places before and
// after the substitution. 256 inputs without a repeated result use up all 256 values, so each has
// exactly one way back.
TEST(ParserArchive, SubstitutionIsAPermutationKeepingZero)
{
    bool seen[256] = {};
    EXPECT_EQ(ParserImpl::substitute(0), 0);
    for (unsigned int b = 0; b < 256; ++b) {
        const unsigned char s = ParserImpl::substitute(static_cast<unsigned char>(b));
        EXPECT_FALSE(seen[s]);
        seen[s] = true;
        EXPECT_EQ(ParserImpl::unsubstitute(s), b);
        if (b) {
            EXPECT_NE(s, 0);
        }
    }
}
