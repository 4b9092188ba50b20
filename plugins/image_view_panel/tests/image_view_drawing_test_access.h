/*
 * Lets drawing tests put the display and the view into a chosen state and read back what they
 * hold, without mouse input or a render. The setters write members directly, so no evaluation,
 * redraw or notification follows from them; a test starts the drawing itself. hud_texts is the
 * exception, as it runs the display's own get_hud_lines.
 */
#pragma once
// Test access to what the display draws from: its heads-up lines, camera,
// drag-and-drop slots and colour under the mouse, and the view's pending
// evaluation, stop flag, scene counts and selected scene items.

#include <string>
#include <vector>

#include "image_view_panel/image_view.h"
#include "image_view_panel/image_view_gl_widget.h"
#include "qd_gui/core/gui_gl_widget_dc.h"

class ImageViewDrawingTestAccess {
public:
    typedef ImageViewGlWidget::HudLine HudLine;
    static std::vector<std::string> hud_texts(ImageViewGlWidget& d, const bool& refused, const CoreString& refusal)
    {
        CoreVector<HudLine> lines;
        d.get_hud_lines(d.get_gl_dc(), refused, refusal, lines);
        // Copied into std::string because the texts belong to lines, which goes away on return.
        std::vector<std::string> out;
        for (unsigned i = 0; i < lines.get_count(); ++i) out.emplace_back(lines[i].text.get_data());
        return out;
    }
    static void set_camera(ImageViewGlWidget& d, ModuleLayer3d* layer, ModuleSceneItem* camera)
    {
        d.m_layer3d = layer;
        d.m_camera = camera;
        // Half extents of 0.5 make the frustum 1 by 1 in all, whatever the camera item says.
        d.m_frustum_half_width = 0.5;
        d.m_frustum_half_height = 0.5;
    }
    static void set_color_under_mouse(ImageViewGlWidget& d, const RUzuzVec4<float>& c) { d.m_color_under_mouse = c; }
    static ModuleSceneItem* item_under_mouse(const ImageViewGlWidget& d) { return d.m_item_under_mouse; }
    static void set_drop(ImageViewGlWidget& d, OfObject* target, OfObject* material)
    {
        d.m_drop_target = target;
        d.m_drop_material = material;
    }
    static void set_dropped_item(ImageViewGlWidget& d, OfObject* item, const RUzuzVec3<double>& position)
    {
        d.m_drop_scene_item = item;
        d.m_drop_position = position;
    }
    static OfObject* drop_target(const ImageViewGlWidget& d) { return d.m_drop_target; }
    // Returned by reference, like the matrix and position below, so a kept reference follows later
    // changes and must not outlive the display.
    static const unsigned& drop_target_index(const ImageViewGlWidget& d) { return d.m_drop_target_index; }
    static const RUzuzMatrix4x4<double>& drop_target_matrix(const ImageViewGlWidget& d) { return d.m_drop_target_matrix; }
    static const RUzuzVec3<double>& drop_position(const ImageViewGlWidget& d) { return d.m_drop_position; }
    // Any of the dropped-object slots or the target filled.
    static bool has_drop_slots(const ImageViewGlWidget& d)
    {
        // Only the pointers count; the target's index, its matrix and the drop position may hold
        // old values while this returns false.
        return d.m_drop_image || d.m_drop_renderer || d.m_drop_camera || d.m_drop_material || d.m_drop_displacement ||
               d.m_drop_scene_item || d.m_drop_history_item || d.m_drop_target;
    }
    static void set_pending(ImageView& v, const bool& pending) { v.m_evaluation_pending = pending; }
    static void set_stopping(ImageView& v, const bool& stopping) { v.m_stopping = stopping; }
    static void set_counts(ImageView& v, const double& geometries, const double& primitives)
    {
        v.m_geometry_count.store(geometries);
        v.m_primitive_count.store(primitives);
    }
    // Adds to the selection and replaces nothing, so call clear_scene_items first when one item
    // alone is wanted.
    static void select_scene_item(ImageView& v, ModuleSceneItem* item) { v.m_selected_scene_items.add(item); }
    static void clear_scene_items(ImageView& v) { v.m_selected_scene_items.remove_all(); }
};

