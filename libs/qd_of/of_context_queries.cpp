// Context look-ups, counts, listings and the paths seen from a context.
#include <string>
#include <utility>

#include "qd_base/core_log.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/private/of_context_lock.h"

namespace {
// Stands for "not found" in find_item_index, where 0 is a valid position.
const unsigned int s_no_index = 0xFFFFFFFFu;
} // namespace

// ---- Look-ups -------------------------------------------------------------------------------

OfContext* OfContext::context_exists(const CoreString& relative_path) const
{
    // One step is taken per part of the path. A name that is missing, or that belongs to an
    // object, ends the walk with null.
    const OfContext* context = this;
    bool moved = false;
    for (const CoreString& part : relative_path.split("/", false)) {
        OfItem* item = context->find_item(part);
        context = item ? item->to_context() : nullptr;
        if (!context) return nullptr;
        moved = true;
    }
    // A path that yields no part gives null and not this context, so an empty path cannot be used
    // to mean "here".
    return moved ? const_cast<OfContext*>(context) : nullptr;
}

// Resolves a path in three passes over the same characters: find the last piece, walk the contexts
// before it, then walk the dots inside it. For "a/b/o.x" that means contexts a and b, object o in
// b, and x among the objects embedded in o. It logs nothing when the path leads nowhere.
OfObject* OfContext::object_exists(const CoreString& path) const
{
    // A path containing ":/" is absolute and goes to the factory. All others are relative to this
    // context.
    if (path.find(":/") != CoreBasicString::npos) return get_factory().object_exists(path);
    // The path's pieces between '/' (empty ones skipped) name contexts, the
    // last one the object, and that one's pieces between '.' its embedded
    // objects. Walked in place with one name string: every reference a file
    // holds is looked up here.
    const char* data = path.get_data();
    const unsigned int length = path.get_length();
    // These end up as the bounds of the last piece that is not empty. In "a//b.c/" the pieces are
    // 0 to 1 and 3 to 6, so last_start is 3 and last_end is 6, and the trailing slash changes
    // nothing.
    unsigned int last_start = 0, last_end = 0;
    bool named = false;
    // The loop runs once more with start equal to length. That round reads no character, finds an
    // empty piece and steps past the end.
    for (unsigned int start = 0; start <= length;) {
        unsigned int end = start;
        while (end < length && data[end] != '/') ++end;
        if (end > start) {
            last_start = start;
            last_end = end;
            named = true;
        }
        start = end + 1;
    }
    if (!named) return nullptr;
    CoreString name;
    const OfContext* context = this;
    // Only pieces before last_start are contexts. With a single piece the loop does not run, and
    // the object is looked up in this context.
    for (unsigned int start = 0; start < last_start;) {
        unsigned int end = start;
        while (end < length && data[end] != '/') ++end;
        if (end > start) {
            name.set_data(data + start, static_cast<int>(end - start));
            OfItem* item = context->find_item(name);
            context = item ? item->to_context() : nullptr;
            if (!context) return nullptr;
        }
        start = end + 1;
    }
    OfObject* object = nullptr;
    bool first = true;
    // The dots are searched no further than last_end, so slashes after the last piece are not
    // taken into a name. A piece made of dots alone never sets the object, and the result is null.
    for (unsigned int start = last_start; start <= last_end;) {
        unsigned int end = start;
        while (end < last_end && data[end] != '.') ++end;
        if (end > start) {
            name.set_data(data + start, static_cast<int>(end - start));
            // The first name comes from the context's table. Later ones come from the object found
            // just before, which is not null here because a miss returns at once.
            if (first) {
                OfItem* item = context->find_item(name);
                object = item ? item->to_object() : nullptr;
                first = false;
            } else {
                OfObject* inner = nullptr;
                // Embedded objects are compared one by one without stopping at a match, so among
                // equal names the last one counts.
                for (OfObject* embedded : object->m_embedded_objects)
                    if (embedded->get_name() == name) inner = embedded;
                object = inner;
            }
            if (!object) return nullptr;
        }
        start = end + 1;
    }
    return object;
}

OfItem* OfContext::item_exists(const CoreString& path) const
{
    // Contexts are tried first, so a path that fits both a context and an object gives the
    // context.
    if (OfContext* context = context_exists(path)) return context;
    return object_exists(path);
}

OfContext* OfContext::get_context(const CoreString& path) const
{
    // The get_ forms add only a warning to the matching _exists forms. Where a missing item is
    // normal, the _exists form keeps the log quiet.
    OfContext* context = context_exists(path);
    if (!context) CORE_LOG_WARNING("OfContext.get_context: Context '" << path << "' not found.\n");
    return context;
}

OfObject* OfContext::get_object(const CoreString& path) const
{
    OfObject* object = object_exists(path);
    if (!object)
        CORE_LOG_WARNING("OfContext.get_object: In context '" << get_full_name() << "', object '" << path
                                                              << "' not found.\n");
    return object;
}

OfItem* OfContext::get_item(const CoreString& path) const
{
    OfItem* item = item_exists(path);
    if (!item)
        CORE_LOG_WARNING("OfContext.get_item: In context '" << get_full_name() << "', item '" << path
                                                            << "' not found.\n");
    return item;
}

// ---- Indexed access ----------------------------------------------------------------------------

OfItem* OfContext::get_item(const unsigned int& index) const
{
    // An index counts the occupied slots in display order, not the slot numbers. With the order 4,
    // 1, 7 and slot 1 empty, index 1 gives the item in slot 7. The lock ends with the inner block,
    // before the warning asks for the full name.
    const OfContext& table = source();
    {
        OfContextScopedLock lock(*table.m_lock);
        unsigned int position = 0;
        for (uint32_t slot : table.m_order)
            if (OfItem* item = table.m_items[slot].get())
                if (position++ == index) return item;
    }
    CORE_LOG_WARNING("OfContext.get_item: In context '" << get_full_name() << "', item index '" << index
                                                        << "' is not valid.\n");
    return nullptr;
}

OfContext* OfContext::get_context(const unsigned int& index, const CoreBitFieldHelper& filter) const
{
    const OfContext& table = source();
    OfContextScopedLock lock(*table.m_lock);
    unsigned int position = 0;
    for (uint32_t slot : table.m_order) {
        OfContext* context = table.m_items[slot].context.get();
        // The position is raised last in the condition, so only contexts that pass the filter are
        // counted. The same index can therefore mean another context under another filter.
        if (context && filter.passes(context->get_flags()) && position++ == index) return context;
    }
    return nullptr;
}

unsigned int OfContext::find_item_index(const OfItem& item) const
{
    const OfContext& table = source();
    OfContextScopedLock lock(*table.m_lock);
    // The look-up goes by name, not by address: an item from elsewhere that shares a name with one
    // in this table gets that one's position.
    const uint32_t* wanted = table.m_item_index.find(item.get_name());
    if (!wanted) return s_no_index;
    unsigned int position = 0;
    for (uint32_t slot : table.m_order) {
        // Empty slots are not counted, so the result can be handed back to get_item as long as the
        // table has not changed in between.
        if (slot == *wanted) return position;
        if (table.m_items[slot].get()) ++position;
    }
    return s_no_index;
}

// ---- Counts ------------------------------------------------------------------------------------

unsigned int OfContext::get_object_count(const CoreBitFieldHelper& filter) const
{
    const OfContext& table = source();
    OfContextScopedLock lock(*table.m_lock);
    // A filter that tests nothing is answered from the running total, without touching a single
    // object.
    if (filter.is_disabled()) return table.m_object_count;
    unsigned int count = 0;
    // The slots are read in storage order, since a count does not depend on the display order.
    for (const Item& item : table.m_items)
        if (item.object && filter.passes(item.object->get_flags())) ++count;
    return count;
}

unsigned int OfContext::get_context_count(const CoreBitFieldHelper& filter) const
{
    const OfContext& table = source();
    OfContextScopedLock lock(*table.m_lock);
    if (filter.is_disabled()) return table.m_context_count;
    unsigned int count = 0;
    for (const Item& item : table.m_items)
        if (item.context && filter.passes(item.context->get_flags())) ++count;
    return count;
}

unsigned int OfContext::get_all_objects_count(const CoreBitFieldHelper& filter) const
{
    const OfContext& table = source();
    OfContextScopedLock lock(*table.m_lock);
    unsigned int count = 0;
    // A filter that tests nothing counts the objects without reading each.
    const bool every = filter.is_disabled();
    for (const Item& item : table.m_items) {
        if (item.object && (every || filter.passes(item.object->get_flags()))) ++count;
        // A context that fails the filter takes its whole subtree out of the count. Instances are
        // not entered either, so objects they merely share are not counted again. The lock stays
        // held while the nested contexts take theirs.
        if (item.context && !item.context->is_instance() && filter.passes(item.context->get_flags()))
            count += item.context->get_all_objects_count(filter);
    }
    return count;
}

// Gathers this context and all it leads to, following instances to their sources. It is the common
// base of resolve_all_contexts, get_all_contexts_count and get_all_objects.
void OfContext::walk_contexts(CoreSet<OfContext*>& out, const CoreBitFieldHelper& filter) const
{
    // The flags tested are those of the context as it was met. For an instance these are its own,
    // not its source's.
    if (!filter.passes(get_flags())) return;
    const OfContext& table = source();
    // The source is stored, so two instances of one context make a single entry. A context already
    // in the set is not entered again, which also ends the walk when instances lead back to where
    // it began.
    if (!out.add(const_cast<OfContext*>(&table))) return;
    OfContextScopedLock lock(*table.m_lock);
    for (uint32_t slot : table.m_order)
        if (const OfContext* context = table.m_items[slot].context.get()) context->walk_contexts(out, filter);
}

unsigned int OfContext::get_all_contexts_count(const CoreBitFieldHelper& filter) const
{
    CoreSet<OfContext*> contexts;
    walk_contexts(contexts, filter);
    // The starting context counts too if it passes the filter. With two sub-contexts that are
    // instances of the same outside context with no children, the result is 2.
    return contexts.get_count();
}

// ---- Lists -------------------------------------------------------------------------------------

void OfContext::get_items(CoreVector<OfItem*>& out, const CoreBitFieldHelper& filter) const
{
    const OfContext& table = source();
    OfContextScopedLock lock(*table.m_lock);
    // The list is replaced here, unlike in get_all_items, which appends.
    out.remove_all();
    for (uint32_t slot : table.m_order) {
        const Item& item = table.m_items[slot];
        if (item.object && filter.passes(item.object->get_flags())) out.add(item.object.get());
        // A context must also have a source that reports the copy capability. get_contexts makes
        // no such test, so the two can list different contexts.
        if (item.context && filter.passes(item.context->get_flags()) && item.context->source().is_cap_copy())
            out.add(item.context.get());
    }
}

void OfContext::get_objects(CoreArray<OfObject*>& out, const CoreBitFieldHelper& filter) const
{
    get_objects(CoreString(), out, filter);
}

void OfContext::get_objects(const CoreString& class_name, CoreArray<OfObject*>& out, const CoreBitFieldHelper& filter) const
{
    const OfContext& table = source();
    OfContextScopedLock lock(*table.m_lock);
    CoreVector<OfObject*> found;
    // The order list is an upper bound for the result, so adding does not have to grow the list.
    found.reserve(static_cast<unsigned int>(table.m_order.size()));
    const size_t count = table.m_order.size();
    for (size_t k = 0; k < count; ++k) {
        // The objects lie apart in memory: each is asked for ahead of its flags.
        constexpr size_t ahead = 8;
        // Reading the pointer out of the slot does not touch the object, so the request costs
        // little. The bound keeps k + 8 inside the order list: with 10 slots only k of 0 and 1 ask
        // ahead.
        if (k + ahead < count)
            if (const OfObject* next = table.m_items[table.m_order[k + ahead]].object.get()) __builtin_prefetch(next);
        const OfObject* object = table.m_items[table.m_order[k]].object.get();
        if (!object || !filter.passes(object->get_flags())) continue;
        // The class test comes after the flags and is left out for an empty class name, which is
        // how the shorter overload lists every class.
        if (!class_name.is_empty() && !object->is_kindof(class_name)) continue;
        found.add(const_cast<OfObject*>(object));
    }
    // The caller's array is replaced as a whole at the end and holds no half-built list on the
    // way.
    out = std::move(found);
}

void OfContext::get_contexts(CoreArray<OfContext*>& out, const CoreBitFieldHelper& filter) const
{
    const OfContext& table = source();
    OfContextScopedLock lock(*table.m_lock);
    CoreVector<OfContext*> found;
    for (uint32_t slot : table.m_order) {
        OfContext* context = table.m_items[slot].context.get();
        if (context && filter.passes(context->get_flags())) found.add(context);
    }
    out = found;
}

void OfContext::resolve_all_contexts(CoreSet<OfContext*>& out, const CoreBitFieldHelper& filter) const
{
    // The set is not cleared. A context it already holds is taken as visited, and its subtree is
    // not walked again.
    walk_contexts(out, filter);
}

void OfContext::get_all_items(CoreVector<OfItem*>& out, const CoreBitFieldHelper& filter) const
{
    const OfContext& table = source();
    OfContextScopedLock lock(*table.m_lock);
    // Adds to the list without clearing it, which the recursion relies on: each nested call
    // appends behind its parent's entry.
    for (uint32_t slot : table.m_order) {
        const Item& item = table.m_items[slot];
        if (item.object && filter.passes(item.object->get_flags())) out.add(item.object.get());
        if (!item.context || !filter.passes(item.context->get_flags())) continue;
        out.add(item.context.get());
        // An instance is listed itself, but its content is left to its source.
        if (!item.context->is_instance()) item.context->get_all_items(out, filter);
    }
}

void OfContext::get_all_objects(CoreArray<OfObject*>& out, const CoreBitFieldHelper& filter, const bool& embedded) const
{
    get_all_objects(CoreString(), out, filter, embedded);
}

void OfContext::get_all_objects(const CoreString& class_name, CoreArray<OfObject*>& out,
                                const CoreBitFieldHelper& filter, const bool& embedded) const
{
    // The contexts are gathered before any object is read, so the locks of the walk are released
    // again and each context is then locked on its own.
    CoreSet<OfContext*> contexts;
    walk_contexts(contexts, filter);
    CoreSet<OfObject*> objects;
    const auto wanted = [&](const OfObject& object) {
        return filter.passes(object.get_flags()) && (class_name.is_empty() || object.is_kindof(class_name));
    };
    for (OfContext* context : contexts) {
        OfContextScopedLock lock(*context->m_lock);
        // The set holds sources only, so their own tables can be read directly, without going
        // through source() again.
        for (uint32_t slot : context->m_order) {
            OfObject* object = context->m_items[slot].object.get();
            if (!object) continue;
            if (wanted(*object)) objects.add(object);
            if (embedded && !class_name.is_empty())
                for (OfObject* inner : object->m_embedded_objects)
                    if (wanted(*inner)) objects.add(inner);
        }
    }
    out = objects.get_items();
}

// ---- Paths ---------------------------------------------------------------------------------------

bool OfContext::is_path_under(const CoreString& path, const CoreString& prefix)
{
    // Matches whole path pieces, not mere characters. With the prefix "p/a", both "p/a" and
    // "p/a/b" are under it, while "p/ab" is not because its next character is "b". An empty prefix
    // contains nothing.
    if (prefix.is_empty() || !path.begins_with(prefix)) return false;
    if (path.get_length() == prefix.get_length() || prefix.ends_with("/")) return true;
    const char next = path.get_data()[prefix.get_length()];
    return next == '/';
}

CoreString OfContext::get_context_path(const OfContext& context) const
{
    const CoreString& full_name = context.get_full_name();
    // The path is given relative to the parent of this context. Without a parent there is nothing
    // to cut off.
    if (!m_parent) return full_name;
    const CoreString prefix = m_parent->get_full_name() + "/";
    // For a context "p/a/b", the context "p/a/c/d" becomes "c/d". One outside "p/a/" keeps its
    // full name, so the result can be either relative or absolute.
    if (full_name.get_length() > prefix.get_length() && is_path_under(full_name, prefix))
        return full_name.sub_string(prefix.get_length());
    return full_name;
}

CoreString OfContext::get_object_path(const OfObject& object) const
{
    // Embedded objects hang below another object, so the climb goes to the outermost one, whose
    // context gives the folder.
    const OfObject* top = &object;
    while (top->m_parent) top = top->m_parent;
    const OfContext* holder = top->get_context();
    if (!holder) return object.get_full_name();
    const CoreString prefix = get_full_name() + "/";
    // Both sides get a trailing slash, so an object lying directly in this context matches as
    // well. Seen from "p/a", an object o in "p/a/c" gives "c/o", and one in "p/a" gives just "o".
    const CoreString folder = holder->get_full_name() + "/";
    if (is_path_under(folder, prefix))
        return folder.sub_string(prefix.get_length()) + object.get_contextual_name();
    return object.get_full_name();
}

CoreString OfContext::get_item_path(const OfItem& item) const
{
    if (const OfObject* object = item.to_object()) return get_object_path(*object);
    if (const OfContext* context = item.to_context()) return get_context_path(*context);
    CORE_LOG_WARNING("OfContext.get_item_path: Unsupported item '" << item.get_full_name() << "\n");
    return CoreString();
}

CoreString OfContext::get_attribute_path(const OfAttr& attr) const
{
    const OfObject* object = attr.get_parent_object();
    // An attribute without a parent object has no path to put in front of its name.
    if (!object) return attr.get_name();
    return get_object_path(*object) + "." + attr.get_name();
}

CoreString OfContext::get_object_name(const CoreString& path)
{
    CoreVector<CoreString> parts = path.split("/", true);
    return parts.is_empty() ? path : parts.get_last();
}

// ---- Attributes by path ----------------------------------------------------------------------------

namespace {
// The look-up of every form; only the private one tells why it failed.
OfAttr* find_attribute_in(const OfContext& context, const CoreString& path, unsigned int& index, bool& indexed,
                          const bool& tell)
{
    CoreVector<CoreString> parts = path.split(".", false);
    OfItem* item = nullptr;
    // A path with a leading dot and one name, such as ".size", means an attribute of the context
    // itself.
    if (parts.get_count() == 1 && path.begins_with(".")) {
        item = const_cast<OfContext*>(&context);
    } else if (parts.get_count() < 2) {
        if (tell) CORE_LOG_WARNING("Failed to split the attribute path: '" << path << "'.\n");
        return nullptr;
    } else {
        // All but the last part name the item, and the dots between them are put back. In
        // "a/o.x.size[2]" the item path is "a/o.x" and the last part is "size[2]".
        CoreString item_path = parts[0];
        for (unsigned int i = 1; i + 1 < parts.get_count(); ++i) item_path += "." + parts[i];
        // As in item_exists, a context wins over an object of the same path.
        item = context.context_exists(item_path);
        if (!item) item = context.object_exists(item_path);
        if (!item) {
            if (tell) CORE_LOG_WARNING("Failed to retreive the item '" << item_path << "'.\n");
            return nullptr;
        }
    }
    // The last part: a name, optionally followed by a decimal index in brackets.
    CoreString name;
    bool has_index = false;
    unsigned int at = 0;
    bool bracketed = false;
    if (!OfContext::parse_attribute(parts.get_last(), name, at, has_index, bracketed)) {
        if (tell) CORE_LOG_WARNING("Failed to retrieve attribute name from path '" << path << "'.\n");
        return nullptr;
    }
    // Both are written before the attribute is looked up but after every early return, so a path
    // that fails earlier leaves them as the caller set them.
    index = at;
    indexed = bracketed;
    return item->attribute_exists(name);
}
} // namespace

OfAttr* OfContext::find_attribute(const CoreString& path) const
{
    unsigned int index = 0;
    bool indexed = false;
    return find_attribute_in(*this, path, index, indexed, false);
}

OfAttr* OfContext::find_attribute(const CoreString& path, unsigned int& index) const
{
    bool indexed = false;
    // Set here because the shared look-up writes the index only once the path has been resolved
    // and parsed.
    index = 0;
    return find_attribute_in(*this, path, index, indexed, false);
}

OfAttr* OfContext::find_attribute(const CoreString& path, bool& indexed, unsigned int& index) const
{
    index = 0;
    indexed = false;
    return find_attribute_in(*this, path, index, indexed, false);
}

OfAttr* OfContext::find_attribute(const CoreString& path, unsigned int& index, bool& indexed) const
{
    index = 0;
    indexed = false;
    return find_attribute_in(*this, path, index, indexed, true);
}

// ---- Placeholders for other projects ------------------------------------------------------------------

OfObject* OfContext::get_external_object(const CoreString& path, const CoreString& class_name)
{
    OfContext& external = get_factory().get_external_root();
    const CoreString prefix = external.get_name() + "/";
    if (path.get_length() <= prefix.get_length() || !path.begins_with(prefix)) {
        CORE_LOG_WARNING("OfContext.get_external_object: The given object path '" << path
                                                                               << "' is not a valid external path.\n");
        return nullptr;
    }
    CoreVector<CoreString> parts = path.sub_string(prefix.get_length()).split("/", false);
    OfContext* context = &external;
    // Every part but the last is a context, made on the way if missing. The loop stops as soon as
    // one cannot be made, which leaves context null for the check below.
    for (unsigned int i = 0; context && i + 1 < parts.get_count(); ++i) {
        OfContext* next = context->context_exists(parts[i]);
        if (!next) {
            next = context->add_context(parts[i], nullptr);
            if (next) {
                // Only contexts made here get these flags and lose their capabilities. Ones that
                // already exist are used as they are.
                next->activate_flag(FLAG_EXTERNAL | FLAG_READ_ONLY | FLAG_STATIC);
                next->clear_caps();
            }
        }
        context = next;
    }
    if (!context || parts.is_empty()) {
        CORE_LOG_WARNING("OfContext.get_external_object: Failed to get external object '" << path << "'.\n");
        return nullptr;
    }
    OfItem* held = context->find_item(parts.get_last());
    OfObject* object = held ? held->to_object() : nullptr;
    if (!object) {
        // The class asked for by the first caller becomes the class of the placeholder. Later
        // callers are measured against it below.
        object = context->add_object(parts.get_last(), class_name, 0, 0);
        if (object) {
            object->activate_flag(FLAG_EXTERNAL | FLAG_READ_ONLY | FLAG_STATIC);
            object->clear_caps();
        }
        return object;
    }
    if (!object->is_kindof(class_name)) {
        // A request for a more derived class than the placeholder has is accepted, and the object
        // comes back with its broader class. Only classes that do not derive from one another in
        // either direction are refused, as is a class name the factory does not know.
        OfClass* wanted = get_factory().get_classes().get(class_name);
        if (!wanted || !wanted->is_kindof(object->get_class())) {
            CORE_LOG_WARNING("OfContext.get_external_object: The external object '"
                             << path << "' does already exist but with an incompatible class.\n");
            return nullptr;
        }
    }
    return object;
}
