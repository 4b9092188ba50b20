// Compiling: refused names, compiled shaders copied under a new unique name
// created exclusively in the caller's folder, the compiler's option list,
// and the messages of each outcome.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_osl_bridge/osl_backend.h"
#include "qd_osl_bridge/osl_bridge.h"
#include "qd_osl_bridge/oso_reader.h"
#include "qd_osl_bridge/testing/osl_scripted_backend.h"
#include "qd_system/sys_filesystem.h"

namespace {

// Stands in for the clock through osl_set_clock_source. With the time pinned, everything in a
// copy's name ahead of its unique part can be predicted, and prefix_of spells these same two
// values out as "-45296-789-". Change them here and there together.
void fixed_clock(uint32_t& seconds, uint32_t& milliseconds)
{
    seconds = 45296;  // 12:34:56
    milliseconds = 789;
}

// Unique part that shows which attempt made the name: attempt 0 gives "u0", attempt 1 gives "u1".
// A test can thus tell from the path alone how many names were already taken.
CoreString numbered(const unsigned int& attempt)
{
    CoreString part("u");
    part += attempt;
    return part;
}

// Ignores the attempt number, so each retry asks for the same name. Once that name is taken, no
// retry can succeed and the compile has to give up.
CoreString always_same(const unsigned int&) { return CoreString("same"); }

// Gives each test its own empty output folder beneath the temporary one. Sources stay outside that
// folder, so whatever out_files lists was put there by a compile or planted by the test itself.
class OslCompile : public CoreTempFolderTest {
protected:
    void SetUp() override
    {
        CoreTempFolderTest::SetUp();
        // The trailing slash stays in the string, because prefix_of and the tests append file
        // names to it directly.
        out = temp_path("out/");
        ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
    }
    void TearDown() override
    {
        // Both sources are set through free functions and outlive the fixture object. Without this
        // reset a pinned clock or a fixed unique part would carry over into the next test run in
        // the same process.
        osl_set_clock_source(nullptr);
        osl_set_unique_part_source(nullptr);
        CoreTempFolderTest::TearDown();
    }
    // The name's fixed part for a source under the fixed clock.
    std::string prefix_of(const std::string& source, const std::string& base)
    {
        long long time = 0;
        EXPECT_TRUE(SysFilesystem::get_file_modification_time(CoreString(source.c_str()), time));
        return out + base + "-" + std::to_string(time) + "-45296-789-";
    }
    std::vector<std::string> out_files() const
    {
        std::vector<std::string> names;
        for (const CoreString& name : SysFilesystem::get_files(CoreString(out.c_str()), true, nullptr))
            names.push_back(name.get_data());
        // Sorted so that a result does not depend on the order in which the folder is listed.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Passes the fixture's folder with defaults for the rest. The default header need not exist:
    // the .oso tests copy without it, and the scripted backend only records its path.
    bool compile(const std::string& source, CoreString& compiled,
                 const CoreVector<CoreString>& includes = CoreVector<CoreString>(),
                 const std::string& header = "/opt/osl/stdosl.h")
    {
        return osl_compile_shader(CoreString(out.c_str()), CoreString(source.c_str()), CoreString(header.c_str()),
                                  includes, compiled);
    }

    std::string out;
};

TEST_F(OslCompile, RefusesShortNamesAndOtherExtensions)
{
    // The first entry is an extension with no name before it, the capitals show that case counts,
    // and "dir.osl/shader" has the extension on its folder only. None of these files exists, and
    // the one message is about the name, not about a missing file.
    const char* const sources[] = {".osl", "a.OSL", "a.OSO", "shader.txt", "shader", "dir.osl/shader", "a.os"};
    for (const char* source : sources) {
        SCOPED_TRACE(source);
        CoreLogCapture capture(4);
        // Starts non-empty so that the check below proves the refusal clears the result rather
        // than leaving it untouched.
        CoreString compiled("stale");
        EXPECT_FALSE(compile(source, compiled));
        EXPECT_STREQ(compiled.get_data(), "");
        ASSERT_EQ(capture.get_count(), 1u);
        EXPECT_EQ(capture.get_entries()[0].level, 3);
        EXPECT_STREQ(capture.get_entries()[0].text.get_data(),
                     (std::string("OSL invalid shader file :") + source + "\n").c_str());
    }
    EXPECT_TRUE(out_files().empty());
}

TEST_F(OslCompile, CopiesACompiledShaderByteForByteUnderANewPrivateName)
{
    // The explicit length is needed because the text holds a zero byte at offset 26, where a plain
    // C string would end. The visible text is 39 bytes, and the 40th is the literal's own
    // terminator, so the copy must also keep a zero at the end.
    const std::string bytes("OpenShadingLanguage 1.00\r\n\0binary\xff tail", 40);
    const std::string source = temp_path("tex.oso");
    ASSERT_TRUE(write_file(source, bytes));
    osl_set_clock_source(&fixed_clock);
    CoreLogCapture capture(4);
    CoreString compiled;
    ASSERT_TRUE(compile(source, compiled));
    const std::string path = compiled.get_data();
    const std::string prefix = prefix_of(source, "tex");
    ASSERT_EQ(path.compare(0, prefix.size(), prefix), 0) << path;
    // After the predictable prefix come 8 characters of the default unique part and the 4 of
    // ".oso".
    EXPECT_EQ(path.size(), prefix.size() + 8 + 4);
    EXPECT_EQ(path.substr(path.size() - 4), ".oso");
    EXPECT_EQ(read_file(path), bytes);
    struct stat st;
    // lstat does not follow links, so the mode checked is that of the created entry itself. 0600
    // leaves access to the owner only.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(capture.get_count(), 0u);
}

TEST_F(OslCompile, ALongLegalSourceNameIsShortenedInTheCopysName)
{
    osl_set_clock_source(&fixed_clock);
    // "é" is two bytes: a cut never splits it.
    std::string accents;
    for (int i = 0; i < 125; ++i) accents += "\xc3\xa9";
    struct Case {
        std::string base;
        size_t kept;  // bytes of the base the copy's name keeps
    };
    // The limit is 255 bytes for a file name. With a ten-digit modification time the stamp takes
    // 22 bytes, the unique part 8 and the extension 4, leaving 221 for the base: 221 fits whole
    // and 222 is the first to be cut. A kept of 0 marks a base that must be shortened, not one
    // that vanishes.
    const Case cases[] = {
        {std::string(20, 'n'), 20},
        {std::string(221, 'n'), 221},
        {std::string(222, 'n'), 0},
        {std::string(230, 'n'), 0},
        {std::string(251, 'n'), 0},
        {accents, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base.size());
        const std::string source = temp_path(c.base + ".oso");
        ASSERT_TRUE(write_file(source, "compiled"));
        CoreLogCapture capture(4);
        CoreString compiled;
        ASSERT_TRUE(compile(source, compiled)) << capture.get_all_text().get_data();
        const std::string path = compiled.get_data();
        ASSERT_EQ(path.compare(0, out.size(), out), 0);
        const std::string name = path.substr(out.size());
        // An empty base leaves just the part from the dash before the time up to the dash before
        // the unique part.
        const std::string stamp = prefix_of(source, "").substr(out.size());
        EXPECT_LE(name.size(), 255u);
        const size_t base = name.size() - stamp.size() - 8 - 4;
        if (c.kept) {
            EXPECT_EQ(base, c.kept);
        } else {
            // A shortened base must still fill the room there is. The one byte of slack is for the
            // accents: 221 is odd, so a cut between two-byte characters falls at 220.
            EXPECT_GE(base, 255u - stamp.size() - 8 - 4 - 1);
        }
        EXPECT_EQ(name.compare(0, base, c.base, 0, base), 0);
        EXPECT_EQ(name.compare(base, stamp.size(), stamp), 0) << name;
        if (c.base == accents) {
            EXPECT_EQ(base % 2, 0u) << "cut inside a character";
        }
        EXPECT_EQ(read_file(path), "compiled");
        EXPECT_EQ(capture.get_count(), 0u);
        SysFilesystem::remove_file(compiled);
        SysFilesystem::remove_file(CoreString(source.c_str()));
    }
}

TEST_F(OslCompile, BackslashesOfTheArgumentsBecomeSlashes)
{
    const std::string source = temp_path("tex.oso");
    ASSERT_TRUE(write_file(source, "shader"));
    std::string windows_source = source;
    std::replace(windows_source.begin(), windows_source.end(), '/', '\\');
    CoreString compiled;
    // The output folder keeps its slashes; only the source is turned round. The empty header does
    // no harm, since a .oso is copied and not compiled.
    ASSERT_TRUE(osl_compile_shader(CoreString(out.c_str()), CoreString(windows_source.c_str()), CoreString(""),
                                   CoreVector<CoreString>(), compiled));
    EXPECT_EQ(read_file(compiled.get_data()), "shader");
}

TEST_F(OslCompile, TwoCompilesInOneMillisecondMakeTwoFiles)
{
    const std::string source = temp_path("tex.oso");
    ASSERT_TRUE(write_file(source, "compiled"));
    osl_set_clock_source(&fixed_clock);
    osl_set_unique_part_source(&numbered);
    CoreString first, second;
    ASSERT_TRUE(compile(source, first));
    // Same source, time and clock, so attempt 0 yields the name the first compile took, and the
    // second has to move on to "u1".
    ASSERT_TRUE(compile(source, second));
    const std::string prefix = prefix_of(source, "tex");
    EXPECT_EQ(std::string(first.get_data()), prefix + "u0.oso");
    EXPECT_EQ(std::string(second.get_data()), prefix + "u1.oso");
    EXPECT_EQ(read_file(first.get_data()), "compiled");
    EXPECT_EQ(read_file(second.get_data()), "compiled");
    // With the random part too.
    osl_set_unique_part_source(nullptr);
    CoreString third, fourth;
    ASSERT_TRUE(compile(source, third));
    ASSERT_TRUE(compile(source, fourth));
    EXPECT_NE(str(third), str(fourth));
    EXPECT_EQ(out_files().size(), 4u);
}

TEST_F(OslCompile, APlantedLinkIsNeverWrittenThrough)
{
    const std::string source = temp_path("tex.oso");
    ASSERT_TRUE(write_file(source, "compiled"));
    const std::string victim = temp_path("victim");
    ASSERT_TRUE(write_file(victim, "keep"));
    osl_set_clock_source(&fixed_clock);
    const std::string prefix = prefix_of(source, "tex");
    // Links planted under the exact names the compiles will try. Opening either without exclusive
    // creation would follow it and overwrite the victim.
    ASSERT_EQ(symlink(victim.c_str(), (prefix + "u0.oso").c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), (prefix + "same.oso").c_str()), 0);

    // The next name is taken.
    osl_set_unique_part_source(&numbered);
    CoreString compiled;
    ASSERT_TRUE(compile(source, compiled));
    EXPECT_EQ(std::string(compiled.get_data()), prefix + "u1.oso");

    // Every name taken: the creation failure, the path kept.
    osl_set_unique_part_source(&always_same);
    CoreLogCapture capture(4);
    CoreString refused;
    EXPECT_FALSE(compile(source, refused));
    EXPECT_EQ(std::string(refused.get_data()), prefix + "same.oso");
    EXPECT_EQ(capture.get_texts(),
              std::vector<CoreString>{
                  CoreString(("OSL temporary shader file creation failure : " + prefix + "same.oso\n").c_str())});
    EXPECT_EQ(capture.get_entries()[0].level, 2);

    // The victim's text covers both compiles, and the link check shows that the failed one did not
    // delete an entry it had not made.
    EXPECT_EQ(read_file(victim), "keep");
    // readlink adds no terminator; the zeroed buffer, read one byte short, supplies it.
    char target[4096] = {};
    ASSERT_GT(readlink((prefix + "same.oso").c_str(), target, sizeof(target) - 1), 0);
    EXPECT_EQ(std::string(target), victim);
}

TEST_F(OslCompile, ACopyThatFailsLeavesNoFile)
{
    const std::string fifo = temp_path("pipe.oso");
    // The name passes the extension check, so the failure comes from the copy. Nobody writes to
    // this pipe, so a plain blocking open for reading would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    CoreLogCapture capture(4);
    CoreString compiled;
    EXPECT_FALSE(compile(fifo, compiled));
    EXPECT_STREQ(compiled.get_data(), "");
    EXPECT_EQ(capture.get_texts(3),
              std::vector<CoreString>{CoreString(("OSL shader file copy failure for : " + fifo + "\n").c_str())});
    EXPECT_TRUE(out_files().empty());
}

TEST_F(OslCompile, ACompiledShaderLargerThanTheReaderTakesIsNotCopied)
{
    // Sparse files: the largest the reader takes is copied, one byte more
    // is refused before it fills the folder.
    const struct {
        off_t size;
        bool copied;
    } cases[] = {{off_t(OsoReader::s_max_file_size), true}, {off_t(OsoReader::s_max_file_size) + 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string source = temp_path("big" + std::to_string(c.size) + ".oso");
        { std::ofstream(source, std::ios::binary) << "OpenShadingLanguage 1.00\n"; }
        // Extends the file with a hole that reads as zeros, so a huge size costs almost no disk
        // space. The stream above was a temporary and is already closed.
        ASSERT_EQ(truncate(source.c_str(), c.size), 0);
        CoreLogCapture capture(4);
        CoreString compiled;
        EXPECT_EQ(compile(source, compiled), c.copied);
        if (c.copied) {
            struct stat info = {};
            ASSERT_EQ(stat(compiled.get_data(), &info), 0);
            EXPECT_EQ(info.st_size, c.size);
            // Removed by hand so that the empty folder check below holds for both cases.
            ASSERT_EQ(unlink(compiled.get_data()), 0);
        } else {
            EXPECT_STREQ(compiled.get_data(), "");
            EXPECT_EQ(capture.get_texts(3), std::vector<CoreString>{CoreString(
                                                ("OSL shader file copy failure for : " + source + "\n").c_str())});
        }
        EXPECT_TRUE(out_files().empty());
    }
}

// No scripted backend is installed here, so the default one answers. Its own error comes first,
// then the bridge's summary naming the source.
TEST_F(OslCompile, ASourceWithoutTheLibraryFailsWithBothMessagesInOrder)
{
    const std::string source = temp_path("tex.osl");
    ASSERT_TRUE(write_file(source, "shader tex() {}"));
    CoreLogCapture capture(4);
    CoreString compiled;
    EXPECT_FALSE(compile(source, compiled));
    const auto entries = capture.get_entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].level, 1);
    EXPECT_STREQ(entries[0].text.get_data(), "OSL error : OSL support not built\n");
    EXPECT_EQ(entries[1].level, 3);
    EXPECT_STREQ(entries[1].text.get_data(), ("OSL shader compilation failed for : " + source + "\n").c_str());
    // The path stays; the file the compile made is gone.
    EXPECT_NE(std::string(compiled.get_data()).find(out + "tex-"), std::string::npos);
    EXPECT_TRUE(out_files().empty());
}

TEST_F(OslCompile, TheCompilerGetsItsOptionsWithSlashes)
{
    // Replaces the backend while in scope and records each compile call for the checks below.
    OslScriptedBackendScope scope;
    const std::string source = temp_path("tex.osl");
    ASSERT_TRUE(write_file(source, "shader tex() {}"));
    CoreVector<CoreString> includes;
    includes.add(CoreString("inc\\a"));
    includes.add(CoreString(""));
    includes.add(CoreString("D:\\b\\c"));
    includes.add(CoreString("/abs/d"));
    CoreLogCapture capture(4);
    CoreString compiled;
    ASSERT_TRUE(compile(source, compiled, includes, "hdr\\osl\\stdosl.h"));
    ASSERT_EQ(scope.backend().compiles.size(), 1u);
    const OslScriptedCompile& c = scope.backend().compiles[0];
    EXPECT_EQ(c.source, source);
    EXPECT_EQ(c.standard_header, "hdr/osl/stdosl.h");
    const std::string folder = temp_folder().substr(0, temp_folder().size() - 1);
    // The order matters, as include folders are searched in turn: the source's own folder, the
    // standard header's, then the caller's as given. The empty include is dropped, since a bare
    // "-I" would name no folder.
    const std::vector<std::string> expected = {"-o",        compiled.get_data(), "-O2",      "-I" + folder,
                                               "-Ihdr/osl", "-Iinc/a",           "-ID:/b/c", "-I/abs/d"};
    EXPECT_EQ(c.options, expected);
    EXPECT_EQ(read_file(compiled.get_data()), scope.backend().compiled_text);
    EXPECT_EQ(capture.get_texts(),
              std::vector<CoreString>{CoreString(("OSL shader successfully compiled : " + source + "\n").c_str())});
}

TEST_F(OslCompile, ACompilerFailureRemovesTheFileAndKeepsThePath)
{
    OslScriptedBackendScope scope;
    scope.backend().compile_result = false;
    scope.backend().compile_messages = {{OIIO::ErrorHandler::EH_ERROR, "tex.osl:1: syntax error"}};
    const std::string source = temp_path("tex.osl");
    ASSERT_TRUE(write_file(source, "shader"));
    CoreLogCapture capture(4);
    CoreString compiled;
    EXPECT_FALSE(compile(source, compiled));
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(capture.get_texts(),
              (std::vector<CoreString>{CoreString("OSL error : tex.osl:1: syntax error\n"),
                                       CoreString(("OSL shader compilation failed for : " + source + "\n").c_str())}));
    EXPECT_EQ(std::string(compiled.get_data()).compare(0, out.size(), out), 0);
    EXPECT_TRUE(out_files().empty());
}

}  // namespace
