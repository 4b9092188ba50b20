/*
 * Builds a colour library processor from a pair of colour spaces, a pair of CDL names or a display
 * and view, then runs pixels through it or renders it as GPU shader text. A configuration request
 * first sorts out pass-through, checks its source and target names against the manager, has the
 * inputs checked, and makes the processor under one process-wide lock. The result lives in State,
 * which the conversion methods read without changing or locking it, so a request must finish
 * before conversions start. Colour library exceptions are caught here, logged and turned into a
 * false return.
 */
#include "qd_color/color_io_converter.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "qd_base/core_log.h"
#include "qd_color/color_io_manager.h"
#include "qd_color/private/color_support.h"

using color_support::log_ocio_exception;

namespace {

const char* const s_no_cdl = "No CDL";
// Given to the shader generator and later searched for in the text it produces, so both uses must
// keep the same spelling.
const char* const s_function_name = "OCIODisplay";
// Used when the processor yields no 3D texture; otherwise the generator's own sampler name
// replaces it.
const char* const s_sampler_name = "ocio_lut3d_0Sampler";

// Shared by all converters and read at each request, so a new bound affects later configurations
// and not processors already made. Relaxed order is enough because no other data is published
// through it.
std::atomic<unsigned long long> s_max_lut_megabytes{256};

// The colour library reads its environment into strings of its own while it
// makes a processor and its CPU form: two threads doing it at once race
// there, so converters are configured one at a time.
std::mutex s_processor_lock;

// What the processor would read is checked first: a LUT that is a FIFO
// would block the colour library for ever, one that is a device or huge
// would fill the memory, and looks that name each other recurse without
// end. False with the one message.
bool inputs_are_safe(const OCIO::Config& config, const char* from, const char* to,
                     const OCIO::ConstTransformRcPtr& transform, const CoreString& what)
{
    const char* spaces[2] = {from, to};
    CoreString problem;
    // Megabytes to bytes: the default 256 << 20 is 268435456.
    const unsigned long long bytes = s_max_lut_megabytes.load(std::memory_order_relaxed) << 20;
    // Callers fill either the two names or the transform and pass null for the rest. The check
    // writes its reason into problem, which ends the logged message.
    if (color_support::check_processor_inputs(config, spaces, 2, transform, bytes, problem)) return true;
    CORE_LOG_ERROR("Color Management: failed to configure the color converter " << what << ": " << problem << ".\n");
    return false;
}

bool listed(const CoreBasicArray<CoreString>& names, const CoreBasicString& name)
{
    // Exact comparison, so callers strip the family prefix from a colour-space name before asking.
    for (const CoreString& n : names)
        if (n == name) return true;
    return false;
}

// Applies a processor, turning the colour library's exceptions into a
// logged failure: image loads and saves never throw.
template <class Apply>
bool apply_safely(const char* what, Apply apply)
{
    try {
        apply();
        return true;
    } catch (const OCIO::Exception& e) {
        CORE_LOG_ERROR("Color Management: the color converter failed to convert " << what << ".\n");
        log_ocio_exception(CoreLogHandler::LEVEL_ERROR, e);
        return false;
    }
}

}  // namespace

// The two flags are independent: a request that ends in pass-through leaves configured and the old
// processor as they were, so an earlier success still counts for is_configured() while
// is_enabled() turns false.
struct ColorIOConverter::State {
    bool configured = false;
    bool pass_through = true;
    // The manager current at construction; a weak reference, since the
    // manager may be destroyed (and another made) while converters live.
    std::weak_ptr<const ColorIOManager> manager;
    OCIO::ConstProcessorRcPtr processor;
    OCIO::ConstCPUProcessorRcPtr cpu;

    // Stores the processor with its CPU form. The flag is set last: if making the CPU form throws,
    // configured has not been raised here, and the caller's handler clears any value left from an
    // earlier request. Call it with s_processor_lock held.
    void take(const OCIO::ConstProcessorRcPtr& made)
    {
        processor = made;
        cpu = made ? made->getDefaultCPUProcessor() : nullptr;
        configured = made != nullptr;
    }
    // Falls back to the built-in separator once the manager is gone, so names can still be split
    // for the warnings that follow.
    static char separator(const ColorIOManager* manager)
    {
        return manager ? manager->get_color_space_enum_separator() : ColorIOManager::FAMILY_SEPARATOR;
    }
};

ColorIOConverter::ColorIOConverter() : m_state(std::make_unique<State>())
{
    m_state->manager = ColorIOManager::s_instance;
}

// Defined here because State is complete only in this file; the unique_ptr in the header could not
// delete an incomplete type.
ColorIOConverter::~ColorIOConverter() = default;

void ColorIOConverter::set_max_lut_megabytes(const unsigned long long& megabytes)
{
    if (megabytes > 0) s_max_lut_megabytes.store(megabytes, std::memory_order_relaxed);
}

unsigned long long ColorIOConverter::get_max_lut_megabytes() { return s_max_lut_megabytes.load(std::memory_order_relaxed); }

bool ColorIOConverter::is_configured() const { return m_state->configured; }
// The buffer and shader methods refuse to work when this is false, whereas convert_pixel() accepts
// pass-through as success.
bool ColorIOConverter::is_enabled() const { return m_state->configured && !m_state->pass_through; }

bool ColorIOConverter::configure(const CoreString& source, const CoreString& target)
{
    State& s = *m_state;
    // The full names are compared, family included, before anything is looked up. Equal or empty
    // names return false without a message: nothing needs converting, which a caller can tell from
    // a failure by the pass-through state.
    if (target == source || source.is_empty() || target.is_empty()) {
        s.pass_through = true;
        return false;
    }
    s.pass_through = false;
    // Holding the shared pointer keeps the manager alive until the request returns, even if it is
    // destroyed elsewhere meanwhile. An expired manager gives null, and both names then count as
    // missing.
    const std::shared_ptr<const ColorIOManager> manager = s.manager.lock();
    const ColorIOManager::ConstConfigPtr config = manager ? manager->get_config() : nullptr;
    const CoreString from = CoreString::after_first(source, State::separator(manager.get()));
    const CoreString to = CoreString::after_first(target, State::separator(manager.get()));
    const bool has_source = manager && listed(manager->get_color_space_names(), from);
    const bool has_target = manager && listed(manager->get_color_space_names(), to);
    if (!has_source)
        CORE_LOG_WARNING("Color Management: failed to configure the color converter. Source color space '"
                         << from << "' doesn't exist.\n");
    // Tested separately from the source so that a request with two bad names logs both.
    if (!has_target)
        CORE_LOG_WARNING("Color Management: failed to configure the color converter. Destination color space '"
                         << to << "' doesn't exist.\n");
    // The order matters: config is dereferenced for the input check only after the null test has
    // passed.
    if (!has_source || !has_target || !config ||
        !inputs_are_safe(*config, from.get_data(), to.get_data(), nullptr,
                         CoreString("from '") + from + "' to '" + to + "'")) {
        s.configured = false;
        return false;
    }
    try {
        // Covers both getProcessor() and the CPU form made inside take(). On an exception the lock
        // is released before the handler logs.
        const std::lock_guard<std::mutex> lock(s_processor_lock);
        s.take(config->getProcessor(from.get_data(), to.get_data()));
    } catch (const OCIO::Exception& e) {
        CORE_LOG_ERROR("Color Management: failed to configure the color converter from '" << from << "' to '" << to
                                                                                           << "'.\n");
        log_ocio_exception(CoreLogHandler::LEVEL_ERROR, e);
        s.configured = false;
    }
    return s.configured;
}

bool ColorIOConverter::configure_CDL(const CoreString& source, const CoreString& target)
{
    State& s = *m_state;
    const std::shared_ptr<const ColorIOManager> manager = s.manager.lock();
    const ColorIOManager::ConstConfigPtr config = manager ? manager->get_CDL_config() : nullptr;
    // A name the CDL configuration does not know, or an empty one, is replaced by "No CDL" below
    // instead of failing the request. With no configuration this is false for every name.
    auto known = [&config](const CoreString& name) {
        try {
            return config && !name.is_empty() && config->getColorSpace(name.get_data()) != nullptr;
        } catch (const OCIO::Exception&) {
            return false;
        }
    };
    const CoreString from = known(source) ? source : CoreString(s_no_cdl);
    const CoreString to = known(target) ? target : CoreString(s_no_cdl);
    // Two unknown names both become "No CDL" and end here as pass-through. The same happens when
    // there is no configuration, so past this point config is not null and may be dereferenced.
    if (to == from || from.is_empty() || to.is_empty()) {
        s.pass_through = true;
        return false;
    }
    // Raised provisionally; the two name checks below lower it, and both run so that each missing
    // name gets its own warning.
    s.configured = true;
    s.pass_through = false;
    // The local CDL names are accepted without being in the manager's list. Other names, "No CDL"
    // included, must be listed there.
    auto present = [&manager](const CoreString& name) {
        return name == "input_local_CDL" || name == "output_local_CDL" ||
               (manager && listed(manager->get_CDL_names(), name));
    };
    if (!present(from)) {
        CORE_LOG_WARNING("Color Management: failed to configure the color converter. Source CDL '" << from
                                                                                                   << "' doesn't exist.\n");
        s.configured = false;
    }
    if (!present(to)) {
        CORE_LOG_WARNING("Color Management: failed to configure the color converter. Destination CDL '"
                         << to << "' doesn't exist.\n");
        s.configured = false;
    }
    if (!s.configured) return false;
    if (!inputs_are_safe(*config, from.get_data(), to.get_data(), nullptr,
                         CoreString("from '") + from + "' to '" + to + "'")) {
        s.configured = false;
        return false;
    }
    try {
        const std::lock_guard<std::mutex> lock(s_processor_lock);
        s.take(config->getProcessor(from.get_data(), to.get_data()));
    } catch (const OCIO::Exception& e) {
        s.configured = false;
        CORE_LOG_WARNING("Color Management: failed to configure the color converter from '" << from << "' to '" << to
                                                                                             << "'.\n");
        log_ocio_exception(CoreLogHandler::LEVEL_WARNING, e);
    }
    return s.configured;
}

bool ColorIOConverter::configure_for_display(const CoreString& source, const CoreString& display, const CoreString& view)
{
    State& s = *m_state;
    if (source.is_empty() || display.is_empty() || view.is_empty()) {
        s.pass_through = true;
        return false;
    }
    s.pass_through = false;
    const std::shared_ptr<const ColorIOManager> manager = s.manager.lock();
    const ColorIOManager::ConstConfigPtr config = manager ? manager->get_config() : nullptr;
    const CoreString from = CoreString::after_first(source, State::separator(manager.get()));
    const bool has_source = manager && listed(manager->get_color_space_names(), from);
    if (!has_source)
        CORE_LOG_WARNING("Color Management: failed to configure the color converter. Source color space '"
                         << source << "' doesn't exist.\n");
    // Stays false through a missing source, a refused input check or an exception, so the single
    // assignment at the end also clears the success of an earlier request.
    bool made = false;
    if (has_source && config) {
        try {
            OCIO::DisplayViewTransformRcPtr transform = OCIO::DisplayViewTransform::Create();
            transform->setSrc(from.get_data());
            transform->setDisplay(display.get_data());
            transform->setView(view.get_data());
            // The names travel inside the transform, hence the two null spaces.
            if (inputs_are_safe(*config, nullptr, nullptr, transform,
                                CoreString("from color space '") + source + "' to display '" + display +
                                    "' with view '" + view + "'")) {
                const std::lock_guard<std::mutex> lock(s_processor_lock);
                s.take(config->getProcessor(transform));
                made = s.configured;
            }
        } catch (const OCIO::Exception& e) {
            CORE_LOG_ERROR("Color Management: failed to configure the color converter from color space '"
                           << source << "' to display '" << display << " with view '" << view << "'.\n");
            log_ocio_exception(CoreLogHandler::LEVEL_ERROR, e);
        }
    }
    s.configured = made;
    return s.configured;
}

bool ColorIOConverter::configure_for_display(CoreBasicString source, CoreBasicString display_view)
{
    // Splits at the first separator: "sRGB.Film.v2" gives display "sRGB" and view "Film.v2". A
    // display name that contains the separator cannot be passed this way.
    return configure_for_display(CoreString(source), CoreString::before_first(display_view, ColorIOManager::DISPLAY_SEPARATOR),
                                 CoreString::after_first(display_view, ColorIOManager::DISPLAY_SEPARATOR));
}

bool ColorIOConverter::convert_buffer(float* pixels, unsigned int width, unsigned int height, unsigned int channels) const
{
    const State& s = *m_state;
    // False here means the pixels were not touched, which includes pass-through: the buffer
    // already holds the wanted values.
    if (!s.configured || s.pass_through || width == 0 || height == 0 || !pixels || channels < 3 || !s.cpu) return false;
    return apply_safely("a buffer", [&] {
        if (channels <= 4) {
            OCIO::PackedImageDesc image(pixels, width, height, static_cast<long>(channels));
            s.cpu->apply(image);
        } else {
            // The first four floats of each pixel are RGBA; the rest are left alone.
            const ptrdiff_t pixel = static_cast<ptrdiff_t>(channels) * static_cast<ptrdiff_t>(sizeof(float));
            // Strides are in bytes. With 6 channels and a width of 100, channels are 4 apart,
            // pixels 24 and rows 2400, so the two extra floats are stepped over.
            OCIO::PackedImageDesc image(pixels, width, height, OCIO::CHANNEL_ORDERING_RGBA, OCIO::BIT_DEPTH_F32,
                                        static_cast<ptrdiff_t>(sizeof(float)), pixel,
                                        pixel * static_cast<ptrdiff_t>(width));
            s.cpu->apply(image);
        }
    });
}

bool ColorIOConverter::convert_buffers(float* red, float* green, float* blue, float* alpha, unsigned int width,
                                       unsigned int height) const
{
    const State& s = *m_state;
    if (!s.configured || s.pass_through || width == 0 || height == 0 || !red || !green || !blue || !s.cpu) return false;
    return apply_safely("planar buffers", [&] {
        OCIO::PlanarImageDesc image(red, green, blue, alpha, width, height);
        s.cpu->apply(image);
    });
}

bool ColorIOConverter::convert_pixel(RUzuzVec4<float>& rgba) const
{
    const State& s = *m_state;
    if (!s.configured) return false;
    if (s.pass_through || !s.cpu) return true;
    // Works on a copy, so a failed conversion leaves the caller's pixel unchanged.
    float values[4] = {rgba.x, rgba.y, rgba.z, rgba.w};
    if (!apply_safely("a pixel", [&] { s.cpu->applyRGBA(values); })) return false;
    rgba = RUzuzVec4<float>(values[0], values[1], values[2], values[3]);
    return true;
}

bool ColorIOConverter::get_gpu_shader_data(CoreString& shader_text, CoreArray<float>& lut) const
{
    const State& s = *m_state;
    if (!s.configured || s.pass_through || !s.processor) return false;
    const unsigned int edge = s_lut_edge;
    try {
        // The legacy GPU form bakes what the processor does into at most one 3D LUT of the given
        // edge, which is what lets it fit the single texture checked for below.
        OCIO::ConstGPUProcessorRcPtr gpu = s.processor->getOptimizedLegacyGPUProcessor(OCIO::OPTIMIZATION_DEFAULT, edge);
        OCIO::GpuShaderDescRcPtr desc = OCIO::GpuShaderDesc::CreateShaderDesc();
        // The oldest language the colour library writes; it reads 3D textures
        // with texture3D, which a program without a version line compiles.
        desc->setLanguage(OCIO::GPU_LANGUAGE_GLSL_1_2);
        desc->setFunctionName(s_function_name);
        gpu->extractGpuShaderInfo(desc);
        // The image view binds one 3D texture and nothing else.
        if (desc->getNumUniforms() > 0 || desc->getNumTextures() > 0 || desc->getNum3DTextures() > 1) {
            CORE_LOG_ERROR("Color Management: the color conversion needs GPU resources that the display cannot give it ("
                           << desc->getNumUniforms() << " uniform(s), " << desc->getNumTextures() << " 1D/2D texture(s), "
                           << desc->getNum3DTextures() << " 3D texture(s)).\n");
            return false;
        }
        CoreString text(desc->getShaderText());
        CoreString sampler(s_sampler_name);
        // 32 * 32 * 32 * 3 = 98304 floats, three for each lattice point.
        CoreArray<float> values(edge * edge * edge * 3);
        if (desc->getNum3DTextures() == 1) {
            const char* texture_name = nullptr;
            const char* sampler_name = nullptr;
            unsigned int texture_edge = 0;
            OCIO::Interpolation interpolation = OCIO::INTERP_LINEAR;
            desc->get3DTexture(0, texture_name, sampler_name, texture_edge, interpolation);
            // The copy below reads values.get_count() floats from the library's buffer, so the
            // edges must match or it would run past the end.
            if (texture_edge != edge) {
                CORE_LOG_ERROR("Color Management: the color conversion's 3D LUT has an edge of " << texture_edge
                                                                                                  << " instead of " << edge
                                                                                                  << ".\n");
                return false;
            }
            sampler = sampler_name;
            const float* data = nullptr;
            desc->get3DTextureValues(0, data);
            if (!data) return false;
            std::copy(data, data + values.get_count(), values.get_data());
            // The sampler becomes a parameter of the function.
            text.replace(CoreString("uniform sampler3D ") + sampler + ";", CoreString(), false);
        } else {
            // No LUT: an identity lattice in the same order, red slowest.
            float* out = values.get_data();
            // Triple (r * 32 + g) * 32 + b holds the point: the second is (0, 0, 1/31), and red
            // first rises at triple 1024. Dividing by edge - 1 makes the last point exactly 1.
            for (unsigned int r = 0; r < edge; ++r)
                for (unsigned int g = 0; g < edge; ++g)
                    for (unsigned int b = 0; b < edge; ++b) {
                        *out++ = static_cast<float>(r) / static_cast<float>(edge - 1);
                        *out++ = static_cast<float>(g) / static_cast<float>(edge - 1);
                        *out++ = static_cast<float>(b) / static_cast<float>(edge - 1);
                    }
        }
        const CoreString signature = CoreString("vec4 ") + s_function_name + "(vec4 inPixel)";
        // Drops the closing parenthesis and appends the sampler parameter, giving "vec4
        // OCIODisplay(vec4 inPixel, sampler3D ocio_lut3d_0Sampler)" with the default name. It is
        // added even when the shader samples nothing, so callers see one signature. Any count
        // other than one replacement is refused.
        if (text.replace(signature, signature.sub_string(0, signature.get_length() - 1) + ", sampler3D " + sampler + ")",
                         false) != 1) {
            CORE_LOG_ERROR("Color Management: the color conversion's shader text has no function '" << s_function_name
                                                                                                   << "'.\n");
            return false;
        }
        // The outputs are written only after every check has passed; on failure the caller's text
        // and table keep their old contents.
        shader_text = text;
        lut = std::move(values);
        return true;
    } catch (const OCIO::Exception& e) {
        CORE_LOG_ERROR("Color Management: failed to make the GPU shader of the color converter.\n");
        log_ocio_exception(CoreLogHandler::LEVEL_ERROR, e);
        return false;
    }
}
