#pragma once
// The editor of a list of references to objects: the toolbar, "Edit" menu
// and "Add..." button of the file-name list editor above an object list
// (AEAttrObjectSpreadsheet) with one row per referenced object; null
// references get no row, and each row keeps the value index it shows, which
// its eye, mark and removal act on. "Add..." appends the objects picked
// with the application's item picker (a picked context gives its objects of
// the attribute's classes). While the panel issues no commands the list has
// no eye or select column and marks disabled values with a warning.

#include <vector>

#include "qd_base/core_array.h"
#include "qd_editors/editors/ae_attr_edit.h"
#include "qd_editors/editors/ae_list_edit_menu.h"
#include "qd_events/event_object.h"
#include "qd_gui/core/gui_widget.h"

class AEAttrObjectSpreadsheet;
class GuiIcon;
class GuiImage;
class GuiMenu;
class GuiPushButton;
class GuiSpreadsheet;
class GuiToolbar;
class OfObjectFactory;

class AEAttrRefWidget : public GuiWidget, public AEAttrEdit {
public:
    AEAttrRefWidget(GuiWidget& parent, const int& x, const int& y, AEAttrField& row, const int& value_index);
    CORE_DECLARE_CLASS(AEAttrRefWidget, GuiWidget)

    void synchronize_from_attrs() override;
    int on_delete() override;
    using AEAttrEdit::set_read_only;
    void set_read_only(const bool& read_only) override;
    void clear_data() override;

    void update_rows();
    void fit_height();
    void update_row(const unsigned int& row);
    // The value index row r shows, or -1.
    int get_row_value_index(const unsigned int& row) const;

    GuiToolbar& get_toolbar() const { return *m_toolbar; }
    GuiMenu& get_edit_menu() const { return *m_edit_menu; }
    GuiPushButton& get_add_button() const { return *m_add_button; }
    AEAttrObjectSpreadsheet& get_spreadsheet() const { return *m_spreadsheet; }
    // The warning a disabled value shows while the panel issues no commands.
    static const GuiIcon& get_warning_icon();

protected:
    ~AEAttrRefWidget() override;

private:
    // The lists of the rows concerned for the given attributes, each from its own values.
    void collect(CoreArray<CoreArray<unsigned int>>& lists, const bool& by_identity,
                 const CoreBasicArray<OfAttr*>& attrs) const;
    void on_disable_cell_click(const int& row, const bool& disabled);
    void on_edit_menu_show(GuiMenu& menu, const CoreString& event, void* data);
    void on_edit_menu_click(GuiMenu& menu, const CoreString& event, void* data);
    void on_add(GuiPushButton& button, const CoreString& event, void* data);
    void on_spreadsheet_click(GuiSpreadsheet& sheet, const EventObject::EventInfo& info, void* data);
    void on_attr_change(OfObjectFactory& factory, const EventObject::EventInfo& info, void* data);
    void on_object_destroy(OfObjectFactory& factory, const EventObject::EventInfo& info, void* data);
    void on_remove_all_objects(OfObjectFactory& factory, const EventObject::EventInfo& info, void* data);

    GuiToolbar* m_toolbar = nullptr;  // child widget
    GuiPushButton* m_add_button = nullptr;
    GuiMenu* m_edit_menu = nullptr;  // owned by the toolbar
    AEListEditMenu m_edit_items;
    AEAttrObjectSpreadsheet* m_spreadsheet = nullptr;  // child widget
    bool m_removal_pending = false;
    // The value index of each row, in row order.
    std::vector<unsigned int> m_row_values;
};
