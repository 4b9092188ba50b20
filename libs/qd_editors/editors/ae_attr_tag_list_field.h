#pragma once
// The editor of a list of tags (a text list shown as tags): an entry field
// on top, where a tag is typed or picked among the attribute's candidates
// and the named presets of its enumeration type, and under it the list of
// the values with an eye per value. Every change is a host command on all
// modifiable attributes of the row; the editor grows with its values, up to
// the entry field plus 42 rows.
//
// Presets come from one serial-text file named by the preference
// "user_interface"/"tags_list_file", read once per process on the GUI
// thread and kept: a file made later shows after a restart. Type keys are
// lower case; a file's type group serves its type in any case.

#include <memory>

#include "qd_base/core_array.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_editors/editors/ae_attr_edit.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_gui/fields/gui_tag_field.h"

class AEAttrField;
class AEAttrTagListField;
class GuiImage;
class OfAttr;
class ParserGroup;
class TagListFieldSpreadsheet;

// The entry field of the tag list editor.
class TagListField : public GuiTagField {
public:
    TagListField(AEAttrTagListField& owner, const int& x, const int& y, const int& w);
    CORE_DECLARE_CLASS(TagListField, GuiTagField)

    void resize(const int& x, const int& y, const int& w, const int& h) override;
    void on_value_edited() override;
    void on_value_changed() override;
    void on_value_validate(const GuiLineEdit::Validation& validation) override;
    void on_selector_pressed() override;
    void on_keypressed(GuiLineEdit& edit, const CoreString& event, void* data) override;
    void on_canditates_popup_opening(GuiLineEdit& edit, const CoreString& event, void* data) override;
    virtual void set_field_read_only(const bool& read_only);

    void refresh_candidates();

protected:
    ~TagListField() override;

private:
    void on_menu_show(GuiTagField& field, const EventObject::EventInfo& info, void* data);
    void on_menu_item_selected(GuiTagField& field, const EventObject::EventInfo& info, void* data);

    AEAttrTagListField* m_owner;
};

class AEAttrTagListField : public GuiWidget, public AEAttrEdit {
public:
    struct Preset {
        CoreString m_name;
        CoreVector<CoreString> m_values;
    };
    // Lower-case type key -> its presets in file order.
    typedef CoreHashTable<CoreString, CoreVector<Preset>> PresetTable;

    AEAttrTagListField(GuiWidget& parent, const int& x, const int& y, AEAttrField& row, const int& value_index);
    CORE_DECLARE_CLASS(AEAttrTagListField, GuiWidget)

    void draw(GuiDc& dc) override;
    void synchronize_from_attrs() override;
    using AEAttrEdit::set_read_only;
    void set_read_only(const bool& read_only) override;
    void update_height();

    TagListField& get_tag_field() const { return *m_tag_field; }
    TagListFieldSpreadsheet& get_spreadsheet() const { return *m_spreadsheet; }

    // The presets under each type group of the root, appended to the table
    // (a "preset" group's "name" and "values"; what does not fit is skipped).
    static void read_presets(const ParserGroup& root, PresetTable& table);
    // The file's presets into the table; a missing, irregular or unreadable
    // file adds nothing and logs nothing.
    static void load_presets(const CoreString& path, PresetTable& table);

protected:
    ~AEAttrTagListField() override;

    void add_value(const CoreString& value);
    void add_values(const CoreBasicArray<CoreString>& values);
    void remove_value(const CoreVector<CoreString>& values);
    void remove_all_values();
    // The process's table, loaded on the first call.
    PresetTable& get_presets();
    // The presets of the reference attribute's type, or null.
    const CoreVector<Preset>* get_type_presets();

private:
    friend class TagListField;
    friend class TagListFieldSpreadsheet;
    friend class AEAttrTagListFieldTestAccess;

    // Per attribute of the row, the indices of its values equal to one of
    // the texts, in increasing order.
    void gather_indices(CoreArray<CoreArray<unsigned int>>& out, const CoreVector<CoreString>& texts);
    // The same for one attribute (a modifiable attribute may be a source
    // that is none of the row's attributes).
    static CoreArray<unsigned int> matching_indices(const OfAttr& attr, const CoreVector<CoreString>& texts);
    static std::unique_ptr<PresetTable>& presets_slot();
    static GuiImage& eye_image();

    TagListField* m_tag_field = nullptr;
    TagListFieldSpreadsheet* m_spreadsheet = nullptr;
};
