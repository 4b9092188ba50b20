#pragma once
// A text's glyph quads placed on the CPU and sent as one batch. Each glyph's
// display list translates the model-view matrix by its advance, and each such
// change ends a batch of the software renderer (a text of ten glyphs was ten
// draws). The quads here get the clip coordinates the GL's own transform
// gives the listed glyphs, bit for bit: the matrices are combined and applied
// in float in the GL's order, and the batch is drawn under identity matrices.

#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_gl_widget.h"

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
    void apply(const float& x, const float& y, float& cx, float& cy, float& cz) const;
};

// Draws the glyphs (atlas indices) from the current origin as the glyph
// lists would; false, with nothing sent, while a list is being compiled,
// outside plain rendering or under matrices that are not plain.
bool draw(const GuiFont::FontDesc& face, const FontGlData& data, const int* glyphs, const unsigned& count);

}  // namespace GuiGlPlacedGlyphs
