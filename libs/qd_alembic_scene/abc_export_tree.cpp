// The export tree: one node per exported object under the node of its
// parent, missing ancestors added or left out by hierarchy mode, combiners
// and scatterers expanded into their content.

#include <unordered_map>
#include <vector>

#include "qd_alembic_scene/abc_export.h"
#include "qd_alembic_scene/abc_export_log.h"
#include "qd_base/core_log.h"
#include "qd_modules/module_scene_item.h"
#include "qd_modules/module_scene_object_tree.h"
#include "qd_of/of_app.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

using ExportNode = AbcSceneOutput::ExportNode;

// The two classes of one export, from the application's class factory; a
// class that is not loaded leaves its kind empty.
struct TreeClasses {
    // Both pointers also stay null when the options carry no application. The two tests below then
    // answer false for every object, so nothing is filtered out or expanded as that kind.
    OfClass* combiner = nullptr;
    OfClass* scatterer = nullptr;

    explicit TreeClasses(const AbcExportOptions& options)
    {
        if (!options.application) return;
        OfClassFactory& classes = options.application->get_factory().get_classes();
        combiner = classes.get("SceneObjectCombiner");
        scatterer = classes.get("SceneObjectScatterer");
    }
    bool is_combiner(const OfObject* object) const { return combiner && object && object->is_kindof(*combiner); }
    bool is_scatterer(const OfObject* object) const { return scatterer && object && object->is_kindof(*scatterer); }
};

// The parent holds the new node by raw pointer, and delete_tree frees it later. The unique_ptr
// lets go only after the add has succeeded, so a throwing add leaks nothing. The returned pointer
// is for further setup and does not pass ownership.
ExportNode* add_child(ExportNode& parent, OfObject* object, const int32_t& origin)
{
    std::unique_ptr<ExportNode> node = std::make_unique<ExportNode>();
    node->object = object;
    if (object) node->name = object->get_name();
    node->origin = origin;
    parent.children.add(node.get());
    return node.release();
}

OfObject* object_of(const ModuleObject* module) { return module ? module->get_object() : nullptr; }

// Works by mutual recursion: expand picks the kind, the two kind-specific methods add the
// children, and expand_unless_on_path leads back into expand for nested combiners and scatterers.
// The options and classes are held by reference and must outlive this object.
class Expansion {
public:
    Expansion(const AbcExportOptions& options, const TreeClasses& classes) : m_options(options), m_classes(classes) {}

    void expand(ExportNode& node)
    {
        if (!node.object) {
            // The root: its children in order (an index, for they may grow).
            for (unsigned int i = 0; i < node.children.get_count(); ++i) expand(*node.children[i]);
            return;
        }
        // The combiner test comes first, so an object matching both classes is expanded as a
        // combiner when combiners are exported.
        const bool combiner = m_options.export_combiners && m_classes.is_combiner(node.object);
        const bool scatterer = !combiner && m_options.export_scatterers && m_classes.is_scatterer(node.object);
        if (!combiner && !scatterer) return;
        // Set before the module is examined, so a node whose module is not a ModuleSceneObjectTree
        // is still marked as a transform, just without added content.
        node.export_as_xform = true;
        const auto* tree = dynamic_cast<const ModuleSceneObjectTree*>(node.object->get_module());
        if (!tree) return;
        m_path.push_back(node.object);
        if (combiner)
            expand_combiner(node, *tree);
        else
            expand_scatterer(node, *tree);
        // Must stay paired with the push above. An entry left behind would make a later, unrelated
        // use of the same object look like a loop.
        m_path.pop_back();
    }

private:
    void expand_combiner(ExportNode& node, const ModuleSceneObjectTree& tree)
    {
        const CoreVector<ModuleSceneObject*>& bases = tree.get_base_objects();
        for (unsigned int i = 0; i < bases.get_count(); ++i) {
            OfObject* base = object_of(bases[i]);
            if (!base) continue;
            // Combiners need no such test, because this method runs only when export_combiners is
            // on. In the same way expand_scatterer tests only for combiners.
            if (m_classes.is_scatterer(base) && !m_options.export_scatterers) continue;
            ExportNode* child = add_child(node, base, ExportNode::ORIGIN_COMBINER);
            if (m_classes.is_combiner(base) || m_classes.is_scatterer(base)) expand_unless_on_path(*child);
        }
    }

    void expand_scatterer(ExportNode& node, const ModuleSceneObjectTree& tree)
    {
        const CoreVector<ModuleSceneObject*>& bases = tree.get_base_objects();
        const CoreVector<unsigned int>& instances = tree.get_instances();
        // Each placed instance becomes two nodes: a transform without an object, and the base
        // object below it. With two bases A and B and instances {1, 0, 5}, instance 0 places B,
        // instance 1 places A, and the third is skipped because 5 is not below 2.
        for (unsigned int i = 0; i < instances.get_count(); ++i) {
            // An instance naming no base object places nothing.
            if (instances[i] >= bases.get_count()) continue;
            OfObject* base = object_of(bases[instances[i]]);
            if (!base) continue;
            const bool base_combiner = m_classes.is_combiner(base);
            if (!m_options.export_combiners && base_combiner) continue;
            std::unique_ptr<ExportNode> instance = std::make_unique<ExportNode>();
            instance->name = "instance_xform_";
            instance->name += i;
            // The node keeps this pointer for the matrix lookup at sample time, so the scatterer's
            // module must stay alive until the samples are written.
            instance->scatterer = const_cast<ModuleSceneObjectTree*>(&tree);
            // This is the position in the instance list, not the base index or a count of placed
            // nodes. Skipped instances leave gaps, and renumbering would fetch another instance's
            // matrix.
            instance->instance_index = i;
            instance->is_instance_xform = true;
            node.children.add(instance.get());
            ExportNode& instance_node = *instance.release();
            ExportNode* placed = add_child(instance_node, base, ExportNode::ORIGIN_SCATTERER);
            // Mode 1 marks the placed object for a bounding box. A combiner then gets no content
            // of its own below, while a nested scatterer is expanded in either mode.
            placed->export_as_bbox = m_options.scattered_object_mode == 1;
            if (m_classes.is_scatterer(base) || (base_combiner && m_options.scattered_object_mode != 1))
                expand_unless_on_path(*placed);
        }
    }

    // A combiner or scatterer that holds itself, directly or through
    // others, keeps the plain node it got here.
    void expand_unless_on_path(ExportNode& node)
    {
        // Only the enclosing objects are searched, so one object used twice side by side is
        // expanded both times. If A holds B and B holds A, the path is A, B when the inner A
        // arrives; it is found, logged and left without content.
        for (const OfObject* object : m_path) {
            if (object != node.object) continue;
            abc_log(2, "export: '", node.object->get_full_name(), "' contains itself; its content is not expanded again.");
            return;
        }
        expand(node);
    }

    const AbcExportOptions& m_options;
    const TreeClasses& m_classes;
    std::vector<const OfObject*> m_path;  // the objects being expanded, outermost first
};

// Leaves the root itself out: a root with two children, one of which has three, gives 5. The
// explicit stack keeps deep trees off the call stack.
unsigned int count_below(const ExportNode& root)
{
    unsigned int count = 0;
    std::vector<const ExportNode*> pending{&root};
    while (!pending.empty()) {
        const ExportNode* node = pending.back();
        pending.pop_back();
        count += node->children.get_count();
        for (unsigned int i = 0; i < node->children.get_count(); ++i)
            if (node->children[i]) pending.push_back(node->children[i]);
    }
    return count;
}

// The instance index is stored on the transform node above a scattered object, not on the object's
// own node, so each call hands its index down to its children. Every level indents by two more
// spaces.
void print_node(const ExportNode& node, const CoreString& prefix, const uint32_t& instance_above, CoreString& text)
{
    text += prefix;
    if (node.name.is_empty())
        text += "ABC : root node";
    else {
        text += node.name;
        text += " : ";
    }
    if (node.object) text += node.object->get_class_name();
    if (node.export_as_xform) text += ", export_as_xform";
    if (node.is_orphan) text += ", is_orphan";
    if (node.origin == ExportNode::ORIGIN_COMBINER)
        text += ", combiner-object";
    else if (node.origin == ExportNode::ORIGIN_SCATTERER) {
        text += ", scattered-object, instance index = ";
        text += static_cast<unsigned int>(instance_above);
    }
    text += "\n";
    CoreString child_prefix = prefix;
    child_prefix += "  ";
    for (unsigned int i = 0; i < node.children.get_count(); ++i)
        if (node.children[i]) print_node(*node.children[i], child_prefix, node.instance_index, text);
}

} // namespace

// Works in three passes: create a node for each accepted object, link the nodes to their parents,
// then expand combiners and scatterers. The root must have no object, since that is how expand
// recognises it. The result counts all nodes below the root, expanded content included; the caller
// releases them with delete_tree.
unsigned int AbcSceneOutput::build_export_hierarchy(const CoreBasicArray<OfObject*>& objects,
                                                    const AbcExportOptions& options, ExportNode& root)
{
    // Looked up for each export: a later export may run on another factory.
    const TreeClasses classes(options);

    CoreVector<OfObject*> work;
    CoreHashTable<OfObject*, ExportNode*> nodes;
    // Each node's parent node, to keep a looping parent chain out of the tree.
    std::unordered_map<const ExportNode*, const ExportNode*> parent_of;

    for (unsigned int i = 0; i < objects.get_count(); ++i) {
        OfObject* object = objects[i];
        // Null entries and repeats are dropped, so each object gets one node here. Linking waits
        // until this loop is done, so a parent listed after its child is still found.
        if (!object || nodes.contains(object)) continue;
        if (!options.export_combiners && classes.is_combiner(object)) continue;
        if (!options.export_scatterers && classes.is_scatterer(object)) continue;
        if (!dynamic_cast<const ModuleSceneItem*>(object->get_module())) continue;
        std::unique_ptr<ExportNode> node = std::make_unique<ExportNode>();
        node->object = object;
        node->name = object->get_name();
        work.add(object);
        nodes.set(object, node.release());
    }

    // The list can grow while it is walked: an added parent is queued and has its own parent
    // looked up in turn. With only C given from a chain A, B, C, mode 3 adds B, then A, and the
    // tree becomes A, B, C under the root.
    for (unsigned int i = 0; i < work.get_count(); ++i) {
        OfObject* object = work[i];
        ExportNode* node = *nodes.get(object);
        const auto* item = dynamic_cast<const ModuleSceneItem*>(object->get_module());
        OfObject* parent = item ? object_of(item->get_parent()) : nullptr;
        ExportNode* parent_node = &root;
        if (parent) {
            if (ExportNode* const* found = nodes.get(parent))
                parent_node = *found;
            else if (options.hierarchy_mode == 3 || options.hierarchy_mode == 4) {
                std::unique_ptr<ExportNode> added = std::make_unique<ExportNode>();
                added->object = parent;
                added->name = parent->get_name();
                // Modes 3 and 4 add the same ancestors; mode 4 also marks them to be written as
                // plain transforms.
                added->export_as_xform = options.hierarchy_mode == 4;
                work.add(parent);
                parent_node = added.get();
                nodes.set(parent, added.release());
            } else
                node->is_orphan = true;
        }
        if (parent_node != &root) {
            // Climbs the links made so far to see whether this node is already above its new
            // parent. If A and B name each other, A goes under B first; B then meets itself above
            // A and goes under the root. Otherwise both would hang outside the root, neither
            // counted nor freed. The climb ends because no earlier link closed a loop.
            for (const ExportNode* up = parent_node; up; ) {
                if (up == node) {
                    parent_node = &root;
                    break;
                }
                const auto found = parent_of.find(up);
                up = found == parent_of.end() ? nullptr : found->second;
            }
        }
        parent_node->children.add(node);
        parent_of[node] = parent_node == &root ? nullptr : parent_node;
    }

    // Runs after linking, and its nodes are not entered in the lookup table. An object can
    // therefore appear both in its own place and again as content.
    if (options.export_combiners || options.export_scatterers) {
        Expansion expansion(options, classes);
        expansion.expand(root);
    }
    return count_below(root);
}

CoreString AbcSceneOutput::print_export_node_tree(const ExportNode& node, CoreString prefix)
{
    CoreString text;
    print_node(node, prefix, 0xFFFFFFFFu, text);
    CORE_LOG_DEBUG(text);
    return text;
}

// The root itself is not freed, only emptied, so it may live on the stack. Each node must be
// heap-allocated and hang under a single parent, or it would be deleted twice.
void AbcSceneOutput::delete_tree(ExportNode& root)
{
    std::vector<ExportNode*> pending;
    for (unsigned int i = 0; i < root.children.get_count(); ++i)
        if (root.children[i]) pending.push_back(root.children[i]);
    root.children.remove_all();
    while (!pending.empty()) {
        // The node is freed at the end of this pass, after its children have been moved to the
        // pending list.
        std::unique_ptr<ExportNode> node(pending.back());
        pending.pop_back();
        for (unsigned int i = 0; i < node->children.get_count(); ++i)
            if (node->children[i]) pending.push_back(node->children[i]);
    }
}
