/*
 * Refreshes the base module data first, then fills the common block from the object's attributes.
 */
#include "qd_material_kit/oda_physical_material_common.h"

CORE_IMPLEMENT_CLASS(OdaPhysicalMaterialCommon, ModuleOda)

void OdaPhysicalMaterialCommon::refresh(OfObject& object)
{
    ModuleOda::refresh(object);
    read_physical_material_common(object, m_common);
}
