// The panel's custom attribute and CAM operations: the menus as built (not
// popped), the editable queries, the removal commands, the panel's actions
// opening the shared dialogs, and its right click.
#include "ae_creation_test_support.h"

#include <FL/Fl.H>

#include <map>

#include "qd_gui/core/gui_action.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_gui/tests/gui_modal_script_test_support.h"

namespace {

using Strings = std::vector<std::string>;

void no_op(GuiWidget&, const GuiAction&, void*) {}

// "-title" for a separator, "name>" and its entries for a sub-menu,
// "(name)" for a disabled entry.
void describe(const GuiMenu& menu, Strings& out, const std::string& indent = "")
{
    for (const GuiMenuItem* item : menu.get_items()) {
        const std::string name = item->get_name().get_data();
        if (item->is_separator()) {
            out.push_back(indent + "-" + name);
        } else if (item->is_sub_menu()) {
            out.push_back(indent + name + ">");
            describe(*item->get_menu(), out, indent + "  ");
        } else {
            out.push_back(indent + (item->is_enabled() ? name : "(" + name + ")"));
        }
    }
}

class AEWidgetCustomAttrsTest : public AECreationTest {
protected:
    void SetUp() override
    {
        AECreationTest::SetUp();
        for (const char* name : {"Edit CAM", "Remove CAM", "Disable CAM", "Enable CAM", "Edit", "Remove",
                                 "Remove All in group", "Create in group"})
            actions[name] = panel->register_action(name, &no_op, "", "", nullptr, nullptr);
    }
    // Builds into a fresh menu and describes it.
    template <class F> Strings menu_of(F&& build)
    {
        GuiMenu* menu = new GuiMenu(panel);
        build(*menu);
        Strings out;
        describe(*menu, out);
        menu->destroy();
        return out;
    }
    Strings panel_menu()
    {
        return menu_of([&](GuiMenu& m) { AEWidgetTestAccess::fill_contextual_menu(*panel, m); });
    }
    GuiAction* action(const char* name) { return panel->get_action(name); }
    std::map<std::string, GuiAction*> actions;
};

TEST_F(AEWidgetCustomAttrsTest, PanelMenuOfAContextsOptions)
{
    OfContext* one = add_context("one");
    show({one});
    // Only the CAM part: the context is editable, no object is.
    EXPECT_EQ(panel_menu(), (Strings{"-CAM", "Create CAM", "(Remove All CAMs)"}));
    OfAttr* gain = add_cam({one}, "gain", "./*.x");
    ASSERT_NE(gain, nullptr);
    // A built-in CAM is not editable here: still nothing to remove.
    one->set_cam_builtin(0, true);
    EXPECT_EQ(panel_menu(), (Strings{"-CAM", "Create CAM", "(Remove All CAMs)"}));
    one->set_cam_builtin(0, false);
    EXPECT_EQ(panel_menu(), (Strings{"-CAM", "Create CAM", "Remove All CAMs"}));
    // Objects bring the custom attribute part first.
    OfObject* a = add("a", "Ball");
    show({a, one});
    EXPECT_EQ(panel_menu(),
              (Strings{"-Custom Attributes", "Create", "(Remove All)", "-CAM", "Create CAM", "Remove All CAMs"}));
    add_custom({a}, "weight", OfAttr::TYPE_DOUBLE);
    EXPECT_EQ(panel_menu(),
              (Strings{"-Custom Attributes", "Create", "Remove All", "-CAM", "Create CAM", "Remove All CAMs"}));
    // Nothing selected: no menu at all.
    show({});
    EXPECT_EQ(panel_menu(), Strings{});
}

TEST_F(AEWidgetCustomAttrsTest, CamMenuStatesAndSeparator)
{
    OfContext* one = add_context("one");
    add_cam({one}, "gain", "./*.x");
    add_cam({one}, "bias", "./*.y");
    add_cam({one}, "fixed", "./*.z");
    ASSERT_EQ(one->get_cam_count(), 3u);
    one->disable_cam(1, true);
    one->set_cam_builtin(2, true);
    CoreVector<OfContext*> contexts;
    contexts.add(one);
    auto cam_menu = [&](const std::vector<unsigned int>& cams, const bool& with_create, const bool& sub) {
        CoreVector<OfAttr*> attrs;
        for (unsigned int i : cams) attrs.add(one->get_cam_attr(i));
        return menu_of([&](GuiMenu& m) {
            AEWidget::CamMenuParam p;
            p.as_sub_menu = sub;
            p.attributes = &attrs;
            p.contexts = &contexts;
            p.create = with_create ? action("Create CAM") : nullptr;
            p.edit = with_create ? actions["Edit CAM"] : nullptr;
            p.remove = with_create ? actions["Remove CAM"] : nullptr;
            p.disable = actions["Disable CAM"];
            p.enable = actions["Enable CAM"];
            AEWidget::build_CAM_menu(m, p);
        });
    };
    const struct {
        std::vector<unsigned int> cams;
        bool with_create;
        bool sub;
        Strings menu;
    } cases[] = {
        // A built-in CAM: edit and remove disabled; it is enabled.
        {{2}, true, false, {"-CAM", "Create CAM", "(Edit CAM)", "(Remove CAM)", "-", "(Enable CAM)", "Disable CAM"}},
        // A disabled and an enabled CAM: both switches on.
        {{0, 1}, true, false, {"-CAM", "Create CAM", "Edit CAM", "Remove CAM", "-", "Enable CAM", "Disable CAM"}},
        // Only the switches: no separator before them.
        {{1}, false, false, {"-CAM", "Enable CAM", "(Disable CAM)"}},
        {{1}, false, true, {"CAM>", "  Enable CAM", "  (Disable CAM)"}},
        // No CAM: nothing to switch.
        {{}, false, false, {"-CAM", "(Enable CAM)", "(Disable CAM)"}},
    };
    for (const auto& c : cases) EXPECT_EQ(cam_menu(c.cams, c.with_create, c.sub), c.menu) << c.menu.size();
    // The editable CAMs leave the built-in one out.
    CoreVector<OfAttr*> editable;
    EXPECT_TRUE(AEWidget::get_editable_cam_attributes(contexts, editable));
    EXPECT_EQ(editable.get_count(), 2u);
    EXPECT_EQ(editable.find(one->get_cam_attr(2)), CoreVector<OfAttr*>::npos);
}

TEST_F(AEWidgetCustomAttrsTest, CustomMenuGroupsAndRemovals)
{
    OfObject* a = add("a", "Ball");
    OfObject* b = add("b", "Ball");
    OfObject* c = add("c", "Ball");
    add_custom({a, b, c}, "weight", OfAttr::TYPE_DOUBLE, "extra");
    CoreVector<OfObject*> objects;
    objects.add(a);
    objects.add(b);
    objects.add(c);
    CoreVector<OfAttr*> attrs;
    auto custom_menu = [&](const char* group) {
        return menu_of([&](GuiMenu& m) {
            AEWidget::CustomAttrMenuParam p;
            p.as_sub_menu = true;
            p.attributes = &attrs;
            p.objects = &objects;
            p.group_name = group;
            p.create = actions["Create in group"];
            p.edit = actions["Edit"];
            p.remove = actions["Remove"];
            p.remove_all_in_group = actions["Remove All in group"];
            p.remove_all = action("Remove All");
            AEWidget::build_custom_attribute_menu(m, p);
        });
    };
    // The group holds none of the custom attributes, which sit in "extra".
    EXPECT_EQ(custom_menu("shape"), (Strings{"Custom Attributes>", "  Create in group", "  (Edit)", "  (Remove)",
                                             "  (Remove All in group)", "  Remove All"}));
    ASSERT_TRUE(AEWidget::get_editable_custom_attributes_in_group(objects, attrs, "extra"));
    EXPECT_EQ(custom_menu("extra"), (Strings{"Custom Attributes>", "  Create in group", "  Edit", "  Remove",
                                             "  Remove All in group", "  Remove All"}));
    CoreVector<OfAttr*> none;
    EXPECT_FALSE(AEWidget::get_editable_custom_attributes_in_group(objects, none, "shape"));

    // Removing from three objects: one command with the three paths.
    forget_commands();
    show({a, b, c});
    ASSERT_TRUE(action("Remove All")->call(*panel));
    EXPECT_EQ(take_calls(), (Strings{"RemoveCustomAttribute project://a.weight project://b.weight project://c.weight"}));
    EXPECT_EQ(a->attribute_exists("weight"), nullptr);
    // Nothing left: nothing issued.
    panel->remove_all_custom_attribute(objects);
    EXPECT_TRUE(take_calls().empty());
}

TEST_F(AEWidgetCustomAttrsTest, ActionsOpenTheSharedDialogsOfEveryPanel)
{
    OfObject* a = add("a", "Ball");
    OfContext* one = add_context("one");
    AEWidget* second = new AEWidget(*window, 600, 0, 200, 500);
    AECreateAttrDialog& custom = AEWidget::get_custom_attribute_dialog(app());
    AECreateAttrDialog& cam = AEWidget::get_cam_dialog(app());
    ASSERT_NE(&custom, &cam);
    show({a, one});
    CoreVector<OfItem*> items;
    items.add(a);
    second->set_selection(items);
    AEWidgetTestAccess::update(*second);

    // Each action runs its dialog; the script reads what it was given and cancels.
    struct Seen {
        AECreateAttrDialog* dialog = nullptr;
        Strings paths;
        AECreateAttrDialog::CreationMode mode = AECreateAttrDialog::MODE_CREATE_CUSTOM_ATTRIBUTE;
    };
    auto run_action = [&](AEWidget& w, const char* name, AECreateAttrDialog& dialog) {
        Seen seen;
        ModalScript script(app(), [&] { dialog.hide(); });
        script.then([&] {
            seen.dialog = &dialog;
            seen.paths = texts(dialog.get_item_paths());
            seen.mode = dialog.get_mode();
            AECreateAttrDialogTestAccess(dialog).press(1);
            return true;
        });
        script.start();
        EXPECT_TRUE(w.get_action(name)->call(w));
        EXPECT_TRUE(script.finished()) << name;
        EXPECT_EQ(dialog.get_value(), AppDialog::VALUE_CANCEL) << name;
        return seen;
    };
    const Seen first = run_action(*panel, "Create", custom);
    EXPECT_EQ(first.paths, (Strings{"project://a"}));
    const Seen other = run_action(*second, "Create", custom);
    EXPECT_EQ(other.dialog, first.dialog);
    const Seen cam_seen = run_action(*panel, "Create CAM", cam);
    EXPECT_EQ(cam_seen.paths, (Strings{"project://one"}));
    EXPECT_EQ(cam_seen.mode, AECreateAttrDialog::MODE_CREATE_CAM);
    // One dialog of each kind among the application's windows.
    int dialogs = 0;
    for (GuiWindow* w : app().get_top_windows()) dialogs += w->is_kindof(AECreateAttrDialog::class_info());
    EXPECT_EQ(dialogs, 2);
    EXPECT_TRUE(take_calls().empty());
}

TEST_F(AEWidgetCustomAttrsTest, RightMouseDownIsTakenWhenAMenuIsWanted)
{
    OfObject* a = add("a", "Ball");
    show({a});
    Fl::e_keysym = FL_Button + 3;
    EXPECT_EQ(panel->process_event("EVT_ID_MOUSE_DOWN"), 1);
    // Without menus the panel handles the press as a list.
    panel->set_allow_contextual_menu(false);
    Fl::e_keysym = FL_Button + 3;
    const int listed = panel->process_event("EVT_ID_MOUSE_DOWN");
    panel->set_allow_contextual_menu(true);
    show({});
    Fl::e_keysym = FL_Button + 3;
    EXPECT_EQ(panel->process_event("EVT_ID_MOUSE_DOWN"), listed);
    Fl::e_keysym = 0;
}

}  // namespace
