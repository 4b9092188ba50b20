// The reader of class-definition text: class entries (OfClassFactory::add)
// and attribute declarations (OfCid).
#include "qd_of/of_cid.h"

#include <cmath>
#include <cstdint>

#include "qd_base/core_log.h"
#include "qd_of/of_app.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/private/of_attr_colour_count.h"
#include "qd_of/private/of_attr_identifier.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_value.h"

namespace {

// The largest value count a declaration may give in its array form; a larger
// one is refused rather than sized.
constexpr unsigned int s_max_array_count = 1u << 20;

// Value tests that are false past the last value.
bool has_type(const ParserEntry& entry, const unsigned int& i, const ParserValue::Type& type)
{
    return i < entry.get_value_count() && entry.get_value_type(i) == type;
}
bool is_string(const ParserEntry& e, const unsigned int& i) { return has_type(e, i, ParserValue::TYPE_STRING); }
bool is_bool(const ParserEntry& e, const unsigned int& i) { return has_type(e, i, ParserValue::TYPE_BOOL); }
bool is_group(const ParserEntry& e, const unsigned int& i) { return has_type(e, i, ParserValue::TYPE_GROUP); }
// NaN reads as a double but is no number.
bool is_plain_double(const ParserEntry& e, const unsigned int& i)
{
    return has_type(e, i, ParserValue::TYPE_DOUBLE) && e.is_value_double(i);
}
bool is_number(const ParserEntry& e, const unsigned int& i) { return i < e.get_value_count() && e.is_value_double(i); }
// Taken from the entry's slot: no value object is made for the group.
ParserGroup* group_of(const ParserEntry& e, const unsigned int& i) { return const_cast<ParserEntry&>(e).get_group(i); }

// Whether a declaration's settings group holds its value alone, as most
// declarations of a project do: no setting, no hint, nothing for the
// settings' reader to do.
bool holds_value_alone(const ParserGroup& settings)
{
    static const CoreString s_value("value");
    if (settings.get_entry_count() != 1) return false;
    const ParserEntry* only = settings.get_entry(0u);
    return only && only->is_named(s_value);
}

void log_at(const int& level, const ParserEntry& entry, const char* text)
{
    CORE_LOG(level, "OfClassFactory.add: (" << entry.get_line() << ":" << entry.get_column() << ") " << text << "\n");
}
void log_at(const int& level, const ParserEntry& entry, const CoreString& text) { log_at(level, entry, text.get_data()); }

// An instance read before its source holds the values it read for an
// attribute that the source's declaration then brings a range to: they are
// held to that range, as the instance's values read after the declaration
// are, so that a load reads the same values whichever of the two comes first
// (and a save and load of it reads them again).
void clamp_instances_to_range(const OfObject& source, const OfAttr& attr)
{
    const OfAttr::Type type = attr.get_type();
    if (!attr.is_range_enabled() || (type != OfAttr::TYPE_LONG && type != OfAttr::TYPE_DOUBLE)) return;
    double min = 0.0, max = 0.0;
    attr.get_numeric_range(min, max);
    // Whole numbers take the bounds truncated, as a set does.
    const auto whole = [](const double& bound) {
        return bound >= 2147483647.0 ? INT32_MAX : bound <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(bound);
    };
    for (OfObject* instance : source.get_instances()) {
        OfAttr* mirror = instance->attribute_exists(attr.get_name());
        if (!mirror || mirror->get_type() != type || !mirror->is_range_enabled()) continue;
        const CoreString& null_value = mirror->get_null_value();
        if (mirror->is_local())
            for (unsigned int i = 0; i < mirror->get_value_count(); ++i) {
                const double value = type == OfAttr::TYPE_LONG ? mirror->get_long(i) : mirror->get_double(i);
                // The null value stands outside the range.
                if (std::isnan(value) || (!null_value.is_empty() && value == null_value.to_int())) continue;
                if (type == OfAttr::TYPE_LONG) {
                    const int32_t low = whole(min), high = whole(max);
                    if (value < low) mirror->set_long(low, i, nullptr);
                    else if (value > high) mirror->set_long(high, i, nullptr);
                } else if (value < min) {
                    mirror->set_double(min, i, nullptr);
                } else if (value > max) {
                    mirror->set_double(max, i, nullptr);
                }
            }
        clamp_instances_to_range(*instance, *mirror);
    }
}

// Words made from a name table: prefix removed, lower case.
CoreVector<CoreString> words_of(const unsigned int& count, const unsigned int& prefix,
                                CoreString (*name)(const unsigned int&))
{
    CoreVector<CoreString> words;
    for (unsigned int i = 0; i < count; ++i) {
        CoreString word = name(i).sub_string(prefix);
        word.lower_case();
        words.add(word);
    }
    return words;
}

unsigned int find_word(const CoreVector<CoreString>& words, const CoreString& word)
{
    const unsigned int index = words.find(word);
    return index == CoreVector<CoreString>::npos ? 0xFFFFFFFFu : index;
}

// The word of the table that names the entry, compared where the tree keeps
// the name (which need not become a string for it). A file declares most of
// its attributes with a few words: the last words found, and the last names
// found in none, are tried first.
struct WordMemo {
    static constexpr unsigned int s_kept = 4;
    unsigned int found[s_kept] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    CoreString missed[s_kept];
    unsigned int next_found = 0, next_missed = 0, missed_count = 0;
};
unsigned int find_named(const CoreVector<CoreString>& words, const ParserEntry& entry, WordMemo& memo)
{
    const unsigned int length = entry.get_name_length();
    for (const unsigned int index : memo.found)
        if (index < words.get_count() && words[index].get_length() == length && entry.is_named(words[index]))
            return index;
    for (unsigned int k = 0; k < memo.missed_count; ++k)
        if (memo.missed[k].get_length() == length && entry.is_named(memo.missed[k])) return 0xFFFFFFFFu;
    for (unsigned int i = 0; i < words.get_count(); ++i)
        if (words[i].get_length() == length && entry.is_named(words[i])) {
            memo.found[memo.next_found] = i;
            memo.next_found = (memo.next_found + 1) % WordMemo::s_kept;
            return i;
        }
    memo.missed[memo.next_missed] = entry.get_name();
    memo.next_missed = (memo.next_missed + 1) % WordMemo::s_kept;
    if (memo.missed_count < WordMemo::s_kept) ++memo.missed_count;
    return 0xFFFFFFFFu;
}

// The words a declaration names its attribute's kind with: each hint word
// and each type word once, with what it is in either table (a word in both
// is read as its hint first), so that a declaration's word is looked up once.
struct DeclarationWords {
    CoreVector<CoreString> words;
    CoreVector<unsigned int> hints, types;  // 0xFFFFFFFF: not a word of that table
};
const DeclarationWords& get_declaration_words()
{
    static const DeclarationWords table = [] {
        DeclarationWords t;
        const auto place = [&t](const CoreString& word) {
            unsigned int at = t.words.find(word);
            if (at == CoreVector<CoreString>::npos) {
                at = t.words.get_count();
                t.words.add(word);
                t.hints.add(0xFFFFFFFFu);
                t.types.add(0xFFFFFFFFu);
            }
            return at;
        };
        const CoreVector<CoreString>& hints = OfCid::get_visual_hint_words();
        for (unsigned int i = 0; i < hints.get_count(); ++i) {
            const unsigned int at = place(hints[i]);
            if (t.hints[at] == 0xFFFFFFFFu) t.hints[at] = i;
        }
        const CoreVector<CoreString>& types = OfCid::get_type_words();
        for (unsigned int i = 0; i < types.get_count(); ++i) {
            const unsigned int at = place(types[i]);
            if (t.types[at] == 0xFFFFFFFFu) t.types[at] = i;
        }
        return t;
    }();
    return table;
}

// What a hint word implies: type (-1 none) and container (-1 none).
struct HintImplication {
    int type;
    int container;
};
HintImplication hint_implication(const unsigned int& hint)
{
    switch (hint) {
    case OfAttr::VISUAL_HINT_ENUM: return {OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE};
    case OfAttr::VISUAL_HINT_COLOR: return {OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY};
    case OfAttr::VISUAL_HINT_FILENAME_SAVE:
    case OfAttr::VISUAL_HINT_FILENAME_OPEN:
    case OfAttr::VISUAL_HINT_FOLDER:
    case OfAttr::VISUAL_HINT_CONTEXT:
    case OfAttr::VISUAL_HINT_TAG:
    case OfAttr::VISUAL_HINT_TAG_MENU:
    case OfAttr::VISUAL_HINT_SCRIPT:
    case OfAttr::VISUAL_HINT_MULTILINE:
    case OfAttr::VISUAL_HINT_CUSTOM_UI: return {OfAttr::TYPE_STRING, -1};
    case OfAttr::VISUAL_HINT_FRAME:
    case OfAttr::VISUAL_HINT_SAMPLE:
    case OfAttr::VISUAL_HINT_SAMPLE_PER_PIXEL:
    case OfAttr::VISUAL_HINT_PIXEL: return {OfAttr::TYPE_LONG, -1};
    case OfAttr::VISUAL_HINT_PARENT_REFERENCE:
    case OfAttr::VISUAL_HINT_GROUP: return {OfAttr::TYPE_REFERENCE, -1};
    case OfAttr::VISUAL_HINT_L: return {OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE};
    case OfAttr::VISUAL_HINT_LA:
    case OfAttr::VISUAL_HINT_RGB:
    case OfAttr::VISUAL_HINT_RGBA: return {OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY};
    case OfAttr::VISUAL_HINT_GRADIENT: return {OfAttr::TYPE_CURVE, -1};
    case OfAttr::VISUAL_HINT_DEFAULT: return {-1, -1};
    default: return {OfAttr::TYPE_DOUBLE, -1};
    }
}

// The value count a hint word gives its attribute (0: none).
unsigned int hint_value_count(const OfAttr::VisualHint& hint)
{
    switch (hint) {
    case OfAttr::VISUAL_HINT_L: return 1;
    case OfAttr::VISUAL_HINT_LA: return 2;
    case OfAttr::VISUAL_HINT_COLOR:
    case OfAttr::VISUAL_HINT_RGB: return 3;
    case OfAttr::VISUAL_HINT_RGBA: return 4;
    default: return 0;
    }
}

// The key of a settings group that names the hint of a declaration whose
// type word is a plain type word.
const char* const s_hint_key = "visual_hint";

const char* const s_range_keys[4] = {"numeric_range_min", "numeric_range_max", "ui_range_min", "ui_range_max"};

// The names of the declarations being read on this thread, one buffer a
// nesting level: the thousands of declarations of a file reuse their blocks
// instead of each making its name anew.
class DeclarationName {
public:
    DeclarationName() : m_all(kept())
    {
        m_kept = m_all.depth < s_levels ? &m_all.names[m_all.depth] : nullptr;
        ++m_all.depth;
        if (m_kept) m_kept->clear();
    }
    ~DeclarationName() { --m_all.depth; }
    DeclarationName(const DeclarationName&) = delete;
    DeclarationName& operator=(const DeclarationName&) = delete;
    CoreString& get() { return m_kept ? *m_kept : m_own; }

private:
    static constexpr unsigned int s_levels = 4;
    struct Kept {
        CoreString names[s_levels];
        unsigned int depth = 0;
    };
    // Held in a function: a thread local with a constructor outside one is
    // reached through a call that checks its construction at every use.
    static Kept& kept()
    {
        thread_local Kept t_kept __attribute__((tls_model("initial-exec")));
        return t_kept;
    }
    Kept& m_all;
    CoreString* m_kept;
    CoreString m_own;
};

} // namespace

// ---- Word tables ---------------------------------------------------------------------

const CoreVector<CoreString>& OfCid::get_container_words()
{
    static const CoreVector<CoreString> words = words_of(OfAttr::CONTAINER_COUNT, 10, [](const unsigned int& i) {
        return CoreString(OfAttr::get_container_name(static_cast<OfAttr::Container>(i)));
    });
    return words;
}
const CoreVector<CoreString>& OfCid::get_dirtiness_words()
{
    static const CoreVector<CoreString> words = words_of(OfAttr::DIRTINESS_COUNT, 10, [](const unsigned int& i) {
        return OfAttr::get_dirtiness_name(OfAttr::get_dirtiness(i));
    });
    return words;
}
const CoreVector<CoreString>& OfCid::get_flag_words()
{
    static const CoreVector<CoreString> words = words_of(OfAttr::FLAG_COUNT, 5, [](const unsigned int& i) {
        return OfAttr::get_flag_name(OfAttr::get_flag(i));
    });
    return words;
}
const CoreVector<CoreString>& OfCid::get_visual_hint_words()
{
    static const CoreVector<CoreString> words = words_of(OfAttr::VISUAL_HINT_COUNT, 12, [](const unsigned int& i) {
        return CoreString(OfAttr::get_visual_hint_name(static_cast<OfAttr::VisualHint>(i)));
    });
    return words;
}
const CoreVector<CoreString>& OfCid::get_type_words()
{
    static const CoreVector<CoreString> words = words_of(OfAttr::TYPE_COUNT, 5, [](const unsigned int& i) {
        return OfAttr::get_type_name(static_cast<OfAttr::Type>(i));
    });
    return words;
}

bool OfCid::hint_word_reads_back(const OfAttr& attr)
{
    const OfAttr::VisualHint hint = attr.get_visual_hint();
    if (hint == OfAttr::VISUAL_HINT_DEFAULT) return false;
    const HintImplication implied = hint_implication(hint);
    // An enumeration keeps its labels, whatever type it was declared with.
    if (hint != OfAttr::VISUAL_HINT_ENUM && implied.type != attr.get_type()) return false;
    // A hint that implies a container fixes the count on every read of it.
    if (implied.container >= 0 && implied.container != attr.get_container()) return false;
    // So does a colour word: a second declaration of another count keeps the hint.
    const unsigned int fixed = hint_value_count(hint);
    return fixed == 0 || fixed == attr.get_value_count();
}

// ---- Class entries -------------------------------------------------------------------------

OfClass* OfClassFactory::read_first_class(ParserGroup& group)
{
    if (group.get_entry_count() == 0) return nullptr;
    return add(*group.get_entry(0u));
}

OfClass* OfClassFactory::add(const char* text)
{
    if (!text) return nullptr;
    ParserGroup group{CoreString()};
    if (!group.set_encrypted_text(CoreString(text), m_objects->get_application().get_class_definition_key()))
        return nullptr;
    return read_first_class(group);
}

OfClass* OfClassFactory::declare(const char* text) { return add(text); }

OfClass* OfClassFactory::add_from_cid(const CoreString& text)
{
    ParserGroup group{CoreString()};
    if (!group.set_text(text, default_parser_serial_version, nullptr)) return nullptr;
    OfClass* cls = read_first_class(group);
    if (cls) {
        CoreVector<OfClass*> classes;
        classes.add(cls);
        raise_add_class(classes);
    }
    return cls;
}

OfClass* OfClassFactory::add(ParserEntry& entry)
{
    const unsigned int count = entry.get_value_count();
    if (count == 0) {
        log_at(1, entry, "OfClass name is missing.");
        return nullptr;
    }
    if (!is_string(entry, 0)) {
        log_at(1, entry, "Invalid class name.");
        return nullptr;
    }
    const CoreString name = entry.get_string(0);
    CoreString base_name;
    ParserGroup* group = nullptr;
    if (count == 2) {
        if (is_string(entry, 1)) base_name = entry.get_string(1);
        else if (is_group(entry, 1)) group = group_of(entry, 1);
        else {
            log_at(1, entry, "Invalid value types.");
            return nullptr;
        }
    } else if (count == 3) {
        if (!is_string(entry, 1)) {
            log_at(1, entry, "Invalid base class name.");
            return nullptr;
        }
        if (!is_group(entry, 2)) {
            log_at(1, entry, "Invalid class definition group.");
            return nullptr;
        }
        base_name = entry.get_string(1);
        group = group_of(entry, 2);
    } else if (count > 3) {
        log_at(1, entry, "Wrong number of values.");
        return nullptr;
    }

    int flags = 0;
    CoreString doc;
    CoreVector<CoreString> aliases;
    double weight = 0.0;
    const ParserEntry* default_name = nullptr;
    const ParserEntry* ui_name = nullptr;
    CoreVector<const ParserEntry*> read_entries;
    if (group) {
        auto first = [&](const char* key) -> const ParserEntry* {
            const ParserEntry* found = group->get_entry(CoreString(key));
            if (found) read_entries.add(found);
            return found;
        };
        if (const ParserEntry* e = first("abstract"))
            if (e->get_value_count() == 1 && is_bool(*e, 0) && e->get_bool(0)) flags |= OfClass::FLAG_ABSTRACT;
        if (const ParserEntry* e = first("embedded_only"))
            if (e->get_value_count() == 1 && is_bool(*e, 0) && e->get_bool(0)) flags |= OfClass::FLAG_EMBEDDED_ONLY;
        if (const ParserEntry* e = first("doc"))
            if (e->get_value_count() == 1 && is_string(*e, 0)) doc = e->get_string(0);
        if (const ParserEntry* e = first("aliases"))
            for (unsigned int i = 0; i < e->get_value_count(); ++i)
                if (is_string(*e, i)) aliases.add(e->get_string(i));
        if (const ParserEntry* e = first("ui_weight"))
            if (e->get_value_count() == 1 && is_plain_double(*e, 0)) weight = e->get_double(0);
        default_name = first("default_name");
        ui_name = first("ui_name");
    }

    OfClass* cls = add_class(name, base_name, flags);
    if (!cls) {
        CORE_LOG_ERROR("OfClassFactory.add: Failed to create class '" << name << "'.\n");
        return nullptr;
    }
    if (default_name && is_string(*default_name, 0) && !default_name->get_string(0).is_empty())
        cls->set_default_object_name(default_name->get_string(0).get_data());
    if (ui_name && ui_name->get_value_count() == 1 && is_string(*ui_name, 0) && !ui_name->get_string(0).is_empty())
        cls->set_ui_name(ui_name->get_string(0));
    if (!group) return cls;

    cls->set_doc(doc);
    if (!aliases.is_empty()) set_class_aliases(cls, aliases);
    if (weight != 0.0) cls->set_ui_weight(weight);
    if (const ParserEntry* version = group->get_keyword("#version"))
        if (is_plain_double(*version, 0)) cls->set_version(version->get_double(0));

    bool icon_read = false;
    bool category_read = false;
    CoreVector<const ParserEntry*> attr_entries;
    for (unsigned int i = 0; i < group->get_entry_count(); ++i) {
        const ParserEntry* e = group->get_entry(i);
        if (read_entries.exists(e)) continue;
        if (!icon_read && e->get_name() == "icon") {
            icon_read = true;
            if (is_string(*e, 0)) cls->set_icon_file(e->get_string(0));
            continue;
        }
        if (!category_read && e->get_name() == "category") {
            category_read = true;
            if (is_string(*e, 0)) cls->set_category(e->get_string(0));
            continue;
        }
        attr_entries.add(e);
    }
    if (!attr_entries.is_empty() &&
        !OfCid::deserialize_attrs(cls->get_proto(), attr_entries, OfSerialOptions::get_default())) {
        remove(cls->get_name());
        return nullptr;
    }
    add_category_class(*cls);
    return cls;
}

// ---- Attribute declarations ------------------------------------------------------------------

bool OfCid::create_attrs(OfClass& cls, const CoreString& text)
{
    ParserGroup group{CoreString("CID")};
    group.set_text(text, default_parser_serial_version, nullptr);
    CoreVector<const ParserEntry*> entries;
    for (unsigned int i = 0; i < group.get_entry_count(); ++i) entries.add(group.get_entry(i));
    return deserialize_attrs(cls.get_proto(), entries, OfSerialOptions::get_default());
}

bool OfCid::deserialize_attrs(OfObject& object, const CoreVector<const ParserEntry*>& entries,
                              const OfSerialOptions& options)
{
    CoreVector<OfAttr*> result;
    return deserialize_attrs(object, entries, options, result, false);
}

OfAttr* OfCid::deserialize_attr(OfObject& object, const ParserEntry& entry, const OfSerialOptions& options)
{
    CoreVector<const ParserEntry*> entries;
    entries.add(&entry);
    CoreVector<OfAttr*> result;
    if (!deserialize_attrs(object, entries, options, result, false) || result.is_empty()) return nullptr;
    return result[0];
}

bool OfCid::deserialize_attrs(OfObject& object, const CoreVector<const ParserEntry*>& entries,
                              const OfSerialOptions& options, CoreVector<OfAttr*>& result, const bool& reuse)
{
    OfClass& cls = object.get_class();
    DependencyTable dependencies;
    CoreVector<const ParserEntry*> sets;
    static const CoreString general("general");
    // Keys are compared where the tree keeps the entries' names.
    static const CoreString s_set("set"), s_attribute_group("attribute_group"), s_doc("doc"), s_collapsed("collapsed"),
        s_ui_weight("ui_weight");
    for (const ParserEntry* entry : entries) {
        if (entry->is_named(s_set)) {
            sets.add(entry);
            continue;
        }
        if (!entry->is_named(s_attribute_group)) {
            if (!read_declaration(object, *entry, options, general, false, reuse, result, dependencies)) return false;
            continue;
        }
        if (entry->get_value_count() < 2 || !is_string(*entry, 0) || !is_group(*entry, 1)) {
            CORE_LOG_ERROR("OfCid.deserialize_attrs: (" << entry->get_line() << ":" << entry->get_column()
                                                        << ") Invalid attribute group definition.\n");
            continue;
        }
        const char* chars = nullptr;
        unsigned int length = 0;
        entry->get_string_chars(0, chars, length);
        // The group's name reuses a buffer of the thread's nesting level.
        DeclarationName held_group;
        CoreString& group_name = held_group.get();
        group_name.set_data(chars, static_cast<int>(length));
        const ParserGroup* inner = group_of(*entry, 1);
        for (unsigned int i = 0; i < inner->get_entry_count(); ++i) {
            const ParserEntry* e = inner->get_entry(i);
            // The group's own settings are told by their lengths first: most
            // entries are declarations, named by type words of other lengths.
            const unsigned int n = e->get_name_length();
            const bool short_key = n == s_doc.get_length();
            const bool long_key = n == s_collapsed.get_length() || n == s_ui_weight.get_length();
            if (short_key && e->is_named(s_doc) && is_string(*e, 0)) cls.set_group_doc(group_name, e->get_string(0));
            else if (long_key && e->is_named(s_collapsed) && is_bool(*e, 0))
                cls.set_group_ui_collapsed(group_name, e->get_bool(0));
            else if (long_key && e->is_named(s_ui_weight) && is_plain_double(*e, 0))
                cls.set_group_ui_weight(group_name, e->get_double(0));
            else if (!read_declaration(object, *e, options, group_name, true, reuse, result, dependencies))
                return false;
        }
    }
    for (const ParserEntry* entry : sets) {
        if (!is_string(*entry, 0) || !is_group(*entry, 1)) continue;
        OfAttr* attr = cls.get_attribute(entry->get_string(0));
        if (!attr) continue;
        ParserGroup* settings = group_of(*entry, 1);
        CoreString doc, unit_base, unit_system;
        read_attr_group(settings, attr, doc, unit_base, unit_system, dependencies);
        attr->deserialize_group(*settings, options);
        if (!doc.is_empty()) cls.set_attr_doc(attr->get_name(), doc);
        if (!unit_base.is_empty()) cls.set_unit_base(attr->get_name(), unit_base);
        if (!unit_system.is_empty()) cls.set_unit_system(attr->get_name(), unit_system);
        attr->initialize();
    }
    for (auto it = dependencies.begin(); it != dependencies.end(); ++it) {
        OfAttr* attr = cls.get_attribute(it.get_key());
        if (!attr) continue;
        for (const CoreString& dependent : it.get_value()) attr->add_dependency(dependent);
    }
    return true;
}

bool OfCid::read_declaration(OfObject& object, const ParserEntry& entry, const OfSerialOptions& options,
                             const CoreString& group, const bool& in_attribute_group, const bool& reuse,
                             CoreVector<OfAttr*>& result, DependencyTable& dependencies)
{
    DeclarationName held;
    CoreString& name = held.get();
    OfAttr::Type type;
    OfAttr::Container container;
    OfAttr::VisualHint hint;
    if (!read_attr_name_and_type(entry, name, type, container, hint)) return false;
    const bool array_form = entry.is_array();
    if (array_form && entry.get_array_count() > s_max_array_count) {
        log_at(1, entry, "Wrong number of values.");
        return false;
    }
    OfAttr* attr = nullptr;
    bool reused = false;
    if (in_attribute_group && reuse) {
        attr = object.attribute_exists(name);
        reused = attr != nullptr;
    }
    if (!attr) {
        CoreString fixed;
        const CoreString& identifier = of_attr_identifier(name, fixed);
        // add_attribute hands back the attribute of that name when there is
        // one: the object's count tells whether it was declared before, so
        // the name is looked up once.
        const unsigned int count = object.get_attribute_count();
        attr = object.add_attribute(identifier, type, container, hint, group);
        const bool declared = attr && object.get_attribute_count() == count;
        // A second declaration of another shape would leave the first with
        // a count its own form cannot carry; the first one stands.
        if (declared && (attr->get_type() != type || attr->get_container() != container)) {
            log_at(2, entry, "Attribute '" + identifier + "' is already declared with another type.");
            return true;
        }
        // A new attribute of an object being read sleeps with it: what it
        // reads is held for the object's wake, as for the object's other
        // attributes, instead of each value being sent at once.
        if (attr && !declared && object.is_asleep() && !object.is_proto()) attr->asleep();
    }
    if (!attr) return true;
    if (!reused) result.add(attr);

    if (in_attribute_group && type == OfAttr::TYPE_ACTION) {
        attr->add_action(attr->get_name());
    } else {
        // A hint given as the type word fixes the count; so does a colour
        // hint its values' reads fix, or the class would not read back as
        // written. Otherwise the declaration's form decides.
        const CoreString& hint_word = get_visual_hint_words()[hint];
        const bool hint_named = entry.is_template() ? entry.get_template() == hint_word : entry.is_named(hint_word);
        const unsigned int fixed = hint_named
                                       ? hint_value_count(hint)
                                       : of_attr_colour_count::fixed_by_values(attr->get_type(), attr->get_container(),
                                                                                attr->get_visual_hint());
        // An object attribute of a group keeps its count, whether the
        // declaration stands in the group or declares again, outside it, one
        // read there before: the writer puts it back in its group, where no
        // count is read.
        static const CoreString s_general("general");
        const bool grouped_object =
            type == OfAttr::TYPE_OBJECT && (in_attribute_group || attr->get_group_name() != s_general);
        if (fixed) attr->set_value_count(fixed, nullptr);
        else if (array_form && !grouped_object) attr->set_value_count(entry.get_array_count(), nullptr);
    }
    if (entry.get_value_count() == 2) {
        ParserGroup* settings = group_of(entry, 1);
        if (holds_value_alone(*settings)) {
            attr->deserialize_group(*settings, options);
            return true;
        }
        CoreString doc, unit_base, unit_system;
        read_attr_group(settings, attr, doc, unit_base, unit_system, dependencies);
        attr->deserialize_group(*settings, options);
        if (!object.get_instances().is_empty()) clamp_instances_to_range(object, *attr);
        OfClass& cls = object.get_class();
        if (!doc.is_empty()) cls.set_attr_doc(attr->get_name(), doc);
        if (!unit_base.is_empty()) cls.set_unit_base(attr->get_name(), unit_base);
        if (!unit_system.is_empty()) cls.set_unit_system(attr->get_name(), unit_system);
    }
    return true;
}

bool OfCid::read_attr_name_and_type(const ParserEntry& entry, CoreString& name, OfAttr::Type& type,
                                    OfAttr::Container& container, OfAttr::VisualHint& hint)
{
    const unsigned int count = entry.get_value_count();
    if (count < 1 || count > 2) {
        log_at(1, entry, "Wrong number of values.");
        return false;
    }
    if (!is_string(entry, 0)) {
        log_at(1, entry, "Attribute name type mismatch.");
        return false;
    }
    int found_type = -1;
    int found_container = -1;
    hint = OfAttr::VISUAL_HINT_DEFAULT;
    const bool templated = entry.is_template();
    const auto word = [&]() -> const CoreString& { return templated ? entry.get_template() : entry.get_name(); };
    thread_local WordMemo t_words __attribute__((tls_model("initial-exec")));
    const DeclarationWords& table = get_declaration_words();
    const unsigned int word_index =
        templated ? find_word(table.words, entry.get_template()) : find_named(table.words, entry, t_words);
    const unsigned int hint_index = word_index == 0xFFFFFFFFu ? 0xFFFFFFFFu : table.hints[word_index];
    if (hint_index != 0xFFFFFFFFu) {
        hint = static_cast<OfAttr::VisualHint>(hint_index);
        const HintImplication implied = hint_implication(hint_index);
        found_type = implied.type;
        found_container = implied.container;
    }
    if (found_type < 0) {
        const unsigned int type_index = word_index == 0xFFFFFFFFu ? 0xFFFFFFFFu : table.types[word_index];
        if (type_index == 0xFFFFFFFFu) {
            log_at(1, entry, "Unknown attribute type ('" + word() + "').");
            return false;
        }
        found_type = static_cast<int>(type_index);
    }
    if (templated) {
        if (found_container >= 0) {
            log_at(1, entry, "Attribute type '" + word() + "' already defines a container.");
            return false;
        }
        const unsigned int container_index = find_word(get_container_words(), entry.get_name());
        if (container_index == 0xFFFFFFFFu) {
            log_at(1, entry, "Unknown attribute container ('" + entry.get_name() + "').");
            return false;
        }
        found_container = static_cast<int>(container_index);
    }
    if (entry.is_array()) {
        if (found_container >= 0) {
            log_at(1, entry, "Attribute type '" + word() + "' already defines a container.");
            return false;
        }
        found_container = OfAttr::CONTAINER_ARRAY;
    }
    if (found_container < 0) found_container = OfAttr::CONTAINER_SINGLE;
    if (count == 2 && !is_group(entry, 1)) {
        log_at(1, entry, "Invalid attribute definition group.");
        return false;
    }
    // A hint that its word cannot carry (a container or type of its own)
    // comes with the plain type word and is named in the settings group.
    static const CoreString s_hint_entry(s_hint_key);
    // Most settings groups hold the value alone: no hint is named there.
    const ParserGroup* settings = count == 2 ? group_of(entry, 1) : nullptr;
    if (settings && hint == OfAttr::VISUAL_HINT_DEFAULT && !holds_value_alone(*settings))
        if (const ParserEntry* named = settings->get_entry(s_hint_entry))
            if (is_string(*named, 0)) {
                const unsigned int index = find_word(get_visual_hint_words(), named->get_string(0));
                if (index < static_cast<unsigned int>(OfAttr::VISUAL_HINT_DEFAULT)) hint = static_cast<OfAttr::VisualHint>(index);
            }
    // The name's characters are read where the tree keeps them: no value
    // object is made for them.
    const char* chars = nullptr;
    unsigned int length = 0;
    if (entry.get_string_chars(0, chars, length)) name.set_data(chars, static_cast<int>(length));
    type = static_cast<OfAttr::Type>(found_type);
    container = static_cast<OfAttr::Container>(found_container);
    return true;
}

void OfCid::read_attr_group(ParserGroup* group, OfAttr* attr, CoreString& doc, CoreString& unit_base,
                            CoreString& unit_system, DependencyTable& dependencies)
{
    doc.clear();
    unit_base.clear();
    unit_system.clear();
    if (!group || !attr) return;
    bool numeric_range_set = false;
    bool ui_range_set = false;
    auto strings_of = [](const ParserEntry& e) {
        CoreVector<CoreString> out;
        for (unsigned int i = 0; i < e.get_value_count(); ++i)
            if (is_string(e, i)) out.add(e.get_string(i));
        return out;
    };
    auto set_flag = [attr](const int& flag, const bool& on) {
        attr->set_flags(on ? (attr->get_flags() | flag) : (attr->get_flags() & ~flag));
    };
    const OfAttr::VisualHint hint = attr->get_visual_hint();
    int binding_activation = -1;  // none
    // A value entry is the attribute's own to read (deserialize_group): no
    // setting is named so, and most declarations of a project hold nothing else.
    static const CoreString s_value("value");
    for (unsigned int n = 0; n < group->get_entry_count(); ++n) {
        const ParserEntry& e = *group->get_entry(n);
        if (e.is_named(s_value)) continue;
        const CoreString& key = e.get_name();
        const unsigned int count = e.get_value_count();

        const unsigned int flag_index = find_word(get_flag_words(), key);
        if (flag_index != 0xFFFFFFFFu) {
            const OfAttr::Flag flag = OfAttr::get_flag(flag_index);
            // A binding to a shading variable ("name", or activation and
            // name: the form the writer gives) shares the flag's word; the
            // last binding's activation sets the flag once the group is read,
            // whatever plain flag words stand between, so written text reads
            // back with the flags it was written from.
            if (flag == OfAttr::FLAG_SHADING_VARIABLE && count >= 1 && is_string(e, 0)) {
                binding_activation = 1;
                continue;
            }
            if (flag == OfAttr::FLAG_SHADING_VARIABLE && count == 2 && is_bool(e, 0) && is_string(e, 1)) {
                binding_activation = e.get_bool(0) ? 1 : 0;
                continue;
            }
            if (!is_bool(e, 0)) continue;
            set_flag(flag, e.get_bool(0));
            if ((flag == OfAttr::FLAG_NUMERIC_RANGE || flag == OfAttr::FLAG_UI_RANGE) && count == 3 &&
                is_number(e, 1) && is_number(e, 2)) {
                if (flag == OfAttr::FLAG_NUMERIC_RANGE) {
                    attr->set_numeric_range(e.get_double(1), e.get_double(2));
                    numeric_range_set = true;
                } else {
                    attr->set_numeric_ui_range(e.get_double(1), e.get_double(2));
                    ui_range_set = true;
                }
            } else if (flag == OfAttr::FLAG_TEXTURABLE && count == 2 && is_string(e, 1)) {
                const CoreString wanted = "texture_mode_" + e.get_string(1);
                OfAttr::TextureMode mode = OfAttr::TEXTURE_MODE_REPLACE;
                for (unsigned int m = 0; m < OfAttr::TEXTURE_MODE_COUNT; ++m) {
                    if (OfAttr::get_texture_mode_name(static_cast<OfAttr::TextureMode>(m)).get_lower_case() == wanted) {
                        mode = static_cast<OfAttr::TextureMode>(m);
                        break;
                    }
                }
                attr->set_texture_mode(mode);
            }
            continue;
        }

        unsigned int range_key = 0xFFFFFFFFu;
        for (unsigned int r = 0; r < 4; ++r)
            if (key == s_range_keys[r]) range_key = r;
        if (range_key != 0xFFFFFFFFu) {
            if (!is_bool(e, 0)) continue;
            const bool numeric = range_key < 2;
            set_flag(numeric ? OfAttr::FLAG_NUMERIC_RANGE : OfAttr::FLAG_UI_RANGE, e.get_bool(0));
            if (count != 2 || !is_number(e, 1)) continue;
            bool& kind_set = numeric ? numeric_range_set : ui_range_set;
            const bool reset = !kind_set;
            const double value = e.get_double(1);
            switch (range_key) {
            case 0: attr->set_numeric_range_min(value, reset); break;
            case 1: attr->set_numeric_range_max(value, reset); break;
            case 2: attr->set_ui_range_min(value, reset); break;
            default: attr->set_ui_range_max(value, reset); break;
            }
            kind_set = true;
            continue;
        }

        if (key == "preset") {
            if (hint != OfAttr::VISUAL_HINT_ENUM && count == 2 && is_string(e, 0) && is_string(e, 1))
                attr->add_preset(e.get_string(0), e.get_string(1), nullptr);
        } else if (key == "extension") {
            attr->set_filename_extensions(strings_of(e));
        } else if (key == "filter") {
            if (hint == OfAttr::VISUAL_HINT_ENUM || hint == OfAttr::VISUAL_HINT_TAG || hint == OfAttr::VISUAL_HINT_TAG_MENU) {
                if (is_string(e, 0)) attr->set_enum_type(e.get_string(0));
            } else if (hint == OfAttr::VISUAL_HINT_SCRIPT) {
                if (is_string(e, 0)) attr->set_scripting_filter(e.get_string(0));
            } else {
                CoreVector<CoreString> filters;
                if (hint == OfAttr::VISUAL_HINT_GROUP) filters.add("Group");
                filters.add_array(strings_of(e));
                attr->set_object_filters(filters, nullptr);
            }
        } else if (key == "context") {
            if (is_string(e, 0)) attr->set_context_filter(e.get_string(0));
        } else if (key == "group_filter") {
            if (is_string(e, 0)) attr->set_group_filter(e.get_string(0));
        } else if (key == "null_label") {
            if (is_string(e, 0)) attr->set_null_label(e.get_string(0));
        } else if (key == "null_value") {
            if (is_string(e, 0)) attr->set_null_value(e.get_string(0));
        } else if (key == "input" || key == "output") {
            int dirtiness = 0;
            for (unsigned int i = 0; i < count; ++i) {
                if (!is_string(e, i)) continue;
                const unsigned int index = find_word(get_dirtiness_words(), e.get_string(i));
                if (index == 0xFFFFFFFFu) CORE_LOG_WARNING("Unknown dirtiness type: '" << e.get_string(i) << "'.\n");
                else dirtiness |= OfAttr::get_dirtiness(index);
            }
            if (key == "input") attr->set_def_input_dirtiness(dirtiness);
            else attr->set_def_output_dirtiness(dirtiness);
        } else if (key == "depends_on") {
            for (unsigned int i = 0; i < count; ++i)
                if (is_string(e, i)) dependencies[e.get_string(i)].add(attr->get_name());
        } else if (key == "doc") {
            if (is_string(e, 0)) doc = e.get_string(0);
        } else if (key == "unit_base") {
            if (is_string(e, 0)) unit_base = e.get_string(0);
        } else if (key == "unit_system") {
            if (is_string(e, 0)) unit_system = e.get_string(0);
        } else if (key == "action") {
            if (is_string(e, 0)) attr->add_action(e.get_string(0));
        }
    }
    if (binding_activation >= 0) set_flag(OfAttr::FLAG_SHADING_VARIABLE, binding_activation == 1);
}
