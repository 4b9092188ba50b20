// GuiGrid: a layout container that splits its rectangle into columns and
// rows and places one child widget per cell. A track (column or row) takes
// its ratio of the grid or, when not sizable, a fixed number of pixels. With
// STYLE_BORDER the tracks are separated by bars the user drags. The grid does
// not own the widgets it places; it forgets a widget that leaves it.
//
// While some track is fixed its share is taken out of the ratios the caller
// (or a bar drag) set last, so repeated layouts never compound the scaling.
#pragma once

#include <vector>

#include "qd_gui/core/gui_widget.h"
#include "qd_math/ruzuz_vec.h"

class GuiGrid;

// The bar after a track; kind 0 lies between two rows, 1 between two columns.
class GuiGridBorder : public GuiWidget {
public:
    GuiGridBorder(GuiGrid& grid, const int& kind, const unsigned& index);
    CORE_DECLARE_CLASS(GuiGridBorder, GuiWidget)

    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;

    const bool& is_hover() const { return m_hover; }
    const bool& is_pressed() const { return m_pressed; }
    const int& get_kind() const { return m_kind; }
    const unsigned& get_index() const { return m_index; }
    void set_index(const unsigned& index) { m_index = index; }

private:
    bool m_hover = false;
    bool m_pressed = false;
    int m_kind;
    unsigned m_index;
    GuiGrid& m_grid;
};

class GuiGrid : public GuiWidget {
public:
    enum Style : int { STYLE_BORDER = 0, STYLE_NO_BORDER = 1 };

    GuiGrid(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h, const unsigned& columns,
            const unsigned& rows);
    ~GuiGrid() override;
    CORE_DECLARE_CLASS(GuiGrid, GuiWidget)

    static const char* get_style_name(const int& style);

    void show() override;
    void draw(GuiDc& dc) override;
    const bool& is_recursive_constraints() const override { return m_no_recursion; }
    void resize(const int& x, const int& y, const int& w, const int& h) override;

    // ---- Tracks and cells ---------------------------------------------------------------
    void set_cell_count(const unsigned& columns, const unsigned& rows);
    void set_column_count(unsigned columns) { set_cell_count(columns, get_row_count()); }
    void set_row_count(unsigned rows) { set_cell_count(get_column_count(), rows); }
    unsigned get_column_count() const { return static_cast<unsigned>(m_columns.size()); }
    unsigned get_row_count() const { return static_cast<unsigned>(m_rows.size()); }
    void add_column() { set_cell_count(get_column_count() + 1, get_row_count()); }
    void add_row() { set_cell_count(get_column_count(), get_row_count() + 1); }
    void insert_column(const unsigned& index);
    void insert_row(const unsigned& index);
    void remove_column(const unsigned& index);
    void remove_row(const unsigned& index);
    // Leave the grid without columns (rows): set_cell_count must come before
    // it is laid out again; until then layout, show and draw place nothing.
    void remove_all_columns();
    void remove_all_rows();
    void remove_all_cells();

    void set_widget(GuiWidget& widget, const unsigned& column, const unsigned& row);
    using GuiWidget::get_widget;
    GuiWidget* get_widget(const unsigned& column, const unsigned& row) const;
    void remove_widget(const unsigned& column, const unsigned& row);
    void remove_all_widgets();

    void set_column_ratio(const unsigned& column, const double& ratio);
    void set_row_ratio(const unsigned& row, const double& ratio);
    // The ratios in use (fixed tracks' shares taken out).
    double get_column_ratio(const unsigned& column) const;
    double get_row_ratio(const unsigned& row) const;
    void set_cell_ratios(const unsigned& column, const unsigned& row, const RUzuzVec2<double>& ratios);
    RUzuzVec2<double> get_cell_ratios(const unsigned& column, const unsigned& row) const;
    void set_column_width(const unsigned& column, const int& pixels);
    void set_row_height(const unsigned& row, const int& pixels);
    void set_cell_size(const unsigned& column, const unsigned& row, const RUzuzVec2<int>& size);
    void set_column_sizable(const unsigned& column, const bool& sizable);
    void set_row_sizable(const unsigned& row, const bool& sizable);
    void set_column_sizable_with_mouse(const unsigned& column, const bool& sizable);
    bool get_column_sizable(const unsigned& column) const;
    bool get_row_sizable(const unsigned& row) const;
    bool get_column_sizable_with_mouse(const unsigned& column) const;
    void resize_column(const unsigned& column, const int& pixels);
    void resize_row(const unsigned& row, const int& pixels);
    void resize_cell(const unsigned& index, const int& width, const int& height);
    void rescale_column(const unsigned& column, const double& ratio);
    void rescale_row(const unsigned& row, const double& ratio);
    void rescale_cell(const unsigned& index, const double& column_ratio, const double& row_ratio);

    const Style& get_style() const { return m_style; }
    void set_style(const Style& style);
    int get_border_size() const { return static_cast<int>(m_border_size); }
    void set_border_size(const int& size);
    void begin_layout() { m_layout_dirty = true; }
    void end_layout();
    void show_background() { m_background_shown = true; }
    void hide_background() { m_background_shown = false; }
    void show_guides() { m_guides_shown = true; }
    void hide_guides() { m_guides_shown = false; }
    const int& get_fixed_width_total() const { return m_fixed_width_total; }
    const int& get_fixed_height_total() const { return m_fixed_height_total; }
    // The bar after a track, null when there is none.
    GuiGridBorder* get_column_border(const unsigned& column) const;
    GuiGridBorder* get_row_border(const unsigned& row) const;

    // ---- Geometry (window coordinates) ---------------------------------------------------------
    int get_column_left(const unsigned& column, const bool& border) const;
    int get_row_top(const unsigned& row, const bool& border) const;
    int get_column_width(const unsigned& column, const bool& border) const;
    int get_row_height(const unsigned& row, const bool& border) const;
    RUzuzVec2<int> get_cell_position(const unsigned& column, const unsigned& row, const bool& border) const;
    RUzuzVec2<int> get_cell_size(const unsigned& column, const unsigned& row, const bool& border) const;

protected:
    virtual void compute_ratios();
    void on_remove_child(GuiWidget* child) override;

    double _get_column_left(const unsigned& column, const bool& border) const;
    double _get_row_top(const unsigned& row, const bool& border) const;
    double _get_column_width(const unsigned& column, const bool& border) const;
    double _get_row_height(const unsigned& row, const bool& border) const;
    RUzuzVec2<double> _get_cell_position(const unsigned& column, const unsigned& row, const bool& border) const;
    RUzuzVec2<double> _get_cell_size(const unsigned& column, const unsigned& row, const bool& border) const;

private:
    struct Track {
        bool sizable = true;
        bool sizable_with_mouse = true;
        int fixed_size = 0;
        unsigned index = 0;
        // As set by the caller or a bar drag; the layout reads `ratio`.
        double set_ratio = 1.0;
        double ratio = 1.0;
        GuiGridBorder* border = nullptr;  // a child widget: the widget tree deletes it
    };
    enum Kind : int { KIND_ROW = 0, KIND_COLUMN = 1 };

    bool has_cells() const { return !m_columns.empty() && !m_rows.empty(); }
    bool has_fixed() const;
    void update_ratios_if_needed();
    static void compute_track_ratios(std::vector<Track>& tracks, const int& size);
    void compute_borders();
    void transform_children();
    void destroy_border(Track& track);
    GuiGridBorder& border_of(std::vector<Track>& tracks, const unsigned& index, const int& kind);
    void renumber();
    void rescale(std::vector<Track>& tracks, const unsigned& index, const double& ratio, const char* event);
    double track_start(const std::vector<Track>& tracks, const unsigned& index, const bool& border, const int& origin,
                       const int& size) const;

    Style m_style = STYLE_NO_BORDER;
    std::vector<Track> m_rows;
    std::vector<Track> m_columns;
    std::vector<GuiWidget*> m_cells;  // column + row * column count
    double m_border_size = 5.0;
    bool m_layout_dirty = false;
    bool m_columns_have_fixed = false;
    int m_fixed_width_total = 1;
    int m_fixed_height_total = 1;
    bool m_guides_shown = false;
    bool m_background_shown = true;
    bool m_no_recursion = false;
};
