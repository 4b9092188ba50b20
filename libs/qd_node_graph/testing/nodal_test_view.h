#pragma once
// The concrete view of the tests ("NodalView"): the operations the
// application's view supplies, each answered by a function the test sets.
// Without one: every attribute gets a zone, every object is accepted and
// gets a node, links may start and be pulled off anywhere.

#include <functional>

#include "qd_node_graph/nodal_base.h"
#include "qd_node_graph/nodal_base_context.h"
#include "qd_node_graph/nodal_base_object.h"

class NodalTestAttr : public NodalBaseAttr {
public:
    NodalTestAttr(NodalBaseObject& node, OfAttr& attr);
    bool can_begin_link_creation() override;
    bool can_begin_link_destruction(const GuiNodalLink& link) override;
};

class NodalTestObject : public NodalBaseObject {
public:
    NodalTestObject(NodalBase& view, OfObject& object, const int& x, const int& y, bool second_line);
    bool can_begin_link_creation() override;
    bool can_begin_link_destruction(const GuiNodalLink& link) override;
    NodalBaseAttr& instantiate_attr(OfAttr& attr) override;
};

class NodalTestView : public NodalBase {
public:
    NodalTestView(GuiWidget& parent, const int& x, const int& y, const int& width, const int& height);

    NodalBaseObject& create_object_node(OfObject& object, const int& x, const int& y) override;
    void view_operation_0() override {}
    void view_operation_1() override {}
    bool can_connect_nodes(GuiNodalNodeBase* from, GuiNodalNodeBase* to, bool flag) override;
    bool filter_attribute(const OfAttr& attr, CoreString& label) override;
    bool filter_object(const OfObject& object) override;
    void add_object(OfObject& object, bool flag) override;
    void add_context(OfContext& context) override;
    bool accept_object(const OfObject& object, const bool& flag) override;
    bool is_valid_context(const OfContext& context) override;
    bool is_guest_input(const OfObject& object, const OfAttr& attr) override;
    bool is_guest_output(const OfObject& object, const OfAttr& attr) override;
    // A guest gets a top node.
    NodalBaseObject* add_guest_object(OfObject& object) override;
    // A backdrop, note or subnet object gets its item (true), unless it has one already.
    bool add_annotation(OfObject& object);
    using GuiNodal::add_to_selection;
    using GuiNodal::get_dangling_node;
    using GuiNodal::insert_dot;
    using NodalBase::open_creation_window;
    using GuiNodal::get_default_display_mode;

    std::function<bool(GuiNodalNodeBase*, GuiNodalNodeBase*)> connect_nodes;
    // Sets label when it returns a text (the null string: no label).
    std::function<bool(const OfAttr&, CoreString&)> attribute_filter;
    std::function<bool(const OfObject&)> object_filter;
    std::function<bool(const OfObject&)> object_acceptor;
    // Called for each object added to the scene; without one the object gets a top node (a
    // backdrop, note or subnet object its item).
    std::function<void(OfObject&)> object_added;
    // Called for each context added to the scene; without one the context gets no node.
    std::function<void(OfContext&)> context_added;
    std::function<bool(const GuiNodalNodeBase&)> link_creation;
    std::function<bool(const GuiNodalNodeBase&, const GuiNodalLink&)> link_destruction;
    std::function<bool(const OfContext&)> context_validator;
    // Without one no object is a guest.
    std::function<bool(const OfObject&, const OfAttr&)> guest_input;
    std::function<bool(const OfObject&, const OfAttr&)> guest_output;
    unsigned added_guests = 0;
    bool name_on_second_line = false;
    unsigned added_objects = 0;
    // The flag of the last add_object call (-1: none yet).
    int last_add_flag = -1;
};
