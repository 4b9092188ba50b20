// The display's whole draw into its own GL context, checked by probes at
// computed points of the back buffer (a failing test writes the frame as a
// PNG): the quad under the pixel aspect ratio, the overscan margins and
// their frame, the buckets of the live render, the evaluation-pending
// cross, the tools' drawing and refusal, the heads-up text, the item
// under a transform tool found by the scripted ray cast, and the lights'
// own drawing when selected or highlighted.
#include <GL/glew.h>

#include <FL/Fl.H>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "image_view_drawing_test_access.h"
#include "image_view_test_support.h"
#include "qd_application/app_selection.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_gl/gl_utils_ctx.h"
#include "qd_gl/testing/gl_pixels.h"
#include "qd_gl/testing/gl_test_context.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/core/gui_gl_widget_dc.h"
#include "qd_gui/core/gui_tool_handler.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_math/ruzuz_color.h"
#include "qd_modules/module_group.h"
#include "qd_modules/module_integrator.h"
#include "qd_modules/module_light.h"
#include "qd_modules/module_renderer.h"
#include "qd_modules/module_scene_object.h"
#include "qd_modules/testing/module_doubles.h"
#include "qd_shading/raycast_script.h"

namespace {
typedef ImageViewDrawingTestAccess Access;

// A scene object whose box is set by the test.
class BoxObject : public ModuleSceneObject {
public:
    CORE_DECLARE_CLASS(BoxObject, ModuleSceneObject)
    RUzuzBbox3<double> get_bbox(const bool&, GeometryOverride*) const override { return m_box; }
    RUzuzBbox3<double> m_box{RUzuzVec3<double>(-0.2, -0.2, -0.2), RUzuzVec3<double>(0.2, 0.2, 0.2)};
};
CORE_IMPLEMENT_CLASS(BoxObject, ModuleSceneObject)

// A light that records how each of its drawings was asked for: the
// context's two state flags, its colour's alpha and the GL colour's.
class RecordingLight : public ModuleLight {
public:
    CORE_DECLARE_CLASS(RecordingLight, ModuleLight)
    struct Call {
        bool use_color, show_extent;
        float alpha, gl_alpha;
        bool operator==(const Call& o) const
        {
            return use_color == o.use_color && show_extent == o.show_extent && alpha == o.alpha &&
                   gl_alpha == o.gl_alpha;
        }
    };
    void draw_gl(GlUtilsCtx& ctx) const override
    {
        GLfloat current[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        glGetFloatv(GL_CURRENT_COLOR, current);
        m_calls.push_back({ctx.m_use_color, ctx.m_show_extent, ctx.m_color[3], current[3]});
    }
    mutable std::vector<Call> m_calls;
};
CORE_IMPLEMENT_CLASS(RecordingLight, ModuleLight)

struct Rgb {
    int r, g, b;
    bool near(const unsigned char* p, const int& tolerance = 3) const
    {
        return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
    }
};
const Rgb kRed{255, 0, 0};
const Rgb kGreen{0, 255, 0};
// The bucket lines' green (0, 0.4, 0) at alpha 0.6 over the red image.
const Rgb kBucketOverRed{102, 61, 0};
// The region frames' blue (0, 0, 0.7) and green (0, 0.7, 0) at alpha 0.5
// over the red image.
const Rgb kImageFrameOverRed{128, 0, 89};
const Rgb kLimitedFrameOverRed{128, 89, 0};

// A render of the image kept in progress on its first bucket, so that its
// buckets are current, until release() or the end of the test (the image's
// destruction waits for its worker).
class HeldRender {
public:
    explicit HeldRender(ModuleImage& image) : m_image(image), m_released(m_release.get_future().share())
    {
        const std::shared_future<void> released = m_released;
        m_image.set_active_bucket_hook([this, released](const ModuleImage::Quality&, const RUzuzVec4<int>&) {
            if (!m_signalled) {
                m_signalled = true;
                m_first.set_value();
            }
            released.wait();
        });
        m_image.compute_image(4, 4, &m_requester, nullptr, 0.0, false);
        m_first.get_future().wait();
    }
    HeldRender(const HeldRender&) = delete;
    HeldRender& operator=(const HeldRender&) = delete;
    ~HeldRender() { release(); }
    void release()
    {
        if (m_done) return;
        m_done = true;
        m_release.set_value();
        m_image.stop_compute_image(&m_requester);
        m_image.set_active_bucket_hook(nullptr);
    }

private:
    ModuleImage& m_image;
    std::promise<void> m_release;
    std::shared_future<void> m_released;
    std::promise<void> m_first;
    bool m_signalled = false;  // the worker's alone
    bool m_done = false;
    int m_requester = 0;
};

class ImageViewGlDrawTest : public ImageViewTest {
protected:
    void SetUp() override
    {
        ImageViewTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(GlTestContext::make_current()) << "no GL context (is DISPLAY set?)";
        glewExperimental = GL_TRUE;
        ASSERT_EQ(glewInit(), GLenum(GLEW_OK));
        // Shown, so that the display's clip region (its GL viewport's
        // origin) follows its size, and drawn once, so that it has its own
        // context: the test's draws go there, as the display's own draw
        // has it (its text goes to no other context).
        window->show();
        container->show();
        view->show();
        container->resize(0, 0, 600, 400);
        view->resize(0, 0, 600, 400);
        const int size = GlTestContext::s_size;
        display().resize(display().get_x(), display().get_y(), size, size);
        view_x = display().get_view_x();
        view_y = display().get_view_y();
        ASSERT_EQ(view_x, 0);
        ASSERT_EQ(view_y, 0);
        ASSERT_TRUE(pump_until([&] { return display().is_context_valid(); }));
        display().make_current();
        while (glGetError() != GL_NO_ERROR) {
        }
        // Each test starts from GL's defaults, whatever the display's first
        // draw left on (the heads-up text leaves blending on).
        glDisable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ZERO);
        // Colours as they are: no view transform, no checkerboard.
        display().set_visual_hint(1);
        ImageViewTestAccess::set_show_squares(*view, false);
        ShaderRaycastScript::clear();
    }
    void TearDown() override
    {
        if (HasFailure() && frame.width > 0)
            frame.write_png(::testing::TempDir() + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                            ".png");
        ShaderRaycastScript::clear();
        if (view && display().is_context_valid()) {
            display().make_current();
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        }
        ImageViewTest::TearDown();
    }

    // A canvas of width x height, red over the image and green over the
    // data window's part beyond it.
    static ImageHandle make_canvas(const int& width, const int& height, const RUzuzVec4<int>& data_window)
    {
        ImageHandle handle(unsigned(width), unsigned(height), 4);
        ImageCanvas& canvas = *handle;
        canvas.set_canvas(RUzuzVec4<int>(0, 0, width, height), &data_window);
        const CoreVector<ImageMapChannel*>& channels = canvas.get_map()->get_channels();
        std::vector<float> values(size_t(data_window.z) * data_window.w);
        for (unsigned c = 0; c < channels.get_count(); ++c) {
            size_t i = 0;
            for (int y = data_window.y; y < data_window.y + data_window.w; ++y)
                for (int x = data_window.x; x < data_window.x + data_window.z; ++x) {
                    const bool inside = x >= 0 && y >= 0 && x < width && y < height;
                    values[i++] = c == 3 ? 1.0f : c == 0 ? (inside ? 1.0f : 0.0f) : c == 1 ? (inside ? 0.0f : 1.0f) : 0.0f;
                }
            channels[c]->fill_tiles(values.data(), data_window, false);
        }
        canvas.compute_image_edges();
        return handle;
    }
    void show_image(const int& width, const int& height, const RUzuzVec4<int>& data_window)
    {
        ASSERT_TRUE(display().set_image(make_canvas(width, height, data_window), 4, -1, -1, 0));
    }
    void show_image(const int& width, const int& height)
    {
        show_image(width, height, RUzuzVec4<int>(0, 0, width, height));
    }
    // One draw into the display's back buffer, read back.
    void draw()
    {
        display().make_current();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDrawBuffer(GL_BACK);
        glReadBuffer(GL_BACK);
        display().draw(display().get_gl_dc());
        glFinish();
        frame = GlPixels::read();
    }
    // Widget pixel (x, y), y downwards: the viewport starts at the view
    // origin of the GL window.
    const unsigned char* at(const int& x, const int& y) const { return frame.at(x + view_x, y - view_y); }
    std::string rgb(const int& x, const int& y) const
    {
        const unsigned char* p = at(x, y);
        return std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]);
    }
    // Draws after GL's defaults, what the heads-up text leaves, and its
    // function with blending off: the probes read the same each time, and
    // the blend function set before is there after.
    void draws_alike_whatever_blending_was_left(const std::vector<std::pair<int, int>>& probes)
    {
        struct Case {
            const char* name;
            bool blend;
            GLenum source, destination;
        };
        std::vector<std::string> first;
        for (const Case& c : {Case{"off", false, GL_ONE, GL_ZERO}, Case{"on", true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
                              Case{"off again", false, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}}) {
            SCOPED_TRACE(c.name);
            display().make_current();
            c.blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
            glBlendFunc(c.source, c.destination);
            draw();
            std::vector<std::string> seen;
            for (const auto& p : probes) seen.push_back(rgb(p.first, p.second));
            if (first.empty()) first = seen;
            EXPECT_EQ(seen, first);
            GLint source = 0, destination = 0;
            glGetIntegerv(GL_BLEND_SRC_RGB, &source);
            glGetIntegerv(GL_BLEND_DST_RGB, &destination);
            EXPECT_EQ(GLenum(source), c.source);
            EXPECT_EQ(GLenum(destination), c.destination);
        }
    }
    // Widget columns (rows) of the image's left and right (top and bottom)
    // edges at zoom 1 without pan.
    int left(const int& display_width) { return display().get_width() / 2 - display_width / 2; }
    int top(const int& height) { return display().get_height() / 2 - height / 2; }
    ModuleImage& bind_image_module()
    {
        OfObject* object = app().get_factory().add_object("render", "Image");
        auto* image = dynamic_cast<ModuleImage*>(object->get_module());
        ImageViewTestAccess::set_bound_image(*view, image);
        return *image;
    }
    // An object of a new class of that name whose module is a TestTool,
    // made the display's tool; the handler's instance.
    TestTool* use_tool(const char* class_name)
    {
        OfClassFactory& classes = app().get_factory().get_classes();
        if (!classes.get(class_name)) {
            const std::string cid = std::string("class \"") + class_name + "\" { double \"opacity_threshold\" }";
            EXPECT_TRUE(classes.add_from_cid(cid.c_str()));
        }
        tool_callbacks.create_module = &ModuleObjectCallbacks::create_module_of<TestTool>;
        tool_callbacks.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        classes.get(class_name)->set_callbacks(tool_callbacks);
        OfObject* object = app().get_factory().add_object((std::string("tool_") + class_name).c_str(), class_name);
        auto* tool = object ? dynamic_cast<ModuleTool*>(object->get_module()) : nullptr;
        if (!tool) return nullptr;
        display().get_tool_handler().set_tool(tool);
        return dynamic_cast<TestTool*>(display().get_tool_handler().get_tool());
    }
    // The pointer over widget point (x, y).
    void mouse_at(const int& x, const int& y)
    {
        Fl::e_x_root = window->get_x() + display().get_x() + x;
        Fl::e_y_root = window->get_y() + display().get_y() + y;
    }

    GlPixels frame;
    int view_x = 0;
    int view_y = 0;
    ModuleObjectCallbacks tool_callbacks;
    ModuleObjectCallbacks object_callbacks;
    ModuleObjectCallbacks scene_callbacks[4];
};

TEST_F(ImageViewGlDrawTest, AnAspectOfTwoDrawsTheQuadTwiceAsWideUnderTheRegionFrame)
{
    display().set_pixel_aspect_ratio(2.0);
    show_image(64, 32);
    display().set_limited_region_mode(true);
    display().set_limited_region(RUzuzVec4<float>(0.0f, 0.0f, 1.0f, 1.0f));
    draw();
    const int l = left(128), r = l + 128, t = top(32), mid = t + 16;
    EXPECT_TRUE(kRed.near(at(l + 3, mid))) << rgb(l + 3, mid);
    EXPECT_TRUE(kRed.near(at(r - 4, mid))) << rgb(r - 4, mid);
    EXPECT_FALSE(kRed.near(at(l - 3, mid))) << rgb(l - 3, mid);
    EXPECT_FALSE(kRed.near(at(r + 2, mid))) << rgb(r + 2, mid);
    // The view's region frame (0, 0.7, 0) at its alpha 0.5 lies on the
    // quad's edges: over the red image inside, over the background outside.
    const RUzuzVec3<unsigned char>& clear = display().get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BACKGROUND);
    const Rgb over_background{(clear.x + 1) / 2, (clear.y + 179) / 2, (clear.z + 1) / 2};
    const auto framed = [&](const unsigned char* p) {
        return kLimitedFrameOverRed.near(p, 2) || over_background.near(p, 2);
    };
    const auto on_frame = [&](const int& x, const int& y) { return framed(at(x, y)) || framed(at(x - 1, y)); };
    EXPECT_TRUE(on_frame(l, mid)) << rgb(l, mid) << " / " << rgb(l - 1, mid);
    EXPECT_TRUE(on_frame(r, mid)) << rgb(r, mid) << " / " << rgb(r - 1, mid);
    EXPECT_TRUE(framed(at(l + 64, t)) || framed(at(l + 64, t - 1))) << rgb(l + 64, t) << " / " << rgb(l + 64, t - 1);
}

// The region frames are blended as their alpha says whatever blending an
// earlier draw left (the heads-up text leaves it on), and the blend state
// they found is given back.
TEST_F(ImageViewGlDrawTest, RegionFramesDrawAlikeWhateverBlendingWasLeftOn)
{
    show_image(64, 64);
    display().get_hud_settings().set_overlay_shown(false);
    // Both frames inside the image, over red: the image object's at a
    // quarter of it, the view's at an eighth.
    display().set_image_region(RUzuzVec4<float>(0.25f, 0.25f, 0.5f, 0.5f));
    display().set_image_region_enabled(true);
    display().set_limited_region(RUzuzVec4<float>(0.125f, 0.125f, 0.75f, 0.75f));
    display().set_limited_region_mode(true);
    const int l = left(64), t = top(64), mid = t + 32;
    struct Frame {
        const char* name;
        int x;  // its left edge
        Rgb over_red;
    };
    const Frame frames[] = {{"image object's", l + 16, kImageFrameOverRed}, {"view's", l + 8, kLimitedFrameOverRed}};
    // Across each frame's left edge, halfway down.
    std::vector<std::pair<int, int>> probes;
    for (const Frame& f : frames)
        for (int d = -2; d <= 2; ++d) probes.push_back({f.x + d, mid});
    draws_alike_whatever_blending_was_left(probes);
    // Each frame is there: its colour at its alpha over the red image.
    for (const Frame& f : frames)
        EXPECT_TRUE(f.over_red.near(at(f.x, mid), 2) || f.over_red.near(at(f.x - 1, mid), 2))
            << f.name << ": " << rgb(f.x, mid) << " / " << rgb(f.x - 1, mid);
    display().set_image_region_enabled(false);
    display().set_limited_region_mode(false);
}

TEST_F(ImageViewGlDrawTest, OverscanBandsShowTheDataBeyondTheImageInsideTheStippledFrame)
{
    ModuleImage& image = bind_image_module();
    const int width = 100, height = 40, l = left(width), mid = top(height) + height / 2;
    const RUzuzVec3<unsigned char>& clear = display().get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BACKGROUND);
    const Rgb background{clear.x, clear.y, clear.z};
    const Rgb grey{153, 153, 153};
    struct Case {
        float ratio;   // left margin
        int data_x;    // of the data window
    };
    for (const Case& c : {Case{0.0f, 0}, Case{0.1f, -10}}) {
        image.set_overscan_ratio(RUzuzVec4<float>(c.ratio, 0.0f, 0.0f, 0.0f));
        show_image(width, height, RUzuzVec4<int>(c.data_x, 0, width - c.data_x, height));
        draw();
        const int margin = int(std::lround(c.ratio * width));
        EXPECT_TRUE(kRed.near(at(l + 3, mid))) << c.ratio << ": " << rgb(l + 3, mid);
        if (margin == 0) {
            // One quad: nothing beside the image.
            EXPECT_TRUE(background.near(at(l - 3, mid))) << rgb(l - 3, mid);
            continue;
        }
        // Data columns 0..-dx fill the margin (dimmed by the overscan
        // opacity); beyond it the background.
        for (const int x : {l - margin + 2, l - margin / 2, l - 3}) {
            const unsigned char* p = at(x, mid);
            EXPECT_TRUE(p[1] > p[0] + 60 && p[1] > p[2] + 60) << c.ratio << " at " << x << ": " << rgb(x, mid);
        }
        EXPECT_TRUE(background.near(at(l - margin - 4, mid))) << rgb(l - margin - 4, mid);
        // The grey frame on the margin's outer edge, stippled: some rows grey, some not.
        int grey_rows = 0, other_rows = 0;
        for (int y = top(height) + 2; y < top(height) + height - 2; ++y) {
            const bool on = grey.near(at(l - margin, y), 2) || grey.near(at(l - margin - 1, y), 2);
            on ? ++grey_rows : ++other_rows;
        }
        EXPECT_GT(grey_rows, 4) << "no grey frame";
        EXPECT_GT(other_rows, 4) << "the frame is not stippled";
    }
}

// The overscan band is dimmed by the overscan opacity over the background
// whatever blending an earlier draw left (the heads-up text leaves it on),
// the image beside it stays opaque, and the blend state found is given back.
TEST_F(ImageViewGlDrawTest, TheOverscanIsDimmedAlikeWhateverBlendingWasLeftOn)
{
    ModuleImage& image = bind_image_module();
    image.set_overscan_ratio(RUzuzVec4<float>(0.1f, 0.0f, 0.0f, 0.0f));
    const int width = 100, height = 40, l = left(width), mid = top(height) + height / 2;
    show_image(width, height, RUzuzVec4<int>(-10, 0, width + 10, height));
    display().get_hud_settings().set_overlay_shown(false);
    app().set_image_view_overscan_opacity(0.25f);
    const RUzuzVec3<unsigned char>& clear = display().get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BACKGROUND);
    // The margin's green data at a quarter over three quarters of the background.
    const Rgb dimmed{int(std::lround(clear.x * 0.75)), int(std::lround(255 * 0.25 + clear.y * 0.75)),
                     int(std::lround(clear.z * 0.75))};
    // Inside the margin (10 pixels wide, its stippled frame on its outer
    // edge) and inside the image.
    const std::vector<std::pair<int, int>> probes{{l - 7, mid}, {l - 5, mid}, {l - 3, mid}, {l + 3, mid}};
    draws_alike_whatever_blending_was_left(probes);
    EXPECT_TRUE(dimmed.near(at(l - 5, mid), 2)) << rgb(l - 5, mid);
    EXPECT_TRUE(kRed.near(at(l + 3, mid), 2)) << rgb(l + 3, mid);
    app().set_image_view_overscan_opacity(0.5f);
}

TEST_F(ImageViewGlDrawTest, BucketsAreDrawnOnlyForTheLiveImageWithProgressOn)
{
    ModuleImage& image = bind_image_module();
    image.set_size(64, 64);
    image.set_bucket_size(16);
    image.set_render_thread_count(1);
    HeldRender render(image);
    CoreVector<RUzuzVec4<int>> buckets;
    ASSERT_TRUE(image.get_current_render_bucket_list(buckets));
    ASSERT_GT(buckets.get_count(), 0u);
    ASSERT_EQ(image.get_image_progress().is_in_progress(), 1);

    show_image(64, 64);
    display().get_hud_settings().set_overlay_shown(false);  // no text over the probes
    const RUzuzVec4<int> b = buckets[0];
    // The middle of the bucket's left edge, in widget pixels: the lines'
    // colour at its alpha over the red image.
    const int x = left(64) + b.x, y = top(64) + b.y + b.w / 2;
    struct Case {
        bool live_off, progress, stopping, drawn;
    };
    for (const Case& c : {Case{false, true, false, true}, Case{true, true, false, false},
                          Case{false, false, false, false}, Case{false, true, true, false}}) {
        ImageViewTestAccess::set_live_display_off(*view, c.live_off);
        ImageViewTestAccess::set_show_progress_flag(*view, c.progress);
        Access::set_stopping(*view, c.stopping);
        draw();
        const bool drawn = kBucketOverRed.near(at(x, y), 2);
        EXPECT_EQ(drawn, c.drawn) << c.live_off << c.progress << c.stopping << ": " << rgb(x, y);
    }
    ImageViewTestAccess::set_live_display_off(*view, false);
    Access::set_stopping(*view, false);
    render.release();
}

// The bucket lines are blended as their alpha says whatever blending an
// earlier draw left (the heads-up text leaves it on): the first frame and
// the later ones alike, and the blend state they found is given back.
TEST_F(ImageViewGlDrawTest, BucketLinesDrawAlikeWhateverBlendingWasLeftOn)
{
    ModuleImage& image = bind_image_module();
    image.set_size(64, 64);
    image.set_bucket_size(16);
    image.set_render_thread_count(1);
    HeldRender render(image);
    CoreVector<RUzuzVec4<int>> buckets;
    ASSERT_TRUE(image.get_current_render_bucket_list(buckets));
    ASSERT_GT(buckets.get_count(), 0u);
    show_image(64, 64);
    display().get_hud_settings().set_overlay_shown(false);
    ImageViewTestAccess::set_show_progress_flag(*view, true);
    const RUzuzVec4<int> b = buckets[0];
    const int l = left(64) + b.x, t = top(64) + b.y;
    // Across the left edge and down across the top edge, away from corners.
    std::vector<std::pair<int, int>> probes;
    for (int d = -2; d <= 2; ++d) {
        probes.push_back({l + d, t + b.w / 2});
        probes.push_back({l + b.z / 2, t + d});
    }
    draws_alike_whatever_blending_was_left(probes);
    // The line is there: its colour at its alpha over the red image.
    EXPECT_TRUE(kBucketOverRed.near(at(l, t + b.w / 2), 2)) << rgb(l, t + b.w / 2);
    render.release();
}

TEST_F(ImageViewGlDrawTest, APendingChangeWithoutAutomaticEvaluationCrossesImageAndOverscan)
{
    ModuleImage& image = bind_image_module();
    image.set_overscan_ratio(RUzuzVec4<float>(0.1f, 0.0f, 0.0f, 0.0f));
    const int width = 100, height = 100;
    show_image(width, height, RUzuzVec4<int>(-10, 0, width + 10, height));
    const Rgb cross{200, 50, 70};
    // Quarter points of the diagonal of the outer frame, (L', T') to (R', B').
    const double lo = left(width) - 10, to = top(height), ro = left(width) + width, bo = top(height) + height;
    struct Case {
        bool automatic, pending, crossed;
    };
    for (const Case& c : {Case{false, true, true}, Case{true, true, false}, Case{false, false, false}}) {
        ImageViewTestAccess::set_auto_evaluation(*view, c.automatic);
        Access::set_pending(*view, c.pending);
        draw();
        for (const double f : {0.25, 0.5, 0.75}) {
            const int x = int(lo + f * (ro - lo)), y = int(to + f * (bo - to));
            bool found = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) found = found || cross.near(at(x + dx, y + dy), 2);
            EXPECT_EQ(found, c.crossed) << c.automatic << c.pending << " at " << f << ": " << rgb(x, y);
        }
    }
    ImageViewTestAccess::set_auto_evaluation(*view, true);
    Access::set_pending(*view, false);
}

TEST_F(ImageViewGlDrawTest, ARefusedToolShowsItsMessageAndDrawsNothing)
{
    show_image(32, 32);
    struct Case {
        const char* class_name;
        bool refused;
    };
    for (const Case& c : {Case{"ToolParticlePaint", true}, Case{"ToolMoveIt", false}}) {
        TestTool* tool = use_tool(c.class_name);
        ASSERT_NE(tool, nullptr) << c.class_name;
        tool->set_help("Move\nLeft: drag");
        tool->clear_calls();
        draw();
        const std::vector<std::string> calls = tool->get_calls();
        const bool drew = std::find(calls.begin(), calls.end(), "draw_2d") != calls.end() ||
                          std::find(calls.begin(), calls.end(), "draw_3d") != calls.end() ||
                          std::find(calls.begin(), calls.end(), "draw") != calls.end();
        EXPECT_EQ(drew, !c.refused) << c.class_name;
        CoreString message;
        EXPECT_EQ(display().check_tool_refusal(message), c.refused);
        const std::vector<std::string> lines = Access::hud_texts(display(), c.refused, message);
        ASSERT_FALSE(lines.empty());
        const std::string name = app().get_factory().get_classes().get(c.class_name)->get_ui_name().get_data();
        EXPECT_EQ(lines[0], c.refused ? name + ": Cannot be used in Image View." : name + ": Move") << c.class_name;
        if (!c.refused) {
            ASSERT_GT(lines.size(), 1u);
            EXPECT_EQ(lines[1], "Left: drag");
        }
    }
    // With the heads-up display hidden the tool still draws, and no text is.
    TestTool* tool = use_tool("ToolMoveIt");
    ASSERT_NE(tool, nullptr);
    tool->clear_calls();
    display().get_hud_settings().set_overlay_shown(false);
    draw();
    const std::vector<std::string> calls = tool->get_calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "draw_2d"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "draw"), calls.end());
    const RUzuzVec3<unsigned char>& clear = display().get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BACKGROUND);
    // Pixels other than the background where the first lines go.
    const auto text_pixels = [&] {
        int count = 0;
        for (int y = 2; y < 40; ++y)
            for (int x = 2; x < 200; ++x)
                if (!Rgb{clear.x, clear.y, clear.z}.near(at(x, y), 2)) ++count;
        return count;
    };
    EXPECT_EQ(text_pixels(), 0);
    display().get_hud_settings().set_overlay_shown(true);
    draw();
    EXPECT_GT(text_pixels(), 0);
}

TEST_F(ImageViewGlDrawTest, AToolDrawsAtItsAlphaWhateverBlendingWasLeft)
{
    show_image(64, 64);
    display().get_hud_settings().set_overlay_shown(false);  // no text over the probes
    TestTool* tool = use_tool("ToolMoveIt");
    ASSERT_NE(tool, nullptr);
    // The tool's 2D drawing: a square of green at half its alpha over the
    // middle of the red image (GL rows run upwards from the widget's bottom).
    const int cx = left(64) + 32, cy = top(64) + 32, h = display().get_height();
    tool->script_action([&, tool](CtxTool&) {
        if (tool->get_calls().empty() || tool->get_calls().back() != "draw_2d") return;
        glColor4f(0.0f, 1.0f, 0.0f, 0.5f);
        glBegin(GL_QUADS);
        glVertex2i(cx - 8, h - (cy + 8));
        glVertex2i(cx + 8, h - (cy + 8));
        glVertex2i(cx + 8, h - (cy - 8));
        glVertex2i(cx - 8, h - (cy - 8));
        glEnd();
    });
    draws_alike_whatever_blending_was_left({{cx, cy}, {cx - 4, cy + 3}});
    EXPECT_TRUE((Rgb{128, 128, 0}.near(at(cx, cy), 2))) << rgb(cx, cy);
    EXPECT_TRUE(kRed.near(at(cx + 20, cy))) << rgb(cx + 20, cy);
    tool->script_action(nullptr);
    display().get_hud_settings().set_overlay_shown(true);
}

TEST_F(ImageViewGlDrawTest, TheHeadsUpTextReadsTheColourUnderTheMouseAndTheCounts)
{
    show_image(32, 32);
    Access::set_counts(*view, 3.0, 1234567.0);
    struct Case {
        RUzuzVec4<float> color;
        const char* rgba;
    };
    const Case cases[] = {
        {{0.123456f, 0.5f, 0.25f, 1.0f}, "RGBA: [0.123;0.5;0.25;1]"},
        {{1.0f, 0.0625f, 0.98765f, 0.0f}, "RGBA: [1;0.062;0.987;0]"},
    };
    for (const Case& c : cases) {
        Access::set_color_under_mouse(display(), c.color);
        const std::vector<std::string> lines = Access::hud_texts(display(), false, CoreString());
        std::string line;
        for (const std::string& l : lines)
            if (l.rfind("RGBA: ", 0) == 0) line = l;
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.substr(0, std::strlen(c.rgba)), c.rgba);
        float h = 0.0f, s = 0.0f, v = 0.0f;
        ruzuz_rgb_to_hsv(c.color.x, c.color.y, c.color.z, h, s, v);
        // The hue keeps one digit behind the point, the others three.
        const auto cut = [](const float& value, const size_t& digits) {
            CoreString text;
            text += value;
            std::string s = text.get_data();
            const size_t point = s.find('.');
            return point == std::string::npos ? s : s.substr(0, std::min(s.size(), point + 1 + digits));
        };
        EXPECT_EQ(line.substr(std::strlen(c.rgba)), " HSB: [" + cut(h, 1) + ";" + cut(s, 3) + ";" + cut(v, 3) + "]");
        const size_t hue_point = line.find('.', line.find("HSB: ["));
        if (hue_point != std::string::npos && hue_point < line.find(';', line.find("HSB: ["))) {
            EXPECT_EQ(line.find(';', line.find("HSB: [")) - hue_point, 2u) << line;
        }
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Geometry Count: 3"), lines.end());
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Primitive Count: 1.2M"), lines.end());
    }
    // The counts are the live image's; the colour needs an evaluation mode.
    ImageViewTestAccess::set_live_display_off(*view, true);
    ImageViewTestAccess::set_auto_evaluation(*view, false);
    for (const std::string& l : Access::hud_texts(display(), false, CoreString())) {
        EXPECT_NE(l.rfind("Geometry Count", 0), 0u) << l;
        EXPECT_NE(l.rfind("RGBA", 0), 0u) << l;
    }
    ImageViewTestAccess::set_live_display_off(*view, false);
    ImageViewTestAccess::set_auto_evaluation(*view, true);
}

TEST_F(ImageViewGlDrawTest, TheItemUnderATransformToolIsHighlightedOnlyWithTheHeadsUpDisplay)
{
    show_image(64, 64);
    OfClassFactory& classes = app().get_factory().get_classes();
    object_callbacks.create_module = &ModuleObjectCallbacks::create_module_of<BoxObject>;
    object_callbacks.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    ASSERT_TRUE(classes.add_from_cid("class \"BoxThing\" \"SceneItem\" { }"));
    classes.get("BoxThing")->set_callbacks(object_callbacks);
    OfObject* thing = app().get_factory().add_object("thing", "BoxThing");
    auto* box = dynamic_cast<BoxObject*>(thing->get_module());
    ASSERT_NE(box, nullptr);
    ModuleLayer3d layer;
    layer.set_size(64, 64);
    ModuleSceneItem camera;
    Access::set_camera(display(), &layer, &camera);
    ASSERT_NE(use_tool("ToolTranslateItem"), nullptr);

    // The pointer over image pixel (40, 20).
    mouse_at(left(64) + 40, top(64) + 20);
    int px = 0, py = 0;
    display().get_mouse_pixel(px, py);
    ASSERT_EQ(px, 40);
    ASSERT_EQ(py, 20);
    GeometryIntersection hit;
    hit.set_scene_object(box, 0, nullptr);
    hit.m_t = 1.0;
    hit.set_shading_opacity(1.0f);
    ShaderRaycastScript::set_hits(&layer, 40, 20, {hit});

    // Only the highlight among the options: no text over the probes.
    GuiGlHudSettings& settings = display().get_hud_settings();
    CoreVector<bool> saved;
    settings.get_values(saved);
    for (unsigned i = 0; i < settings.get_count(); ++i) settings.set_value(int(i), settings.get_label(i) == "highlight_object_under_mouse");
    // Pixels of the band through the widget's middle that differ from the
    // frame drawn without any overlay.
    const auto changed = [this](const GlPixels& base) {
        int count = 0;
        for (int y = 120; y < 136; ++y)
            for (int x = 30; x < 226; ++x)
                if (std::memcmp(base.at(x, y), frame.at(x, y), 3) != 0) ++count;
        return count;
    };
    Access::set_camera(display(), nullptr, nullptr);
    draw();
    const GlPixels bare = frame;
    Access::set_camera(display(), &layer, &camera);
    for (const bool hud : {true, false}) {
        settings.set_overlay_shown(hud);
        ShaderRaycastScript::clear();
        ShaderRaycastScript::set_hits(&layer, 40, 20, {hit});
        draw();
        EXPECT_EQ(Access::item_under_mouse(display()), static_cast<ModuleSceneItem*>(box)) << "hud " << hud;
        EXPECT_EQ(changed(bare) > 0, hud) << "hud " << hud;
        const std::vector<ShaderRaycastScript::Cast> casts = ShaderRaycastScript::get_casts();
        ASSERT_EQ(casts.size(), 1u);
        EXPECT_EQ(casts[0].layer, &layer);
        EXPECT_EQ(casts[0].x, 40);
        EXPECT_EQ(casts[0].y, 20);
        EXPECT_TRUE(casts[0].cast_flag && casts[0].flag_a && casts[0].flag_b);
        EXPECT_FALSE(casts[0].has_items);
    }
    // A selected item's box: only with the heads-up display.
    ShaderRaycastScript::clear();
    Access::select_scene_item(*view, box);
    for (const bool hud : {true, false}) {
        settings.set_overlay_shown(hud);
        draw();
        EXPECT_EQ(changed(bare) > 0, hud) << "selection, hud " << hud;
    }
    Access::clear_scene_items(*view);
    settings.set_overlay_shown(false);
    // The drop target's box is drawn with the HUD hidden too.
    Access::set_drop(display(), thing, thing);
    draw();
    EXPECT_GT(changed(bare), 0) << "no drop-target box";
    Access::set_drop(display(), nullptr, nullptr);
    // A dragged scene item's box where it would land; none without a place.
    for (const double at : {0.0, 1e300}) {
        Access::set_dropped_item(display(), thing, RUzuzVec3<double>(at, at, at));
        draw();
        EXPECT_EQ(changed(bare) > 0, at == 0.0) << "dropped item at " << at;
    }
    Access::set_dropped_item(display(), nullptr, RUzuzVec3<double>(0.0, 0.0, 0.0));
    settings.set_values(saved);
    settings.set_overlay_shown(true);
    Access::set_camera(display(), nullptr, nullptr);
}

TEST_F(ImageViewGlDrawTest, ALightDrawsItselfWhenSelectedOrHighlighted)
{
    OfClassFactory& classes = app().get_factory().get_classes();
    object_callbacks.create_module = &ModuleObjectCallbacks::create_module_of<RecordingLight>;
    object_callbacks.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    ASSERT_TRUE(classes.add_from_cid("class \"LampThing\" \"SceneItem\" { }"));
    classes.get("LampThing")->set_callbacks(object_callbacks);
    OfObject* lamp_object = app().get_factory().add_object("lamp", "LampThing");
    auto* lamp = dynamic_cast<RecordingLight*>(lamp_object->get_module());
    ASSERT_NE(lamp, nullptr);
    ModuleLayer3d layer;
    layer.set_size(64, 64);
    ModuleSceneItem camera;
    typedef RecordingLight::Call Call;
    const Call selected{true, false, 1.0f, 1.0f};

    // Selected: outlined in the context's colour with its extent, only with
    // the heads-up display.
    show_image(64, 64);
    Access::set_camera(display(), &layer, &camera);
    Access::select_scene_item(*view, lamp);
    for (const bool hud : {true, false}) {
        display().get_hud_settings().set_overlay_shown(hud);
        lamp->m_calls.clear();
        draw();
        EXPECT_EQ(lamp->m_calls, hud ? std::vector<Call>{selected} : std::vector<Call>{}) << "hud " << hud;
    }
    Access::clear_scene_items(*view);
    Access::set_camera(display(), nullptr, nullptr);

    // Highlighted by the hosting viewport: its shape alone, at a quarter,
    // when the option asks for it; a selected highlight is drawn as selected.
    GuiViewportWidget* host = new GuiViewportWidget(*window, 0, 0, 600, 400);  // the window owns it
    OfObject* hosted = app().get_factory().add_object("hosted", "ImageViewPanel");
    auto* hosted_module = dynamic_cast<ModuleWidget*>(hosted->get_module());
    ASSERT_NE(hosted_module, nullptr);
    hosted_module->create_widget(*host);
    host->set_module(hosted_module, true);
    ImageView& hosted_view = *get_object_image_view(*hosted);
    ImageViewGlWidget& d = hosted_view.get_gl_widget();
    d.resize(d.get_x(), d.get_y(), GlTestContext::s_size, GlTestContext::s_size);
    ASSERT_TRUE(d.set_image(make_canvas(64, 64, RUzuzVec4<int>(0, 0, 64, 64)), 4, -1, -1, 0));
    Access::set_camera(d, &layer, &camera);
    host->set_highlighted_item(lamp_object);
    GuiGlHudSettings& settings = d.get_hud_settings();
    settings.set_overlay_shown(true);
    const Call highlighted{false, false, 0.25f, 0.25f};
    struct Case {
        const char* name;
        bool option, select;
        std::vector<Call> calls;
    };
    for (const Case& c : {Case{"highlighted", true, false, {highlighted}}, Case{"option off", false, false, {}},
                          Case{"selected too", true, true, {selected}}}) {
        for (unsigned i = 0; i < settings.get_count(); ++i)
            if (settings.get_label(i) == "highlight_object_under_mouse") settings.set_value(int(i), c.option);
        if (c.select) Access::select_scene_item(hosted_view, lamp);
        lamp->m_calls.clear();
        ASSERT_TRUE(GlTestContext::make_current());
        d.draw(d.get_gl_dc());
        glFinish();
        EXPECT_EQ(lamp->m_calls, c.calls) << c.name;
        EXPECT_EQ(d.get_gl_utils_ctx().m_color[3], 1.0f) << c.name;  // the context's alpha is given back
        Access::clear_scene_items(hosted_view);
    }
    host->set_highlighted_item(nullptr);
    Access::set_camera(d, nullptr, nullptr);
}

TEST_F(ImageViewGlDrawTest, TheCastUnderATransformToolWaitsForTheLayersSceneAndSeesItsIntegratorsLights)
{
    OfClassFactory& classes = app().get_factory().get_classes();
    ASSERT_TRUE(classes.add_from_cid("class \"Layer3d\" \"Layer\" { }"));
    ASSERT_TRUE(classes.add_from_cid("class \"IntegratorPath\" \"ProjectItem\" { }"));
    ModuleObjectCallbacks* tables = scene_callbacks;
    const auto give = [&](const char* name, ModuleObjectCallbacks& table, OfClassCallbacks::CreateModule make) {
        table.create_module = make;
        table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        classes.get(name)->set_callbacks(table);
    };
    give("Layer3d", tables[0], &ModuleObjectCallbacks::create_module_of<ModuleLayer3d>);
    give("IntegratorPath", tables[1], &ModuleObjectCallbacks::create_module_of<ModuleIntegrator>);
    give("RendererRaytracer", tables[2], &ModuleObjectCallbacks::create_module_of<ModuleRenderer>);
    give("Group", tables[3], &ModuleObjectCallbacks::create_module_of<ModuleGroup>);
    OfObjectFactory& factory = app().get_factory();
    OfObject* layer_object = factory.add_object("layer", "Layer3d");
    OfObject* renderer = factory.add_object("rt", "RendererRaytracer");
    OfObject* integrator_object = factory.add_object("pt", "IntegratorPath");
    OfObject* group_object = factory.add_object("scene", "Group");
    ASSERT_TRUE(layer_object && renderer && integrator_object && group_object);
    auto* layer = dynamic_cast<ModuleLayer3d*>(layer_object->get_module());
    auto* group = dynamic_cast<ModuleGroup*>(group_object->get_module());
    auto* integrator = dynamic_cast<ModuleIntegrator*>(integrator_object->get_module());
    ASSERT_TRUE(layer && group && integrator);
    layer->set_size(64, 64);
    layer->set_group(group);
    layer_object->get_attribute("renderer")->set_object(renderer);
    renderer->get_attribute("integrator")->set_object(integrator_object);
    ModuleSceneItem camera;
    show_image(64, 64);
    Access::set_camera(display(), layer, &camera);
    ASSERT_NE(use_tool("ToolTranslateItem"), nullptr);
    mouse_at(left(64) + 40, top(64) + 20);
    for (const bool rebuilding : {true, false}) {
        ShaderRaycastScript::clear();
        layer->set_in_state(0, rebuilding);
        draw();
        const std::vector<ShaderRaycastScript::Cast> casts = ShaderRaycastScript::get_casts();
        ASSERT_EQ(casts.size(), rebuilding ? 0u : 1u) << "rebuilding " << rebuilding;
        if (rebuilding) continue;
        EXPECT_EQ(casts[0].layer, layer);
        ASSERT_NE(group->get_las(integrator->get_index()), nullptr);
        EXPECT_EQ(casts[0].light_accel, group->get_las(integrator->get_index()));
        EXPECT_FALSE(casts[0].picking);
    }
    // Another state of the layer does not stop the cast.
    layer->set_in_state(3, true);
    ShaderRaycastScript::clear();
    draw();
    EXPECT_EQ(ShaderRaycastScript::get_casts().size(), 1u);
    display().get_tool_handler().set_tool(nullptr);
    Access::set_camera(display(), nullptr, nullptr);
}

} // namespace
