// Object dependencies (the reverse edges of the scene graph and the forward
// edges kept beside them), cyclic-reference tests, dirtiness propagation and
// disable states.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "qd_base/core_log.h"
#include "qd_of/of_app.h"
#include "qd_of/of_class.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/private/of_attr_storage.h"
#include "qd_system/sys_thread_manager.h"
#include "qd_system/sys_thread_task.h"

namespace {
struct CmdObjectPropagateDirtiness : OfCommandData {
    CmdObjectPropagateDirtiness(OfObject& o, int d, int f, OfAttr* c) : object(&o), dirtiness(d), flags(f), changed(c) {}
    OfObject* object;
    int32_t dirtiness;
    int32_t flags;
    OfAttr* changed;
};

struct CmdDataSetDisabledState : OfCommandData {
    CmdDataSetDisabledState(OfObject& o, bool s) : object(&o), state(s) {}
    OfObject* object;
    bool state;
};

bool is_busy(const OfObject& object) { return object.is_protected() && object.get_application().is_evaluating(); }

void collect(CoreSet<OfAttr*>& attrs, CoreVector<int>& kinds, OfAttr* attr, const int& kind)
{
    if (!attr) return;
    const uint32_t at = attrs.find(attr);
    if (at != CoreSet<OfAttr*>::npos) kinds[at] |= kind;
    else {
        attrs.add(attr);
        kinds.add(kind);
    }
}
} // namespace

// ---- Dependency list ----------------------------------------------------------------------

namespace {
typedef CoreList<OfObject::Dependency>::Node DepNode;
const OfObject::Dependency& node_of(void* const& handle) { return static_cast<DepNode*>(handle)->get_item(); }
} // namespace

namespace {
// Sent by every edge added or removed: made once.
const CoreString& dependency_event()
{
    static const CoreString s_name("EVT_ID_OF_OBJECT_DEPENDENCY");
    return s_name;
}
} // namespace

void* OfObject::add_dep(OfAttr* attr, const int& kind, const unsigned int& index)
{
    if (attr) ensure_auto_group(*attr);
    Dependency dependency;
    dependency.attr = OfAttrPtr(attr);
    dependency.kind = kind;
    dependency.index = index;
    void* handle = m_dependencies.add(dependency);
    m_referenced_objects_dirty = true;
    if (attr) {
        OfObject* owner = attr->get_parent_object();
        owner->m_references.add({OfAttrPtr(attr), this, handle});
        owner->m_referenced_objects_dirty = true;
    }
    send_event(dependency_event(), nullptr, nullptr);
    return handle;
}

void OfObject::remove_dep(void* const& given)
{
    // A copy: the caller's handle may live in the value record cleared below.
    void* const handle = given;
    if (!handle) return;
    const Dependency& dep = node_of(handle);
    const int32_t kind = dep.kind;
    OfAttr* grouping = kind == DEPENDENCY_REFERENCE ? static_cast<OfAttr*>(dep.attr) : nullptr;
    if (OfAttr* attr = dep.attr) {
        // The value that held the edge no longer names this object.
        if (dep.kind == DEPENDENCY_REFERENCE) attr->forget_dependency(handle, dep.index);
        OfObject* owner = attr->get_parent_object();
        for (unsigned int i = owner->m_references.get_count(); i-- > 0;) {
            if (owner->m_references[i].handle == handle) {
                owner->m_references.remove(i);
                owner->m_referenced_objects_dirty = true;
                break;
            }
        }
    }
    m_dependencies.remove(static_cast<DepNode*>(handle));
    if (grouping) release_auto_group(*grouping);
    send_event(dependency_event(), nullptr, nullptr);
}

void OfObject::release_references(const OfAttr* attr)
{
    const OfAttrPtr handle(attr);
    for (unsigned int i = m_references.get_count(); i-- > 0;) {
        if (i >= m_references.get_count()) continue;
        const Reference ref = m_references[i];
        if (attr && !(ref.attr == handle)) continue;
        ref.target->remove_dep(ref.handle);
    }
}

void* OfObject::dependency_exists(OfAttr* attr, const int& kind, const unsigned int& index) const
{
    for (DepNode* node = m_dependencies.get_first(); node; node = node->get_next()) {
        const Dependency& dependency = node->get_item();
        if (dependency.attr.designates(attr) && dependency.kind == kind && dependency.index == index) return node;
    }
    return nullptr;
}

void OfObject::update_dep_index(void* const& handle, const unsigned int& index)
{
    if (handle) static_cast<DepNode*>(handle)->get_item().index = index;
}

void* OfObject::get_first_dependency() const { return m_dependencies.get_first(); }

void* OfObject::get_next_dependency(void* const& handle) const
{
    return handle ? static_cast<DepNode*>(handle)->get_next() : nullptr;
}

OfAttr* OfObject::get_dependency_attr(void* const& handle) const { return handle ? node_of(handle).attr : nullptr; }

OfAttr* OfObject::get_dependency(const unsigned int& index) const
{
    unsigned int i = 0;
    for (DepNode* node = m_dependencies.get_first(); node; node = node->get_next(), ++i)
        if (i == index) return node->get_item().attr;
    return nullptr;
}

unsigned int OfObject::get_dependency_attr_value_index(const unsigned int& index) const
{
    unsigned int i = 0;
    for (DepNode* node = m_dependencies.get_first(); node; node = node->get_next(), ++i)
        if (i == index) return node->get_item().index;
    return 0xFFFFFFFFu;
}

void OfObject::get_dependency_objects(CoreSet<OfObject*>& out, const bool& recursive) const
{
    if (m_parent && out.add(m_parent) && recursive) m_parent->get_dependency_objects(out, true);
    for (const Dependency& dep : m_dependencies) {
        const OfAttr* attr = dep.attr;
        if (!attr) continue;
        OfObject* owner = attr->get_parent_object();
        if (out.add(owner) && recursive) owner->get_dependency_objects(out, true);
    }
}

void OfObject::compute_referenced_objects(CoreSet<OfObject*>& out, bool include_disabled) const
{
    out.remove_all();
    for (const Reference& ref : m_references) {
        const int kind = node_of(ref.handle).kind;
        if (kind == DEPENDENCY_OVERRIDE) continue;
        // A disabled texture never counts; a disabled reference only on request.
        if (ref.target->is_disabled_in_any_way() && (kind == DEPENDENCY_TEXTURE || !include_disabled)) continue;
        out.add(ref.target);
    }
    for (const Reference& ref : m_references)
        if (node_of(ref.handle).kind == DEPENDENCY_OVERRIDE) out.add(ref.target);
}

const CoreSet<OfObject*>& OfObject::get_referenced_objects() const
{
    if (m_referenced_objects_dirty) {
        OfObject& self = const_cast<OfObject&>(*this);
        compute_referenced_objects(self.m_referenced_objects, false);
        self.m_referenced_objects_dirty = false;
    }
    return m_referenced_objects;
}

void OfObject::gather_branch(CoreSet<OfObject*>& out, OfClass* stop_class) const
{
    if (m_gathering) return;
    OfObject& self = const_cast<OfObject&>(*this);
    self.m_gathering = true;
    const CoreVector<OfObject*> referenced = get_referenced_objects().get_items();
    for (OfObject* object : referenced) {
        if (object->get_state() == STATE_DELETING) continue;
        if (!out.add(object)) continue;
        if (stop_class && object->get_class().is_kindof(*stop_class)) continue;
        object->gather_branch(out, stop_class);
    }
    self.m_gathering = false;
}

bool OfObject::is_external_dependency(const OfContext& context) const
{
    const OfContext* own = get_top_object()->m_context;
    for (; own; own = own->get_parent())
        if (own == &context) return false;
    return true;
}

// ---- Replacing and listing dependents ---------------------------------------------------------------

void OfObject::replace_dependencies(OfObject& object)
{
    if (&object == this) return;
    struct Edge {
        OfAttrPtr attr;
        uint32_t index;
        int32_t kind;
    };
    // A copy first: every re-pointing takes a node off this list.
    CoreVector<Edge> edges;
    for (const Dependency& dep : m_dependencies) edges.add({dep.attr, dep.index, dep.kind});
    for (const Edge& edge : edges) {
        OfAttr* attr = edge.attr;
        if (!attr) continue;
        // Overrides stay with what they override.
        if (edge.kind == DEPENDENCY_REFERENCE)
            attr->set_object(&object, edge.index, nullptr, OfAttr::CyclicCheckInfo::CHECK_AND_REPORT);
        else if (edge.kind == DEPENDENCY_TEXTURE)
            attr->set_texture(&object, nullptr);
    }
}

namespace {
// The instances that still follow `object` for at least one of the names, recursively.
void instance_dependents(const OfObject& object, const CoreVector<CoreString>& names, CoreVector<OfObject*>& out)
{
    for (OfObject* instance : object.get_instances()) {
        CoreVector<CoreString> kept;
        for (const CoreString& name : names) {
            const OfAttr* attr = instance->attribute_exists(name);
            if (attr && !attr->is_local()) kept.add(name);
        }
        if (kept.is_empty()) continue;
        out.add(instance);
        instance_dependents(*instance, kept, out);
    }
}

void collect_paths(const OfObject& object, CoreVector<CoreVector<OfObject*>>& paths, const unsigned int& parent,
                   const int& mask)
{
    const OfObject* top = object.get_top_object();
    CoreVector<OfObject*> order;
    CoreHashTable<OfObject*, CoreVector<CoreString>> names;
    int next_mask = 0;
    for (const OfObject::Dependency& dep : top->get_dependencies()) {
        const OfAttr* attr = dep.attr;
        if (!attr || (mask & attr->get_input_dirtiness()) == 0) continue;
        OfObject* owner = attr->get_parent_object();
        if (owner->is_parent(*top)) continue;
        if (!names.contains(owner)) order.add(owner);
        names[owner].add(attr->get_name());
        next_mask |= attr->get_output_dirtiness();
    }
    CoreVector<OfObject*> walked = order;
    for (OfObject* owner : order) instance_dependents(*owner, *names.find(owner), walked);
    for (OfObject* next : walked) {
        CoreVector<OfObject*> path;
        if (parent != 0xFFFFFFFFu) path = paths[parent];
        if (path.exists(next)) continue;
        path.add(next);
        paths.add(path);
        if (!next->get_class().is_kindof(CoreString("Group")))
            collect_paths(*next, paths, paths.get_count() - 1, next_mask);
    }
}
} // namespace

void OfObject::get_paths(CoreArray<CoreArray<OfObject*>>& out) const
{
    CoreVector<CoreVector<OfObject*>> paths;
    collect_paths(*this, paths, 0xFFFFFFFFu, OfAttr::DIRTINESS_ALL);
    out.set_count(paths.get_count());
    for (unsigned int i = 0; i < paths.get_count(); ++i) {
        CoreVector<OfObject*> reversed;
        for (unsigned int j = paths[i].get_count(); j-- > 0;) reversed.add(paths[i][j]);
        out[i].copy_from(reversed);
    }
}

// ---- Cyclic references --------------------------------------------------------------------------

namespace {
constexpr unsigned int s_parallel_values = 100;
// Past this many objects on both sides the walk runs unbounded.
constexpr size_t s_last_budget = size_t(1) << 17;

// What one cyclic test has walked, shared with the tasks that search its large
// attributes, so that objects reached along many paths are walked once.
class CyclicRecord {
public:
    // The input bits of a visit that are still to be walked; they count as walked from now.
    int claim(const OfObject* object, const int& input, const int& output, const bool& defer)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (output == 0) {
            // No output mask stays none, and then any arrival at the origin is a
            // loop: each input bit answers alone, so a bit is walked once.
            int& walked = m_inputs[{object, defer}];
            const int fresh = input & ~walked;
            walked |= input;
            return fresh;
        }
        // An output mask can stop the walk of an object at the origin on its own
        // input: such visits are told apart by all their masks.
        return m_visits.insert({object, input, output, defer}).second ? input : 0;
    }

    void clear()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_inputs.clear();
        m_visits.clear();
    }

private:
    std::mutex m_lock;
    std::map<std::pair<const OfObject*, bool>, int> m_inputs;
    std::set<std::tuple<const OfObject*, int, int, bool>> m_visits;
};

// Walks one object with the masks it is reached with; true when a loop is found.
typedef std::function<bool(const OfObject&, const int&, const int&, const bool&)> CyclicWalk;
} // namespace

// A slice of the values of one large reference attribute, walked on a worker.
class OfObjectIsCyclicTask : public SysThreadTask {
public:
    void run(const unsigned int&) override
    {
        *result = 0;
        for (unsigned int i = first; i < first + count; ++i)
            if ((*walk)(*(*objects)[i], input, output, defer)) {
                *result = 1;
                return;
            }
    }
    const CyclicWalk* walk = nullptr;
    const CoreVector<OfObject*>* objects = nullptr;
    unsigned int first = 0;
    unsigned int count = 0;
    int input = 0;
    int output = 0;
    bool defer = false;
    uint8_t* result = nullptr;
};

namespace {
// The first `count` objects searched in slices on the application's workers.
bool search_in_slices(OfApp& app, const CyclicWalk& walk, const CoreVector<OfObject*>& objects,
                      const unsigned int& count, const int& input, const int& output, const bool& defer)
{
    unsigned int threads = app.get_thread_count();
    const unsigned int slices = 4 * (threads ? threads : 1);
    std::vector<std::unique_ptr<OfObjectIsCyclicTask>> tasks;
    std::vector<uint8_t> results(slices, 0);
    const unsigned int per = count / slices;
    {
        SysThreadTaskManager manager(&app.get_thread_manager());
        for (unsigned int t = 0; t < slices; ++t) {
            auto task = std::make_unique<OfObjectIsCyclicTask>();
            task->walk = &walk;
            task->objects = &objects;
            task->first = t * per;
            task->count = t + 1 == slices ? count - t * per : per;
            task->input = input;
            task->output = output;
            task->defer = defer;
            task->result = &results[t];
            manager.add_task(*task, false, true);
            tasks.push_back(std::move(task));
        }
        manager.wait_until_completed();
    }
    for (const uint8_t result : results)
        if (result) return true;
    return false;
}
} // namespace

bool OfObject::walk_cyclic(const OfAttr* origin, const int& input, const int& output, const bool& defer,
                           CoreVector<CoreString>* path) const
{
    // An origin's object that nothing refers to, embeds or instances, and
    // that is not this one, cannot be reached: the first step of the search
    // backwards below, taken before any of its tables is made (most objects
    // being read refer to objects that nobody refers to).
    if (!path && origin) {
        const OfObject* target = origin->get_parent_object();
        bool reached = target == this || target->m_parent_attr || !target->m_instances.is_empty();
        for (const Dependency& dep : target->m_dependencies) {
            if (reached) break;
            reached = static_cast<const OfAttr*>(dep.attr) != nullptr;
        }
        if (!reached) return false;
    }
    CyclicRecord record;
    struct Deferred {
        const OfObject* object;
        int input, output;
        const OfAttr* through;
    };
    // One object being walked. Chains of references can be far deeper than
    // the thread's stack: the walk keeps a stack of its own.
    struct Frame {
        const OfObject* object;
        int fresh, mask;
        bool deferring;
        unsigned int next_attr = 0;
        // The targets of the attribute being followed, and its masks.
        std::vector<OfObject*> targets;
        unsigned int next_target = 0;
        const OfAttr* following = nullptr;
        int next_input = 0, next_output = 0;
        bool next_defer = false;
        std::vector<Deferred> deferred;
        unsigned int next_deferred = 0;
        const OfAttr* descended = nullptr;  // what the frame above was reached through
    };
    // With a budget the walk gives up (over) past that many objects, alone on this thread.
    size_t budget = 0, entered = 0;
    bool over = false;
    // Depth first; the record ends rings that do not pass the origin. Instances
    // read the values of the attributes they follow.
    CyclicWalk walk = [&](const OfObject& first, const int& first_input, const int& first_mask,
                          const bool& first_defer) -> bool {
        std::vector<Frame> stack;
        const auto enter = [&](const OfObject& object, const int& reached, const int& mask, const bool& deferring) {
            const int fresh = record.claim(&object, reached, mask, deferring);
            if (fresh == 0) return;  // walked already, or nothing passes
            if (budget && ++entered > budget) {
                over = true;
                return;
            }
            Frame frame;
            frame.object = &object;
            frame.fresh = fresh;
            frame.mask = mask;
            frame.deferring = deferring;
            stack.push_back(std::move(frame));
        };
        // The loop's path runs from the origin back to the first object.
        const auto found = [&](const OfAttr& last) {
            if (!path) return true;
            path->add(last.get_full_name());
            for (size_t i = stack.size() - 1; i-- > 0;) path->add(stack[i].descended->get_full_name());
            return true;
        };
        enter(first, first_input, first_mask, first_defer);
        while (!stack.empty() && !over) {
            Frame& frame = stack.back();
            if (frame.next_target < frame.targets.size()) {
                OfObject* target = frame.targets[frame.next_target++];
                frame.descended = frame.following;
                enter(*target, frame.next_input, frame.next_output, frame.next_defer);
                continue;
            }
            const CoreVector<OfAttr*>& attributes = frame.object->m_attributes;
            bool stop = false, following = false;
            while (frame.next_attr < attributes.get_count() && !stop && !following) {
                const OfAttr* attr = attributes[frame.next_attr++]->get_source_attr(255);
                if (attr->is_dg_cyclic()) continue;
                const bool pass = (attr->get_flags() & OfAttr::FLAG_DIRTINESS_PASS_THROUGH) != 0;
                const int sent = pass ? attr->get_input_dirtiness() : attr->get_output_dirtiness();
                const int next_input = pass ? (frame.fresh & attr->get_input_dirtiness()) : attr->get_input_dirtiness();
                const int next_output = frame.deferring ? frame.mask : (frame.mask & sent);
                const bool next_defer = frame.deferring ? true : !pass;
                if ((sent & frame.fresh) == 0) continue;
                if (attr == origin) {
                    if (frame.mask == 0 || (next_input & frame.mask) != 0) return found(*attr);
                    stop = true;  // the origin ends this object's walk
                    break;
                }
                std::vector<OfObject*> targets;
                if (attr->get_type() == OfAttr::TYPE_REFERENCE || attr->get_type() == OfAttr::TYPE_OBJECT) {
                    // Read without making embedded objects.
                    for (const uint32_t value : attr->get_source_share()->values) {
                        const OfAttrValueEntry& e = of_attr_storage::entry(value);
                        OfObject* target = attr->get_type() == OfAttr::TYPE_REFERENCE
                                               ? of_attr_storage::reference_pool().get(e.pages[0].reference)->object
                                               : e.pages[0].object;
                        if (target) targets.push_back(target);
                    }
                }
                const unsigned int values = static_cast<unsigned int>(targets.size());
                // The texture counts as one more value.
                const OfAttrPtr handle(attr);
                for (const Reference& ref : attr->get_parent_object()->m_references)
                    if (ref.attr == handle && node_of(ref.handle).kind == DEPENDENCY_TEXTURE)
                        targets.push_back(ref.target);
                if (next_defer) {
                    for (OfObject* target : targets) {
                        bool merged = false;
                        for (Deferred& d : frame.deferred) {
                            if (d.object == target) {
                                d.input |= next_input;
                                d.output |= next_output;
                                merged = true;
                            }
                        }
                        if (!merged) frame.deferred.push_back({target, next_input, next_output, attr});
                    }
                    continue;
                }
                unsigned int from = 0;
                if (!path && !budget && values > s_parallel_values) {
                    CoreVector<OfObject*> slice;
                    for (unsigned int i = 0; i < values; ++i) slice.add(targets[i]);
                    if (search_in_slices(frame.object->get_application(), walk, slice, values, next_input,
                                         next_output, next_defer))
                        return true;
                    from = values;
                }
                frame.targets = std::move(targets);
                frame.next_target = from;
                frame.following = attr;
                frame.next_input = next_input;
                frame.next_output = next_output;
                frame.next_defer = next_defer;
                following = true;
            }
            if (following) continue;
            if (!stop && frame.next_deferred < frame.deferred.size()) {
                const Deferred d = frame.deferred[frame.next_deferred++];
                frame.descended = d.through;
                enter(*d.object, d.input, d.output, true);
                continue;
            }
            stack.pop_back();
        }
        return false;
    };
    if (path) return walk(*this, input, output, defer);
    // Backwards from the origin's object over every way a walk could come to
    // it: the owners of the attributes that refer to it (references, textures
    // and overrides), the object that embeds it, and its instances, which
    // read its values (a prototype's are the objects of its class). A
    // superset of the objects whose walk reaches the origin: when this
    // object is not among them, no loop can close.
    enum Reach { REACH_NONE, REACH_MET, REACH_OVER };
    const auto may_be_reached = [this, origin](const size_t& most) {
        const OfObject* target = origin->get_parent_object();
        std::vector<const OfObject*> queue{target};
        std::unordered_set<const OfObject*> seen{target};
        bool met = target == this, full = false;
        const auto push = [&](const OfObject* object) {
            if (!object || !seen.insert(object).second) return;
            met |= object == this;
            full |= queue.size() >= most;
            queue.push_back(object);
        };
        for (size_t i = 0; i < queue.size() && !met && !full; ++i) {
            const OfObject& object = *queue[i];
            for (const Dependency& dep : object.m_dependencies) {
                if (const OfAttr* attr = dep.attr) push(attr->get_parent_object());
                if (met || full) break;
            }
            if (const OfAttr* embedding = object.m_parent_attr) push(embedding->get_parent_object());
            for (const OfObject* instance : object.m_instances) {
                if (met || full) break;
                push(instance);
            }
        }
        return met ? REACH_MET : full ? REACH_OVER : REACH_NONE;
    };
    // Most references close no loop, and one of the two sides is short: the
    // objects this one reaches, or those that may reach the origin. Both are
    // searched with growing budgets, so that linking in a long chain costs
    // what the shorter side costs, not the chain's length.
    for (size_t step = 32; step <= s_last_budget; step *= 8) {
        const Reach reach = may_be_reached(step);
        if (reach == REACH_NONE) return false;
        if (reach == REACH_MET) break;  // only the walk tells
        record.clear();
        budget = step;
        entered = 0;
        over = false;
        const bool loop = walk(*this, input, output, defer);
        if (!over) return loop;
    }
    record.clear();
    budget = 0;
    over = false;
    return walk(*this, input, output, defer);
}

bool OfObject::is_cyclic_reference(const OfAttr* given) const
{
    if (!given) return false;
    const OfAttr* attr = given->get_source_attr(255);
    const bool pass = (attr->get_flags() & OfAttr::FLAG_DIRTINESS_PASS_THROUGH) != 0;
    const int input = attr->get_input_dirtiness();
    return walk_cyclic(attr, input, pass ? input : 0, !pass, nullptr);
}

void OfObject::diagnostic_cyclic_reference(const OfAttr* given, CoreVector<CoreString>& path) const
{
    if (!given) return;
    const OfAttr* attr = given->get_source_attr(255);
    const bool pass = (attr->get_flags() & OfAttr::FLAG_DIRTINESS_PASS_THROUGH) != 0;
    const int input = attr->get_input_dirtiness();
    walk_cyclic(attr, input, pass ? input : 0, !pass, &path);
}

// ---- Dirtiness -------------------------------------------------------------------------------------

void OfObject::propagate_dirtiness(const int& dirtiness, const int& flags, OfAttr* changed)
{
    if (is_busy(*this)) {
        get_application().stop_evaluation(false);
        get_factory().add_command(
            *this,
            [](OfCommandData* data) {
                auto& cmd = static_cast<CmdObjectPropagateDirtiness&>(*data);
                cmd.object->propagate_dirtiness(cmd.dirtiness, cmd.flags, cmd.changed);
            },
            new CmdObjectPropagateDirtiness(*this, dirtiness, flags, changed));
        return;
    }
    get_factory().flush();
    CoreVector<OfAttr*> collected;
    dg_dirty(dirtiness, flags, collected, changed);
}

void OfObject::dg_dirty(const int& dirtiness, const int& flags, CoreVector<OfAttr*>& collected, OfAttr* changed)
{
    if (is_disabled_in_any_way()) return;
    // The targets are taken first: what a send reaches may change the lists.
    struct Target {
        OfAttrWeak attr;
        uint32_t index;
        bool checked;  // skipped when its object is disabled
    };
    std::vector<Target> targets;
    if (OfAttr* parent_attr = get_parent_attribute()) {
        OfObject* holder = parent_attr->get_parent_object();
        if (holder->get_top_object()->is_proto()) {
            // Inside a prototype: the embedding attribute of every instance.
            for (OfObject* instance : holder->m_instances)
                if (OfAttr* mirror = instance->attribute_exists(parent_attr->get_name()))
                    targets.push_back({OfAttrWeak(*mirror), m_parent_attr_index, true});
        } else {
            targets.push_back({OfAttrWeak(*parent_attr), m_parent_attr_index, false});
        }
    }
    for (const Dependency& dep : m_dependencies)
        if (OfAttr* attr = dep.attr) targets.push_back({OfAttrWeak(*attr), dep.index, true});
    void* requester = changed ? changed->get_event_info().m_requester : nullptr;
    for (const Target& target : targets) {
        OfAttr* attr = target.attr.get();
        if (!attr) continue;
        const int mask = dirtiness & attr->get_input_dirtiness();
        if (mask == 0 || (target.checked && attr->get_parent_object()->is_disabled_in_any_way())) continue;
        OfAttrEvent event(OfAttrEvent::TYPE_PROPAGATE);
        event.m_indices.add(target.index);
        if (changed) event.m_requester = requester;
        attr->add_event_info(event);
        attr->mark_as_dirty(mask, flags, collected);
    }
    m_dirtiness = static_cast<int16_t>(dirtiness);
    m_dirtiness_flags = static_cast<int16_t>(flags);
    send_event("EVT_ID_OF_OBJECT_DIRTINESS", nullptr, nullptr);
}

// ---- Disable states ------------------------------------------------------------------------------------

bool OfObject::set_disable_bit(const int& bit, const bool& state, bool& was, bool& now)
{
    const bool set = (get_flags() & bit) != 0;
    if (state == set) return false;
    if (!state && bit == FLAG_DISABLED && get_class_name() == "Unknown") return false;
    was = is_disabled_in_any_way();
    state ? activate_flag(bit) : desactivate_flag(bit);
    now = is_disabled_in_any_way();
    return true;
}

namespace {
// A queued disable change replays the public setter with the stored state.
#define QD_OF_DISABLE_REPLAY(PUBLIC)                                                                                 \
    void replay_##PUBLIC(OfCommandData* data)                                                                        \
    {                                                                                                                \
        auto& cmd = static_cast<CmdDataSetDisabledState&>(*data);                                                    \
        cmd.object->PUBLIC(cmd.state);                                                                               \
    }
QD_OF_DISABLE_REPLAY(set_disabled)
QD_OF_DISABLE_REPLAY(set_parent_disabled)
QD_OF_DISABLE_REPLAY(set_source_disabled)
#undef QD_OF_DISABLE_REPLAY
} // namespace

// The setters share one shape: defer while busy, flush, change the bit, then
// forward the overall state to embedded objects and instances.
#define QD_OF_DISABLE_SETTERS(PUBLIC, PRIVATE, BIT)                                                  \
    void OfObject::PUBLIC(const bool& state)                                                                         \
    {                                                                                                                \
        if (is_busy(*this)) {                                                                                        \
            get_factory().add_command(*this, &replay_##PUBLIC, new CmdDataSetDisabledState(*this, state));          \
            get_application().stop_evaluation(false);                                                                \
            return;                                                                                                  \
        }                                                                                                            \
        get_factory().flush();                                                                                       \
        bool was = false, now = false;                                                                               \
        if (!set_disable_bit(BIT, state, was, now)) return;                                                          \
        CoreSet<OfAttr*> attrs;                                                                                      \
        CoreVector<int> kinds;                                                                                       \
        forward_disable_state(was, now, attrs, kinds);                                                               \
        notify_disable_attrs(get_factory(), attrs, kinds);                                                           \
    }                                                                                                                \
    void OfObject::PRIVATE(const bool& state, CoreSet<OfAttr*>& attrs, CoreVector<int>& kinds)                       \
    {                                                                                                                \
        if (is_busy(*this)) {                                                                                        \
            get_factory().add_command(*this, &replay_##PUBLIC, new CmdDataSetDisabledState(*this, state));          \
            get_application().stop_evaluation(false);                                                                \
            return;                                                                                                  \
        }                                                                                                            \
        get_factory().flush();                                                                                       \
        bool was = false, now = false;                                                                               \
        if (!set_disable_bit(BIT, state, was, now)) return;                                                          \
        forward_disable_state(was, now, attrs, kinds);                                                               \
    }

QD_OF_DISABLE_SETTERS(set_disabled, _set_disabled, FLAG_DISABLED)
QD_OF_DISABLE_SETTERS(set_parent_disabled, _set_parent_disabled, FLAG_PARENT_DISABLED)
QD_OF_DISABLE_SETTERS(set_source_disabled, _set_source_disabled, FLAG_SOURCE_DISABLED)
#undef QD_OF_DISABLE_SETTERS

void OfObject::forward_disable_state(const bool& was, const bool& now, CoreSet<OfAttr*>& attrs, CoreVector<int>& kinds)
{
    for (OfObject* embedded : m_embedded_objects) embedded->_set_parent_disabled(now, attrs, kinds);
    for (OfObject* instance : m_instances) instance->_set_source_disabled(now, attrs, kinds);
    if (was == now) return;
    if (OfAttr* parent_attr = get_parent_attribute()) collect(attrs, kinds, parent_attr, DEPENDENCY_REFERENCE);
    for (const Dependency& dep : m_dependencies) collect(attrs, kinds, dep.attr, dep.kind);
}
