#pragma once
// The editing area of one attribute row: on construction it looks at the
// row's last attribute, builds the typed editor or editors that suit it and
// one push button per action that the row's attributes declare (one button
// per action name, calling that action on every modifiable attribute). It
// lays them out in its rectangle and forwards read-only state, value and
// context changes and expression activation to them. The row recreates it
// with every layout rebuild. Editors and buttons are its children in the
// widget tree; the lists here only refer to them.
//
// A state action's button starts pushed when the attribute's object carries
// custom data under the key "OfActionState:" followed by the action's
// address in decimal, and pops up when the object raises
// "EVT_ID_PUSH_BUTTON_UNCLICK" with the row's attribute as data.

#include <cstdint>

#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_widget.h"

class AEAttrEdit;
class AEAttrExpression;
class AEAttrField;
class GuiPushButton;
class OfAction;
class OfAttr;
class OfContext;
class OfObject;

class AEAttrEditField : public GuiWidget {
public:
    // Which editor the row's attribute gets: the first matching rule of the
    // whole-attribute table, and for EDITOR_PER_VALUE the editor of each value.
    enum EditorRule : int32_t {
        EDITOR_COLOR = 1,
        EDITOR_GRADIENT = 2,
        EDITOR_CURVE = 3,
        EDITOR_OBJECT_LIST = 4,
        EDITOR_REFERENCE_LIST = 5,
        EDITOR_TAG_LIST = 6,
        EDITOR_CUSTOM_UI = 7,
        EDITOR_FILENAME_LIST = 8,
        EDITOR_PER_VALUE = 9
    };
    enum ValueEditorRule : int32_t {
        VALUE_EDITOR_BOOL = 'a',
        VALUE_EDITOR_ENUM = 'b',
        VALUE_EDITOR_TAG_FIELD = 'c',
        VALUE_EDITOR_TAG_MENU = 'd',
        VALUE_EDITOR_NUMBER = 'e',
        VALUE_EDITOR_PRESET = 'f',
        VALUE_EDITOR_REFERENCE = 'g',
        VALUE_EDITOR_FILENAME = 'h',
        VALUE_EDITOR_NONE = 'i',
        VALUE_EDITOR_SCRIPT = 'j',
        VALUE_EDITOR_MULTILINE = 'k',
        VALUE_EDITOR_CONTEXT = 'l',
        VALUE_EDITOR_STRING = 'm'
    };
    static EditorRule get_editor_rule(const OfAttr& attr);
    static ValueEditorRule get_value_editor_rule(const OfAttr& attr);
    // TYPE_LONG or TYPE_DOUBLE without presets.
    static bool is_attr_type_number(const OfAttr& attr);

    AEAttrEditField(AEAttrField& row, const int& x, const int& y);
    CORE_DECLARE_CLASS(AEAttrEditField, GuiWidget)

    void resize(const int& x, const int& y, const int& w, const int& h) override;
    virtual void disconnect_all();

    AEAttrField& get_attr_field() const { return *m_attr_field; }
    const CoreVector<AEAttrEdit*>& get_widgets() const { return m_widgets; }
    const CoreVector<AEAttrEdit*>& get_expression_widgets() const { return m_expression_widgets; }
    const CoreVector<GuiPushButton*>& get_action_buttons() const { return m_action_buttons; }
    bool is_bottom_layout() const { return m_bottom_layout; }
    bool is_color_split_enabled() const;
    bool is_expression_mode_enabled() const;

    // Editor i is read-only with the row, or when value i is (an index
    // beyond the flags is not).
    void set_read_only(const bool& read_only, const CoreBasicArray<bool>& values_read_only);
    void clear_data();

    // The number settings that the number editors of the attribute take.
    struct NumberSettings {
        CoreString unit;
        double increment = 0.5;
        int32_t format = 0;  // 0 floating, 1 integer
    };
    static NumberSettings get_number_settings(const OfAttr& attr);

protected:
    ~AEAttrEditField() override;

private:
    friend class AEAttrField;
    void activate_expression(const bool& activate, const unsigned int& index, const bool& focus);
    void on_attr_value_update(const OfAttr& attr);
    void on_context_changed(OfContext& context);
    void create_widgets();
    AEAttrExpression* add_expression_editor(const int& x, const int& y, const bool& channel);
    AEAttrEdit* create_attr_editor(const EditorRule& rule, const int& x, const int& y);
    AEAttrEdit* create_value_editor(const ValueEditorRule& rule, const unsigned int& i, const unsigned int& n,
                                    const int& x, const int& y);
    void clear_widgets();
    bool side_by_side_buttons() const;

    void on_action_button(GuiPushButton& button, const CoreString& event, void* data);
    void on_action_button_cancelled(OfObject& object, const EventObject::EventInfo& info, void* button);
    void on_redraw_expression(EventObject& sender, const EventObject::EventInfo& info, void* data);

    AEAttrField* m_attr_field;
    CoreVector<AEAttrEdit*> m_widgets;
    CoreVector<AEAttrEdit*> m_expression_widgets;
    CoreVector<CoreString> m_expressions;
    CoreVector<GuiPushButton*> m_action_buttons;
    // The action of each button, by position (custom data holds texts only).
    CoreVector<const OfAction*> m_button_actions;
    bool m_bottom_layout = false;
};
