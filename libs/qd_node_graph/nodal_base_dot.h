#pragma once
// A dot's item in one view: a relay through which the object feeding the
// dot object ("input") reaches the attributes the dot feeds ("attributes",
// their owners each once in "outputs"). The dot object belongs to its
// context; the item to the graph once added. The view's dot manager holds
// the same relation as tables; the item registers its object there.
//
// The item's own writes to "outputs" and "attributes" come back through
// its listener, which ignores them (m_updating_object), as every item does
// while waiting dots are conformed (st_conforming).

#include "qd_base/core_hash_table.h"
#include "qd_base/core_set.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/node_graph/gui_nodal_node.h"

class NodalBase;
class NodalDotManager;
class OfAttr;
class OfContext;
class OfObject;
class OfObjectFactory;

class NodalBaseDot : public GuiNodalDot {
public:
    // The item of an existing dot object.
    NodalBaseDot(NodalBase& view, OfObject& object, const CoreString& position_slot);
    // Creates a dot object in context (null: the creation action's choice) at (x, y) and its
    // item. Refused by the action (a locked or read-only context), the item has no object: it
    // then reads, writes and registers nothing.
    NodalBaseDot(NodalBase& view, OfContext* context, const CoreString& position_slot, int x, int y);
    ~NodalBaseDot() override;
    CORE_DECLARE_CLASS(NodalBaseDot, GuiNodalDot)

    bool has_object() const { return m_object != nullptr; }
    OfObject& get_object() const { return *m_object; }
    // The object's "input" attribute.
    OfAttr& get_attr() const { return *m_input_attr; }
    const CoreString& get_position_slot() const { return m_position_slot; }
    // The attributes the dot feeds, as the item knows them (an attribute may be listed twice).
    const CoreVector<const OfAttr*>& get_output_attrs() const { return m_output_attrs; }

    // With record, the object's "outputs" and "attributes" follow (one undoable step).
    void add_output_attribute(const OfAttr* attr, bool record);
    void remove_output_attribute(const OfAttr* attr, bool record);
    void set_origin(const RUzuzVec2<int>& position) override;

    // Waiting dots are conformed by a 0 ms timer whose data is a manager: a manager going
    // cancels its timer and hands what waits to another live manager (or drops it).
    static void forget_manager(NodalDotManager& manager);
    // A removed object leaves the dots waiting to be conformed, as key and in every set.
    static void forget_object(const OfObject& object);
    static bool is_conforming() { return st_conforming; }
    static const CoreHashTable<OfObject*, CoreSet<OfObject*>>& get_dots_to_conform() { return m_dots_to_conform; }

private:
    friend class NodalBase;
    friend class NodalDotManager;
    friend struct NodalBaseDotAccess;
    void on_attr_do_change(OfObject& object, const CoreString& event, void* data);
    // Makes the incoming links match the object's "input".
    void update_input_link();
    void schedule_for_conform(CoreVector<OfObject*>& objects);
    static void conform_objects(void* manager);
    void handle_outputs(const OfAttr& outputs);
    // "attributes" := the manager's names for the dot, as one undoable step.
    void record_attributes();
    void connect_object();
    NodalBase& get_view() const;

    bool m_updating_object = false;
    OfObject* m_object = nullptr;
    OfAttr* m_input_attr = nullptr;
    CoreString m_position_slot;
    CoreVector<const OfAttr*> m_output_attrs;

    static bool st_conforming;
    static CoreHashTable<OfObject*, CoreSet<OfObject*>> m_dots_to_conform;
};
