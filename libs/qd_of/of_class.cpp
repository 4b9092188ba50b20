/*
 * Holds what the objects of one class share and passes their events on to plug-in callbacks.
 * Attribute calls go to a prototype object that get_proto builds on first use by copying the base
 * class's prototype; later changes reach derived prototypes only through sync_children_attr.
 * Lookups of icons, texts, group settings and library symbols climb from the class to its
 * ancestors and take the nearest answer, while event forwarding runs the base class first and
 * skips the class's own prototype. Normal objects are tracked in one list and embedded objects,
 * made and destroyed here, in another.
 */
#include "qd_of/of_class.h"

#include "qd_base/core_log.h"
#include "qd_dynlib/dso_file.h"
#include "qd_of/of_cid.h"
#include "qd_of/of_class_callbacks.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(OfClass, CoreCustomData)

namespace {
// These tests cover ASCII only and do not depend on the locale; other bytes count as neither
// letter nor digit.
bool is_upper(const char& c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(const char& c) { return c >= 'a' && c <= 'z'; }
bool is_digit(const char& c) { return c >= '0' && c <= '9'; }
} // namespace

// The library and documentation holders are allocated at once, even if they stay empty, because
// the methods below use them without a null test.
OfClass::OfClass(const CoreString& name, const CoreString& base_name, OfClass* base_class, const int& flags,
                 OfClassFactory& factory)
    : m_factory(&factory), m_base_class(base_class), m_name(name), m_base_name(base_name), m_flags(flags),
      m_dso(std::make_unique<DsoFile>(CoreString())), m_docs(std::make_unique<Docs>())
{
    // The factory's counter gives ids in order of construction.
    m_factory_id = factory.m_next_class_id++;
    unsigned int prefix = 0;
    // Finds the nearest ancestor whose name starts this one, so that the UI name can drop it:
    // "LightArea" derived from "Light" has prefix 5 and is shown as "Area". The ancestor's name
    // must be strictly shorter, which leaves at least one character.
    for (const OfClass* ancestor = base_class; ancestor; ancestor = ancestor->m_base_class) {
        const CoreString& ancestor_name = ancestor->m_name;
        if (ancestor_name.get_length() < m_name.get_length() && m_name.begins_with(ancestor_name)) {
            prefix = ancestor_name.get_length();
            break;
        }
    }
    // With no ancestor prefix dropped, set_category may later shorten the name by the category
    // instead.
    m_ui_name_from_full_name = prefix == 0;
    CoreVector<CoreString> parts = m_name.sub_string(prefix).split(" ", false);
    build_ui_name(parts);
}

OfClass::~OfClass()
{
    while (!m_objects.is_empty()) {
        OfObject* object = m_objects.get_first()->get_item();
        // The object is unlinked and its class link cleared before it is destroyed, so its
        // destruction finds no link into this list. It also makes the loop end for an object
        // without a context, which is only detached.
        m_objects.remove(m_objects.get_first());
        object->m_class_link = nullptr;
        if (OfContext* context = object->get_context()) context->destroy_object(*object);
    }
    // The prototype goes after the objects, explicitly and ahead of the other members.
    m_proto.reset();
}

unsigned long long OfClass::get_memory_size() const
{
    // Counts the class's own strings, tables and resource records. The prototype and the objects
    // are not included, nor are the lists inside each resource.
    unsigned long long size = sizeof(*this) + m_ui_name.get_capacity() + m_object_default_name.get_capacity() +
                              m_name.get_capacity() + m_base_name.get_capacity() + m_icon_file.get_capacity() +
                              m_category.get_capacity() + m_group_collapsed.get_memory_size() +
                              m_group_weights.get_memory_size() + m_unit_bases.get_memory_size() +
                              m_unit_systems.get_memory_size();
    size += sizeof(Docs) + m_docs->class_doc.get_capacity() + m_docs->groups.get_memory_size() +
            m_docs->attrs.get_memory_size();
    for (const CoreString& alias : m_aliases) size += sizeof(CoreString) + alias.get_capacity();
    size += m_resources.get_count() * sizeof(Resource);
    return size;
}

// Builds the UI name and the default object name by appending, so both members must be empty on
// entry. The parts are overwritten with the words of the finished UI name.
void OfClass::build_ui_name(CoreVector<CoreString>& parts)
{
    for (unsigned int p = 0; p < parts.get_count(); ++p) {
        if (p > 0) m_ui_name += ' ';
        const CoreString& part = parts[p];
        for (unsigned int i = 0; i < part.get_length(); ++i) {
            // A space goes before a digit, and before a capital followed by a small letter, but
            // never before the first character. "LightArea2" becomes "Light Area 2", and "HDRMap"
            // becomes "HDR Map" because only the M is followed by a small letter.
            const char c = part[i];
            const bool starts_word =
                i > 0 && (is_digit(c) || (is_upper(c) && i + 1 < part.get_length() && is_lower(part[i + 1])));
            if (starts_word) m_ui_name += ' ';
            m_ui_name += c;
        }
    }
    // Splitting the UI name again gives the default object name the same word borders: "Light Area
    // 2" becomes "light_area_2".
    parts = m_ui_name.split(" ", false);
    for (unsigned int p = 0; p < parts.get_count(); ++p) {
        parts[p].lower_case();
        if (p > 0) m_object_default_name += '_';
        m_object_default_name += parts[p];
    }
}

void OfClass::set_ui_name(const CoreString& name)
{
    m_ui_name = name;
    // Tells serialize_class that the name is not derived and has to be written. The default object
    // name is left as it was.
    m_ui_name_set = true;
    // A category read later leaves it as it is.
    m_ui_name_from_full_name = false;
}

void OfClass::set_default_object_name(const char* text)
{
    m_object_default_name = text;
    m_default_name_set = true;
}

// The class itself is not added. With recursive, descendants come before their parent: for a child
// B that has a child C the list gets C, then B.
void OfClass::get_children(CoreList<const OfClass*>& out, const bool& recursive) const
{
    for (const OfClass* child : m_children) {
        if (recursive) child->get_children(out, true);
        out.add(child);
    }
}

// A class counts as a kind of itself.
bool OfClass::is_kindof(const OfClass& other) const
{
    for (const OfClass* cls = this; cls; cls = cls->m_base_class)
        if (cls == &other) return true;
    return false;
}

// A name the factory does not know gives false.
bool OfClass::is_kindof(const CoreString& name) const
{
    const OfClass* other = m_factory->exists(name);
    return other && is_kindof(*other);
}

bool OfClass::matches_name(const CoreString& name) const
{
    // The plain comparison comes first and saves the factory lookup. Any other name under which
    // the factory finds this very class matches too.
    if (name == m_name) return true;
    return !name.is_empty() && m_factory->exists(name) == this;
}

// A null text is treated as an empty name, which is never looked up in the factory.
bool OfClass::matches_name(const char* text) const { return matches_name(CoreString(text ? text : "")); }

// The flag holds for the whole branch below the class that sets it; a derived class cannot take it
// back.
bool OfClass::is_embedded_only() const
{
    for (const OfClass* cls = this; cls; cls = cls->m_base_class)
        if (cls->m_flags & FLAG_EMBEDDED_ONLY) return true;
    return false;
}

// An index out of range gives the first flag. The reference points into a static table and stays
// valid.
const OfClass::Flag& OfClass::get_flag(const unsigned int& index)
{
    static const Flag flags[FLAG_COUNT] = {FLAG_ABSTRACT, FLAG_EMBEDDED_ONLY};
    return flags[index < FLAG_COUNT ? index : 0];
}

// The writer cuts the first five characters off these names to get the words of the text, so the
// "FLAG_" prefix must stay.
CoreString OfClass::get_flag_name(const Flag& flag)
{
    switch (flag) {
    case FLAG_ABSTRACT: return "FLAG_ABSTRACT";
    case FLAG_EMBEDDED_ONLY: return "FLAG_EMBEDDED_ONLY";
    default: return "FLAG_UNKNOWN";
    }
}

bool OfClass::get_flag_default_value(const Flag&) { return false; }

// ---- Category, icon, documentation, units, groups --------------------------------------

void OfClass::set_category(const CoreString& category)
{
    m_category = category;
    // Applies only while the UI name still comes from the full class name: no ancestor prefix was
    // dropped, no name was set, and no earlier category matched. "ShadingLayer" with category
    // "Shading" becomes "Layer".
    if (m_ui_name_from_full_name && category.get_length() < m_name.get_length() && m_name.begins_with(category)) {
        // build_ui_name appends, so the old names have to go first.
        m_ui_name.clear();
        m_object_default_name.clear();
        CoreVector<CoreString> parts = m_name.sub_string(category.get_length()).split(" ", false);
        build_ui_name(parts);
        m_ui_name_from_full_name = false;
    }
}

// The nearest class with an icon wins; null means that neither this class nor an ancestor has one.
const GuiIcon* OfClass::get_icon() const
{
    for (const OfClass* cls = this; cls; cls = cls->m_base_class)
        if (cls->m_icon) return cls->m_icon;
    return nullptr;
}

void OfClass::set_doc(const CoreString& text) { m_docs->class_doc = text; }

// With inherit, an empty text sends the search on to the base class. If nothing is found the
// root's empty text is returned, so the reference is valid in either case.
const CoreString& OfClass::get_class_doc(const bool& inherit) const
{
    const OfClass* cls = this;
    if (inherit)
        while (cls->m_docs->class_doc.is_empty() && cls->m_base_class) cls = cls->m_base_class;
    return cls->m_docs->class_doc;
}

// These setters do not check that the group or attribute exists, so the texts may be stored before
// the declaration is made.
void OfClass::set_group_doc(const CoreString& group, const CoreString& text) { m_docs->groups.set(group, text); }
void OfClass::set_attr_doc(const CoreString& attr, const CoreString& text) { m_docs->attrs.set(attr, text); }
void OfClass::set_unit_base(const CoreString& attr, const CoreString& unit) { m_unit_bases.set(attr, unit); }
void OfClass::set_unit_system(const CoreString& attr, const CoreString& system) { m_unit_systems.set(attr, system); }

namespace {
// The text stored under the key in this class or, with inherit, the nearest ancestor.
template <class Table>
const CoreString& inherited_text(const OfClass* cls, const CoreString& key, const bool& inherit, Table table)
{
    // Without inherit the loop ends after the first class.
    for (; cls; cls = inherit ? cls->get_base_class() : nullptr) {
        // Most classes document or give units to none: the key is not hashed then
        // (each declaration saved asks three times).
        const auto& texts = table(*cls);
        if (texts.is_empty()) continue;
        // A stored text ends the search even if it is empty, so a class can blank out an
        // ancestor's text. The reference points into the table and holds only as long as that
        // entry does.
        if (const CoreString* text = texts.find(key)) return *text;
    }
    return CoreString::get_null_string();
}
} // namespace

const CoreString& OfClass::get_group_doc(const CoreString& group, const bool& inherit) const
{
    // The lambda's reference return type is essential. With plain auto it would return a copy of
    // the table, and the text found in it would be gone before the caller could use it.
    return inherited_text(this, group, inherit, [](const OfClass& c) -> const auto& { return c.m_docs->groups; });
}
const CoreString& OfClass::get_attr_doc(const CoreString& attr, const bool& inherit) const
{
    return inherited_text(this, attr, inherit, [](const OfClass& c) -> const auto& { return c.m_docs->attrs; });
}
// Looks in this class alone, and is true for a stored empty text as well.
bool OfClass::is_attr_doc_exists(const CoreString& attr) const { return m_docs->attrs.contains(attr); }
const CoreString& OfClass::get_unit_base(const CoreString& attr, const bool& inherit) const
{
    return inherited_text(this, attr, inherit, [](const OfClass& c) -> const auto& { return c.m_unit_bases; });
}
const CoreString& OfClass::get_unit_system(const CoreString& attr, const bool& inherit) const
{
    return inherited_text(this, attr, inherit, [](const OfClass& c) -> const auto& { return c.m_unit_systems; });
}

// Storing false is not the same as storing nothing: a stored false hides an ancestor's true, while
// unsetting the group lets the ancestor's value show again.
void OfClass::set_group_ui_collapsed(const CoreString& group, const bool& collapsed) { m_group_collapsed.set(group, collapsed); }
void OfClass::set_group_ui_weight(const CoreString& group, const double& weight) { m_group_weights.set(group, weight); }
void OfClass::unset_group_ui_collapsed(const CoreString& group) { m_group_collapsed.remove(group); }
void OfClass::unset_group_ui_weight(const CoreString& group) { m_group_weights.remove(group); }

// False is returned both for a stored false and for a group without a stored state.
bool OfClass::is_group_ui_collapsed(const CoreString& group, const bool& inherit) const
{
    for (const OfClass* cls = this; cls; cls = inherit ? cls->m_base_class : nullptr)
        if (const bool* value = cls->m_group_collapsed.find(group)) return *value;
    return false;
}

// When nothing is stored, out keeps the value the caller gave it.
bool OfClass::is_group_ui_weighted(const CoreString& group, double& out, const bool& inherit) const
{
    for (const OfClass* cls = this; cls; cls = inherit ? cls->m_base_class : nullptr) {
        if (const double* value = cls->m_group_weights.find(group)) {
            out = *value;
            return true;
        }
    }
    return false;
}

namespace {
// The keys are copied, so the result stays valid if the table changes. Their order is that of the
// table's iteration.
template <class Table>
CoreVector<CoreString> table_keys(const Table& table)
{
    CoreVector<CoreString> keys;
    for (auto it = table.begin(); it != table.end(); ++it) keys.add(it.get_key());
    return keys;
}
} // namespace

CoreVector<CoreString> OfClass::get_collapsed_group_names() const { return table_keys(m_group_collapsed); }
CoreVector<CoreString> OfClass::get_weighted_group_names() const { return table_keys(m_group_weights); }
CoreVector<CoreString> OfClass::get_documented_group_names() const { return table_keys(m_docs->groups); }

// ---- Attribute definitions ----------------------------------------------------------------

OfObject& OfClass::get_proto() const
{
    // The prototype is made on first demand, even from a const method, so a simple count or lookup
    // can be what builds it.
    if (m_proto) return *m_proto;
    OfObjectFactory& objects = m_factory->get_objects();
    CoreString name = m_name.get_identifier() + "_Proto";
    // The member is set before attributes are added, so a call back into get_proto during the
    // copying returns this object instead of starting another.
    m_proto.reset(new OfObject(name, objects, const_cast<OfClass*>(this)));
    m_proto->m_context = &objects.get_protos();
    if (m_base_class) {
        // The call climbs to the root, building missing base prototypes on the way. The copy is
        // made once: attributes added to the base afterwards need sync_children_attr.
        const OfObject& base = m_base_class->get_proto();
        for (unsigned int i = 0; i < base.get_attribute_count(); ++i) {
            const OfAttr* source = base.get_attribute(i);
            OfAttr* attr = m_proto->add_attribute(source->get_name(), source->get_type(), source->get_container(),
                                                  source->get_visual_hint(), source->get_group_name());
            // An attribute that could not be added is passed over, and the rest are still copied.
            if (!attr) continue;
            *attr = *source;
            attr->set_flags(source->get_flags());
        }
    }
    return *m_proto;
}

// Adds to this class's prototype only. Derived classes whose prototypes already exist do not see
// the attribute until sync_children_attr is called.
OfAttr* OfClass::add_attribute(const CoreString& name, const OfAttr::Type& type, const OfAttr::Container& container,
                               const OfAttr::VisualHint& hint, const CoreString& group)
{
    return get_proto().add_attribute(name, type, container, hint, group);
}
OfAttr* OfClass::attribute_exists(const CoreString& name) { return get_proto().attribute_exists(name); }
const OfAttr* OfClass::attribute_exists(const CoreString& name) const
{
    // The cast picks the const overload of the object's method; get_proto itself returns a
    // non-const object.
    return static_cast<const OfObject&>(get_proto()).attribute_exists(name);
}
OfAttr* OfClass::get_attribute(const CoreString& name) { return get_proto().get_attribute(name); }
const OfAttr* OfClass::get_attribute(const CoreString& name) const
{
    return static_cast<const OfObject&>(get_proto()).get_attribute(name);
}
OfAttr* OfClass::get_attribute(const unsigned int& index) { return get_proto().get_attribute(index); }
const OfAttr* OfClass::get_attribute(const unsigned int& index) const
{
    return static_cast<const OfObject&>(get_proto()).get_attribute(index);
}
// The reference is to the prototype's own counter, so it follows later additions and removals.
const unsigned int& OfClass::get_attribute_count() const { return get_proto().get_attribute_count(); }
void OfClass::remove_attribute(OfAttr& attr) { get_proto().remove_attribute(attr); }
void OfClass::remove_attribute(const CoreString& name) { get_proto().remove_attribute(name); }
void OfClass::remove_all_attributes() { get_proto().remove_all_attributes(); }

// Copies the attribute as it stands here over the one in each derived class, at every depth.
// Changes a derived class made to its own copy are overwritten.
void OfClass::sync_children_attr(OfAttr& attr)
{
    for (OfClass* child : m_children) {
        // A child without a prototype gets one built now, which already copies this class's
        // attributes; the copy below then merely repeats the values.
        OfObject& proto = child->get_proto();
        OfAttr* mirror = proto.attribute_exists(attr.get_name());
        // The child's prototype was built before the attribute was added to this class.
        if (!mirror)
            mirror = proto.add_attribute(attr.get_name(), attr.get_type(), attr.get_container(), attr.get_visual_hint(),
                                         attr.get_group_name());
        if (mirror) {
            *mirror = attr;
            mirror->set_flags(attr.get_flags());
        }
        // The same source attribute is passed down, so grandchildren receive exactly what the
        // children did.
        child->sync_children_attr(attr);
    }
}

void OfClass::sync_children_attr(const CoreString& name)
{
    if (OfAttr* attr = get_proto().attribute_exists(name)) sync_children_attr(*attr);
}

// ---- Embedded objects --------------------------------------------------------------------------

OfObject* OfClass::create_object(const CoreString& name, OfObject* source, OfObject* parent, const int& flags) const
{
    OfObject* object = new OfObject(name, m_factory->get_objects(), const_cast<OfClass*>(this));
    // The flags and the parent are in place before attributes are added and the module is asked
    // for.
    object->flag_word() = flags;
    object->m_parent = parent;
    // Without a given source, the class prototype supplies the attributes and the cap display
    // setting.
    OfObject* from = source ? source : &get_proto();
    object->set_source(from);
    object->set_cap_display(from->is_cap_display());
    // Collected first and announced later, so that a callback reacting to one attribute finds the
    // others already present. It may hold null where an attribute was not added.
    CoreVector<OfAttr*> added;
    for (unsigned int i = 0; i < from->get_attribute_count(); ++i) {
        const OfAttr* attr = from->get_attribute(i);
        added.add(object->add_attribute(attr->get_name(), attr->get_type(), attr->get_container(),
                                        attr->get_visual_hint(), attr->get_group_name()));
    }
    // The link is kept in the object so that destroy_object can take it out of the list without a
    // search.
    object->m_class_embedded_link = m_embedded_objects.add(object);
    // The result is not used: the call is made for its effect, ahead of the change notices below.
    object->get_module();
    for (OfAttr* attr : added) {
        // Attributes whose value is still the prototype's have nothing to announce.
        if (!attr || attr->is_value_proto()) continue;
        // A local copy, because the handlers take the dirtiness by reference and may change it.
        int dirtiness = attr->get_output_dirtiness();
        object->on_attribute_change(*attr, dirtiness, 0);
    }
    return object;
}

void OfClass::destroy_object(OfObject& object) const
{
    // Its instances keep their values and no longer follow it.
    CoreVector<OfObject*> instances;
    // The instances are copied to a separate list because make_local may alter m_instances while
    // it is being walked.
    for (OfObject* instance : object.m_instances) instances.add(instance);
    for (OfObject* instance : instances) instance->make_local();
    // The factory is told while the object is still whole and listed.
    object.get_factory().on_remove_embedded_object(&object);
    if (object.m_class_embedded_link) {
        m_embedded_objects.remove(object.m_class_embedded_link);
        object.m_class_embedded_link = nullptr;
    }
    // The object must have been made with new, as create_object does, and the caller's reference
    // is dead from here on.
    delete &object;
}

// ---- Resources -------------------------------------------------------------------------------------

OfClass::Resource* OfClass::find_resource(const int& id) const
{
    // A plain search through the list; null tells the callers that the id is unknown.
    for (Resource* resource : m_resources)
        if (resource->id == id) return resource;
    return nullptr;
}

bool OfClass::add_resource(const int& id, const CoreBasicArray<OfAttrNameDirtiness>& attrs, const CoreBasicArray<int>& deps)
{
    // Ids are unique within a class: a second use is refused with a warning and the first resource
    // stays unchanged.
    if (find_resource(id)) {
        CORE_LOG_WARNING("OfClass.add_resource: resource ID " << id << " already in use.\n");
        return false;
    }
    // The storage owns the record and m_resources holds a bare pointer to it. As each record has
    // its own allocation, these pointers stay valid when the storage grows.
    m_resource_storage.push_back(std::make_unique<Resource>());
    Resource* resource = m_resource_storage.back().get();
    resource->id = id;
    resource->attrs = attrs;
    resource->deps = deps;
    m_resources.add(resource);
    return true;
}

namespace {
CoreArray<OfAttrNameDirtiness> with_all_dirtiness(const CoreBasicArray<CoreString>& names)
{
    // Only the names are filled in; the dirtiness of each element stays as the type's default
    // construction leaves it.
    CoreArray<OfAttrNameDirtiness> attrs(names.get_count());
    for (unsigned int i = 0; i < names.get_count(); ++i) attrs[i].name = names[i];
    return attrs;
}
} // namespace

bool OfClass::add_resource(const int& id, const CoreBasicArray<CoreString>& attrs, const CoreBasicArray<int>& deps)
{
    return add_resource(id, with_all_dirtiness(attrs), deps);
}

bool OfClass::set_resource_attrs(const int& id, const CoreBasicArray<OfAttrNameDirtiness>& attrs)
{
    Resource* resource = find_resource(id);
    if (!resource) {
        CORE_LOG_WARNING("OfClass.set_resource_attrs: resource ID " << id << " not found.\n");
        return false;
    }
    resource->attrs = attrs;
    // Giving a resource its own attributes ends any sharing; -1 stands for not shared. Setting the
    // dependencies does the same, so share_resource has to come after both.
    resource->shared_id = -1;
    return true;
}

bool OfClass::set_resource_attrs(const int& id, const CoreBasicArray<CoreString>& attrs)
{
    return set_resource_attrs(id, with_all_dirtiness(attrs));
}

bool OfClass::set_resource_deps(const int& id, const CoreBasicArray<int>& deps)
{
    Resource* resource = find_resource(id);
    if (!resource) {
        CORE_LOG_WARNING("OfClass.set_resource_deps: resource ID " << id << " not found.\n");
        return false;
    }
    resource->deps = deps;
    resource->shared_id = -1;
    return true;
}

bool OfClass::share_resource(const int& id, const int& shared_id)
{
    Resource* resource = find_resource(id);
    if (!resource) {
        CORE_LOG_WARNING("OfClass.share_resource: resource ID " << id << " not found.\n");
        return false;
    }
    // Only the id is noted. The resource's own attributes and dependencies stay stored.
    resource->shared_id = shared_id;
    return true;
}

// ---- Module library, callbacks, serial form -------------------------------------------------

const CoreString& OfClass::get_dso_filename() const { return m_dso->get_filename(); }
// Assigns into the holder made by the constructor, so m_dso itself keeps its address.
void OfClass::set_dso(const DsoFile& dso) { *m_dso = dso; }

void* OfClass::resolve_callback(const CoreString& symbol) const
{
    // The class's own library is asked first, so a symbol there overrides the same symbol in an
    // ancestor's library.
    for (const OfClass* cls = this; cls; cls = cls->m_base_class)
        if (void* address = cls->m_dso->get_pointer(symbol)) return address;
    return nullptr;
}

void OfClass::initialize_callbacks()
{
    OfObject& proto = get_proto();
    for (unsigned int i = 0; i < proto.get_attribute_count(); ++i) {
        OfAttr* attr = proto.get_attribute(i);
        const OfAttr::VisualHint hint = attr->get_visual_hint();
        // Only tag attributes without an enum need candidates from a function.
        if ((hint != OfAttr::VISUAL_HINT_TAG && hint != OfAttr::VISUAL_HINT_TAG_MENU) || attr->get_enum()) continue;
        // The symbol is built from the attribute name: "layer" looks for
        // "get_layer_tag_candidates". Only this class's library is asked, not those of its
        // ancestors. The function there must have the TagCandidateCallback signature, which the
        // cast cannot check.
        void* function = m_dso->get_pointer("get_" + attr->get_name() + "_tag_candidates");
        attr->set_tag_candidate_callback(reinterpret_cast<OfAttr::TagCandidateCallback>(function));
    }
}

ParserEntry* OfClass::serialize() const { return OfCid::serialize_class(*this); }

// ---- Forwarding ----------------------------------------------------------------------------------
// A class without a callbacks object (declared from text without a plug-in)
// contributes nothing, so each step tests for it.

void OfClass::on_attribute_change(OfObject& object, const OfAttr& attr, int& dirtiness, const int& flags) const
{
    // Changes to the prototype are part of defining the class, not events of an object. Returning
    // here also keeps them from the ancestors, which would not recognise this prototype as their
    // own.
    if (&object == m_proto.get()) return;
    // Base classes come first, and the dirtiness travels by reference, so this class's callback
    // sees and can adjust what the ancestors left in it.
    if (m_base_class) m_base_class->on_attribute_change(object, attr, dirtiness, flags);
    if (m_callbacks && m_callbacks->on_attribute_change) m_callbacks->on_attribute_change(object, attr, dirtiness, flags);
}

void OfClass::on_send_event(OfObject& object, const CoreString& name) const
{
    if (&object == m_proto.get()) return;
    if (m_base_class) m_base_class->on_send_event(object, name);
    if (m_callbacks && m_callbacks->on_send_event) m_callbacks->on_send_event(object, name);
}

void OfClass::on_serialize_object(const OfObject& object) const
{
    if (&object == m_proto.get()) return;
    if (m_base_class) m_base_class->on_serialize_object(object);
    if (m_callbacks && m_callbacks->on_serialize_object) m_callbacks->on_serialize_object(object);
}

void OfClass::on_deserialize_object(OfObject& object, const CoreVersion& version, const ParserGroup& group,
                                    const OfSerialOptions& options) const
{
    if (&object == m_proto.get()) return;
    if (m_base_class) m_base_class->on_deserialize_object(object, version, group, options);
    if (m_callbacks && m_callbacks->on_deserialize_object)
        m_callbacks->on_deserialize_object(object, version, group, options);
}

void OfClass::on_pre_deserialize_object(OfObject& object, const CoreVersion& version, ParserGroup& group) const
{
    if (&object == m_proto.get()) return;
    // The group can be modified, so this class's callbacks work on data the ancestors may already
    // have changed.
    if (m_base_class) m_base_class->on_pre_deserialize_object(object, version, group);
    if (!m_callbacks) return;
    // Two slots can serve this event, and both run if set: the first also receives the object, the
    // second only the version and the group.
    if (m_callbacks->on_pre_deserialize) m_callbacks->on_pre_deserialize(object, version, group);
    if (m_callbacks->on_pre_deserialize_object) m_callbacks->on_pre_deserialize_object(version, group);
}

void OfClass::serialize_user_data(const OfObject& object, ParserGroup& group) const
{
    // User data follows the same order as the events: the ancestors write first, and
    // deserialize_user_data lets them read first.
    if (&object == m_proto.get()) return;
    if (m_base_class) m_base_class->serialize_user_data(object, group);
    if (m_callbacks && m_callbacks->serialize_user_data) m_callbacks->serialize_user_data(object, group);
}

void OfClass::deserialize_user_data(const OfObject& object, const ParserGroup& group) const
{
    if (&object == m_proto.get()) return;
    if (m_base_class) m_base_class->deserialize_user_data(object, group);
    if (m_callbacks && m_callbacks->deserialize_user_data) m_callbacks->deserialize_user_data(object, group);
}

void OfClass::on_pre_process_override(OfObject& object, OfOverrides& overrides, const CoreString& name) const
{
    if (&object == m_proto.get()) return;
    if (m_base_class) m_base_class->on_pre_process_override(object, overrides, name);
    if (m_callbacks && m_callbacks->on_pre_process_override) m_callbacks->on_pre_process_override(object, overrides, name);
}

// ---- Module objects and module data ------------------------------------------------------------

ModuleObject* OfClass::create_module(OfObject& object, OfObjectFactory& factory) const
{
    (void)factory;
    // The objects factory of this class's own factory is used in place of the parameter.
    OfObjectFactory& objects = m_factory->get_objects();
    ModuleObject* module = nullptr;
    // A class with its own create slot makes the module itself, and the ancestors' create slots
    // are not asked. Their constructor slots still run, before this class's.
    if (m_callbacks && m_callbacks->create_module) {
        module = m_callbacks->create_module(object, objects);
        // The module's own slot supplied it: only the chain below runs.
        if (m_base_class) m_base_class->module_constructor(object, module);
        if (m_callbacks->module_constructor) m_callbacks->module_constructor(object, module);
        return module;
    }
    // The root has been reached without a create slot: objects of such a class have no module.
    if (!m_base_class) return nullptr;
    module = m_base_class->create_module(object, objects);
    if (!module) return nullptr;
    m_base_class->module_constructor(object, module);
    if (m_callbacks && m_callbacks->module_constructor) m_callbacks->module_constructor(object, module);
    return module;
}

bool OfClass::destroy_module(OfObject& object, OfObjectFactory& factory, ModuleObject* module) const
{
    (void)factory;
    // False tells the caller that there was nothing to destroy.
    if (!module) return false;
    for (const OfClass* cls = this; cls; cls = cls->m_base_class) {
        // The nearest class with a destroy slot does the destroying, in the way create_module
        // takes the nearest create slot.
        const bool has_destroy = cls->m_callbacks && cls->m_callbacks->destroy_module;
        if (!has_destroy) {
            if (!cls->m_base_class) return true;
            cls->module_destructor(object, module);
            continue;
        }
        // The destructor slots must run before the destroy slot, because the module is gone
        // afterwards.
        if (cls->m_base_class) cls->m_base_class->module_destructor(object, module);
        if (cls->m_callbacks->module_destructor) cls->m_callbacks->module_destructor(object, module);
        // The slot's own result is passed on to the caller.
        return cls->m_callbacks->destroy_module(object, m_factory->get_objects(), module);
    }
    return true;
}

// Runs the constructor slots from the root down, so a derived slot can count on what its ancestors
// have set up. Classes without a slot are passed over.
void OfClass::module_constructor(OfObject& object, ModuleObject* module) const
{
    if (m_base_class) m_base_class->module_constructor(object, module);
    if (m_callbacks && m_callbacks->module_constructor) m_callbacks->module_constructor(object, module);
}

// Uses the same order as module_constructor, the base class's slot before this class's.
void OfClass::module_destructor(OfObject& object, ModuleObject* module) const
{
    if (m_base_class) m_base_class->module_destructor(object, module);
    if (m_callbacks && m_callbacks->module_destructor) m_callbacks->module_destructor(object, module);
}

void* OfClass::create_module_data(const OfObject& object) const
{
    // Only the nearest slot runs; unlike events, module data is not passed through the whole
    // chain.
    for (const OfClass* cls = this; cls; cls = cls->m_base_class)
        if (cls->m_callbacks && cls->m_callbacks->create_module_data) return cls->m_callbacks->create_module_data(object);
    return nullptr;
}

bool OfClass::destroy_module_data(const OfObject& object, void* data) const
{
    // This search is separate from the one in create_module_data. A class that supplies only the
    // create slot has its data handed to an ancestor's destroy slot, so the two slots belong
    // together in one class.
    for (const OfClass* cls = this; cls; cls = cls->m_base_class)
        if (cls->m_callbacks && cls->m_callbacks->destroy_module_data)
            return cls->m_callbacks->destroy_module_data(object, data);
    return true;
}
