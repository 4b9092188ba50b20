/*
 * Declares an editor that works on its own copies of the curves and reports edits through lists of
 * changed, added, removed and linked items. A key is known by its index in the FCurve, by its id
 * in the states and selection, and by a code in the pick buffer; the id is what ties these
 * together when indices shift. Derived editors take part through the virtual methods: the plot
 * edges, on which the layout and the coordinate conversions rest, the visible box, and hooks that
 * are empty here. The child controls are raw pointers whose lifetime belongs to the widget tree.
 */
#pragma once
// The function-curve editor: one FCurve per channel of a colour depth, each
// mapping a key's time (horizontal) to its value (vertical), with the fields,
// interpolation list, zoom buttons and channel toggles beside and above the
// plot. Owners feed curves in with set_curves and listen to the events whose
// names begin with "EVT_ID_CURVE_KEY_", reading what changed from the lists.
//
// Picking goes through a quarter-resolution buffer of codes filled while
// drawing. A code is (channel + 1) x step plus what was hit; the step is
// 10000, or the smallest power of ten above the largest key count + 2, so
// that every key index of every channel decodes.
//
// Channel indices past the channel count are ignored (getters answer 0 or
// null). GUI thread only.

#include <memory>
#include <vector>

#include "qd_anim_curves/f_curve.h"
#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_math/ruzuz_bbox.h"
#include "qd_math/ruzuz_vec.h"

class GuiApp;
class GuiDc;
class GuiListButton;
class GuiNumberField;
class GuiPushButton;
class GuiWidgetDc;

// The editing state of one key.
struct GuiCurveKeyState {
    // Goes together with the channel's list of selected ids, so the two must change together;
    // rebuild_states makes every state unselected.
    bool selected = false;
    bool remove_armed = false;
    // An id and not an index: the states stand in id order, while the curve counts its keys in an
    // order of its own.
    FCurveKeyId key;
    // Where the key stood when last saved, apart from its present place in the curve;
    // rebuild_states takes both numbers from the key itself.
    double saved_time = 0.0;
    double saved_value = 0.0;
};

// A selected key: its id and a guess at its index in the curve.
struct GuiCurveSelectedId {
    FCurveKeyId id;
    // Only a hint, since adding or removing an earlier key shifts the index: a key at 3 stands at
    // 4 once another is put in before it.
    unsigned at = 0;
};

// Names one key of one channel in the event lists. Equality needs both parts, so the same id in
// channels 0 and 1 makes two different entries. A default-made entry has channel 0, which is a
// real channel and not a mark for none.
struct GuiCurveEventInfo {
    GuiCurveEventInfo() = default;
    GuiCurveEventInfo(const uint32_t& channel_index, const FCurveKeyId& key_id) : channel(channel_index), key(key_id) {}
    bool operator==(const GuiCurveEventInfo& o) const { return channel == o.channel && key == o.key; }
    uint32_t channel = 0;
    FCurveKeyId key;
};

// A pair with a direction: a link from 0 to 1 does not equal one from 1 to 0.
struct GuiCurveLinkedEventInfo {
    GuiCurveLinkedEventInfo() = default;
    GuiCurveLinkedEventInfo(const uint32_t& s, const uint32_t& t) : source(s), target(t) {}
    bool operator==(const GuiCurveLinkedEventInfo& o) const { return source == o.source && target == o.target; }
    uint32_t source = 0;
    uint32_t target = 0;
};

// A channel toggle: the check button with a swatch of the channel's colour.
class GuiCurveCheckButton : public GuiCheckButton {
public:
    GuiCurveCheckButton(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h,
                        const CoreString& label)
        : GuiCheckButton(parent, x, y, w, h, label)
    {
    }
    void draw(GuiDc& dc) override;
    // Black until the GuiCurve constructor fills it in; draw reads it each time, so a new colour
    // shows at the next redraw.
    unsigned char color[3] = {0, 0, 0};

protected:
    // Being protected, it rules out a toggle on the stack and a plain delete from outside; toggles
    // are made with new under a parent widget.
    ~GuiCurveCheckButton() override = default;
};

class GuiCurve : public GuiWidget {
public:
    // What a pick code names.
    enum PickKind : int { PICK_NOTHING = -1, PICK_CURVE = 0, PICK_KEY = 1, PICK_REMOVE = 2 };
    // One pick cell stands for 4 by 4 pixels. resize writes the same ratio as 0.25f and / 4, so a
    // change here has to be made there too.
    static constexpr int kBufferSelectionRatio = 4;

    GuiCurve(GuiWidget& parent, const int& x, const int& y, const int& width, const int& height,
             const Gui::ColorDepth& depth);
    // The curves and child controls are owned: never copied.
    GuiCurve(const GuiCurve&) = delete;
    GuiCurve& operator=(const GuiCurve&) = delete;
    CORE_DECLARE_CLASS(GuiCurve, GuiWidget)

    // ---- Overridden ------------------------------------------------------------------------------
    void draw(GuiDc& dc) override;
    // Limits the size it is given, so read the width and height back afterwards instead of relying
    // on the arguments.
    void resize(const int& x, const int& y, const int& w, const int& h) override;

protected:
    int process_event(const CoreString& event) override;

public:
    // ---- Virtual operations of its own, in slot order -----------------------------------------
    virtual void fit_zoom();
    virtual void reset_zoom();
    // Refused (the box stays) unless both extents are finite and above 0.
    virtual void set_visible_bbox(const RUzuzBbox2<double>& box);
    // The type stands between the time and the value. Numbers convert silently between int and
    // double, so swapped arguments still compile.
    virtual FCurveKeyId add_key(const unsigned& channel, const double& time, const int& type, const double& value);
    virtual void remove_key(const unsigned& channel, const FCurveKeyId& key);

protected:
    // Picks at a plot-relative point and applies the click rules.
    virtual void compute_selection(const int& x, const int& y, const CoreString& event, int& channel,
                                   FCurveKeyId& key);
    // Applies the rubber band.
    void selection_all_key_in_area();

public:
    // This hook and the next do nothing here; they are there for derived editors to override.
    virtual void selection_changed() {}
    virtual void channel_display_changed() {}
    // The height of the removal marks, 9 pixels under the plot. resize lets the pick buffer reach
    // another 9 below this, so that they can be hit as well.
    virtual int get_pos_y_remove() const { return get_pos_curve_down() + 9; }
    // The margin of 10 and 16 pixels for the toggle row put the plot's top at 26. resize takes the
    // toggles' height from this: 26 - 10 - 2 = 14.
    virtual int get_pos_curve_up() const { return get_y() + m_top_margin + 16; }
    // In an editor 220 high the plot runs from 26 to 196, which makes 170 pixels. An override must
    // keep the bottom below the top, since the conversions divide by the distance less the insets.
    virtual int get_pos_curve_down() const { return get_y() + get_height() - 24; }
    virtual int get_pos_curve_left() const { return get_x() + m_left_panel_width; }
    virtual int get_pos_curve_right() const { return get_x() + get_width() - 5; }
    virtual void on_size_mode_change(GuiApp& app, const CoreString& event, void* data);

    // ---- Model -----------------------------------------------------------------------------------
    int get_channel_count() const { return int(m_curves.size()); }
    // The pointer leads to the editor's own curve, which stays the editor's property and may
    // change with later edits.
    const FCurve* get_curve(const unsigned& channel) const;
    unsigned get_key_count(const unsigned& channel) const;
    const Gui::ColorDepth& get_color_depth() const { return m_depth; }

    const RUzuzBbox2<double>& get_visible_bbox() const { return m_visible_box; }
    double get_xmin() const { return m_visible_box.min.x; }
    double get_ymin() const { return m_visible_box.min.y; }
    // A divisor in the conversions, which is why set_visible_bbox turns away a box without extent.
    double get_xrange() const { return m_visible_box.max.x - m_visible_box.min.x; }
    double get_yrange() const { return m_visible_box.max.y - m_visible_box.min.y; }

    void set_enable_zoom(const bool& enable) { m_zoom_enabled = enable; }
    // One flag holds back both time and value at the lower edges of the visible box; the upper
    // edges have a flag of their own.
    void set_contraint_on_min_values(const bool& on) { m_constraint_min = on; }
    void set_contraint_on_max_values(const bool& on) { m_constraint_max = on; }
    void clip_time(double& time) const;
    void clip_time_and_value(double& time, double& value) const;

    // ---- Coordinates -------------------------------------------------------------------------------
    int get_x_from_cursor_position(const double& time) const;
    int get_y_from_cursor_position(const double& value) const;
    // This and the next method turn a window position into a time or value, while the two after
    // them convert distances. Mixing them up adds or drops the plot's edge and the box's minimum.
    double get_cursor_position_from_position_x(const int& x) const;
    double get_cursor_position_from_position_y(const int& y) const;
    double get_cursor_position_from_x(const int& dx) const;
    double get_cursor_position_from_y(const int& dy) const;

    void curve_size_mode();

    // ---- Colours -------------------------------------------------------------------------------------
    void get_curve_channel_color(const unsigned& channel, const Gui::ColorDepth& depth, const unsigned char* base,
                                 const bool& shown, unsigned char* out) const;
    void get_selection_area_color(const unsigned char* base, unsigned char* out) const;
    static void convert_color_in_color_depth(const double* in, const Gui::ColorDepth& depth, double* out);
    static void convert_8bit_color(const double* in, const Gui::ColorDepth& depth, unsigned char* out);

    // ---- Editing -------------------------------------------------------------------------------------
    void set_key_time(const unsigned& channel, const FCurveKeyId& key, const double& time);
    void set_key_value(const unsigned& channel, const FCurveKeyId& key, const double& value);
    void set_key_type(const unsigned& channel, const FCurveKeyId& key, const int& type);
    double get_key_time(const unsigned& channel, const FCurveKeyId& key) const;
    double get_key_value(const unsigned& channel, const FCurveKeyId& key) const;
    int get_key_type(const unsigned& channel, const FCurveKeyId& key) const;

    bool link_one_curve(const int& source, const int& target);

    // These getters return references to the editor's own lists, so a listener that needs the
    // entries later should copy them.
    const CoreVector<GuiCurveEventInfo>& get_current_key_change() const { return m_changed; }
    const CoreVector<GuiCurveEventInfo>& get_current_key_type_changed() const { return m_type_changed; }
    const CoreVector<GuiCurveEventInfo>& get_current_key_added() const { return m_added; }
    const CoreVector<GuiCurveEventInfo>& get_current_key_removed() const { return m_removed; }
    const CoreVector<GuiCurveLinkedEventInfo>& get_current_curve_cloned() const { return m_linked; }

protected:
    ~GuiCurve() override;

    // For derived editors; takes the first min(count, channels) curves.
    void set_curves(CoreArray<const FCurve*> curves);

    FCurveKeyId get_key_id_by_index(const unsigned& channel, const unsigned& index) const;
    int get_key_index_by_id(const unsigned& channel, const FCurveKeyId& key) const;
    // 0 for a key without a state.
    double get_key_prev_time(const unsigned& channel, const FCurveKeyId& key) const;
    double get_key_prev_value(const unsigned& channel, const FCurveKeyId& key) const;
    int get_key_selection_index(const unsigned& channel, const FCurveKeyId& key) const;

    void get_selected_keys(CoreVector<RUzuzVec2<unsigned>>& keys) const;
    void set_selected_keys(const CoreVector<RUzuzVec2<unsigned>>& keys);
    void get_selected_channels(CoreVector<bool>& channels) const;
    void set_selected_channels(const CoreVector<bool>& channels);
    void debug_selection(const CoreString& prefix) const;
    // A stored count, not worked out on the call; fit_zoom calls refresh_keys_selected_count
    // before it relies on it.
    const int& get_keys_selected_count() const { return m_keys_selected_count; }
    const std::vector<unsigned>& get_draw_order() const { return m_draw_order; }

    // The child controls, for owners and tests.
    GuiNumberField& get_input_field() const { return *m_input_field; }
    GuiNumberField& get_output_field() const { return *m_output_field; }
    GuiNumberField& get_zoom_field() const { return *m_zoom_field; }
    GuiListButton& get_interpolation_list() const { return *m_interpolation_list; }
    GuiPushButton& get_fit_button() const { return *m_fit_button; }
    GuiPushButton& get_reset_button() const { return *m_reset_button; }
    GuiCheckButton& get_all_channels_toggle() const { return *m_all_toggle; }
    GuiCheckButton& get_link_toggle() const { return *m_link_toggle; }
    // The channel must be below the channel count, as the vector is indexed directly.
    GuiCurveCheckButton& get_channel_toggle(const unsigned& channel) const { return *m_channel_toggles[channel]; }
    const int& get_left_panel_width() const { return m_left_panel_width; }
    const double& get_horizontal_inset() const { return m_inset_x; }
    const double& get_vertical_inset() const { return m_inset_y; }

    void refresh_draw_order();
    void fill_ui_values();
    void tune_edit_fields(bool absolute);
    void save_all_keys_time_and_value();
    void refresh_keys_selected_count();

    // ---- Pick buffer ---------------------------------------------------------------------------------
    // The value at a plot-relative pixel; -1 outside the buffer.
    int get_buffer_channel_on_xy(const int& x, const int& y) const;
    const bool& is_pick_buffer_valid() const { return m_pick_valid; }
    const int& get_channel_code_step() const { return m_channel_code_step; }
    // Needs the same step the code was made with. At a step of 10000 the codes of channel 0 are
    // based on 10000 and those of channel 2 on 30000; adding 1 to the channel keeps 0 free for an
    // empty cell.
    static void decode_pick_code(const int& code, const int& step, int& channel, PickKind& kind, int& index);
    static int encode_key_code(const unsigned& channel, const unsigned& index, const int& step);
    static int encode_remove_code(const unsigned& channel, const unsigned& index, const int& step);
    static int encode_curve_code(const unsigned& channel, const int& step);
    // The step that keeps every index below key_count decodable.
    static int choose_channel_code_step(const unsigned& key_count);

    // Answers whether the key is selected, as fit_zoom uses it to leave out the keys outside the
    // selection.
    bool is_key_mouse_over_color(const unsigned& channel, const FCurveKeyId& key) const;
    void set_key_mouse_over_color(const unsigned& channel, const FCurveKeyId& key, const bool& selected, bool notify);
    bool is_key_mouse_over_remove(const unsigned& channel, const FCurveKeyId& key) const;
    void set_key_mouse_over_remove(const unsigned& channel, const FCurveKeyId& key, const bool& armed);
    bool is_keys_mouse_over_color_in_channel(const unsigned& channel) const;
    // The channel is signed because -1 is a valid argument: set_curves passes it, with notify off,
    // when it replaces the curves.
    void clear_all_selections(const int& channel, bool notify);
    const bool& get_link_mode() const;
    void set_link_mode(bool on);
    bool link_curves(const int& source, const bool& final);

    void on_input_value_changing(GuiNumberField& field, const CoreString& event, void* data);
    void on_input_value_changed(GuiNumberField& field, const CoreString& event, void* data);
    void on_output_value_changing(GuiNumberField& field, const CoreString& event, void* data);
    void on_output_value_changed(GuiNumberField& field, const CoreString& event, void* data);
    void on_interpolation_mode_change(GuiListButton& list, const CoreString& event, void* data);
    // One handler serves the all, channel and link toggles, so the widget passed in is what tells
    // them apart.
    void on_show_channel_button(GuiWidget& button, const CoreString& event, void* data);
    // Shared by the reset and fit buttons, again told apart by the widget.
    void on_button(GuiWidget& button, const CoreString& event, void* data);
    void on_zoom_value_change(GuiNumberField& field, const CoreString& event, void* data);

    const bool& is_same_position() const { return m_same_position; }
    const bool& is_edit_in_progress() const { return m_edit_in_progress; }

private:
    // The index is unsigned, so a -1 that was converted on the way becomes a huge number and fails
    // this one test.
    bool valid_channel(const unsigned& channel) const { return channel < m_curves.size(); }
    // The pointer leads into the channel's vector, so do not keep it across rebuild_states or
    // anything else that adds or removes states.
    GuiCurveKeyState* find_state(const unsigned& channel, const FCurveKeyId& key);
    const GuiCurveKeyState* find_state(const unsigned& channel, const FCurveKeyId& key) const;
    void rebuild_states(const unsigned& channel);
    bool is_channel_shown(const unsigned& channel) const;
    void compute_insets();
    void remove_selected_keys(const int& only_channel, int& removed_channel);
    void on_mouse_down(const CoreString& event);
    void on_mouse_drag();
    void on_mouse_up(const CoreString& event);
    void zoom_wheel();
    void zoom_drag();
    void enter_navigation();
    void set_buffer_channel_on_xy(const int& x, const int& y, const int& held);
    void draw_line_in_buffer(int x0, int y0, const int& x1, const int& y1, const int& held);
    void draw_remove_mark(GuiWidgetDc* wdc, const int& x, const int& yr, const unsigned char* frame);
    void value_field_edit(GuiNumberField& field, const CoreString& event, bool time);
    void value_field_commit(bool time);

    // Starts as the unit square because the constructor already takes the ranges of the input and
    // output fields from it, before any fit.
    RUzuzBbox2<double> m_visible_box{RUzuzVec2<double>(0.0, 0.0), RUzuzVec2<double>(1.0, 1.0)};
    RUzuzBbox2<double> m_box_at_press{RUzuzVec2<double>(0.0, 0.0), RUzuzVec2<double>(1.0, 1.0)};
    // Pixels left free at each end of an axis. compute_insets sets one of the two to 0 and gives
    // the other the surplus of the longer side.
    double m_inset_x = 0.0;
    double m_inset_y = 0.0;
    bool m_mouse_inside = false;
    bool m_dragging_keys = false;
    bool m_edit_in_progress = false;
    bool m_navigation_mode = false;
    bool m_key_just_added = false;
    Gui::MouseCursorId m_saved_cursor = Gui::MOUSE_CURSOR_DEFAULT;
    int m_press_x = 0;
    int m_press_y = 0;
    int16_t m_axis_lock = -1;
    bool m_moved = true;
    int m_keys_selected_count = 0;
    int m_sel_top = 0, m_sel_bottom = 0, m_sel_left = 0, m_sel_right = 0;
    int m_top_margin = 10;
    int m_channel_code_step = 10000;
    GuiNumberField* m_input_field = nullptr;   // children of the widget tree
    GuiNumberField* m_output_field = nullptr;
    GuiNumberField* m_zoom_field = nullptr;
    GuiPushButton* m_fit_button = nullptr;
    GuiPushButton* m_reset_button = nullptr;
    // Indexed by channel like m_curves. is_channel_shown checks against this vector, so a channel
    // without a toggle counts as hidden.
    std::vector<GuiCurveCheckButton*> m_channel_toggles;
    GuiCheckButton* m_all_toggle = nullptr;
    GuiCheckButton* m_link_toggle = nullptr;
    GuiListButton* m_interpolation_list = nullptr;
    // Depends on the width of a measured label, so it is known only once the constructor has run
    // that far; the plot's left edge follows from it.
    int m_left_panel_width = 0;
    Gui::ColorDepth m_depth;
    // Each curve is allocated on its own, so its address does not change when the vector grows.
    std::vector<std::unique_ptr<FCurve>> m_curves;
    // One vector per channel, with one state for each key of its curve.
    std::vector<std::vector<GuiCurveKeyState>> m_states;
    // Per channel, the ids of its selected states in id order, kept in step
    // with them: the selection is read without walking 10^4 states. Each
    // remembers where its key last stood, checked before use.
    mutable std::vector<std::vector<GuiCurveSelectedId>> m_selected_ids;
    // Holds m_cell_count codes, m_cells_per_row to a row; resize sets all three together and fills
    // the cells with 0.
    std::vector<int> m_pick;
    unsigned m_cell_count = 0;
    unsigned m_cells_per_row = 0;
    int m_buffer_height = 0;
    int m_last_interpolation_type = 0;
    std::vector<unsigned> m_draw_order;
    bool m_same_position = false;
    bool m_constraint_min = false;
    bool m_constraint_max = false;
    bool m_zoom_enabled = true;
    bool m_rectangle_selection = false;
    bool m_square_plot = true;
    // Cleared by resize and set_curves, since either leaves codes that no longer fit the pixels or
    // the keys.
    bool m_pick_valid = false;
    CoreVector<GuiCurveEventInfo> m_changed;
    CoreVector<GuiCurveEventInfo> m_type_changed;
    CoreVector<GuiCurveEventInfo> m_added;
    CoreVector<GuiCurveEventInfo> m_removed;
    CoreVector<GuiCurveLinkedEventInfo> m_linked;
};
