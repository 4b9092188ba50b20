/*
 * Turns family names into FLTK font numbers, measures text with them and draws whole faces into
 * glyph atlases. The first lookup reads FLTK's font list and groups it into families; a GuiFont
 * then copies four face numbers out of its family and no longer depends on the table. FLTK has a
 * single current font, so measuring switches it under font_lock and puts the previous one back.
 * Each face size selected through set_fl_font is remembered, so that native handles can be
 * collected later. Finished atlases sit in a separate list under its own mutex.
 */
#include "qd_gui/core/gui_font.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "qd_gui/core/private/gui_font_faces.h"
#include "qd_system/sys_lock.h"

// FLTK's current native face handle (exported, declared only for FLTK's
// own sources).
extern FL_EXPORT void* fl_xftfont;

namespace {

SysThreadLock& font_lock()
{
    // A function-local static is created on first use and thread-safely, so the lock also works
    // for fonts built during static initialisation.
    static SysThreadLock lock;
    return lock;
}

// Releases the lock on every way out of a scope. Copying is deleted because a second guard would
// unlock once too often.
struct FontLockGuard {
    FontLockGuard() { font_lock().lock(SysThreadLockBase::DURATION_MEDIUM); }
    ~FontLockGuard() { font_lock().unlock(); }
    FontLockGuard(const FontLockGuard&) = delete;
    FontLockGuard& operator=(const FontLockGuard&) = delete;
};

// get_face_name returns a reference, so the result for an out-of-range number has to be an object
// that outlives the call.
const CoreString s_empty;

// Every (face, size) made current; under the font lock.
std::set<std::pair<int, int>>& opened_faces()
{
    // A set keeps each pair once however often the face is selected. Entries are added and not
    // removed.
    static std::set<std::pair<int, int>> faces;
    return faces;
}

// fl_font under the font lock, noting the face.
void set_fl_font(const int& face, const int& size)
{
    // The caller must already hold the font lock; this function does not take it.
    fl_font(Fl_Font(face), size);
    if (size > 0) opened_faces().insert({face, size});
}

// The rasterized faces. Guarded by their own mutex: readers may look up
// from any thread while the GUI thread appends.
struct Rasterized {
    std::mutex mutex;
    CoreVector<GuiFont::FontDesc*> list;
    // Owns the descriptors that list points to. Holding them by unique_ptr keeps their addresses
    // fixed when the vector grows, so pointers already handed out stay valid.
    std::vector<std::unique_ptr<GuiFont::FontDesc>> storage;
    ~Rasterized()
    {
        // FontDesc has no destructor that releases its pixels, and they come from calloc, hence
        // free and not delete. This runs at static destruction.
        for (auto& desc : storage) std::free(desc->pixels);
    }
};
Rasterized& rasterized()
{
    static Rasterized r;
    return r;
}

GuiFontImpl* build_impl()
{
    static GuiFontImpl impl;
    CoreVector<CoreString> names;
    CoreVector<int> attributes;
    int fallback = 0;
    {
        // FLTK's font list is global state that measurements read.
        FontLockGuard guard;
        fl_open_display();
        // The face current at this moment becomes the one used for unknown families.
        fallback = fl_font();
        // FLTK adds the system's fonts to its table and returns the count, so the valid font
        // numbers are 0 to count - 1.
        const int count = Fl::set_fonts(nullptr);
        for (int i = 0; i < count; ++i) {
            int attr = 0;
            const char* name = Fl::get_font_name(Fl_Font(i), &attr);
            // A missing name is stored as an empty entry and not skipped, because position i in
            // both vectors must remain FLTK font number i.
            names.add(CoreString(name ? name : ""));
            attributes.add(attr);
        }
    }
    // Works on the copied names and attributes only, so the font lock is no longer needed.
    impl.build(names, attributes, fallback);
    return &impl;
}

}  // namespace

// ---- The font table -----------------------------------------------------------------------------------------

GuiFontImpl::~GuiFontImpl() = default;

void GuiFontImpl::build(const CoreVector<CoreString>& names, const CoreVector<int>& attributes, const int& fallback)
{
    m_fallback = fallback;
    const unsigned count = names.get_count() < attributes.get_count() ? names.get_count() : attributes.get_count();
    m_face_names.set_count(0);
    m_attributes.set_count(0);
    CoreVector<unsigned> variants;
    for (unsigned i = 0; i < count; ++i) {
        m_face_names.add(names[i]);
        m_attributes.add(0);
        if (attributes[i] != 0) {
            // Variants wait for a second pass because a bold face may be listed before the plain
            // face that creates its family.
            variants.add(i);
            continue;
        }
        const CoreString lower = names[i].get_lower_case();
        GuiFontFamily** found = m_families.find(lower);
        GuiFontFamily* family = found ? *found : nullptr;
        if (!family) {
            m_family_storage.push_back(std::make_unique<GuiFontFamily>());
            family = m_family_storage.back().get();
            family->name = lower;
            m_families.set(lower, family);
        }
        // The plain face fills all four slots, so a family without a bold or italic variant still
        // gives a usable face number. If two plain faces share a lower-case name, the later one
        // wins.
        for (int& face : family->faces) face = int(i);
    }
    for (unsigned k = 0; k < variants.get_count(); ++k) {
        const unsigned i = variants[k];
        bool bold = false, italic = false;
        CoreString family_name;
        // "Arial Bold Italic" sets both flags and leaves "arial". "DejaVu Sans Oblique" leaves
        // "dejavu sans oblique", since only the words bold and italic are recognised, and is
        // dropped unless a plain face has that very name.
        const CoreVector<CoreString> words = names[i].get_lower_case().split(" ");
        for (unsigned w = 0; w < words.get_count(); ++w) {
            if (words[w] == CoreString("bold")) bold = true;
            else if (words[w] == CoreString("italic")) italic = true;
            else {
                if (!family_name.is_empty()) family_name += " ";
                family_name += words[w];
            }
        }
        // The bits come from the words in the name and not from FLTK's attributes, and are kept
        // even when no family matches. Bold italic gives 1 | 2 = 3.
        m_attributes[i] = static_cast<unsigned char>((bold ? 1 : 0) | (italic ? 2 : 0));
        GuiFontFamily** found = m_families.find(family_name);
        if (!found) continue;
        // Slot 3 agrees with the lookup formula weight + 2 * style: 1 + 2 * 1.
        if (bold && italic) (*found)->faces[3] = int(i);
        else if (bold) (*found)->faces[1] = int(i);
        else if (italic) (*found)->faces[2] = int(i);
    }
}

// Keys are stored in lower case, so the caller has to lower the name first, as reset and set_face
// do.
const GuiFontFamily* GuiFontImpl::find_family(const CoreString& name) const
{
    GuiFontFamily* const* found = m_families.find(name);
    return found ? *found : nullptr;
}

const CoreString& GuiFontImpl::get_face_name(const int& font_number) const
{
    if (font_number < 0 || unsigned(font_number) >= m_face_names.get_count()) return s_empty;
    return m_face_names[unsigned(font_number)];
}

bool GuiFontImpl::is_bold(const int& font_number) const
{
    return font_number >= 0 && unsigned(font_number) < m_attributes.get_count() &&
           (m_attributes[unsigned(font_number)] & 1) != 0;
}

bool GuiFontImpl::is_italic(const int& font_number) const
{
    return font_number >= 0 && unsigned(font_number) < m_attributes.get_count() &&
           (m_attributes[unsigned(font_number)] & 2) != 0;
}

GuiFontImpl* GuiFont::get_impl()
{
    // Thread-safe one-time build: any thread may measure first.
    static GuiFontImpl* impl = build_impl();
    // Never null: it is the address of a static object inside build_impl.
    return impl;
}

// ---- GuiFont ----------------------------------------------------------------------------------------------------

GuiFont::GuiFont() : GuiFont(get_default()) {}

GuiFont::GuiFont(const CoreString& family, const int& size, const Weight& weight, const Style& style)
{
    reset(family, size, weight, style);
}

void GuiFont::reset(const CoreString& family, const int& size, const Weight& weight, const Style& style)
{
    m_weight = weight;
    m_style = style;
    m_size = size;
    const GuiFontImpl* impl = get_impl();
    if (const GuiFontFamily* found = impl->find_family(family.get_lower_case())) {
        for (int i = 0; i < 4; ++i) m_faces[i] = found->faces[i];
    } else {
        for (int& face : m_faces) face = impl->get_fallback_face();
    }
}

void GuiFont::set_face(const Weight& weight, const Style& style, const CoreString& family, const int& size,
                       const Weight& family_weight, const Style& family_style)
{
    const GuiFontFamily* found = get_impl()->find_family(family.get_lower_case());
    if (!found) return;
    // Slots are weight + 2 * style on both sides, so bold normal is 1 and normal italic is 2. Only
    // this one slot changes, but the size applies to the whole font.
    m_faces[(int(weight) & 1) + 2 * (int(style) & 1)] = found->faces[(int(family_weight) & 1) + 2 * (int(family_style) & 1)];
    m_size = size;
}

// Names the face chosen by the current weight and style, so the result can change after set_weight
// or set_style.
const CoreString& GuiFont::get_font_name() const { return get_face_name(get_index()); }

const CoreString& GuiFont::get_face_name(const int& font_number) { return get_impl()->get_face_name(font_number); }

template <class Fn> void GuiFont::with_face(Fn&& fn) const
{
    FontLockGuard guard;
    const Fl_Font saved_font = fl_font();
    const Fl_Fontsize saved_size = fl_size();
    // A negative face number is measured as face 0, whereas make_current ignores it.
    set_fl_font(get_index() < 0 ? 0 : get_index(), m_size);
    fn();
    // A size of 0 means FLTK had no font selected before, so there is nothing to restore.
    if (saved_size > 0) fl_font(saved_font, saved_size);
}

int GuiFont::get_height() const
{
    int h = 0;
    with_face([&] { h = fl_height(); });
    return h;
}

int GuiFont::get_descent() const
{
    int d = 0;
    with_face([&] { d = fl_descent(); });
    return d;
}

void GuiFont::get_text_size(const CoreString& text, int& w, int& h) const { get_text_size(text.get_data(), w, h); }

void GuiFont::get_text_size(const char* text, int& w, int& h) const
{
    // Zeroed before the early return, and also because fl_measure reads w as a wrap width: 0 turns
    // wrapping off. Its last argument, 1, makes @ symbols count as symbols.
    w = h = 0;
    if (!text || !*text) return;
    with_face([&] { fl_measure(text, w, h, 1); });
}

void GuiFont::make_current() const
{
    if (get_index() < 0) return;
    FontLockGuard guard;
    // Unlike with_face, nothing is restored here: the face stays current after the lock is
    // released.
    set_fl_font(get_index(), m_size);
}

const GuiFont& GuiFont::get_default()
{
    // Everything inside must use the four-argument constructor. The default constructor calls
    // get_default and would re-enter this static while it is being initialised.
    static const GuiFont font = [] {
        const GuiFontImpl* impl = get_impl();
        // No operating-system version here: the family decides. Where the
        // platform's own sans face is installed it is the default.
        if (impl->find_family("segoe ui")) return GuiFont("Segoe UI", 12, WEIGHT_NORMAL, STYLE_NORMAL);
        if (impl->find_family("dejavu sans")) return GuiFont("DejaVu Sans", 12, WEIGHT_NORMAL, STYLE_NORMAL);
        GuiFont tahoma("Tahoma", 11, WEIGHT_NORMAL, STYLE_NORMAL);
        // If Arial is not installed, set_face changes nothing and the bold slots keep what the
        // Tahoma lookup gave them.
        tahoma.set_face(WEIGHT_BOLD, STYLE_NORMAL, "Arial", 11, WEIGHT_BOLD, STYLE_NORMAL);
        tahoma.set_face(WEIGHT_BOLD, STYLE_ITALIC, "Arial", 11, WEIGHT_BOLD, STYLE_ITALIC);
        return tahoma;
    }();
    return font;
}

CoreString GuiFont::get_style_name(const Style& style)
{
    switch (style) {
    case STYLE_NORMAL: return "STYLE_NORMAL";
    case STYLE_ITALIC: return "STYLE_ITALIC";
    }
    return "STYLE_UNKNOWN";
}

CoreString GuiFont::get_weight_name(const Weight& weight)
{
    switch (weight) {
    case WEIGHT_NORMAL: return "WEIGHT_NORMAL";
    case WEIGHT_BOLD: return "WEIGHT_BOLD";
    }
    return "WEIGHT_UNKNOWN";
}

// ---- Rasterized faces ------------------------------------------------------------------------------------------------

GuiFont::FontDesc* GuiFont::get_rasterized_font_data(GuiFont& font)
{
    const CoreString& name = font.get_font_name();
    Rasterized& r = rasterized();
    std::lock_guard<std::mutex> guard(r.mutex);
    for (unsigned i = 0; i < r.list.get_count(); ++i) {
        FontDesc* d = r.list[i];
        // Weight and style are compared as well as the name, because a family without variants has
        // one face name for all four combinations.
        if (d->name == name && d->weight == font.m_weight && d->style == font.m_style && d->size == font.m_size) return d;
    }
    return nullptr;
}

const CoreVector<GuiFont::FontDesc*>& GuiFont::get_font_rasterization_vector() { return rasterized().list; }

GuiFont::FontDesc* GuiFont::rasterize_font_buffer(GuiFont& font)
{
    // This call takes and releases the list's mutex, which is taken again only to append; the slow
    // drawing in between does not block readers.
    if (get_rasterized_font_data(font)) return nullptr;
    if (font.m_size <= 0) return nullptr;
    auto desc = std::make_unique<FontDesc>();
    desc->name = font.get_font_name();
    desc->weight = font.m_weight;
    desc->style = font.m_style;
    desc->size = font.m_size;
    // Measured before the block below takes the font lock, since get_descent takes that same lock
    // itself.
    desc->descent = font.get_descent();
    desc->advances = CoreArray<int>(256, 0);
    const int a = desc->descent + desc->size;
    // With size 12 and descent 3, a is 15 and extent 540. That is 18 cells of 30 pixels: 16 for
    // glyphs and an empty one at each edge.
    desc->extent = 36 * a;
    const int extent = desc->extent;
    // The size_t cast makes the product size_t arithmetic, and calloc leaves the atlas black
    // should the read-back fail.
    desc->pixels = static_cast<unsigned char*>(std::calloc(size_t(extent) * extent, 3));
    if (!desc->pixels) return nullptr;

    fl_open_display();
    Fl_Offscreen offscreen = fl_create_offscreen(extent, extent);
    {
        FontLockGuard guard;
        const Fl_Font saved_font = fl_font();
        const Fl_Fontsize saved_size = fl_size();
        fl_begin_offscreen(offscreen);
        // Lifts any clip region in force, which could otherwise cut off glyphs; matched by the
        // fl_pop_clip below.
        fl_push_no_clip();
        fl_color(FL_BLACK);
        fl_rectf(0, 0, extent, extent);
        fl_color(FL_WHITE);
        set_fl_font(font.get_index() < 0 ? 0 : font.get_index(), font.m_size);
        for (int c = -128; c < 128; ++c) {
            const int k = c + 128;
            const char text[2] = {static_cast<char>(c), 0};
            // For 'A' (65), k is 193, column 1 and row 12. With a = 15 and descent 3, x is 30 * 2
            // = 60 and the baseline y is 30 * 14 - 3 = 417, leaving the descent inside the cell.
            const int x = 2 * a * (k % 16 + 1);
            const int y = 2 * a * (k / 16 + 2) - desc->descent;
            fl_draw(text, 1, x, y);
            desc->advances[unsigned(k)] = int(std::ceil(fl_width(static_cast<unsigned int>(c))));
        }
        // FLTK allocates the read-back with new[].
        const std::unique_ptr<unsigned char[]> read(fl_read_image(nullptr, 0, 0, extent, extent));
        // Reading must come before fl_end_offscreen, while the offscreen is still the drawing
        // target. An alpha of 0 gives three bytes a pixel, matching the allocation.
        if (read) std::memcpy(desc->pixels, read.get(), size_t(extent) * extent * 3);
        fl_pop_clip();
        fl_end_offscreen();
        if (saved_size > 0) fl_font(saved_font, saved_size);
    }
    fl_delete_offscreen(offscreen);

    Rasterized& r = rasterized();
    std::lock_guard<std::mutex> guard(r.mutex);
    // Taken before the move below, which empties desc.
    FontDesc* raw = desc.get();
    r.storage.push_back(std::move(desc));
    r.list.add(raw);
    return raw;
}

void gui_font_note_opened_face(const int& face, const int& size)
{
    FontLockGuard guard;
    opened_faces().insert({face, size});
}

std::vector<void*> gui_font_opened_faces()
{
    std::vector<void*> handles;
    FontLockGuard guard;
    for (const std::pair<int, int>& face : opened_faces()) {
        fl_font(Fl_Font(face.first), face.second);
        // Faces without a native handle are left out, so the result can be shorter than the set
        // and its positions do not map back to it.
        if (fl_xftfont) handles.push_back(fl_xftfont);
    }
    return handles;
}
