/*
 * Tests drive a dialog through its own widgets: the access struct writes a widget's state and then
 * raises the event a user's action would raise, so the handlers connected to it run. Commands are
 * checked by difference, because take_calls and take_history keep a position in logs the
 * application owns, return what lies past it and move it to the end. A test that prepares objects
 * or attributes first can drop what that recorded with forget_commands, then act and take the
 * calls.
 */
#pragma once
// The creation dialogs under test: an application with the CAM commands
// declared, the dialog's widgets reached by index, and typing, choosing and
// clicking as the widgets raise their events.
#include "ae_test_support.h"

#include <memory>
#include <string>
#include <vector>

#include "qd_application/app_builtin_commands.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_gui/text_editor/gui_text_edit.h"
#include "qd_of/of_command.h"

// Keeps a reference, so the dialog must outlive it. The indexed accessors hand the index straight
// to the dialog's arrays with no range check here.
struct AECreateAttrDialogTestAccess {
    explicit AECreateAttrDialogTestAccess(AECreateAttrDialog& d) : dialog(d) {}
    GuiLineEdit& edit(const unsigned int& i) const { return *dialog.m_edits[i]; }
    GuiLineEdit& rule_edit(const unsigned int& i) const { return *dialog.m_rule_edits[i]; }
    GuiListButton& list(const unsigned int& i) const { return *dialog.m_lists[i]; }
    GuiCheckbox& checkbox(const unsigned int& i) const { return *dialog.m_checkboxes[i]; }
    GuiPushButton& button(const unsigned int& i) const { return *dialog.m_buttons[i]; }
    std::string warning() const { return dialog.m_warning->get_text().get_data(); }
    RUzuzVec2<int> label(const unsigned int& i) const { return dialog.m_label_positions[i]; }
    int type_choice() const { return dialog.m_type_choice; }
    int type() const { return dialog.m_type; }
    int container() const { return dialog.m_container; }
    unsigned int size() const { return dialog.m_size; }
    const RUzuzVec2<double>& numeric_range() const { return dialog.m_numeric_range; }
    const RUzuzVec2<double>& ui_range() const { return dialog.m_ui_range; }
    bool flag(const unsigned int& i) const { return dialog.m_flag_values[i]; }

    void type_text(GuiLineEdit& e, const char* text) const
    {
        // The text is set before the event is raised, so a handler that reads the field sees the
        // new text.
        e.set_text(text, true);
        e.raise_event(GuiEvents::s_line_edit_changed);
    }
    // Chooses the list item carrying the data; false when none does.
    bool choose(GuiListButton& l, const int& data) const
    {
        for (unsigned int i = 0; i < l.get_item_count(); ++i) {
            // The item data is an integer stored in a pointer, so it is compared as a number,
            // while the selection takes the item's position: data 7 held by the third item selects
            // index 2. The first match wins.
            if (reinterpret_cast<intptr_t>(l.get_item_data(i)) != data) continue;
            l.select_item_index(int(i));
            return true;
        }
        return false;
    }
    void click(GuiCheckbox& box) const
    {
        // Flipped before the event, so a handler that reads the box finds the new state.
        box.set_value(!box.get_value());
        box.raise_event(GuiEvents::s_checkbox_click);
    }
    void press(const unsigned int& i) const { button(i).raise_event(GuiEvents::s_push_button_click); }
    AECreateAttrDialog& dialog;
};

// Makes code that asks the application about experimental features take the enabled branch; the
// fixture's make_app puts it under the creation tests.
class AEExperimentalApp : public GuiApp {
public:
    AEExperimentalApp() : GuiApp(0, nullptr) {}
    bool is_experimental_features_enabled() const override { return true; }
};

class AECreationTest : public AETest {
protected:
    std::unique_ptr<GuiApp> make_app() override { return std::make_unique<AEExperimentalApp>(); }
    void SetUp() override
    {
        // The base goes first because app() and the class factory are used right after it.
        AETest::SetUp();
        app().declare_of_commands();
        ASSERT_TRUE(read("class \"Ball\" {\n"
                         "  attribute_group \"shape\" { distance \"radius\" }\n"
                         "}"));
    }
    AppBuiltinCommands& commands() { return app().get_builtin_commands(); }
    // The item commands asked since the last call, as "name path path ...".
    std::vector<std::string> take_calls()
    {
        std::vector<std::string> out;
        const auto& calls = commands().get_calls();
        // Relies on the log only growing between calls: with 5 entries seen and 7 now logged,
        // entries 5 and 6 are returned and the position becomes 7.
        for (size_t i = m_seen_calls; i < calls.size(); ++i) {
            std::string text = calls[i].name.get_data();
            for (unsigned int p = 0; p < calls[i].paths.get_count(); ++p) text += std::string(" ") + calls[i].paths[p].get_data();
            // Marks a call that carried a non-null data pointer: a call with paths a and b then
            // reads "name a b issuer".
            if (calls[i].data) text += " issuer";
            out.push_back(text);
        }
        m_seen_calls = calls.size();
        return out;
    }
    // The echo of each application command entered in the history since the last call.
    std::vector<std::string> take_history()
    {
        std::vector<std::string> out;
        const auto& history = app().get_command_manager().get_history();
        for (unsigned int i = m_seen_history; i < history.get_count(); ++i) out.push_back(history[i]->echo().get_data());
        m_seen_history = history.get_count();
        return out;
    }
    void forget_commands()
    {
        // The returned texts are dropped on purpose; the calls matter for moving both positions,
        // and the logs themselves stay as they are.
        take_calls();
        take_history();
    }
    OfAttr* add_custom(const std::vector<OfObject*>& objects, const char* name, const OfAttr::Type& type,
                       const char* group = "extra")
    {
        CoreVector<CoreString> paths;
        for (OfObject* o : objects) paths.add(o->get_full_name());
        OfItem::AttrCreationParams params;
        params.name = name;
        params.type = type;
        params.group = group;
        params.value_count = 1;
        // One command covers all the objects. It is sent even for an empty list, and the result is
        // then null.
        commands().add_custom_attribute(paths, params, nullptr);
        return objects.empty() ? nullptr : objects[0]->attribute_exists(name);
    }
    // A double CAM of the contexts; the first context's attribute.
    OfAttr* add_cam(const std::vector<OfContext*>& contexts, const char* name, const char* rule,
                    const char* exclusion = "")
    {
        CoreVector<CoreString> paths;
        for (OfContext* c : contexts) paths.add(c->get_full_name());
        CoreVector<CoreString> created;
        // The created paths are an output the call requires but nobody reads here; the attribute
        // is looked up by name on the first context instead.
        app().add_cam_attribute(created, paths, name, OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE,
                                OfAttr::VISUAL_HINT_DEFAULT, OfContext::get_cam_group_name(), rule, exclusion, nullptr);
        return contexts.empty() ? nullptr : contexts[0]->attribute_exists(name);
    }
    OfContext* add_context(const char* name) { return factory().get_root().add_context(name, nullptr); }

private:
    size_t m_seen_calls = 0;
    unsigned int m_seen_history = 0;
};
