// Deleting a group of objects, first phase: every object is marked as being
// deleted, then every reference to the group is repaired in one
// attribute-change batch, so survivors never keep a pointer to a deleted object.
#include <algorithm>

#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/private/of_attr_storage.h"

namespace {
struct RepairTables {
    // Attribute of a surviving object -> the edges of its values that point at deleted objects.
    CoreHashTable<OfAttr*, CoreVector<std::pair<OfObject*, void*>>> references;
    // Attribute whose texture is a deleted object -> that object.
    CoreHashTable<OfAttr*, OfObject*> textures;
    // Attribute of a surviving object -> the edges of its values that point at
    // deleted overrides, which hand them to their sources.
    CoreHashTable<OfAttr*, CoreVector<std::pair<OfObject*, void*>>> handovers;
    CoreVector<OfAttr*> reference_order;
    CoreVector<OfAttr*> texture_order;
    CoreVector<OfAttr*> handover_order;
};

// Attributes of an object destroyed while the repair runs are dropped from
// the tables, so the repair never touches them.
void on_object_delete(OfObjectFactory& factory, const EventObject::EventInfo&, void* user_data)
{
    auto* tables = static_cast<RepairTables*>(user_data);
    OfObject* object = factory.get_last_event_object();
    if (!object) return;
    for (unsigned int i = 0; i < object->get_attribute_count(); ++i) {
        OfAttr* attr = object->get_attribute(i);
        if (!tables->references.remove(attr)) tables->textures.remove(attr);
        tables->handovers.remove(attr);
    }
}
} // namespace

void OfObject::pre_delete_gather(CoreVector<OfObject*>& out, OfObject& object)
{
    out.add(&object);
    for (OfObject* embedded : object.m_embedded_objects) pre_delete_gather(out, *embedded);
}

void OfObject::pre_delete(OfObject** objects, unsigned int& count)
{
    CoreVector<OfObject*> gathered;
    for (unsigned int i = 0; i < count; ++i) {
        gathered.add(objects[i]);
        for (OfObject* embedded : objects[i]->m_embedded_objects) pre_delete_gather(gathered, *embedded);
    }
    unsigned int gathered_count = gathered.get_count();
    if (gathered_count) pre_delete_already_gathered(gathered.get_data(), gathered_count);
}

void OfObject::pre_delete_already_gathered(OfObject** objects, unsigned int& count)
{
    if (count == 0) return;
    OfObjectFactory& factory = objects[0]->get_factory();
    for (unsigned int i = 0; i < count; ++i) objects[i]->set_state(STATE_DELETING);

    CoreSet<OfAttr*> auto_group_attrs;
    CoreSet<OfAttr*> inner_attrs;
    CoreVector<OfObject*> deleted;
    deleted.reserve(count);
    RepairTables tables;
    for (unsigned int i = 0; i < count; ++i) {
        OfObject* object = objects[i];
        if (!object->is_auto_group()) deleted.add(object);
        for (void* handle = object->get_first_dependency(); handle; handle = object->get_next_dependency(handle)) {
            const Dependency& dep = static_cast<CoreList<Dependency>::Node*>(handle)->get_item();
            OfAttr* attr = dep.attr;
            if (!attr) continue;
            OfObject* owner = attr->get_parent_object();
            if (dep.kind == DEPENDENCY_REFERENCE) {
                if (owner->get_state() == STATE_DELETING) {
                    (owner->is_auto_group() ? auto_group_attrs : inner_attrs).add(attr);
                } else if (object->m_is_override && object->m_source &&
                           object->m_source->get_state() != STATE_DELETING) {
                    // A value that named an override names what it overrode.
                    if (!tables.handovers.contains(attr)) tables.handover_order.add(attr);
                    tables.handovers[attr].add({object, handle});
                } else {
                    if (!tables.references.contains(attr)) tables.reference_order.add(attr);
                    tables.references[attr].add({object, handle});
                }
            } else if (dep.kind == DEPENDENCY_TEXTURE) {
                if (!tables.textures.contains(attr)) tables.texture_order.add(attr);
                tables.textures.set(attr, object);
            }
        }
    }

    EventObject::connect(factory, "EVT_ID_OF_OBJECT_DELETE", &on_object_delete, &tables);
    factory.begin_attr_change_batch();

    // References between deleted objects go without repair.
    for (CoreSet<OfAttr*>* set : {&auto_group_attrs, &inner_attrs}) {
        for (OfAttr* attr : *set) {
            OfObject* owner = attr->get_parent_object();
            owner->asleep();
            owner->release_references(attr);
            attr->set_value_count(0, nullptr);
            owner->m_referenced_objects_dirty = true;
            owner->awake(false);
        }
    }

    // Surviving attributes lose exactly the values that named deleted objects;
    // the values after them move down.
    for (OfAttr* attr : tables.reference_order) {
        const auto* removed = tables.references.find(attr);
        if (!removed) continue;
        OfObject* owner = attr->get_parent_object();
        const CoreVector<std::pair<OfObject*, void*>> edges = *removed;
        // Edges held by values go with their values: cleared, or removed from a list.
        CoreVector<unsigned int> held;
        CoreVector<std::pair<OfObject*, void*>> bare;
        for (const auto& edge : edges) {
            const Dependency& dep = static_cast<CoreList<Dependency>::Node*>(edge.second)->get_item();
            const OfAttrReference* reference = attr->own_reference(dep.index);
            if (reference && reference->dependency == edge.second) held.add(dep.index);
            else bare.add(edge);
        }
        if (!held.is_empty()) attr->_remove_object(CoreBasicArray<unsigned int>(held.get_data(), held.get_count()));
        if (bare.is_empty()) {
            owner->m_referenced_objects_dirty = true;
            tables.references.remove(attr);
            continue;
        }
        CoreVector<uint32_t> indices;
        for (const auto& edge : bare) {
            indices.add(static_cast<CoreList<Dependency>::Node*>(edge.second)->get_item().index);
            edge.first->remove_dep(edge.second);
        }
        std::sort(indices.begin(), indices.end());
        if (!held.is_empty()) {
            owner->m_referenced_objects_dirty = true;
            tables.references.remove(attr);
            continue;
        }
        const OfAttrPtr attr_handle(attr);
        for (const Reference& ref : owner->m_references) {
            if (!(ref.attr == attr_handle)) continue;
            Dependency& dep = static_cast<CoreList<Dependency>::Node*>(ref.handle)->get_item();
            if (dep.kind != DEPENDENCY_REFERENCE) continue;
            const uint32_t shift = static_cast<uint32_t>(
                std::lower_bound(indices.begin(), indices.end(), dep.index) - indices.begin());
            if (shift) ref.target->update_dep_index(ref.handle, dep.index - shift);
        }
        owner->m_referenced_objects_dirty = true;
        tables.references.remove(attr);
    }

    // A texture on a deleted override falls back to the override's source.
    for (OfAttr* attr : tables.texture_order) {
        OfObject* const* found = tables.textures.find(attr);
        if (!found) continue;
        OfObject* object = *found;
        if (void* edge = object->dependency_exists(attr, DEPENDENCY_TEXTURE, 0xFFFFFFFFu)) {
            object->remove_dep(edge);
            const bool fallback = object->m_is_override && object->m_source;
            if (fallback) object->m_source->add_dep(attr, DEPENDENCY_TEXTURE, 0xFFFFFFFFu);
            attr->retarget_texture(fallback ? object->m_source : nullptr);
        }
        tables.textures.remove(attr);
    }

    for (OfAttr* attr : tables.handover_order) {
        const auto* found = tables.handovers.find(attr);
        if (!found) continue;
        const CoreVector<std::pair<OfObject*, void*>> edges = *found;
        for (const auto& edge : edges) {
            OfObject* object = edge.first;
            const unsigned int index = static_cast<CoreList<Dependency>::Node*>(edge.second)->get_item().index;
            void* moved = object->m_source->add_dep(attr, DEPENDENCY_REFERENCE, index);
            attr->hand_over_dependency(index, edge.second, *object->m_source, moved);
            object->remove_dep(edge.second);
        }
        attr->get_parent_object()->m_referenced_objects_dirty = true;
        tables.handovers.remove(attr);
    }

    // The deleted objects stop referring to anything.
    for (OfObject* object : deleted) {
        object->asleep();
        CoreVector<std::pair<OfObject*, void*>> edges;
        for (const Reference& ref : object->m_references)
            if (static_cast<CoreList<Dependency>::Node*>(ref.handle)->get_item().kind != DEPENDENCY_OVERRIDE)
                edges.add({ref.target, ref.handle});
        for (const auto& edge : edges) edge.first->remove_dep(edge.second);
        object->m_referenced_objects_dirty = true;
        object->awake(false);
    }

    EventObject::disconnect(factory, "EVT_ID_OF_OBJECT_DELETE", &on_object_delete, &tables);
    // Listeners hear of the deletion while the group is still whole, before
    // any of it leaves its context.
    for (unsigned int i = 0; i < count; ++i) {
        OfObject* object = objects[i];
        if (object->m_delete_sent || object->is_proto()) continue;
        object->m_delete_sent = true;
        object->send_event("EVT_ID_OF_OBJECT_DELETE", nullptr, nullptr);
    }
    factory.end_attr_change_batch();
}
