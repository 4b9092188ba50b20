// The image view's answers to picking queries: the colour of the displayed
// pixel under a position, and the scene objects and hits behind it through
// the image's 3D layers, top layer first.

#include <cmath>

#include "image_view_panel/image_view.h"
#include "image_view_panel/image_view_gl_widget.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_eval_context.h"
#include "qd_img/image_handle.h"
#include "qd_img/image_map.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_image.h"
#include "qd_modules/module_scene_object.h"
#include "qd_modules/module_widget_query.h"
#include "qd_of/of_object.h"
#include "qd_shading/shader_helpers.h"

namespace {

// The bound image's 3D layers, the topmost (last in its list) first.
CoreVector<ModuleLayer3d*> layers_top_first(ModuleImage& image)
{
    CoreVector<ModuleLayer3d*> out;
    // Counts down from the layer count and reads i - 1, so the unsigned index never wraps and an
    // image without layers gives an empty list. Layers of other kinds fail the cast and are left
    // out.
    for (unsigned i = image.get_layer_count(); i > 0; --i)
        if (auto* layer = dynamic_cast<ModuleLayer3d*>(image.get_layer(i - 1))) out.add(layer);
    return out;
}

// The bound image's pixel under the query's position; false outside it.
bool pick_pixel(const ImageViewGlWidget& widget, ModuleImage* image, const ModuleWidgetQuery& query, int& x, int& y)
{
    if (!image) return false;
    widget.get_pixel_at(query.m_x, query.m_y, x, y);
    // The casts keep the comparison signed, so a negative position is refused and not taken for a
    // huge one. A width of 96 accepts 0 to 95.
    return x >= 0 && x < int(image->get_width()) && y >= 0 && y < int(image->get_height());
}

}  // namespace

bool ImageView::pick_color(const CtxEval&, RUzuzVec4<float>& color, const ModuleWidgetQuery& query)
{
    if (!m_image || m_gl_widget->get_current_image().is_empty()) return false;
    ImageHandle source = m_gl_widget->get_current_image();
    // During a render with progress shown, the picture in progress is read in place of the
    // widget's current one, as long as it has a canvas.
    if (m_rendering && m_show_progress) {
        const ImageProgress progress = m_image->get_image_progress();
        if (progress.is_in_progress() && !progress.get_current_image().is_empty()) source = progress.get_current_image();
    }
    const ImageCanvas& canvas = *source;
    // A renderer holding the canvas must not be waited for on this thread.
    if (!canvas.try_lock()) return false;
    int px = 0, py = 0;
    m_gl_widget->get_pixel_at(query.m_x, query.m_y, px, py);
    // A reduced level holds the same picture in fewer pixels.
    const double factor = ModuleImage::get_quality_level(m_gl_widget->get_current_quality());
    // Level 2 has a factor of 1/4, so image pixel (10, 20) is read at (2, 5).
    const int x = int(std::trunc(px * factor));
    const int y = int(std::trunc(py * factor));
    const ImageMap* map = canvas.get_map();
    // The sign is tested before scaling, because -1 * 0.25 truncates to 0 and would pass as the
    // first column. The upper bound is tested after it: 96 * 0.25 = 24 lies outside a canvas 24
    // wide. The lock is already held here, so this exit has to release it.
    if (!map || px < 0 || py < 0 || x >= canvas.get_width() || y >= canvas.get_height() ||
        canvas.get_data_windows().get_count() == 0) {
        canvas.unlock();
        return false;
    }
    ImageEvalContext ctx(canvas, 0);
    MapEvalCtx map_ctx;
    unsigned channels[4];
    for (unsigned i = 0; i < 4; ++i) channels[i] = m_gl_widget->get_displayed_channel_indices()[i];
    map_ctx.channel_count = m_gl_widget->get_displayed_channel_count();
    // Points into the local array, which has to live until get_pixel_nearest returns. No displayed
    // channels means a null pointer.
    map_ctx.channels = map_ctx.channel_count ? channels : nullptr;
    map->get_pixel_nearest(ctx, map_ctx, float(x), float(y), *canvas.get_data_windows()[0], color,
                           ImagePixel::REPEAT_MODE_NONE, ImagePixel::REPEAT_MODE_NONE);
    canvas.unlock();
    return true;
}

bool ImageView::pick_items(const CtxEval& eval, CoreVector<OfItem*>& items, const ModuleWidgetQuery& query)
{
    // Cleared before the checks, so a refused pick never leaves earlier items in the list.
    items.remove_all();
    // A true answer means the tool is refused.
    if (check_tool_allowed(true)) return false;
    int x = 0, y = 0;
    if (!pick_pixel(*m_gl_widget, m_image, query, x, y)) return false;
    // Rectangle picks gather through a camera frustum, which this view does not build yet.
    if (query.m_width != 0 || query.m_height != 0) return false;
    for (ModuleLayer3d* layer : layers_top_first(*m_image)) {
        // Tested at the head of the loop, so the shader context of the layer that gave the object
        // has already been cleaned up. A hit without an object lets the search go on to the layer
        // below.
        if (items.get_count() != 0) break;
        CtxShader shader(0, 0);
        if (!ShaderHelpers::create_shader_ctx(eval, shader, layer)) continue;
        GeometryIntersection hit;
        if (ShaderHelpers::raycast(eval, shader, x, y, int(layer->get_width()), int(layer->get_height()),
                                   query.m_threshold, nullptr, true, true, true, hit)) {
            ModuleSceneObject* object =
                query.m_take_last ? hit.get_last_scene_object() : hit.get_first_scene_object();
            if (object && object->get_object()) items.add(object->get_object());
        }
        ShaderHelpers::cleanup_shader_ctx(shader);
    }
    // True says the query was answered, even when no layer gave an object.
    return true;
}

bool ImageView::raycast(const CtxEval& eval, GeometryIntersection& hit, const ModuleWidgetQuery& query)
{
    if (check_tool_allowed(true)) return false;
    int x = 0, y = 0;
    if (!pick_pixel(*m_gl_widget, m_image, query, x, y)) return false;
    // An empty list is passed on as null.
    const CoreVector<ModuleSceneItem*>* items = query.m_items.get_count() ? &query.m_items : nullptr;
    for (ModuleLayer3d* layer : layers_top_first(*m_image)) {
        CtxShader shader(0, 0);
        if (!ShaderHelpers::create_shader_ctx(eval, shader, layer)) continue;
        const bool found = ShaderHelpers::raycast(eval, shader, x, y, int(layer->get_width()),
                                                  int(layer->get_height()), query.m_threshold, items,
                                                  query.m_cast_flag, true, false, hit);
        // Runs before the return, so a hit releases its context just as a miss does.
        ShaderHelpers::cleanup_shader_ctx(shader);
        if (found) return true;
    }
    return false;
}
