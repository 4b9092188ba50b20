// Changes of the file attribute of Alembic-made objects: the handle
// forgets, the new files are linked, and the resync reads the object again
// and hands its data to the resync function of the wrapper's kind, which
// writes it into the object's attributes. Files that cannot be used reset
// the derived attributes at once.

#include <cstdint>

#include "qd_alembic_scene/abc_import.h"
#include "qd_alembic_scene/abc_resync.h"
#include "qd_alembic_scene/abc_scene_tools.h"
#include "qd_alembic_tools/abc_tools_camera_wrapper.h"
#include "qd_alembic_tools/abc_tools_geometry_wrapper.h"
#include "qd_base/core_log.h"
#include "qd_modules/module_scene_item.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"

namespace {

// Picks the wrapper class that wrapper_of_kind casts to and the set of attributes that
// write_loaded and write_not_loaded touch. A new kind needs a case in kind_name and in
// wrapper_of_kind, and a look at each branch of the two write functions.
enum class Kind { XFORM, MESH, CURVES, POINTS, CAMERA };

const char* kind_name(const Kind& kind)
{
    switch (kind) {
    case Kind::XFORM: return "transform";
    case Kind::MESH: return "mesh";
    case Kind::CURVES: return "curves";
    case Kind::POINTS: return "point cloud";
    case Kind::CAMERA: return "camera";
    }
    return "";
}

// The wrapper of the object when it is of the kind; null otherwise.
AbcToolsObjectWrapper* wrapper_of_kind(OfObject& object, const Kind& kind)
{
    // The static_cast checks nothing, so the module data has to be an AbcToolsObjectWrapper
    // already; the dynamic_casts below only tell the kinds apart.
    auto* wrapper = static_cast<AbcToolsObjectWrapper*>(object.get_module_data());
    if (!wrapper) return nullptr;
    switch (kind) {
    case Kind::XFORM: return dynamic_cast<AbcToolsXformWrapper*>(wrapper);
    case Kind::MESH: return dynamic_cast<AbcToolsMeshWrapper*>(wrapper);
    case Kind::CURVES: return dynamic_cast<AbcToolsCurvesWrapper*>(wrapper);
    case Kind::POINTS: return dynamic_cast<AbcToolsPointsWrapper*>(wrapper);
    case Kind::CAMERA: return dynamic_cast<AbcToolsCameraWrapper*>(wrapper);
    }
    return nullptr;
}

// A 4x4 identity as sixteen doubles, built on first use and shared by the resets, which write it
// to "base_matrix".
const CoreArray<double>& identity_values()
{
    static const CoreArray<double> values{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return values;
}

// Writes of one object: to its own attribute or to the attribute's source.
struct Writes {
    // Held by reference, so a Writes must not outlive its object; the users here build one on the
    // stack for a single pass.
    OfObject& object;

    OfAttr* own(const char* name) const { return object.get_attribute(name); }
    // Null when the attribute is missing or has no source. The static writers below accept null,
    // so a missing attribute skips its own write and the rest of the pass goes on.
    OfAttr* source(const char* name) const
    {
        OfAttr* attr = object.get_attribute(name);
        return attr ? attr->get_source() : nullptr;
    }
    // Frame counts travel as doubles; like the other single-value writers this one sets index 0
    // only.
    static void count(OfAttr* attr, const double& value)
    {
        if (attr) attr->set_double(value, 0);
    }
    static void text(OfAttr* attr, const CoreString& value)
    {
        if (attr) attr->set_string(value, 0);
    }
    static void flag(OfAttr* attr, const bool& value)
    {
        if (attr) attr->set_bool(value, 0);
    }
    static void integer(OfAttr* attr, const int32_t& value)
    {
        if (attr) attr->set_long(value, 0);
    }
    static void doubles(OfAttr* attr, const CoreArray<double>& values)
    {
        if (attr) attr->set_double(values, nullptr);
    }
    // File times in the attribute's 32-bit seconds, clamped as the import does.
    static void times(OfAttr* attr, const CoreArray<long long>& values)
    {
        if (!attr) return;
        CoreArray<int32_t> clamped(values.get_count(), 0);
        // For example 4294967296 is stored as 2147483647 and -5 as 0; a bare cast would turn the
        // first into 0.
        for (unsigned int i = 0; i < values.get_count(); ++i)
            clamped[i] = values[i] > 0x7FFFFFFFLL ? 0x7FFFFFFF : (values[i] < 0 ? 0 : static_cast<int32_t>(values[i]));
        attr->set_long(clamped, nullptr);
    }
    // The raw file names of the object's "filename" into the source of "filename_sys".
    void system_file_names() const
    {
        OfAttr* system = source("filename_sys");
        const OfAttr* file = own("filename");
        // Both ends are needed: without the source of "filename_sys" or without "filename" nothing
        // is written.
        if (!system || !file) return;
        CoreVector<CoreString> raw;
        file->get_raw_values(raw);
        system->set_string(raw, nullptr);
    }
    // The object's attributes are configured for the pivot choice first, then filled: the pivot
    // attributes with pivots, the single "base_matrix" without.
    void transform(const AbcObjectUpdateData& data, const bool& pivot) const
    {
        AbcSceneTools::configure_objects_attributes(object, pivot, false);
        if (pivot) {
            AbcSceneTools::set_pivot_attributes(object, data.pivot_data, false);
        } else if (object.attribute_exists("base_matrix") && data.pivot_data.m_matrix.get_count() == 16) {
            // Only a full matrix of 16 values gets here; an update with an empty or short one
            // leaves "base_matrix" as it was.
            doubles(source("base_matrix"), data.pivot_data.m_matrix);
        }
    }
};

// Copies the data of a successful read into the attributes. It goes to the attributes' sources,
// except for "valid_data", which is set on the object's own attribute. The caller has put the
// object to sleep around these writes.
void write_loaded(const Writes& w, const Kind& kind, const AbcObjectUpdateData& data, const bool& pivot)
{
    // Transforms have no deformation and no data keys here, so they return early; they are also
    // the kind that refreshes the system file names during the resync.
    if (kind == Kind::XFORM) {
        w.system_file_names();
        w.transform(data, pivot);
        Writes::count(w.source("anim_frame_count"), data.anim_frame_count);
        Writes::times(w.source("data_hash_key_timestamp"), data.modification_times);
        Writes::doubles(w.source("anim_range"), data.anim_range);
        return;
    }
    Writes::flag(w.own("valid_data"), true);
    if (kind != Kind::CAMERA) {
        Writes::text(w.source("base_data_hash_key"), data.data_hash_key);
        Writes::text(w.source("properties_hash_key"), data.properties_hash_key);
    }
    w.transform(data, pivot);
    Writes::count(w.source("anim_frame_count"), data.anim_frame_count);
    Writes::count(w.source("deform_frame_count"), data.deform_frame_count);
    // Point clouds get their deformation type before the file times, meshes and curves after them;
    // cameras get none.
    if (kind == Kind::POINTS) Writes::integer(w.source("deformation_type"), data.deformation_type);
    Writes::times(w.source("data_hash_key_timestamp"), data.modification_times);
    if (kind == Kind::MESH || kind == Kind::CURVES) Writes::integer(w.source("deformation_type"), data.deformation_type);
    Writes::doubles(w.source("anim_range"), data.anim_range);
    Writes::doubles(w.source("deform_range"), data.deform_range);
}

// Leaves a still object at the origin: one frame and an identity matrix. The ranges, the file
// times and the properties key are not written here.
void write_not_loaded(const Writes& w, const Kind& kind)
{
    if (kind == Kind::XFORM) {
        w.system_file_names();
        Writes::count(w.source("anim_frame_count"), 1.0);
        Writes::doubles(w.source("base_matrix"), identity_values());
        return;
    }
    Writes::flag(w.own("valid_data"), false);
    if (kind != Kind::CAMERA) Writes::text(w.source("base_data_hash_key"), CoreString());
    // Only the mesh kind empties the data key as well.
    if (kind == Kind::MESH) Writes::text(w.source("data_hash_key"), CoreString());
    Writes::count(w.source("anim_frame_count"), 1.0);
    Writes::count(w.source("deform_frame_count"), 1.0);
    if (kind == Kind::POINTS) Writes::integer(w.source("deformation_type"), 0);
    Writes::doubles(w.source("base_matrix"), identity_values());
}

// Shared body of the resync callbacks. It checks that the object still has a wrapper of the
// expected kind, writes the loaded or the not-loaded values while the object sleeps, then spreads
// the dirtiness so that dependents evaluate again.
void resync_object(OfObject* object, void* data, const Kind& kind)
{
    if (!object || !data) return;
    // The resync may outlive the wrapper of the object it was filed for
    // (deleted, or another kind's now): nothing is written then.
    AbcToolsObjectWrapper* wrapper = wrapper_of_kind(*object, kind);
    if (!wrapper) {
        CORE_LOG_WARNING("Alembic resync: object '" << object->get_full_name() << "' has no " << kind_name(kind)
                                                    << " wrapper any more; its data is not written.\n");
        return;
    }
    // The untyped pointer is taken as an AbcObjectUpdateData without a check, so whoever calls a
    // resync function must pass exactly that type.
    const AbcObjectUpdateData& update = *static_cast<const AbcObjectUpdateData*>(data);
    const OfAttr* mode = object->get_attribute("pivot_mode");
    // A missing "pivot_mode" counts as no pivots, which leads to the plain matrix.
    const bool pivot = mode && mode->get_long(0) == 1;
    const Writes w{*object};
    // Both branches below must reach awake; a return added in between would leave the object
    // asleep.
    object->asleep();
    if (update.is_loaded) {
        write_loaded(w, kind, update, pivot);
        // Runs after the writes and before the object wakes, so the wrapper meets the new
        // attribute values; cameras skip it.
        if (kind != Kind::CAMERA) wrapper->update_variables();
        object->awake(false);
    } else {
        write_not_loaded(w, kind);
        object->awake(false);
        // The attributes are configured after waking here, whereas the loaded path does it inside
        // Writes::transform while the object still sleeps.
        AbcSceneTools::configure_objects_attributes(*object, pivot, true);
    }
    object->propagate_dirtiness(OfAttr::DIRTINESS_ALL, 0, nullptr);
    // Only a scene item has matrices to mark; for another module the cast gives null and the step
    // is skipped.
    if (ModuleSceneItem* item = dynamic_cast<ModuleSceneItem*>(object->get_module()))
        item->set_matrices_as_dirty(OfAttr::VALUE_PAGE_COMMITTED);
}

// These five bind a kind to the shared body, because the callback handed to change_files is a
// plain function address with no room for the kind.
void resync_xform_object(OfObject* object, void* data) { resync_object(object, data, Kind::XFORM); }
void resync_mesh_object(OfObject* object, void* data) { resync_object(object, data, Kind::MESH); }
void resync_curves_object(OfObject* object, void* data) { resync_object(object, data, Kind::CURVES); }
void resync_points_object(OfObject* object, void* data) { resync_object(object, data, Kind::POINTS); }
void resync_camera_object(OfObject* object, void* data) { resync_object(object, data, Kind::CAMERA); }

}  // namespace

void AbcToolsObjectWrapper::change_files(const OfAttr& attr, const std::function<void(const AbcFileList&)>& link,
                                         ResyncCallback resync, const std::function<void()>& reset_invalid)
{
    // The handle is cleared before the new files are linked, so that it does not go on answering
    // from the old ones.
    if (AbcToolsObjectHandle* handle = get_abc_handle()) handle->clear();
    CoreVector<CoreString> raw_names, names;
    // Two readings of the same attribute: the plain values build the file list, the raw names are
    // kept for "filename_sys" at the end.
    attr.get_raw_values(raw_names);
    attr.get_values(names);
    const AbcFileList files(names);
    link(files);
    // With usable files nothing derived is written now: the object is queued and the resync
    // callback fills the attributes. The object name stays empty when there is no "object_name"
    // attribute.
    if (files.is_valid()) {
        CoreString object_name;
        if (const OfAttr* name = m_object->get_attribute("object_name")) object_name = name->get_string(0);
        AbcScene::add_object_for_update(files, object_name, CoreArray<long long>(), m_object, resync, true, false);
    } else {
        const OfAttr* file = m_object->attribute_exists("filename");
        // An object that is no instance is reset at once. An instance is reset only when its
        // "filename" is local; with a missing or non-local one its derived attributes stay
        // untouched.
        if (!m_object->is_instance() || (file && file->is_local())) {
            reset_invalid();
            AbcSceneTools::configure_objects_attributes(*m_object, m_pivot_mode == PIVOT_MODE_PIVOTS, true);
        }
    }
    // Done for valid and invalid files alike, so "filename_sys" follows the attribute even when
    // nothing can be loaded.
    if (OfAttr* system = m_object->get_attribute("filename_sys")) {
        if (OfAttr* source = system->get_source()) source->set_string(raw_names, nullptr);
    }
}

// ---- The kinds --------------------------------------------------------------------

void AbcToolsXformWrapper::change_object_filenames(const OfAttr& attr)
{
    // Both lambdas capture this, which is fine because change_files calls them before it returns;
    // only the resync function pointer is handed on to the scene.
    change_files(
        attr, [this](const AbcFileList& files) { set_files(files, m_object_name); }, &resync_xform_object,
        [this] {
            // The reset writes the object's own attributes, while the resync's not-loaded path
            // writes to their sources.
            const Writes w{*m_object};
            Writes::count(w.own("anim_frame_count"), 1.0);
            Writes::doubles(w.own("base_matrix"), identity_values());
        });
}

void AbcToolsMeshWrapper::change_object_filenames(const OfAttr& attr)
{
    change_files(
        attr, [this](const AbcFileList& files) { set_files(files, m_object_name); }, &resync_mesh_object,
        [this] {
            // With the cached keys emptied, a later non-empty key compares as different and is
            // written out again.
            clear_cached_hash_keys();
            const Writes w{*m_object};
            // A false "valid_data" also makes the geometry wrapper's on_new_time return early, so
            // no keys are computed for the unusable files.
            Writes::flag(w.own("valid_data"), false);
            Writes::text(w.own("base_data_hash_key"), CoreString());
            Writes::count(w.own("anim_frame_count"), 1.0);
            Writes::count(w.own("deform_frame_count"), 1.0);
            Writes::doubles(w.own("base_matrix"), identity_values());
        });
}

namespace {
// The curves' and points' reset of invalid files.
void reset_shape(OfObject& object)
{
    // Shared because both kinds reset the same four attributes; "valid_data" is not among them,
    // unlike in the mesh reset.
    const Writes w{object};
    Writes::text(w.own("base_data_hash_key"), CoreString());
    Writes::count(w.own("anim_frame_count"), 1.0);
    Writes::count(w.own("deform_frame_count"), 1.0);
    Writes::doubles(w.own("base_matrix"), identity_values());
}
}  // namespace

void AbcToolsCurvesWrapper::change_object_filenames(const OfAttr& attr)
{
    change_files(
        attr, [this](const AbcFileList& files) { set_files(files, m_object_name); }, &resync_curves_object,
        [this] {
            // The wrapper's cached keys go together with the attribute emptied by reset_shape, so
            // the two do not disagree.
            clear_cached_hash_keys();
            reset_shape(*m_object);
        });
}

void AbcToolsPointsWrapper::change_object_filenames(const OfAttr& attr)
{
    change_files(
        attr, [this](const AbcFileList& files) { set_files(files, m_object_name); }, &resync_points_object,
        [this] {
            clear_cached_hash_keys();
            reset_shape(*m_object);
        });
}

void AbcToolsCameraWrapper::change_object_filenames(const OfAttr& attr)
{
    change_files(
        attr, [this](const AbcFileList& files) { set_files(files, m_object_name); }, &resync_camera_object,
        [this] {
            // No keys to empty for a camera, only the frame counts and the matrix.
            const Writes w{*m_object};
            Writes::count(w.own("anim_frame_count"), 1.0);
            Writes::count(w.own("deform_frame_count"), 1.0);
            Writes::doubles(w.own("base_matrix"), identity_values());
        });
}
