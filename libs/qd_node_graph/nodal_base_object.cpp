/*
 * Shows a scene object as a node with a zone for each attribute the view's filter lets through.
 * create_attributes and add_attribute both go through create_attr, which enters the zone in the
 * view's attribute-to-node lookup; removal and the pass-through then find zones by that lookup, as
 * no list of them is kept here. Looks are recomputed on request: update_attr_display reads the
 * attribute and its module, update_display reads the object. Neither hears of a change by itself,
 * so the code that learns of one must call them again.
 */
#include "qd_node_graph/nodal_base_object.h"

#include "qd_gui/core/gui_image.h"
#include "qd_gui/node_graph/gui_nodal_zone.h"
#include "qd_modules/module_image.h"
#include "qd_modules/module_object.h"
#include "qd_node_graph/nodal_base.h"
#include "qd_node_graph/nodal_base_context.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"

CORE_IMPLEMENT_CLASS(NodalBaseProperty, GuiNodalNodeZoneText)
CORE_IMPLEMENT_CLASS(NodalBaseAttr, NodalBaseProperty)
CORE_IMPLEMENT_CLASS(NodalBaseObject, GuiNodalNode)

// ---- Property ---------------------------------------------------------------------------------------

NodalBaseProperty::NodalBaseProperty(NodalBaseObject& node, const CoreString& text,
                                     const RUzuzVec3<unsigned char>& color)
    : GuiNodalNodeZoneText(node, text, 1, true, false)
{
    set_anchors_color(color);
}

// The cast is unchecked. It holds because a zone belongs to a NodalBaseObject, whose constructor
// takes a NodalBase as its graph.
NodalBase& NodalBaseProperty::get_graph_base() const { return static_cast<NodalBase&>(get_graph()); }

// ---- Attribute zone -----------------------------------------------------------------------------------

NodalBaseAttr::NodalBaseAttr(NodalBaseObject& node, OfAttr& attr, const RUzuzVec3<unsigned char>& color)
    : NodalBaseProperty(node, attr.get_name().get_title(), color), m_attr(&attr)
{
    set_anchors_color(color);
}

// Recomputes the whole look from the attribute's present state, so it can be called again after
// any change. The object, its module and the module's two special attributes may each be missing,
// and a missing one just means no bypass.
void NodalBaseAttr::update_attr_display()
{
    OfAttr& attr = *m_attr;
    OfObject* object = attr.get_parent_object();
    ModuleObject* module = object ? object->get_module() : nullptr;
    OfAttr* pass_through = module ? module->get_pass_through() : nullptr;
    OfAttr* master = module ? module->get_master_input_value() : nullptr;
    // While the pass-through is on, the master input is spared. With attributes a, m and b and m
    // the master, a and b come out bypassed and m does not; without a master nothing is bypassed.
    const bool bypassed = pass_through && pass_through->get_bool() && master && master != &attr;

    // An anchor not made yet is neither highlighted nor passed through: it is made only to be bypassed.
    GuiNodalNodeZoneAnchor* anchor = bypassed || !is_late_anchor(NODE_ANCHOR_LEFT) ? get_left_anchor() : nullptr;
    // Both highlights are read before the ghost and pass-through states change and are put back
    // afterwards, so a highlighted zone stays highlighted whatever those calls do to its state.
    const bool highlighted = get_is_highlighted();
    const bool anchor_highlighted = anchor && anchor->get_is_highlighted();

    set_ghost((object && object->is_disabled()) || attr.is_read_only() || attr.is_locked() || bypassed);
    if (anchor) anchor->set_pass_through(bypassed);
    if (highlighted) activate_state(NODE_STATE_HIGHLIGHTED);
    if (anchor && anchor_highlighted) anchor->activate_state(NODE_STATE_HIGHLIGHTED);

    m_disabled_marker = attr.is_disabled();
    const bool overridden = attr.is_overriden();
    const bool has_override = attr.get_override() != nullptr;
    m_override_marker = overridden || has_override;
    // Being overridden wins over carrying an override: an attribute with both gets role 9, one
    // that has just an override gets 10, any other 11. The marker above is on in either of the
    // first two cases.
    m_text_color_role = overridden ? 9 : has_override ? 10 : 11;
    set_text_normal_color(get_graph().get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::Role(m_text_color_role)));

    // On an override or an instance exactly one of the two markers is set. On a plain object, or
    // an attribute without a parent, both are cleared, which also wipes what an earlier state
    // left.
    if (!object || (!object->is_override() && !object->is_instance())) {
        m_local_marker = false;
        m_inherited_marker = false;
    } else {
        m_local_marker = attr.is_local();
        m_inherited_marker = !m_local_marker;
    }
    set_draw_state(ITEM_DRAW_STATE_DIRTY);
}

// ---- Object node ------------------------------------------------------------------------------------

namespace {
OfAttr* master_input_value(const OfObject& object)
{
    ModuleObject* module = object.get_module();
    return module ? module->get_master_input_value() : nullptr;
}
}  // namespace

// The order of the header lines matters. The name must be in its final line before update_display
// runs, because that picks the line to style from the line count; the context and class lines are
// added after it and stay unstyled.
NodalBaseObject::NodalBaseObject(NodalBase& view, OfObject& object, const int& x, const int& y,
                                 const unsigned int& anchors, bool second_line)
    : GuiNodalNode(view, object.get_contextual_name(), x, y, anchors), m_object(&object), m_second_line(second_line)
{
    GuiNodalNodeZoneHeader* header = get_header();
    if (second_line && header) {
        set_centered_icon();
        header->set_line_text(CoreString(), 0);
        header->add_line(object.get_contextual_name(), false, nullptr, 11, GuiWidget::Justify(2));
    }
    update_display();
    set_ghost(object.is_disabled());
    if (!header) return;
    if (NodalBaseContext::m_expandable && object.get_context())
        header->add_line(object.get_context()->get_full_name(), true, get_context_icon(), 9, GuiWidget::Justify(0));
    header->add_line("(" + object.get_class_name() + ")", false, nullptr, 9, GuiWidget::Justify(2));
}

NodalBase& NodalBaseObject::get_graph_base() const { return static_cast<NodalBase&>(get_graph()); }

const GuiImage* NodalBaseObject::get_context_icon()
{
    // A framed square: the context's mark in the header's context line.
    static const GuiImage icon = [] {
        // Writes 16 x 16 pixels row by row, four bytes each, 1024 bytes in all. The frame is two
        // pixels wide: columns and rows 0, 1, 14 and 15 take the edge colour.
        const unsigned size = 16;
        CoreVector<unsigned char> pixels;
        for (unsigned y = 0; y < size; ++y)
            for (unsigned x = 0; x < size; ++x) {
                const bool edge = x < 2 || y < 2 || x >= size - 2 || y >= size - 2;
                pixels.add(edge ? 230 : 90);
                pixels.add(edge ? 160 : 47);
                pixels.add(edge ? 60 : 0);
                pixels.add(255);
            }
        return GuiImage(pixels.get_data(), size, size, 4);
    }();
    return &icon;
}

void NodalBaseObject::update_display()
{
    GuiNodalNodeZoneHeader* header = get_header();
    if (!header || header->get_lines_count() == 0) return;
    const unsigned line = m_second_line && header->get_lines_count() > 1 ? 1 : 0;
    GuiNodal::GraphTextInfo info = header->get_text_info(line);
    // Each case sets both weight and style, since info starts from the line's present look: an
    // instance that loses its local attributes must also lose the weight they gave it.
    if (!m_object->is_instance()) {
        info.weight = 0;
        info.style = 0;
    } else if (m_object->has_public_local_attrs()) {
        info.weight = 1;
        info.style = 0;
    } else {
        info.weight = 0;
        info.style = 1;
    }
    header->set_line_text(info, line);
    set_draw_state(ITEM_DRAW_STATE_DIRTY);
}

// Neither filters nor sizes: callers run filter_attribute first and compute_size afterwards. Until
// the zone is registered, a lookup by its attribute does not find it, so this must be done before
// anything searches for the zone.
NodalBaseAttr& NodalBaseObject::create_attr(OfAttr& attr)
{
    NodalBaseAttr& zone = instantiate_attr(attr);
    zone.update_attr_display();
    add_zone(zone);
    get_graph_base().register_graph_node(zone, attr);
    return zone;
}

void NodalBaseObject::create_attributes()
{
    NodalBase& view = get_graph_base();
    for (unsigned i = 0; i < m_object->get_attribute_count(); ++i) {
        OfAttr* attr = m_object->get_attribute(i);
        // The null string means that the filter gave no label of its own; the zone then keeps the
        // attribute's title set by its constructor.
        CoreString label = CoreString::get_null_string();
        if (!attr || !view.filter_attribute(*attr, label)) continue;
        NodalBaseAttr& zone = create_attr(*attr);
        if (label != CoreString::get_null_string()) zone.set_text(label);
    }
    compute_size();
    ModuleObject* module = m_object->get_module();
    OfAttr* pass_through = module ? module->get_pass_through() : nullptr;
    if (pass_through && pass_through->get_bool()) {
        OfAttr* master = module->get_master_input_value();
        // Looked up after the loop, once the zones are registered. If there is no master, or the
        // filter hid it, the lookup yields null and that is what set_pass_through receives.
        auto* zone = master ? dynamic_cast<GuiNodalNodeZone*>(view.get_graph_node_from_object(*master)) : nullptr;
        set_pass_through(zone);
    }
}

void NodalBaseObject::add_attribute(OfAttr& attr)
{
    CoreString label = CoreString::get_null_string();
    if (!get_graph_base().filter_attribute(attr, label)) return;
    NodalBaseAttr& zone = create_attr(attr);
    if (label != CoreString::get_null_string()) zone.set_text(label);
    compute_size();
}

// Takes the zone out of the view's pending list and lookup before it leaves the node, so neither
// keeps an entry for a zone that is gone. Callers size the node themselves and do not touch the
// zone again.
void NodalBaseObject::detach_zone(NodalBaseAttr& zone)
{
    NodalBase& view = get_graph_base();
    view.forget_pending_attr(zone);
    view.unregister_graph_node(zone);
    remove_zone(zone);
    view.remove_node(zone);
}

void NodalBaseObject::remove_attribute(OfAttr& attr)
{
    auto* zone = dynamic_cast<NodalBaseAttr*>(get_graph_base().get_graph_node_from_object(attr));
    // The lookup spans the whole view, so a zone found there may sit in another node; that one is
    // left alone.
    if (!zone || zone->get_parent() != this) return;
    detach_zone(*zone);
    compute_size();
}

void NodalBaseObject::remove_attributes()
{
    NodalBase& view = get_graph_base();
    // Walks the object's attributes and not the node's zones, so detaching a zone does not shift
    // the sequence being walked.
    for (unsigned i = 0; i < m_object->get_attribute_count(); ++i) {
        OfAttr* attr = m_object->get_attribute(i);
        auto* zone = attr ? dynamic_cast<NodalBaseAttr*>(view.get_graph_node_from_object(*attr)) : nullptr;
        if (zone && zone->get_parent() == this) detach_zone(*zone);
    }
    compute_size();
}

void NodalBaseObject::get_attr_nodes(CoreVector<NodalBaseAttr*>& out, short) const
{
    const OfAttr* master = master_input_value(*m_object);
    // Zones are appended to what the caller already has, and the master's zone goes in front of
    // the others. With two entries in out and zones a, m, b, first is 2 and the result is the two
    // old entries, then m, a, b.
    const unsigned first = out.get_count();
    for (unsigned i = 0; i < get_zone_count(); ++i) {
        auto* zone = dynamic_cast<NodalBaseAttr*>(get_zone(int(i)));
        if (!zone) continue;
        if (master && zone->get_attr() == master)
            out.insert(zone, first);
        else
            out.add(zone);
    }
}

bool NodalBaseObject::has_input_connections() const
{
    const NodalBase& view = get_graph_base();
    CoreVector<GuiNodalLink*> links;
    for (unsigned i = 0; i < m_object->get_attribute_count(); ++i) {
        const OfAttr* attr = m_object->get_attribute(i);
        if (!attr) continue;
        // The vector is reused between attributes; that is harmless because the first link found
        // ends the search.
        view.get_links_for_attr(*attr, links);
        if (links.get_count() > 0) return true;
    }
    return false;
}

void NodalBaseObject::on_object_attr_change(OfObject& object, const CoreString&, void*)
{
    // An object without a module, or with one that is not an image, fails the cast and is ignored.
    // The dirty test asks for the same quality as the computation, so an image still up to date is
    // not computed again.
    auto* image = dynamic_cast<ModuleImage*>(object.get_module());
    if (image && image->is_image_dirty(ModuleImage::Quality(4), false))
        image->compute_image(ModuleImage::Quality(4), this, nullptr, 0.0, false);
}
