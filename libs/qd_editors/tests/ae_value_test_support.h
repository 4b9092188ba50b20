/*
 * Gives the value editor tests a common fixture: it empties the command log once the base setup is
 * done, finds rows by attribute name, reaches their typed widgets and filters the sent commands by
 * name. A test shows its objects first and asks for editors afterwards, since the widget lookup
 * goes through the row lookup, which searches the bare panel unless another one is passed.
 */
#pragma once
// The value editors under test: rows found by attribute name in the bare
// panel or in the panel with options, their typed editors, the value
// commands sent.
#include "ae_options_test_support.h"

#include <string>
#include <vector>

#include "qd_application/app_builtin_commands.h"
#include "qd_editors/editors/ae_attr_edit.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_gui/tests/gui_menu_test_support.h"

class AEValueTest : public AEOptionsTest {
protected:
    void SetUp() override
    {
        AEOptionsTest::SetUp();
        commands().clear_calls();
    }
    std::vector<AppBuiltinCommands::Call> calls(const char* name)
    {
        std::vector<AppBuiltinCommands::Call> out;
        for (const auto& c : commands().get_calls())
            if (c.name == name) out.push_back(c);
        return out;
    }
    std::vector<AppBuiltinCommands::Call> set_values() { return calls("SetValue"); }
    // The first match wins, in group order and then row order. Rows without an attribute are
    // passed over; null means that no row has the name.
    static AEAttrField* find_row(const AEWidget& editor, const char* attr)
    {
        for (unsigned int g = 0; g < editor.get_groups().get_count(); ++g) {
            const AEAttrGroup& group = *editor.get_groups()[g];
            for (unsigned int r = 0; r < group.get_field_count(); ++r)
                if (group.get_field(r)->get_attr() && group.get_field(r)->get_attr()->get_name() == attr)
                    return group.get_field(r);
        }
        return nullptr;
    }
    // The row of the attribute in the bare panel, or in the given one.
    AEAttrField& row(const char* attr, const AEWidget* editor = nullptr)
    {
        AEAttrField* found = find_row(editor ? *editor : *panel, attr);
        if (!found) ADD_FAILURE() << "no row " << attr;
        return *found;
    }
    template <class T>
    T* editor(const char* attr, const unsigned int& index = 0, const AEWidget* in = nullptr)
    {
        const AEAttrEditField* field = row(attr, in).get_edit_widget();
        // Null covers three cases: no edit widget in the row, an index past its widgets, or, from
        // the cast below, a widget of another type.
        if (!field || index >= field->get_widgets().get_count()) return nullptr;
        return dynamic_cast<T*>(field->get_widgets()[index]);
    }
    static std::vector<std::string> strings(const CoreVector<CoreString>& v) { return texts(v); }
    static std::string path_of(const OfObject* o, const char* attr)
    {
        return std::string(o->get_full_name().get_data()) + "." + attr;
    }
};
