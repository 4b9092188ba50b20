#pragma once
// The strip of small buttons left of a row's value editors, one column per
// kind of binding its attributes support: animation keys, a texture (or,
// for a reference, a switch and a jump to the referenced object),
// expressions and a shading-variable binding. It shows each binding's
// state per value and turns clicks, drags and drops into the row's
// commands. Its state arrays are sized for the value count of the row's
// last attribute at construction; a column of a value beyond them draws
// empty and takes no click. GUI thread only.

#include <memory>
#include <vector>

#include "qd_base/core_array.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_math/ruzuz_vec.h"

class AEAttrField;
class GuiIcon;
class GuiLineEdit;
class GuiMenu;
class OfItem;
class OfTime;

class AEAttrModifier : public GuiWidget {
public:
    enum Flag : uint32_t {
        FLAG_TEXTURE = 0x01,
        FLAG_ANIMATION = 0x02,
        FLAG_REFERENCE = 0x04,
        FLAG_EXPRESSION = 0x08,
        FLAG_SHADING_VARIABLE = 0x10
    };
    enum ExpressionBit : uint16_t {
        EXPRESSION_BOUND = 0x01,
        EXPRESSION_ACTIVATED = 0x04,
        EXPRESSION_HOVERED = 0x08,
        ANIMATION_HOVERED = 0x10
    };

    explicit AEAttrModifier(AEAttrField& row);
    CORE_DECLARE_CLASS(AEAttrModifier, GuiWidget)

    const RUzuzVec2<int>& get_size() const override;
    void draw(GuiDc& dc) override;
    void widget_update() override;
    int process_event(const CoreString& event) override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;
    // The drag carries exactly one texture object.
    virtual bool accept_dnd_data();

    void update_state();
    void bind_shading_variable(const CoreString& name);
    void activate_shading_variable(const bool& active);
    void unbind_shading_variable();

    const uint32_t& get_flags() const { return m_flags; }
    const CoreArray<int>& get_animation_states() const { return m_animation_states; }
    const CoreArray<uint16_t>& get_expression_states() const { return m_expression_states; }
    bool is_listening_to_time() const { return m_listening_to_time; }
    bool is_textured() const { return m_textured; }
    bool has_linked_object() const { return m_has_linked_object; }
    bool is_shading_variable_shown() const { return m_shading_variable_shown; }
    bool is_shading_variable_activated() const { return m_shading_variable_activated; }
    bool is_binding_in_progress() const { return m_binding_in_progress; }
    GuiLineEdit* get_name_field() const { return m_name_field; }
    // The row is about to destroy its edit widget, the name field's parent:
    // the field goes with it and is made again at the next layout.
    void release_name_field();

    // The channel groups of the application as radio items, the last
    // attribute's group marked; a choice sends set_channel.
    void build_channel_menu(GuiMenu& menu);
    // Picking opens the item picker; without, the texture is disconnected.
    void choose_texture(const bool& pick);
    // 1 when the last drag was accepted (and the texture sent), else 0.
    int drop_texture();
    void select_bound_items(const CoreVector<OfItem*>& items);

protected:
    ~AEAttrModifier() override;

private:
    struct Cell {
        RUzuzVec4<int> rect = RUzuzVec4<int>(0, 0, 0, 0);
        unsigned int value = 0;
    };
    void compute_regions();
    bool key_at_current_time(const unsigned int& value, unsigned int* id) const;
    void listen_to_time(const bool& listen);
    void click_animation(const unsigned int& value);
    bool is_value_active(const unsigned int& value) const;
    void lay_out_again();
    static void on_time_changed(OfTime& time, const CoreString& event, void* data);
    static void on_shading_variable_changed(GuiLineEdit& edit, const CoreString& event, void* data);
    static void on_shading_variable_focus_out(GuiLineEdit& edit, const CoreString& event, void* data);
    static void on_channel_chosen(GuiMenu& menu, const CoreString& event, void* data);
    void end_binding();
    // The six pictures and their copies filled with a role's colour.
    struct Icons;
    enum IconKind : int { ICON_EXPRESSION, ICON_CURVE, ICON_KEY, ICON_SHADING_VARIABLE, ICON_TEXTURE, ICON_JUMP };
    const GuiIcon& icon(const IconKind& kind) const;
    const GuiIcon& tinted(const IconKind& kind, const GuiColorScheme::Role& role) const;
    void draw_icon(GuiDc& dc, const GuiIcon& icon, const RUzuzVec4<int>& cell, const bool& enabled,
                   const bool& highlighted) const;
    friend class AEAttrModifierTestAccess;

    bool m_drop_accepted = false;
    uint32_t m_flags = 0;
    AEAttrField* m_row;
    RUzuzVec4<int> m_texture_button = RUzuzVec4<int>(0, 0, 0, 0);
    RUzuzVec4<int> m_select_button = RUzuzVec4<int>(0, 0, 0, 0);
    RUzuzVec4<int> m_channel_button = RUzuzVec4<int>(0, 0, 0, 0);
    RUzuzVec4<int> m_eye_button = RUzuzVec4<int>(0, 0, 0, 0);
    RUzuzVec4<int> m_shading_variable_button = RUzuzVec4<int>(0, 0, 0, 0);
    std::vector<Cell> m_animation_cells;
    std::vector<Cell> m_expression_cells;
    bool m_texture_pressed = false;
    bool m_channel_pressed = false;
    CoreArray<int> m_animation_states;
    bool m_textured = false;
    bool m_has_linked_object = false;
    bool m_linked_object_disabled = false;
    bool m_listening_to_time = false;
    OfTime* m_time = nullptr;
    bool m_value_disabled = false;
    bool m_shading_variable_activated = true;
    bool m_shading_variable_shown = false;
    int m_press_x = 0;
    int m_press_y = 0;
    GuiLineEdit* m_name_field = nullptr;
    // The row's editors hidden for the name field, shown again when it goes.
    std::vector<GuiWidgetHandle> m_hidden_editors;
    bool m_binding_in_progress = false;
    bool m_hover_texture = false;
    bool m_hover_select = false;
    bool m_hover_eye = false;
    bool m_hover_shading_variable = false;
    CoreArray<uint16_t> m_expression_states;
    RUzuzVec2<int> m_own_size = RUzuzVec2<int>(1, 1);
    std::unique_ptr<Icons> m_icons;
};
