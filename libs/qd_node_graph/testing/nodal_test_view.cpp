/*
 * Implements a node-graph view whose policy questions go to std::function members: a function that
 * is set decides, and otherwise a fixed default applies. The attribute and object nodes made here
 * hold no link policy of their own; they reach the view through their graph and ask it. Objects
 * come in through add_object, which ends in the object_added function, an annotation item or a
 * plain node.
 */
#include "qd_node_graph/testing/nodal_test_view.h"

#include "qd_node_graph/nodal_base_annotations.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {
// The cast is unchecked, so the item must belong to a NodalTestView. NodalTestObject's constructor
// takes a plain NodalBase, so the compiler does not enforce this.
NodalTestView& view_of(const GuiNodalNodeBase& item) { return static_cast<NodalTestView&>(item.get_graph()); }
}  // namespace

NodalTestAttr::NodalTestAttr(NodalBaseObject& node, OfAttr& attr)
    : NodalBaseAttr(node, attr, RUzuzVec3<unsigned char>(120, 160, 200))
{
}

bool NodalTestAttr::can_begin_link_creation()
{
    NodalTestView& view = view_of(*this);
    // Attribute zones and object nodes share this one function, so a function that treats them
    // differently has to test the type of the item it gets.
    return view.link_creation ? view.link_creation(*this) : true;
}

bool NodalTestAttr::can_begin_link_destruction(const GuiNodalLink& link)
{
    NodalTestView& view = view_of(*this);
    return view.link_destruction ? view.link_destruction(*this, link) : true;
}

NodalTestObject::NodalTestObject(NodalBase& view, OfObject& object, const int& x, const int& y, bool second_line)
    : NodalBaseObject(view, object, x, y, NODE_ANCHOR_SIDES, second_line)
{
}

bool NodalTestObject::can_begin_link_creation()
{
    NodalTestView& view = view_of(*this);
    return view.link_creation ? view.link_creation(*this) : true;
}

bool NodalTestObject::can_begin_link_destruction(const GuiNodalLink& link)
{
    NodalTestView& view = view_of(*this);
    return view.link_destruction ? view.link_destruction(*this, link) : true;
}

NodalBaseAttr& NodalTestObject::instantiate_attr(OfAttr& attr)
{
    return *new NodalTestAttr(*this, attr);  // a child zone: the graph deletes it
}

NodalTestView::NodalTestView(GuiWidget& parent, const int& x, const int& y, const int& width, const int& height)
    : NodalBase(parent, x, y, width, height, false, false)
{
}

NodalBaseObject& NodalTestView::create_object_node(OfObject& object, const int& x, const int& y)
{
    // name_on_second_line is read when the node is made, so set it before adding the object.
    return *new NodalTestObject(*this, object, x, y, name_on_second_line);  // the graph deletes its nodes
}

bool NodalTestView::can_connect_nodes(GuiNodalNodeBase* from, GuiNodalNodeBase* to, bool)
{
    return connect_nodes ? connect_nodes(from, to) : true;
}

bool NodalTestView::filter_attribute(const OfAttr& attr, CoreString& label)
{
    return attribute_filter ? attribute_filter(attr, label) : true;
}

bool NodalTestView::filter_object(const OfObject& object) { return object_filter ? object_filter(object) : true; }

namespace {
bool is_of_class(const OfObject& object, const char* name)
{
    // The name is looked up in the object's own factory; a null result counts as no match.
    const OfClass* cls = object.get_factory().get_classes().exists(name);
    return cls && object.is_kindof(*cls);
}
}  // namespace

void NodalTestView::add_object(OfObject& object, bool flag)
{
    ++added_objects;
    last_add_flag = flag ? 1 : 0;
    // A set object_added replaces the default completely: no item appears unless that function
    // makes one.
    if (object_added)
        object_added(object);
    else if (!add_annotation(object))
        create_node(object, nullptr);
}

bool NodalTestView::add_annotation(OfObject& object)
{
    // An object with any graph node counts as handled, which keeps add_object from making a second
    // one. False means only that the class is none of those below.
    if (get_graph_node_from_object(object)) return true;
    // The graph owns what it is given.
    if (is_of_class(object, "NodalItemBackdrop"))
        add_backdrop(*new NodalBaseBackdrop(*this, object, get_position_slot()));
    else if (is_of_class(object, "NodalItemNote"))
        add_note(*new NodalBaseNote(*this, object, get_position_slot()));
    else if (is_of_class(object, "NodalItemSubnet"))
        add_subnet(*new NodalBaseSubnet(*this, object, get_position_slot()));
    else
        return false;
    return true;
}

void NodalTestView::add_context(OfContext& context)
{
    if (context_added) context_added(context);
}

bool NodalTestView::accept_object(const OfObject& object, const bool&)
{
    return object_acceptor ? object_acceptor(object) : true;
}

bool NodalTestView::is_valid_context(const OfContext& context)
{
    // Refuses by default, unlike accept_object.
    return context_validator ? context_validator(context) : false;
}

bool NodalTestView::is_guest_input(const OfObject& object, const OfAttr& attr)
{
    return guest_input ? guest_input(object, attr) : false;
}

bool NodalTestView::is_guest_output(const OfObject& object, const OfAttr& attr)
{
    return guest_output ? guest_output(object, attr) : false;
}

NodalBaseObject* NodalTestView::add_guest_object(OfObject& object)
{
    // Counted before the node is made, so the count also includes calls that return null.
    ++added_guests;
    return dynamic_cast<NodalBaseObject*>(create_node(object, nullptr));
}
