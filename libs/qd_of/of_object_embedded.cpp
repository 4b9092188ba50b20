// Embedded objects, instances and sources, overrides, and the object's place
// in the embedding hierarchy.
#include <algorithm>
#include <memory>
#include <vector>

#include "qd_base/core_log.h"
#include "qd_of/of_app.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_module.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/of_vars.h"
#include "qd_system/sys_statistic.h"
#include "qd_text_parser/parser_entry.h"

namespace {
// Carries a deferred make_instance call. Both objects are held as plain pointers, so they must
// still exist when the queued command runs.
struct CmdDataObjectMakeInstance : OfCommandData {
    CmdDataObjectMakeInstance(OfObject& o, OfObject& s) : object(&o), source(&s) {}
    OfObject* object;
    OfObject* source;
};
struct CmdDataObjectMakeLocal : OfCommandData {
    explicit CmdDataObjectMakeLocal(OfObject& o) : object(&o) {}
    OfObject* object;
};
// The object is a pointer but the name is a copy: the caller's string may be gone by the time the
// command runs, and the name is only looked up then.
struct CmdDataRemoveEmbedded : OfCommandData {
    CmdDataRemoveEmbedded(OfObject& o, const CoreString& n) : object(&o), name(n) {}
    OfObject* object;
    CoreString name;
};
struct CmdDataRemoveAllEmbedded : OfCommandData {
    explicit CmdDataRemoveAllEmbedded(OfObject& o) : object(&o) {}
    OfObject* object;
};

// Both conditions are needed. A protected object outside an evaluation can be changed at once, and
// so can an unprotected object during one.
bool is_busy(const OfObject& object) { return object.is_protected() && object.get_application().is_evaluating(); }
// One disabled flag is enough, and an external item counts as disabled even with none of them set.
// add_embedded_object passes the result on to a new child.
bool disabled_in_any_way(const OfItem& item) { return (item.get_flags() & OfItem::s_disabled_flags) != 0 || item.is_external(); }
} // namespace

// ---- Place in the hierarchy ------------------------------------------------------------------

OfContext* OfObject::find_context() const
{
    for (const OfObject* object = this; object; object = object->m_parent)
        if (object->m_context) return object->m_context;
    return nullptr;
}

OfObject* OfObject::get_top_object() const
{
    // An object without a parent is its own top object, so the result is never null.
    const OfObject* object = this;
    while (object->m_parent) object = object->m_parent;
    return const_cast<OfObject*>(object);
}

// Tells whether other stands anywhere above this object, not just directly above it. The walk
// starts at m_parent, so an object is not its own parent.
bool OfObject::is_parent(const OfObject& other) const
{
    for (const OfObject* object = m_parent; object; object = object->m_parent)
        if (object == &other) return true;
    return false;
}

// Does the same upward walk as is_parent, but against a whole set, so one pass up the chain is
// enough however many objects the set holds.
bool OfObject::is_embedded_child_of(const CoreSet<OfObject*>& objects) const
{
    for (OfObject* object = m_parent; object; object = object->m_parent)
        if (objects.contains(object)) return true;
    return false;
}

bool OfObject::is_child_of(const CoreSet<OfContext*>& contexts) const
{
    // The starting context comes from find_context, so an embedded object counts as a child of the
    // contexts its ancestors live in. The starting context itself is tested too, not only its
    // parents.
    const OfContext* context = find_context();
    if (!context) return false;
    for (const OfContext* c = context; c; c = c->get_parent())
        if (contexts.contains(const_cast<OfContext*>(c))) return true;
    return false;
}

// Compares the object's own m_context, not the one find_context would give, so an object whose
// m_context is null is within no context, even when one of its ancestors is.
bool OfObject::is_within(const OfContext& context, const bool& recursive) const
{
    // An instanced context stands for the context it was made from, so the chain of sources is
    // followed to its end before comparing. The recursive calls below do the same for each child
    // context.
    const OfContext* target = &context;
    while (target->is_instance() && target->get_source()) target = target->get_source();
    if (m_context == target) return true;
    if (!recursive) return false;
    CoreArray<OfContext*> children;
    target->get_contexts(children, empty_flags_mask);
    for (OfContext* child : children)
        if (is_within(*child, true)) return true;
    return false;
}

// The name alone is not enough: the object must also be embedded and its class must be a kind of
// Group, so an ordinary object that happens to have this name is not taken for one.
bool OfObject::is_auto_group() const
{
    return m_parent && get_name() == "__auto_group__" && m_class->is_kindof(CoreString("Group"));
}

// ---- Instances and sources -------------------------------------------------------------------------

bool OfObject::is_instance() const
{
    // Having a source does not make an object an instance. Objects that follow their class's
    // prototype, or something embedded in a prototype, have a source as well and still count as
    // local, which is why the source's whole parent chain is searched for a prototype.
    if (!m_source) return false;
    for (const OfObject* object = m_source; object; object = object->m_parent)
        if (object->is_proto()) return false;
    return true;
}

bool OfObject::is_source() const { return !m_instances.is_empty(); }

// Follows the chain of sources, so indirect instances count. With B made from A and C made from B,
// C.is_instance(A) is true. The early return skips the walk when other has no instances at all.
bool OfObject::is_instance(const OfObject& other) const
{
    if (!other.is_source()) return false;
    for (const OfObject* source = m_source; source; source = source->m_source)
        if (source == &other) return true;
    return false;
}

// The mirror of is_instance(other), so it accepts indirect instances too.
bool OfObject::is_source(const OfObject& other) const { return is_source() && other.is_instance(*this); }

bool OfObject::is_local() const { return !is_instance(); }

// The instances are kept in a list, so reaching an index means counting from the front. An index
// past the end gives null. A loop over all instances is cheaper through get_all_instances.
OfObject* OfObject::get_instance(const unsigned int& index) const
{
    unsigned int i = 0;
    for (OfObject* instance : m_instances)
        if (i++ == index) return instance;
    return nullptr;
}

// Appends to out without clearing it. The recursion is depth first: if A has instances B and C,
// and B has instance D, the result is B, D, C. It ends because make_instance refuses sources that
// would close a ring.
void OfObject::get_all_instances(CoreVector<OfObject*>& out, const bool& recursive) const
{
    for (OfObject* instance : m_instances) {
        out.add(instance);
        if (recursive) instance->get_all_instances(out, true);
    }
}

// Ties this object to a new source and lets its attributes follow it. Source and object must be of
// the same class. False means that nothing was changed now: the source was refused, was already
// the current one, or the change was queued because an evaluation is using the object.
bool OfObject::make_instance(OfObject& source)
{
    if (&source == m_source || &source.get_class() != m_class) return false;
    // A chain of sources that comes back to this object would never end. It
    // can pass through this object only where it has instances (each object
    // whose source it is stands among them), so a long chain made link by
    // link is not walked again for each new link.
    const bool may_close_a_ring = &source == this || !m_instances.is_empty();
    // Example: B is an instance of A and C of B. A.make_instance(C) walks C, B, A, meets this
    // object and is refused. When no ring is possible the loop starts at null and does nothing.
    for (const OfObject* up = may_close_a_ring ? &source : nullptr; up; up = up->m_source) {
        if (up == this) {
            CORE_LOG_WARNING("OfObject.make_instance: '" << get_full_name() << "' cannot be an instance of '"
                                                         << source.get_full_name() << "', which is "
                                                         << (&source == this ? "the object itself" : "one of its instances")
                                                         << ".\n");
            return false;
        }
    }
    // The object cannot change under a running evaluation, so the evaluation is asked to stop and
    // the same call is queued to be made again later. The checks above run once more then, against
    // the state of that moment.
    if (is_busy(*this)) {
        get_application().stop_evaluation(false);
        get_factory().add_command(
            *this,
            [](OfCommandData* data) {
                auto& cmd = static_cast<CmdDataObjectMakeInstance&>(*data);
                cmd.object->make_instance(*cmd.source);
            },
            new CmdDataObjectMakeInstance(*this, source));
        return false;
    }
    // Changes queued earlier are applied first, so that this one builds on their result and not
    // the other way round.
    get_factory().flush();
    set_source(&source);
    // The count is taken before custom attributes are attached at the end, so the two loops over
    // own attributes visit only those the object had already. Every link to the source is made in
    // the first loop, before the second compares or resets a value.
    const unsigned int own = m_attributes.get_count();
    for (unsigned int i = 0; i < own; ++i) {
        if (source.attribute_exists(m_attributes[i]->get_name())) m_attributes[i]->ensure_source();
    }
    // Paired by name: custom attributes need not stand at the same index on both.
    for (unsigned int i = 0; i < own; ++i)
        if (const OfAttr* theirs = source.attribute_exists(m_attributes[i]->get_name()))
            follow_source_value(*m_attributes[i], *theirs);
    // The source's custom attributes that this object lacks, as an object
    // made from the source would have them; attaching carries them on to
    // this object's own instances.
    for (unsigned int i = 0; i < source.get_attribute_count(); ++i) {
        OfAttr& theirs = *source.get_attribute(i);
        if (!attribute_exists(theirs.get_name())) attach_attribute(new OfAttr(*this, theirs));
    }
    // Becoming an instance changes what is_instance and is_local report, so listeners are told to
    // read the item's state again.
    send_event("EVT_ID_OF_ITEM_FLAGS", nullptr, nullptr);
    return true;
}

namespace {
// Collects the objects in the attribute's live values. Empty slots are skipped, so positions in
// out need not match value indices; code that pairs slot with slot must read the attribute itself.
void held_objects(const OfAttr& attr, CoreVector<OfObject*>& out)
{
    for (unsigned int v = 0; v < attr.get_value_count(); ++v)
        if (OfObject* object = attr.get_serialized_object(v, OfAttr::VALUE_PAGE_LIVE)) out.add(object);
}

// Every object the attribute holds is an instance whose attributes all
// follow their sources, down through the objects they hold in turn.
bool follows_deeply(const OfAttr& attr)
{
    // An attribute that holds no objects passes, since there is nothing in it that could differ.
    // The attribute's own local state is not looked at here; the caller tests it.
    CoreVector<OfObject*> objects;
    held_objects(attr, objects);
    for (OfObject* object : objects) {
        if (!object->is_instance()) return false;
        for (unsigned int i = 0; i < object->get_attribute_count(); ++i) {
            const OfAttr& inner = *object->get_attribute(i);
            if (inner.is_local()) return false;
            // One local attribute at any depth is enough to fail the whole tree, because replacing
            // the held objects would then lose a value somebody set.
            if (inner.get_type() == OfAttr::TYPE_OBJECT && !follows_deeply(inner)) return false;
        }
    }
    return true;
}
} // namespace

// What one attribute keeps when its object starts to follow a new source:
// a differing local value stays, anything else follows the source; held
// objects follow the source's held objects where they can.
void OfObject::follow_source_value(OfAttr& attr, const OfAttr& source)
{
    const bool equal = attr.is_serialized_value_equal_to(source);
    const bool objects = attr.get_type() == OfAttr::TYPE_OBJECT;
    CoreVector<OfObject*> held;
    // Gathered before anything is changed, because make_held_local needs the objects the attribute
    // held on entry.
    if (objects) held_objects(attr, held);
    auto make_held_local = [&held]() {
        for (OfObject* object : held) object->make_local();
    };
    // The value differs and was set on this object, so it survives the change of source. The held
    // objects are made local as well, or they would go on following the objects of a source this
    // attribute no longer follows.
    if (attr.is_local() && !equal) {
        attr.make_local(true, nullptr);
        make_held_local();
    } else if (!objects) {
        attr.reset();
    } else if (equal) {
        for (unsigned int v = 0; v < attr.get_value_count(); ++v) {
            OfObject* mine = attr.get_serialized_object(v, OfAttr::VALUE_PAGE_LIVE);
            OfObject* theirs = source.get_serialized_object(v, OfAttr::VALUE_PAGE_LIVE);
            // Both attributes may refer to one and the same object, which must not become its own
            // instance. An object that already follows its counterpart is left as it is by
            // make_instance.
            if (mine && theirs && mine != theirs) mine->make_instance(*theirs);
        }
        attr.make_local(false, nullptr);
    } else if (!attr.is_local() && follows_deeply(attr)) {
        attr.set_value_count(0, nullptr);
        const OfContext* context = find_context();
        for (unsigned int v = 0; v < source.get_value_count(); ++v) {
            const OfObject* object = source.get_serialized_object(v, OfAttr::VALUE_PAGE_LIVE);
            if (!object) continue;
            // The object is named by class, name and path. The path is written relative to this
            // object's context and stays empty when there is no context to resolve it from.
            attr.add_string(object->get_class_name(), object->get_name(),
                            context ? context->get_object_path(*object) : CoreString(), nullptr);
        }
        attr.make_local(false, nullptr);
    } else {
        attr.make_local(true, nullptr);
        make_held_local();
    }
}

// Cuts the tie to the source while keeping the values the object shows now. As in make_instance,
// false covers both nothing to do and a call that was queued.
bool OfObject::make_local()
{
    if (!is_instance()) return false;
    if (is_busy(*this)) {
        get_application().stop_evaluation(false);
        get_factory().add_command(
            *this, [](OfCommandData* data) { static_cast<CmdDataObjectMakeLocal&>(*data).object->make_local(); },
            new CmdDataObjectMakeLocal(*this));
        return false;
    }
    get_factory().flush();
    // What differs from the class's defaults is kept as local values; the
    // rest follows the prototype.
    // Re-tying an attribute to the prototype drops its share, so the values
    // to keep are written aside first and read back afterwards.
    const OfSerialOptions& options = OfSerialOptions::get_default();
    // One slot per attribute, indexed by its position. The pass before set_source and the one
    // after it share that index, so the attributes must keep their order in between. A slot stays
    // null for default values and for object attributes.
    std::vector<std::unique_ptr<ParserEntry>> kept(m_attributes.get_count());
    for (unsigned int i = 0; i < m_attributes.get_count(); ++i) {
        OfAttr* attr = m_attributes[i];
        if (attr->is_default_value()) continue;
        // The value may so far only be shared with the source. Making it local first gives the
        // attribute a value of its own to write out.
        attr->make_local(true, nullptr);
        if (attr->get_type() == OfAttr::TYPE_OBJECT) continue;  // keeps its objects as they are
        kept[i].reset(attr->serialize(options));
    }
    // From here on the object follows its class's prototype, which is_instance does not count as a
    // source, so the object reports itself as local.
    set_source(&m_class->get_proto());
    for (unsigned int i = 0; i < m_attributes.get_count(); ++i) {
        OfAttr* attr = m_attributes[i];
        attr->ensure_source();
        if (kept[i]) {
            // Only an attribute that lost its local value in the re-tying is read back; one that
            // is still local has kept it.
            if (!attr->is_local()) attr->deserialize(*kept[i], options);
        } else if (attr->get_type() != OfAttr::TYPE_OBJECT) {
            // No kept value means the attribute stood at its default, so it can follow the
            // prototype. Object attributes are left out because they have no kept entry either,
            // whatever they hold, and a reset would drop their objects.
            attr->reset();
        }
    }
    // Only embedded objects held by one of this object's own attributes are made local along with
    // it. Others, such as an override added without an attribute, keep their source.
    for (OfObject* embedded : m_embedded_objects)
        if (embedded->m_parent_attr.is_null() == false && embedded->get_parent_attribute() &&
            embedded->get_parent_attribute()->get_parent_object() == this)
            embedded->make_local();
    // The object was disabled on account of its source, if at all, and that source no longer has a
    // say.
    set_source_disabled(false);
    send_event("EVT_ID_OF_ITEM_FLAGS", nullptr, nullptr);
    return true;
}

// ---- Embedded objects ------------------------------------------------------------------------------

OfObject* OfObject::embedded_object_exists(const CoreString& name, const CoreBitFieldHelper& mask) const
{
    for (OfObject* object : m_embedded_objects)
        if (object->get_name() == name && mask.passes(object->get_flags())) return object;
    return nullptr;
}

// An index past the end gives null without a warning. Indices are not stable:
// destroy_embedded_object moves the last child into the gap it makes.
OfObject* OfObject::get_embedded_object(const unsigned int& index) const
{
    return index < m_embedded_objects.get_count() ? m_embedded_objects[index] : nullptr;
}

OfObject* OfObject::get_embedded_object(const CoreString& name, const CoreBitFieldHelper& mask) const
{
    OfObject* object = embedded_object_exists(name, mask);
    if (!object)
        CORE_LOG_WARNING("OfObject.get_embedded_object: Object '" << get_full_name() << "' does not embed object '"
                                                                  << name << "'.\n");
    return object;
}

void OfObject::get_embedded_objects(CoreVector<OfObject*>& out, const CoreBitFieldHelper& mask) const
{
    // With the mask disabled nothing can be filtered out, so the whole list is copied at once.
    // Either way, earlier contents of out are replaced.
    if (mask.is_disabled()) {
        out = m_embedded_objects;
        return;
    }
    out.remove_all();
    for (OfObject* object : m_embedded_objects)
        if (mask.passes(object->get_flags())) out.add(object);
}

// Makes the child and records it in m_embedded_objects, but sends no events and sets no inherited
// disabled state. add_embedded_object and add_override do their own follow-up work after calling
// it.
OfObject* OfObject::create_embedded_object(const CoreString& name, const CoreString& class_name, OfObject* source,
                                           const int& flags)
{
    OfClass* cls = get_factory().get_classes().get(class_name);
    if (!cls) {
        CORE_LOG_WARNING("OfObject.create_embedded_object: Class '" << class_name << "' not found.\n");
        return nullptr;
    }
    // The name is first turned into a valid identifier, then changed until no child has it.
    // Children are looked up by name alone, so two with the same name could not be told apart. The
    // final name may therefore differ from the one asked for, and callers must read it from the
    // object.
    CoreString candidate = name.get_identifier();
    while (embedded_object_exists(candidate, empty_flags_mask)) {
        CoreString next;
        m_name_server.generate_name(candidate, next);
        candidate = next;
    }
    OfObject* object = cls->create_object(candidate, source, this, flags);
    if (!object) {
        CORE_LOG_WARNING("OfObject.create_embedded_object: Failed to embed object '" << name << "' in object '"
                                                                                     << get_full_name() << "\n");
        return nullptr;
    }
    // An embedded object lives and dies with its parent, so it may not be moved away or
    // instantiated by itself.
    object->set_cap_move(false);
    object->set_cap_instantiate(false);
    m_embedded_objects.add(object);
    return object;
}

// Reading from a parsed entry is left to the context. An object that has no context, its own or an
// ancestor's, cannot embed anything this way and gets null.
OfObject* OfObject::add_embedded_object(ParserEntry& entry, const OfSerialOptions& options)
{
    OfContext* context = find_context();
    return context ? context->add_embedded_object(*this, entry, options) : nullptr;
}

OfObject* OfObject::add_embedded_object(const CoreString& name, const CoreString& class_name, OfObject* source)
{
    return add_embedded_object(name, class_name, source, 0);
}

// Adds a child, or revives one that already exists. A child of the same name and class that is
// pending or a zombie is brought back instead of being created twice; a live one, or one of
// another class, makes the search go on with a generated name.
OfObject* OfObject::add_embedded_object(const CoreString& name, const CoreString& class_name, OfObject* source,
                                        const int& flags)
{
    CoreString candidate = name;
    OfObject* object = nullptr;
    while (!object) {
        OfObject* existing = embedded_object_exists(candidate, empty_flags_mask);
        if (!existing) {
            // The original name is passed, not the candidate, because create_embedded_object
            // cleans the name and looks for a free one itself.
            object = create_embedded_object(name, class_name, source, flags);
            if (!object) return nullptr;
        } else if (existing->get_class_name() == class_name && existing->is_pending()) {
            existing->set_pending(false);
            existing->set_static(false);
            object = existing;
        } else if (existing->get_class_name() == class_name && existing->is_zombie()) {
            existing->set_zombie(false);
            object = existing;
        } else {
            CoreString next;
            m_name_server.generate_name(candidate, next);
            candidate = next;
        }
    }
    send_event("EVT_ID_OF_OBJECT_REFERENCE", nullptr, nullptr);
    if (OfContext* context = find_context()) context->send_event("EVT_ID_OF_ADD_EMBEDDED_OBJECT", object, nullptr);
    // A new child starts out with the disabled state of its surroundings: one part from this
    // parent and one from its source, if it has one. Both are set again for a revived child, whose
    // old state may be out of date.
    object->set_parent_disabled(disabled_in_any_way(*this));
    object->set_source_disabled(source ? disabled_in_any_way(*source) : false);
    return object;
}

// The one place where an embedded object is taken out and destroyed. The order matters: its own
// children go first, then the holding value lets go, then listeners are told while the object
// still exists, and only then is it unlinked and handed to its class. An object that is not
// embedded here is ignored.
void OfObject::destroy_embedded_object(OfObject& object)
{
    const unsigned int index = m_embedded_objects.find(&object);
    if (index == CoreVector<OfObject*>::npos) return;
    object._remove_all_embedded_objects();
    // The value that held it must not keep a pointer to it.
    if (OfAttr* holder = object.get_parent_attribute()) {
        if (holder->get_parent_object() == this) holder->forget_embedded(object);
        object.m_parent_attr = OfAttrPtr();
    }
    if (OfContext* context = find_context()) context->send_event("EVT_ID_OF_REMOVE_EMBEDDED_OBJECT", &object, nullptr);
    object.send_event("EVT_ID_OF_OBJECT_DESTROY", nullptr, nullptr);
    // Looked up a second time because the events above run other code, which may have moved or
    // removed entries since the first search.
    const unsigned int at = m_embedded_objects.find(&object);
    if (at != CoreVector<OfObject*>::npos) {
        // The last child fills the gap, so removal does not shift the others but does change their
        // order. With children a, b, c, removing a leaves c, b.
        m_embedded_objects[at] = m_embedded_objects.get_last();
        m_embedded_objects.remove(m_embedded_objects.get_count() - 1);
    }
    // An object that is already being deleted has been through this preparation, so it is not done
    // twice.
    if (object.get_state() != STATE_DELETING) {
        OfObject* group[] = {&object};
        unsigned int one = 1;
        pre_delete(group, one);
    }
    // The cached list of referenced objects may still name the object that is about to go.
    m_referenced_objects_dirty = true;
    object.get_class().destroy_object(object);
    send_event("EVT_ID_OF_OBJECT_REFERENCE", nullptr, nullptr);
}

// Works at once, without the protection check or the queue, so it can serve inside a destruction
// that is already under way. Object attributes are emptied first, which takes their objects with
// them; the loop then deals with the children that no attribute holds.
void OfObject::_remove_all_embedded_objects()
{
    for (OfAttr* attr : m_attributes)
        if (attr->get_type() == OfAttr::TYPE_OBJECT) attr->_do_set_value_count_embedded(0, false, nullptr);
    // Runs from the end because each removal moves the last child. The index is checked again
    // since destroying one child can take others with it and leave the list shorter than i.
    for (unsigned int i = m_embedded_objects.get_count(); i-- > 0;)
        if (i < m_embedded_objects.get_count()) destroy_embedded_object(*m_embedded_objects[i]);
}

void OfObject::remove_all_embedded_objects()
{
    // A protected object is not changed here. The call is queued and the evaluation asked to stop,
    // so on return the children are still there.
    if (is_protected()) {
        get_factory().add_command(
            *this,
            [](OfCommandData* data) { static_cast<CmdDataRemoveAllEmbedded&>(*data).object->remove_all_embedded_objects(); },
            new CmdDataRemoveAllEmbedded(*this));
        get_application().stop_evaluation(false);
        return;
    }
    get_factory().flush();
    _remove_all_embedded_objects();
}

// Goes by name, so the child is looked up again when the removal really takes place, even if that
// is later from the queue.
void OfObject::remove_embedded_object(OfObject& object) { remove_embedded_object(object.get_name()); }

void OfObject::remove_embedded_object(const CoreString& name)
{
    if (is_protected()) {
        get_factory().add_command(
            *this,
            [](OfCommandData* data) {
                auto& cmd = static_cast<CmdDataRemoveEmbedded&>(*data);
                cmd.object->remove_embedded_object(cmd.name);
            },
            new CmdDataRemoveEmbedded(*this, name));
        get_application().stop_evaluation(false);
        return;
    }
    // Must come before the lookup: a queued change can add, rename or remove the very child that
    // is asked for.
    get_factory().flush();
    OfObject* object = embedded_object_exists(name, empty_flags_mask);
    if (!object) {
        CORE_LOG_WARNING("OfObject.remove_embedded_object: Object '" << get_full_name() << "' does not embed '" << name
                                                                     << "'.\n");
        return;
    }
    // A value of one of this object's attributes goes with its value, so
    // that the attribute never keeps a slot for an object that is gone.
    OfAttr* holder = object->get_parent_attribute();
    // The index is checked against the present value count because the attribute may have become
    // shorter since it was stored. In that case the object is destroyed directly.
    if (holder && holder->get_parent_object() == this && object->m_parent_attr_index < holder->get_value_count()) {
        holder->remove_item(object->m_parent_attr_index, nullptr);
        return;
    }
    destroy_embedded_object(*object);
}

void OfObject::rename_embedded_object(OfObject& object, const CoreString& name)
{
    if (object.m_parent != this) {
        CORE_LOG_WARNING("OfObject.rename_embedded_object: Object '" << get_full_name() << "' does not embed '"
                                                                     << object.get_full_name() << "'.\n");
        return;
    }
    CoreString candidate = name.get_identifier();
    // Without this test the object would find its own name taken in the loop below and be given a
    // generated one.
    if (candidate == object.get_name()) return;
    while (embedded_object_exists(candidate, empty_flags_mask)) {
        CoreString next;
        m_name_server.generate_name(candidate, next);
        candidate = next;
    }
    // Copied before the change, since the rename event hands listeners the old full name and it
    // cannot be worked out afterwards.
    CoreString old_name = object.get_full_name();
    object.set_name(candidate);
    object.set_name_dirty();
    object.send_event("EVT_ID_OF_OBJECT_RENAME", nullptr, &old_name);
    OfContext::_apply_cams(&object);
    // Carries the new name on to the matching children of this object's instances. A child follows
    // only if its parent has this object as direct source and it may not be renamed by itself.
    // Each call does the same for its own instances, so the name travels down the chain.
    if (object.is_source()) {
        // Collected first so that the renames, which send events, do not run while the instance
        // list is being walked.
        CoreVector<OfObject*> followers;
        for (OfObject* instance : object.m_instances)
            if (instance->m_parent && instance->m_parent->m_source == this && !instance->is_cap_rename())
                followers.add(instance);
        for (OfObject* instance : followers) instance->m_parent->rename_embedded_object(*instance, candidate);
    }
}

// ---- Overrides ---------------------------------------------------------------------------------------

OfObject* OfObject::add_override(const OfObject& source)
{
    for (OfObject* object : m_embedded_objects) {
        if (object->m_source == &source) {
            object->m_is_override = true;
            return object;
        }
    }
    OfObject* object = create_embedded_object(source.get_name(), source.get_class_name(), const_cast<OfObject*>(&source), 0);
    if (!object) return nullptr;
    object->m_is_override = true;
    object->set_cap_delete(false);
    send_event("EVT_ID_OF_OBJECT_REFERENCE", nullptr, nullptr);
    return object;
}

// Removes the children that follow source, except those something still depends on. Names are
// collected first because each removal reorders m_embedded_objects.
void OfObject::remove_override(const OfObject& source)
{
    CoreVector<CoreString> names;
    for (OfObject* object : m_embedded_objects)
        if (object->m_source == &source && object->m_dependencies.is_empty()) names.add(object->get_name());
    for (const CoreString& name : names) remove_embedded_object(name);
}

// Only children marked by m_is_override are listed, so one that merely has a source is left out.
// The contents of out are replaced.
void OfObject::get_overrides(CoreArray<OfObject*>& out) const
{
    CoreVector<OfObject*> found;
    for (OfObject* object : m_embedded_objects)
        if (object->m_is_override) found.add(object);
    out.copy_from(found);
}

void OfObject::get_overrides(CoreArray<OfObject*>& out, const CoreBitFieldHelper& filter) const
{
    CoreVector<OfObject*> found;
    for (OfObject* object : m_embedded_objects)
        if (object->m_is_override && filter.passes(object->get_flags())) found.add(object);
    out.copy_from(found);
}

// ---- Statistics ------------------------------------------------------------------------------------------

void OfObject::get_statistics(SysStatistic& statistic) const
{
    unsigned long long variables_memory = 0;
    for (const auto& entry : m_local_variables) variables_memory += entry.get_value()->get_memory_size();
    // OfItem's figure already includes its own part of the object, so only the difference between
    // the two sizes is added. The lists are counted as entries times node size.
    const unsigned long long object_memory = OfItem::get_memory_size() + sizeof(OfObject) - sizeof(OfItem) +
                                             m_changing_attrs.get_memory_size() + m_localizations.get_memory_size() +
                                             m_embedded_objects.get_memory_size() + m_attributes.get_memory_size() +
                                             m_referenced_objects.get_memory_size() + m_references.get_memory_size() +
                                             m_local_variables.get_memory_size() +
                                             m_dependencies.get_count() * sizeof(CoreList<Dependency>::Node) +
                                             m_instances.get_count() * sizeof(CoreList<OfObject*>::Node) +
                                             variables_memory;
    for (const OfAttr* attr : m_attributes) attr->get_statistics(statistic);
    for (const OfObject* embedded : m_embedded_objects) embedded->get_statistics(statistic);
    // A prototype has no module object; any other object gets it made here.
    unsigned long long module_memory = 0;
    if (!is_proto() && get_module()) {
        if (const OfModule* module = get_module_base()) module_memory = module->get_memory_size();
    }
    // Module memory goes into the overall size and into its own total but not into the objects
    // figure, so the two parts can be told apart.
    SysStatScene& scene = statistic.scene;
    scene.memory.modules += module_memory;
    scene.memory.memory_size += object_memory + module_memory;
    scene.memory.objects += object_memory;
    scene.object_count += 1;
}
