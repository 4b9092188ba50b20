// Enumerations: their values, aliases and label look-ups, changes deferred
// while an evaluation reads a linked object, and the factory's registry of
// enumerations with the attributes that wait for one by name.
#include "qd_of/of_enum.h"

#include "qd_base/core_log.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_command.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/private/of_attr_def.h"
#include "qd_system/sys_lock.h"

namespace {

struct EnumCmdData : OfCommandData {
    explicit EnumCmdData(OfEnum& e) : enumeration(&e), factory(&e.get_factory()) {}
    // Null when the enumeration was destroyed before the replay.
    OfEnum* live() const { return factory->holds_enum(enumeration) ? enumeration : nullptr; }
    OfEnum* enumeration;
    OfObjectFactory* factory;
};
struct AddValueCmdData : EnumCmdData {
    AddValueCmdData(OfEnum& e, const CoreString& l, const int& v) : EnumCmdData(e), label(l), value(v) {}
    CoreString label;
    int value;
};
struct AddValuesCmdData : EnumCmdData {
    AddValuesCmdData(OfEnum& e, const CoreVector<CoreString>& l, const CoreVector<int>& v)
        : EnumCmdData(e), labels(l), values(v)
    {
    }
    CoreVector<CoreString> labels;
    CoreVector<int> values;
};
struct SetValueCmdData : AddValueCmdData {
    using AddValueCmdData::AddValueCmdData;
};
struct RemoveValueByIndexCmdData : EnumCmdData {
    RemoveValueByIndexCmdData(OfEnum& e, const unsigned int& i) : EnumCmdData(e), index(i) {}
    unsigned int index;
};
struct RemoveValueByLabelCmdData : EnumCmdData {
    RemoveValueByLabelCmdData(OfEnum& e, const CoreString& l) : EnumCmdData(e), label(l) {}
    CoreString label;
};
struct RemoveAllValuesCmdData : EnumCmdData {
    using EnumCmdData::EnumCmdData;
};

void replay_add_value(OfCommandData* data)
{
    auto* d = static_cast<AddValueCmdData*>(data);
    if (OfEnum* e = d->live()) e->add_value(d->label, d->value);
}
void replay_add_values(OfCommandData* data)
{
    auto* d = static_cast<AddValuesCmdData*>(data);
    if (OfEnum* e = d->live()) e->add_values(d->labels, d->values);
}
void replay_set_value(OfCommandData* data)
{
    auto* d = static_cast<SetValueCmdData*>(data);
    if (OfEnum* e = d->live()) e->set_value(d->label, d->value);
}
void replay_remove_index(OfCommandData* data)
{
    auto* d = static_cast<RemoveValueByIndexCmdData*>(data);
    if (OfEnum* e = d->live()) e->remove_value(d->index);
}
void replay_remove_label(OfCommandData* data)
{
    auto* d = static_cast<RemoveValueByLabelCmdData*>(data);
    if (OfEnum* e = d->live()) e->remove_value(d->label);
}
void replay_remove_all(OfCommandData* data)
{
    if (OfEnum* e = static_cast<RemoveAllValuesCmdData*>(data)->live()) e->remove_all_values();
}

// The part after the first separator; the whole text without one.
CoreString short_form(const CoreString& text, const char& separator)
{
    return separator ? CoreString::after_first(text, separator) : text;
}

} // namespace

OfEnum::OfEnum(OfObjectFactory& factory, const CoreString& name, const int& invalid_value)
    : m_name(name), m_invalid_value(invalid_value), m_factory(factory)
{
}

OfEnum::~OfEnum()
{
    // Each unbinding changes the set: walk a copy.
    const CoreVector<OfAttr*> attrs = m_attrs.get_items();
    for (OfAttr* attr : attrs) attr->set_enum(nullptr);
}

const CoreString& OfEnum::get_invalid_label()
{
    static const CoreString label("__invalid_enum_label__");
    return label;
}

// ---- Reading -----------------------------------------------------------------------------------

OfEnum::Value* OfEnum::find_record(const CoreString& label) const
{
    for (const std::unique_ptr<Value>& record : m_values)
        if (record->label == label) return record.get();
    return nullptr;
}

int OfEnum::get_value(const CoreString& label) const
{
    if (m_separator && label.find(m_separator) != CoreBasicString::npos) {
        for (const std::unique_ptr<Value>& record : m_values) {
            if (record->label == label) return record->value;
            for (const CoreString& alias : record->aliases)
                if (alias == label) return record->value;
        }
        return m_invalid_value;
    }
    for (const std::unique_ptr<Value>& record : m_values) {
        if (short_form(record->label, m_separator) == label) return record->value;
        for (const CoreString& alias : record->aliases)
            if (short_form(alias, m_separator) == label) return record->value;
    }
    return m_invalid_value;
}

unsigned int OfEnum::find_label_index(const CoreString& label) const
{
    for (size_t i = 0; i < m_values.size(); ++i)
        if (m_values[i]->label == label) return static_cast<unsigned int>(i);
    return get_value_count();
}

unsigned int OfEnum::find_value_index(const int& value) const
{
    for (size_t i = 0; i < m_values.size(); ++i)
        if (m_values[i]->value == value) return static_cast<unsigned int>(i);
    return get_value_count();
}

int OfEnum::get_value_from_label(const CoreString& label, const OfEnum* e) { return e ? e->get_value(label) : -1; }

bool OfEnum::get_label_from_value(CoreString& label, const int& value, const OfEnum* e)
{
    if (!e) return false;
    const unsigned int index = e->find_value_index(value);
    if (index >= e->get_value_count()) return false;
    label = e->get_label(index);
    return true;
}

bool OfEnum::validate_label(CoreString& label, const OfEnum* e)
{
    if (!e) return false;
    if (!e->m_separator) {
        if (e->find_record(label)) return true;
    } else {
        const int v = e->get_value(label);
        if (static_cast<unsigned int>(v) < e->get_value_count()) {
            get_label_from_value(label, v, e);
            return true;
        }
    }
    if (!label.is_number()) return false;
    return get_label_from_value(label, label.to_int(), e);
}

// ---- Changing the values -----------------------------------------------------------------------------

OfObject* OfEnum::protected_object() const
{
    // Only a running evaluation protects: a replay after it never defers again.
    if (!m_factory.get_application().is_evaluating()) return nullptr;
    for (OfAttr* attr : m_attrs) {
        OfObject* object = attr->get_parent_object();
        if (object && object->is_protected()) return object;
    }
    return nullptr;
}

void OfEnum::queue(OfObject& object, OfCommandData* data, void (*replay)(OfCommandData*))
{
    m_factory.get_application().stop_evaluation(false);
    // Queued on the object: replayed once no evaluation runs, dropped if it dies first.
    m_factory.add_command(object, replay, data);
}

void OfEnum::advert_attrs()
{
    if (m_asleep) return;
    // A refresh may link or unlink attributes: walk a copy.
    const CoreVector<OfAttr*> attrs = m_attrs.get_items();
    for (OfAttr* attr : attrs) attr->populate_presets_from_enum();
    m_factory.send_enum_event("EVT_ID_OF_ENUM_CHANGE", this);
}

void OfEnum::add_value(const CoreString& label, const int& value)
{
    if (OfObject* object = protected_object()) return queue(*object, new AddValueCmdData(*this, label, value), replay_add_value);
    m_factory.flush();
    if (Value* record = find_record(label)) record->value = value;
    else m_values.push_back(std::unique_ptr<Value>(new Value{label, value, {}}));
    advert_attrs();
}

void OfEnum::add_values(const CoreVector<CoreString>& labels, const CoreVector<int>& values)
{
    if (labels.is_empty() || values.is_empty()) return;
    if (OfObject* object = protected_object()) return queue(*object, new AddValuesCmdData(*this, labels, values), replay_add_values);
    m_factory.flush();
    const unsigned int count = labels.get_count() < values.get_count() ? labels.get_count() : values.get_count();
    for (unsigned int i = 0; i < count; ++i) {
        bool found = false;
        for (std::unique_ptr<Value>& record : m_values)
            if (record->label == labels[i]) {
                record->value = values[i];
                found = true;
            }
        if (!found) m_values.push_back(std::unique_ptr<Value>(new Value{labels[i], values[i], {}}));
    }
    advert_attrs();
}

void OfEnum::set_value(const CoreString& label, const int& value)
{
    if (OfObject* object = protected_object()) return queue(*object, new SetValueCmdData(*this, label, value), replay_set_value);
    m_factory.flush();
    Value* record = find_record(label);
    if (!record) return;
    record->value = value;
    advert_attrs();
}

void OfEnum::erase(const unsigned int& index) { m_values.erase(m_values.begin() + index); }

void OfEnum::remove_value(const unsigned int& index)
{
    if (OfObject* object = protected_object()) return queue(*object, new RemoveValueByIndexCmdData(*this, index), replay_remove_index);
    m_factory.flush();
    // A replayed removal may find the list shorter than when it was asked.
    if (index >= get_value_count()) return;
    erase(index);
    advert_attrs();
}

void OfEnum::remove_value(const CoreString& label)
{
    if (OfObject* object = protected_object()) return queue(*object, new RemoveValueByLabelCmdData(*this, label), replay_remove_label);
    m_factory.flush();
    const unsigned int index = find_label_index(label);
    if (index < get_value_count()) erase(index);
    advert_attrs();
}

void OfEnum::remove_all_values()
{
    if (OfObject* object = protected_object()) return queue(*object, new RemoveAllValuesCmdData(*this), replay_remove_all);
    m_factory.flush();
    m_values.clear();
    m_values.shrink_to_fit();
    advert_attrs();
}

bool OfEnum::add_alias(const unsigned int& value, const CoreString& alias)
{
    const unsigned int index = find_value_index(static_cast<int>(value));
    if (index >= get_value_count()) return false;
    m_values[index]->aliases.add(alias);
    return true;
}

bool OfEnum::add_alias(const CoreString& label, const CoreString& alias)
{
    Value* record = find_record(label);
    if (!record) return false;
    record->aliases.add(alias);
    return true;
}

void OfEnum::awake(const bool& advertise)
{
    m_asleep = false;
    if (advertise) advert_attrs();
}

void OfEnum::link_attr(OfAttr* attr)
{
    if (attr) m_attrs.add(attr);
}
void OfEnum::unlink_attr(OfAttr* attr) { m_attrs.remove(attr); }

// ---- The factory's registry ----------------------------------------------------------------------------

namespace {

struct RegistryCmdData : OfCommandData {
    explicit RegistryCmdData(OfObjectFactory& f) : factory(&f) {}
    OfObjectFactory* factory;
};
struct AddEnumCmdData : RegistryCmdData {
    AddEnumCmdData(OfObjectFactory& f, OfEnum& e) : RegistryCmdData(f), enumeration(&e) {}
    OfEnum* enumeration;
};
struct RemoveEnumByIndexCmdData : RegistryCmdData {
    RemoveEnumByIndexCmdData(OfObjectFactory& f, const uint32_t& i) : RegistryCmdData(f), index(i) {}
    uint32_t index;
};
struct RemoveEnumByNameCmdData : RegistryCmdData {
    RemoveEnumByNameCmdData(OfObjectFactory& f, const CoreString& n) : RegistryCmdData(f), name(n) {}
    CoreString name;
};
struct RemoveAllEnumsCmdData : RegistryCmdData {
    using RegistryCmdData::RegistryCmdData;
};

void replay_add_enum(OfCommandData* data)
{
    auto* d = static_cast<AddEnumCmdData*>(data);
    if (d->factory->holds_enum(d->enumeration)) d->factory->add_enum(d->enumeration);
}
void replay_remove_enum_index(OfCommandData* data)
{
    auto* d = static_cast<RemoveEnumByIndexCmdData*>(data);
    d->factory->remove_enum(d->index);
}
void replay_remove_enum_name(OfCommandData* data)
{
    auto* d = static_cast<RemoveEnumByNameCmdData*>(data);
    d->factory->remove_enum(d->name);
}
void replay_remove_all_enums(OfCommandData* data) { static_cast<RemoveAllEnumsCmdData*>(data)->factory->remove_all_enums(); }

} // namespace

OfEnum* OfObjectFactory::add_enum(const CoreString& name, const unsigned int& invalid_value)
{
    if (OfEnum* existing = enum_exists(name)) return existing;
    for (OfEnum* pending : m_pending_enums)
        if (pending->get_name() == name) return pending;
    m_enum_storage.push_back(std::make_unique<OfEnum>(*this, name, static_cast<int>(invalid_value)));
    OfEnum* e = m_enum_storage.back().get();
    add_enum(e);
    return e;
}

OfEnum* OfObjectFactory::add_enum(OfEnum* enumeration)
{
    if (!enumeration) return nullptr;
    if (get_application().is_evaluating()) {
        get_application().stop_evaluation(false);
        add_evaluation_command(replay_add_enum, new AddEnumCmdData(*this, *enumeration));
        if (!m_pending_enums.exists(enumeration)) m_pending_enums.add(enumeration);
        return enumeration;
    }
    flush();
    m_pending_enums.remove_item(enumeration);
    m_enums.add(enumeration);
    if (CoreVector<OfAttr*>* waiting = m_attrs_waiting_for_enum.find(enumeration->get_name())) {
        const CoreVector<OfAttr*> attrs = *waiting;
        m_attrs_waiting_for_enum.remove(enumeration->get_name());
        for (OfAttr* attr : attrs) {
            m_enum_waited_by_attr.remove(attr);
            attr->set_enum(enumeration);
        }
    }
    send_enum_event("EVT_ID_OF_ADD_ENUM", enumeration);
    return enumeration;
}

void OfObjectFactory::add_evaluation_command(OfObjectFactoryCommand::Callback callback, OfCommandData* data)
{
    auto command = std::make_unique<OfObjectFactoryCommand>();
    command->callback = callback;
    command->data.reset(data);
    command->asleep = false;
    // Replayed by the first flush that finds no evaluation running.
    m_command_lock->lock(SysThreadLockBase::DURATION_SHORT);
    m_evaluation_commands.add(command.release());
    m_queued_count.fetch_add(1, std::memory_order_release);
    m_command_lock->unlock();
}

bool OfObjectFactory::holds_enum(const OfEnum* enumeration) const
{
    for (const std::unique_ptr<OfEnum>& held : m_enum_storage)
        if (held.get() == enumeration) return true;
    return false;
}

OfEnum* OfObjectFactory::enum_exists(const CoreString& name) const
{
    for (OfEnum* e : m_enums)
        if (e->get_name() == name) return e;
    return nullptr;
}

OfEnum* OfObjectFactory::get_enum(const CoreString& name) const
{
    OfEnum* e = enum_exists(name);
    if (!e) CORE_LOG_WARNING("Enum '" << name << "' not found.\n");
    return e;
}

OfEnum* OfObjectFactory::get_enum(const unsigned int& index) const
{
    return index < m_enums.get_count() ? m_enums[index] : nullptr;
}

void OfObjectFactory::destroy_enum(const unsigned int& index)
{
    OfEnum* e = m_enums[index];
    send_enum_event("EVT_ID_OF_REMOVE_ENUM", e);
    // Its attributes wait for the name again; destroying it then unlinks them.
    const CoreVector<OfAttr*> attrs = e->get_linked_attrs().get_items();
    for (OfAttr* attr : attrs) wait_for_enum(e->get_name(), attr);
    // A listener may have removed it meanwhile.
    const unsigned int at = m_enums.find(e);
    if (at != CoreVector<OfEnum*>::npos) m_enums.remove(at);
    for (size_t j = 0; j < m_enum_storage.size(); ++j)
        if (m_enum_storage[j].get() == e) {
            m_enum_storage.erase(m_enum_storage.begin() + static_cast<std::ptrdiff_t>(j));
            break;
        }
}

void OfObjectFactory::remove_enum(const unsigned int& index)
{
    if (get_application().is_evaluating()) {
        get_application().stop_evaluation(false);
        add_evaluation_command(replay_remove_enum_index, new RemoveEnumByIndexCmdData(*this, index));
        // An index past the registered ones may reach one still waiting.
        if (index >= m_enums.get_count()) m_pending_enums.remove_all();
        return;
    }
    if (index < m_enums.get_count()) destroy_enum(index);
}

void OfObjectFactory::remove_enum(const CoreString& name)
{
    if (get_application().is_evaluating()) {
        get_application().stop_evaluation(false);
        add_evaluation_command(replay_remove_enum_name, new RemoveEnumByNameCmdData(*this, name));
        // The waiting one of that name goes once it is registered.
        for (unsigned int i = m_pending_enums.get_count(); i-- > 0;)
            if (m_pending_enums[i]->get_name() == name) m_pending_enums.remove(i);
        return;
    }
    for (unsigned int i = 0; i < m_enums.get_count(); ++i)
        if (m_enums[i]->get_name() == name) return destroy_enum(i);
}

void OfObjectFactory::remove_all_enums()
{
    if (get_application().is_evaluating()) {
        get_application().stop_evaluation(false);
        add_evaluation_command(replay_remove_all_enums, new RemoveAllEnumsCmdData(*this));
        m_pending_enums.remove_all();
        return;
    }
    while (!m_enums.is_empty()) destroy_enum(0);
    m_enums.shrink_to_fit();
}

void OfObjectFactory::wait_for_enum(const CoreString& name, OfAttr* attr)
{
    if (!attr) return;
    CoreString* waited = m_enum_waited_by_attr.find(attr);
    if (waited && *waited == name) return;
    if (waited) {
        if (CoreVector<OfAttr*>* record = m_attrs_waiting_for_enum.find(*waited)) {
            const unsigned int at = record->find(attr);
            if (at != CoreVector<OfAttr*>::npos) {
                record->remove_fast(at);
            }
            if (record->is_empty()) m_attrs_waiting_for_enum.remove(*waited);
        }
    }
    if (!name.is_empty()) {
        m_attrs_waiting_for_enum[name].add(attr);
        m_enum_waited_by_attr.set(attr, name);
    } else if (waited) {
        m_enum_waited_by_attr.remove(attr);
    }
}

const CoreString* OfObjectFactory::get_waited_enum(const OfAttr& attr) const
{
    return m_enum_waited_by_attr.find(const_cast<OfAttr*>(&attr));
}

void OfObjectFactory::send_enum_event(const CoreString& event_name, OfEnum* enumeration)
{
    m_event_enums.add(enumeration);
    raise_event(event_name);
    if (!m_event_enums.is_empty()) m_event_enums.remove(m_event_enums.get_count() - 1);
}

OfEnum* OfObjectFactory::get_last_event_enum() const { return m_event_enums.is_empty() ? nullptr : m_event_enums.get_last(); }

// ---- Attributes bound to an enumeration -------------------------------------------------------------------

void OfAttr::set_enum_type(const CoreString& name)
{
    if (m_def->owner && m_def->owner != this) {
        CORE_LOG_WARNING("Cannot specify enum type for non-class attributes\n");
        return;
    }
    OfObjectFactory& factory = m_object->get_factory();
    OfEnum* e = name.is_empty() ? nullptr : factory.enum_exists(name);
    // Waits for a name not registered yet; a found or empty name withdraws any wait.
    factory.wait_for_enum(e ? CoreString() : name, this);
    of_attr_def::edit(m_def, this).edit_rare().enum_type = name;
    relink_enum(e);
}

void OfAttr::set_enum(OfEnum* enumeration) { relink_enum(enumeration); }

void OfAttr::relink_enum(OfEnum* enumeration)
{
    if (m_def->rare().enumeration) m_def->rare().enumeration->unlink_attr(this);
    if (enumeration) enumeration->link_attr(this);
    of_attr_def::edit(m_def, this).edit_rare().enumeration = enumeration;
    populate_presets_from_enum();
}

void OfAttr::release_enum()
{
    if (!of_attr_def::declares(*m_def, this)) return;
    if (m_def->rare().enumeration) m_def->rare().enumeration->unlink_attr(this);
    if (m_def->has_rare())
        of_attr_def::edit(m_def, this).edit_rare().enumeration = nullptr;
    m_object->get_factory().wait_for_enum(CoreString(), this);
}
