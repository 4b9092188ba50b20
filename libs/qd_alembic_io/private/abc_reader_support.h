#pragma once
// What the transform, camera, curve and point readers share: the handle's
// lock held for a scope, the handle's object as the schema object of its
// kind, and matrices turned into the system's convention.

#include <memory>

#include "qd_abc/alembic.h"
#include "qd_alembic_io/abc_input_archive_handle.h"
#include "qd_math/ruzuz_matrix.h"

namespace abc_reader {

// Takes the handle's lock for the scope (nothing when it has none).
class HandleLock {
public:
    explicit HandleLock(const AbcInputArchiveHandle& handle) : m_handle(handle) { m_handle.lock(); }
    ~HandleLock() { m_handle.unlock(); }
    HandleLock(const HandleLock&) = delete;
    HandleLock& operator=(const HandleLock&) = delete;

private:
    const AbcInputArchiveHandle& m_handle;
};

// The handle's object with a reference when it is of that kind, else null.
template <class SCHEMA_OBJECT>
std::shared_ptr<const SCHEMA_OBJECT> acquire_object_of(const AbcInputArchiveHandle& handle,
                                                       const AbcInputArchiveHandle::ObjectType& type)
{
    if (handle.get_object_type() != type) return nullptr;
    std::shared_ptr<void> object = handle.acquire_object();
    // The type is read again: another thread may have replaced the object.
    if (!object || handle.get_object_type() != type) return nullptr;
    return std::static_pointer_cast<const SCHEMA_OBJECT>(object);
}

// An archive matrix (row vectors) in the system's convention.
inline RUzuzMatrix4x4<double> to_system_matrix(const Alembic::AbcGeom::M44d& m)
{
    return RUzuzMatrix4x4<double>(m.data()).transposed();
}

}  // namespace abc_reader
