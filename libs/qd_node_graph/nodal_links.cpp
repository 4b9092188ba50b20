// The view's links: derived from attribute values (references, object
// lists, textures), kept in four tables keyed by link pair, attribute and
// item, and shaped and coloured from the scene's states.

#include <cstdint>

#include "qd_appcore/app_base.h"
#include "qd_base/core_log.h"
#include "qd_components/component_collection.h"
#include "qd_components/component_factory.h"
#include "qd_components/component_interface.h"
#include "qd_components/component_proxy.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_color_scheme.h"
#include "qd_gui/node_graph/gui_nodal_backdrop.h"
#include "qd_gui/node_graph/gui_nodal_node.h"
#include "qd_gui/node_graph/gui_nodal_zone.h"
#include "qd_node_graph/nodal_base.h"
#include "qd_node_graph/nodal_base_context.h"
#include "qd_node_graph/nodal_base_dot.h"
#include "qd_node_graph/nodal_dot_manager.h"
#include "qd_node_graph/nodal_base_link.h"
#include "qd_node_graph/nodal_base_object.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"

// Keeps the links of a node view in step with the attribute values they stand for. A recomputation
// reads an attribute's values, finds or makes a node and a link for each accepted object, then
// removes old links that neither a value nor a dot still justifies. Four shared tables lead from
// pair to link, from link to pair, and from attribute and item to their links. Adding, rerouting
// and releasing a link all go through the same two table methods, and a link has to leave the
// tables before it is destroyed. Its shape is set on registration and can be refreshed later.
CORE_IMPLEMENT_CLASS(NodalBaseLink, GuiNodalLink)

namespace {
// Groups are made from this count upwards: five new guests stay loose, six are put in a subnet.
constexpr unsigned s_guest_group_min = 6;

GuiNodalNodeBase* owner_of(const GuiNodalNodeBase* end) { return end ? end->get_parent() : nullptr; }

GuiNodalNodeBase* as_node_base(const CoreBaseObject* object)
{
    return dynamic_cast<GuiNodalNodeBase*>(const_cast<CoreBaseObject*>(object));
}

// The pattern of a link carrying item into attr.
GuiNodalLink::LinkShape compute_link_shape(const OfAttr& attr, const OfItem& item)
{
    const OfAttr::Type type = attr.get_type();
    if (attr.is_any_value_disabled() && (type == OfAttr::TYPE_REFERENCE || type == OfAttr::TYPE_OBJECT)) {
        // Searched from the end, so the last occurrence of the item decides. With values A, B, A
        // where only the first A is disabled, the match at index 2 is enabled and the search stops
        // without giving a dotted shape.
        for (unsigned i = attr.get_serialized_value_count(); i-- > 0;) {
            if (attr.get_serialized_object(i, OfAttr::VALUE_PAGE_LIVE) != &item) continue;
            if (attr.is_value_disabled(i)) return GuiNodalLink::LINK_SHAPE_DOTTED;
            break;
        }
    }
    const OfObject* owner = attr.get_parent_object();
    if (item.is_disabled() || (owner && owner->is_disabled()) || attr.is_disabled())
        return GuiNodalLink::LINK_SHAPE_DOTTED;
    if (owner && owner->is_instance() && attr.is_instance()) return GuiNodalLink::LINK_SHAPE_DASHED;
    const OfObject* object = item.to_object();
    if (object && object->is_embedded() && object->get_parent() == owner) return GuiNodalLink::LINK_SHAPE_THICK;
    return GuiNodalLink::LINK_SHAPE_PLAIN;
}

// Removes the link from the key's vector, keeping the order of the others;
// the key goes with its last link.
template <class Key>
void erase_link(CoreHashTable<Key, CoreVector<GuiNodalLink*>>& table, const Key& key, GuiNodalLink& link)
{
    CoreVector<GuiNodalLink*>* links = table.find(key);
    if (!links) return;
    links->remove_item(&link);
    // Dropping the empty key is why the lookups by attribute and by item give null, not an empty
    // vector, once the last link is gone.
    if (links->get_count() == 0) table.remove(key);
}

// Keeps what follows the last slash: "scene/shader.input" becomes "shader.input inputs". A name
// without a slash is used whole.
CoreString subnet_title(const OfAttr& attr)
{
    const CoreString name = attr.get_full_name();
    const char* text = name.get_data();
    const char* start = text;
    for (const char* p = text; *p; ++p)
        if (*p == '/') start = p + 1;
    return CoreString(start) + " inputs";
}
}  // namespace

// ---- The link class -------------------------------------------------------------------------------

NodalBaseLink::NodalBaseLink(GuiNodal& graph, GuiNodalNodeBase& from, GuiNodalNodeBase& to)
    : GuiNodalLink(graph, from, to)
{
}

// Makes a link attached at one end only; the flag tells whether the given node is its destination.
NodalBaseLink::NodalBaseLink(GuiNodal& graph, GuiNodalNodeBase* node, bool node_is_to)
    : GuiNodalLink(graph, node, node_is_to)
{
}

namespace {
// Climbs from the end while it is hidden; a hidden top item is kept, so
// the link never loses an end it has.
GuiNodalNodeBase* shown_item(GuiNodalNodeBase* node)
{
    while (node && node->get_is_hidden() && node->get_parent()) node = node->get_parent();
    return node;
}

// Names the object or attribute owning the end where there is one. For other owners it falls back
// to the class names of the owner and of the end, joined by a dot.
CoreString describe_end(const GuiNodalNodeBase* end)
{
    if (!end) return "null";
    const GuiNodalNodeBase* owner = end->get_parent();
    if (const auto* object = dynamic_cast<const NodalBaseObject*>(owner))
        return object->get_object() ? object->get_object()->get_full_name() : CoreString("null");
    if (const auto* zone = dynamic_cast<const NodalBaseAttr*>(owner))
        return zone->get_attr() ? zone->get_attr()->get_full_name() : CoreString("null");
    CoreString text = owner ? owner->get_class_info().get_name() : CoreString("null");
    text += ".";
    text += end->get_class_info().get_name();
    return text;
}
}  // namespace

// The stored ends are left as they are; only the returned item moves up to a shown ancestor, so
// the tables are not affected by hiding.
GuiNodalNodeBase* NodalBaseLink::get_display_node_from() const { return shown_item(get_node_from()); }

GuiNodalNodeBase* NodalBaseLink::get_display_node_to() const { return shown_item(get_node_to()); }

void NodalBaseLink::debug() const
{
    CoreLogHandler& log = CoreLogHandler::s_main_log_handler;
    // Tested first, so that no text is built when the log would not take it.
    if (!log.admits(3)) return;
    CoreString head;
    head += static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this));
    head += " state= ";
    head += int(get_state());
    head += " dirty= ";
    head += bool(get_draw_state() != ITEM_DRAW_STATE_CLEAN);
    head += " sel= ";
    head += get_is_highlighted();
    head += " From: ";
    log.log(3, head);
    log.log(3, describe_end(get_node_from()));
    log.log(3, " To: ");
    log.log(3, describe_end(get_node_to()));
    // The dangling item is named by its parent node if that is a node, else by itself if it is
    // one; otherwise nothing is logged for it.
    if (GuiNodalNodeBase* dangling = get_dangling_node()) {
        CoreString text = " Dangling: ";
        if (const auto* node = dynamic_cast<const GuiNodalNode*>(dangling->get_parent_node())) text += node->get_name();
        else if (const auto* self = dynamic_cast<const GuiNodalNode*>(dangling)) text += self->get_name();
        log.log(3, text);
    }
    log.log(3, "\n");
}

// ---- Tables ---------------------------------------------------------------------------------------

namespace {
// Both pointers stay null for a pair with neither a zone nor a dot, and such links are then filed
// together under the null keys.
struct PairKeys {
    const OfAttr* attr = nullptr;
    const OfItem* item = nullptr;
    bool dot = false;
};

// The key attribute, key item and dot flag of a pair: from its zone, else from its dot.
PairKeys classify_pair(const NodalBase& view, const GuiNodalLinkPair& pair)
{
    PairKeys keys;
    auto item_of = [&view](const CoreBaseObject* object) -> const OfItem* {
        GuiNodalNodeBase* node = as_node_base(object);
        return node ? view.get_node_item(*node) : nullptr;
    };
    const auto* zone_a = dynamic_cast<const NodalBaseAttr*>(pair.first);
    const auto* zone_b = dynamic_cast<const NodalBaseAttr*>(pair.second);
    const auto* dot_a = dynamic_cast<const NodalBaseDot*>(pair.first);
    const auto* dot_b = dynamic_cast<const NodalBaseDot*>(pair.second);
    if (zone_a) {
        keys.attr = zone_a->get_attr();
        keys.item = item_of(pair.second);
        keys.dot = dot_b != nullptr;
    } else if (zone_b) {
        keys.attr = zone_b->get_attr();
        keys.item = item_of(pair.first);
        keys.dot = dot_a != nullptr;
    } else if (dot_a) {
        keys.attr = &dot_a->get_attr();
        keys.item = item_of(pair.second);
        keys.dot = true;
    } else if (dot_b) {
        keys.attr = &dot_b->get_attr();
        keys.item = item_of(pair.first);
        keys.dot = true;
    }
    return keys;
}
}  // namespace

// Registers the link in all four tables, and first clears whatever would break the one-to-one
// match between links and pairs.
void NodalBase::add_link_to_hash(const GuiNodalLinkPair& pair, GuiNodalLink& link)
{
    // A link lives under one pair only.
    if (const GuiNodalLinkPair* held = m_link_pairs.find(&link)) {
        // Copied because the removal erases the table entry that held points to. Removing first
        // also keeps a link that is registered twice from appearing twice in the attribute and
        // item vectors.
        GuiNodalLinkPair previous = *held;
        remove_link_from_hash(previous, link);
    }
    // A pair holds one link: the one there goes, unless the widget is dragging or detaching it
    // (the gesture still owns it), in which case it only leaves the tables.
    GuiNodalLink* other = nullptr;
    if (m_pair_links.get(pair, other) && other && other != &link) {
        const bool in_gesture = other == get_creation_link() || other == get_destruction_link() ||
                                get_creation_links().exists(other);
        // Only a link the widget still lists, and that no gesture is using, is removed through the
        // widget.
        if (!in_gesture && get_links().contains(other)) {
            GuiNodal::remove_link(other);
        } else {
            GuiNodalLinkPair copy = pair;
            remove_link_from_hash(copy, *other);
        }
    }
    const PairKeys keys = classify_pair(*this, pair);
    m_pair_links.set(pair, &link);
    m_link_pairs.set(&link, pair);
    m_attr_links[keys.attr].add(&link);
    m_item_links[keys.item].add(&link);
    // Links touching a dot are drawn straight. Other links are switched back to a curve only if
    // they were straight before, as happens when a link is rerouted from a dot to a node.
    if (keys.dot) {
        link.activate_shape(GuiNodalLink::LINK_SHAPE_STRAIGHT);
        link.desactivate_shape(GuiNodalLink::LINK_SHAPE_CURVE);
    } else if (link.get_shape_is_active(GuiNodalLink::LINK_SHAPE_STRAIGHT)) {
        link.desactivate_shape(GuiNodalLink::LINK_SHAPE_STRAIGHT);
        link.activate_shape(GuiNodalLink::LINK_SHAPE_CURVE);
    }
    // Without both an attribute and an item there is nothing to derive a shape from, so the link
    // keeps the one it has.
    if (keys.attr && keys.item) link.set_shape(compute_link_shape(*keys.attr, *keys.item));
}

void NodalBase::remove_link_from_hash(GuiNodalLinkPair& pair, GuiNodalLink& link)
{
    const GuiNodalLinkPair* held = m_link_pairs.find(&link);
    // Does nothing unless the link is registered under exactly this pair, so a repeated call has
    // no effect.
    if (!held || *held != pair) return;
    const PairKeys keys = classify_pair(*this, pair);
    erase_link(m_attr_links, keys.attr, link);
    erase_link(m_item_links, keys.item, link);
    GuiNodalLink* registered = nullptr;
    // The pair entry is erased only if it still names this link; an entry that names another link
    // must stay.
    if (m_pair_links.get(pair, registered) && registered == &link) m_pair_links.remove(pair);
    m_link_pairs.remove(&link);
}

void NodalBase::add_link(GuiNodalLink* link)
{
    // A null link or one made for another graph is ignored, and its ownership then stays with the
    // caller.
    if (!link || &link->get_graph() != this) return;
    // Registered before the widget gets it, so a link already holding the pair is cleared away
    // first.
    add_link_to_hash(GuiNodalLinkPair(owner_of(link->get_node_to()), owner_of(link->get_node_from())), *link);
    GuiNodal::add_link(link);
}

void NodalBase::unref_link(GuiNodalLink* link, bool destroy)
{
    if (!link) return;
    // The tables are cleared before the base class may destroy the link; otherwise they would keep
    // pointers to a dead object. The pair is copied, since its entry is erased on the way.
    if (const GuiNodalLinkPair* held = m_link_pairs.find(link)) {
        GuiNodalLinkPair pair = *held;
        remove_link_from_hash(pair, *link);
    }
    GuiNodal::unref_link(link, destroy);
}

// The new link is in none of the tables until add_link is called with it. With one end missing,
// the one-ended constructor is used.
GuiNodalLink& NodalBase::create_link(GuiNodalNodeBase* from, GuiNodalNodeBase* to)
{
    // Handed to the widget by add_link, which then owns it.
    if (from && to) return *new NodalBaseLink(*this, *from, *to);
    if (to) return *new NodalBaseLink(*this, to, true);
    return *new NodalBaseLink(*this, from, false);
}

void NodalBase::reroute_link(GuiNodalLink& link, GuiNodalNodeBase& from)
{
    const GuiNodalLinkPair* held = m_link_pairs.find(&link);
    // Only a registered link can be rerouted; any other keeps its present source.
    if (!held) return;
    GuiNodalLinkPair pair = *held;
    remove_link_from_hash(pair, link);
    link.set_node_from(&from);
    add_link_to_hash(GuiNodalLinkPair(owner_of(&from), owner_of(link.get_node_to())), link);
}

GuiNodalLink* NodalBase::get_link_from_pair(GuiNodalLinkPair& pair)
{
    GuiNodalLink* link = nullptr;
    return m_pair_links.get(pair, link) ? link : nullptr;
}

// For a registered link this is the live table entry, so the reference must not be used after the
// link is unregistered.
GuiNodalLinkPair& NodalBase::get_pair_from_link(GuiNodalLink& link)
{
    if (GuiNodalLinkPair* pair = m_link_pairs.find(&link)) return *pair;
    // Reset on every miss, so a change made through an earlier returned reference does not show up
    // in a later answer. All misses share this one object.
    m_no_pair = GuiNodalLinkPair();
    return m_no_pair;
}

// Gives the live vector, or null when there are no links. It changes as links come and go, so code
// that adds or removes links while walking it needs a copy, as get_links_for_attr makes.
const CoreVector<GuiNodalLink*>* NodalBase::get_attr_links(const OfAttr& attr) const
{
    return m_attr_links.find(&attr);
}

const CoreVector<GuiNodalLink*>* NodalBase::get_item_links(const OfItem& item) const
{
    return m_item_links.find(&item);
}

void NodalBase::get_links_for_attr(const OfAttr& attr, CoreVector<GuiNodalLink*>& out) const
{
    out.remove_all();
    if (const CoreVector<GuiNodalLink*>* links = m_attr_links.find(&attr)) out = *links;
}

GuiNodalLink* NodalBase::check_link_exists(GuiNodalNodeBase* a, GuiNodalNodeBase* b)
{
    GuiNodalLink* link = nullptr;
    if (!m_pair_links.get(GuiNodalLinkPair(a, b), link) || !link) return nullptr;
    // The link being detached by the user counts as absent here, whereas connection_exists still
    // returns it.
    return link == get_destruction_link() ? nullptr : link;
}

// Looks for a direct link first. With through_dots it also accepts a dot fed by one node and
// linked to the other's zone, and then returns the link from the dot to the zone, not the one
// entering the dot.
GuiNodalLink* NodalBase::connection_exists(GuiNodalNodeBase* a, GuiNodalNodeBase* b, bool through_dots)
{
    GuiNodalLink* link = nullptr;
    if (m_pair_links.get(GuiNodalLinkPair(a, b), link)) return link;
    if (!through_dots) return nullptr;
    // The search through dots needs a zone as the receiving end; without one among the two there
    // is no answer.
    GuiNodalNodeBase* zone = dynamic_cast<NodalBaseAttr*>(b) ? b : dynamic_cast<NodalBaseAttr*>(a) ? a : nullptr;
    if (!zone) return nullptr;
    GuiNodalNodeBase* other = zone == b ? a : b;
    CoreVector<GuiNodalLink*> arriving;
    zone->get_connexity_to(arriving);
    for (GuiNodalLink* candidate : arriving) {
        const auto* dot = dynamic_cast<const NodalBaseDot*>(owner_of(candidate->get_node_from()));
        if (dot && dot->get_input_node() == other) return candidate;
    }
    return nullptr;
}

// ---- Aspect ------------------------------------------------------------------------------------------

void NodalBase::update_link_aspect(GuiNodalLink& link)
{
    GuiNodalNodeBase* from = owner_of(link.get_node_from());
    GuiNodalNodeBase* to = owner_of(link.get_node_to());
    // The item a link carries: a dot stands for the node feeding it.
    auto carried = [this](GuiNodalNodeBase* end) -> const OfItem* {
        if (!end) return nullptr;
        // A dot without an input falls through to the dot's own item.
        if (auto* dot = dynamic_cast<NodalBaseDot*>(end))
            if (GuiNodalNode* input = dot->get_input_node()) return get_node_item(*input);
        return get_node_item(*end);
    };
    const OfAttr* attr = nullptr;
    const OfItem* item = nullptr;
    if (auto* zone = dynamic_cast<NodalBaseAttr*>(to)) {
        attr = zone->get_attr();
        item = carried(from);
    } else if (auto* dot = dynamic_cast<NodalBaseDot*>(to)) {
        attr = &dot->get_attr();
        // For a link entering a dot the source's own item is used, without looking through a
        // source that is itself a dot.
        item = from ? get_node_item(*from) : nullptr;
    } else if (auto* reversed = dynamic_cast<NodalBaseAttr*>(from)) {
        attr = reversed->get_attr();
        item = carried(to);
    }
    // A link whose ends do not resolve to both keeps its present look.
    if (!attr || !item) return;
    link.set_shape(compute_link_shape(*attr, *item));
    if (attr->is_overriden())
        link.set_bg_normal_color(get_color(GuiColorScheme::Group(0), GuiColorScheme::Role(9)));
    else if (attr->get_override())
        link.set_bg_normal_color(get_color(GuiColorScheme::Group(0), GuiColorScheme::Role(10)));
}

// ---- Recomputation --------------------------------------------------------------------------------

namespace {
// Gives null when the object has no context or the context has no node in the view; create_node is
// then called with a null parent.
GuiNodalNode* context_node(const NodalBase& view, const OfObject& object)
{
    const OfContext* context = object.get_context();
    return context ? dynamic_cast<GuiNodalNode*>(view.get_graph_node_from_object(*context)) : nullptr;
}
}  // namespace

// Brings the links of one attribute in line with its values. The old links are noted, the values
// are walked while the links they justify are collected in kept, and the old links outside that
// set are then considered for removal.
void NodalBase::update_attr_links(const OfAttr& attr)
{
    CoreVector<GuiNodalLink*> stale;
    // Copied because adding and removing links below changes the table's own vector.
    if (const CoreVector<GuiNodalLink*>* links = m_attr_links.find(&attr)) stale = *links;
    // The links the values still stand for; a set, since an attribute may hold thousands.
    CoreSet<GuiNodalLink*> kept;
    CoreString label = CoreString::get_null_string();
    const bool accepted = filter_attribute(attr, label);
    auto* zone = dynamic_cast<NodalBaseAttr*>(get_graph_node_from_object(attr));
    // If the attribute is filtered out or has no zone, kept stays empty and every old link goes to
    // the removal pass.
    if (accepted && zone) {
        const ComponentInterface* interface =
            get_application().get_component_factory().find_interface("NodalViewGetAttrReferences");
        CoreSet<GuiNodalNodeBase*> guests;
        const OfAttr::Type type = attr.get_type();
        // The link from node's output to the zone, found (through dots too) or made.
        auto link_node = [&](GuiNodalNodeBase& node, const OfItem& carried, bool reshape) -> GuiNodalLink* {
            // A connection through a dot counts as found, so no direct link is made beside it. An
            // object occurring twice among the values also ends up with one link, because the
            // second pass finds the first one's.
            if (GuiNodalLink* link = connection_exists(zone, &node, true)) {
                // Only a found link needs this; a new one gets its shape when add_link registers
                // it.
                if (reshape) link->set_shape(compute_link_shape(attr, carried));
                return link;
            }
            GuiNodalNodeZoneAnchor* out = node.get_right_anchor();
            GuiNodalNodeZoneAnchor* in = zone->get_left_anchor();
            // Both anchors are needed before a link is made, so nothing is allocated that could
            // not be attached.
            if (!out || !in) return nullptr;
            GuiNodalLink& made = create_link(out, in);
            add_link(&made);
            return &made;
        };
        if (type == OfAttr::TYPE_REFERENCE && interface) {
            ComponentFactory& components = get_application().get_component_factory();
            const ComponentProxy proxy = components.get_proxy(*interface, attr);
            ComponentCollection entries(*interface, 0);
            if (proxy.get_components(entries)) {
                for (unsigned k = 0; k < entries.get_count(); ++k) {
                    auto* base = static_cast<CoreBaseObject*>(entries.get_value(k, "ref").to_pointer());
                    OfObject* ref = dynamic_cast<OfObject*>(base);
                    // Entries that are empty or do not hold an object are skipped.
                    if (!ref) continue;
                    const bool read_only = entries.get_value(k, "read_only").to_bool();
                    const CoreString alias = entries.get_value(k, "ref_alias").get_string();
                    GuiNodalNodeBase* node = get_graph_node_from_object(*ref);
                    if (!node) {
                        if (is_guest_input(*ref, attr)) {
                            node = add_guest_object(*ref);
                            if (!node) continue;
                            // Only guests added during this call are collected; objects already
                            // shown do not count. Four shown and three new ones give three, which
                            // is below the grouping limit.
                            guests.add(node);
                        } else if (read_only) {
                            if (!accept_object(*ref, false)) continue;
                            // Stored before the node is created, under the object's full name.
                            if (alias != CoreString::get_null_string()) m_guest_names.set(ref->get_full_name(), alias);
                            node = create_node(*ref, context_node(*this, *ref));
                            // The new node's own links are queued here, not computed on the spot,
                            // unless deferral is turned off.
                            if (auto* made = dynamic_cast<NodalBaseObject*>(node); made && !m_links_deferral_off)
                                m_pending_node_links.add(made);
                        } else {
                            if (!accept_object(*ref, true)) continue;
                            node = create_node(*ref, context_node(*this, *ref));
                        }
                    }
                    if (!node || !node->get_right_anchor()) continue;
                    GuiNodalLink* link = link_node(*node, *ref, true);
                    if (!link) continue;
                    // Set last, so a read-only reference is thick even where the shape rules would
                    // have given a dotted or dashed link.
                    if (read_only) link->set_shape(GuiNodalLink::LINK_SHAPE_THICK);
                    kept.add(link);
                }
            }
        }
        if (type != OfAttr::TYPE_OBJECT && type != OfAttr::TYPE_REFERENCE) {
            if (OfObject* texture = attr.get_texture(false)) {
                GuiNodalNodeBase* node = get_graph_node_from_object(*texture);
                if (!node) {
                    // Acceptance is tried before the guest test here, the reverse of the order
                    // used for references. Texture guests are also not collected for grouping.
                    if (accept_object(*texture, true)) {
                        create_node(*texture, nullptr);
                        // Looked up again so that the link is made only if the view knows the
                        // texture's node.
                        node = get_graph_node_from_object(*texture);
                    } else if (is_guest_input(*texture, attr)) {
                        node = add_guest_object(*texture);
                        if (!node) node = get_graph_node_from_object(*texture);
                    }
                }
                if (node)
                    if (GuiNodalLink* link = link_node(*node, *texture, false)) kept.add(link);
            }
        }
        // Reference attributes come here only when the component interface is not available, so
        // their values are never walked twice.
        if (type == OfAttr::TYPE_OBJECT || (type == OfAttr::TYPE_REFERENCE && !interface)) {
            for (unsigned i = 0; i < attr.get_serialized_value_count(); ++i) {
                OfObject* object = attr.get_serialized_object(i, OfAttr::VALUE_PAGE_LIVE);
                if (!object) continue;
                GuiNodalNodeBase* node = get_graph_node_from_object(*object);
                if (!node) {
                    if (is_guest_input(*object, attr)) {
                        node = add_guest_object(*object);
                        if (!node) continue;
                        guests.add(node);
                    } else {
                        if (!accept_object(*object, true)) continue;
                        node = create_node(*object, context_node(*this, *object));
                    }
                }
                if (!node || !node->get_right_anchor()) continue;
                if (GuiNodalLink* link = link_node(*node, *object, true)) kept.add(link);
            }
        }
        if (guests.get_count() >= s_guest_group_min) {
            // The group is centred 190 units to the left of the zone's centre: a zone centred at
            // (500, 80) puts it at (310, 80).
            const RUzuzVec2<int> centre = zone->get_center();
            group_guests(attr, subnet_title(attr), RUzuzVec2<int>(centre.x - 190, centre.y), guests);
        }
    }
    for (GuiNodalLink* link : stale) {
        // A link the recomputation already let go is not read again.
        if (kept.contains(link)) continue;
        // Membership is tested before the link is read, since making the new links may have
        // removed this one. Links in any state other than normal are left alone.
        if (!m_link_pairs.contains(link) || link->get_state() != GuiNodalLink::LINK_STATE_NORMAL) continue;
        auto* dot = dynamic_cast<NodalBaseDot*>(owner_of(link->get_node_from()));
        auto* target = dynamic_cast<NodalBaseAttr*>(owner_of(link->get_node_to()));
        if (dot && target) {
            const CoreSet<const OfAttr*>* fed = get_dot_manager().get_dot_attrs(dot->get_object());
            // A dot still listed as feeding the attribute justifies its link even when no value
            // led to it.
            if (fed && fed->contains(target->get_attr())) continue;
        }
        GuiNodal::remove_link(link);
    }
    if (zone)
        if (auto* node = dynamic_cast<GuiNodalNode*>(zone->get_parent_node());
            node && node->get_zones_display_mode() == GuiNodalNode::ZONE_DISPLAY_CONNECTED)
            node->set_zones_display_mode(GuiNodalNode::ZONE_DISPLAY_CONNECTED, true);
}

void NodalBase::group_guests(const CoreBaseObject& key, const CoreString& title, const RUzuzVec2<int>& centre,
                             const CoreSet<GuiNodalNodeBase*>& guests)
{
    GuiDc& dc = get_dc();
    GuiNodalSubnet* subnet = nullptr;
    // The subnet made for the key before, unless the user removed it since.
    if (m_guest_subnets.get(&key, subnet) && (!get_subnets().contains(subnet) || subnet->get_title() != title))
        subnet = nullptr;
    if (subnet) {
        subnet->set_content(guests);
        subnet->autofit(true);
        subnet->update_content(dc);
        return;
    }
    subnet = new GuiNodalSubnet(*this, title, 0, 0, CoreString());  // the graph owns it once added
    subnet->autofit(true);
    subnet->update_content(dc);
    subnet->set_center(centre);
    subnet->set_content(guests);
    // Scales the colour channels from 0–255 to 0–1, so 51 becomes 0.2.
    subnet->set_color(RUzuzVec3<double>(m_guest_bg_color.x / 255.0, m_guest_bg_color.y / 255.0,
                                        m_guest_bg_color.z / 255.0));
    add_subnet(*subnet);
    // Replaces any earlier entry for the key, so the next call finds this subnet.
    m_guest_subnets.set(&key, subnet);
}

// Updates the links of the node's own attributes, then looks at the attributes that depend on its
// object. With with_dependents those are recomputed at once; without it, only zones that came with
// a newly added guest are queued.
void NodalBase::compute_links(NodalBaseObject& node, bool with_dependents)
{
    OfObject* object = node.get_object();
    if (!object) return;
    for (unsigned i = 0; i < object->get_attribute_count(); ++i)
        if (const OfAttr* attr = object->get_attribute(i)) update_attr_links(*attr);
    CoreSet<GuiNodalNodeBase*> guests;
    for (unsigned i = 0; i < object->get_dependency_count(); ++i) {
        OfAttr* dependency = object->get_dependency(i);
        if (!dependency) continue;
        if (!get_graph_node_from_object(*dependency)) {
            OfObject* owner = dependency->get_parent_object();
            if (owner && is_guest_output(*object, *dependency)) {
                if (NodalBaseObject* guest = add_guest_object(*owner)) {
                    guests.add(guest);
                    // Only a zone the guest brought is queued.
                    auto* zone = dynamic_cast<NodalBaseAttr*>(get_graph_node_from_object(*dependency));
                    if (!with_dependents && zone) m_pending_attr_links.add(zone);
                }
            }
            // A dependency still not shown after the guest attempt has no zone to link to.
            if (!get_graph_node_from_object(*dependency)) continue;
        }
        if (with_dependents) update_attr_links(*dependency);
    }
    if (guests.get_count() >= s_guest_group_min) {
        // Centres the group 150 units right of the node's edge, at half its height. A node at
        // (100, 40) of size 80 by 60 gives (330, 70).
        const RUzuzVec2<int> centre(node.get_local_x() + node.get_width() + 150,
                                    node.get_local_y() + node.get_height() / 2);
        // Keyed by the object, whereas input groups are keyed by the attribute, so the two kinds
        // do not replace each other.
        group_guests(*object, node.get_name() + " outputs", centre, guests);
    }
}

void NodalBase::compute_links(NodalBaseContext& node, bool with_dependents)
{
    // Copied: the computation may add nodes into the context.
    const CoreVector<GuiNodalNodeBase*> children = node.get_made_children();
    for (GuiNodalNodeBase* child : children) {
        // A child may have gone while an earlier one was computed, so the copied pointer is
        // checked against the current children before it is used.
        if (!node.get_made_children().exists(child)) continue;
        if (auto* context = dynamic_cast<NodalBaseContext*>(child))
            compute_links(*context, with_dependents);
        else if (auto* object = dynamic_cast<NodalBaseObject*>(child))
            compute_links(*object, with_dependents);
    }
}

// Links the dot to the zones of the attributes it feeds. With remove_stale, the outgoing links it
// had before that match none of those zones are removed afterwards.
void NodalBase::compute_links(NodalBaseDot& dot, bool remove_stale)
{
    dot.update_input_link();
    const CoreSet<const OfAttr*>* fed = get_dot_manager().get_dot_attrs(dot.get_object());
    // With no outputs there is nothing to add, so going on makes sense only when old links are to
    // be removed.
    if ((!fed || fed->get_count() == 0) && !remove_stale) return;
    CoreVector<const OfAttr*> outputs;
    // A copy is walked, so the loop does not depend on the manager's set while links are added and
    // removed.
    if (fed) outputs = fed->get_items();
    CoreVector<GuiNodalLink*> existing;
    dot.get_connexity_from(existing);
    for (const OfAttr* attr : outputs) {
        auto* zone = attr ? dynamic_cast<NodalBaseAttr*>(get_graph_node_from_object(*attr)) : nullptr;
        if (!zone) continue;
        GuiNodalNode* input = dot.get_input_node();
        // The dot now stands between the input and the zone, so a direct link between them would
        // show the same connection twice.
        if (GuiNodalLink* direct = input ? check_link_exists(input, zone) : nullptr) GuiNodal::remove_link(direct);
        if (GuiNodalLink* held = check_link_exists(zone, &dot)) {
            const unsigned index = existing.find(held);
            // Taken off the list so that the final pass does not remove a link that is still
            // wanted.
            if (index != CoreVector<GuiNodalLink*>::npos) existing.remove_fast(index);
            continue;
        }
        GuiNodalNodeZoneAnchor* out = dot.get_right_anchor();
        GuiNodalNodeZoneAnchor* in = zone->get_left_anchor();
        if (!out || !in) continue;
        add_link(&create_link(out, in));
    }
    if (!remove_stale) return;
    // Each link is checked against the widget's list first, since one of the removals above may
    // already have taken it away.
    for (unsigned i = existing.get_count(); i-- > 0;)
        if (get_links().contains(existing[i])) GuiNodal::remove_link(existing[i]);
}

// ---- Queries ------------------------------------------------------------------------------------------

void NodalBase::get_node_connexity(GuiNodalNodeBase& node, CoreSet<NodalBaseObject*>& out)
{
    auto strong = [](GuiNodalNodeBase* owner) {
        const auto* zone = dynamic_cast<const NodalBaseAttr*>(owner);
        // An end counts as strong only if it belongs to a zone whose attribute exists and does not
        // reference weakly.
        return zone && zone->get_attr() && !zone->get_attr()->is_weak_referencing();
    };
    CoreVector<GuiNodalLink*> links;
    node.get_connexity(links);
    for (GuiNodalLink* link : links) {
        GuiNodalNodeBase* from = link->get_node_from();
        GuiNodalNodeBase* to = link->get_node_to();
        // Links attached at one end only are passed over.
        if (!from || !to) continue;
        auto* a = dynamic_cast<NodalBaseObject*>(from->get_parent_node());
        if (a && a != &node) {
            if (strong(owner_of(from))) out.add(a);
            continue;
        }
        auto* b = dynamic_cast<NodalBaseObject*>(to->get_parent_node());
        if (b && b != &node && strong(owner_of(to))) out.add(b);
    }
}
