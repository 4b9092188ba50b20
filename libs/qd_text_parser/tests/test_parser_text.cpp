/*
 * Drives the reading and writing of a ParserGroup in both directions and tests the word rules of
 * ParserWord on their own. Many tests pass a text through read, which runs set_text under a log
 * capture, and then compare the returned bool, the warnings and the tree as text_of writes it
 * back. The one-line form of that tree serves as a short picture of what was read. Later tests
 * sweep word lengths up to 40 characters, so that word ends and odd characters fall at many
 * different places.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_word.h"

namespace {

// The worked example: a root with a string, an array, a bool, a templated
// group and a keyword.
void build_example(ParserGroup& root)
{
    root.add_entry("name")->add_string("box \"A\"");
    ParserEntry* size = root.add_entry("size");
    // The count given here is what the writer puts in the brackets, as in "size[3]"; a count of 0,
    // as for "points" below, is written as "points[]".
    size->set_array(true, 3);
    size->add_int(1);
    size->add_int(2);
    size->add_int(3);
    root.add_entry("visible")->add_bool(true);
    ParserEntry* mesh = root.add_entry("mesh");
    mesh->set_template("Geometry");
    ParserGroup* inner = mesh->add_group(nullptr);
    inner->add_entry("points")->set_array(true, 0);
    ParserEntry call("call", ParserEntry::TYPE_FUNCTION, 0, 0);
    // The group is handed a heap copy, because the local entry ends with this function. The
    // arguments are then added through the pointer that add_entry returns.
    ParserEntry* function = inner->add_entry(*new ParserEntry(call));
    function->add_int(1);
    function->add_string("a");
    root.add_entry("#note")->add_string("x");
}

const char* const s_example_text =
    "\n"
    "name \"box \\\"A\\\"\"\n"
    "size[3] 1 2 3\n"
    "visible yes\n"
    "mesh<Geometry> {\n"
    "    points[] <empty>\n"
    "    call(1, \"a\")\n"
    "}\n"
    "#note \"x\"";

// Writes the entries without the group's own name and braces. The writer puts the separator in
// front of each entry, so a multi-line text begins with a newline and a one-line text with a
// blank; the expected texts have to begin the same way.
CoreString text_of(const ParserGroup& group, const bool& multi_line = true)
{
    CoreString out;
    group.get_text(out, false, multi_line, 1);
    return out;
}

// The result and the messages are kept apart because neither follows from the other: "a b 1" warns
// and still returns true, while "a <empty>" returns false without a warning.
struct Read {
    bool result;
    std::vector<std::string> messages;
};

Read read(ParserGroup& group, const char* text, const double& version = 1.2)
{
    // The capture has to be open before set_text runs, and it ends with this function, so the
    // messages are copied out into plain strings first.
    CoreLogCapture capture(2);
    Read r;
    r.result = group.set_text(CoreString(text), CoreVersion(version), nullptr);
    for (const CoreString& m : capture.get_texts(2)) r.messages.emplace_back(m.get_data());
    return r;
}

}  // namespace

TEST(ParserText, WorkedExampleIsWrittenByteForByte)
{
    ParserGroup root("root");
    build_example(root);
    EXPECT_EQ(text_of(root), s_example_text);
    EXPECT_EQ(text_of(root, false),
              " name \"box \\\"A\\\"\" size[3] 1 2 3 visible yes mesh<Geometry> { points[] <empty> call(1, \"a\") }"
              " #note \"x\"");
}

// Looks at the tree itself before writing it again. A reader and a writer that shared the same
// mistake could still give back the same text, so the round trip alone would not prove that types,
// counts and links are right.
TEST(ParserText, WorkedExampleReadsBackEqual)
{
    ParserGroup root("root");
    const Read r = read(root, s_example_text);
    EXPECT_TRUE(r.result);
    EXPECT_TRUE(r.messages.empty());
    EXPECT_EQ(root.get_entry("name")->get_string(0), "box \"A\"");
    EXPECT_EQ(root.get_entry("size")->get_array_count(), 3u);
    EXPECT_EQ(root.get_entry("size")->get_int(2), 3);
    EXPECT_TRUE(root.get_entry("visible")->get_bool(0));
    ParserEntry* mesh = root.get_entry("mesh");
    // The pointer is used on the next lines, so a null has to end the test here instead of
    // crashing it.
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->get_template(), "Geometry");
    ParserGroup* inner = mesh->get_group(0);
    ASSERT_NE(inner, nullptr);
    // Reading has to set the link from a group back to the entry that holds it, not just the link
    // downwards.
    EXPECT_EQ(inner->get_source_entry(), mesh);
    // "<empty>" stands for the lack of a value: the entry is an array with a count of 0 and
    // has_value is false.
    EXPECT_EQ(inner->get_entry("points")->get_array_count(), 0u);
    EXPECT_FALSE(inner->get_entry("points")->has_value());
    EXPECT_EQ(inner->get_entry("call"), nullptr);
    // Function entries stand in the index of the other kinds.
    ASSERT_NE(inner->get_keyword("call"), nullptr);
    EXPECT_EQ(inner->get_keyword("call")->get_type(), ParserEntry::TYPE_FUNCTION);
    ASSERT_NE(root.get_keyword("#note"), nullptr);
    EXPECT_EQ(root.get_keyword("#note")->get_string(0), "x");
    EXPECT_EQ(text_of(root), s_example_text);
}

TEST(ParserText, EntryPositionsAreLineAndColumn)
{
    ParserGroup root;
    // Lines and columns of these entries count from one, so "bb" after two blanks is at column 3.
    read(root, "a 1\n  bb 2\r\nc 3");
    ASSERT_EQ(root.get_entry_count(), 3u);
    EXPECT_EQ(root.get_entry(0u)->get_line(), 1u);
    EXPECT_EQ(root.get_entry(0u)->get_column(), 1u);
    EXPECT_EQ(root.get_entry(1u)->get_line(), 2u);
    EXPECT_EQ(root.get_entry(1u)->get_column(), 3u);
    // A carriage return and line feed pair counts two lines.
    EXPECT_EQ(root.get_entry(2u)->get_line(), 4u);
}

TEST(ParserText, MalformedInputsWarnAndReadOn)
{
    struct Case {
        const char* text;
        bool result;
        std::vector<const char*> messages;
        const char* written;  // the tree read, written on one line
    };
    // The messages place a word by an offset from zero, where entry positions count from one. In
    // "a , 1" the comma is at offset 2 and is refused because no value stands before it. That also
    // closes the entry "a", so the 1 at offset 4 has no owner and "a" stays empty. In "a b 1" the
    // name "b" is dropped instead and the 1 goes to "a".
    const std::vector<Case> cases = {
        {"a 1", true, {}, " a 1"},
        {"a = 1", true, {}, " a 1"},
        {"a 1, 2", true, {}, " a 1 2"},
        {"a , 1", false,
         {"ParserGroup.set_text: (1:2) Entry ',' wrongly placed.\n", "ParserGroup.set_text: (1:4) Value without entry: 1\n"},
         " a <empty>"},
        {"a", false, {"ParserGroup.set_text: (1:0) Entry 'a' has no value.\n"}, ""},
        {"a ", true, {}, " a <empty>"},
        {"a b 1", true, {"ParserGroup.set_text: (1:3) Entry 'b' has no value.\n"}, " a 1"},
        {"a <empty> b 2", true, {}, " a <empty> b 2"},
        {"a <empty>", false, {}, " a <empty>"},
        {"f()", true, {}, " f()"},
        {"#k(1)", false,
         {"ParserGroup.set_text: (1:2) Function call on keyword\n", "ParserGroup.set_text: (1:3) Value without entry: 1\n",
          "ParserGroup.set_text: (1:4) Closing an argument list without entry\n"},
         " #k <empty>"},
        {"f 1 (2)", false,
         {"ParserGroup.set_text: (1:4) Cannot mix argument list with entry values\n",
          "ParserGroup.set_text: (1:5) Value without entry: 2\n",
          "ParserGroup.set_text: (1:6) Closing an argument list without entry\n"},
         " f 1"},
        {"f(1)(2)", false,
         {"ParserGroup.set_text: (1:4) Argument list without entry\n", "ParserGroup.set_text: (1:5) Value without entry: 2\n",
          "ParserGroup.set_text: (1:6) Closing an argument list without entry\n"},
         " f(1)"},
        {"a { b 1 } 2", false, {"ParserGroup.set_text: (1:10) Value without entry: 2\n"}, " a { b 1 }"},
        {"x:1", true, {"ParserGroup.set_text: (1:1) Unknown word type: ':'\n"}, " x 1"},
        {"n<T<U>> 1", false,
         {"ParserGroup.set_text: (1:1) Entry 'n' has template inside template declaration.\n",
          "ParserGroup.set_text: (1:8) Value without entry: 1\n"},
         ""},
        {"n<> 1", false,
         {"ParserGroup.set_text: (1:1) Unknown word type: 'n<>'\n", "ParserGroup.set_text: (1:4) Value without entry: 1\n"},
         ""},
        {"arr[-1] 1", false,
         {"ParserGroup.set_text: (1:1) Unknown word type: 'arr[-1]'\n",
          "ParserGroup.set_text: (1:8) Value without entry: 1\n"},
         ""},
        {"arr[2] 1 2", true, {}, " arr[2] 1 2"},
        {"a = = 1", false,
         {"ParserGroup.set_text: (1:4) Entry '=' wrongly placed.\n", "ParserGroup.set_text: (1:6) Value without entry: 1\n"},
         " a <empty>"},
        {"a 1 ) b 2", true, {"ParserGroup.set_text: (1:4) Closing an argument list in a non function call\n"}, " a 1 b 2"},
        {"{ a 1 }", true, {"ParserGroup.set_text: (1:0) Group without entry\n"}, " a 1"},
        // Braces and parentheses after an operator, a separator or a value.
        {"a = { b 1 }", true, {}, " a { b 1 }"},
        {"a 1 , { b 2 } c 3", true, {}, " a 1 { b 2 } c 3"},
        {"f(1) { b 2 }", true, {"ParserGroup.set_text: (1:5) Group without entry\n"}, " f(1) b 2"},
        {"a 1 } ( c 3", true,
         {"ParserGroup.set_text: (1:4) Closing brace without group\n",
          "ParserGroup.set_text: (1:6) Argument list without entry\n"},
         " a 1 c 3"},
        {"", false, {}, ""},
        {"yes 1", false,
         {"ParserGroup.set_text: (1:1) Value without entry: yes\n", "ParserGroup.set_text: (1:4) Value without entry: 1\n"},
         ""},
    };
    for (const Case& c : cases) {
        ParserGroup root;
        const Read r = read(root, c.text);
        EXPECT_EQ(r.result, c.result) << c.text;
        // The loop below indexes both lists by the expected count, so unequal sizes have to stop
        // the test before it.
        ASSERT_EQ(r.messages.size(), c.messages.size()) << c.text;
        for (size_t i = 0; i < c.messages.size(); ++i) EXPECT_EQ(r.messages[i], c.messages[i]) << c.text;
        EXPECT_EQ(std::string(text_of(root, false).get_data()), c.written) << c.text;
    }
}

TEST(ParserText, StrayClosingBracesDoNotDropTheRest)
{
    // A "}" at the outer level warns and reading goes on, so nothing after it is lost.
    ParserGroup root;
    // The first "}" has no open group and is skipped. The "{" after ")" has no entry to belong to,
    // so "c 3" is read into the outer level, and the "}" that matches it passes without a message.
    // That is why four stray marks give three warnings.
    const Read r = read(root, "a 1 } b 2 ) { c 3 } d 4");
    EXPECT_EQ(std::string(text_of(root, false).get_data()), " a 1 b 2 c 3 d 4");
    ASSERT_EQ(r.messages.size(), 3u);
    EXPECT_EQ(r.messages[0], "ParserGroup.set_text: (1:4) Closing brace without group\n");
    EXPECT_EQ(r.messages[1], "ParserGroup.set_text: (1:10) Closing an argument list in a non function call\n");
    EXPECT_EQ(r.messages[2], "ParserGroup.set_text: (1:12) Group without entry\n");
}

TEST(ParserText, NumberWordsWithAQuoteAreWrittenFromTheirNumber)
{
    // "1x\"" is an integer word; written as it is it would open a string and
    // swallow the entries after it on the same line.
    ParserGroup root;
    read(root, "a 1x\"\nb 2");
    EXPECT_EQ(root.get_entry("a")->get_int(0), 1);
    EXPECT_EQ(std::string(text_of(root, false).get_data()), " a 1 b 2");
    ParserGroup kept;
    // Without a quote in it, a number word keeps its spelling: "12abc" and "+5" are written as
    // they were read, not as 12 and 5.
    read(kept, "a 12abc +5");
    EXPECT_EQ(std::string(text_of(kept, false).get_data()), " a 12abc +5");
}

TEST(ParserText, WordsOfEachType)
{
    struct Case {
        const char* text;
        ParserValue::Type type;
    };
    // A number is told by how the word starts, so "12abc" is an integer although letters follow,
    // while "x1.5" further down is no value at all. A point or an exponent makes it a double.
    const Case cases[] = {
        {"12abc", ParserValue::TYPE_INT},  {"+5", ParserValue::TYPE_INT},       {"-7", ParserValue::TYPE_INT},
        {"1.5", ParserValue::TYPE_DOUBLE}, {"1e3", ParserValue::TYPE_DOUBLE},   {".5", ParserValue::TYPE_DOUBLE},
        {"yes", ParserValue::TYPE_BOOL},   {"no", ParserValue::TYPE_BOOL},      {"\"s t\"", ParserValue::TYPE_STRING},
        {"0x010203000000", ParserValue::TYPE_BINARY_DATA}, {"<empty>", ParserValue::TYPE_EMPTY},
    };
    for (const Case& c : cases) {
        const CoreString text(c.text);
        ParserWord word(text, true, default_parser_serial_version);
        // No case expects TYPE_GROUP, so the type check passes only if is_value has really set the
        // type.
        ParserValue::Type type = ParserValue::TYPE_GROUP;
        EXPECT_TRUE(word.is_value(type)) << c.text;
        EXPECT_EQ(type, c.type) << c.text;
    }
    // A bare name, a keyword, an operator and a string without its closing quote are all refused
    // as values.
    const char* const not_values[] = {"abc", "#k", "=", "\"open", "x1.5"};
    for (const char* text : not_values) {
        const CoreString source(text);
        ParserWord word(source, true, default_parser_serial_version);
        ParserValue::Type type;
        EXPECT_FALSE(word.is_value(type)) << text;
    }
    const CoreString ident_text("a.b_c");
    ParserWord ident(ident_text, true, default_parser_serial_version);
    EXPECT_TRUE(ident.is_identifier());
    // A dot may join two parts of a name but may not end it.
    const CoreString trailing_dot_text("a.");
    ParserWord trailing_dot(trailing_dot_text, true, default_parser_serial_version);
    EXPECT_FALSE(trailing_dot.is_identifier());
    const CoreString keyword_text("#_k1");
    ParserWord keyword(keyword_text, true, default_parser_serial_version);
    EXPECT_TRUE(keyword.is_keyword());
    // What follows the "#" has to start as a name does: an underscore will do, a digit will not.
    const CoreString bad_keyword_text("#1");
    ParserWord bad_keyword(bad_keyword_text, true, default_parser_serial_version);
    EXPECT_FALSE(bad_keyword.is_keyword());
}

TEST(ParserText, EscapesDependOnTheVersion)
{
    const char* text = "s \"a\\\"b\"";  // s "a\"b"
    ParserGroup current;
    read(current, text, 1.2);
    EXPECT_EQ(current.get_entry("s")->get_string(0), "a\"b");
    ParserGroup old;
    read(old, text, 1.0);
    // Under version 1.0 the backslash stays in the string as an ordinary character, yet the quote
    // after it still does not end the string.
    EXPECT_EQ(old.get_entry("s")->get_string(0), "a\\\"b");
    // Just under 1.1 within the tolerance reads with the later rules.
    ParserGroup near;
    read(near, text, 1.1 - 1e-7);
    EXPECT_EQ(near.get_entry("s")->get_string(0), "a\"b");
    ParserGroup escapes;
    // The text holds six escape pairs and gives six characters: line feed, carriage return, tab,
    // backslash, apostrophe and "q". A pair without a meaning of its own, such as \q, just loses
    // its backslash.
    read(escapes, "s \"\\n\\r\\t\\\\\\'\\q\"", 1.2);
    EXPECT_EQ(escapes.get_entry("s")->get_string(0), "\n\r\t\\'q");
}

TEST(ParserText, StringsSurviveTheRoundTrip)
{
    // A backslash at the end is the delicate case: written singly it would escape the closing
    // quote and the string would run on. Braces and "//" have to stay plain characters inside the
    // quotes.
    const char* const strings[] = {"plain", "", "tab\there", "line\nfeed\r", "quote \" and ' apostrophe",
                                   "ends with \\", "\\\\", "{ not a group } // not a comment"};
    ParserGroup root;
    for (const char* s : strings) {
        // All the entries share the name "s". A group keeps entries of equal names side by side,
        // and get_entries returns them in their order, which the comparison by index below relies
        // on.
        ParserEntry* e = root.add_entry("s");
        e->add_string(s);
        e->add_int(1);  // more values after the string on the same line
    }
    ParserGroup back;
    const Read r = read(back, text_of(root).get_data());
    EXPECT_TRUE(r.messages.empty());
    const CoreVector<ParserEntry*> entries = back.get_entries("s");
    ASSERT_EQ(entries.get_count(), sizeof(strings) / sizeof(strings[0]));
    for (unsigned int i = 0; i < entries.get_count(); ++i) {
        EXPECT_EQ(entries[i]->get_string(0), strings[i]);
        EXPECT_EQ(entries[i]->get_int(1), 1);
    }
}

TEST(ParserText, EmptyGroupAndNestedIndentation)
{
    ParserGroup root;
    root.add_entry("e")->add_group(nullptr);
    ParserGroup* a = root.add_group("a");
    a->add_group("b")->add_entry("c")->add_int(1);
    // An empty group still gets its closing brace on a line of its own, and each level indents by
    // four blanks.
    EXPECT_EQ(text_of(root), "\ne {\n}\na {\n    b {\n        c 1\n    }\n}");
    ParserGroup back;
    read(back, text_of(root).get_data());
    EXPECT_EQ(text_of(back), text_of(root));
}

// A group marked one-line is written on one line (its own groups too) inside
// text written a line an entry; a copy keeps the mark; the text reads back.
TEST(ParserText, AOneLineGroupIsWrittenOnOneLineInMultiLineText)
{
    ParserGroup root;
    ParserEntry* declaration = root.add_entry("double");
    declaration->add_string("d");
    ParserGroup* settings = declaration->add_group(nullptr);
    settings->add_entry("value")->add_double(1.5);
    settings->add_group("inner")->add_entry("c")->add_int(1);
    // The mark is set on the outer group alone, yet "inner" has to follow it: a line break inside
    // would split the line it stands on.
    settings->set_one_line(true);
    root.add_entry("after")->add_group(nullptr)->add_entry("x")->add_int(2);
    const char* const expected = "\ndouble \"d\" { value 1.5 inner { c 1 } }\nafter {\n    x 2\n}";
    EXPECT_EQ(text_of(root), expected);
    EXPECT_EQ(text_of(root, false), " double \"d\" { value 1.5 inner { c 1 } } after { x 2 }");
    const ParserGroup copy(root);
    EXPECT_EQ(text_of(copy), expected);
    ParserGroup back;
    read(back, expected);
    // The group is value 1 of its entry, after the string "d". The text carries no trace of the
    // one-line mark, so the group read back is an ordinary one and is written over several lines
    // again.
    EXPECT_FALSE(back.get_entry(0)->get_group(1)->is_one_line());
    EXPECT_EQ(text_of(back), "\ndouble \"d\" {\n    value 1.5\n    inner {\n        c 1\n    }\n}\nafter {\n    x 2\n}");
}

TEST(ParserText, NamedGroupWithBracesAndRawText)
{
    ParserGroup group("g");
    group.add_entry("x")->add_int(1);
    ParserEntry* raw = group.add_entry("r");
    // A raw text entry is written as its strings joined as they are, with neither the name "r" nor
    // quotes nor blanks added. The gap in "free text" is the one at the end of "free ".
    raw->set_as_raw_text(true);
    raw->add_string("free ");
    raw->add_int(5);  // no string: written as nothing, with the mismatch warning
    raw->add_string("text");
    CoreLogCapture capture(2);
    CoreString out;
    group.get_text(out, true, true, 1);
    EXPECT_EQ(out, "g {\n    x 1\n    free text\n}");
    // Checked before the second writing, so the count covers just the one value that is no string.
    ASSERT_EQ(capture.get_count(), 1u);
    EXPECT_EQ(capture.get_texts(2)[0], "ParserValue.get_as_string: type mismatch, value type is 'TYPE_INT' \n");
    out.clear();
    group.get_text(out, true, false, 1);
    EXPECT_EQ(out, "g { x 1 free text }");
}

TEST(ParserText, DeepNestingIsRefusedWithAMessage)
{
    // Builds 5000 nested groups around "b 1", closes them all and then adds "z 2" at the outer
    // level.
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "a { ";
    text += "b 1";
    for (int i = 0; i < 5000; ++i) text += " }";
    text += " z 2";
    ParserGroup root;
    const Read r = read(root, text.c_str());
    // The levels past the limit are skipped as a whole, so there is one message and not one for
    // each of the 4000 groups left out.
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_NE(r.messages[0].find("Groups nested deeper than 1000 levels"), std::string::npos);
    // What follows the skipped group is read at its own level.
    unsigned int depth = 0;
    const ParserGroup* g = &root;
    // Walks down while "a" exists and holds a group, counting the levels that were really built.
    // The entry at the limit ends the walk.
    while (g->get_entry("a") && g->get_entry("a")->is_group()) {
        g = g->get_entry("a")->get_group(0);
        ++depth;
    }
    EXPECT_EQ(depth, 1000u);
    // Finding "z" in the root shows that the skipping matched the braces of the refused groups. A
    // miscount would put "z" at another level or lose it.
    ASSERT_NE(root.get_entry("z"), nullptr);
    EXPECT_EQ(root.get_entry("z")->get_int(0), 2);
}

TEST(ParserText, TemplatesNestedWithoutBoundAreRefused)
{
    // About 110,000 levels once overflowed the stack.
    std::string word = "n";
    // The word is a single run without blanks: "n", then "<T" 110,000 times and as many ">". It
    // has to be refused as one word, so that "z 2" after it is still read.
    for (int i = 0; i < 110000; ++i) word += "<T";
    word += std::string(110000, '>');
    ParserGroup root;
    const Read r = read(root, (word + " 1 z 2").c_str());
    EXPECT_EQ(root.get_entry("n"), nullptr);
    ASSERT_NE(root.get_entry("z"), nullptr);
    EXPECT_EQ(root.get_entry("z")->get_int(0), 2);
    // Nesting within the bound still classifies (the reader refuses a
    // template inside a template with its own message).
    const CoreString nested("n<T<U>>");
    ParserWord shallow(nested, true, default_parser_serial_version);
    EXPECT_TRUE(shallow.is_identifier());
}

TEST(ParserText, StringExtractorsOfWords)
{
    CoreString source("\"a\\\"b\"");
    ParserWord later(source, true, CoreVersion(1.2));
    // The outer quotes belong to the word and stay; only the escape inside is resolved. Under
    // version 1.0 the word comes back unchanged.
    EXPECT_EQ(later.get_string(), "\"a\"b\"");
    ParserWord old(source, true, CoreVersion(1.0));
    EXPECT_EQ(old.get_string(), source);
    ParserWord empty(CoreVersion(1.2));
    EXPECT_TRUE(empty.is_empty());
    EXPECT_TRUE(empty == "");
    EXPECT_FALSE(empty == "a");
    const CoreString prefix_text("abc");
    ParserWord prefix(prefix_text, true, CoreVersion(1.2));
    // Comparing a word with a text asks whether the word begins with that text, not whether both
    // are the same. "abc" therefore equals "ab" and the empty text, but not the longer "abcd".
    // Code that needs an exact match has to check the length too.
    EXPECT_TRUE(prefix == "ab");
    EXPECT_TRUE(prefix == "");
    EXPECT_FALSE(prefix == "abcd");
}

// Names of every length, with a character that no name holds at each place:
// the whole word is a name only where every character after the first is a
// letter, a digit, an underscore or an inner dot.
TEST(ParserText, NamesOfEveryLengthAreToldByEachCharacter)
{
    for (unsigned int length = 1; length <= 20; ++length) {
        std::string name;
        for (unsigned int i = 0; i < length; ++i)
            name += i == 0 ? static_cast<char>('a' + length % 26) : "xY_7q"[i % 5];
        const auto identifier = [](const std::string& text, unsigned int* kept = nullptr) {
            const CoreString source(text.c_str());
            ParserWord word(source, true, default_parser_serial_version);
            // The length is asked for after the classification. For "cY<T>" it is then 2, the
            // length of the name without its template part.
            const bool is = word.is_identifier();
            if (kept) *kept = word.get_length();
            return is;
        };
        SCOPED_TRACE(name);
        EXPECT_EQ(identifier(name), name != "no") << name;
        for (unsigned int at = 0; at < length; ++at) {
            for (const char c : {'-', '#', '\x80', '.'}) {
                std::string changed = name;
                changed[at] = c;
                // Of the four characters only the dot can be right, and only with a character on
                // each side: "d._" is a name, while ".Y_" and "dY." are not.
                const bool expected = c == '.' && at > 0 && at + 1 < length;
                EXPECT_EQ(identifier(changed), expected) << changed;
            }
        }
        // A template or an array part closes the name: the word keeps the name.
        unsigned int kept = 0;
        EXPECT_TRUE(identifier(name + "<T>", &kept));
        EXPECT_EQ(kept, length);
        EXPECT_TRUE(identifier(name + "[12]", &kept));
        EXPECT_EQ(kept, length);
        // An array part without its closing bracket spoils the whole word, unlike the closed one
        // above.
        EXPECT_FALSE(identifier(name + "[1"));
    }
}

// Words of every length up to past two blocks of sixteen, with a character
// that no name holds at each place, read as the word rules take them: a
// name is an entry only where the rules on the word alone call it one, and a
// number holding '#' or "//" is written from its number (as it stands it
// could read back as a directive or a comment).
TEST(ParserText, CutWordsAreTakenAsTheirRulesTell)
{
    for (unsigned int length = 2; length <= 40; ++length) {
        std::string name, number = "1.";
        for (unsigned int i = 0; i < length; ++i)
            name += i == 0 ? static_cast<char>('a' + length % 26) : "xY_7q"[i % 5];
        while (number.size() < length) number += '0';
        // Starts at 1, so the first letter stays and the word still begins as a name.
        for (unsigned int at = 1; at < length; ++at) {
            for (const char c : {'-', '#', '/', '+', '\x80', '.'}) {
                std::string changed = name;
                changed[at] = c;
                SCOPED_TRACE(changed);
                const CoreString source(changed.c_str());
                ParserWord rules(source, true, default_parser_serial_version);
                // The verdict of the rules on the word alone becomes the expectation for the
                // reader. The two have to agree on whether an entry exists and on whether a
                // warning is given.
                const bool is_name = rules.is_identifier();
                ParserGroup root;
                const Read r = read(root, ("  " + changed + " 1\nz 2").c_str());
                EXPECT_EQ(root.get_entry(CoreString(changed.c_str())) != nullptr, is_name);
                EXPECT_EQ(r.messages.empty(), is_name);
                // Whatever becomes of the changed word, the next line has to be read.
                EXPECT_NE(root.get_entry("z"), nullptr);
                // The numbers keep their first two characters, "1.", so that they remain doubles
                // whatever is put in later.
                if (at < 2) continue;
                std::string digits = number;
                digits[at] = c;
                // Gives the text expected for a number word. With length 4 and "/" at place 3 the
                // first value is "1.0/", which is written as it stands. The second is "1.0//",
                // which holds a comment mark and is written from its number as "1.0".
                const auto written = [](const std::string& word) {
                    return word.find('#') != std::string::npos || word.find("//") != std::string::npos ? "1.0" : word;
                };
                ParserGroup values;
                read(values, ("n " + digits + " " + digits + "/\nm 2").c_str());
                EXPECT_EQ(std::string(text_of(values, false).get_data()),
                          " n " + written(digits) + " " + written(digits + "/") + " m 2");
            }
        }
    }
}

// Names, numbers and strings of every length up to past a block of sixteen,
// each ended by every kind of byte that ends a word, read whole: the same
// entry, value, column and text, however the cutter passes their bytes.
TEST(ParserText, WordsOfEveryLengthEndWhereTheirBytesEnd)
{
    const char* const ends[] = {" ", "\t", "\n", "\r\n", "{ z 0 }", "=", ""};
    for (unsigned int length = 1; length <= 40; ++length) {
        std::string name, digits, chars;
        // Length 3 gives the name "din", the digits "456" and the string "DG ". The digits run
        // from 1 to 9, so no number has a leading zero, and every third character of the string is
        // a blank that must not end it.
        for (unsigned int i = 0; i < length; ++i) {
            name += static_cast<char>('a' + (i * 5 + length) % 26);
            digits += static_cast<char>('1' + (i + length) % 9);
            chars += static_cast<char>(i % 3 == 2 ? ' ' : 'A' + (i * 3 + length) % 26);
        }
        for (const char* end : ends) {
            SCOPED_TRACE(std::to_string(length) + " then '" + end + "'");
            // A name that ends where the next word begins.
            const std::string value = std::string(end) == "{ z 0 }" ? "" : std::string(end) == "=" ? "5" : " 5";
            // The value depends on the ending. A group is itself the value, so nothing follows it;
            // "=" is followed directly by the 5, as in "din=5"; the others get a blank first.
            // After a line end the 5 stands on the next line and still belongs to the name.
            const std::string first = "  " + name + end + value;
            // An operator after a value is misplaced: the values' lines end otherwise.
            const std::string after = std::string(end) == "=" ? " " : end;
            ParserGroup root;
            // Nine digits give at most 999999999, which fits an int; a tenth could overflow it and
            // make std::stoi throw.
            Read r = read(root, (first + "\ns \"" + chars + "\"" + after + "\nn " + digits.substr(0, 9) + after).c_str());
            EXPECT_TRUE(r.messages.empty()) << (r.messages.empty() ? "" : r.messages[0]);
            // The "z" entries lie inside groups, so the root has three entries for every ending.
            ASSERT_EQ(root.get_entry_count(), 3u);
            ParserEntry* named = root.get_entry(0u);
            EXPECT_EQ(std::string(named->get_name().get_data()), name);
            // A word that a delimiter ends is placed one column before its first.
            EXPECT_EQ(named->get_column(), value == " 5" ? 3u : 2u);
            if (value.empty()) {
                EXPECT_EQ(named->get_group(0)->get_entry(0u)->get_int(0), 0);
            } else {
                EXPECT_EQ(named->get_int(0), 5);
            }
            const ParserEntry* text = root.get_entry(CoreString("s"));
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(std::string(text->get_string(0).get_data()), chars);
            const char* data = nullptr;
            unsigned int size = 0;
            // The access by pointer and size has to show the same characters as get_string, blanks
            // at the end included.
            ASSERT_TRUE(text->get_string_chars(0, data, size));
            EXPECT_EQ(std::string(data, size), chars);
            const ParserEntry* number = root.get_entry(CoreString("n"));
            ASSERT_NE(number, nullptr);
            EXPECT_EQ(number->get_int(0), std::stoi(digits.substr(0, 9)));
        }
    }
}

// Strings as the word cutter meets them: closed on their line or not, with
// blanks, delimiters, escapes and quotes inside, joined to other words.
TEST(ParserText, StringsOfEveryShapeAreCutAsTheyStand)
{
    struct Case {
        const char* text;
        const char* tree;      // the root written on one line
        unsigned int messages; // warnings of the read
    };
    // Where the string is spoiled, by a missing closing quote or by letters joined to it, "a" gets
    // no string. The name "b" is then dropped as in "a b 1", and the 1 goes to "a". Four quotes in
    // a row are a string of two quotes, written back with escapes. A brace or a comma may follow a
    // closing quote directly.
    const Case cases[] = {
        {"a \"x y\"", " a \"x y\"", 0},
        {"a \"{ b = 1, (c) }\" d 2", " a \"{ b = 1, (c) }\" d 2", 0},
        {"a \"tab\there\"", " a \"tab\\there\"", 0},
        {"a \"esc \\\" quote\" b 1", " a \"esc \\\" quote\" b 1", 0},
        {"a \"back\\\\\" b 1", " a \"back\\\\\" b 1", 0},
        {"a \"open\nb 1", " a 1", 2},
        {"a \"\"\"\" b 1", " a \"\\\"\\\"\" b 1", 0},
        {"a \"x\"y b 1", " a 1", 2},
        {"a x\"y z\" b 1", " a 1", 2},
        {"a \"x\"{ c 3 }", " a \"x\" { c 3 }", 0},
        {"a \"x\",\"y\"", " a \"x\" \"y\"", 0},
        {"a \"\" b \"\"", " a \"\" b \"\"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ParserGroup root;
        const Read r = read(root, c.text);
        EXPECT_EQ(std::string(text_of(root, false).get_data()), c.tree);
        // The number of warnings is compared but not their wording; the first one is printed to
        // help when the count is off.
        EXPECT_EQ(r.messages.size(), c.messages) << (r.messages.empty() ? "" : r.messages[0]);
    }
}
