// Navigation from the context selection toolbar over a small graph:
// inputs through reference attributes, sources and instances, the menus
// listing them per selected item, and what is selected at once.
#include "gui_context_toolbar_test_support.h"
#include "gui_menu_test_support.h"
#include "qd_gui/fields/gui_context_field.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_of/of_attr.h"

namespace {

typedef GuiContextSelectionToolbarTestAccess A;
enum { INPUTS = 0, OUTPUTS = 1, SOURCES = 2, INSTANCES = 3 };

// Joins the objects by reference attributes and builds a toolbar on slot s1. Selections go
// straight into the toolbar, and what a navigation selects is read back from the application's
// global group, so the tests see both ends.
class GuiContextNavigationTest : public GuiContextToolbarTest {
protected:
    void SetUp() override
    {
        GuiContextToolbarTest::SetUp();
        // a to f: a references b; c references d; e references b; f
        // references b, c and d.
        refer(objects[0], {objects[1]});
        refer(objects[2], {objects[3]});
        refer(objects[4], {objects[1]});
        refer(objects[5], {objects[1], objects[2], objects[3]});
        // Paths are shown from the working context.
        app().get_selection().set_slot_working_context("s1", work);
        viewport->change_working_context(*work);
        bar = &toolbar("s1");
    }
    // Adds a refs attribute on each call, so an object goes through here once, with all its
    // targets in the order the menus list them.
    void refer(OfObject* from, const std::vector<OfObject*>& to)
    {
        OfAttr* attr = from->add_attribute("refs", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_LIST,
                                           OfAttr::VISUAL_HINT_DEFAULT, "General");
        CoreVector<OfObject*> targets;
        for (OfObject* o : to) targets.add(o);
        attr->set_object(targets, nullptr);
    }
    // Reports a selection to the toolbar without writing it to the viewport or the slot; the items
    // become its current entry, from which the menus and buttons work.
    void select(const std::vector<OfItem*>& items) { bar->selection_changed(list(items)); }
    // Entry names; a separator is "-", a sub-menu entry lists its entries in braces.
    static std::vector<std::string> names(GuiMenu& menu)
    {
        std::vector<std::string> out;
        for (GuiMenuItem* entry : menu.get_items()) {
            if (entry->is_separator()) {
                out.push_back("-");
                continue;
            }
            std::string name = entry->get_name().get_data();
            if (GuiMenu* sub = entry->get_menu()) {
                name += " {";
                for (const std::string& inner : names(*sub)) name += " " + inner;
                name += " }";
            }
            out.push_back(name);
        }
        return out;
    }
    std::vector<OfItem*> selected()
    {
        return items(app().get_selection().get_items(AppSelection::get_global_group_label(), "s1"));
    }
    GuiContextSelectionToolbar* bar = nullptr;
};

TEST_F(GuiContextNavigationTest, MenusListTheInputsPerSelectedItem)
{
    struct Case {
        std::vector<int> selection;
        unsigned found;
        std::vector<std::string> entries;
    };
    // One item with one input lists it bare. Several selected items get a Select all entry and a
    // separator first, even when they share their input: a and e both lead to b, so one item is
    // found but three entries are listed. A single item with several inputs gets a sub-menu headed
    // by its name and their number.
    const Case cases[] = {
        {{0}, 1, {"b"}},
        {{0, 2}, 2, {"Select all", "-", "b", "d"}},
        {{0, 4}, 1, {"Select all", "-", "b"}},
        {{5}, 0, {"f [3] { b c d }"}},
        {{1}, 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<OfItem*> sel;
        for (int i : c.selection) sel.push_back(objects[size_t(i)]);
        select(sel);
        SCOPED_TRACE(c.entries.size());
        EXPECT_EQ(A::fill(*bar, INPUTS, A::menu(*bar, INPUTS)), c.found);
        // The rows refill the same menu, so entries left from the row before would show up here.
        EXPECT_EQ(names(A::menu(*bar, INPUTS)), c.entries);
    }
}

TEST_F(GuiContextNavigationTest, OneFoundItemIsSelectedAtOnceThroughTheGlobalGroup)
{
    OfContext* inner = work->add_context("inner", nullptr);
    OfObject* far = inner->add_object("far", "Mesh", 0, 0);
    refer(objects[1], {far});
    // a alone and a with e both reach just b, so what decides is the number of distinct inputs,
    // not of references.
    for (const std::vector<OfItem*>& sel :
         {std::vector<OfItem*>{objects[0]}, std::vector<OfItem*>{objects[0], objects[4]}}) {
        select(sel);
        A::click(*bar, INPUTS);  // one input: no menu opens
        EXPECT_EQ(selected(), std::vector<OfItem*>{objects[1]});
    }
    // The working context follows the last selected item.
    select({objects[1]});
    // b's only input lies in inner, so selecting it also has to move the slot's working context
    // from work to inner.
    A::click(*bar, INPUTS);
    EXPECT_EQ(selected(), std::vector<OfItem*>{far});
    EXPECT_EQ(app().get_selection().get_slot_working_context("s1"), inner);
}

TEST_F(GuiContextNavigationTest, ChoosingEntriesSelectsTheirItems)
{
    select({objects[5]});
    GuiMenu& menu = A::menu(*bar, INPUTS);
    // The entries belong to the selection that is current when the menu is filled, so it is filled
    // again after each select.
    A::fill(*bar, INPUTS, menu);
    GuiMenuTestAccess::choose(menu, *menu.get_items()[0]);  // the sub-menu entry itself
    EXPECT_EQ(selected(), (std::vector<OfItem*>{objects[1], objects[2], objects[3]}));

    select({objects[0], objects[2]});
    A::fill(*bar, INPUTS, menu);
    // The entries are Select all, the separator, b and d, so index 3 is d; the separator counts.
    GuiMenuTestAccess::choose(menu, *menu.get_items()[3]);  // d
    EXPECT_EQ(selected(), std::vector<OfItem*>{objects[3]});
    select({objects[0], objects[2]});
    A::fill(*bar, INPUTS, menu);
    GuiMenuTestAccess::choose(menu, *menu.get_items()[0]);  // select all
    EXPECT_EQ(selected(), (std::vector<OfItem*>{objects[1], objects[3]}));
}

TEST_F(GuiContextNavigationTest, SourcesListASharedSourceOncePerInstance)
{
    OfObject* i1 = work->add_instance(*objects[0], "i1", 0, 0);
    OfObject* i2 = work->add_instance(*objects[0], "i2", 0, 0);
    OfObject* i3 = work->add_instance(*objects[1], "i3", 0, 0);
    ASSERT_TRUE(i1 && i2 && i3);
    select({i1, i2, i3});
    EXPECT_TRUE(A::enabled(*bar, SOURCES));
    // Three instances have two distinct sources, which is the number returned, while the list has
    // one source entry per instance: a for i1, a for i2 and b for i3.
    EXPECT_EQ(A::fill(*bar, SOURCES, A::menu(*bar, SOURCES)), 2u);
    EXPECT_EQ(names(A::menu(*bar, SOURCES)), (std::vector<std::string>{"Select all", "-", "a", "a", "b"}));
    // The source's instances: two, listed under it.
    select({objects[0]});
    EXPECT_TRUE(A::enabled(*bar, INSTANCES));
    // a has instances but is not one itself, so the sources button stays off.
    EXPECT_FALSE(A::enabled(*bar, SOURCES));
    EXPECT_EQ(A::fill(*bar, INSTANCES, A::menu(*bar, INSTANCES)), 2u);
    EXPECT_EQ(names(A::menu(*bar, INSTANCES)), (std::vector<std::string>{"a [2] { i1 i2 }"}));
    bar->select_next_instances(false);
    EXPECT_EQ(selected(), (std::vector<OfItem*>{i1, i2}));
}

TEST_F(GuiContextNavigationTest, ButtonsFollowTheCurrentEntry)
{
    struct Case {
        std::vector<int> selection;
        bool inputs, outputs, sources, instances;
    };
    // b has no references of its own, so only outputs is on; a and f refer to others but nothing
    // refers to them. With no instances in the graph the last two columns stay false. An empty
    // selection leaves no current entry and turns all four off.
    const Case cases[] = {
        {{}, false, false, false, false},
        {{0}, true, false, false, false},
        {{1}, false, true, false, false},  // referenced by a, e and f
        {{5}, true, false, false, false},
    };
    for (const Case& c : cases) {
        std::vector<OfItem*> sel;
        for (int i : c.selection) sel.push_back(objects[size_t(i)]);
        select(sel);
        SCOPED_TRACE(c.selection.size());
        EXPECT_EQ(A::enabled(*bar, INPUTS), c.inputs);
        EXPECT_EQ(A::enabled(*bar, OUTPUTS), c.outputs);
        EXPECT_EQ(A::enabled(*bar, SOURCES), c.sources);
        EXPECT_EQ(A::enabled(*bar, INSTANCES), c.instances);
    }
}

}  // namespace
