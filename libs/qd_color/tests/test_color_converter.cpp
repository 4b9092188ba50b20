// Colour converters: their states, CDL names, and buffers of every layout.
#include <functional>

#include "color_fixture.h"
#include "qd_color/color_io_converter.h"

namespace {

// One configure call as data. For "display" requests a null c selects the two-argument overload,
// where b names display and view together, as in "Orvanta.Cineon". An empty c still takes the
// three-argument overload, so a missing view and an empty one are different cases.
struct Request {
    const char* kind;  // "space", "cdl", "display"
    const char* a;
    const char* b;
    const char* c;
};

// Dispatches on the kind's text and returns the converter's own result. A kind that is neither
// "space" nor "cdl" is taken as a display request, so a misspelt kind would not be reported here.
bool run(ColorIOConverter& converter, const Request& r)
{
    if (std::string(r.kind) == "space") return converter.configure(r.a, r.b);
    if (std::string(r.kind) == "cdl") return converter.configure_CDL(r.a, r.b);
    if (r.c) return converter.configure_for_display(r.a, r.b, r.c);
    return converter.configure_for_display(CoreBasicString(r.a), CoreBasicString(r.b));
}

// The reference: the configuration's own CPU processor, pixel by pixel.
void reference_rgba(const ColorIOManager& m, const char* from, const char* to, float* rgba)
{
    // Processes one RGBA pixel in place. The names go straight to the configuration, which knows
    // its spaces as "linear" or "sRGB", without the "Orvanta|" prefix that converter requests may
    // carry.
    m.get_config()->getProcessor(from, to)->getDefaultCPUProcessor()->applyRGBA(rgba);
}

}  // namespace

// Each row drives a new converter through its requests and then compares what can be observed. In
// every row convert_pixel's result equals the configured state and convert_buffer's result equals
// the enabled state. After a pass-through request the pixel call therefore returns true and leaves
// the value alone, while the buffer call returns false.
TEST_F(ColorTest, ConverterStatesFollowTheirRequests)
{
    start();
    const std::string missing_source =
        "Color Management: failed to configure the color converter. Source color space 'nowhere' doesn't exist.\n";
    const std::string missing_target =
        "Color Management: failed to configure the color converter. Destination color space 'void' doesn't exist.\n";
    struct Row {
        const char* name;
        std::vector<Request> requests;
        bool last_result;
        bool configured;
        bool enabled;
        bool pixel;       // convert_pixel's result
        bool changed;     // the pixel changed
        bool buffer;      // convert_buffer's result
        std::vector<std::string> messages;
    };
    // A pass-through request differs from a failed one. Linear to sRGB followed by sRGB to sRGB
    // returns false but leaves the converter configured and disabled. The same first request
    // followed by two unknown names clears the configured state as well and logs one message per
    // name. An empty name after a working request behaves like pass-through and logs nothing,
    // whereas equal names on a new converter leave it unconfigured.
    const std::vector<Row> rows = {
        {"new", {}, false, false, false, false, false, false, {}},
        {"enabled", {{"space", "Orvanta|linear", "Orvanta|sRGB", nullptr}}, true, true, true, true, true, true, {}},
        {"same names on a new converter", {{"space", "Orvanta|sRGB", "Orvanta|sRGB", nullptr}}, false, false, false, false,
         false, false, {}},
        {"pass-through after enabled",
         {{"space", "Orvanta|linear", "Orvanta|sRGB", nullptr}, {"space", "Orvanta|sRGB", "Orvanta|sRGB", nullptr}}, false,
         true, false, true, false, false, {}},
        {"empty name after enabled", {{"space", "Orvanta|linear", "Orvanta|sRGB", nullptr}, {"space", "", "Orvanta|sRGB", nullptr}},
         false, true, false, true, false, false, {}},
        {"failed", {{"space", "Orvanta|linear", "Orvanta|sRGB", nullptr}, {"space", "Film|nowhere", "Film|void", nullptr}},
         false, false, false, false, false, false, {missing_source, missing_target}},
        {"short names", {{"space", "linear", "Cineon", nullptr}}, true, true, true, true, true, true, {}},
        {"display and view", {{"display", "Orvanta|linear", "Orvanta", "sRGB"}}, true, true, true, true, true, true, {}},
        {"display view name", {{"display", "Orvanta|linear", "Orvanta.Cineon", nullptr}}, true, true, true, true, true, true, {}},
        {"display with an empty view", {{"display", "Orvanta|linear", "Orvanta", ""}}, false, false, false, false, false, false,
         {}},
        {"unknown view",
         {{"display", "Orvanta|linear", "Orvanta", "none"}},
         false, false, false, false, false, false,
         {"Color Management: failed to configure the color converter from color space 'Orvanta|linear' to display "
          "'Orvanta with view 'none'.\n"}},
        {"unknown CDLs become No CDL", {{"cdl", "mystery", "enigma", nullptr}}, false, false, false, false, false, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ColorIOConverter converter;
        m_log->clear();
        bool result = false;
        // Only the last request's result is kept; with no requests it stays false, which is what
        // the "new" row expects.
        for (const Request& r : row.requests) result = run(converter, r);
        EXPECT_EQ(result, row.last_result);
        EXPECT_EQ(converter.is_configured(), row.configured);
        EXPECT_EQ(converter.is_enabled(), row.enabled);
        RUzuzVec4<float> pixel(0.5f, 0.25f, 0.125f, 1.0f);
        EXPECT_EQ(converter.convert_pixel(pixel), row.pixel);
        // Red alone shows whether a conversion took place, so a row that expects a change needs a
        // conversion that moves 0.5.
        EXPECT_EQ(pixel.x != 0.5f, row.changed);
        // Two RGBA pixels in one row, matching the width 2, height 1 and 4 channels passed below.
        float buffer[8] = {0.5f, 0.25f, 0.125f, 1.0f, 0.1f, 0.2f, 0.3f, 0.4f};
        EXPECT_EQ(converter.convert_buffer(buffer, 2, 1, 4), row.buffer);
        std::vector<std::string> messages = problems();
        // The colour library's text follows the display failure.
        if (!messages.empty() && messages.back().rfind("OCIO exception: ", 0) == 0) messages.pop_back();
        EXPECT_EQ(messages, row.messages);
        // Both figures are the same for every row, so neither depends on whether the converter was
        // configured.
        EXPECT_EQ(converter.get_lut_3d_edge_size(), 32u);
        EXPECT_EQ(converter.get_memory_size(), 24u);
    }
}

// A CDL request undoes its first decision list and then applies its second. The same local name is
// tried before and after it is added to the manager, which shows that the lookup happens at
// configure time.
TEST_F(ColorTest, CdlConvertersAcceptTheLocalNames)
{
    ColorIOManager& m = start();
    CoreVector<ColorIOManager::ColorDecisionListDef> list;
    ColorIOManager::ColorDecisionListDef warm;
    warm.name = "warm";
    // Only the slope is set, so "warm" doubles each channel as long as the other fields keep their
    // defaults.
    for (float& s : warm.slope) s = 2.0f;
    list.add(warm);
    m.set_orvanta_config(list);

    ColorIOConverter converter;
    // Not in the CDL configuration: the name becomes "No CDL" first.
    EXPECT_FALSE(converter.configure_CDL("input_local_CDL", "No CDL"));
    EXPECT_FALSE(converter.is_enabled());
    ColorIOManager::ColorDecisionListDef local;
    local.name = "input_local_CDL";
    for (float& s : local.slope) s = 0.5f;
    // From here on the name resolves, so the request below is no longer reduced to "No CDL" on
    // both sides.
    m.add_local_CDL(local);
    // In the configuration though not listed: accepted.
    EXPECT_TRUE(converter.configure_CDL("input_local_CDL", "warm"));
    RUzuzVec4<float> pixel(0.5f, 0.5f, 0.5f, 1.0f);
    EXPECT_TRUE(converter.convert_pixel(pixel));
    EXPECT_NEAR(pixel.x, 2.0f, 1e-6);  // undo 0.5, then 2
    // With "No CDL" as the source there is nothing to undo, so only the slope of 2 applies and 0.5
    // becomes 1.0 in the planar buffers.
    EXPECT_TRUE(converter.configure_CDL("No CDL", "warm"));
    float red[2] = {0.25f, 0.5f}, green[2] = {0.25f, 0.5f}, blue[2] = {0.25f, 0.5f};
    EXPECT_TRUE(converter.convert_buffers(red, green, blue, nullptr, 2, 1));
    EXPECT_NEAR(red[1], 1.0f, 1e-6);
    EXPECT_TRUE(problems().empty());
}

// Compares whole buffers with the reference using exact float equality. A change that routes
// buffers through a different processor or optimisation than single pixels can fail here even if
// the difference is invisible.
TEST_F(ColorTest, BuffersOfEveryLayoutConvertAsThePixelProcessorDoes)
{
    ColorIOManager& m = start();
    ColorIOConverter converter;
    ASSERT_TRUE(converter.configure("Orvanta|linear", "Orvanta|sRGB"));
    const unsigned int width = 7, height = 3;
    for (const unsigned int channels : {3u, 4u, 5u, 7u}) {
        SCOPED_TRACE(channels);
        std::vector<float> pixels(width * height * channels);
        // The pattern repeats after 97 values, which is no multiple of a tested channel count, so
        // neighbouring pixels and channels differ and a wrong stride shows up. Values run from
        // 0.001 to 0.961.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0.01f * static_cast<float>(i % 97) + 0.001f;
        std::vector<float> expected = pixels;
        for (unsigned int p = 0; p < width * height; ++p) {
            float* px = &expected[p * channels];
            // Three-channel pixels have no alpha of their own, so the reference gets 1.0 for it
            // and the loop below copies back only three values.
            float rgba[4] = {px[0], px[1], px[2], channels > 3 ? px[3] : 1.0f};
            reference_rgba(m, "linear", "sRGB", rgba);
            for (unsigned int c = 0; c < std::min(channels, 4u); ++c) px[c] = rgba[c];
        }
        ASSERT_TRUE(converter.convert_buffer(pixels.data(), width, height, channels));
        // Channels past the fourth are left untouched.
        for (size_t i = 0; i < pixels.size(); ++i) EXPECT_EQ(pixels[i], expected[i]) << i;
    }
    float two[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    // Two channels cannot hold a colour and are refused, although the four floats would be enough
    // for two such pixels. A zero width or height is refused too, and the first value must still
    // be 0.5 afterwards.
    EXPECT_FALSE(converter.convert_buffer(two, 2, 1, 2));
    EXPECT_FALSE(converter.convert_buffer(two, 0, 1, 4));
    EXPECT_FALSE(converter.convert_buffer(two, 1, 0, 4));
    EXPECT_EQ(two[0], 0.5f);

    // Planar, with and without alpha.
    std::vector<float> r(width * height), g(width * height), b(width * height), a(width * height, 0.75f);
    // Red rises from 0 to 1.0 over the 21 pixels, green is constant and blue falls from 1.0 to
    // 0.6, so swapped planes would not match the reference.
    for (size_t i = 0; i < r.size(); ++i) {
        r[i] = 0.05f * static_cast<float>(i);
        g[i] = 0.5f;
        b[i] = 1.0f - 0.02f * static_cast<float>(i);
    }
    // The copies must be taken before the first call, because the conversion overwrites its
    // planes.
    std::vector<float> r2 = r, g2 = g, b2 = b;
    ASSERT_TRUE(converter.convert_buffers(r.data(), g.data(), b.data(), a.data(), width, height));
    ASSERT_TRUE(converter.convert_buffers(r2.data(), g2.data(), b2.data(), nullptr, width, height));
    for (size_t i = 0; i < r.size(); ++i) {
        float rgba[4] = {0.05f * static_cast<float>(i), 0.5f, 1.0f - 0.02f * static_cast<float>(i), 0.75f};
        reference_rgba(m, "linear", "sRGB", rgba);
        // Red is checked from the call with alpha and blue from the call without it, both against
        // one reference pixel. Leaving alpha out must therefore not alter the colours, and a
        // supplied alpha plane must come back as 0.75.
        EXPECT_EQ(r[i], rgba[0]);
        EXPECT_EQ(b2[i], rgba[2]);
        EXPECT_EQ(a[i], 0.75f);
    }
    // Only the alpha plane may be null; a missing green plane makes the call fail.
    EXPECT_FALSE(converter.convert_buffers(r.data(), nullptr, b.data(), nullptr, width, height));
}

TEST_F(ColorTest, AConfiguredConverterKeepsItsProcessorWhenTheConfigurationChanges)
{
    ColorIOManager& m = start();
    ColorIOConverter converter;
    ASSERT_TRUE(converter.configure("Orvanta|linear", "Orvanta|Cineon"));
    // Taken under the first configuration, as the value the converter has to reproduce after the
    // switch.
    RUzuzVec4<float> before(0.5f, 0.5f, 0.5f, 1.0f);
    converter.convert_pixel(before);
    const CoreString v1 = fixture("studio_v1.ocio", color_test_data("studio_v1.ocio"));
    m_app->set_use_ocio_config_file(true);
    m_app->set_ocio_config_file(v1);
    m.use_file_config(true);
    RUzuzVec4<float> after(0.5f, 0.5f, 0.5f, 1.0f);
    EXPECT_TRUE(converter.convert_pixel(after));
    // Exact equality, because the same processor must have run both times.
    EXPECT_EQ(after.x, before.x);
    // A new request uses the new configuration.
    EXPECT_FALSE(converter.configure("Orvanta|linear", "Orvanta|Cineon"));
    // The outcome is reversed after the switch: the old names are refused and names from the
    // "Studio" file are accepted.
    EXPECT_TRUE(converter.configure("Studio|lnh", "Studio|srgb8"));
}

// A converter belongs to the manager that existed when it was made. One that was never configured
// cannot pick up the replacement manager, while one that already holds a processor goes on working
// without its manager.
TEST_F(ColorTest, AConverterOutlivingItsManagerReachesNoOther)
{
    start();
    ColorIOConverter configured;
    ColorIOConverter idle;
    ASSERT_TRUE(configured.configure("Orvanta|linear", "Orvanta|Cineon"));
    RUzuzVec4<float> before(0.5f, 0.5f, 0.5f, 1.0f);
    ASSERT_TRUE(configured.convert_pixel(before));
    // The manager both were made under goes and another takes its place.
    ColorIOManager::destroy();
    start();
    m_log->clear();
    const std::vector<Request> requests = {{"space", "Orvanta|linear", "Orvanta|sRGB", nullptr},
                                           {"cdl", "No CDL", "mystery", nullptr},
                                           {"display", "Orvanta|linear", "Orvanta", "sRGB"}};
    for (const Request& r : requests) {
        SCOPED_TRACE(r.kind);
        EXPECT_FALSE(run(idle, r));
        EXPECT_FALSE(idle.is_enabled());
    }
    // Three requests give three messages, but not one each: the space request reports its source
    // and its target, the CDL request fails silently, and the display request reports its source
    // under the full prefixed name.
    const std::vector<std::string> expected = {
        "Color Management: failed to configure the color converter. Source color space 'linear' doesn't exist.\n",
        "Color Management: failed to configure the color converter. Destination color space 'sRGB' doesn't exist.\n",
        "Color Management: failed to configure the color converter. Source color space 'Orvanta|linear' doesn't exist.\n"};
    EXPECT_EQ(problems(), expected);
    // What was configured before keeps converting with its own processor.
    RUzuzVec4<float> after(0.5f, 0.5f, 0.5f, 1.0f);
    EXPECT_TRUE(configured.convert_pixel(after));
    EXPECT_EQ(after.x, before.x);
    // The same names succeed on a converter made now, so the refusals above come from the
    // converter's age and not from the new manager.
    ColorIOConverter fresh;
    EXPECT_TRUE(fresh.configure("Orvanta|linear", "Orvanta|sRGB"));
}
