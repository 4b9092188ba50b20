#pragma once
// The base of the viewport manipulators: position, user offset, handle
// state and options, picking of the handle under the mouse with GL's
// selection mode, and the static projections that turn mouse positions and
// movements into 3D quantities. GizmoTrs adds what the translate, rotate,
// scale and combined manipulators share. GUI thread only.

#include <cstdint>

#include "qd_events/event_object.h"
#include "qd_math/ruzuz_bbox.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_vec.h"

struct CtxTool;
struct CtxToolEvent;
struct RUzuzViewPoint;

class GizmoObject : public EventObject {
public:
    // The pick buffer holds every hit record of the largest manipulator:
    // the combined one writes up to 15 for its 13 handles (4 translate, 5
    // rotate, 6 box: the face name comes again with each axis), each a
    // count, two depths and two names.
    static constexpr unsigned int s_max_hit_records = 15;
    static constexpr unsigned int s_hit_record_words = 5;
    static constexpr unsigned int s_selection_buffer_size = s_max_hit_records * s_hit_record_words;

    GizmoObject() = default;
    GizmoObject(const GizmoObject&) = default;
    GizmoObject& operator=(const GizmoObject&) = default;
    ~GizmoObject() override = default;

    // Pick pass, handle choice, then the visible drawing; GL's projection
    // and modelview matrices of the view must be loaded.
    void draw_3d(CtxTool& ctx);
    void draw_2d(CtxTool& ctx);
    // 1 when the event was used.
    virtual int process_event(CtxTool& ctx, const CtxToolEvent& event);
    virtual bool is_changing() const = 0;
    virtual const bool& is_canceled() const { return m_canceled; }
    virtual void enable(const bool& on) { m_enabled = on; }
    virtual void set_user_offset(const RUzuzVec3<double>& offset) { m_user_offset = offset; }
    virtual void enable_user_offset(bool on) { m_user_offset_enabled = on; }

    void get_bbox(const CtxTool& ctx, RUzuzBbox3<double>& box) const;
    void add_position_to_user_offset();
    RUzuzVec3<double> get_position() const { return m_position; }
    const bool& is_enabled() const { return m_enabled; }
    void set_faded(const bool& on) { m_faded = on; }
    const bool& is_faded() const { return m_faded; }
    void set_snap_enabled(const bool& on) { m_snap_enabled = on; }
    const bool& is_snap_enabled() const { return m_snap_enabled; }
    void set_snap_value(const double& value) { m_snap_value = value; }
    const double& get_snap_value() const { return m_snap_value; }
    void set_selected_axis(const int& handle) { m_selected_handle = handle; }
    const int32_t& get_selected_axis() const { return m_selected_handle; }
    void disable_handles(int mask) { m_disabled_handles = static_cast<uint16_t>(mask); }
    int16_t get_disabled_handles() const { return static_cast<int16_t>(m_disabled_handles); }
    bool is_handle_disabled(int i) const;
    const RUzuzVec3<double>& get_user_offset() const { return m_user_offset; }

    // Pixel position to view coordinates: origin at the viewport's centre,
    // v upwards, one unit the viewport height, u divided by the horizontal
    // scale. (0, 0) for a viewport without height or a zero scale.
    static void screen_to_view(const CtxTool& ctx, double x, double y, double& u, double& v);
    // The world length of size pixels at p (to_world), or the pixels that a
    // world length of size covers at p; 1.0 for a viewport without size.
    static double adjust_size_at(const CtxTool& ctx, RUzuzVec3<double> p, double size, bool to_world);
    // Signed distance along a (in multiples of its length) whose screen
    // image follows a mouse movement (du, dv) in view units; 0 end-on.
    static double compute_delta_along_axis(const RUzuzViewPoint& view, const RUzuzVec3<double>& origin,
                                           const RUzuzVec3<double>& axis, const double& du, const double& dv);
    // Displacement in the plane through origin with normal n under the
    // mouse movement; (0, 0, 0) edge-on.
    static RUzuzVec3<double> compute_delta_on_plane(const RUzuzViewPoint& view, const RUzuzVec3<double>& origin,
                                                    const RUzuzVec3<double>& normal, const double& du,
                                                    const double& dv);
    // The parameter t of the point origin + t·axis nearest to the camera ray
    // under the view position (u, v); 0 when the two are parallel.
    static double compute_position_on_axis(const RUzuzViewPoint& view, const RUzuzVec3<double>& origin,
                                           const RUzuzVec3<double>& axis, const double& u, const double& v);
    // The point of the plane under the view position, relative to origin.
    static RUzuzVec3<double> compute_position_on_plane(const RUzuzViewPoint& view, const RUzuzVec3<double>& origin,
                                                       const RUzuzVec3<double>& normal, const double& u,
                                                       const double& v);
    // The nearer hit of the camera ray under (u, v) with the sphere,
    // relative to its centre; false (out untouched) on a miss.
    static bool compute_position_on_sphere(const RUzuzViewPoint& view, const RUzuzVec3<double>& centre,
                                           const double& radius, const double& u, const double& v,
                                           RUzuzVec3<double>& out);

protected:
    virtual void draw_2d(CtxTool& ctx, const bool& pick);
    virtual void draw_3d(CtxTool& ctx, const bool& pick);
    virtual RUzuzVec3<double> get_location() const = 0;
    // The handle from GL's selection hits; hits may be GL's overflow mark
    // (the unsigned -1), which chooses no handle.
    virtual int choose_handle(const unsigned int* buffer, unsigned int hits);
    // The same over a buffer of `words` words: a record running past them
    // is not read.
    int choose_handle_in(const unsigned int* buffer, unsigned int hits, unsigned int words);

    void set_under_mouse_item_3d(int handle) { m_under_mouse_handle = handle; }
    const int32_t& get_under_mouse_item_3d() const { return m_under_mouse_handle; }
    const int32_t& get_under_mouse_item_2d() const { return m_under_mouse_item_2d; }

    int32_t m_preferred_handle = -1;
    RUzuzVec3<double> m_position{0.0, 0.0, 0.0};
    RUzuzVec3<double> m_user_offset{0.0, 0.0, 0.0};
    bool m_user_offset_enabled = false;
    bool m_canceled = false;
    int32_t m_under_mouse_item_2d = -1;
    int32_t m_under_mouse_handle = -1;
    int32_t m_selected_handle = -1;
    bool m_enabled = true;
    bool m_snap_enabled = false;
    double m_snap_value = 0.0;
    uint16_t m_disabled_handles = 0;
    bool m_faded = false;
};

class GizmoTrs : public GizmoObject {
public:
    enum DisplayMode : int32_t { DISPLAY_MODE_NORMAL = 0, DISPLAY_MODE_DASHED = 1 };

    GizmoTrs() = default;
    GizmoTrs(const GizmoTrs&) = default;
    GizmoTrs& operator=(const GizmoTrs&) = default;
    ~GizmoTrs() override = default;

    virtual void set_display_mode(const DisplayMode& mode) { m_display_mode = mode; }
    const DisplayMode& get_display_mode() const { return m_display_mode; }
    const RUzuzMatrix4x4<double>& get_orientation() const { return m_orientation; }

protected:
    // Position from the translation column, orientation from the unit axes
    // of the upper 3x3 block (scale and shear dropped, right-handed), with a
    // zero translation column.
    void take_matrix(const RUzuzMatrix4x4<double>& matrix);
    // The unit axes of the upper 3x3 block as taking a matrix finds them;
    // a zero block leaves its columns as they are.
    static void split_unit_axes(const RUzuzMatrix4x4<double>& matrix, RUzuzVec3<double> (&axis)[3]);

    DisplayMode m_display_mode = DISPLAY_MODE_NORMAL;
    RUzuzMatrix4x4<double> m_orientation;
    int32_t m_press_x = 0;
    int32_t m_press_y = 0;
    bool m_control_held = false;
};
