/*
 * Checks lookups in textures streamed from disk through one shared ImageIOTextureStream. The test
 * textures have a single colour, so the result does not depend on position, filter or mip level,
 * and a wrong value points to channel selection or stale data. The cache limit is static and
 * outlives the stream, which is why the fixture puts it back to 500 after each test. The
 * statistics parsers are fed made-up text first and the library's own afterwards.
 */
#include <gtest/gtest.h>

#include <string>

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/texture.h>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_img/image_map.h"
#include "qd_img_files/image_io_texture_stream.h"

// Forwards to the two static parsers, so PeakCacheMemory can give them text the library would not
// produce on demand.
class ImageIOTextureStreamTestAccess {
public:
    static CoreString peak_from_stats(const CoreString& stats) { return ImageIOTextureStream::peak_from_stats(stats); }
    static unsigned long long bytes_from_text(const CoreString& text) { return ImageIOTextureStream::bytes_from_text(text); }
};

namespace {

// A 64 x 32 mip-mapped texture of one colour.
std::string make_texture(const std::string& path, const float r, const float g, const float b)
{
    OIIO::ImageBuf image(OIIO::ImageSpec(64, 32, 3, OIIO::TypeDesc::FLOAT));
    const float colour[3] = {r, g, b};
    OIIO::ImageBufAlgo::fill(image, colour);
    OIIO::ImageSpec config;
    // The texture is stored in tiles of 16 by 16, which makes 4 by 2 of them at full size.
    config.tile_width = config.tile_height = 16;
    // A non-fatal check, because the fatal ones of GoogleTest cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(OIIO::ImageBufAlgo::make_texture(OIIO::ImageBufAlgo::MakeTxTexture, image, path, config)) << OIIO::geterror();
    return path;
}

class TextureStream : public CoreTempFolderTest {
protected:
    void TearDown() override
    {
        // Destroying the stream does not reset the limit, so it is restored by hand or the next
        // test would start with this one's value.
        ImageIOTextureStream::set_cache_size(500.0);
        ImageIOTextureStream::destroy();
        CoreTempFolderTest::TearDown();
    }
    ImageIOTextureStream& stream() { return *ImageIOTextureStream::get_texture_stream(); }
};

}  // namespace

TEST_F(TextureStream, CacheLimitStartsAt500)
{
    // Starts without a stream: the limit has to be readable before one exists.
    ImageIOTextureStream::destroy();
    EXPECT_EQ(ImageIOTextureStream::get_cache_size(), 500.0f);
    // Listens from debug level up, so that setting the limit it already has is shown to log
    // nothing at all.
    CoreLogCapture log(CoreLogHandler::LEVEL_DEBUG);
    ImageIOTextureStream::set_cache_size(500.0);
    EXPECT_EQ(log.get_count(), 0u);
    ImageIOTextureStream::set_cache_size(64.0);
    EXPECT_EQ(ImageIOTextureStream::get_cache_size(), 64.0f);
    // A stream made later takes the last limit.
    ImageIOTextureStream::destroy();
    EXPECT_EQ(ImageIOTextureStream::get_cache_size(), 64.0f);
}

TEST_F(TextureStream, LookupsByChannelList)
{
    const std::string file = make_texture(temp_path("colour.tx"), 0.25f, 0.5f, 0.75f);
    const CoreString name(file.c_str());
    uint32_t one[] = {1}, all[] = {0, 1, 2}, scattered[] = {0, 2}, beyond[] = {2, 3};
    const struct {
        uint32_t* channels;
        uint32_t count;
        // The last row passes 7 and 9 where the others pass 1 and 3, and expects the same colours.
        int interpolation, mip;
        // Its length says how many results are compared. No list gives the three colours and a 1
        // in fourth place, a single channel is repeated over three results, and longer lists give
        // one result per entry in list order.
        std::vector<float> expected;
    } cases[] = {{nullptr, 0, 1, 3, {0.25f, 0.5f, 0.75f, 1.0f}},
                 {one, 1, 1, 3, {0.5f, 0.5f, 0.5f}},
                 {all, 3, 1, 3, {0.25f, 0.5f, 0.75f}},
                 {scattered, 2, 1, 3, {0.25f, 0.75f}},
                 // Channels the file lacks read the fill value.
                 {beyond, 2, 1, 3, {0.75f, 1.0f}},
                 {nullptr, 0, 7, 9, {0.25f, 0.5f, 0.75f, 1.0f}}};
    for (const auto& c : cases) {
        MapEvalCtx ctx;
        // v lies outside 0 to 1 on purpose: the lookup has to wrap and not return the fill value.
        ctx.u = 0.1;
        ctx.v = -0.2;
        // One texel of the 64 across and half a texel of the 32 down.
        ctx.du_dx = ctx.dv_dy = 1.0 / 64;
        ctx.channels = c.channels;
        ctx.channel_count = c.count;
        // -1 is no possible colour here, so a result that was never written fails the comparison.
        float result[4] = {-1, -1, -1, -1};
        ASSERT_TRUE(stream().evaluate(name, ctx, 2, 2, c.interpolation, c.mip, result)) << c.count;
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_NEAR(result[i], c.expected[i], 1e-6f) << c.count << " " << i;
    }
    EXPECT_EQ(stream().get_image_size(name), RUzuzVec2<int>(64, 32));
}

TEST_F(TextureStream, MissingFiles)
{
    const CoreString name(temp_path("none.tx").c_str());
    MapEvalCtx ctx;
    float result[4];
    EXPECT_FALSE(stream().evaluate(name, ctx, 0, 0, 1, 3, result));
    // A file that cannot be read has size 0 by 0; the caller gets no other sign of the failure
    // from this call.
    EXPECT_EQ(stream().get_image_size(name), RUzuzVec2<int>(0, 0));
}

TEST_F(TextureStream, ClearKeepsTheTextureSystemAndRereads)
{
    const std::string file = temp_path("changing.tx");
    make_texture(file, 0.25f, 0.25f, 0.25f);
    const CoreString name(file.c_str());
    ImageIOTextureStream& s = stream();
    // Kept to show that clear empties the system in place, so pointers handed out earlier stay
    // usable.
    OIIO::TextureSystem* system = s.get_oiio_texture_system();
    MapEvalCtx ctx;
    float result[4];
    ASSERT_TRUE(s.evaluate(name, ctx, 2, 2, 1, 3, result));
    EXPECT_NEAR(result[0], 0.25f, 1e-6f);
    // Same path, new colour: without the clear below, the lookup could still be answered from
    // cached tiles.
    make_texture(file, 0.75f, 0.75f, 0.75f);
    // Changed before the clear, to show that clearing does not bring back an older limit.
    ImageIOTextureStream::set_cache_size(32.0);
    s.clear();
    EXPECT_EQ(s.get_oiio_texture_system(), system);
    EXPECT_EQ(ImageIOTextureStream::get_cache_size(), 32.0f);
    ASSERT_TRUE(s.evaluate(name, ctx, 2, 2, 1, 3, result));
    EXPECT_NEAR(result[0], 0.75f, 1e-6f);
}

TEST_F(TextureStream, PeakCacheMemory)
{
    using A = ImageIOTextureStreamTestAccess;
    // The value is what stands between the marker and the end of its line, without the blanks
    // around it.
    EXPECT_EQ(str(A::peak_from_stats("x\n  Peak cache memory : 512.0 MB\n  more\n")), "512.0 MB");
    // Units are powers of 1024: 512 times 1024 times 1024 is 536870912.
    EXPECT_EQ(A::bytes_from_text(A::peak_from_stats("  Peak cache memory : 512.0 MB\n")), 536870912ull);
    EXPECT_EQ(A::bytes_from_text(A::peak_from_stats("  Peak cache memory : 96 KB\n")), 98304ull);
    // One more than a signed 32 bit integer can hold, so the conversion has to be done in a wider
    // type.
    EXPECT_EQ(A::bytes_from_text(A::peak_from_stats("  Peak cache memory : 2 GB\n")), 2147483648ull);
    // Without a line end the value counts as cut off, and the result is empty.
    EXPECT_EQ(str(A::peak_from_stats("  Peak cache memory : 512.0 MB")), "");
    EXPECT_EQ(A::bytes_from_text(A::peak_from_stats("no marker\n")), 0ull);
    // The library's own statistics carry the line.
    const std::string file = make_texture(temp_path("stats.tx"), 0.5f, 0.5f, 0.5f);
    MapEvalCtx ctx;
    float result[4];
    // The lookup comes first, so that the statistics have some cache use to report.
    ASSERT_TRUE(stream().evaluate(CoreString(file.c_str()), ctx, 2, 2, 1, 3, result));
    EXPECT_FALSE(ImageIOTextureStream::get_peak_cache_memory().is_empty());
    EXPECT_GT(stream().get_memory_size(), 0ull);
}
