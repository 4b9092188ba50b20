// The copy buffer: the chosen items written as serial text in the copy mode,
// objects first, then contexts, then the resources the objects use.
#include <memory>

#include "qd_base/core_log.h"
#include "qd_of/of_class.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_serial_options.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {

// The most basic class that still declares the attribute.
CoreString declaring_class(const OfAttr& attr)
{
    // The walk starts at the class of the object that holds the attribute and climbs while the
    // next base still has it. If C derives from B and B from A, and only B and C have the
    // attribute, it moves from C to B and stops there, since A lacks it.
    const OfClass* cls = &attr.get_parent_object()->get_class();
    while (cls->get_base_class() && cls->get_base_class()->attribute_exists(attr.get_name())) cls = cls->get_base_class();
    return cls->get_name();
}

} // namespace

// Checks every path before writing, so a false return leaves the text untouched. An item that may
// not be copied is skipped with a warning, while a refused context ends the whole copy.
bool OfObjectFactory::get_copy_buffer(CoreString& text, const CoreBasicArray<CoreString>& paths,
                                      OfSerialOptions* options, const bool& with_resources)
{
    CoreVector<OfItem*> kept;
    CoreString warnings;
    for (const CoreString& path : paths) {
        OfItem* item = get_item(path);
        if (!item) continue;
        if (!item->get_can_copy()) {
            warnings += "item '";
            warnings += item->get_name();
            warnings += "' copy is not allowed.\n";
            continue;
        }
        const OfContext* context = item->to_context();
        if (context && !may_copy_context(*context)) {
            // Nothing is written, and the warnings go with the copy.
            log_refused_copy(*context);
            return false;
        }
        kept.add(item);
    }
    if (!warnings.is_empty()) CORE_LOG_WARNING(warnings);
    if (kept.is_empty()) return false;
    CoreVector<OfContext*> contexts;
    CoreVector<OfObject*> objects;
    // Without this, an object chosen together with its context would be written twice.
    filter_items(kept, contexts, objects);
    // Holds the default options until the function returns, as the raw pointer below refers to
    // them.
    std::unique_ptr<OfSerialOptions> own;
    if (!options) {
        own = std::make_unique<OfSerialOptions>(get_application(), OfSerialOptions::MODE_COPY);
        options = own.get();
    }
    CoreVector<ParserEntry*> entries;
    get_copy_entries(entries, contexts, objects, *options, with_resources);
    // The entries belong to this function once gathered, so each is deleted after its text is
    // appended.
    for (ParserEntry* entry : entries) {
        entry->get_text(text, true, 1);
        text += "\n";
        delete entry;
    }
    return true;
}

// The caller must delete the entries handed back.
void OfObjectFactory::get_copy_entries(CoreVector<ParserEntry*>& entries, const CoreBasicArray<OfContext*>& contexts,
                                       const CoreBasicArray<OfObject*>& objects, OfSerialOptions& options,
                                       const bool& with_resources)
{
    // Drops the pointers without deleting them, so the vector must not come in owning entries.
    entries.remove_all();
    // The extra place is for the resources entry.
    entries.reserve(contexts.get_count() + objects.get_count() + 1);
    for (OfObject* object : objects) {
        // An override is replaced by its source; one without a source is written as it stands.
        const OfObject* written = object->is_override() && object->get_source() ? object->get_source() : object;
        ParserEntry* entry = written->serialize(options);
        if (!entry) continue;
        if (const OfAttr* attr = written->get_parent_attribute()) {
            if (entry->get_value_count() > 0 && entry->is_value_group(0)) {
                ParserGroup* metadata = entry->get_group(0)->add_group("__clipboard_metadata");
                metadata->add_entry("class_filter")->add_string(declaring_class(*attr));
                metadata->add_entry("attr_name")->add_string(attr->get_name());
            }
        }
        entries.add(entry);
    }
    for (OfContext* context : contexts)
        if (ParserEntry* entry = context->serialize(options, nullptr)) entries.add(entry);
    // Must follow both loops, because the options gather the resources while the items are
    // serialized.
    if (with_resources)
        if (ParserEntry* holder = make_resources_entry(options)) entries.add(holder);
}
