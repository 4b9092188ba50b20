#pragma once
// The lookups of one object kind each: an object found by full name below
// the archive's top and opened with its schema, or null (missing, another
// kind, or for transforms an invalid object). The caller holds the handle's
// lock and hands the result to AbcInputArchiveHandle::set_object.

#include <memory>

#include "qd_abc/alembic.h"
#include "qd_base/core_string.h"

namespace abc_lookups {

std::unique_ptr<Alembic::AbcGeom::ICamera> find_camera_object(const Alembic::Abc::IObject& top, const CoreString& name);
std::unique_ptr<Alembic::AbcGeom::IPoints> find_points_object(const Alembic::Abc::IObject& top, const CoreString& name);
// A shape's name gives the transform above it.
std::unique_ptr<Alembic::AbcGeom::IXform> find_xform_object(const Alembic::Abc::IObject& top, const CoreString& name);

}  // namespace abc_lookups
