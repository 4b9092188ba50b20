// The places a user gives a reference's content in the node graphs of the
// referring project. The content is not saved with the project, so its items
// carry no place there; the top reference saves them instead, in a
// "content_positions" entry beside its overrides:
//     content_positions { item "sky" { positions "project://shots" 415 120 } }
// Only graphs of contexts outside the reference are written: the places in
// the reference's own graphs belong to the referenced file.

#include "qd_math/ruzuz_vec.h"
#include "qd_of/of_app.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_item.h"
#include "qd_of/of_nodal_position_manager.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_overrides.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {
// One shared constant for the writer and both readers, so the entry name cannot drift apart
// between them; being static, it is built once.
const CoreString& item_entry_name()
{
    static const CoreString name("item");
    return name;
}

// The group of an "item" entry naming key in the read places, or null.
const ParserGroup* read_places(const ParserEntry* entry, const CoreString& key)
{
    // Each step is checked before the next is used: a null entry, an entry without values or a
    // first value that is not a group gives null items, and the loop is then skipped.
    const ParserGroup* items = entry && entry->get_value_count() > 0 && entry->is_value_group(0) ? entry->get_value(0)->get_group() : nullptr;
    for (unsigned int i = 0; items && i < items->get_entry_count(); ++i) {
        const ParserEntry& item = *items->get_entry(i);
        // Accepts exactly two values, the key string and then the group of places. Entries of
        // another shape are passed over, and the first match wins if a key occurs twice.
        if (item.get_name() == item_entry_name() && item.get_value_count() == 2 && item.is_value_string(0) &&
            item.is_value_group(1) && item.get_string(0) == key)
            return item.get_value(1)->get_group();
    }
    return nullptr;
}
} // namespace

// Notes that an item inside a reference has places worth saving. It records the name, not the
// position: make_content_positions reads the positions from the item when it writes.
void OfOverridesContextEngine::keep_content_position(const OfItem& item)
{
    const OfItem* parent = item.get_parent_item();
    const OfContext* holder = parent ? parent->to_context() : nullptr;
    // The parent must be a context that is itself a reference or lies within one; other items need
    // no entry here.
    if (!holder || (!holder->get_engine().is_override_engine() && !holder->get_outer_override_context())) return;
    OfOverridesContextEngine* top = OfOverrides::get_top_override_engine(*holder);
    if (!top) return;
    const CoreString below = top->get_context().get_full_name() + "/";
    const CoreString& name = item.get_full_name();
    if (!name.begins_with(below)) return;
    const CoreString key = name.sub_string(below.get_length(), name.get_length() - below.get_length());
    // Stored on the top engine, which may not be this one, so items of nested references are saved
    // with the outermost. A repeated key is added once.
    top->m_placed_content.add_unique(key);
}

// The caller owns the returned entry. Null means that there is nothing to write.
ParserEntry* OfOverridesContextEngine::make_content_positions() const
{
    if (m_placed_content.is_empty()) return nullptr;
    const OfContext& context = get_context();
    const CoreString own = context.get_full_name();
    const CoreString below = own + "/";
    const OfObjectFactory& factory = context.get_factory();
    const OfNodalPositionManager& slots = context.get_application().get_nodal_position_manager();
    auto entry = std::make_unique<ParserEntry>(CoreString("content_positions"), ParserEntry::TYPE_IDENTIFIER, 0, 0);
    ParserGroup& items = *entry->add_group(nullptr);
    for (const CoreString& key : m_placed_content) {
        const OfItem* item = factory.item_exists(below + key);
        if (!item) {
            // Not there now (the reference unloaded, or not read yet): kept as read.
            if (const ParserGroup* kept = read_places(m_content_positions.get(), key)) {
                ParserEntry& written = *items.add_entry(item_entry_name());
                written.add_string(key);
                ParserGroup& places = *written.add_group(nullptr);
                for (unsigned int i = 0; i < kept->get_entry_count(); ++i)
                    places.add_entry(*new ParserEntry(*kept->get_entry(i)));
            }
            continue;
        }
        auto positions = std::make_unique<ParserEntry>(CoreString("positions"), ParserEntry::TYPE_IDENTIFIER, 0, 0);
        const CoreHashTable<CoreString, RUzuzVec3<int>>& placed = item->get_nodal_properties();
        for (auto it = placed.begin(); it != placed.end(); ++it) {
            const CoreString text = slots.serialize_slot(it.get_key());
            // Drops slots without a text form and the reference's own graphs. The context itself
            // needs its own comparison, since below ends in a slash and does not match it.
            if (text.is_empty() || text == own || text.begins_with(below)) continue;
            const RUzuzVec3<int>& value = it.get_value();
            positions->add_string(text);
            positions->add_vec2i(value.xy());
            // The third component is written when it is not 0: (415, 120, 0) gives 415 120, while
            // (415, 120, 2) gives 415 120 2.
            if (value.z != 0) positions->add_int(value.z);
        }
        // Tested before the item entry is added, so an item placed solely in the reference's own
        // graphs leaves no empty entry.
        if (positions->get_value_count() == 0) continue;
        ParserEntry& written = *items.add_entry(item_entry_name());
        written.add_string(key);
        written.add_group(nullptr)->add_entry(*positions.release());
    }
    return items.get_entry_count() > 0 ? entry.release() : nullptr;
}

// Joins each saved key to the current full name, so the places still apply after the reference is
// renamed. Items that do not exist now are skipped, and their entries stay in m_content_positions
// for make_content_positions to write again.
void OfOverridesContextEngine::apply_content_positions() const
{
    const ParserGroup* items = m_content_positions && m_content_positions->get_value_count() > 0 &&
                                       m_content_positions->is_value_group(0)
                                   ? m_content_positions->get_value(0)->get_group()
                                   : nullptr;
    if (!items) return;
    const CoreString below = get_context().get_full_name() + "/";
    const OfObjectFactory& factory = get_context().get_factory();
    for (unsigned int i = 0; i < items->get_entry_count(); ++i) {
        const ParserEntry& entry = *items->get_entry(i);
        if (entry.get_name() != item_entry_name() || entry.get_value_count() != 2 || !entry.is_value_string(0) ||
            !entry.is_value_group(1))
            continue;
        if (OfItem* item = factory.item_exists(below + entry.get_string(0))) item->deserialize_positions(*entry.get_value(1)->get_group());
    }
}
