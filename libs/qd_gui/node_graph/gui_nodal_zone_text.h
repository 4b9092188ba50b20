#pragma once
// The zones that show content in a node: a text row (with an anchor on
// each side when asked), the title header (lines of text with icons; the
// large label and icon of a zoomed-out node) and a 128 by 128 picture on a
// checkered background. Text goes through the graph's font selection.

#include <memory>

#include "qd_gui/node_graph/gui_nodal_zone.h"

class GuiNodalNode;

class GuiNodalNodeZoneText : public GuiNodalNodeZone {
public:
    GuiNodalNodeZoneText(GuiNodalNodeBase& parent, const CoreString& text, const unsigned& anchors,
                         bool fades_with_zoom, bool multi_line);
    CORE_DECLARE_CLASS(GuiNodalNodeZoneText, GuiNodalNodeZone)
    GuiNodalNodeZoneText* as_zone_text() final { return this; }

    void draw(GuiDc& dc) override;
    void draw_select(GuiDc& dc) override;
    void update_content(GuiDc& dc) override;
    int get_width() const override;
    int get_height() const override { return m_text_height; }

    void set_text(const CoreString& text);
    const CoreString& get_text() const { return m_text_info.text; }
    GuiNodal::GraphTextInfo& get_text_info() { return m_text_info; }
    const int& get_text_width() const { return m_text_width; }
    const int& get_text_height() const { return m_text_height; }
    const bool& is_uncroppable() const { return m_uncroppable; }
    void set_uncroppable(const bool& on) { m_uncroppable = on; }
    // The rows drawn: the lines of a multi-line text, else the whole text.
    CoreVector<CoreString> get_rows() const;
    // The text and zone alphas at the graph's zoom (255, 255 when not fading).
    void get_alphas(int& text_alpha, int& zone_alpha) const;

protected:
    LateAnchor* get_late_anchor(const NodeAnchor& side) override
    {
        return side == NODE_ANCHOR_LEFT ? &m_late_left : nullptr;
    }

private:
    LateAnchor m_late_left;
    GuiNodal::GraphTextInfo m_text_info;
    int m_text_width = 0;
    int m_text_height = 0;
    bool m_fades_with_zoom;
    bool m_multi_line;
    bool m_uncroppable = false;
};

class GuiNodalNodeZoneHeader : public GuiNodalNodeZone {
public:
    struct Line {
        bool no_widen = false;
        GuiNodal::GraphTextInfo text_info;
        // The text's measure in its font, made by update_size; -1: none.
        int text_width = -1, text_height = 0;
    };
    GuiNodalNodeZoneHeader(GuiNodalNodeBase& parent, const CoreString& text, GuiImage* icon);
    CORE_DECLARE_CLASS(GuiNodalNodeZoneHeader, GuiNodalNodeZone)

    void draw(GuiDc& dc) override;
    void draw_select(GuiDc& dc) override;
    void update_content(GuiDc& dc) override;
    int get_width() const override { return GuiNodalNodeZone::get_width() + 2 * get_border_size(); }

    void add_line(const CoreString& text, const bool& no_widen, const GuiImage* icon, const int& font_size,
                  const GuiWidget::Justify& justify);
    void set_line_text(const CoreString& text, unsigned i);
    void set_line_text(const GuiNodal::GraphTextInfo& info, unsigned i);
    void set_line_icon(const GuiImage* icon, unsigned i);
    void set_line_icons(const CoreVector<const GuiImage*>& icons, unsigned i);
    void init_textures();
    void set_centered_icon(bool on);
    void update_size();
    // True while the end of its last drawing (from the large label on) waits
    // to be drawn after its node's body list.
    bool has_late_tail() const { return m_late_tail != nullptr; }
    unsigned get_lines_count() const { return m_lines.get_count(); }
    // Clamped to the last line.
    const GuiNodal::GraphTextInfo& get_text_info(unsigned i) const;
    const Line& get_line(unsigned i) const { return m_lines[std::min(i, m_lines.get_count() - 1)]; }
    // 32 when the larger side is nearer 32 than 24, else 24.
    static int get_texture_size(const GuiImage& icon);
    // Followed for a node's plug button not made yet, which takes the hidden state it would have had.
    void set_is_hidden(bool hidden, const bool& recursive) override;

protected:
    // Its node's plug button, first among the children.
    void make_late_parts() override;

private:
    friend class GuiNodalNode;
    friend class GuiNodalWholeBatch;
    // A drawing of the header's end (the large label, the icons after it)
    // with what it needs of the state it meets.
    struct TailDrawing {
        bool label = false;  // else icons
        CoreString text;
        GuiFont font;
        RUzuzVec4<unsigned char> colour;
        bool set_modulate = false;
        float x = 0.0f, y = 0.0f, scale = 1.0f;  // under the header's translation
        CoreVector<unsigned> lists;              // the icons' texture lists
    };
    void register_icon(const GuiImage* icon);
    void draw_tail(GuiDc& dc, const CoreVector<TailDrawing>& tail);
    // The end the last drawing of the header kept for after its node's body
    // list, with the header's framing around it; nothing if none.
    void draw_late_tail(GuiDc& dc);
    CoreVector<Line> m_lines;
    // The graph's text measure serial the lines' measures were made under.
    unsigned m_measure_serial = 0;
    // update_size from the lines' measures while they hold; false when one is missing.
    bool update_size_from_measures();
    // The lines a size counts: the first alone in a simplified node.
    unsigned get_measured_line_count() const;
    // The size of measured lines width x height, with the header's borders.
    void set_measured_size(int width, int height);
    void set_all_sizes(const int& width, const int& height);
    bool m_late_plug_hidden = false;
    // Set while the node's body list is compiled with the header as its last
    // drawing: from the large label on, what the header draws is kept out of
    // the list and drawn after it in immediate mode, where a text's glyphs go
    // to the GL in one batch (each glyph of a list is a draw of its own).
    bool m_keep_tail = false;
    struct LateTail {
        CoreVector<TailDrawing> drawings;
        RUzuzVec2<float> origin;  // the header's place in its node
    };
    // Only while kept: a graph may hold 10^5 headers.
    std::unique_ptr<LateTail> m_late_tail;
};

class GuiNodalNodeZoneImage : public GuiNodalNodeZone {
public:
    explicit GuiNodalNodeZoneImage(GuiNodalNode& node);
    CORE_DECLARE_CLASS(GuiNodalNodeZoneImage, GuiNodalNodeZone)
    void draw(GuiDc& dc) override;
    void draw_select(GuiDc&) override {}
    void update_content(GuiDc&) override { GuiNodalItem::set_draw_state(ITEM_DRAW_STATE_CLEAN); }
    GuiImage* get_image() const { return m_image; }
    void set_image(GuiImage* image);
    void use_background(const bool& on);
    const bool& is_background_used() const { return m_use_background; }
    // The shared 2 by 2 grey checker.
    static const GuiImage& get_background_image();

private:
    bool m_use_background = true;
    GuiImage* m_image = nullptr;
};
