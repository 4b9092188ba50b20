// The class creation pop-up: the creatable classes listed once, filtering,
// the filter line kept or cleared by a new list, the arrow keys at the
// ends, Tab (never typed, a validation key when registered) and closing by
// a click outside, which hands the focus to the clicked widget.
#include <gtest/gtest.h>

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "gui_modal_script_test_support.h"
#include "gui_test_widgets.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_gui/browsers/gui_class_creation_window.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/item_views/gui_list_view.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object_factory.h"

namespace {

// Builds a small class tree and a pop-up that is not yet shown. Some tests work on its widget
// directly; others show it through run(), which drives it with steps while its loop runs.
class GuiClassCreationWindowTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        OfClassFactory& classes = app().get_factory().get_classes();
        // The abstract root goes in first, because the classes below name it as their parent.
        ASSERT_NE(classes.add("ProjectItem", "", OfClass::FLAG_ABSTRACT), nullptr);
        // Each text names the class and then its parent, with parents listed before children:
        // Shader holds Material, which holds MatteMaterial and Hidden, while Texture stands
        // directly under ProjectItem.
        for (const char* cid : {"class \"Shader\" \"ProjectItem\" {}", "class \"Material\" \"Shader\" {}",
                                "class \"MatteMaterial\" \"Material\" {}", "class \"Texture\" \"ProjectItem\" {}",
                                "class \"Hidden\" \"Material\" {}"})
            ASSERT_NE(classes.add_from_cid(cid), nullptr) << cid;
        classes.get("Hidden")->set_ui_creatable(false);
        window = new GuiClassCreationWindow(app(), 300, 300, 200, 300);
    }
    void TearDown() override
    {
        for (GuiWindow* w : app().get_top_windows()) w->destroy();
        // Comes between destroying the windows and the base tear-down, while the app is still
        // there.
        pump_deletions();
        GuiAppTest::TearDown();
    }
    CoreVector<const OfClass*> classes(std::initializer_list<const char*> names)
    {
        CoreVector<const OfClass*> out;
        for (const char* n : names) out.add(app().get_factory().get_classes().get(n));
        return out;
    }
    GuiClassCreationWidget& widget() { return *window->get_creation_widget(); }
    GuiListView& list() { return widget().get_list(); }
    GuiClassCreationFilterEdit& line() { return widget().get_creation_line_edit(); }
    // The names in list order, so comparing them checks the order as well.
    std::vector<std::string> items()
    {
        std::vector<std::string> out;
        for (unsigned i = 0; i < list().get_item_count(); ++i) out.push_back(str(list().get_item_name(i)));
        return out;
    }
    // Finds the FLTK window by its position, so two windows in a test must not share a corner.
    // Here the pop-up is at (300, 300) and the other window at (20, 20).
    static bool mapped(GuiWindow& w)
    {
        Fl_Window* f = Fl::first_window();
        for (; f; f = Fl::next_window(f))
            if (f->shown() && f->visible() && fl_xid(f) && f->x() == w.get_x() && f->y() == w.get_y()) return true;
        return false;
    }
    // Shows the pop-up with the steps run while its loop runs; the loop must
    // end by itself after the last one (a guard ends it otherwise).
    void run(std::vector<std::function<bool()>> steps)
    {
        size_t done = 0;
        int guard = 0;
        ModalScript script(app(), [this] { window->hide(); });
        // Holds the steps back until the pop-up is really on screen, since they send it keys and
        // clicks.
        script.then([this] { return window->is_shown() && mapped(*window); });
        for (auto& s : steps)
            script.then([&done, step = std::move(s)] {
                // A step that returns false is tried again later and is not counted, so a step can
                // wait for something or do its work over several calls.
                if (!step()) return false;
                ++done;
                return true;
            });
        // Goes on once the pop-up has closed, or after 500 tries. In the second case the guard
        // stands at 501 and the check below fails.
        script.then([this, &guard] { return ++guard > 500 || !window->is_shown(); });
        script.start();
        // Comes back when the pop-up has closed. Until then the steps use `done` and `guard` by
        // reference, so both must be locals of this function.
        window->show();
        // Moving the steps into the script emptied them but left the vector's size as it was.
        EXPECT_EQ(done, steps.size());
        EXPECT_LE(guard, 500) << "the pop-up stayed open";
        EXPECT_FALSE(window->is_shown());
    }

    GuiClassCreationWindow* window = nullptr;
};

TEST_F(GuiClassCreationWindowTest, CreatableClassesListedOnceAndFilteredByAnyPart)
{
    widget().set_filter_classes(classes({"Shader", "Material", "Texture"}), false);
    // Sorted, because this check is about which classes are listed, once each, and not about their
    // order.
    std::vector<std::string> all = items();
    std::sort(all.begin(), all.end());
    // Material and MatteMaterial come through both Shader and Material; Hidden is not creatable.
    EXPECT_EQ(all, (std::vector<std::string>{"Material", "MatteMaterial", "Shader", "Texture"}));
    EXPECT_EQ(list().get_selected_index(), 0);

    // The list's own order, which the filter cases below are compared with.
    const std::vector<std::string> order = items();
    struct Case {
        const char* filter;
        std::vector<std::string> shown;
    } cases[] = {{"", order}, {"MAT", {}}, {"tex", {"Texture"}}, {"zz", {}}, {"matte", {"MatteMaterial"}}};
    // Fills in the "MAT" case with the names in the order the list has them: Material and
    // MatteMaterial. The capitals in the filter show that case is ignored.
    for (const std::string& name : order)
        if (name.find("aterial") != std::string::npos) cases[1].shown.push_back(name);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        // Filters the full list and not the last result: "matte" finds its class right after "zz"
        // has left nothing.
        widget().apply_value_filter(c.filter);
        EXPECT_EQ(items(), c.shown);
        // The first match is selected, and -1 means that the list is empty.
        EXPECT_EQ(list().get_selected_index(), c.shown.empty() ? -1 : 0);
    }

    // Excluded kinds and the two context entries.
    widget().set_excluded_classes(classes({"Material"}));
    widget().set_filter_classes(classes({"Shader"}), true);
    // Excluding Material takes MatteMaterial out with it. Passing true adds the two context
    // entries after the classes.
    EXPECT_EQ(items(), (std::vector<std::string>{"Shader", "Context", "Reference"}));
}

TEST_F(GuiClassCreationWindowTest, ANewListKeepsAFilterNamingAClassAndClearsAnyOther)
{
    widget().set_filter_classes(classes({"Shader", "Texture"}), false);
    const int texture = list().find_item_by_name("Texture");
    // Texture must not be first, or keeping its selection would look the same as falling back to
    // item 0.
    ASSERT_GE(texture, 1);
    line().set_text("Texture", false);
    line().select_all();
    widget().set_filter_classes(classes({"Shader", "Texture"}), false);
    EXPECT_EQ(str(line().get_text()), "Texture");
    EXPECT_EQ(list().get_selected_index(), texture);
    // Part of a name still matches as a filter but names no class, so the new list clears the line
    // and selects the first item.
    line().set_text("Textur", false);
    line().select_all();
    widget().set_filter_classes(classes({"Shader", "Texture"}), false);
    EXPECT_EQ(str(line().get_text()), "");
    EXPECT_EQ(list().get_selected_index(), 0);
}

TEST_F(GuiClassCreationWindowTest, ArrowsMoveThroughTheListAndLeaveTheEndsToOthers)
{
    widget().set_filter_classes(classes({"Texture", "Shader"}), false);
    const unsigned n = list().get_item_count();
    ASSERT_GE(n, 2u);
    // The answer 0 means the key was not taken, so at the first item Up is left for others to
    // handle and the selection stays.
    EXPECT_EQ(send_key(widget(), FL_Up), 0);
    EXPECT_EQ(list().get_selected_index(), 0);
    for (unsigned i = 1; i < n; ++i) {
        EXPECT_EQ(send_key(widget(), FL_Down), 1);
        EXPECT_EQ(list().get_selected_index(), int(i));
        // A move puts the item's whole name in the line and selects it all, so typing would
        // replace it.
        EXPECT_EQ(line().get_text(), list().get_item_name(i));
        EXPECT_EQ(line().get_selected_text(), list().get_item_name(i));
    }
    EXPECT_EQ(send_key(widget(), FL_Down), 0);
    EXPECT_EQ(send_key(widget(), FL_Up), 1);
    // From the last item, n - 1, one step up.
    EXPECT_EQ(list().get_selected_index(), int(n) - 2);
    // A name put in by a move does not filter the list.
    line().raise_event(GuiEvents::s_line_edit_value_edited);
    EXPECT_EQ(list().get_item_count(), n);
}

TEST_F(GuiClassCreationWindowTest, TabIsNeverTypedAndValidatesWhenRegistered)
{
    widget().set_filter_classes(classes({"Texture", "Shader"}), false);
    // The item that a single Down from the top selects.
    const CoreString second = list().get_item_name(1);
    // Without the key: Tab types nothing, Escape closes with no value.
    run({[this] {
             line().set_focus();
             send_key(line(), FL_Tab, "\t");
             // A typed tab makes this step return false each time, so it never counts as done and
             // run() reports it.
             return str(line().get_text()).find('\t') == std::string::npos;
         },
         [this] {
             EXPECT_TRUE(window->is_shown());
             send_key(*window, FL_Escape, "\033");
             return true;
         }});
    EXPECT_EQ(str(window->get_selected_value()), "");

    window->add_validation_key(FL_Tab);
    run({[this] {
             send_key(widget(), FL_Down);
             EXPECT_EQ(send_key(line(), FL_Tab, "\t"), 1);  // the press is swallowed
             EXPECT_TRUE(window->is_shown());
             // The pop-up is still open after the press; it is the key-up that validates and
             // closes it.
             send_key(line(), FL_Tab, "\t", 0, GuiEvents::s_key_up);
             return true;
         }});
    EXPECT_EQ(window->get_selected_value(), second);
    EXPECT_EQ(str(line().get_text()).find('\t'), std::string::npos);
}

TEST_F(GuiClassCreationWindowTest, EnterTakesTheSelectionEscapeAndAHiddenFocusBackWidgetCancel)
{
    widget().set_filter_classes(classes({"Texture", "Shader"}), false);
    auto* other = new TestWindow(app(), 20, 20, 240, 80);
    auto* back = new GuiLineEdit(*other, 10, 10, 200, 20, "");
    back->set_focus_receiver(true);
    other->show();
    ASSERT_TRUE(pump_until([&] { return mapped(*other); }));
    window->set_focus_back_widget(*back);
    // Ways of closing the pop-up, and whether the selected class is then taken or the value is
    // left empty.
    struct Case {
        const char* what;
        std::function<void()> act;
        bool selection;
    } cases[] = {
        {"Enter", [this] { send_key(*window, FL_Enter, "\r"); }, true},
        {"Escape", [this] { send_key(*window, FL_Escape, "\033"); }, false},
        {"validate", [this] { window->validate(); }, true},
        // The hide of a window reaches its widget (a child's hide raises nothing).
        {"the focus-back window hidden", [other] { other->hide(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Compared as a std::string, since comparing two char pointers would compare addresses.
        const bool hidden = c.what == std::string("the focus-back window hidden");
        if (hidden) window->set_focus_back_widget(*other);
        run({[&] {
            // The cases share one pop-up, so each one starts again from the first item and moves
            // to the second.
            list().set_selected_index(0);
            send_key(widget(), FL_Down);
            c.act();
            return true;
        }});
        EXPECT_EQ(window->get_selected_value(), c.selection ? list().get_item_name(1) : CoreString());
        // Cancelling empties the value but not the line, which still shows the name from the move.
        EXPECT_EQ(line().get_text(), list().get_item_name(1));
        // The focus goes back to the widget after each close.
        if (!hidden) {
            EXPECT_TRUE(back->has_focus());
        }
        // Drops the focus after the first case, so that the Escape case has to give it back anew.
        if (c.what == std::string("Enter")) back->lose_focus();
    }
}

TEST_F(GuiClassCreationWindowTest, AShowClosedByAHideGivesNoEarlierChoice)
{
    widget().set_filter_classes(classes({"Texture"}), false);
    run({[this] {
        window->validate();
        return true;
    }});
    EXPECT_EQ(str(window->get_selected_value()), "Texture");
    // Shown again and hidden without a choice: "Texture" from the first run must not be reported a
    // second time.
    run({[this] {
        window->hide();
        return true;
    }});
    EXPECT_EQ(str(window->get_selected_value()), "");
}

TEST_F(GuiClassCreationWindowTest, AClickOutsideClosesWithNoValueAndMovesTheFocus)
{
    widget().set_filter_classes(classes({"Texture", "Shader"}), false);
    auto* other = new TestWindow(app(), 20, 20, 240, 80);
    // Spans 10 to 210 across and 10 to 30 down in its window, so the outside press at (30, 15)
    // lands on it.
    auto* field = new GuiLineEdit(*other, 10, 10, 200, 20, "");
    field->set_focus_receiver(true);
    other->show();
    ASSERT_TRUE(pump_until([&] { return mapped(*other); }));
    // Moves the pointer, presses and (unless the press is to end the loop) releases.
    int pressed = 0;
    // Builds a step that works over several calls. The first call warps the pointer, the second
    // presses and, if asked to, releases, and the third sets `pressed` back to 0 for the next
    // click and reports the step as done.
    auto press_at = [&](const int& x, const int& y, const bool& release) {
        // The arguments are references that end with this call, so they are copied, while
        // `pressed` is shared by the steps.
        return [&, x, y, release] {
            if (pressed == 0 && gui_test_warp_pointer(x, y)) pressed = 1;
            else if (pressed == 1 && gui_test_xtest_button(1, true)) pressed = 2;
            // The press outside closes the pop-up and ends its loop, so the step must finish here
            // and not wait for a release.
            if (pressed == 2 && !release) return true;
            if (pressed == 2 && gui_test_xtest_button(1, false)) pressed = 3;
            else if (pressed == 3) {
                pressed = 0;
                return true;
            }
            return false;
        };
    };
    run({press_at(window->get_x() + 50, window->get_y() + 10, true),
         [this] {
             EXPECT_TRUE(window->is_shown());  // inside: still open
             return true;
         },
         press_at(other->get_x() + 30, other->get_y() + 15, false)});
    // Lets go of the button that the last step left held down on the X server.
    ASSERT_TRUE(gui_test_xtest_button(1, false));
    ASSERT_TRUE(pump_ticks(2));
    EXPECT_EQ(str(window->get_selected_value()), "");
    EXPECT_TRUE(field->has_focus());
}

}  // namespace
