#pragma once
// Open-with associations: a table from a class name to the names of the
// widget classes associated with it, the default one first. Each
// association has a type: the user's own (0, added with the user flag) or
// built in (1). AppOpenWithAssociations is the application's table, kept
// in the user's file: a serial text of entries
//     association "ImageRender" "RenderView" yes 0
// (class, widget class, default, type), read whole or refused whole, and
// written beside itself and renamed into place.

#include <cstdint>
#include <map>
#include <vector>

#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"

class AppObject;
class OfItem;
class ParserGroup;

class AssociationsData {
public:
    enum Type : int32_t { TYPE_USER = 0, TYPE_BUILTIN = 1 };

    // Raised on the application after a change of the table.
    static const char* const s_event_changed;  // "EVT_ID_OPEN_WITH_ASSOCIATIONS_CHANGED"

    explicit AssociationsData(AppObject& app);
    virtual ~AssociationsData() = default;
    AppObject& get_application() const { return m_app; }

    // Associates the widget class with the class (once, keeping its place);
    // as the default, it goes first. user false makes it a built-in one.
    // Names that are not identifiers (letters, digits, "_") are ignored.
    void add(const CoreString& class_name, const CoreString& widget_class_name, const bool& as_default,
             const bool& user = true);
    // Removes the association of that type; false when there is none.
    bool remove(const CoreString& class_name, const CoreString& widget_class_name, const bool& user = true);
    // This table becomes a copy of the other one.
    void copy_from(const AssociationsData& other);
    void clear();
    // A scratch table (false) raises no change event.
    void set_notify(const bool& notify) { m_notify = notify; }
    // The widget classes of the class, the default first.
    CoreVector<CoreString> get(const CoreString& class_name) const;
    // Those of one type, in order.
    CoreVector<CoreString> get(const CoreString& class_name, const Type& type) const;
    // The first widget class of the class; empty when none.
    CoreString get_default(const CoreString& class_name) const;
    // The widget classes of the item's class and, with inherited, of its
    // base classes after them (nearest first), each once; the first is the
    // default. Contexts answer for the class name "Context". With
    // class_names, only those among them.
    CoreVector<CoreString> get(const OfItem& item, const bool& inherited,
                               const CoreBasicArray<CoreString>* class_names) const;
    // The first of those; empty when none.
    CoreString get_default(const OfItem& item, const bool& inherited,
                           const CoreBasicArray<CoreString>* class_names) const;

protected:
    struct Entry {
        CoreString widget;
        Type type;
    };
    const std::map<CoreString, std::vector<Entry>>& get_table() const { return m_table; }
    bool same_table(const AssociationsData& other) const;
    void notify_changed() const;

private:
    AppObject& m_app;
    std::map<CoreString, std::vector<Entry>> m_table;
    bool m_notify = true;
};

class AppOpenWithAssociations : public AssociationsData {
public:
    explicit AppOpenWithAssociations(AppObject& app) : AssociationsData(app) {}

    // "associations" in the application's preferences folder.
    CoreString get_user_filename() const;
    // Replaces the table with the file's; false (the table as it was) for a
    // missing file, a path that is not a regular file, a file above 16 MB
    // or any malformed entry (a name that is no identifier among them). A
    // file there that is not read is never saved over (save refuses it)
    // until a load of it succeeds.
    bool load(const CoreString& path);
    bool load() { return load(get_user_filename()); }
    // The same from text.
    bool load_text(const char* text, const unsigned int& length);
    // Writes the table (the folder is made when missing); false when the
    // file could not be written, the previous one then kept, or when it is
    // the file a load found and could not read (said in the log).
    bool save(const CoreString& path) const;
    bool save() const { return save(get_user_filename()); }
    // The table as the file holds it.
    CoreString get_text() const;

private:
    void fill(ParserGroup& group) const;

    // The file load found and could not read.
    CoreString m_unreadable;
};
