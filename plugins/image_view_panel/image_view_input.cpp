// The display's input: wheel, drag and key navigation of the view, the
// limited region drawn with "x", history and channel-group keys, the camera
// navigation started with Alt, and the current tool for every other event.
// GUI thread only.

#include "image_view_panel/image_view_gl_widget.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "image_view_panel/image_view.h"
#include "image_view_panel/image_view_draw.h"
#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_selection.h"
#include "qd_base/core_log.h"
#include "qd_evalctx/ctx_draw.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/core/gui_tool_handler.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_math/ruzuz_rotation.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_camera.h"
#include "qd_modules/module_image.h"
#include "qd_modules/module_scene_item.h"
#include "qd_modules/module_tool.h"
#include "qd_modules/module_widget.h"
#include "qd_modules/module_widget_query.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

const char* const kViewpointChange = "EVT_ID_WIDGET_VIEWPOINT_CHANGE";

const int kKeySpace = 32;
const int kKeyA = 97;
const int kKeyC = 99;
const int kKeyF = 102;
const int kKeyH = 104;
const int kKeyX = 120;
const int kKeyZ = 122;
const int kKeyEscape = 0xFF1B;

const float kZoomPresets[] = {0.00147f, 0.002f, 0.003f, 0.004f, 0.005f, 0.007f, 0.01f,  0.015f,
                              0.02f,    0.03f,  0.04f,  0.05f,  0.0625f, 0.0833f, 0.125f, 0.167f,
                              0.25f,    0.333f, 0.5f,   0.66f,  1.0f,   2.0f,   3.0f,   4.0f,
                              5.0f,     6.0f,   7.0f,   8.0f,   12.0f,  16.0f,  32.0f};

// Truncation toward zero that stays defined outside the int range.
int to_int(const double& v)
{
    // Tested first: a NaN fails both comparisons below and would reach the cast, which is
    // undefined for it. Otherwise 3e9 gives 2147483647 and -2.7 gives -2.
    if (std::isnan(v)) return 0;
    if (v >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (v <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// A pixel as a fraction of a size; 0 without a size.
float fraction(const int& pixel, const int& size) { return size > 0 ? float(pixel) / float(size) : 0.0f; }

bool shift_key_held() { return Gui::is_key_pressed(Gui::KEY_ID_LEFT_SHIFT) || Gui::is_key_pressed(Gui::KEY_ID_RIGHT_SHIFT); }

bool ctrl_key_held()
{
    return Gui::is_key_pressed(Gui::KEY_ID_LEFT_CONTROL) || Gui::is_key_pressed(Gui::KEY_ID_RIGHT_CONTROL);
}

OfObject* get_viewport_object(GuiWidget* widget)
{
    // The nearest host that holds a module: a viewport may sit inside
    // another one without a module.
    for (GuiViewportWidget* host = get_parent_viewport_widget(widget); host;
         host = host->get_parent() ? get_parent_viewport_widget(host->get_parent()) : nullptr) {
        if (host->get_module()) return host->get_module()->get_object();
    }
    return nullptr;
}

// Any of the frame's values from the target through the aspect differs.
bool frame_moved(const CameraViewFrame& a, const CameraViewFrame& b)
{
    // Both lists must name the same twelve values in the same order, as they are compared by
    // position. The comparison is exact, so the smallest edit counts; the matrix itself is not
    // compared.
    const double first[] = {a.m_target.x, a.m_target.y, a.m_target.z, a.m_rotation.x, a.m_rotation.y, a.m_rotation.z,
                            a.m_aim_distance, a.m_fov_x, a.m_fov_y, a.m_offset_x, a.m_offset_y, a.m_aspect};
    const double second[] = {b.m_target.x, b.m_target.y, b.m_target.z, b.m_rotation.x, b.m_rotation.y, b.m_rotation.z,
                             b.m_aim_distance, b.m_fov_x, b.m_fov_y, b.m_offset_x, b.m_offset_y, b.m_aspect};
    for (unsigned i = 0; i < 12; ++i)
        if (first[i] != second[i]) return true;
    return false;
}

void select_tool(GuiApp& app, OfItem* tool)
{
    CoreVector<OfItem*> items;
    items.add(tool);
    app.get_selection().set_all_slots_selection("tools", items);
}

}  // namespace

// Sorts the events: the view takes the ones it handles itself and passes the rest to tool_step().
// A result other than 0 means the event is used up. m_mouse_inside, kept by the enter and leave
// events, decides whether the wheel and key presses belong to the view.
int ImageViewGlWidget::process_event(const CoreString& event)
{
    // Escape during a drag over the view is a leave.
    if (is_dnd_over_view() && event == "EVT_ID_KEY_UP" && Gui::get_last_key_pressed() == kKeyEscape)
        process_event("EVT_ID_DND_LEAVE");
    if (event == "EVT_ID_WIDGET_FOCUS_IN" || event == "EVT_ID_WIDGET_FOCUS_OUT") return 1;
    if (event == "EVT_ID_MOUSE_ENTER") {
        m_mouse_inside = true;
        return tool_step(event, false);
    }
    if (event == "EVT_ID_MOUSE_LEAVE") {
        m_mouse_inside = false;
        // Tools draw into m_draw_ctx through the tool context, so their marks would stay on the
        // display after the mouse has gone.
        m_draw_ctx->remove_all();
        redraw();
        return tool_step(event, false);
    }
    if (event == "EVT_ID_MOUSE_WHEEL") {
        if (!m_mouse_inside || Gui::is_modifier_shift() || Gui::is_modifier_ctrl()) return tool_step(event, false);
        // A wheel step of 1 gives d = 0.125 and takes a zoom of 1.0 to 0.875; the step back
        // divides by 0.875 and returns to 1.0. Multiplying one way and dividing the other makes
        // opposite steps cancel.
        const float d = float(Gui::get_mouse_dy()) * 0.125f;
        if (d != 0.0f) {
            start_anchored_zoom();
            float zoom = d > 0.0f ? (1.0f - d) * m_zoom : m_zoom / (1.0f + d);
            // Beyond eight steps the factor turns negative or infinite: the
            // zoom then goes to the limit the wheel points at.
            if (!std::isfinite(zoom) || zoom <= 0.0f) zoom = d > 0.0f ? 0.0f : 32.0f;
            anchored_zoom(zoom);
            update_tool_context();
            raise_viewpoint_change();
        }
        // Marked as handled: the view has already used the wheel, so the base class does not get
        // the event even when the tool declines it.
        return tool_step(event, true);
    }
    if (event == "EVT_ID_MOUSE_UP" || event == "EVT_ID_MOUSE_DOWN" || event == "EVT_ID_MOUSE_MOVE" ||
        event == "EVT_ID_MOUSE_DRAG")
        return on_mouse_event(event);
    if ((event == "EVT_ID_KEY_SHORTCUT" || event == "EVT_ID_KEY_DOWN") && m_mouse_inside) {
        const int result = on_key_down();
        if (result >= 0) return result;
        return tool_step(event, false);
    }
    // Not tied to m_mouse_inside, unlike the key press: a key released outside the widget still
    // has to end the space mode or save the region.
    if (event == "EVT_ID_KEY_UP") return on_key_up(event);
    if (event == "EVT_ID_DND_ENTER" || event == "EVT_ID_DND_LEAVE" || event == "EVT_ID_DND_DRAG" ||
        event == "EVT_ID_DND_RELEASE")
        return on_dnd_event(event);
    return tool_step(event, false);
}

// ---- Zoom -------------------------------------------------------------------------------------------------------

void ImageViewGlWidget::start_anchored_zoom()
{
    // Records the image point under the mouse, in image pixels from the image's centre with y
    // counted upwards, and the zoom and pan to start from. With half width 300, no pan and zoom 2,
    // a press at x 400 gives the anchor (400 - 300) / 2 = 50.
    Gui::get_mouse_screen_position(m_press_screen_x, m_press_screen_y);
    Gui::get_relative_mouse_coords(this, m_press_x, m_press_y);
    // In doubles: far pans must not overflow.
    m_zoom_anchor_x = float((double(m_press_x) - m_half_width - m_pan_x) / m_zoom);
    m_zoom_anchor_y = float((double(get_height()) - m_half_height - m_pan_y - m_press_y) / m_zoom);
    m_zoom_at_press = m_zoom;
    m_pan_x_at_press = m_pan_x;
    m_pan_y_at_press = m_pan_y;
}

// The zoom setter keeps the anchored point under the mouse.
void ImageViewGlWidget::anchored_zoom(const float& zoom) { set_zoom(zoom); }

// Moves to the nearest preset while the image point at the widget's centre stays there. With
// m_half_width at half the width, zoom 0.9 and pan 100, the preset is 1.0, the anchor -111.1, and
// the pan becomes 100 + trunc(-0.1 * -111.1) = 111.
void ImageViewGlWidget::snap_zoom_to_preset()
{
    const float old_zoom = m_zoom;
    float best = kZoomPresets[0];
    double distance = std::fabs(double(best) - old_zoom);
    for (const float preset : kZoomPresets) {
        const double d = std::fabs(double(preset) - old_zoom);
        if (d < distance) {
            distance = d;
            best = preset;
        }
    }
    // Already on a preset: no event and no redraw. Written as a negation so that a NaN distance
    // ends here too.
    if (!(distance > 0.0)) return;
    const float anchor_x = float(get_width() * 0.5 - m_pan_x - m_half_width) / old_zoom;
    const float anchor_y = float(get_height() * 0.5 - m_pan_y - m_half_height) / old_zoom;
    // Set directly and not through set_zoom(), so the view, the frustum and the listeners are told
    // below. The two anchors above have to be read with the old zoom and pan.
    m_zoom = best;
    m_pan_x = to_int(double(m_pan_x) + std::trunc((old_zoom - best) * anchor_x));
    m_pan_y = to_int(double(m_pan_y) + std::trunc((old_zoom - best) * anchor_y));
    if (m_image_view) m_image_view->on_zoom_changed(old_zoom, best);
    update_frustum();
    raise_viewpoint_change();
    redraw();
}

void ImageViewGlWidget::raise_viewpoint_change() { raise_event(kViewpointChange); }

// ---- Tool context -----------------------------------------------------------------------------------------------

void ImageViewGlWidget::update_tool_context()
{
    // Copies the widget's present state into the context the tool reads. After a change of zoom or
    // pan it has to run before the tool looks at the context again; tool_step() does so for each
    // event.
    if (!m_tool_handler) return;
    CtxTool& ctx = m_tool_handler->get_ctx();
    int mx = 0, my = 0;
    Gui::get_relative_mouse_coords(this, mx, my);
    ctx.m_widget = this;
    ctx.m_mouse_x = mx;
    ctx.m_mouse_y = my;
    int px = 0, py = 0;
    get_mouse_pixel(px, py);
    ctx.m_pixel_x = px;
    ctx.m_pixel_y = py;
    ModuleImage* image = m_image_view ? m_image_view->get_image() : nullptr;
    ctx.m_image_module = image;
    ctx.m_image_object = image ? image->get_object() : nullptr;
    ctx.m_image_width = m_image_width;
    ctx.m_image_height = m_image_height;
    ctx.m_viewport_width = get_width();
    ctx.m_viewport_height = get_height();
    ctx.m_display_region = this;
    // The image's corner in widget coordinates, with y counted down from the top while m_pan_y
    // counts up. Half width 400, no pan, display width 300 and zoom 2 give 400 - 300 = 100, and a
    // region 600 wide.
    ctx.m_display_region_x = to_int(double(m_pan_x) + m_half_width - m_display_width * double(m_zoom) * 0.5);
    ctx.m_display_region_y = to_int(double(m_half_height) - m_pan_y - m_image_height * double(m_zoom) * 0.5);
    ctx.m_display_region_width = to_int(m_display_width * double(m_zoom));
    ctx.m_display_region_height = to_int(m_image_height * double(m_zoom));
    ctx.m_zoom = m_zoom;
    ctx.m_pixel_aspect_ratio = float(m_pixel_aspect_ratio);
    ctx.m_live_image = !m_image_view || !m_image_view->is_showing_history_image();
    ctx.m_draw_ctx = m_draw_ctx.get();
}

void ImageViewGlWidget::update_color_under_mouse()
{
    // Option 3: "color_under_mouse".
    if (!m_image_view || !get_hud_settings().get_value_by_id(3)) return;
    ModuleWidgetQuery query;
    Gui::get_relative_mouse_coords(this, query.m_x, query.m_y);
    CtxEval eval(get_application().get_factory(), 1);
    const CtxEval* thread = eval.create_thread_ctx(0);
    RUzuzVec4<float> color;
    // The last colour stays when there is no thread context or the pick fails; a redraw is asked
    // for just when a new colour was read.
    if (thread && m_image_view->pick_color(*thread, color, query)) {
        m_color_under_mouse = color;
        redraw();
    }
}

// ---- Tools ------------------------------------------------------------------------------------------------------

bool ImageViewGlWidget::is_tool_refused() const
{
    CoreString message;
    return check_tool_refusal(message);
}

// The way to the tool for events the view does not finish itself. The tool's own result wins; if
// it is 0, an event marked handled gives 1, and any other goes on to the base class. A refused
// tool gets no event, just a redraw.
int ImageViewGlWidget::tool_step(const CoreString& event, const bool& handled)
{
    update_tool_context();
    int result = 0;
    CtxTool& ctx = m_tool_handler->get_ctx();
    if (is_tool_refused()) {
        redraw();
    } else if (m_camera) {
        // The tool edits copies; they are taken when it moved the view.
        CameraViewFrame view = m_view_frame;
        CameraViewFrame camera = m_camera_frame;
        ctx.m_view_frame = &view;
        ctx.m_camera_frame = &camera;
        result = m_tool_handler->process_event(event);
        // The context has to point back at the members before the two copies go out of scope, or
        // the next user of the context would read dead locals.
        ctx.m_view_frame = &m_view_frame;
        ctx.m_camera_frame = &m_camera_frame;
        // The edit is dropped unless the tool used the event, the frame differs and the camera may
        // both move and turn.
        if (result && frame_moved(view, m_view_frame) && m_camera->is_translatable() && m_camera->is_rotatable()) {
            m_view_frame = view;
            m_camera_frame = camera;
            // Position and direction come from the view's copy, so both frames look from the same
            // place. Field of view, offsets and aspect stay as in the camera's copy.
            m_camera_frame.m_matrix = view.m_matrix;
            extract_euler_angles(view.m_matrix, m_camera_frame.m_rotation, RUZUZ_ROTATION_ORDER_ZXY);
            m_camera_frame.m_target = view.m_matrix.get_translation() - view.m_matrix.get_axis(2) * view.m_aim_distance;
            m_camera_frame.m_aim_distance = view.m_aim_distance;
            record_view_point();
        }
    } else {
        ctx.m_camera_frame = nullptr;
        ctx.m_view_frame = nullptr;
        result = m_tool_handler->process_event(event);
    }
    if (m_tool_to_restore && event == "EVT_ID_MOUSE_UP") {
        // Done after the tool has seen the release, so the borrowed tool can finish. The member is
        // cleared before the selection changes, so an event raised by that change cannot restore
        // twice.
        OfItem* tool = m_tool_to_restore;
        m_tool_to_restore = nullptr;
        select_tool(get_application(), tool);
    }
    if (result) {
        redraw();
        return result;
    }
    return handled ? 1 : GuiGlWidget::process_event(event);
}

// ---- Mouse ------------------------------------------------------------------------------------------------------

int ImageViewGlWidget::on_mouse_event(const CoreString& event)
{
    // A press picks m_interaction_mode, drags act on the mode and the release ends it. When the
    // view starts no mode of its own, the events go to the tool.
    int mx = 0, my = 0;
    Gui::get_relative_mouse_coords(this, mx, my);
    const bool live_off = m_image_view && m_image_view->is_live_display_off();
    if (event == "EVT_ID_MOUSE_DOWN") {
        set_focus();
        ModuleImage* image = m_image_view ? m_image_view->get_image() : nullptr;
        if (image && image->get_object())
            if (GuiViewportWidget* host = get_parent_viewport_widget(this))
                host->select_item(image->get_object(), "images", true);
        // Tested before x and space, so Alt wins when there is a camera and a 3D layer; without
        // them an Alt press continues below.
        if (m_camera && Gui::is_modifier_alt() && m_layer3d) return start_camera_navigation(event);
        if (Gui::is_key_pressed(kKeyX)) {
            if (live_off) {
                m_interaction_mode = INTERACTION_BLOCKED;
                return 1;
            }
            if (!m_show_limited_region) return tool_step(event, false);
            m_interaction_mode = INTERACTION_REGION;
            m_region_drag_active = true;
            m_press_x = mx;
            m_press_y = my;
            int px = 0, py = 0;
            get_mouse_pixel(px, py);
            // The region is kept as fractions of the image size: a press at pixel 480 of 1920
            // gives x = 0.25. The size starts at 0 and follows the drag.
            m_limited_region = RUzuzVec4<float>(fraction(px, m_image_width), fraction(py, m_image_height), 0.0f, 0.0f);
            redraw();
            return 1;
        }
        const Gui::MouseButtonId button = Gui::get_event_mouse_button();
        if (button != Gui::MOUSE_BUTTON_ID_LEFT && button != Gui::MOUSE_BUTTON_ID_MIDDLE &&
            button != Gui::MOUSE_BUTTON_ID_RIGHT)
            return tool_step(event, false);
        // The space key may have gone down while the mouse was outside, where on_key_down() is not
        // reached, so the state of the key is tested as well.
        const bool space_mode = m_space_navigation || (Gui::is_key_pressed(kKeySpace) && !Gui::is_modifier_shift());
        // The cursor is saved just on entering the mode; saving it again would store the move
        // cursor as the one to give back.
        if (space_mode && !m_space_navigation) {
            m_space_navigation = true;
            m_saved_cursor = get_mouse_cursor();
            set_mouse_cursor(Gui::MOUSE_CURSOR_MOVE);
        }
        if (button == Gui::MOUSE_BUTTON_ID_LEFT || button == Gui::MOUSE_BUTTON_ID_MIDDLE) {
            if (!space_mode) return tool_step(event, false);
            m_press_x = mx;
            m_press_y = my;
            m_interaction_mode = INTERACTION_PAN;
            return 1;
        }
        if (space_mode) {
            start_anchored_zoom();
            m_interaction_mode = INTERACTION_ZOOM;
            return 1;
        }
        // The right button offers the tool's actions first.
        ModuleTool* tool = m_tool_handler->get_tool();
        if (tool && !is_tool_refused()) {
            CoreVector<GuiAction*> actions;
            // The actions are collected for the context as it stands, and null entries are passed
            // over below. Even when a menu was shown, the press then goes on to the tool.
            tool->get_actions(m_tool_handler->get_ctx(), actions);
            if (actions.get_count() > 0) {
                GuiMenu* menu = new GuiMenu(this);
                menu->add_separator("Tool");
                for (GuiAction* action : actions)
                    if (action) menu->add_item(*action, "");
                int sx = 0, sy = 0;
                Gui::get_mouse_screen_position(sx, sy);
                menu->popup(sx, sy);
                menu->destroy();
            }
        }
        return tool_step(event, false);
    }
    if (event == "EVT_ID_MOUSE_UP") {
        switch (m_interaction_mode) {
        case INTERACTION_BLOCKED:
            set_mouse_cursor(Gui::MOUSE_CURSOR_DEFAULT);
            m_interaction_mode = INTERACTION_IDLE;
            return tool_step(event, false);
        case INTERACTION_CAMERA:
            end_camera_navigation();
            m_interaction_mode = INTERACTION_IDLE;
            return 1;
        case INTERACTION_REGION: {
            // Dragged up or left the size is negative, which reads as no
            // region: the corners are swapped so the rectangle is kept.
            RUzuzVec4<float>& r = m_limited_region;
            // A press at x 0.75 released at 0.25 has z = -0.5; the swap gives x = 0.25 and z =
            // 0.5.
            if (r.z < 0.0f) {
                r.x += r.z;
                r.z = -r.z;
            }
            if (r.w < 0.0f) {
                r.y += r.w;
                r.w = -r.w;
            }
            if (m_image_view) m_image_view->apply_limited_region(false);
            if (Gui::is_key_pressed(kKeyX)) {
                m_region_drag_active = false;
                write_limited_region();
            }
            m_interaction_mode = INTERACTION_IDLE;
            redraw();
            return 1;
        }
        case INTERACTION_REFUSED:
            set_mouse_cursor(m_saved_cursor);
            m_interaction_mode = INTERACTION_IDLE;
            return 1;
        case INTERACTION_PAN:
        case INTERACTION_ZOOM:
            m_interaction_mode = INTERACTION_IDLE;
            return 1;
        default:
            return tool_step(event, false);
        }
    }
    if (event == "EVT_ID_MOUSE_MOVE") {
        if (m_image_view && (m_image_view->is_auto_evaluation() || m_image_view->is_forced_evaluation())) {
            if (m_tool_handler->get_tool() && !Gui::is_modifier_alt() && live_off) redraw();
            update_color_under_mouse();
        }
        return tool_step(event, false);
    }
    // A drag.
    switch (m_interaction_mode) {
    case INTERACTION_PAN:
        // Far pans stop at the int range's ends.
        m_pan_x = to_int(double(m_pan_x) + mx - m_press_x);
        // Mouse y grows downwards and m_pan_y upwards, hence the reversed difference: ten pixels
        // down lower the pan by ten. The press point then moves along, so each drag adds just the
        // latest step.
        m_pan_y = to_int(double(m_pan_y) + m_press_y - my);
        m_press_x = mx;
        m_press_y = my;
        update_tool_context();
        raise_viewpoint_change();
        redraw();
        return 1;
    case INTERACTION_ZOOM: {
        const float delta = float(mx - m_press_x) + float(my - m_press_y);
        // Works from the zoom at the press, not the current one, and the press point stays fixed,
        // so dragging back restores the zoom. From zoom 1, 100 pixels give 2 * exp(0.1) - 1, about
        // 1.21. The added 1 keeps the logarithm finite near zoom 0.
        anchored_zoom(std::exp(delta * 0.001f + std::log(m_zoom_at_press + 1.0f)) - 1.0f);
        raise_viewpoint_change();
        return 1;
    }
    case INTERACTION_CAMERA:
        if (live_off) return 1;
        if (navigate_camera()) {
            // The mouse is put back to the press point after each step, so the next difference
            // starts at 0 and the screen's edge does not stop the motion. Other devices keep their
            // position, and the press point follows them.
            if (get_application().get_input_device_type() == Gui::DEVICE_MOUSE)
                Gui::set_mouse_screen_position(m_press_screen_x, m_press_screen_y);
            else
                Gui::get_mouse_screen_position(m_press_screen_x, m_press_screen_y);
            raise_viewpoint_change();
            return 1;
        }
        CORE_LOG_WARNING("Cannot change the camera view point as it is constrained or this camera type is not "
                         "supported.\n");
        m_saved_cursor = Gui::MOUSE_CURSOR_ARROW;
        set_mouse_cursor(Gui::MOUSE_CURSOR_NO_ENTRY);
        m_interaction_mode = INTERACTION_REFUSED;
        return 1;
    case INTERACTION_REGION:
        if (live_off) return 1;
        m_press_x = mx;
        m_press_y = my;
        if (m_show_limited_region) {
            int px = 0, py = 0;
            get_mouse_pixel(px, py);
            // Signed while dragging: the frame is drawn from the press corner.
            m_limited_region.z = fraction(px, m_image_width) - m_limited_region.x;
            m_limited_region.w = fraction(py, m_image_height) - m_limited_region.y;
        }
        redraw();
        return 1;
    case INTERACTION_BLOCKED:
        return 1;
    default:
        update_color_under_mouse();
        return tool_step(event, false);
    }
}

// Saves to the attribute of the nearest viewport object that has a module; with no such object or
// attribute nothing is saved.
void ImageViewGlWidget::write_limited_region()
{
    OfObject* object = get_viewport_object(this);
    OfAttr* attr = object ? object->get_attribute("limited_region") : nullptr;
    if (!attr) return;
    // A copy, because the key release can come in the middle of a drag, where m_limited_region has
    // to keep its sign for the next step.
    RUzuzVec4<float> r = m_limited_region;
    // What renders and what is saved is the rectangle, whichever corner the
    // drag started from.
    if (r.z < 0.0f) r.x += r.z, r.z = -r.z;
    if (r.w < 0.0f) r.y += r.w, r.w = -r.w;
    attr->set_vec4d(RUzuzVec4<double>(r.x, r.y, r.z, r.w));
}

// ---- Camera -----------------------------------------------------------------------------------------------------

int ImageViewGlWidget::start_camera_navigation(const CoreString& event)
{
    if (m_image_view && m_image_view->is_live_display_off()) {
        m_interaction_mode = INTERACTION_BLOCKED;
        return 1;
    }
    const bool mouse = get_application().get_input_device_type() == Gui::DEVICE_MOUSE;
    if (!m_camera->is_translatable() || !m_camera->is_rotatable()) {
        m_interaction_mode = INTERACTION_BLOCKED;
        if (mouse && get_mouse_cursor() != Gui::MOUSE_CURSOR_NO_ENTRY) set_mouse_cursor(Gui::MOUSE_CURSOR_NO_ENTRY);
        return 1;
    }
    if (Gui::is_modifier_ctrl()) {
        // Pick and fit: the pick-fit tool takes this press; the release
        // that ends its use gives the current tool back.
        OfObjectFactory& factory = get_application().get_factory();
        const OfClass* pick_fit = factory.get_classes().exists("ToolPickFit");
        OfObject* object = pick_fit ? factory.get_root().object_exists(pick_fit->get_object_default_name()) : nullptr;
        if (object) {
            const ModuleTool* tool = m_tool_handler->get_tool();
            m_tool_to_restore = tool && tool->get_object() ? tool->get_object()->get_source() : nullptr;
            select_tool(get_application(), object);
        }
        return tool_step(event, false);
    }
    // A second button pressed during a navigation must not run the lines below: they would save
    // the hidden cursor as the one to restore and move the reference point.
    if (m_interaction_mode == INTERACTION_CAMERA) return 1;
    m_interaction_mode = INTERACTION_CAMERA;
    m_saved_cursor = get_mouse_cursor();
    Gui::get_relative_mouse_coords(this, m_press_x, m_press_y);
    if (mouse) set_mouse_cursor(Gui::MOUSE_CURSOR_NONE);
    Gui::get_mouse_screen_position(m_press_screen_x, m_press_screen_y);
    return 1;
}

// Takes the matrix as given and derives the rest. The frame looks along its negative third axis:
// at (0, 0, 10) with that axis (0, 0, 1) and distance 10, the target is the origin. Fields of
// view, offsets and aspect are not touched.
void CameraViewFrame::assign(const RUzuzMatrix4x4<double>& matrix, const double& distance)
{
    m_matrix = matrix;
    extract_euler_angles(matrix, m_rotation, RUZUZ_ROTATION_ORDER_ZXY);
    m_target = matrix.get_translation() - matrix.get_axis(2) * distance;
    m_aim_distance = distance;
}

// An orbit: target and distance stay, and the position is worked out again from the new axes. At
// angles 0, distance 10 and a target at the origin it is (0, 0, 10).
void CameraViewFrame::set_rotation(const RUzuzVec3<double>& angles)
{
    m_rotation = angles;
    RUzuzMatrix4x4<double> matrix;
    build_rotation_matrix(matrix, angles, RUZUZ_ROTATION_ORDER_ZXY);
    matrix.set_translation(m_target + matrix.get_axis(2) * m_aim_distance);
    m_matrix = matrix;
}

// Moves the position along the viewing axis with the target fixed. From 10 to 8 the position goes
// 2 units towards the target. The matrix changes first, as that step needs the old distance.
void CameraViewFrame::set_aim_distance(const double& distance)
{
    m_matrix.set_translation(m_matrix.get_translation() + m_matrix.get_axis(2) * (distance - m_aim_distance));
    m_aim_distance = distance;
}

// Applies one drag step to both frames and writes the camera. False is returned without a camera
// and for a pan with a camera that has no image plane; the caller then stops the navigation. A
// step too small to matter still gives true.
bool ImageViewGlWidget::navigate_camera()
{
    if (!m_camera) return false;
    // A set bit locks: bit 0 the translation, bit 1 the rotation.
    const uint32_t constraints = m_camera->get_xform_constraint_modifier();
    const bool translation_free = (constraints & 1u) == 0;
    const bool rotation_free = (constraints & 2u) == 0;
    int sx = 0, sy = 0;
    Gui::get_mouse_screen_position(sx, sy);
    // Both differences are divided by the height, so a pixel counts the same in either direction.
    // In a view 1080 high, 54 pixels are 0.05, which turns the camera by 0.05 * 180 = 9 degrees. A
    // height of 0 is replaced to avoid dividing by it.
    const double height = get_height() > 0 ? get_height() : 1.0;
    const double dx = (sx - m_press_screen_x) / height;
    const double dy = (sy - m_press_screen_y) / height;
    const bool moved = std::fabs(dx) > 1e-8 || std::fabs(dy) > 1e-8;
    if (Gui::is_mouse_button_pressed(Gui::MOUSE_BUTTON_ID_LEFT) && (translation_free || rotation_free)) {
        if (moved) {
            RUzuzVec3<double> angles = m_view_frame.m_rotation;
            angles.x -= dy * 180.0;
            angles.y -= dx * 180.0;
            for (double* angle : {&angles.x, &angles.y}) {
                // Brings an angle back by one turn: 185 becomes -175.
                if (*angle >= 180.0) *angle -= 360.0;
                else if (*angle <= -180.0) *angle += 360.0;
            }
            m_view_frame.set_rotation(angles);
            m_camera_frame.set_rotation(angles);
            write_camera(true);
        }
        return true;
    }
    if (Gui::is_mouse_button_pressed(Gui::MOUSE_BUTTON_ID_MIDDLE) && translation_free) {
        const OfObject* object = m_camera->get_object();
        const CoreString& name = object ? object->get_class().get_name() : CoreString();
        // Such cameras have no image plane to pan in.
        if (name == "CameraPanoramic" || name == "CameraFisheye") return false;
        if (moved) {
            const double d = m_view_frame.m_aim_distance;
            const double aspect = m_view_frame.m_aspect != 0.0 ? m_view_frame.m_aspect : 1.0;
            // The shift keeps the plane through the target under the mouse: twice the distance
            // times the tangent of half the angle is that plane's visible height. At distance 10
            // and 90 degrees it is 20 units, so dy = 0.1 moves 2. Dividing by the aspect below
            // makes up for dx being measured in heights, not widths.
            const double v = 2.0 * d * std::tan(m_view_frame.m_fov_y * M_PI / 360.0) * dy;
            const double u = -2.0 * d * std::tan(m_view_frame.m_fov_x * M_PI / 360.0) * dx / aspect;
            const RUzuzVec3<double> shift = m_view_frame.m_matrix.get_axis(0) * u + m_view_frame.m_matrix.get_axis(1) * v;
            for (CameraViewFrame* frame : {&m_view_frame, &m_camera_frame}) {
                frame->m_matrix.set_translation(frame->m_matrix.get_translation() + shift);
                frame->m_target = frame->m_target + shift;
            }
            write_camera(false);
        }
        return true;
    }
    if (Gui::is_mouse_button_pressed(Gui::MOUSE_BUTTON_ID_RIGHT) && translation_free && std::fabs(dx + dy) > 1e-8) {
        // A sum of 0.1 takes distance 10 to 9. The floor of 0.01 keeps the camera from reaching or
        // passing its target.
        const double distance = std::max((1.0 - (dx + dy)) * m_view_frame.m_aim_distance, 0.01);
        m_view_frame.set_aim_distance(distance);
        m_camera_frame.set_aim_distance(distance);
        write_camera(false);
    }
    return true;
}

void ImageViewGlWidget::record_view_point()
{
    const OfObject* object = m_camera ? m_camera->get_object() : nullptr;
    if (!object) return;
    get_application().get_builtin_commands().set_item_view_point(
        object->get_full_name(), m_view_frame.m_matrix.get_translation(), m_view_frame.m_rotation,
        m_view_frame.m_aim_distance, nullptr);
}

void ImageViewGlWidget::end_camera_navigation()
{
    if (get_application().get_input_device_type() == Gui::DEVICE_MOUSE)
        Gui::set_mouse_screen_position(m_press_screen_x, m_press_screen_y);
    // The cursor was hidden for a mouse: the navigation's end is one command.
    if (get_mouse_cursor() != m_saved_cursor) {
        record_view_point();
        set_mouse_cursor(m_saved_cursor);
    }
}

// Loads the camera's state into m_camera_frame and has update_frustum() derive m_view_frame from
// it. The context pointers are set last, when both frames are filled.
void ImageViewGlWidget::sync_from_camera()
{
    CtxTool& ctx = m_tool_handler->get_ctx();
    if (!m_camera) {
        ctx.m_camera_frame = nullptr;
        return;
    }
    const double aspect = m_image_height > 0 ? double(m_image_width) / m_image_height : 1.0;
    CameraViewFrame& frame = m_camera_frame;
    if (const ModuleCamera* camera = dynamic_cast<const ModuleCamera*>(m_camera)) {
        camera->get_fovs(aspect, frame.m_fov_x, frame.m_fov_y);
        camera->get_offsets(frame.m_offset_x, frame.m_offset_y);
    }
    RUzuzMatrix4x4<double> matrix = m_camera->get_global_matrix();
    const OfObject* object = m_camera->get_object();
    const OfAttr* distance = object ? object->get_attribute("aim_distance") : nullptr;
    const double d = distance && distance->get_value_count() > 0 ? distance->get_double(0) : frame.m_aim_distance;
    // The frame keeps the axes; scale and shear are written back with it.
    RUzuzVec3<double> translation, x, y, z;
    decompose_matrix(matrix, translation, x, y, z, m_camera_shear, m_camera_scale);
    matrix.set_axis(0, x);
    matrix.set_axis(1, y);
    matrix.set_axis(2, z);
    frame.assign(matrix, d);
    frame.m_aspect = aspect;
    update_frustum();
    ctx.m_camera_frame = &m_camera_frame;
    ctx.m_view_frame = &m_view_frame;
}

// The camera's field of view covers the image, the view frame's covers the widget, so it depends
// on size and zoom and has to be worked out again when they change. A 90 degree camera on an image
// shown 500 wide in a widget 1000 wide gives a tangent of 2, about 126.9 degrees.
void ImageViewGlWidget::update_frustum()
{
    const double w = get_width(), h = get_height();
    const double shown_width = double(m_image_width) * m_zoom, shown_height = double(m_image_height) * m_zoom;
    // Without an image there is no frustum to fit.
    m_frustum_half_width = shown_width > 0.0 ? std::tan(m_camera_frame.m_fov_x * M_PI / 360.0) * w / shown_width : 0.0;
    m_frustum_half_height =
        shown_height > 0.0 ? std::tan(m_camera_frame.m_fov_y * M_PI / 360.0) * h / shown_height : 0.0;
    m_frustum_offset = RUzuzVec2<double>(m_camera_frame.m_offset_x, m_camera_frame.m_offset_y);
    m_view_frame.m_fov_x = 2.0 * std::atan(m_frustum_half_width) * 180.0 / M_PI;
    m_view_frame.m_fov_y = 2.0 * std::atan(m_frustum_half_height) * 180.0 / M_PI;
    m_view_frame.m_offset_x = m_frustum_offset.x;
    m_view_frame.m_offset_y = m_frustum_offset.y;
    m_view_frame.assign(m_camera_frame.m_matrix, m_camera_frame.m_aim_distance);
    // The widget's aspect, not the image's; the pan in navigate_camera() divides by it.
    m_view_frame.m_aspect = h > 0.0 ? w / h : 1.0;
}

void ImageViewGlWidget::on_layer_attr_change(OfObject& object, const CoreString&, void*)
{
    const OfAttr* attr = object.get_changing_attr();
    if (!attr || attr->get_name() != "active_camera") return;
    const OfAttrEvent& change = attr->get_event_info();
    // This widget's own writes come back here.
    if (change.m_requester == this) return;
    if (!m_layer3d || change.m_type == OfAttrEvent::TYPE_PROPAGATE) return;
    m_camera = m_layer3d->get_camera();
    // A navigation under way keeps its own frames.
    if (m_interaction_mode != INTERACTION_CAMERA) sync_from_camera();
}

// m_camera was taken from the layer, so both pointers go together, and the tests for null then
// keep new camera navigations from starting.
void ImageViewGlWidget::on_layer_destroyed(OfObject& object, const CoreString&, void*)
{
    disconnect_all(object);
    m_layer3d = nullptr;
    m_camera = nullptr;
}

// ---- Keys -------------------------------------------------------------------------------------------------------

// The key table: the result, or -1 for the tool step.
int ImageViewGlWidget::on_key_down()
{
    const int key = Gui::get_last_key_pressed();
    switch (key) {
    case kKeySpace:
        if (Gui::is_modifier_shift()) return -1;
        if (!m_space_navigation) {
            m_saved_cursor = get_mouse_cursor();
            set_mouse_cursor(Gui::MOUSE_CURSOR_MOVE);
            m_space_navigation = true;
        }
        return 1;
    case Gui::KEY_ID_KEYPAD_ADD:
    case Gui::KEY_ID_KEYPAD_SUBTRACT:
        start_anchored_zoom();
        anchored_zoom(m_zoom * (key == Gui::KEY_ID_KEYPAD_ADD ? 1.25f : 0.75f));
        update_tool_context();
        raise_viewpoint_change();
        return 1;
    case kKeyA:
        // The key is the view's even where there is nothing to frame.
        if (!m_image_view->is_live_display_off() && m_camera && m_layer3d) frame_selection(true);
        return 1;
    case kKeyF:
        if (m_space_navigation) {
            // The zoom goes first: keeping the anchor under the mouse may shift the pan, which the
            // next line then sets to 0 together with the values kept from the press.
            anchored_zoom(1.0f);
            m_pan_x = m_pan_y = m_pan_x_at_press = m_pan_y_at_press = 0;
            update_tool_context();
            raise_viewpoint_change();
            redraw();
        } else if (!m_image_view->is_live_display_off() && m_camera && m_layer3d) {
            frame_selection(false);
        }
        return 1;
    case kKeyC:
        if (!m_space_navigation) return -1;
        m_pan_x = m_pan_y = 0;
        raise_viewpoint_change();
        redraw();
        return 1;
    case kKeyZ:
        if (!m_space_navigation) return -1;
        snap_zoom_to_preset();
        return 1;
    case kKeyH:
        if (Gui::is_modifier_shift() || Gui::is_modifier_ctrl() || Gui::is_modifier_alt()) return -1;
        if (m_image_view) m_image_view->set_overlay(!is_overlay_visible());
        return 1;
    case Gui::KEY_ID_PAGE_DOWN:
    case Gui::KEY_ID_PAGE_UP: {
        if (!m_image_view) return 1;
        const bool down = key == Gui::KEY_ID_PAGE_DOWN;
        const bool shift = shift_key_held();
        if (ctrl_key_held()) {
            const int current = m_image_view->get_group_index();
            // The ends are asked for with 0 and the largest int, and a single step may go one too
            // far; the select methods clamp the index.
            m_image_view->select_group_index(shift ? (down ? std::numeric_limits<int>::max() : 0)
                                                   : (down ? current + 1 : current - 1));
        } else {
            const int current = m_image_view->get_history_index();
            m_image_view->select_history_index(shift ? (down ? std::numeric_limits<int>::max() : 0)
                                                     : (down ? current + 1 : current - 1));
        }
        return 1;
    }
    default:
        return -1;
    }
}

int ImageViewGlWidget::on_key_up(const CoreString& event)
{
    const int key = Gui::get_last_key_pressed();
    if (key == kKeySpace && !Gui::is_modifier_shift()) {
        if (get_mouse_cursor() != m_saved_cursor) set_mouse_cursor(m_saved_cursor);
        m_space_navigation = false;
        return 1;
    }
    if (key == kKeyX) {
        m_region_drag_active = false;
        write_limited_region();
    }
    return tool_step(event, false);
}

// ---- The view's stepping keys -----------------------------------------------------------------------------------

int ImageView::get_history_index() const { return m_history_list->get_selected_item_index(); }

void ImageView::select_history_index(int index)
{
    // An empty list is left before the clamp, whose upper end would be -1. With five rows, the
    // largest int gives 4 and -1 gives 0.
    const int count = int(m_history_list->get_item_count());
    if (count <= 0) return;
    // The list's selection handler shows the entry.
    m_history_list->select_item_index(std::min(std::max(index, 0), count - 1));
}

int ImageView::get_group_index() const { return m_channel_group_list->get_selected_item_index(); }

void ImageView::select_group_index(int index)
{
    // The lower bound is applied last, so a group count of 0 still gives index 0, not -1.
    index = std::max(std::min(index, m_used_group_count - 1), 0);
    // Refilled before the selection, so the row is looked up in a current list. It may still be
    // shorter than the group count, hence the test.
    fill_group_list();
    if (index < int(m_channel_group_list->get_item_count())) m_channel_group_list->select_item_index(index);
}
