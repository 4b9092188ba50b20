#pragma once
// Commands: the base of command-data records, command arguments, commands
// with their undo, and the command manager.

#include <cstdint>

#include "qd_base/core_base_object.h"
#include "qd_base/core_string.h"
#include "qd_base/core_variant.h"
#include "qd_base/core_vector.h"
#include "qd_events/event_object.h"

class OfApp;

// The base of every record of command arguments, deleted through its
// virtual destructor.
class OfCommandData {
public:
    OfCommandData() = default;
    virtual ~OfCommandData() = default;
};

// One argument of a command; a default-constructed argument has no value.
class OfCommandArgument {
public:
    OfCommandArgument() = default;
    explicit OfCommandArgument(const CoreString& value) : m_value(value), m_has_value(true) {}
    bool has_value() const { return m_has_value; }
    const CoreString& get_string() const { return m_value; }

private:
    CoreString m_value;
    bool m_has_value = false;
};

// A command that can be run, undone and redone.
class OfCommand : public CoreBaseObject {
public:
    OfCommand() = default;
    ~OfCommand() override = default;
    CORE_DECLARE_CLASS(OfCommand, CoreBaseObject)
    virtual bool execute();
    virtual bool undo();
    virtual bool redo();
    virtual CoreString get_name() const { return CoreString(); }
};

class OfCommandManager : public EventObject {
public:
    explicit OfCommandManager(OfApp& app) : m_application(app) {}
    ~OfCommandManager() override = default;
    CORE_DECLARE_CLASS(OfCommandManager, EventObject)
    OfApp& get_application() const { return m_application; }

private:
    OfApp& m_application;
};
