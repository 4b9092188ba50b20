/*
 * Supplies the class descriptors of several project item kinds and the code of the integrator,
 * geometry pack and group modules. A group keeps its members as full names and looks them up in
 * the application's factory on each use, so a member that is gone is skipped instead of leaving a
 * stale pointer. Its counts, dirty flag and light accels are read and written under m_lock.
 */
#include "qd_modules/module_project_item.h"

#include <atomic>

#include "qd_modules/module_displacement.h"
#include "qd_modules/module_geometry_pack.h"
#include "qd_modules/module_gl_object.h"
#include "qd_modules/module_group.h"
#include "qd_modules/module_integrator.h"
#include "qd_modules/module_renderer.h"
#include "qd_modules/module_scene_object.h"
#include "qd_of/of_app.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(ModuleProjectItem, ModuleObject)

// The kinds without code of their own beyond their descriptors.
CORE_IMPLEMENT_CLASS(ModuleGlObject, ModuleProjectItem)
CORE_IMPLEMENT_CLASS(ModuleDisplacement, ModuleProjectItem)
CORE_IMPLEMENT_CLASS(ModuleGroup, ModuleProjectItem)
CORE_IMPLEMENT_CLASS(ModuleRenderer, ModuleProjectItem)
CORE_IMPLEMENT_CLASS(ModuleIntegrator, ModuleProjectItem)

namespace {
// Shared by all integrators: the first one made gets index 0, the next 1.
std::atomic<unsigned int> s_next_integrator_index{0};
}

// Relaxed order is enough, since the atomic add alone keeps two threads from getting the same
// index and no other data is passed along with it.
ModuleIntegrator::ModuleIntegrator() : m_index(s_next_integrator_index.fetch_add(1, std::memory_order_relaxed)) {}
CORE_IMPLEMENT_CLASS(ModuleGeometryPack, ModuleSceneObject)

const RUzuzMatrix4x4<double>& ModuleGeometryPack::get_shading_group_inverse_matrix(const unsigned int& group,
                                                                                   const bool&) const
{
    // Static because the method returns a reference: a group past the end gets this one shared
    // matrix, which outlives the call.
    static const RUzuzMatrix4x4<double> identity;
    return group < m_inverse_matrices.get_count() ? m_inverse_matrices[group] : identity;
}

// Fills the gap with default matrices: setting group 3 on an empty array makes four entries, and 0
// to 2 stay at the default.
void ModuleGeometryPack::set_shading_group_inverse_matrix(const unsigned int& group,
                                                          const RUzuzMatrix4x4<double>& matrix)
{
    while (m_inverse_matrices.get_count() <= group) m_inverse_matrices.add(RUzuzMatrix4x4<double>());
    m_inverse_matrices[group] = matrix;
}

void ModuleGlObject::destroy_gl_data(GlUtilsGlCtx&) {}

void ModuleGroup::get_shading_gas_ctx(const CtxEval&, CtxShader&, CtxGas&) const {}

void ModuleGroup::get_objects(CoreVector<OfObject*>& out) const
{
    // Emptied before the application check, so without an application the caller gets an empty
    // list and not its old contents.
    out.remove_all();
    OfApp* app = get_application();
    if (!app) return;
    for (const CoreString& name : m_objects)
        if (OfObject* object = app->get_factory().object_exists(name)) out.add(object);
}

void ModuleGroup::set_inclusion_objects(const CoreVector<OfObject*>& objects)
{
    m_objects.clear();
    for (const OfObject* object : objects)
        if (object) m_objects.push_back(object->get_full_name());
    // The stored counts belong to the former members until update_scene_object_info runs.
    set_scene_object_info_dirty();
}

double ModuleGroup::get_geometry_count() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_geometry_count;
}

double ModuleGroup::get_primitive_count() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_primitive_count;
}

bool ModuleGroup::is_scene_object_info_dirty() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_info_dirty;
}

void ModuleGroup::set_scene_object_info_dirty()
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_info_dirty = true;
}

void ModuleGroup::update_scene_object_info()
{
    CoreVector<OfObject*> objects;
    // Members are found and summed before the lock is taken, so no other module is called while
    // m_lock is held. A member whose module is not a ModuleSceneObject adds nothing.
    get_objects(objects);
    double geometries = 0.0, primitives = 0.0;
    for (unsigned int i = 0; i < objects.get_count(); ++i) {
        if (const ModuleSceneObject* object = dynamic_cast<const ModuleSceneObject*>(objects[i]->get_module())) {
            geometries += object->get_geometry_count();
            primitives += object->get_primitive_count();
        }
    }
    const std::lock_guard<std::mutex> guard(m_lock);
    m_geometry_count = geometries;
    m_primitive_count = primitives;
    m_info_dirty = false;
}

const ModuleGroup::LightAccel* ModuleGroup::get_las(const unsigned int& integrator_index) const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_las.find(integrator_index);
    // The group keeps ownership; null means create_las has not run for this index.
    return found == m_las.end() ? nullptr : found->second.get();
}

const ModuleGroup::LightAccel* ModuleGroup::create_las(const unsigned int& integrator_index)
{
    CoreVector<OfObject*> objects;
    get_objects(objects);
    const std::lock_guard<std::mutex> guard(m_lock);
    std::unique_ptr<LightAccel>& las = m_las[integrator_index];
    // Only the first call for an index fills the entry; later calls return the same one.
    if (!las) {
        las = std::make_unique<LightAccel>();
        las->m_integrator_index = integrator_index;
        las->m_object_count = objects.get_count();
    }
    return las.get();
}
