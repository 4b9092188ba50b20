#pragma once
// Node-graph positions of items, one manager per application.
//
// Items keep their positions in a node graph under the slot of the context
// the graph shows. While the application runs that slot is the context's
// runtime slot, which stays put through renames, moves and re-reads; a saved
// project holds the context's full name instead. The manager converts between
// the two and follows loads, imports, pastes and renames.

#include "qd_base/core_hash_table.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_events/event_object.h"

class OfApp;
class OfContext;
class OfObjectFactory;

class OfNodalPositionManager : public EventObject {
public:
    explicit OfNodalPositionManager(OfApp& app);
    OfNodalPositionManager(const OfNodalPositionManager& other);
    ~OfNodalPositionManager() override;
    CORE_DECLARE_CLASS(OfNodalPositionManager, EventObject)
    unsigned long long get_memory_size() const override;

    OfApp& get_application() const { return *m_application; }
    // Empty for a context the manager never saw.
    const CoreString& get_runtime_slot(const OfContext& context) const;
    // The saved text of a slot (empty: the slot is not saved).
    CoreString serialize_slot(const CoreString& slot) const;
    // The runtime slot of a saved text, or the text when it names no known context.
    CoreString deserialize_slot(const CoreString& text) const;
    // Saved names read until the objects are read are taken below this path.
    void set_import_prefix(const CoreString& path);
    // The same below the context's full name, made only when a saved name is
    // read (most imports below a deep context read none), until the import's
    // objects are read or end_import is called.
    void set_import_prefix(const OfContext& context);
    // An import's end: a prefix below a context still to be made is made now
    // if its objects were never read, so that the context may go.
    void end_import();

private:
    OfObjectFactory& get_factory() const;
    CoreString prefix_name(const CoreString& name) const;
    const CoreString& import_prefix() const;
    void record(OfContext& context);
    void connect_handlers();

    void on_add_context(EventObject& sender, const CoreString& name, void* data);
    void on_remove_context(EventObject& sender, const CoreString& name, void* data);
    void on_begin_deserialize(EventObject& sender, const CoreString& name, void* data);
    void on_end_deserialize_contexts(EventObject& sender, const EventObject::EventInfo& info, void* data);
    void on_end_deserialize_objects(EventObject& sender, const CoreString& name, void* data);
    void on_paste_object(EventObject& sender, const EventObject::EventInfo& info, void* data);
    void on_paste_context(EventObject& sender, const EventObject::EventInfo& info, void* data);
    void on_rename_object(EventObject& sender, const EventObject::EventInfo& info, void* data);

    OfApp* m_application;
    CoreHashTable<OfContext*, CoreString> m_runtime_slots;
    CoreVector<OfContext*> m_loaded_contexts;
    bool m_loading = false;
    mutable CoreString m_import_prefix;
    mutable const OfContext* m_import_context = nullptr;
    CoreHashTable<CoreString, CoreString> m_pasted_slots;
};
