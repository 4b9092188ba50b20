#pragma once
// The wrapper kinds of transforms, meshes, curves and point clouds. The
// geometry kinds add the deformation: its time mapping, the data hash keys
// by which render resources see changed geometry, and the renderer's
// visibility. Each kind builds its own handle, links its files under its
// own key and answers a change of its file attribute through a resync
// function of its own.

#include "qd_alembic_tools/abc_tools_geometry_handle.h"
#include "qd_alembic_tools/abc_tools_object_wrapper.h"

class AbcToolsXformWrapper : public AbcToolsObjectWrapper {
public:
    AbcToolsXformWrapper(OfObject& object, ResyncCallback resync);
    ~AbcToolsXformWrapper() override;

    void change_object_filenames(const OfAttr& attr) override;
    void check_need_localize_attrs(const OfAttr* changed) override;
    // Links the files under "abc_xform=".
    void set_files(const AbcFileList& files, const CoreString& object_name);
};

class AbcToolsGeometryWrapper : public AbcToolsObjectWrapper {
public:
    enum MotionBlurMode : int32_t { MOTION_BLUR_MODE_DEFAULT = 0 };

    AbcToolsGeometryWrapper(OfObject& object, ResyncCallback resync);
    ~AbcToolsGeometryWrapper() override;

    unsigned long long get_memory_size() const override;
    bool has_deformation_motion_blur() const override { return m_deformed && m_deformation_moving; }
    void check_need_localize_attrs(const OfAttr* changed) override;
    // Nothing runs while "valid_data" is false; else the deformation's keys
    // at the deformation time, then the base part.
    bool on_new_time() override;
    // The base set_files, then marks the files set.
    void set_files(const AbcFileList& files, const CoreString& object_name, const CoreString& key_prefix);

    AbcToolsGeometryHandle* get_abc_geo_handle() const { return static_cast<AbcToolsGeometryHandle*>(get_abc_handle()); }
    const double& get_deformation_current_time() const { return m_deformation_current_time; }
    void set_deformation_current_time(const double& time) { m_deformation_current_time = time; }
    const double& get_deformation_new_time() const { return m_deformation_new_time; }
    void set_deformation_new_time(const double& time) { m_deformation_new_time = time; }
    const bool& is_deformed() const { return m_deformed; }
    void set_deformed(const bool& deformed) { m_deformed = deformed; }
    const int& get_deformation_type() const { return m_deformation_type; }
    void set_deformation_type(const int& type) { m_deformation_type = type; }
    const bool& is_geometry_animated() const { return m_geometry_animated; }
    void set_geometry_animated(const bool& animated) { m_geometry_animated = animated; }
    const MotionBlurMode& get_motion_blur_mode() const { return m_motion_blur_mode; }
    void set_motion_blur_mode(const MotionBlurMode& mode) { m_motion_blur_mode = mode; }
    const bool& is_set() const { return m_files_set; }
    const CoreString& get_base_data_hash_key() const { return m_base_data_hash_key; }
    const CoreString& get_data_hash_key() const { return m_data_hash_key; }
    const CoreString& get_properties_hash_key() const { return m_properties_hash_key; }

protected:
    // Drives "display_visible", then "unseen_by_renderer" the other way.
    void update_driven_visibility_attributes(const bool& visible) override;
    void clear_cached_hash_keys();

    double m_deformation_current_time;
    double m_deformation_new_time;
    bool m_deformed = false;
    int m_deformation_type = 0;
    bool m_geometry_animated = false;
    bool m_deformation_moving = false;
    MotionBlurMode m_motion_blur_mode = MOTION_BLUR_MODE_DEFAULT;
    bool m_files_set = false;
    CoreString m_base_data_hash_key;
    CoreString m_data_hash_key;
    CoreString m_properties_hash_key;
};

// Polygon and subdivision meshes.
class AbcToolsMeshWrapper : public AbcToolsGeometryWrapper {
public:
    AbcToolsMeshWrapper(OfObject& object, ResyncCallback resync);
    ~AbcToolsMeshWrapper() override;

    // Clears the handle and asks for a resync; the keys' time stamp stays.
    void refresh() override;
    void change_object_filenames(const OfAttr& attr) override;
    // Links the files under "abc_mesh=".
    void set_files(const AbcFileList& files, const CoreString& object_name);
    AbcToolsMeshHandle* get_abc_mesh_handle() const { return static_cast<AbcToolsMeshHandle*>(get_abc_handle()); }

protected:
    std::unique_ptr<AbcToolsObjectHandle> make_handle() const override;
};

class AbcToolsCurvesWrapper : public AbcToolsGeometryWrapper {
public:
    AbcToolsCurvesWrapper(OfObject& object, ResyncCallback resync);
    ~AbcToolsCurvesWrapper() override;

    // As the mesh's.
    void refresh() override;
    void change_object_filenames(const OfAttr& attr) override;
    // Links the files under "abc_curve=".
    void set_files(const AbcFileList& files, const CoreString& object_name);
    AbcToolsMeshHandle* get_abc_curve_handle() const { return static_cast<AbcToolsMeshHandle*>(get_abc_handle()); }

protected:
    std::unique_ptr<AbcToolsObjectHandle> make_handle() const override;
};

class AbcToolsPointsWrapper : public AbcToolsGeometryWrapper {
public:
    AbcToolsPointsWrapper(OfObject& object, ResyncCallback resync);
    ~AbcToolsPointsWrapper() override;

    unsigned long long get_memory_size() const override;
    void change_object_filenames(const OfAttr& attr) override;
    // Links the files under "abc_point=".
    void set_files(const AbcFileList& files, const CoreString& object_name);
    AbcToolsPointsHandle* get_abc_points_handle() const { return static_cast<AbcToolsPointsHandle*>(get_abc_handle()); }
    const bool& velocities_ignored() const { return m_velocities_ignored; }
    void set_velocities_ignored(const bool& ignored) { m_velocities_ignored = ignored; }

protected:
    std::unique_ptr<AbcToolsObjectHandle> make_handle() const override;

    bool m_velocities_ignored = false;
};
