#pragma once
// Spreadsheet cells that show an image instead of a text: a centred icon
// that doubles as an on/off switch (its state is the enabled flag), a check
// box with three states, and a colour swatch with the colour's values.
// Their text is empty. GUI thread only.

#include <memory>

#include "qd_gui/item_views/gui_spreadsheet_cell.h"
#include "qd_math/ruzuz_vec.h"

class GuiSpreadsheetCellBasicIcon : public GuiSpreadsheetCellBasic {
public:
    // The images are borrowed.
    GuiSpreadsheetCellBasicIcon(GuiSpreadsheetRow& row, GuiImage* icon, GuiImage* selected_icon);
    CORE_DECLARE_CLASS(GuiSpreadsheetCellBasicIcon, GuiSpreadsheetCellBasic)

    void draw(GuiSpreadsheetDrawContext& ctx) override;
    // Toggles the enabled flag unless locked; never consumes the click.
    bool on_click(const bool& pressed) override;
    CoreString get_text() override { return CoreString(); }
    void set_icons(GuiImage* icon, GuiImage* selected_icon);

private:
    GuiImage* m_icon;
    GuiImage* m_selected_icon;
};

class GuiSpreadsheetCellCheckbox : public GuiSpreadsheetCellBasic {
public:
    enum Value : int { VALUE_CHECKED = 0, VALUE_UNCHECKED = 1, VALUE_NO_VALUE = 2 };

    // With tinting, the cell keeps a copy of the icon of its own to recolour
    // for the selected look.
    GuiSpreadsheetCellCheckbox(GuiSpreadsheetRow& row, GuiImage* icon, bool tint_selected_icon);
    // A copy gets its own copy of an owned selected image.
    GuiSpreadsheetCellCheckbox(const GuiSpreadsheetCellCheckbox& other);
    GuiSpreadsheetCellCheckbox& operator=(const GuiSpreadsheetCellCheckbox& other);
    ~GuiSpreadsheetCellCheckbox() override;
    CORE_DECLARE_CLASS(GuiSpreadsheetCellCheckbox, GuiSpreadsheetCellBasic)

    void draw(GuiSpreadsheetDrawContext& ctx) override;
    // Flips the state (no value becomes checked) unless locked or disabled;
    // the click is always consumed.
    bool on_click(const bool& pressed) override;
    bool on_double_click() override { return on_click(true); }
    CoreString get_text() override { return CoreString(); }
    // "true", "false", or empty for no value.
    CoreString get_pastable_text() override;
    virtual void set_has_no_value(const bool&) { m_value = VALUE_NO_VALUE; }
    virtual bool get_has_no_value() const { return m_value == VALUE_NO_VALUE; }

    bool is_checked() const { return m_value == VALUE_CHECKED; }
    void set_is_checked(const bool& checked) { m_value = checked ? VALUE_CHECKED : VALUE_UNCHECKED; }
    const Value& get_value() const { return m_value; }
    void set_value(const Value& value) { m_value = value; }
    void set_icon(GuiImage* image);
    void set_selected_icon(GuiImage* image);
    GuiImage* get_icon() const { return m_icon; }
    GuiImage* get_selected_icon() const { return m_owned_selected ? m_owned_selected.get() : m_selected_icon; }

private:
    Value m_value = VALUE_UNCHECKED;
    GuiImage* m_icon;
    GuiImage* m_selected_icon = nullptr;  // borrowed, when no owned one
    bool m_tint_selected_icon;
    std::unique_ptr<GuiImage> m_owned_selected;
};

class GuiSpreadsheetCellColor : public GuiSpreadsheetCellBasic {
public:
    GuiSpreadsheetCellColor(GuiSpreadsheetRow& row, const RUzuzVec3<double>& color);

    void draw(GuiSpreadsheetDrawContext& ctx) override;
    CoreString get_text() override { return ""; }
    void set_has_value(const bool& has) override { m_has_value = has; }
    bool get_has_value() const override { return m_has_value; }
    bool on_click(const bool&) override { return false; }
    bool on_double_click() override { return false; }
    void set_color(const RUzuzVec3<double>& color) { m_color = color; }
    const RUzuzVec3<double>& get_color() const { return m_color; }
    // The text drawn beside the swatch: the channels joined by ", ", empty without a value.
    CoreString get_values_text() const;

private:
    bool m_has_value = true;
    RUzuzVec3<double> m_color;
};
