#pragma once
// The rows of the item spreadsheet and their cells. A row stands for one
// context, object, attribute or plain string (never owned) and holds one
// cell per column, made by the column's type (GuiBrowser::ColumnType).
// The item cells keep nothing of the item: each draw and get_text reads
// the row again, so they show the item as it is now; the date cell caches
// its last formatted text, the has-object cell its answer.
//
// Rows come from the spreadsheet's pool: default-constructed (TYPE_NONE),
// given data with init, given back, destroyed only with their block. A
// row marked removed answers null from its data accessors and "Item
// removed" as its name. GUI thread only.

#include <cstdint>

#include "qd_base/core_string.h"
#include "qd_gui/item_views/gui_spreadsheet.h"
#include "qd_gui/item_views/gui_spreadsheet_cell.h"

template <class T>
class GuiOfItemSpreadsheetPool;
class GuiOfItemSpreadsheet;
class OfAttr;
class OfContext;
class OfItem;
class OfObject;

class GuiOfItemSpreadsheetRow : public GuiSpreadsheetRow {
public:
    enum Type : int32_t {
        TYPE_OBJECT = 0,
        TYPE_ATTR = 1,
        TYPE_ATTR_OBJECT = 2,
        TYPE_CONTEXT = 3,
        TYPE_STRING = 4,
        TYPE_NONE = 5
    };

    GuiOfItemSpreadsheetRow() = default;
    GuiOfItemSpreadsheetRow(GuiOfItemSpreadsheet& spreadsheet, OfItem& item, bool create_cells);
    GuiOfItemSpreadsheetRow(GuiOfItemSpreadsheet& spreadsheet, OfAttr& attr, bool create_cells);
    GuiOfItemSpreadsheetRow(GuiOfItemSpreadsheet& spreadsheet, CoreString& text, bool create_cells);
    CORE_DECLARE_CLASS(GuiOfItemSpreadsheetRow, GuiSpreadsheetRow)

    // New data for a pooled row; the existing cells are prepared again in
    // place, when first reached, if reuse is asked and the row had data before.
    void init(GuiSpreadsheet& spreadsheet, OfItem& item, bool reuse);
    void init(GuiSpreadsheet& spreadsheet, OfAttr& attr, bool reuse);
    void init(GuiSpreadsheet& spreadsheet, CoreString& text, bool reuse);
    using GuiSpreadsheetRow::init;
    // One cell per column of the spreadsheet by the column's type.
    virtual void create_cells(bool reuse);

    const Type& get_type() const
    {
        if (m_kind_pending) resolve_kind();
        return m_type;
    }
    bool is_object() const { return get_type() == TYPE_OBJECT; }
    bool is_attr() const { return m_type == TYPE_ATTR || m_type == TYPE_ATTR_OBJECT; }
    bool is_context() const { return get_type() == TYPE_CONTEXT; }
    bool is_string() const { return m_type == TYPE_STRING; }
    // Null unless the row is of the matching kind and not marked removed.
    OfItem* get_item() const;
    OfObject* get_object() const;
    OfContext* get_context() const;
    OfAttr* get_attr() const;
    CoreString* get_string() const;
    // The text of the row in the spreadsheet's name display.
    CoreString get_item_name() const;
    void refresh_data();
    GuiOfItemSpreadsheet* get_item_spreadsheet() const;
    // What the row stands for, kept once it is marked removed: to compare, never to read.
    const void* get_data_key() const { return m_data; }
    // An item row is told object or context first.
    void set_is_removed() override;

private:
    template <class T>
    friend class GuiOfItemSpreadsheetPool;
    friend class GuiOfItemSpreadsheet;
    void set_data(GuiSpreadsheet& spreadsheet, void* data, const Type& type, bool reuse, bool kind_pending = false);
    // Reads the item: object or context.
    void resolve_kind() const;
    // A type column's text for this row, false when the row takes an empty text cell.
    bool get_type_text(CoreString& text) const;
    // The reused cells made ready for the row's data (new ones when their kinds no longer fit).
    void prepare_cells() override;
    void make_cells();

    GuiOfItemSpreadsheetRow* m_next = nullptr;  // the pool's free list
    // An item given by init is told object or context when first asked:
    // a rebuild need not read every item (TYPE_OBJECT stands in until then).
    mutable Type m_type = TYPE_NONE;
    mutable bool m_kind_pending = false;
    void* m_data = nullptr;
    bool m_pooled = false;  // handed out by a sheet's pool, which destroys it
};

// Icon and name of the row's item or attribute, or the row's string.
class GuiOfItemSpreadsheetCellName : public GuiSpreadsheetCellBasic {
public:
    explicit GuiOfItemSpreadsheetCellName(GuiOfItemSpreadsheetRow& row) : GuiSpreadsheetCellBasic(row) {}
    void draw(GuiSpreadsheetDrawContext& ctx) override;
    CoreString get_text() override;
    // The name starts after the icon.
    int get_edit_offset() override;
};

// A text given at creation (the item's class, "Context" or "Attribute").
class GuiOfItemSpreadsheetCellType : public GuiSpreadsheetCellBasicText {
public:
    GuiOfItemSpreadsheetCellType(GuiOfItemSpreadsheetRow& row, CoreString text)
        : GuiSpreadsheetCellBasicText(row, std::move(text))
    {
    }
    void draw(GuiSpreadsheetDrawContext& ctx) override;
};

// The item's modification (0) or creation (1) date, formatted again only
// when the date changed.
class GuiOfItemSpreadsheetCellDate : public GuiSpreadsheetCellBasicText {
public:
    enum Type : int { TYPE_MODIFIED = 0, TYPE_CREATED = 1 };
    GuiOfItemSpreadsheetCellDate(GuiOfItemSpreadsheetRow& row, const Type& type);
    void init(GuiSpreadsheetRow& row) override;
    void draw(GuiSpreadsheetDrawContext& ctx) override;
    CoreString get_text() override;
    void compute_date();
    void refresh_date();
    void set_type(const Type& type);
    const Type& get_type() const { return m_type; }
    // How many times the text was formatted (tests).
    const unsigned& get_format_count() const { return m_format_count; }

private:
    Type m_type;
    uint64_t m_date = 0;
    unsigned m_format_count = 0;
};

// The item's comment on one line.
class GuiOfItemSpreadsheetCellComment : public GuiSpreadsheetCellBasic {
public:
    explicit GuiOfItemSpreadsheetCellComment(GuiOfItemSpreadsheetRow& row) : GuiSpreadsheetCellBasic(row) {}
    void draw(GuiSpreadsheetDrawContext& ctx) override;
    CoreString get_text() override;
};

// The source of an instance, relative to the instance's context.
class GuiOfItemSpreadsheetCellInstanceName : public GuiSpreadsheetCellBasic {
public:
    explicit GuiOfItemSpreadsheetCellInstanceName(GuiOfItemSpreadsheetRow& row) : GuiSpreadsheetCellBasic(row) {}
    void draw(GuiSpreadsheetDrawContext& ctx) override;
    CoreString get_text() override;
};

// The full name of the item's parent context (the root's own for the root).
class GuiOfItemSpreadsheetCellPath : public GuiSpreadsheetCellBasic {
public:
    explicit GuiOfItemSpreadsheetCellPath(GuiOfItemSpreadsheetRow& row) : GuiSpreadsheetCellBasic(row) {}
    void draw(GuiSpreadsheetDrawContext& ctx) override;
    CoreString get_text() override;
};

// "X" when the item holds content worth descending into.
class GuiOfItemSpreadsheetCellHasObject : public GuiSpreadsheetCellBasic {
public:
    explicit GuiOfItemSpreadsheetCellHasObject(GuiOfItemSpreadsheetRow& row) : GuiSpreadsheetCellBasic(row) {}
    virtual void init(GuiOfItemSpreadsheetRow&) { m_has_object = 0; }
    using GuiSpreadsheetCellBasic::init;
    void draw(GuiSpreadsheetDrawContext& ctx) override;
    CoreString get_text() override;
    int get_edit_offset() override;
    void compute_value();
    void ask_refresh() { m_has_object = 0; }
    // 0 not computed, 1 yes, 2 no.
    const int& get_value() const { return m_has_object; }

private:
    const GuiImage& get_has_object_icon() const;
    int m_has_object = 0;
};
