/*
 * Takes ParserFile through real files in a temporary folder: the text form with its version
 * header, the enciphered form behind "KOBF", the binary form, includes, and saves that must be
 * whole or leave the earlier file as it was. Writing turns the root group into bytes; reading runs
 * a text through a preprocessor, which takes out comments and header lines and splices in
 * includes, and then parses the rest into the root. Inputs are made with put(), outputs are looked
 * at with get(), and trees are compared through one_line(). A log capture has to exist before the
 * call whose messages it checks.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "qd_base/core_log.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_system/sys_filesystem.h"
#include "qd_text_parser/parser_file.h"

namespace {

void put(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A file that cannot be opened gives an empty string, so comparing the result with the expected
// content also notices that the file is gone.
std::string get(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text starts with a space, as the separator stands before an entry and not after it.
std::string one_line(const ParserGroup& group)
{
    CoreString out;
    group.get_text(out, false, false, 1);
    return out.get_data();
}

// The tests look up read failures at level 2 and refused writes at level 1, so a check of a write
// has to pass 1 here.
std::vector<std::string> messages(const CoreLogCapture& capture, const int& level = 2)
{
    std::vector<std::string> out;
    for (const CoreString& t : capture.get_texts(level)) out.emplace_back(t.get_data());
    return out;
}

class ParserFileTest : public CoreTempFolderTest {};

}  // namespace

TEST_F(ParserFileTest, WrittenTextHasTheHeaderAndNoFinalLineEnd)
{
    ParserFile file;
    file.get_root().add_entry("a")->add_int(1);
    file.get_root().add_entry("b")->add_string("x");
    const CoreString path = temp_path_string("out.cfg");
    EXPECT_TRUE(file.write(ParserFile::MODE_TEXT, path, ""));
    // The blank line arises because each entry of the root starts with a line end: the header
    // closes its own line, and the line end of "a 1" then leaves an empty one. That also leaves
    // the file without a final line end.
    EXPECT_EQ(get(path.get_data()), "#Kelvaran_Serial_Version 1.2\n\na 1\nb \"x\"");
    EXPECT_EQ(file.get_filename(), path);

    ParserFile back;
    EXPECT_TRUE(back.read(path, "", nullptr));
    EXPECT_DOUBLE_EQ(back.get_serial_version(), 1.2);
    EXPECT_FALSE(back.is_encrypted());
    EXPECT_EQ(one_line(back.get_root()), " a 1 b \"x\"");
    EXPECT_EQ(back.get_root().get_name(), "root");
    EXPECT_TRUE(back.get_dependencies().is_empty());
}

TEST_F(ParserFileTest, AKeywordHeaderInTheRootIsStamped)
{
    ParserFile file;
    // A header entry already in the root takes the place of the separate header line: its 1.0 is
    // written as 1.2, and the file then begins with that entry's line end. Reading takes it out of
    // the tree again.
    file.get_root().add_entry("#Kelvaran_Serial_Version")->add_double(1.0);
    file.get_root().add_entry("a")->add_int(1);
    const CoreString path = temp_path_string("k.cfg");
    EXPECT_TRUE(file.write(ParserFile::MODE_TEXT, path, ""));
    EXPECT_EQ(get(path.get_data()), "\n#Kelvaran_Serial_Version 1.2\na 1");
    ParserFile back;
    EXPECT_TRUE(back.read(path, "", nullptr));
    EXPECT_EQ(back.get_root().get_keyword("#Kelvaran_Serial_Version"), nullptr);
    EXPECT_EQ(one_line(back.get_root()), " a 1");
}

TEST_F(ParserFileTest, VersionRulesOfTheHeader)
{
    // Without header the file is 1.0: escapes are taken literally.
    put(temp_path("old.cfg"), "s \"a\\\"b\"");
    ParserFile old;
    EXPECT_TRUE(old.read(temp_path_string("old.cfg"), "", nullptr));
    EXPECT_DOUBLE_EQ(old.get_serial_version(), 1.0);
    // The backslash stays in the string, although the quote behind it still does not end it: four
    // characters are read, where version 1.2 gives the three of a"b.
    EXPECT_EQ(old.get_root().get_entry("s")->get_string(0), "a\\\"b");

    // A header in the middle sets the version and disappears with its line.
    put(temp_path("mid.cfg"), "a 1\n#Kelvaran_Serial_Version 1.2\ns \"a\\\"b\"\nx:1");
    ParserFile mid;
    CoreLogCapture capture(2);
    EXPECT_TRUE(mid.read(temp_path_string("mid.cfg"), "", nullptr));
    EXPECT_DOUBLE_EQ(mid.get_serial_version(), 1.2);
    EXPECT_EQ(mid.get_root().get_entry("s")->get_string(0), "a\"b");
    // Line numbers count the preprocessed text.
    EXPECT_EQ(messages(capture), std::vector<std::string>{"ParserGroup.set_text: (3:1) Unknown word type: ':'\n"});
}

TEST_F(ParserFileTest, CommentsAndStrings)
{
    put(temp_path("c.cfg"),
        "#Kelvaran_Serial_Version 1.2\n"
        "a 1 // note\n"
        "// a whole comment line\n"
        "url \"http://host/x\" b 2\n"
        "h \"#Kelvaran_Serial_Version 9\"\n"
        "i \"#include \\\"nothing.cfg\\\"\"\n"
        "z 3");
    ParserFile file;
    CoreLogCapture capture(2);
    EXPECT_TRUE(file.read(temp_path_string("c.cfg"), "", nullptr));
    EXPECT_TRUE(messages(capture).empty());
    EXPECT_DOUBLE_EQ(file.get_serial_version(), 1.2);
    // Inside quotes, //, the header word and #include are plain text; the quotes around
    // nothing.cfg are escaped, so the string goes on past them.
    EXPECT_EQ(one_line(file.get_root()),
              " a 1 url \"http://host/x\" b 2 h \"#Kelvaran_Serial_Version 9\" i \"#include \\\"nothing.cfg\\\"\" z 3");
    // The header and the comment line went with their line ends: "url" stands on line 2.
    EXPECT_EQ(file.get_root().get_entry("url")->get_line(), 2u);
    EXPECT_EQ(file.get_root().get_entry("a")->get_line(), 1u);
}

TEST_F(ParserFileTest, ACommentAfterContentKeepsItsLineEnd)
{
    // Without the line end "1" and "b" would make one word and b would be lost.
    put(temp_path("c.cfg"), "a 1// note\nb 2\n  // indented comment\nc 3");
    ParserFile file;
    EXPECT_TRUE(file.read(temp_path_string("c.cfg"), "", nullptr));
    EXPECT_EQ(one_line(file.get_root()), " a 1 b 2 c 3");
    EXPECT_EQ(file.get_root().get_entry("b")->get_line(), 2u);
}

// Comments, strings and escaped quotes are told apart the same wherever
// they fall against the preprocessor's blocks of sixteen bytes.
TEST_F(ParserFileTest, CommentsAndStringsWhereverTheyFall)
{
    // The brace in the first comment would open a group if the comment were read. Without a header
    // line the text counts as version 1.0, so the string of i keeps its backslashes as they stand.
    const std::string body = R"(a 1 // note {
// a whole comment line
url "http://host/x" b 2
i "esc \" // not a comment\\"
n 1//x
   	// indented
z 3)";
    // Forty lengths of padding move the body through every offset in a block of sixteen more than
    // twice.
    for (size_t pad = 0; pad < 40; ++pad) {
        SCOPED_TRACE(pad);
        const std::string padding(pad, 'x');
        put(temp_path("c.cfg"), "pad \"" + padding + "\"\n" + body);
        ParserFile file;
        ASSERT_TRUE(file.read(temp_path_string("c.cfg"), "", nullptr));
        const ParserGroup& root = file.get_root();
        ASSERT_EQ(root.get_entry_count(), 7u);
        EXPECT_EQ(std::string(root.get_entry("pad")->get_string(0).get_data()), padding);
        EXPECT_EQ(std::string(root.get_entry("i")->get_string(0).get_data()), R"(esc \" // not a comment\\)");
        EXPECT_EQ(std::string(root.get_entry("url")->get_string(0).get_data()), "http://host/x");
        EXPECT_EQ(root.get_entry("n")->get_int(0), 1);
        // Whole comment lines go with their line ends.
        EXPECT_EQ(root.get_entry("z")->get_line(), 6u);
    }
}

// Backslash runs before quotes, strings closed by a line end, carriage
// returns and blank lines before comments are read the same wherever they
// fall against the preprocessor's blocks of sixteen bytes.
TEST_F(ParserFileTest, QuotesBackslashesAndLineEndsWhereverTheyFall)
{
    struct Case {
        const char* what;
        std::string body;
        std::string names;  // the root's entries, or empty where only the sameness is asked
    };
    // Backslashes pair up from the left: after four of them the quote closes the string and the
    // comment behind it is removed; after three the last one escapes the quote and the // belongs
    // to the string.
    const Case cases[] = {
        {"even backslashes close the string", "s \"a\\\\\\\\\" // gone\nz 1", "s z"},
        {"odd backslashes keep it open", "s \"a\\\\\\\" // kept\"\nz 1", "s z"},
        {"a line end closes a string", "s \"open\nt 2 // gone\nz 1", ""},
        {"carriage returns end lines", "a 1\r// gone\r\nb 2 // gone\r\nz 1", "a b z"},
        {"blank lines before comments", "a 1\n    \t  \n        // gone\n  \t// gone\nz 1", "a z"},
        {"slashes and hashes in strings", "u \"//#x\" v \"#/\" // gone\nz 1", "u v z"},
        {"a comment right after a line of many blocks", "s \"" + std::string(40, 'x') + "\"// gone\nz 1", "s z"},
    };
    for (const Case& c : cases) {
        std::string first;
        for (size_t pad = 0; pad < 34; ++pad) {
            SCOPED_TRACE(std::string(c.what) + " pad " + std::to_string(pad));
            put(temp_path("q.cfg"), std::string(pad, ' ') + c.body);
            ParserFile file;
            CoreLogCapture capture(1);
            const bool read = file.read(temp_path_string("q.cfg"), "", nullptr);
            // A refused read counts as a result as well, so a text refused at one offset and read
            // at another fails the comparison.
            const std::string text = read ? one_line(file.get_root()) : std::string("refused");
            // The reading is the same at every place.
            if (pad == 0) first = text;
            EXPECT_EQ(text, first);
            // The names are checked only where the case states them and the read succeeded; the
            // comparison with the first offset has already been made.
            if (c.names.empty() || !read) continue;
            std::string names;
            for (unsigned int i = 0; i < file.get_root().get_entry_count(); ++i)
                names += (names.empty() ? "" : " ") + std::string(file.get_root().get_entry(i)->get_name().get_data());
            EXPECT_EQ(names, c.names);
        }
    }
}

TEST_F(ParserFileTest, StringsHoldingDirectivesSurviveASaveAndReload)
{
    ParserFile file;
    file.get_root().add_entry("h")->add_string("#Kelvaran_Serial_Version 1.0");
    file.get_root().add_entry("i")->add_string("#include \"missing.cfg\"");
    file.get_root().add_entry("c")->add_string("a // b");
    const CoreString path = temp_path_string("s.cfg");
    ASSERT_TRUE(file.write(ParserFile::MODE_TEXT, path, ""));
    ParserFile back;
    EXPECT_TRUE(back.read(path, "", nullptr));
    // The string with 1.0 in it must not be taken for a header: the version stays the 1.2 that
    // write() put in the first line.
    EXPECT_DOUBLE_EQ(back.get_serial_version(), 1.2);
    EXPECT_EQ(back.get_root().get_entry("h")->get_string(0), "#Kelvaran_Serial_Version 1.0");
    EXPECT_EQ(back.get_root().get_entry("i")->get_string(0), "#include \"missing.cfg\"");
    EXPECT_EQ(back.get_root().get_entry("c")->get_string(0), "a // b");
}

TEST_F(ParserFileTest, IncludesAreSearchedOverTheLookupPaths)
{
    ASSERT_TRUE(SysFilesystem::create_folder(temp_path_string("one"), false));
    ASSERT_TRUE(SysFilesystem::create_folder(temp_path_string("two"), false));
    put(temp_path("two/b.cfg"), "#Kelvaran_Serial_Version 1.0\nb 2");
    // b.cfg is included twice, once with more text on the same line. Its entry lands at both
    // places, between the neighbours of the directive, yet the file is listed only once as a
    // dependency.
    put(temp_path("main.cfg"), "#Kelvaran_Serial_Version 1.2\na 1\n#include \"b.cfg\"\nc 3\n#include \"b.cfg\" d 4");
    ParserFile file;
    // The folder one has no b.cfg, so the search goes on to two; its closing slash shows that a
    // path may come with or without one.
    file.set_lookup_paths({temp_path_string("one"), temp_path_string("two/")});
    EXPECT_TRUE(file.read(temp_path_string("main.cfg"), "", nullptr));
    EXPECT_EQ(one_line(file.get_root()), " a 1 b 2 c 3 b 2 d 4");
    // The included file's header does not change this file's version.
    EXPECT_DOUBLE_EQ(file.get_serial_version(), 1.2);
    ASSERT_EQ(file.get_dependencies().get_count(), 1u);
    EXPECT_EQ(file.get_dependencies()[0], SysFilesystem::get_full_file_path(temp_path_string("two/b.cfg")));
    // The empty path added for the read is gone again.
    EXPECT_EQ(file.get_lookup_paths().get_count(), 2u);
}

TEST_F(ParserFileTest, AMissingIncludeFailsTheWholeRead)
{
    put(temp_path("main.cfg"), "a 1\n#include \"a.cfg\"\n");
    ParserFile file;
    file.get_root().add_entry("keep")->add_int(1);
    // The three places in the messages follow from these paths: a slash is added after C:/x but
    // not after C:/y/, and the empty path that read() adds for its own duration comes last and
    // gives plain a.cfg.
    file.set_lookup_paths({"C:/x", "C:/y/"});
    CoreLogCapture capture(2);
    EXPECT_FALSE(file.read(temp_path_string("main.cfg"), "", nullptr));
    // The version is 0.0 after this failure, different from the 1.0 of a text without header, and
    // the root keeps what it held.
    EXPECT_EQ(file.get_serial_version(), 0.0);
    EXPECT_EQ(messages(capture), (std::vector<std::string>{"File 'a.cfg' not found.\n", "  Looked for:\n",
                                                          "    - 'C:/x/a.cfg'\n", "    - 'C:/y/a.cfg'\n",
                                                          "    - 'a.cfg'\n"}));
    EXPECT_EQ(one_line(file.get_root()), " keep 1");

    // An include without closing quote fails without a message.
    put(temp_path("open.cfg"), "a 1\n#include \"b.cfg");
    ParserFile open;
    capture.clear();
    EXPECT_FALSE(open.read(temp_path_string("open.cfg"), "", nullptr));
    EXPECT_TRUE(messages(capture).empty());
    EXPECT_EQ(open.get_root().get_entry_count(), 0u);
}

TEST_F(ParserFileTest, IncludeCyclesAndDeepChainsStop)
{
    put(temp_path("self.cfg"), "a 1\n#include \"self.cfg\"\n");
    ParserFile self;
    self.set_lookup_paths({temp_folder_string()});
    CoreLogCapture capture(2);
    EXPECT_FALSE(self.read("self.cfg", "", nullptr));
    EXPECT_EQ(messages(capture), std::vector<std::string>{"File 'self.cfg' includes itself.\n"});

    put(temp_path("p.cfg"), "#include \"q.cfg\"\n");
    // The cycle closes only at the second file, so the check has to know all files being read and
    // not just the one that holds the directive.
    put(temp_path("q.cfg"), "#include \"p.cfg\"\n");
    ParserFile pair;
    pair.set_lookup_paths({temp_folder_string()});
    capture.clear();
    EXPECT_FALSE(pair.read("p.cfg", "", nullptr));
    EXPECT_EQ(messages(capture), std::vector<std::string>{"File 'p.cfg' includes itself.\n"});

    // A chain of 70 distinct files stops at 64 levels.
    for (int i = 0; i < 70; ++i)
        put(temp_path("n" + std::to_string(i) + ".cfg"), "v" + std::to_string(i) + " 1\n#include \"n" + std::to_string(i + 1) + ".cfg\"\n");
    put(temp_path("n70.cfg"), "end 1");
    ParserFile chain;
    chain.set_lookup_paths({temp_folder_string()});
    capture.clear();
    EXPECT_FALSE(chain.read("n0.cfg", "", nullptr));
    // n0.cfg is the file read, at level 0; n64.cfg is included at level 64, and its include of
    // n65.cfg is the first one too deep.
    EXPECT_EQ(messages(capture), std::vector<std::string>{"File 'n65.cfg' is included more than 64 levels deep.\n"});
    // 64 levels are fine.
    put(temp_path("n64.cfg"), "end 1");
    ParserFile fine;
    fine.set_lookup_paths({temp_folder_string()});
    EXPECT_TRUE(fine.read("n0.cfg", "", nullptr));
    EXPECT_NE(fine.get_root().get_entry("end"), nullptr);
    // n1.cfg to n64.cfg are the 64 dependencies; n0.cfg, the file read, is not one.
    EXPECT_EQ(fine.get_dependencies().get_count(), 64u);
}

TEST_F(ParserFileTest, NotFoundAndSyntaxErrors)
{
    CoreLogCapture capture(2);
    ParserFile missing;
    EXPECT_FALSE(missing.read(temp_path_string("none.cfg"), "", nullptr));
    EXPECT_EQ(messages(capture)[0], "File '" + temp_path("none.cfg") + "' not found.\n");

    // A text that does not parse fails the read and adds nothing.
    put(temp_path("bad.cfg"), ": : :");
    ParserFile bad;
    bad.get_root().add_entry("kept")->add_int(1);
    capture.clear();
    EXPECT_FALSE(bad.read(temp_path_string("bad.cfg"), "", nullptr));
    const std::vector<std::string> m = messages(capture);
    // The parser's messages come first and the line that names the file comes last.
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[3], "File '" + temp_path("bad.cfg") + "' could not be read: its text does not parse.\n");
    EXPECT_EQ(one_line(bad.get_root()), " kept 1");

    put(temp_path("empty.cfg"), "");
    ParserFile empty;
    EXPECT_TRUE(empty.read(temp_path_string("empty.cfg"), "", nullptr));
    EXPECT_DOUBLE_EQ(empty.get_serial_version(), 1.0);

    // Exactly "KOBF" is read as plain text (which does not parse).
    put(temp_path("kobf.cfg"), "KOBF");
    ParserFile four;
    capture.clear();
    EXPECT_FALSE(four.read(temp_path_string("kobf.cfg"), "", nullptr));
    // Only a file with something behind the four letters can be an enciphered one; these four
    // alone are parsed as an entry name without value.
    EXPECT_FALSE(four.is_encrypted());
    EXPECT_EQ(messages(capture), (std::vector<std::string>{"ParserGroup.set_text: (1:0) Entry 'KOBF' has no value.\n",
                                                           "File '" + temp_path("kobf.cfg") +
                                                               "' could not be read: its text does not parse.\n"}));
}

TEST_F(ParserFileTest, EncipheredFilesRoundTrip)
{
    ParserFile file;
    file.get_root().add_entry("a")->add_int(1);
    file.get_root().add_group("g")->add_entry("s")->add_string("text");
    const CoreString path = temp_path_string("e.cfg");
    EXPECT_TRUE(file.write(ParserFile::MODE_TEXT, path, "the key"));
    // The header keyword is added to the caller's tree.
    ASSERT_NE(file.get_root().get_keyword("#Kelvaran_Serial_Version"), nullptr);
    const std::string bytes = get(path.get_data());
    ASSERT_GT(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(0, 4), "KOBF");
    // Behind the four letters stands the enciphered block, whose size is a multiple of 4.
    EXPECT_EQ((bytes.size() - 4) % 4, 0u);
    EXPECT_EQ(bytes.find("text"), std::string::npos);

    ParserFile back;
    EXPECT_TRUE(back.read(path, "the key", nullptr));
    EXPECT_TRUE(back.is_encrypted());
    EXPECT_DOUBLE_EQ(back.get_serial_version(), 1.2);
    EXPECT_EQ(back.get_root().get_keyword("#Kelvaran_Serial_Version"), nullptr);
    EXPECT_EQ(one_line(back.get_root()), " a 1 g { s \"text\" }");

    // A wrong key: either the length does not fit, or another text is read.
    CoreLogCapture capture(2);
    ParserFile wrong;
    // The result is not checked because a wrong key may still produce a length that fits; what
    // must hold is that the real entry does not appear.
    wrong.read(path, "another key", nullptr);
    EXPECT_EQ(wrong.get_root().get_entry("a"), nullptr);

    // A truncated enciphered file fails with a message.
    put(temp_path("cut.cfg"), bytes.substr(0, bytes.size() - 3));
    // Three bytes less leave a block whose size is no longer a multiple of 4.
    ParserFile cut;
    capture.clear();
    EXPECT_FALSE(cut.read(temp_path_string("cut.cfg"), "the key", nullptr));
    const std::vector<std::string> m = messages(capture);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_TRUE(m[0] == "Incompatible binary data found in file '" + temp_path("cut.cfg") + "'.\n" ||
                m[0] == "Failed to read binary data from file '" + temp_path("cut.cfg") + "'.\n");
}

TEST_F(ParserFileTest, BinaryModeAndUnknownMode)
{
    ParserFile file;
    file.get_root().add_entry("a")->add_int(5);
    const CoreString path = temp_path_string("b.bin");
    EXPECT_TRUE(file.write(ParserFile::MODE_BINARY, path, ""));
    // 4 bytes of tag, 8 of root size (0x10 = 16) and the 16 of entry a make 28; the length is
    // given because the literal is full of zero bytes.
    const std::string expected("UDFS\x10\0\0\0\0\0\0\0a\0\x06\0\0\0\0\0\0\0\0\x03\x05\0\0\0", 28);
    EXPECT_EQ(get(path.get_data()), expected);

    CoreLogCapture capture(1);
    EXPECT_FALSE(file.write(static_cast<ParserFile::Mode>(7), temp_path_string("u.cfg"), ""));
    EXPECT_EQ(messages(capture, 1), std::vector<std::string>{"ParserFile.write: Unknown file mode\n"});
    // An unknown mode is refused before a file appears under the name.
    EXPECT_FALSE(SysFilesystem::file_exists(temp_path_string("u.cfg")));
}

TEST_F(ParserFileTest, AFailedWriteKeepsThePreviousFile)
{
    const std::string path = temp_path("keep.cfg");
    put(path, "previous content");
    ParserFile file;
    file.get_root().add_entry("a")->add_int(1);
    // A folder that does not exist: nothing can be written.
    EXPECT_FALSE(file.write(ParserFile::MODE_TEXT, temp_path_string("nowhere/x.cfg"), ""));
    // A target that cannot be replaced (a folder in its place).
    ASSERT_TRUE(SysFilesystem::create_folder(temp_path_string("dir.cfg"), false));
    put(temp_path("dir.cfg/inside"), "x");
    CoreLogCapture capture(1);
    EXPECT_FALSE(file.write(ParserFile::MODE_TEXT, temp_path_string("dir.cfg"), ""));
    EXPECT_EQ(messages(capture, 1), std::vector<std::string>{"ParserFile.write: Can't save project '" + temp_path("dir.cfg") + "'.\n"});
    EXPECT_EQ(get(path), "previous content");
    // No temporary file is left behind.
    const CoreVector<CoreString> files = SysFilesystem::get_files(temp_folder_string(), true, nullptr);
    // Only keep.cfg counts: the folder dir.cfg is no file, and the file in it lies one level down.
    EXPECT_EQ(files.get_count(), 1u);
    // Writing over it replaces it whole.
    EXPECT_TRUE(file.write(ParserFile::MODE_TEXT, CoreString(path.c_str()), ""));
    EXPECT_EQ(get(path), "#Kelvaran_Serial_Version 1.2\n\na 1");
}

TEST_F(ParserFileTest, ABinaryFileOrGarbageFailsTheRead)
{
    ParserFile binary;
    binary.get_root().add_entry("a")->add_int(5);
    const CoreString path = temp_path_string("b.cfg");
    ASSERT_TRUE(binary.write(ParserFile::MODE_BINARY, path, ""));
    // The literal is split because E is a hexadecimal digit, which the escape \x7f would take in.
    // sizeof keeps the zero bytes in the middle, and the 1 taken off is the literal's closing
    // zero.
    const char garbage[] = "\x7f" "ELF\x02\x01\x01\0\0\0 }}} ((";
    put(temp_path("garbage.cfg"), std::string(garbage, sizeof(garbage) - 1));
    for (const CoreString& name : {path, temp_path_string("garbage.cfg")}) {
        SCOPED_TRACE(name.get_data());
        ParserFile file;
        CoreLogCapture capture(2);
        // read() does not recognize the binary form that write() makes: "UDFS" is parsed as text
        // and fails like the garbage does.
        EXPECT_FALSE(file.read(name, "", nullptr));
        EXPECT_EQ(file.get_root().get_entry_count(), 0u);
        EXPECT_EQ(messages(capture).back(), "File '" + std::string(name.get_data()) + "' could not be read: its text does not parse.\n");
    }
}

TEST_F(ParserFileTest, TheVersionLineIsMatchedAsAWholeWord)
{
    // One letter more than the header word makes it an ordinary keyword entry, so no header is
    // found and the version is 1.0.
    put(temp_path("v.cfg"), "#Kelvaran_Serial_Versions 3\na 1");
    ParserFile file;
    EXPECT_TRUE(file.read(temp_path_string("v.cfg"), "", nullptr));
    EXPECT_DOUBLE_EQ(file.get_serial_version(), 1.0);
    ASSERT_NE(file.get_root().get_keyword("#Kelvaran_Serial_Versions"), nullptr);
    EXPECT_EQ(file.get_root().get_keyword("#Kelvaran_Serial_Versions")->get_int(0), 3);
    // Saved and opened again it stays an entry.
    ASSERT_TRUE(file.write(ParserFile::MODE_TEXT, temp_path_string("v2.cfg"), ""));
    ParserFile back;
    EXPECT_TRUE(back.read(temp_path_string("v2.cfg"), "", nullptr));
    EXPECT_EQ(one_line(back.get_root()), " #Kelvaran_Serial_Versions 3 a 1");
}

// What is written reads back as the same tree: an entry "#include" keeps two
// spaces before its string; what would read as a header line or a comment
// is refused and the previous file stays.
TEST_F(ParserFileTest, SavedTextsReadBackThroughThePreprocessor)
{
    put(temp_path("notes"), "spliced 1");
    // The two spaces keep this from being a directive: it becomes an entry named #include with a
    // string. If it were spliced, the file notes, which exists, would bring in the entry named
    // spliced.
    put(temp_path("p.cfg"), "#include  \"notes\"\na 1");
    ParserFile read;
    read.set_lookup_paths({temp_folder_string()});
    ASSERT_TRUE(read.read("p.cfg", "", nullptr));
    // This one has no second space of its own; write() has to put it in, or the next read would
    // splice the file.
    read.get_root().add_entry("#include")->add_string("notes");  // made by the program
    for (const CoreString& key : {CoreString(), CoreString("key")}) {
        SCOPED_TRACE(key.get_data());
        const CoreString path = temp_path_string("saved.cfg");
        ASSERT_TRUE(read.write(ParserFile::MODE_TEXT, path, key));
        ParserFile back;
        back.set_lookup_paths({temp_folder_string()});
        ASSERT_TRUE(back.read(path, key, nullptr));
        EXPECT_EQ(back.get_dependencies().get_count(), 0u);
        EXPECT_EQ(back.get_root().get_entry("spliced"), nullptr);
        const CoreVector<ParserEntry*>& entries = back.get_root().get_all_entries();
        unsigned int includes = 0;
        for (const ParserEntry* entry : entries)
            if (entry->get_name() == "#include" && entry->get_string(0) == "notes") ++includes;
        // Both the entry read from the file and the one added above must come back.
        EXPECT_EQ(includes, 2u);
    }

    struct Refused {
        const char* what;
        std::string line;
    };
    ParserFile header;
    // Lines of the written text: 1 the header, 2 blank, 3 a 1, 4 the opening of g, 5 the keyword
    // inside it. A header entry in the root itself is stamped with the version, but one inside a
    // group would be taken for a header line on reading and vanish from the group.
    header.get_root().set_text("a 1 g { #Kelvaran_Serial_Version 3 }", default_parser_serial_version, nullptr);
    ParserFile comment;
    comment.get_root().add_entry("a")->add_int(1);
    ParserEntry* odd = new ParserEntry("b//c", ParserEntry::TYPE_IDENTIFIER, 0, 0);
    odd->add_int(2);
    comment.get_root().add_entry(*odd);
    const std::string path = temp_path("kept.cfg");
    put(path, "previous");
    for (auto& [file, message] : {std::pair<ParserFile*, std::string>{&header, "line 5 would read back as a header line"},
                                  std::pair<ParserFile*, std::string>{&comment, "line 4 would read back as a comment"}}) {
        SCOPED_TRACE(message);
        CoreLogCapture capture(1);
        EXPECT_FALSE(file->write(ParserFile::MODE_TEXT, CoreString(path.c_str()), ""));
        EXPECT_EQ(messages(capture, 1),
                  std::vector<std::string>{"ParserFile.write: Can't save project '" + path + "': " + message + ".\n"});
        EXPECT_EQ(get(path), "previous");
    }

    // A number word holding "//" or "#" keeps its number only.
    ParserFile words;
    words.get_root().set_text("n 1//x m 2#include", default_parser_serial_version, nullptr);
    ASSERT_TRUE(words.write(ParserFile::MODE_TEXT, temp_path_string("w.cfg"), ""));
    // 2#include becomes the number 2.0 and 1//x the number 1, so neither leaves a // or # that the
    // preprocessor could act on.
    EXPECT_EQ(get(temp_path("w.cfg")), "#Kelvaran_Serial_Version 1.2\n\nn 1\nm 2.0");
}

// A text of several MiB goes to the file in pieces: the bytes are those of
// the whole text, with the fixes and refusals of the whole text, and a part
// refused after the first pieces went out still leaves the previous file.
namespace {

void add_filler(ParserFile& file)
{
    const CoreString value(std::string(1000, 'x').c_str());
    // 3000 strings of 1000 characters make a text of about 3 MB, enough to go out in several
    // pieces before a test's own entries follow.
    for (int i = 0; i < 3000; ++i) file.get_root().add_entry(("e" + std::to_string(i)).c_str())->add_string(value);
}

}  // namespace

TEST_F(ParserFileTest, LargeTextsAreWrittenAsTheWholeText)
{
    ParserFile file;
    add_filler(file);
    file.get_root().add_entry("#include")->add_string("notes");
    file.get_root().add_entry("last")->add_int(7);
    CoreString whole;
    file.get_root().get_text(whole, false, true, 1);
    std::string expected = std::string("#Kelvaran_Serial_Version 1.2\n") + whole.get_data();
    const size_t include = expected.find("\n#include \"notes\"");
    ASSERT_NE(include, std::string::npos);
    // The entry must lie beyond 2 MiB, so that the added space falls well behind the start of the
    // text.
    ASSERT_GT(include, size_t(2) << 20);
    // Nine characters, the line end and #include, come before the place where write() adds its
    // second space.
    expected.insert(include + 9, " ");
    const CoreString path = temp_path_string("large.cfg");
    ASSERT_TRUE(file.write(ParserFile::MODE_TEXT, path, ""));
    EXPECT_EQ(get(path.get_data()), expected);
    ParserFile back;
    ASSERT_TRUE(back.read(path, "", nullptr));
    EXPECT_EQ(back.get_root().get_all_entries().get_count(), 3002u);
    ASSERT_NE(back.get_root().get_entry("last"), nullptr);
    EXPECT_EQ(back.get_root().get_entry("last")->get_int(0), 7);
}

namespace {

// Tails after 3,000 filler entries that a write refuses, with the reason it gives.
struct TailCase {
    const char* what;
    // Adds the last entries to a root that already holds the filler; a plain function pointer
    // does, since none of the lambdas captures anything.
    void (*tail)(ParserGroup&);
    std::string message;  // empty: written
};
const TailCase s_refused_tails[] = {
        {"header line", [](ParserGroup& root) { root.add_entry("g")->add_group(nullptr)->add_entry("#Kelvaran_Serial_Version")->add_int(3); },
         "line 3004 would read back as a header line"},
        {"comment",
         [](ParserGroup& root) {
             ParserEntry* odd = new ParserEntry("b//c", ParserEntry::TYPE_IDENTIFIER, 0, 0);
             odd->add_int(2);
             root.add_entry(*odd);
         },
         "line 3003 would read back as a comment"},
        {"depth",
         [](ParserGroup& root) {
             ParserGroup* group = root.add_entry("deep")->add_group(nullptr);
             // The group of deep is level 1 and the loop adds 1000 more, which makes 1001, one
             // beyond the limit.
             for (unsigned int i = 0; i < ParserValue::s_max_depth; ++i) group = group->add_entry("d")->add_group(nullptr);
         },
         "its groups nest deeper than 1000 levels, which no read takes back"},
};

}  // namespace

TEST_F(ParserFileTest, RefusalsInALaterPieceKeepThePreviousFile)
{
    const std::string path = temp_path("kept.cfg");
    for (const TailCase& c : s_refused_tails) {
        SCOPED_TRACE(c.what);
        ParserFile file;
        add_filler(file);
        c.tail(file.get_root());
        put(path, "previous");
        CoreLogCapture capture(1);
        EXPECT_FALSE(file.write(ParserFile::MODE_TEXT, CoreString(path.c_str()), ""));
        EXPECT_EQ(messages(capture, 1),
                  std::vector<std::string>{"ParserFile.write: Can't save project '" + path + "': " + c.message + ".\n"});
        EXPECT_EQ(get(path), "previous");
        std::vector<std::string> names;
        for (const auto& item : std::filesystem::directory_iterator(temp_folder_string().get_data()))
            names.push_back(item.path().filename().string());
        // The folder is listed whole, so a temporary file left by the refused save would show up
        // under whatever name it has.
        EXPECT_EQ(names, std::vector<std::string>{"kept.cfg"});
    }
}

TEST_F(ParserFileTest, BracesInStringsAndCharactersDoNotCountAsNesting)
{
    // Groups nested to the deepest a read takes, the innermost holding texts
    // whose braces, quotes and backslashes fall at every place of a 16-byte
    // block: saved and read back; one level more is refused all the same.
    struct Case {
        const char* what;
        std::vector<std::string> texts;
        std::vector<char> characters;
    };
    const Case cases[] = {
        {"braces", {"{{{{", "}}}}", "{x}{y}"}, {'{', '}'}},
        {"escaped quotes", {"\"{\"{\"{", "a\\\"{", "'{'"}, {'"', '{'}},
        {"backslashes", {"\\", "{\\", "\\{\\\\{"}, {'\\', '\''}},
    };
    const CoreString path = temp_path_string("deep.cfg");
    for (const Case& c : cases) {
        for (const bool too_deep : {false, true}) {
            // Seventeen paddings put each character at every place of a block of sixteen, and at
            // the first place once more.
            for (unsigned int pad = 0; pad < 17; ++pad) {
                SCOPED_TRACE(std::string(c.what) + (too_deep ? " too deep" : "") + " pad " + std::to_string(pad));
                ParserFile file;
                ParserGroup* group = file.get_root().add_entry("deep")->add_group(nullptr);
                // The group of deep counts as a level, so 999 more reach the limit of 1000 and
                // 1000 more exceed it by one.
                const unsigned int levels = ParserValue::s_max_depth - (too_deep ? 0 : 1);
                for (unsigned int i = 0; i < levels; ++i) group = group->add_entry("d")->add_group(nullptr);
                ParserEntry* inner = group->add_entry("t");
                for (const std::string& text : c.texts) inner->add_string((std::string(pad, ' ') + text).c_str());
                for (const char ch : c.characters) inner->add_char(ch);
                CoreLogCapture capture(1);
                ASSERT_EQ(file.write(ParserFile::MODE_TEXT, path, ""), !too_deep);
                if (too_deep) {
                    EXPECT_EQ(messages(capture, 1),
                              std::vector<std::string>{"ParserFile.write: Can't save project '" +
                                                       std::string(path.get_data()) +
                                                       "': its groups nest deeper than 1000 levels, which no read "
                                                       "takes back.\n"});
                    continue;
                }
                ParserFile back;
                ASSERT_TRUE(back.read(path, "", nullptr));
                ParserEntry* entry = back.get_root().get_entry("deep");
                // Each step goes into the group of the entry and on to its d; after levels steps
                // entry is the innermost one, whose group holds t. A lost d ends the loop with a
                // null entry.
                for (unsigned int i = 0; entry && i < levels; ++i) entry = entry->get_group(0)->get_entry("d");
                ASSERT_NE(entry, nullptr);
                entry = entry->get_group(0)->get_entry("t");
                ASSERT_NE(entry, nullptr);
                ASSERT_EQ(entry->get_value_count(), c.texts.size() + c.characters.size());
                for (unsigned int i = 0; i < c.texts.size(); ++i)
                    EXPECT_EQ(std::string(entry->get_string(i).get_data()), std::string(pad, ' ') + c.texts[i]);
                // The characters were added after the strings, so their indexes start at
                // texts.size().
                for (unsigned int i = 0; i < c.characters.size(); ++i)
                    EXPECT_EQ(entry->get_char(c.texts.size() + i), c.characters[i]);
            }
        }
    }
}

TEST_F(ParserFileTest, SavesKeepPermissionsAndWriteThroughLinks)
{
    ParserFile file;
    file.get_root().add_entry("a")->add_int(1);
    const std::string path = temp_path("private.cfg");
    put(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    ASSERT_TRUE(file.write(ParserFile::MODE_TEXT, CoreString(path.c_str()), ""));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask 07777 leaves the permission bits and cuts off the file type that st_mode holds as
    // well.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // A second mode, and the binary form, show that the bits come from the file being replaced and
    // are not a fixed value.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(file.write(ParserFile::MODE_BINARY, CoreString(path.c_str()), ""));
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A new file gets what the creation mask leaves of 0666.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    ASSERT_TRUE(file.write(ParserFile::MODE_TEXT, temp_path_string("new.cfg"), ""));
    ASSERT_EQ(::stat(temp_path("new.cfg").c_str(), &st), 0);
    // With a mask of 022, for example, 0666 becomes 0644.
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);

    // Through a chain of links (one relative) the target is written; the links stay.
    ASSERT_TRUE(SysFilesystem::create_folder(temp_path_string("real"), false));
    put(temp_path("real/project.cfg"), "old");
    // The relative target counts from the folder that holds the link, not from the working folder
    // of the process.
    ASSERT_EQ(::symlink("real/project.cfg", temp_path("inner.cfg").c_str()), 0);
    ASSERT_EQ(::symlink(temp_path("inner.cfg").c_str(), temp_path("outer.cfg").c_str()), 0);
    ASSERT_TRUE(file.write(ParserFile::MODE_TEXT, temp_path_string("outer.cfg"), ""));
    // lstat() looks at the link itself, where stat() would follow it; a save that replaced the
    // link by a regular file is noticed here.
    for (const char* link : {"inner.cfg", "outer.cfg"}) {
        ASSERT_EQ(::lstat(temp_path(link).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
    }
    EXPECT_EQ(get(temp_path("real/project.cfg")), "#Kelvaran_Serial_Version 1.2\n\na 1");
    // Nothing but the files above is left in the folders.
    EXPECT_EQ(SysFilesystem::get_files(temp_folder_string(), true, nullptr).get_count(), 4u);
    EXPECT_EQ(SysFilesystem::get_files(temp_path_string("real"), true, nullptr).get_count(), 1u);
}

// Every legal name saves: the temporary file borrows only what fits of it.
TEST_F(ParserFileTest, LongLegalFileName)
{
    ParserFile file;
    file.get_root().add_entry("a")->add_int(1);
    // 255 bytes is the longest file name on common Linux file systems, so a temporary name made by
    // adding to the full name could not be created.
    for (const std::string& name : {std::string(200, 'p'), std::string(250, 'p'), std::string(255, 'p')}) {
        SCOPED_TRACE(name.size());
        const std::string path = temp_path(name);
        ASSERT_TRUE(file.write(ParserFile::MODE_TEXT, CoreString(path.c_str()), ""));
        EXPECT_EQ(get(path), "#Kelvaran_Serial_Version 1.2\n\na 1");
        ASSERT_TRUE(file.write(ParserFile::MODE_BINARY, CoreString(path.c_str()), ""));  // over the earlier one
        EXPECT_EQ(SysFilesystem::get_files(temp_folder_string(), true, nullptr).get_count(), 1u);
        // Removed so that the count of one file holds for the next name too.
        ASSERT_EQ(::unlink(path.c_str()), 0);
    }
}

TEST_F(ParserFileTest, CopiesAndOwnRoot)
{
    ParserGroup* root = new ParserGroup("mine");
    root->add_entry("a")->add_int(1);
    ParserFile file(*root);
    // The constructor takes the given group as its root instead of copying it, while copying a
    // ParserFile copies the tree: clearing the first leaves the copy's entry in place.
    EXPECT_EQ(&file.get_root(), root);
    ParserFile copy(file);
    EXPECT_NE(&copy.get_root(), root);
    EXPECT_EQ(copy.get_root().get_name(), "mine");
    file.clear();
    EXPECT_EQ(file.get_root().get_entry_count(), 0u);
    EXPECT_EQ(copy.get_root().get_entry_count(), 1u);
    CoreString text;
    copy.get_text(text);
    EXPECT_EQ(text, "\na 1");
}

// A text streamed entry by entry into its file gives the bytes, fixes,
// refusals and messages of write() for a root holding all its entries; a
// refusal's message comes at finish(), after what was made past it.
TEST_F(ParserFileTest, AStreamedTextIsTheTextWriteWrites)
{
    std::vector<TailCase> cases = {
        {"plain", [](ParserGroup& root) { root.add_entry("last")->add_int(7); }, ""},
        {"include fixed", [](ParserGroup& root) { root.add_entry("#include")->add_string("notes"); }, ""},
    };
    cases.insert(cases.end(), std::begin(s_refused_tails), std::end(s_refused_tails));
    const std::string whole_path = temp_path("whole.cfg"), path = temp_path("streamed.cfg");
    for (const TailCase& c : cases) {
        SCOPED_TRACE(c.what);
        ParserFile whole;
        add_filler(whole);
        c.tail(whole.get_root());
        // The same entries: the first two in the file's root, the rest streamed.
        const CoreString value(std::string(1000, 'x').c_str());
        // Has to make the same entries as add_filler(), as the streamed file is compared with the
        // whole one byte by byte.
        const auto fill = [&value](ParserGroup& group, const int& from, const int& to) {
            for (int i = from; i < to; ++i) group.add_entry(("e" + std::to_string(i)).c_str())->add_string(value);
        };
        ParserFile head;
        ParserGroup rest;
        fill(head.get_root(), 0, 2);
        // The tail goes to rest after e2 to e2999, so its entries are streamed last and a refusal
        // comes after much of the text has gone by.
        fill(rest, 2, 3000);
        c.tail(rest);
        put(whole_path, "previous");
        put(path, "previous");
        std::vector<std::string> expected;
        {
            // This capture ends with the block, so the messages of write() do not mix with those
            // of the stream.
            CoreLogCapture capture(1);
            EXPECT_EQ(whole.write(ParserFile::MODE_TEXT, CoreString(whole_path.c_str()), ""), c.message.empty());
            expected = messages(capture, 1);
        }
        CoreLogCapture capture(1);
        ParserFile::TextStream stream(head, CoreString(path.c_str()));
        for (const ParserEntry* entry : rest.get_all_entries()) stream.add_entry(*entry);
        // An error logged between the last entry and finish() shows the order: a refusal found
        // while streaming is held back and must come after it.
        CORE_LOG_ERROR("made after\n");
        EXPECT_EQ(stream.finish(), c.message.empty());
        if (c.message.empty()) {
            // Compared as a bool, since EXPECT_EQ would print two texts of 3 MB on a mismatch.
            EXPECT_TRUE(get(path) == get(whole_path));
            EXPECT_EQ(messages(capture, 1), std::vector<std::string>{"made after\n"});
        } else {
            EXPECT_EQ(get(path), "previous");
            ASSERT_EQ(expected.size(), 1u);
            EXPECT_EQ(expected[0], "ParserFile.write: Can't save project '" + whole_path + "': " + c.message + ".\n");
            EXPECT_EQ(messages(capture, 1),
                      (std::vector<std::string>{"made after\n", "ParserFile.write: Can't save project '" + path +
                                                                    "': " + c.message + ".\n"}));
        }
    }
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(temp_folder_string().get_data()))
        names.push_back(item.path().filename().string());
    // A directory is listed in no fixed order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"streamed.cfg", "whole.cfg"}));
}

// The nesting check takes quotes, apostrophes, escapes and braces at every
// place of a text as a byte-by-byte reading of it does: random texts after
// enough open braces to reach the deepest level a read takes, or one more.
TEST_F(ParserFileTest, TheNestingCheckFollowsQuotesAndEscapesAnywhere)
{
    // The byte-by-byte reading: the deepest level of text.
    const auto deepest = [](const std::string& text) {
        // Braces count only outside quotes, a backslash counts only inside them, and a string ends
        // at the kind of quote that began it. For }{'{'{ the first brace is ignored at depth 0,
        // the next gives 1, the quoted one is skipped and the last gives 2, the result.
        unsigned int depth = 0, most = 0;
        char quote = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (quote) {
                // Skips the character behind the backslash, so an escaped quote does not close the
                // string.
                if (c == '\\') ++i;
                else if (c == quote) quote = 0;
            } else if (c == '{') {
                most = std::max(most, ++depth);
            } else if (c == '}') {
                if (depth > 0) --depth;
            } else if (c == '"' || c == '\'') {
                quote = c;
            }
        }
        return most;
    };
    // Both braces stand twice, so on average four picks in ten are braces and the depth moves
    // often.
    const char alphabet[] = {'{', '}', '"', '\'', '\\', 'a', ' ', '{', '}', 'b'};
    uint32_t seed = 12345;
    const auto next = [&seed]() {
        // The product wraps at 32 bits, which unsigned arithmetic allows; the low eight bits,
        // which repeat after few steps, are dropped. With a fixed seed the same texts come on
        // every run.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const CoreString path = temp_path_string("random.cfg");
    for (int round = 0; round < 60; ++round) {
        std::string tail;
        const unsigned int length = 1 + next() % 90;
        for (unsigned int i = 0; i < length; ++i) tail += alphabet[next() % sizeof(alphabet)];
        // Open braces before the tail, so that the whole reaches 1000 levels.
        unsigned int opened = 0;
        while (deepest(std::string(opened + 1, '{') + tail) <= ParserValue::s_max_depth) ++opened;
        // opened is the largest number of leading braces that keeps the whole text within 1000
        // levels, so the first text must be written and the second refused. For a tail of }{{ the
        // depth is one more than the braces, so opened is 999.
        for (const unsigned int braces : {opened, opened + 1}) {
            const std::string text = std::string(braces, '{') + tail;
            SCOPED_TRACE(text.substr(braces));
            ParserFile file;
            ParserEntry* raw = file.get_root().add_entry("raw");
            // As raw text the string goes out without quotes; quoted, its braces would not count
            // as nesting.
            raw->set_as_raw_text(true);
            raw->add_string(CoreString(text.c_str()));
            CoreLogCapture capture(1);
            EXPECT_EQ(file.write(ParserFile::MODE_TEXT, path, ""), deepest(text) <= ParserValue::s_max_depth);
        }
    }
}
