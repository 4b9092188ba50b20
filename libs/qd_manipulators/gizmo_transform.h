#pragma once
// The combined manipulator: translate, rotate and scale handles at once
// (the scale one as a box). A fixed priority among the children's handles
// decides which child is under the mouse; that child takes the events, and
// while one child is changing the other two are hidden.

#include <memory>

#include "qd_manipulators/gizmo_object.h"

class GizmoRotate;
class GizmoScale;
class GizmoTranslate;

class GizmoTransform : public GizmoTrs {
public:
    enum TransformMode : int32_t {
        TRANSFORM_MODE_NONE = 0,
        TRANSFORM_MODE_TRANSLATE = 1,
        TRANSFORM_MODE_ROTATE = 2,
        TRANSFORM_MODE_SCALE = 3
    };

    GizmoTransform();
    // Copies share the three children; the last holder frees them.
    GizmoTransform(const GizmoTransform&) = default;
    GizmoTransform& operator=(const GizmoTransform&) = default;
    ~GizmoTransform() override;

    void set_matrix(const RUzuzMatrix4x4<double>& matrix);
    bool is_changing() const override;
    const bool& is_canceled() const override;
    const TransformMode& get_mode() const { return m_mode; }
    GizmoTrs* get_gizmo_under_mouse() const { return m_active; }
    GizmoTrs* get_translate_gizmo() const;
    GizmoTrs* get_rotate_gizmo() const;
    GizmoTrs* get_scale_gizmo() const;
    void enable(const bool& on) override;
    // The child of that mode; any other mode changes nothing.
    void enable(bool on, TransformMode mode);
    // The child of that mode takes the mask; the own mask packs the three,
    // three bits each.
    void disable_handles(int mask, TransformMode mode);
    void enable_user_offset(bool on) override;
    void set_user_offset(const RUzuzVec3<double>& offset) override;
    void set_display_mode(const DisplayMode& mode) override;
    int process_event(CtxTool& ctx, const CtxToolEvent& event) override;

    using GizmoObject::draw_3d;

protected:
    friend struct GizmoTransformTestAccess;

    RUzuzVec3<double> get_location() const override;
    void draw_3d(CtxTool& ctx, const bool& pick) override;
    int choose_handle(const unsigned int* buffer, unsigned int hits) override;
    // The same over a buffer of `words` words: a record running past them
    // is not read.
    int choose_by_priority(const unsigned int* buffer, unsigned int hits, unsigned int words);

private:
    GizmoTrs* child(TransformMode mode) const;

    TransformMode m_mode = TRANSFORM_MODE_NONE;
    std::shared_ptr<GizmoTranslate> m_translate;
    std::shared_ptr<GizmoRotate> m_rotate;
    std::shared_ptr<GizmoScale> m_scale;
    GizmoTrs* m_active = nullptr;  // one of the three, or null
};
