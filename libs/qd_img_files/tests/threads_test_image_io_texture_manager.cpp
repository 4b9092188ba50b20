#include <atomic>
#include <thread>

#include "load_test_support.h"
#include "qd_img_files/image_io_texture_manager.h"
#include "qd_resources/resource_object.h"

namespace {

class Requester : public ResourceUser {
public:
    bool is_protected() const override { return false; }
};

class ThreadsTextureManager : public LoadTest {
protected:
    void SetUp() override
    {
        LoadTest::SetUp();
        ImageIOTextureManager::init();
    }
    void TearDown() override
    {
        ImageIOTextureManager::destroy();
        LoadTest::TearDown();
    }
};

}  // namespace

// Sixteen threads load, share and give back four textures; every texture
// reads its file's pixels, and none is left at the end. The loads use the
// process's workers (those of an application stop with it, and stopped
// workers meet the tile factory's thread records at exit).
TEST_F(ThreadsTextureManager, SixteenThreadsLoadAndRemove)
{
    std::vector<std::string> files;
    for (int i = 0; i < 4; ++i) {
        FileSpec f;
        f.width = 8 + i;
        files.push_back(write_image("t" + std::to_string(i) + ".exr", f));
    }
    const long live = ImageCanvas::get_live_count();
    ImageIOTextureManager& manager = *ImageIOTextureManager::get_texture_manager();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&, t] {
            Requester requester;
            for (int round = 0; round < 10; ++round) {
                const int i = (t + round) % 4;
                const ImageCanvas* canvas =
                    manager.load_image(requester, CoreString(files[i].c_str()), linear_options(), nullptr, nullptr,
                                       ImagePixel::REPEAT_MODE_CLAMP, ImagePixel::REPEAT_MODE_CLAMP);
                if (!canvas || canvas->get_data_window().z != 8 + i) ++failures;
                if (round % 3 == 2) requester.raise_event(CoreString("EVT_ID_OF_OBJECT_DESTROY"));
                else if (round % 3 == 1) manager.remove_requester(&requester);
            }
            manager.remove_requester(&requester);
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(ImageCanvas::get_live_count(), live);
}
