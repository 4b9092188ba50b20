// Drag and drop onto the display: images, renderers and cameras are handed
// to the image view, materials and displacements are assigned to the object
// under the pointer, scene items are painted where the pointer hits the
// scene, and image-history entries are shown.

#include "image_view_panel/image_view_gl_widget.h"

#include <cmath>
#include <memory>

#include "image_view_panel/image_view.h"
#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_object.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_image_history.h"
#include "qd_gui/core/gui.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_camera.h"
#include "qd_modules/module_displacement.h"
#include "qd_modules/module_geometry_pack.h"
#include "qd_modules/module_image.h"
#include "qd_modules/module_material.h"
#include "qd_modules/module_renderer.h"
#include "qd_modules/module_scene_item.h"
#include "qd_modules/module_scene_object_tree.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_shading/shader_helpers.h"

namespace {

const int kKeyZ = 122;
// Stands in all three components of m_drop_position while no drop point is known, so that the
// origin (0, 0, 0) stays a valid place to drop.
const double kNoPosition = 1e300;

// Static to the file, so it is one flag for the whole process and not one per widget. An accepted
// enter or a drag sets it, a leave or a release clears it.
bool s_dnd_over_view = false;

// One component off the marker is enough to count as a position. Neighbouring doubles near 1e300
// lie far more than 1e-8 apart, so the tolerance acts as an exact comparison there.
bool has_position(const RUzuzVec3<double>& p)
{
    return std::fabs(p.x - kNoPosition) > 1e-8 || std::fabs(p.y - kNoPosition) > 1e-8 ||
           std::fabs(p.z - kNoPosition) > 1e-8;
}

// A scene item dropped on the view, painted once the drop has returned.
// Held by names: the item or the context may go before the timer runs.
struct SceneItemDropJob {
    CoreString item;
    CoreString context;
    RUzuzVec3<double> position;
    // Borrowed, not owned. The job goes through it to look both names up again.
    AppObject* app = nullptr;
};

OfObject* object_of(ModuleObject* module) { return module ? module->get_object() : nullptr; }

} // namespace

bool ImageViewGlWidget::is_dnd_over_view() { return s_dnd_over_view; }

// The slots are borrowed pointers, so emptying them frees nothing. The position goes back to the
// marker, which makes has_position() false until a drag finds a hit.
void ImageViewGlWidget::clear_drop_slots()
{
    m_drop_image = nullptr;
    m_drop_renderer = nullptr;
    m_drop_camera = nullptr;
    m_drop_material = nullptr;
    m_drop_displacement = nullptr;
    m_drop_scene_item = nullptr;
    m_drop_history_item = nullptr;
    m_drop_target = nullptr;
    m_drop_target_index = 0;
    m_drop_target_matrix = RUzuzMatrix4x4<double>();
    m_drop_position = RUzuzVec3<double>(kNoPosition, kNoPosition, kNoPosition);
}

// The handlers return 1 to accept and 0 to refuse. An event that matches none of the three names
// is taken as the leave, so a new event kind needs its own test above that part.
int ImageViewGlWidget::on_dnd_event(const CoreString& event)
{
    if (event == "EVT_ID_DND_ENTER") return on_dnd_enter();
    if (event == "EVT_ID_DND_DRAG") return on_dnd_drag();
    if (event == "EVT_ID_DND_RELEASE") return on_dnd_release();
    // The leave.
    clear_drop_slots();
    s_dnd_over_view = false;
    redraw();
    return 1;
}

int ImageViewGlWidget::on_dnd_enter()
{
    // Emptied before the data is looked at, so an entry that is refused leaves nothing from an
    // earlier drag behind. Of several dragged items, the first alone counts.
    clear_drop_slots();
    const CoreVector<CoreBaseObject*>& data = GuiWidget::get_dnd_event_data();
    CoreBaseObject* first = data.get_count() > 0 ? data[0] : nullptr;
    if (!first) return 0;
    // The data may hold a scene object or a module directly. Objects are sorted by kind name here,
    // modules by their C++ type in the branches below, and both fill the same slots.
    if (auto* object = dynamic_cast<OfObject*>(first)) {
        if (object->is_kindof(CoreString("Image"))) {
            // The cast gives null when the object's module is not a ModuleImage; the slot then
            // stays empty and the entry is refused at the end.
            m_drop_image = dynamic_cast<ModuleImage*>(object->get_module());
        } else if (object->is_kindof(CoreString("RendererRaytracer"))) {
            m_drop_renderer = object;
        } else if (object->is_kindof(CoreString("Camera"))) {
            m_drop_camera = object;
        } else {
            // What lands in the scene needs a 3D layer to land in.
            OfObject** slot = nullptr;
            if (object->is_kindof(CoreString("Material"))) slot = &m_drop_material;
            else if (object->is_kindof(CoreString("Displacement"))) slot = &m_drop_displacement;
            else if (object->is_kindof(CoreString("SceneItem"))) slot = &m_drop_scene_item;
            if (slot && !m_layer3d) return 0;
            // An object of some other kind has no slot, so nothing is stored and the acceptance
            // test below returns 0.
            if (slot) *slot = object;
        }
    } else if (auto* image = dynamic_cast<ModuleImage*>(first)) {
        m_drop_image = image;
    } else if (auto* renderer = dynamic_cast<ModuleRenderer*>(first)) {
        m_drop_renderer = object_of(renderer);
    } else if (auto* camera = dynamic_cast<ModuleCamera*>(first)) {
        m_drop_camera = object_of(camera);
    } else if (auto* material = dynamic_cast<ModuleMaterial*>(first)) {
        m_drop_material = object_of(material);
    } else if (auto* displacement = dynamic_cast<ModuleDisplacement*>(first)) {
        m_drop_displacement = object_of(displacement);
    } else if (auto* item = dynamic_cast<ModuleSceneItem*>(first)) {
        m_drop_scene_item = object_of(item);
    } else if (auto* entry = dynamic_cast<GuiImageHistoryItem*>(first)) {
        m_drop_history_item = entry;
    }
    const bool accepted = m_drop_image || m_drop_renderer || m_drop_camera || m_drop_material ||
                          m_drop_displacement || m_drop_scene_item || m_drop_history_item;
    if (!accepted) return 0;
    s_dnd_over_view = true;
    return 1;
}

// The caller supplies the evaluation context because it may still need it after the hit:
// on_dnd_drag() takes thread context 0 from the same eval to work out the hit's position.
bool ImageViewGlWidget::cast_drop_ray(GeometryIntersection& hit, CtxEval& eval) const
{
    if (!m_layer3d) return false;
    int px = 0, py = 0;
    get_mouse_pixel(px, py);
    // The upper bounds are exclusive: with a width of 640, columns 0 to 639 can be hit and 640 is
    // a miss.
    if (px < 0 || px >= m_display_width || py < 0 || py >= m_image_height) return false;
    const CtxEval* thread = eval.get_thread_ctx(0);
    if (!thread) thread = eval.create_thread_ctx(0);
    if (!thread) return false;
    CtxShader shader(0, 0);
    if (!ShaderHelpers::create_shader_ctx(*thread, shader, m_layer3d)) return false;
    const bool found = ShaderHelpers::raycast(*thread, shader, px, py, int(m_layer3d->get_width()),
                                              int(m_layer3d->get_height()), 0.0f, nullptr, true, false, false, hit);
    // Runs on a hit and on a miss alike, before the result is looked at, so that a context once
    // created is given back on both paths.
    ShaderHelpers::cleanup_shader_ctx(shader);
    // A hit through no scene object names nothing to drop on.
    return found && hit.get_scene_object_count() > 0;
}

void ImageViewGlWidget::pick_drop_target()
{
    // Cleared first, so that the early returns below leave no target from the previous pointer
    // position.
    m_drop_target = nullptr;
    m_drop_target_index = 0;
    m_drop_target_matrix = RUzuzMatrix4x4<double>();
    CtxEval eval(get_application().get_factory(), 1);
    GeometryIntersection hit;
    if (!cast_drop_ray(hit, eval)) return;
    // Held down, the key moves the drop from the first scene object of the hit to the last one.
    // With a single object in the hit, both are the same.
    const bool inner = Gui::is_key_pressed(kKeyZ);
    ModuleSceneObject* outer = hit.get_first_scene_object();
    ModuleSceneObject* picked = inner ? hit.get_last_scene_object() : outer;
    OfObject* target = object_of(picked);
    OfObject* outer_object = object_of(outer);
    if (!target || !outer_object) return;
    const unsigned int group = hit.get_material_index();
    auto* tree = dynamic_cast<ModuleSceneObjectTree*>(outer);
    if (inner && tree && outer_object->is_kindof(CoreString("SceneObjectTree"))) {
        // The group as the sub-object numbers it.
        const unsigned int sub_object = tree->get_shading_group_sub_object_index(group);
        // The hit counts shading groups over the whole tree, while the sub-object's own list
        // starts at 0. If the sub-object's groups begin at 5, hit group 7 becomes index 2.
        m_drop_target_index = group - tree->get_sub_object_shading_group_offset(sub_object);
        m_drop_target_matrix = tree->get_global_matrix();
        // For a geometry pack the tree's matrix is further multiplied by the group's inverse
        // matrix, using the local index just worked out, so the index must be set first.
        auto* pack = dynamic_cast<ModuleGeometryPack*>(picked);
        if (pack && target->is_kindof(CoreString("GeometryPack")))
            m_drop_target_matrix = m_drop_target_matrix * pack->get_shading_group_inverse_matrix(m_drop_target_index, true);
        m_drop_target = target;
    } else if (target->is_kindof(CoreString("Geometry")) || target->is_kindof(CoreString("GeometryPack")) ||
               target->is_kindof(CoreString("SceneObjectTree"))) {
        // Here the group number is used as the hit gives it, with no offset taken off. The matrix
        // is that of the first scene object, also when the target is the last one.
        m_drop_target_index = group;
        m_drop_target_matrix = outer->get_global_matrix();
        m_drop_target = target;
    }
}

int ImageViewGlWidget::on_dnd_drag()
{
    // With the live display off no ray is cast and the drag is accepted as it is; on_dnd_release()
    // has the matching early exit.
    if (m_image_view && m_image_view->is_live_display_off()) return 1;
    s_dnd_over_view = true;
    if (m_drop_image || m_drop_renderer || m_drop_camera) return 1;
    if (m_drop_material || m_drop_displacement) {
        // Picked again at each drag event, so the release uses the target of the last one. The
        // redraw follows even on a miss, because the target may just have been lost.
        pick_drop_target();
        redraw();
        return m_drop_target ? 1 : 0;
    }
    if (m_drop_scene_item) {
        // Back to the marker before the ray is cast: a pointer that has moved off the scene must
        // not leave the last hit's position for the release to use.
        m_drop_position = RUzuzVec3<double>(kNoPosition, kNoPosition, kNoPosition);
        bool found = false;
        if (m_layer3d && m_layer3d->get_camera()) {
            CtxEval eval(get_application().get_factory(), 1);
            GeometryIntersection hit;
            found = cast_drop_ray(hit, eval);
            const CtxEval* thread = eval.get_thread_ctx(0);
            if (found && thread) m_drop_position = hit.get_world_sample(*thread).get_geometric_position();
        }
        redraw();
        return found ? 1 : 0;
    }
    return m_drop_history_item ? 1 : 0;
}

void ImageViewGlWidget::drop_scene_item_job(void* data)
{
    // Takes over the job that on_dnd_release() let go of, so it is freed on each return below.
    const std::unique_ptr<SceneItemDropJob> job(static_cast<SceneItemDropJob*>(data));
    if (!job || !job->app) return;
    OfObjectFactory& factory = job->app->get_factory();
    OfObject* item = factory.object_exists(job->item);
    OfContext* context = factory.context_exists(job->context);
    // A name that no longer resolves, or an item without a module, ends the job quietly with
    // nothing painted.
    if (!item || !item->get_module() || !context) return;
    job->app->get_builtin_commands().paint_instance(*item->get_module(), *context, job->position,
                                                    RUzuzVec3<double>(0.0, 0.0, 0.0), RUzuzVec3<double>(1.0, 1.0, 1.0),
                                                    nullptr);
}

int ImageViewGlWidget::on_dnd_release()
{
    m_mouse_inside = true;
    // The slots live until the drop: none outlives it, so no box stays drawn
    // and no pointer is kept to objects that may go later.
    const auto finish = [this](const int& result) {
        // Runs after the result has been passed in, so the branches can still use the slots in the
        // calls they make before finishing.
        clear_drop_slots();
        s_dnd_over_view = false;
        redraw();
        return result;
    };
    ImageView* view = m_image_view;
    if (!view) return finish(0);
    if (m_drop_image) {
        // Copied out and the slot emptied before the call, so the widget holds no drop image while
        // the view changes what it shows.
        ModuleImage* image = m_drop_image;
        m_drop_image = nullptr;
        view->show_image_object(image);
        return finish(1);
    }
    if (m_drop_renderer) {
        view->set_renderer(m_drop_renderer);
        return finish(1);
    }
    if (m_drop_camera) {
        view->set_active_camera(m_drop_camera);
        return finish(1);
    }
    // Comes after images, renderers and cameras, which are handed over even with the live display
    // off. Materials, displacements and scene items are accepted here but change nothing; a
    // history entry goes on to its own branch.
    if (view->is_live_display_off() && !m_drop_history_item) return finish(1);

    OfObject* assigned = m_drop_material ? m_drop_material : m_drop_displacement;
    if (assigned && m_drop_target) {
        const bool tree = dynamic_cast<ModuleSceneObjectTree*>(m_drop_target->get_module()) != nullptr;
        // A material dropped on a scene object tree overrides the tree as a whole through one
        // attribute. The other cases, a displacement on a tree included, set a single list
        // element.
        const bool whole = m_drop_material && tree;
        const CoreString name = m_drop_material ? CoreString(whole ? "override_material" : "materials")
                                                : CoreString("displacements");
        OfAttr* attr = m_drop_target->get_attribute(name);
        if (!attr) return finish(0);
        CoreString path = attr->get_full_name();
        if (!whole) {
            // The hit's group comes from the geometry, not from the list: an
            // element past the list is no drop either.
            if (m_drop_target_index >= attr->get_value_count()) return finish(0);
            // Builds the element's path: index 2 adds "[2]" to the attribute's full name.
            path += "[";
            path += m_drop_target_index;
            path += "]";
        }
        const CoreString value = assigned->get_full_name();
        // Path and value are plain strings by now, so the slots can be emptied before the command
        // runs and changes the scene. The second clearing in finish() does no harm.
        clear_drop_slots();
        get_application().get_builtin_commands().set_value(path, value, nullptr);
        return finish(1);
    }
    if (m_drop_scene_item && has_position(m_drop_position)) {
        // The item is painted into the context that holds the 3D layer, so a layer without an
        // object or a context refuses the drop.
        OfObject* layer_object = m_layer3d ? m_layer3d->get_object() : nullptr;
        OfContext* context = layer_object ? layer_object->get_context() : nullptr;
        if (!context) return finish(0);
        auto job = std::make_unique<SceneItemDropJob>();
        job->item = m_drop_scene_item->get_full_name();
        job->context = context->get_full_name();
        job->position = m_drop_position;
        job->app = &get_application();
        // Ownership passes to the timer with release(), and drop_scene_item_job() frees the job.
        // It is a static function that works from the job alone, so it does not need this widget
        // to be there still.
        get_application().add_timer(0, &ImageViewGlWidget::drop_scene_item_job, job.release(), true);
        return finish(1);
    }
    if (m_drop_history_item) {
        const GuiImageHistoryItem& item = *m_drop_history_item;
        view->show_history_item(item);
        return finish(1);
    }
    return finish(0);
}
