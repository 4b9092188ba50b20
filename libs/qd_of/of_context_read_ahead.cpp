// Reading the objects of a context, and each pass over them after the read,
// walks for every object chains of records that the pass before left cold:
// the serial record, the object, its attribute list, the attribute records,
// their runtime and change records; the object's serial entry, its group,
// the group's entry list, the entries. Met one after another, each is a
// miss; asked for a step ahead per object, they are at hand in its turn.

#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/private/of_attr_storage.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {

// Every line of a record: pool slots are not line-aligned.
template <typename T>
void ask(const T* item)
{
    const char* bytes = reinterpret_cast<const char*>(item);
    for (unsigned int offset = 0; offset < sizeof(T); offset += 64) __builtin_prefetch(bytes + offset, 1);
    __builtin_prefetch(bytes + sizeof(T) - 1, 1);
}

const ParserGroup* group_of(const ParserEntry* entry)
{
    if (!entry || entry->get_value_count() < 1 || !entry->is_value_group(0)) return nullptr;
    return const_cast<ParserEntry*>(entry)->get_group(0);
}

} // namespace

void OfContext::read_ahead(const CoreVector<OfContextEngine::ObjectSerial*>& loaded, const unsigned int& at,
                           const bool& going_down)
{
    const unsigned int count = loaded.get_count();
    const auto ahead = [&](const unsigned int& steps) -> const OfContextEngine::ObjectSerial* {
        if (going_down) return at >= steps ? loaded[at - steps] : nullptr;
        return at + steps < count ? loaded[at + steps] : nullptr;
    };
    // Each step asks for what the step before brought in, one object later.
    if (const OfContextEngine::ObjectSerial* record = ahead(1)) {
        for (const OfAttr* attr : record->object->m_attributes)
            if (const OfAttrRuntime* runtime = attr->m_runtime; runtime && !runtime->events.is_empty()) {
                const OfAttrEvent* events = runtime->events.get_data();
                __builtin_prefetch(events, 1);
                __builtin_prefetch(events + runtime->events.get_count(), 1);
            }
    }
    if (const OfContextEngine::ObjectSerial* record = ahead(2)) {
        for (const OfAttr* attr : record->object->m_attributes)
            if (attr->m_runtime) ask(attr->m_runtime);
        if (const ParserGroup* group = group_of(record->entry))
            for (unsigned int k = 0, n = group->get_entry_count(); k < n; ++k) __builtin_prefetch(group->get_entry(k));
    }
    if (const OfContextEngine::ObjectSerial* record = ahead(3)) {
        for (const OfAttr* attr : record->object->m_attributes) ask(attr);
        // The group's list read where the read left it: asking for all its
        // entries as one vector would copy a read's list to the heap.
        if (const ParserGroup* group = group_of(record->entry))
            for (unsigned int k = 0, n = group->get_entry_count(); k < n; k += 8) __builtin_prefetch(group->get_entry(k));
    }
    if (const OfContextEngine::ObjectSerial* record = ahead(4)) {
        __builtin_prefetch(record->object->m_attributes.get_data());
        if (const ParserGroup* group = group_of(record->entry)) __builtin_prefetch(group);
    }
    if (const OfContextEngine::ObjectSerial* record = ahead(5)) {
        __builtin_prefetch(&record->object->m_attributes);
        __builtin_prefetch(record->entry);
    }
    if (const OfContextEngine::ObjectSerial* record = ahead(6)) __builtin_prefetch(record);
}
