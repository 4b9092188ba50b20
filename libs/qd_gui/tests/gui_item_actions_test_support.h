/*
 * A fixture for code that blocks in a modal window. A test first calls answer_picker or
 * answer_save, which stores a closure in m_step and arms a timer, and then runs the action that
 * opens the window. While that action waits, tick tries the step again and again until it reports
 * that it has answered. The picker step also copies what the picker was asked into the picker_
 * fields, so the test can check them once the action has returned.
 */
#pragma once
// The item actions' tests: a scene of classes in a category tree, a window
// with a viewport working in a context, and answers for the modal item
// picker and save dialog, given from the application's timer while they run.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gui_test_widgets.h"
#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_selection.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/browsers/gui_browser_picker.h"
#include "qd_gui/browsers/gui_file_browser.h"
#include "qd_gui/menu/gui_item_actions.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_sdk_support/sdk_helpers.h"

class GuiBrowserPickerTestAccess {
public:
    // What the user picks: the selection of the picker's viewport widget.
    static void select(GuiBrowserPicker& picker, const CoreVector<OfItem*>& items)
    {
        // Written under the global group label, while the fixture's own viewport is set to the
        // local slot.
        picker.m_widget->get_viewport().select_items(items, AppSelection::get_global_group_label(), false);
    }
};

class ItemActionsTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        // Reset here and again in TearDown, so that nothing held there passes from one test to the
        // next.
        SdkHelpers::reset();
        OfClassFactory& classes = app().get_factory().get_classes();
        // Comes before the loop because seven of the classes below name it as their base. Note has
        // no base, which gives the tests a class outside the ProjectItem family.
        ASSERT_NE(classes.add("ProjectItem", "", OfClass::FLAG_ABSTRACT), nullptr);
        for (const char* cid : {
                 "class \"Sphere\" \"ProjectItem\" { category \"/Geometry/Primitives\" }",
                 "class \"Cube\" \"ProjectItem\" { category \"/Geometry/Primitives\" }",
                 "class \"Mesh\" \"ProjectItem\" { category \"/Geometry/Files\" }",
                 "class \"Light\" \"ProjectItem\" { category \"/Lights\" }",
                 "class \"LightRig\" \"ProjectItem\" { category \"/Lights\" }",
                 "class \"Group\" \"ProjectItem\" { category \"/Helpers\" }",
                 "class \"Locator\" \"ProjectItem\" { category \"/Helpers\" }",
                 "class \"Note\" { category \"/Notes\" }",
             })
            ASSERT_NE(classes.add_from_cid(cid), nullptr) << cid;
        // Not offered by the create menu.
        classes.get("LightRig")->set_ui_creatable(false);
        root = &app().get_factory().get_root();
        scene = root->add_context("scene", nullptr);
        ASSERT_NE(scene, nullptr);
        window = new TestWindow(app(), 50, 50, 400, 300);
        viewport = new GuiViewportWidget(*window, 0, 0, 400, 300);
        viewport->change_working_context(*scene);
        viewport->set_active_selection_slot(AppSelection::get_local_slot_label());
        // From here command_calls reports only what the test itself causes, not the setup.
        commands().clear_calls();
    }
    void TearDown() override
    {
        // The timer holds a raw pointer to this fixture, so an answer that was never used must not
        // tick after the fixture is gone.
        app().remove_timer(&ItemActionsTest::tick, this);
        for (GuiWindow* w : app().get_top_windows()) w->destroy();
        SdkHelpers::reset();
        GuiAppTest::TearDown();
    }
    AppBuiltinCommands& commands() { return app().get_builtin_commands(); }
    const OfClass& cls(const char* name) { return *app().get_factory().get_classes().get(name); }
    OfObject* object(OfContext& context, const char* name, const char* class_name)
    {
        return context.add_object(name, class_name, 0, 0);
    }
    static CoreVector<OfItem*> items(std::initializer_list<OfItem*> list)
    {
        CoreVector<OfItem*> out;
        for (OfItem* i : list) out.add(i);
        return out;
    }
    // "<name> <arguments> [batches]" of each application command, in order.
    std::vector<std::string> command_calls()
    {
        std::vector<std::string> out;
        for (const AppBuiltinCommands::Call& call : commands().get_calls()) {
            // A call Foo with arguments "a b" and batches x and y gives "Foo a b [x] [y]". The
            // space after the name stays when the arguments are empty, so expected strings need it
            // too.
            std::string line = std::string(call.name.get_data()) + " " + call.arguments.get_data();
            for (const CoreString& batch : call.batches) line += std::string(" [") + batch.get_data() + "]";
            out.push_back(line);
        }
        return out;
    }
    // When the picker runs: selects these items and confirms.
    void answer_picker(const CoreVector<OfItem*>& chosen)
    {
        // Taken now: asking the application again would reset its mode.
        GuiBrowserPicker* the_picker = &app().get_browser_picker();
        // The list is captured by value because the step runs after answer_picker has returned;
        // the items it points to must still exist then.
        m_step = [this, chosen, the_picker] {
            GuiBrowserPicker& picker = *the_picker;
            if (!picker.is_running() || !picker.is_shown()) return false;
            // Read before finish, while the picker is still running with the settings of this
            // request.
            picker_title = picker.get_title().get_data();
            picker_classes = picker.get_filter_classes();
            picker_start = picker.get_start_context();
            picker_multi = picker.is_multi_selection();
            picker_mode = picker.get_selection_mode();
            GuiBrowserPickerTestAccess::select(picker, chosen);
            picker.finish(true);
            return true;
        };
        start_answer();
    }
    // When the save dialog runs: gives it the path.
    void answer_save(const std::string& path)
    {
        // Set before the step is armed. Unlike the picker, the browser is fetched anew at each
        // try.
        app().set_file_browser_mode(1);
        m_step = [this, path] {
            GuiFileBrowser& browser = app().get_file_browser();
            if (!browser.is_running() || !browser.is_shown()) return false;
            save_title = browser.get_title().get_data();
            browser.get_file_browser_widget().valid_selection(CoreString(path.c_str()));
            return true;
        };
        start_answer();
    }

    OfContext* root = nullptr;
    OfContext* scene = nullptr;
    TestWindow* window = nullptr;
    GuiViewportWidget* viewport = nullptr;
    std::string picker_title, save_title;
    CoreVector<const OfClass*> picker_classes;
    const OfContext* picker_start = nullptr;
    bool picker_multi = false;
    // Still -1 if no picker step has run.
    int picker_mode = -1;

private:
    void start_answer()
    {
        // Each answer gets the full wait. Only one is held at a time: a second given before the
        // first is used replaces it.
        m_waited = 0;
        app().add_timer(1, &ItemActionsTest::tick, this, true);
    }
    static void tick(void* p)
    {
        auto& self = *static_cast<ItemActionsTest*>(p);
        if (self.m_step && self.m_step()) {
            self.m_step = nullptr;
            return;
        }
        // The first 3000 tries without success arm the timer again; the next one records a failure
        // and ends the polling.
        if (++self.m_waited > 3000) {
            ADD_FAILURE() << "the modal window never showed";
            return;
        }
        self.app().add_timer(1, &ItemActionsTest::tick, p, true);
    }
    std::function<bool()> m_step;
    int m_waited = 0;
};
