// Objects written to and read from one entry of the serial text.
#include <array>
#include <bit>
#include <cstring>
#include <memory>

#include "qd_base/core_log.h"
#include "qd_of/of_action.h"
#include "qd_of/of_app.h"
#include "qd_of/of_cid.h"
#include "qd_of/of_class.h"
#include "qd_of/of_context.h"
#include "qd_of/of_module.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_attr_state.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/private/of_attr_anim.h"
#include "qd_of/private/of_attr_storage.h"
#include "qd_of/private/of_read_scope.h"
#include "qd_of/private/of_save_scope.h"
#include "qd_resources/resource_manager.h"
#include "qd_resources/resource_object.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_text_out.h"

namespace {
// Custom data key under which an object of a missing class keeps the class name it was asked for.
// The function-local static looks the key up on the first call and reuses it after.
// TreeWriter::write_unknown reads it together with unknown_entries_key().
const CoreCustomData::Key& asked_class_key()
{
    static const CoreCustomData::Key key = CoreCustomData::get_custom_data_key("UnknownAskedClass");
    return key;
}
// Key of the text of the entries read for an object of a missing class. write_unknown puts this
// text back as a whole, and needs both this and the asked class name to do so.
const CoreCustomData::Key& unknown_entries_key()
{
    static const CoreCustomData::Key key = CoreCustomData::get_custom_data_key("UnknownEntries");
    return key;
}

// Whether an embedded object carries values of its own worth a write.
bool keeps_saveable_values(const OfObject& object)
{
    // Inherited values do not count: only an attribute that is both saveable and local makes the
    // result true. An object with no attributes gives false, and write_embedded then looks at its
    // other reasons to keep the child.
    for (unsigned int i = 0; i < object.get_attribute_count(); ++i) {
        const OfAttr* attr = object.get_attribute(i);
        if (attr->is_saveable() && attr->is_local()) return true;
    }
    return false;
}

// Whether a declaration's settings can be written on one line: entries of
// plain values only (a group inside, a function or raw text keep their lines).
bool is_plain_settings(const ParserGroup& settings)
{
    // Null entries are skipped, and settings with no entries at all count as plain. One value of
    // another kind in one entry is enough to refuse the whole group.
    for (const ParserEntry* entry : settings.get_all_entries()) {
        if (!entry) continue;
        if (entry->get_type() != ParserEntry::TYPE_IDENTIFIER && entry->get_type() != ParserEntry::TYPE_KEYWORD)
            return false;
        for (unsigned int i = 0; i < entry->get_value_count(); ++i) {
            switch (entry->get_value_type(i)) {
            case ParserValue::TYPE_BOOL:
            case ParserValue::TYPE_CHAR:
            case ParserValue::TYPE_INT:
            case ParserValue::TYPE_DOUBLE:
            case ParserValue::TYPE_STRING: break;
            default: return false;
            }
        }
    }
    return true;
}

// Each custom declaration is written on one line: a saved project of many
// of them is about as large as what it was read from.
void write_declarations_on_one_line(ParserGroup& declarations)
{
    // A declaration has exactly two values, its name at 0 and its settings group at 1; entries of
    // another shape keep their layout. An attribute_group has the same shape, so it is told apart
    // by its name: the group itself stays on several lines and the declarations inside it are
    // handled by the recursive call.
    for (ParserEntry* entry : declarations.get_all_entries()) {
        if (!entry || entry->get_value_count() != 2 || !entry->is_value_group(1)) continue;
        ParserGroup& inner = *entry->get_group(1);
        if (entry->is_named("attribute_group")) write_declarations_on_one_line(inner);
        else if (is_plain_settings(inner)) inner.set_one_line(true);
    }
}

bool has_string(const ParserEntry* entry) { return entry && entry->get_value_count() > 0 && entry->is_value_string(0); }

// The entry names an object reads itself; any other names an attribute.
// Sorted by length first: most entries are attributes and leave after one
// length test.
bool is_object_keyword(const CoreString& name)
{
    // Within a length the bytes alone are compared (the words' lengths are known).
    const char* bytes = name.get_data();
    // The compare runs over the length of the keyword, not of the name, so a word must stand under
    // the case of its own length. Under a shorter case it would read past the name's bytes, and
    // under a longer one it would match on a prefix.
    const auto is = [bytes](const char* word) { return std::memcmp(bytes, word, std::strlen(word)) == 0; };
    // A keyword added here is no longer looked up as an attribute in deserialize_attrs, neither on
    // the fast path nor by name. It also needs a branch there, or its entry is passed over in
    // silence.
    switch (name.get_length()) {
    case 4: return is("name");
    case 6: return is("locked") || is("source");
    case 7: return is("comment") || is("private");
    case 8: return is("resource") || is("colortag") || is("disabled");
    case 9: return is("user_data") || is("copy_from") || is("positions");
    case 10: return is("specialize");
    case 11: return is("cap_display");
    case 16: return is("embedded_objects");
    case 17: return is("custom_attributes");
    default: return false;
    }
}
bool has_bool(const ParserEntry* entry) { return entry && entry->get_value_count() > 0 && entry->is_value_bool(0); }

// Dates are stored as their low 32 bits; read back unsigned so that dates
// past 2038 do not turn into ones far in the future.
uint64_t read_date(const ParserEntry& entry) { return static_cast<uint32_t>(entry.get_int(0)); }

// A deferred read of an object met while an evaluation runs on it.
struct CmdObjectDeserializeData : OfCommandData {
    OfObject* object = nullptr;
    CoreVector<char> entry;
    bool create_missing = false;
    OfSerialOptions options;
};

void replay_object_deserialize(OfCommandData* data)
{
    // The buffer starts with the entry's name, followed by its contents. bin_to_string moves
    // position past the name, so set_binary must come second and start from that position.
    CmdObjectDeserializeData& record = static_cast<CmdObjectDeserializeData&>(*data);
    unsigned long long position = 0;
    const CoreString name = ParserValue::bin_to_string(record.entry, position);
    ParserEntry entry(name, ParserEntry::TYPE_IDENTIFIER, 0, 0);
    // A buffer that cannot be turned back into an entry ends the replay with the object unchanged.
    if (!entry.set_binary(record.entry, position)) return;
    // The list of created attributes is not part of the record, so the replay passes nullptr for
    // it. The options are the copy taken when the read was put off, not those in force now.
    record.object->deserialize(entry, record.options, record.create_missing, nullptr);
}
// ---- Pieces of the writers that need no access to the object's inside ------------------------

// The entries of a module's project resources, with their data once for a
// save (kept in the options, written by the caller).
void write_resources(const OfModule& module, ParserGroup& group, const OfSerialOptions& options)
{
    for (unsigned int i = 0; i < module.get_project_resource_count(); ++i) {
        ResourceObject* resource = module.get_project_resource(i);
        if (!resource) continue;
        ParserEntry* link = group.add_entry("resource");
        link->add_int(module.get_project_resource_id(i));
        link->add_string(resource->get_key());
        // The link above is already written at this point, so a resource with no data, or one
        // whose data an earlier module stored, still keeps its id and key in this module's entry.
        if (options.m_resources.contains(resource->get_key()) || !resource->get_data()) continue;
        unsigned long long size = 0;
        void* buffer = resource->get_data()->serialize(size);
        // A size of exactly 0xFFFFFFFF still fits and is stored; one byte more is refused. The
        // refused resource keeps its link, only its data is left out of the save.
        if (size > 0xFFFFFFFFull) {
            // The stored size is 32 bits: larger data would come back cut.
            CORE_LOG_ERROR("Resource '" << resource->get_key() << "' is too large to be saved.\n");
        } else {
            // The new entry is handed to options.m_resources and is not deleted here. Whoever owns
            // the options has to write and release it, as get_as_string does for the ones made
            // during its own call.
            ParserEntry* data = new ParserEntry("resource", ParserEntry::TYPE_IDENTIFIER, 0, 0);
            data->add_string(resource->get_key());
            data->add_binary_data(buffer, static_cast<unsigned int>(size));
            options.m_resources.set(resource->get_key(), data);
        }
        // Reached on both branches, so the buffer is released when the data was too large as well.
        free(buffer);
    }
}

// The start of an entry of the object's group, in the direct text.
inline void direct_line(of_save_scope::DirectText& direct, const CoreString& name)
{
    direct.out.new_line(direct.level);
    direct.out.write(name);
}

// The entries made in the direct text's scratch group, written and let go.
void flush_scratch(of_save_scope::DirectText& direct)
{
    ParserGroup& scratch = direct.scratch;
    if (scratch.get_entry_count() == 0) return;
    for (const ParserEntry* entry : scratch.get_all_entries()) {
        if (!entry) continue;
        direct.out.new_line(direct.level);
        direct.out.entry(*entry, direct.level + 1);
    }
    scratch.clear();
}

// The attribute types whose values the direct writer writes itself.
bool takes_values(const OfAttr::Type& type)
{
    return type == OfAttr::TYPE_BOOL || type == OfAttr::TYPE_LONG || type == OfAttr::TYPE_DOUBLE ||
           type == OfAttr::TYPE_STRING || type == OfAttr::TYPE_FILE || type == OfAttr::TYPE_REFERENCE;
}

// The attribute flags with their defaults, made once.
struct FlagDefault {
    OfAttr::Flag flag;
    bool on;
};
// Built once by flag_table(). The masks let write_declaration_settings see in one operation that a
// declaration has only default flags, and skip the loop over the table.
struct FlagTable {
    std::array<FlagDefault, OfAttr::FLAG_COUNT> flags{};
    // With flags of one bit each, the bits set by default and all
    // the flags' bits: most declarations differ in none.
    bool single_bits = true;
    uint32_t defaults = 0, all = 0;
};
const FlagTable& flag_table()
{
    static const FlagTable s_table = [] {
        FlagTable table;
        for (unsigned int i = 0; i < OfAttr::FLAG_COUNT; ++i) {
            const OfAttr::Flag flag = OfAttr::get_flag(i);
            table.flags[i] = {flag, OfAttr::get_flag_default_value(flag)};
            const uint32_t bits = static_cast<uint32_t>(flag);
            // The masks can only stand for the flags if each flag is one bit and no two share it.
            // If one flag breaks this, single_bits turns false and the writer compares the flags
            // one by one instead.
            if (std::popcount(bits) != 1 || (table.all & bits)) table.single_bits = false;
            table.all |= bits;
            if (table.flags[i].on) table.defaults |= bits;
        }
        return table;
    }();
    return s_table;
}

// A custom declaration on one line, up to its values: its type word, name
// and settings in the order OfCid::serialize_attr gives them.
void write_declaration_settings(ParserTextOut& out, const OfClass& cls, const OfAttr& attr,
                                const OfSerialOptions& options)
{
    const CoreString& name = attr.get_name();
    const OfAttr::Type type = attr.get_type();
    const CoreString& type_word = OfCid::get_type_words()[type];
    // A list is written as list<word>. An array gets brackets after its word: three values give
    // [3], and a count of zero gives empty brackets with no number. A single attribute has the
    // bare word.
    if (attr.get_container() == OfAttr::CONTAINER_LIST) {
        out.write("list<", 5);
        out.write(type_word);
        out.put('>');
    } else {
        out.write(type_word);
        if (attr.is_array()) {
            out.put('[');
            if (const unsigned int count = attr.get_serialized_value_count()) out.write_number(count);
            out.put(']');
        }
    }
    out.value_string(name);
    out.write(" {", 2);
    // Words are given their leading blank here. The value calls are made without one, so a blank
    // put before them would show up twice in the text.
    const auto key = [&out](const char* word) {
        out.put(' ');
        out.write(word, static_cast<unsigned int>(std::strlen(word)));
    };
    // An empty text writes neither its word nor a value, so on the line an unset setting is simply
    // absent. The texts lambda below follows the same rule for an empty vector.
    const auto text = [&](const char* word, const CoreString& value) {
        if (value.is_empty()) return;
        key(word);
        out.value_string(value);
    };
    const auto texts = [&](const char* word, const CoreVector<CoreString>& values) {
        if (values.is_empty()) return;
        key(word);
        for (const CoreString& value : values) out.value_string(value);
    };
    text("doc", cls.get_attr_doc(name, false));
    text("unit_base", cls.get_unit_base(name, false));
    text("unit_system", cls.get_unit_system(name, false));
    if (type == OfAttr::TYPE_REFERENCE) texts("filter", attr.get_object_filters());
    if (attr.get_flags() & OfAttr::FLAG_READ_ONLY) {
        key("read_only");
        out.value(true);
    }
    if (type == OfAttr::TYPE_REFERENCE) {
        text("context", attr.get_context_filter());
        text("group_filter", attr.get_group_filter());
    }
    text("null_label", attr.get_null_label());
    text("null_value", attr.get_null_value());
    if (type == OfAttr::TYPE_FILE) texts("extension", attr.get_filename_extensions());
    // DIRTINESS_ALL is the default and is left out. A mask with no names must be told apart from
    // that, so it is written as the word followed by <empty>.
    const auto dirtiness = [&](const char* word, const int& value) {
        if (value == OfAttr::DIRTINESS_ALL) return;
        key(word);
        CoreVector<CoreString> names;
        OfAttr::get_dirtiness_names(names, value);
        for (const CoreString& n : names) {
            // Drops the first ten characters of the name and lower-cases the rest, which is the
            // form the settings use.
            CoreString lower = n.sub_string(10);
            lower.lower_case();
            out.value_string(lower);
        }
        if (names.is_empty()) out.write(" <empty>", 8);
    };
    dirtiness("input", attr.get_def_input_dirtiness());
    dirtiness("output", attr.get_def_output_dirtiness());
    const FlagTable& s_table = flag_table();
    const auto& s_flags = s_table.flags;
    const CoreVector<CoreString>& flag_words = OfCid::get_flag_words();
    const int flags = attr.get_flags();
    // The xor leaves the bits that differ from their defaults. With defaults 0101, flags 0111 and
    // all 0111 it gives 0010, so the loop runs; if that flag is excluded by the options the result
    // is 0 and the loop is skipped.
    const bool any_flag = !s_table.single_bits || ((static_cast<uint32_t>(flags) ^ s_table.defaults) &
                                                   s_table.all & ~options.m_excluded_flags) != 0;
    // The table, the flag words and OfAttr::get_flag share one index, so flag_words[i] must be the
    // word of s_flags[i].flag. The order of the table is also the order of the flags on the line.
    for (unsigned int i = 0; any_flag && i < OfAttr::FLAG_COUNT; ++i) {
        const OfAttr::Flag flag = s_flags[i].flag;
        if (options.m_excluded_flags & static_cast<uint32_t>(flag)) continue;
        const bool state = (flags & flag) != 0;
        // Only a flag that differs from its default is written, with its state. The extra values
        // below follow that state, so a range or a texture mode appears only on a line where its
        // flag is written.
        if (state == s_flags[i].on) continue;
        out.put(' ');
        out.write(flag_words[i]);
        out.value(state);
        double min = 0.0, max = 0.0;
        if (flag == OfAttr::FLAG_NUMERIC_RANGE) {
            attr.get_numeric_range(min, max);
            out.value(min);
            out.value(max);
        } else if (flag == OfAttr::FLAG_UI_RANGE) {
            attr.get_numeric_ui_range(min, max);
            out.value(min);
            out.value(max);
        } else if (flag == OfAttr::FLAG_TEXTURABLE && attr.get_texture_mode() != OfAttr::TEXTURE_MODE_REPLACE) {
            CoreString mode = OfAttr::get_texture_mode_name(attr.get_texture_mode()).sub_string(13);
            mode.lower_case();
            out.value_string(mode);
        }
    }
    for (unsigned int i = 0; i < attr.get_preset_count(); ++i) {
        key("preset");
        out.value_string(attr.get_preset_label(i));
        out.value_string(attr.get_preset_value(i));
    }
    if (attr.has_actions())
        for (const OfAction* action : attr.get_actions()) {
            key("action");
            out.value_string(action->get_name());
        }
}
} // namespace

bool OfObject::should_serialize_attribute(const OfAttr* attr, const OfSerialOptions& options)
{
    // The null test comes first because is_serialization_needed takes a reference. A local
    // attribute is written whatever the options say; one that is not local is left to them.
    return attr && (attr->is_local() || OfAttr::is_serialization_needed(*attr, options));
}

// The object's entry, as a tree.
struct OfObject::TreeWriter {
    const OfObject& object;
    const OfSerialOptions& options;

    ParserEntry* write() const
    {
        // The class name alone does not decide: write_unknown returns nullptr when the asked name
        // or the text was not kept, and the object is then written like any other, under the name
        // Unknown.
        if (object.get_class_name() == "Unknown")
            if (ParserEntry* entry = write_unknown()) return entry;
        ParserEntry* entry = new ParserEntry(object.get_class_name(), ParserEntry::TYPE_IDENTIFIER, 0, 0);
        ParserGroup& group = *entry->add_group(nullptr);
        write_head(group);
        write_attrs(group);
        write_embedded(group);
        write_user_data(group);
        return entry;
    }

    // An object whose class was missing is written back as it was read
    // (nullptr, nothing kept of it: written as any other).
    ParserEntry* write_unknown() const
    {
        CoreString asked;
        CoreString text;
        object.get_custom_data(asked_class_key(), asked);
        object.get_custom_data(unknown_entries_key(), text);
        // Both are needed: without the name the entry would have no class, and without the text
        // the object's contents would be lost from the save.
        if (asked.is_empty() || text.is_empty()) return nullptr;
        ParserEntry* entry = new ParserEntry(asked, ParserEntry::TYPE_IDENTIFIER, 0, 0);
        entry->add_group(nullptr)->set_text(text, default_parser_serial_version, nullptr);
        return entry;
    }

    // The name, version, dates (or the copy's origin), resources,
    // positions and the object's own states.
    void write_head(ParserGroup& group) const
    {
        // The keys every object writes, made once instead of a string each.
        static const CoreString s_name("name"), s_version("#version"), s_created("#created"),
            s_modified("#modified");
        group.add_entry(s_name)->add_string(object.get_name());
        group.add_entry(s_version)->add_double(object.m_class->get_version().get_value());
        // A copy names the object it was taken from in place of its dates, so reading it leaves
        // the dates of the new object alone.
        if (options.m_mode & OfSerialOptions::MODE_COPY) {
            group.add_entry("copy_from")->add_string(object.get_full_name());
        } else {
            // The date goes through uint32_t first to keep its low 32 bits, then through int
            // because the entry stores signed numbers. read_date undoes the second step.
            group.add_entry(s_created)->add_int(static_cast<int>(static_cast<uint32_t>(object.get_creation_date())));
            group.add_entry(s_modified)->add_int(static_cast<int>(static_cast<uint32_t>(object.get_modified_date())));
        }
        if (OfModule* module = object.get_module_base()) write_resources(*module, group, options);
        object.serialize_positions(group);
        const OfObject& proto = object.m_class->get_proto();
        if (object.is_user_locked()) group.add_entry("locked")->add_bool(true);
        if (object.get_flags() & FLAG_DISABLED) group.add_entry("disabled")->add_bool(true);
        // Private and cap_display are compared with the class's prototype and written only when
        // they differ, and then with their value, since either state may be the unusual one.
        // Locked and disabled are written only when set, and the reader takes their absence as
        // false.
        if (object.is_private() != proto.is_private()) group.add_entry("private")->add_bool(object.is_private());
        const CoreString comment = object.get_comment();
        if (!comment.is_empty()) group.add_entry("comment")->add_string(comment);
        const CoreString colortag = object.get_colortag();
        if (!colortag.is_empty()) group.add_entry("colortag")->add_string(colortag);
        if (object.is_cap_display() != proto.is_cap_display())
            group.add_entry("cap_display")->add_bool(object.is_cap_display());
    }

    // The path an instance's source is written by: whole for a copy or
    // flattening, else relative to the save where it can be.
    CoreString source_path() const
    {
        const OfObject& source = *object.m_source;
        CoreString path;
        if (options.m_mode & (OfSerialOptions::MODE_COPY | OfSerialOptions::MODE_FLATTEN)) {
            path = source.get_full_name();
        } else if (!source.is_pending() && (source.is_static() || !options.m_export_root ||
                                            !source.is_external_dependency(*options.m_export_root))) {
            const OfContext* context = object.find_context();
            // Without a context there is nothing to make the path relative to, so the source's
            // full name goes through get_item_path instead.
            path = options.get_item_path(context ? context->get_object_path(source) : source.get_full_name());
        } else if (source.is_external()) {
            path = source.get_full_name();
        } else {
            path = "ext://" + object.get_factory().get_root().get_object_path(source);
        }
        // The substitution is looked up by the full name, since flattening always took the first
        // branch above. A path with no substitute is kept as it is.
        if (options.m_mode & OfSerialOptions::MODE_FLATTEN)
            if (const CoreString* substitute = options.m_path_substitutions.find(path)) path = *substitute;
        return path;
    }

    // The attributes, an instance's source first; custom ones as one
    // entry of declarations after the class's.
    void write_attrs(ParserGroup& group) const
    {
        static const CoreString s_custom_attributes("custom_attributes");
        CoreVector<const OfAttr*> customs;
        if (object.is_instance()) {
            // The source entry goes ahead of the attributes, and its keyword tells an override
            // from a plain instance. The reader's attribute pass treats both words as object
            // keywords and does not take them as values.
            group.add_entry(object.m_is_override ? "specialize" : "source")->add_string(source_path());
            for (const OfAttr* attr : object.m_attributes) {
                // The choice of attributes uses the default options here, while their contents
                // below use the caller's. A caller's option that widens the choice therefore does
                // not make an instance write more attributes.
                if (!attr->is_saveable() || !should_serialize_attribute(attr, OfSerialOptions::get_default()))
                    continue;
                if (object.m_allow_custom_attributes && attr->is_custom()) {
                    // A custom attribute that is not local adds nothing of the instance's own, so
                    // it is dropped rather than declared again.
                    if (attr->is_local()) customs.add(attr);
                    continue;
                }
                ParserEntry* written = attr->serialize(options);
                // An instance keeps only entries that carry a value. An entry that is not added to
                // the group has no other owner and is deleted here; deleting a null result does
                // nothing.
                if (written && written->has_value()) group.add_entry(*written);
                else delete written;
            }
        } else {
            for (const OfAttr* attr : object.m_attributes) {
                if (!attr->is_saveable() || !should_serialize_attribute(attr, options)) continue;
                if (object.m_allow_custom_attributes && attr->is_custom()) {
                    // Held back so that all the declarations end up in one custom_attributes entry
                    // after the class's attributes.
                    customs.add(attr);
                    continue;
                }
                if (ParserEntry* written = attr->serialize(options)) group.add_entry(*written);
            }
        }
        if (!customs.is_empty()) {
            ParserGroup* declarations = group.add_entry(s_custom_attributes)->add_group(nullptr);
            OfCid::serialize_attrs(customs, *declarations, options);
            write_declarations_on_one_line(*declarations);
        }
    }

    // The embedded objects that hold something of their own.
    void write_embedded(ParserGroup& group) const
    {
        ParserGroup* embedded = nullptr;
        for (const OfObject* child : object.m_embedded_objects) {
            // Static children are not part of the save. DirectWriter::takes_object uses the same
            // test, so an object whose children are all static can still be written straight.
            if (child->is_static()) continue;
            const OfAttr* holder = child->get_parent_attribute();
            // A child is kept when something would be lost without it: its own source or override,
            // local values, being the source of others, having no holding attribute, or being held
            // by a saveable attribute with a local value. A child that fails all of these is left
            // out.
            const bool keep = child->is_instance() || child->m_is_override || keeps_saveable_values(*child) ||
                              child->is_source() || !holder || (holder->is_saveable() && holder->is_local());
            if (!keep) continue;
            // Returns an entry only while no direct text is set for the thread.
            // OfObject::serialize sets it aside before it uses this writer, or the child would go
            // into the text at this place and come back as nullptr.
            ParserEntry* written = child->serialize(options);
            if (!written) continue;
            // The embedded_objects entry is made for the first child that is written, so an object
            // without any gets no empty group.
            if (!embedded) embedded = group.add_entry("embedded_objects")->add_group(nullptr);
            embedded->add_entry(*written);
        }
    }

    // The class's user data, when it writes any.
    void write_user_data(ParserGroup& group) const
    {
        static const CoreString s_user_data("user_data");
        // The entry is built apart from the object's group because only the class knows whether it
        // has something to write. If its group stays empty the entry is deleted and the object has
        // no user_data at all.
        ParserEntry* user_data = new ParserEntry(s_user_data, ParserEntry::TYPE_IDENTIFIER, 0, 0);
        object.m_class->serialize_user_data(object, *user_data->add_group(nullptr));
        if (user_data->get_group(0)->get_entry_count() > 0) group.add_entry(*user_data);
        else delete user_data;
    }
};

// The object's text written straight, for the objects of a save that
// hold nothing it does not take (false, nothing written, else): the
// entries the tree would hold, in its order and forms.
struct OfObject::DirectWriter {
    const OfObject& object;
    const OfSerialOptions& options;
    of_save_scope::DirectText& direct;

    bool write() const
    {
        // Must come before the first write. Text already sent to the output cannot be taken back,
        // and a false result makes serialize write the whole object again from its tree.
        if (!takes_object()) return false;
        ParserTextOut& out = direct.out;
        out.write(object.get_class_name());
        out.write(" {", 2);
        write_head();
        write_attrs();
        write_user_data();
        // The level in the direct text is that of the object's entries, so the closing brace goes
        // one level further out, in line with the class name.
        out.new_line(direct.level - 1);
        out.put('}');
        return true;
    }

    // The parts of write(), one call each per object of a save: kept in
    // it as the one function they were.

    // What the tree alone writes: a missing class's entries, a copy's
    // origin, an instance's source, resources and embedded objects.
    [[gnu::always_inline]] bool takes_object() const
    {
        if (object.get_class_name() == "Unknown" || (options.m_mode & OfSerialOptions::MODE_COPY) ||
            object.is_instance())
            return false;
        if (OfModule* module = object.get_module_base())
            if (module->get_project_resource_count() > 0) return false;
        // One embedded object that is not static is enough to refuse, even if the tree writer
        // would then leave it out. Refusing too often costs only time, as the tree gives the same
        // text.
        for (const OfObject* embedded : object.m_embedded_objects)
            if (!embedded->is_static()) return false;
        return true;
    }

    // The name, version, dates, positions and the object's own states.
    [[gnu::always_inline]] void write_head() const
    {
        ParserTextOut& out = direct.out;
        static const CoreString s_name("name"), s_version("#version"), s_created("#created"),
            s_modified("#modified"), s_locked("locked"), s_disabled("disabled"), s_private("private"),
            s_comment("comment"), s_colortag("colortag"), s_cap_display("cap_display");
        direct_line(direct, s_name);
        out.value_string(object.get_name());
        direct_line(direct, s_version);
        out.value(object.m_class->get_version().get_value());
        direct_line(direct, s_created);
        out.value(static_cast<int>(static_cast<uint32_t>(object.get_creation_date())));
        direct_line(direct, s_modified);
        out.value(static_cast<int>(static_cast<uint32_t>(object.get_modified_date())));
        // Uses the shared scratch group, which has to be empty on entry. It is flushed at once so
        // that the positions come after the dates and before the states, as in the tree.
        object.serialize_positions(direct.scratch);
        flush_scratch(direct);
        const OfObject& proto = object.m_class->get_proto();
        if (object.is_user_locked()) {
            direct_line(direct, s_locked);
            out.value(true);
        }
        if (object.get_flags() & FLAG_DISABLED) {
            direct_line(direct, s_disabled);
            out.value(true);
        }
        if (object.is_private() != proto.is_private()) {
            direct_line(direct, s_private);
            out.value(object.is_private());
        }
        const CoreString comment = object.get_comment();
        if (!comment.is_empty()) {
            direct_line(direct, s_comment);
            out.value_string(comment);
        }
        const CoreString colortag = object.get_colortag();
        if (!colortag.is_empty()) {
            direct_line(direct, s_colortag);
            out.value_string(colortag);
        }
        if (object.is_cap_display() != proto.is_cap_display()) {
            direct_line(direct, s_cap_display);
            out.value(object.is_cap_display());
        }
    }

    // The class's attributes, then the custom ones' declarations (from
    // their tree where they are not all plain).
    [[gnu::always_inline]] void write_attrs() const
    {
        ParserTextOut& out = direct.out;
        const unsigned int level = direct.level;
        // The vector belongs to the direct text and is reused by each object of the save, so it is
        // emptied before use.
        CoreVector<const OfAttr*>& customs = direct.customs;
        customs.remove_all();
        for (const OfAttr* attr : object.m_attributes) {
            if (!attr->is_saveable() || !should_serialize_attribute(attr, options)) continue;
            if (object.m_allow_custom_attributes && attr->is_custom()) {
                customs.add(attr);
                continue;
            }
            write_attr(*attr);
        }
        // write_declarations checks everything before it writes, so on false the text is still as
        // it was and the entry can be written from its tree instead. With no custom attributes
        // there is no custom_attributes entry in either form.
        if (!customs.is_empty() && !write_declarations(customs)) {
            static const CoreString s_custom_attributes("custom_attributes");
            ParserEntry entry(s_custom_attributes, ParserEntry::TYPE_IDENTIFIER, 0, 0);
            ParserGroup* declarations = entry.add_group(nullptr);
            OfCid::serialize_attrs(customs, *declarations, options);
            write_declarations_on_one_line(*declarations);
            out.new_line(level);
            out.entry(entry, level + 1);
        }
    }

    // The class's user data, when it writes any.
    [[gnu::always_inline]] void write_user_data() const
    {
        ParserTextOut& out = direct.out;
        ParserGroup& scratch = direct.scratch;
        static const CoreString s_user_data("user_data");
        object.m_class->serialize_user_data(object, scratch);
        // When there is data, move_entries takes it out of the scratch group into a proper
        // user_data entry, which leaves the scratch empty for the next object. When there is none,
        // the scratch was never filled.
        if (scratch.get_entry_count() > 0) {
            ParserEntry user_data(s_user_data, ParserEntry::TYPE_IDENTIFIER, 0, 0);
            scratch.move_entries(*user_data.add_group(nullptr));
            out.new_line(direct.level);
            out.entry(user_data, direct.level + 1);
        }
    }

    // An attribute of the class, as OfAttr::serialize writes it: plain
    // values straight, any other form from its entry.
    void write_attr(const OfAttr& attr) const
    {
        // The plain form, a name followed by values, is enough only if nothing but the values must
        // be written. The attribute must be declared by the class itself unless declarations are
        // off, no option may ask for a group or leave plain values out, and the type must be one
        // write_values knows.
        const OfAttr* declaring = attr.get_declaring_attr();
        if ((declaring->m_object->is_proto() || options.m_no_declarations) && !options.m_force_group &&
            !options.m_skip_plain_values && (attr.is_local() || options.m_write_inherited_values) &&
            takes_values(attr.get_type()) && !attr.is_serialize_group_needed(options)) {
            direct_line(direct, attr.get_name());
            write_values(attr);
            return;
        }
        // The entry made here is only a step towards the text, so this function owns it. A null
        // result means there is nothing to write, and it is tested before the new line so that no
        // blank line is left.
        const std::unique_ptr<ParserEntry> entry(attr.serialize(options));
        if (!entry) return;
        direct.out.new_line(direct.level);
        direct.out.entry(*entry, direct.level + 1);
    }

    // The object's custom declarations as OfCid::serialize_attrs writes
    // them, each on one line: for declarations of the default hint with
    // their values, settings of plain words and no class attribute
    // depending on another (false, nothing written, else).
    bool write_declarations(const CoreVector<const OfAttr*>& customs) const
    {
        const OfClass& cls = *object.m_class;
        // These three groups of tests look at the class alone and cost little, so they come before
        // the custom attributes are examined. Anything they refuse is written from the tree made
        // by OfCid::serialize_attrs.
        for (unsigned int i = 0; i < cls.get_attribute_count(); ++i)
            if (cls.get_attribute(i)->get_dependency_count() > 0) return false;
        if (!cls.get_collapsed_group_names().is_empty() || !cls.get_weighted_group_names().is_empty() ||
            !cls.get_documented_group_names().is_empty())
            return false;
        const OfClass* base = cls.get_base_class();
        // The groups in their first order, "general" first; each
        // declaration's group by its index.
        static const CoreString s_general("general");
        CoreVector<const CoreString*>& groups = direct.groups;
        CoreVector<unsigned int>& group_of = direct.group_of;
        CoreVector<const OfAttr*>& declared = direct.declared;
        groups.remove_all();
        group_of.remove_all();
        declared.remove_all();
        // The general group takes index 0 even if no attribute uses it. Attributes in the groups
        // general, look, general give the indices 0, 1, 0, so both general ones are written first
        // and the look one after them.
        groups.add(&s_general);
        for (const OfAttr* attr : customs) {
            // A single declaration that is not plain refuses them all, which is why this loop only
            // collects and writes nothing.
            if (!attr->is_custom() || !is_plain_declaration(*attr)) return false;
            // The base class already declares this attribute, so it is not declared a second time.
            if (base && base->attribute_exists(attr->get_name())) continue;
            const CoreString& group = attr->get_group_name();
            unsigned int g = 0;
            while (g < groups.get_count() && *groups[g] != group) ++g;
            // The search ended without a match, so g is the index the new group is about to get.
            // declared and group_of are filled in step below, and entry k of one belongs to entry
            // k of the other.
            if (g == groups.get_count()) groups.add(&group);
            declared.add(attr);
            group_of.add(g);
        }
        ParserTextOut& out = direct.out;
        const unsigned int level = direct.level;
        static const CoreString s_custom_attributes("custom_attributes"), s_attribute_group("attribute_group"),
            s_doc("doc"), s_collapsed("collapsed"), s_ui_weight("ui_weight");
        // From here on the function must end with true, since the text has been started.
        direct_line(direct, s_custom_attributes);
        out.write(" {", 2);
        for (unsigned int g = 0; g < groups.get_count(); ++g) {
            // The general group has no attribute_group around it: its declarations stand directly
            // in custom_attributes, one level further out than those of a named group.
            const bool general = *groups[g] == s_general;
            unsigned int at = level + 1;
            if (!general) {
                out.new_line(level + 1);
                out.write(s_attribute_group);
                out.value_string(*groups[g]);
                out.write(" {", 2);
                at = level + 2;
                const CoreString& doc = cls.get_group_doc(*groups[g], false);
                if (!doc.is_empty()) {
                    out.new_line(at);
                    out.write(s_doc);
                    out.value_string(doc);
                }
                if (cls.has_group_ui_collapsed(*groups[g])) {
                    out.new_line(at);
                    out.write(s_collapsed);
                    out.value(cls.is_group_ui_collapsed(*groups[g], false));
                }
                double weight = 0.0;
                if (cls.is_group_ui_weighted(*groups[g], weight, false)) {
                    out.new_line(at);
                    out.write(s_ui_weight);
                    out.value(weight);
                }
            }
            // One pass over the declarations for each group keeps their original order inside it
            // without sorting.
            for (unsigned int k = 0; k < declared.get_count(); ++k) {
                if (group_of[k] != g) continue;
                out.new_line(at);
                write_declaration(*declared[k]);
            }
            if (!general) {
                out.new_line(level + 1);
                out.put('}');
            }
        }
        out.new_line(level);
        out.put('}');
        return true;
    }

    // Whether a custom attribute's declaration holds settings of plain
    // words only, which write_declaration writes: the default hint, no
    // curve, animation, texture, shading variable, expression, locked
    // or disabled value, settings or interface data.
    bool is_plain_declaration(const OfAttr& attr) const
    {
        const OfAttr::Type type = attr.get_type();
        if (attr.get_visual_hint() != OfAttr::VISUAL_HINT_DEFAULT || !takes_values(type)) return false;
        if (OfCid::get_type_words()[type].is_empty()) return false;
        const OfAttrShared* share = attr.m_shared;
        // The flags, expressions and overrides are kept per value, so one animated or locked value
        // among many is enough to send the whole declaration to the tree.
        for (unsigned int i = 0; i < share->get_count(); ++i) {
            const OfAttrValueEntry& value = of_attr_storage::entry(share->values[i]);
            if (value.flags & (OfAttrValueEntry::VALUE_ANIMATED | OfAttrValueEntry::VALUE_LOCKED)) return false;
            if (of_attr_anim::expression_of(value) || attr.has_expression_overrides(i)) return false;
        }
        if (share->texture != OfAttrPtr::s_null || share->shading_variable != OfAttrPtr::s_null) return false;
        if (share->disabled && !share->disabled->is_empty()) return false;
        if (options.m_write_flag_differences && attr.m_revert_state && attr.m_revert_state->m_serial) return false;
        // The settings are looked at on the source share, while the values, texture and disabled
        // states above are read from the attribute's own share.
        const OfAttrShared* source = attr.get_source_share();
        if (source->settings && !source->settings->entries.empty() && share->settings) return false;
        // Interface data is written whenever the attribute keeps a table of it.
        const std::unique_ptr<ParserEntry> ui(attr.serialize_uidata());
        return !ui;
    }

    // One declaration on one line, its values last.
    void write_declaration(const OfAttr& attr) const
    {
        ParserTextOut& out = direct.out;
        write_declaration_settings(out, *object.m_class, attr, options);
        // The same condition on plain values as in write_attr. When it fails, the declaration is
        // still written, with its settings and no value word.
        if (!options.m_skip_plain_values && (attr.is_local() || options.m_write_inherited_values)) {
            out.put(' ');
            out.write("value", 5);
            write_values(attr);
        }
        out.write(" }", 2);
    }

    // The values of an attribute of a kind takes_values() takes, after
    // its name, as serialize_value adds them to an entry (" <empty>" for none).
    void write_values(const OfAttr& attr) const
    {
        const OfAttr::Type type = attr.get_type();
        const OfAttrShared* share = attr.m_shared;
        // Any page other than the committed one is read as the live page, so the two pages are the
        // only ones ever used as an index here.
        const unsigned int count = share->get_count();
        const OfAttr::ValuePage page =
            options.m_value_page == OfAttr::VALUE_PAGE_COMMITTED ? OfAttr::VALUE_PAGE_COMMITTED : OfAttr::VALUE_PAGE_LIVE;
        ParserTextOut& out = direct.out;
        bool any = false;
        // Inside the switch a break goes on to set any, while a continue leaves the value out
        // altogether. The difference decides whether <empty> is written at the end.
        for (unsigned int i = 0; i < count; ++i) {
            const OfAttrValueEntry::Slot& slot = of_attr_storage::entry(share->values[i]).pages[page];
            switch (type) {
            case OfAttr::TYPE_BOOL: out.value(slot.b); break;
            case OfAttr::TYPE_LONG: out.value(static_cast<int>(slot.l)); break;
            case OfAttr::TYPE_DOUBLE: out.value(slot.d); break;
            case OfAttr::TYPE_STRING:
            case OfAttr::TYPE_FILE: out.value_string(attr._get_string(share, i, page, true)); break;
            default: {
                const OfObject* target = of_attr_storage::reference_pool().get(slot.reference)->object;
                if (!target) {
                    // A null target in a list is dropped. A reference that is not a list has to
                    // keep its place, so it gets an empty string. A list that holds two null
                    // references therefore ends as <empty>.
                    if (attr.is_list()) continue;
                    out.value_string(CoreString());
                    break;
                }
                // A top object of the referrer's own context is written by
                // its name, which is what its path there comes to.
                if (!target->get_parent() && !(options.m_mode & (OfSerialOptions::MODE_COPY | OfSerialOptions::MODE_FLATTEN)) &&
                    !options.m_export_root && (options.m_path_prefix.is_empty() || !options.has_path_replacement())) {
                    const OfContext* here = attr.m_object->find_context();
                    if (here && target->get_context() == here) {
                        out.value_string(target->get_name());
                        break;
                    }
                }
                bool skip = false;
                const CoreString path = attr.write_object_path(*target, options, false, skip);
                // write_object_path can ask for the target to be left out; nothing has been
                // written for this value yet, so passing over it leaves no gap.
                if (skip) continue;
                out.value_string(path);
                break;
            }
            }
            any = true;
        }
        if (type == OfAttr::TYPE_REFERENCE && count == 0 && attr.m_object->is_instance()) {
            out.value_string(CoreString());
            any = true;
        }
        if (!any) out.write(" <empty>", 8);
    }
};

ParserEntry* OfObject::serialize(const OfSerialOptions& options) const
{
    // Runs before either writer looks at the object, so whatever the class does to it in this call
    // is part of what is written.
    m_class->on_serialize_object(*this);
    of_save_scope::DirectText* const direct = of_save_scope::t_direct_text;
    // Without a direct text the caller gets the entry and owns it. With one, the object goes into
    // the text and the result is nullptr, which there does not mean a failure.
    if (!direct) return TreeWriter{*this, options}.write();
    // What this object's parts serialize (embedded objects, parts written
    // from trees) gives entries.
    const of_save_scope::Pointing<of_save_scope::DirectText> set_aside(of_save_scope::t_direct_text, nullptr);
    if (DirectWriter{*this, options, *direct}.write()) return nullptr;
    // What the straight writer does not take is written from its tree.
    if (ParserEntry* entry = TreeWriter{*this, options}.write()) {
        // The entry was built only to be written out, so it is deleted right after.
        direct->out.entry(*entry, direct->level);
        delete entry;
    }
    return nullptr;
}

CoreString OfObject::get_as_string(const OfSerialOptions& options)
{
    // Resource data met here is not kept past the call.
    OfSerialOptions local(options);
    // The local options start as a copy of the caller's, so resources already stored there are
    // found and not serialized again. New ones go into the local map only.
    std::unique_ptr<ParserEntry> entry(serialize(local));
    // Entries whose key the caller's options also hold belong to the caller and must survive. The
    // others were made during this call and would be lost with the local options, so they are
    // deleted here.
    for (auto it = local.m_resources.begin(); it != local.m_resources.end(); ++it)
        if (!options.m_resources.contains(it.get_key())) delete it.get_value();
    CoreString text;
    if (entry) entry->get_text(text, true, 1);
    return text;
}

CoreVersion OfObject::pre_deserialize(ParserGroup& group)
{
    CoreVersion version = m_class->get_version();
    static const CoreString s_version("#version");
    const ParserEntry* keyword = group.get_keyword(s_version);
    // The class's own version stands in when the entry has no version or one that is not a double,
    // so such an object is read as if it were current.
    if (keyword && keyword->get_value_count() > 0 && keyword->is_value_double(0)) version = keyword->get_double(0);
    // The class sees the group itself, before the attributes are read from it. Changes it makes to
    // the entries at this point are what the rest of the read finds.
    m_class->on_pre_deserialize_object(*this, version, group);
    return version;
}

// Reads the dates first, then the embedded objects, the attributes and last the user data. False
// means only that the entry has no group as its first value; an entry inside it that cannot be
// used is passed over without changing the result.
bool OfObject::deserialize(const ParserEntry& entry, const OfSerialOptions& options, const bool& create_missing,
                           CoreVector<OfAttr*>* created)
{
    if (entry.get_value_count() < 1 || !entry.is_value_group(0)) return false;
    OfObjectFactory& factory = get_factory();
    OfApp& app = factory.get_application();
    // A protected object must not change under a running evaluation. The evaluation is asked to
    // stop and the whole read is queued as a command on this object, which
    // replay_object_deserialize runs later.
    if (is_protected() && app.is_evaluating()) {
        app.stop_evaluation(false);
        auto record = std::make_unique<CmdObjectDeserializeData>();
        record->object = this;
        record->entry = entry.get_binary();
        record->create_missing = create_missing;
        record->options = options;
        // The release hands the record over to the factory together with the command. True is
        // returned although nothing has been read yet, so a caller cannot rely on the new values
        // at once, and its created list stays as it was.
        factory.add_command(*this, &replay_object_deserialize, record.release());
        return true;
    }
    // Done only for a read that goes on now; the branch above returns with its command still
    // queued.
    factory.flush();
    set_state(3);
    // The parser gives the group only through an entry that is not const, hence the cast here and
    // in the functions below.
    ParserGroup* group = const_cast<ParserEntry&>(entry).get_group(0);
    if (const ParserEntry* created_date = group->get_keyword("#created"))
        if (created_date->get_value_count() > 0 && created_date->is_value_int(0))
            set_creation_date(read_date(*created_date));
    if (const ParserEntry* modified = group->get_keyword("#modified"))
        if (modified->get_value_count() > 0 && modified->is_value_int(0)) set_modified_date(read_date(*modified));
    // The embedded objects are handled before this object's own attributes, so that they are in
    // place when an attribute's value names one of them.
    ParserEntry* embedded = group->get_entry("embedded_objects");
    if (embedded && embedded->get_value_count() > 0 && embedded->is_value_group(0)) {
        ParserGroup* objects = embedded->get_group(0);
        for (unsigned int i = 0; i < objects->get_entry_count(); ++i) {
            ParserEntry* child = objects->get_entry(i);
            if (child->get_value_count() < 1 || !child->is_value_group(0)) continue;
            const ParserEntry* name = child->get_group(0)->get_entry("name");
            // The name is the only way to match an entry with an embedded object, so an entry
            // without one is skipped.
            if (!has_string(name)) continue;
            // An embedded object that exists is read again in place, with create_missing set to
            // true for its own children whatever the caller asked. A missing one is added only if
            // the caller allows it and the object has a context to add it to.
            if (OfObject* existing = embedded_object_exists(name->get_string(0), empty_flags_mask))
                existing->deserialize(*child, options, true, nullptr);
            else if (create_missing && find_context())
                find_context()->add_embedded_object(*this, *child, options);
        }
    }
    CoreVector<OfAttr*> read;
    const ParserEntry* user_data = nullptr;
    deserialize_attrs(options, entry, read, user_data, created);
    // Kept for last so the class finds the attributes already read. The pointer leads into the
    // entry's tree, so it is good only as long as the entry itself.
    if (user_data) deserialize_user_data(*user_data);
    set_state(0);
    return true;
}

void OfObject::deserialize_user_data(const ParserEntry& entry)
{
    if (entry.get_value_count() < 1 || !entry.is_value_group(0)) return;
    m_class->deserialize_user_data(*this, *const_cast<ParserEntry&>(entry).get_group(0));
}

void OfObject::deserialize_attrs(const OfSerialOptions& options, const ParserEntry& entry, CoreVector<OfAttr*>& read,
                                 const ParserEntry*& user_data, CoreVector<OfAttr*>* created)
{
    // Both results are reset before the first test, so an entry with no group leaves the caller an
    // empty list and a null pointer rather than old contents.
    read.remove_all();
    user_data = nullptr;
    if (entry.get_value_count() < 1 || !entry.is_value_group(0)) return;
    ParserGroup& group = *const_cast<ParserEntry&>(entry).get_group(0);
    read.reserve(group.get_entry_count());
    const CoreVersion version = pre_deserialize(group);
    // Locked and disabled start as false, so an entry that does not name them clears them on the
    // object. Display and private start from the object's present state and keep it when the entry
    // is silent. All four are applied at the end.
    bool locked = false;
    bool disabled = false;
    bool display = is_cap_display();
    bool is_private_item = is_private();
    deserialize_positions(group);
    const bool replacing = (options.m_mode & OfSerialOptions::MODE_REPLACE) != 0;
    if (replacing) {
        // The custom attributes are gathered first because removing one changes m_attributes,
        // which the loop is walking. Those still wanted come back from the entry's
        // custom_attributes.
        CoreVector<OfAttr*> customs;
        for (OfAttr* attr : m_attributes)
            if (attr->is_custom()) customs.add(attr);
        for (OfAttr* attr : customs) remove_attribute(*attr);
    }
    CoreVector<const ParserEntry*> resources;
    CoreSet<OfAttr*> strays;
    CoreString comment;
    CoreString colortag;
    // Values are written in attribute order: the one after the last found
    // is tried before a scan.
    unsigned int next = 0;
    // What every value's read asks again is asked for the object, and again
    // after anything else ran: the thread, an evaluation, the serial mode,
    // instances and overrides, the CAMs of the contexts above.
    const OfApp& app = get_factory().get_application();
    // The short way of reading skips work that matters when others depend on the values. It is
    // ruled out for a paste or replace, for an object that has a source or instances, is remote or
    // being deleted, off the application's thread, during an evaluation, and under a context with
    // a CAM.
    auto may_read_shared = [&]() {
        if (options.m_mode & (OfSerialOptions::MODE_PASTE | OfSerialOptions::MODE_REPLACE)) return false;
        if (is_instance() || m_is_override || !m_instances.is_empty() || is_remote() || get_state() == STATE_DELETING)
            return false;
        if (!(of_read_scope::is_app_thread(app) || app.is_app_thread()) || app.is_evaluating()) return false;
        for (const OfContext* context = find_context(); context; context = context->get_parent())
            if (context->get_cam_count() != 0) return false;
        return true;
    };
    bool shared_reads = false;
    bool asked = false;
    // Tries the short read first and falls back to the full one when the object does not allow it
    // or the attribute refuses it. The answer of may_read_shared is kept from one value to the
    // next and dropped as soon as other code may have run.
    auto read_value = [&](OfAttr& attr, const ParserEntry& item) {
        read.add(&attr);
        if (!asked) {
            shared_reads = may_read_shared();
            asked = true;
        }
        if (shared_reads && attr.read_shared_values(item)) {
            if (attr.get_type() == OfAttr::TYPE_STRING) asked = false;  // a changed text was announced
            return;
        }
        // Put before the calls below, as they may change what the answer was based on; the next
        // value then asks again.
        asked = false;
        // The old local value of an instance or override is given up first, so the entry is read
        // onto the inherited state and not onto what an earlier read left.
        if ((is_instance() || m_is_override) && attr.is_local()) attr.make_local(false, nullptr);
        attr.deserialize(item, options);
    };
    for (unsigned int i = 0; i < group.get_entry_count(); ++i) {
        const ParserEntry& item = *group.get_entry(i);
        // Most entries hold the next attribute's values: matched without
        // copying the name out of the tree (never one named like an object word).
        if (next < m_attributes.get_count() && item.is_named(m_attributes[next]->get_name()) &&
            !is_object_keyword(m_attributes[next]->get_name())) {
            read_value(*m_attributes[next++], item);
            continue;
        }
        // The object's name was read with the object.
        static const CoreString s_name("name");
        if (item.is_named(s_name)) continue;
        asked = false;  // what follows may run anything
        const CoreString& name = item.get_name();
        if (!is_object_keyword(name)) {
            OfAttr* attr = nullptr;
            const unsigned int k = find_attribute_index(name);
            // 0xFFFFFFFF is the index given when no attribute has this name.
            if (k != 0xFFFFFFFFu) {
                attr = m_attributes[k];
                next = k + 1;
            }
            if (attr) {
                read_value(*attr, item);
            } else if (OfAttr* stray = add_stray_attribute(item)) {
                strays.add(stray);
            }
        } else if (name == "user_data") {
            user_data = &item;
        } else if (name == "resource") {
            // Only noted here and applied after the pass, once the whole entry has been read. A
            // replace ignores the resource links and leaves the module's resources as they are.
            if (!replacing) resources.add(&item);
        } else if (name == "colortag" || name == "comment") {
            if (!has_string(&item)) continue;
            // For a replace the text is held back and set after the loop even if it stayed empty,
            // so a comment or colortag the entry does not have is cleared. In the other modes a
            // missing one leaves the present text alone.
            if (replacing) (name == "comment" ? comment : colortag) = item.get_string(0);
            else if (name == "comment") set_comment(item.get_string(0));
            else set_colortag(item.get_string(0));
        } else if (name == "custom_attributes") {
            if (item.get_value_count() < 1 || !item.is_value_group(0)) continue;
            const ParserGroup* declarations = const_cast<ParserEntry&>(item).get_group(0);
            CoreVector<const ParserEntry*> entries;
            entries.reserve(declarations->get_entry_count());
            // At most one attribute a declaration: the lists grow once, not
            // at each of an object's declarations.
            unsigned int declared = 0;
            static const CoreString s_attribute_group("attribute_group");
            for (unsigned int k = 0; k < declarations->get_entry_count(); ++k) {
                const ParserEntry* declaration = declarations->get_entry(k);
                entries.add(declaration);
                const bool grouped = declaration->is_named(s_attribute_group) && declaration->get_value_count() >= 2 &&
                                     declaration->is_value_group(1);
                // An upper bound for the space to reserve. Two declarations and a group with a doc
                // entry and three declarations give 1 + 1 + 4 = 6, although only five attributes
                // can come of them.
                declared += grouped ? declaration->get_value(1)->get_group()->get_entry_count() : 1;
            }
            CoreVector<OfAttr*> made;
            made.reserve(declared);
            m_attributes.reserve(m_attributes.get_count() + declared);
            OfCid::deserialize_attrs(*this, entries, options, made, false);
            read.reserve(read.get_count() + made.get_count());
            // These attributes count as read, so the reset of unlisted ones leaves them alone.
            // They are also the only ones reported through created: strays are not.
            for (OfAttr* attr : made) {
                read.add(attr);
                if (created) created->add(attr);
            }
        } else if (name == "disabled" || name == "locked" || name == "cap_display" || name == "private") {
            // "private" is written when it differs from the class: it is the
            // item's state, never an attribute.
            if (!has_bool(&item)) continue;
            // Only stored at this point. The states are applied after the hooks, so a lock named
            // early in the entry is not yet in force while later values are read.
            const bool value = item.get_bool(0);
            if (name == "disabled") disabled = value;
            else if (name == "locked") locked = value;
            else if (name == "cap_display") display = value;
            else is_private_item = value;
        }
        // The remaining keywords (embedded objects, name, source, specialize,
        // copy_from, positions) are read before or after this pass.
    }
    if (replacing) {
        set_comment(comment);
        set_colortag(colortag);
    }
    if (options.m_reset_unlisted) {
        // The attributes read come mostly in attribute order: a cursor over
        // them finds each without a set of them.
        unsigned int cursor = 0;
        // Finds an attribute in the read list, starting behind the last one found. With a, b, c
        // read, asking for b sets the cursor to 2 and c is then found in one step; a later
        // question for a is answered by the second loop, which leaves the cursor where it is.
        auto listed = [&read, &cursor](const OfAttr* attr) {
            for (unsigned int k = cursor; k < read.get_count(); ++k)
                if (read[k] == attr) {
                    cursor = k + 1;
                    return true;
                }
            for (unsigned int k = 0; k < cursor; ++k)
                if (read[k] == attr) return true;
            return false;
        };
        CoreVector<OfAttr*> unlisted;
        // Only local, saveable values can be reset; strays are looked up separately because they
        // never enter the read list. The attributes are gathered first and reset afterwards, so
        // the search is finished before anything changes.
        for (OfAttr* attr : m_attributes)
            if (attr->is_local() && attr->is_saveable() && !listed(attr) && !strays.contains(attr)) unlisted.add(attr);
        for (OfAttr* attr : unlisted) attr->make_local(false, nullptr);
    }
    if (OfModule* module = get_module_base()) {
        ResourceManager* manager = get_factory().get_resource_manager();
        for (const ParserEntry* resource : resources) {
            // A link needs an integer id and a string key, the two values write_resources gives
            // it. Anything else is skipped.
            if (resource->get_value_count() < 2 || !resource->is_value_int(0) || !resource->is_value_string(1)) continue;
            const int id = resource->get_int(0);
            const CoreString& key = resource->get_string(1);
            ParserEntry* const* stored = options.m_resources.find(key);
            // A resource the manager already has under this key comes first, then the binary data
            // stored with the options. If neither is there, the id is still set with its key and
            // null data, so the link itself is not lost.
            if (ResourceObject* existing = manager ? manager->resource_exists(key) : nullptr) {
                module->set_resource_data(id, existing->get_data(), key);
            } else if (stored && *stored && (*stored)->get_value_count() > 1 &&
                       (*stored)->get_value_type(1) == ParserValue::TYPE_BINARY_DATA) {
                module->set_resource_data(id, (*stored)->get_binary_data(1), (*stored)->get_binary_data_size(1),
                                          (*stored)->get_string(0));
            } else {
                module->set_resource_data(id, static_cast<ResourceData*>(nullptr), key);
            }
        }
        // Comes after the resources are set, so the module finds them in place, and before the
        // hook of the class.
        module->on_deserialize(version, group, options);
    }
    m_class->on_deserialize_object(*this, version, group, options);
    OfContext* context = get_context();
    // The lock of a context's options object stands for the context, so the lock read from the
    // entry is set there instead of on the object.
    if (context && context->is_options(*this)) context->set_user_locked(locked);
    else set_user_locked(locked);
    // Unlike the other states this one is set only when it changes.
    if (is_private_item != is_private()) set_private(is_private_item);
    set_disabled(disabled);
    set_cap_display(display);
}

// Makes an attribute for an entry the object does not know, with its type guessed from the values.
// Returns nullptr, and the entry is dropped, when it gives no usable type or the attribute cannot
// be added. An entry with a group becomes a list, one with plain values a single attribute.
OfAttr* OfObject::add_stray_attribute(const ParserEntry& entry)
{
    const CoreString& name = entry.get_name();
    if (entry.get_value_count() > 0 && entry.is_value_group(0)) {
        const ParserEntry* values = const_cast<ParserEntry&>(entry).get_group(0)->get_entry("value");
        // A group without a value entry gives nothing to take a type from.
        if (!values) return nullptr;
        // Stays the type when the value entry is there but holds no values.
        OfAttr::Type type = OfAttr::TYPE_STRING;
        if (values->get_value_count() > 0) {
            switch (values->get_value_type(0)) {
            case ParserValue::TYPE_BOOL: type = OfAttr::TYPE_BOOL; break;
            case ParserValue::TYPE_CHAR: type = OfAttr::TYPE_LONG; break;
            // Whole numbers may stand among doubles: 1 2.5 starts with an int, but the second
            // value makes it a double list, where a long one would lose the fraction.
            case ParserValue::TYPE_INT:
                type = OfAttr::TYPE_LONG;
                for (unsigned int i = 1; i < values->get_value_count(); ++i)
                    if (values->is_value_double(i)) type = OfAttr::TYPE_DOUBLE;
                break;
            case ParserValue::TYPE_DOUBLE: type = OfAttr::TYPE_DOUBLE; break;
            case ParserValue::TYPE_STRING: type = OfAttr::TYPE_STRING; break;
            default: return nullptr;
            }
        }
        OfAttr* attr = add_attribute(name, type, OfAttr::CONTAINER_LIST, OfAttr::VISUAL_HINT_DEFAULT, "general");
        if (!attr) return nullptr;
        attr->set_flags((attr->get_flags() & ~(OfAttr::FLAG_HIDDEN | OfAttr::FLAG_SAVEABLE)) | 0x21018);
        attr->deserialize(entry, OfSerialOptions::get_default());
        return attr;
    }
    const unsigned int count = entry.get_value_count();
    // The first value sets the type, and an entry with no values becomes a string attribute with
    // nothing set. Unlike in a group, every other value must have the same parser type, so 1 2.5
    // is refused here.
    const ParserValue::Type first = count > 0 ? entry.get_value_type(0) : ParserValue::TYPE_STRING;
    for (unsigned int i = 1; i < count; ++i)
        if (entry.get_value_type(i) != first) return nullptr;
    OfAttr::Type type;
    switch (first) {
    case ParserValue::TYPE_BOOL: type = OfAttr::TYPE_BOOL; break;
    case ParserValue::TYPE_CHAR:
    case ParserValue::TYPE_INT: type = OfAttr::TYPE_LONG; break;
    case ParserValue::TYPE_DOUBLE: type = OfAttr::TYPE_DOUBLE; break;
    case ParserValue::TYPE_STRING: type = OfAttr::TYPE_STRING; break;
    default: return nullptr;
    }
    OfAttr* attr = add_attribute(name, type, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "general");
    if (!attr) return nullptr;
    // Without the saveable flag the writers skip the attribute, so what was read this way is not
    // written out again as if the class had it.
    attr->set_flags((attr->get_flags() & ~OfAttr::FLAG_SAVEABLE) | OfAttr::FLAG_HIDDEN | OfAttr::FLAG_DG_CYCLIC);
    // The values are first turned into texts, so one path through set_string serves all the types.
    // A bool becomes 1 or 0, and a char its number.
    CoreVector<CoreString> texts;
    for (unsigned int i = 0; i < count; ++i) {
        CoreString text;
        switch (first) {
        case ParserValue::TYPE_BOOL: text = entry.get_bool(i) ? "1" : "0"; break;
        case ParserValue::TYPE_CHAR: text += static_cast<int>(entry.get_char(i)); break;
        case ParserValue::TYPE_INT: text += entry.get_int(i); break;
        case ParserValue::TYPE_DOUBLE:
            // "nan" reads as a double but is no number: refused, the rest kept.
            if (!entry.is_value_double(i)) {
                CORE_LOG_WARNING("(" << entry.get_line() << ":" << entry.get_column() << ") The value " << i << " of '"
                                     << attr->get_full_name() << "' is not a number and was not read.\n");
                // Nothing is added for the refused value, so those after it move up one place: 1.5
                // nan 3.5 gives two values, 1.5 and 3.5.
                continue;
            }
            text += entry.get_double(i);
            break;
        default: text = entry.get_string(i); break;
        }
        texts.add(text);
    }
    // Every value read is kept: a single attribute holds as many as a vector does.
    if (texts.get_count() > 1) attr->set_value_count(texts.get_count(), nullptr);
    // Runs after the value count is set, so each index below the number of texts exists. With one
    // text the single value the attribute already has is used, and with none it keeps its default.
    for (unsigned int i = 0; i < texts.get_count(); ++i) attr->set_string(texts[i], i, nullptr);
    return attr;
}
