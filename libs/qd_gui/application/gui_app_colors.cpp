// The application's colour scheme: the last resort of every widget's
// scheme, the FLTK box drawing it colours, the tooltips' colours and the
// "color_scheme" preference's presets.
#include <FL/Fl.H>
#include <FL/Fl_Tooltip.H>
#include <FL/fl_draw.H>

#include "qd_application/app_preferences.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_color_scheme.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/core/private/gui_resource_tint.h"

namespace {

// The GROUP_NORMAL colours the box drawing uses; GUI thread only.
struct BoxColors {
    Fl_Color window = FL_BLACK, background = FL_BLACK, light = FL_BLACK, border = FL_BLACK;
};
BoxColors s_box;

Fl_Color to_fl(const RUzuzVec3<unsigned char>& c)
{
    // FLTK's own black index for black: a packed RGB 0 means "index 0".
    if (c.x == 0 && c.y == 0 && c.z == 0) return FL_BLACK;
    return fl_rgb_color(c.x, c.y, c.z);
}

// A box left at FLTK's default colour takes the scheme's; one given a
// colour of its own (a window with its own scheme) keeps it.
Fl_Color box_color(const Fl_Color& given, const Fl_Color& kept) { return given == FL_BACKGROUND_COLOR ? kept : given; }

void draw_flat_box(int x, int y, int w, int h, Fl_Color color)
{
    fl_color(box_color(color, s_box.window));
    fl_rectf(x, y, w, h);
    fl_color(s_box.border);
    fl_rect(x, y, w, h);
}

void draw_up_box(int x, int y, int w, int h, Fl_Color color)
{
    fl_color(box_color(color, s_box.background));
    fl_rectf(x + 1, y + 1, w - 2, h - 2);
    fl_color(s_box.light);
    fl_xyline(x, y, x + w - 1);
    fl_yxline(x, y, y + h - 1);
    fl_color(s_box.border);
    fl_xyline(x, y + h - 1, x + w - 1);
    fl_yxline(x + w - 1, y, y + h - 1);
}

// The preference lists the schemes as "Dark", "Light".
void declare_presets(AppPreferences& preferences)
{
    AppItemPreferences* item = preferences.get_item("user_interface", "color_scheme");
    if (!item || item->get_preset_count() > 0) return;
    for (int s = 0; s < GuiColorScheme::SCHEME_COUNT; ++s) {
        const CoreString name = GuiColorScheme::get_scheme_name(GuiColorScheme::Scheme(s));
        CoreString label = name.sub_string(7).get_lower_case().get_title();
        CoreString value;
        value += s;
        item->add_preset(label, value);
    }
}

const GuiColorScheme* preferred_scheme(const AppPreferences& preferences)
{
    return GuiColorScheme::get_scheme(
        GuiColorScheme::Scheme(preferences.get_long_value("user_interface", "color_scheme")));
}

// Applied on the GUI thread: the preference may change on any thread.
void apply_preferred_scheme(void* app)
{
    GuiApp& gui = *static_cast<GuiApp*>(app);
    if (const GuiColorScheme* scheme = preferred_scheme(gui.get_preferences())) gui.set_color_scheme(*scheme);
}

void on_preference_changed(EventObject& sender, const EventObject::EventInfo& info, void*)
{
    const AppItemPreferences* item = static_cast<const AppItemPreferences*>(info.get_data());
    if (!item || !(item->get_category() == "user_interface") || !(item->get_name() == "color_scheme")) return;
    GuiApp& app = static_cast<GuiApp&>(sender);
    app.add_timer(0, &apply_preferred_scheme, &app, true);
}

}  // namespace

GuiColorScheme& GuiApp::get_color_scheme()
{
    if (!m_color_scheme) {
        m_color_scheme = std::make_unique<GuiColorScheme>(*this);
        declare_presets(get_preferences());
        EventObject::connect(*this, AppPreferences::s_event_changed, &on_preference_changed, nullptr);
        const GuiColorScheme* initial = preferred_scheme(get_preferences());
        set_color_scheme(initial ? *initial : *GuiColorScheme::get_scheme(GuiColorScheme::SCHEME_DARK));
    }
    return *m_color_scheme;
}

void GuiApp::set_color_scheme(const GuiColorScheme& scheme)
{
    GuiColorScheme& own = get_color_scheme();
    own.set(scheme);
    const GuiColorScheme::Group normal = GuiColorScheme::GROUP_NORMAL;
    s_box.window = to_fl(own.get_color(normal, GuiColorScheme::ROLE_WINDOW));
    s_box.background = to_fl(own.get_color(normal, GuiColorScheme::ROLE_BACKGROUND));
    s_box.light = to_fl(own.get_color(normal, GuiColorScheme::ROLE_LIGHT));
    s_box.border = to_fl(own.get_color(normal, GuiColorScheme::ROLE_BORDER));
    Fl::set_boxtype(FL_FLAT_BOX, &draw_flat_box, 0, 0, 0, 0);
    Fl::set_boxtype(FL_UP_BOX, &draw_up_box, 1, 1, 2, 2);
    update_color_scheme(own);
}

void GuiApp::update_color_scheme(const GuiColorScheme& scheme)
{
    gui_tint_builtin_images(get_color_scheme());
    const GuiColorScheme::Group normal = GuiColorScheme::GROUP_NORMAL;
    Fl_Tooltip::size(11);
    Fl_Tooltip::color(to_fl(scheme.get_color(normal, GuiColorScheme::ROLE_BASE)));
    Fl_Tooltip::textcolor(to_fl(scheme.get_color(normal, GuiColorScheme::ROLE_FIELD_TEXT)));
    // A copy: a window's update may destroy windows.
    const CoreVector<GuiWindow*> windows = m_windows;
    for (unsigned i = 0; i < windows.get_count(); ++i) {
        if (!windows[i]->is_destroyed()) windows[i]->update_color_scheme(scheme);
    }
}
