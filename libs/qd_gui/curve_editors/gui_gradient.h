/*
 * Declares the widget that lets a user view and edit the keys of a set of channel curves. Public
 * calls change curves and selection flags directly, and the field, list and button handlers turn
 * user input into changes of the same state. The layout getters are virtual: drawing, pixel
 * conversion and child placement all go through them, so a derived class can move the band by
 * overriding them. The visible range only affects what is shown and never alters key positions.
 */
#pragma once
// The colour-ramp editor: one function curve per colour channel, a gradient
// key being one key at the same time in every channel curve.

#include <memory>
#include <vector>

#include "qd_anim_curves/f_curve.h"
#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_math/ruzuz_vec.h"

class GuiApp;
class GuiDc;
class GuiHorizontalColorField;
class GuiImage;
class GuiListButton;
class GuiNumberField;
class GuiPushButton;

// Per-key editor state that the curves themselves do not store. A record must be created and
// removed together with its key, otherwise the selection count no longer fits the curves.
struct GuiGradientKeyState {
    bool selected = false;
    bool remove_armed = false;  // the last press on this key was on the remove row
    // The id shared by this key in all channel curves; records are looked up by it because indices
    // can change as keys are added or removed.
    FCurveKeyId key;
    // Set when the record is made and by save_all_keys_position; moving the key leaves it alone.
    double saved_position = 0.0;
};

class GuiGradient : public GuiWidget {
public:
    CORE_DECLARE_CLASS(GuiGradient, GuiWidget)

    GuiGradient(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h,
                const Gui::ColorDepth& depth);
    // Copying is ruled out because the widget owns its curves and images uniquely and points to
    // its own child widgets.
    GuiGradient(const GuiGradient&) = delete;
    GuiGradient& operator=(const GuiGradient&) = delete;

    void draw(GuiDc& dc) override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;

    // The four values fill channels 0 to 3 in order, whatever they mean for the depth: for
    // COLOR_DEPTH_LA, r is the luminance and g the alpha.
    virtual FCurveKeyId add_key(const double& position, const int& type, const double& r, const double& g,
                                const double& b, const double& a);
    virtual void remove_key(const FCurveKeyId& id);
    virtual CoreString get_color_dialog_title() const { return CoreString(); }
    virtual void set_visible_bbox(const double& min, const double& max);
    virtual FCurveKeyId compute_selection(const double& p, const double& my, const CoreString& event);
    // Hook for derived classes, called by clear_all_selections when notify is true; the base
    // version does nothing.
    virtual void selection_changed() {}
    // Vertical centre of the colour squares above the band. The cast drops the fraction, so a band
    // top of 35 gives 29.
    virtual int get_pos_y_color() const { return int(get_pos_gradient_up() - 5.5); }
    // Vertical centre of the remove boxes below the band, and also the origin of the two rows of
    // fields: a band bottom of 100 gives 107, with rows starting at 115 and 137.
    virtual int get_pos_y_remove() const { return int(get_pos_gradient_down() + 7.5); }
    virtual int get_pos_gradient_up() const { return get_y() + 15; }
    // The 60 pixels kept below the band hold the remove boxes and both field rows, the second of
    // which starts about 37 pixels under the band. Raising the row offsets means raising this too.
    virtual int get_pos_gradient_down() const { return get_y() + get_height() - 60; }
    virtual int get_pos_gradient_left() const { return get_x() + 10; }
    virtual int get_pos_gradient_right() const { return get_x() + get_width() - 10; }

    unsigned get_key_count() const;
    FCurveKeyId get_key_id_by_index(const int& index) const;
    int get_key_index_by_id(const FCurveKeyId& id) const;
    double get_keys_position(const FCurveKeyId& id) const;
    int get_keys_type(const FCurveKeyId& id) const;
    double get_key_value(const FCurveKeyId& id, const int& channel) const;
    const FCurveKey& get_key(const FCurveKeyId& id, const int& channel) const;
    void set_key_value(const FCurveKeyId& id, const double& value, const int& channel);
    void set_keys_position(const FCurveKeyId& id, const double& position);
    void set_keys_type(const FCurveKeyId& id, const int& type);

    void refresh_keys_selected_count();
    void clear_all_selections(bool notify);
    void get_selected_keys(CoreVector<unsigned>& out) const;
    void set_selected_keys(const CoreVector<unsigned>& indices);
    void save_all_keys_position();
    double get_keys_prev_position(const FCurveKeyId& id) const;
    int get_keys_selection_index(const FCurveKeyId& id) const;
    bool is_keys_mouse_over_color(const FCurveKeyId& id) const;
    void set_keys_mouse_over_color(const FCurveKeyId& id, const bool& selected);
    bool is_keys_mouse_over_remove(const FCurveKeyId& id) const;
    void set_keys_mouse_over_remove(const FCurveKeyId& id, const bool& armed);
    void fill_ui_values();

    void fit_zoom(bool unit);
    void fit_selection_zoom();
    double get_visible_min() const { return m_min; }
    double get_visible_max() const { return m_max; }
    int get_x_from_cursor_position(const double& p) const;
    double get_cursor_position_from_position_x(const int& x) const;
    double get_cursor_position_from_x(const int& dx) const;

    void set_curves(const CoreArray<const FCurve*>& curves, const Gui::ColorDepth& depth);
    void set_curves(const CoreArray<const FCurve*>& curves);
    const FCurve* get_curve(const unsigned& channel) const;
    unsigned get_channel_count() const { return m_channel_count; }
    const Gui::ColorDepth& get_color_depth() const { return m_depth; }
    // As of the last recount; call refresh_keys_selected_count first if flags were changed through
    // the setters.
    int get_selected_count() const { return m_selected_count; }

    void remove_selected_keys();
    void on_color_space_change(GuiApp& app, const CoreString& event, void* data);

    static void convert_8bit_color(const RUzuzVec4<float>& c, const Gui::ColorDepth& depth, unsigned char* out);
    static void convert_color_in_color_depth(const RUzuzVec4<float>& in, const Gui::ColorDepth& depth,
                                             RUzuzVec4<float>& out);

    const CoreVector<FCurveKeyId>& get_current_key_value_changing() const { return m_value_changing; }
    const CoreVector<FCurveKeyId>& get_current_key_value_changed() const { return m_value_changed; }
    const CoreVector<FCurveKeyId>& get_current_key_position_changing() const { return m_position_changing; }
    const CoreVector<FCurveKeyId>& get_current_key_position_changed() const { return m_position_changed; }
    const CoreVector<FCurveKeyId>& get_current_key_type_changed() const { return m_type_changed; }
    const CoreVector<FCurveKeyId>& get_current_key_added() const { return m_added; }
    const CoreVector<FCurveKeyId>& get_current_key_removed() const { return m_removed; }

    // The child getters dereference without a check, which holds once the constructor has run, as
    // it creates all of them.
    GuiNumberField& get_position_field() const { return *m_position_field; }
    GuiNumberField& get_range_min_field() const { return *m_range_min_field; }
    GuiNumberField& get_range_max_field() const { return *m_range_max_field; }
    GuiPushButton& get_fit_all_button() const { return *m_fit_all_button; }
    GuiPushButton& get_fit_selection_button() const { return *m_fit_selection_button; }
    GuiHorizontalColorField& get_color_field() const { return *m_color_field; }
    GuiListButton& get_interpolation_list() const { return *m_interpolation_list; }
    // The band's pixels as last drawn (empty before the first resize).
    const std::vector<unsigned char>& get_ramp_pixels() const { return m_ramp_pixels; }
    const std::vector<unsigned char>& get_checker_pixels() const { return m_checker_pixels; }

    void on_range_min_value_change(GuiNumberField& field, const CoreString& event, void* data);
    void on_range_max_value_change(GuiNumberField& field, const CoreString& event, void* data);
    void on_position_value_changing(GuiNumberField& field, const CoreString& event, void* data);
    void on_position_value_changed(GuiNumberField& field, const CoreString& event, void* data);
    void on_color_field_value_changing(GuiHorizontalColorField& field, const CoreString& event, void* data);
    void on_interpolation_mode_change(GuiListButton& list, const CoreString& event, void* data);
    void on_button(GuiPushButton& button, const CoreString& event, void* data);

protected:
    // Protected, so outside code can neither delete the widget directly nor place it on the stack.
    ~GuiGradient() override;
    int process_event(const CoreString& event) override;

private:
    GuiGradientKeyState* find_state(const FCurveKeyId& id);
    const GuiGradientKeyState* find_state(const FCurveKeyId& id) const;
    bool has_key(const FCurveKeyId& id) const;
    bool color_managed() const;
    void shown_color(const double* values, unsigned char* out) const;
    void place_rows();
    void on_mouse_down();
    void on_mouse_drag();

    // The visible range. set_visible_bbox keeps m_max above m_min by a minimum span, and the pixel
    // conversions divide by that difference, so change the two through it.
    double m_min = 0.0, m_max = 1.0;
    bool m_mouse_inside = false;
    bool m_key_hit = false;
    bool m_change_pending = false;
    // Pixel x of the shared remove box, updated by draw while two or more keys are selected; with
    // fewer it keeps its last value.
    int m_multi_remove_x = 0;
    double m_press_x = 0.0;
    double m_min_at_press = 0.0, m_max_at_press = 1.0;
    bool m_moved = true;
    // Cached number of selected records, renewed by refresh_keys_selected_count and not by the
    // flag setters.
    int m_selected_count = 0;
    GuiNumberField* m_position_field = nullptr;  // children belong to the widget tree
    GuiNumberField* m_range_min_field = nullptr;
    GuiNumberField* m_range_max_field = nullptr;
    GuiPushButton* m_fit_all_button = nullptr;
    GuiPushButton* m_fit_selection_button = nullptr;
    // Width the button's label asks for, kept so that place_rows can restore it after shrinking
    // the button.
    int m_fit_selection_width = 0;
    GuiHorizontalColorField* m_color_field = nullptr;
    GuiListButton* m_interpolation_list = nullptr;
    // Kept equal to the size of m_curves, so loops limited by it may index the curves directly.
    unsigned m_channel_count = 0;
    Gui::ColorDepth m_depth;
    // One record per key in order of creation, which is not necessarily the order of the keys in
    // the curves.
    std::vector<GuiGradientKeyState> m_states;
    // One curve per channel, with matching key ids and times. Curve 0 stands for all of them when
    // a key's existence, index, time or type is asked for.
    std::vector<std::unique_ptr<FCurve>> m_curves;
    std::unique_ptr<GuiImage> m_ramp_image;
    // Rows from top to bottom, four bytes per pixel. Resize allocates it and draw fills it.
    std::vector<unsigned char> m_ramp_pixels;
    std::unique_ptr<GuiImage> m_checker_image;
    std::vector<unsigned char> m_checker_pixels;
    // Set by resize and cleared by draw once the pattern has been rebuilt at the new size.
    bool m_checker_to_rebuild = true;
    int m_last_interpolation_type = 0;
    CoreVector<FCurveKeyId> m_value_changing, m_value_changed, m_position_changing, m_position_changed,
        m_type_changed, m_added, m_removed;
};
