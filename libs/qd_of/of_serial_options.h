#pragma once
// The options that travel with every write and read of framework content:
// what kind of operation runs, how item paths are rewritten, and the tables
// that a copy or a paste fills while it runs.

#include <cstdint>

#include "qd_base/core_hash_table.h"
#include "qd_base/core_string.h"
#include "qd_of/of_attr.h"

class OfApp;
class OfContext;
class OfObject;
class ParserEntry;
class ParserGroup;

// The fields a copy of the options carries, all of them: the copy and the
// assignment copy this part as a whole, so a field added here is never left out.
struct OfSerialOptionsFields {
    enum Mode : int32_t {
        MODE_DEFAULT = 1, MODE_COPY = 2, MODE_PASTE = 4, MODE_REFERENCE = 8, MODE_REPLACE = 0x10,
        MODE_EXPORT = 0x40, MODE_FLATTEN_TOP = 0x80, MODE_FLATTEN = 0x100
    };
    enum ModePasteAdvanced : int32_t {
        MODE_PASTE_NONE = 0, MODE_PASTE_ATTR = 1, MODE_PASTE_ATTR_VALUE = 2, MODE_PASTE_ATTR_ANIMATION = 3,
        MODE_PASTE_ATTR_TEXTURE = 4
    };

    int32_t m_mode = MODE_DEFAULT;
    ModePasteAdvanced m_paste_mode = MODE_PASTE_NONE;
    CoreString m_filename;
    CoreString m_folder;
    CoreString m_path_prefix;
    // What replaces the prefix: the text, or the full name of the context
    // when that is set (set_path_replacement), made at its first use, so that
    // a read below a deep context whose paths need no rewriting never makes
    // that context's full name.
    mutable CoreString m_path_replacement;
    OfContext* m_export_root = nullptr;
    int32_t m_clipboard = 0;
    CoreString m_clipboard_prefix;
    CoreString m_clipboard_name;
    OfAttr::ValuePage m_value_page = OfAttr::VALUE_PAGE_LIVE;
    bool m_force_group = false;
    bool m_skip_plain_values = false;
    bool m_write_inherited_values = false;
    bool m_no_declarations = false;
    // Set by the overrides while they read the values of attribute overrides.
    bool m_reading_override_values = false;
    bool m_reset_unlisted = true;
    uint32_t m_excluded_flags = 0;
    bool m_write_flag_differences = false;
    mutable CoreHashTable<CoreString, OfObject*> m_pasted_objects;
    mutable CoreHashTable<CoreString, OfContext*> m_pasted_contexts;
    mutable CoreHashTable<OfObject*, CoreString> m_pasted_object_sources;
    mutable CoreHashTable<OfContext*, CoreString> m_pasted_context_sources;
    // The context against which written paths are made relative (overrides).
    OfContext* m_context = nullptr;
    mutable CoreHashTable<CoreString, ParserEntry*> m_resources;
    double m_project_version = 1.0;
    double m_object_framework_version = 0.9;
    bool m_use_nb_load = false;
    mutable int32_t m_nb_load = 0;
    mutable const OfContext* m_path_replacement_context = nullptr;
};

struct OfSerialOptions : OfSerialOptionsFields {
    OfSerialOptions() = default;
    OfSerialOptions(OfApp& app, const Mode& mode);
    // Both copy every field above; the path substitutions and the copy
    // source stay the target's own, and a copy made anew has no load budget.
    OfSerialOptions(const OfSerialOptions& other);
    const OfSerialOptions& operator=(const OfSerialOptions& other);
    ~OfSerialOptions() = default;

    CoreString get_item_path(const CoreString& path) const;
    // Enters the entries of the group's "#resources" keyword under their keys;
    // a key already known keeps its entry. The entries stay the group's.
    void read_resources(const ParserGroup& group) const;
    double get_project_version() const { return m_project_version; }
    void set_project_version(const double& version) { m_project_version = version; }
    double get_object_framework_version() const { return m_object_framework_version; }
    void set_object_framework_version(const double& version) { m_object_framework_version = version; }
    void set_nb_load(int count)
    {
        m_use_nb_load = true;
        m_nb_load = count;
    }
    void set_use_nb_load(bool use) { m_use_nb_load = use; }
    void decrement_nb_load() const { --m_nb_load; }
    bool can_load() const { return !m_use_nb_load || m_nb_load > 0; }

    static void create_default_options(OfApp& app);
    static const OfSerialOptions& get_default();
    static CoreString get_mode_paste_label(const ModePasteAdvanced& mode);

    void set_path_replacement(const OfContext& context);
    bool has_path_replacement() const { return m_path_replacement_context || !m_path_replacement.is_empty(); }
    const CoreString& get_path_replacement() const;

    mutable CoreHashTable<CoreString, CoreString> m_path_substitutions;
    OfContext* m_copy_source = nullptr;
};

struct OfImportOptions {
    enum VariableMode : int32_t { VARIABLE_MODE_SKIP = 0, VARIABLE_MODE_APPEND = 1, VARIABLE_MODE_REPLACE = 2 };
    enum AovMode : int32_t { AOV_MODE_IMPORT = 0, AOV_MODE_SKIP = 1 };
};
