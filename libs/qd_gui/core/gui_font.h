#pragma once
// A font the way the toolkit uses it: a family's four faces (normal, bold,
// italic, bold italic) as FLTK font numbers, the weight and style chosen
// among them, and a size. Every measurement is FLTK's.
//
// Behind the class stand three process-wide tables built once, on first
// use, and kept: the font table (every face FLTK can load, grouped into
// families), the default font and the list of rasterized faces (glyph
// atlases for the OpenGL text). A process-wide font lock serialises every
// switch of FLTK's current font, whatever thread measures.

#include <memory>
#include <vector>

#include "qd_base/core_array.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"

// One family of the font table: its lower-case name and its four faces in
// the order normal, bold, italic, bold italic.
struct GuiFontFamily {
    CoreString name;
    int faces[4] = {0, 0, 0, 0};
};

class GuiFontImpl;

class GuiFont {
public:
    enum Weight : int { WEIGHT_NORMAL = 0, WEIGHT_BOLD = 1 };
    enum Style : int { STYLE_NORMAL = 0, STYLE_ITALIC = 1 };

    // One rasterized face: a 36 x 36 grid of 2a x 2a cells (a = descent +
    // size), white glyphs on black, byte code c at cell c + 128 (16 a row).
    struct FontDesc {
        CoreString name;
        Weight weight = WEIGHT_NORMAL;
        Style style = STYLE_NORMAL;
        int descent = 0;
        int size = 0;
        unsigned char* pixels = nullptr;  // extent x extent RGB, malloc'd, never freed
        int extent = 0;
        CoreArray<int> advances;  // 256, byte code c at c + 128
    };

    // A copy of the default font.
    GuiFont();
    GuiFont(const CoreString& family, const int& size, const Weight& weight, const Style& style);
    GuiFont(const GuiFont&) = default;
    GuiFont& operator=(const GuiFont&) = default;
    virtual ~GuiFont() = default;

    // The family's faces, or the fallback face for an unknown family.
    void reset(const CoreString& family, const int& size, const Weight& weight, const Style& style);
    // Face (weight, style) becomes the family's (family_weight,
    // family_style) face, and the size changes; an unknown family changes
    // nothing.
    void set_face(const Weight& weight, const Style& style, const CoreString& family, const int& size,
                  const Weight& family_weight, const Style& family_style);

    void set_size(const int& size) { m_size = size; }
    void set_style(const Style& style) { m_style = style; }
    void set_weight(const Weight& weight) { m_weight = weight; }
    const int& get_size() const { return m_size; }
    const Style& get_style() const { return m_style; }
    const Weight& get_weight() const { return m_weight; }
    // The current face's FLTK font number.
    const int& get_index() const { return m_faces[face_slot()]; }
    const CoreString& get_font_name() const;
    static const CoreString& get_face_name(const int& font_number);

    int get_height() const;
    int get_descent() const;
    int get_total_height() const { return get_height() + get_descent(); }
    // Widest line and line count x line height; 0 x 0 for an empty text.
    void get_text_size(const CoreString& text, int& w, int& h) const;
    void get_text_size(const char* text, int& w, int& h) const;
    // Makes the current face FLTK's current font (not for a negative face).
    void make_current() const;

    static const GuiFont& get_default();
    static CoreString get_style_name(const Style& style);
    static CoreString get_weight_name(const Weight& weight);

    static FontDesc* get_rasterized_font_data(GuiFont& font);
    // Null when an equal face is already listed. GUI thread only.
    static FontDesc* rasterize_font_buffer(GuiFont& font);
    static const CoreVector<FontDesc*>& get_font_rasterization_vector();

    static GuiFontImpl* get_impl();

private:
    int face_slot() const { return (int(m_weight) & 1) + 2 * (int(m_style) & 1); }
    // Calls fn with the face current at the font's size, under the font
    // lock, FLTK's previous font restored afterwards.
    template <class Fn> void with_face(Fn&& fn) const;

    Weight m_weight = WEIGHT_NORMAL;
    Style m_style = STYLE_NORMAL;
    int m_size = 12;
    int m_faces[4] = {0, 0, 0, 0};
};

// The font table, one per process.
class GuiFontImpl {
public:
    GuiFontImpl() = default;
    GuiFontImpl(const GuiFontImpl&) = delete;
    GuiFontImpl& operator=(const GuiFontImpl&) = delete;
    ~GuiFontImpl();

    // Groups (name, bold, italic) faces into families: plain faces first
    // make a family each; then a variant whose name is a family's followed
    // by the words "bold" and/or "italic" (any case, any order) becomes
    // that family's face. Variants naming no family are ignored.
    void build(const CoreVector<CoreString>& names, const CoreVector<int>& attributes, const int& fallback);

    // Lower-case name; null when unknown.
    const GuiFontFamily* find_family(const CoreString& name) const;
    const int& get_fallback_face() const { return m_fallback; }
    const CoreString& get_face_name(const int& font_number) const;
    unsigned get_face_count() const { return m_face_names.get_count(); }
    // (bold, italic) as the grouping found it.
    bool is_bold(const int& font_number) const;
    bool is_italic(const int& font_number) const;

private:
    CoreHashTable<CoreString, GuiFontFamily*> m_families;
    std::vector<std::unique_ptr<GuiFontFamily>> m_family_storage;  // owns m_families' entries
    CoreVector<unsigned char> m_attributes;  // bit 0 bold, bit 1 italic
    CoreVector<CoreString> m_face_names;
    int m_fallback = 0;
};
