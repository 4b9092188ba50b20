// The image view's answers to picking queries: the colour of the displayed
// pixel under a position, the scene objects under a position or inside a
// rectangle, the vertices near a position and the hits behind it, through
// the image's 3D layers, top layer first; and the history item of a
// floating window shown in the view.

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <unordered_set>

#include "image_view_panel/image_view.h"
#include "image_view_panel/image_view_gl_widget.h"
#include "image_view_panel/image_view_layer_lights.h"
#include "qd_accel_base/gas_object.h"
#include "qd_color/color_io.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_frustum.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_floating_window.h"
#include "qd_gui/application/gui_image_history.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_eval_context.h"
#include "qd_img/image_handle.h"
#include "qd_img/image_map.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_camera_rays.h"
#include "qd_modules/module_image.h"
#include "qd_modules/module_scene_object.h"
#include "qd_modules/module_widget_query.h"
#include "qd_modules_helpers/ctx_helpers.h"
#include "qd_of/of_object.h"
#include "qd_rays/ray_generator_camera.h"
#include "qd_samplers/image_sampler.h"
#include "qd_shading/shader_helpers.h"

namespace {

// Scene objects that picks may hand back carry this bit in their item flags.
constexpr uint32_t s_pickable_flag = 0x4000u;

// The bound image's 3D layers, the topmost (last in its list) first.
CoreVector<ModuleLayer3d*> layers_top_first(ModuleImage& image)
{
    CoreVector<ModuleLayer3d*> out;
    for (unsigned i = image.get_layer_count(); i > 0; --i)
        if (auto* layer = dynamic_cast<ModuleLayer3d*>(image.get_layer(i - 1))) out.add(layer);
    return out;
}

// The bound image's pixel under the query's position; false outside it.
bool pick_pixel(const ImageViewGlWidget& widget, ModuleImage* image, const ModuleWidgetQuery& query, int& x, int& y)
{
    if (!image) return false;
    widget.get_pixel_at(query.m_x, query.m_y, x, y);
    return x >= 0 && x < int(image->get_width()) && y >= 0 && y < int(image->get_height());
}

// A shading context prepared for one layer, released however the pick ends.
class PreparedShader {
public:
    PreparedShader(const CtxEval& eval, ModuleLayer3d* layer)
        : m_prepared(ShaderHelpers::create_shader_ctx(eval, m_shader, layer))
    {
    }
    ~PreparedShader()
    {
        if (m_prepared) ShaderHelpers::cleanup_shader_ctx(m_shader);
    }
    PreparedShader(const PreparedShader&) = delete;
    PreparedShader& operator=(const PreparedShader&) = delete;
    const bool& is_prepared() const { return m_prepared; }
    CtxShader& get() { return m_shader; }

private:
    CtxShader m_shader{0, 0};
    bool m_prepared;
};

// A frustum context of the shader's pool, given back to it at the end.
class FrustumScope {
public:
    FrustumScope(CtxShader& shader, const GeometryFrustumData::GatherMode& mode)
        : m_shader(shader), m_frustum(shader.new_frustum_ctx(RUzuzRay::TYPE_CAMERA, mode))
    {
    }
    ~FrustumScope() { m_shader.free_frustum_ctx(m_frustum); }
    FrustumScope(const FrustumScope&) = delete;
    FrustumScope& operator=(const FrustumScope&) = delete;
    CtxFrustum& get() { return *m_frustum; }

private:
    CtxShader& m_shader;
    CtxFrustum* m_frustum;
};

// What a layer's camera sees of a pixel rectangle: a one-sample sampler and
// the camera's ray generator for the layer's size at time 0.
class LayerView {
public:
    explicit LayerView(const ModuleLayer3d& layer)
        : m_width(layer.get_width()), m_height(layer.get_height()), m_camera(layer.get_camera())
    {
        if (!is_usable()) return;
        m_sampler.init(m_width, m_height, 1, 1, 1, 1, 0, 0, ImageSampler::PIXEL_SAMPLING_STRATIFIED,
                       ImageSampler::TIME_SAMPLING_ZERO, nullptr);
    }
    bool is_usable() const { return m_camera && m_width > 0 && m_height > 0; }
    ModuleCamera& get_camera() const { return *m_camera; }
    double get_aspect() const { return double(m_width) / double(m_height); }

    // The world frustum of pixels [x0, x1) x [y0, y1) as side planes of
    // box (its end planes stay); false when the camera gives none.
    bool get_frustum(const int& x0, const int& y0, const int& x1, const int& y1, RUzuzFrustumBox& box) const
    {
        RUzuzVec2<double> min, max;
        m_sampler.get_sub_image_bounds(x0, y0, x1, y1, min, max);
        const std::unique_ptr<RayGeneratorCamera> generator = m_camera->create_ray_generator(m_width, m_height, 1, 0.0);
        return generator && generator->get_frustum(min, max, box);
    }
    // The camera's ray through the pixel's sample; false when none is made.
    bool get_ray(const int& x, const int& y, RUzuzRay& ray) const
    {
        RUzuzVec2<double> position, min, max;
        ImagePixelSample sample;
        m_sampler.get_pixel_samples(x, y, &position, &sample, min, max, 0);
        const std::unique_ptr<RayGeneratorCamera> generator = m_camera->create_ray_generator(m_width, m_height, 1, 0.0);
        unsigned int index = 0;
        return generator && generator->get_rays(&position, &sample, 1, &ray, &index, nullptr) == 1;
    }

private:
    unsigned int m_width;
    unsigned int m_height;
    ModuleCamera* m_camera;
    ImageSampler m_sampler;
};

// The pickable objects a frustum test reached, each once, in the order met.
// The layer's acceleration reports scene objects by their index among the
// layer's scene objects.
void collect_frustum_objects(const ModuleLayer3d& layer, const CoreVector<unsigned int>& indices,
                             CoreVector<OfItem*>& items)
{
    CoreVector<ModuleSceneObject*> objects;
    layer.get_scene_objects(objects);
    std::unordered_set<const OfObject*> seen;
    for (const unsigned int& index : indices) {
        if (index >= objects.get_count() || !objects[index]) continue;
        const ModuleSceneObject& scene_object = *objects[index];
        OfObject* object = scene_object.get_object();
        if (!object || (scene_object.get_item_flags() & s_pickable_flag) == 0) continue;
        if (seen.insert(object).second) items.add(object);
    }
}

// The rectangle pick of one prepared layer.
void pick_layer_rectangle(const CtxEval& eval, CtxShader& shader, const ModuleLayer3d& layer, const int& x0,
                          const int& y0, const int& x1, const int& y1, CoreVector<OfItem*>& items)
{
    const GasObject* gas = shader.get_gas(RUzuzRay::TYPE_CAMERA);
    const LayerView view(layer);
    if (!gas || !view.is_usable()) return;
    FrustumScope frustum(shader, GeometryFrustumData::GATHER_MODE_OVERLAP);
    // Without side planes every point would count as inside.
    if (!view.get_frustum(x0, y0, x1, y1, frustum.get().get_frustum_box())) return;
    gas->frustum_hit(eval, shader, frustum.get());
    collect_frustum_objects(layer, frustum.get().get_object_list(), items);
}

// The point pick of one prepared layer.
void pick_layer_point(const CtxEval& eval, CtxShader& shader, const ModuleLayer3d& layer, const int& x, const int& y,
                      const ModuleWidgetQuery& query, CoreVector<OfItem*>& items)
{
    // Lights are picked too, through those the layer's integrator sees.
    shader.m_light_accel = get_layer_light_accel(layer);
    GeometryIntersection hit;
    if (!ShaderHelpers::raycast(eval, shader, x, y, int(layer.get_width()), int(layer.get_height()), query.m_threshold,
                                nullptr, true, true, true, hit))
        return;
    ModuleSceneObject* object = query.m_take_last ? hit.get_last_scene_object() : hit.get_first_scene_object();
    if (object && object->get_object()) items.add(object->get_object());
}

// The index of the vertex whose direction from origin is nearest to
// direction; ties go to the higher index.
unsigned int nearest_to_ray(const CoreVector<GeometryVertex>& vertices, const RUzuzRay& ray)
{
    double best = -1.0;
    unsigned int winner = 0;
    for (unsigned int i = vertices.get_count(); i > 0; --i) {
        const RUzuzVec3<double> to = vertices[i - 1].m_position - ray.get_origin();
        const double length = to.length();
        const RUzuzVec3<double> unit = length > 1e-8 ? to / length : RUzuzVec3<double>(0.0, 0.0, 0.0);
        const double dot = unit.dot(ray.get_direction());
        if (dot > best) {
            best = dot;
            winner = i - 1;
        }
    }
    return winner;
}

// The vertex pick of one prepared layer: the vertices within radius r
// pixels of (x, y), none behind the first surface the pixel's ray meets,
// the nearest to that ray first.
void pick_layer_vertices(const CtxEval& eval, CtxShader& shader, const ModuleLayer3d& layer, const int& x,
                         const int& y, const int& r, const ModuleWidgetQuery& query,
                         CoreVector<GeometryVertex>& vertices)
{
    const LayerView view(layer);
    RUzuzRay ray;
    if (!view.is_usable() || !view.get_ray(x, y, ray)) return;
    const CoreVector<ModuleSceneItem*>* listed = query.m_items.get_count() ? &query.m_items : nullptr;
    GeometryIntersection hit;
    const bool hit_found = ShaderHelpers::raycast(eval, shader, x, y, int(layer.get_width()), int(layer.get_height()),
                                                  query.m_threshold, listed, query.m_cast_flag, false, false, hit);
    const double t = hit.m_t;

    FrustumScope frustum(shader, query.m_gather_edges ? GeometryFrustumData::GATHER_MODE_POINT_CLOUD_VERTICES
                                                      : GeometryFrustumData::GATHER_MODE_POINTS);
    GeometryFrustumCtx& ctx = frustum.get().get_ctx();
    CtxHelpers::SceneItemFilterData filter;
    if (listed) {
        for (unsigned int i = listed->get_count(); i > 0; --i) filter.m_items.insert((*listed)[i - 1]);
        ctx.push_object_filter(&CtxHelpers::frustum_filter_scene_item_callback, filter);
    }
    RUzuzFrustumBox& box = frustum.get().get_frustum_box();
    if (hit_found) {
        // A plane a footprint of r pixels beyond the hit, facing the camera:
        // what lies behind the surface is not gathered.
        const RUzuzVec3<double>& direction = ray.get_direction();
        const RUzuzVec3<double> at = ray.get_origin() + direction * (t + r * ray.compute_spot_size(t));
        box.set_far_plane(-direction, direction.dot(at));
    }
    const GasObject* gas = shader.get_gas(RUzuzRay::TYPE_CAMERA);
    if (gas && view.get_frustum(x - r, y - r, x + r, y + r, box)) {
        gas->frustum_hit(eval, shader, frustum.get());
        const CoreVector<GeometryVertex>& found = frustum.get().get_vertex_list();
        for (const GeometryVertex& vertex : found) vertices.add(vertex);
    }
    if (listed) ctx.pop_object_filter();
    if (vertices.get_count() == 0) return;
    const unsigned int winner = nearest_to_ray(vertices, ray);
    if (winner > 0) std::swap(vertices[0], vertices[winner]);
}

}  // namespace

bool ImageView::pick_color(const CtxEval&, RUzuzVec4<float>& color, const ModuleWidgetQuery& query)
{
    if (!m_image || m_gl_widget->get_current_image().is_empty()) return false;
    ImageHandle source = m_gl_widget->get_current_image();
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
    const int x = int(std::trunc(px * factor));
    const int y = int(std::trunc(py * factor));
    const ImageMap* map = canvas.get_map();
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
    map_ctx.channels = map_ctx.channel_count ? channels : nullptr;
    map->get_pixel_nearest(ctx, map_ctx, float(x), float(y), *canvas.get_data_windows()[0], color,
                           ImagePixel::REPEAT_MODE_NONE, ImagePixel::REPEAT_MODE_NONE);
    canvas.unlock();
    return true;
}

bool ImageView::pick_items(const CtxEval& eval, CoreVector<OfItem*>& items, const ModuleWidgetQuery& query)
{
    items.remove_all();
    if (check_tool_allowed(true)) return false;
    int x = 0, y = 0;
    if (!pick_pixel(*m_gl_widget, m_image, query, x, y)) return false;
    // In 64 bits: a far corner must not overflow; a rectangle dragged up or
    // left starts at its far corner.
    const int64_t far_x = int64_t(x) + query.m_width;
    const int64_t far_y = int64_t(y) + query.m_height;
    const auto clamp = [](const int64_t& v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    const int x0 = clamp(std::min<int64_t>(x, far_x)), x1 = clamp(std::max<int64_t>(x, far_x));
    const int y0 = clamp(std::min<int64_t>(y, far_y)), y1 = clamp(std::max<int64_t>(y, far_y));
    const bool rectangle = query.m_width != 0 || query.m_height != 0;
    try {
        for (ModuleLayer3d* layer : layers_top_first(*m_image)) {
            if (items.get_count() != 0) break;
            PreparedShader shader(eval, layer);
            if (!shader.is_prepared()) continue;
            if (rectangle)
                pick_layer_rectangle(eval, shader.get(), *layer, x0, y0, x1, y1, items);
            else
                pick_layer_point(eval, shader.get(), *layer, x, y, query, items);
        }
    } catch (const std::bad_alloc&) {
        items.remove_all();
        return false;
    }
    return true;
}

bool ImageView::pick_vertices(const CtxEval& eval, CoreVector<GeometryVertex>& vertices,
                              const ModuleWidgetQuery& query)
{
    vertices.remove_all();
    if (check_tool_allowed(true)) return false;
    int x = 0, y = 0;
    if (!pick_pixel(*m_gl_widget, m_image, query, x, y)) return false;
    // The radius in image pixels, bounded so that the square stays in range.
    const double radius = std::round(std::max(query.m_width, query.m_height) / double(m_gl_widget->get_zoom()));
    const int r = std::isfinite(radius) ? int(std::clamp(radius, 0.0, double(1 << 24))) : 0;
    try {
        ModuleCamera* camera = nullptr;
        double aspect = 1.0;
        for (ModuleLayer3d* layer : layers_top_first(*m_image)) {
            if (vertices.get_count() != 0) break;
            PreparedShader shader(eval, layer);
            if (!shader.is_prepared()) continue;
            pick_layer_vertices(eval, shader.get(), *layer, x, y, r, query, vertices);
            camera = layer->get_camera();
            aspect = LayerView(*layer).get_aspect();
        }
        if (vertices.get_count() != 0 && query.m_project && camera) {
            for (GeometryVertex& vertex : vertices) {
                vertex.m_position = camera->project_point(vertex.m_position, aspect);
                vertex.m_position.x *= aspect;
            }
        }
    } catch (const std::bad_alloc&) {
        vertices.remove_all();
        return false;
    }
    return vertices.get_count() != 0;
}

bool ImageView::raycast(const CtxEval& eval, GeometryIntersection& hit, const ModuleWidgetQuery& query)
{
    if (check_tool_allowed(true)) return false;
    int x = 0, y = 0;
    if (!pick_pixel(*m_gl_widget, m_image, query, x, y)) return false;
    const CoreVector<ModuleSceneItem*>* items = query.m_items.get_count() ? &query.m_items : nullptr;
    for (ModuleLayer3d* layer : layers_top_first(*m_image)) {
        PreparedShader shader(eval, layer);
        if (!shader.is_prepared()) continue;
        shader.get().m_picking = true;
        if (query.m_accelerator) CtxHelpers::init_gas_ctx(shader.get(), RUzuzRay::TYPE_CAMERA, query.m_accelerator);
        if (ShaderHelpers::raycast(eval, shader.get(), x, y, int(layer->get_width()), int(layer->get_height()),
                                   query.m_threshold, items, query.m_cast_flag, true, false, hit))
            return true;
    }
    return false;
}

bool ImageView::screen_to_view(RUzuzVec2<double>& out, const RUzuzVec2<int>& screen) const
{
    return m_gl_widget->screen_to_view(out, screen);
}

namespace {

// The history item a floating window's viewport widget was opened for: the
// window keeps its address as text, so it is taken only when the
// application's history still holds an item there.
const GuiImageHistoryItem* floating_history_item(const GuiWidget& widget, GuiImageHistory* history)
{
    const GuiViewportWidget* host = nullptr;
    for (const GuiWidget* w = widget.get_parent(); w && !host; w = w->get_parent())
        host = dynamic_cast<const GuiViewportWidget*>(w);
    CoreString text;
    const CoreCustomData::Key key = GuiFloatingWindow::get_key(&GuiFloatingWindow::s_has_custom_data);
    if (!host || !history || !host->get_custom_data(key, text)) return nullptr;
    void* address = nullptr;
    if (std::sscanf(text.get_data(), "%p", &address) != 1 || !address) return nullptr;
    for (unsigned int i = 0; i < history->get_item_count(); ++i)
        if (history->get_item_by_index(i) == address) return history->get_item_by_index(i);
    return nullptr;
}

}  // namespace

void ImageView::display_items()
{
    if (!ImageViewGlWidget::has_required_gl_features()) return;
    const GuiImageHistoryItem* item = floating_history_item(*this, get_application().get_image_history());
    if (!item) return;
    show_history_item(*item);
    // The view of the item's colour space, else the default.
    GuiListButton& list = *m_view_transform_list;
    list.remove_all();
    list.add_item("Use Default", true, nullptr, reinterpret_cast<void*>(intptr_t(-1)));
    const CoreBasicArray<CoreString>& names = ColorIO::get_display_view_names();
    for (unsigned int i = 0; i < names.get_count(); ++i)
        list.add_item(names[i], names[i] == item->color_space, nullptr, reinterpret_cast<void*>(intptr_t(i)));
    const int selected = list.get_selected_item_index();
    m_view_transform = selected <= 0 ? get_application().get_default_view_transform()
                                     : names[unsigned(selected - 1)];
    m_gl_widget->update_view_transform();
}
