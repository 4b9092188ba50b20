// The image view's current image: the image of the selection or one chosen
// explicitly, the "Current Image" list, what a selection does to the bound
// image, the camera layer, the tool and the highlighted items, and the
// reactions to objects renamed, destroyed or all removed.

#include <cstdint>

#include "image_view_panel/image_view.h"
#include "image_view_panel/image_view_gl_widget.h"
#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_selection.h"
#include "qd_base/core_log.h"
#include "qd_evalctx/ctx_draw.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/browsers/gui_browser_picker.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/core/gui_tool_handler.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_modules/module_camera.h"
#include "qd_modules/module_image.h"
#include "qd_modules/module_scene_item.h"
#include "qd_modules/module_scene_object.h"
#include "qd_modules/module_tool.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {
// Each list row stores its choice as a pointer-sized integer: 0 follows the selection, 1 is the
// specified image, 2 browses. These pointers are only cast back to numbers and must not be
// dereferenced.
void* as_data(const intptr_t& value) { return reinterpret_cast<void*>(value); }
intptr_t from_data(void* data) { return reinterpret_cast<intptr_t>(data); }

// The state the framework gives an object it is about to delete.
const OfItem::State s_state_deleting = 2;

// The last 3D layer of the image's layer list, or null.
ModuleLayer3d* topmost_layer3d(ModuleImage& image)
{
    // The counter runs one above the index, so the unsigned value stops at 0 without wrapping and
    // an image without layers returns null.
    for (unsigned i = image.get_layer_count(); i > 0; --i)
        if (ModuleLayer3d* layer = dynamic_cast<ModuleLayer3d*>(image.get_layer(i - 1))) return layer;
    return nullptr;
}

// The result refers to the viewport's own list. Callers copy it before applying it, because
// binding an image may change the selection.
const CoreVector<OfItem*>& active_selection(GuiWidget* widget)
{
    // Static, so the reference returned for a widget without a viewport stays valid after the
    // call.
    static const CoreVector<OfItem*> s_none;
    GuiViewportWidget* host = get_parent_viewport_widget(widget);
    return host ? host->get_active_selection(AppSelection::get_global_group_label()) : s_none;
}
} // namespace

// Dispatches each item by its class. Layers and images may bind another image, but only while
// m_follow_selection is set; layers also choose the camera layer and tools become the current
// tool. Scene objects and scene items are gathered as the new highlights if they belong to the
// bound image.
void ImageView::apply_selection(const CoreVector<OfItem*>& items, const CoreString& group)
{
    CoreVector<ModuleSceneObject*> scene_objects;
    CoreVector<ModuleSceneItem*> scene_items;
    // The two lists hold what belongs to the image bound at this moment, so collect runs again
    // after each rebinding. With no image, or one whose object is being deleted, both stay empty
    // and nothing can be highlighted.
    const auto collect = [&] {
        scene_objects.remove_all();
        scene_items.remove_all();
        const OfObject* object = m_image ? m_image->get_object() : nullptr;
        if (!m_image || (object && object->get_state() == s_state_deleting)) return;
        m_image->get_scene_objects(scene_objects);
        m_image->get_scene_items(scene_items);
    };
    collect();
    CoreVector<ModuleSceneItem*> picked;
    // A copy: binding an image may change the selection the caller holds.
    const CoreVector<OfItem*> walked = items;
    // The walk goes from last to first, so the earliest item has the final word. While following,
    // a selection of images A and B handles B first and then A, which leaves A bound.
    for (unsigned k = walked.get_count(); k > 0; --k) {
        OfItem* item = walked[k - 1];
        if (!item || !item->is_object()) continue;
        OfObject& object = *item->to_object();
        ModuleObject* module = object.get_module();
        const OfClass& cls = object.get_class();
        if (cls.is_kindof("SceneObject")) {
            ModuleSceneObject* scene_object = dynamic_cast<ModuleSceneObject*>(module);
            if (m_image && scene_object && scene_objects.exists(scene_object)) picked.add(scene_object);
        } else if (cls.is_kindof("Layer")) {
            ModuleLayer* layer = dynamic_cast<ModuleLayer*>(module);
            ModuleImage* parent = layer ? layer->get_parent_image() : nullptr;
            // While following, a layer without a parent image gives a null parent here and so
            // unbinds the current image.
            if (m_follow_selection && parent != m_image) {
                set_image(parent);
                collect();
            }
            // Tested after the possible rebinding: when the view does not follow the selection, a
            // layer of another image is ignored.
            if (layer && parent && parent == m_image) {
                ModuleLayer3d* layer3d = cls.is_kindof("Layer3d") ? dynamic_cast<ModuleLayer3d*>(layer) : nullptr;
                // A layer of another kind has no camera to offer, so the topmost 3D layer of the
                // image stands in. If there is none, the display keeps the layer it has.
                if (!layer3d) layer3d = topmost_layer3d(*m_image);
                if (layer3d) m_gl_widget->set_layer(layer3d);
                m_gl_widget->get_tool_handler().get_ctx().m_image_object = nullptr;
            }
        } else if (cls.is_kindof("Image")) {
            if (!m_follow_selection) continue;
            ModuleImage* image = dynamic_cast<ModuleImage*>(module);
            if (!image) continue;
            ModuleLayer* active = image->get_active_layer();
            // An image with an active layer is handled as if that layer were selected, so the
            // layer branch binds the image and sets the camera layer in one pass. The nested call
            // also overwrites the highlights, which the outer call replaces again when it reaches
            // its end.
            if (active && active->get_object()) {
                CoreVector<OfItem*> layer_selection;
                layer_selection.add(active->get_object());
                apply_selection(layer_selection, AppSelection::get_global_group_label());
            } else {
                set_image(image);
            }
            collect();
        } else if (object.is_kindof("Tool")) {
            ModuleTool* tool = dynamic_cast<ModuleTool*>(module);
            GuiToolHandler& tools = m_gl_widget->get_tool_handler();
            // The match is made through the source of the current tool's object, not by comparing
            // the two tool modules.
            const ModuleTool* current = tools.get_tool();
            // The current tool is not restarted.
            if (current && current->get_object() && current->get_object()->get_source() == &object) continue;
            tools.set_tool(tool);
            redraw();
        } else if (cls.is_kindof("SceneItem")) {
            ModuleSceneItem* scene_item = dynamic_cast<ModuleSceneItem*>(module);
            if (m_image && scene_item && scene_items.exists(scene_item)) picked.add(scene_item);
        }
    }
    // A selection of tools changes the tool, not the highlighted items.
    if (group == "tools") return;
    // The highlights are replaced, not merged, so a selection with no item of this image clears
    // them.
    m_selected_scene_items = picked;
    m_gl_widget->get_tool_handler().update();
    redraw();
}

// Returns the view to following the selection. The flag must be set before apply_selection, which
// otherwise refuses to bind another image, and the mode before the list is filled, so that "Use
// Selection" is the checked row.
void ImageView::follow_global_selection()
{
    CORE_LOG_INFO("Setting global selection\n");
    m_follow_selection = true;
    const CoreVector<OfItem*> selection = active_selection(this);
    m_use_specified_image = 0;
    apply_selection(selection, AppSelection::get_global_group_label());
    fill_current_image_list();
}

// Pins the view to one image. A null image is ignored, and an image that is already bound only
// switches the mode and the list.
void ImageView::show_image_object(ModuleImage* image)
{
    if (!image) return;
    if (image != m_image) {
        // Following is switched on just for this call, since apply_selection binds an image only
        // then; it is switched off again right after to pin the result.
        m_follow_selection = true;
        CoreVector<OfItem*> selection;
        if (image->get_object()) selection.add(image->get_object());
        apply_selection(selection, AppSelection::get_global_group_label());
        m_follow_selection = false;
        m_use_specified_image = 1;
        fill_current_image_list();
        // Layers, tools and highlights follow the new image.
        const CoreVector<OfItem*> active = active_selection(this);
        // Following is off by now, so this pass cannot bind another image: selected images are
        // skipped and layers of other images are ignored.
        apply_selection(active, AppSelection::get_global_group_label());
    } else if (m_use_specified_image != 1) {
        m_use_specified_image = 1;
        m_follow_selection = false;
        fill_current_image_list();
    }
}

// Rebuilds the rows from the current mode and image. The number stored with a row, not its
// position, tells on_current_image_selected what was chosen.
void ImageView::fill_current_image_list()
{
    GuiListButton& list = *m_current_image_list;
    list.remove_all();
    list.add_item("Use Selection", m_use_specified_image == 0, nullptr, as_data(0));
    OfObject* bound = m_image ? m_image->get_object() : nullptr;
    // The row for the image exists only in specified mode; while following, the bound image is not
    // named in the list.
    if (bound && m_use_specified_image == 1) {
        list.add_separator("Specified image");
        const OfClass* image_class = get_application().get_factory().get_classes().get("Image");
        list.add_item(bound->get_full_name(), true, image_class ? image_class->get_icon() : nullptr, as_data(1));
    }
    list.add_separator(CoreString());
    list.add_item("Browse for image...", false, &GuiResource::context_iconrc(), as_data(2));
    list.redraw();
}

void ImageView::on_current_image_list_shown(GuiListButton&, const CoreString&, void*) { fill_current_image_list(); }

// Choice 1 needs no action, because that row stands for the image already bound.
void ImageView::on_current_image_selected(GuiListButton& list, const CoreString&, void*)
{
    const intptr_t choice = from_data(list.get_selected_item_data());
    if (choice == 0) {
        m_follow_selection = true;
        const CoreVector<OfItem*> selection = active_selection(this);
        m_use_specified_image = 0;
        apply_selection(selection, AppSelection::get_global_group_label());
    } else if (choice == 2) {
        CoreVector<OfItem*> initial, picked;
        // The picker starts on the bound image only if it was specified, not if it came from the
        // selection.
        if (m_use_specified_image == 1 && m_image && m_image->get_object()) initial.add(m_image->get_object());
        CoreVector<const OfClass*> classes;
        if (const OfClass* image_class = get_application().get_factory().get_classes().get("Image"))
            classes.add(image_class);
        const CoreVector<OfItem*> none;
        get_application().get_browser_picker().show(initial, picked, classes, nullptr, none, false, CoreString());
        // Anything but exactly one picked object changes nothing. An object that is not an image
        // casts to null, which show_image_object ignores.
        if (picked.get_count() == 1 && picked[0] && picked[0]->is_object())
            show_image_object(dynamic_cast<ModuleImage*>(picked[0]->to_object()->get_module()));
        // Refilled even if nothing was picked, so that the check mark leaves the browse row and
        // returns to the row of the current mode.
        fill_current_image_list();
    }
}

void ImageView::on_image_rename(OfObject& object, const CoreString&, void*)
{
    const int index = m_current_image_list->get_selected_item_index();
    // Row 0 is the fixed "Use Selection" label, which must not take the image's name.
    if (index == 0) return;
    m_current_image_list->set_item_name(unsigned(index), object.get_full_name());
    m_current_image_list->redraw();
}

void ImageView::on_object_destroy(OfObjectFactory& factory, const CoreString&, void*)
{
    OfObject* object = factory.get_last_event_object();
    ModuleObject* module = object ? object->get_module() : nullptr;
    if (!module) return;
    // The bound image must not outlive its object.
    if (module == m_image) {
        set_image(nullptr);
        m_current_image_list->set_selected_item_by_index(0);
        m_follow_selection = true;
        m_history_list_dirty = true;
    } else if (m_image) {
        const OfObject* parent = object->get_parent();
        const ModuleLayer* layer = dynamic_cast<const ModuleLayer*>(module);
        // An object belongs to the bound image either as a child of the image's object or as a
        // layer whose parent image it is.
        if ((parent && parent->get_module() == m_image) || (layer && layer->get_parent_image() == m_image)) {
            m_image->set_layers_dirty();
            // The display keeps a plain pointer to its layer, so it must let go before the module
            // is gone.
            if (module == m_gl_widget->get_layer()) m_gl_widget->set_layer(nullptr);
        }
    }
    for (unsigned i = 0; i < m_selected_scene_items.get_count(); ++i) {
        // The cast to the common base makes both sides the same pointer type, so the test is one
        // of identity.
        if (static_cast<ModuleObject*>(m_selected_scene_items[i]) != module) continue;
        m_selected_scene_items.remove_fast(i);  // the last element takes its place
        break;
    }
}

void ImageView::on_remove_all_objects(OfObjectFactory&, const CoreString&, void*)
{
    // Dropped first, so that set_image does not run while the view still points at items being
    // removed.
    m_selected_scene_items.remove_all();
    set_image(nullptr);
}

void ImageView::get_sticky_selection(CoreVector<OfItem*>& out) const
{
    // Appends to the caller's list without clearing it, and adds nothing when no image is bound.
    if (m_image && m_image->get_object()) out.add(m_image->get_object());
}

namespace {
// The active 3D layer's attribute set to the dropped object, undoably.
void set_layer_reference(AppObject& app, ModuleImage* image, OfObject* value, const char* attr_name)
{
    if (!value || !image) return;
    // The cast gives null for an active layer that is not 3D, and the call then ends without a
    // command, as it does for a layer lacking the attribute.
    ModuleLayer3d* layer = dynamic_cast<ModuleLayer3d*>(image->get_active_layer());
    OfObject* object = layer ? layer->get_object() : nullptr;
    OfAttr* attr = object ? object->get_attribute(attr_name) : nullptr;
    if (!attr) return;
    CoreVector<CoreString> paths;
    // The command works on names, so both the attribute and the value are passed by their full
    // names.
    paths.add(attr->get_full_name());
    app.get_builtin_commands().set_value(paths, value->get_full_name(), nullptr);
}
} // namespace

void ImageView::set_active_camera(OfObject* camera) { set_layer_reference(get_application(), m_image, camera, "active_camera"); }

void ImageView::set_renderer(OfObject* renderer) { set_layer_reference(get_application(), m_image, renderer, "renderer"); }

// ---- The display's camera layer ------------------------------------------------------------------------

void ImageViewGlWidget::set_layer(ModuleLayer3d* layer)
{
    // Returning early for the same layer also keeps its events from being connected twice.
    if (layer == m_layer3d) return;
    // The old layer is disconnected before it is forgotten; otherwise its events would still reach
    // this widget.
    if (m_layer3d && m_layer3d->get_object()) disconnect_all(*m_layer3d->get_object());
    m_camera = nullptr;
    m_layer3d = layer;
    if (!layer) return;
    ModuleSceneItem* camera = layer->get_camera();
    if (camera != m_camera) {
        m_camera = camera;
        // Without an image size the camera is only remembered, not synchronised.
        if (m_image_width != 0 && m_image_height != 0) sync_from_camera();
    }
    if (OfObject* object = layer->get_object()) {
        connect(*object, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &ImageViewGlWidget::on_layer_attr_change, nullptr);
        connect(*object, "EVT_ID_OF_OBJECT_DESTROY", &ImageViewGlWidget::on_layer_destroyed, nullptr);
    }
}
