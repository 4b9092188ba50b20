// The compiled-shader reader: what it reads of a well-formed file, and the
// refusal, naming the line, of every malformed one (the scan then fails
// with its message and leaves both tables empty).

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_osl_bridge/osl_param_scan.h"
#include "qd_osl_bridge/oso_reader.h"

namespace {

// Feeds shader text to the reader from memory and checks either the parameters and hints it yields
// or the exact error it gives. Text is built on a common valid head, so a table row needs just the
// line under test. The file tests then go through a temporary folder, both to the parameter scan,
// which reports the reader's error in its log message, and to the reader's own open, which turns
// files down by size and kind. Fetching an error also clears it, so a test has to read it once per
// failure.
typedef OIIO::TypeDesc TypeDesc;

const std::string s_head = "OpenShadingLanguage 1.00\nshader s\n";

// Passes the length along with the pointer, so text with a null character inside reaches the
// reader whole.
bool read(OsoReader& reader, const std::string& text) { return reader.read(text.data(), text.size()); }

TEST(OsoReader, ReadsTypesDefaultsAndHints)
{
    OsoReader reader;
    // Mixes what a valid file may hold: a comment and blank line around the header, both kinds of
    // line ending, a quoted name, hints without values to keep, and a closing brace and escaped
    // quotes inside a quoted hint. The last line follows the code marker and would be refused as
    // unknown if it were still parsed.
    const std::string text =
        "# leading comment\r\nOpenShadingLanguage 1.10\r\n\r\n"
        "surface \"named shader\" %meta{int[2],pair,3,4} %meta{string,help,\"a } \\\"b\\\"\"}\n"
        "param float[] list 1 2 3 %read{0,0}\n"
        "param point[2] pts 1 2 3 4 5 6\n"
        "oparam normal n 0 0 1 %derivs\n"
        "param string s \"tab\\there\" %meta{float,min,-2.5e1}\n"
        "param int i -7 %meta{float,max,3.4028235e38} %meta{float,min,1e-45}\n"
        "param closure color c\n"
        "param void v\n"
        "temp int $t1\n"
        "code ___main___\n"
        "anything at all { \" here\n";
    ASSERT_TRUE(read(reader, text)) << reader.get_error();
    EXPECT_EQ(reader.get_shader_type(), "surface");
    EXPECT_EQ(reader.get_shader_name(), "named shader");
    // The shader's own hints are kept apart from those of the parameters, in the order written.
    ASSERT_EQ(reader.get_metadata().size(), 2u);
    EXPECT_EQ(reader.get_metadata()[0].name, "pair");
    EXPECT_EQ(reader.get_metadata()[0].idefault, (std::vector<int>{3, 4}));
    // The brace inside the quotes did not end the hint, and the escaped quotes lost their
    // backslashes.
    EXPECT_EQ(reader.get_metadata()[1].sdefault, (std::vector<std::string>{"a } \"b\""}));
    const auto& p = reader.get_parameters();
    // Seven parameter lines; the temp line is accepted but adds none.
    ASSERT_EQ(p.size(), 7u);
    // A length of -1 stands for an array without a fixed size. The number of its elements comes
    // from the values, three in this case.
    EXPECT_EQ(p[0].type.arraylen, -1);
    EXPECT_EQ(p[0].fdefault, (std::vector<float>{1, 2, 3}));
    // Two points of three floats each, so the line has to carry six values.
    EXPECT_EQ(p[1].type, TypeDesc(TypeDesc::FLOAT, TypeDesc::VEC3, TypeDesc::POINT, 2));
    EXPECT_TRUE(p[2].is_output);
    EXPECT_EQ(p[2].type.vecsemantics, TypeDesc::NORMAL);
    // The file holds a backslash and a t, which the reader turns into one tab character.
    EXPECT_EQ(p[3].sdefault, (std::vector<std::string>{"tab\there"}));
    ASSERT_EQ(p[3].metadata.size(), 1u);
    // -2.5e1 is read as -25. The hint has a type of its own, float, although the parameter is a
    // string.
    EXPECT_EQ(p[3].metadata[0].fdefault, (std::vector<float>{-25.0f}));
    EXPECT_EQ(p[4].idefault, (std::vector<int>{-7}));
    // The largest float and one that only underflows are numbers still.
    ASSERT_EQ(p[4].metadata.size(), 2u);
    EXPECT_EQ(p[4].metadata[0].fdefault, (std::vector<float>{3.4028235e38f}));
    // Only the count is checked: 1e-45 lies below the normal float range, and what matters is that
    // it is not refused.
    EXPECT_EQ(p[4].metadata[1].fdefault.size(), 1u);
    EXPECT_TRUE(p[5].is_closure);
    // A void parameter is accepted and has no base type.
    EXPECT_EQ(p[6].type.basetype, TypeDesc::NONE);
}

// One text to refuse: what labels the case in a failure, text is the whole input, and error is the
// complete message, compared word for word.
struct Malformed {
    const char* what;
    std::string text;
    std::string error;
};

TEST(OsoReader, RefusesMalformedTextNamingTheLine)
{
    // As long as the limit by itself, so the line it is put into exceeds the limit once the rest
    // of the text is added.
    const std::string long_name(OsoReader::s_max_line_length, 'x');
    // Messages name a line where one is at fault; for empty text, or when no shader declaration
    // turns up, there is none to name. Counts are in single values, so color c 1 2 has 2 where 3
    // are needed, and an open color array with 2 values is refused because they do not make a
    // whole color. The null byte case gives its length, 17, since a plain literal would end at the
    // null.
    const Malformed cases[] = {
        {"empty", "", "not a compiled shader (no header)"},
        {"no header", "shader s\n", "line 1: not a compiled shader (no header)"},
        {"bad version", "OpenShadingLanguage one\n", "line 1: malformed header"},
        {"no shader", "OpenShadingLanguage 1.00\n", "no shader declaration"},
        {"two shaders", s_head + "shader t\n", "line 3: a second shader declaration"},
        {"nameless shader", "OpenShadingLanguage 1.00\nsurface\n", "line 2: a shader without a name"},
        {"param first", "OpenShadingLanguage 1.00\nparam float f 1\nshader s\n",
         "line 2: a parameter before the shader declaration"},
        {"unknown line", s_head + "parm float f 1\n", "line 3: unknown line \"parm\""},
        {"unknown type", s_head + "param floot f 1\n", "line 3: unknown type \"floot\""},
        {"struct", s_head + "param struct f 1\n", "line 3: unknown type \"struct\""},
        {"nameless", s_head + "param float\n", "line 3: a parameter without a name"},
        {"too few", s_head + "param color c 1 2\n", "line 3: c: 2 values for a type of 3"},
        {"too many", s_head + "param float f 1 2\n", "line 3: f: 2 values for a type of 1"},
        {"matrix short", s_head + "param matrix m 1 0 0 0\n", "line 3: m: 4 values for a type of 16"},
        {"array count", s_head + "param int[3] a 1 2\n", "line 3: a: 2 values for a type of 3"},
        {"open array", s_head + "param color[] a 1 2\n", "line 3: a: 2 values for a type of 3"},
        {"array zero", s_head + "param int[0] a\n", "line 3: array length out of range in \"int[0]\""},
        {"array huge", s_head + "param int[65537] a 1\n", "line 3: array length out of range in \"int[65537]\""},
        {"array text", s_head + "param int[x] a 1\n", "line 3: array length out of range in \"int[x]\""},
        {"array open bracket", s_head + "param int[2 a 1 2\n", "line 3: malformed array type \"int[2\""},
        {"bad number", s_head + "param float f 1.0x\n", "line 3: f: malformed default value"},
        {"int overflow", s_head + "param int i 99999999999\n", "line 3: i: malformed default value"},
        {"float for int", s_head + "param int i 1.5\n", "line 3: i: malformed default value"},
        {"closure value", s_head + "param closure color c 1\n", "line 3: c: malformed default value"},
        {"unquoted string", s_head + "param string s abc\n", "line 3: s: a string default must be quoted"},
        {"unterminated string", s_head + "param string s \"abc\n", "line 3: s: a string default must be quoted"},
        {"text after hints", s_head + "param float f 1 %read{0,0} 3\n", "line 3: f: unexpected text after the hints"},
        {"open hint", s_head + "param float f 1 %read{0,0\n", "line 3: f: %read: missing \"}\""},
        {"nameless hint", s_head + "param float f 1 %{0}\n", "line 3: f: a hint without a name"},
        {"meta no braces", s_head + "param float f 1 %meta\n", "line 3: f: %meta without its braces"},
        {"meta no name", s_head + "param float f 1 %meta{float}\n", "line 3: f: %meta without a name"},
        {"meta bad type", s_head + "param float f 1 %meta{flt,min,0}\n", "line 3: f: unknown type \"flt\""},
        {"meta count", s_head + "param float f 1 %meta{color,tint,1,2}\n", "line 3: f: 2 values for a type of 3"},
        {"meta unquoted", s_head + "param float f 1 %meta{string,help,abc}\n",
         "line 3: f: %meta help: a string value must be quoted"},
        {"meta bad value", s_head + "param float f 1 %meta{float,min,low}\n", "line 3: f: %meta min: malformed value"},
        {"meta open", s_head + "param float f 1 %meta{float,min,0\n", "line 3: f: %meta min: missing \"}\""},
        // Numbers that are no finite float: as a default, in a triple, as a
        // range hint, past the float range either way.
        {"nan default", s_head + "param float f nan\n", "line 3: f: the default \"nan\" is not a finite number"},
        {"inf default", s_head + "param float f inf\n", "line 3: f: the default \"inf\" is not a finite number"},
        {"negative inf default", s_head + "param float f -Infinity\n",
         "line 3: f: the default \"-Infinity\" is not a finite number"},
        {"overflow in a triple", s_head + "param color c 0 1e999 0\n",
         "line 3: c: the default \"1e999\" is not a finite number"},
        {"overflow below", s_head + "param float f -1e39\n", "line 3: f: the default \"-1e39\" is not a finite number"},
        {"nan in a matrix", s_head + "param matrix m 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 NAN\n",
         "line 3: m: the default \"NAN\" is not a finite number"},
        {"inf min hint", s_head + "param float f 1 %meta{float,min,-inf}\n",
         "line 3: f: %meta min: \"-inf\" is not a finite number"},
        {"overflow max hint", s_head + "param float f 1 %meta{float,max,1e999}\n",
         "line 3: f: %meta max: \"1e999\" is not a finite number"},
        {"nan slider hint", s_head + "param float f 1 %meta{int,slider,1} %meta{float,slidermax,nan}\n",
         "line 3: f: %meta slidermax: \"nan\" is not a finite number"},
        {"nan shader hint", "OpenShadingLanguage 1.00\nshader s %meta{float,scale,nan}\n",
         "line 2: %meta scale: \"nan\" is not a finite number"},
        {"inf version", "OpenShadingLanguage inf\n", "line 1: malformed header"},
        {"null byte", s_head + std::string("param float f 1\0\n", 17), "line 3: a null character"},
        {"long line", s_head + "param float " + long_name + " 1\n", "line 3: longer than 65536 characters"},
    };
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.what);
        // A new reader for each case, so nothing can carry over from the one before.
        OsoReader reader;
        EXPECT_FALSE(read(reader, c.text));
        EXPECT_EQ(reader.get_error(), c.error);
        EXPECT_EQ(reader.get_error(), "") << "the error is taken once";
        // Failure must leave nothing half read. In most cases the head was already accepted, yet
        // the shader name checked below has to be empty again.
        EXPECT_TRUE(reader.get_parameters().empty());
        EXPECT_TRUE(reader.get_metadata().empty());
        EXPECT_EQ(reader.get_shader_name(), "");
    }
}

TEST(OsoReader, BoundsTheCountsOfParametersAndMetadata)
{
    std::string params = s_head;
    // The loop runs to the limit inclusive and so writes one parameter too many.
    for (size_t k = 0; k <= OsoReader::s_max_parameters; ++k) params += "param int p" + std::to_string(k) + " 0\n";
    OsoReader reader;
    EXPECT_FALSE(read(reader, params));
    EXPECT_EQ(reader.get_error(),
              "line " + std::to_string(OsoReader::s_max_parameters + 3) + ": more than 16384 parameters");

    std::string metas = s_head + "param int p 0";
    // Again one over the limit. At 15 characters a hint, the 1025 hints stay well under the line
    // limit of 65536, so the count is what gets refused.
    for (size_t k = 0; k <= OsoReader::s_max_metadata; ++k) metas += " %meta{int,m,1}";
    // The same reader is used again after a failure and must report the new error, not the old
    // one.
    EXPECT_FALSE(read(reader, metas + "\n"));
    EXPECT_EQ(reader.get_error(), "line 3: p: more than 1024 metadata entries");
}

// Gives the tests below a temporary folder to put their files in.
class OsoFiles : public CoreTempFolderTest {};

TEST_F(OsoFiles, AMalformedFileFailsTheScanWithEmptyTables)
{
    const std::string path = temp_path("bad.oso");
    // The same fault as the "too few" case above, this time in a file, so the reader's message is
    // known and only the scan around it is new.
    ASSERT_TRUE(write_file(path, s_head + "param color c 1 2\n"));
    CoreHashTable<CoreString, OSLShaderParamDesc> params;
    CoreHashTable<CoreString, OSLShaderMetadata> metadata;
    CoreLogCapture capture(4);
    EXPECT_FALSE(osl_scan_params(CoreString(path.c_str()), params, metadata));
    EXPECT_EQ(params.get_count(), 0u);
    EXPECT_EQ(metadata.get_count(), 0u);
    // Expects exactly one message, made of the path and, on a line of its own, the reader's error
    // with its line number.
    EXPECT_EQ(
        capture.get_texts(3),
        std::vector<CoreString>{CoreString(
            ("OSL shader parameters scan failed for :" + path + " :\n\tline 3: c: 2 values for a type of 3").c_str())});
}

TEST_F(OsoFiles, AShaderWithDefaultsAndHintsThatAreNoNumbersIsRefusedWithItsLine)
{
    const std::string path = temp_path("nan.oso");
    ASSERT_TRUE(write_file(path,
                           "OpenShadingLanguage 1.00\nshader tex\n"
                           "param\tfloat\ta\tnan\t\t%meta{float,min,-inf} %meta{float,max,1e999}\n"
                           "param\tcolor\tc\t0 1e999 0\n"
                           "oparam\tcolor\tCout\t0 0 0\ncode ___main___\nend\n"));
    CoreHashTable<CoreString, OSLShaderParamDesc> params;
    CoreHashTable<CoreString, OSLShaderMetadata> metadata;
    CoreLogCapture capture(4);
    EXPECT_FALSE(osl_scan_params(CoreString(path.c_str()), params, metadata));
    // The later output parameter is well formed, but one bad line is enough to leave the table
    // empty.
    EXPECT_EQ(params.get_count(), 0u);
    EXPECT_EQ(capture.get_texts(3), std::vector<CoreString>{CoreString(("OSL shader parameters scan failed for :" + path +
                                                                        " :\n\tline 3: a: the default \"nan\" is "
                                                                        "not a finite number")
                                                                           .c_str())});
}

TEST_F(OsoFiles, FilesTooLargeOrNotRegularAreRefusedUnread)
{
    const std::string big = temp_path("big.oso");
    ASSERT_TRUE(write_file(big, s_head));
    // Grows the file to one byte over the limit, 16777217, without writing the data. The start is
    // a valid head, so the size is the reason for the refusal.
    ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>(OsoReader::s_max_file_size) + 1), 0);
    OsoReader reader;
    EXPECT_FALSE(reader.open(CoreString(big.c_str())));
    EXPECT_EQ(reader.get_error(), "larger than 16777216 bytes");
    const std::string fifo = temp_path("fifo.oso");
    // Opening a pipe for reading normally waits until something opens it for writing. Nothing does
    // so here, so a reader that opened it the usual way would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(reader.open(CoreString(fifo.c_str())));
    // A pipe is reported in the same words as a file that is not there.
    EXPECT_EQ(reader.get_error(), "no compiled shader file \"" + fifo + "\"");
    // A folder is refused too; its message is left unchecked.
    EXPECT_FALSE(reader.open(CoreString(temp_folder().c_str())));
}

}  // namespace
