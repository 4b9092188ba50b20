#pragma once
// A text's glyph quads placed on the CPU and sent as one batch. Each glyph's
// display list translates the model-view matrix by its advance, and each such
// change ends a batch of the software renderer (a text of ten glyphs was ten
// draws). The quads here get the clip coordinates the GL's own transform
// gives the listed glyphs, bit for bit: the matrices are combined and applied
// in float in the GL's order, and the batch is drawn under identity matrices.

#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_gl_widget.h"

#include <cstddef>
#include <vector>

namespace GuiGlPlacedGlyphs {

// A glyph's quad as its display list draws it: the advance and height in
// text units, the atlas cell's texture corners.
struct Quad {
    double advance = 0.0, height = 0.0;
    double left = 0.0, right = 0.0, top = 0.0, bottom = 0.0;
};
Quad glyph_quad(const GuiFont::FontDesc& face, const FontGlData& data, const int& index);

// The column-major matrices of the GL (projection, model-view) and their
// product as the GL forms it; a point's clip coordinates under them.
struct Transform {
    float projection[16];
    float model_view[16];
    float combined[16];
    // False where the GL's result could depend on how it fuses its
    // multiply-adds (a rotation or a shear), or where w is not 1.
    bool plain = false;
    void combine();
    // The model-view matrix translated by x along its first axis.
    void translate_x(const float& x);
    // The model-view matrix translated by (x, y, 0).
    void translate(const float& x, const float& y);
    // The model-view matrix times m (column-major), as the GL multiplies.
    void multiply(const float* m);
    void apply(const float& x, const float& y, float& cx, float& cy, float& cz) const;
    // Under a rotation about z: combines the matrices and tells whether
    // apply_rotated places points as the GL does (affine, z a constant).
    bool combine_rotated();
    // The vertex stage's sums where x and y both reach a coordinate: the
    // renderer's compiled vertex stage fuses the second term into the first
    // product (z is 0 and w is 1: the other terms round nothing).
    void apply_rotated(const float& x, const float& y, float& cx, float& cy, float& cz) const;
};

// A glyph quad's corner as sent: its atlas coordinates and clip coordinates.
struct Corner {
    float s, t, x, y, z;
};

// The corners the glyphs (atlas indices) get from the current origin, added
// to out; false, with nothing added, while a list is being compiled, outside
// plain rendering or under matrices that are not plain.
bool place(const GuiFont::FontDesc& face, const FontGlData& data, const int* glyphs, const unsigned& count,
           std::vector<Corner>& out);

// Identity matrices while it lives, for a draw of placed clip coordinates;
// the matrices and the matrix mode are put back when it goes.
class IdentityMatrices {
public:
    IdentityMatrices();
    ~IdentityMatrices();
    IdentityMatrices(const IdentityMatrices&) = delete;
    IdentityMatrices& operator=(const IdentityMatrices&) = delete;

private:
    float m_projection[16];
    float m_model_view[16];
    int m_matrix_mode;
};

// Sends placed corners as quads under identity matrices; the matrices and
// the matrix mode are as they were after.
void send(const Corner* corners, const size_t& count);

// Sends runs of placed corners in one draw, each run in its colour, as send.
struct Run {
    size_t first = 0, count = 0;
    unsigned char rgba[4] = {0, 0, 0, 0};
};
void send_runs(const Corner* corners, const Run* runs, const size_t& run_count);

// Draws the glyphs from the current origin as the glyph lists would; false,
// with nothing sent, where place would refuse them.
bool draw(const GuiFont::FontDesc& face, const FontGlData& data, const int* glyphs, const unsigned& count);

// Where a caller gathers several texts to send them together: while one is
// set, a text the GL widget's drawing context draws outside a list leaves
// its corners and its atlas here instead of drawing them (the state it
// would have set is not touched). Texts whose glyphs cannot be placed set
// refused and send nothing.
struct Gathering {
    std::vector<Corner> corners;
    unsigned texture = 0;
    bool refused = false;
};
// The one set (nullptr: none); the GUI thread's alone.
Gathering* gathering();
void set_gathering(Gathering* gathering);

}  // namespace GuiGlPlacedGlyphs
