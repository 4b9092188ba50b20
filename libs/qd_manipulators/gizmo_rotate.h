#pragma once
// The rotate manipulator: turns about one of its three axes (rings), about
// the view direction (the outer view ring) or freely (the trackball). It
// counts the angle turned since the press through any number of turns,
// snaps angles to whole steps, and can show its rings as a gimbal of Euler
// angles under a parent frame, where a drag adds to one Euler angle.

#include <cmath>

#include "qd_manipulators/gizmo_object.h"
#include "qd_math/ruzuz_quaternion.h"
#include "qd_math/ruzuz_rotation.h"

class GizmoRotate : public GizmoTrs {
public:
    GizmoRotate() = default;
    GizmoRotate(const GizmoRotate&) = default;
    GizmoRotate& operator=(const GizmoRotate&) = default;
    ~GizmoRotate() override = default;

    // Leaves gimbal mode, then takes position and orientation.
    void set_matrix(const RUzuzMatrix4x4<double>& matrix);
    // Enters gimbal mode: Euler angles in degrees, their order and the frame
    // in which they apply.
    void set_gimbal_rotation(RUzuzVec3<double> angles, RUzuzRotationOrder order,
                             const RUzuzMatrix4x4<double>& parent);
    void undo_rotation();
    // The rotation since the press.
    const RUzuzQuat& get_rotation_delta() const { return m_rotation_delta; }
    // The same as a matrix; nothing is written in gimbal mode.
    void get_rotation_delta(RUzuzMatrix4x4<double>& out) const;
    // The angle turned into the component of the grabbed ring (handles 0 to
    // 2 only), snapped when snapping is on; other components stay.
    void get_rotation_delta(RUzuzVec3<double>& out) const;
    // The Y axes of the orientation at the press and of the current one.
    void get_up_vectors(RUzuzVec3<double>& before, RUzuzVec3<double>& now) const;
    bool is_changing() const override { return m_rotating; }
    int process_event(CtxTool& ctx, const CtxToolEvent& event) override;
    // One step from the grabbed direction to the one under the mouse.
    int process_rotation(CtxTool& ctx, const bool& snap);

    using GizmoObject::draw_3d;

protected:
    friend class GizmoTransform;
    friend struct GizmoRotateTestAccess;

    RUzuzVec3<double> get_location() const override;
    void draw_3d(CtxTool& ctx, const bool& pick) override;

private:
    // Adds the step from the previous direction to the accumulated angle and
    // returns the angle from the start direction, within one turn.
    double compute_rotation_to(const RUzuzVec3<double>& direction, const RUzuzVec3<double>& axis, bool snap);
    void draw_axis(const int& handle, const double& radius, const float& alpha);
    void draw_rings(double size, float alpha, bool pick);
    void draw_pie(const CtxTool& ctx, double size);
    double world_size(const CtxTool& ctx) const;
    double snapped(double angle) const;
    // The axes of the gimbal at the press, by axis, from its angles.
    void gimbal_axes(RUzuzVec3<double> (&axis)[3]) const;

    bool m_rotating = false;
    RUzuzMatrix4x4<double> m_saved_orientation;
    RUzuzVec3<double> m_start_direction{0.0, 0.0, 0.0};
    RUzuzVec3<double> m_previous_direction{0.0, 0.0, 0.0};
    RUzuzVec3<double> m_axes[3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
    bool m_project = false;
    double m_accumulated_angle = 0.0;
    RUzuzQuat m_rotation_delta;
    bool m_gimbal = false;
    RUzuzVec3<double> m_gimbal_angles{0.0, 0.0, 0.0};
    RUzuzRotationOrder m_rotation_order = RUZUZ_ROTATION_ORDER_XYZ;
    RUzuzVec3<double> m_gimbal_delta{0.0, 0.0, 0.0};
    RUzuzMatrix4x4<double> m_gimbal_parent;
    double m_press_radius = 1.0;  // the trackball's, taken at the press
    // Fields of view and their half-angle tangents of the last step.
    double m_tangents[4] = {std::nan(""), std::nan(""), 0.0, 0.0};
};
