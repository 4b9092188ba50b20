#pragma once
// Spreadsheet cells that reference a scene object chosen in the
// application's browser picker: the object cell (icon and name; a click
// selects the object in the enclosing viewport, a double click opens the
// picker) and the object selector (a jump button, the object with its
// relative path, a picker button). A change raises
// "EVT_ID_SPREADSHEET_CELL_UPDATED" on the spreadsheet.
//
// The cells follow the object factory: an object removed from the scene
// is cleared from every cell of the spreadsheet that references it, through
// one connection per spreadsheet holding such cells. GUI thread only.

#include <cstdint>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/item_views/gui_spreadsheet_cell.h"

class GuiImage;
class OfClass;
class OfItem;
class OfObject;

class GuiSpreadsheetCellObject : public GuiSpreadsheetCellBasic {
public:
    GuiSpreadsheetCellObject(GuiSpreadsheetRow& row, const CoreVector<const OfClass*>& classes, const OfObject* object);
    // Unknown class names are skipped.
    GuiSpreadsheetCellObject(GuiSpreadsheetRow& row, const CoreVector<CoreString>& class_names, const OfObject* object);
    GuiSpreadsheetCellObject(const GuiSpreadsheetCellObject& other);
    GuiSpreadsheetCellObject& operator=(const GuiSpreadsheetCellObject& other);
    ~GuiSpreadsheetCellObject() override;
    CORE_DECLARE_CLASS(GuiSpreadsheetCellObject, GuiSpreadsheetCellBasic)

    void draw(GuiSpreadsheetDrawContext& ctx) override;
    bool on_click(const bool& pressed) override;
    bool on_double_click() override;
    CoreString get_text() override;
    CoreString get_pastable_text() override;
    void set_has_value(const bool& has_value) override { m_has_value = has_value; }
    bool get_has_value() const override { return m_has_value; }

    const OfObject* get_object() const { return m_object; }
    void set_object(const OfObject* object);
    const CoreVector<const OfClass*>& get_filter_classes() const { return m_filter_classes; }
    void set_filter_classes(const CoreVector<const OfClass*>& classes) { m_filter_classes = classes; }
    const GuiImage& get_browse_for_object_img() const;
    // The object went from the scene.
    void forget_object(const OfObject& object);

private:
    bool m_has_value = true;
    const OfObject* m_object;
    CoreVector<const OfClass*> m_filter_classes;
};

class GuiSpreadsheetCellObjectSelector : public GuiSpreadsheetCellBasic {
public:
    explicit GuiSpreadsheetCellObjectSelector(GuiSpreadsheetRow& row);
    GuiSpreadsheetCellObjectSelector(const GuiSpreadsheetCellObjectSelector& other);
    GuiSpreadsheetCellObjectSelector& operator=(const GuiSpreadsheetCellObjectSelector& other);
    ~GuiSpreadsheetCellObjectSelector() override;

    void init(GuiSpreadsheetRow& row) override;
    bool is_selectable(const bool& flag) const override;
    void draw(GuiSpreadsheetDrawContext& ctx) override;
    bool on_edit_content() override;
    bool on_double_click() override;
    bool on_click(const bool& pressed) override;
    CoreString get_text() override;
    int get_edit_offset() override { return 2 * 16 + 10; }
    void refresh_data() override {}

    virtual void on_jump_button();
    virtual void set_enable_multi_selection(const bool& multi) { m_multi_selection = multi; }
    virtual const CoreVector<const OfClass*>& get_class_filter() const { return m_class_filter; }
    virtual void set_class_filter(const CoreBasicArray<const OfClass*>& classes);

    // Raises on_value_changed when the object differs.
    void set_object(OfObject* object);
    OfObject* get_object() const { return m_object; }
    // An object that is not being destroyed.
    bool has_valid_object() const;
    CoreVector<OfItem*> get_selected_items_by_browser_picker() const { return m_picked_items; }
    void set_unselectable_items_by_browser_picker(const CoreVector<OfItem*>& items) { m_unselectable_items = items; }
    void set_none_object_text(const CoreString& text) { m_none_object_text = text; }
    // "(none)" while the text is empty.
    CoreString get_none_object_text() const;
    const int32_t* get_jump_button() const { return m_jump_button; }
    const int32_t* get_picker_button() const { return m_picker_button; }
    void forget_object(const OfObject& object);

protected:
    void assign_with_browser_picker();
    const GuiImage& get_jump_to_image(const bool& selected, const unsigned char* color) const;

private:
    CoreVector<const OfClass*> m_class_filter;
    OfObject* m_object = nullptr;
    CoreVector<OfItem*> m_picked_items;
    CoreVector<OfItem*> m_unselectable_items;
    CoreString m_none_object_text;
    int32_t m_jump_button[4] = {0, 0, 0, 0};
    int32_t m_picker_button[4] = {0, 0, 0, 0};
    bool m_multi_selection = false;
    bool m_needs_refresh = true;
};
