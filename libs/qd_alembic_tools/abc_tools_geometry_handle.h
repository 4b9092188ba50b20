#pragma once
// The geometry handles: an object handle with a second archive handle on
// the geometry object itself, answering positions, velocities, normals, the
// positions' sampling and data keys at a time. AbcToolsMeshHandle serves
// polygon meshes, subdivision meshes and curves (told apart by the object
// type), AbcToolsPointsHandle point clouds. The handle's validity is the
// geometry's: a geometry without a transform above it is still valid.

#include <atomic>

#include "qd_alembic_tools/abc_tools_object_handle.h"
#include "qd_base/core_array.h"
#include "qd_geom/geometry_uv_map.h"
#include "qd_math/ruzuz_time_sampling.h"
#include "qd_math/ruzuz_vec.h"

class OfObject;

class AbcToolsGeometryHandle : public AbcToolsObjectHandle {
public:
    AbcToolsGeometryHandle();
    ~AbcToolsGeometryHandle() override;

    AbcInputArchiveHandle& get_archive_handle() override;
    // Offered to the geometry object, then to the transform; a variable
    // found on either counts as found.
    bool load_scalar_properties(CoreBasicArray<AbcInput::AbcVariable>& variables, const double& time) override;
    unsigned long long get_memory_size() const override;

    // The geometry data key at time with the time appended; "" when invalid.
    virtual CoreString get_hash_key(const double& time) = 0;
    virtual bool get_positions_sampling(const double& start, const double& end, RUzuzTimeSampling& sampling) = 0;
    virtual bool get_positions(CoreArray<RUzuzVec3<float>>& positions, CoreArray<RUzuzVec3<float>>& velocities,
                               const double& time, const bool& ignore_velocities) = 0;

    AbcInputArchiveHandle::ObjectType get_object_type() const { return m_object_type.load(std::memory_order_acquire); }
    // The key of all the object's property data at time, with the time.
    CoreString get_properties_hash_key(const double& time);
    // True when the key at time differs from key (then stored in it); false
    // without computing a key when the times are within 1e-4.
    bool is_deform_dirty(const double& time, const double& previous_time, CoreString& key);

protected:
    std::shared_ptr<AbcInputArchiveHandle> get_visibility_handle() const override;
    // The geometry handle's key of the given kind at time, with the time.
    CoreString key_of(const double& time, const AbcInputArchiveHandle::ObjectType& type);
    // Opens the own slot; null (after the warning) when the files do not open.
    std::shared_ptr<AbcInputArchiveHandle> open_geometry(const char* unable_message);

    std::atomic<AbcInputArchiveHandle::ObjectType> m_object_type{AbcInputArchiveHandle::OBJECT_TYPE_NONE};
};

class AbcToolsMeshHandle : public AbcToolsGeometryHandle {
public:
    // The object is not kept.
    AbcToolsMeshHandle(OfObject* object, const AbcInputArchiveHandle::ObjectType& type);
    ~AbcToolsMeshHandle() override;

    unsigned long long get_memory_size() const override;
    CoreString get_hash_key(const double& time) override;
    bool get_positions_sampling(const double& start, const double& end, RUzuzTimeSampling& sampling) override;
    bool get_positions(CoreArray<RUzuzVec3<float>>& positions, CoreArray<RUzuzVec3<float>>& velocities,
                       const double& time, const bool& ignore_velocities) override;

    // Evaluates into the handle's arrays: the positions, null when the
    // evaluation fails; valid until the next call (one thread at a time).
    const CoreArray<RUzuzVec3<float>>* get_positions(const double& time, const bool& ignore_velocities);
    const CoreArray<RUzuzVec3<float>>* get_velocities() const { return &m_velocities; }
    // Polygon meshes and curves; a subdivision mesh gives no normals.
    bool get_normals(CoreArray<GeometryNormalMap>& normals, const double& time);

protected:
    bool load_own_side(const bool& transform_found) override;

    CoreArray<RUzuzVec3<float>> m_positions;
    CoreArray<RUzuzVec3<float>> m_velocities;
};

class AbcToolsPointsHandle : public AbcToolsGeometryHandle {
public:
    // The object is not kept.
    explicit AbcToolsPointsHandle(OfObject* object);
    ~AbcToolsPointsHandle() override;

    CoreString get_hash_key(const double& time) override;
    bool get_positions_sampling(const double& start, const double& end, RUzuzTimeSampling& sampling) override;
    bool get_positions(CoreArray<RUzuzVec3<float>>& positions, CoreArray<RUzuzVec3<float>>& velocities,
                       const double& time, const bool& ignore_velocities) override;

protected:
    bool load_own_side(const bool& transform_found) override;
};
