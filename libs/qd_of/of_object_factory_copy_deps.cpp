// The copy buffer with external dependencies: the chosen items, then every
// item outside the selection that they depend on, gathered under one context
// "ext_deps" inside the chain of contexts that leads to each; optionally with
// every path re-rooted so that the text stands as a project of its own.
#include <memory>
#include <vector>

#include "qd_base/core_log.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_overrides.h"
#include "qd_of/of_serial_options.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {

// Writes copy text in two parts: the chosen items first, then one "ext_deps" block with what they
// need from outside. The main method collects the copied contexts and objects, widens the
// dependency set through object_dependencies_with_exclusion, drops what an owner already carries,
// and hangs the rest on a tree of DepsNode that write_node prints. One OfSerialOptions goes
// through all the get_copy_buffer calls, so its path substitutions have to be set before any text
// is written, and its resources are turned into an entry last.
const char* const s_ext_deps = "ext_deps";

// The front of a path taken off, when it is there.
CoreString without_prefix(const CoreString& path, const CoreString& prefix)
{
    // With the prefix "job/", "job/a/x" gives "a/x", while "other/x" comes back whole. Callers
    // pass the prefix with its closing slash, so "job2/x" is not cut by mistake.
    return path.begins_with(prefix) ? path.sub_string(prefix.get_length()) : path;
}

// A dependency of the copy, in the context that holds it.
const OfContext* holder_of(const OfItem& item)
{
    if (const OfObject* object = item.to_object()) return object->find_context();
    return &item.get_context();
}

// One context of the tree of external dependencies.
struct DepsNode {
    const OfContext* context = nullptr;
    // Plain pointers: the nodes belong to the storage vector of the caller, which has to outlive
    // the writing.
    CoreVector<DepsNode*> children;
    // One finished copy text per item held directly by this context, still without the indentation
    // of the tree.
    CoreVector<CoreString> texts;
};

void write_node(CoreString& text, const DepsNode& node, const bool& root, const CoreString& indent,
                const bool& as_project)
{
    const CoreString inner = indent + "    ";
    text += indent;
    text += "Context \"";
    text += root ? CoreString(s_ext_deps) : node.context->get_name();
    text += "\" {\n";
    if (!as_project) {
        text += inner;
        text += "copy_from \"";
        if (root) {
            text += s_ext_deps;
        } else {
            // The path is written without its first component: "job/a/b" becomes "a/b". A name
            // with no slash is written whole.
            const CoreString& full = node.context->get_full_name();
            const unsigned int slash = full.find('/');
            text += slash == CoreBasicString::npos ? full : full.sub_string(slash + 1);
        }
        text += "\"\n";
    }
    // Nested contexts come first, one indentation step deeper, and the items of this context
    // follow them.
    for (const DepsNode* child : node.children) write_node(text, *child, false, inner, as_project);
    for (const CoreString& copy : node.texts) {
        CoreString body = copy;
        // The text is cut at its last newline before it is indented, so that the replacement below
        // does not leave a line of bare spaces at the end: "x {\n}\n" becomes "x {\n}", and then
        // each remaining line break is followed by the inner indentation.
        const unsigned int last = body.rev_find('\n');
        if (last != CoreBasicString::npos) body = body.sub_string(0, last);
        body.replace("\n", CoreString("\n") + inner, true);
        text += inner;
        text += body;
        text += "\n";
    }
    text += indent;
    text += "}\n";
}

} // namespace

bool OfObjectFactory::may_copy_context(const OfContext& context)
{
    // Three cases allow the copy without a search: no override engine, a top-level reference, or
    // an engine that has no overrides yet. Past them, one overridden object inside the context is
    // enough to refuse it.
    if (!context.get_engine().is_override_engine()) return true;
    const auto* engine = static_cast<const OfOverridesContextEngine*>(&context.get_engine());
    if (engine->is_top_level_reference()) return true;
    OfOverrides* overrides = engine->get_overrides();
    if (!overrides) return true;
    CoreVector<OfObject*> overridden;
    overrides->get_overriden_objects(overridden, CoreString::get_null_string(), 1);
    CoreSet<OfContext*> self;
    self.add(const_cast<OfContext*>(&context));
    for (const OfObject* object : overridden)
        if (object && object->is_child_of(self)) return false;
    return true;
}

void OfObjectFactory::log_refused_copy(const OfContext& context)
{
    CORE_LOG_ERROR("Copying the remote reference " << context.get_name() << " with overrides is not possible\n");
}

// The caller owns the entry. Null stands for an empty table, and then no resource block is
// written.
ParserEntry* OfObjectFactory::make_resources_entry(const OfSerialOptions& options)
{
    if (options.m_resources.is_empty()) return nullptr;
    ParserEntry* holder = new ParserEntry("#resources", ParserEntry::TYPE_KEYWORD, 0, 0);
    ParserGroup* group = holder->add_group(nullptr);
    // Copies: the table's entries stay with whoever filled it.
    for (auto it = options.m_resources.begin(); it != options.m_resources.end(); ++it)
        group->add_entry(*new ParserEntry(*it.get_value()));
    return holder;
}

// The visited set is taken by value, so marks made deeper down are gone on return. The
// dependencies set is shared by reference, and it is what stops a second walk when two branches
// meet at the same object.
void OfObjectFactory::object_dependencies_with_exclusion(OfObject* object, CoreSet<OfContext*> contexts,
                                                         CoreSet<OfObject*> visited, CoreSet<OfItem*>& dependencies)
{
    if (!object) return;
    auto consider = [&](OfObject* dependency) {
        if (!dependency || dependency->is_child_of(contexts) || visited.contains(dependency) || dependency->is_static())
            return;
        visited.add(dependency);
        // Already gathered along another path: what it depends on is in the set already,
        // and walking it again would grow with every shared reference.
        if (!dependencies.add(dependency)) return;
        object_dependencies_with_exclusion(dependency, contexts, visited, dependencies);
    };
    // An instance needs its source to be read back, so the source passes through the same filter
    // as a referenced object.
    if (object->is_instance()) consider(object->get_source());
    CoreSet<OfObject*> referenced;
    object->compute_referenced_objects(referenced, true);
    for (OfObject* dependency : referenced) consider(dependency);
    // Embedded objects are walked but not added themselves: they travel with their owner, yet what
    // they refer to may lie outside the copy.
    for (OfObject* embedded : object->get_embedded_objects())
        object_dependencies_with_exclusion(embedded, contexts, visited, dependencies);
}

// A refused context makes this return false before any text is written. Otherwise the result is
// that of writing the chosen items. The options are changed on the way: the copy source in the
// single context case, and the path substitutions for a project.
bool OfObjectFactory::get_copy_buffer_with_external_dependencies(CoreString& text,
                                                                  const CoreBasicArray<CoreString>& paths,
                                                                  OfSerialOptions& options, const bool& as_project)
{
    // 1. The items, and the contexts the paths name.
    CoreVector<OfItem*> items;
    CoreSet<OfContext*> named;
    OfContext* copy_source = nullptr;
    // A project made from one context takes the members of that context instead of the context
    // itself, so that they can stand directly under the new root. For an instance the members are
    // read from its source.
    OfContext* single = as_project && paths.get_count() == 1 ? context_exists(paths[0]) : nullptr;
    if (single) {
        copy_source = single->get_source() ? single->get_source() : single;
        options.m_copy_source = copy_source;
        copy_source->get_items(items, OfItem::enabled_flags_mask);
        named.add(single);
    } else {
        for (const CoreString& path : paths) {
            OfItem* item = get_item(path);
            // A path that names nothing is passed over, and the copy goes on with the others.
            if (!item) continue;
            items.add(item);
            if (OfContext* context = item->to_context()) named.add(context);
        }
    }

    // 2. What is copied, and what the copied contexts depend on.
    CoreSet<OfContext*> copied_contexts;
    CoreSet<OfObject*> copied_objects;
    CoreSet<OfItem*> dependencies;
    for (OfItem* item : items) {
        if (OfObject* object = item->to_object()) {
            copied_objects.add(object);
            continue;
        }
        OfContext* context = item->to_context();
        if (!context) continue;
        if (!as_project && !may_copy_context(*context)) {
            log_refused_copy(*context);
            return false;
        }
        // From here on the source stands in for the instance, and its objects count as copied. The
        // source itself becomes a dependency unless it lies below one of the named contexts, where
        // it is part of the copy anyway.
        if (context->is_instance() && context->get_source()) {
            context = context->get_source();
            bool inside = false;
            for (const OfContext* ancestor = context->get_parent(); ancestor && !inside; ancestor = ancestor->get_parent())
                inside = named.contains(const_cast<OfContext*>(ancestor));
            if (!inside) dependencies.add(context);
        }
        copied_contexts.add(context);
        context->get_external_dependencies(dependencies, dependencies);
        CoreArray<OfObject*> objects;
        context->get_all_objects(objects, CoreBitFieldHelper(0, 0, 0, 3), false);
        for (OfObject* object : objects) copied_objects.add(object);
    }

    // 3. What the copied objects depend on outside the copy.
    for (unsigned int i = 0; i < copied_objects.get_count(); ++i) {
        OfObject* object = copied_objects[i];
        // The walk cannot add a copied object, because copied_objects is its starting visited set.
        // This removal deals with those that get_external_dependencies put in.
        dependencies.remove(object);
        object_dependencies_with_exclusion(object, copied_contexts, copied_objects, dependencies);
    }

    // 4. An object embedded in another dependency, or in a copied object, comes with it.
    CoreVector<OfItem*> kept;
    for (OfItem* item : dependencies) {
        const OfObject* object = item->to_object();
        bool carried = false;
        // The whole chain of owners is climbed, since the dependency may be embedded several
        // levels deep. A context has no chain to climb here and is kept.
        for (OfObject* parent = object ? object->get_parent() : nullptr; parent && !carried; parent = parent->get_parent())
            carried = dependencies.contains(parent) || copied_objects.contains(parent);
        if (!carried) kept.add(item);
    }

    // 5. Paths re-rooted so that the copy stands as a project.
    if (as_project) {
        // With a root named "job" and the single context "job/a", the object "job/a/x" is mapped
        // to "job/x", and the outside object "job/b/y" to "job/ext_deps/b/y".
        const CoreString root = get_root().get_name() + "/";
        const CoreString source_prefix = copy_source ? copy_source->get_full_name() + "/" : root;
        // A lambda has no name to call itself by, so it receives itself as the first argument. The
        // written return type is needed for that recursive call to compile.
        auto map_tree = [&](auto& self, const OfObject& object, const CoreString& prefix, const CoreString& to) -> void {
            options.m_path_substitutions.set(object.get_full_name(), to + without_prefix(object.get_full_name(), prefix));
            for (const OfObject* embedded : object.get_embedded_objects()) self(self, *embedded, prefix, to);
        };
        for (const OfObject* object : copied_objects) map_tree(map_tree, *object, source_prefix, root);
        const CoreString ext_root = root + s_ext_deps + "/";
        for (const OfItem* item : kept) {
            if (const OfObject* object = item->to_object()) map_tree(map_tree, *object, root, ext_root);
            else options.m_path_substitutions.set(item->get_full_name(), ext_root + without_prefix(item->get_full_name(), root));
        }
    }

    // 6. The items' own text.
    CoreVector<CoreString> names;
    for (const OfItem* item : items) names.add(item->get_full_name());
    const bool result = get_copy_buffer(text, names, &options, false);

    // 7. The dependencies, each in the chain of contexts that leads to it.
    if (!kept.is_empty()) {
        // Each node has its own allocation, so its address holds while the vector grows. The table
        // and the children lists rely on that.
        std::vector<std::unique_ptr<DepsNode>> storage;
        CoreHashTable<const OfContext*, DepsNode*> nodes;
        storage.push_back(std::make_unique<DepsNode>());
        storage.back()->context = &get_root();
        nodes.set(&get_root(), storage.back().get());
        for (const OfItem* item : kept) {
            const OfContext* own = holder_of(*item);
            DepsNode* pending = nullptr;
            // The climb goes from the holder towards the root, making nodes as needed. A first
            // item in "job/a/b" makes b, then a with b below it, and joins a to the root node. A
            // later item in "job/a" finds a and just adds its text.
            for (const OfContext* context = own; context; context = context->get_parent()) {
                DepsNode* const* found = nodes.find(context);
                DepsNode* node = found ? *found : nullptr;
                if (!node) {
                    storage.push_back(std::make_unique<DepsNode>());
                    node = storage.back().get();
                    node->context = context;
                    nodes.set(context, node);
                }
                if (context == own) {
                    CoreVector<CoreString> one;
                    one.add(item->get_full_name());
                    CoreString copy;
                    get_copy_buffer(copy, one, &options, false);
                    node->texts.add(copy);
                }
                if (pending) node->children.add(pending);
                // A node found in the table is already linked to its ancestors. Climbing further
                // would list it a second time under its parent.
                if (found) break;
                pending = node;
            }
        }
        write_node(text, *storage.front(), true, CoreString(), as_project);
    }

    // 8. The resources every object written uses.
    if (std::unique_ptr<ParserEntry> resources{make_resources_entry(options)}) resources->get_text(text, true, 1);
    return result;
}
