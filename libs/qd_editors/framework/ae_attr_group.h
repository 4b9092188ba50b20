#pragma once
// One group of the attribute editor panel: the rows of the attributes filed
// under one group name, laid out one below the other (action rows side by
// side when the panel asks), and the router of object events to the row that
// shows the changed attribute. Made by the panel's build, destroyed by the
// next one. GUI thread only.

#include <unordered_map>

#include "qd_base/core_array.h"
#include "qd_base/core_set.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_widget.h"

class AEAttrField;
class AEWidget;
class OfAttr;
class OfContext;
class OfObject;

class AEAttrGroup : public GuiWidget {
public:
    struct HashData {
        AEAttrField* field = nullptr;
        unsigned int index = 0;
    };

    AEAttrGroup(AEWidget& parent, const int& x, const int& y, const int& w, const int& h, const bool& show_protect);
    CORE_DECLARE_CLASS(AEAttrGroup, GuiWidget)

    void load_settings(const ParserGroup&) override {}
    void save_settings(ParserGroup&) override {}
    void draw(GuiDc& dc) override;
    void widget_update() override;

    // Replaces every row with copies of the vectors (the caller keeps them).
    void set_attrs(const CoreArray<CoreVector<OfAttr*>*>& rows);
    void set_group_name(const CoreString& name) { m_group_name = name; }
    const CoreString& get_group_name() const { return m_group_name; }
    void set_max_widths(const unsigned int& label_width, const unsigned int& modifier_width);
    const unsigned int& get_max_modifier_width() const { return m_max_modifier_width; }
    const unsigned int& get_max_label_width() const { return m_max_label_width; }
    // No wrap-around: null past either end.
    AEAttrField* get_next_field(AEAttrField* field, const bool& backwards) const;
    AEAttrField* get_field(const unsigned int& index) const { return m_fields[index]; }
    unsigned int get_field_count() const { return m_fields.get_count(); }
    const CoreSet<OfObject*>& get_selection() const { return m_selection; }
    const RUzuzVec2<int>& get_virtual_size() const { return m_virtual_size; }
    AEWidget& get_parent_widget() const { return *m_parent_widget; }
    bool is_issuing_command() const;
    bool is_change_issuer() const { return m_change_issuer; }
    void set_is_change_issuer(const bool& issuer) { m_change_issuer = issuer; }

    void on_context_changed(OfContext* context);
    void disconnect_all_children();

    // Object events handed on by the panel.
    void on_object_attr_change(OfObject& object, const CoreString& event, void* data);
    void on_object_attr_validated(OfObject& object, const CoreString& event, void* data);
    void on_object_attr_localize(OfObject& object, const CoreString& event, void* data);
    void on_object_localize(OfObject& object, const CoreString& event, void* data);
    void on_object_protect(OfObject& object, const CoreString& event, void* data);
    void ask_refresh_object_status(OfObject& object);
    void on_object_status_change(OfObject& object) { ask_refresh_object_status(object); }
    // Drops every row's attributes of the object at once (it is going away).
    void drop_object_attrs(const OfObject& object);
    // The same for objects going away together, in one pass over the rows.
    void drop_objects_attrs(const CoreSet<const OfObject*>& objects);

    void do_objects_status_change();
    void ask_rebuild_layout(const unsigned int& start);
    void rebuild_layout(const unsigned int& start);
    AEAttrField* add_field(const CoreVector<OfAttr*>& row);

protected:
    ~AEAttrGroup() override;

private:
    std::unordered_map<const OfAttr*, HashData> m_field_by_attr;
    CoreSet<OfObject*> m_selection;
    CoreVector<AEAttrField*> m_fields;
    bool m_change_issuer = false;
    bool m_setting_attrs = false;
    RUzuzVec2<int> m_virtual_size;
    AEWidget* m_parent_widget;
    unsigned int m_max_modifier_width = 0;
    unsigned int m_max_label_width = 0;
    bool m_show_protect;
    bool m_layout_asked = false;
    unsigned int m_layout_start = 0xFFFFFFFFu;
    CoreSet<OfObject*> m_status_pending;
    CoreString m_group_name;
};
