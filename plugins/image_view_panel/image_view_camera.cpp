// Framing the selection through the layer's camera and writing the camera
// frame back into the camera object.

#include "image_view_panel/image_view_gl_widget.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "qd_application/app_builtin_commands.h"
#include "qd_base/core_log.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_math/ruzuz_rotation.h"
#include "qd_math/ruzuz_transform.h"
#include "qd_modules/module_image.h"
#include "qd_modules/module_scene_item.h"
#include "qd_modules/module_scene_object.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_object.h"

namespace {

// The box's eight corners through the matrix.
RUzuzBbox3<double> transformed_box(const RUzuzBbox3<double>& box, const RUzuzMatrix4x4<double>& matrix)
{
    // Bits 0, 1 and 2 of i choose max over min for x, y and z, so i = 5 gives the corner (max.x,
    // min.y, max.z). The result is axis-aligned again, so a rotated box comes out larger than the
    // object it encloses.
    RUzuzBbox3<double> out;
    for (int i = 0; i < 8; ++i) {
        const RUzuzVec3<double> corner((i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                                       (i & 4) ? box.max.z : box.min.z);
        out.extend(matrix.transform_point(corner));
    }
    return out;
}

} // namespace

// Slides the frame sideways without turning it until it aims at the box's centre, then sets the
// distance at which half the box's diagonal spans half of the narrower field of view. A 2 x 2 x 2
// box has a radius of 1.732; with a fov of 60 degrees the factor is tan(30) = 0.577 and the
// distance 3.0.
void CameraViewFrame::frame_box(const RUzuzBbox3<double>& box)
{
    if (box.is_empty() || box.min.x >= 1e308) return;
    const RUzuzVec3<double> centre = (box.min + box.max) * 0.5;
    // The shift is measured from the old target, so the matrix has to move before m_target is
    // overwritten.
    m_matrix.set_translation(m_matrix.get_translation() + (centre - m_target));
    m_target = centre;
    double radius = (box.max - box.min).length() * 0.5;
    // A box shrunk to a point would give a distance of 0, so it is framed as if its radius were 1.
    if (radius <= 1e-8) radius = 1.0;
    const double factor = std::tan(std::min(m_fov_x, m_fov_y) * M_PI / 360.0);
    // A fov of 0 or of a turn and more would put the camera at an infinite
    // or negative distance: the box is only aimed at.
    if (!(factor > 0.0) || !std::isfinite(factor)) return;
    const double distance = radius / factor;
    // A tiny but positive factor can still overflow the quotient to infinity; then too the box is
    // only aimed at.
    if (!std::isfinite(distance)) return;
    set_aim_distance(distance);
}

// Gathers the objects to frame and hands them to frame_objects: the layer's scene objects, or the
// viewport's active selection. Nothing moves without a camera.
void ImageViewGlWidget::frame_selection(const bool& all_objects)
{
    if (!m_camera) return;
    if ((m_camera->get_xform_constraint_modifier() & 3u) != 0) {
        CORE_LOG_WARNING("Cannot change the camera view point as it is constrained.\n");
        return;
    }
    // Both abilities are required because frame_objects sends a translation and a rotation
    // together.
    if (!m_camera->is_translatable() || !m_camera->is_rotatable()) {
        CORE_LOG_WARNING("Cannot change the camera view point as it is either locked or read only.\n");
        return;
    }
    CoreVector<OfObject*> objects;
    if (all_objects) {
        if (!m_layer3d) return;
        CoreVector<ModuleSceneObject*> scene_objects;
        m_layer3d->get_scene_objects(scene_objects);
        for (ModuleSceneObject* module : scene_objects) {
            OfObject* object = module ? module->get_object() : nullptr;
            if (object && object->get_class().is_kindof("SceneObject")) objects.add(object);
        }
        if (objects.get_count() > 0) frame_objects(objects);
        return;
    }
    GuiViewportWidget* viewport = get_parent_viewport_widget(this);
    if (!viewport) return;
    for (OfItem* item : viewport->get_active_selection()) {
        OfObject* object = item && item->is_object() ? item->to_object() : nullptr;
        if (object && object->get_class().is_kindof("SceneItem")) objects.add(object);
    }
    // A selection without scene items frames the whole layer. The nested call returns inside its
    // all_objects branch, so it goes one level deep at most.
    if (objects.get_count() > 0) frame_objects(objects);
    else frame_selection(true);
}

void ImageViewGlWidget::frame_objects(const CoreVector<OfObject*>& objects)
{
    RUzuzBbox3<double> world;
    // Items that are not scene objects count as a cube of side 0.2 around their own origin, placed
    // by their global matrix.
    const RUzuzBbox3<double> marker(RUzuzVec3<double>(-0.1, -0.1, -0.1), RUzuzVec3<double>(0.1, 0.1, 0.1));
    for (OfObject* object : objects) {
        const ModuleSceneItem* item = object ? dynamic_cast<const ModuleSceneItem*>(object->get_module()) : nullptr;
        if (!item) continue;
        const RUzuzMatrix4x4<double>& matrix = item->get_global_matrix();
        const ModuleSceneObject* scene_object = dynamic_cast<const ModuleSceneObject*>(item);
        world.extend_by_box(transformed_box(scene_object ? scene_object->get_bbox(true, nullptr) : marker, matrix));
    }
    m_camera_frame.frame_box(world);
    // The view frame takes over the new matrix and distance at once, even when there is no camera
    // object to write to.
    m_view_frame.assign(m_camera_frame.m_matrix, m_camera_frame.m_aim_distance);
    const OfObject* camera = m_camera ? m_camera->get_object() : nullptr;
    if (!camera) return;
    RUzuzVec3<double> translation, rotation;
    double distance = 0.0;
    compute_camera_transform(translation, rotation, distance);
    get_application().get_builtin_commands().set_item_view_point(camera->get_full_name(), translation, rotation,
                                                                  distance, nullptr);
}

// Turns the camera frame into the translation, Euler rotation and aim distance to store. Without a
// camera the frame's own values are returned as they are.
void ImageViewGlWidget::compute_camera_transform(RUzuzVec3<double>& translation, RUzuzVec3<double>& rotation,
                                                 double& aim_distance)
{
    aim_distance = m_camera_frame.m_aim_distance;
    if (!m_camera) {
        translation = m_camera_frame.m_matrix.get_translation();
        rotation = m_camera_frame.m_rotation;
        return;
    }
    const RUzuzVec3<double>& s = m_camera_scale;
    const RUzuzVec3<double>& k = m_camera_shear;
    // Puts the camera's scale and shear into an upper triangle; entries not written keep their
    // constructed values. A scale of (2, 3, 4) with shear (0.5, 0, 0) gives the diagonal 2, 3, 4
    // and m[0][1] = 1.5.
    RUzuzMatrix4x4<double> scale_shear;
    scale_shear.m[0][0] = s.x;
    scale_shear.m[0][1] = s.y * k.x;
    scale_shear.m[0][2] = s.z * k.y;
    scale_shear.m[1][1] = s.y;
    scale_shear.m[1][2] = s.z * k.z;
    scale_shear.m[2][2] = s.z;
    // The frame is a world placement and the camera takes world values
    // (space 1), so no parent or model matrix comes into it.
    const double time = get_application().get_current_time();
    const RUzuzMatrix4x4<double> local = m_camera_frame.m_matrix * scale_shear;
    RUzuzVec3<double> x, y, z, shear, scale;
    // The shear and scale that come out are dropped; only the translation and the three axes are
    // used.
    decompose_matrix(local, translation, x, y, z, shear, scale);
    RUzuzMatrix4x4<double> axes;
    axes.set_axis(0, x);
    axes.set_axis(1, y);
    axes.set_axis(2, z);
    // The same three angles mean another orientation in another order, so they are extracted in
    // the order the camera uses at the current time.
    extract_euler_angles(axes, rotation, m_camera->get_transform_at(time).rotation_order);
}

// Writes the frame straight into the camera's attributes, unlike frame_objects, which goes through
// a command. Without with_rotation the stored rotation stays untouched.
void ImageViewGlWidget::write_camera(const bool& with_rotation)
{
    OfObject* object = m_camera ? m_camera->get_object() : nullptr;
    if (!object) return;
    RUzuzVec3<double> translation, rotation;
    double distance = 0.0;
    compute_camera_transform(translation, rotation, distance);
    // The writes up to awake belong to one bracket. Keep returns out of it, or the object stays
    // asleep.
    object->asleep();
    if (OfAttr* attr = object->get_attribute("aim_distance")) attr->change_double(distance, 0, this);
    if (with_rotation) m_camera->change_rotation(rotation, ModuleSceneItem::SPACE_WORLD, this);
    m_camera->change_translation(translation, ModuleSceneItem::SPACE_WORLD, this);
    object->awake(false);
}
