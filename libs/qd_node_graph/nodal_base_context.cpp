/*
 * Builds a context's node and switches it between its expanded and collapsed forms.
 * create_attributes() and init_children_nodes() ask the view for nodes with this one as parent;
 * collapse() and expand() later hide or show those children instead of deleting and remaking them.
 * A click on the header button and a stored setting given to apply_settings() both end in the same
 * two methods, which write the new state back to the view. update_content() and get_roundness()
 * then read that state when the node is laid out.
 */
#include "qd_node_graph/nodal_base_context.h"

#include <string>

#include "qd_base/core_array.h"
#include "qd_gui/node_graph/gui_nodal_events.h"
#include "qd_gui/node_graph/gui_nodal_zone.h"
#include "qd_gui/node_graph/gui_nodal_zone_text.h"
#include "qd_node_graph/nodal_base.h"
#include "qd_node_graph/nodal_base_object.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"

CORE_IMPLEMENT_CLASS(NodalBaseContext, GuiNodalNode)

bool NodalBaseContext::m_expandable = false;

// x and y lose their fraction: 12.9 becomes 12 and -0.5 becomes 0. The button is made here or not
// at all, so a node built while m_expandable is false keeps a null m_expand_button even if the
// flag is turned on later.
NodalBaseContext::NodalBaseContext(NodalBase& view, OfContext& context, const float& x, const float& y)
    : GuiNodalNode(view, context.get_name(), int(x), int(y), 0), m_context(&context)
{
    GuiNodalNodeZoneHeader* header = get_header();
    if (m_expandable && header) {
        m_expand_button = new GuiNodalNodeZoneButton(*header, CoreString(), RUzuzVec2<int>(15, 15),
                                                     GuiNodalNodeZoneButton::SHAPE_COLLAPSE);  // a child of the header
        m_expand_button->set_border_color(RUzuzVec3<unsigned char>(200, 200, 200));
        m_expand_button->set_action_mode(GuiNodalNodeZoneButton::BUTTON_ACTION_CLICK);
        connect(*m_expand_button, GuiNodalEvents::s_button_click, &NodalBaseContext::on_expand_button_click, nullptr);
    }
    if (header && header->get_lines_count() > 0) {
        // The line's text info is read, altered and written back, so the fields not touched here
        // keep their values.
        GuiNodal::GraphTextInfo info = header->get_text_info(0);
        if (context.is_instance()) info.style = 1;
        info.justify = GuiWidget::Justify(0);  // the field after size, weight and style
        header->set_line_text(info, 0);
    }
    set_color(RUzuzVec3<unsigned char>(90, 47, 0));
}

NodalBase& NodalBaseContext::get_nodal_base() const { return static_cast<NodalBase&>(get_graph()); }

void NodalBaseContext::create_attributes()
{
    OfObject* options = m_context->get_options();
    if (!options) return;
    // The cast also covers a null result: without a GuiNodalNode the context simply has no
    // embedded node.
    auto* node = dynamic_cast<GuiNodalNode*>(get_nodal_base().create_node(*options, this));
    if (node) set_embedded_node(node);
}

// An instance gets no child nodes. For other contexts, sub-contexts are made first, then objects;
// the options object is skipped because create_attributes() makes its node.
void NodalBaseContext::init_children_nodes()
{
    if (m_context->is_instance()) return;
    NodalBase& view = get_nodal_base();
    CoreArray<OfContext*> contexts;
    CoreArray<OfObject*> objects;
    m_context->get_contexts(contexts, OfItem::empty_flags_mask);
    m_context->get_objects(objects, OfItem::empty_flags_mask);
    for (unsigned i = 0; i < contexts.get_count(); ++i)
        if (contexts[i] && view.is_valid_context(*contexts[i])) view.create_node(*contexts[i], this);
    for (unsigned i = 0; i < objects.get_count(); ++i)
        if (objects[i] && objects[i] != m_context->get_options()) init_node_recursively(*objects[i]);
}

// The nodes made are all direct children of this context node, however deep the embedding. A
// refused object ends its branch: if A embeds B and B embeds C, refusing B leaves a node for A
// alone.
void NodalBaseContext::init_node_recursively(OfObject& object)
{
    NodalBase& view = get_nodal_base();
    if (!view.accept_object(object, true)) return;
    view.create_node(object, this);
    const CoreVector<OfObject*>& embedded = object.get_embedded_objects();
    for (unsigned i = 0; i < embedded.get_count(); ++i)
        if (embedded[i]) init_node_recursively(*embedded[i]);
}

void NodalBaseContext::collapse()
{
    // The embedded node stays visible, and children that are not GuiNodalNode, such as header
    // zones, are left alone.
    for (GuiNodalNodeBase* child : get_made_children())
        if (child != get_embedded_node() && dynamic_cast<GuiNodalNode*>(child)) child->set_is_hidden(true, true);
    activate_state(NODE_STATE_COLLAPSED);
    get_nodal_base().set_node_collapse_settings(*m_context, true);
    if (m_expand_button) m_expand_button->set_shape_expand();
    set_draw_state(ITEM_DRAW_STATE_DIRTY);
}

void NodalBaseContext::expand()
{
    // Returns before the state or the view's settings change, so a collapsed node stays collapsed
    // while the flag is off.
    if (!m_expandable) return;
    for (GuiNodalNodeBase* child : get_made_children()) {
        if (!dynamic_cast<GuiNodalNode*>(child)) continue;
        auto* context = dynamic_cast<NodalBaseContext*>(child);
        // A child context that is itself collapsed is shown with a different second argument, so
        // that its own collapsed form outlasts the parent's expansion.
        if (context && context->is_collapsed())
            child->set_is_hidden(false, false);
        else
            child->set_is_hidden(false, true);
    }
    desactivate_state(NODE_STATE_COLLAPSED);
    get_nodal_base().set_node_collapse_settings(*m_context, false);
    if (m_expand_button) m_expand_button->set_shape_collapse();
    set_draw_state(ITEM_DRAW_STATE_DIRTY);
}

void NodalBaseContext::apply_settings(const NodeSettings& settings)
{
    if (!m_expandable) return;
    if (settings.collapsed)
        collapse();
    else
        expand();
}

void NodalBaseContext::on_expand_button_click(GuiNodalNodeBase& sender, const CoreString&, void*)
{
    if (!m_expandable || !dynamic_cast<GuiNodalNodeZoneButton*>(&sender)) return;
    if (is_collapsed())
        expand();
    else
        collapse();
    // expand() and collapse() mark the node dirty but do not redraw; other callers have to request
    // the redraw themselves.
    set_draw_state(ITEM_DRAW_STATE_DIRTY);
    get_graph().redraw();
}

void NodalBaseContext::update_content(GuiDc& dc)
{
    GuiNodalNodeZoneHeader* header = get_header();
    if (is_collapsed() && header) {
        // The loop below adds lines until this index exists: with one line present and index 2, it
        // adds two.
        const unsigned line = is_centered_icon() ? 2 : 1;
        const CoreString text =
            ("(" + std::to_string(m_context->get_all_objects_count(OfItem::enabled_flags_mask)) + ")").c_str();
        while (header->get_lines_count() <= line) header->add_line(CoreString(), false, nullptr, 9, GuiWidget::JUSTIFY_CENTER);
        header->set_line_text(text, line);
    }
    GuiNodalNode::update_content(dc);
    // Placed after the base update so that the width read is the one that update leaves.
    if (m_expand_button) m_expand_button->set_local_pos(get_width(), 10);
}

// Links attach 6 units outside the node: at world x 40 with width 100, they enter at 34 and leave
// at 146.
int NodalBaseContext::get_in_link_x() const { return get_world_x() - 6; }

int NodalBaseContext::get_out_link_x() const { return get_world_x() + get_width() + 6; }

int NodalBaseContext::get_in_link_y() const { return get_default_input_y(); }

int NodalBaseContext::get_out_link_y() const { return get_default_input_y(); }

bool NodalBaseContext::is_animatable() const { return GuiNodalNode::is_animatable() && is_collapsed(); }

GuiWidget::Roundness NodalBaseContext::get_roundness(bool for_picking) const
{
    if (is_collapsed()) return GuiWidget::Roundness(32);
    return GuiWidget::Roundness(for_picking ? 0 : 15);
}
