/*
 * Writes a small texture of one constant colour, then has sixteen threads fetch the shared texture
 * stream and evaluate it together, counting failed or wrong lookups.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include "qd_base/testing/core_temp_folder.h"
#include "qd_img/image_map.h"
#include "qd_img_files/image_io_texture_stream.h"

// Sixteen threads make the stream on first use and look up at once.
TEST(ThreadsTextureStream, FirstUseAndLookupsFromManyThreads)
{
    CoreTempFolder folder;
    const std::string path = folder.get_file("t.tx");
    OIIO::ImageBuf image(OIIO::ImageSpec(32, 32, 3, OIIO::TypeDesc::FLOAT));
    const float colour[3] = {0.5f, 0.25f, 0.125f};
    OIIO::ImageBufAlgo::fill(image, colour);
    ASSERT_TRUE(OIIO::ImageBufAlgo::make_texture(OIIO::ImageBufAlgo::MakeTxTexture, image, path, OIIO::ImageSpec()));
    // Drops a stream left from earlier use, so that the threads themselves compete to create it.
    ImageIOTextureStream::destroy();
    const CoreString name(path.c_str());
    std::atomic<int> failures{0};
    // Each thread writes only its own slot and the slots are read after the joins, so no lock is
    // needed.
    std::vector<ImageIOTextureStream*> seen(16, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&, t] {
            ImageIOTextureStream* stream = ImageIOTextureStream::get_texture_stream();
            seen[t] = stream;
            for (int i = 0; i < 200; ++i) {
                MapEvalCtx ctx;
                // u runs from -0.5 to about 0.44 and v from -0.5 to 0.3. The colour is constant,
                // so green must be 0.25 at each position.
                ctx.u = (i % 17) / 17.0 - 0.5;
                ctx.v = (t % 5) / 5.0 - 0.5;
                float result[4];
                if (!stream->evaluate(name, ctx, 3, 3, 1, 3, result) || std::abs(result[1] - 0.25f) > 1e-6f) ++failures;
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    for (ImageIOTextureStream* stream : seen) EXPECT_EQ(stream, seen[0]);
    ImageIOTextureStream::destroy();
}
