/*
 * Connects transform, mesh, curve and point objects to their Alembic handles and keeps the data
 * keys in the objects' attributes current. The geometry kinds share one base and differ mainly in
 * the handle they make and the key prefix they pass down through set_files. On a new time the
 * geometry base turns the object time into a deformation time, asks the handle for keys, writes
 * those that changed and then runs the object wrapper's own update. The keys cached in members
 * carry over from one time to the next and decide what counts as changed.
 */
#include "qd_alembic_tools/abc_tools_geometry_wrapper.h"

#include <cfloat>
#include <cmath>

#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"

// ---- Transforms -------------------------------------------------------------------

AbcToolsXformWrapper::AbcToolsXformWrapper(OfObject& object, ResyncCallback resync)
    : AbcToolsObjectWrapper(object, resync)
{
}

AbcToolsXformWrapper::~AbcToolsXformWrapper() = default;

void AbcToolsXformWrapper::set_files(const AbcFileList& files, const CoreString& object_name)
{
    AbcToolsObjectWrapper::set_files(files, object_name, "abc_xform=");
}

void AbcToolsXformWrapper::check_need_localize_attrs(const OfAttr* changed)
{
    // Localizing concerns instances only; for other objects the call does nothing.
    if (m_object->is_instance()) AbcToolsObjectWrapper::check_need_localize_attrs(changed);
}

// ---- Geometry ---------------------------------------------------------------------

AbcToolsGeometryWrapper::AbcToolsGeometryWrapper(OfObject& object, ResyncCallback resync)
    : AbcToolsObjectWrapper(object, resync), m_deformation_current_time(DBL_MAX), m_deformation_new_time(DBL_MAX)
{
}

AbcToolsGeometryWrapper::~AbcToolsGeometryWrapper() = default;

unsigned long long AbcToolsGeometryWrapper::get_memory_size() const
{
    return AbcToolsObjectWrapper::get_memory_size() + sizeof(AbcToolsGeometryWrapper);
}

void AbcToolsGeometryWrapper::set_files(const AbcFileList& files, const CoreString& object_name,
                                        const CoreString& key_prefix)
{
    AbcToolsObjectWrapper::set_files(files, object_name, key_prefix);
    m_files_set = true;
}

void AbcToolsGeometryWrapper::check_need_localize_attrs(const OfAttr* changed)
{
    if (!m_object->is_instance()) return;
    AbcToolsObjectWrapper::check_need_localize_attrs(changed);
    // The key attributes come on top of what the object wrapper localizes, since only geometry has
    // them.
    localize_hash_key_attributes(changed);
}

void AbcToolsGeometryWrapper::clear_cached_hash_keys()
{
    // Empties the values that on_new_time compares against, so the next non-empty key counts as
    // new. The attributes themselves are not touched.
    m_base_data_hash_key = CoreString();
    m_data_hash_key = CoreString();
    m_properties_hash_key = CoreString();
}

void AbcToolsGeometryWrapper::update_driven_visibility_attributes(const bool& visible)
{
    AbcToolsObjectWrapper::update_driven_visibility_attributes(visible);
    // The attribute has the opposite sense: a visible object drives it to false.
    if (OfAttr* unseen = m_object->get_attribute("unseen_by_renderer")) unseen->drive_bool(!visible, 0, nullptr);
}

bool AbcToolsGeometryWrapper::on_new_time()
{
    // This return and the next one also skip the object wrapper's on_new_time at the end.
    if (m_files.is_empty() || m_object_name.is_empty()) return false;
    // Absent, "valid_data" does not stop anything.
    const OfAttr* valid = m_object->attribute_exists("valid_data");
    if (valid && !valid->get_bool(0)) return false;
    bool changed = false;
    if (m_deformed) {
        // Must precede the fetch, as the handle is used below without a null test.
        build_handle();
        AbcToolsGeometryHandle* handle = get_abc_geo_handle();
        // The flag passes through a local and is stored back even when the time turns out
        // unchanged.
        bool moving = m_deformation_moving;
        const double t = get_time_in_deformation(get_object_time(), moving);
        m_deformation_moving = moving;
        // NaN is unequal to everything, itself included, so without the two tests a NaN time would
        // pass as a new one on each call. The stored time starts at DBL_MAX, which makes the first
        // real time differ.
        if (t != m_deformation_new_time && !std::isnan(t) && !std::isnan(m_deformation_new_time)) {
            if (m_deformation_type != 0) {
                // Has to run before the new time is stored: going from 1.0 to 2.0 it compares the
                // two, but after the assignment it would compare 2.0 with itself and report
                // nothing.
                const bool dirty = handle->is_deform_dirty(t, m_deformation_new_time, m_data_hash_key);
                m_deformation_new_time = t;
                if (dirty) {
                    if (OfAttr* key = m_object->get_attribute("data_hash_key")) key->set_string(m_data_hash_key, 0);
                    changed = true;
                }
                // For type 2 the base key follows the data key, and a new time is reported as a
                // change even when the data key stayed the same.
                if (m_deformation_type == 2) {
                    m_base_data_hash_key = m_data_hash_key;
                    if (OfAttr* key = m_object->get_attribute("base_data_hash_key"))
                        key->set_string(m_base_data_hash_key, 0);
                    changed = true;
                }
            }
            // Checked for every deformation type, 0 included, because properties can be animated
            // on a shape that does not deform.
            const CoreString properties = handle->get_properties_hash_key(t);
            if (properties != m_properties_hash_key) {
                m_properties_hash_key = properties;
                if (OfAttr* key = m_object->get_attribute("properties_hash_key")) key->set_string(properties, 0);
                changed = true;
            }
        }
    }
    // Called into a variable first: written directly behind the ||, it would be skipped whenever
    // the geometry had changed.
    const bool base_changed = AbcToolsObjectWrapper::on_new_time();
    return changed || base_changed;
}

// ---- Meshes, curves, points -------------------------------------------------------

AbcToolsMeshWrapper::AbcToolsMeshWrapper(OfObject& object, ResyncCallback resync)
    : AbcToolsGeometryWrapper(object, resync)
{
}

AbcToolsMeshWrapper::~AbcToolsMeshWrapper() = default;

std::unique_ptr<AbcToolsObjectHandle> AbcToolsMeshWrapper::make_handle() const
{
    // Subdivision meshes start as polygon meshes too; the handle corrects its type from the file
    // when it loads.
    return std::make_unique<AbcToolsMeshHandle>(m_object, AbcInputArchiveHandle::OBJECT_TYPE_POLYMESH);
}

void AbcToolsMeshWrapper::set_files(const AbcFileList& files, const CoreString& object_name)
{
    AbcToolsGeometryWrapper::set_files(files, object_name, "abc_mesh=");
}

void AbcToolsMeshWrapper::refresh()
{
    // Cleared first, so the update does not meet a handle still holding the earlier state.
    if (AbcToolsObjectHandle* handle = get_abc_handle()) handle->clear();
    update_abc_object(CoreArray<long long>());
}

AbcToolsCurvesWrapper::AbcToolsCurvesWrapper(OfObject& object, ResyncCallback resync)
    : AbcToolsGeometryWrapper(object, resync)
{
}

AbcToolsCurvesWrapper::~AbcToolsCurvesWrapper() = default;

std::unique_ptr<AbcToolsObjectHandle> AbcToolsCurvesWrapper::make_handle() const
{
    // Curves use the mesh handle class, and the type passed here selects its curve branches.
    return std::make_unique<AbcToolsMeshHandle>(m_object, AbcInputArchiveHandle::OBJECT_TYPE_CURVES);
}

void AbcToolsCurvesWrapper::set_files(const AbcFileList& files, const CoreString& object_name)
{
    AbcToolsGeometryWrapper::set_files(files, object_name, "abc_curve=");
}

void AbcToolsCurvesWrapper::refresh()
{
    if (AbcToolsObjectHandle* handle = get_abc_handle()) handle->clear();
    update_abc_object(CoreArray<long long>());
}

AbcToolsPointsWrapper::AbcToolsPointsWrapper(OfObject& object, ResyncCallback resync)
    : AbcToolsGeometryWrapper(object, resync)
{
}

AbcToolsPointsWrapper::~AbcToolsPointsWrapper() = default;

unsigned long long AbcToolsPointsWrapper::get_memory_size() const
{
    // Builds on the object wrapper's size rather than the geometry wrapper's, because
    // sizeof(AbcToolsPointsWrapper) already includes the inherited geometry members.
    return AbcToolsObjectWrapper::get_memory_size() + sizeof(AbcToolsPointsWrapper);
}

std::unique_ptr<AbcToolsObjectHandle> AbcToolsPointsWrapper::make_handle() const
{
    return std::make_unique<AbcToolsPointsHandle>(m_object);
}

void AbcToolsPointsWrapper::set_files(const AbcFileList& files, const CoreString& object_name)
{
    AbcToolsGeometryWrapper::set_files(files, object_name, "abc_point=");
}
