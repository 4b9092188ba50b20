#pragma once
// AbcToolsCameraHandle: the object handle of a scene camera made from an
// Alembic camera. Besides the transform side it holds an archive handle on
// the camera object and answers the camera's attributes at a time, the
// sampling of its animation and one shape per time of a sampling for
// motion blur. Its validity is the camera's; scalar variables come from the
// transform only.

#include "qd_alembic_tools/abc_tools_object_handle.h"
#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_time_sampling.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_rays/ray_generator_camera_perspective.h"

class OfObject;

class AbcToolsCameraHandle : public AbcToolsObjectHandle {
public:
    // The object is kept, not used.
    explicit AbcToolsCameraHandle(OfObject* object);
    ~AbcToolsCameraHandle() override;

    AbcInputArchiveHandle& get_archive_handle() override;
    unsigned long long get_memory_size() const override;

    // Lengths in metres; false, the outputs left, when the camera cannot
    // be read.
    bool evaluate_camera_attributes(const double& time, double& focal_length, double& lens_ratio,
                                    RUzuzVec2<double>& aperture, RUzuzVec2<double>& film_offset,
                                    RUzuzVec4<double>& overscan, double& f_stop, double& focus_distance,
                                    RayGeneratorCameraPerspective::FitMode& fit_mode);
    bool get_camera_sampling(const double& start, const double& end, RUzuzTimeSampling& sampling);
    // One shape per time of the sampling: the stored sample at or before it
    // (no blending). False, the shapes left, for an empty sampling (without
    // loading), an invalid handle or a camera without a stored sample.
    bool load_camera_samples(const RUzuzTimeSampling& sampling, CoreVector<RayGeneratorCameraPerspective::Shape>& shapes);

    OfObject* get_object() const { return m_object; }

protected:
    bool load_own_side(const bool& transform_found) override;
    std::shared_ptr<AbcInputArchiveHandle> get_visibility_handle() const override;

    OfObject* m_object;
};
