// The item menu over a small scene in a viewport: which items its commands
// act on (the clicked item alone, preselected, or the selection; the
// working context on empty space), which entries are enabled, the combine
// and open-with entries, the combine options dialog, rename, reused menus
// and items removed while the menu is open. The commands' effects are read
// from the SDK support stand-in's record.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <X11/keysym.h>

#include <string>
#include <vector>

#include "gui_menu_test_support.h"
#include "gui_test_widgets.h"
#include "qd_application/app_associations.h"
#include "qd_application/app_selection.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/browsers/gui_input_dialog.h"
#include "qd_gui/browsers/gui_open_with_window.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/item_views/gui_item_draw.h"
#include "qd_gui/menu/gui_of_item_menu.h"
#include "qd_gui/menu/gui_item_actions.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_sdk_support/sdk_helpers.h"

namespace {

// Reduces items to their names in list order, so that expectations can be plain string lists. The
// order counts: a command that receives b before a fails the comparison.
std::vector<std::string> names_of(const CoreVector<OfItem*>& items)
{
    std::vector<std::string> out;
    for (const OfItem* item : items) out.push_back(item->get_name().get_data());
    return out;
}

// The calls of one SDK operation, by the names of their items.
std::vector<std::vector<std::string>> calls_of(const char* name)
{
    // One inner list per recorded call, in call order. No call at all gives an empty outer list,
    // while a call without items gives one empty inner list, and the tests rely on telling the two
    // apart.
    std::vector<std::vector<std::string>> out;
    for (const SdkHelpers::Call& call : SdkHelpers::get_calls())
        if (call.name == name) out.push_back(names_of(call.items));
    return out;
}

// Finds an entry by name, at the top level or one sub-menu down. The result is null when the first
// entry is missing, has no sub-menu, or its sub-menu lacks the second name, so an expectation of
// nullptr can also state that an entry is absent.
GuiMenuItem* entry(GuiMenu& menu, const char* path0, const char* path1 = nullptr)
{
    GuiMenuItem* item = menu.get_item(path0);
    if (!item || !path1) return item;
    return item->get_menu() ? item->get_menu()->get_item(path1) : nullptr;
}

// Builds a fresh scene, viewport and menu for each test. Objects a, b and c start out selected and
// d does not, so clicking index 0 exercises the selection and clicking index 3 the single clicked
// item.
class GuiItemMenuTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        // The call record and the call hook are static, so they outlive a single test. They are
        // reset here and again in TearDown to keep one test's calls out of another's counts.
        SdkHelpers::reset();
        OfClassFactory& classes = app().get_factory().get_classes();
        // Base classes come before the classes that name them: ProjectItem, then SceneObject, then
        // Mesh. Mesh and ShadingRules share just ProjectItem, which is what lets the combine test
        // treat them as two kinds.
        for (const char* cid : {"class \"ProjectItem\"", "class \"SceneObject\" \"ProjectItem\" { }",
                                "class \"Mesh\" \"SceneObject\" { }", "class \"ShadingRules\" \"ProjectItem\" { }",
                                "class \"Widget\"", "class \"ImageView\" \"Widget\" { }",
                                "class \"NodeView\" \"Widget\" { }"})
            classes.add_from_cid(cid);
        for (const char* name : {"ProjectItem", "SceneObject", "Mesh", "ShadingRules", "ImageView", "NodeView"})
            ASSERT_NE(classes.get(name), nullptr) << name;
        OfObjectFactory& factory = app().get_factory();
        // Two contexts side by side under the root: work holds the objects and is the viewport's
        // working context, other is there for the case with two selected contexts.
        work = factory.get_root().add_context("work", nullptr);
        other = factory.get_root().add_context("other", nullptr);
        ASSERT_TRUE(work && other);
        for (const char* name : {"a", "b", "c", "d"}) objects.push_back(work->add_object(name, "Mesh", 0, 0));
        layer = work->add_object("layer", "ShadingRules", 0, 0);
        for (OfObject* o : objects) ASSERT_NE(o, nullptr);
        ASSERT_NE(layer, nullptr);

        window = new TestWindow(app(), 40, 40, 400, 300);
        viewport = new GuiViewportWidget(*window, 0, 0, 400, 300);
        viewport->change_working_context(*work);
        // The menu's owner is a child of the viewport, and through that parent chain the menu can
        // find a viewport and its working context. A widget placed directly in the window has
        // none, which the enabling test uses.
        view = new GuiWidget(*viewport, 0, 0, 200, 200);
        menu = new GuiOfItemMenu(*view);
        select({objects[0], objects[1], objects[2]});
    }
    void TearDown() override
    {
        // The selection is emptied first, before the window and the base fixture are taken down,
        // so it no longer refers to scene items by then.
        app().get_selection().reset();
        window->destroy();
        SdkHelpers::reset();
        GuiAppTest::TearDown();
    }
    // Replaces the global selection with the given items; an empty list clears it. A menu that is
    // already built keeps its entries as they are, so the tests select first and build afterwards.
    void select(const std::vector<OfItem*>& items)
    {
        CoreVector<OfItem*> list;
        for (OfItem* item : items) list.add(item);
        app().get_selection().set_selection(AppSelection::get_global_group_label(),
                                            AppSelection::get_global_slot_label(), list);
    }
    // Takes the steps of a real popup in their order: empty the menu, populate it for the clicked
    // item or for empty space, then add the item commands. A null item stands for a click on empty
    // space. Any connection made on the menu earlier is lost in the first step.
    void build(const OfItem* clicked)
    {
        menu->remove_all_items();
        if (clicked)
            menu->populate(*const_cast<OfItem*>(clicked), true);
        else
            menu->populate(true);
        menu->build_items_menu(clicked);
    }

    OfContext* work = nullptr;
    OfContext* other = nullptr;
    // The meshes a, b, c and d at indices 0 to 3. Test cases refer to them by index, and the test
    // that removes an object stores its replacement at the same index.
    std::vector<OfObject*> objects;
    OfObject* layer = nullptr;
    TestWindow* window = nullptr;
    GuiViewportWidget* viewport = nullptr;
    GuiWidget* view = nullptr;
    // Owned by view and deleted along with it, so a test that destroys either one must set both
    // pointers again before using them.
    GuiOfItemMenu* menu = nullptr;
};

// Answers the combine options dialog once it is open: accept with a value,
// or cancel; records what the dialog was opened with.
struct DialogAnswer {
    GuiApp* app = nullptr;
    bool accept = false;
    // The value to accept with, not used when cancelling. The special value "=" is replaced by
    // whatever the dialog holds when it is found.
    CoreString value;
    CoreString title, prompt, choices;
    bool answered = false;
    // Runs from a timer because the command that opens the dialog does not return until the dialog
    // is closed, so the test body cannot answer it. If no shown dialog is found, the tick arms
    // itself again; once it has answered, it stops.
    static void tick(void* self)
    {
        DialogAnswer& a = *static_cast<DialogAnswer*>(self);
        for (GuiWindow* window : a.app->get_top_windows()) {
            GuiInputDialog* dialog = dynamic_cast<GuiInputDialog*>(window);
            if (!dialog || !dialog->is_shown() || dialog->is_destroyed()) continue;
            // Everything is copied out before the dialog is accepted or cancelled, so the test can
            // check it after the dialog has closed.
            a.title = dialog->get_title();
            a.prompt = dialog->get_prompt();
            a.choices = dialog->get_initial_value();
            a.answered = true;
            // "=": accept what the dialog opened with.
            CoreString value = a.value;
            if (value == CoreString("=")) value = dialog->get_value();
            a.accept ? dialog->accept(value) : dialog->cancel();
            return;
        }
        // The struct is passed on by address, so it must stay alive until the dialog is answered
        // or the timer is removed.
        a.app->add_timer(1, &DialogAnswer::tick, self, true);
    }
};

struct EventCount {
    int count = 0;
    // The user pointer carries the counter. Disconnecting needs the same function and pointer as
    // connecting.
    static void on(EventObject&, const CoreString&, void* self) { ++static_cast<EventCount*>(self)->count; }
};

TEST_F(GuiItemMenuTest, CommandsActOnTheClickedItemAloneOutsideTheSelectionAndOnTheSelectionInsideIt)
{
    struct Case {
        const char* what;
        int clicked;  // index into objects
        std::vector<std::string> acted_on;
        bool preselected;
    };
    const Case cases[] = {
        {"unselected item with three selected", 3, {"d"}, true},
        {"one of the selected items", 0, {"a", "b", "c"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SdkHelpers::reset();
        build(objects[size_t(c.clicked)]);
        EXPECT_EQ(names_of(menu->get_targets()), c.acted_on);
        GuiMenuItem* remove = entry(*menu, "Delete");
        ASSERT_NE(remove, nullptr);
        ASSERT_TRUE(remove->is_enabled());
        // What the menu holds while the command runs.
        const OfItem* preselected = nullptr;
        // The preselection exists just while the command runs, so it has to be sampled from inside
        // the SDK call; after choose() returns it would read as null in both cases.
        SdkHelpers::set_call_hook(
            [&](const SdkHelpers::Call&) { preselected = GuiItemActions::get_preselected_item(*menu); });
        GuiMenuTestAccess::choose(*menu, *remove);
        SdkHelpers::set_call_hook(nullptr);
        // With d clicked outside the selection the preselected item is d. With a clicked inside it
        // there is none, and the command works on a, b and c from the selection.
        EXPECT_EQ(preselected, c.preselected ? objects[size_t(c.clicked)] : nullptr);
        EXPECT_EQ(calls_of("delete_items"), std::vector<std::vector<std::string>>{c.acted_on});
        // The preselection lives for the command only.
        EXPECT_EQ(GuiItemActions::get_preselected_item(*menu), nullptr);
        // Disable goes through the same selection.
        GuiMenuTestAccess::choose(*menu, *entry(*menu, "Disable"));
        // The record still holds the delete call, so the Disable call is the second one, at index
        // 1.
        ASSERT_EQ(SdkHelpers::get_calls().size(), 2u);
        EXPECT_EQ(names_of(SdkHelpers::get_calls()[1].items), c.acted_on);
        EXPECT_TRUE(SdkHelpers::get_calls()[1].flag);
        // Unloading resources never takes the preselection: the selection's items.
        GuiMenuTestAccess::choose(*menu, *entry(*menu, "Unload Resources"));
        // Unloading is recorded by the application, not by the SDK helpers. In the first case d is
        // clicked, yet the last record lists a, b and c.
        ASSERT_FALSE(app().get_unloaded_resources().empty());
        EXPECT_EQ(app().get_unloaded_resources().back(),
                  (std::vector<CoreString>{"project://work/a", "project://work/b", "project://work/c"}));
    }
}

// A command that destroys the menu, or the view that owns it, and lets the
// application delete it before the command returns: the preselection is
// gone with the destroy, and nothing touches the menu afterwards (ASan).
TEST_F(GuiItemMenuTest, ACommandThatDestroysTheMenuOrItsViewLeavesNoPreselectionBehind)
{
    struct Case {
        const char* what;
        bool view;  // destroy the owning view rather than the menu
    };
    const Case cases[] = {{"the menu", false}, {"the view", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SdkHelpers::reset();
        // Object d lies outside the selection, so the command runs with a preselection that the
        // destroy has to clear.
        build(objects[3]);
        // A handle that turns null once the widget is deleted. The raw menu pointer cannot be used
        // for that check, as it dangles by then.
        GuiWidgetHandle menu_alive(*menu);
        bool preselected_inside = false, gone_after_destroy = false;
        SdkHelpers::set_call_hook([&](const SdkHelpers::Call&) {
            preselected_inside = GuiItemActions::get_preselected_item(*menu) == objects[3];
            if (c.view) {
                // The menu goes with its owner. Its preselection is not read in this branch, so
                // gone_after_destroy stays false, which the check after the command allows for.
                view->destroy();
            } else {
                menu->destroy();
                // Reading the menu is still valid here: destroy() only schedules the deletion, and
                // the object is freed when pump_deletions() runs below.
                gone_after_destroy = GuiItemActions::get_preselected_item(*menu) == nullptr;
            }
            // Frees the widgets while choose() and the command are still on the call stack. Left
            // until after the command, the deletion could not show a late access to the menu.
            pump_deletions();
        });
        GuiMenuTestAccess::choose(*menu, *entry(*menu, "Cut"));
        SdkHelpers::set_call_hook(nullptr);
        EXPECT_TRUE(preselected_inside);
        EXPECT_EQ(gone_after_destroy, !c.view);
        EXPECT_EQ(menu_alive.get(), nullptr);
        // The command had already been handed its item, so the cut is recorded for d even though
        // the menu was deleted during the call.
        EXPECT_EQ(calls_of("cut_items"), std::vector<std::vector<std::string>>{{"d"}});
        // A fresh view and menu for the next case.
        view = new GuiWidget(*viewport, 0, 0, 200, 200);
        menu = new GuiOfItemMenu(*view);
    }
}

TEST_F(GuiItemMenuTest, EntriesAreEnabledByClickSelectionAndViewport)
{
    struct Expect {
        const char* entry;
        const char* sub;
        bool enabled;
    };
    // Empty space of a viewport whose working context is writable.
    build(nullptr);
    // The selection still holds a, b and c, but a click on empty space does not use it: the target
    // is the working context. That is why Cut, Copy and Delete are expected to be disabled below.
    EXPECT_EQ(names_of(menu->get_targets()), std::vector<std::string>{"work"});
    const Expect empty_space[] = {
        {"Paste", nullptr, true},        {"Reference", "Export Context...", true},
        {"Cut", nullptr, false},         {"Copy", nullptr, false},
        {"Delete", nullptr, false},      {"Rename", nullptr, false},
        {"Open With", nullptr, false},   {"Color Tag", nullptr, false},
        {"Isolate", "Isolate more", true}, {"Unload Resources", nullptr, true},
    };
    for (const Expect& e : empty_space) {
        GuiMenuItem* item = entry(*menu, e.entry, e.sub);
        ASSERT_NE(item, nullptr) << e.entry;
        EXPECT_EQ(item->is_enabled(), e.enabled) << e.entry << " " << (e.sub ? e.sub : "");
        // A refused entry's shortcut runs nothing either.
        if (item->get_action()) {
            EXPECT_EQ(item->get_action()->is_enabled(), e.enabled) << e.entry;
        }
    }

    // Two selected contexts: no single context to export.
    select({work, other});
    build(work);
    // The clicked context is part of the selection, so both contexts are targets, in selection
    // order, and Export Context... has no single one to work on.
    EXPECT_EQ(names_of(menu->get_targets()), (std::vector<std::string>{"work", "other"}));
    EXPECT_FALSE(entry(*menu, "Reference", "Export Context...")->is_enabled());
    build(other);  // one of them alone is exportable when unselected
    select({});
    // With an empty selection the clicked context is the only target, which gives the export entry
    // its single context.
    build(other);
    EXPECT_TRUE(entry(*menu, "Reference", "Export Context...")->is_enabled());

    // Outside any viewport, with no item: no commands at all.
    GuiWidget* loose = new GuiWidget(*window, 0, 0, 10, 10);
    GuiOfItemMenu* outside = new GuiOfItemMenu(*loose);
    outside->populate(true);
    outside->build_items_menu(nullptr);
    EXPECT_TRUE(outside->get_items().is_empty());
    EXPECT_TRUE(outside->get_targets().is_empty());
    EXPECT_TRUE(outside->get_actions().is_empty());
    loose->destroy();
}

TEST_F(GuiItemMenuTest, CombineEntriesByKindAndTheShiftOptionsDialog)
{
    // Scene objects and shading layers together: a sub-menu of two kinds.
    select({objects[0], layer});
    // The clicked mesh is one of the selected items, so the whole selection, a mesh and a shading
    // layer, decides which combine entries appear.
    build(objects[0]);
    GuiMenuItem* combine = entry(*menu, "Combine");
    ASSERT_NE(combine, nullptr);
    ASSERT_NE(combine->get_menu(), nullptr);
    // The entry's data pointer is used as a plain integer holding the kind to combine: 1 for
    // shading layers, 2 for scene objects, and 0 for the single entry shown when there is one
    // kind.
    EXPECT_EQ(reinterpret_cast<intptr_t>(entry(*menu, "Combine", "Shading Layers...")->get_data()), 1);
    EXPECT_EQ(reinterpret_cast<intptr_t>(entry(*menu, "Combine", "Scene Objects...")->get_data()), 2);
    // The two forms differ by name: "Combine" is the parent of a sub-menu, "Combine..." is a
    // command of its own. A menu shows one or the other.
    EXPECT_EQ(entry(*menu, "Combine..."), nullptr);
    // Scene objects only: one entry.
    select({objects[0], objects[1]});
    build(objects[0]);
    EXPECT_EQ(entry(*menu, "Combine"), nullptr);
    ASSERT_NE(entry(*menu, "Combine..."), nullptr);
    EXPECT_EQ(reinterpret_cast<intptr_t>(entry(*menu, "Combine...")->get_data()), 0);

    // With Shift held the options dialog asks for the pivot; the combine runs either way.
    struct Case {
        const char* what;
        bool accept;
        const char* value;
        // The pivot expected afterwards, starting from 1. Accepting "3" gives 3; "9" names none of
        // the five pivots 0 to 4 and leaves 1, as cancelling does.
        int pivot;
        // The pivot events expected. Accepting the opened value still raises one although the
        // pivot stays 1, while a value that is no pivot raises none.
        int events;
    };
    const Case cases[] = {
        {"cancelled", false, "", 1, 0},
        {"accepted", true, "3", 3, 1},
        {"accepted with no pivot number", true, "9", 1, 0},
        {"accepted as opened", true, "=", 1, 1},
    };
    window->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SdkHelpers::reset();
        // Set before the event is connected, so that this change is not counted. It also undoes
        // the pivot 3 that the accepted case leaves for the cases after it.
        app().set_combine_pivot_location(1);
        EventCount changed;
        EventObject::connect(app(), "EVT_ID_APPLICATION_COMBINER_PIVOT_CHANGED", &EventCount::on, &changed);
        DialogAnswer answer;
        answer.app = &app();
        answer.accept = c.accept;
        answer.value = c.value;
        // Armed before the command is chosen, because choose() stays inside the dialog until this
        // timer answers it.
        app().add_timer(1, &DialogAnswer::tick, &answer, true);
        // FLTK keeps the modifier keys of the current event in this global, so setting it makes
        // the command see Shift as held. It is cleared right after, or later commands would see
        // Shift too.
        Fl::e_state = FL_SHIFT;
        GuiMenuTestAccess::choose(*menu, *entry(*menu, "Combine..."));
        Fl::e_state = 0;
        // Both the counter and the answer are locals of this loop pass, so the connection and any
        // timer still pending must go before they do.
        EventObject::disconnect(app(), "EVT_ID_APPLICATION_COMBINER_PIVOT_CHANGED", &EventCount::on, &changed);
        app().remove_timer(&DialogAnswer::tick, &answer);
        ASSERT_TRUE(answer.answered);
        EXPECT_EQ(answer.title, CoreString("Combine Options"));
        EXPECT_EQ(answer.prompt, CoreString("Pivot Location "));
        // The string lists the five choices in pivot order and then repeats the current one. With
        // pivot 1 that is "First Item", counting from "Origin" as 0.
        EXPECT_EQ(answer.choices,
                  CoreString("Origin;First Item;Last Item;Bounding Box Center;Bounding Box Bottom;First Item"));
        EXPECT_EQ(app().get_combine_pivot_location(), c.pivot);
        EXPECT_EQ(changed.count, c.events);
        // Expected for the cancelled case too: cancelling leaves the pivot alone but does not stop
        // the combine.
        ASSERT_EQ(SdkHelpers::get_calls().size(), 1u);
        EXPECT_EQ(SdkHelpers::get_calls()[0].name, CoreString("combine_items"));
        // The number is the kind taken from the entry's data, 0 for the single "Combine..." entry.
        // It is not the pivot, which is kept in the application.
        EXPECT_EQ(SdkHelpers::get_calls()[0].number, 0);
        EXPECT_EQ(names_of(SdkHelpers::get_calls()[0].items), (std::vector<std::string>{"a", "b"}));
    }
}

// The entries of the isolate, shading-layer and colour-tag sub-menus hand
// their own mode or tag to the command, on the clicked item.
TEST_F(GuiItemMenuTest, SubMenuEntriesPassTheirModeOrTag)
{
    // The tag table is static, so it is emptied before use and again at the end; leftover tags
    // would change the entry count checked below.
    GuiItemDraw::clear_colortags();
    GuiItemDraw::create_colortag("red", "Red", RUzuzVec3<unsigned char>(200, 10, 10), 1.0);
    GuiItemDraw::create_colortag("blue", "Blue", RUzuzVec3<unsigned char>(10, 10, 200), 2.0);
    build(objects[3]);
    struct Case {
        const char* sub;
        const char* entry;
        const char* call;
        int number;
        const char* text;
    };
    const Case cases[] = {
        {"Isolate", "Isolate", "isolate_items", 0, ""},
        {"Isolate", "Isolate more", "isolate_items", 1, ""},
        {"Isolate", "Isolate less", "isolate_items", 2, ""},
        {"Isolate", "Isolate swap", "isolate_items", 3, ""},
        {"Create Shading Layer", "Use full names...", "create_shading_rules_for_items", 1, ""},
        {"Create Shading Layer", "Use relative names...", "create_shading_rules_for_items", 2, ""},
        {"Create Shading Layer", "Use kinematics...", "create_shading_rules_for_items", 3, ""},
        {"Create Shading Layer", "Use shading groups names...", "create_shading_rules_for_items", 4, ""},
        {"Color Tag", "red", "colortag_items", 0, "red"},
        {"Color Tag", "blue", "colortag_items", 0, "blue"},
        {"Color Tag", "Clear", "colortag_items", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        SdkHelpers::reset();
        GuiMenuItem* item = entry(*menu, c.sub, c.entry);
        ASSERT_NE(item, nullptr);
        // The entry is chosen through the sub-menu that holds it, while the items still come from
        // the clicked item of the top menu, as the check for d shows.
        GuiMenuTestAccess::choose(*menu->get_item(c.sub)->get_menu(), *item);
        ASSERT_EQ(SdkHelpers::get_calls().size(), 1u);
        const SdkHelpers::Call call = SdkHelpers::get_calls()[0];
        EXPECT_EQ(call.name, CoreString(c.call));
        EXPECT_EQ(call.number, c.number);
        EXPECT_EQ(call.text, CoreString(c.text));
        EXPECT_EQ(names_of(call.items), std::vector<std::string>{"d"});
    }
    // The tag entries: the tip, a picture of the tag's colour that outlives
    // the tag table, a separator, then "Clear" without picture.
    GuiMenu& tags = *menu->get_item("Color Tag")->get_menu();
    // Two tags, the separator and "Clear" make four entries, with red at 0, blue at 1, the
    // separator at 2 and "Clear" at 3.
    ASSERT_EQ(tags.get_items().get_count(), 4u);
    const GuiImage* red = tags.get_items()[0]->get_icon();
    ASSERT_NE(red, nullptr);
    EXPECT_NE(red, tags.get_items()[1]->get_icon());
    EXPECT_EQ(tags.get_items()[0]->get_action()->get_tooltip(), CoreString("Apply Color Tag to selection"));
    EXPECT_TRUE(tags.get_items()[2]->is_separator());
    EXPECT_EQ(tags.get_items()[3]->get_icon(), nullptr);
    EXPECT_EQ(tags.get_items()[3]->get_action()->get_tooltip(), CoreString("Clear Color Tag on selection"));
    GuiItemDraw::clear_colortags();
    GuiItemDraw::create_colortag("again", "Red again", RUzuzVec3<unsigned char>(200, 10, 10), 1.0);
    // A new tag of the same colour gets the very same picture, although the table was cleared in
    // between. Menu entries hold the picture by pointer, so freeing pictures with the table would
    // leave open menus with dangling icons.
    EXPECT_EQ(GuiItemDraw::get_colortag_image(0), red);
    EXPECT_EQ(red->get_width(), GuiItemDraw::get_colortag_image(0)->get_width());
    GuiItemDraw::clear_colortags();
}

TEST_F(GuiItemMenuTest, OpenWithListsTheAssociatedWidgetsDefaultFirst)
{
    // The last argument marks the default widget for the class. It decides which entry is bold and
    // comes first.
    app().get_associations().add("Mesh", "ImageView", true);
    app().get_associations().add("Mesh", "NodeView", false);
    OfClassFactory& classes = app().get_factory().get_classes();
    // Entries show the class's UI name, while the open call is expected to carry the class name
    // "NodeView", so the two are compared separately.
    const CoreString image_view = classes.get("ImageView")->get_ui_name();
    const CoreString node_view = classes.get("NodeView")->get_ui_name();

    struct Case {
        const char* what;
        int clicked;
        std::vector<std::string> targets;
        bool choose_enabled;
    };
    const Case cases[] = {
        {"one unselected target", 3, {"d"}, true},
        {"two selected targets", 0, {"a", "b"}, false},
    };
    select({objects[0], objects[1]});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build(objects[size_t(c.clicked)]);
        GuiMenuItem* open_with = entry(*menu, "Open With");
        ASSERT_TRUE(open_with && open_with->get_menu());
        const CoreVector<GuiMenuItem*>& items = open_with->get_menu()->get_items();
        // Two associated widgets, a separator and "Choose Default Widget..." at index 3, which is
        // enabled for a single target only.
        ASSERT_EQ(items.get_count(), 4u);
        EXPECT_EQ(items[0]->get_name(), image_view);
        EXPECT_TRUE(items[0]->is_bold());
        EXPECT_EQ(items[1]->get_name(), node_view);
        EXPECT_FALSE(items[1]->is_bold());
        EXPECT_TRUE(items[2]->is_separator());
        EXPECT_EQ(items[3]->get_name(), CoreString("Choose Default Widget..."));
        EXPECT_EQ(items[3]->is_enabled(), c.choose_enabled);

        // The record of open calls is not cleared between cases, so the check is for one more call
        // than before.
        const size_t before = app().get_open_items_calls().size();
        // Chooses the widget that is not the default, so opening the default regardless of the
        // entry would be noticed.
        GuiMenuTestAccess::choose(*open_with->get_menu(), *items[1]);
        ASSERT_EQ(app().get_open_items_calls().size(), before + 1);
        const GuiApp::OpenItemsCall& call = app().get_open_items_calls().back();
        EXPECT_EQ(call.class_name, CoreString("NodeView"));
        EXPECT_EQ(names_of(call.items), c.targets);
        EXPECT_TRUE(call.flag);
        EXPECT_EQ(call.data, nullptr);
    }
}

// "Choose Default Widget..." opens the modal window for its one target,
// centred on the application's top window; with two targets, none.
TEST_F(GuiItemMenuTest, ChooseDefaultWidgetCentresTheOpenWithWindowOnTheTopWindow)
{
    // The odd sizes are deliberate input for the rounding: 1001 - 700 = 301 and 801 - 450 = 351
    // both leave a half when divided by two.
    TestWindow* top = new TestWindow(app(), 100, 100, 1001, 801);
    top->show();
    // The command centres on whatever the application reports as its top window, so the test waits
    // until that is this one.
    ASSERT_TRUE(pump_until([&] { return app().get_top_window() == top; }));
    struct Seen {
        GuiApp* app;
        bool found = false;
        int x = 0, y = 0, w = 0, h = 0;
        const OfItem* item = nullptr;
        // The Open With window is modal, so choose() does not return while it is up. This timer
        // finds it, notes its geometry and item, and hides it to let the command finish; until it
        // is shown, the timer arms itself again.
        static void tick(void* self)
        {
            Seen& s = *static_cast<Seen*>(self);
            for (GuiWindow* window : s.app->get_top_windows()) {
                GuiOpenWithWindow* open_with = dynamic_cast<GuiOpenWithWindow*>(window);
                if (!open_with || !open_with->is_shown() || open_with->is_destroyed()) continue;
                s.found = true;
                s.x = open_with->get_x(), s.y = open_with->get_y();
                s.w = open_with->get_width(), s.h = open_with->get_height();
                s.item = &open_with->get_item();
                open_with->hide();
                return;
            }
            s.app->add_timer(1, &Seen::tick, self, true);
        }
    };
    build(objects[3]);
    Seen seen{&app()};
    app().add_timer(1, &Seen::tick, &seen, true);
    GuiMenu& open_with = *menu->get_item("Open With")->get_menu();
    GuiMenuTestAccess::choose(open_with, *open_with.get_item("Choose Default Widget..."));
    app().remove_timer(&Seen::tick, &seen);
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.item, objects[3]);
    // Halves rounded towards zero: (1001 - 700) / 2 = 150, (801 - 450) / 2 = 175.
    EXPECT_EQ((std::vector<int>{seen.x, seen.y, seen.w, seen.h}), (std::vector<int>{250, 275, 700, 450}));

    select({objects[0], objects[1]});
    build(objects[0]);
    GuiMenu& two = *menu->get_item("Open With")->get_menu();
    GuiMenuTestAccess::choose(two, *two.get_item("Choose Default Widget..."));
    for (GuiWindow* window : app().get_top_windows())
        EXPECT_EQ(dynamic_cast<GuiOpenWithWindow*>(window), nullptr);
    top->destroy();
}

TEST_F(GuiItemMenuTest, RenameRaisesTheRenameEventAndReusedMenusKeepTheirActionCount)
{
    EventCount renames;
    build(objects[3]);
    // Connected once built: emptying a menu drops its connections.
    EventObject::connect(*menu, GuiOfItemMenu::s_event_rename_item, &EventCount::on, &renames);
    GuiMenuItem* rename = entry(*menu, "Rename");
    ASSERT_NE(rename, nullptr);
    EXPECT_EQ(rename->get_shortcut(), CoreString("F2"));
    GuiMenuTestAccess::choose(*menu, *rename);
    EXPECT_EQ(renames.count, 1);
    EXPECT_TRUE(SdkHelpers::get_calls().empty());

    // Ten popups of one menu, built again each time, with and without clearing it first.
    window->show();
    const unsigned int actions = menu->get_actions().get_count();
    const unsigned int entries = menu->get_items().get_count();
    for (int i = 0; i < 10; ++i) {
        if (i % 2)
            build(objects[size_t(i % 4)]);
        else {
            menu->populate(*objects[size_t(i % 4)], true);
            menu->build_items_menu(objects[size_t(i % 4)]);
        }
        MenuScript script(app(), *menu);
        script.then([&] { return menu->is_shown(); }).then([&] {
            menu->hide();
            return true;
        });
        script.start();
        menu->popup();
        EXPECT_FALSE(script.failed()) << i;
        EXPECT_EQ(menu->get_actions().get_count(), actions) << i;
        EXPECT_EQ(menu->get_items().get_count(), entries) << i;
    }
    // One action answers each shortcut.
    const CoreString del = entry(*menu, "Delete")->get_action()->get_shortcut();
    ASSERT_FALSE(del.is_empty());
    int deletes = 0;
    for (GuiAction* action : menu->get_actions()) deletes += action->get_shortcut() == del;
    EXPECT_EQ(deletes, 1);
}

TEST_F(GuiItemMenuTest, AnItemRemovedWhileTheMenuIsOpenIsNotPassedOn)
{
    struct Case {
        const char* what;
        int clicked;
        int removed;
        std::vector<std::vector<std::string>> deletes;
    };
    const Case cases[] = {
        {"the preselected item", 3, 3, {}},
        {"one of the selected items", 0, 1, {{"a", "c"}}},
    };
    window->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SdkHelpers::reset();
        select({objects[0], objects[1], objects[2]});
        build(objects[size_t(c.clicked)]);
        OfObject* gone = objects[size_t(c.removed)];
        MenuScript script(app(), *menu);
        script.then([&] { return menu->is_shown(); })
            .then([&] {
                work->remove_object(*gone, true);
                return true;
            })
            .then([&] {
                GuiMenuTestAccess::choose(*menu, *entry(*menu, "Delete"));
                return true;
            })
            .then([&] {
                if (menu->is_shown()) menu->hide();
                return true;
            });
        script.start();
        menu->popup();
        EXPECT_FALSE(script.failed());
        EXPECT_EQ(calls_of("delete_items"), c.deletes);
        objects[size_t(c.removed)] = work->add_object(c.removed == 3 ? "d" : "b", "Mesh", 0, 0);
        // Keep the scene's order of names for the next case.
        ASSERT_NE(objects[size_t(c.removed)], nullptr);
    }
}

}  // namespace
