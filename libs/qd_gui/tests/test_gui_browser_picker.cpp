// The item picker with its browser: the title, what "Apply" accepts in each
// mode, hidden items, the keys that end a pick, and an object created in
// the shown context while it runs.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <functional>
#include <string>
#include <vector>

#include "gui_of_item_spreadsheet_test_support.h"
#include "qd_application/app_selection.h"
#include "qd_gui/browsers/gui_browser.h"
#include "qd_gui/browsers/gui_browser_picker.h"
#include "qd_gui/browsers/gui_browser_spreadsheet.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_events.h"

namespace {
// Runs real picks in the application's shared picker. show() blocks until the pick ends, so a test
// first queues its steps with script() and then calls run(); a timer carries out one step each
// time it finds the picker up. The steps select items and end the pick with finish() or a key, and
// run() returns what was picked. Because the picker outlives a single pick, a changed mode or
// search has to be put back.
class PickerTest : public ItemSheetTest {
protected:
    void SetUp() override
    {
        // The scene and the classes used below come from the base fixture, so it is set up first.
        ItemSheetTest::SetUp();
        picker = &app().get_browser_picker();
        a = object(*scene, "a", "Sphere");
        b = object(*scene, "b", "Sphere");
        spheres.add(&cls("Sphere"));
    }
    // Runs the steps in turn, each once the picker is up again.
    void script(std::vector<std::function<void(GuiBrowserPicker&)>> steps)
    {
        // Called before run(). Position and wait count start afresh so that one test can run
        // several scripts, but shows is not reset here.
        m_steps = std::move(steps);
        m_at = 0;
        m_waited = 0;
        app().add_timer(1, &PickerTest::tick, this, true);
    }
    void pick_items(const CoreVector<OfItem*>& items)
    {
        picker->get_picker_widget().get_viewport().select_items(items, AppSelection::get_global_group_label(), false);
    }
    bool apply_enabled()
    {
        // Raising the event by hand brings the button up to date with the selection before its
        // state is read.
        picker->get_picker_widget().get_browser().raise_event(GuiEvents::s_browser_selection_changed);
        return picker->get_picker_widget().get_apply_button().is_enabled();
    }
    CoreVector<OfItem*> run(const CoreVector<OfItem*>& initial, const CoreBasicArray<OfItem*>& hidden,
                            const char* title = "")
    {
        CoreVector<OfItem*> result;
        picker->show(initial, result, spheres, scene, hidden, true, CoreString(title));
        return result;
    }
    GuiBrowserPicker* picker = nullptr;
    OfObject* a = nullptr;
    OfObject* b = nullptr;
    CoreVector<const OfClass*> spheres;
    // Counts the steps carried out, which is also how often the picker was found up with a step
    // waiting.
    int shows = 0;

private:
    // Static because the timer takes a plain function and a pointer, which is the fixture.
    static void tick(void* p)
    {
        auto& self = *static_cast<PickerTest*>(p);
        GuiBrowserPicker& picker = *self.picker;
        // A picker that is running but hidden does not count, so after a refused finish() the next
        // step waits for the window to come back.
        if (picker.is_running() && picker.is_shown() && self.m_at < self.m_steps.size()) {
            ++self.shows;
            // The position moves on before the step's body runs, so a tick that arrives while a
            // step is still working cannot start the same step again.
            self.m_steps[self.m_at++](picker);
            // The timer is not set again after the last step, so that step must make sure the pick
            // ends.
            if (self.m_at == self.m_steps.size()) return;
        } else if (++self.m_waited > 3000) {
            // Waiting ticks add up over the whole script and are not counted anew for each step.
            ADD_FAILURE() << "the picker never showed";
            return;
        }
        self.app().add_timer(1, &PickerTest::tick, p, true);
    }
    std::vector<std::function<void(GuiBrowserPicker&)>> m_steps;
    size_t m_at = 0;
    int m_waited = 0;
};

int key(GuiBrowserPicker& picker, const char* event, const int& code)
{
    // FLTK keeps the key of the current event in this global, while the event name only tells
    // press from release. It must be set before the event is processed.
    Fl::e_keysym = code;
    return picker.process_event(CoreString(event));
}
}  // namespace

TEST_F(PickerTest, HiddenItemsAndTitle)
{
    CoreVector<OfItem*> hidden;
    hidden.add(a);
    std::string title;
    script({[&](GuiBrowserPicker& p) {
        title = p.get_title().get_data();
        // Both are selected, but the hidden one is left out of the result, so only b comes back.
        pick_items(CoreVector<OfItem*>{a, b});
        p.finish(true);
    }});
    CoreVector<OfItem*> result = run(CoreVector<OfItem*>(), hidden);
    EXPECT_EQ(title, "Choose your item...");
    ASSERT_EQ(result.get_count(), 1u);
    EXPECT_EQ(result[0], b);

    // Only the hidden item: the window comes back; a cancel then returns the preselection.
    shows = 0;
    script({[&](GuiBrowserPicker& p) {
                pick_items(CoreVector<OfItem*>{a});
                p.finish(true);
            },
            [&](GuiBrowserPicker& p) { p.finish(false); }});
    // With b as the preselection, a cancel can be told from an empty result.
    result = run(CoreVector<OfItem*>{b}, hidden);
    EXPECT_EQ(shows, 2);
    ASSERT_EQ(result.get_count(), 1u);
    EXPECT_EQ(result[0], b);
}

TEST_F(PickerTest, ApplyFollowsTheModeAndTheSearch)
{
    struct Case {
        GuiBrowserPicker::SelectionMode mode;
        bool object_ok, context_ok;
    };
    const Case cases[] = {{GuiBrowserPicker::SELECTION_MODE_OBJECTS, true, false},
                          {GuiBrowserPicker::SELECTION_MODE_CONTEXTS, false, true},
                          {GuiBrowserPicker::SELECTION_MODE_OBJECTS_AND_CONTEXTS, true, true}};
    for (const Case& c : cases) {
        // The last flag starts as true so that a missing list view, which skips the search part,
        // fails the check instead of passing it.
        bool object_ok = false, context_ok = false, searched_ok = true;
        picker->set_selection_mode(c.mode);
        script({[&](GuiBrowserPicker& p) {
            pick_items(CoreVector<OfItem*>{a});
            object_ok = apply_enabled();
            pick_items(CoreVector<OfItem*>{scene});
            context_ok = apply_enabled();
            if (GuiBrowserSpreadsheet* view = p.get_picker_widget().get_browser().get_spreadsheet()) {
                // One selected item that fails the search is enough to disable "Apply", even
                // though b matches. In contexts mode two objects would be refused anyway.
                view->set_filter_name(CoreString("b"), false);
                pick_items(CoreVector<OfItem*>{a, b});
                searched_ok = apply_enabled();
                // The picker's browser is used again by the next case, which must not start with
                // this search.
                view->set_filter_name(CoreString(""), false);
            }
            p.finish(false);
        }});
        run(CoreVector<OfItem*>(), CoreVector<OfItem*>());
        EXPECT_EQ(object_ok, c.object_ok) << c.mode;
        EXPECT_EQ(context_ok, c.context_ok) << c.mode;
        EXPECT_FALSE(searched_ok) << c.mode;  // "a" fails the search
    }
    // The mode belongs to the shared picker, not to this test, so it goes back to objects.
    picker->set_selection_mode(GuiBrowserPicker::SELECTION_MODE_OBJECTS);
}

TEST_F(PickerTest, KeysEndThePick)
{
    struct Case {
        const char* event;
        int code;
        bool ends, validated;
    };
    // Press and release are told apart: 65307 cancels on either, while 65293 accepts on the press
    // and leaves the picker up on the release.
    const Case cases[] = {{"EVT_ID_KEY_UP", 65307, true, false},
                          {"EVT_ID_KEY_DOWN", 65307, true, false},
                          {"EVT_ID_KEY_UP", 65293, false, false},
                          {"EVT_ID_KEY_DOWN", 65293, true, true},
                          {"EVT_ID_KEY_DOWN", 65421, true, true}};
    for (const Case& c : cases) {
        bool running_after = true;
        script({[&](GuiBrowserPicker& p) {
            pick_items(CoreVector<OfItem*>{b});
            key(p, c.event, c.code);
            running_after = p.is_shown();
            // When the key did not end the pick, the step has to, since no further step follows
            // and show() would not return.
            if (running_after) p.finish(false);
        }});
        // Preselecting a and picking b shows in the result which way the pick ended.
        CoreVector<OfItem*> result = run(CoreVector<OfItem*>{a}, CoreVector<OfItem*>());
        EXPECT_EQ(!running_after, c.ends) << c.event << " " << c.code;
        EXPECT_EQ(picker->get_validation(), c.validated) << c.event << " " << c.code;
        ASSERT_EQ(result.get_count(), 1u);
        EXPECT_EQ(result[0], c.validated ? b : a);  // a cancel returns the preselection
    }
}

TEST_F(PickerTest, AnObjectCreatedInTheShownContextIsSelected)
{
    OfObject* made = nullptr;
    script({[&](GuiBrowserPicker& p) {
        // The step selects nothing itself, so the accepted result can only hold the new object if
        // the picker selected it when it was created.
        made = object(*scene, "made", "Sphere");
        p.finish(true);
    }});
    CoreVector<OfItem*> result = run(CoreVector<OfItem*>(), CoreVector<OfItem*>());
    // Still null if the step never ran, so this is checked before the result.
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(result.get_count(), 1u);
    EXPECT_EQ(result[0], made);
}
