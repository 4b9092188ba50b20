// Worker threads take the current configuration while the application
// thread switches it: every snapshot they get is whole.
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "color_fixture.h"
#include "qd_color/color_io_auto_detection.h"
#include "qd_color/color_io_converter.h"

TEST_F(ColorTest, ReadersAlwaysGetAWholeConfigurationWhileItIsSwitched)
{
    const CoreString v1 = fixture("studio_v1.ocio", color_test_data("studio_v1.ocio"));
    ColorIOManager& m = start();
    m_app->set_ocio_config_file(v1);
    std::atomic<bool> done{false};
    std::atomic<unsigned int> conversions{0};
    std::atomic<unsigned int> broken{0};
    // The colour library reads its environment into strings of its own while
    // it makes a processor (converters take a lock for it): one at a time.
    std::mutex making;
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            for (int i = 0; i < 50 || (i < 4000 && !done.load()); ++i) {
                const ColorIOManager::ConstConfigPtr config = m.get_config();
                if (!config || config->getNumColorSpaces() < 3) {
                    broken.fetch_add(1);
                    continue;
                }
                const char* from = config->getColorSpaceNameByIndex(0);
                const char* to = config->getColorSpaceNameByIndex(config->getNumColorSpaces() - 1);
                float rgb[3] = {0.5f, 0.25f, 0.125f};
                OCIO::ConstCPUProcessorRcPtr cpu;
                {
                    const std::lock_guard<std::mutex> lock(making);
                    cpu = config->getProcessor(from, to)->getDefaultCPUProcessor();
                }
                cpu->applyRGB(rgb);
                conversions.fetch_add(1);
            }
        });
    for (int i = 0; i < 20; ++i) {
        m_app->set_use_ocio_config_file(i % 2 == 0);
        m.use_file_config(i % 2 == 0);
        m.set_orvanta_config(CoreVector<ColorIOManager::ColorSpaceDef>());
    }
    done.store(true);
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(broken.load(), 0u);
    EXPECT_GT(conversions.load(), 0u);
}

// Loader threads ask for the colour space of extensions while the
// application thread edits the built-in table and switches tables.
TEST_F(ColorTest, ExtensionLookupsReadAWholeTableWhileItIsSwitched)
{
    const CoreString mapping = fixture("mapping.cfg", "#Kelvaran_Serial_Version 1.2\nEXR {\n  extensions \"exr, sxr\"\n"
                                                      "  color_space \"Orvanta|linear\"\n}\ndefault {\n  extensions "
                                                      "\"Other\"\n  color_space \"Orvanta|sRGB\"\n}\n");
    ASSERT_TRUE(ColorIO::init(m_app.get()));
    ColorIOAutoDetection& detection = *ColorIOAutoDetection::get_instance();
    std::atomic<bool> done{false};
    std::atomic<unsigned int> wrong{0};
    std::vector<std::thread> loaders;
    for (int t = 0; t < 4; ++t)
        loaders.emplace_back([&] {
            for (int i = 0; i < 200 || (i < 20000 && !done.load()); ++i) {
                // Every table in use maps exr to linear and jpg to sRGB (through "default" in the file).
                if (detection.get_default_color_space_from_extension("EXR") != "Orvanta|linear") wrong.fetch_add(1);
                if (detection.get_default_color_space_from_extension("jpg") != "Orvanta|sRGB") wrong.fetch_add(1);
            }
        });
    for (int i = 0; i < 50; ++i) {
        detection.add_file_format("Extra", "x, y", "Orvanta|Cineon");
        m_app->set_color_space_mapping_config_file(i % 2 ? CoreString() : mapping);
        detection.remove_file_format(8);  // "Extra", before the built-in "default"
    }
    done.store(true);
    for (std::thread& t : loaders) t.join();
    EXPECT_EQ(wrong.load(), 0u);
    ColorIOAutoDetection::destroy();
}

// Converters configured on several threads at once: each converts as one
// configured alone does (the colour library's processor making is not safe
// from two threads at once, so converters take turns at it).
TEST_F(ColorTest, ConvertersConfiguredOnManyThreadsConvertAlike)
{
    start();
    ColorIOConverter alone;
    ASSERT_TRUE(alone.configure("Orvanta|linear", "Orvanta|sRGB"));
    RUzuzVec4<float> expected(0.5f, 0.25f, 0.125f, 1.0f);
    ASSERT_TRUE(alone.convert_pixel(expected));
    std::atomic<unsigned int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                ColorIOConverter converter;
                RUzuzVec4<float> rgba(0.5f, 0.25f, 0.125f, 1.0f);
                if (!converter.configure("Orvanta|linear", "Orvanta|sRGB") || !converter.convert_pixel(rgba) ||
                    rgba[0] != expected[0] || rgba[1] != expected[1] || rgba[2] != expected[2])
                    wrong.fetch_add(1);
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0u);
}
