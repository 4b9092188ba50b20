// The context field: the chain of buttons and arrows with its outer
// roundness, the selection label, typed paths (found, unknown, cancelled),
// the arrow menus, and contexts removed while shown or while a menu is open.
#include <functional>
#include <string>
#include <vector>

#include "gui_context_toolbar_test_support.h"
#include "gui_menu_test_support.h"
#include "qd_appcore/app_dialog.h"
#include "qd_gui/fields/gui_context_field.h"
#include "qd_gui/fields/gui_context_field_parts.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/fields/gui_object_field.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_gui/testing/gui_recording_dc.h"

// Drives a context field through its toolbar and checks three results together: the working
// context, the chain of button and arrow pairs, and the active selection. The access class reads
// the field's inner widgets, a replacement application records message boxes, and the fixture adds
// the contexts a and a/b to the work context and objects of its base fixture. Menus are handled by
// a driver prepared before the click, whose callback acts while the menu is open. Contexts and
// objects are compared by address, so pointers have to be fetched again after a removal.
class GuiContextFieldTestAccess {
public:
    typedef GuiContextField F;
    // Each part pairs a button (first) with the arrow after it (second). They run from the root to
    // the working context, so back() belongs to the working context.
    static const std::vector<F::Part>& parts(const F& f) { return f.m_parts; }
    static GuiObjectField& object_field(const F& f) { return *f.m_object_field; }
    static GuiContextFieldSelection& selection(const F& f) { return *f.m_selection; }
};

namespace {

typedef GuiContextFieldTestAccess A;
typedef GuiWidget W;

std::string str(const CoreString& s) { return s.get_data(); }

// Records the questions instead of asking them.
class RecordingApp : public GuiApp {
public:
    RecordingApp() : GuiApp(0, nullptr) {}
    struct Call {
        std::string title, message;
        int style;
    };
    // Returns the default answer at once, so no dialog waits for a user and the code under test
    // carries on as if that answer had been chosen.
    AppDialog message_box(const CoreString& message, const CoreString& title, const AppDialog& default_answer,
                          const int& style, int*, const CoreVector<CoreString>&) const override
    {
        calls.push_back(Call{str(title), str(message), style});
        return default_answer;
    }
    // Mutable because message_box() is const and still has to record.
    mutable std::vector<Call> calls;
};

// Keeps the menu's order, so a comparison checks the sequence of the entries as well as their
// names.
std::vector<std::string> entry_names(const GuiMenu& menu)
{
    std::vector<std::string> out;
    for (GuiMenuItem* entry : menu.get_items()) out.push_back(str(entry->get_name()));
    return out;
}

// Returns the first match, or null if there is none; callers assert on that before choosing.
GuiMenuItem* entry_named(const GuiMenu& menu, const char* name)
{
    for (GuiMenuItem* entry : menu.get_items())
        if (str(entry->get_name()) == name) return entry;
    return nullptr;
}

class GuiContextFieldTest : public GuiContextToolbarTest {
protected:
    // recording() casts app() down to this type without a check, so a derived fixture that makes
    // another application must not use it.
    std::unique_ptr<GuiApp> make_app() override { return std::make_unique<RecordingApp>(); }
    void SetUp() override
    {
        // The base fixture has to run first: app(), the viewport and the toolbars used below come
        // from it.
        GuiContextToolbarTest::SetUp();
        root = &app().get_factory().get_root();
        a = root->add_context("a", nullptr);
        ASSERT_NE(a, nullptr);
        b = a->add_context("b", nullptr);
        ASSERT_NE(b, nullptr);
        // Puts the viewport on the local slot, so that what a test stores with
        // set_local_selection() is what get_active_selection() reads back.
        viewport->set_active_selection_slot(AppSelection::get_local_slot_label());
        bar = &toolbar("local");
        field = bar->get_context_field();
        // The plus sign turns the lambda into a plain function pointer, which cannot capture
        // anything. The counter's address therefore travels as the void pointer and is cast back
        // inside.
        EventObject::connect(
            *bar, GuiContextSelectionToolbar::s_event_context_changed,
            +[](GuiContextSelectionToolbar&, const CoreString&, void* n) { ++*static_cast<int*>(n); },
            &context_changes);
    }
    RecordingApp& recording() { return static_cast<RecordingApp&>(app()); }
    // a under the root and b under a, made again after a removal.
    void restore_a_b()
    {
        OfObjectFactory& factory = app().get_factory();
        // Each context is looked up separately because a test may have removed b alone or a
        // together with b. The parent comes first, since b is added through the pointer just
        // refreshed.
        a = factory.context_exists("project://a");
        if (!a) a = root->add_context("a", nullptr);
        b = factory.context_exists("project://a/b");
        if (!b) b = a->add_context("b", nullptr);
        ASSERT_NE(b, nullptr);
    }
    // Lays the field out at once instead of waiting for a pass of the event loop, so positions and
    // labels can be read straight after the call.
    void show_at(const OfContext& context)
    {
        field->change_working_context(context);
        field->build_layout();
    }
    std::vector<const OfContext*> chain() const
    {
        std::vector<const OfContext*> out;
        for (const auto& part : A::parts(*field)) {
            // The button and arrow of a pair must refer to the same context; checking it here
            // covers each test that reads the chain.
            EXPECT_EQ(&part.second->get_context(), &part.first->get_item());
            out.push_back(&part.second->get_context());
        }
        return out;
    }
    // Types the text into the object field and validates it.
    void type_path(const char* text)
    {
        // Edit mode comes first, as it would for a user, because it is what brings up the object
        // field. Raising the select event then stands for confirming the text.
        field->set_context_field_mode(GuiContextField::MODE_EDIT);
        GuiObjectField& edit = A::object_field(*field);
        edit.get_edit().set_text(text, false);
        edit.raise_event(GuiObjectField::s_event_select);
    }
    // Releases the arrow of the context in the chain and runs act in its menu.
    bool run_arrow(const OfContext& context, std::function<void(GuiMenu&)> act)
    {
        GuiContextFieldArrow* arrow = nullptr;
        for (const auto& part : A::parts(*field))
            if (&part.second->get_context() == &context) arrow = part.second;
        // False means that the context has no arrow in the present chain, or, further down, that
        // the driver never got to act. Callers check the result, since otherwise a menu that never
        // opened could look like one that changed nothing.
        if (!arrow) return false;
        // Has to exist before the mouse event: the menu is opened and finished within
        // process_event(), and acted() is read as soon as that returns.
        OpenMenuDriver driver(app(), [arrow] { return running_menu(*arrow); }, std::move(act));
        EXPECT_EQ(arrow->process_event("EVT_ID_MOUSE_UP"), 1);
        return driver.acted();
    }

    OfContext* root = nullptr;
    // This pointer and the next are stale once a test removes the contexts; restore_a_b() sets
    // them again.
    OfContext* a = nullptr;
    OfContext* b = nullptr;
    GuiContextSelectionToolbar* bar = nullptr;
    GuiContextField* field = nullptr;
    // Raised by the toolbar's event during setup steps too, so a test sets it to zero just before
    // the action it measures.
    int context_changes = 0;
};

TEST_F(GuiContextFieldTest, ChainHasAButtonAndArrowPerContextRoundedOnItsOuterSides)
{
    struct Case {
        const char* name;
        const OfContext* working;
        std::vector<const OfContext*> chain;
        std::vector<W::Roundness> buttons, arrows;
    };
    // Only the ends of the chain are rounded: the first button on the left and the last arrow on
    // the right. With the root alone, one pair carries both.
    const Case cases[] = {
        {"root / a / b", b, {root, a, b}, {W::ROUNDNESS_LEFT, W::ROUNDNESS_NONE, W::ROUNDNESS_NONE},
         {W::ROUNDNESS_NONE, W::ROUNDNESS_NONE, W::ROUNDNESS_RIGHT}},
        {"root", root, {root}, {W::ROUNDNESS_LEFT}, {W::ROUNDNESS_RIGHT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show_at(*c.working);
        EXPECT_EQ(chain(), c.chain);
        // Walks along the chain, adding the real width of each button and 16 for each arrow. For
        // root / a / b the selection part starts at the field's x plus three button widths plus 48
        // plus 1.
        int x = field->get_x();
        std::vector<W::Roundness> buttons, arrows;
        for (const auto& part : A::parts(*field)) {
            // Packed from the field's left edge: button, arrow, button ...
            EXPECT_EQ(part.first->get_x(), x);
            x += part.first->get_width();
            EXPECT_EQ(part.second->get_x(), x);
            EXPECT_EQ(part.second->get_width(), 16);
            x += part.second->get_width();
            buttons.push_back(part.first->get_roundness());
            arrows.push_back(part.second->get_roundness());
        }
        EXPECT_EQ(buttons, c.buttons);
        EXPECT_EQ(arrows, c.arrows);
        EXPECT_EQ(A::selection(*field).get_x(), x + 1);
    }
    EXPECT_EQ(str(GuiContextField::get_context_field_mode(GuiContextField::MODE_EDIT)), "MODE_EDIT");
    EXPECT_EQ(str(GuiContextField::get_context_field_mode(GuiContextField::MODE_DISPLAY)), "MODE_DISPLAY");
    // A number outside the enumeration gives an empty name.
    EXPECT_EQ(str(GuiContextField::get_context_field_mode(GuiContextField::GuiContextFieldMode(7))), "");
}

TEST_F(GuiContextFieldTest, SelectionLabelNamesTheLastItemAndCountsSeveral)
{
    struct Case {
        const char* name;
        std::vector<OfItem*> selected;
        std::string label;
        bool highlighted, expand;
    };
    // Selecting the working context itself leaves the label empty and highlights its button
    // instead. One object shows its plain name. With three, the label is the last one's name and
    // the count, c[3], and the expand button appears.
    const Case cases[] = {
        {"the working context alone", {b}, "", true, false},
        {"one object", {objects[1]}, "b", false, false},
        {"three objects", {objects[0], objects[1], objects[2]}, "c[3]", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show_at(*b);
        // Calls the toolbar directly, so the label is tested without going through the viewport's
        // selection.
        bar->selection_changed(list(c.selected));
        GuiContextFieldSelection& part = A::selection(*field);
        EXPECT_EQ(str(part.get_selection_label()), c.label);
        // The last button is the working context's, here b.
        EXPECT_EQ(A::parts(*field).back().first->get_is_highlight(), c.highlighted);
        EXPECT_EQ(part.get_expand_button()->is_shown(), c.expand);
    }
}

TEST_F(GuiContextFieldTest, TheLabelNeverReadsAnItemRemovedSinceTheToolbarsLastUpdate)
{
    show_at(*work);
    bar->selection_changed(list({objects[0], objects[1], objects[2]}));
    EXPECT_EQ(str(A::selection(*field).get_selection_label()), "c[3]");
    // The toolbar only queues the removal; the field's next layout purges it first.
    work->remove_object(*objects[2], true);
    // The fixture's array would otherwise keep pointing at the removed object.
    objects[2] = nullptr;
    field->build_layout();
    // With objects[2] gone, objects[1] is the last of the two left, so both the name and the count
    // change.
    EXPECT_EQ(str(A::selection(*field).get_selection_label()), "b[2]");
    // The regular update must agree with the layout and not bring the removed object back.
    field->widget_update();
    EXPECT_EQ(str(A::selection(*field).get_selection_label()), "b[2]");
}

TEST_F(GuiContextFieldTest, TypedPathsSelectTheirObjectOrContextWithEitherSlash)
{
    struct Case {
        const char* typed;
        OfItem* selected;
        const OfContext* working;
    };
    // In the source each backslash is doubled, so the second text is typed as two backslashes
    // after the colon and one before the last name. An object's path moves the field to the
    // context holding it; a context's path selects that context and moves into it.
    const Case cases[] = {
        {"project://work/c", objects[2], work},
        {"project:\\\\work\\c", objects[2], work},
        {"project://a/b", b, b},
        {"project:\\\\a\\b", b, b},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Starting from the root makes each case a real move, since none of them expects the root
        // as its result.
        show_at(*root);
        type_path(c.typed);
        EXPECT_EQ(items(viewport->get_active_selection()), std::vector<OfItem*>{c.selected});
        EXPECT_EQ(field->get_working_context(), c.working);
        EXPECT_EQ(field->get_mode(), GuiContextField::MODE_DISPLAY);
    }
    EXPECT_TRUE(recording().calls.empty());
}

TEST_F(GuiContextFieldTest, AnUnknownPathAsksNothingButShowsTheContextErrorAndKeepsTheContext)
{
    show_at(*a);
    viewport->set_local_selection(list({objects[0]}));
    type_path("project:\\\\work\\nowhere");
    ASSERT_EQ(recording().calls.size(), 1u);
    EXPECT_EQ(recording().calls[0].title, "Context Error");
    // The path was typed with backslashes but is reported with forward slashes, so it was
    // converted before the message was built.
    EXPECT_EQ(recording().calls[0].message, "The specified context 'project://work/nowhere' doesn't exists.");
    EXPECT_EQ(recording().calls[0].style, int(AppDialog::STYLE_OK));
    EXPECT_EQ(field->get_working_context(), a);
    EXPECT_EQ(field->get_mode(), GuiContextField::MODE_DISPLAY);
    // The failed path leaves the earlier selection alone as well as the context.
    EXPECT_EQ(items(viewport->get_active_selection()), std::vector<OfItem*>{objects[0]});

    // An empty text and a cancel only go back to the chain.
    for (const char* event : {GuiObjectField::s_event_select, GuiObjectField::s_event_cancelled}) {
        field->set_context_field_mode(GuiContextField::MODE_EDIT);
        GuiObjectField& edit = A::object_field(*field);
        // The cancelled case holds a valid path on purpose: had the cancel been taken as a
        // confirmation, the field would have moved to b. The event names are compared as strings,
        // not as pointers.
        edit.get_edit().set_text(std::string(event) == GuiObjectField::s_event_select ? "" : "project://a/b", false);
        edit.raise_event(event);
        EXPECT_EQ(field->get_mode(), GuiContextField::MODE_DISPLAY) << event;
        EXPECT_EQ(field->get_working_context(), a) << event;
    }
    // Still the one message of the unknown path; neither the empty text nor the cancel adds
    // another.
    EXPECT_EQ(recording().calls.size(), 1u);
    EXPECT_EQ(chain(), (std::vector<const OfContext*>{root, a}));
}

TEST_F(GuiContextFieldTest, EditModeShowsTheObjectFieldInPlaceOfTheChain)
{
    show_at(*a);
    // Display comes second, so this pass also shows that the chain returns after being hidden.
    for (GuiContextField::GuiContextFieldMode mode : {GuiContextField::MODE_EDIT, GuiContextField::MODE_DISPLAY}) {
        field->set_context_field_mode(mode);
        const bool display = mode == GuiContextField::MODE_DISPLAY;
        for (const auto& part : A::parts(*field)) {
            EXPECT_EQ(part.first->is_shown(), display);
            EXPECT_EQ(part.second->is_shown(), display);
        }
        EXPECT_EQ(A::selection(*field).is_shown(), display);
        EXPECT_EQ(A::object_field(*field).is_shown(), !display);
    }
}

TEST_F(GuiContextFieldTest, ArrowMenusListNoPrivateGlobalOrDefaultContext)
{
    ASSERT_NE(root->add_context("global", nullptr), nullptr);
    OfContext* hidden = root->add_context("hidden", nullptr);
    ASSERT_NE(hidden, nullptr);
    hidden->set_private(true);
    ASSERT_TRUE(hidden->is_private());
    // Makes sure the default context exists, as the check below dereferences it and an absent one
    // could not prove that it is left out.
    ASSERT_NE(root->get_context(OfContext::get_default_context_name()), nullptr);
    window->show();
    ASSERT_TRUE(pump_ticks(2));
    show_at(*root);

    // The root's arrow, the first in the chain; the four contexts tested against it are all direct
    // children of the root.
    GuiContextFieldArrow& arrow = *A::parts(*field).front().second;
    EXPECT_FALSE(arrow.is_context_displayable(*hidden));
    EXPECT_FALSE(arrow.is_context_displayable(*root->get_context("global")));
    EXPECT_FALSE(arrow.is_context_displayable(*root->get_context(OfContext::get_default_context_name())));
    EXPECT_TRUE(arrow.is_context_displayable(*a));

    std::vector<std::string> listed;
    EXPECT_TRUE(run_arrow(*root, [&](GuiMenu& menu) { listed = entry_names(menu); }));
    // global and hidden were added to the root as well, so their absence comes from the filter and
    // not from a missing context.
    EXPECT_EQ(listed, (std::vector<std::string>{"work", "a"}));
    // A context without sub-contexts opens nothing.
    show_at(*b);
    GuiContextFieldArrow& last = *A::parts(*field).back().second;
    // There is no menu to drive here, so the arrow's child count before and after the click shows
    // that nothing was opened. The click still returns 1, the same as when a menu opens.
    const unsigned children = last.get_children().get_count();
    EXPECT_EQ(last.process_event("EVT_ID_MOUSE_UP"), 1);
    EXPECT_EQ(last.get_children().get_count(), children);
}

TEST_F(GuiContextFieldTest, ChoosingInAnArrowMenuMovesToThatContextUnlessItIsTheWorkingOne)
{
    window->show();
    ASSERT_TRUE(pump_ticks(2));
    struct Case {
        const char* chosen;
        const OfContext* working;
        int changes;
    };
    // work is already the working context, so choosing it raises no event and keeps objects[3]
    // selected. Choosing a raises one event and makes a itself the selection.
    for (const Case& c : {Case{"work", work, 0}, Case{"a", a, 1}}) {
        SCOPED_TRACE(c.chosen);
        show_at(*work);
        viewport->set_local_selection(list({objects[3]}));
        // Reset after the setup, so events raised by show_at() or the selection are not counted.
        context_changes = 0;
        EXPECT_TRUE(run_arrow(*root, [&](GuiMenu& menu) {
            GuiMenuItem* entry = entry_named(menu, c.chosen);
            // Inside a lambda a failed ASSERT leaves only the lambda; the checks after run_arrow()
            // still run.
            ASSERT_NE(entry, nullptr);
            GuiMenuTestAccess::choose(menu, *entry);
        }));
        EXPECT_EQ(field->get_working_context(), c.working);
        EXPECT_EQ(context_changes, c.changes);
        const std::vector<OfItem*> expected = c.changes ? std::vector<OfItem*>{a} : std::vector<OfItem*>{objects[3]};
        EXPECT_EQ(items(viewport->get_active_selection()), expected);
    }
}

TEST_F(GuiContextFieldTest, AContextRemovedWhileShownMovesTheFieldToItsNearestSurvivingAncestor)
{
    struct Case {
        const char* name;
        std::function<void()> remove;
        // Read once the case's contexts exist (a and b are made again).
        std::function<std::vector<const OfContext*>()> expected;
    };
    // Declared before the cases because the third one captures it by reference and reads it when
    // it runs; the loop gives it a value in each round.
    OfContext* c = nullptr;
    typedef std::vector<const OfContext*> Chain;
    const Case cases[] = {
        {"the working context", [&] { a->remove_context(*b); }, [&] { return Chain{root, a}; }},
        {"its parent", [&] { root->remove_context(*a); }, [&] { return Chain{root}; }},
        {"a context outside the chain", [&] { work->remove_context(*c); }, [&] { return Chain{root, a, b}; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        restore_a_b();
        c = work->add_context("c", nullptr);
        ASSERT_NE(c, nullptr);
        show_at(*b);
        // Evaluated before the removal, while a and b are both valid. It lists survivors only, so
        // its pointers stay good for the comparisons that follow.
        const Chain expected = k.expected();
        k.remove();
        // Checked without a new layout or any pumping: the removal itself has to shorten the
        // chain. Removing a takes b with it, so the field goes from root / a / b straight to the
        // root.
        EXPECT_EQ(chain(), expected);
        EXPECT_EQ(field->get_working_context(), expected.back());
        // The parts left draw and take clicks without the removed contexts.
        ASSERT_TRUE(pump_deletions());
        for (const auto& part : A::parts(*field)) {
            // Draws the remaining parts after the removed contexts are really deleted, so a part
            // still holding one of them would be caught here.
            GuiRecordingDc dc(*part.first);
            part.first->draw(dc);
            part.second->draw(dc);
            EXPECT_EQ(str(part.first->get_item_name()), str(part.second->get_context().get_name()));
        }
        field->widget_update();
        EXPECT_EQ(chain(), expected);
        // The third case has already removed this context, so it is looked up by path instead of
        // through the pointer. Clearing it lets the next round add it anew.
        if (OfContext* left = app().get_factory().context_exists("project://work/c")) work->remove_context(*left);
    }
}

TEST_F(GuiContextFieldTest, ASlotsWorkingContextRemovedWhileShownMovesTheSlotToo)
{
    AppSelection& selection = app().get_selection();
    // Set on the selection before the toolbar for this slot is fetched, so the field has to pick
    // the context up from the slot.
    selection.set_slot_working_context("s1", b);
    GuiContextSelectionToolbar& slotted = toolbar("s1");
    GuiContextField& shown = *slotted.get_context_field();
    shown.update_working_context();
    shown.build_layout();
    ASSERT_EQ(shown.get_working_context(), b);
    a->remove_context(*b);
    EXPECT_EQ(shown.get_working_context(), a);
    // Field and slot have to move together. A slot left on the removed context would hand it back
    // to the field at its next update.
    EXPECT_EQ(selection.get_slot_working_context("s1"), a);
    root->remove_context(*a);
    EXPECT_EQ(shown.get_working_context(), root);
    EXPECT_EQ(selection.get_slot_working_context("s1"), root);
    // Lets the periodic updates run, to show that they keep the root rather than undo the move.
    ASSERT_TRUE(pump_ticks(2));
    EXPECT_EQ(shown.get_working_context(), root);
    EXPECT_EQ(A::parts(shown).size(), 1u);
}

TEST_F(GuiContextFieldTest, AChoiceRemovedWhileTheArrowMenuIsOpenChangesNothing)
{
    window->show();
    ASSERT_TRUE(pump_ticks(2));
    struct Case {
        const char* name;
        const OfContext* arrow;
        const char* chosen;
        std::function<void()> remove;
        const OfContext* working;  // afterwards
    };
    // An index is used because the cases copy the pointer a when they are built. They are made
    // again in each round, after restore_a_b() has replaced the contexts the round before removed.
    for (int i = 0; i < 2; ++i) {
        restore_a_b();
        const Case cases[] = {
            {"the chosen context", root, "a", [&] { root->remove_context(*a); }, work},
            {"the arrow's own context", a, "b", [&] { root->remove_context(*a); }, root},
        };
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // In the first case the field stands on work, which the removal of a does not touch. In
        // the second it has to stand on a for that arrow to exist, and the removal then moves it
        // to the root.
        show_at(i == 0 ? *work : *a);
        viewport->set_local_selection(list({objects[4]}));
        EXPECT_TRUE(run_arrow(*c.arrow, [&](GuiMenu& menu) {
            GuiMenuItem* entry = entry_named(menu, c.chosen);
            ASSERT_NE(entry, nullptr);
            // The order is the point of the test: the entry is found first, its context is
            // removed, and only then is the entry chosen.
            c.remove();
            GuiMenuTestAccess::choose(menu, *entry);
        }));
        EXPECT_EQ(field->get_working_context(), c.working);
        EXPECT_EQ(items(viewport->get_active_selection()), std::vector<OfItem*>{objects[4]});
        ASSERT_TRUE(pump_deletions());
    }
}

TEST_F(GuiContextFieldTest, ASelectionMenuEntryRemovedWhileOpenSelectsNothing)
{
    window->show();
    ASSERT_TRUE(pump_ticks(2));
    show_at(*work);
    bar->selection_changed(list({objects[0], objects[1], objects[2]}));
    // A selected object that is not in the menu, so that any selection made by the stale entry
    // would show.
    viewport->set_local_selection(list({objects[5]}));
    OpenMenuDriver driver(app(), [&] { return running_menu(*field); }, [&](GuiMenu& menu) {
        ASSERT_EQ(menu.get_items().get_count(), 3u);
        // The second entry, which stands for objects[1], the object removed on the next line.
        GuiMenuItem* entry = menu.get_items()[1];
        work->remove_object(*objects[1], true);
        GuiMenuTestAccess::choose(menu, *entry);
    });
    field->current_selection_popup(100, 100);
    // Without this the selection check below would also pass if the menu had never opened.
    EXPECT_TRUE(driver.acted());
    EXPECT_EQ(items(viewport->get_active_selection()), std::vector<OfItem*>{objects[5]});
}

}  // namespace
