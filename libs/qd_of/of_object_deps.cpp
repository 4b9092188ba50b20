// Object dependencies (the reverse edges of the scene graph and the forward
// edges kept beside them), cyclic-reference tests, dirtiness propagation and
// disable states.
#include <functional>
#include <set>
#include <tuple>

#include "qd_base/core_log.h"
#include "qd_of/of_app.h"
#include "qd_of/of_class.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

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

void* OfObject::add_dep(OfAttr* attr, const int& kind, const unsigned int& index)
{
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
    send_event("EVT_ID_OF_OBJECT_DEPENDENCY", nullptr, nullptr);
    return handle;
}

void OfObject::remove_dep(void* const& given)
{
    // A copy: the caller's handle may live in the value record cleared below.
    void* const handle = given;
    if (!handle) return;
    const Dependency& dep = node_of(handle);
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
    send_event("EVT_ID_OF_OBJECT_DEPENDENCY", nullptr, nullptr);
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

// ---- Cyclic references --------------------------------------------------------------------------

namespace {
// One visit of an object with the masks it was reached with; each is walked once.
typedef std::tuple<const OfObject*, int, int, bool> Visit;
} // namespace

bool OfObject::walk_cyclic(const OfAttr* origin, const int& input, const int& output, const bool& defer,
                           CoreVector<CoreString>* path) const
{
    std::set<Visit> seen;
    struct Step {
        const OfObject* object;
        int input, output;
        bool defer;
    };
    // Depth first with an explicit record of visits, so that a diamond is
    // walked once per set of masks and a ring outside the origin ends.
    std::function<bool(const Step&)> walk = [&](const Step& step) -> bool {
        if (!seen.insert(Visit(step.object, step.input, step.output, step.defer)).second) return false;
        struct Deferred {
            const OfObject* object;
            int input, output;
            const OfAttr* through;
        };
        CoreVector<Deferred> deferred;
        for (const OfAttr* attr : step.object->m_attributes) {
            if (attr->is_dg_cyclic()) continue;
            const bool pass = (attr->get_flags() & OfAttr::FLAG_DIRTINESS_PASS_THROUGH) != 0;
            const int sent = pass ? attr->get_input_dirtiness() : attr->get_output_dirtiness();
            const int next_input = pass ? (step.input & attr->get_input_dirtiness()) : attr->get_input_dirtiness();
            const int next_output = step.defer ? step.output : (step.output & sent);
            const bool next_defer = step.defer ? true : !pass;
            if ((sent & step.input) == 0) continue;
            if (attr == origin) {
                const bool loop = step.output == 0 || (next_input & step.output) != 0;
                if (loop && path) path->add(attr->get_full_name());
                return loop;
            }
            const OfAttrPtr handle(attr);
            for (const Reference& ref : step.object->m_references) {
                if (!(ref.attr == handle) || node_of(ref.handle).kind == DEPENDENCY_OVERRIDE) continue;
                if (next_defer) {
                    bool merged = false;
                    for (Deferred& d : deferred) {
                        if (d.object == ref.target) {
                            d.input |= next_input;
                            d.output |= next_output;
                            merged = true;
                        }
                    }
                    if (!merged) deferred.add({ref.target, next_input, next_output, attr});
                } else if (walk({ref.target, next_input, next_output, next_defer})) {
                    if (path) path->add(attr->get_full_name());
                    return true;
                }
            }
        }
        for (const Deferred& d : deferred) {
            if (walk({d.object, d.input, d.output, true})) {
                if (path) path->add(d.through->get_full_name());
                return true;
            }
        }
        return false;
    };
    return walk({this, input, output, defer});
}

bool OfObject::is_cyclic_reference(const OfAttr* attr) const
{
    if (!attr) return false;
    const bool pass = (attr->get_flags() & OfAttr::FLAG_DIRTINESS_PASS_THROUGH) != 0;
    const int input = attr->get_input_dirtiness();
    return walk_cyclic(attr, input, pass ? input : 0, !pass, nullptr);
}

void OfObject::diagnostic_cyclic_reference(const OfAttr* attr, CoreVector<CoreString>& path) const
{
    if (!attr) return;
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
    dg_dirty(dirtiness, flags, changed);
}

void OfObject::dg_dirty(const int& dirtiness, const int& flags, OfAttr* changed)
{
    (void)changed;
    // Breadth first over the objects reached: each target attribute takes the
    // part of the mask its input admits and its object passes on what the
    // attribute puts out. Every object is dirtied once per propagation.
    CoreVector<std::pair<OfObject*, int>> queue;
    CoreSet<OfObject*> reached;
    queue.add({this, dirtiness});
    reached.add(this);
    for (unsigned int q = 0; q < queue.get_count(); ++q) {
        OfObject* object = queue[q].first;
        const int mask = queue[q].second;
        if (object->is_disabled_in_any_way()) continue;
        CoreVector<std::pair<OfAttr*, bool>> targets;
        if (OfAttr* parent_attr = object->get_parent_attribute()) {
            OfObject* holder = parent_attr->get_parent_object();
            OfObject* top = holder->get_top_object();
            if (top->is_proto()) {
                for (OfObject* instance : holder->m_instances)
                    if (OfAttr* mirror = instance->attribute_exists(parent_attr->get_name())) targets.add({mirror, true});
            } else {
                targets.add({parent_attr, false});
            }
        }
        for (const Dependency& dep : object->m_dependencies)
            if (OfAttr* attr = dep.attr) targets.add({attr, true});
        for (const auto& target : targets) {
            OfAttr* attr = target.first;
            const int admitted = mask & attr->get_input_dirtiness();
            if (admitted == 0) continue;
            OfObject* owner = attr->get_parent_object();
            if (target.second && owner->is_disabled_in_any_way()) continue;
            int attr_dirtiness = admitted;
            owner->on_attribute_change(*attr, attr_dirtiness, flags);
            const int sent = attr_dirtiness & attr->get_output_dirtiness();
            if (sent != 0 && reached.add(owner)) queue.add({owner, sent});
        }
        object->m_dirtiness = static_cast<int16_t>(mask);
        object->m_dirtiness_flags = static_cast<int16_t>(flags);
        object->send_event("EVT_ID_OF_OBJECT_DIRTINESS", nullptr, nullptr);
    }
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
