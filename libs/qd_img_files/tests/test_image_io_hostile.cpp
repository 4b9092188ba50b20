// Hostile paths and headers: what is not a regular file is never opened,
// and a header asking for more than the load limits is refused before any
// pixel is read. Where the fault was a hang, the test runs again in a child
// process that an alarm ends.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include "load_test_support.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_base/testing/core_test_rerun.h"
#include "qd_img/image_map.h"
#include "qd_img_files/image_io_texture_stream.h"

namespace {

const char* const s_child = "QD_IMG_HOSTILE_CHILD";

// True in the child run of the current test (bounded by an alarm); in the
// parent run, runs the child and checks that it passed.
bool in_bounded_child()
{
    if (std::getenv(s_child)) {
        alarm(120);
        return true;
    }
    const int status = core_run_test_child({std::string(s_child) + "=1"});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child run failed or hung (wait status " << status << ")";
    return false;
}

uint32_t crc32_of(const std::string& bytes, const size_t& from, const size_t& count)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = from; i < from + count; ++i) {
        crc ^= uint8_t(bytes[i]);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void put_be32(std::string& bytes, const size_t& at, const uint32_t& value)
{
    for (int i = 0; i < 4; ++i) bytes[at + i] = char(value >> (24 - 8 * i));
}

class HostileLoadTest : public LoadTest {
protected:
    void TearDown() override
    {
        ImageIO::set_load_limits(1024, 2048);
        ImageIOTextureStream::destroy();
        LoadTest::TearDown();
    }

    // A small file written with the library whose header then declares a
    // larger height: what follows the first rows is missing.
    std::string tall_file(const std::string& name, const int& width, const int& rows, const int& declared)
    {
        const std::string path = temp_path(name);
        OIIO::ImageBuf image(OIIO::ImageSpec(width, rows, 3, OIIO::TypeDesc::UINT8));
        const float grey[3] = {0.5f, 0.5f, 0.5f};
        OIIO::ImageBufAlgo::fill(image, grey);
        EXPECT_TRUE(image.write(path)) << image.geterror();
        std::string bytes = read_file(path);
        if (name.ends_with(".png")) {
            // IHDR: length, type, width, height, ..., CRC over type and data.
            EXPECT_EQ(bytes.substr(12, 4), "IHDR");
            put_be32(bytes, 20, uint32_t(declared));
            put_be32(bytes, 29, crc32_of(bytes, 12, 17));
        } else {
            // The baseline frame header: FF C0, length, precision, height, width.
            const size_t at = bytes.find("\xFF\xC0");
            EXPECT_NE(at, std::string::npos);
            if (at == std::string::npos) return path;
            bytes[at + 5] = char(declared >> 8);
            bytes[at + 6] = char(declared & 0xFF);
        }
        EXPECT_TRUE(write_file(path, bytes));
        return path;
    }

    // The single warning of a refused load.
    void expect_refused(const std::string& path, const std::string& text)
    {
        CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
        EXPECT_EQ(load(path), nullptr) << path;
        const auto warnings = log.get_texts(CoreLogHandler::LEVEL_WARNING);
        ASSERT_EQ(warnings.size(), 1u) << path;
        EXPECT_NE(std::string(warnings[0].get_data()).find(text), std::string::npos) << warnings[0].get_data();
    }
};

}  // namespace

TEST_F(HostileLoadTest, PathsThatAreNoRegularFileFailAtOnce)
{
    if (!in_bounded_child()) return;
    const std::string fifo = temp_path("waiting.exr"), zero = temp_path("zero.png"), null = temp_path("null.tif");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", null.c_str()), 0);
    for (const std::string& path : {fifo, zero, null, std::string("/dev/zero")}) {
        const std::string expected = "Failed to load image '" + path + "': it is not a regular file.\n";
        CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
        ImageHeader header;
        EXPECT_FALSE(ImageIO::get_image_specs(CoreString(path.c_str()), header)) << path;
        EXPECT_EQ(load(path), nullptr) << path;
        EXPECT_TRUE(ImageIO::get_color_space_from_file(CoreString(path.c_str())).is_empty()) << path;
        const auto warnings = log.get_texts(CoreLogHandler::LEVEL_WARNING);
        ASSERT_EQ(warnings.size(), 3u) << path;
        for (const CoreString& warning : warnings) EXPECT_EQ(std::string(warning.get_data()), expected);
    }
    // A link to a regular file is read.
    FileSpec f;
    const std::string file = write_image("real.exr", f), link = temp_path("link.exr");
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    ASSERT_NE(load(link), nullptr);
    EXPECT_EQ(m_canvas->get_image()->get_channel_count(), 3u);
}

TEST_F(HostileLoadTest, TextureReplacedByAFifoFailsAtEveryReopen)
{
    if (!in_bounded_child()) return;
    ImageIOTextureStream& stream = *ImageIOTextureStream::get_texture_stream();
    const std::string path = temp_path("changing.tx");
    const CoreString name(path.c_str());
    auto make_texture = [&path] {
        OIIO::ImageBuf image(OIIO::ImageSpec(32, 32, 3, OIIO::TypeDesc::FLOAT));
        const float colour[3] = {0.25f, 0.5f, 0.75f};
        OIIO::ImageBufAlgo::fill(image, colour);
        OIIO::ImageSpec config;
        config.tile_width = config.tile_height = 16;
        ASSERT_TRUE(OIIO::ImageBufAlgo::make_texture(OIIO::ImageBufAlgo::MakeTxTexture, image, path, config));
    };
    MapEvalCtx ctx;
    ctx.u = ctx.v = 0.25;
    float result[4] = {};
    // Each way of reopening: a dropped file, a cleared stream, every file dropped.
    const std::vector<std::function<void()>> reopen = {[&] { stream.invalidate(name); }, [&] { stream.clear(); },
                                                       [&] { stream.invalidate_all(true); }};
    for (size_t i = 0; i < reopen.size(); ++i) {
        make_texture();
        ASSERT_TRUE(stream.evaluate(name, ctx, 2, 2, 1, 3, result)) << i;
        EXPECT_NEAR(result[1], 0.5f, 1e-6f);
        ASSERT_EQ(unlink(path.c_str()), 0);
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        reopen[i]();
        EXPECT_FALSE(stream.evaluate(name, ctx, 2, 2, 1, 3, result)) << i;
        EXPECT_EQ(stream.get_image_size(name), RUzuzVec2<int>(0, 0)) << i;
        ASSERT_EQ(unlink(path.c_str()), 0);
        // The texture back in its place is read again.
        make_texture();
        stream.invalidate(name);
        EXPECT_TRUE(stream.evaluate(name, ctx, 2, 2, 1, 3, result)) << i;
        EXPECT_EQ(stream.get_image_size(name), RUzuzVec2<int>(32, 32)) << i;
        ASSERT_EQ(unlink(path.c_str()), 0);
    }
    // Named for the first time as a FIFO, or as a link to a device.
    const std::string fifo = temp_path("fifo.tx"), zero = temp_path("zero.tx");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
    for (const std::string& other : {fifo, zero}) {
        EXPECT_EQ(stream.get_image_size(CoreString(other.c_str())), RUzuzVec2<int>(0, 0)) << other;
        EXPECT_FALSE(stream.evaluate(CoreString(other.c_str()), ctx, 2, 2, 1, 3, result)) << other;
    }
}

TEST_F(HostileLoadTest, HeadersBeyondTheLoadLimitsAreRefusedWithOneMessage)
{
    if (!in_bounded_child()) return;
    EXPECT_EQ(ImageIO::get_max_load_channels(), 1024u);
    EXPECT_EQ(ImageIO::get_max_load_image_megabytes(), 2048ull);
    // A few hundred bytes declaring 40,000 x 40,000 (4,578 MB), and a
    // kilobyte declaring 30,000 x 30,000 (2,575 MB).
    const std::string png = tall_file("tall.png", 40000, 2, 40000);
    EXPECT_LT(read_file(png).size(), 1024u);
    expect_refused(png, "': its header declares 40000 x 40000 pixels of 3 channels (4578 MB), more than the limit of "
                        "2048 MB.\n");
    const std::string jpeg = tall_file("tall.jpg", 30000, 8, 30000);
    expect_refused(jpeg, "': its header declares 30000 x 30000 pixels of 3 channels (2575 MB), more than the limit of "
                         "2048 MB.\n");
    // More channels than the limit.
    FileSpec many;
    many.width = many.height = 2;
    many.format = OIIO::TypeDesc::HALF;
    many.channels.clear();
    for (int c = 0; c < 1100; ++c) many.channels.push_back("c" + std::to_string(c));
    const std::string wide = write_image("wide.exr", many);
    expect_refused(wide, "': its header declares 1100 channels, more than the limit of 1024.\n");

    // The limits are settings; 0 leaves one as it is.
    FileSpec f;
    f.width = 1024;
    f.height = 512;
    const std::string rgb = write_image("rgb.exr", f);  // 6 MB of floats
    ASSERT_NE(load(rgb), nullptr);
    ImageIO::set_load_limits(2, 0);
    EXPECT_EQ(ImageIO::get_max_load_image_megabytes(), 2048ull);
    expect_refused(rgb, "': its header declares 3 channels, more than the limit of 2.\n");
    ImageIO::set_load_limits(3, 5);
    expect_refused(rgb, "': its header declares 1024 x 512 pixels of 3 channels (6 MB), more than the limit of 5 MB.\n");
    ImageIO::set_load_limits(0, 6);
    EXPECT_EQ(ImageIO::get_max_load_channels(), 3u);
    ASSERT_NE(load(rgb), nullptr);
    // A thin image is held in whole 64 x 64 tiles: 240 KB declared, 15 MB held.
    FileSpec thin;
    thin.width = 20000;
    thin.height = 1;
    const std::string line = write_image("thin.exr", thin);
    expect_refused(line, "': its header declares 20000 x 1 pixels of 3 channels, held in tiles as 15 MB, more than the "
                         "limit of 6 MB.\n");
    ImageIO::set_load_limits(0, 15);
    ASSERT_NE(load(line), nullptr);
    // Its 1,100 channels hold one tile each: 9 MB.
    ImageIO::set_load_limits(1100, 0);
    ASSERT_NE(load(wide), nullptr);
    EXPECT_EQ(m_canvas->get_image()->get_channel_count(), 1100u);

    // Within the limits a truncated file still gives what it holds (a JPEG:
    // the PNG reader leaks its error texts).
    ImageIO::set_load_limits(0, 2048);
    const std::string cut = tall_file("cut.jpg", 64, 8, 64);
    ImageCanvas* canvas = load(cut);
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->get_data_window(), RUzuzVec4<int>(0, 0, 64, 64));
    EXPECT_NEAR(values(*canvas->get_image(), "r", RUzuzVec4<int>(0, 0, 64, 8))[0], 128.0f / 255.0f, 2.0f / 255.0f);
}
