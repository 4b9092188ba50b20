/*
 * Pairs an action's name and display name with a plain function pointer and a one-way state flag;
 * call() runs that function on an object and returns its int result.
 */
#pragma once
// A named callable carried by an action attribute.

#include "qd_base/core_base_object.h"
#include "qd_base/core_string.h"

class OfAttr;
class OfObject;

class OfAction : public CoreBaseObject {
public:
    // Being a plain function pointer, it cannot carry captures; the void pointer is its only route
    // for extra context.
    typedef int (*Callback)(const OfAction&, OfObject&, void*);

    explicit OfAction(const CoreString& name);
    OfAction(const OfAction& other) = default;
    OfAction& operator=(const OfAction& other);
    ~OfAction() override = default;
    CORE_DECLARE_CLASS(OfAction, CoreBaseObject)
    unsigned long long get_memory_size() const override;

    const CoreString& get_name() const { return m_name; }
    const CoreString& get_ui_name() const { return m_ui_name; }
    void set_ui_name(const CoreString& name) { m_ui_name = name; }
    Callback get_callback() const { return m_callback; }
    void set_callback(Callback callback) { m_callback = callback; }
    // The callback's result, 0 without one.
    int call(OfObject& object, void* data) const;
    bool is_state() const { return m_state; }
    // Once set, the state stays set.
    void set_state() { m_state = true; }

    // Appends "on_<attribute>_<action>_action".
    static void make_callback_name(CoreString& out, OfAttr* attr, OfAction* action);

private:
    CoreString m_name;
    // get_ui_name() returns this as it stands, without falling back on m_name.
    CoreString m_ui_name;
    Callback m_callback = nullptr;
    bool m_state = false;
};
