// Localising a referenced object: the objects along the chain of references
// that leads to it get local copies (overrides embedded in the object that
// refers to them), and the references are pointed at the copies, so that the
// object can change inside the referring content without touching the one in
// its own context. Unlocalising points the references back and drops the copy.
#include "qd_base/core_log.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_of/private/of_object_busy.h"

namespace {

// One place in an object that points at another object.
struct Pointer {
    OfAttr* attr;
    bool texture;
    unsigned int index;
};

void collect_pointers(const OfObject& from, const OfObject& to, CoreVector<Pointer>& out)
{
    for (unsigned int a = 0; a < from.get_attribute_count(); ++a) {
        OfAttr* attr = const_cast<OfAttr*>(from.get_attribute(a));
        if (attr->get_serialized_texture() == &to) out.add({attr, true, 0});
        if (attr->get_type() != OfAttr::TYPE_REFERENCE) continue;
        for (unsigned int i = 0; i < attr->get_serialized_value_count(); ++i)
            if (attr->get_serialized_object(i, OfAttr::VALUE_PAGE_LIVE) == &to) out.add({attr, false, i});
    }
}

void redirect(const CoreVector<Pointer>& pointers, OfObject& to)
{
    for (const Pointer& pointer : pointers) {
        if (pointer.texture) pointer.attr->set_texture(&to, nullptr);
        else pointer.attr->set_object(&to, pointer.index, nullptr, OfAttr::CyclicCheckInfo());
    }
}

} // namespace

OfObject* OfObject::localize(const CoreArray<OfObject*>& path)
{
    if (path.get_count() == 0) {
        CORE_LOG_WARNING("OfObject.localize: Object '" << get_full_name() << "', empty context.\n");
        return this;
    }
    stop_evaluation_if_busy(*this);
    CoreVector<OfObject*> chain;
    for (unsigned int i = 0; i < path.get_count(); ++i) chain.add(path[i]);
    chain.add(this);
    OfObject* current = chain[0];
    OfObject* top = nullptr;
    OfObject* first = nullptr;
    CoreVector<Pointer> first_pointers;
    for (unsigned int level = 1; level < chain.get_count() && current; ++level) {
        OfObject* target = chain[level];
        OfObject* held = nullptr;
        for (OfObject* object : m_embedded_objects)
            if (object->m_source == target) {
                held = object;
                break;
            }
        if (held) {
            current = held;
            continue;
        }
        current->asleep();
        CoreVector<Pointer> pointers;
        collect_pointers(*current, *target, pointers);
        OfObject* copy = current->add_override(*target);
        if (copy) {
            if (!first) {
                top = current;
                first = copy;
                first_pointers = pointers;
            } else {
                redirect(pointers, *copy);
            }
        }
        current->awake(true);
        current = copy;
    }
    if (first) {
        top->asleep();
        redirect(first_pointers, *first);
        top->awake(true);
        first->propagate_dirtiness(0x3FFF, 1, nullptr);
    }
    OfObject* local = current ? current : this;
    m_localizations.add(local);
    send_event("EVT_ID_OF_OBJECT_LOCALIZE", nullptr, nullptr);
    m_localizations.remove(m_localizations.get_count() - 1);
    return local;
}

OfObject* OfObject::unlocalize()
{
    stop_evaluation_if_busy(*this);
    if (!m_is_override) return nullptr;
    OfObject* source = m_source;
    OfObject* parent = m_parent;
    if (!source || !parent) return nullptr;
    CoreVector<Dependency> dependencies;
    for (const Dependency& dependency : m_dependencies) dependencies.add(dependency);
    send_event("EVT_ID_OF_OBJECT_UNLOCALIZE", nullptr, nullptr);
    for (const Dependency& dependency : dependencies) {
        OfAttr* attr = dependency.attr;
        if (!attr) continue;
        if (dependency.kind == DEPENDENCY_REFERENCE)
            attr->set_object(source, dependency.index, nullptr, OfAttr::CyclicCheckInfo());
        else if (dependency.kind == DEPENDENCY_TEXTURE)
            attr->set_texture(source, nullptr);
    }
    const CoreString name = get_name();
    parent->remove_embedded_object(name);
    return source;
}
