#pragma once
// AbcToolsCameraWrapper: the wrapper of a camera made from an Alembic
// camera. It holds the lens and film values read from the file, writes
// them into the camera's attributes, converts apertures, fields of view and
// zoom factors, and keeps the camera's shapes over the shutter interval for
// motion blur.
//
// Threads: render threads read the values and the motion data while the
// application thread sets values and dirties the motion data. The values
// are atomics; the motion data is an immutable snapshot (shapes and
// sampling together) that readers hold while they interpolate and that a
// rebuild replaces, one rebuilding thread at a time.

#include <atomic>
#include <memory>
#include <mutex>

#include "qd_alembic_tools/abc_tools_camera_handle.h"
#include "qd_alembic_tools/abc_tools_object_wrapper.h"
#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_time_sampling.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_rays/ray_generator_camera_perspective.h"

class CtxEval;

class AbcToolsCameraWrapper : public AbcToolsObjectWrapper {
public:
    // The shapes at the sampling's times, relative to the deformation time;
    // a shape per sample time.
    struct MotionData {
        RUzuzTimeSampling sampling;
        CoreVector<RayGeneratorCameraPerspective::Shape> shapes;
    };

    AbcToolsCameraWrapper(OfObject& object, ResyncCallback resync);
    ~AbcToolsCameraWrapper() override;

    unsigned long long get_memory_size() const override;
    void change_object_filenames(const OfAttr& attr) override;
    bool has_deformation_motion_blur() const override { return m_deformed && m_deformation_moving; }
    // Nothing runs while "valid_data" is false; else "current_deform_time"
    // at a new deformation time, then the base part.
    bool on_new_time() override;
    // Links the files under "abc_cam=".
    void set_files(const AbcFileList& files, const CoreString& object_name);
    AbcToolsCameraHandle* get_abc_camera_handle() const { return static_cast<AbcToolsCameraHandle*>(get_abc_handle()); }

    // ---- Values (setters answer whether the value changed) --------------------
    double get_focal_length() const { return m_focal_length.load(); }
    double get_horizontal_aperture() const { return m_horizontal_aperture.load(); }
    double get_vertical_aperture() const { return m_vertical_aperture.load(); }
    double get_horizontal_offset() const { return m_horizontal_offset.load(); }
    double get_vertical_offset() const { return m_vertical_offset.load(); }
    double get_lens_ratio() const { return m_lens_ratio.load(); }
    bool set_focal_length(const double& value);
    bool set_horizontal_offset(const double& value);
    bool set_vertical_offset(const double& value);
    // Does not dirty the motion data.
    bool set_lens_ratio(const double& value);
    // Changed when the aperture moves by more than 1e-8.
    bool set_horizontal_aperture(const double& value);
    bool set_vertical_aperture(const double& value);
    // The aperture of the field of view (degrees) at the focal length.
    bool set_horizontal_fov(const double& fov);
    bool set_vertical_fov(const double& fov);
    void set_shape(const double& focal_length, const double& lens_ratio, const double& horizontal_aperture,
                   const double& vertical_aperture, const double& horizontal_offset, const double& vertical_offset);

    RayGeneratorCameraPerspective::FitMode get_fit_mode() const
    {
        return static_cast<RayGeneratorCameraPerspective::FitMode>(m_fit_mode.load());
    }
    void set_fit_mode(const RayGeneratorCameraPerspective::FitMode& mode) { m_fit_mode.store(mode); }
    const bool& is_dof_enabled() const { return m_dof_enabled; }
    void set_dof_enabled(const bool& enabled) { m_dof_enabled = enabled; }
    const double& get_f_stop() const { return m_f_stop; }
    void set_f_stop(const double& value) { m_f_stop = value; }
    const double& get_focus_distance() const { return m_focus_distance; }
    void set_focus_distance(const double& value) { m_focus_distance = value; }
    const RUzuzVec4<double>& get_overscan() const { return m_overscan; }
    RUzuzVec4<double>& get_overscan() { return m_overscan; }
    void set_overscan(const RUzuzVec4<double>& overscan) { m_overscan = overscan; }
    const double& get_deformation_current_time() const { return m_deformation_current_time; }
    void set_deformation_current_time(const double& time) { m_deformation_current_time = time; }
    const bool& is_deformed() const { return m_deformed; }
    void set_deformed(const bool& deformed) { m_deformed = deformed; }

    // ---- Conversions (degrees) ----------------------------------------------------
    static double get_fov(const double& a, const double& b);
    double get_horizontal_fov() const;
    double get_vertical_fov() const;
    double get_horizontal_zoom_factor() const;
    double get_vertical_zoom_factor() const;
    double get_lens_horizontal_fov() const;
    double get_lens_vertical_fov() const;
    // The zoom factors of an image of aspect ratio (width over height), by the fit mode.
    void get_image_zoom_factors(const double& horizontal_aperture, const double& vertical_aperture,
                                const double& focal_length, const double& ratio, double& zoom_x, double& zoom_y) const;
    void get_image_zoom_factors(const double& ratio, double& zoom_x, double& zoom_y) const;
    void get_image_fovs(const double& ratio, double& fov_x, double& fov_y) const;
    // At a shutter time: between the two shapes of its interval when the
    // context's motion blur is on and the object's module has flags 2 and 4;
    // else the current values.
    void get_image_zoom_factors(OfObject& object, const CtxEval& context, const double& ratio, double& zoom_x,
                                double& zoom_y, const double& time);

    // ---- Motion data ----------------------------------------------------------------
    // The snapshot, rebuilt first when dirty; never null.
    std::shared_ptr<const MotionData> get_motion_data();
    void dirty_motion_data() { m_motion_data_dirty.store(true, std::memory_order_release); }
    bool is_motion_data_dirty() const { return m_motion_data_dirty.load(std::memory_order_acquire); }
    // Reads the camera at the deformation time into the values and the
    // object's camera attributes.
    void update_camera_attributes();

protected:
    std::unique_ptr<AbcToolsObjectHandle> make_handle() const override;

private:
    void update_motion_data();
    // The current snapshot for this thread's reading, without touching what
    // other threads share when it did not change (a per-thread copy of the
    // reference); valid until this thread's next call.
    const MotionData& read_motion_data();
    bool store_if_changed(std::atomic<double>& member, const double& value, const double& tolerance, const bool& dirty);

    std::atomic<double> m_focal_length{0.0};
    std::atomic<double> m_horizontal_aperture{0.0};
    std::atomic<double> m_vertical_aperture{0.0};
    std::atomic<double> m_horizontal_offset{0.0};
    std::atomic<double> m_vertical_offset{0.0};
    std::atomic<double> m_lens_ratio{0.0};
    // The snapshot, swapped under m_motion_data_guard; each swap moves the
    // generation on.
    std::shared_ptr<const MotionData> m_motion_data;
    std::atomic<uint64_t> m_motion_data_generation{0};
    // Unique over the process, so that a per-thread copy never stands for
    // another wrapper made at the same address.
    const uint64_t m_id;
    mutable std::mutex m_motion_data_guard;
    // One rebuilding thread at a time.
    SysThreadLock m_motion_data_lock;
    std::atomic<bool> m_motion_data_dirty{true};
    std::atomic<int32_t> m_fit_mode{-1};
    bool m_dof_enabled = false;
    double m_f_stop;
    double m_focus_distance;
    RUzuzVec4<double> m_overscan;
    double m_deformation_current_time;
    bool m_deformed = false;
    bool m_deformation_moving = false;
};
