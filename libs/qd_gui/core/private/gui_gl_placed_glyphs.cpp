// Built without contracted multiply-adds (see CMakeLists.txt): each product
// and sum below is rounded to float as the GL rounds it.
#include "qd_gui/core/private/gui_gl_placed_glyphs.h"

#include <GL/glew.h>

#include <cmath>
#include <vector>

namespace GuiGlPlacedGlyphs {

Quad glyph_quad(const GuiFont::FontDesc& face, const FontGlData& data, const int& index)
{
    Quad q;
    const unsigned i = unsigned(index) & 255u;
    const double s = 1.0 / 36.0;
    q.advance = double(data.advances[i]);
    q.height = double(face.descent + face.size);
    // The texture holds 16 rows of 16 cells, starting two units of 1/36 apart. Index 65 is column
    // 1, row 4: left 4/36, top 11/36, bottom 12/36; with advance 10 and height 20 the right edge
    // is at 4.5/36.
    const int c = int(i % 16), r = int(i / 16);
    q.left = (2 * c + 2) * s;
    q.right = q.left + q.advance / q.height * s;
    q.top = (2 * r + 3) * s;
    q.bottom = q.top + s;
    return q;
}

namespace {

bool affine(const float* m)
{
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(m[i])) return false;
    // These four are the last row of a column-major matrix; with (0, 0, 0, 1) there, w stays 1 and
    // no perspective division is needed.
    return m[3] == 0.0f && m[7] == 0.0f && m[11] == 0.0f && m[15] == 1.0f;
}

// Element (row, column) of a column-major matrix.
float at(const float* m, const int& row, const int& column) { return m[column * 4 + row]; }

}  // namespace

void Transform::combine()
{
    // The product of two matrices whose last row is (0, 0, 0, 1), term by
    // term as the GL sums it.
    const float* a = projection;
    const float* b = model_view;
    for (int i = 0; i < 3; ++i) {
        const float a0 = at(a, i, 0), a1 = at(a, i, 1), a2 = at(a, i, 2), a3 = at(a, i, 3);
        for (int j = 0; j < 3; ++j) combined[j * 4 + i] = a0 * at(b, 0, j) + a1 * at(b, 1, j) + a2 * at(b, 2, j);
        combined[12 + i] = a0 * at(b, 0, 3) + a1 * at(b, 1, 3) + a2 * at(b, 2, 3) + a3;
    }
    // The last row is set, not computed, which is right only for affine inputs; for others
    // combined is meaningless and plain comes out false.
    combined[3] = combined[7] = combined[11] = 0.0f;
    combined[15] = 1.0f;
    const float* c = combined;
    // x and y each from one product and one sum; z a constant.
    plain = affine(projection) && affine(model_view) && c[1] == 0.0f && c[4] == 0.0f && c[2] == 0.0f &&
            c[6] == 0.0f && std::isfinite(c[0]) && std::isfinite(c[5]) && std::isfinite(c[12]) &&
            std::isfinite(c[13]) && std::isfinite(c[14]);
}

void Transform::translate_x(const float& x)
{
    // Moves the origin along the matrix's own x axis: with scale 2 and offset 10, x = 5 gives
    // offset 20. combined is stale until combine runs again.
    float* m = model_view;
    const float y = 0.0f, z = 0.0f;
    m[12] = m[0] * x + m[4] * y + m[8] * z + m[12];
    m[13] = m[1] * x + m[5] * y + m[9] * z + m[13];
    m[14] = m[2] * x + m[6] * y + m[10] * z + m[14];
    m[15] = m[3] * x + m[7] * y + m[11] * z + m[15];
}

void Transform::translate(const float& x, const float& y)
{
    float* m = model_view;
    const float z = 0.0f;
    m[12] = m[0] * x + m[4] * y + m[8] * z + m[12];
    m[13] = m[1] * x + m[5] * y + m[9] * z + m[13];
    m[14] = m[2] * x + m[6] * y + m[10] * z + m[14];
    m[15] = m[3] * x + m[7] * y + m[11] * z + m[15];
}

void Transform::multiply(const float* m)
{
    // Row by row, each sum over k in order, as the GL forms a product.
    float product[16];
    const float* a = model_view;
    for (int i = 0; i < 4; ++i) {
        const float a0 = at(a, i, 0), a1 = at(a, i, 1), a2 = at(a, i, 2), a3 = at(a, i, 3);
        for (int j = 0; j < 4; ++j)
            product[j * 4 + i] = a0 * at(m, 0, j) + a1 * at(m, 1, j) + a2 * at(m, 2, j) + a3 * at(m, 3, j);
    }
    // Copied only now, so m may point at model_view itself. Points go through m first, then
    // through the former model view; combined is not updated.
    for (int i = 0; i < 16; ++i) model_view[i] = product[i];
}

bool Transform::combine_rotated()
{
    // combine also sets plain, which a rotation clears. The test here lets x and y mix through
    // c[1] and c[4] but still needs a constant z.
    combine();
    const float* c = combined;
    return affine(projection) && affine(model_view) && c[2] == 0.0f && c[6] == 0.0f && std::isfinite(c[0]) &&
           std::isfinite(c[1]) && std::isfinite(c[4]) && std::isfinite(c[5]) && std::isfinite(c[12]) &&
           std::isfinite(c[13]) && std::isfinite(c[14]);
}

void Transform::apply_rotated(const float& x, const float& y, float& cx, float& cy, float& cz) const
{
    const float* c = combined;
    // z is 0 and w 1: their terms add nothing.
    cx = std::fma(y, c[4], x * c[0]) + c[12];
    // fma adds the unrounded y * c[5] to the rounded x * c[1]; a separate product would be rounded
    // once more and could change the last bit.
    cy = std::fma(y, c[5], x * c[1]) + c[13];
    cz = c[14];
}

void Transform::apply(const float& x, const float& y, float& cx, float& cy, float& cz) const
{
    // The vertex stage's order: x times the first column, then y, z (0) and
    // w (1) times the others added in turn.
    const float* c = combined;
    const float z = 0.0f, w = 1.0f;
    float t = x * c[0];
    t = t + y * c[4];
    t = t + z * c[8];
    cx = t + w * c[12];
    t = x * c[1];
    t = t + y * c[5];
    t = t + z * c[9];
    cy = t + w * c[13];
    t = x * c[2];
    t = t + y * c[6];
    t = t + z * c[10];
    cz = t + w * c[14];
}

bool place(const GuiFont::FontDesc& face, const FontGlData& data, const int* glyphs, const unsigned& count,
           std::vector<Corner>& out)
{
    // glyph_quad masks the index to 0..255, so 256 advances make every lookup valid.
    if (count == 0 || data.advances.get_count() < 256) return false;
    GLint list = 0, mode = 0;
    glGetIntegerv(GL_LIST_INDEX, &list);
    glGetIntegerv(GL_RENDER_MODE, &mode);
    // While a display list is compiled, the matrices of its later calls are unknown; selection and
    // feedback modes do not draw. out is untouched.
    if (list != 0 || mode != GL_RENDER) return false;
    float projection[16], model_view[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, model_view);
    Transform t;
    for (int i = 0; i < 16; ++i) {
        t.projection[i] = projection[i];
        t.model_view[i] = model_view[i];
    }
    t.combine();
    if (!t.plain) return false;
    const size_t first = out.size();
    // Grown as push_back grows it: a gatherer adds text after text.
    if (first == 0) out.reserve(size_t(count) * 4);
    for (unsigned i = 0; i < count; ++i) {
        // The pen moves by the previous glyph's advance, so advances 10 and 6 put the third glyph
        // at 16 in model units.
        if (i > 0) {
            t.translate_x(float(glyph_quad(face, data, glyphs[i - 1]).advance));
            t.combine();
            if (!t.plain) {
                // A move can overflow to infinity. Dropping the glyphs added so far gives the
                // caller back the corners it passed in.
                out.resize(first);
                return false;
            }
        }
        const Quad q = glyph_quad(face, data, glyphs[i]);
        const float a = float(q.advance), h = float(q.height);
        // Each row is s, t, x, y, from bottom left round to top left. t grows downwards and y
        // upwards, so the bottom edge has y = 0.
        const float u[4][4] = {{float(q.left), float(q.bottom), 0.0f, 0.0f},
                               {float(q.right), float(q.bottom), a, 0.0f},
                               {float(q.right), float(q.top), a, h},
                               {float(q.left), float(q.top), 0.0f, h}};
        for (const auto& k : u) {
            Corner corner{k[0], k[1], 0.0f, 0.0f, 0.0f};
            t.apply(k[2], k[3], corner.x, corner.y, corner.z);
            out.push_back(corner);
        }
    }
    return true;
}

IdentityMatrices::IdentityMatrices() : m_matrix_mode(GL_MODELVIEW)
{
    glGetFloatv(GL_PROJECTION_MATRIX, m_projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, m_model_view);
    GLint mode = GL_MODELVIEW;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    m_matrix_mode = mode;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The mode must still be GL_MODELVIEW at destruction: the destructor loads the model view
    // without choosing a mode first.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

IdentityMatrices::~IdentityMatrices()
{
    glLoadMatrixf(m_model_view);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(m_projection);
    glMatrixMode(GLenum(m_matrix_mode));
}

namespace {

template <class Vertices>
void send_placed(Vertices&& vertices)
{
    // The corners have been through both matrices, so identity keeps GL from applying them twice.
    // It is restored after glEnd, as matrix calls are not allowed between glBegin and glEnd.
    const IdentityMatrices identity;
    glBegin(GL_QUADS);
    vertices();
    glEnd();
}

void vertex(const Corner& c)
{
    // glVertex takes the current texture coordinate with it, so that is set first.
    glTexCoord2f(c.s, c.t);
    glVertex3f(c.x, c.y, c.z);
}

}  // namespace

void send(const Corner* corners, const size_t& count)
{
    if (count == 0) return;
    send_placed([&] {
        for (size_t i = 0; i < count; ++i) vertex(corners[i]);
    });
}

void send_runs(const Corner* corners, const Run* runs, const size_t& run_count)
{
    size_t total = 0;
    for (size_t r = 0; r < run_count; ++r) total += runs[r].count;
    if (total == 0) return;
    send_placed([&] {
        for (size_t r = 0; r < run_count; ++r) {
            if (runs[r].count == 0) continue;
            // Colours may change between glBegin and glEnd, so the runs share one batch; the last
            // colour stays current. A run with first 4 and count 8 sends corners 4 to 11, two
            // glyphs.
            glColor4ub(runs[r].rgba[0], runs[r].rgba[1], runs[r].rgba[2], runs[r].rgba[3]);
            for (size_t i = 0; i < runs[r].count; ++i) vertex(corners[runs[r].first + i]);
        }
    });
}

bool draw(const GuiFont::FontDesc& face, const FontGlData& data, const int* glyphs, const unsigned& count)
{
    std::vector<Corner> corners;
    // place refuses before anything is sent, so false means nothing was drawn.
    if (!place(face, data, glyphs, count, corners)) return false;
    send(corners.data(), corners.size());
    return true;
}

namespace {
Gathering* s_gathering = nullptr;
}  // namespace

Gathering* gathering() { return s_gathering; }

// Only the pointer is kept: the object must stay alive until another one, or null, is set.
void set_gathering(Gathering* gathering) { s_gathering = gathering; }

}  // namespace GuiGlPlacedGlyphs
