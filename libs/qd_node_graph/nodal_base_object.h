#pragma once
// Object nodes and their attribute zones. A NodalBaseObject names the
// object and its class in its header and holds one NodalBaseAttr per
// attribute the view chooses to show; a zone's look follows its
// attribute's state (ghost, disabled, overridden, local or inherited,
// bypassed by a pass-through). All three classes are abstract: the
// application's view supplies the link queries and the zone factory.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/node_graph/gui_nodal_node.h"
#include "qd_gui/node_graph/gui_nodal_zone_text.h"
#include "qd_math/ruzuz_vec.h"

class GuiImage;
class NodalBase;
class NodalBaseObject;
class OfAttr;
class OfObject;

class NodalBaseProperty : public GuiNodalNodeZoneText {
public:
    NodalBaseProperty(NodalBaseObject& node, const CoreString& text, const RUzuzVec3<unsigned char>& color);
    CORE_DECLARE_CLASS(NodalBaseProperty, GuiNodalNodeZoneText)
    bool can_begin_link_creation() override = 0;
    bool can_begin_link_destruction(const GuiNodalLink& link) override = 0;
    NodalBase& get_graph_base() const;
};

class NodalBaseAttr : public NodalBaseProperty {
public:
    NodalBaseAttr(NodalBaseObject& node, OfAttr& attr, const RUzuzVec3<unsigned char>& color);
    CORE_DECLARE_CLASS(NodalBaseAttr, NodalBaseProperty)

    OfAttr* get_attr() const { return m_attr; }
    void update_attr_display();

    // The markers the zone is drawn with.
    const bool& get_disabled_marker() const { return m_disabled_marker; }
    const bool& get_override_marker() const { return m_override_marker; }
    const bool& get_local_marker() const { return m_local_marker; }
    const bool& get_inherited_marker() const { return m_inherited_marker; }
    // The role of the graph's colour scheme the text is drawn in.
    const int& get_text_color_role() const { return m_text_color_role; }

private:
    OfAttr* m_attr;
    bool m_disabled_marker = false;
    bool m_override_marker = false;
    bool m_local_marker = false;
    bool m_inherited_marker = false;
    int m_text_color_role = 11;
};

class NodalBaseObject : public GuiNodalNode {
public:
    NodalBaseObject(NodalBase& view, OfObject& object, const int& x, const int& y, const unsigned int& anchors,
                    bool second_line);
    CORE_DECLARE_CLASS(NodalBaseObject, GuiNodalNode)

    bool can_begin_link_creation() override = 0;
    bool can_begin_link_destruction(const GuiNodalLink& link) override = 0;
    virtual void create_attributes();
    virtual NodalBaseAttr& instantiate_attr(OfAttr& attr) = 0;
    virtual void get_attr_nodes(CoreVector<NodalBaseAttr*>& out, short flags) const;

    OfObject* get_object() const { return m_object; }
    NodalBase& get_graph_base() const;
    NodalBaseAttr& create_attr(OfAttr& attr);
    void add_attribute(OfAttr& attr);
    void remove_attribute(OfAttr& attr);
    void remove_attributes();
    bool has_input_connections() const;
    void update_display();
    void on_object_attr_change(OfObject& object, const CoreString& event, void* data);
    void show_node_preview(const bool&) {}
    const bool& is_name_on_second_line() const { return m_second_line; }
    // From the moment the graph hears the object's events (the end of its create_node).
    bool is_object_heard() const { return m_object_heard; }
    void set_object_heard() { m_object_heard = true; }
    // The context icon (one image per icon size), made once per process.
    static const GuiImage* get_context_icon();

private:
    void detach_zone(NodalBaseAttr& zone);
    OfObject* m_object;
    bool m_second_line;
    bool m_object_heard = false;
};
