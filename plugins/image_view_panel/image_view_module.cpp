/*
 * Registers the image viewer panel as a widget class and connects the host's per-object callbacks
 * to the live view of each object. Registration builds the class from its text, fills one shared
 * callback table and declares the HUD preferences. From then on a callback receives only an
 * OfObject, so it looks up the view through a mutex-guarded map that containers join in their
 * constructor and leave in their destructor. When no live view is found, the callbacks that
 * forward to it do nothing or return false. Attribute values reach the program two ways: pushed
 * into the view on change, or copied into an OdaImageViewPanel snapshot.
 */
#include "image_view_panel/image_view_module.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "image_view_panel/image_view.h"
#include "image_view_panel/image_view_class_text.h"
#include "image_view_panel/image_view_gl_widget.h"
#include "image_view_panel/image_view_icons.h"
#include "image_view_panel/plate_image_list_button.h"
#include "qd_application/app_object.h"
#include "qd_application/app_selection.h"
#include "qd_base/core_log.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_modules/module_image.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(OdaImageViewPanel, ModuleOda)
CORE_IMPLEMENT_CLASS(ImageViewWidget, GuiWidget)

namespace {
// Gives null both when the object has no module and when its module is not a ModuleWidget, so one
// null test in the caller covers both cases.
ModuleWidget* widget_module(const OfObject& object) { return dynamic_cast<ModuleWidget*>(object.get_module()); }

// Builds the data block behind the create_module_data slot: a new panel record filled from the
// object's current attributes. It is paired with ModuleOda::destroy_module_data, which is set next
// to it at registration.
void* create_oda(const OfObject& object)
{
    OdaImageViewPanel* data = oda_image_view_panel_new();
    data->read_attributes(const_cast<OfObject&>(object));  // a snapshot: read only
    // The cast to the ModuleOda base has to come before the conversion to void*, because a void*
    // forgets the type and the matching destroy function belongs to ModuleOda. With a base at a
    // non-zero offset the two addresses would differ.
    return static_cast<ModuleOda*>(data);
}

// One table serves the whole class. It is a function-local static, so it is built on first use and
// its address stays valid after registration returns, which matters because the class is given a
// reference to it.
_ModuleImageViewCallbacks_& callbacks()
{
    static _ModuleImageViewCallbacks_ s_callbacks;
    return s_callbacks;
}
} // namespace

namespace {
// The containers alive, by object: the module keeps its widget pointer
// after the widget tree destroyed the widget.
std::mutex s_live_mutex;
// Hold s_live_mutex for the lookup and for as long as the returned reference or an iterator from
// it is in use; the function itself takes no lock.
std::unordered_map<const OfObject*, ImageViewWidget*>& live_widgets()
{
    static std::unordered_map<const OfObject*, ImageViewWidget*> s_live;
    return s_live;
}
} // namespace

// Finds the view of an object, or null if its module is not a widget module, has no widget, or has
// one that is no longer alive. The module's widget pointer is only compared and not followed,
// since it may outlive the widget. Callers must test the result.
ImageView* get_object_image_view(const OfObject& object)
{
    ModuleWidget* module = widget_module(object);
    if (!module || !module->get_widget()) return nullptr;
    std::lock_guard<std::mutex> hold(s_live_mutex);
    const auto found = live_widgets().find(&object);
    // Both sides are compared as GuiWidget pointers. A mismatch means that the container
    // registered for this object is not the widget the module currently names, and it is treated
    // as no view.
    if (found == live_widgets().end() || static_cast<GuiWidget*>(found->second) != module->get_widget()) return nullptr;
    return found->second->get_image_view();
}

// ---- Registration ------------------------------------------------------------------------------

extern "C" void on_register_module(OfApp& app, CoreVector<OfClass*>& classes)
{
    OfClassFactory& factory = app.get_factory().get_classes();
    // A widget class: the add-tab menus list the kind "Widget". A host
    // without it gets the abstract base here.
    if (!factory.exists("Widget")) factory.add("Widget", "", OfClass::FLAG_ABSTRACT);
    // A null class ends registration here, before any icon, callback or preference has been set
    // up.
    OfClass* cls = factory.add(get_image_view_class_text());
    if (!cls) return;
    cls->set_icon(&get_image_view_icon(ImageViewIcon::CLASS));
    classes.add(cls);

    // The order matters: init_parent_callbacks runs before the slots below are assigned, so the
    // panel's own functions have the last word on every slot they name.
    _ModuleImageViewCallbacks_& table = callbacks();
    cls->set_callbacks(table);
    table.init_parent_callbacks(*cls);

    table.create_module_data = &create_oda;
    table.destroy_module_data = &ModuleOda::destroy_module_data;
    _ModuleImageViewCallbacks_::init_class(*cls);
    typedef _ModuleImageViewCallbacks_ C;
    ModuleWidgetCallbacks& slots = table;  // the slots, not the statics of the same names
    slots.module_constructor = &C::module_constructor;
    slots.create_widget = &C::create_widget;
    slots.on_selection_change = &C::on_selection_change;
    slots.load_settings = &C::load_settings;
    slots.save_settings = &C::save_settings;
    slots.pick_color = &C::pick_color;
    slots.pick_items = &C::pick_items;
    slots.pick_vertices = &C::pick_vertices;
    slots.raycast = &C::raycast;
    slots.screen_to_view = &C::screen_to_view;
    slots.on_attribute_change = &C::on_attribute_change;
    slots.on_auto_evaluation = &C::on_auto_evaluation;
    slots.on_refresh_evaluation = &C::on_refresh_evaluation;
    slots.can_evaluate = &C::can_evaluate;
    slots.get_sticky_selection = &C::get_sticky_selection;
    slots.display_items = &C::display_items;

    // The kind is tested first because the static_cast that follows checks nothing. For another
    // kind of host only an error is logged; the class and its callbacks stay registered.
    if (app.is_kindof(AppObject::class_info())) {
        ImageViewGlWidget::declare_hud_preferences(static_cast<AppObject&>(app).get_preferences(), "image_view");
    } else {
        CORE_LOG_ERROR("ImageView register module failed to add preferences : app is not an AppObject\n");
    }
}

// ---- Callbacks -----------------------------------------------------------------------------------

void _ModuleImageViewCallbacks_::init_class(OfClass& cls)
{
    if (OfAttr* attr = cls.get_attribute("limited_region")) attr->add_validator(&ModuleImage::limited_region_validator, nullptr);
}

// Sets up a new object's widget module: the selection groups it belongs to, the item kinds it
// filters on, and the fit mode choices of both plates. A module that is not a ModuleWidget is left
// untouched, and so are the object's attributes.
void _ModuleImageViewCallbacks_::module_constructor(OfObject& object, ModuleObject* module)
{
    ModuleWidget* widget = dynamic_cast<ModuleWidget*>(module);
    if (!widget) return;
    widget->set_selection_group(AppSelection::get_global_group_label());
    widget->add_selection_group("tools");
    for (const char* filter : {"Image", "Layer", "SceneItem"}) widget->add_item_filter(filter);
    // The position in this list is the stored value: "Fill" is at index 3, so its preset is saved
    // as "3", and on_attribute_change passes that number straight to the plate's set_fit_mode.
    // Reordering the names would change the meaning of saved values.
    static const char* const s_fit_modes[] = {"None", "Fit Width", "Fit Height", "Fill", "Stretch"};
    for (const char* name : {"background_plate_fit_mode", "foreground_plate_fit_mode"}) {
        OfAttr* attr = object.get_attribute(name);
        if (!attr) continue;
        // Presets live on the class's attribute definition: the first object adds them.
        if (attr->get_preset_count() == 0)
            for (int mode = 0; mode < 5; ++mode)
                attr->add_preset(s_fit_modes[mode], CoreString(std::to_string(mode).c_str()), nullptr);
        // Each newly constructed object starts at 0, the "None" entry, whether or not the presets
        // were already there.
        attr->set_long(0, 0);
    }
}

// Pushes one changed attribute into the live view, chosen by name; names outside the chain are
// ignored. Without a view nothing is lost here, as the value stays in the attribute.
void _ModuleImageViewCallbacks_::on_attribute_change(OfObject& object, const OfAttr& attr, int& dirtiness, const int&)
{
    if (attr.get_event_info().m_type == OfAttrEvent::TYPE_PROPAGATE) return;
    ImageView* view = get_object_image_view(object);
    if (!view) return;
    ImageViewGlWidget& display = view->get_gl_widget();
    const CoreString& name = attr.get_name();
    if (name == "image") {
        OfObject* image = attr.get_value_count() > 0 ? attr.get_object(0) : nullptr;
        ModuleImage* module =
            image && image->get_class().is_kindof("Image") ? dynamic_cast<ModuleImage*>(image->get_module()) : nullptr;
        // An empty attribute, an object that is not of the Image kind and a module of another type
        // all arrive here as null, and each sends the view back to following the global selection.
        if (module) view->show_image_object(module);
        else view->follow_global_selection();
    } else if (name == "limited_region") {
        if (attr.get_value_count() < 4) return;
        // The attribute holds x, y, width, height in that order, while the vector's members are x,
        // y, z, w. For 10, 20, 300, 200 the width 300 is therefore compared with held.z and the
        // height 200 with held.w. Values are narrowed to float before the comparison, since a
        // double 0.1 would not equal the same number held as a float.
        const float h = float(attr.get_double(3)), w = float(attr.get_double(2));
        const float y = float(attr.get_double(1)), x = float(attr.get_double(0));
        const RUzuzVec4<float>& held = view->get_limited_region();
        if (x == held.x && y == held.y && w == held.z && h == held.w) {
            // An unchanged region reports no dirtiness and leaves the view alone, so setting the
            // same four values again does not count as a change.
            dirtiness = 0;
            return;
        }
        view->set_limited_region(RUzuzVec4<float>(x, y, w, h));
    } else if (name == "background_color") {
        display.set_background_color(attr.get_vec3d());
    } else if (name == "background_plate_filename" || name == "foreground_plate_filename") {
        // Both plate names share each branch, and the first letter picks the plate: 'f' for
        // foreground gives index 1, 'b' for background gives 0. The opacity and fit mode branches
        // use the same rule.
        view->set_plate(name[0] == 'f' ? 1 : 0, attr.get_raw_string(0));
    } else if (name == "background_plate_opacity" || name == "foreground_plate_opacity") {
        display.get_plate(name[0] == 'f' ? 1 : 0).set_opacity(attr.get_double(0));
        display.redraw();
    } else if (name == "background_plate_fit_mode" || name == "foreground_plate_fit_mode") {
        display.get_plate(name[0] == 'f' ? 1 : 0).set_fit_mode(int(attr.get_long(0)));
        display.redraw();
    } else if (name == "icon_size") {
        display.set_icon_size(attr.get_double(0));
        display.redraw();
    } else if (name == "use_rich_icons") {
        display.set_use_rich_icons(attr.get_bool(0));
        display.redraw();
    }
}

// Builds the container first, because the view needs it as parent and its constructor enters it in
// the live map. The sizes of 1 are only starting values; the view is constrained on all four
// sides. The container learns of its view last, and it is the container that is returned as the
// object's widget.
GuiWidget* _ModuleImageViewCallbacks_::create_widget(OfObject& object, GuiWidget& parent)
{
    // The widget tree owns both.
    ImageViewWidget* container = new ImageViewWidget(parent, 1, 1, 1, 1, object);
    ImageView* view = new ImageView(*container, 1, 1, 1, 1, object);
    view->set_constraints(GuiWidget::CONSTRAINT_LEFT, GuiWidget::CONSTRAINT_TOP, GuiWidget::CONSTRAINT_RIGHT,
                          GuiWidget::CONSTRAINT_BOTTOM);
    container->set_image_view(view);
    return container;
}

void _ModuleImageViewCallbacks_::on_selection_change(OfObject& object, const CoreString& group,
                                                     const CoreVector<OfItem*>& items)
{
    if (ImageView* view = get_object_image_view(object)) view->apply_selection(items, group);
}

void _ModuleImageViewCallbacks_::display_items(OfObject& object, const CoreVector<OfItem*>&)
{
    if (ImageView* view = get_object_image_view(object)) view->display_items();
}

void _ModuleImageViewCallbacks_::load_settings(OfObject& object, const ParserGroup& group)
{
    if (ImageView* view = get_object_image_view(object)) view->load_settings(group);
}

void _ModuleImageViewCallbacks_::save_settings(OfObject& object, ParserGroup& group)
{
    if (ImageView* view = get_object_image_view(object)) view->save_settings(group);
}

// Returns false without a view, leaving the output list as the caller passed it. The other pick
// callbacks, raycast and screen_to_view follow the same pattern.
bool _ModuleImageViewCallbacks_::pick_items(OfObject& object, const CtxEval& eval, CoreVector<OfItem*>& items,
                                            const ModuleWidgetQuery& query)
{
    ImageView* view = get_object_image_view(object);
    return view && view->pick_items(eval, items, query);
}

bool _ModuleImageViewCallbacks_::pick_color(OfObject& object, const CtxEval& eval, RUzuzVec4<float>& color,
                                            const ModuleWidgetQuery& query)
{
    ImageView* view = get_object_image_view(object);
    return view && view->pick_color(eval, color, query);
}

bool _ModuleImageViewCallbacks_::pick_vertices(OfObject& object, const CtxEval& eval,
                                               CoreVector<GeometryVertex>& vertices, const ModuleWidgetQuery& query)
{
    ImageView* view = get_object_image_view(object);
    return view && view->pick_vertices(eval, vertices, query);
}

bool _ModuleImageViewCallbacks_::raycast(OfObject& object, const CtxEval& eval, GeometryIntersection& hit,
                                         const ModuleWidgetQuery& query)
{
    ImageView* view = get_object_image_view(object);
    return view && view->raycast(eval, hit, query);
}

void _ModuleImageViewCallbacks_::get_sticky_selection(OfObject& object, CoreVector<OfItem*>& items)
{
    if (ImageView* view = get_object_image_view(object)) view->get_sticky_selection(items);
}

bool _ModuleImageViewCallbacks_::on_auto_evaluation(OfObject& object, const bool& enabled)
{
    ImageView* view = get_object_image_view(object);
    return view && view->on_auto_evaluation(enabled);
}

void _ModuleImageViewCallbacks_::on_refresh_evaluation(OfObject& object)
{
    if (ImageView* view = get_object_image_view(object)) view->refresh();
}

bool _ModuleImageViewCallbacks_::can_evaluate(OfObject& object)
{
    ImageView* view = get_object_image_view(object);
    return view && !view->check_tool_allowed(false);
}

bool _ModuleImageViewCallbacks_::screen_to_view(OfObject& object, RUzuzVec2<double>& out, const RUzuzVec2<int>& screen)
{
    ImageView* view = get_object_image_view(object);
    return view && view->screen_to_view(out, screen);
}

// ---- Module data -----------------------------------------------------------------------------------

OdaImageViewPanel* oda_image_view_panel_new() { return new OdaImageViewPanel(); }  // the module system owns it

// Copies the attributes into plain members. An attribute the object lacks leaves its member at the
// previous value, except for the limited region, which is emptied first. An "image" attribute
// without values gives a null image.
void OdaImageViewPanel::read_attributes(OfObject& object)
{
    m_object = &object;
    const auto attr = [&](const char* name) { return object.get_attribute(name); };
    if (const OfAttr* a = attr("image")) m_image = a->get_value_count() > 0 ? a->get_object(0) : nullptr;
    m_limited_region.clear();
    if (const OfAttr* a = attr("limited_region")) {
        // The count is set before the loop because the elements are then written by index. It
        // follows the attribute, so a reader must check it before assuming four values.
        m_limited_region.set_count(a->get_value_count());
        for (unsigned int i = 0; i < a->get_value_count(); ++i) m_limited_region[i] = a->get_double(i);
    }
    if (const OfAttr* a = attr("background_color")) m_background_color = a->get_vec3d();
    if (const OfAttr* a = attr("icon_size")) m_icon_size = a->get_double(0);
    if (const OfAttr* a = attr("use_rich_icons")) m_use_rich_icons = a->get_bool(0);
    if (const OfAttr* a = attr("background_plate_filename")) m_background_plate_filename = a->get_string(0);
    if (const OfAttr* a = attr("background_plate_opacity")) m_background_plate_opacity = a->get_double(0);
    if (const OfAttr* a = attr("background_plate_fit_mode")) m_background_plate_fit_mode = a->get_long(0);
    if (const OfAttr* a = attr("foreground_plate_filename")) m_foreground_plate_filename = a->get_string(0);
    if (const OfAttr* a = attr("foreground_plate_opacity")) m_foreground_plate_opacity = a->get_double(0);
    if (const OfAttr* a = attr("foreground_plate_fit_mode")) m_foreground_plate_fit_mode = a->get_long(0);
}

// ---- Container ---------------------------------------------------------------------------------------

ImageViewWidget::ImageViewWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h,
                                 const OfObject& object)
    : GuiWidget(parent, x, y, w, h), m_object(&object)
{
    std::lock_guard<std::mutex> hold(s_live_mutex);
    // A second container for the same object replaces the first one's entry, so lookups find the
    // newest.
    live_widgets()[m_object] = this;
}

ImageViewWidget::~ImageViewWidget()
{
    std::lock_guard<std::mutex> hold(s_live_mutex);
    const auto found = live_widgets().find(m_object);
    // The entry is erased only if it still points at this container. If B was created for the same
    // object before A is destroyed, the map already holds B, and A's destructor must not remove
    // it.
    if (found != live_widgets().end() && found->second == this) live_widgets().erase(found);
}

void ImageViewWidget::set_parent(GuiWidget* parent)
{
    GuiWidget::set_parent(parent);
    // The options window is moved along only when there is a new parent to move it to. Detaching
    // with null, or a call before the container has been given its view, leaves it where it is.
    if (parent && m_image_view) m_image_view->reparent_options_window(parent);
}

// Paints a notice over the whole panel when the required OpenGL features are absent; otherwise the
// base drawing is all that happens. The fill goes on after the base drawing and before the text,
// so the message stands on a plain background. The context must be a GuiWidgetDc, as the cast does
// not check it.
void ImageViewWidget::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    if (ImageViewGlWidget::has_required_gl_features()) return;
    const GuiColorScheme& scheme = get_color_scheme();
    const RUzuzVec3<unsigned char>& fill = scheme.get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_WINDOW);
    const RUzuzVec3<unsigned char>& text = scheme.get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_TEXT);
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    GuiWidgetDc& wdc = static_cast<GuiWidgetDc&>(dc);
    wdc.draw_rectf(x, y, w, h, fill.x, fill.y, fill.z);
    wdc.draw_text("This viewer requires OpenGL 2.0 or higher", x, y, w, h, text.x, text.y, text.z,
                 GuiWidget::JUSTIFY_CENTER);
}
