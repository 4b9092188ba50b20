#pragma once
// A camera archive for the camera wrapper's tests: /rig/camera with samples
// at times 1 (35 mm, 3.6 x 2.4 cm) and 2 (50 mm, 2.4 x 1.2 cm), and
// /rig/still with one sample (40 mm, 3.6 x 2.4 cm).

#include <string>

#include "abc_tools_test_support.h"

namespace abc_tools_test {

inline G::CameraSample lens_sample(double focal, double horizontal, double vertical)
{
    G::CameraSample sample;
    sample.setFocalLength(focal);
    sample.setHorizontalAperture(horizontal);
    sample.setVerticalAperture(vertical);
    return sample;
}

inline void write_lens_archive(const std::string& path)
{
    write_archive(path, [](Abc::OObject& top) {
        G::OXform rig(top, "rig");
        rig.getSchema().set(translate_sample(0.0));
        G::OCamera camera(rig, "camera", uniform(top, 1.0, 1.0));
        camera.getSchema().set(lens_sample(35.0, 3.6, 2.4));
        camera.getSchema().set(lens_sample(50.0, 2.4, 1.2));
        G::OCamera still(rig, "still", uniform(top, 1.0, 1.0));
        still.getSchema().set(lens_sample(40.0, 3.6, 2.4));
    });
}

}  // namespace abc_tools_test
