#pragma once
// Reading back what the image module rendered, and a recorder of its
// callbacks, for the image module's tests.
#include <mutex>
#include <string>
#include <vector>

#include "qd_img/image_eval_context.h"
#include "qd_modules/module_image.h"

// The RGBA planes of a canvas over its data window.
inline std::vector<float> rgba_of(const ImageHandle& image)
{
    if (image.is_empty() || !image->get_map()) return {};
    const RUzuzVec4<int> window = image->get_data_window();
    const unsigned count = static_cast<unsigned>(window.z * window.w);
    std::vector<float> planes(4u * count, -1.0f);
    ImageEvalContext ctx(*image, 0);
    image->get_map()->create_buffer_rgba(ctx, window, planes.data(), count, ImagePixel::REPEAT_MODE_CLAMP,
                                         ImagePixel::REPEAT_MODE_CLAMP);
    return planes;
}

// Every call the image makes to one requester, in the order received.
struct RenderRecorder {
    struct Event {
        std::string kind;  // "init", "image", "regions", "end", "level", "progress"
        int level = -1;
        RUzuzVec4<int> region{0, 0, 0, 0};
        unsigned int count = 0;  // regions of an end
        int width = 0;           // of the canvas passed (init, level), -1 for an empty one
        int previous_width = 0;  // of the init's previous image, -1 for an empty one
        float progress = 0.0f;
    };
    mutable std::mutex lock;
    std::vector<Event> events;

    void add(const Event& event)
    {
        const std::lock_guard<std::mutex> guard(lock);
        events.push_back(event);
    }
    std::vector<Event> get() const
    {
        const std::lock_guard<std::mutex> guard(lock);
        return events;
    }
    std::vector<Event> of_kind(const std::string& kind) const
    {
        std::vector<Event> found;
        for (const Event& e : get())
            if (e.kind == kind) found.push_back(e);
        return found;
    }

    static int width_of(const ImageHandle& image) { return image.is_empty() ? -1 : image->get_width(); }
    static void on_level(void* data, const ModuleImage::Quality& level, ImageHandle image)
    {
        Event e;
        e.kind = "level";
        e.level = level;
        e.width = width_of(image);
        static_cast<RenderRecorder*>(data)->add(e);
    }
    static void on_progress(void* data, const float& progress)
    {
        Event e;
        e.kind = "progress";
        e.progress = progress;
        static_cast<RenderRecorder*>(data)->add(e);
    }
    static void on_init(void* data, const ModuleImage::ImageProgressInitInfo& info)
    {
        Event e;
        e.kind = "init";
        e.width = width_of(info.get_canvas());
        e.previous_width = width_of(info.get_previous_image());
        static_cast<RenderRecorder*>(data)->add(e);
    }
    static void on_image(void* data, ImageHandle* image)
    {
        Event e;
        e.kind = "image";
        e.width = image ? width_of(*image) : -1;
        static_cast<RenderRecorder*>(data)->add(e);
    }
    static void on_regions(void* data, ImageHandle*, const CoreVector<RUzuzVec4<int>>& regions)
    {
        for (unsigned int i = 0; i < regions.get_count(); ++i) {
            Event e;
            e.kind = "regions";
            e.region = regions[i];
            static_cast<RenderRecorder*>(data)->add(e);
        }
    }
    static void on_end(void* data, const CoreVector<RUzuzVec4<int>>& regions)
    {
        Event e;
        e.kind = "end";
        e.count = regions.get_count();
        static_cast<RenderRecorder*>(data)->add(e);
    }
    void listen_to(ModuleImage& image)
    {
        image.add_image_level_update_callback(this, &on_level);
        image.add_progress_update_callback(this, &on_progress);
        image.add_draw_region_callback(this, &on_init, &on_image, &on_regions, &on_end);
    }
};

inline std::vector<int> levels_of_recorder(const RenderRecorder& recorder)
{
    std::vector<int> levels;
    for (const RenderRecorder::Event& e : recorder.get())
        if (e.kind == "level") levels.push_back(e.level);
    return levels;
}

// The regions between each init and its level, per level in the order the
// levels came, and whether every pixel of the level's data window was
// covered exactly once.
struct LevelCoverage {
    int level = -1;
    bool exact = false;
    unsigned int regions = 0;
};

inline std::vector<LevelCoverage> coverage_of(const std::vector<RenderRecorder::Event>& events, const ModuleImage& image,
                                              const RUzuzVec4<float>* region)
{
    std::vector<LevelCoverage> out;
    std::vector<RUzuzVec4<int>> pending;
    for (const RenderRecorder::Event& e : events) {
        if (e.kind == "init") pending.clear();
        if (e.kind == "regions") pending.push_back(e.region);
        if (e.kind != "level") continue;
        LevelCoverage c;
        c.level = e.level;
        c.regions = static_cast<unsigned int>(pending.size());
        const ImageHandle canvas = image.get_image(e.level, false, nullptr);
        const RUzuzVec4<int> window = canvas.is_empty() ? RUzuzVec4<int>(0, 0, 0, 0) : canvas->get_data_window();
        (void)region;
        std::vector<int> hits(static_cast<size_t>(window.z) * static_cast<size_t>(window.w), 0);
        bool inside = true;
        for (const RUzuzVec4<int>& r : pending) {
            for (int y = r.y; y < r.y + r.w; ++y)
                for (int x = r.x; x < r.x + r.z; ++x) {
                    if (x < window.x || y < window.y || x >= window.x + window.z || y >= window.y + window.w) {
                        inside = false;
                        continue;
                    }
                    ++hits[static_cast<size_t>(y - window.y) * static_cast<size_t>(window.z) + static_cast<size_t>(x - window.x)];
                }
        }
        c.exact = inside && !hits.empty();
        for (const int h : hits)
            if (h != 1) c.exact = false;
        out.push_back(c);
        pending.clear();
    }
    return out;
}
