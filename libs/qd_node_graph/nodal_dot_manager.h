#pragma once
// One view's bookkeeping of its dots: the attributes each dot feeds, the
// dots feeding each object, and the connections that wait for a removed
// object to come back. Kept in step with the scene through the object
// factory's events; connections made in one view reach the other views of
// the process through two events raised on the GUI application.
// GUI thread only, no lock. Keys are object identities; the manager owns
// only its tables.

#include "qd_base/core_array.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_set.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_events/event_object.h"

class GuiApp;
class NodalBase;
class NodalBaseDot;
class OfAttr;
class OfObject;
class OfObjectFactory;

// The data of "EVT_ID_NODAL_DOT_MGR_CONNECT" and "EVT_ID_NODAL_DOT_MGR_DISCONNECT";
// lives on the raiser's stack for the raise only.
struct NodalDotEventData {
    NodalBase* nodal;
    OfObject* dot;
    const OfAttr* attr;
};

class NodalDotManager : public EventObject {
public:
    explicit NodalDotManager(NodalBase& view);
    ~NodalDotManager() override;
    NodalDotManager(const NodalDotManager&) = delete;
    NodalDotManager& operator=(const NodalDotManager&) = delete;
    CORE_DECLARE_CLASS(NodalDotManager, EventObject)

    NodalBase& get_view() const { return *m_nodal; }

    // ---- Queries (what is not registered answers null, 0 or false) ---------------------------
    const CoreSet<const OfAttr*>* get_dot_attrs(OfObject& dot) const { return m_dot_attrs.find(&dot); }
    // Full names in set order; names is left alone for a dot that is not registered.
    bool get_dot_attrs(OfObject& dot, CoreArray<CoreString>& names) const;
    unsigned get_dot_attr_count(OfObject& dot) const;
    const CoreSet<OfObject*>* get_object_dots(OfObject& object) const { return m_object_dots.find(&object); }
    bool is_connected(OfObject& dot, OfObject& object) const;
    bool is_connected(OfObject& dot, const OfAttr& attr) const;

    void clear();
    // Logs the four tables at Info, one line a message.
    void dump(const CoreString& title) const;
    // While on, no manager of the process reacts to attribute changes.
    static void mute(bool on) { st_muted = on; }
    static bool is_muted() { return st_muted; }

    // Rewrites the dot's "attributes" from the manager and takes out of its "outputs" the
    // objects it no longer feeds (objects: candidates, in order; those still fed are dropped).
    static void conform_object(const NodalDotManager& manager, OfObject& dot, CoreVector<OfObject*>& objects);

private:
    friend class NodalBaseDot;
    friend struct NodalDotManagerAccess;

    // ---- For the dot items ----------------------------------------------------------------------
    // Registers the dot with an empty set (replacing any earlier one).
    void add_dot(OfObject& dot);
    // Connects or disconnects attr in the tables; with notify, tells every view of the process
    // (unless this manager is applying another view's change).
    void update_dot(OfObject& dot, const OfAttr* attr, bool connect, bool notify);
    // Makes the tables and the view's dot item follow the dot's "attributes", then rewrites its
    // "outputs".
    void conform_dot(OfObject& dot);

    // ---- Factory events -----------------------------------------------------------------------
    void on_attr_change(OfObjectFactory& factory, const CoreString& event, void* data);
    void on_object_remove(OfObjectFactory& factory, const CoreString& event, void* data);
    void on_object_create(OfObjectFactory& factory, const CoreString& event, void* data);
    void on_object_rename(OfObjectFactory& factory, const CoreString& event, void* data);
    void on_object_delete(OfObjectFactory& factory, const CoreString& event, void* data);
    // ---- Cross-view events --------------------------------------------------------------------
    void on_dot_connect(GuiApp& app, const EventObject::EventInfo& info, void* data);
    void on_dot_disconnect(GuiApp& app, const EventObject::EventInfo& info, void* data);
    // Another view's change of a dot's outputs, applied to this view's item without being
    // recorded or sent on.
    void apply_remote_change(const EventObject::EventInfo& info, bool connect);

    // Drops D from the set of O, and the key O once its set is empty.
    void unlink_object_dot(OfObject& object, OfObject& dot);
    // Whether another attribute of the dot's set than the one just dropped is owned by object.
    bool feeds_object(OfObject& dot, const OfObject& object) const;
    // A dot leaves the pending tables (it is going away).
    void forget_pending_dot(OfObject& dot);
    // Writes names into the dot's "attributes", all at once.
    static void write_attributes(OfObject& dot, const CoreArray<CoreString>& names);

    NodalBase* m_nodal;
    bool m_applying_remote_change = false;
    CoreHashTable<OfObject*, CoreSet<const OfAttr*>> m_dot_attrs;
    CoreHashTable<OfObject*, CoreSet<OfObject*>> m_object_dots;
    CoreHashTable<OfObject*, CoreVector<CoreString>> m_pending_connections;
    CoreHashTable<CoreString, CoreSet<OfObject*>> m_pending_objects;

    static bool st_muted;
};
