/*
 * Saves a small canvas through ImageIOOutput and checks the log, the output folder and the pixels
 * read back. The fixture makes a fresh folder and a 40 by 24 canvas; make_output builds and opens
 * an output, then a test calls write or write_region, and close. The behaviour held to throughout
 * is that data goes to a temporary file beside the target, which replaces the target once saving
 * has succeeded. Failed, refused and killed saves must therefore leave the earlier file whole. The
 * kill test runs this same test again as a child process.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <Imath/half.h>

#include "qd_base/testing/core_read_only.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_base/testing/core_test_rerun.h"
#include "qd_img/image_eval_context.h"
#include "qd_img_files/image_io_output.h"
#include "save_test_support.h"

namespace {

// The pipe on which the saving child of KilledSavesKeepAWholeFile signals.
constexpr int s_killed_save_fd = 3;

ImageSaveOptions options_for(const ImageIOFileFormat::Save& format)
{
    ImageSaveOptions o;
    o.format = format;
    o.compression = ImageIOFileFormat::COMPRESSION_ZIP;
    o.color_space = CoreString();
    return o;
}

}  // namespace

// Expected pixels come from value_of(channel, x, y), where R is channel 0, G is 1 and the extra
// "diffuse.r" is 4. A channel read back from a file is a flat array of rows 40 wide, so pixel (x,
// y) sits at 40 * y + x.
class OutputTest : public SaveTest {
protected:
    void SetUp() override
    {
        SaveTest::SetUp();
        // A folder of the outputs alone (the colour management writes its LUTs in the other).
        m_dir = temp_path("out");
        ASSERT_EQ(mkdir(m_dir.c_str(), 0755), 0);
        m_canvas = make_canvas(m_window, 16, {{"diffuse.r", ImagePixel::BIT_TYPE_FLOAT}});
    }
    // Returns the output even when open fails, so the caller has to look at m_opened before
    // writing, and before another call overwrites it. channel_count caps the channels taken in
    // canvas order: the default 99 takes them all, while 4 stops before "diffuse.r".
    std::unique_ptr<ImageIOOutput> make_output(const std::string& path, const ImageIOFileFormat::Save& format,
                                               const int& tile = 16, const unsigned& channel_count = 99)
    {
        auto output = std::make_unique<ImageIOOutput>(m_canvas->get_image(), CoreString("image"),
                                                      CoreString(path.c_str()), m_app.get());
        for (ImageMapChannel* c : m_canvas->get_image()->get_channels())
            if (output->get_channel_count() < channel_count) output->get_channels().add(c);
        m_opened = output->open(m_app.get(), options_for(format), m_window, m_window, tile);
        return output;
    }
    // Saves the canvas to path whole.
    ImageIO::SavingStatus save(const std::string& path, const ImageIOFileFormat::Save& format)
    {
        auto output = make_output(path, format);
        // A failed open returns before write and close, so cleaning up is then left to the
        // output's destructor.
        if (!m_opened) return ImageIO::SAVING_OPEN_FAILED;
        ImageEvalContext ctx(*m_canvas, 0);
        const ImageIO::SavingStatus status = output->write(ctx, nullptr);
        output->close();
        return status;
    }
    std::string description(const std::string& path) const { return "'" + path + "'"; }

    std::string out_path(const std::string& name) const { return m_dir + "/" + name; }

    std::string m_dir;
    const RUzuzVec4<int> m_window{0, 0, 40, 24};
    std::unique_ptr<ImageCanvas> m_canvas;
    bool m_opened = false;
};

TEST_F(OutputTest, LifeCycleAndMessages)
{
    // The opening, writing and closing messages are looked up at level 3, so the capture has to
    // reach that far; failures in the later tests are looked up at level 1.
    CoreLogCapture log(3);
    const std::string path = out_path("never.exr");
    {
        ImageIOOutput idle(m_canvas->get_image(), CoreString("image"), CoreString(path.c_str()), m_app.get());
        // Type and mode are -1 while no file is open, both before open and after close. Closing an
        // output that was not opened is allowed: it still logs its message but creates nothing in
        // the folder.
        EXPECT_EQ(idle.get_write_type(), -1);
        EXPECT_EQ(idle.get_write_mode(), -1);
        EXPECT_EQ(idle.get_description(), CoreString(description(path).c_str()));
        idle.close();
        EXPECT_TRUE(log.contains(("Closed " + description(path) + ".\n").c_str(), 3));
        EXPECT_EQ(idle.get_write_type(), -1);
    }
    EXPECT_TRUE(folder_entries(m_dir).empty());

    const std::string saved = out_path("saved.exr");
    ASSERT_EQ(save(saved, ImageIOFileFormat::SAVE_EXR_32), ImageIO::SAVING_SUCCESS);
    for (const std::string& m : {"Opened " + description(saved) + " for writing.\n",
                                 "Writing " + description(saved) + " ...\n", "Closed " + description(saved) + ".\n"})
        EXPECT_TRUE(log.contains(m.c_str(), 3)) << m;
    // Only the target remains.
    EXPECT_EQ(folder_entries(m_dir), std::set<std::string>{"saved.exr"});
    // Index 41 is 40 * 1 + 1, the pixel (1, 1). Although the format is SAVE_EXR_32, the value
    // expected for this channel is rounded through half, whereas the tests that read R and G
    // compare with value_of unrounded.
    EXPECT_EQ(read_exr_channel<float>(saved, "diffuse.r", Imf::FLOAT)[41], float(Imath::half(value_of(4, 1, 1))));
}

TEST_F(OutputTest, ModesAndWriteTypes)
{
    // Tiles are expected when three things hold together: file_type is 1, the tile size is not 0
    // and the format has tiles. Rows a and d meet all three; b and e have tile size 0, c has
    // file_type 0, and f is PNG.
    struct Case {
        ImageIOFileFormat::Save format;
        const char* name;
        int file_type;
        int tile;
        int write_type;
        int write_mode;
    } const cases[] = {
        {ImageIOFileFormat::SAVE_EXR_16, "a.exr", 1, 16, ImageIOOutput::WRITE_TYPE_EXR, ImageIOOutput::WRITE_MODE_TILED},
        {ImageIOFileFormat::SAVE_EXR_16, "b.exr", 1, 0, ImageIOOutput::WRITE_TYPE_EXR,
         ImageIOOutput::WRITE_MODE_SCANLINE},
        {ImageIOFileFormat::SAVE_EXR_16, "c.exr", 0, 16, ImageIOOutput::WRITE_TYPE_EXR,
         ImageIOOutput::WRITE_MODE_SCANLINE},
        {ImageIOFileFormat::SAVE_TIFF_16, "d.tif", 1, 16, ImageIOOutput::WRITE_TYPE_OIIO,
         ImageIOOutput::WRITE_MODE_TILED},
        {ImageIOFileFormat::SAVE_TIFF_16, "e.tif", 1, 0, ImageIOOutput::WRITE_TYPE_OIIO,
         ImageIOOutput::WRITE_MODE_SCANLINE},
        // A format without tiles writes scanlines.
        {ImageIOFileFormat::SAVE_PNG_16, "f.png", 1, 16, ImageIOOutput::WRITE_TYPE_OIIO,
         ImageIOOutput::WRITE_MODE_SCANLINE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The preference must be set before make_output, since the write mode is already checked
        // right after open.
        m_app->set_image_output_file_type(c.file_type);
        const std::string path = out_path(c.name);
        // PNG holds four channels.
        auto output = make_output(path, c.format, c.tile, c.format == ImageIOFileFormat::SAVE_PNG_16 ? 4 : 99);
        ASSERT_TRUE(m_opened);
        EXPECT_EQ(output->get_write_type(), c.write_type);
        EXPECT_EQ(output->get_write_mode(), c.write_mode);
        // The EXR header exists for the EXR writer; with the OIIO writer the getter has to return
        // null.
        EXPECT_EQ(output->get_header_exr() != nullptr, c.write_type == ImageIOOutput::WRITE_TYPE_EXR);
        ImageEvalContext ctx(*m_canvas, 0);
        EXPECT_EQ(output->write(ctx, nullptr), ImageIO::SAVING_SUCCESS);
        output->close();
        EXPECT_EQ(output->get_write_type(), -1);
        EXPECT_EQ(access(path.c_str(), F_OK), 0);
    }
}

TEST_F(OutputTest, RegionsAreClampedToTheFile)
{
    // Regions are given as x, y, width, height and are compared with a data window of columns 0 to
    // 39 and rows 0 to 23.
    CoreLogCapture log(3);
    const std::string path = out_path("regions.exr");
    auto output = make_output(path, ImageIOFileFormat::SAVE_EXR_32);
    ASSERT_TRUE(m_opened);
    ImageEvalContext ctx(*m_canvas, 0);
    // Entirely outside: nothing written, nothing said.
    EXPECT_EQ(output->write_region(ctx, RUzuzVec4<int>(40, 0, 10, 10), nullptr), ImageIO::SAVING_SUCCESS);
    // This region covers rows -10 to -1 and so ends just above row 0, as the one before starts at
    // column 40, just past the last. Touching the border does not count as overlap, and the result
    // is success, not an error.
    EXPECT_EQ(output->write_region(ctx, RUzuzVec4<int>(0, -10, 40, 10), nullptr), ImageIO::SAVING_SUCCESS);
    EXPECT_FALSE(log.contains("region ("));
    // Overlapping: cut to the data window.
    EXPECT_EQ(output->write_region(ctx, RUzuzVec4<int>(-5, -3, 100, 13), nullptr), ImageIO::SAVING_SUCCESS);
    // Columns -5 to 94 and rows -3 to 9 are cut to columns 0 to 39 and rows 0 to 9, which leaves
    // 40 by 10.
    EXPECT_TRUE(log.contains("Saving scanline region (0, 0, 40, 10)...\n", 3));
    EXPECT_EQ(output->write_region(ctx, RUzuzVec4<int>(0, 10, 40, 100), nullptr), ImageIO::SAVING_SUCCESS);
    // Rows 10 to 109 are cut at row 23, leaving 24 - 10 = 14. This region starts at the row where
    // the last one ended, so the two fill the file from top to bottom.
    EXPECT_TRUE(log.contains("Saving scanline region (0, 10, 40, 14)...\n", 3));
    output->close();
    // Index 40 * 23 + 39 = 959 is the last pixel of the file, so it shows that the second region
    // reached the corner.
    EXPECT_EQ(read_exr_channel<float>(path, "R", Imf::FLOAT)[40 * 23 + 39], value_of(0, 39, 23));
}

TEST_F(OutputTest, OutputListStopsAtTheFirstFailure)
{
    CoreLogCapture log(3);
    const std::string first = out_path("first.exr"), last = out_path("last.exr");
    ImageIOOutputs outputs;
    EXPECT_FALSE(outputs.is_valid());
    // release gives the list a bare pointer, and nothing here deletes it: ownership passes to the
    // list.
    outputs.add_new(make_output(first, ImageIOFileFormat::SAVE_EXR_32).release());
    // Never opened: its writes fail.
    outputs.add_new(new ImageIOOutput(m_canvas->get_image(), CoreString("broken"),
                                      CoreString(out_path("broken.exr").c_str()), m_app.get()));
    outputs.add_new(make_output(last, ImageIOFileFormat::SAVE_EXR_32).release());
    ASSERT_EQ(outputs.get_count(), 3u);
    EXPECT_EQ(outputs[1].get_name(), CoreString("broken"));
    ImageEvalContext ctx(*m_canvas, 0);
    // The outputs are served in the order they were added and the first failing status is
    // returned. The failure at index 1 keeps index 2 from being written, although that output was
    // opened properly.
    EXPECT_EQ(outputs.write_region(ctx, m_window), ImageIO::SAVING_WRITE_FAILED);
    EXPECT_TRUE(log.contains(("Failed to write '" + out_path("broken.exr") + "'.\n").c_str(), 1));
    EXPECT_FALSE(log.contains(("Writing " + description(last)).c_str()));
    // Only the first output wrote its region.
    int regions = 0;
    // Had the third output been written as well, the same text would appear twice, so the count
    // separates stopping from carrying on.
    for (const CoreString& text : log.get_texts(3)) regions += text == CoreString("Saving scanline region (0, 0, 40, 24)...\n");
    EXPECT_EQ(regions, 1);
}

TEST_F(OutputTest, FailedSavesKeepThePreviousFile)
{
    const std::string path = out_path("keep.exr");
    ASSERT_TRUE(write_file(path, "previous contents"));
    // 0640 is unlike the 0644 a new file gets under the common umask 022, so a replacement that
    // did not take over the old mode would show up below.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);

    // A write that fails: the second whole write runs past the last row.
    {
        CoreLogCapture log;
        auto output = make_output(path, ImageIOFileFormat::SAVE_EXR_32);
        ASSERT_TRUE(m_opened);
        ImageEvalContext ctx(*m_canvas, 0);
        // This write alone fills all 24 rows and succeeds, yet the old file must survive the
        // failure of the next one. The target can therefore not be replaced at the end of a write;
        // that has to wait for close.
        EXPECT_EQ(output->write(ctx, nullptr), ImageIO::SAVING_SUCCESS);
        EXPECT_EQ(output->write(ctx, nullptr), ImageIO::SAVING_WRITE_FAILED);
        output->close();
    }
    EXPECT_EQ(read_file(path), "previous contents");
    // The listing shows that closing after a failed write also removes the temporary file.
    EXPECT_EQ(folder_entries(m_dir), std::set<std::string>{"keep.exr"});

    // A file that cannot be opened: the target's folder is missing.
    {
        CoreLogCapture log;
        auto output = make_output(out_path("missing/x.exr"), ImageIOFileFormat::SAVE_EXR_32);
        // The failure has to come from open itself and not from a later write.
        EXPECT_FALSE(m_opened);
        EXPECT_TRUE(log.contains(("Failed to open '" + out_path("missing/x.exr") + "' for writing.\n").c_str(), 1));
    }

    // A successful save replaces it and keeps its permissions.
    ASSERT_EQ(save(path, ImageIOFileFormat::SAVE_EXR_32), ImageIO::SAVING_SUCCESS);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask 07777 drops the file type bits that st_mode also carries and keeps the permission
    // bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(read_exr_channel<float>(path, "G", Imf::FLOAT)[5], value_of(1, 5, 0));
    EXPECT_EQ(folder_entries(m_dir), std::set<std::string>{"keep.exr"});
}

TEST_F(OutputTest, ReadOnlyFolderKeepsThePreviousFile)
{
    // No temporary file can be made beside the target, though the target
    // itself could be written in place: the save is refused and the file
    // stays as it was. First a "folder" that is a regular file, then a
    // folder that takes no new entry, from the superuser either.
    const std::string plain = out_path("plain");
    ASSERT_TRUE(write_file(plain, "previous contents"));
    {
        CoreLogCapture log;
        // A path below a regular file cannot be created at all, so the save must stop at open and
        // leave that regular file alone.
        EXPECT_EQ(save(plain + "/image.exr", ImageIOFileFormat::SAVE_EXR_32), ImageIO::SAVING_OPEN_FAILED);
        EXPECT_TRUE(log.contains(("Cannot create a temporary file beside '" + plain + "/image.exr'.\n").c_str(), 1));
    }
    EXPECT_EQ(read_file(plain), "previous contents");

    const std::string folder = out_path("locked");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string path = folder + "/image.exr";
    ASSERT_TRUE(write_file(path, "previous contents"));
    {
        const CoreReadOnly locked(folder);
        // The folder counts as read-only while locked lives, which is to the end of this block.
        // Where that state cannot be brought about, a save that succeeds would prove nothing, so
        // the test is skipped; GTEST_SKIP returns from the test at once.
        if (!locked.is_read_only()) GTEST_SKIP() << locked.why();
        CoreLogCapture log;
        EXPECT_EQ(save(path, ImageIOFileFormat::SAVE_EXR_32), ImageIO::SAVING_OPEN_FAILED);
        EXPECT_TRUE(log.contains(("Cannot create a temporary file beside '" + path + "'.\n").c_str(), 1));
    }
    EXPECT_EQ(read_file(path), "previous contents");
    EXPECT_EQ(folder_entries(folder), std::set<std::string>{"image.exr"});
}

TEST_F(OutputTest, KilledSavesKeepAWholeFile)
{
    // Parent and child run this same body, and the environment variable tells them apart. The
    // child's branch ends in _exit, so it neither falls through to the parent's part nor runs the
    // fixture's teardown.
    if (const char* target = std::getenv("QD_KILLED_SAVE_TARGET")) {
        // The saving child: it tells the parent before each save, which the
        // parent may kill at any moment.
        for (int i = 0; i < 20; ++i) {
            const char c = 'x';
            // The byte goes out before the save, so when the parent has read ten of them, nine
            // saves are done and the tenth is about to start or under way. With twenty saves in
            // all, there is work left for the kill to land in.
            if (write(s_killed_save_fd, &c, 1) != 1) _exit(2);
            save(target, ImageIOFileFormat::SAVE_EXR_32);
        }
        _exit(0);
    }
    const std::string path = out_path("killed.exr");
    // This save puts a whole file in place first, so the final checks hold even if the child were
    // killed before it had replaced the target once.
    ASSERT_EQ(save(path, ImageIOFileFormat::SAVE_EXR_32), ImageIO::SAVING_SUCCESS);
    // The child is a fresh run of this test, not a fork: a forked copy has
    // none of the OpenEXR pool threads an earlier test may have started.
    const std::string child_tmp = temp_path("child");
    // A killed process cannot clean up after itself, so its TMPDIR is a folder made by the
    // parent's fixture.
    ASSERT_EQ(mkdir(child_tmp.c_str(), 0755), 0);
    int ready[2];
    // O_CLOEXEC keeps the original pipe descriptors from staying open in the new program, which is
    // to use the copy placed at s_killed_save_fd.
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    const pid_t child = core_rerun_current_test({"TMPDIR=" + child_tmp, "QD_KILLED_SAVE_TARGET=" + path}, ready[1],
                                                s_killed_save_fd);
    // The parent must drop its own write end: otherwise read would block for good, instead of
    // returning 0, if the child ended early.
    close(ready[1]);
    // This check has to come before the kill, because kill with a pid of -1 signals every process
    // the user may signal.
    ASSERT_GE(child, 0);
    int signals = 0;
    char c;
    while (signals < 10 && read(ready[0], &c, 1) == 1) ++signals;
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(ready[0]);
    // The count is checked after kill and waitpid, so a failure here leaves no child running or
    // unreaped, and the status can be reported.
    ASSERT_EQ(signals, 10) << "the saving child ended early, status " << status;
    // The target is a whole file whatever the moment of the kill.
    const std::vector<float> red = read_exr_channel<float>(path, "R", Imf::FLOAT);
    ASSERT_EQ(red.size(), 40u * 24u);
    EXPECT_EQ(red[40 * 23 + 39], value_of(0, 39, 23));
    // A temporary file of the killed save may remain beside it; it is never the target.
    for (const std::string& name : folder_entries(m_dir))
        if (name != "killed.exr") {
            // A leftover's name must still contain ".exr".
            EXPECT_NE(name.find(".exr"), std::string::npos) << name;
        }
}
