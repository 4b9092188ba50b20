#pragma once
// Framework variables: attributes of five private, static, read-only
// generic objects of the root context, one per variable type.

#include "qd_base/core_string.h"
#include "qd_events/event_object.h"
#include "qd_of/of_attr.h"

class OfObject;
class OfObjectFactory;

class OfVars : public EventObject {
public:
    enum Type : int32_t { TYPE_SYSTEM = 0, TYPE_BUILTIN = 1, TYPE_CUSTOM = 2, TYPE_APP_PREFS = 3, TYPE_PROJECT_PREFS = 4 };
    static constexpr unsigned int TYPE_COUNT = 5;

    explicit OfVars(OfObjectFactory& factory);
    ~OfVars() override = default;
    CORE_DECLARE_CLASS(OfVars, EventObject)

    OfAttr* add(const Type& type, const CoreString& name, const OfAttr::Type& attr_type,
                const OfAttr::Container& container, const OfAttr::VisualHint& hint);
    OfAttr* get(const CoreString& name) const;
    OfAttr* exists(const CoreString& name) const { return get(name); }
    OfObjectFactory& get_factory() const { return m_factory; }

private:
    OfObjectFactory& m_factory;
    OfObject* m_objects[TYPE_COUNT] = {};
};
