/*
 * Builds a palette with one button for each offered tool of the project and a selector for the
 * foreground and background colours. The palettes share one list of tool objects, which is filled
 * when a palette needs it and dropped with the last one. When a project reset or a listed tool's
 * removal is announced, a palette drops the list and its buttons and marks itself dirty;
 * widget_update builds them again. A click selects the tool in the viewport's "tools" group, and
 * update_selection pushes the button of a tool selected elsewhere. The list holds bare pointers,
 * so it depends on those events to stay valid.
 */
#include "tools_panel/tools.h"

#include <algorithm>
#include <array>

#include "gui_plugin_kit/gui_plugin_frame.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_floating_window.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/browsers/gui_color_dialog.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_image.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_modules/module_widget.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

// ---- The selector's pictures: white shapes tinted when drawn -------------------------------------

constexpr int s_square_side = 32;
// get_region takes two pixels off this for the swap area, leaving 14 by 14.
constexpr int s_swap_side = 16;

// Gives a 32 by 32 RGBA picture with an opaque white square from corner to corner, both ends
// included: 12 to 31 is 20 pixels wide. Both bounds must lie within 0 to 31, as they index the
// buffer unchecked.
std::vector<unsigned char> make_square(const int& from, const int& to)
{
    std::vector<unsigned char> pixels(size_t(s_square_side) * s_square_side * 4, 0);
    for (int y = from; y <= to; ++y)
        for (int x = from; x <= to; ++x) {
            // Rows follow one another at four bytes a pixel: x 2, y 1 starts at byte (32 + 2) * 4
            // = 136.
            unsigned char* p = &pixels[(size_t(y) * s_square_side + x) * 4];
            p[0] = p[1] = p[2] = p[3] = 255;
        }
    return pixels;
}

// Outlines of the front square (0..19) and of the back square's part that
// shows (12..31).
std::vector<unsigned char> make_frame()
{
    std::vector<unsigned char> pixels(size_t(s_square_side) * s_square_side * 4, 0);
    // The near-black of the outline is final: unlike the squares, the frame is not filled with a
    // colour later.
    const auto dot = [&](const int& x, const int& y) {
        unsigned char* p = &pixels[(size_t(y) * s_square_side + x) * 4];
        p[0] = p[1] = p[2] = 20;
        p[3] = 255;
    };
    for (int i = 0; i < 20; ++i) {
        dot(i, 0), dot(i, 19), dot(0, i), dot(19, i);
    }
    for (int i = 12; i < 32; ++i) {
        // The back square's top and left edges are drawn from 20 on, since 12 to 19 would run
        // across the front square.
        if (i > 19) dot(i, 12), dot(12, i);
        dot(i, 31), dot(31, i);
    }
    return pixels;
}

// Two arrows along the corner from top-left to bottom-right.
std::vector<unsigned char> make_swap()
{
    std::vector<unsigned char> pixels(size_t(s_swap_side) * s_swap_side * 4, 0);
    const auto dot = [&](const int& x, const int& y) {
        unsigned char* p = &pixels[(size_t(y) * s_swap_side + x) * 4];
        p[0] = p[1] = p[2] = p[3] = 255;
    };
    // The shaft runs along row 2 to column 13 and then down that column to row 12.
    for (int i = 2; i < 13; ++i) dot(i, 2), dot(13, i);
    // Heads of three pixels a side at (2, 2) and (13, 13). The coordinates stay within 1 and 14,
    // inside the 16-pixel picture.
    for (int i = 0; i < 3; ++i) dot(2 + i, 2 - i + 1), dot(2 + i, 2 + i), dot(13 - i, 13 - i), dot(13 + i - 1, 13 - i);
    return pixels;
}

// The buffer must hold side * side * 4 bytes, since the image is told these dimensions and not the
// vector's size.
std::unique_ptr<GuiImage> image_of(const std::vector<unsigned char>& pixels, const int& side)
{
    return std::make_unique<GuiImage>(pixels.data(), unsigned(side), unsigned(side), 4u);
}

// Left and top edges belong to the rectangle, right and bottom ones do not, so touching rectangles
// never both claim a point.
bool over(const int& px, const int& py, const int& x, const int& y, const int& w, const int& h)
{
    return px >= x && py >= y && px < x + w && py < y + h;
}

// ---- The shared tool list ---------------------------------------------------------------------------

struct ToolList {
    // Kept apart from the vector being empty: a project without tools has a list that is built and
    // empty, and it need not be built again at each update.
    bool built = false;
    // Not owned. The order is that of the buttons, by decreasing UI weight.
    std::vector<OfObject*> tools;
    // Living palettes, counted by the Tools constructor and destructor; at zero the list is
    // dropped.
    int palettes = 0;
};

ToolList& tool_list()
{
    static ToolList s_list;
    return s_list;
}

}  // namespace

// ---- Buttons -----------------------------------------------------------------------------------------

ToolsCheckButton::ToolsCheckButton(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h,
                                   OfObject& tool)
    : GuiCheckButton(parent, x, y, w, h, ""), m_tool(&tool)
{}

// A double click is used up here, so the check button does not see that press and the pushed state
// does not change.
int ToolsCheckButton::process_event(const CoreString& event)
{
    if (event == GuiEvents::s_mouse_down && Gui::is_double_click()) {
        open_tool_options();
        return 1;
    }
    return GuiCheckButton::process_event(event);
}

// Looks through the objects of the options class for one whose widget is in a floating window and
// shows that window again; if there is none, opens a new one near the mouse.
void ToolsCheckButton::open_tool_options()
{
    GuiApp& app = get_application();
    const CoreArray<OfClass*> found = app.get_factory().get_classes().get_classes("ToolOptionsPanel");
    if (found.get_count() == 0 || !found[0]) return;
    const OfClass& options = *found[0];
    for (OfObject* object : options.get_objects()) {
        // An object may have no widget module, or a module whose widget has not been made; both
        // are skipped.
        const ModuleWidget* module = object ? dynamic_cast<const ModuleWidget*>(object->get_module()) : nullptr;
        GuiWidget* widget = module ? module->get_widget() : nullptr;
        if (!widget) continue;
        GuiFloatingWindow* window = dynamic_cast<GuiFloatingWindow*>(widget);
        // The widget may be the floating window itself or lie somewhere inside one.
        if (!window) window = find_gui_plugin_ancestor<GuiFloatingWindow>(*widget);
        // A window that has a viewport is passed over, and the search goes on to the next object.
        if (window && !window->get_viewport()) {
            // Brought to the front by showing it again.
            if (window->is_shown()) window->hide();
            window->show();
            return;
        }
    }
    // The new window is opened relative to the one that received the event; without one, nothing
    // is opened.
    GuiWindow* event_window = app.get_event_window();
    if (!event_window) return;
    int mx = 0, my = 0;
    Gui::get_mouse_screen_position(mx, my);
    GuiFloatingWindow* opened = app.open_new_floating_widget_window(
        *event_window, options.get_name(), options.get_ui_name(), mx + 20, my, 400, 300, false, nullptr);
    // Set on a newly opened window only; one found by the search above keeps its own data.
    if (opened) opened->set_custom_data(GuiFloatingWindow::get_key(&GuiFloatingWindow::s_do_not_save_in_layout), "1");
}

// ---- Colour selector -------------------------------------------------------------------------------------

ToolsColorSelector::ToolsColorSelector(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
    : GuiWidget(parent, x, y, w, h),
      m_swap(image_of(make_swap(), s_swap_side)),
      m_back(image_of(make_square(12, 31), s_square_side)),
      m_front(image_of(make_square(0, 19), s_square_side)),
      m_frame(image_of(make_frame(), s_square_side))
{
    GuiApp& app = get_application();
    // The tints depend on the two colours and on the colour spaces they are converted between, so
    // a change of any of these needs a redraw.
    for (const char* event :
         {"EVT_ID_APPLICATION_FOREGROUND_COLOR_CHANGE", "EVT_ID_APPLICATION_BACKGROUND_COLOR_CHANGE",
          "EVT_ID_APPLICATION_DISPLAY_COLOR_SPACE_NAME_CHANGED", "EVT_ID_APPLICATION_COLOR_SPACE_NAME_CHANGED"})
        connect(app, event, &ToolsColorSelector::on_color_change, nullptr);
}

// Defined here because the image pointers need the complete GuiImage type to delete it.
ToolsColorSelector::~ToolsColorSelector() = default;

// The colour stays in the picture: draw refills the two squares but not this icon, so a new tint
// has to be given through this call.
void ToolsColorSelector::tint_swap_icon(const unsigned char& r, const unsigned char& g, const unsigned char& b)
{
    m_swap->fill(r, g, b);
}

// Converts a colour to display bytes, through the application's converter if it has one. Channels
// are cut, not rounded, and bounded to 0 and 255: without a converter 0.5 gives 127 (127.5) and
// 2.0 gives 255.
void ToolsColorSelector::get_tint(GuiApp& app, const RUzuzVec3<double>& color, unsigned char& r, unsigned char& g,
                                  unsigned char& b)
{
    RUzuzVec4<float> shown(float(color.x), float(color.y), float(color.z), 1.0f);
    if (app.get_linear_to_default_converter()) app.convert_linear_to_default(shown);
    // Bounded before the cast: a colour past the int range, an infinity or
    // a NaN has no defined conversion.
    const auto byte = [](const float& value) {
        const float scaled = value * 255.0f;
        // Written as a negated comparison so that NaN, for which the comparison is false, also
        // lands here and becomes 0.
        if (!(scaled >= 1.0f)) return static_cast<unsigned char>(0);
        if (scaled >= 255.0f) return static_cast<unsigned char>(255);
        return static_cast<unsigned char>(int(scaled));
    };
    r = byte(shown.x);
    g = byte(shown.y);
    b = byte(shown.z);
}

// Paints from back to front: the face, the swap icon, the background square, the foreground square
// over its corner, and the outlines last so that neither square covers them.
void ToolsColorSelector::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    if (!wdc) return;
    const int x = get_x(), y = get_y(), dx = m_offset;
    unsigned char r, g, b;
    get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BACKGROUND, r, g, b);
    wdc->draw_rectf(x + dx, y, get_width(), get_height(), r, g, b);
    m_swap->draw(x + 20, y);
    GuiApp& app = get_application();
    get_tint(app, app.get_background_color(), r, g, b);
    // The squares are refilled at each draw, so the change handler has no more to do than ask for
    // a redraw.
    m_back->fill(r, g, b);
    m_back->draw(x + dx, y);
    get_tint(app, app.get_foreground_color(), r, g, b);
    m_front->fill(r, g, b);
    m_front->draw(x + dx, y);
    m_frame->draw(x + dx, y);
}

// Returns 0 for the swap icon, 1 for the foreground, 2 for the background and -1 elsewhere. With a
// 32-pixel frame the areas start 18, 0 and 14 pixels right of the frame's left edge.
int ToolsColorSelector::get_region(const int& px, const int& py) const
{
    const int x = get_x(), y = get_y(), dx = m_offset;
    const int w = int(m_frame->get_width()), h = int(m_frame->get_height());
    if (over(px, py, x + dx + w / 2 + 2, y, int(m_swap->get_width()) - 2, int(m_swap->get_height()) - 2)) return 0;
    // Tested before the background because the two areas overlap: (15, 15) from the frame's corner
    // is in both and must count as the square in front.
    if (over(px, py, x + dx, y + dx, w / 2 + 2, h / 2 + 2)) return 1;
    if (over(px, py, x + dx + w / 2 - 2, y + h / 2 - 2, w / 2 + 2, h / 2 + 2)) return 2;
    return -1;
}

int ToolsColorSelector::process_event(const CoreString& event)
{
    if (!(event == GuiEvents::s_mouse_down)) return GuiWidget::process_event(event);
    // The mouse position is relative to this widget, while get_region works in the coordinates of
    // get_x and get_y, so the widget's origin is added.
    switch (get_region(get_x() + Gui::get_relative_mouse_x(this), get_y() + Gui::get_relative_mouse_y(this))) {
        case 0:
            swap_colors();
            break;
        case 1:
            edit_color(true);
            break;
        case 2:
            edit_color(false);
            break;
        default:
            break;
    }
    // A press is used up even when it hits none of the areas.
    return 1;
}

void ToolsColorSelector::swap_colors()
{
    GuiApp& app = get_application();
    // Both colours are copied before either is set; a reference to the foreground would show the
    // new value by the time the background is set.
    const RUzuzVec3<double> foreground = app.get_foreground_color();
    const RUzuzVec3<double> background = app.get_background_color();
    app.set_foreground_color(background);
    app.set_background_color(foreground);
    redraw();
}

void ToolsColorSelector::edit_color(const bool& foreground)
{
    GuiApp& app = get_application();
    GuiColorDialog& dialog = app.get_color_dialog();
    // The application has a single colour dialog, so one that is already open is closed before it
    // is set up for this colour.
    if (dialog.is_shown()) {
        raise_event("EVT_ID_COLOR_DIALOG_COLOR_CANCEL");
        dialog.hide();
    }
    // Remembered until the dialog is confirmed, because on_color_ok is not told which colour was
    // being edited.
    m_editing_foreground = foreground;
    const RUzuzVec3<double>& color = foreground ? app.get_foreground_color() : app.get_background_color();
    dialog.set_rgb_color(color.x, color.y, color.z);
    // These connections are meant for one showing of the dialog; on_dialog_hide takes both away
    // again.
    connect(dialog, "EVT_ID_COLOR_DIALOG_COLOR_OK", &ToolsColorSelector::on_color_ok, nullptr);
    connect(dialog, "EVT_ID_WIDGET_HIDE", &ToolsColorSelector::on_dialog_hide, nullptr);
    dialog.set_dialog_title(foreground ? "foreground color" : "background color");
    dialog.show(Gui::COLOR_DEPTH_RGB);
}

void ToolsColorSelector::on_color_ok(GuiColorDialog& dialog, const CoreString&, void*)
{
    GuiApp& app = get_application();
    if (m_editing_foreground)
        app.set_foreground_color(dialog.get_rgb_color());
    else
        app.set_background_color(dialog.get_rgb_color());
}

void ToolsColorSelector::on_dialog_hide(GuiColorDialog& dialog, const CoreString&, void*) { disconnect_all(dialog); }

void ToolsColorSelector::on_color_change(EventObject&, const CoreString&, void*) { redraw(); }

// ---- Palette -----------------------------------------------------------------------------------------

Tools::Tools(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h) : GuiWidget(parent, x, y, w, h)
{
    // The one-pixel inset leaves room for the frame that draw paints around the palette.
    m_inner = new GuiWidget(*this, x + 1, y + 1, w - 2, h - 2);  // the palette owns it
    m_inner->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    ++tool_list().palettes;

    OfObjectFactory& factory = get_application().get_factory();
    connect(factory, "EVT_ID_OF_REMOVE_ALL_OBJECTS", &Tools::on_remove_all_objects, nullptr);
    connect(factory, "EVT_ID_OF_REMOVE_OBJECT", &Tools::on_remove_object, nullptr);
    // Later palettes find the list built and share it.
    if (!tool_list().built) build_tool_list(factory);
    make_buttons();

    // A provisional place, centred near the bottom: at 100 by 300 it is 32 right of and 262 below
    // the palette's corner. resize replaces it, and needs m_selector to be set.
    m_selector = new ToolsColorSelector(*m_inner, x + (w - 36) / 2, y + h - 38, 36, 36);  // the inner widget owns it
    unsigned char r, g, b;
    get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_TEXT, r, g, b);
    m_selector->tint_swap_icon(r, g, b);
}

Tools::~Tools()
{
    // The count must match the constructor's increment, or the list would outlive the palettes or
    // vanish under a living one.
    if (--tool_list().palettes == 0) drop_tool_list();
}

// The reference is to the shared list itself, so its contents change when the list is dropped or
// rebuilt.
const std::vector<OfObject*>& Tools::get_tool_list() { return tool_list().tools; }

bool Tools::is_tool_list_built() { return tool_list().built; }

// Collects the tool classes by decreasing UI weight and keeps the project object of each class
// that users may create. A class whose default-named object does not exist gets no entry.
void Tools::build_tool_list(OfObjectFactory& factory)
{
    ToolList& list = tool_list();
    list.tools.clear();
    CoreArray<OfClass*> found = factory.get_classes().get_classes("Tool");
    std::vector<OfClass*> classes;
    for (OfClass* cls : found)
        if (cls) classes.push_back(cls);
    // The sort is stable, so classes of equal weight keep the order in which the factory gave
    // them.
    std::stable_sort(classes.begin(), classes.end(),
                     [](const OfClass* a, const OfClass* b) { return a->get_ui_weight() > b->get_ui_weight(); });
    for (const OfClass* cls : classes) {
        if (!cls->is_ui_creatable()) continue;
        if (OfObject* tool = factory.object_exists("project://" + cls->get_object_default_name()))
            list.tools.push_back(tool);
    }
    // Set even when no tool was found, so that an empty project counts as built.
    list.built = true;
}

void Tools::drop_tool_list()
{
    tool_list().tools.clear();
    tool_list().built = false;
}

// Makes one button for each listed tool, in list order, which lets resize match buttons to layout
// cells by index. The list must be built and m_buttons empty, as buttons are only appended.
void Tools::make_buttons()
{
    const int s = ToolsLayout::s_icon_size;
    const int x = get_x(), y = get_y();
    const std::vector<OfObject*>& tools = tool_list().tools;
    for (unsigned int i = 0; i < tools.size(); ++i) {
        OfObject& tool = *tools[i];
        // Provisional places, two to a row: index 3 goes to the second column of the second row.
        // resize sets the final ones.
        const int bx = x + (i % 2 == 0 ? 4 : s + 12);
        const int by = y + 4 + (s + 8) * int(i / 2);
        ToolsCheckButton* button =
            new ToolsCheckButton(*m_inner, bx, by, s + 4, s + 4, tool);  // the inner widget owns it
        button->set_style(GuiCheckButton::STYLE_FLAT);
        button->set_edge_selection(true);
        button->set_icon(tool.get_item_icon());
        const OfClass& cls = tool.get_class();
        button->set_tooltip(cls.get_ui_name() + "\n" + cls.get_class_doc(true));
        button->set_focus_receiver(false);
        button->enable_tab_navigation(false);
        connect(*button, "EVT_ID_CHECK_BUTTON_CLICK", &Tools::on_click, nullptr);
        m_buttons.add(button);
    }
}

void Tools::remove_buttons()
{
    for (ToolsCheckButton* button : m_buttons) button->destroy();
    // Forgotten at once, so that later loops over m_buttons do not reach buttons on their way out.
    m_buttons.remove_all();
}

// Takes over the viewport's current "tools" selection, which may have been made before the palette
// was shown.
void Tools::show()
{
    GuiWidget::show();
    if (GuiViewportWidget* viewport = find_gui_plugin_ancestor<GuiViewportWidget>(*this))
        update_selection(viewport->get_active_selection("tools"));
}

void Tools::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    if (GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc)) draw_gui_plugin_frame(*this, *wdc);
}

void Tools::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiWidget::resize(x, y, w, h);
    // Computed for exactly the buttons present, so each has a cell. A cell that does not fit comes
    // back as not shown, and its button is hidden.
    const ToolsLayout layout = ToolsLayout::compute(x, y, w, h, int(m_buttons.get_count()));
    for (unsigned int i = 0; i < m_buttons.get_count(); ++i) {
        const ToolsLayoutCell& cell = layout.buttons[i];
        m_buttons[i]->set_size(cell.x, cell.y, cell.w, cell.h);
        if (cell.shown)
            m_buttons[i]->show();
        else
            m_buttons[i]->hide();
    }
    const ToolsLayoutCell& cell = layout.selector;
    m_selector->set_size(cell.x, cell.y, cell.w, cell.h);
    m_selector->set_icon_size(ImageIcon::get_match_image_icon_size(36));
    const int frame = ImageIcon::get_image_icon_int_size(m_selector->get_icon_size());
    // Centres the picture in its cell: 32 pixels in a cell of 38 gives an offset of 3. draw and
    // get_region both use it, so the picture and its click areas move together.
    m_selector->set_offset((cell.w - frame) / 2);
    if (cell.shown)
        m_selector->show();
    else
        m_selector->hide();
}

void Tools::widget_update()
{
    // The list was dropped: this palette's buttons went with it.
    if (tool_list().built && !m_buttons.is_empty()) return;
    // After a reset, the first palette to get here rebuilds the list, and the others just make
    // their buttons from it.
    if (!tool_list().built) build_tool_list(get_application().get_factory());
    if (!m_buttons.is_empty() || tool_list().tools.empty()) return;
    make_buttons();
    // Moves the new buttons from their provisional places into the layout for the current size.
    resize(get_x(), get_y(), get_width(), get_height());
    // New buttons start without the earlier pushed state, so it is taken from the viewport again.
    if (GuiViewportWidget* viewport = find_gui_plugin_ancestor<GuiViewportWidget>(*this))
        update_selection(viewport->get_active_selection("tools"));
    redraw();
}

// Pushes the button of the first tool among the items and releases the others. A tool without a
// button, such as one not offered to users, releases them all.
void Tools::update_selection(const CoreVector<OfItem*>& items)
{
    // Skips the selection that on_click itself is making, and a dropped list, for which there are
    // no buttons to match.
    if (m_selecting || !tool_list().built) return;
    OfObject* tool = nullptr;
    for (OfItem* item : items) {
        OfObject* object = item ? item->to_object() : nullptr;
        if (object && object->get_class().is_kindof("Tool")) {
            tool = object;
            break;
        }
    }
    // A selection without a tool keeps the last tool's button pushed.
    if (!tool) return;
    for (ToolsCheckButton* button : m_buttons) button->set_value(button->get_tool() == tool);
}

void Tools::on_click(GuiCheckButton& clicked, const CoreString&, void*)
{
    // All are released before the clicked one is pushed, so clicking a button that was already
    // pushed leaves it pushed.
    for (ToolsCheckButton* button : m_buttons) button->set_value(false);
    clicked.set_value(true);
    ToolsCheckButton* button = dynamic_cast<ToolsCheckButton*>(&clicked);
    GuiViewportWidget* viewport = find_gui_plugin_ancestor<GuiViewportWidget>(*this);
    if (!button || !viewport) return;
    // Raised around the call because selecting in the viewport can come back to update_selection,
    // and the buttons are already right.
    m_selecting = true;
    viewport->select_item(button->get_tool(), "tools", true);
    m_selecting = false;
}

void Tools::on_remove_all_objects(OfObjectFactory&, const CoreString&, void*)
{
    // Each palette handles this event for itself; dropping a list that another has already dropped
    // changes nothing.
    drop_tool_list();
    remove_buttons();
    // Leaves the rebuilding to widget_update, after the reset has been dealt with.
    set_is_dirty(true);
}

void Tools::on_remove_object(OfObjectFactory& factory, const CoreString&, void*)
{
    OfObject* object = factory.get_last_event_object();
    const std::vector<OfObject*>& tools = tool_list().tools;
    // Only the pointer is compared here; the object being removed is not used.
    const bool listed = object && std::find(tools.begin(), tools.end(), object) != tools.end();
    // The first palette to handle the event empties the list, so the next one no longer finds the
    // object there. Checking its own buttons as well makes it drop the stale one.
    bool held = false;
    for (ToolsCheckButton* button : m_buttons) held = held || button->get_tool() == object;
    if (!listed && !held) return;
    drop_tool_list();
    remove_buttons();
    set_is_dirty(true);
}
