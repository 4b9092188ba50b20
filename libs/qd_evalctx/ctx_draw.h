// A deferred 2D overlay drawing list, and the record shared by the tool
// handler and the tool modules.
//
// Code that must not draw directly records pixels, lines, rectangles,
// circles and texts as commands (an opcode word, then one word per
// argument, texts as the caller's pointer); the view that owns the surface
// derives from CtxDraw and replays them through the drawing hooks.
#pragma once

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"

#include <cstdint>

class AppBase;
struct RUzuzViewPoint;

class CtxDraw {
public:
    enum Mode : int32_t { MODE_NORMAL = 0, MODE_INVERT = 1 };
    enum Justify : int32_t { JUSTIFY_BEGIN = 0, JUSTIFY_CENTER = 1, JUSTIFY_END = 2 };

    CtxDraw() = default;
    CtxDraw(const CtxDraw&) = default;
    CtxDraw& operator=(const CtxDraw&) = default;
    virtual ~CtxDraw() = default;

    virtual float get_view_zoom() const { return 1.0f; }
    virtual float get_view_offset_x() const { return 0.0f; }
    virtual float get_view_offset_y() const { return 0.0f; }

    void pixel(const int& x, const int& y, const int& r, const int& g, const int& b, const Mode& mode);
    void line(const int& x0, const int& y0, const int& x1, const int& y1, const int& r, const int& g, const int& b,
              const Mode& mode);
    void rect(const int& x, const int& y, const int& w, const int& h, const int& r, const int& g, const int& b,
              const Mode& mode);
    void circle(const int& x, const int& y, const int& radius, const int& r, const int& g, const int& b,
                const Mode& mode);
    void fill_rect(const int& x, const int& y, const int& w, const int& h, const int& r, const int& g, const int& b,
                   const int& a, const Mode& mode);
    // The text must live until the list is replayed or emptied.
    void text(const int& x, const int& y, const int& r, const int& g, const int& b, const Justify& h,
              const Justify& v, const CoreString* text);
    void framed_text(const int& x, const int& y, const int& w, const int& h, const int& r, const int& g,
                     const int& b, const int& a, const Justify& hj, const Justify& vj, const CoreString* text);

    // Replays every command in recording order; the list stays.
    void exec();
    void flush()
    {
        exec();
        remove_all();
    }
    void remove_all() { m_commands.remove_all(); }
    bool is_empty() const { return m_commands.get_count() == 0; }
    const CoreVector<uint64_t>& get_commands() const { return m_commands; }

protected:
    virtual void draw_pixel(const int&, const int&, const int&, const int&, const int&, const Mode&) {}
    virtual void draw_line(const int&, const int&, const int&, const int&, const int&, const int&, const int&,
                           const Mode&)
    {
    }
    virtual void draw_rect(const int&, const int&, const int&, const int&, const int&, const int&, const int&,
                           const Mode&)
    {
    }
    virtual void draw_circle(const int&, const int&, const int&, const int&, const int&, const int&, const Mode&) {}
    virtual void draw_fill_rect(const int&, const int&, const int&, const int&, const int&, const int&, const int&,
                                const int&, const Mode&)
    {
    }
    virtual void draw_text(const int&, const int&, const int&, const int&, const int&, const Justify&,
                           const Justify&, const CoreString*)
    {
    }
    virtual void draw_framed_text(const int&, const int&, const int&, const int&, const int&, const int&,
                                  const int&, const int&, const Justify&, const Justify&, const CoreString*)
    {
    }

private:
    enum Opcode : uint64_t {
        OP_PIXEL = 0,
        OP_LINE = 1,
        OP_RECT = 2,
        OP_CIRCLE = 3,
        OP_FILL_RECT = 5,
        OP_TEXT = 6,
        OP_FRAMED_TEXT = 7
    };
    void record(const uint64_t& opcode, std::initializer_list<int64_t> arguments);

    CoreVector<uint64_t> m_commands;
};

struct CtxTool {
    explicit CtxTool(AppBase& app) : m_app(&app) {}

    void* m_widget = nullptr;  // of the view the tool works in, set by the GUI
    uint64_t m_scratch[4] = {0, 0, 0, 0};
    float m_scale_0 = 1.0f;
    float m_scale_1 = 1.0f;
    bool m_flag = true;
    uint64_t m_more_scratch[4] = {0, 0, 0, 0};
    // Written by the GUI's tool handler.
    int32_t m_mouse_x = 0;  // the pointer, relative to the widget
    int32_t m_mouse_y = 0;
    int32_t m_last_mouse_x = 0;  // a second copy, for the tools to move on
    int32_t m_last_mouse_y = 0;
    float m_mouse_offset_x = 0.0f;  // reset with each position update
    float m_mouse_offset_y = 0.0f;
    bool m_event_flag = false;  // cleared before each event
    bool m_redraw = false;      // set by a tool that wants the view redrawn
    bool m_activating = false;  // while the handler activates a tool
    AppBase* m_app;
    // Set by the view the tool works in.
    const RUzuzViewPoint* m_view_point = nullptr;  // null for views without a camera
    int32_t m_viewport_width = 0;                  // pixels
    int32_t m_viewport_height = 0;
    const void* m_display_region = nullptr;  // when set, the four region values are valid
    int32_t m_display_region_x = 0;
    int32_t m_display_region_y = 0;
    int32_t m_display_region_width = 0;
    int32_t m_display_region_height = 0;
    float m_horizontal_scale = 1.0f;  // view units across are divided by it
    // Set by an image view: the image shown and its size, the pixel under
    // the mouse, the zoom and pixel aspect ratio, whether the live image (not
    // a stored one) is shown, the context the tools draw their texts through,
    // and the view's two camera frames (the one navigation edits, the one
    // fitted to the widget; both null without a camera). The frames' type
    // belongs to the view, so tools that know it cast them.
    void* m_image_module = nullptr;
    void* m_image_object = nullptr;  // follows m_image_module; cleared on a layer selection
    int32_t m_image_width = 0;
    int32_t m_image_height = 0;
    int32_t m_pixel_x = 0;
    int32_t m_pixel_y = 0;
    float m_zoom = 1.0f;
    float m_pixel_aspect_ratio = 1.0f;
    bool m_live_image = true;
    CtxDraw* m_draw_ctx = nullptr;
    void* m_camera_frame = nullptr;
    void* m_view_frame = nullptr;
};

// Widget, scratch and the handler's fields back to zero and the second
// scale to 1; the application, the first scale and the flag stay.
void ctx_tool_init(CtxTool& tool);
