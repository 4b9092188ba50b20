#pragma once
// Node-graph positions of items, one manager per application.

#include "qd_base/core_string.h"
#include "qd_events/event_object.h"

class OfApp;

class OfNodalPositionManager : public EventObject {
public:
    explicit OfNodalPositionManager(OfApp& app) : m_application(app) {}
    ~OfNodalPositionManager() override = default;
    CORE_DECLARE_CLASS(OfNodalPositionManager, EventObject)

    OfApp& get_application() const { return m_application; }
    // The saved text of a slot (empty: the slot is not saved).
    CoreString serialize_slot(const CoreString& slot) const { return slot; }
    CoreString deserialize_slot(const CoreString& text) const { return text; }
    void set_import_prefix(const CoreString& prefix) { m_import_prefix = prefix; }

private:
    OfApp& m_application;
    CoreString m_import_prefix;
};
