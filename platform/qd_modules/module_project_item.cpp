/*
 * Holds the descriptors of several project item kinds and the group's object list. A group stores
 * full names rather than pointers, and get_objects turns them back into objects through the
 * application's factory at each call.
 */
#include "qd_modules/module_project_item.h"

#include "qd_modules/module_displacement.h"
#include "qd_modules/module_gl_object.h"
#include "qd_modules/module_group.h"
#include "qd_of/of_app.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(ModuleProjectItem, ModuleObject)

// The kinds without code of their own beyond their descriptors.
CORE_IMPLEMENT_CLASS(ModuleGlObject, ModuleProjectItem)
CORE_IMPLEMENT_CLASS(ModuleDisplacement, ModuleProjectItem)
CORE_IMPLEMENT_CLASS(ModuleGroup, ModuleProjectItem)

void ModuleGlObject::destroy_gl_data(GlUtilsGlCtx&) {}

void ModuleGroup::get_shading_gas_ctx(const CtxEval&, CtxShader&, CtxGas&) const {}

void ModuleGroup::get_objects(CoreVector<OfObject*>& out) const
{
    // Emptied before the application check, so a caller never keeps old entries when there is no
    // application.
    out.remove_all();
    OfApp* app = get_application();
    if (!app) return;
    for (const CoreString& name : m_objects)
        if (OfObject* object = app->get_factory().object_exists(name)) out.add(object);
}

void ModuleGroup::set_inclusion_objects(const CoreVector<OfObject*>& objects)
{
    m_objects.clear();
    // Replaces the former list; null entries are skipped and repeated objects stay repeated.
    for (const OfObject* object : objects)
        if (object) m_objects.push_back(object->get_full_name());
}
