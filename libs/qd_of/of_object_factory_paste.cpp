// Pasting a copy buffer into a context: every item the buffer brings is made
// first as a pending placeholder, the destination fills them from their
// entries, and whatever is still pending afterwards failed and is removed.
#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_of/of_app.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_serial_options.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_value.h"

namespace {

// The first string of a group's entry, or null.
const CoreString* string_of(const ParserGroup& group, const char* name)
{
    const ParserEntry* entry = group.get_entry(name);
    if (!entry || entry->get_value_count() < 1 || !entry->is_value_string(0)) return nullptr;
    return &entry->get_string(0);
}

void mark_pending(OfItem& item)
{
    item.set_pending(true);
    item.set_static(true);
}

// Braces outside quoted text balance in a whole buffer; the reader closes
// what a cut-off buffer leaves open, so it cannot tell.
bool is_complete(const CoreString& text)
{
    int depth = 0;
    bool quoted = false;
    const char* data = text.get_data();
    for (unsigned int i = 0; i < text.get_length(); ++i) {
        const char c = data[i];
        if (quoted) {
            if (c == '\\') ++i;
            else if (c == '"') quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth < 0) {
            return false;
        }
    }
    return depth == 0 && !quoted;
}

} // namespace

bool OfObjectFactory::paste_copy_buffer(const CoreString& text, OfContext& destination, CoreVector<OfItem*>& items)
{
    ParserGroup group{CoreString()};
    // A buffer that does not read to its end pastes nothing: half of a
    // selection would leave references pointing at what was cut off.
    if (!is_complete(text) || !group.set_text(text, default_parser_serial_version, nullptr)) {
        CORE_LOG_ERROR("Failed to paste: the copy buffer could not be read.\n");
        return false;
    }
    OfSerialOptions options(get_application(), OfSerialOptions::MODE_PASTE);
    return paste_copy_entries(&group, destination, items, options);
}

bool OfObjectFactory::paste_copy_entries(ParserGroup* group, OfContext& destination, CoreVector<OfItem*>& items,
                                         const OfSerialOptions& given)
{
    if (!group) return false;
    OfSerialOptions options(given);
    const unsigned int before = items.get_count();
    options.read_resources(*group);
    CoreVector<ParserEntry*> entries;
    paste_create_pendings(entries, destination, group, options);
    for (auto it = options.m_pasted_objects.begin(); it != options.m_pasted_objects.end(); ++it)
        if (OfObject* object = it.get_value()) mark_pending(*object);
    for (auto it = options.m_pasted_contexts.begin(); it != options.m_pasted_contexts.end(); ++it)
        if (OfContext* context = it.get_value()) mark_pending(*context);

    // Pasting can destroy items the options still point at (a placeholder
    // replaced, a failed read): they are found again by path afterwards.
    CoreVector<CoreString> paths;
    for (auto it = options.m_pasted_objects.begin(); it != options.m_pasted_objects.end(); ++it)
        if (OfObject* object = it.get_value()) paths.add(object->get_full_name());
    for (auto it = options.m_pasted_contexts.begin(); it != options.m_pasted_contexts.end(); ++it)
        if (OfContext* context = it.get_value()) paths.add(context->get_full_name());

    destination.paste_items(entries, items, options);

    CoreString message("Failed to paste the following item(s):\n");
    CoreVector<OfItem*> failed;
    bool lost = false;
    for (const CoreString& path : paths) {
        OfItem* item = item_exists(path);
        if (!item) {
            // Destroyed by a failed read: reported, nothing left to remove.
            message += "- ";
            message += path;
            message += "\n";
            lost = true;
            continue;
        }
        if (!item->is_pending() || failed.exists(item)) continue;
        message += "- ";
        message += path;
        message += "\n";
        item->clear_flags();
        const unsigned int at = items.find(item);
        if (at != CoreVector<OfItem*>::npos) items.remove(at);
        failed.add(item);
    }
    if (lost || !failed.is_empty()) CORE_LOG_ERROR(message);
    if (!failed.is_empty()) {
        // An embedded object goes with its owner: only items held by a context are removed here.
        CoreVector<OfItem*> removable;
        for (OfItem* item : failed) {
            OfObject* object = item->to_object();
            if (object && object->is_embedded()) {
                if (!failed.exists(object->get_parent())) object->get_parent()->destroy_embedded_object(*object);
                continue;
            }
            removable.add(item);
        }
        // Removing an item removes its instances too, which may be pasted
        // items that read well: the list keeps only what is still there.
        CoreVector<CoreString> kept;
        for (unsigned int i = before; i < items.get_count(); ++i) kept.add(items[i]->get_full_name());
        AppProgressBar* bar = get_application().create_progress_bar("Removing Items...", true, false);
        OfContext::remove_items(*this, removable, bar);
        if (bar) bar->destroy();
        for (unsigned int i = items.get_count(); i-- > before;)
            if (item_exists(kept[i - before]) != items[i]) items.remove(i);
    }
    return items.get_count() > before;
}

void OfObjectFactory::restore_dates(OfItem& item, const uint64_t& created, const uint64_t& modified)
{
    if (OfObject* object = item.to_object()) {
        object->set_creation_date(created);
        object->set_modified_date(modified);
    } else if (OfContext* context = item.to_context()) {
        context->set_creation_date(created);
        context->set_modified_date(modified);
    }
}

void OfObjectFactory::paste_create_pendings(CoreVector<ParserEntry*>& entries, OfContext& destination,
                                            ParserGroup* group, OfSerialOptions& options)
{
    if (!group) return;
    CoreVector<ParserEntry*> contexts;
    for (unsigned int i = 0; i < group->get_entry_count(); ++i) {
        ParserEntry* entry = group->get_entry(i);
        const CoreString& name = entry->get_name();
        if (name == "copy_from" || name == "source") continue;
        if (OfContext::is_valid_serial_name(name)) {
            contexts.add(entry);
            continue;
        }
        if (entry->get_value_count() < 1 || !entry->is_value_group(0)) continue;
        ParserGroup* body = entry->get_group(0);
        if (body->get_entry("__clipboard_metadata")) continue;
        const CoreString* copy_from = string_of(*body, "copy_from");
        if (!copy_from || !get_classes().exists(name)) continue;
        const CoreString* object_name = string_of(*body, "name");
        // An entry without a name is taken as unnamed: the class's default name.
        OfObject* object = destination.add_object(object_name ? *object_name : CoreString(), name, 0, 0);
        if (!object) continue;
        mark_pending(*object);
        options.m_pasted_objects.set(*copy_from, object);
        options.m_pasted_object_sources.set(object, *copy_from);
        entries.add(entry);
        paste_create_embedded(*object, body, options);
    }
    for (ParserEntry* entry : contexts) {
        if (entry->get_value_count() < 2 || !entry->is_value_group(1) || !entry->is_value_string(0)) continue;
        ParserGroup* body = entry->get_group(1);
        const CoreString* copy_from = string_of(*body, "copy_from");
        if (!copy_from) continue;
        if (OfContext* copied = context_exists(*copy_from)) {
            const OfContext* source = copied->get_source() ? copied->get_source() : copied;
            if (&destination == copied || &destination == source || destination.is_child_of(*source, false)) {
                CORE_LOG_ERROR("A context can't be pasted inside itself.\n");
                continue;
            }
        }
        OfContext* context = destination.add_context(entry->get_string(0), nullptr);
        if (!context) continue;
        mark_pending(*context);
        options.m_pasted_contexts.set(*copy_from, context);
        options.m_pasted_context_sources.set(context, *copy_from);
        entries.add(entry);
        CoreVector<ParserEntry*> content;
        paste_create_pendings(content, *context, body, options);
    }
}

void OfObjectFactory::paste_create_embedded(OfObject& object, ParserGroup* group, OfSerialOptions& options)
{
    ParserEntry* holder = group ? group->get_entry("embedded_objects") : nullptr;
    if (!holder || holder->get_value_count() < 1 || !holder->is_value_group(0)) return;
    ParserGroup* children = holder->get_group(0);
    for (unsigned int i = 0; i < children->get_entry_count(); ++i) {
        ParserEntry* entry = children->get_entry(i);
        if (entry->get_value_count() < 1 || !entry->is_value_group(0)) continue;
        ParserGroup* body = entry->get_group(0);
        const CoreString* name = string_of(*body, "name");
        const CoreString* copy_from = string_of(*body, "copy_from");
        // The writer always gives both; without them nothing could find the copy.
        if (!name || !copy_from || !get_classes().exists(entry->get_name())) continue;
        OfObject* embedded = object.add_embedded_object(*name, entry->get_name(), nullptr, 0);
        if (!embedded) continue;
        mark_pending(*embedded);
        options.m_pasted_objects.set(*copy_from, embedded);
        options.m_pasted_object_sources.set(embedded, *copy_from);
        paste_create_embedded(*embedded, body, options);
    }
}
