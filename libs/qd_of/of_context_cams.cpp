// Custom attribute rules (CAMs) of contexts: rule checks, selection, applying
// and unapplying the overrides, editing, their serial entries and events;
// CAM sets and the deferral of CAM edits during an evaluation.

#include <atomic>
#include <memory>

#include "qd_base/core_log.h"
#include "qd_of/of_app.h"
#include "qd_of/of_cid.h"
#include "qd_of/of_class.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/private/of_context_lock.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_value.h"

namespace {

CoreVector<CoreString> split_rule(const CoreString& rule) { return rule.split(";", false); }

// Inverse of split_rule: the ";" goes only between parts, so "./a.x" and "./b.y" give
// "./a.x;./b.y" and an empty list gives an empty text.
CoreString join_rule(const CoreVector<CoreString>& parts)
{
    CoreString text;
    for (unsigned int i = 0; i < parts.get_count(); ++i) {
        if (i > 0) text += ";";
        text += parts[i];
    }
    return text;
}

// The reason a part fails, or null.
const char* part_failure(const CoreString& part)
{
    // A part needs "./", an object pattern, a dot and an attribute pattern. "./a.x" passes, with
    // its last dot at 3. "./a/./b.x" fails on the second "./", and so does "./../b.x". "./ab" has
    // only the leading dot, "./.x" has no object pattern (dot at 2) and "./a." has no attribute
    // pattern, so these fail the last test.
    if (part.get_length() < 3 || !part.begins_with("./")) return " has to be relative";
    if (part.find("./", 2) != CoreString::npos) return " is not valid";
    const unsigned int dot = part.rev_find('.');
    if (dot == CoreString::npos || dot <= 2 || dot + 1 == part.get_length()) return " has to define attribute filtering";
    return nullptr;
}

// Stops at the first failing part and describes that one. A rule without parts passes, which is
// what lets an exclusion stay empty; message is not touched on success.
bool check_parts(const CoreString& rule, const char* what, CoreString& message)
{
    for (const CoreString& part : split_rule(rule)) {
        if (const char* reason = part_failure(part)) {
            message = CoreString(what) + " part '" + part + "' " + reason;
            return false;
        }
    }
    return true;
}

// Both rules, logged on failure.
bool check_rules(const CoreString& rule, const CoreString& exclusion)
{
    CoreString message;
    if (!OfContext::check_cam_rule(rule, message)) {
        CORE_LOG_WARNING(message << " : '" << rule << "'\n");
        return false;
    }
    if (!OfContext::check_cam_exclusion_rule(exclusion, message)) {
        CORE_LOG_WARNING(message << " : '" << exclusion << "'\n");
        return false;
    }
    return true;
}

// Splits at the last "." unless it is the first character.
void split_pattern(const CoreString& rule, CoreString& object, CoreString& attribute, const bool& allow_last)
{
    // "./a.x" splits into "./a" and "x". In "./a" the only dot is the first character, so the
    // whole text becomes the object pattern and the attribute pattern stays empty, which both
    // callers read as matching any name. With allow_last, "./a." gives "./a" and an empty
    // attribute pattern; without it, the text stays whole.
    const unsigned int dot = rule.rev_find('.');
    if (dot == CoreString::npos || dot == 0 || (!allow_last && dot + 1 == rule.get_length())) {
        object = rule;
        attribute = CoreString();
        return;
    }
    object = rule.sub_string(0, dot);
    attribute = rule.sub_string(dot + 1);
}

bool is_options_object(const OfObject& object)
{
    const OfContext* context = object.get_context();
    return context && context->is_options(object);
}

// Decides whether a CAM may override an attribute at all, before its rule is looked at. The tests
// depend on the attribute and its object, plus the object that holds the CAM's own attribute.
bool can_be_targeted(const OfAttr& attr, const OfAttr& cam)
{
    if (attr.is_private()) return false;
    if (!OfContext::is_cam_type_managed(attr.get_type(), attr.get_visual_hint())) return false;
    const OfObject& object = *attr.get_parent_object();
    if (&object == cam.get_parent_object()) return false;
    const OfContext* context = object.get_context();
    if (context == &object.get_factory().get_default()) return false;
    // CAMSet objects keep serialized rules in their "stored" attribute, which must not be
    // overridden by the rules themselves.
    if (object.is_kindof(CoreString("CAMSet"))) return false;
    if (context && dynamic_cast<const OfFileReferenceContextEngine*>(&context->get_engine()) && attr.get_name() == "filename") return false;
    return true;
}

// The parts of a rule are alternatives, so one match is enough, but a single matching exclusion
// part outweighs them all. The base is the full name of the context that holds the CAM.
bool is_matching(const OfObjectFactory& factory, const CoreString& base, const OfAttr& attr, const OfContext::Cam& cam)
{
    bool matched = false;
    for (const CoreString& part : cam.rule)
        if (factory.is_attribute_matching_rule(base, &attr, part)) {
            matched = true;
            break;
        }
    if (!matched) return false;
    for (const CoreString& part : cam.exclusion)
        if (factory.is_attribute_matching_rule(base, &attr, part)) return false;
    return true;
}

// The context whose CAMs govern an object: a context's own attributes are
// governed by the CAMs above it.
OfContext* governing_context(const OfObject& object)
{
    // The result is null for the options of a context without a parent, and the walks over
    // contexts then end at once.
    OfContext* context = object.find_context();
    if (context && is_options_object(object)) return context->get_parent();
    return context;
}

// Not declared by the options object's class. The options object has no
// source, so its attributes cannot tell this by their definition alone.
bool is_custom_option(const OfAttr& attr)
{
    if (attr.is_custom()) return true;
    const OfObject& object = *attr.get_parent_object();
    const OfObject& proto = object.get_class().get_proto();
    // When the object is itself the prototype, looking the name up there would prove nothing, so
    // such an attribute counts as custom only through is_custom.
    return &proto != &object && !proto.attribute_exists(attr.get_name());
}

const CoreString& evt_targeted()
{
    static const CoreString name("EVT_ID_OF_CAM_TARGETED");
    return name;
}
const CoreString& evt_removed()
{
    static const CoreString name("EVT_ID_OF_CAM_REMOVED");
    return name;
}

// ---- Deferred edits ----------------------------------------------------------------------------

struct CmdCAMData : public OfCommandData {
    // One kind per editing method that can be deferred. REMOVE, RETARGET and the others that work
    // on one CAM stand for the overloads taking an index, since those taking an attribute forward
    // to them.
    enum Kind { ADD, REMOVE, REMOVE_ALL, RETARGET, RETARGET_EXCLUSION, UNTARGET, DISABLE, SET_BUILTIN };
    OfContext* context = nullptr;
    Kind kind = ADD;
    CoreString name, rule, exclusion;
    // Looked up in the CAM list as it stands at replay, not when the record was made. ADD and
    // REMOVE_ALL do not use it.
    unsigned int index = 0;
    // Its meaning depends on the kind: built-in for ADD and SET_BUILTIN, removal of the attribute
    // for REMOVE and REMOVE_ALL, disabled for DISABLE. The other kinds ignore it.
    bool flag = false;
};

// Runs a recorded edit by calling the public method again, so the deferral test and the checks of
// index and rules are made at replay time. The result of add_cam is dropped here; its first caller
// has already been given false.
void replay_cam(OfCommandData* record)
{
    auto& r = static_cast<CmdCAMData&>(*record);
    OfContext& c = *r.context;
    switch (r.kind) {
    case CmdCAMData::ADD: c.add_cam(r.name, r.rule, r.exclusion, r.flag); break;
    case CmdCAMData::REMOVE: c.remove_cam(r.index, r.flag); break;
    case CmdCAMData::REMOVE_ALL: c.remove_all_cams(r.flag); break;
    case CmdCAMData::RETARGET: c.retarget_cam(r.index, r.rule); break;
    case CmdCAMData::RETARGET_EXCLUSION: c.retarget_cam(r.index, r.rule, r.exclusion); break;
    case CmdCAMData::UNTARGET: c.untarget_cam(r.index); break;
    case CmdCAMData::DISABLE: c.disable_cam(r.index, r.flag); break;
    case CmdCAMData::SET_BUILTIN: c.set_cam_builtin(r.index, r.flag); break;
    }
}

// Fills only the fields that each kind needs; the caller adds the arguments of its own edit. The
// context is held as a plain pointer and has to outlive the record.
std::unique_ptr<CmdCAMData> cam_record(OfContext& context, const CmdCAMData::Kind& kind)
{
    auto record = std::make_unique<CmdCAMData>();
    record->context = &context;
    record->kind = kind;
    return record;
}

} // namespace

// ---- Factory look-ups used by the rules -------------------------------------------------------------

OfAttr* OfObjectFactory::find_attribute(const CoreString& path) const
{
    // The quiet look-up: no warning is logged, and an index at the end of the path is accepted but
    // not reported.
    unsigned int index = 0;
    bool indexed = false;
    return find_attribute_quietly(path, index, indexed);
}

OfAttr* OfObjectFactory::find_attribute(const CoreString& path, unsigned int& index) const
{
    bool indexed = false;
    return find_attribute(path, index, indexed);
}

// Same as the next overload, with the two output arguments swapped.
OfAttr* OfObjectFactory::find_attribute(const CoreString& path, bool& indexed, unsigned int& index) const
{
    return find_attribute(path, index, indexed);
}

OfAttr* OfObjectFactory::find_attribute(const CoreString& path, unsigned int& index, bool& indexed) const
{
    OfAttr* attr = find_attribute_quietly(path, index, indexed);
    // Only a malformed path is worth a warning. A well-formed path that names nothing returns null
    // silently, so callers can use this to test for existence.
    if (!attr && !is_full_attribute_path(path))
        CORE_LOG_WARNING("OfObjectFactory.find_attribute: Invalid attribute '" << path << "'.\n");
    return attr;
}

bool OfObjectFactory::is_full_attribute_path(const CoreString& path) const
{
    const CoreString& root = m_root->get_name();
    // At least two characters must follow the root's name. This also makes it valid for
    // find_attribute_quietly to read the character right after that name.
    return path.begins_with(root) && path.get_length() >= root.get_length() + 2;
}

// Works in three steps: bring the path to one form, cut off an index in brackets, then look for
// the split between item and attribute. Both outputs are reset first, but an index that was read
// stays set even if no attribute is found.
OfAttr* OfObjectFactory::find_attribute_quietly(const CoreString& path, unsigned int& index, bool& indexed) const
{
    index = 0;
    indexed = false;
    if (!is_full_attribute_path(path)) return nullptr;
    // The root's name may be followed by one "/" or two, as for objects.
    const CoreString& root = m_root->get_name();
    // A path that continues right after the root's name with "a.b" gets a "/" put in between; one
    // that already has it there is used as it is.
    CoreString text = path[root.get_length()] == '/' ? path : root + "/" + path.sub_string(root.get_length());
    if (text.ends_with("]")) {
        const unsigned int open = text.rev_find('[');
        if (open == CoreString::npos || open == 0) return nullptr;
        const CoreString digits = text.sub_string(open + 1, text.get_length() - open - 2);
        // Nine digits at most keep the number within an int: 999999999 fits, while ten digits
        // might not. "a.b[12]" gives index 12 and leaves "a.b"; empty brackets or anything but
        // digits make the path invalid.
        if (digits.is_empty() || digits.get_length() > 9) return nullptr;
        for (unsigned int i = 0; i < digits.get_length(); ++i)
            if (digits.get_data()[i] < '0' || digits.get_data()[i] > '9') return nullptr;
        index = static_cast<unsigned int>(digits.to_int());
        indexed = true;
        text = text.sub_string(0, open);
    }
    // Object names may hold dots (embedded objects): try each split from the right.
    for (unsigned int dot = text.rev_find('.'); dot != CoreString::npos && dot > 0; dot = text.rev_find('.', dot - 1)) {
        // For "x/a.b.c" the first try is item "x/a.b" with attribute "c", then item "x/a" with
        // attribute "b.c". An existing item without the attribute does not end the search; the
        // next dot to the left is tried.
        const CoreString item_path = text.sub_string(0, dot);
        if (OfItem* item = item_exists(item_path))
            if (OfAttr* attr = item->attribute_exists(text.sub_string(dot + 1))) return attr;
        if (dot == 0) break;
    }
    return nullptr;
}

// Turns a rule part into the attributes it names, by searching from the given context. Results are
// added to out without clearing it or dropping duplicates, so that resolve_cam can gather several
// parts in one list and sort out the repeats itself.
void OfObjectFactory::find_attribute_by_rule(CoreVector<OfAttr*>& out, const CoreString& rule,
                                             const OfContext& context, const bool& flag) const
{
    CoreString object_pattern, attribute_pattern;
    split_pattern(rule, object_pattern, attribute_pattern, true);
    const OfApp& app = get_application();
    auto take = [&](OfItem& item) {
        const unsigned int count = item.get_attribute_count();
        for (unsigned int i = 0; i < count; ++i) {
            OfAttr* attr = item.get_attribute(i);
            if (!attr) continue;
            if (attribute_pattern.is_empty() || app.check_filter_matches(CoreString(), attr->get_name(), attribute_pattern))
                out.add(attr);
        }
    };
    // Objects and contexts come from two separate searches with the same object pattern, and the
    // attributes of both are filtered alike.
    CoreVector<OfObject*> objects;
    app.get_matching_objects(objects, object_pattern, context, CoreString("ProjectItem"), OfItem::empty_flags_mask, flag);
    for (OfObject* object : objects) take(*object);
    CoreSet<OfContext*> contexts;
    app.get_matching_contexts(contexts, object_pattern, context);
    for (OfContext* found : contexts) take(*found);
}

// The reverse of find_attribute_by_rule: tests one known attribute against one rule part without
// searching. The base is the name that the object pattern is relative to.
bool OfObjectFactory::is_attribute_matching_rule(const CoreString& base, const OfAttr* attr, const CoreString& rule) const
{
    if (!attr) return false;
    const OfObject& object = *attr->get_parent_object();
    // Attributes of an options object are matched under the name of their context, so a rule
    // addresses them through the context's path.
    const OfItem& item = is_options_object(object) ? static_cast<const OfItem&>(*object.get_context())
                                                   : static_cast<const OfItem&>(object);
    CoreString object_pattern, attribute_pattern;
    split_pattern(rule, object_pattern, attribute_pattern, false);
    const OfApp& app = get_application();
    if (!app.check_filter_matches(base, item.get_full_name(), object_pattern)) return false;
    return attribute_pattern.is_empty() || app.check_filter_matches(CoreString(), attr->get_name(), attribute_pattern);
}

// ---- Rules ------------------------------------------------------------------------------------------

const CoreString& OfContext::get_cam_group_name()
{
    static const CoreString name("CAM");
    return name;
}

bool OfContext::is_cam_type_managed(const OfAttr::Type& type, const OfAttr::VisualHint& hint)
{
    // Tells which attributes CAMs may override. References, objects and actions are ruled out by
    // type, and the hints listed below rule out further attributes whatever their type; everything
    // else is managed.
    if (type == OfAttr::TYPE_REFERENCE || type == OfAttr::TYPE_OBJECT || type == OfAttr::TYPE_ACTION) return false;
    switch (hint) {
    case OfAttr::VISUAL_HINT_ENUM:
    case OfAttr::VISUAL_HINT_PARENT_REFERENCE:
    case OfAttr::VISUAL_HINT_CONTEXT:
    case OfAttr::VISUAL_HINT_TAG:
    case OfAttr::VISUAL_HINT_TAG_MENU:
    case OfAttr::VISUAL_HINT_GROUP: return false;
    default: return true;
    }
}

bool OfContext::check_cam_rule(const CoreString& rule, CoreString& message)
{
    message = CoreString();
    // A CAM must have a rule to target anything, whereas an empty exclusion is accepted by
    // check_cam_exclusion_rule. The message is cleared first, so it is empty after success.
    if (split_rule(rule).is_empty()) {
        message = "CAM rule cannot be empty";
        return false;
    }
    return check_parts(rule, "CAM rule", message);
}

bool OfContext::check_cam_exclusion_rule(const CoreString& rule, CoreString& message)
{
    message = CoreString();
    return check_parts(rule, "CAM exclusion rule", message);
}

OfAttr* OfContext::get_cam_attr(const unsigned int& index) const
{
    // The getters by index accept any number: past the end they return null, an empty text or
    // false.
    return index < m_cams.size() ? m_cams[index].attribute : nullptr;
}
CoreString OfContext::get_cam_rule(const unsigned int& index) const
{
    return index < m_cams.size() ? join_rule(m_cams[index].rule) : CoreString();
}
CoreString OfContext::get_cam_exclusion_rule(const unsigned int& index) const
{
    return index < m_cams.size() ? join_rule(m_cams[index].exclusion) : CoreString();
}
bool OfContext::is_cam_disabled(const unsigned int& index) const { return index < m_cams.size() && m_cams[index].disabled; }
bool OfContext::is_cam_builtin(const unsigned int& index) const { return index < m_cams.size() && m_cams[index].builtin; }

unsigned int OfContext::find_cam(const OfAttr& attr) const
{
    // CAMs are told apart by the address of their attribute, which is why add_cam refuses an
    // attribute that already has one. 0xFFFFFFFF means not found, and callers compare with that
    // value before using the index.
    for (size_t i = 0; i < m_cams.size(); ++i)
        if (m_cams[i].attribute == &attr) return static_cast<unsigned int>(i);
    return 0xFFFFFFFFu;
}

// ---- Selection and application --------------------------------------------------------------------------

void OfContext::resolve_cam(const Cam& cam, CoreVector<OfAttr*>& out) const
{
    OfObjectFactory& factory = get_factory();
    CoreVector<OfAttr*> found;
    for (const CoreString& part : cam.rule) factory.find_attribute_by_rule(found, part, *this, true);
    CoreSet<OfAttr*> seen;
    for (OfAttr* attr : found) {
        if (seen.exists(attr)) continue;
        seen.add(attr);
        bool excluded = false;
        for (const CoreString& part : cam.exclusion)
            if (factory.is_attribute_matching_rule(get_full_name(), attr, part)) {
                excluded = true;
                break;
            }
        if (!excluded) out.add(attr);
    }
}

void OfContext::apply_cams_to_resolved(const Cam& cam) const
{
    CoreVector<OfAttr*> attrs;
    resolve_cam(cam, attrs);
    // Each attribute is decided afresh among all CAMs above it, not simply given to this one, so a
    // CAM with higher priority keeps its targets.
    for (OfAttr* attr : attrs) _apply_cams(attr);
}

void OfContext::release_cam_targets(const Cam& cam)
{
    if (!cam.attribute) return;
    CoreVector<OfAttr*> users;
    // The users are copied to a local list before any override is removed, as removal changes who
    // uses the attribute.
    cam.attribute->get_override_users(users);
    for (OfAttr* user : users) user->remove_override(nullptr);
}

void OfContext::_apply_cams(OfAttr* attr)
{
    // Every attribute made local asks: without any rule held, no context has one.
    if (!attr || !any_cams_held()) return;
    OfObject* object = attr->get_parent_object();
    // An object being deleted gets no new overrides.
    if (object->get_state() == OfObject::STATE_DELETING) return;
    OfContext* start = governing_context(*object);
    const OfAttr* tested = attr;
    // An instance's attribute that is not local takes its value from the source, so the rules are
    // tested on the source's attribute and from the source's context. The override itself is still
    // set on the instance's attribute.
    if (object->is_instance() && !attr->is_local()) {
        start = governing_context(*object->get_source());
        tested = attr->get_serialized_source();
    }
    // Each match replaces the one before, so the last one found wins: within a context the later
    // CAM, and across contexts the one highest up. If a context holds matching CAMs 1 and 2 and
    // its parent holds a matching CAM 3, then 3 is chosen. The order of m_cams is therefore
    // significant.
    OfAttr* candidate = nullptr;
    for (OfContext* context = start; context; context = context->get_parent()) {
        if (context->m_cams.empty()) continue;
        const CoreString& base = context->get_full_name();
        for (const Cam& cam : context->m_cams)
            if (!cam.disabled && cam.attribute && can_be_targeted(*tested, *cam.attribute) &&
                is_matching(context->get_factory(), base, *tested, cam))
                candidate = cam.attribute;
    }
    // Without a match an existing override is left alone. Code that withdraws a CAM has to call
    // release_cam_targets first.
    if (candidate) attr->override(candidate, nullptr);
}

// Applies CAMs to all attributes of an object and then to its embedded objects. The priority must
// stay the same as in the overload for a single attribute.
void OfContext::_apply_cams(OfObject* object)
{
    if (!object || object->get_state() == OfObject::STATE_DELETING) return;
    const unsigned int count = object->get_attribute_count();
    // Attributes of an instance may each be tested on the instance or on its source, so they are
    // decided one by one.
    if (object->is_instance()) {
        for (unsigned int i = 0; i < count; ++i) _apply_cams(object->get_attribute(i));
    } else {
        // One walk up the contexts serves all attributes and asks for each context's full name
        // once. The slot of an attribute holds its last match so far, and null means that none
        // matched.
        std::vector<OfAttr*> chosen(count, nullptr);
        for (OfContext* context = governing_context(*object); context; context = context->get_parent()) {
            const CoreString& base = context->get_full_name();
            for (const Cam& cam : context->m_cams) {
                if (cam.disabled || !cam.attribute) continue;
                for (unsigned int i = 0; i < count; ++i) {
                    const OfAttr* attr = object->get_attribute(i);
                    if (can_be_targeted(*attr, *cam.attribute) && is_matching(context->get_factory(), base, *attr, cam))
                        chosen[i] = cam.attribute;
                }
            }
        }
        // Overrides are set only after the walk, so an attribute is overridden at most once, with
        // the final winner.
        for (unsigned int i = 0; i < count; ++i)
            if (chosen[i]) object->get_attribute(i)->override(chosen[i], nullptr);
    }
    // A copy of the list, so it stays fixed while the children are handled.
    const CoreVector<OfObject*> embedded = object->get_embedded_objects();
    for (OfObject* child : embedded) _apply_cams(child);
}

void OfContext::_apply_cams(OfItem* item)
{
    if (!item) return;
    if (OfObject* object = item->to_object()) _apply_cams(object);
    else if (OfContext* context = item->to_context()) _apply_cams(context);
}

// Goes down the whole tree below a context: its options, its items and, through the overload for
// items, nested contexts.
void OfContext::_apply_cams(OfContext* context)
{
    if (!context) return;
    OfObject* options = context->source().m_options.get();
    if (options && options->get_state() != OfObject::STATE_DELETING) _apply_cams(options);
    // Held until the method returns, so a nested context takes its own lock while those of the
    // contexts above it are still held. Code that locks several contexts should keep this order,
    // from parent to child.
    OfContextScopedLock lock(*context->m_lock);
    CoreVector<OfItem*> items;
    context->get_items(items, OfItem::empty_flags_mask);
    for (OfItem* item : items) _apply_cams(item);
}

// Clears overrides without asking which attribute they come from, then does the same for embedded
// objects.
void OfContext::_unapply_cams(OfObject* object)
{
    if (!object) return;
    for (unsigned int i = 0; i < object->get_attribute_count(); ++i)
        if (OfAttr* attr = object->get_attribute(i))
            if (attr->get_override()) attr->remove_override(nullptr);
    const CoreVector<OfObject*> embedded = object->get_embedded_objects();
    for (OfObject* child : embedded) _unapply_cams(child);
}

void OfContext::_unapply_cams(OfContext* context)
{
    if (!context) return;
    _unapply_cams(context->get_options());
    OfContextScopedLock lock(*context->m_lock);
    CoreVector<OfItem*> items;
    context->get_items(items, OfItem::empty_flags_mask);
    // An item that is not an object is passed on as a context; a null result from to_context is
    // caught at the top of this method.
    for (OfItem* item : items) {
        if (OfObject* object = item->to_object()) _unapply_cams(object);
        else _unapply_cams(item->to_context());
    }
}

// ---- Editing -----------------------------------------------------------------------------------------

bool OfContext::cams_deferred() const
{
    OfApp& app = get_application();
    // Edits wait only if the context is protected and an evaluation is running. Otherwise the
    // factory's queue, to which defer_cam adds its records, is flushed before the caller makes its
    // change. The call is thus more than a query and belongs at the start of each edit, before the
    // list or an index is used.
    if (!(is_protected() && app.is_evaluating())) {
        get_factory().flush();
        return false;
    }
    return true;
}

namespace {
// Asks the running evaluation to stop and queues the edit for replay_cam. The record is released
// to the factory's queue and must not be used here afterwards.
void defer_cam(OfContext& context, std::unique_ptr<CmdCAMData> record)
{
    context.get_application().stop_evaluation(false);
    context.get_factory().add_command(&replay_cam, record.release());
}
} // namespace

bool OfContext::add_cam(const CoreString& name, const CoreString& rule, const bool& builtin)
{
    return add_cam(name, rule, CoreString(), builtin);
}

bool OfContext::add_cam(const CoreString& name, const CoreString& rule, const CoreString& exclusion,
                        const bool& builtin)
{
    if (cams_deferred()) {
        auto record = cam_record(*this, CmdCAMData::ADD);
        record->name = name;
        record->rule = rule;
        record->exclusion = exclusion;
        record->flag = builtin;
        defer_cam(*this, std::move(record));
        // False here means not added yet, the same value as for a refusal.
        return false;
    }
    if (!check_rules(rule, exclusion)) return false;
    OfAttr* attr = attribute_exists(name);
    // The attribute must already exist on the context, must be custom and must not carry a CAM
    // yet. _add_cam differs in creating the attribute itself.
    if (!attr || !is_custom_option(*attr) || find_cam(*attr) != 0xFFFFFFFFu) return false;
    Cam cam;
    cam.rule = split_rule(rule);
    cam.exclusion = split_rule(exclusion);
    cam.attribute = attr;
    cam.builtin = builtin;
    // The CAM has to be in the list and counted before it is applied: _apply_cams looks for it in
    // m_cams and returns at once while the count is zero.
    m_cams.push_back(std::move(cam));
    count_held_cams(1);
    apply_cams_to_resolved(m_cams.back());
    // The event carries a pointer into m_cams, which is valid only until the list next changes.
    send_event(evt_targeted(), get_options(), &m_cams.back());
    return true;
}

namespace {
// Number of CAMs held by all contexts together. Each change of the length of an m_cams list in
// this code is matched by an equal change here. Relaxed order is enough for the counter itself; it
// does not publish the lists to other threads.
std::atomic<int64_t> s_held_cams{0};
} // namespace

void OfContext::count_held_cams(const int64_t& change) { s_held_cams.fetch_add(change, std::memory_order_relaxed); }
// Lets _apply_cams return early for a single attribute when no CAM is held anywhere.
bool OfContext::any_cams_held() { return s_held_cams.load(std::memory_order_relaxed) != 0; }

OfAttr* OfContext::_add_cam(const ParserEntry& attribute, const CoreString& rule, const CoreString& exclusion,
                            const bool& disabled, const bool& builtin)
{
    // The rules are checked before the attribute is created, so a bad rule leaves nothing behind
    // on the options object.
    if (!check_rules(rule, exclusion)) return nullptr;
    OfObject* options = get_options();
    if (!options) return nullptr;
    CoreVector<const ParserEntry*> entries;
    entries.add(&attribute);
    CoreVector<OfAttr*> created;
    OfCid::deserialize_attrs(*options, entries, OfSerialOptions::get_default(), created, true);
    if (created.get_count() != 1) return nullptr;
    OfAttr* attr = created[0];
    attr->dirty_revert(true);
    Cam cam;
    cam.rule = split_rule(rule);
    cam.exclusion = split_rule(exclusion);
    cam.attribute = attr;
    cam.disabled = disabled;
    cam.builtin = builtin;
    m_cams.push_back(std::move(cam));
    count_held_cams(1);
    // A disabled CAM is kept and announced but takes no targets until disable_cam enables it.
    if (!disabled) apply_cams_to_resolved(m_cams.back());
    send_event(evt_targeted(), options, &m_cams.back());
    return attr;
}

void OfContext::remove_cam(OfAttr& attr, const bool& remove_attribute)
{
    // An attribute without a CAM is ignored, as in the other overloads that take an attribute.
    const unsigned int index = find_cam(attr);
    if (index != 0xFFFFFFFFu) remove_cam(index, remove_attribute);
}

void OfContext::remove_cam(const unsigned int& index, const bool& drop_attribute)
{
    if (cams_deferred()) {
        auto record = cam_record(*this, CmdCAMData::REMOVE);
        record->index = index;
        record->flag = drop_attribute;
        defer_cam(*this, std::move(record));
        return;
    }
    if (index >= m_cams.size()) return;
    // A copy, because erasing destroys the entry while the event, the release and the second
    // search below still need its data.
    Cam removed = m_cams[index];
    // Erased before its targets are decided again; otherwise _apply_cams could choose this CAM
    // once more.
    m_cams.erase(m_cams.begin() + index);
    count_held_cams(-1);
    // Sent while the attribute still exists and still overrides its targets, so receivers can look
    // at both.
    send_event(evt_removed(), get_options(), &removed);
    release_cam_targets(removed);
    if (drop_attribute && removed.attribute) {
        OfAttr* attr = removed.attribute;
        // The copy must not keep a pointer to the removed attribute. The call at the end needs
        // only the rule and the exclusion.
        removed.attribute = nullptr;
        remove_attribute(*attr);
    }
    // Other CAMs take over what this one held.
    apply_cams_to_resolved(removed);
}

void OfContext::remove_all_cams(bool remove_attributes)
{
    if (cams_deferred()) {
        auto record = cam_record(*this, CmdCAMData::REMOVE_ALL);
        record->flag = remove_attributes;
        defer_cam(*this, std::move(record));
        return;
    }
    std::vector<Cam> removed;
    // The list is emptied first, so that the final _apply_cams finds no CAM of this context. The
    // swapped-out entries stay available for the events and releases.
    removed.swap(m_cams);
    count_held_cams(-static_cast<int64_t>(removed.size()));
    for (Cam& cam : removed) {
        send_event(evt_removed(), get_options(), &cam);
        release_cam_targets(cam);
    }
    // Attributes go only after all targets are released, so none is removed while it still
    // overrides another.
    if (remove_attributes)
        for (Cam& cam : removed)
            if (cam.attribute) remove_attribute(*cam.attribute);
    // Goes over the whole context, not just the former targets, so CAMs of the contexts above can
    // take over.
    _apply_cams(this);
}

void OfContext::retarget_cam(OfAttr& attr, const CoreString& rule, const CoreString& exclusion)
{
    const unsigned int index = find_cam(attr);
    if (index != 0xFFFFFFFFu) retarget_cam(index, rule, exclusion);
}

void OfContext::retarget_cam(OfAttr& attr, const CoreString& rule)
{
    const unsigned int index = find_cam(attr);
    if (index != 0xFFFFFFFFu) retarget_cam(index, rule);
}

void OfContext::retarget_cam(const unsigned int& index, const CoreString& rule, const CoreString& exclusion)
{
    if (cams_deferred()) {
        auto record = cam_record(*this, CmdCAMData::RETARGET_EXCLUSION);
        record->index = index;
        record->rule = rule;
        record->exclusion = exclusion;
        defer_cam(*this, std::move(record));
        return;
    }
    // Checked before anything is released: a wrong rule or index leaves the CAM and its targets as
    // they were.
    if (index >= m_cams.size() || !check_rules(rule, exclusion)) return;
    // Attributes matched only by the old rule would otherwise keep their override, since applying
    // does not remove one that no longer matches.
    release_cam_targets(m_cams[index]);
    m_cams[index].rule = split_rule(rule);
    m_cams[index].exclusion = split_rule(exclusion);
    apply_cams_to_resolved(m_cams[index]);
    send_event(evt_targeted(), get_options(), &m_cams[index]);
}

void OfContext::retarget_cam(const unsigned int& index, const CoreString& rule)
{
    if (cams_deferred()) {
        auto record = cam_record(*this, CmdCAMData::RETARGET);
        record->index = index;
        record->rule = rule;
        defer_cam(*this, std::move(record));
        return;
    }
    // Only the rule is replaced and the stored exclusion stays in force, so an empty exclusion is
    // passed to the check.
    if (index >= m_cams.size() || !check_rules(rule, CoreString())) return;
    release_cam_targets(m_cams[index]);
    m_cams[index].rule = split_rule(rule);
    apply_cams_to_resolved(m_cams[index]);
    send_event(evt_targeted(), get_options(), &m_cams[index]);
}

void OfContext::untarget_cam(OfAttr& attr)
{
    const unsigned int index = find_cam(attr);
    if (index != 0xFFFFFFFFu) untarget_cam(index);
}

// Releases the targets but keeps the CAM with its rule and flags. If it is enabled, a later
// _apply_cams can give it the same attributes again. No event is sent.
void OfContext::untarget_cam(const unsigned int& index)
{
    if (cams_deferred()) {
        auto record = cam_record(*this, CmdCAMData::UNTARGET);
        record->index = index;
        defer_cam(*this, std::move(record));
        return;
    }
    if (index < m_cams.size()) release_cam_targets(m_cams[index]);
}

void OfContext::disable_cam(const unsigned int& index, const bool& disabled)
{
    if (cams_deferred()) {
        auto record = cam_record(*this, CmdCAMData::DISABLE);
        record->index = index;
        record->flag = disabled;
        defer_cam(*this, std::move(record));
        return;
    }
    // Setting the current state again does nothing and sends no event.
    if (index >= m_cams.size() || m_cams[index].disabled == disabled) return;
    m_cams[index].disabled = disabled;
    if (disabled) release_cam_targets(m_cams[index]);
    // Needed in both directions: after disabling, other CAMs take over the released attributes;
    // after enabling, this one gets those where it has priority.
    apply_cams_to_resolved(m_cams[index]);
    if (OfAttr* attr = m_cams[index].attribute) attr->raise_object_attr_changed();
    send_event(evt_targeted(), get_options(), &m_cams[index]);
}

void OfContext::set_cam_builtin(const unsigned int& index, const bool& builtin)
{
    if (cams_deferred()) {
        auto record = cam_record(*this, CmdCAMData::SET_BUILTIN);
        record->index = index;
        record->flag = builtin;
        defer_cam(*this, std::move(record));
        return;
    }
    // The flag has no part in choosing targets, so no override is touched; it is only stored,
    // announced and serialized.
    if (index >= m_cams.size()) return;
    m_cams[index].builtin = builtin;
    send_event(evt_targeted(), get_options(), &m_cams[index]);
}

// ---- Serial entries --------------------------------------------------------------------------------

ParserEntry* OfContext::serialize_cam(const unsigned int& index) const
{
    // The caller owns the returned entry. Null is returned for an index past the end or a CAM
    // without an attribute.
    if (index >= m_cams.size() || !m_cams[index].attribute) return nullptr;
    const Cam& cam = m_cams[index];
    auto entry = std::make_unique<ParserEntry>(CoreString("CAM"), ParserEntry::TYPE_IDENTIFIER, 0, 0);
    ParserGroup& group = *entry->add_group(nullptr);
    group.add_entry("cam_rule")->add_string(join_rule(cam.rule));
    // An empty exclusion and flags that are false are left out; deserialize_cam starts from
    // exactly these defaults.
    if (!cam.exclusion.is_empty()) group.add_entry("exclusion_cam_rule")->add_string(join_rule(cam.exclusion));
    if (ParserEntry* attr = OfCid::serialize_attr(*cam.attribute, OfSerialOptions::get_default()))
        group.add_entry(*attr);
    if (cam.disabled) group.add_entry("cam_disabled")->add_bool(true);
    if (cam.builtin) group.add_entry("cam_builtin")->add_bool(true);
    return entry.release();
}

bool OfContext::serialize_cams(ParserGroup& group) const
{
    bool wrote = false;
    // Written in list order, which has to survive saving and loading because later CAMs win over
    // earlier ones.
    for (unsigned int i = 0; i < m_cams.size(); ++i)
        if (ParserEntry* entry = serialize_cam(i)) {
            group.add_entry(*entry);
            wrote = true;
        }
    return wrote;
}

bool OfContext::deserialize_cam(const ParserEntry& entry, const ParserEntry*& attribute, CoreString& rule,
                                CoreString& exclusion, bool& disabled, bool& builtin)
{
    // The outputs are reset first, so an optional entry that is absent or of the wrong type leaves
    // its default. On success, attribute points into the given entry and is valid only as long as
    // that entry.
    attribute = nullptr;
    rule = exclusion = CoreString();
    disabled = builtin = false;
    if (entry.get_name() != "CAM" || entry.get_value_count() != 1 || !entry.is_value_group(0)) return false;
    const ParserGroup* group = entry.get_value(0)->get_group();
    // A usable group has at least two entries, the rule and the attribute.
    if (!group || group->get_entry_count() <= 1) return false;
    bool has_rule = false;
    for (unsigned int i = 0; i < group->get_entry_count(); ++i) {
        const ParserEntry* item = group->get_entry(i);
        const CoreString& name = item->get_name();
        const bool any = item->get_value_count() > 0;
        if (name == "cam_rule") {
            if (any && item->is_value_string(0)) {
                rule = item->get_string(0);
                has_rule = true;
            }
        } else if (name == "exclusion_cam_rule") {
            if (any && item->is_value_string(0)) exclusion = item->get_string(0);
        } else if (name == "cam_disabled") {
            if (any && item->is_value_bool(0)) disabled = item->get_bool(0);
        } else if (name == "cam_builtin") {
            if (any && item->is_value_bool(0)) builtin = item->get_bool(0);
        } else if (any) {
            attribute = item;
        }
    }
    return has_rule && attribute;
}

OfAttr* OfContext::deserialize_cam(const ParserEntry& entry)
{
    const ParserEntry* attribute = nullptr;
    CoreString rule, exclusion;
    bool disabled = false, builtin = false;
    if (!deserialize_cam(entry, attribute, rule, exclusion, disabled, builtin)) return nullptr;
    // In an "attribute_group" "CAM" entry the attribute lands in the group "CAM".
    ParserEntry wrapper(CoreString("attribute_group"), ParserEntry::TYPE_IDENTIFIER, 0, 0);
    wrapper.add_string(get_cam_group_name());
    // The wrapper's group takes over the released copy, while the original stays with the entry
    // being read.
    wrapper.add_group(nullptr)->add_entry(*std::make_unique<ParserEntry>(*attribute).release());
    return _add_cam(wrapper, rule, exclusion, disabled, builtin);
}

void OfContext::deserialize_cams(const ParserGroup& group, CoreVector<OfAttr*>& out)
{
    // Entries that cannot be read are skipped. The others join the list in their order in the
    // group, which also sets their priority.
    for (unsigned int i = 0; i < group.get_entry_count(); ++i)
        if (OfAttr* attr = deserialize_cam(*group.get_entry(i))) out.add(attr);
}

// ---- CAM sets ------------------------------------------------------------------------------------------

OfObject* OfContext::create_empty_CAM_set()
{
    return add_object(CoreString("cam_set"), CoreString("CAMSet"), 0, OfItem::State(0));
}

bool OfContext::create_CAM_set(OfObject& object)
{
    // Saves the CAMs as text in the "stored" attribute of a CAMSet, from where load_CAM_set reads
    // them. A context without CAMs is refused, so an existing set is not overwritten with nothing.
    if (m_cams.empty() || !object.is_kindof(CoreString("CAMSet"))) return false;
    OfAttr* stored = object.attribute_exists(CoreString("stored"));
    if (!stored) return false;
    ParserGroup group;
    if (serialize_cams(group)) {
        CoreString text;
        group.get_text(text, false, true, 0);
        stored->set_string(text, 0, nullptr);
    }
    return true;
}

bool OfContext::load_CAM_set(OfObject& object)
{
    if (!object.is_kindof(CoreString("CAMSet"))) return false;
    OfAttr* stored = object.attribute_exists(CoreString("stored"));
    if (!stored) return false;
    const CoreString text = stored->get_string(0);
    if (text.is_empty()) return false;
    ParserGroup group;
    if (!group.set_text(text, CoreVersion(), nullptr)) return false;
    // Loading adds to the CAMs already held. The entries from this position on are the new ones;
    // with 2 held and 3 loaded, they are 2, 3 and 4.
    const size_t before = m_cams.size();
    CoreVector<OfAttr*> added;
    deserialize_cams(group, added);
    OfObjectFactory& factory = get_factory();
    for (size_t i = before; i < m_cams.size(); ++i) {
        CoreVector<OfAttr*> attrs;
        // The exclusions are not looked at in this search, because _apply_cams tests them for each
        // attribute before choosing.
        factory.find_attribute_by_rule(attrs, join_rule(m_cams[i].rule), *this, true);
        for (OfAttr* attr : attrs) _apply_cams(attr);
    }
    return !added.is_empty();
}

namespace {
// Null unless the object is the options object of its context; the callbacks then do nothing.
OfContext* context_of_options(OfObject& object)
{
    OfContext* context = object.get_context();
    return context && context->is_options(object) ? context : nullptr;
}

// Shared by loading, which clears the held CAMs first, and importing, which adds to them. If no
// CAMSet is retrieved, nothing is changed.
void pick_and_load(OfObject& object, const CoreString& title, const bool& clear_first)
{
    OfContext* context = context_of_options(object);
    if (!context) return;
    OfApp& app = context->get_application();
    CoreString picked;
    if (!app.retrieve_object(context->get_full_name(), CoreString("CAMSet"), picked, title)) return;
    CoreVector<CoreString> paths;
    paths.add(context->get_full_name());
    if (clear_first && context->get_cam_count() > 0) {
        // Removal and loading go into one batch. It is needed only if there are CAMs to clear, as
        // loading alone is a single call.
        app.get_command_manager().begin_batch(CoreString("Load CAM"));
        app.remove_all_cam_attributes(paths, nullptr);
        app.load_cam_set(paths, picked, nullptr);
        app.get_command_manager().end_batch();
    } else {
        app.load_cam_set(paths, picked, nullptr);
    }
}
} // namespace

int OfContext::save_cam_set_cb(const OfAction&, OfObject& object, void*)
{
    // The edit goes through the application by the context's full name, not directly to the
    // context. Like the other callbacks, this returns 1 whether or not anything was done.
    if (OfContext* context = context_of_options(object))
        context->get_application().save_cam_set(context->get_full_name(), nullptr);
    return 1;
}

int OfContext::load_cam_set_cb(const OfAction&, OfObject& object, void*)
{
    pick_and_load(object, CoreString("Select the CAMSet to load"), true);
    return 1;
}

int OfContext::import_cam_set_cb(const OfAction&, OfObject& object, void*)
{
    pick_and_load(object, CoreString(), false);
    return 1;
}

int OfContext::clear_cam_cb(const OfAction&, OfObject& object, void*)
{
    if (OfContext* context = context_of_options(object)) {
        CoreVector<CoreString> paths;
        paths.add(context->get_full_name());
        context->get_application().remove_all_cam_attributes(paths, nullptr);
    }
    return 1;
}
