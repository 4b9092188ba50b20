#pragma once
// A font: a family's faces, the weight and style chosen among them, and a
// size. Families, faces and measuring by face come with the font work; this
// much measures with FLTK's default face at the font's size.

#include "qd_base/core_base_object.h"
#include "qd_base/core_string.h"

class GuiFont : public CoreBaseObject {
public:
    GuiFont() = default;
    GuiFont(const GuiFont&) = default;
    GuiFont& operator=(const GuiFont&) = default;
    ~GuiFont() override = default;
    CORE_DECLARE_CLASS(GuiFont, CoreBaseObject)

    const int& get_size() const { return m_size; }
    void set_size(const int& size) { m_size = size; }
    // Width and height of the text in pixels; 0 x 0 for an empty text.
    void get_text_size(const char* text, int& w, int& h) const;

private:
    int m_size = 12;
};
