#pragma once
// AbcToolsObjectWrapper: what one Alembic-made scene object carries as its
// module data. It owns the object's handle (made on first need), links the
// object's files to the resource manager so that a change on disk asks the
// resync to reload the object, maps the object's time onto the file's
// animation and deformation ranges, drives the visibility attributes, tells
// the module whether motion blur is needed, and keeps the file's pivot
// values or baked matrix. The kinds (geometry, transform, camera) derive
// from it and answer change_object_filenames.
//
// Threads: the application thread drives the wrapper; get_model_matrix,
// get_evaluation_time_for_object and the time mappings may run on render
// threads at once. The handle is made once under m_handle_lock and
// published with release/acquire; the times and the baked flag that
// on_new_time writes are atomics and the baked matrix sits behind a short
// lock, so an overlapping read sees the old or the new value.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "qd_alembic_io/abc_file_list.h"
#include "qd_alembic_io/abc_headers.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_tools/abc_tools_object_handle.h"
#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_transform.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_resources/resource_object.h"
#include "qd_system/sys_lock.h"

class OfAttr;
class OfObject;
class OfObjectVariableValue;

class AbcToolsObjectWrapper : public ResourceUser {
public:
    enum PivotMode : int32_t { PIVOT_MODE_MATRIX = 0, PIVOT_MODE_PIVOTS = 1 };
    using ResyncCallback = void (*)(OfObject* object, void* data);

    // No handle, no files, no link yet; every time unset.
    AbcToolsObjectWrapper(OfObject& object, ResyncCallback resync);
    // Unlinks the files and deletes the handle.
    ~AbcToolsObjectWrapper() override;
    // The handle and the resource link have one owner.
    AbcToolsObjectWrapper(const AbcToolsObjectWrapper&) = delete;
    AbcToolsObjectWrapper& operator=(const AbcToolsObjectWrapper&) = delete;

    unsigned long long get_memory_size() const override;
    // A linked file changed on disk: the handle forgets its data and the
    // resync is asked to reload the object.
    void refresh() override;
    bool is_protected() const override;

    // Makes the handle once (the kind's, through make_handle) with the files.
    virtual void build_handle();
    virtual void destroy_handle();
    virtual void change_object_filenames(const OfAttr& attr) = 0;
    virtual bool has_deformation_motion_blur() const { return false; }
    // Animated and moving within a frame of the current time.
    virtual bool has_animation_motion_blur() const;
    // Localises (or shares again) an instance's derived attributes.
    virtual void check_need_localize_attrs(const OfAttr* changed);
    // Brings the object to its object time; true when an attribute was written.
    virtual bool on_new_time();
    // Reads a scalar property of the object by name at time 0: its value
    // count, the first count values written.
    virtual unsigned int get_variable_values_long(const CoreString& name, long long* values, const unsigned int& count);
    virtual unsigned int get_variable_values_double(const CoreString& name, double* values, const unsigned int& count);
    virtual bool is_visible_at(const double& time);

    OfObject& get_object() const { return *m_object; }
    AbcToolsObjectHandle* get_abc_handle() const { return m_handle.load(std::memory_order_acquire); }
    const AbcFileList& get_files() const { return m_files; }
    const CoreString& get_object_name() const { return m_object_name; }

    // ---- Files ------------------------------------------------------------------
    // Relinks the files under key_prefix + the names joined with ";" when
    // they changed; the handle gets the files and the name.
    void set_files(const AbcFileList& files, const CoreString& object_name, const CoreString& key_prefix);
    // Files the object for a resync of its "filename_sys" list (asked, put asleep).
    void update_abc_object(const CoreArray<long long>& modification_times);
    const ResourceConnection& get_connection() const { return m_connection; }

    // ---- Time -------------------------------------------------------------------
    double get_time_in_animation(const double& time, bool& moving) const;
    double get_time_in_deformation(const double& time, bool& moving) const;
    // An evaluation time as the object's time.
    double get_evaluation_time_for_object(const double& time) const;
    RUzuzMatrix4x4<double> get_model_matrix(const double& time);
    RUzuzTransform get_pivot_values_at(const double& time);
    void change_pivot_mode(const int32_t& mode, const double& time);
    bool update_xform_pivot_values(const double& time, const bool& force);

    // ---- Visibility and motion blur ---------------------------------------------
    bool update_visibility();
    void check_need_motion_blur();

    // ---- Variables --------------------------------------------------------------
    // Loads the variables, keeps them as the wrapper's and appends the
    // positions of those not found to not_loaded.
    bool set_and_load_variables(CoreArray<AbcInput::AbcVariable>& variables, CoreVector<unsigned int>& not_loaded);
    // Loads the kept variables at the current animation time and tells the
    // module which ones turned loaded or unloaded.
    bool update_variables();
    // Removes the first kept variable bound to each value.
    void remove_variables(const CoreBasicArray<OfObjectVariableValue*>& values);
    const CoreVector<AbcInput::AbcVariable>& get_variables() const { return m_variables; }

    // ---- Accessors --------------------------------------------------------------
    double get_animation_current_time() const { return m_animation_current_time.load(std::memory_order_acquire); }
    void set_animation_current_time(const double& time) { m_animation_current_time.store(time, std::memory_order_release); }
    double get_object_time() const { return m_object_time.load(std::memory_order_acquire); }
    void set_object_time(const double& time) { m_object_time.store(time, std::memory_order_release); }
    const RUzuzVec2<double>& get_animation_range() const { return m_animation_range; }
    void set_animation_range(const RUzuzVec2<double>& range) { m_animation_range = range; }
    const RUzuzVec2<double>& get_deformation_range() const { return m_deformation_range; }
    void set_deformation_range(const RUzuzVec2<double>& range) { m_deformation_range = range; }
    const double& get_file_animation_start_time() const { return m_file_animation_start_time; }
    void set_file_animation_start_time(const double& time) { m_file_animation_start_time = time; }
    const double& get_file_animation_end_time() const { return m_file_animation_end_time; }
    void set_file_animation_end_time(const double& time) { m_file_animation_end_time = time; }
    const double& get_file_deformation_start_time() const { return m_file_deformation_start_time; }
    void set_file_deformation_start_time(const double& time) { m_file_deformation_start_time = time; }
    const double& get_file_deformation_end_time() const { return m_file_deformation_end_time; }
    void set_file_deformation_end_time(const double& time) { m_file_deformation_end_time = time; }
    const int32_t& get_frame_offset() const { return m_frame_offset; }
    void set_frame_offset(const int32_t& offset) { m_frame_offset = offset; }
    const PivotMode& get_pivot_mode() const { return m_pivot_mode; }
    void set_pivot_mode(const PivotMode& mode) { m_pivot_mode = mode; }
    RUzuzMatrix4x4<double> get_baked_matrix() const;
    void set_baked_matrix(const RUzuzMatrix4x4<double>& matrix);
    bool is_matrix_baked() const { return m_matrix_baked.load(std::memory_order_acquire); }
    void set_matrix_baked(const bool& baked) { m_matrix_baked.store(baked, std::memory_order_release); }
    const bool& is_animated() const { return m_animated; }
    void set_animated(const bool& animated) { m_animated = animated; }
    const bool& is_animation_limited() const { return m_animation_limited; }
    void set_animation_limited(const bool& limited) { m_animation_limited = limited; }
    const bool& is_deformation_limited() const { return m_deformation_limited; }
    void set_deformation_limited(const bool& limited) { m_deformation_limited = limited; }
    const bool& is_attribute_change_ignored() const { return m_attribute_change_ignored; }
    void set_attribute_change_ignored(const bool& ignored) { m_attribute_change_ignored = ignored; }
    AbcVisibilityHeader& get_visibility_header() { return m_visibility_header; }
    bool is_animation_moving() const { return m_animation_moving; }
    // The effective ranges in seconds (limited ranges are in frames).
    double get_animation_start_time() const;
    double get_animation_end_time() const;
    double get_deformation_start_time() const;
    double get_deformation_end_time() const;

protected:
    // The attributes the per-time paths read, each with the position where
    // it was last found.
    enum TimeAttribute : unsigned int {
        ATTR_ANIMATION_BEHAVIOR, ATTR_DEFORMATION_BEHAVIOR, ATTR_CURRENT_ANIM_TIME, ATTR_VISIBILITY_MODE, ATTR_FRAME,
        ATTR_TIME_COUNT
    };
    // The attribute at its remembered position when it still has that name,
    // else looked up by name (with the missing-name warning when warn) and
    // its position remembered; safe on render threads.
    OfAttr* find_time_attribute(const TimeAttribute& which, const bool& warn) const;
    // The common part of a kind's change_object_filenames: the handle
    // cleared, the attribute's files linked (link), a silent resync through
    // the kind's resync function for valid files, else, for an object that
    // owns its file name, reset_invalid and the kinematic configuration; in
    // every case the source of "filename_sys" takes the raw names.
    void change_files(const OfAttr& attr, const std::function<void(const AbcFileList&)>& link, ResyncCallback resync,
                      const std::function<void()>& reset_invalid);
    // The kind's handle, given no files yet.
    virtual std::unique_ptr<AbcToolsObjectHandle> make_handle() const;
    virtual void update_driven_visibility_attributes(const bool& visible);
    // The geometry kinds' part of the localisation: the data hash keys.
    void localize_hash_key_attributes(const OfAttr* changed);
    bool load_variables(CoreBasicArray<AbcInput::AbcVariable>& variables);
    static unsigned int get_variable_values_long_helper(AbcToolsObjectHandle& handle, const CoreString& name,
                                                        long long* values, const unsigned int& count);
    static unsigned int get_variable_values_double_helper(AbcToolsObjectHandle& handle, const CoreString& name,
                                                          double* values, const unsigned int& count);

    OfObject* m_object;
    std::unique_ptr<AbcToolsObjectHandle> m_handle_owner;
    std::atomic<AbcToolsObjectHandle*> m_handle{nullptr};
    AbcFileList m_files;
    CoreString m_object_name;
    SysThreadLock m_handle_lock;
    bool m_animated = false;
    bool m_animation_moving = false;
    double m_file_animation_start_time;
    double m_file_animation_end_time;
    bool m_animation_limited = false;
    RUzuzVec2<double> m_animation_range;
    double m_file_deformation_start_time;
    double m_file_deformation_end_time;
    bool m_deformation_limited = false;
    RUzuzVec2<double> m_deformation_range;
    int32_t m_frame_offset = 0;
    std::atomic<double> m_animation_current_time;
    std::atomic<double> m_object_time;
    PivotMode m_pivot_mode = PIVOT_MODE_MATRIX;
    mutable std::mutex m_baked_matrix_guard;
    RUzuzMatrix4x4<double> m_baked_matrix;
    std::atomic<bool> m_matrix_baked{false};
    bool m_motion_blur_required = false;
    AbcVisibilityHeader m_visibility_header;
    bool m_visible = true;
    double m_visibility_time;
    bool m_attribute_change_ignored = false;
    bool m_kinematic_localized = false;
    CoreVector<AbcInput::AbcVariable> m_variables;
    ResyncCallback m_resync_callback;
    ResourceConnection m_connection;
    mutable std::atomic<unsigned int> m_time_attribute_positions[ATTR_TIME_COUNT];
};
