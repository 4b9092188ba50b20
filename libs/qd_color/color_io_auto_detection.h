#pragma once
// File-format colour spaces: which colour space the pixels of an image file
// are in when the file does not say, by the category of its extension.
// The mapping comes from a built-in table that the preferences store and
// the user may edit, or from a mapping file named by a preference.
//
// Lookups may run on any thread: the table in use is published whole, and
// a lookup only reads it. Editing and switching run on the application
// thread.

#include <memory>
#include <mutex>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"

class OfApp;
class ParserEntry;

class ColorIOAutoDetection {
public:
    static bool static_init(OfApp* app);
    static ColorIOAutoDetection* get_instance() { return s_instance.get(); }
    static void destroy();

    explicit ColorIOAutoDetection(OfApp* app);
    ~ColorIOAutoDetection();
    ColorIOAutoDetection(const ColorIOAutoDetection&) = delete;
    ColorIOAutoDetection& operator=(const ColorIOAutoDetection&) = delete;

    // ---- The table in use ----------------------------------------------------------------
    unsigned int get_categories_count() const;
    // Empty past the last row.
    CoreString get_file_format(const unsigned int& index) const;
    // Empty, with an error, for an unknown category.
    CoreString get_extension_from_file_format(const CoreString& name) const;
    // The built-in sRGB space, with an error, for an unknown category.
    CoreString get_default_color_space_from_file_format(const CoreString& name) const;
    // An extension without its dot, any case.
    CoreString get_default_color_space_from_extension(const CoreString& extension) const;

    // ---- Editing the built-in table ------------------------------------------------------------
    // Before the last row ("default" stays last).
    void add_file_format(const CoreString& name, const CoreString& extensions, const CoreString& color_space);
    void remove_file_format(const unsigned int& index);
    void set_file_format(const unsigned int& index, const CoreString& name);
    void set_extension_from_file_format(const unsigned int& index, const CoreString& extensions);
    // Stored as the full colour-space name.
    void set_default_color_space_from_file_format(const unsigned int& index, const CoreString& color_space);

    bool is_file_config() const { return m_file_in_use; }
    void use_file_config(const bool& use);
    // True when every colour space of the table in use exists.
    bool check_mappings() const;
    bool load_config(ParserEntry* entry);
    bool save_config(ParserEntry* entry);

    // One row per category; extensions are kept without spaces.
    struct Table {
        CoreVector<CoreString> names;
        CoreVector<CoreString> extensions;
        CoreVector<CoreString> color_spaces;
        unsigned int get_count() const { return names.get_count(); }
        // Before the last row, or at the end of an empty table.
        void insert_before_last(const CoreString& name, const CoreString& extension_list, const CoreString& color_space);
        void append(const CoreString& name, const CoreString& extension_list, const CoreString& color_space);
        unsigned int find(const CoreString& name) const;
    };

private:
    friend class ColorIOAutoDetectionTestAccess;
    using TablePtr = std::shared_ptr<const Table>;

    bool build_from_file(const CoreString& path);
    TablePtr get_active() const;
    void set_active(const bool& file);
    // Republishes the built-in table after an edit when it is the one in use.
    void builtin_changed();

    static std::unique_ptr<ColorIOAutoDetection> s_instance;

    OfApp* m_app;
    bool m_file_read;
    bool m_file_in_use;
    Table m_builtin;
    Table m_file;
    mutable std::mutex m_active_mutex;
    TablePtr m_active;
};
