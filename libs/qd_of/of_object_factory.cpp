/*
 * Builds and owns the roots of the context tree, the class factory, the time and the built-in
 * variables, and answers path lookups, removals and events for the whole application. The project
 * root holds the user's items, while prototypes and external items live under roots of their own
 * that walks from the project root do not reach. Lookups come in pairs: the "exists" form returns
 * null quietly, the "get" form also logs a warning. Changes queued during an evaluation are
 * flushed when the application reports that it was interrupted or has ended. init_vars is a
 * separate step after construction and needs the Generic class to be registered.
 */
#include "qd_of/of_object_factory.h"

#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_of/of_app.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_enum.h"
#include "qd_of/of_object.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/of_time.h"
#include "qd_of/of_vars.h"
#include "qd_of/private/of_name_bytes.h"
#include "qd_shading_vars/shading_variable_register.h"
#include "qd_system/sys_environment.h"
#include "qd_system/sys_filesystem.h"
#include "qd_system/sys_lock.h"

CORE_IMPLEMENT_CLASS(OfObjectFactory, EventObject)

OfObjectFactoryCommand::~OfObjectFactoryCommand() = default;

// The order of construction matters. Engines are registered before the first context names one,
// and the contexts exist before the class factory and the time, which both receive this factory
// and may reach into it from their constructors.
OfObjectFactory::OfObjectFactory(OfApp& app, const CoreVector<CoreString>& library_paths) : m_application(&app)
{
    OfSerialOptions::create_default_options(app);
    // The engine registry is process-wide: a later factory finds its engines there.
    if (!OfContext::get_engine_descriptor(OfProjectContextEngine::class_info())) {
        OfContext::register_engine(OfProjectContextEngine::class_info(), &OfProjectContextEngine::get_descriptor);
        OfContext::register_engine(OfUnknownContextEngine::class_info(), &OfUnknownContextEngine::get_descriptor);
        OfContext::register_engine(OfFileReferenceContextEngine::class_info(), &OfFileReferenceContextEngine::get_descriptor);
    }

    // A root has neither parent nor source. That is also why remove_item cannot remove it: it only
    // removes a context through its parent.
    m_root.reset(new OfContext(*this, OfProjectContextEngine::class_info(), "project:/", nullptr, nullptr));
    int& root_flags = m_root->flag_word();
    root_flags &= ~(OfItem::FLAG_USER_LOCKED | OfItem::FLAG_PENDING | OfItem::FLAG_STATIC | OfItem::FLAG_READ_ONLY |
                    OfItem::FLAG_PRIVATE);
    root_flags |= OfItem::FLAG_REMOTE;

    std::unique_ptr<OfContext> defaults(
        new OfContext(*this, OfProjectContextEngine::class_info(), "default", m_root.get(), nullptr));
    // m_default is only a second pointer to the context. It is taken before the move, after which
    // the project root owns the context and decides how long it lives.
    m_default = defaults.get();
    m_root->attach_context_item(std::move(defaults));
    m_default->set_read_only(true);
    m_default->set_static(true);
    m_default->flag_word() &= ~(OfItem::FLAG_READ_ONLY | OfItem::FLAG_PRIVATE | OfItem::FLAG_USER_LOCKED |
                                OfItem::FLAG_PENDING | OfItem::FLAG_STATIC | OfItem::FLAG_REMOTE);
    m_default->set_content_locked(true);

    // Two more roots, each without a parent. Because they are not below m_root, get_objects,
    // item_exists and the collecting in reset never see what is in them.
    m_protos.reset(new OfContext(*this, OfProjectContextEngine::class_info(), "protos:/", nullptr, nullptr));
    m_external_root.reset(new OfContext(*this, OfProjectContextEngine::class_info(), "ext:/", nullptr, nullptr));
    m_keyable_acceptance = 1;
    m_classes = std::make_unique<OfClassFactory>(*this, library_paths);
    m_time = std::make_unique<OfTime>(*this);
    m_is_flushing = false;
    m_command_lock = std::make_unique<SysThreadLockRecursive>();
    m_protection_change.store(0);
    m_has_pending_time = false;
    // Both ways an evaluation can finish lead to the same handler, so changes that were queued
    // while it ran are applied whether it was stopped or ran to its end.
    connect(app, "EVT_ID_APPLICATION_EVALUATION_INTERRUPTED", &OfObjectFactory::on_application_evaluation_interrupted,
            nullptr);
    connect(app, "EVT_ID_APPLICATION_EVALUATION_ENDED", &OfObjectFactory::on_application_evaluation_interrupted, nullptr);
}

// The project tree is taken down first, while the variables, the time and the classes its objects
// rely on are still there. The prototypes outlive the class factory.
OfObjectFactory::~OfObjectFactory()
{
    m_root->clear();
    m_root.reset();
    m_vars.reset();
    m_external_root.reset();
    m_time.reset();
    m_classes.reset();
    m_attribute_groups.clear();
    m_protos.reset();
    // Commands still waiting are deleted without being carried out, since the objects they point
    // at are gone by now. The two lists hold plain pointers, so nothing else would free them.
    for (OfObjectFactoryCommand* command : m_evaluation_commands) delete command;
    for (OfObjectFactoryCommand* command : m_thread_commands) delete command;
    m_command_lock.reset();
}

// The base class has already counted its own part, so only the rest of the object's size is added.
// The context trees and the classes are not included.
unsigned long long OfObjectFactory::get_memory_size() const
{
    return EventObject::get_memory_size() + sizeof(*this) - sizeof(EventObject) + m_event_contexts.get_memory_size() +
           m_evaluation_commands.get_memory_size() + m_thread_commands.get_memory_size() +
           m_attribute_groups.size() * sizeof(CoreString);
}

const double& OfObjectFactory::get_version()
{
    // The caller gets a reference, so the value must live in static storage.
    static const double version = 0.94;
    return version;
}

void OfObjectFactory::init_root_context() { m_root->populate_options(); }

// Creates the built-in variables and fills in the values known at startup. m_vars is created even
// when the Generic class is absent, so it can be used afterwards but then has no built-ins.
void OfObjectFactory::init_vars()
{
    if (!m_vars) m_vars = std::make_unique<OfVars>(*this);
    // The variables are attributes of generic objects: without the class there is nowhere to keep them.
    if (!m_classes->exists("Generic")) return;
    const struct {
        const char* name;
        OfAttr::Type type;
        OfAttr::VisualHint hint;
    } builtins[] = {
        {"F", OfAttr::TYPE_LONG, OfAttr::VISUAL_HINT_DEFAULT},
        {"T", OfAttr::TYPE_DOUBLE, OfAttr::VISUAL_HINT_DEFAULT},
        {"PDIR", OfAttr::TYPE_STRING, OfAttr::VISUAL_HINT_DEFAULT},
        {"PNAME", OfAttr::TYPE_STRING, OfAttr::VISUAL_HINT_DEFAULT},
        {"FPS", OfAttr::TYPE_DOUBLE, OfAttr::VISUAL_HINT_DEFAULT},
        {"ORVANTA_BIN_DIR", OfAttr::TYPE_STRING, OfAttr::VISUAL_HINT_DEFAULT},
        {"ORVANTA_USER_CONFIG_DIR", OfAttr::TYPE_STRING, OfAttr::VISUAL_HINT_FILENAME_OPEN},
        {"QD_CWD", OfAttr::TYPE_STRING, OfAttr::VISUAL_HINT_DEFAULT},
        {"ORVANTA_DEFAULT_STARTUP_SCRIPT", OfAttr::TYPE_STRING, OfAttr::VISUAL_HINT_FILENAME_OPEN},
        {"ORVANTA_STARTUP_SCRIPT", OfAttr::TYPE_STRING, OfAttr::VISUAL_HINT_FILENAME_OPEN},
    };
    for (const auto& builtin : builtins)
        m_vars->add(OfVars::TYPE_BUILTIN, builtin.name, builtin.type, OfAttr::CONTAINER_SINGLE, builtin.hint);
    // A variable that could not be added is skipped, so one failure does not stop the others from
    // being set.
    const auto set_string = [this](const char* name, const CoreString& value) {
        if (OfAttr* attr = m_vars->get(name)) attr->set_string(value, 0, nullptr);
    };
    const CoreString bin_dir = SysFilesystem::get_folder(sys_get_executable_full_path());
    // Until a project gives them other values, the project folder is the program's own folder and
    // the project name is "untitled".
    set_string("PDIR", bin_dir);
    set_string("ORVANTA_BIN_DIR", bin_dir);
    set_string("PNAME", "untitled");
    // Taken from m_time, which the constructor has made, so the variable and the time start with
    // the same rate.
    if (OfAttr* fps = m_vars->get("FPS")) fps->set_double(m_time->get_fps(), 0, nullptr);
    set_string("QD_CWD", m_application->get_launching_directory());
    // Kept as written: the variable is resolved where the path is used.
    set_string("ORVANTA_DEFAULT_STARTUP_SCRIPT", "$ORVANTA_BIN_DIR/python/startup_script.py");
}

// ---- Path lookups -------------------------------------------------------------------

OfContext* OfObjectFactory::context_exists(const CoreString& path) const
{
    const CoreString& root_name = m_root->get_name();
    if (path == root_name) return m_root.get();
    if (path.is_empty()) return nullptr;
    CoreString trimmed = path;
    if (trimmed.ends_with("/")) trimmed = trimmed.sub_string(0, trimmed.get_length() - 1);
    if (trimmed == root_name) return m_root.get();
    const unsigned int n = root_name.get_length();
    if (trimmed.get_length() > n && trimmed[n] == '/' && trimmed.begins_with(root_name))
        return m_root->context_exists(trimmed.sub_string(n + 1));
    return nullptr;
}

OfContext* OfObjectFactory::get_context(const CoreString& path) const
{
    OfContext* context = context_exists(path);
    if (!context) CORE_LOG_WARNING("OfObjectFactory.get_context: Context '" << path << "' not found.\n");
    return context;
}

OfItem* OfObjectFactory::item_exists(const CoreString& path) const
{
    const CoreString& root_name = m_root->get_name();
    if (path == root_name) return m_root.get();
    const CoreString prefix = root_name + "/";
    if (path.get_length() <= prefix.get_length() || !path.begins_with(prefix)) return nullptr;
    CoreVector<CoreString> parts = path.split("/", false);
    if (parts.get_count() < 2) return nullptr;
    OfContext* context = m_root.get();
    // Starts at 1 because the first part belongs to the root's own name. A missing context ends
    // the search at once.
    for (unsigned int i = 1; i + 1 < parts.get_count(); ++i) {
        context = context->context_exists(parts[i]);
        if (!context) return nullptr;
    }
    const CoreString& last = parts.get_last();
    // Where an object and a context share a name, the object is returned.
    if (OfObject* object = context->object_exists(last)) return object;
    return context->context_exists(last);
}

OfItem* OfObjectFactory::get_item(const CoreString& path) const
{
    OfItem* item = item_exists(path);
    if (!item) CORE_LOG_WARNING("OfObjectFactory.get_item: Item '" << path << "' not found.\n");
    return item;
}

namespace {
// The path below a root: at least two characters beyond the root's name,
// without one leading "/".
bool relative_to(const CoreString& path, const CoreString& root, CoreString& relative)
{
    if (path.get_length() < root.get_length() + 2 || !path.begins_with(root)) return false;
    relative = path.sub_string(root.get_length());
    if (relative[0] == '/') relative = relative.sub_string(1);
    return true;
}
} // namespace

// The project tree is tried first, then the external one. A path that begins with the project
// root's name is answered there, found or not. Prototypes cannot be reached by path here.
OfObject* OfObjectFactory::object_exists(const CoreString& path) const
{
    CoreString relative;
    if (relative_to(path, m_root->get_name(), relative)) return m_root->object_exists(relative);
    if (relative_to(path, m_external_root->get_name(), relative)) return m_external_root->object_exists(relative);
    return nullptr;
}

OfObject* OfObjectFactory::get_object(const CoreString& path) const
{
    OfObject* object = object_exists(path);
    if (!object) CORE_LOG_WARNING("OfObjectFactory.get_object: Object '" << path << "' not found.\n");
    return object;
}

// ---- Objects and items ------------------------------------------------------------------

OfObject* OfObjectFactory::add_object(const CoreString& name, const CoreString& class_name, const int& flags)
{
    return m_root->add_object(name, class_name, flags, 0);
}

OfObject* OfObjectFactory::add_generic_object(const CoreString& name, const int& flags)
{
    return m_root->add_generic_object(name, flags);
}

// The instance is placed in the same context as its source. A source that has no context of its
// own, as get_context reports it, gives null.
OfObject* OfObjectFactory::add_instance(const OfObject& source, const CoreString& name, const int& flags)
{
    OfContext* context = source.get_context();
    return context ? context->add_instance(source, name, flags, 0) : nullptr;
}

// Searches the project tree only, so prototypes and external objects are not among the results.
void OfObjectFactory::get_objects(CoreArray<OfObject*>& out, const CoreBitFieldHelper& filter) const
{
    m_root->get_all_objects(out, filter, false);
}

void OfObjectFactory::get_objects(const CoreString& class_name, CoreArray<OfObject*>& out,
                                  const CoreBitFieldHelper& filter) const
{
    m_root->get_all_objects(class_name, out, filter, false);
}

void OfObjectFactory::get_objects(const CoreString& class_name, CoreArray<OfObject*>& out, const int& flags,
                                  const bool& mode) const
{
    m_root->get_all_objects(class_name, out, CoreBitFieldHelper(mode, flags, 3), false);
}

// Unlike get_objects, which leaves the filter to the caller, this counts only what passes the
// enabled mask, so the two can give different numbers.
unsigned int OfObjectFactory::get_object_count() const { return m_root->get_object_count(OfItem::enabled_flags_mask); }

bool OfObjectFactory::is_visible_item(const OfContext& context) { return !context.is_private() && !context.is_pending(); }
// Objects have one more condition than contexts: a prototype is never shown, whatever its flags
// say.
bool OfObjectFactory::is_visible_item(const OfObject& object)
{
    return !object.is_proto() && !object.is_private() && !object.is_pending();
}

// Does nothing for an object without a context of its own. An embedded object has to be removed
// through its parent, as remove_item does.
void OfObjectFactory::remove_object(OfObject& object)
{
    if (OfContext* context = object.get_context()) context->remove_object(object, false);
}

void OfObjectFactory::remove_object(const CoreString& path)
{
    // A queued rename or move may be what gives the path its object.
    flush();
    if (OfObject* object = object_exists(path)) remove_object(*object);
    else CORE_LOG_WARNING("OfObjectFactory.remove_object: Object '" << path << "' not found.\n");
}

void OfObjectFactory::remove_item(const CoreString& path)
{
    OfItem* item = item_exists(path);
    if (!item) {
        CORE_LOG_WARNING("OfObjectFactory.remove_item: Item '" << path << "' not found.\n");
        return;
    }
    // An embedded object must leave through its parent, which also tidies the attribute value
    // holding it; any other object leaves through its context.
    if (OfObject* object = item->to_object()) {
        if (object->is_embedded()) object->get_parent()->remove_embedded_object(*object);
        else if (object->get_context()) object->get_context()->remove_object(*object, false);
        return;
    }
    if (OfContext* context = item->to_context()) {
        if (context->get_parent()) context->get_parent()->remove_context(*context);
        return;
    }
    CORE_LOG_WARNING("OfObjectFactory.remove_item: Item '" << path << "' unknown type.\n");
}

// A bar passed in belongs to the caller and is left open. Only a bar made here is destroyed here,
// and the removal also works when none could be made.
void OfObjectFactory::remove_items(const CoreBasicArray<OfItem*>& items, AppProgressBar* bar)
{
    AppProgressBar* own = bar ? nullptr : m_application->create_progress_bar("Removing Items...", true, false);
    OfContext::remove_items(*this, items, bar ? bar : own);
    if (own) own->destroy();
}

void OfObjectFactory::remove_items(const CoreBasicArray<CoreString>& paths, AppProgressBar* bar)
{
    AppProgressBar* own = bar ? nullptr : m_application->create_progress_bar("Removing Items...", true, false);
    OfContext::remove_items(*this, paths, bar ? bar : own);
    if (own) own->destroy();
}

void OfObjectFactory::rename_object(OfObject& object, const CoreString& name) { object.rename(name); }

void OfObjectFactory::rename_object(const CoreString& path, const CoreString& name)
{
    if (OfObject* object = object_exists(path)) object->rename(name);
    else CORE_LOG_WARNING("OfObjectFactoy.rename_object: Object '" << path << "' not found.\n");
}

void OfObjectFactory::remove_all_objects()
{
    m_root->remove_all_objects();
    raise_event("EVT_ID_OF_REMOVE_ALL_OBJECTS");
}

// Empties the project for a new scene. The running evaluation is cleared first, so nothing is
// computing on items while they are removed. The default context survives, and so do private
// project items unless they are pending or zombies.
void OfObjectFactory::reset()
{
    m_application->clear_evaluation();
    m_root->remove_all_cams(true);
    // Two passes: everything is listed first and the selection is removed in one call, so the tree
    // does not change while it is being walked.
    CoreVector<OfItem*> all;
    m_root->get_items(all, OfItem::empty_flags_mask);
    CoreVector<OfItem*> collected;
    for (OfItem* item : all) {
        if (OfContext* context = item->to_context()) {
            if (context != m_default) collected.add(item);
        } else if (OfObject* object = item->to_object()) {
            if (object->is_kindof(CoreString("ProjectItem")) &&
                (!object->is_private() || object->is_pending() || object->is_zombie()))
                collected.add(item);
        }
    }
    AppProgressBar* bar = m_application->create_progress_bar("New Scene...", true, false);
    OfContext::remove_items(*this, collected, bar);
    bar->destroy();
    raise_event("EVT_ID_OF_REMOVE_ALL_OBJECTS");
    // The external tree is not part of the list collected above, so it is cleared by itself.
    m_external_root->clear();
}

// ---- Events ------------------------------------------------------------------------------

OfContext* OfObjectFactory::get_last_event_context() const
{
    return m_event_contexts.is_empty() ? nullptr : m_event_contexts.get_last();
}

// Null both when no event is being sent and when the current one was sent without a context.
OfObject* OfObjectFactory::get_last_event_object() const
{
    OfContext* context = get_last_event_context();
    return context ? context->get_last_event_object() : nullptr;
}

void OfObjectFactory::send_event(const CoreString& name, OfContext* context)
{
    send_event(EventObject::EventInfo::borrowing(name, nullptr), context);
}

// The context is on the stack only while the handlers run, so get_last_event_context answers for
// the event in progress. If a handler sends another event with context B during one with A, B is
// reported until that call returns, then A again. The context may be null.
void OfObjectFactory::send_event(const EventObject::EventInfo& info, OfContext* context)
{
    m_event_contexts.add(context);
    raise_event(info);
    // A handler may have emptied the stack, so it is checked before the last entry is taken off.
    if (!m_event_contexts.is_empty()) m_event_contexts.remove(m_event_contexts.get_count() - 1);
}

void OfObjectFactory::on_application_evaluation_interrupted(EventObject&, const CoreString&, void*)
{
    // The queued changes come first; the shading names are flushed after them.
    flush();
    // Shading-variable names bound during the evaluation.
    ShadingVariableRegister::flush_pending_names();
}

// ---- Deferred changes, enumerations and keyables (built with the change queue) ---------------

void OfObjectFactory::begin_attr_change_batch()
{
    if (m_attr_change_batch_depth == 0) {
        raise_event("EVT_ID_OF_ATTR_CHANGE_BATCH_BEGIN");
        m_attr_change_batch_depth = 1;
    } else {
        ++m_attr_change_batch_depth;
    }
}
void OfObjectFactory::end_attr_change_batch()
{
    // The depth is kept from going below zero, so that the next begin starts from 0 and is seen as
    // the outermost one.
    if (--m_attr_change_batch_depth < 0) m_attr_change_batch_depth = 0;
    if (m_attr_change_batch_depth == 0) raise_event("EVT_ID_OF_ATTR_CHANGE_BATCH_END");
}

// Returns the existing group for a known name, so groups can be compared by pointer. Each string
// has its own allocation, and the pointers handed out stay valid when the list grows.
OfAttrGroup* OfObjectFactory::add_attribute_group(const CoreString& name)
{
    // Names are unique here; the group named last is the one a read's run
    // of declarations asks for again, so the newest are compared first.
    for (auto group = m_attribute_groups.rbegin(); group != m_attribute_groups.rend(); ++group)
        if (of_name_bytes::equal(**group, name)) return group->get();
    m_attribute_groups.push_back(std::make_unique<CoreString>(name));
    return m_attribute_groups.back().get();
}

// Passes the notice on to the nearest context above the object, since an embedded object may have
// none of its own. Null, or an object with no context above it, is ignored.
void OfObjectFactory::on_remove_embedded_object(OfObject* object)
{
    if (!object) return;
    if (OfContext* context = object->find_context()) context->on_remove_embedded_object(object);
}
