#pragma once
// The resource view's list: the spreadsheet with the view's sort types and
// the Delete key, the row of one resource with its requesting modules and
// its size, and the six cells of a row. GUI thread only.

#include "qd_base/core_set.h"
#include "qd_base/core_string.h"
#include "qd_gui/item_views/gui_spreadsheet.h"
#include "qd_gui/item_views/gui_spreadsheet_cell.h"

class ModuleObject;
class OfObject;
class ResourceObject;
class ResourceView;

class GuiResourceSpreadsheet : public GuiSpreadsheet {
public:
    // The view passes itself as parent and view.
    GuiResourceSpreadsheet(GuiWidget& parent, ResourceView& view, const int& x, const int& y, const int& w,
                           const int& h);

    int process_event(const CoreString& event) override;
    // The Path column cycles name ascending, descending, colour ascending,
    // descending, unsorted; other columns as the base does.
    void set_sort_type(const int& type) override;
    const GuiImage* get_sort_indicator(int raw_column) const override;
    int get_column_right_margin(int raw_column) override;

    ResourceView& get_view() const { return *m_view; }
    using GuiSpreadsheet::reset_scrollbar;

protected:
    ~GuiResourceSpreadsheet() override = default;

private:
    ResourceView* m_view;
};

class GuiSpreadsheetResourceRow : public GuiSpreadsheetRow {
public:
    // Copies the requesters; every cell is disabled when the resource has no
    // data. Made under the manager's lock.
    GuiSpreadsheetResourceRow(GuiSpreadsheet& spreadsheet, ResourceObject& resource,
                              const CoreSet<ModuleObject*>& requesters, const double& size);
    ~GuiSpreadsheetResourceRow() override = default;

    void remove_all_data() override;

    // Measures the size once, while the row has requesters.
    void update_memory();
    // Whether update_memory would measure something.
    bool needs_memory() const { return m_size == -1.0 && get_resource() && !m_requesters.is_empty(); }
    // Null once the manager no longer holds it under its key (the row stays
    // until the view's next rebuild). The caller holds the manager's lock
    // while it reads the resource, as render threads request and drop.
    ResourceObject* get_resource() const;
    const CoreSet<ModuleObject*>& get_requesters() const { return m_requesters; }
    // A module leaving (the last member takes its place); false when absent.
    bool remove_requester(ModuleObject* module) { return m_requesters.remove(module); }
    // In mebibytes, -1 while unknown.
    const double& get_size() const { return m_size; }
    // The first requester's object, null without one.
    OfObject* get_object() const;

private:
    ResourceObject* m_resource;
    CoreString m_key;  // the resource's when the row was made
    CoreSet<ModuleObject*> m_requesters;
    double m_size;
};

// The cells' shared part: the row they belong to and their plain text draw.
class GuiSpreadsheetResourceCell : public GuiSpreadsheetCellBasic {
public:
    explicit GuiSpreadsheetResourceCell(GuiSpreadsheetRow& row) : GuiSpreadsheetCellBasic(row) {}
    void draw(GuiSpreadsheetDrawContext& ctx) override;

protected:
    GuiSpreadsheetResourceRow& resource_row() const { return static_cast<GuiSpreadsheetResourceRow&>(*get_row()); }
    // Whether draw writes the text after the base's drawing.
    virtual bool draws_text() { return true; }
};

class GuiSpreadsheetCellFullname : public GuiSpreadsheetResourceCell {
public:
    using GuiSpreadsheetResourceCell::GuiSpreadsheetResourceCell;
    void draw(GuiSpreadsheetDrawContext& ctx) override;
    CoreString get_text() override;
    // Room for the item's icon.
    int get_edit_offset() override;
};

class GuiSpreadsheetCellClassName : public GuiSpreadsheetResourceCell {
public:
    using GuiSpreadsheetResourceCell::GuiSpreadsheetResourceCell;
    CoreString get_text() override;

protected:
    bool draws_text() override;
};

class GuiSpreadsheetCellTagName : public GuiSpreadsheetResourceCell {
public:
    using GuiSpreadsheetResourceCell::GuiSpreadsheetResourceCell;
    CoreString get_text() override;

protected:
    bool draws_text() override;
};

class GuiSpreadsheetCellSize : public GuiSpreadsheetResourceCell {
public:
    using GuiSpreadsheetResourceCell::GuiSpreadsheetResourceCell;
    // "-" while the size is unknown, and then a memory pass is asked for.
    void draw(GuiSpreadsheetDrawContext& ctx) override;
    CoreString get_text() override;
};

class GuiSpreadsheetCellRequesterCount : public GuiSpreadsheetResourceCell {
public:
    using GuiSpreadsheetResourceCell::GuiSpreadsheetResourceCell;
    CoreString get_text() override;
};

class GuiSpreadsheetCellShare : public GuiSpreadsheetResourceCell {
public:
    using GuiSpreadsheetResourceCell::GuiSpreadsheetResourceCell;
    CoreString get_text() override;
};
