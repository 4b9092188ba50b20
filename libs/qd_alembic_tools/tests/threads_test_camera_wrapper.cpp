// The camera wrapper under render threads: zoom factors at shutter times
// read while the application thread dirties and rebuilds the motion data.

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "abc_tools_camera_test_support.h"
#include "abc_tools_wrapper_test_support.h"
#include "qd_evalctx/ctx_motion_blur.h"
#include "qd_modules/ctx_eval.h"
#include "qd_of/of_time.h"

using namespace abc_tools_test;

namespace {

class CameraWrapperThreadsTest : public WrapperTest {
protected:
    CameraWrapperThreadsTest() : WrapperTest(true) {}
};

// Sixteen readers interpolate between the file's two shapes while the
// application thread dirties and rebuilds the motion data 1,000 times:
// every answer lies between the two shapes' zoom factors.
TEST_F(CameraWrapperThreadsTest, ZoomFactorsReadWhileTheMotionDataIsRebuilt)
{
    app.get_factory().get_time().set_fps(1.0);
    const std::string path = temp_path("lens.abc");
    write_lens_archive(path);
    OfObject& object = add("cam", "CameraAlembic");
    auto& camera = kind_of<AbcToolsCameraWrapper>(object);
    camera.set_files(files_of(path), "/rig/camera");
    camera.set_deformed(true);
    camera.set_file_deformation_start_time(1.0);
    camera.set_file_deformation_end_time(2.0);
    camera.set_object_time(1.5);
    camera.set_shape(0.045, 1.0, 0.03, 0.02, 0.0, 0.0);
    camera.set_fit_mode(RayGeneratorCameraPerspective::FIT_MODE_REMAP);
    module_of(object).script_item_flag_bits(2u | 4u);
    const unsigned int key = CtxMotionBlur::make_key(3, CtxMotionBlur::DIRECTION_CENTERED, 0.5);
    CtxMotionBlur::insert_key(app, key);
    CtxMotionBlur blur;
    blur.init(3, CtxMotionBlur::DIRECTION_CENTERED, 0.5, 1.5, 1.0);
    CtxEval context(app.get_factory(), 16);
    context.set_motion_blur(&blur);
    camera.get_motion_data();

    // Horizontal zoom 0.036/0.035 at the first shape, 0.024/0.050 at the second.
    const double low = 0.024 / 0.050, high = 0.036 / 0.035;
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0}, reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 16; ++t) {
        readers.emplace_back([&, t] {
            int k = 0;
            while (!stop.load()) {
                double zoom_x = 0, zoom_y = 0;
                const double time = -0.5 + ((t + k++) % 11) * 0.1;
                camera.get_image_zoom_factors(object, context, 1.5, zoom_x, zoom_y, time);
                if (!(zoom_x >= low - 1e-12 && zoom_x <= high + 1e-12)) wrong.fetch_add(1);
                reads.fetch_add(1);
            }
        });
    }
    for (int k = 0; k < 1000; ++k) {
        camera.set_focal_length(k % 2 ? 0.045 : 0.046);
        camera.get_motion_data();
    }
    while (reads.load() < 1000) std::this_thread::yield();
    stop.store(true);
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(wrong.load(), 0);
    context.set_motion_blur(nullptr);
    CtxMotionBlur::remove_key(key);
}

}  // namespace
