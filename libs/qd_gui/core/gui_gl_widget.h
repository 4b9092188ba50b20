#pragma once
// The widget whose content is drawn with OpenGL. Its router is an FLTK GL
// window covering the visible part of the widget (resized to the widget's
// effective clip region whenever it shows or draws); the viewport still maps
// the whole widget (set_gl_widget_viewport).
//
// Shared by every GL widget of the process (FLTK's GL contexts share lists
// and textures): the registry of widgets that drew with a valid context, one
// queue of display lists to delete (GlUtilsGlCtx), and the glyph table of
// the GL text. When the registry empties (its last widget hides or goes),
// the glyph textures are forgotten (rebuilt at the next draw), every
// object's module drops its GL data, and "EVT_ID_GL_CONTEXT_DESTROYED" is
// raised on the application.
//
// GL text: each face a GL widget uses is rasterized once into an atlas,
// which becomes an alpha texture and 256 display lists (one glyph quad and
// its advance each). Texts are UTF-8: code points below 256 draw their
// glyph, others the replacement glyph '?'; widths and shortening count
// characters. GUI thread only.

#include <memory>

#include "qd_base/core_array.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_gl_hud.h"
#include "qd_gui/core/gui_widget.h"

class GlUtilsGlCtx;
class GuiGlRouter;
class GuiGlWidgetDc;

// One face's glyphs on the GPU.
struct FontGlData {
    unsigned texture = 0;      // GL texture name; 0 = none
    CoreArray<int> advances;   // 256, glyph index i = byte code i - 128
    int list_base = 0;         // first of 256 display lists; 0 or less = not built
    std::unique_ptr<unsigned char[]> alpha;  // extent x extent
    int extent = 0;
};

class GuiGlWidget : public GuiWidget {
public:
    enum TextEllipsis : int { TEXT_ELLIPSIS_LEFT = 0, TEXT_ELLIPSIS_RIGHT = 1 };
    static constexpr unsigned kDefaultWidgetBorderSize = 2;

    GuiGlWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    CORE_DECLARE_CLASS(GuiGlWidget, GuiWidget)

    // ---- Settings: "show_overlay" and, unless preference-backed, "head_up_display"
    void load_settings(const ParserGroup& group) override;
    void save_settings(ParserGroup& group) override;
    void show() override;
    void hide() override;
    const RUzuzVec2<int>& get_size() const override { return GuiWidget::get_size(); }
    const RUzuzVec2<int>& get_position() const override { return GuiWidget::get_position(); }
    // Draws nothing; subclasses draw.
    void draw(GuiDc& dc) override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;
    // Subclasses that override it call this body.
    virtual void on_gl_context_destroyed() = 0;
    // Hides the GL window, then destroys the widget.
    virtual void destroy();

    // ---- Drawing set-up --------------------------------------------------------------------
    GuiDc& get_dc() override;
    GuiGlWidgetDc& get_gl_dc();
    void make_current();
    // Where the widget's GL drawing goes: inside its draw, to its context,
    // current already; outside it, to its context made current when the
    // widget is shown with one (never to the window made current last).
    // False when it has none: nothing is to be drawn.
    bool make_drawing_current();
    void swap_buffers();
    // The window's context is released; the next draw makes a new one.
    void reset_context();
    void enable_stencil();
    bool is_valid() const;
    bool is_context_valid() const;
    const bool& is_drawing() const;
    // The whole widget less the border, counted from the GL window's corner.
    void set_gl_widget_viewport();
    int get_view_x() const;
    int get_view_y() const;
    const unsigned& get_widget_border_size() const { return m_border_size; }
    void set_widget_border_size(unsigned size) { m_border_size = size; }

    // ---- Overlay and heads-up display ------------------------------------------------------
    void show_overlay(const bool& shown);
    const bool& is_overlay_visible() const { return m_hud_settings.is_overlay_shown(); }
    GuiGlHudSettings& get_hud_settings() { return m_hud_settings; }
    const GuiGlHudSettings& get_hud_settings() const { return m_hud_settings; }
    // Connect to "EVT_ID_APPLICATION_PREFERENCES_CHANGED" of the application
    // with the widget as data: reloads the HUD items and redraws.
    static void on_hud_pref_change(EventObject& app, const CoreString& event, void* widget);

    // ---- OpenGL version (of the current context) ------------------------------------------------
    static int get_opengl_major_version_number();
    static int get_opengl_minor_version_number();
    static float get_opengl_version_as_float();
    static CoreString get_opengl_version_as_string();
    static float get_opengl_minimum_required_version_as_float() { return 2.0f; }
    static bool is_current_opengl_version_supported();

    // ---- Shared statics -------------------------------------------------------------------------------
    static const CoreVector<GuiGlWidget*>& get_gl_widgets();
    static GlUtilsGlCtx& get_gl_context();
    static CoreHashTable<GuiFont::FontDesc*, FontGlData*>& get_gl_font_table();
    static const unsigned& get_gl_list_count();
    static void inc_gl_list_count(const unsigned& count);
    static void dec_gl_list_count(const unsigned& count);

    // ---- GL text ------------------------------------------------------------------------------------
    // Sums of the glyph advances; 0 without glyph data.
    int get_text_width(const CoreString& text);
    // The first n bytes.
    int get_text_width(const char* text, const int& n);
    int get_text_height() const;
    CoreString get_ellipsed_text(const CoreString& text, const int& max_width, const TextEllipsis& ellipsis);
    void draw_text(const int& x, const int& y, const int& r, const int& g, const int& b,
                   const GuiWidget::Justify& justify_h, const GuiWidget::Justify& justify_v, const CoreString* text);
    void draw_framed_text(const int& x, const int& y, const int& r, const int& g, const int& b, const int& fr,
                          const int& fg, const int& fb, const GuiWidget::Justify& justify_h,
                          const GuiWidget::Justify& justify_v, const CoreString* text);
    void set_active_font(GuiFont& font);
    void use_active_font();
    GuiFont::FontDesc* get_active_font_desc() const { return m_active_face; }
    FontGlData* get_active_font_data() const { return m_active_data; }
    // The active face follows the widget's font; false when there is no
    // glyph data for it (then text draws nothing and measures 0).
    bool check_active_font();
    // Makes the face's glyph texture and lists. Inside a display list's
    // compile neither can be made (the lists would be refused, the texture
    // upload recorded instead of done): the face is left for later and
    // take_fonts_left() says so.
    static void generate_gl_font(const GuiFont::FontDesc& face, FontGlData& data);
    static void generate_gl_fonts();
    // True once since a face was left unmade inside a compile.
    static bool take_fonts_left();
    static void clear_fonts();
    // The display-list index of each character of the text (UTF-8), at most
    // max of them; the count.
    static unsigned get_glyph_indices(const char* text, const unsigned& length, int* out, const unsigned& max);

protected:
    ~GuiGlWidget() override;
    void widget_redraw() override;
    Fl_Widget* get_widget() const override;

private:
    friend class GuiGlRouter;
    static void create_router(void* widget);
    static void register_gl_widget(GuiGlWidget& widget);
    static void unregister_gl_widget(GuiGlWidget& widget);
    static bool is_widget_registered(GuiGlWidget& widget);
    static unsigned get_gl_widget_count();
    static void _on_gl_context_destroyed(EventObject& app, const CoreString& event, void* widget);
    // The last registered widget went: glyph textures, module GL data and
    // pending deletions are forgotten and the application told.
    void release_shared_gl_data();
    void clear_active_font();

    GuiGlHudSettings m_hud_settings;
    GuiFont::FontDesc* m_active_face = nullptr;
    FontGlData* m_active_data = nullptr;
    unsigned m_border_size = kDefaultWidgetBorderSize;
    GuiGlRouter* m_gl_router = nullptr;
    std::unique_ptr<GuiGlWidgetDc> m_gl_dc;
};
