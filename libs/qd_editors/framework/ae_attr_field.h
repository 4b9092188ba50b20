#pragma once
// One row of the attribute editor: the attribute of one name of every edited
// item, in the order its group gives. This is the row's core: it holds the
// attributes, tells mixed values, measures its label and takes the group's
// layout; menus, editors and drawing build on it.

#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_math/ruzuz_vec.h"

class AEAttrGroup;
class OfAttr;
class OfContext;
class OfObject;

class AEAttrField : public GuiWidget {
public:
    AEAttrField(AEAttrGroup& group, const unsigned int& index, const int& x, const int& y, const int& width);
    CORE_DECLARE_CLASS(AEAttrField, GuiWidget)

    void widget_update() override;
    virtual void disconnect_all();

    void set_attrs(const CoreVector<OfAttr*>& attrs);
    void set_attr(OfAttr& attr);
    // The last attribute (the one shown), or null.
    OfAttr* get_attr() const { return m_attrs.get_count() ? m_attrs[m_attrs.get_count() - 1] : nullptr; }
    const CoreVector<OfAttr*>& get_attrs() const { return m_attrs; }
    const CoreVector<OfAttr*>& get_modifiable_attrs() const { return m_modifiable_attrs; }
    void clear_attrs();
    void clear_attrs_subsets();

    AEAttrGroup* get_parent_group() const { return m_group; }
    const unsigned int& get_index() const { return m_index; }
    const CoreString& get_label() const { return m_label; }
    const RUzuzVec2<int>& get_label_size() const { return m_label_size; }
    // No modifier strip in the row's core: zero wide.
    RUzuzVec2<int> get_modifier_size() const { return RUzuzVec2<int>(0, 0); }
    bool is_bottom_layout() const { return false; }
    const unsigned int& get_widget_x_offset() const { return m_widget_x_offset; }
    void set_widget_x_offset(const unsigned int& offset) { m_widget_x_offset = offset; }
    const unsigned int& get_max_modifier_width() const { return m_max_modifier_width; }
    void set_max_modifier_width(const unsigned int& width) { m_max_modifier_width = width; }
    const RUzuzVec2<int>& get_range_in_row() const { return m_range_in_row; }
    void set_range_in_row(const RUzuzVec2<int>& range) { m_range_in_row = range; }
    bool is_hidden_by_filter() const { return m_hidden_by_filter; }
    void set_hidden_by_filter(const bool& hidden);
    void show_protect(const bool& show) { m_show_protect = show; }
    bool is_value_mixed() const { return m_value_mixed; }
    bool is_issuing_command() const;
    bool is_change_issuer() const;
    void set_is_change_issuer(const bool& issuer);

    // Recomputes the mixed-value flag; true when it changed.
    bool update_is_value_mixed();
    void update_label();
    void update_layout() {}
    void update_display();

    // Notifications from the group.
    void on_attr_value_update(const OfAttr& attr, const unsigned int& index);
    void on_attr_disable_update(const OfAttr& attr);
    void on_attr_read_only_update();
    void on_object_protect_update(const OfObject& object);
    void on_context_changed(OfContext* context);

    static unsigned int get_x_margin() { return 19; }
    static unsigned int get_y_margin() { return 2; }

private:
    AEAttrGroup* m_group;
    CoreString m_label;
    RUzuzVec2<int> m_label_size = RUzuzVec2<int>(0, 0);
    unsigned int m_widget_x_offset = 0;
    unsigned int m_max_modifier_width = 0;
    unsigned int m_index;
    RUzuzVec2<int> m_range_in_row = RUzuzVec2<int>(0, 0);
    CoreVector<OfAttr*> m_attrs;
    CoreVector<OfAttr*> m_modifiable_attrs;
    bool m_value_mixed = false;
    bool m_hidden_by_filter = false;
    bool m_show_protect = true;
    bool m_ask_sort = true;
    bool m_label_measured = false;
};
