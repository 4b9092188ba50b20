#pragma once
// The editor of an array attribute of embedded objects: a toolbar with an
// "Add" menu of the classes the attribute accepts above an object list
// (AEAttrObjectSpreadsheet) with one row per value: an eye that enables or
// disables the value, a select icon that selects the object in the
// viewport, and the object's name. Delete removes the selected values from
// every edited attribute; each attribute's indices are found in its own
// values. The editor grows with its rows up to 41 of them.

#include <unordered_map>

#include "qd_editors/editors/ae_attr_edit.h"
#include "qd_gui/core/gui_widget.h"

class AEAttrField;
class AEAttrObjectSpreadsheet;
class GuiImage;
class GuiMenu;
class GuiMenuItem;
class GuiSpreadsheet;
class GuiSpreadsheetRow;
class GuiToolbar;
class OfAttr;
class OfClass;
class OfObjectFactory;

class AEAttrObjectWidget : public GuiWidget, public AEAttrEdit {
public:
    AEAttrObjectWidget(GuiWidget& parent, const int& x, const int& y, AEAttrField& row, const int& value_index);
    CORE_DECLARE_CLASS(AEAttrObjectWidget, GuiWidget)

    void draw(GuiDc& dc) override;

    void synchronize_from_attrs() override;
    int on_delete() override;
    using AEAttrEdit::set_read_only;
    void set_read_only(const bool& read_only) override;
    void clear_data() override;

    GuiToolbar& get_toolbar() const { return *m_toolbar; }
    GuiMenu& get_add_menu() const { return *m_add_menu; }
    AEAttrObjectSpreadsheet& get_spreadsheet() const { return *m_spreadsheet; }
    // The class an "Add" entry makes; null for a separator.
    const OfClass* get_menu_class(const GuiMenuItem& item) const;
    // The process-wide select images (a plain one, one filled with the
    // selection text colour of the first scheme that asks).
    static GuiImage* get_select_icon(const GuiWidget& asking, const bool& selected);

protected:
    ~AEAttrObjectWidget() override;

private:
    void update_rows();
    void update_row(const OfAttr& attr, const unsigned int& index, GuiSpreadsheetRow& row);
    void fit_height();
    void build_add_menu();
    void add_object(const OfClass& cls);
    void on_disable_cell_click(const int& row, const int& value);
    bool is_parent_locked() const;
    void on_add_menu_click(GuiMenu& menu, const CoreString& event, void* data);
    void on_spreadsheet_click(GuiSpreadsheet& sheet, const EventObject::EventInfo& info, void* data);
    void on_attr_change(OfObjectFactory& factory, const EventObject::EventInfo& info, void* data);
    void on_object_destroy(OfObjectFactory& factory, const EventObject::EventInfo& info, void* data);
    void on_remove_all_objects(OfObjectFactory& factory, const EventObject::EventInfo& info, void* data);

    GuiToolbar* m_toolbar = nullptr;       // child widget
    GuiMenu* m_add_menu = nullptr;         // owned by the toolbar
    // The class of each "Add" entry (menu custom data holds texts only).
    std::unordered_map<const GuiMenuItem*, const OfClass*> m_menu_classes;
    AEAttrObjectSpreadsheet* m_spreadsheet = nullptr;  // child widget
};
