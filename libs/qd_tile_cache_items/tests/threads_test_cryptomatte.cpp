// A running render shown while it renders: eight render threads meet new
// names in their bucket data while another thread merges every thread's
// names (write_to); each addition and the merge take the data's lock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "cryptomatte_test_support.h"

using namespace channels_test;
using namespace cryptomatte_test;

class CryptomatteThreads : public ChannelsTest {};

TEST_F(CryptomatteThreads, MergeWhileRenderThreadsAddNames)
{
    constexpr unsigned int THREADS = 8, PER_THREAD = 40;
    const int outputs[3] = {2, 0, 0};
    Scene scene(*m_app, outputs, THREADS * PER_THREAD);
    CryptomatteImage::register_image();
    CryptomatteImage image;
    image.set_id(CryptomatteImage::ID);
    ASSERT_TRUE(image.post_constructor(scene.layer));
    ASSERT_TRUE(ImageCacheFactory::get_factory().create_object_data(&image, int(THREADS)));
    std::vector<ModuleMaterial*> materials;
    for (unsigned int m = 0; m < THREADS * PER_THREAD; ++m) materials.push_back(scene.material(m));
    std::atomic<unsigned int> done{0};
    std::vector<std::thread> threads;
    for (unsigned int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            auto* data = static_cast<CryptomatteBucketData*>(image.get_thread_data(t));
            for (unsigned int i = 0; i < PER_THREAD; ++i) {
                data->pre_bucket();
                // Each bucket meets one new name and the ones met before.
                for (unsigned int j = 0; j <= i; j += 7) {
                    hit(*data, materials[t * PER_THREAD + (i - j)], RUzuzVec3<float>(1, 1, 1));
                    data->store_sample(j, 1.0f);
                }
            }
            done.fetch_add(1);
        });
    unsigned int merges = 0;
    while (done.load() < THREADS) {
        image.write_to(nullptr);
        ++merges;
    }
    for (std::thread& thread : threads) thread.join();
    image.write_to(nullptr);
    EXPECT_GT(merges, 0u);
    EXPECT_EQ(image.get_names(0).get_count(), THREADS * PER_THREAD);
    for (ModuleMaterial* material : materials)
        EXPECT_NE(image.get_names(0).get(CryptomatteBucketData::generate_hash(material->get_object_name())), nullptr);
    m_app->get_factory().remove_all_objects();
}
