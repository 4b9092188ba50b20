// Removing links edits the values they stand for: single references and dot
// inputs are cleared, the matching entries of arrays and lists are taken out,
// texture assignments are cleared, and dots stop feeding the attributes. The
// links follow the values later (or the widget destroys a dragged one).

#include <algorithm>
#include <vector>

#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_object.h"
#include "qd_base/core_array.h"
#include "qd_base/core_hash_table.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/node_graph/gui_nodal_link.h"
#include "qd_gui/node_graph/gui_nodal_node.h"
#include "qd_node_graph/nodal_base.h"
#include "qd_node_graph/nodal_base_dot.h"
#include "qd_node_graph/nodal_base_object.h"
#include "qd_node_graph/nodal_batch.h"
#include "qd_node_graph/nodal_dot_manager.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_command.h"
#include "qd_of/of_object.h"

namespace {

// Turns a set of graph links into edits of the attribute values behind them, issued as commands.
// Each link is resolved through its two ends into an attribute and the object to take out of it.
// These are gathered per attribute, then split by attribute type into lists of names, and only
// then are the commands run, so array positions are read before any of these commands changes a
// value. The single-link entry point wraps its link in a set and goes the same way.
GuiNodalNodeBase* owner_of(const GuiNodalNodeBase* end) { return end ? end->get_parent() : nullptr; }

struct RemovalEntry {
    GuiNodalLink* link;
    unsigned neighbours;
};

// The objects to take out of each attribute, attributes in the order first met.
class Removals {
public:
    void add(OfAttr& attr, OfObject& object)
    {
        CoreVector<OfObject*>* objects = m_table.find(&attr);
        if (!objects) {
            m_order.add(&attr);
            m_table.add(&attr, CoreVector<OfObject*>());
            objects = m_table.find(&attr);
        }
        // The same object may be added twice to one attribute; this does no harm, because the list
        // only serves as a membership test later.
        objects->add(&object);
    }
    const CoreVector<OfAttr*>& attrs() const { return m_order; }
    // The attribute must come from attrs(), since the result of the lookup is dereferenced without
    // a check.
    const CoreVector<OfObject*>& objects(OfAttr& attr) const { return *m_table.find(&attr); }

private:
    CoreHashTable<OfAttr*, CoreVector<OfObject*>> m_table;
    CoreVector<OfAttr*> m_order;
};

} // namespace

bool NodalBase::on_link_remove(GuiNodalLink& link, const CoreString& batch_name)
{
    CoreSet<GuiNodalLink*> links;
    links.add(&link);
    return on_links_remove(links, batch_name);
}

bool NodalBase::on_links_remove(const CoreSet<GuiNodalLink*>& links, const CoreString& batch_name)
{
    // An empty set returns before the batch is opened.
    if (links.get_count() == 0) return false;
    AppObject& app = get_application();
    // Stays in scope until the function returns, so every command below is issued during its
    // lifetime.
    NodalBatch batch(app.get_command_manager(), batch_name);

    // Links nearer the top of the upstream chains first.
    std::vector<RemovalEntry> entries;
    for (GuiNodalLink* link : links) {
        if (!link) continue;
        unsigned count = 0;
        // A link without an owned source keeps a count of 0 and sorts last: counts 0, 5 and 2 are
        // handled as 5, 2, 0. Links with equal counts come in no fixed order.
        if (GuiNodalNodeBase* from = owner_of(link->get_node_from())) {
            CoreSet<GuiNodalNodeBase*> reached;
            GuiNodal::compute_node_neighbours_recursively(*from, reached, true, false);
            count = reached.get_count();
        }
        entries.push_back({link, count});
    }
    std::sort(entries.begin(), entries.end(),
              [](const RemovalEntry& a, const RemovalEntry& b) { return a.neighbours > b.neighbours; });

    bool nothing_done = true;
    Removals removals;
    for (const RemovalEntry& entry : entries) {
        GuiNodalNodeBase* from = owner_of(entry.link->get_node_from());
        GuiNodalNodeBase* to = owner_of(entry.link->get_node_to());
        auto* to_attr = dynamic_cast<NodalBaseAttr*>(to);
        // A zone without an attribute, or a dot without an object, is treated as no target at all.
        if (to_attr && !to_attr->get_attr()) to_attr = nullptr;
        auto* to_dot = dynamic_cast<NodalBaseDot*>(to);
        if (to_dot && !to_dot->has_object()) to_dot = nullptr;

        OfObject* object = nullptr;
        OfAttr* attribute = nullptr;
        bool dot_without_input = false;
        if (auto* node = dynamic_cast<NodalBaseObject*>(from)) {
            object = node->get_object();
        } else if (auto* dot = dynamic_cast<NodalBaseDot*>(from)) {
            // A dot into something else than a zone has no attribute to edit.
            if (!to_attr || !dot->has_object()) continue;
            // The object to take out is the one feeding the dot, not the dot's own object.
            auto* input = dynamic_cast<NodalBaseObject*>(dot->get_input_node());
            if (input) {
                object = input->get_object();
            } else {
                object = &dot->get_object();
                dot_without_input = true;
            }
            attribute = to_attr->get_attr();
            // The dot must stop feeding the attribute here, because update_attr_links keeps an old
            // link for as long as its dot is still listed as feeding the target.
            dot->remove_output_attribute(attribute, true);
            // With no object behind the dot there is no value to edit, so ending the feed is the
            // whole change and counts as work done.
            if (dot_without_input) {
                nothing_done = false;
                add_pending_attr_links(*to_attr);
            }
        } else if (auto* zone = dynamic_cast<NodalBaseAttr*>(from)) {
            attribute = zone->get_attr();
        }

        OfObject* value = object;
        if (auto* node = dynamic_cast<NodalBaseObject*>(to)) {
            value = node->get_object();
        } else if (to_dot) {
            attribute = &to_dot->get_attr();
            if (object) {
                // Cutting a dot's input also takes the object out of each attribute the dot feeds.
                // A dot feeding two attributes gives three entries when its own attribute is
                // editable too.
                if (const CoreSet<const OfAttr*>* fed = get_dot_manager().get_dot_attrs(to_dot->get_object())) {
                    for (const OfAttr* target : *fed)
                        if (target) removals.add(const_cast<OfAttr&>(*target), *object);
                }
            }
        } else if (to_attr) {
            attribute = to_attr->get_attr();
        }
        // Two object nodes: no attribute side, nothing to edit.
        if (!attribute || !value || dot_without_input) continue;
        const OfObject* owner = attribute->get_parent_object();
        if (owner && owner->is_editable(0xFFFF)) removals.add(*attribute, *value);
    }

    CoreVector<CoreString> dot_inputs, singles, textures, multi;
    CoreVector<unsigned int> indices;
    for (OfAttr* attr : removals.attrs()) {
        const CoreVector<OfObject*>& gone = removals.objects(*attr);
        const OfAttr::Type type = attr->get_type();
        if (type == OfAttr::TYPE_REFERENCE && (attr->is_array() || attr->is_list())) {
            CoreArray<OfObject*> values;
            attr->get_raw_values(values, OfAttr::VALUE_PAGE_LIVE, false);
            CoreVector<unsigned int> found;
            for (unsigned i = 0; i < values.get_count(); ++i)
                if (values[i] && gone.find(values[i]) != CoreArray<OfObject*>::npos) found.add(i);
            if (found.get_count() == 0) continue;
            // Each attribute contributes its number of positions, then the positions. With values
            // A, B, A, C and A to be removed, 2, 0, 2 is appended, in the same order as the names
            // in multi.
            indices.add(found.get_count());
            for (unsigned i = 0; i < found.get_count(); ++i) indices.add(found[i]);
            multi.add(attr->get_full_name());
        } else if (type == OfAttr::TYPE_REFERENCE) {
            const OfObject* owner = attr->get_parent_object();
            if (owner && owner->is_kindof("NodalItemDot"))
                dot_inputs.add(attr->get_full_name());
            else
                singles.add(attr->get_full_name());
        } else if (type != OfAttr::TYPE_OBJECT) {
            // Object attributes reach neither this branch nor the ones above, so no command is
            // issued for them.
            textures.add(attr->get_full_name());
        }
    }

    AppBuiltinCommands& commands = app.get_builtin_commands();
    if (dot_inputs.get_count() + singles.get_count() > 0) {
        CoreVector<CoreString> names = dot_inputs;
        for (unsigned i = 0; i < singles.get_count(); ++i) names.add(singles[i]);
        CoreVector<CoreString> empty;
        empty.add(CoreString());
        commands.set_value(names, empty, nullptr);
        nothing_done = false;
    }
    if (textures.get_count() > 0) {
        commands.set_texture(textures, CoreString(), nullptr);
        nothing_done = false;
    }
    if (multi.get_count() > 0) {
        commands.remove_value(multi, indices, nullptr);
        nothing_done = false;
    }
    return !nothing_done;
}
