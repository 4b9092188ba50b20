#pragma once
// The base of every physical material's per-object data: the common block
// first, read on every refresh before the class's own fields. Basic
// shading and the module system reach the block of any material through
// it.

#include "qd_material_kit/physical_material_common.h"
#include "qd_modules/module_oda.h"

class OdaPhysicalMaterialCommon : public ModuleOda {
public:
    OdaPhysicalMaterialCommon() = default;
    CORE_DECLARE_CLASS(OdaPhysicalMaterialCommon, ModuleOda)

    // Keeps the object and reads the common block; a class reads its own
    // fields after calling this.
    void refresh(OfObject& object) override;

    PhysicalMaterialCommon m_common;
};
