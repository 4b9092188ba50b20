#pragma once
// What the image display puts on the graphics card: the display program,
// the texture names of its units, the channel-planar image buffers with the
// value range of the normalised modes, and the two plates. Everything here
// runs on the GUI thread with the display's GL context current.

#include <cstddef>
#include <memory>
#include <utility>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_vec.h"

class AppBase;
class PlateImage;

class Dirty {
public:
    virtual ~Dirty() = default;
    // The GPU copy is out of date and is refreshed at the next draw.
    bool m_dirty = true;
};

struct GlShaderSource {
    CoreString m_header;
    CoreString m_footer;
    CoreString m_text;
};

class GlProgram : public Dirty {
public:
    GlProgram() = default;
    ~GlProgram() override = default;
    GlProgram(const GlProgram&) = delete;
    GlProgram& operator=(const GlProgram&) = delete;

    void add_substitution(const CoreString& placeholder, const CoreString& text);
    void add_substitution(const CoreString& placeholder, const int& value);
    // Replaces every placeholder in both texts, in the order they were added.
    void substitute(GlShaderSource& vertex, GlShaderSource& fragment) const;
    // Substitutes, compiles and links; true when a program exists.
    bool build(GlShaderSource& vertex, GlShaderSource& fragment);
    void bind();
    void release();
    int get_uniform_location(const char* name) const;
    const unsigned& get_program() const { return m_program; }
    const CoreVector<std::pair<CoreString, CoreString>>& get_substitutions() const { return m_substitutions; }

private:
    CoreVector<std::pair<CoreString, CoreString>> m_substitutions;
    unsigned m_program = 0;
};

bool compile_shader(unsigned shader, const CoreBasicString& text, const char* kind);
// While one lives, compile and link failures are not logged (a caller
// building the same failing texts again has reported them already).
class GlBuildMessagesMuted {
public:
    GlBuildMessagesMuted();
    ~GlBuildMessagesMuted();
    GlBuildMessagesMuted(const GlBuildMessagesMuted&) = delete;
    GlBuildMessagesMuted& operator=(const GlBuildMessagesMuted&) = delete;
    static bool is_muted();
};
unsigned create_program(const CoreBasicString& vertex_text, const CoreBasicString& fragment_text);
void activate_texture_unit(unsigned unit);
void set_tex_coord(unsigned unit, double s, double t);
void set_tex_coord(unsigned unit, int s, int t);

class GlTexture : public Dirty {
public:
    static constexpr unsigned kCount = 15;
    GlTexture() = default;
    ~GlTexture() override = default;
    GlTexture(const GlTexture&) = delete;
    GlTexture& operator=(const GlTexture&) = delete;

    void generate();
    void release();
    void bind_1d(unsigned unit);
    void bind_2d(unsigned unit);
    void bind_3d(unsigned unit);
    void bind_rect(unsigned unit);
    const bool& is_generated() const { return m_generated; }
    const unsigned& get_name(unsigned unit) const { return m_names[unit < kCount ? unit : 0]; }

private:
    unsigned m_names[kCount] = {};
    bool m_generated = false;
};

class GlImageBuffer : public Dirty {
public:
    GlImageBuffer(unsigned base_unit, const CoreString& name);
    ~GlImageBuffer() override;
    GlImageBuffer(const GlImageBuffer&) = delete;
    GlImageBuffer& operator=(const GlImageBuffer&) = delete;

    // Storage never shrinks; all of it is zeroed. A size whose storage
    // cannot be had leaves an empty buffer, with one Error.
    void resize(unsigned width, unsigned height);
    float* get_plane(unsigned channel);
    // Specifies the four rectangle textures; a buffer wider or higher than
    // the card's rectangle textures is refused with one Error.
    void upload(GlTexture& textures);
    bool compute_range(const char* progress, unsigned channel_count);
    void extend_range(const float* planes, int pixel_count, unsigned channel_count);

    const unsigned& get_width() const { return m_width; }
    const unsigned& get_height() const { return m_height; }
    const unsigned& get_pixel_count() const { return m_pixel_count; }
    const size_t& get_capacity() const { return m_capacity; }
    const float& get_min() const { return m_min; }
    const float& get_max() const { return m_max; }
    const unsigned& get_base_unit() const { return m_base_unit; }
    const CoreString& get_name() const { return m_name; }

    bool m_range_requested = false;
    bool m_range_reset = false;

private:
    size_t m_capacity = 0;
    std::unique_ptr<float[]> m_data;
    unsigned m_pixel_count = 0;
    unsigned m_width = 0;
    unsigned m_height = 0;
    float m_min = 3.4028235e38f;
    float m_max = -3.4028235e38f;
    unsigned m_base_unit;
    CoreString m_name;
};

class GlPlateImage : public Dirty {
public:
    enum FitMode { FIT_NONE = 0, FIT_WIDTH = 1, FIT_HEIGHT = 2, FIT_FILL = 3, FIT_STRETCH = 4 };

    GlPlateImage() = default;
    ~GlPlateImage() override = default;

    void set_plate(PlateImage* plate);
    PlateImage* get_plate() const { return m_plate; }
    void set_opacity(double opacity);
    const double& get_opacity() const { return m_opacity; }
    void set_fit_mode(int mode);
    const int& get_fit_mode() const { return m_fit_mode; }
    static const char* get_fit_mode_name(int mode);
    static int get_default_fit_mode() { return FIT_NONE; }
    const RUzuzVec4<double>& compute_fit(double width, double height, double scale, double pixel_aspect);
    const RUzuzVec4<double>& get_fit() const { return m_fit; }
    // Once per draw: loads and specifies the plate when it changed; a plate
    // that cannot be loaded, or is larger than the card's 2D textures, shows
    // as transparent black.
    void upload(AppBase& application, GlTexture& textures, unsigned unit);
    static void set_texture_parameters(GlTexture& textures, unsigned unit);

private:
    PlateImage* m_plate = nullptr;
    double m_opacity = 1.0;
    int m_fit_mode = FIT_NONE;
    RUzuzVec4<double> m_fit{0.0, 0.0, 1.0, 1.0};
};
