// The file reference engine's file records, the setters of its file names,
// the file-list commands and the undo that puts the list, the referenced
// content and the items outside it that depended on it back as they were.
#include <vector>

#include "qd_base/core_log.h"
#include "qd_base/core_set.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_attr_state.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_overrides.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/private/of_file_reference_watcher.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {
const char* const s_filename = "filename";
const char* const s_context_instance = "EXTERNAL_INSTANCE_CONTEXT_SERIAL";
const char* const s_object_instance = "EXTERNAL_INSTANCE_OBJECT_SERIAL";

bool lies_under(const OfContext* context, const OfContext& reference)
{
    for (; context; context = context->get_parent())
        if (context == &reference) return true;
    return false;
}

void add_string_entry(ParserGroup& group, const char* name, const CoreString& value)
{
    if (ParserEntry* entry = group.add_entry(name, 0, 0)) entry->add_string(value);
}

CoreString string_entry(const ParserGroup& group, const char* name)
{
    const ParserEntry* entry = group.get_entry(name);
    return entry && entry->get_value_count() > 0 && entry->is_value_string(0) ? entry->get_string(0) : CoreString();
}

ParserEntry* instance_entry(const char* kind, const CoreString& holder, const CoreString& source,
                            const CoreString& name, ParserGroup*& group)
{
    ParserEntry* entry = new ParserEntry(kind, ParserEntry::TYPE_IDENTIFIER, 0, 0);
    group = entry->add_group(nullptr);
    add_string_entry(*group, "ext_instance_context", holder);
    add_string_entry(*group, "ext_instance_source", source);
    add_string_entry(*group, "ext_instance_name", name);
    return entry;
}

// Instances whose source is itself a restored instance come back in a
// later pass; what still waits when a pass restores nothing is lost.
void restore_external_instances(OfObjectFactory& factory, const CoreVector<ParserEntry*>& entries)
{
    CoreVector<ParserEntry*> waiting = entries;
    while (!waiting.is_empty()) {
        const CoreVector<ParserEntry*> work = waiting;
        waiting.remove_all();
        for (ParserEntry* entry : work) {
            if (!entry->is_value_group(0)) continue;
            ParserGroup& group = *entry->get_group(0);
            const CoreString holder = string_entry(group, "ext_instance_context");
            const CoreString source = string_entry(group, "ext_instance_source");
            const CoreString name = string_entry(group, "ext_instance_name");
            if (entry->get_name() == s_context_instance) {
                OfContext* original = factory.context_exists(source);
                OfContext* parent = original ? factory.context_exists(holder) : nullptr;
                if (!original) waiting.add(entry);
                else if (parent) parent->add_instance(*original, name);
            } else if (entry->get_name() == s_object_instance) {
                OfObject* original = factory.object_exists(source);
                OfContext* parent = original ? factory.context_exists(holder) : nullptr;
                if (!original) {
                    waiting.add(entry);
                } else if (parent) {
                    // What the removal left of the instance is a plain object by
                    // now: the restored instance takes its place and its name.
                    if (OfObject* left = parent->object_exists(name))
                        if (left->get_source() != original) parent->remove_object(*left, true);
                    OfObject* instance = parent->add_instance(*original, name, 0, 0);
                    ParserEntry* serial = group.get_entry("ext_instance_serial");
                    if (instance && serial && serial->is_value_group(0) && serial->get_group(0)->get_entry_count() > 0)
                        instance->deserialize(*serial->get_group(0)->get_entry(0u), OfSerialOptions::get_default(),
                                              true);
                }
            }
        }
        if (waiting.get_count() == work.get_count()) {
            for (ParserEntry* entry : waiting) {
                const ParserGroup& group = *entry->get_group(0);
                CORE_LOG_WARNING("Missing instance source for object '"
                                 << string_entry(group, "ext_instance_context") << "/"
                                 << string_entry(group, "ext_instance_name") << "'. This instance will be lost.\n");
            }
            return;
        }
    }
}
} // namespace

OfFileReferenceContextEngine::CmdFilenameUndoData::CmdFilenameUndoData() = default;

OfFileReferenceContextEngine::CmdFilenameUndoData::~CmdFilenameUndoData()
{
    delete filename_state;
    for (ParserEntry* entry : dependent_serials) delete entry;
    delete overrides_serial;
    for (ParserEntry* entry : external_instances) delete entry;
}

// ---- Records ---------------------------------------------------------------------------------

void OfFileReferenceContextEngine::set_data(const CoreString& filename, const CoreString& expression,
                                            bool expression_activated, unsigned int index, bool value_disabled)
{
    while (m_file_records.get_count() <= index) m_file_records.add(new FileRecord);
    FileRecord& record = *m_file_records[index];
    record.set_filename(filename);
    record.expression = expression;
    record.expression_activated = expression_activated;
    record.value_disabled = value_disabled;
    // The next content update links a new watcher.
    record.watcher.reset();
}

void OfFileReferenceContextEngine::set_data_count(const unsigned int& count)
{
    if (count == m_file_records.get_count()) return;
    if (count == 0) {
        clear_data();
        return;
    }
    while (m_file_records.get_count() < count) m_file_records.add(new FileRecord);
    while (m_file_records.get_count() > count) {
        delete m_file_records.get_last();
        m_file_records.remove(m_file_records.get_count() - 1);
    }
}

void OfFileReferenceContextEngine::remove_data(const unsigned int& index)
{
    if (index >= m_file_records.get_count()) return;
    delete m_file_records[index];
    m_file_records.remove(index);
}

void OfFileReferenceContextEngine::clear_data()
{
    for (FileRecord* record : m_file_records) delete record;
    m_file_records.remove_all();
}

bool OfFileReferenceContextEngine::value_modified(const CoreString& value, const bool& disabled,
                                                  const unsigned int& index) const
{
    if (index >= m_file_records.get_count()) return true;
    const FileRecord& record = *m_file_records[index];
    return value != record.filename || disabled != record.value_disabled;
}

bool OfFileReferenceContextEngine::value_modified(const OfAttr& attribute, const unsigned int& index) const
{
    return value_modified(attribute.get_string(index), attribute.is_value_disabled(index), index);
}

void OfFileReferenceContextEngine::sync_record(const OfAttr& attribute, const unsigned int& index)
{
    set_data(attribute.get_string(index), attribute.get_expression(index), attribute.is_expression_activated(index),
             index, attribute.is_value_disabled(index));
}

// ---- Setters -----------------------------------------------------------------------------------

void OfFileReferenceContextEngine::set_filename(const CoreString& filename)
{
    if (OfAttr* attr = get_context().attribute_exists(s_filename)) attr->set_string(filename, 0, nullptr);
}

void OfFileReferenceContextEngine::set_filenames(const CoreBasicArray<CoreString>& filenames)
{
    OfAttr* attr = get_context().attribute_exists(s_filename);
    if (!attr) return;
    for (unsigned int k = 0; k < filenames.get_count(); ++k) attr->set_string(filenames[k], k, nullptr);
}

// ---- Commands ---------------------------------------------------------------------------------

namespace {
CoreVector<unsigned int> one_index()
{
    CoreVector<unsigned int> indices;
    indices.add(0u);
    return indices;
}
} // namespace

OfFileReferenceContextEngine::CmdFilenameUndoData*
OfFileReferenceContextEngine::do_add_filename(const CoreBasicArray<CoreString>& files, CmdFilenameUndoData* undo)
{
    return do_cmd_filenames(CMD_FILENAME_MODE_ADD, one_index(), files, undo);
}

OfFileReferenceContextEngine::CmdFilenameUndoData*
OfFileReferenceContextEngine::do_remove_filename(const CoreBasicArray<unsigned int>& indices,
                                                 CmdFilenameUndoData* undo)
{
    CoreVector<CoreString> files;
    for (unsigned int i = 0; i < indices.get_count(); ++i) files.add(CoreString());
    return do_cmd_filenames(CMD_FILENAME_MODE_REMOVE, indices, files, undo);
}

OfFileReferenceContextEngine::CmdFilenameUndoData*
OfFileReferenceContextEngine::do_set_filename(const CoreString& file, CmdFilenameUndoData* undo)
{
    CoreVector<CoreString> files;
    files.add(file);
    return do_cmd_filenames(CMD_FILENAME_MODE_SET, one_index(), files, undo);
}

OfFileReferenceContextEngine::CmdFilenameUndoData*
OfFileReferenceContextEngine::do_set_filenames(const CoreBasicArray<unsigned int>& indices,
                                               const CoreBasicArray<CoreString>& files, CmdFilenameUndoData* undo)
{
    return do_cmd_filenames(CMD_FILENAME_MODE_SET, indices, files, undo);
}

OfFileReferenceContextEngine::CmdFilenameUndoData*
OfFileReferenceContextEngine::do_permute_reference_filename(const CoreBasicArray<unsigned int>& permutation,
                                                            CmdFilenameUndoData* undo)
{
    return do_cmd_filenames(CMD_FILENAME_MODE_PERMUTE, permutation, CoreVector<CoreString>(), undo);
}

void OfFileReferenceContextEngine::clear_content_without_loader()
{
    if (OfOverrides* overrides = get_overrides()) {
        overrides->clear();
        overrides->store_overrides();
    }
    const bool listening = set_listening_events(false);
    get_context().clear();
    set_listening_events(listening);
}

OfFileReferenceContextEngine::CmdFilenameUndoData*
OfFileReferenceContextEngine::do_cmd_filenames(const CmdFilenameMode& mode, const CoreBasicArray<unsigned int>& indices,
                                               const CoreBasicArray<CoreString>& files, CmdFilenameUndoData* undo)
{
    m_loader = get_loader(files);
    OfContext& context = get_context();
    if (context.get_protected_object_count() > 0) context.get_application().stop_evaluation(true);
    OfAttr* attr = context.attribute_exists(s_filename);
    undo = create_undo_data(undo, attr);
    if (!attr) return undo;
    const bool allowed = set_allowed_update_content(false);
    switch (mode) {
    case CMD_FILENAME_MODE_ADD: {
        const unsigned int n = attr->get_value_count();
        attr->set_value_count(n + files.get_count(), this);
        for (unsigned int k = 0; k < files.get_count(); ++k) {
            m_apply_filename_changes = false;
            attr->set_string(files[k], n + k, this);
            m_apply_filename_changes = true;
            sync_record(*attr, n + k);
        }
        break;
    }
    case CMD_FILENAME_MODE_REMOVE: {
        m_apply_filename_changes = false;
        CoreSet<unsigned int> removed;
        for (const unsigned int index : indices) removed.add(index);
        // The kept values are copied from the attribute before they move: the
        // records do not follow expression edits, which would be lost.
        struct Kept {
            CoreString filename, expression;
            bool activated, disabled;
        };
        std::vector<Kept> kept;
        for (unsigned int i = 0; i < attr->get_value_count(); ++i) {
            if (removed.contains(i)) continue;
            kept.push_back(Kept{attr->get_string(i), attr->get_expression(i), attr->is_expression_activated(i),
                                attr->is_value_disabled(i)});
        }
        const unsigned int count = static_cast<unsigned int>(kept.size());
        for (unsigned int j = 0; j < count; ++j) {
            const Kept& record = kept[j];
            if (record.expression.is_empty() || !record.activated) {
                attr->set_expression(CoreString(), j, true, this);
                attr->set_string(record.filename, j, this);
            }
            if (!record.expression.is_empty()) attr->set_expression(record.expression, j, record.activated, this);
            attr->set_value_disabled(j, record.disabled, this);
            sync_record(*attr, j);
        }
        attr->set_value_count(count, this);
        m_apply_filename_changes = true;
        break;
    }
    case CMD_FILENAME_MODE_SET:
        for (unsigned int k = 0; k < indices.get_count() && k < files.get_count(); ++k) {
            m_apply_filename_changes = false;
            attr->set_string(files[k], indices[k], this);
            m_apply_filename_changes = true;
            sync_record(*attr, indices[k]);
        }
        break;
    case CMD_FILENAME_MODE_PERMUTE:
        m_apply_filename_changes = false;
        attr->permute(indices, false, this);
        m_apply_filename_changes = true;
        for (unsigned int i = 0; i < attr->get_value_count(); ++i) sync_record(*attr, i);
        break;
    }
    set_allowed_update_content(allowed);
    if (is_content_dirty()) {
        if (m_loader) {
            suspend_all_objects();
            if (OfOverridesContextEngine* top = OfOverrides::get_top_override_engine(context))
                top->update_content(OfSerialOptions::get_default());
            clean_all_suspended_objects(false);
        } else {
            clear_content_without_loader();
        }
    }
    return undo;
}

OfFileReferenceContextEngine::CmdFilenameUndoData*
OfFileReferenceContextEngine::create_undo_data(CmdFilenameUndoData* undo, OfAttr* filename_attribute)
{
    if (undo) return undo;
    undo = new CmdFilenameUndoData;
    const OfSerialOptions& options = OfSerialOptions::get_default();
    if (filename_attribute) undo->filename_state = filename_attribute->save_state(OfAttr::VALUE_PAGE_LIVE);
    if (OfOverrides* overrides = get_overrides()) undo->overrides_serial = overrides->serialize(options);
    OfContext& reference = get_context();

    CoreArray<OfContext*> contexts;
    reference.get_contexts(contexts, OfItem::enabled_flags_mask);
    for (OfContext* context : contexts) {
        CoreVector<OfContext*> instances;
        context->get_all_instances(instances, true, OfItem::empty_flags_mask);
        for (OfContext* instance : instances) {
            if (instance->is_child_of(reference, false)) continue;
            ParserGroup* group = nullptr;
            undo->external_instances.add(instance_entry(
                s_context_instance, instance->get_parent() ? instance->get_parent()->get_full_name() : CoreString(),
                context->get_full_name(), instance->get_name(), group));
        }
    }

    CoreArray<OfObject*> objects;
    reference.get_all_objects(objects, OfItem::empty_flags_mask, false);
    CoreVector<OfObject*> candidates;
    for (OfObject* object : objects)
        if (!object->is_static()) candidates.add(object);
    for (OfObject* object : objects) {
        CoreVector<OfObject*> instances;
        object->get_all_instances(instances, true);
        for (OfObject* instance : instances) {
            OfContext* holder = instance->find_context();
            if (lies_under(holder, reference)) continue;
            candidates.add(instance);
            ParserGroup* group = nullptr;
            undo->external_instances.add(instance_entry(s_object_instance, holder ? holder->get_full_name() : CoreString(),
                                                        object->get_full_name(), instance->get_name(), group));
            ParserGroup* serial = group->add_group("ext_instance_serial");
            if (ParserEntry* written = instance->serialize(options)) serial->add_entry(*written);
        }
    }

    CoreSet<OfObject*> taken;
    for (OfObject* candidate : candidates) {
        for (unsigned int i = 0; i < candidate->get_dependency_count(); ++i) {
            OfAttr* dependency = candidate->get_dependency(i);
            OfObject* owner = dependency ? dependency->get_parent_object() : nullptr;
            if (!owner) continue;
            OfObject* top = owner->get_top_object();
            if ((top && top->is_proto()) || lies_under(owner->find_context(), reference)) continue;
            if (!taken.add(owner)) continue;
            undo->dependent_names.add(owner->get_full_name());
            undo->dependent_serials.add(owner->serialize(options));
        }
    }
    return undo;
}

bool OfFileReferenceContextEngine::undo_cmd_filename(CmdFilenameUndoData* undo)
{
    OfContext& context = get_context();
    if (context.get_protected_object_count() > 0) context.get_application().stop_evaluation(true);
    clear_data();
    OfAttr* attr = context.attribute_exists(s_filename);
    const bool allowed = set_allowed_update_content(false);
    if (attr && undo && undo->filename_state) {
        attr->restore_state(undo->filename_state, false);
        for (unsigned int i = 0; i < attr->get_value_count(); ++i) sync_record(*attr, i);
    }
    set_allowed_update_content(allowed);
    m_loader = get_loader(get_filenames());
    if (!m_loader) {
        clear_content_without_loader();
    } else if (is_content_dirty()) {
        suspend_all_objects();
        // The overrides recorded before the change come back with the content.
        if (undo && undo->overrides_serial)
            if (OfOverrides* overrides = get_overrides()) {
                overrides->clear();
                overrides->deserialize(*undo->overrides_serial, OfSerialOptions::get_default());
                overrides->store_overrides();
            }
        update_content(OfSerialOptions::get_default());
        OfObjectFactory& factory = context.get_factory();
        if (undo) {
            restore_external_instances(factory, undo->external_instances);
            for (unsigned int k = 0; k < undo->dependent_names.get_count(); ++k) {
                OfObject* object = factory.object_exists(undo->dependent_names[k]);
                if (!object || k >= undo->dependent_serials.get_count() || !undo->dependent_serials[k]) continue;
                object->asleep();
                object->deserialize(*undo->dependent_serials[k], OfSerialOptions::get_default(), true);
                object->awake(false);
            }
        }
        CoreArray<OfContext*> contexts;
        context.get_contexts(contexts, OfItem::empty_flags_mask);
        for (OfContext* sub : contexts)
            if (sub->is_pending()) {
                sub->set_static(false);
                context.remove_context(*sub);
            }
        CoreArray<OfObject*> objects;
        context.get_objects(objects, OfItem::empty_flags_mask);
        for (OfObject* object : objects)
            if (object->is_pending()) {
                object->set_static(false);
                context.remove_object(*object, false);
            }
    }
    for (unsigned int i = 0; i < context.get_attribute_count(); ++i) {
        OfAttr* option = context.get_attribute(i);
        if (option && (option->get_type() == OfAttr::TYPE_FILE ||
                       option->get_visual_hint() == OfAttr::VISUAL_HINT_FILENAME_OPEN ||
                       option->get_visual_hint() == OfAttr::VISUAL_HINT_FILENAME_SAVE))
            option->add_to_path_attrs();
    }
    return true;
}
