// The application's CAM commands: creating, editing, removing, disabling and
// retargeting CAM attributes, saving and loading CAM sets, each undoable;
// their declarations by name and the typed operations that call them.

#include <memory>
#include <vector>

#include "qd_base/core_log.h"
#include "qd_base/core_shared_pointer.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr_value_manager.h"
#include "qd_of/of_class.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

// Needs no test or first-use creation, since the constructor makes this manager.
OfAttrValueManager& OfApp::get_attr_value_manager() { return *m_attr_value_manager; }

namespace {

typedef OfCommandArgument Arg;

// Commands keep paths and look attributes up again on each run, because undo and redo delete and
// recreate attributes, which would leave a kept pointer dangling. The index that find_attribute()
// fills is not needed.
OfAttr* find_attr(OfApp& app, const CoreString& path)
{
    unsigned int index = 0;
    return app.get_factory().find_attribute(path, index);
}

// Contexts too are stored by path and resolved anew on each execution and undo; null means there
// is none at that path.
OfContext* find_context(OfApp& app, const CoreString& path) { return app.get_factory().context_exists(path); }

// Relies on the attribute having a parent object. The context may still be null, which the callers
// test.
OfContext* context_of(const OfAttr& attr) { return attr.get_parent_object()->get_context(); }

// A context's own attributes are named after the context.
CoreString path_of(const OfAttr& attr) { return attr.get_full_name(); }

// Attributes are tested with every condition but the override. The options
// object that carries a context's attributes has no source, yet it is no
// class prototype: its attributes are judged on their own conditions.
bool attr_editable(const OfAttr& attr)
{
    const OfObject& object = *attr.get_parent_object();
    // This branch takes ordinary objects and the class prototype itself; only an object that is
    // flagged as a prototype without being its class's own goes on to the tests below. 0xFFBF is
    // 0xFFFF with the bit 0x0040 cleared.
    if (!object.is_proto() || &object.get_class().get_proto() == &object) return attr.is_editable(0xFFBF);
    // Checks the attribute's own flags one by one instead of calling its is_editable(), then
    // requires the object to pass with the full mask.
    return !attr.is_read_only() && !attr.is_locked() && !attr.is_disabled() && !attr.is_local_muted() &&
           object.is_editable(0xFFFF);
}

// Skipped items count as a warning if the command still changed something, and as an error if it
// achieved nothing.
void log_report(const CoreString& report, const bool& changed)
{
    if (report.is_empty()) return;
    if (changed) CORE_LOG_WARNING(report);
    else CORE_LOG_ERROR(report);
}

// Only appends to the report, so that a run over many paths ends in a single log entry.
void not_editable(CoreString& report, const CoreString& path) { report += "Context : '" + path + "' is not editable.\n"; }

// ---- CAM attribute commands ------------------------------------------------------------------------

class RemoveCAMAttrsCmd : public OfCommand {
public:
    // What is needed to bring one removed CAM back. EditCAMAttrsCmd also reads the records to
    // recreate the CAMs with new parameters.
    struct Record {
        CoreString context;
        // The serialized CAM, owned here; undo skips a record where it is null.
        std::unique_ptr<ParserEntry> cam;
        // Position of the attribute within its context, not the index of the CAM.
        uint32_t index = 0;
        // Filled only when take() is asked to; the edit command uses it to carry the rule over.
        CoreString exclusion;
    };
    // For derived classes, which work from their own lists and fill m_paths later.
    explicit RemoveCAMAttrsCmd(OfApp& app) : m_app(&app) {}
    RemoveCAMAttrsCmd(OfApp& app, const CoreArray<CoreString>& paths) : m_app(&app) { m_paths.add_array(paths); }
    ~RemoveCAMAttrsCmd() override = default;

    bool do_exec() override { return remove(); }
    // Recreates the CAMs from the records and refills m_paths with the paths of the restored
    // attributes, so that a redo removes exactly those.
    bool unexec() override
    {
        m_paths.remove_all();
        // Goes backwards because each index was taken after the earlier removals. With x, y, z,
        // removing x and then y records 0 and 0; restoring y at 0 and then x at 0 gives x, y, z
        // again.
        for (size_t r = m_records.size(); r > 0; --r) {
            Record& record = m_records[r - 1];
            OfContext* context = find_context(*m_app, record.context);
            if (!context || !record.cam) continue;
            // The flag has to be cleared again below, so no early exit may be added in between.
            context->set_in_undo_process(true);
            if (OfAttr* attr = context->deserialize_cam(*record.cam)) {
                m_paths.add(path_of(*attr));
                context->set_attribute_index(*attr, record.index);
            }
            context->set_in_undo_process(false);
        }
        // The records are used up; the next execution collects new ones.
        m_records.clear();
        return true;
    }
    const std::vector<Record>& get_records() const { return m_records; }

protected:
    // Removes the CAMs of the attribute paths, keeping what undo needs.
    bool remove()
    {
        m_records.clear();
        CoreString report;
        for (const CoreString& path : m_paths) {
            OfAttr* attr = find_attr(*m_app, path);
            // These paths are passed over without a message, whereas contexts that cannot be
            // edited and builtin CAMs are reported.
            if (!attr || !attr_editable(*attr) || !attr_custom(*attr)) continue;
            OfContext* context = context_of(*attr);
            if (!context) continue;
            if (!context->is_editable(0xFFFF)) {
                not_editable(report, context->get_full_name());
                continue;
            }
            const unsigned int index = context->find_cam(*attr);
            // Also catches the 0xFFFFFFFF that find_cam() gives for an attribute without a CAM,
            // since no count is below it.
            if (index >= context->get_cam_count()) continue;
            if (context->is_cam_builtin(index)) {
                builtin(report, attr->get_name(), *context);
                continue;
            }
            take(*context, index, true);
        }
        log_report(report, true);
        return !m_records.empty();
    }
    // Tells whether the attribute was added to the object instead of coming from its class: either
    // it is marked custom, or the class prototype has no attribute of that name. On the prototype
    // itself only the mark counts.
    static bool attr_custom(const OfAttr& attr)
    {
        if (attr.is_custom()) return true;
        const OfObject& object = *attr.get_parent_object();
        const OfObject& proto = object.get_class().get_proto();
        return &proto != &object && !proto.attribute_exists(attr.get_name());
    }
    static void builtin(CoreString& report, const CoreString& name, const OfContext& context)
    {
        report += "CAM '" + name + "' of context '" + context.get_full_name() +
                  "' is builtin and is then not removeable.\n";
    }
    // Records the CAM and removes it with its attribute.
    void take(OfContext& context, const unsigned int& index, const bool& with_exclusion)
    {
        // Everything is read before remove_cam(), because the index and the attribute pointer no
        // longer hold after it.
        Record record;
        record.context = context.get_full_name();
        if (with_exclusion) record.exclusion = context.get_cam_exclusion_rule(index);
        OfAttr* attr = context.get_cam_attr(index);
        record.index = attr ? context.find_attribute_index(*attr) : 0;
        // The record takes ownership of the entry that serialize_cam() returns.
        record.cam.reset(context.serialize_cam(index));
        m_records.push_back(std::move(record));
        context.remove_cam(index, true);
    }

    OfApp* m_app;
    // The paths the next remove() works on. unexec() rewrites them, and the create and edit
    // commands set them to what they created before undoing.
    CoreVector<CoreString> m_paths;
    std::vector<Record> m_records;
};

// Works from contexts instead of attribute paths, but fills the same records, so the inherited
// unexec() restores the CAMs.
class RemoveAllCAMAttrsCmd : public RemoveCAMAttrsCmd {
public:
    RemoveAllCAMAttrsCmd(OfApp& app, const CoreArray<CoreString>& contexts) : RemoveCAMAttrsCmd(app)
    {
        m_contexts.add_array(contexts);
    }
    bool do_exec() override
    {
        m_records.clear();
        if (m_contexts.is_empty()) return false;
        CoreString report;
        bool met = false;
        for (const CoreString& path : m_contexts) {
            OfContext* context = find_context(*m_app, path);
            if (!context) continue;
            if (!context->is_editable(0xFFFF)) {
                not_editable(report, path);
                continue;
            }
            if (context->get_cam_count() == 0) continue;
            met = true;
            // Goes from the last CAM to the first, so that a removal does not shift the indices
            // still to be visited.
            for (unsigned int i = context->get_cam_count(); i > 0; --i) {
                if (context->is_cam_builtin(i - 1)) {
                    OfAttr* attr = context->get_cam_attr(i - 1);
                    builtin(report, attr ? attr->get_name() : CoreString(), *context);
                    continue;
                }
                // The exclusion rule is not recorded, since only an edit reads it back from the
                // records.
                take(*context, i - 1, false);
            }
        }
        log_report(report, true);
        return met;
    }

private:
    // Kept apart from m_paths, which unexec() overwrites, so that a redo starts from the same
    // contexts.
    CoreVector<CoreString> m_contexts;
};

// Adds one attribute with a CAM to each context. It derives from the removal command because its
// undo is a removal of what it created.
class CreateCAMAttrsCmd : public RemoveCAMAttrsCmd {
public:
    CreateCAMAttrsCmd(OfApp& app, const CoreArray<CoreString>& contexts, const OfItem::AttrCreationParams& params,
                      const CoreString& rule, const CoreVector<CoreString>& exclusions)
        : RemoveCAMAttrsCmd(app), m_params(params), m_rule(rule), m_exclusions(exclusions)
    {
        m_contexts.add_array(contexts);
    }
    bool do_exec() override { return create(); }
    bool unexec() override
    {
        // Only attributes this command really made are removed; contexts that were skipped are not
        // touched.
        m_paths = m_created;
        remove();
        return true;
    }
    const CoreVector<CoreString>& get_created() const { return m_created; }

protected:
    bool create()
    {
        // A redo comes through here as well, so the results of the previous run are dropped first.
        m_records.clear();
        m_created.remove_all();
        const OfItem::AttrCreationParams& p = m_params;
        // The unsigned casts also reject negative values: a type of -1 becomes 4294967295, which
        // is above 8. The last accepted values are 8, 2 and 35.
        if (p.name.is_empty() || static_cast<uint32_t>(p.type) > 8 || static_cast<uint32_t>(p.container) > 2 ||
            static_cast<uint32_t>(p.visual_hint) > 35 || p.group.is_empty())
            return false;
        CoreString error;
        // The rules are checked before the first context is touched, so that a bad one leaves
        // everything unchanged.
        if (!OfContext::check_cam_rule(m_rule, error)) {
            CORE_LOG_ERROR(error << " : '" << m_rule << "'\n");
            return false;
        }
        for (const CoreString& exclusion : m_exclusions)
            if (!OfContext::check_cam_exclusion_rule(exclusion, error)) {
                CORE_LOG_ERROR(error << " : '" << exclusion << "'\n");
                return false;
            }
        CoreString report, exclusion;
        // Counts by index because m_exclusions and m_indices run parallel to the contexts.
        for (unsigned int j = 0; j < m_contexts.get_count(); ++j) {
            const CoreString& path = m_contexts[j];
            OfContext* context = find_context(*m_app, path);
            if (!context) continue;
            if (!context->is_editable(0xFFFF)) {
                not_editable(report, path);
                continue;
            }
            // Tested first, so that the rollback below can only remove an attribute added by this
            // run.
            if (context->attribute_exists(p.name)) {
                report += "Attribute '" + p.name + "' already exists in context '" + path + "'\n";
                continue;
            }
            OfAttr* attr = context->add_attribute(p);
            if (!attr) continue;
            // `exclusion` lives outside the loop, so the last one given carries on: with one rule
            // and three contexts, all three get it. With no rules it stays empty.
            if (j < m_exclusions.get_count()) exclusion = m_exclusions[j];
            if (context->add_cam(p.name, m_rule, exclusion, false)) {
                m_created.add(path_of(*attr));
                // Only an edit fills m_indices, to put the attribute back where the old one was; a
                // plain creation leaves it where it was added.
                if (j < m_indices.get_count()) context->set_attribute_index(*attr, m_indices[j]);
            } else {
                // An attribute whose CAM could not be added must not stay behind as an ordinary
                // one.
                context->remove_attribute(p.name);
            }
        }
        const bool changed = !m_created.is_empty();
        log_report(report, changed);
        return changed;
    }

    CoreVector<CoreString> m_contexts;
    // Attribute positions matching m_contexts entry by entry; empty for a plain creation.
    CoreVector<uint32_t> m_indices;
    OfItem::AttrCreationParams m_params;
    CoreString m_rule;
    // One rule per context, or fewer, in which case the last one serves the remaining contexts.
    CoreVector<CoreString> m_exclusions;
    // Full names of the attributes made by the last run, used by undo and handed to the caller
    // through copy_created().
    CoreVector<CoreString> m_created;
};

// Edits by replacement: a nested command removes the old CAMs, then the inherited create() makes
// new ones in the same contexts and positions. Undo runs the two steps in reverse.
class EditCAMAttrsCmd : public CreateCAMAttrsCmd {
public:
    // The base gets no contexts, as they are only known once the removal has recorded them.
    EditCAMAttrsCmd(OfApp& app, const CoreArray<CoreString>& attrs, const OfItem::AttrCreationParams& params,
                    const CoreString& rule, const CoreVector<CoreString>& exclusions)
        : CreateCAMAttrsCmd(app, CoreArray<CoreString>(), params, rule, exclusions), m_given_exclusions(exclusions)
    {
        m_edited.add_array(attrs);
    }
    bool do_exec() override
    {
        CoreString report;
        CoreVector<CoreString> kept;
        for (const CoreString& path : m_edited) {
            OfAttr* attr = find_attr(*m_app, path);
            if (!attr) continue;
            OfContext* context = context_of(*attr);
            if (!context) continue;
            if (!context->is_editable(0xFFFF)) {
                not_editable(report, context->get_full_name());
                continue;
            }
            // The new name may be the attribute's own, as when only its type changes, but not that
            // of another attribute in the context.
            OfAttr* taken = context->attribute_exists(m_params.name);
            if (taken && taken != attr) {
                report += "Failed to edit Attribute '" + path + "' name into '" + m_params.name + "'\n";
                continue;
            }
            kept.add(path);
        }
        if (kept.is_empty()) {
            log_report(report, false);
            return false;
        }
        // A command of its own, because create() and remove() clear this object's m_records, and
        // the old CAMs must survive until undo.
        m_removal = std::make_unique<RemoveCAMAttrsCmd>(*m_app, kept);
        // Nothing could be removed, for example because the CAMs are all builtin, so there is
        // nothing to replace.
        if (!m_removal->do_exec()) {
            m_removal.reset();
            log_report(report, false);
            return false;
        }
        m_contexts.remove_all();
        m_indices.remove_all();
        // A given exclusion rule applies to every edited CAM; without one each
        // keeps its own. Built afresh so that a redo finds the same rules.
        m_exclusions = m_given_exclusions;
        // Fills the lists in step, so that entry j of the contexts, indices and kept exclusions
        // belongs to the same old CAM.
        for (const Record& record : m_removal->get_records()) {
            m_contexts.add(record.context);
            m_indices.add(record.index);
            if (m_keep_exclusions && m_given_exclusions.is_empty()) m_exclusions.add(record.exclusion);
        }
        // The edit counts as done whatever create() returns: the old CAMs are gone by now, and
        // unexec() is what brings them back.
        create();
        log_report(report, true);
        return true;
    }
    bool unexec() override
    {
        // The new attributes go first, since an edited one may bear the same name as the old one
        // that is restored next.
        m_paths = m_created;
        remove();
        if (m_removal) m_removal->unexec();
        // The next execution builds a new removal from m_edited.
        m_removal.reset();
        return true;
    }

private:
    std::unique_ptr<RemoveCAMAttrsCmd> m_removal;
    // The paths as given. They stay valid for a redo because undo restores the old attributes.
    CoreVector<CoreString> m_edited;
    bool m_keep_exclusions = true;
    // The rules as passed in. m_exclusions is rebuilt from them on each run and may then hold the
    // kept rules instead.
    CoreVector<CoreString> m_given_exclusions;
};

// Changes the rules of existing CAMs in place, without recreating their attributes, and keeps the
// previous rules for undo.
class EditCAMRuleCmd : public OfCommand {
public:
    EditCAMRuleCmd(OfApp& app, const CoreArray<CoreString>& attrs, const CoreString& rule, const CoreString& exclusion,
                   const bool& rule_only)
        : m_app(&app), m_paths(attrs), m_rule(rule), m_exclusion(exclusion), m_rule_only(rule_only)
    {
    }
    bool do_exec() override
    {
        // Sized to the paths, so that entry i always belongs to path i even when some paths are
        // skipped.
        m_previous_rules.set_count(m_paths.get_count());
        if (!m_rule_only) m_previous_exclusions.set_count(m_paths.get_count());
        CoreString report;
        bool changed = false;
        for (unsigned int i = 0; i < m_paths.get_count(); ++i) {
            unsigned int index = 0;
            OfContext* context = resolve(i, report, true, index);
            if (!context) continue;
            // Read before the CAM is retargeted, since undo needs the old rule.
            m_previous_rules[i] = context->get_cam_rule(index);
            // In this mode the exclusion rule is neither read nor passed on.
            if (m_rule_only) {
                context->retarget_cam(index, m_rule);
            } else {
                m_previous_exclusions[i] = context->get_cam_exclusion_rule(index);
                context->retarget_cam(index, m_rule, m_exclusion);
            }
            changed = true;
        }
        log_report(report, changed);
        return changed;
    }
    bool unexec() override
    {
        CoreString report;
        bool changed = false;
        for (unsigned int i = 0; i < m_paths.get_count(); ++i) {
            unsigned int index = 0;
            // Undo does not test whether the context is editable, only the attribute.
            OfContext* context = resolve(i, report, false, index);
            if (!context || i >= m_previous_rules.get_count()) continue;
            if (m_rule_only) context->retarget_cam(index, m_previous_rules[i]);
            else context->retarget_cam(index, m_previous_rules[i], m_previous_exclusions[i]);
            changed = true;
        }
        log_report(report, changed);
        return true;
    }

private:
    // Finds the context and CAM index for path i, or returns null after adding the reason to the
    // report; an attribute without a context is the one case that adds none. `index` is meaningful
    // only when the result is not null.
    OfContext* resolve(const unsigned int& i, CoreString& report, const bool& test_context, unsigned int& index)
    {
        const CoreString& path = m_paths[i];
        OfAttr* attr = find_attr(*m_app, path);
        if (!attr) {
            report += "Failed to retrieve attribute '" + path + "'\n";
            return nullptr;
        }
        if (!attr_editable(*attr)) {
            report += "Attribute '" + path + "' is not editable\n";
            return nullptr;
        }
        OfContext* context = context_of(*attr);
        if (!context) return nullptr;
        if (test_context && !context->is_editable(0xFFFF)) {
            not_editable(report, context->get_full_name());
            return nullptr;
        }
        index = context->find_cam(*attr);
        if (index == 0xFFFFFFFFu) {
            report += "Attribute '" + path + "' does not define a CAM attribute\n";
            return nullptr;
        }
        return context;
    }

    OfApp* m_app;
    CoreArray<CoreString> m_paths;
    CoreArray<CoreString> m_previous_rules;
    CoreArray<CoreString> m_previous_exclusions;
    CoreString m_rule;
    CoreString m_exclusion;
    bool m_rule_only;
};

// Sets the disabled state of CAMs and remembers which ones it really changed.
class DisableCAMCmd : public OfCommand {
public:
    DisableCAMCmd(OfApp& app, const CoreArray<CoreString>& attrs, const bool& disabled) : m_app(&app), m_disabled(disabled)
    {
        m_paths.add_array(attrs);
    }
    bool do_exec() override
    {
        CoreVector<CoreString> work;
        // m_paths is emptied and refilled with the changed CAMs only. When disabling A, which is
        // enabled, and B, which is already disabled, only A is kept, so undo enables A and leaves
        // B disabled.
        work.swap(m_paths);
        CoreString report;
        for (const CoreString& path : work) {
            OfAttr* attr = find_attr(*m_app, path);
            if (!attr || !attr_editable(*attr)) continue;
            OfContext* context = context_of(*attr);
            if (!context) continue;
            if (!context->is_editable(0xFFFF)) {
                not_editable(report, context->get_full_name());
                continue;
            }
            const unsigned int index = context->find_cam(*attr);
            // A CAM already in the wanted state is left out, or undo would flip it.
            if (index == 0xFFFFFFFFu || context->is_cam_disabled(index) == m_disabled) continue;
            m_paths.add(path);
            context->disable_cam(index, m_disabled);
        }
        const bool changed = !m_paths.is_empty();
        log_report(report, changed);
        return changed;
    }
    bool unexec() override
    {
        for (const CoreString& path : m_paths) {
            OfAttr* attr = find_attr(*m_app, path);
            if (!attr || !attr_editable(*attr)) continue;
            OfContext* context = context_of(*attr);
            const unsigned int index = context ? context->find_cam(*attr) : 0xFFFFFFFFu;
            // Flips back only a CAM still in the state this command gave it.
            if (index != 0xFFFFFFFFu && context->is_cam_disabled(index) == m_disabled)
                context->disable_cam(index, !m_disabled);
        }
        return true;
    }

private:
    OfApp* m_app;
    // Holds the requested paths before the first run and the changed ones after it.
    CoreVector<CoreString> m_paths;
    bool m_disabled;
};

// ---- CAM set commands ------------------------------------------------------------------------------

class SaveCAMSetCmd : public OfCommand {
public:
    SaveCAMSetCmd(OfApp& app, const CoreArray<CoreString>& sources, const CoreString& target)
        : m_app(&app), m_target(target)
    {
        m_sources.add_array(sources);
    }
    // Creates one CAM set object in the target per source context and fills it from that source. A
    // missing source is reported and the others are still saved.
    bool do_exec() override
    {
        OfContext* target = find_context(*m_app, m_target);
        if (!target) {
            CORE_LOG_ERROR("Failed to retrieve target context : '" << m_target << "'\n");
            return false;
        }
        // The target has to be writable, while the sources are not tested, as they are only saved
        // from.
        if (!target->is_writable()) {
            CORE_LOG_ERROR("Cannot write into target context : '" << m_target << "'\n");
            return false;
        }
        CoreString report;
        m_created.remove_all();
        for (const CoreString& path : m_sources) {
            OfContext* source = find_context(*m_app, path);
            if (!source) {
                report += "Failed to retrieve specified context : '" + path + "'\n";
                continue;
            }
            if (OfObject* set = target->create_empty_CAM_set()) {
                source->create_CAM_set(*set);
                // The name is kept, not the pointer, because undo deletes the object and a redo
                // makes another.
                m_created.add(set->get_full_name());
            }
        }
        const bool changed = !m_created.is_empty();
        log_report(report, changed);
        return changed;
    }
    bool unexec() override
    {
        for (const CoreString& name : m_created) m_app->get_factory().remove_object(name);
        m_created.remove_all();
        return true;
    }

private:
    OfApp* m_app;
    CoreVector<CoreString> m_sources;
    CoreVector<CoreString> m_created;
    CoreString m_target;
};

// Loads one CAM set into several contexts and keeps a serialized copy of the CAMs each had before.
class LoadCAMSetCmd : public OfCommand {
public:
    LoadCAMSetCmd(OfApp& app, const CoreArray<CoreString>& contexts, const CoreString& set) : m_app(&app), m_set(set)
    {
        m_contexts.add_array(contexts);
    }
    bool do_exec() override
    {
        OfObject* set = m_app->get_factory().object_exists(m_set);
        // Tested before m_contexts is swapped out, so that a refused run keeps its list of
        // contexts.
        if (!set || !set->is_kindof(CoreString("CAMSet"))) {
            CORE_LOG_ERROR("Specify '" << m_set << "' is not a CAM Set to be loaded.\n");
            return false;
        }
        CoreVector<CoreString> work;
        work.swap(m_contexts);
        m_saved.clear();
        CoreString report;
        for (const CoreString& path : work) {
            OfContext* context = find_context(*m_app, path);
            if (!context) continue;
            if (!context->is_editable(0xFFFF)) {
                not_editable(report, path);
                continue;
            }
            // Stays null for a context without CAMs; undo then only removes the loaded ones.
            std::unique_ptr<ParserGroup> saved;
            if (context->get_cam_count() > 0) {
                saved = std::make_unique<ParserGroup>(CoreString());
                // Has to come before load_CAM_set(), so that the copy shows the state undo must
                // return to.
                context->serialize_cams(*saved);
            }
            // Both lists grow together, so that m_saved[i] belongs to m_contexts[i]; skipped
            // contexts enter neither.
            m_contexts.add(path);
            m_saved.push_back(std::move(saved));
            context->load_CAM_set(*set);
        }
        const bool changed = !m_contexts.is_empty();
        log_report(report, changed);
        return changed;
    }
    bool unexec() override
    {
        for (unsigned int i = 0; i < m_contexts.get_count() && i < m_saved.size(); ++i) {
            OfContext* context = find_context(*m_app, m_contexts[i]);
            if (!context) continue;
            // Clears what the load left before the saved CAMs are recreated in their stored order.
            context->remove_all_cams(true);
            if (const ParserGroup* saved = m_saved[i].get())
                for (unsigned int e = 0; e < saved->get_entry_count(); ++e) context->deserialize_cam(*saved->get_entry(e));
        }
        m_saved.clear();
        return true;
    }

private:
    OfApp* m_app;
    CoreVector<CoreString> m_contexts;
    std::vector<std::unique_ptr<ParserGroup>> m_saved;
    CoreString m_set;
};

// ---- Signature callbacks ---------------------------------------------------------------------------

OfApp& app_of(void* data) { return *static_cast<OfApp*>(data); }
CoreArray<CoreString> strings(const Arg& arg) { return static_cast<CoreArray<CoreString>>(arg); }

// Reads the optional exclusion rule at position `at` as a list of none or one. An absent argument
// and an empty text both give an empty list, which makes an edit keep each CAM's own rule.
CoreVector<CoreString> exclusions_of(const CoreArray<OfCommandArgument>& args, const unsigned int& at)
{
    CoreVector<CoreString> out;
    if (at < args.get_count()) {
        const CoreString text = args[at].get_string();
        if (!text.is_empty()) out.add(text);
    }
    return out;
}

OfItem::AttrCreationParams keyword_params(const CoreArray<OfCommandArgument>& args)
{
    OfItem::AttrCreationParams params;
    OfItem::extract_creation_params(strings(args[3]), strings(args[4]), params);
    // Name and type are set after the keywords are read, so the explicit arguments prevail.
    params.name = args[1].get_string();
    // The later test for an existing attribute uses this converted name, not the text that was
    // passed.
    params.name.make_identifier();
    params.type = static_cast<OfAttr::Type>(static_cast<int>(args[2]));
    return params;
}

// Expects name, type, container, visual hint and group at positions 1 to 5; the rules that follow
// are read by the callers.
OfItem::AttrCreationParams full_params(const CoreArray<OfCommandArgument>& args)
{
    OfItem::AttrCreationParams params;
    params.name = args[1].get_string();
    params.name.make_identifier();
    params.type = static_cast<OfAttr::Type>(static_cast<int>(args[2]));
    params.container = static_cast<OfAttr::Container>(static_cast<int>(args[3]));
    params.visual_hint = static_cast<OfAttr::VisualHint>(static_cast<int>(args[4]));
    params.group = args[5].get_string();
    return params;
}

// The callbacks return a new command, and their argument positions must match the lists registered
// in declare_of_commands().
OfCommand* make_save_cam_set_cmd(void* data, const CoreArray<OfCommandArgument>& args)
{
    return new SaveCAMSetCmd(app_of(data), strings(args[0]), args[1].get_string());
}
OfCommand* make_load_cam_set_cmd(void* data, const CoreArray<OfCommandArgument>& args)
{
    return new LoadCAMSetCmd(app_of(data), strings(args[0]), args[1].get_string());
}
// Keyword form: the rule is argument 5 and the exclusion rule 6. In the full form, container, hint
// and group take the place of the two arrays, which moves them to 6 and 7.
OfCommand* make_create_cam_attrs_cmd(void* data, const CoreArray<OfCommandArgument>& args)
{
    return new CreateCAMAttrsCmd(app_of(data), strings(args[0]), keyword_params(args), args[5].get_string(),
                                 exclusions_of(args, 6));
}
OfCommand* make_create_cam_attrs_cmd_full(void* data, const CoreArray<OfCommandArgument>& args)
{
    return new CreateCAMAttrsCmd(app_of(data), strings(args[0]), full_params(args), args[6].get_string(),
                                 exclusions_of(args, 7));
}
OfCommand* make_remove_cam_attrs_cmd(void* data, const CoreArray<OfCommandArgument>& args)
{
    return new RemoveCAMAttrsCmd(app_of(data), strings(args[0]));
}
OfCommand* make_remove_all_cam_attrs_cmd(void* data, const CoreArray<OfCommandArgument>& args)
{
    return new RemoveAllCAMAttrsCmd(app_of(data), strings(args[0]));
}
OfCommand* make_edit_cam_attrs_cmd(void* data, const CoreArray<OfCommandArgument>& args)
{
    return new EditCAMAttrsCmd(app_of(data), strings(args[0]), keyword_params(args), args[5].get_string(),
                               exclusions_of(args, 6));
}
// Serves both full edit signatures: with seven arguments there is no position 7, so
// exclusions_of() returns an empty list.
OfCommand* make_edit_cam_attrs_cmd_full(void* data, const CoreArray<OfCommandArgument>& args)
{
    return new EditCAMAttrsCmd(app_of(data), strings(args[0]), full_params(args), args[6].get_string(),
                               exclusions_of(args, 7));
}
// Passes rule_only as true, so the empty exclusion text is never applied.
OfCommand* make_edit_cam_rule_cmd(void* data, const CoreArray<OfCommandArgument>& args)
{
    return new EditCAMRuleCmd(app_of(data), strings(args[0]), args[1].get_string(), CoreString(), true);
}
OfCommand* make_edit_cam_rules_cmd(void* data, const CoreArray<OfCommandArgument>& args)
{
    return new EditCAMRuleCmd(app_of(data), strings(args[0]), args[1].get_string(), args[2].get_string(), false);
}
OfCommand* make_disable_cam_cmd(void* data, const CoreArray<OfCommandArgument>& args)
{
    return new DisableCAMCmd(app_of(data), strings(args[0]), static_cast<bool>(args[1]));
}

const Arg::Type S = Arg::TYPE_STRING;
const Arg::Type SA = Arg::TYPE_ARRAY_STRING;
const Arg::Type I = Arg::TYPE_INT;

// Describes one signature; a command registered with several signatures is documented once for
// each.
void document(const char* name, const char* description,
              std::initializer_list<std::pair<const char*, const char*>> args)
{
    CommandSignatureDoc doc{CoreString(name), CoreString(description)};
    for (const auto& a : args) doc.add_arg_doc(CoreString(a.first), CoreString(a.second));
    CommandRegistrar::add_command_doc(doc);
}

const char* const s_contexts_to_create = "contexts to create attribute in";
const char* const s_name_doc = "name of the attribute to create";
const char* const s_type_doc = "type of the attribute to create";
const char* const s_params_doc =
    "allows to specify keywords for additionnal parameter to set on the attribute to create";
const char* const s_values_doc =
    "allows to specify values for additionnal parameter to set on the attribute to create";
const char* const s_rule_doc = "rule to filter out objects to select attributes to override";
const char* const s_exclusion_doc = "rule to filter out objects to exclude attributes to override";
const char* const s_container_doc = "container type of the attribute to create";
const char* const s_hint_doc = "visual hint of the attribute to create";
const char* const s_group_doc = "name of the group of the attribute to create";

} // namespace

// ---- Declarations ------------------------------------------------------------------------------------

void OfApp::declare_of_commands()
{
    // Cleared first, so that without experimental features each operation finds a null caller and
    // returns.
    for (OfCommandCaller*& caller : m_cam_callers) caller = nullptr;
    if (!is_experimental_features_enabled()) return;
    // The slots are fixed: the operations below pick their caller by number, so a new signature
    // must not shift the existing ones. Slots 2 and 6 take keyword arrays, 3, 7 and 8 spell the
    // parameters out, and 7 is 8 without the exclusion rule.
    OfCommandCaller** c = m_cam_callers;
    c[0] = CommandRegistrar::register_command("SaveCamSet", &make_save_cam_set_cmd, SA, "context_paths", S,
                                              "target_context_path");
    document("SaveCamSet", "Save specified context CAMs.",
             {{"context_paths", "contexts path to save"},
              {"target_context_path", "the context location where to create the CAMSet object"}});
    c[1] = CommandRegistrar::register_command("LoadCamSet", &make_load_cam_set_cmd, SA, "context_paths", S, "cam_set");
    document("LoadCamSet", "Load the CAMs of a CAM set into specified contexts.",
             {{"context_paths", "contexts paths"}, {"cam_set", "the reference of the CAM set to load"}});
    c[2] = CommandRegistrar::register_command("CreateCAMAttribute", &make_create_cam_attrs_cmd, SA, "context_paths", S,
                                              "attr_name", I, "attr_type", SA, "additionnal_params", SA,
                                              "additionnal_params_values", S, "cam_rule", S, "cam_exclusion_rule");
    document("CreateCAMAttribute", "Create specified CAM attributes.",
             {{"context_paths", s_contexts_to_create}, {"attr_name", s_name_doc}, {"attr_type", s_type_doc},
              {"additionnal_params", s_params_doc}, {"additionnal_params_values", s_values_doc},
              {"cam_rule", s_rule_doc}, {"cam_exclusion_rule", s_exclusion_doc}});
    // Same command name as slot 2, but with container, hint and group as separate arguments
    // instead of two arrays.
    c[3] = CommandRegistrar::register_command("CreateCAMAttribute", &make_create_cam_attrs_cmd_full, SA,
                                              "context_paths", S, "attr_name", I, "attr_type", I, "attr_container", I,
                                              "attr_visual_hint", S, "group_name", S, "cam_rule", S,
                                              "cam_exclusion_rule");
    document("CreateCAMAttribute", "Create specified CAM attributes.",
             {{"context_paths", s_contexts_to_create}, {"attr_name", s_name_doc}, {"attr_type", s_type_doc},
              {"attr_container", s_container_doc}, {"attr_visual_hint", s_hint_doc}, {"group_name", s_group_doc},
              {"cam_rule", s_rule_doc}, {"cam_exclusion_rule", s_exclusion_doc}});
    c[4] = CommandRegistrar::register_command("RemoveCAMAttribute", &make_remove_cam_attrs_cmd, SA, "attr_paths");
    document("RemoveCAMAttribute", "Remove specified CAM attributes.", {{"attr_paths", "attributes to consider"}});
    c[5] = CommandRegistrar::register_command("RemoveAllCAMAttributes", &make_remove_all_cam_attrs_cmd, SA,
                                              "context_paths");
    document("RemoveAllCAMAttributes", "Remove specified CAM attributes.",
             {{"context_paths", "contexts to remove CAM attributes from"}});
    // The edit command resolves the first array as attribute paths.
    c[6] = CommandRegistrar::register_command("EditCAMAttribute", &make_edit_cam_attrs_cmd, SA, "context_paths", S,
                                              "attr_name", I, "attr_type", SA, "additionnal_params", SA,
                                              "additionnal_params_values", S, "cam_rule", S, "cam_exclusion_rule");
    document("EditCAMAttribute", "Edit specified CAM attributes.",
             {{"context_paths", s_contexts_to_create}, {"attr_name", s_name_doc}, {"attr_type", s_type_doc},
              {"additionnal_params", s_params_doc}, {"additionnal_params_values", s_values_doc},
              {"cam_rule", s_rule_doc}, {"cam_exclusion_rule", s_exclusion_doc}});
    c[7] = CommandRegistrar::register_command("EditCAMAttribute", &make_edit_cam_attrs_cmd_full, SA, "attr_paths", S,
                                              "attr_name", I, "attr_type", I, "attr_container", I, "attr_visual_hint",
                                              S, "group_name", S, "cam_rule");
    document("EditCAMAttribute", "Edit specified CAM attributes.",
             {{"attr_paths", "CAM attributes to edit"}, {"attr_name", s_name_doc}, {"attr_type", s_type_doc},
              {"attr_container", s_container_doc}, {"attr_visual_hint", s_hint_doc}, {"group_name", s_group_doc},
              {"cam_rule", s_rule_doc}});
    c[8] = CommandRegistrar::register_command("EditCAMAttribute", &make_edit_cam_attrs_cmd_full, SA, "attr_paths", S,
                                              "attr_name", I, "attr_type", I, "attr_container", I, "attr_visual_hint",
                                              S, "group_name", S, "cam_rule", S, "cam_exclusion_rule");
    document("EditCAMAttribute", "Edit specified CAM attributes.",
             {{"attr_paths", "CAM attributes to edit"}, {"attr_name", s_name_doc}, {"attr_type", s_type_doc},
              {"attr_container", s_container_doc}, {"attr_visual_hint", s_hint_doc}, {"group_name", s_group_doc},
              {"cam_rule", s_rule_doc}, {"cam_exclusion_rule", s_exclusion_doc}});
    c[9] = CommandRegistrar::register_command("EditCAMRule", &make_edit_cam_rule_cmd, SA, "attribute_paths", S,
                                              "cam_rule");
    document("EditCAMRule", "Edit specified CAM rule.",
             {{"attribute_paths", "CAM attributes to edit"},
              {"cam_rule", "the new rule to filter out objects to select attributes to override"}});
    // The extra argument selects the callback that replaces both rules; slot 9 changes the main
    // rule alone.
    c[10] = CommandRegistrar::register_command("EditCAMRule", &make_edit_cam_rules_cmd, SA, "attribute_paths", S,
                                               "cam_rule", S, "cam_exclusion_rule");
    document("EditCAMRule", "Edit specified CAM rule.",
             {{"attribute_paths", "CAM attributes to edit"},
              {"cam_rule", "the new rule to filter out objects to select attributes to override"},
              {"cam_exclusion_rule", "the new rule to filter out objects to exclude attributes to override"}});
    c[11] = CommandRegistrar::register_command("DisableCAM", &make_disable_cam_cmd, SA, "attribute_paths",
                                               Arg::TYPE_BOOL, "disabled");
    document("DisableCAM", "Disable CAM override.",
             {{"attribute_paths", "CAM attributes to edit"}, {"disabled", "disabled state of the CAM"}});
}

// ---- Application operations -----------------------------------------------------------------------------

namespace {
// The created attributes of a creation or an edit.
void copy_created(const CoreSharedPointer<OfCommand>& command, CoreVector<CoreString>& out)
{
    // An edit matches too, since EditCAMAttrsCmd derives from the creation command. For other
    // commands `out` is left as it is.
    if (const auto* created = dynamic_cast<const CreateCAMAttrsCmd*>(command.get())) out = created->get_created();
}
} // namespace

void OfApp::add_cam_attribute(CoreVector<CoreString>& created, const CoreVector<CoreString>& contexts,
                              const CoreString& name, const int& type, const int& container, const int& hint,
                              const CoreString& group, const CoreString& rule, const CoreString& exclusion,
                              void* requester)
{
    if (!m_cam_callers[3]) return;
    // The argument order must follow slot 3, with the type before the container.
    CoreSharedPointer<OfCommand> command = m_cam_callers[3]->call(
        requester, Arg(contexts), Arg(name), Arg(type), Arg(container), Arg(hint), Arg(group), Arg(rule), Arg(exclusion));
    if (command.get()) copy_created(command, created);
}

void OfApp::add_cam_attribute(CoreVector<CoreString>& created, const CoreVector<CoreString>& contexts,
                              const CoreString& name, const int& type, const int& container, const int& hint,
                              const CoreString& group, const CoreString& rule, void* requester)
{
    // The empty text becomes an empty exclusion list in exclusions_of().
    add_cam_attribute(created, contexts, name, type, container, hint, group, rule, CoreString(), requester);
}

void OfApp::add_cam_attribute(const CoreVector<CoreString>& contexts, const OfItem::AttrCreationParams& params,
                              const CoreString& rule, const CoreString& exclusion, void* requester)
{
    if (!m_cam_callers[2]) return;
    CoreVector<CoreString> keys, values;
    // Turns the parameters into the two parallel arrays that keyword_params() reads back; name and
    // type travel as arguments of their own.
    OfItem::make_creation_params(params, keys, values);
    m_cam_callers[2]->call(requester, Arg(contexts), Arg(params.name), Arg(static_cast<int>(params.type)), Arg(keys),
                           Arg(values), Arg(rule), Arg(exclusion));
}

void OfApp::edit_cam_attribute(CoreVector<CoreString>& created, const CoreVector<CoreString>& attrs,
                               const CoreString& name, const int& container, const int& type, const int& hint,
                               const CoreString& group, const CoreString& rule, const CoreString& exclusion,
                               void* requester)
{
    if (!m_cam_callers[8]) return;
    // Type and container change places here: this method takes the container first, the command
    // the type first.
    CoreSharedPointer<OfCommand> command = m_cam_callers[8]->call(
        requester, Arg(attrs), Arg(name), Arg(type), Arg(container), Arg(hint), Arg(group), Arg(rule), Arg(exclusion));
    if (command.get()) copy_created(command, created);
}

void OfApp::edit_cam_attribute(CoreVector<CoreString>& created, const CoreVector<CoreString>& attrs,
                               const CoreString& name, const int& container, const int& type, const int& hint,
                               const CoreString& group, const CoreString& rule, void* requester)
{
    // Slot 7 has no exclusion argument, so each edited CAM keeps its own rule.
    if (!m_cam_callers[7]) return;
    CoreSharedPointer<OfCommand> command = m_cam_callers[7]->call(requester, Arg(attrs), Arg(name), Arg(type),
                                                                  Arg(container), Arg(hint), Arg(group), Arg(rule));
    if (command.get()) copy_created(command, created);
}

void OfApp::edit_cam_attribute(const CoreVector<CoreString>& attrs, const OfItem::AttrCreationParams& params,
                               const CoreString& rule, const CoreString& exclusion, void* requester)
{
    // Uses the keyword signature and ignores the command it returns, so the new names are not
    // reported to the caller.
    if (!m_cam_callers[6]) return;
    CoreVector<CoreString> keys, values;
    OfItem::make_creation_params(params, keys, values);
    m_cam_callers[6]->call(requester, Arg(attrs), Arg(params.name), Arg(static_cast<int>(params.type)), Arg(keys),
                           Arg(values), Arg(rule), Arg(exclusion));
}

void OfApp::edit_cam_rule(const CoreBasicArray<CoreString>& attrs, const CoreString& rule, const CoreString& exclusion,
                          void* requester)
{
    if (m_cam_callers[10]) m_cam_callers[10]->call(requester, Arg(attrs), Arg(rule), Arg(exclusion));
}

void OfApp::edit_cam_rule(const CoreBasicArray<CoreString>& attrs, const CoreString& rule, void* requester)
{
    if (m_cam_callers[9]) m_cam_callers[9]->call(requester, Arg(attrs), Arg(rule));
}

void OfApp::remove_cam_attribute(const CoreBasicArray<CoreString>& attrs, void* requester)
{
    // With nothing to remove, no command is issued at all.
    if (m_cam_callers[4] && attrs.get_count() > 0) m_cam_callers[4]->call(requester, Arg(attrs));
}

void OfApp::remove_all_cam_attributes(const CoreBasicArray<CoreString>& contexts, void* requester)
{
    if (m_cam_callers[5] && contexts.get_count() > 0) m_cam_callers[5]->call(requester, Arg(contexts));
}

void OfApp::disable_cam(const CoreBasicArray<CoreString>& attrs, const bool& disabled, void* requester)
{
    if (m_cam_callers[11]) m_cam_callers[11]->call(requester, Arg(attrs), Arg(disabled));
}

void OfApp::save_cam_set(const CoreBasicArray<CoreString>& contexts, const CoreString& target, void* requester)
{
    // Slot 0 takes the sources first and the single target after them.
    if (m_cam_callers[0] && contexts.get_count() > 0) m_cam_callers[0]->call(requester, Arg(contexts), Arg(target));
}

// Works out the target for a single context, then hands over to the array form, which issues the
// command.
void OfApp::save_cam_set(const CoreString& context_path, void* requester)
{
    CoreString target;
    if (OfContext* context = get_factory().context_exists(context_path)) {
        if (context->is_writable()) {
            target = context_path;
        } else {
            CoreString chosen;
            // A refusal here ends the operation without a message, as nothing was chosen.
            if (!retrieve_context(context_path, chosen,
                                  "Select where to save the CAMSet for context '" + context_path + "'"))
                return;
            // The chosen path is checked again, since it may name no context or another one that
            // is not writable.
            OfContext* picked = get_factory().context_exists(chosen);
            if (!picked || !picked->is_writable()) {
                CORE_LOG_ERROR("Cannot write into selected context : '" << chosen << "'\n");
                return;
            }
            target = chosen;
        }
    }
    CoreVector<CoreString> contexts;
    contexts.add(context_path);
    save_cam_set(contexts, target, requester);
}

void OfApp::load_cam_set(const CoreBasicArray<CoreString>& contexts, const CoreString& set, void* requester)
{
    // No test for an empty list here: the command itself returns false when no context was loaded.
    if (m_cam_callers[1]) m_cam_callers[1]->call(requester, Arg(contexts), Arg(set));
}
