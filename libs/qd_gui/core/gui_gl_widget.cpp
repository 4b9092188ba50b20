/*
 * Runs OpenGL widgets inside FLTK: a GuiGlRouter window receives FLTK's draws and events and
 * passes them to its GuiGlWidget. A draw registers the widget, flushes queued GL commands, builds
 * missing font lists and then calls the widget's draw(). The registry, the GL context object and
 * the font table are shared between widgets; when the last registered widget goes, the shared GL
 * data is released and an event tells the widgets to forget their fonts. Fonts pass from a
 * rasterized face to an alpha copy in memory, then to a texture and 256 display lists made during
 * a draw.
 */
#include "qd_gui/core/gui_gl_widget.h"

#include <GL/glew.h>

#include <FL/Fl.H>
#include <FL/Fl_Gl_Window.H>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "qd_base/core_log.h"
#include "qd_gl/gl_utils_gl_ctx.h"
#include "qd_application/app_object.h"
#include "qd_gui/core/gui_app_services.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_gl_widget_dc.h"
#include "qd_gui/core/gui_router.h"
#include "qd_gui/core/private/gui_dnd.h"
#include "qd_gui/core/private/gui_font_faces.h"
#include "qd_gui/core/private/gui_gl_placed_glyphs.h"
#include "qd_gui/core/private/gui_gl_version.h"
#include "qd_modules/module_gl_object.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

CORE_IMPLEMENT_CLASS(GuiGlWidget, GuiWidget)

// The GL window of a GL widget: covers the visible part of the widget and
// hands FLTK's draw and events to it.
class GuiGlRouter : public Fl_Gl_Window, public GuiRouter {
public:
    explicit GuiGlRouter(GuiGlWidget& widget)
        : Fl_Gl_Window(widget.get_x(), widget.get_y(), widget.get_width(), widget.get_height()), GuiRouter(widget),
          m_gl_widget(&widget)
    {
        // The window starts invisible and waits for show(). FLTK's group constructor makes a new
        // window the current group, so end() closes it before widgets built later become its
        // children.
        clear_visible();
        end();
        user_data(&widget);
    }
    ~GuiGlRouter() override
    {
        // A timeout still pending would call draw_again() with a deleted router.
        Fl::remove_timeout(&GuiGlRouter::draw_again, this);
        // The widget hid the window already, unless FLTK deletes it first.
        if (m_gl_widget) hide();
    }

    void draw() override;
    int handle(int event) override;
    void resize(int x, int y, int w, int h) override
    {
        // Fl_Window::resize() is called directly, past Fl_Gl_Window's own, so valid() has to be
        // cleared here when the size changes. A plain move keeps it and asks for no second frame.
        if (w != this->w() || h != this->h()) {
            valid(0);
            m_resized = true;
        }
        Fl_Window::resize(x, y, w, h);
    }
    void show() override;
    void hide() override;
    void flush() override;

    void draw_base() override {}
    int handle_base(const CoreString& event) override;
    int handle_base(const int& event) override { return Fl_Gl_Window::handle(event); }
    // The window takes the clip region's rectangle instead of clipping.
    void push_clip(const int& x, const int& y, const int& w, const int& h) override
    {
        if (x != this->x() || y != this->y() || w != this->w() || h != this->h()) resize(x, y, w, h);
    }
    void pop_clip() override {}

    // The widget goes: nothing of it is touched afterwards.
    void detach() { m_gl_widget = nullptr; }

    // True while the widget's draw() runs: it stops nested flushes and draws, and keeps
    // widget_redraw() from marking the window again in the middle.
    bool m_drawing = false;
    // True during Fl_Gl_Window::show(): flush() then passes nothing on to FLTK, and draw() only
    // asks for a later redraw.
    bool m_showing = false;

private:
    // The GL driver may have taken the drawable's size for the frame before
    // the window changed size: that frame goes out at the old size (shifted,
    // cut off or blank). The frame after it has the new size.
    static void draw_again(void* router)
    {
        auto& self = *static_cast<GuiGlRouter*>(router);
        if (self.m_gl_widget) self.m_gl_widget->redraw();
    }

    GuiGlWidget* m_gl_widget;
    bool m_resized = false;
};

namespace {

// The comma operator runs class_info() for its effect during static initialization and leaves true
// as the value.
const bool s_classes_made = (GuiGlWidget::class_info(), true);

// Widgets that have drawn, in the order they registered. The function-local static is built at the
// first call, so static initializers elsewhere may use it whatever their order.
CoreVector<GuiGlWidget*>& registry()
{
    static CoreVector<GuiGlWidget*> widgets;
    return widgets;
}

unsigned& list_count()
{
    static unsigned count = 0;
    return count;
}

// The table only points to the font data. Each entry sits in its own unique_ptr, so its address
// stays fixed while the vector grows.
struct FontTable {
    CoreHashTable<GuiFont::FontDesc*, FontGlData*> table;
    std::vector<std::unique_ptr<FontGlData>> storage;  // owns the table's values
};
FontTable& font_table()
{
    static FontTable table;
    return table;
}

bool glew_failure_logged = false;

// Gives glewInit() the plain signature that the g_gui_gl_glew_init pointer asks for.
unsigned plain_glew_init() { return glewInit(); }

void init_glew()
{
    const GLenum code = GLenum(g_gui_gl_glew_init());
    if (code == GLEW_OK) return;
    // Reported once: the next draws try again silently.
    if (glew_failure_logged) return;
    glew_failure_logged = true;
    CORE_LOG_ERROR("GLEW initialization failed: " << reinterpret_cast<const char*>(glewGetErrorString(code)) << "\n");
}

int version_number(const bool& major)
{
    // An error queued before would read as the answer.
    while (glGetError() != GL_NO_ERROR) {}
    // Stays -1, for unknown, if the query writes nothing.
    GLint value = -1;
    const GLenum which = major ? GL_MAJOR_VERSION : GL_MINOR_VERSION;
    // Enum 0 is no valid query, so the switch forces the GL_INVALID_ENUM branch below and with it
    // the reading of the version text, even on a context that knows the real enums.
    glGetIntegerv(g_gui_gl_force_invalid_version_enum ? GLenum(0) : which, &value);
    if (glGetError() == GL_INVALID_ENUM) {
        // Contexts before 3.0 answer only the text.
        int ma = 0, mi = 0;
        if (!gui_gl_parse_version(reinterpret_cast<const char*>(glGetString(GL_VERSION)), ma, mi)) return -1;
        return major ? ma : mi;
    }
    return value;
}

}  // namespace

bool g_gui_gl_force_invalid_version_enum = false;
unsigned (*g_gui_gl_glew_init)() = &plain_glew_init;

bool gui_gl_parse_version(const char* text, int& major, int& minor)
{
    if (!text || *text < '0' || *text > '9') return false;
    char* end = nullptr;
    const long ma = std::strtol(text, &end, 10);
    if (*end != '.' || end[1] < '0' || end[1] > '9') return false;
    const long mi = std::strtol(end + 1, &end, 10);
    major = int(ma);
    minor = int(mi);
    return true;
}

// 4 and 6 give 4.6. A minor number outside 0 to 9 is dropped, since adding a tenth of 12 would
// turn 3.12 into 4.2. Zero stands for an unknown version.
float gui_gl_version_float(const int& major, const int& minor)
{
    if (major <= 0) return 0.0f;
    if (minor >= 0 && minor <= 9) return float(major) + 0.1f * float(minor);
    return float(major);
}

// Unlike the float form, a minor number outside 0 to 9 gives an empty text and not the bare major
// number.
CoreString gui_gl_version_text(const int& major, const int& minor)
{
    CoreString text;
    if (major <= 0 || minor < 0 || minor > 9) return text;
    text += major;
    text += ".";
    text += minor;
    return text;
}

// ---- The router ------------------------------------------------------------------------------------------

void GuiGlRouter::show()
{
    if (!m_gl_widget) return;
    // A window not made yet shows its GL window when it shows (FLTK's
    // FL_SHOW reaches visible subwindows).
    Fl_Window* top = window();
    if (top && !top->shown()) {
        set_visible();
        return;
    }
    m_showing = true;
    push_widget_clip();
    Fl_Gl_Window::show();
    pop_widget_clip();
    m_showing = false;
}

void GuiGlRouter::flush()
{
    if (m_drawing || !m_gl_widget) return;
    if (!m_gl_widget->is_enabled()) {
        m_gl_widget->redraw();
        return;
    }
    push_widget_clip();
    if (!m_showing) Fl_Gl_Window::flush();
    pop_widget_clip();
}

void GuiGlRouter::draw()
{
    if (!m_gl_widget) return;
    GuiGlWidget& widget = *m_gl_widget;
    // With no widget registered, an invalid context is a new one, and GLEW has to load the GL
    // functions before anything below calls them. The test must come before the registration,
    // which makes the count non-zero.
    if (!context_valid() && GuiGlWidget::get_gl_widget_count() == 0) init_glew();
    if (!widget.is_enabled()) return;  // the window keeps its last picture
    if (m_showing) {
        widget.redraw();
        return;
    }
    // A context made for this draw counts already: a widget that drew once
    // holds glyph textures to be forgotten when it goes.
    if (!GuiGlWidget::is_widget_registered(widget)) GuiGlWidget::register_gl_widget(widget);
    if (m_drawing) return;
    gui_draw_lock();
    m_drawing = true;
    // Both steps need the current context that FLTK provides for draw(). Fonts come before the
    // widget's own drawing, so that faces added since the last frame have their lists in this one.
    GuiGlWidget::get_gl_context().flush_gl_commands();
    GuiGlWidget::generate_gl_fonts();
    widget.draw(widget.get_dc());
    m_drawing = false;
    gui_draw_unlock();
    // Asked after this flush: the damage FLTK clears after it would take a
    // redraw asked now.
    if (m_resized) {
        // Lowered before the timeout is set, so one resize brings one extra frame: the repeated
        // draw finds the flag down and asks for no other.
        m_resized = false;
        Fl::add_timeout(0.0, &GuiGlRouter::draw_again, this);
    }
}

void GuiGlRouter::hide()
{
    // A further call finds the window invisible and ends here, so the widget's hide(), destroy()
    // and destructor can each call this in turn.
    if (!visible()) return;
    if (m_gl_widget) {
        GuiGlWidget& widget = *m_gl_widget;
        // Asked before unregistering, because a widget that never drew would also see a count of
        // zero afterwards and must not release the shared data again. The release comes before
        // Fl_Gl_Window::hide(), which destroys the context that the data belongs to.
        const bool was_registered = GuiGlWidget::is_widget_registered(widget);
        GuiGlWidget::unregister_gl_widget(widget);
        if (was_registered && GuiGlWidget::get_gl_widget_count() == 0) widget.release_shared_gl_data();
    }
    invalidate();
    Fl_Gl_Window::hide();
    // Deleting the context made FLTK drop its GL text lists, resetting its
    // current font to face 0 at size 0, which it opened.
    gui_font_note_opened_face(0, 0);
}

// Passes an FLTK event to the widget under its event name. A missing or disabled widget and an
// unknown event fall back to FLTK's own handling, while drag and drop leaves early by its own
// route.
int GuiGlRouter::handle(int event)
{
    GuiWidget::apply_deferred_clipping();
    if (!m_gl_widget) return Fl_Gl_Window::handle(event);
    GuiGlWidget& widget = *m_gl_widget;
    if (!widget.is_enabled()) return Fl_Gl_Window::handle(event);
    const CoreString& name = to_event_string(event);
    notify_application(name);

    if (event >= FL_DND_ENTER && event <= FL_DND_RELEASE) return gui_route_dnd_event(widget, event, name);

    if (name == GuiEvents::s_unknown) return Fl_Gl_Window::handle(event);
    if (event == FL_KEYDOWN || event == FL_KEYUP || event == FL_SHORTCUT) {
        // Keys count only for a widget that has the focus, lies under the mouse or is a key
        // receiver. The 0 tells FLTK that the event was not used, so it can be offered elsewhere.
        if (!widget.has_focus() && !Gui::is_mouse_over_widget(&widget) && !widget.is_key_receiver()) return 0;
    }
    // The widget may be deleted while it processes the event; the handle tells whether it still
    // exists before raise_event() touches it. Only a used event, with the result 1, is raised.
    GuiWidgetHandle handle(widget);
    const int r = widget.process_event(name);
    if (r == 1 && handle.get()) widget.raise_event(name);
    return r;
}

int GuiGlRouter::handle_base(const CoreString& event)
{
    const int n = to_fltk_event(event);
    if (n == 255) return 0;
    if (n != FL_PASTE) return Fl_Gl_Window::handle(n);
    // Every paste is deferred; the job holds a handle, so a widget gone
    // meanwhile gets nothing.
    defer_paste(CoreString(Fl::event_text() ? Fl::event_text() : ""));
    // Reported as used at once, although the text is delivered later.
    return 1;
}

// ---- Construction and life ---------------------------------------------------------------------------------

GuiGlWidget::GuiGlWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
    : GuiWidget(&GuiGlWidget::create_router, parent, x, y, w, h)
{
    create_router(this);
    EventObject::connect(gui_app_services(get_application()).get_app_object(), GuiEvents::s_gl_context_destroyed, &GuiGlWidget::_on_gl_context_destroyed,
                         this);
}

GuiGlWidget::~GuiGlWidget()
{
    if (m_gl_router) {
        m_gl_router->hide();
        // The router's hide() does nothing for an invisible window, so a widget still registered
        // is taken out here, and the shared data goes with the last one. detach() has to follow,
        // since hide() works through the router's pointer to the widget.
        if (is_widget_registered(*this)) {
            unregister_gl_widget(*this);
            if (get_gl_widget_count() == 0) release_shared_gl_data();
        }
        m_gl_router->detach();
    }
    // A plain-function connection has no receiver for remove_all_connection
    // to find: without this the application calls into the deleted widget
    // when the last GL context goes.
    EventObject::disconnect(gui_app_services(get_application()).get_app_object(), GuiEvents::s_gl_context_destroyed,
                            &GuiGlWidget::_on_gl_context_destroyed, this);
    remove_all_connection();
}

void GuiGlWidget::create_router(void* p)
{
    GuiGlWidget& widget = *static_cast<GuiGlWidget*>(p);
    // The current FLTK group is cleared while the window is built, or the constructor would add
    // the window to whichever group happens to be open. The old group is put back before
    // create_delayed_parenting() gets the intended parent.
    Fl_Group* saved = Fl_Group::current();
    Fl_Group::current(nullptr);
    widget.m_gl_router = new GuiGlRouter(widget);  // owned by the group from here
    widget.set_router_widget(widget.m_gl_router);
    Fl_Group* group = widget.get_group();
    Fl_Group::current(saved);
    widget.create_delayed_parenting(group);
}

void GuiGlWidget::destroy()
{
    if (m_gl_router) m_gl_router->hide();
    GuiWidget::destroy();
}

Fl_Widget* GuiGlWidget::get_widget() const { return m_gl_router; }

void GuiGlWidget::show()
{
    if (!is_shown()) GuiWidget::show();
}

void GuiGlWidget::hide()
{
    // The GL window is hidden even when the widget itself already counts as hidden, so the
    // registration and the context do not outlive the call.
    if (m_gl_router) m_gl_router->hide();
    if (is_shown()) GuiWidget::hide();
}

void GuiGlWidget::resize(const int& x, const int& y, const int& w, const int& h) { GuiWidget::resize(x, y, w, h); }

void GuiGlWidget::draw(GuiDc&) {}

void GuiGlWidget::widget_redraw()
{
    if (is_shown() && m_gl_router && !m_gl_router->m_drawing) m_gl_router->redraw();
}

GuiDc& GuiGlWidget::get_dc() { return get_gl_dc(); }

GuiGlWidgetDc& GuiGlWidget::get_gl_dc()
{
    if (!m_gl_dc) m_gl_dc.reset(new GuiGlWidgetDc(*this));
    return *m_gl_dc;
}

void GuiGlWidget::on_gl_context_destroyed()
{
    clear_active_font();
    redraw();
}

// Reached through the event that release_shared_gl_data() raises last; p is the widget that was
// passed to connect().
void GuiGlWidget::_on_gl_context_destroyed(EventObject&, const CoreString&, void* p)
{
    GuiGlWidget& widget = *static_cast<GuiGlWidget*>(p);
    widget.clear_active_font();
    widget.redraw();
    widget.on_gl_context_destroyed();
}

// Forgets the pointers only: the font table goes on owning the data, and the next
// check_active_font() finds it again.
void GuiGlWidget::clear_active_font()
{
    m_active_face = nullptr;
    m_active_data = nullptr;
}

// Makes everything tied to the vanishing context let go of it: font names, the GL data of object
// modules, including those of embedded objects, and queued commands. The queue is cleared after
// the modules, so what they may have queued is dropped too. The event comes last, when the
// listeners find all this done.
void GuiGlWidget::release_shared_gl_data()
{
    clear_fonts();
    GlUtilsGlCtx& ctx = get_gl_context();
    OfObjectFactory& factory = gui_app_services(get_application()).get_app_object().get_factory();
    CoreArray<OfObject*> objects;
    factory.get_all_objects(objects, CoreBitFieldHelper());
    auto release = [&ctx](const OfObject* object) {
        // Only modules already made can hold GL data.
        if (auto* module = dynamic_cast<ModuleGlObject*>(object->get_module_base())) module->destroy_gl_data(ctx);
    };
    for (unsigned i = 0; i < objects.get_count(); ++i) {
        release(objects[i]);
        const CoreVector<OfObject*>& embedded = objects[i]->get_embedded_objects();
        for (unsigned j = 0; j < embedded.get_count(); ++j) release(embedded[j]);
    }
    ctx.clear_pending_commands();
    gui_app_services(get_application()).get_app_object().raise_event(GuiEvents::s_gl_context_destroyed);
}

// ---- Drawing set-up ---------------------------------------------------------------------------------------

void GuiGlWidget::make_current()
{
    if (m_gl_router) m_gl_router->make_current();
}

// True when the caller may issue GL commands. During draw() the context is current already; at
// other times the window must be shown and own a context, which is then made current.
bool GuiGlWidget::make_drawing_current()
{
    if (!m_gl_router) return false;
    if (m_gl_router->m_drawing) return true;
    if (!is_shown() || !m_gl_router->shown() || !m_gl_router->context()) return false;
    m_gl_router->make_current();
    return true;
}

void GuiGlWidget::swap_buffers()
{
    if (m_gl_router) m_gl_router->swap_buffers();
}

void GuiGlWidget::reset_context()
{
    if (m_gl_router) m_gl_router->context(nullptr, false);
}

void GuiGlWidget::enable_stencil()
{
    if (m_gl_router) m_gl_router->mode(m_gl_router->mode() | FL_STENCIL);
}

bool GuiGlWidget::is_valid() const { return m_gl_router && m_gl_router->valid(); }

bool GuiGlWidget::is_context_valid() const { return m_gl_router && m_gl_router->context_valid(); }

const bool& GuiGlWidget::is_drawing() const
{
    // The function returns a reference, so the answer for a missing window needs a static to refer
    // to.
    static const bool never = false;
    return m_gl_router ? m_gl_router->m_drawing : never;
}

namespace {

// What the GL window covers: the effective clip region, which holds the
// parents' clipping also when the widget clips nothing of its own.
void view_region(const GuiGlWidget& widget, int& x, int& y, int& w, int& h) { widget.get_clip_region(x, y, w, h); }

}  // namespace

// Distance from the GL window's left edge to the widget's. With the widget at 100 and its visible
// region starting at 130 the result is -30: the view begins 30 pixels to the left of the window.
int GuiGlWidget::get_view_x() const
{
    int x, y, w, h;
    view_region(*this, x, y, w, h);
    return get_x() - x;
}

// Measured between the bottom edges, because GL counts y upwards from the bottom. A widget at y 50
// with height 200, whose region ends at 200, gives 200 - 250 = -50: its lowest 50 pixels lie below
// the window.
int GuiGlWidget::get_view_y() const
{
    int x, y, w, h;
    view_region(*this, x, y, w, h);
    return (y + h) - (get_y() + get_height());
}

void GuiGlWidget::set_gl_widget_viewport()
{
    if (!make_drawing_current()) return;
    // The viewport spans the whole widget inside its border and not just the visible part, so a
    // clipped view keeps its scale and shows the matching cut. A border of 2 turns 300 by 200 into
    // 296 by 196.
    const int b = int(m_border_size);
    glViewport(get_view_x() + b, get_view_y() + b, get_width() - 2 * b, get_height() - 2 * b);
}

// ---- Overlay and settings --------------------------------------------------------------------------------------

void GuiGlWidget::show_overlay(const bool& shown)
{
    if (shown == m_hud_settings.is_overlay_shown()) return;
    m_hud_settings.set_overlay_shown(shown);
    redraw();
}

namespace {

// Saving and loading both name an item through this function. Changing it, or a label, leaves
// items saved earlier unfound, and those keep their current values on loading.
CoreString option_entry_name(const CoreString& label)
{
    CoreString name = label;
    name.make_identifier();
    name.lower_case();
    return name;
}

// Writes value only if the entry exists and its first value is a bool, so an absent or malformed
// setting changes nothing.
bool read_bool(const ParserGroup& group, const CoreString& name, bool& value)
{
    const ParserEntry* entry = group.get_entry(name);
    if (!entry || entry->get_value_count() == 0 || !entry->is_value_bool(0)) return false;
    value = entry->get_bool(0);
    return true;
}

}  // namespace

void GuiGlWidget::load_settings(const ParserGroup& group)
{
    bool overlay = false;
    if (read_bool(group, "show_overlay", overlay)) show_overlay(overlay);
    // Preference-backed items are left alone, or the widget's saved settings would override the
    // preferences. The overlay flag above is read in both cases.
    if (m_hud_settings.is_preference_backed()) return;
    const ParserEntry* entry = group.get_entry("head_up_display");
    if (!entry || entry->get_value_count() == 0 || !entry->is_value_group(0)) return;
    // The const is cast away just to call get_group(); the group is only read.
    const ParserGroup* hud = const_cast<ParserEntry*>(entry)->get_group(0);
    if (!hud) return;
    for (unsigned i = 0; i < m_hud_settings.get_count(); ++i) {
        bool value = false;
        if (read_bool(*hud, option_entry_name(m_hud_settings.get_label(i)), value))
            m_hud_settings.set_value(int(i), value);
    }
}

void GuiGlWidget::save_settings(ParserGroup& group)
{
    if (ParserEntry* entry = group.add_entry("show_overlay")) entry->add_bool(m_hud_settings.is_overlay_shown());
    // Same split as in load_settings(): items kept in the preferences are not written a second
    // time here.
    if (m_hud_settings.is_preference_backed()) return;
    ParserGroup* hud = group.add_group("head_up_display");
    if (!hud) return;
    for (unsigned i = 0; i < m_hud_settings.get_count(); ++i) {
        if (ParserEntry* entry = hud->add_entry(option_entry_name(m_hud_settings.get_label(i))))
            entry->add_bool(m_hud_settings.get_value(i));
    }
}

// Takes all items again from the preferences. While save_pref() is writing, load_pref() returns at
// once and only the redraw remains.
void GuiGlWidget::on_hud_pref_change(EventObject&, const CoreString&, void* p)
{
    GuiGlWidget& widget = *static_cast<GuiGlWidget*>(p);
    widget.m_hud_settings.load_pref(gui_app_services(widget.get_application()).get_app_object().get_preferences());
    widget.redraw();
}

// ---- OpenGL version ----------------------------------------------------------------------------------------

int GuiGlWidget::get_opengl_major_version_number() { return version_number(true); }

int GuiGlWidget::get_opengl_minor_version_number() { return version_number(false); }

float GuiGlWidget::get_opengl_version_as_float()
{
    const int major = get_opengl_major_version_number();
    // With an unknown major number the minor one is not asked for, and the result is 0.
    return gui_gl_version_float(major, major > 0 ? get_opengl_minor_version_number() : 0);
}

CoreString GuiGlWidget::get_opengl_version_as_string()
{
    const int major = get_opengl_major_version_number();
    return gui_gl_version_text(major, major > 0 ? get_opengl_minor_version_number() : 0);
}

bool GuiGlWidget::is_current_opengl_version_supported()
{
    // An unknown version arrives as 0, which is below any positive minimum; the test for a
    // positive version then only picks the message.
    const float version = get_opengl_version_as_float();
    if (version >= get_opengl_minimum_required_version_as_float()) return true;
    if (version > 0.0f) CORE_LOG_ERROR("Current OpenGL version " << version << " is unsupported.\n");
    else CORE_LOG_ERROR("Current OpenGL version is unsupported: failed to get version number.\n");
    CORE_LOG_ERROR("OpenGL minimum required version: " << get_opengl_minimum_required_version_as_float() << ".\n");
    return false;
}

// ---- Shared statics and the registry -----------------------------------------------------------------------------

const CoreVector<GuiGlWidget*>& GuiGlWidget::get_gl_widgets() { return registry(); }

GlUtilsGlCtx& GuiGlWidget::get_gl_context()
{
    static GlUtilsGlCtx ctx;
    return ctx;
}

CoreHashTable<GuiFont::FontDesc*, FontGlData*>& GuiGlWidget::get_gl_font_table() { return font_table().table; }

const unsigned& GuiGlWidget::get_gl_list_count() { return list_count(); }

void GuiGlWidget::inc_gl_list_count(const unsigned& count) { list_count() += count; }

void GuiGlWidget::dec_gl_list_count(const unsigned& count) { list_count() -= count; }

void GuiGlWidget::register_gl_widget(GuiGlWidget& widget) { registry().add(&widget); }

// Shifts the later entries down by one and drops the last slot, so the others keep their order.
// The active font is cleared even for a widget that was not registered.
void GuiGlWidget::unregister_gl_widget(GuiGlWidget& widget)
{
    CoreVector<GuiGlWidget*>& widgets = registry();
    for (unsigned i = 0; i < widgets.get_count(); ++i) {
        if (widgets[i] != &widget) continue;
        for (unsigned j = i + 1; j < widgets.get_count(); ++j) widgets[j - 1] = widgets[j];
        widgets.remove(widgets.get_count() - 1);
        break;
    }
    widget.clear_active_font();
}

bool GuiGlWidget::is_widget_registered(GuiGlWidget& widget)
{
    const CoreVector<GuiGlWidget*>& widgets = registry();
    for (unsigned i = 0; i < widgets.get_count(); ++i)
        if (widgets[i] == &widget) return true;
    return false;
}

unsigned GuiGlWidget::get_gl_widget_count() { return registry().get_count(); }

// ---- GL text ----------------------------------------------------------------------------------------------------

void GuiGlWidget::set_active_font(GuiFont& font)
{
    GuiFont::FontDesc* face = GuiFont::get_rasterized_font_data(font);
    if (!face) face = GuiFont::rasterize_font_buffer(font);
    if (!face) return;
    FontTable& fonts = font_table();
    if (FontGlData** found = fonts.table.find(face)) {
        m_active_face = face;
        m_active_data = *found;
        return;
    }
    if (!face->pixels || face->extent <= 0) return;
    auto data = std::make_unique<FontGlData>();
    const size_t count = size_t(face->extent) * size_t(face->extent);
    data->alpha.reset(new (std::nothrow) unsigned char[count]);
    if (!data->alpha) return;
    data->advances = face->advances;
    data->extent = face->extent;
    // Three colour bytes per pixel become one, their mean: 255, 128 and 0 give 383 / 3 = 127.
    const unsigned char* rgb = face->pixels;
    for (size_t i = 0; i < count; ++i)
        data->alpha[i] = static_cast<unsigned char>((unsigned(rgb[3 * i]) + rgb[3 * i + 1] + rgb[3 * i + 2]) / 3);
    // Taken before the move below, which leaves data empty.
    FontGlData* raw = data.get();
    fonts.storage.push_back(std::move(data));
    fonts.table.add(face, raw);
    m_active_face = face;
    m_active_data = raw;
}

// Brings the active face in line with the widget's font by name, weight, style and size, and tells
// whether text can be measured. The 256 advances demanded at the end let callers index the array
// with any result of glyph_index() unchecked.
bool GuiGlWidget::check_active_font()
{
    GuiFont& font = get_font();
    auto matches = [&font](const GuiFont::FontDesc* face) {
        return face && face->name == font.get_font_name() && face->weight == font.get_weight() &&
               face->style == font.get_style() && face->size == font.get_size();
    };
    if (!matches(m_active_face)) {
        set_active_font(font);
        // No atlas for this face: no text rather than another face's.
        if (!matches(m_active_face)) clear_active_font();
    }
    return m_active_data != nullptr && m_active_data->advances.get_count() >= 256;
}

namespace {

// The code point of the UTF-8 character at text[i] and its byte length; a
// byte that starts no valid sequence stands for itself (Latin-1).
unsigned decode(const unsigned char* text, const unsigned& length, const unsigned& i, unsigned& size)
{
    const unsigned char c = text[i];
    // The leading bits give the length. C3 is binary 110 00011, so C3 A9 takes two bytes and
    // decodes to 3 * 64 + 41 = 233. A stray continuation byte or one from F8 up gives 0 and stands
    // for itself, as does a sequence cut short by the end of the text.
    unsigned n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > length) {
        size = 1;
        return c;
    }
    unsigned cp = n == 1 ? c : n == 2 ? (c & 0x1f) : n == 3 ? (c & 0x0f) : (c & 0x07);
    for (unsigned k = 1; k < n; ++k) {
        const unsigned char t = text[i + k];
        // A bad continuation gives up the first byte alone, so decoding resumes at the very next
        // byte and skips nothing.
        if ((t & 0xc0) != 0x80) {
            size = 1;
            return c;
        }
        cp = (cp << 6) | (t & 0x3f);
    }
    size = n;
    return cp;
}

// The list index of a code point: its byte code + 128 below 256, else '?'.
int glyph_index(const unsigned& cp) { return cp < 256 ? int(static_cast<signed char>(cp)) + 128 : '?' + 128; }

}  // namespace

// Writes one list index per character and returns how many were written, which is fewer than the
// bytes if the text has multi-byte characters. 'A' (65) gives 193; code point 233 becomes -23 as a
// signed char and gives 105; from 256 up the result is 191, the index of '?'. Writing stops at
// max, even in mid-text.
unsigned GuiGlWidget::get_glyph_indices(const char* text, const unsigned& length, int* out, const unsigned& max)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    unsigned count = 0;
    for (unsigned i = 0; i < length && count < max;) {
        unsigned size = 1;
        out[count++] = glyph_index(decode(bytes, length, i, size));
        i += size;
    }
    return count;
}

// n counts bytes, not characters; each decoded character adds its advance. Zero also comes back
// when no usable font is active, so it does not prove the text empty.
int GuiGlWidget::get_text_width(const char* text, const int& n)
{
    if (!text || n <= 0 || !check_active_font()) return 0;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    const int* advances = m_active_data->advances.get_data();
    int width = 0;
    for (unsigned i = 0; i < unsigned(n);) {
        unsigned size = 1;
        width += advances[glyph_index(decode(bytes, unsigned(n), i, size))];
        i += size;
    }
    return width;
}

int GuiGlWidget::get_text_width(const CoreString& text)
{
    return get_text_width(text.get_data(), int(text.get_length()));
}

int GuiGlWidget::get_text_height() const { return get_font().get_size(); }

// A text that fits comes back unchanged, and a limit too small for the dots gives an empty one.
// Cuts fall only on the character starts gathered below, so no multi-byte character is split. A
// mode other than left or right returns the text whole.
CoreString GuiGlWidget::get_ellipsed_text(const CoreString& text, const int& max_width, const TextEllipsis& ellipsis)
{
    if (get_text_width(text) <= max_width) return text;
    const int ew = get_text_width("...", 3);
    if (max_width < ew) return CoreString();
    if (!check_active_font()) return text;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.get_data());
    const unsigned length = text.get_length();
    const int* advances = m_active_data->advances.get_data();
    // The characters' starts and widths.
    std::vector<unsigned> starts;
    std::vector<int> widths;
    for (unsigned i = 0; i < length;) {
        unsigned size = 1;
        const int index = glyph_index(decode(bytes, length, i, size));
        starts.push_back(i);
        widths.push_back(advances[index]);
        i += size;
    }
    const size_t count = starts.size();
    if (ellipsis == TEXT_ELLIPSIS_RIGHT) {
        // With dots 9 wide, characters 10 wide and a limit of 30, the running widths are 19, 29
        // and 39: the third character goes over, so the first two and the dots remain, 29 wide.
        int sum = 0;
        for (size_t i = 0; i < count; ++i) {
            sum += widths[i];
            if (ew + sum > max_width) return CoreString(text.get_data(), int(starts[i])) + "...";
        }
    } else if (ellipsis == TEXT_ELLIPSIS_LEFT && count >= 2) {
        // The same sum taken from the end: the character that goes over is dropped and the tail
        // after it is kept. If even the last one does not fit, after equals the length and only
        // the dots remain.
        int sum = 0;
        for (size_t j = count - 1; j >= 1; --j) {
            sum += widths[j];
            if (ew + sum > max_width) {
                const unsigned after = j + 1 < count ? starts[j + 1] : length;
                return CoreString("...") + CoreString(text.get_data() + after, int(length - after));
            }
        }
    }
    return text;
}

void GuiGlWidget::draw_text(const int& x, const int& y, const int& r, const int& g, const int& b,
                            const GuiWidget::Justify& justify_h, const GuiWidget::Justify& justify_v,
                            const CoreString* text)
{
    if (!text) return;
    const int tw = get_text_width(*text);
    const int fh = get_font().get_height();
    // For x 100 and a width of 40, right gives 60, centre 80 and left 100. The same names serve
    // vertically: for y 100 and a height of 16, JUSTIFY_LEFT gives 115, centre 107 and the rest
    // 99.
    const int tx = justify_h == JUSTIFY_RIGHT ? x - tw : justify_h == JUSTIFY_CENTER ? x - tw / 2 : x;
    const int ty = justify_v == JUSTIFY_LEFT ? y + fh - 1 : justify_v == JUSTIFY_CENTER ? y - 1 + fh / 2 : y - 1;
    get_gl_dc().draw_text(*text, tx, ty, static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                          static_cast<unsigned char>(b));
}

void GuiGlWidget::draw_framed_text(const int& x, const int& y, const int& r, const int& g, const int& b,
                                   const int& fr, const int& fg, const int& fb, const GuiWidget::Justify& justify_h,
                                   const GuiWidget::Justify& justify_v, const CoreString* text)
{
    if (!text) return;
    const int tw = get_text_width(*text);
    const int fh = get_font().get_height();
    // Same placement as in draw_text(); the two must stay alike, or framed text would shift
    // against plain text.
    const int tx = justify_h == JUSTIFY_RIGHT ? x - tw : justify_h == JUSTIFY_CENTER ? x - tw / 2 : x;
    const int ty = justify_v == JUSTIFY_LEFT ? y + fh - 1 : justify_v == JUSTIFY_CENTER ? y - 1 + fh / 2 : y - 1;
    get_gl_dc().draw_text_with_rect(*text, tx, ty, static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                                    static_cast<unsigned char>(b), static_cast<unsigned char>(fr),
                                    static_cast<unsigned char>(fg), static_cast<unsigned char>(fb), 0);
}

namespace {

void upload_alpha(FontGlData& data)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    data.texture = texture;
    if (!texture) return;
    glBindTexture(GL_TEXTURE_2D, texture);
    // The rows are single bytes without padding; GL's default alignment of 4 would skew an atlas
    // whose extent is not a multiple of four.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, data.extent, data.extent, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                 data.alpha.get());
    // No mipmaps are made, and the default minifying filter would leave the texture incomplete
    // without them. GL_NEAREST also keeps neighbouring pixels from blending.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

// Set when a font was needed while a display list was open and its GL work had to be put off.
bool s_fonts_left = false;

// GL_LIST_INDEX is the name of the list being compiled, or zero when none is open.
bool compiling_list()
{
    GLint list = 0;
    glGetIntegerv(GL_LIST_INDEX, &list);
    return list != 0;
}

}  // namespace

// Reading lowers the mark, so only the first caller after a font was put off learns of it.
bool GuiGlWidget::take_fonts_left()
{
    const bool left = s_fonts_left;
    s_fonts_left = false;
    return left;
}

void GuiGlWidget::generate_gl_font(const GuiFont::FontDesc& face, FontGlData& data)
{
    // A positive base marks a font whose lists exist already.
    if (data.list_base > 0) return;
    // GL allows no glNewList() inside an open list, and the texture upload would be recorded there
    // instead of run. The font stays without lists until a later generate_gl_fonts().
    if (compiling_list()) {
        s_fonts_left = true;
        return;
    }
    upload_alpha(data);
    // The 256 names are consecutive: list base + i draws glyph index i, so a text can be drawn by
    // offsetting the results of get_glyph_indices() by the base.
    const GLuint base = glGenLists(256);
    if (base == 0) return;
    data.list_base = int(base);
    // These states are set outside the lists and not recorded in them, so whoever calls the lists
    // must enable texturing and bind the font's texture first.
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBindTexture(GL_TEXTURE_2D, data.texture);
    for (int i = 0; i < 256; ++i) {
        // The same quad as a text's glyphs placed in one batch.
        const GuiGlPlacedGlyphs::Quad q = GuiGlPlacedGlyphs::glyph_quad(face, data, i);
        const double adv = q.advance, H = q.height;
        glNewList(base + GLuint(i), GL_COMPILE);
        glBegin(GL_QUADS);
        glTexCoord2d(q.left, q.bottom);
        glVertex2d(0, 0);
        glTexCoord2d(q.right, q.bottom);
        glVertex2d(adv, 0);
        glTexCoord2d(q.right, q.top);
        glVertex2d(adv, H);
        glTexCoord2d(q.left, q.top);
        glVertex2d(0, H);
        glEnd();
        // Recorded in the list, it moves the origin on by the advance: after glyphs 7 and 9 wide
        // the next quad starts at 16. A caller who needs the old matrix must save it before.
        glTranslated(adv, 0, 0);
        glEndList();
    }
    glDisable(GL_TEXTURE_2D);
}

// Each router draw that reaches the widget runs this first, so a face added by set_active_font()
// gets its lists at the next draw.
void GuiGlWidget::generate_gl_fonts()
{
    for (auto& entry : font_table().table) {
        FontGlData* data = entry.get_value();
        if (data->list_base <= 0) generate_gl_font(*entry.get_key(), *data);
    }
}

// Forgets the GL names and deletes nothing, as the context takes its objects with it. The alpha
// copies stay in memory, so the fonts can be rebuilt without rasterizing the faces again.
void GuiGlWidget::clear_fonts()
{
    for (auto& entry : font_table().table) {
        entry.get_value()->texture = 0;
        entry.get_value()->list_base = 0;
    }
}

void GuiGlWidget::use_active_font()
{
    if (!m_active_data) return;
    // Lists are made at the start of a router draw, so a font still without them has to wait for
    // another one.
    if (m_active_data->list_base <= 0) {
        redraw();
        return;
    }
    // An upload here would be recorded in the open list; the mark left for take_fonts_left() tells
    // that this font was passed over.
    if (compiling_list()) {
        s_fonts_left = true;
        return;
    }
    upload_alpha(*m_active_data);
}
