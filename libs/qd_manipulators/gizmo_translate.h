#pragma once
// The translate manipulator: moves along one of its three axes (arrows), in
// the plane perpendicular to an axis (middle button), or in the plane facing
// the camera (the centre square), with snapping to whole steps along its own
// axes and a suspend while the host snaps the object to the scene.

#include "qd_manipulators/gizmo_object.h"

class GizmoTranslate : public GizmoTrs {
public:
    enum TranslateMode : int32_t {
        TRANSLATE_MODE_NONE = 0,
        TRANSLATE_MODE_AXIS = 1,
        TRANSLATE_MODE_PLANE = 2,
        TRANSLATE_MODE_SNAP = 3
    };

    GizmoTranslate() = default;
    GizmoTranslate(const GizmoTranslate&) = default;
    GizmoTranslate& operator=(const GizmoTranslate&) = default;
    ~GizmoTranslate() override = default;

    void set_matrix(const RUzuzMatrix4x4<double>& matrix) { take_matrix(matrix); }
    RUzuzVec3<double> get_translation_delta() const { return m_position - m_start_position; }
    const TranslateMode& get_mode() const { return m_mode; }
    bool is_changing() const override { return m_mode != TRANSLATE_MODE_NONE; }
    int process_event(CtxTool& ctx, const CtxToolEvent& event) override;
    // One step from the press to the current mouse position; 1 when the
    // position was computed.
    int process_translation(CtxTool& ctx, const bool& snap);
    void begin_snap();
    // Ends the suspended drag (stop), or goes on from the position the host
    // left while a button is still held.
    void end_snap(CtxTool& ctx, bool stop);

    using GizmoObject::draw_3d;

protected:
    // The combined manipulator draws and picks its children.
    friend class GizmoTransform;

    RUzuzVec3<double> get_location() const override { return m_position + m_user_offset; }
    void draw_3d(CtxTool& ctx, const bool& pick) override;

private:
    static void draw_axis(float size);
    static void draw_plane(float size, float r, float g, float b, float a);
    void start_axis_draw(const int& axis, const float& alpha);
    void draw_arrows(float size, float alpha, bool pick);
    // Press position, start position and start size from the current state.
    void start_interaction(const CtxTool& ctx);
    double world_size(const CtxTool& ctx) const;

    TranslateMode m_mode = TRANSLATE_MODE_NONE;
    RUzuzVec3<double> m_start_position{0.0, 0.0, 0.0};
    double m_start_size = 1.0;
};
