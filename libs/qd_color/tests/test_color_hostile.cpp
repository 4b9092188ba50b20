// Hostile colour configurations: LUT and configuration files that are not
// regular files, LUTs beyond the size bound, and looks that apply each
// other. The faults were hangs and a crash, so each test runs again in a
// child process that an alarm ends.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "color_fixture.h"
#include "qd_base/testing/core_test_rerun.h"
#include "qd_color/color_io_converter.h"

namespace {

// Environment variable that tells the two runs of a test apart: set in the child, unset in the
// parent.
const char* const s_child = "QD_COLOR_HOSTILE_CHILD";

// True in the child run of the current test (bounded by an alarm); in the
// parent run, runs the child and checks that it passed.
bool in_bounded_child()
{
    if (std::getenv(s_child)) {
        // The default action of SIGALRM ends the process, so a child still blocked after 120
        // seconds dies by a signal and does not exit normally.
        alarm(120);
        return true;
    }
    // Runs the current test again with the marker variable set; that run takes the branch above
    // and executes the test body.
    const int status = core_run_test_child({std::string(s_child) + "=1"});
    // The exit code has a meaning only after a normal exit, so WIFEXITED is tested first. A crash
    // or the alarm fails that first test.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child run failed or hung (wait status " << status << ")";
    // False makes the parent skip the body, so a hang can stop only the child.
    return false;
}

// A one-dimensional LUT of two entries, identity.
const char* const s_lut = "Version 1\nFrom 0.0 1.0\nLength 2\nComponents 1\n{\n0.0\n1.0\n}\n";

// Tests that need a file configuration call use() and then read the log through errors(). The LUT
// bound is static, which is why it is put back after each test.
class ColorHostileTest : public ColorTest {
protected:
    void TearDown() override
    {
        ColorIOConverter::set_max_lut_megabytes(256);
        ColorTest::TearDown();
    }
    // The file configuration current, from the text.
    ColorIOManager& use(const std::string& name, const std::string& text)
    {
        // The preferences are set before use_file_config, which reads the file they name. The log
        // is cleared last, so errors() later returns only what the test itself provokes.
        ColorIOManager& m = start();
        m_app->set_use_ocio_config_file(true);
        m_app->set_ocio_config_file(fixture(name, text));
        m.use_file_config(true);
        EXPECT_FALSE(m.is_using_orvanta_config()) << name;
        m_log->clear();
        return m;
    }
    // Keeps the texts of warnings and of levels numbered below them, in logging order.
    std::vector<std::string> errors() const
    {
        std::vector<std::string> out;
        for (const auto& entry : m_log->get_entries())
            if (entry.level <= CoreLogHandler::LEVEL_WARNING) out.push_back(entry.text.get_data());
        return out;
    }
};

}  // namespace

// The kind and size of the LUT file decide whether configure succeeds. Links are judged by their
// target: one to /dev/zero is refused, one to a regular file is accepted.
TEST_F(ColorHostileTest, LutsThatAreNoRegularFileOrTooLargeAreRefusedAtConfigure)
{
    if (!in_bounded_child()) return;
    use("lut.ocio", color_test_data("lut_fifo.ocio"));
    const std::string lut = temp_path("lut.spi1d");
    const std::string refused = "Color Management: failed to configure the color converter from 'raw' to 'lutted': ";
    struct Row {
        const char* name;
        std::function<void()> make;
        bool configured;
        std::string message;
    };
    // An ASSERT inside a lambda leaves only that lambda. A failed setup is still reported, but the
    // row's remaining checks run as well.
    const std::vector<Row> rows = {
        {"FIFO", [&] { ASSERT_EQ(mkfifo(lut.c_str(), 0600), 0); }, false,
         refused + "LUT file '" + lut + "' is not a regular file.\n"},
        {"link to /dev/zero", [&] { ASSERT_EQ(symlink("/dev/zero", lut.c_str()), 0); }, false,
         refused + "LUT file '" + lut + "' is not a regular file.\n"},
        {"regular file", [&] { ASSERT_TRUE(write_file(lut, s_lut)); }, true, ""},
        {"link to a regular file", [&] {
             ASSERT_TRUE(write_file(temp_path("real.spi1d"), s_lut));
             ASSERT_EQ(symlink(temp_path("real.spi1d").c_str(), lut.c_str()), 0);
         }, true, ""},
        {"beyond the bound", [&] {
             // The padding alone is 1 << 20 = 1048576 bytes, exactly 1 MB, so the LUT text in
             // front of it takes the file over the limit. The blanks leave the LUT itself
             // unchanged, so size is the only reason for the refusal.
             ColorIOConverter::set_max_lut_megabytes(1);
             ASSERT_TRUE(write_file(lut, std::string(s_lut) + std::string(1 << 20, ' ')));
         }, false, refused + "LUT file '" + lut + "' is larger than the limit of 1 MB.\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // mkfifo and symlink fail if the name exists, and writing through the earlier link would
        // go to its target, so each row starts without the file.
        unlink(lut.c_str());
        // OCIO caches file contents, and every row uses the same path; a cached result could
        // otherwise hide what the new file does.
        OCIO::ClearAllCaches();
        row.make();
        m_log->clear();
        ColorIOConverter converter;
        EXPECT_EQ(converter.configure("raw", "lutted"), row.configured);
        if (row.configured) EXPECT_TRUE(errors().empty());
        else EXPECT_EQ(errors(), std::vector<std::string>{row.message});
        // Restored inside the loop so that the low limit of one row cannot affect a following one.
        ColorIOConverter::set_max_lut_megabytes(256);
    }
    EXPECT_EQ(ColorIOConverter::get_max_lut_megabytes(), 256u);
    // Zero is not taken as a limit: the earlier value of 256 stays in force.
    ColorIOConverter::set_max_lut_megabytes(0);
    EXPECT_EQ(ColorIOConverter::get_max_lut_megabytes(), 256u);
}

// The chain in each message starts at the look the request reaches first and ends when a look
// repeats. Entering through "looked" gives first, second, first; entering through the view gives
// second, first, second.
TEST_F(ColorHostileTest, LooksThatApplyEachOtherAreRefusedAtConfigureWithTheirChain)
{
    if (!in_bounded_child()) return;
    std::string text = color_test_data("look_cycle.ocio");
    // A view applying the looks, and a look that applies itself.
    text.replace(text.find("    - !<View> {name: plain, colorspace: raw}"), 44,
                 "    - !<View> {name: plain, colorspace: raw}\n    - !<View> {name: graded, colorspace: raw, looks: "
                 "\"+second\"}");
    // Appended at the end of the text, so the colour space list has to be the last section of the
    // test file.
    text += "  - !<ColorSpace>\n    name: self\n    to_scene_reference: !<LookTransform> {src: raw, dst: raw, looks: "
            "lone}\n";
    // The 12 characters replaced are "colorspaces:" itself, which the new text repeats at its end.
    // The look thus lands at the end of the section before it. It applies itself in reverse,
    // "-lone", so the inverse direction is covered too.
    text.replace(text.find("colorspaces:"), 12,
                 "  - !<Look>\n    name: lone\n    process_space: raw\n    transform: !<LookTransform> {src: raw, dst: "
                 "raw, looks: \"-lone\"}\ncolorspaces:");
    ColorIOManager& m = use("cycle.ocio", text);
    // Confirms that the edited text was parsed with the added look; otherwise the refusals below
    // could have another cause.
    ASSERT_TRUE(m.get_config()->getLook("lone"));
    struct Row {
        std::function<bool(ColorIOConverter&)> configure;
        std::string message;
    };
    const std::string prefix = "Color Management: failed to configure the color converter ";
    // Three ways into a cycle: a target space, a source space and a display view.
    const std::vector<Row> rows = {
        {[](ColorIOConverter& c) { return c.configure("raw", "looked"); },
         prefix + "from 'raw' to 'looked': a cycle: look 'first' -> look 'second' -> look 'first'.\n"},
        {[](ColorIOConverter& c) { return c.configure("self", "raw"); },
         prefix + "from 'self' to 'raw': a cycle: look 'lone' -> look 'lone'.\n"},
        {[](ColorIOConverter& c) { return c.configure_for_display("raw", "screen", "graded"); },
         prefix + "from color space 'raw' to display 'screen' with view 'graded': a cycle: look 'second' -> look "
                  "'first' -> look 'second'.\n"},
    };
    for (const Row& row : rows) {
        m_log->clear();
        ColorIOConverter converter;
        EXPECT_FALSE(row.configure(converter));
        EXPECT_FALSE(converter.is_configured());
        EXPECT_EQ(errors(), std::vector<std::string>{row.message});
    }
    // What does not reach the looks still converts.
    ColorIOConverter plain;
    // The configuration still contains the cycles, so only requests that reach them are refused,
    // not the configuration as a whole.
    EXPECT_TRUE(plain.configure_for_display("raw", "screen", "plain"));
}

TEST_F(ColorHostileTest, AConfigurationFileThatIsNoRegularFileIsNotTaken)
{
    if (!in_bounded_child()) return;
    const std::string fifo = temp_path("config.ocio");
    // Opening a FIFO for reading normally blocks until a writer appears, and there is none here,
    // so the file type must be checked before the file is opened.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ColorIOManager& m = start();
    m_app->set_use_ocio_config_file(true);
    m_app->set_ocio_config_file(CoreString(fifo.c_str()));
    m_log->clear();
    m.use_file_config(true);
    // After a refusal the manager stays on its built-in configuration.
    EXPECT_TRUE(m.is_using_orvanta_config());
    EXPECT_EQ(errors(), std::vector<std::string>{"Color Management: OCIO configuration file '" + fifo +
                                                 "' is not a regular file: it is not read.\n"});
    // Nor from the environment variable.
    const std::string zero = temp_path("zero.ocio");
    ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
    // The variable is consulted when the configured path is missing, so both messages are
    // expected, in that order. This runs in the child process, and the change to the environment
    // ends with it.
    setenv("OCIO", zero.c_str(), 1);
    m_app->set_ocio_config_file(CoreString(temp_path("missing.ocio").c_str()));
    m_log->clear();
    m.use_file_config(true);
    EXPECT_TRUE(m.is_using_orvanta_config());
    EXPECT_EQ(errors(), (std::vector<std::string>{
                            "Color Management: OCIO configuration file '" + temp_path("missing.ocio") + "' not found.\n",
                            "Color Management: OCIO configuration file '" + zero +
                                "' from environment variable OCIO is not a regular file: it is not read.\n"}));
}
