#pragma once
// The lookups of one object kind each: an object found by full name below
// the archive's top and opened with its schema, or null (missing, another
// kind, or for transforms an invalid object). The caller holds the handle's
// lock and hands the result to AbcInputArchiveHandle::set_object.

#include <memory>

#include "qd_abc/alembic.h"
#include "qd_alembic_io/abc_input_archive_handle.h"
#include "qd_base/core_string.h"

namespace abc_lookups {

std::unique_ptr<Alembic::AbcGeom::ICamera> find_camera_object(const Alembic::Abc::IObject& top, const CoreString& name);
std::unique_ptr<Alembic::AbcGeom::IPoints> find_points_object(const Alembic::Abc::IObject& top, const CoreString& name);
// Defined with the curve reader (abc_input_curves.cpp).
std::unique_ptr<Alembic::AbcGeom::ICurves> find_curves_object(const Alembic::Abc::IObject& top, const CoreString& name);
// A shape's name gives the transform above it.
std::unique_ptr<Alembic::AbcGeom::IXform> find_xform_object(const Alembic::Abc::IObject& top, const CoreString& name);

// AbcInternal::get_object_by_full_name from the top of archive (the
// handle's), starting at the parent the handle found last when the name's
// parent is the same: readers that visit the objects of one parent in turn
// walk from the top once.
bool find_object(AbcInputArchiveHandle& handle, const Alembic::Abc::IArchive& archive, const CoreString& name,
                 Alembic::Abc::IObject& out);

}  // namespace abc_lookups

namespace abc_lookups {

// A handle's object (held as the class of its type) as the object it is.
inline const Alembic::Abc::IObject* as_object(const void* object, const int& type)
{
    namespace G = Alembic::AbcGeom;
    switch (type) {
    case 1: return static_cast<const G::IXform*>(object);
    case 2: return static_cast<const G::IPolyMesh*>(object);
    case 3: return static_cast<const G::ISubD*>(object);
    case 4: return static_cast<const G::ICurves*>(object);
    case 5: return static_cast<const G::IPoints*>(object);
    case 6: return static_cast<const G::ICamera*>(object);
    default: return static_cast<const Alembic::Abc::IObject*>(object);
    }
}

}  // namespace abc_lookups
