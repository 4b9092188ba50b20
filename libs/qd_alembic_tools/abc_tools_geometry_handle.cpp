/*
 * Opens an archive handle on a geometry object and answers keys, positions, velocities, normals
 * and sampling from it. A load runs through load_own_side: open_geometry opens the slot, the
 * object is looked up, and the handle is either published in m_state->own or given back. A load
 * that was overtaken by a reopen stops quietly, with no warning and without giving the handle
 * back. Queries take a shared_ptr out of the slot or go through evaluate_on, and yield an empty
 * key, false or null when there is nothing valid to read.
 */
#include "qd_alembic_tools/abc_tools_geometry_handle.h"

#include <cmath>
#include <vector>

#include "qd_abc/alembic.h"
#include "qd_alembic_io/abc_headers.h"
#include "qd_alembic_io/abc_internal.h"
#include "qd_base/core_log.h"

AbcToolsGeometryHandle::AbcToolsGeometryHandle() = default;

// Only the geometry's own slot is emptied here; m_state->transform is not touched.
AbcToolsGeometryHandle::~AbcToolsGeometryHandle() { m_state->own.reset(); }

AbcInputArchiveHandle& AbcToolsGeometryHandle::get_archive_handle()
{
    // The local shared_ptr ends with the call, so the returned reference holds only while the slot
    // keeps this handle; do not store it across a reload. An empty slot gives m_no_handle, so
    // callers get an object either way.
    const std::shared_ptr<AbcInputArchiveHandle> handle = m_state->own.get();
    return handle ? *handle : m_no_handle;
}

std::shared_ptr<AbcInputArchiveHandle> AbcToolsGeometryHandle::get_visibility_handle() const
{
    return m_state->own.get();
}

// Returns a handle that is open and named but not yet published. The caller must publish it once
// the object is found, or give it back.
std::shared_ptr<AbcInputArchiveHandle> AbcToolsGeometryHandle::open_geometry(const char* unable_message)
{
    std::shared_ptr<AbcInputArchiveHandle> handle = open_slot(m_state->own);
    if (!handle->is_archive_valid()) {
        // The failure then belongs to an open that has been replaced, so it is neither reported
        // nor given back.
        if (overtaken_by_reopen(*handle)) return nullptr;
        // The message passed in ends with an opening quote, which is closed here after the object
        // name.
        CORE_LOG_WARNING(unable_message << m_object_name << "'.\n");
        m_state->own.give_back(handle);
        return nullptr;
    }
    handle->set_object_name(m_object_name);
    return handle;
}

bool AbcToolsGeometryHandle::load_scalar_properties(CoreBasicArray<AbcInput::AbcVariable>& variables,
                                                    const double& time)
{
    // The return value tells only whether the handle is valid; which variables were found is read
    // from their is_found flags.
    if (!load_valid()) return false;
    if (const std::shared_ptr<AbcInputArchiveHandle> geometry = m_state->own.get())
        AbcInput::load_scalar_properties(*geometry, variables, time);
    // The transform pass would clear the found flag of what the geometry
    // had: those variables sit out that pass.
    std::vector<unsigned int> skipped;
    for (unsigned int i = 0; i < variables.get_count(); ++i) {
        // Only variables that were still unresolved are noted. With 0 found, 1 resolved by the
        // caller and 2 not found, skipped holds just 0: the transform is asked for 2, and
        // afterwards only 0 loses the temporary mark while 1 keeps its own.
        if (variables[i].is_found && !variables[i].is_resolved) {
            variables[i].is_resolved = true;
            skipped.push_back(i);
        }
    }
    if (const std::shared_ptr<AbcInputArchiveHandle> transform = m_state->transform.get())
        AbcInput::load_scalar_properties(*transform, variables, time);
    for (const unsigned int i : skipped) variables[i].is_resolved = false;
    return true;
}

unsigned long long AbcToolsGeometryHandle::get_memory_size() const
{
    unsigned long long size = AbcToolsObjectHandle::get_memory_size() + sizeof(AbcToolsGeometryHandle);
    if (const std::shared_ptr<AbcInputArchiveHandle> handle = m_state->own.get()) size += handle->get_memory_size();
    return size;
}

CoreString AbcToolsGeometryHandle::key_of(const double& time, const AbcInputArchiveHandle::ObjectType& type)
{
    if (!load_valid()) return CoreString();
    const std::shared_ptr<AbcInputArchiveHandle> handle = m_state->own.get();
    // An empty key, without the time, stands for anything that cannot be read, so callers can tell
    // it from a real one.
    if (!handle || !handle->is_archive_valid() || !handle->is_object_valid()) return CoreString();
    CoreString key = AbcInput::get_object_data_hash_key(*handle, time, type);
    // The time is part of the key, so equal data at two different times still gives different
    // keys.
    key += time;
    return key;
}

CoreString AbcToolsGeometryHandle::get_properties_hash_key(const double& time)
{
    // Passing NONE instead of the object's own type is what sets this key apart from the one of
    // get_hash_key.
    return key_of(time, AbcInputArchiveHandle::OBJECT_TYPE_NONE);
}

bool AbcToolsGeometryHandle::is_deform_dirty(const double& time, const double& previous_time, CoreString& key)
{
    // With 1.0 before and 1.00005 now the answer is false and key stays as it was.
    if (std::fabs(previous_time - time) <= 1e-4) return false;
    // An invalid handle gives an empty key here; if key held something, that counts as a change
    // and empties it.
    CoreString current = get_hash_key(time);
    if (current == key) return false;
    key = std::move(current);
    return true;
}

// ---- Meshes, subdivision meshes and curves

AbcToolsMeshHandle::AbcToolsMeshHandle(OfObject* /*object*/, const AbcInputArchiveHandle::ObjectType& type)
{
    // Only a starting type: load_own_side may switch between polygon and subdivision mesh. The
    // release store pairs with the acquire load in get_object_type.
    m_object_type.store(type, std::memory_order_release);
}

AbcToolsMeshHandle::~AbcToolsMeshHandle() = default;

bool AbcToolsMeshHandle::load_own_side(const bool& /*transform_found*/)
{
    const std::shared_ptr<AbcInputArchiveHandle> handle = open_geometry("Unable to load Alembic geometry '");
    if (!handle) return false;
    // Read once, so the branches below agree even though the member may be changed along the way.
    const AbcInputArchiveHandle::ObjectType type = get_object_type();
    AbcDeformationHeader header;
    bool found = false;
    if (type == AbcInputArchiveHandle::OBJECT_TYPE_POLYMESH || type == AbcInputArchiveHandle::OBJECT_TYPE_SUBDIV_MESH) {
        // A mesh missing from the file is no fault: no message.
        Alembic::Abc::IObject object;
        bool present = false;
        // Alembic reports trouble by exceptions; one thrown during the lookup is treated like a
        // missing mesh.
        try {
            const std::shared_ptr<const Alembic::Abc::IArchive> archive = AbcInternal::acquire_archive(*handle);
            present = archive && AbcInternal::get_object_by_full_name(archive->getTop(), m_object_name, object);
            if (present) {
                // The file decides the real mesh type. A handle made for a polygon mesh that meets
                // the subdivision schema becomes OBJECT_TYPE_SUBDIV_MESH, which changes the type
                // used for its key and makes get_normals return false. Another schema leaves the
                // type alone.
                const std::string schema = object.getMetaData().get("schema");
                if (schema == Alembic::AbcGeom::kPolyMeshSchemaTitle)
                    m_object_type.store(AbcInputArchiveHandle::OBJECT_TYPE_POLYMESH, std::memory_order_release);
                else if (schema == Alembic::AbcGeom::kSubDSchemaTitle)
                    m_object_type.store(AbcInputArchiveHandle::OBJECT_TYPE_SUBDIV_MESH, std::memory_order_release);
            }
        } catch (const std::exception&) {
            present = false;
        }
        if (!present) {
            if (!overtaken_by_reopen(*handle)) m_state->own.give_back(handle);
            return false;
        }
        found = AbcInput::get_mesh_deformation_header(*handle, m_object_name, header);
    } else if (type == AbcInputArchiveHandle::OBJECT_TYPE_CURVES) {
        found = AbcInput::get_curve_deformation_header(*handle, m_object_name, header);
    }
    if (found) {
        // Published last, so the slot does not offer a handle whose object has not been confirmed.
        m_state->own.publish(handle);
        return true;
    }
    // Reached when no header could be read, or when the type is neither a mesh nor curves.
    if (overtaken_by_reopen(*handle)) return false;
    CORE_LOG_WARNING("The geometry object '" << m_object_name << "' was not found in the Alembic file.\n");
    m_state->own.give_back(handle);
    return false;
}

CoreString AbcToolsMeshHandle::get_hash_key(const double& time) { return key_of(time, get_object_type()); }

bool AbcToolsMeshHandle::get_positions_sampling(const double& start, const double& end, RUzuzTimeSampling& sampling)
{
    // The mesh reader's sampling knows no curves: curves ask the curve reader.
    const bool curves = get_object_type() == AbcInputArchiveHandle::OBJECT_TYPE_CURVES;
    return evaluate_on(&State::own, [&](const AbcInputArchiveHandle& handle) {
        return curves ? AbcInput::get_curve_sampling(handle, start, end, sampling)
                      : AbcInput::get_mesh_sampling(handle, start, end, sampling);
    });
}

bool AbcToolsMeshHandle::get_positions(CoreArray<RUzuzVec3<float>>& positions, CoreArray<RUzuzVec3<float>>& velocities,
                                       const double& time, const bool& ignore_velocities)
{
    // No branch on the type, unlike the sampling: curves go through the same evaluation call.
    return evaluate_on(&State::own, [&](const AbcInputArchiveHandle& handle) {
        return AbcInput::evaluate_mesh_deformation(handle, time, positions, velocities, ignore_velocities);
    });
}

const CoreArray<RUzuzVec3<float>>* AbcToolsMeshHandle::get_positions(const double& time, const bool& ignore_velocities)
{
    // One call fills both member arrays, so get_velocities belongs to the latest get_positions
    // made through this overload.
    return get_positions(m_positions, m_velocities, time, ignore_velocities) ? &m_positions : nullptr;
}

bool AbcToolsMeshHandle::get_normals(CoreArray<GeometryNormalMap>& normals, const double& time)
{
    // The load has to come before the type is read, because it may correct the type that picks the
    // branch below.
    if (!load_valid()) return false;
    const AbcInputArchiveHandle::ObjectType type = get_object_type();
    if (type == AbcInputArchiveHandle::OBJECT_TYPE_POLYMESH)
        return evaluate_on(&State::own, [&](const AbcInputArchiveHandle& handle) {
            return AbcInput::evaluate_mesh_normals(handle, time, normals);
        });
    if (type == AbcInputArchiveHandle::OBJECT_TYPE_CURVES)
        return evaluate_on(&State::own, [&](const AbcInputArchiveHandle& handle) {
            return AbcInput::evaluate_curve_normals(handle, time, normals);
        });
    return false;
}

unsigned long long AbcToolsMeshHandle::get_memory_size() const
{
    return AbcToolsGeometryHandle::get_memory_size() + sizeof(AbcToolsMeshHandle) + m_positions.get_memory_size() +
           m_velocities.get_memory_size();
}

// ---- Point clouds

AbcToolsPointsHandle::AbcToolsPointsHandle(OfObject* /*object*/) {}

AbcToolsPointsHandle::~AbcToolsPointsHandle() = default;

bool AbcToolsPointsHandle::load_own_side(const bool& /*transform_found*/)
{
    const std::shared_ptr<AbcInputArchiveHandle> handle =
        open_geometry("Unable to load Alembic point cloud object '");
    if (!handle) return false;
    AbcDeformationHeader header;
    // A missing point cloud ends in the warning below, whereas a missing mesh is passed over
    // silently.
    if (AbcInput::get_point_deformation_header(*handle, m_object_name, header)) {
        m_state->own.publish(handle);
        return true;
    }
    if (overtaken_by_reopen(*handle)) return false;
    CORE_LOG_WARNING("The point cloud object '" << m_object_name << "' was not found in the Alembic file.\n");
    m_state->own.give_back(handle);
    return false;
}

CoreString AbcToolsPointsHandle::get_hash_key(const double& time)
{
    // The type is given as a constant because this handle's constructor leaves m_object_type at
    // OBJECT_TYPE_NONE.
    return key_of(time, AbcInputArchiveHandle::OBJECT_TYPE_POINTS);
}

bool AbcToolsPointsHandle::get_positions_sampling(const double& start, const double& end, RUzuzTimeSampling& sampling)
{
    return evaluate_on(&State::own, [&](const AbcInputArchiveHandle& handle) {
        return AbcInput::get_point_sampling(handle, start, end, sampling);
    });
}

bool AbcToolsPointsHandle::get_positions(CoreArray<RUzuzVec3<float>>& positions,
                                         CoreArray<RUzuzVec3<float>>& velocities, const double& time,
                                         const bool& ignore_velocities)
{
    // &State::own names the slot to evaluate on: the geometry's handle, not the transform's.
    return evaluate_on(&State::own, [&](const AbcInputArchiveHandle& handle) {
        return AbcInput::evaluate_point_deformation(handle, time, positions, velocities, ignore_velocities);
    });
}
