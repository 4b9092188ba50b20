// The view's material preview scene: a camera looking at a sphere held by a
// group, and a ray tracer in preview mode, made in the default context on
// first request. The scene owns them; the view only points at them and lets
// go of each one as it is deleted, since a scene clear frees it under the view.
#include "qd_math/ruzuz_vec.h"
#include "qd_modules/module_scene_item.h"
#include "qd_node_graph/nodal_base.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"

namespace {
typedef void (NodalBase::*DeleteHandler)(OfObject&, const CoreString&, void*);

// The new object, kept in member until the view hears of its deletion, and marked so that it
// stays out of the user's items and cannot be edited.
OfObject* make_previz_object(NodalBase& view, OfObject*& member, const char* name, const char* class_name,
                             bool reset_state, DeleteHandler on_delete)
{
    OfObject* object = view.get_nodal_context().add_object(name, class_name, 0, OfContext::State(0));
    if (!object) return nullptr;
    if (reset_state) object->set_state(0);
    object->set_private(true);
    object->set_static(true);
    object->set_read_only(true);
    view.connect(*object, "EVT_ID_OF_OBJECT_DELETE", on_delete, nullptr);
    member = object;
    return object;
}

// A sphere made again takes the slot its deleted predecessor left empty.
void add_to_group(OfObject& group, OfObject& object)
{
    OfAttr* references = group.attribute_exists("references");
    if (!references) return;
    for (unsigned int i = 0; i < references->get_value_count(); ++i) {
        if (!references->get_object(i)) {
            references->set_object(&object, i, nullptr);
            return;
        }
    }
    references->add_object(&object, nullptr);
}
}  // namespace

OfObject* NodalBase::get_mat_previz_camera()
{
    if (m_mat_previz_camera) return m_mat_previz_camera;
    OfObject* camera = make_previz_object(*this, m_mat_previz_camera, "nodal_previz_camera", "CameraPerspective", false,
                                          &NodalBase::on_mat_previz_delete);
    if (!camera) return nullptr;
    const RUzuzVec3<double> translation(0.0, 0.0, 2.5);
    if (auto* item = dynamic_cast<ModuleSceneItem*>(camera->get_module())) {
        item->set_translation(translation, ModuleSceneItem::SPACE_OBJECT, nullptr);
        item->set_rotation(RUzuzVec3<double>(0.0, 0.0, 0.0), ModuleSceneItem::SPACE_OBJECT, nullptr);
    }
    // Aimed at the origin, where the sphere is.
    if (OfAttr* aim = camera->attribute_exists("aim_distance")) aim->set_double(translation.length());
    if (OfAttr* fov = camera->attribute_exists("field_of_view")) fov->set_double(25.0);
    return camera;
}

OfObject* NodalBase::get_mat_previz_geometry()
{
    if (m_mat_previz_geometry) return m_mat_previz_geometry;
    OfObject* sphere = make_previz_object(*this, m_mat_previz_geometry, "nodal_previz_sphere", "GeometrySphere", false,
                                          &NodalBase::on_mat_previz_delete);
    if (!sphere) return nullptr;
    // A group made now takes the sphere as it is made.
    if (m_mat_previz_group) add_to_group(*m_mat_previz_group, *sphere);
    else get_mat_previz_group();
    return sphere;
}

OfObject* NodalBase::get_mat_previz_group()
{
    if (m_mat_previz_group) return m_mat_previz_group;
    OfObject* group = make_previz_object(*this, m_mat_previz_group, "nodal_previz_group", "Group", true,
                                         &NodalBase::on_mat_previz_delete);
    // Also a group made again after its removal: the sphere that outlived it goes back in.
    if (group && m_mat_previz_geometry) add_to_group(*group, *m_mat_previz_geometry);
    return group;
}

OfObject* NodalBase::get_mat_previz_renderer()
{
    if (m_mat_previz_renderer) return m_mat_previz_renderer;
    OfObject* renderer = make_previz_object(*this, m_mat_previz_renderer, "nodal_previz_raytracer", "RendererRaytracer",
                                            false, &NodalBase::on_mat_previz_delete);
    if (OfAttr* previz = renderer ? renderer->attribute_exists("previz_mode") : nullptr) previz->set_bool(true);
    return renderer;
}

void NodalBase::on_mat_previz_delete(OfObject& object, const CoreString&, void*)
{
    for (OfObject** member :
         {&m_mat_previz_camera, &m_mat_previz_geometry, &m_mat_previz_group, &m_mat_previz_renderer})
        if (*member == &object) *member = nullptr;
}
