// Shared by the camera tests: a probe camera whose camera-space rays and
// frustum the test chooses, an enabled motion-blur shutter, and batches of
// rays made from screen positions.
#pragma once

#include "qd_appcore/testing/app_test_app.h"
#include "qd_evalctx/ctx_motion_blur.h"
#include "qd_rays/ray_generator_camera.h"
#include "qd_samplers/image_sampler.h"

#include <vector>

namespace camera_test {

// Emits the rays it was given (one per position, position i getting ray
// i mod the count), records what init passed on, and returns the frustum it
// was given.
class ProbeCamera : public RayGeneratorCamera {
public:
    ProbeCamera() : RayGeneratorCamera(&init_adapter<ProbeCamera, &ProbeCamera::init_callback>,
                                       &rays_adapter<ProbeCamera, &ProbeCamera::rays_callback>,
                                       &frustum_adapter<ProbeCamera, &ProbeCamera::frustum_callback>)
    {
    }

    void remove_frustum() { set_frustum_callback(nullptr); }

    std::vector<RUzuzRay> m_camera_rays;
    RUzuzFrustum m_frustum;
    unsigned int m_init_calls = 0;
    double m_aspect_ratio = 0.0;
    double m_step_x = 0.0;
    double m_step_y = 0.0;

private:
    static void init_callback(ProbeCamera& g, const double& aspect_ratio, const double& step_x, const double& step_y)
    {
        ++g.m_init_calls;
        g.m_aspect_ratio = aspect_ratio;
        g.m_step_x = step_x;
        g.m_step_y = step_y;
    }
    static unsigned int rays_callback(const ProbeCamera& g, const RUzuzVec2<double>*, const ImagePixelSample*,
                                      const unsigned int& count, RUzuzRay* rays, unsigned int* sample_indices)
    {
        for (unsigned int i = 0; i < count; ++i) {
            rays[i] = g.m_camera_rays[i % g.m_camera_rays.size()];
            sample_indices[i] = i;
        }
        return count;
    }
    static bool frustum_callback(const ProbeCamera& g, const RUzuzVec2<double>&, const RUzuzVec2<double>&,
                                 RUzuzFrustum& frustum)
    {
        frustum = g.m_frustum;
        return true;
    }
};

// A shutter of count samples from 0 to length (forward, 1 frame a second,
// frame time 0), so that local time t is delta time t * length. The slot
// table is process-wide; each test program runs each test in its own
// process.
struct Shutter {
    explicit Shutter(const unsigned int& count, const double& length = 0.5)
    {
        CtxMotionBlur::insert_key(m_app, CtxMotionBlur::make_key(count, CtxMotionBlur::DIRECTION_FORWARD, length));
        m_motion_blur.init(count, CtxMotionBlur::DIRECTION_FORWARD, length, 0.0, 1.0);
    }
    AppTestApp m_app;
    CtxMotionBlur m_motion_blur;
};

struct Batch {
    std::vector<RUzuzRay> rays;
    std::vector<unsigned int> indices;
    std::vector<double> scales;
    unsigned int count = 0;
};

// Rays for the positions, sample i with indices (i, 0) and the given time.
inline Batch shoot(const RayGeneratorCamera& camera, const std::vector<RUzuzVec2<double>>& positions,
                   const std::vector<double>& times = {})
{
    std::vector<ImagePixelSample> samples(positions.size());
    for (unsigned int i = 0; i < samples.size(); ++i)
        samples[i] = ImagePixelSample(i, 0, times.empty() ? 0.0 : times[i % times.size()]);
    Batch batch;
    batch.rays.resize(positions.size());
    batch.indices.assign(positions.size(), 0xFFFFFFFFu);
    batch.scales.assign(positions.size(), -1.0);
    batch.count = camera.get_rays(positions.data(), samples.data(), static_cast<unsigned int>(positions.size()),
                                  batch.rays.data(), batch.indices.data(), batch.scales.data());
    return batch;
}

inline RUzuzRay shoot_one(const RayGeneratorCamera& camera, const RUzuzVec2<double>& position,
                          const double& time = 0.0)
{
    return shoot(camera, {position}, {time}).rays[0];
}

// The camera-space direction of a ray of an identity camera: the stored unit
// direction times its scale.
inline RUzuzVec3<double> camera_direction(const Batch& batch, const unsigned int& i)
{
    return batch.rays[i].get_direction() * batch.scales[i];
}

} // namespace camera_test
