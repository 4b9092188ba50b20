#pragma once
// The scale manipulator: along one axis (left button on an axis handle),
// uniformly in the plane across an axis (middle button), independently
// along the two axes of that plane (right button), or uniformly on all axes
// (the centre). Shown as three axes ending in cubes or, for the combined
// manipulator, as a box whose faces follow the scale.

#include <cmath>

#include "qd_manipulators/gizmo_object.h"

class GizmoScale : public GizmoTrs {
public:
    enum ScaleMode : int32_t {
        SCALE_MODE_NONE = 0,
        SCALE_MODE_AXIS = 1,
        SCALE_MODE_PLANE_UNIFORM = 2,
        SCALE_MODE_PLANE = 3
    };

    explicit GizmoScale(bool box_display = false) : m_box_display(box_display) {}
    GizmoScale(const GizmoScale&) = default;
    GizmoScale& operator=(const GizmoScale&) = default;
    ~GizmoScale() override = default;

    // Position and orientation; the matrix's own scale is dropped.
    void set_matrix(const RUzuzMatrix4x4<double>& matrix) { take_matrix(matrix); }
    // The current scale; the start scale stays.
    void set_scale(const RUzuzVec3<double>& scale) { m_scale = scale; }
    const RUzuzVec3<double>& get_scale() const { return m_scale; }
    // Scale over start scale by component; 1 where the start is 0.
    RUzuzVec3<double> get_scale_delta() const;
    void set_proportional_constraint(bool on) { m_proportional = on; }
    const ScaleMode& get_mode() const { return m_mode; }
    bool is_changing() const override { return m_mode != SCALE_MODE_NONE; }
    int process_event(CtxTool& ctx, const CtxToolEvent& event) override;
    // One step from the press to the mouse; 0 when the mode allows none.
    int process_scaling(CtxTool& ctx, const bool& snap);

    using GizmoObject::draw_3d;

protected:
    friend class GizmoTransform;

    RUzuzVec3<double> get_location() const override;
    void draw_3d(CtxTool& ctx, const bool& pick) override;

private:
    void draw_3d_as_box(CtxTool& ctx, const bool& pick);
    void draw_axes(float size, float alpha, bool pick);
    void draw_box_pass(float half, const RUzuzVec3<double> (&axis)[3], const RUzuzVec3<double>& backward,
                       float alpha, bool pick);
    RUzuzVec3<float> start_axis_draw(const int& handle, const float& alpha, bool grey);
    static void draw_axis(const int& handle, float size, float factor, bool no_name);
    static void draw_box(float half);
    void draw_box_side(const int& handle, float half, bool positive, RUzuzVec3<float> colour, float alpha);
    static void draw_plane(float size, float r, float g, float b, float a);
    double world_size(const CtxTool& ctx) const;
    double snapped(double value, bool snap) const;
    // 1 and the new scale when it is finite, else 0 and the old one.
    int take_scale(const RUzuzVec3<double>& scale);

    ScaleMode m_mode = SCALE_MODE_NONE;
    RUzuzVec3<double> m_scale{1.0, 1.0, 1.0};
    RUzuzVec3<double> m_start_scale{1.0, 1.0, 1.0};
    bool m_proportional = false;
    bool m_box_display;
    // Fields of view and their half-angle tangents of the last step.
    double m_tangents[4] = {std::nan(""), std::nan(""), 0.0, 0.0};
};
