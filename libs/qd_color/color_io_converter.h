#pragma once
// A colour converter: configured once (colour space to colour space, CDL to
// CDL, or colour space to a display and view), then applied to single
// pixels, interleaved or planar float buffers, or handed to the image view
// as GPU shader text with its 3D lookup table. Its processor comes from the
// configuration current at the request; a later change of configuration
// does not reach it. A configured converter may convert from several
// threads at once; a configuration request must not overlap other calls.

#include <cstdint>
#include <memory>

#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_math/ruzuz_vec.h"

class ColorIOConverter {
public:
    ColorIOConverter();
    ~ColorIOConverter();
    ColorIOConverter(const ColorIOConverter&) = delete;
    ColorIOConverter& operator=(const ColorIOConverter&) = delete;

    // Full colour-space names (family, "|", name).
    bool configure(const CoreString& source, const CoreString& target);
    // CDL names; "input_local_CDL" and "output_local_CDL" name the local ones.
    bool configure_CDL(const CoreString& source, const CoreString& target);
    bool configure_for_display(const CoreString& source, const CoreString& display, const CoreString& view);
    // display_view: display, ".", view.
    bool configure_for_display(CoreBasicString source, CoreBasicString display_view);

    // In place. RGB (3 channels) or RGBA (4); with more, the first four of
    // each pixel are RGBA and the rest stay as they are; fewer than 3: false.
    bool convert_buffer(float* pixels, unsigned int width, unsigned int height, unsigned int channels) const;
    // Four planes; alpha may be null.
    bool convert_buffers(float* red, float* green, float* blue, float* alpha, unsigned int width,
                         unsigned int height) const;
    // True whenever configured (unchanged in pass-through), unless applying failed.
    bool convert_pixel(RUzuzVec4<float>& rgba) const;
    // The text of "vec4 OCIODisplay(vec4 inPixel, sampler3D ocio_lut3d_0Sampler)"
    // and its 32^3 RGB lookup table (blue fastest, as the function samples it).
    bool get_gpu_shader_data(CoreString& shader_text, CoreArray<float>& lut) const;

    unsigned int get_lut_3d_edge_size() const { return s_lut_edge; }
    unsigned long long get_memory_size() const { return 24; }
    bool is_configured() const;
    // Configured and not a pass-through.
    bool is_enabled() const;

    static constexpr unsigned int s_lut_edge = 32;

    // Before a processor is made, every LUT file it would read must be a
    // regular file of at most this size, and no look may apply itself; a
    // request that breaks either is refused with one message. 0 leaves the
    // bound as it is. By default 256 MB.
    static void set_max_lut_megabytes(const unsigned long long& megabytes);
    static unsigned long long get_max_lut_megabytes();

private:
    struct State;
    std::unique_ptr<State> m_state;
};
