// What the number editor sends: live writes without a command while the
// panel issues none, commands on full paths (an index only for attributes of
// several values) with the row as issuer, typed operators per item, linked
// drags, the "SetValueWithCare" batch, mixed values and the lock items.
#include "ae_test_support.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "qd_application/app_builtin_commands.h"
#include "qd_editors/editors/ae_attr_number_field.h"
#include "qd_editors/framework/ae_attr_edit_field.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"

namespace {

// What typing into the number edit and Enter do, and the router for keys.
struct EditAccess : GuiLineEdit {
    // Naming a protected member through the derived struct gives a pointer to a member of
    // GuiLineEdit itself, so it can be applied to any line edit without casting the object.
    static void type(GuiLineEdit& e, const char* text)
    {
        e.*(&EditAccess::m_text) = text;
        // Set before on_changed() runs, so the handler sees the text as an edit made by the user.
        e.*(&EditAccess::m_modified) = true;
        (e.*(&EditAccess::on_changed))();
    }
    // Runs the validation handler with the given reason, without a key press or a focus change.
    static void validate(GuiLineEdit& e, const Validation& v) { (e.*(&EditAccess::on_validate))(v); }
};

GuiNumberEdit& edit_of(const GuiNumberField& f)
{
    // Takes the first child that is a number edit, wherever it stands among the children.
    for (unsigned int i = 0; i < f.get_children().get_count(); ++i)
        if (f.get_children()[i]->is_kindof(GuiNumberEdit::class_info())) return *static_cast<GuiNumberEdit*>(f.get_children()[i]);
    // The ASSERT macros return without a value, so they cannot be used in a function that returns
    // a reference. ADD_FAILURE records the failure and lets the function go on.
    ADD_FAILURE() << "no number edit";
    return *static_cast<GuiNumberEdit*>(f.get_children()[0]);
}

std::vector<std::string> strings(const CoreVector<CoreString>& v) { return texts(v); }

// Three balls serve as the selection. A test shows some of them, finds the field of one value
// through row() and field(), changes it, and compares the recorded "SetValue" calls with the
// values the balls hold afterwards.
class AENumberCommitTest : public AETest {
protected:
    void SetUp() override
    {
        AETest::SetUp();
        // One attribute of a single double, one of several doubles and one of integers, since
        // paths, lock items and rounding depend on that difference.
        ASSERT_TRUE(read("class \"Ball\" { double \"radius\" double[3] \"pos\" long \"count\" }"));
        for (const char* name : {"a", "b", "c"}) balls.push_back(add(name, "Ball"));
        for (OfObject* b : balls) b->get_attribute("pos")->set_value_count(3, nullptr);
        // Drops whatever the setup recorded, so a test starts with an empty list.
        commands().clear_calls();
    }
    AppBuiltinCommands& commands() { return app().get_builtin_commands(); }
    // Returns copies in the order of issue, so the result stays usable after the recorder is
    // cleared. Other commands are left out.
    std::vector<AppBuiltinCommands::Call> set_value_calls()
    {
        std::vector<AppBuiltinCommands::Call> out;
        for (const auto& c : commands().get_calls())
            if (c.name == "SetValue") out.push_back(c);
        return out;
    }
    // Looks in the first group only and matches by attribute name. A rebuild can replace the rows,
    // so look the row up again after one instead of keeping the reference.
    AEAttrField& row(const char* attr)
    {
        const AEAttrGroup& group = *panel->get_groups()[0];
        for (unsigned int r = 0; r < group.get_field_count(); ++r)
            if (group.get_field(r)->get_attr()->get_name() == attr) return *group.get_field(r);
        ADD_FAILURE() << "no row " << attr;
        return *group.get_field(0);
    }
    // The attribute must have a row of number editors, and the index must be below its count of
    // values.
    AEAttrNumberField& field(const char* attr, const unsigned int& index)
    {
        return *dynamic_cast<AEAttrNumberField*>(row(attr).get_edit_widget()->get_widgets()[index]);
    }
    // values[i] goes to balls[i], so at most three values may be given; index picks the same value
    // on each ball.
    void set(const char* attr, const std::vector<double>& values, const unsigned int& index = 0)
    {
        for (size_t i = 0; i < values.size(); ++i) balls[i]->get_attribute(attr)->set_double(values[i], index);
    }
    std::vector<std::string> paths(const AppBuiltinCommands::Call& c) { return strings(c.paths); }
    std::vector<OfObject*> balls;
};

TEST_F(AENumberCommitTest, CommandsAddressFullPathsWithTheRowAsIssuer)
{
    show({balls[0], balls[1]});
    struct Case {
        const char* attr;
        unsigned int index;
        std::vector<std::string> paths;
    };
    const std::string a = balls[0]->get_full_name().get_data(), b = balls[1]->get_full_name().get_data();
    const Case cases[] = {
        {"radius", 0, {a + ".radius", b + ".radius"}},  // one value: no index
        {"pos", 1, {a + ".pos[1]", b + ".pos[1]"}},
    };
    for (const Case& c : cases) {
        commands().clear_calls();
        AEAttrNumberField& f = field(c.attr, c.index);
        // A double that needs all its digits reads back exactly.
        const double value = 0.1 + 0.2;
        f.set_value(value);
        f.on_value_changed();
        const auto calls = set_value_calls();
        // One command covers both objects. It comes from on_value_changed(); had set_value() sent
        // one as well, there would be two.
        ASSERT_EQ(calls.size(), 1u) << c.attr;
        EXPECT_TRUE(calls[0].done) << c.attr;
        EXPECT_EQ(paths(calls[0]), c.paths) << c.attr;
        EXPECT_EQ(calls[0].data, &row(c.attr)) << c.attr;
        // Compared exactly: 0.1 + 0.2 is 0.30000000000000004, and a text cut to 15 digits would
        // come back as 0.3.
        for (int i = 0; i < 2; ++i) EXPECT_EQ(balls[i]->get_attribute(c.attr)->get_double(c.index), value) << c.attr;
        // The flag must be down again once the commit is over, or later changes from elsewhere
        // would pass for the row's own.
        EXPECT_FALSE(row(c.attr).is_change_issuer());
    }
}

// The issuer flag is up only while the change runs, so it has to be sampled inside the change
// event; after the commit it already reads false.
struct Listener {
    AEAttrField* row = nullptr;
    std::vector<bool> issuer_during_change;
    static void on_change(OfObject&, const CoreString&, void* self)
    {
        Listener& l = *static_cast<Listener*>(self);
        l.issuer_during_change.push_back(l.row->is_change_issuer());
    }
};

TEST_F(AENumberCommitTest, LiveWritesWithoutCommandsAndTheIssuerFraming)
{
    panel->set_issuing_command(false);
    show({balls[0], balls[1]});
    Listener listener;
    listener.row = &row("radius");
    EventObject::connect(*balls[0], "EVT_ID_OF_OBJECT_ATTR_CHANGE", &Listener::on_change, &listener);
    AEAttrNumberField& f = field("radius", 0);
    f.set_value(4.0);
    f.on_value_changed();
    EXPECT_TRUE(commands().get_calls().empty());
    for (int i = 0; i < 2; ++i) EXPECT_EQ(balls[i]->get_attribute("radius")->get_double(0), 4.0);
    // The change events come while the row's group says the change is its own.
    ASSERT_FALSE(listener.issuer_during_change.empty());
    for (const bool issuer : listener.issuer_during_change) EXPECT_TRUE(issuer);
    EXPECT_FALSE(listener.row->is_change_issuer());
    // The listener is a local variable, so it is disconnected before the test returns and its
    // address goes stale.
    EventObject::disconnect(*balls[0], "EVT_ID_OF_OBJECT_ATTR_CHANGE", &Listener::on_change, &listener);
}

TEST_F(AENumberCommitTest, TypedOperatorsApplyToEachItemsOwnValue)
{
    // before and sent hold one entry per ball, in the order of the selection.
    struct Case {
        const char* what;
        const char* attr;
        std::vector<double> before;
        const char* typed;
        std::vector<std::string> sent;
    };
    // The numbers behind the rows: 2 * 1e308 is above the largest double, about 1.8e308, and so is
    // 3e300 * 1e10, while 1 * 1e10 fits. For integers 1 * 0.5 is 0.5 and rounds to 1, 3 * 0.5 is
    // 1.5 and rounds to 2, and 3 * 1e9 stops at 2147483647.
    const Case cases[] = {
        {"times 2", "radius", {1, 2, 3}, "*=2", {"2", "4", "6"}},
        {"divide by zero keeps each", "radius", {1, 2, 3}, "/=0", {"1", "2", "3"}},
        {"a result beyond a double keeps each", "radius", {2, 3, 4}, "*=1e308", {"2", "3", "4"}},
        // The shown (last) item's product is finite, the others' are not.
        {"an infinite result keeps that item", "radius", {3e300, -2e300, 1}, "*=1e10", {"3e+300", "-2e+300", "1e+10"}},
        {"an operand that is no number keeps each", "radius", {1, 2, 3}, "*=abc", {"1", "2", "3"}},
        {"an integer result is rounded", "count", {1, 2, 3}, "*=0.5", {"1", "1", "2"}},
        {"an integer result is clamped to 32 bits", "count", {1, 2, 3}, "*=1e9", {"1000000000", "2000000000", "2147483647"}},
    };
    for (const Case& c : cases) {
        set(c.attr, c.before);
        // Shown after the values are set, so the rows are built from this case's numbers.
        show({balls[0], balls[1], balls[2]});
        commands().clear_calls();
        AEAttrNumberField& f = field(c.attr, 0);
        // Typing alone sends the command; no Enter is needed. It carries one text per ball because
        // each result depends on that ball's own value.
        EditAccess::type(edit_of(f), c.typed);
        const auto calls = set_value_calls();
        ASSERT_EQ(calls.size(), 1u) << c.what;
        EXPECT_EQ(strings(calls[0].texts), c.sent) << c.what;
        EXPECT_EQ(calls[0].paths.get_count(), 3u) << c.what;
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(balls[i]->get_attribute(c.attr)->get_double(0))) << c.what;
        // The operator is spent: Enter on the (mixed) result sends the shown value.
        commands().clear_calls();
        if (row(c.attr).is_value_mixed()) {
            EditAccess::validate(edit_of(f), GuiLineEdit::VALIDATION_KEY_ENTER);
            const auto again = set_value_calls();
            ASSERT_EQ(again.size(), 1u) << c.what;
            // An operator still pending would be applied again and send three texts. A single text
            // means one plain value for all the balls.
            EXPECT_EQ(again[0].texts.get_count(), 1u) << c.what;
        }
    }
    // The text rule itself, at its edges.
    const double inf = std::numeric_limits<double>::infinity();
    // An infinite or undefined result gives back the item's own value, here 1.
    EXPECT_STREQ(AEAttrNumberField::get_operator_text('+', 1.0, inf, false).get_data(), "1");
    EXPECT_STREQ(AEAttrNumberField::get_operator_text('-', 1.0, std::nan(""), false).get_data(), "1");
    // 5 / 1e-9 is 5e9, which is finite, so the kept "5" shows that a divisor this close to zero is
    // treated as zero.
    EXPECT_STREQ(AEAttrNumberField::get_operator_text('/', 5.0, 1e-9, false).get_data(), "5");
    // 0 - 3e9 lies below the 32-bit range and stops at its lower end.
    EXPECT_STREQ(AEAttrNumberField::get_operator_text('-', 0.0, 3e9, true).get_data(), "-2147483648");
    EXPECT_STREQ(AEAttrNumberField::get_operator_text('/', 1.0, 4.0, false).get_data(), "0.25");
}

TEST_F(AENumberCommitTest, MixedValuesCommitOnEnterButNotOnFocusOut)
{
    set("radius", {1, 2});
    show({balls[0], balls[1]});
    ASSERT_TRUE(row("radius").is_value_mixed());
    AEAttrNumberField& f = field("radius", 0);
    EXPECT_EQ(f.get_value(), 2.0);  // the last item's value is shown
    // Merely leaving the field must not overwrite the differing values with the one that happens
    // to be shown.
    EditAccess::validate(edit_of(f), GuiLineEdit::VALIDATION_FOCUS_OUT);
    EXPECT_TRUE(set_value_calls().empty());
    EditAccess::validate(edit_of(f), GuiLineEdit::VALIDATION_KEY_ENTER);
    auto calls = set_value_calls();
    ASSERT_EQ(calls.size(), 1u);
    // The one text goes to both balls. The first changes from 1 to 2, the values agree, and the
    // row is no longer mixed.
    EXPECT_EQ(strings(calls[0].texts), (std::vector<std::string>{"2"}));
    EXPECT_FALSE(row("radius").is_value_mixed());
    // Not mixed: Enter commits nothing.
    commands().clear_calls();
    EditAccess::validate(edit_of(f), GuiLineEdit::VALIDATION_KEY_ENTER);
    EXPECT_TRUE(set_value_calls().empty());
}

TEST_F(AENumberCommitTest, LinkedDragsMoveEveryValueAndSkipReadOnlyOnes)
{
    struct Case {
        bool first_locked;
        std::vector<std::vector<std::string>> paths;  // per command
        std::vector<std::string> batches;
    };
    const std::string a = balls[0]->get_full_name().get_data();
    // With nothing locked, one command on the whole attribute carries all three values. With
    // pos[0] locked the whole path can't be used, so each writable value gets its own command and
    // the batch holds them together.
    const Case cases[] = {
        {false, {{a + ".pos"}}, {}},
        {true, {{a + ".pos[1]"}, {a + ".pos[2]"}}, {"SetValueWithCare"}},
    };
    for (const Case& c : cases) {
        OfAttr& pos = *balls[0]->get_attribute("pos");
        pos.set_value_locked(0, c.first_locked);
        // Starts every case from 0, 10 and 20 again, whatever the drag of the case before left.
        for (unsigned int i = 0; i < 3; ++i) pos.set_double(10.0 * i, i);
        show({balls[0]});
        commands().clear_calls();
        AEAttrNumberField& second = field("pos", 1);
        second.set_increment(1.0);
        // The pointer is placed in screen coordinates: the window's origin, the field's position
        // in it, and 5 pixels more to be inside the field.
        const int sx = window->fl_window()->x() + second.get_x() + 5;
        const int sy = window->fl_window()->y() + second.get_y() + 5;
        ASSERT_TRUE(gui_test_warp_pointer(sx, sy));
        second.process_event(GuiEvents::s_mouse_move);
        // The middle button makes this a linked drag. FLTK keeps the button state in this global,
        // which is why it is set before the press and cleared after the release.
        Fl::e_state = FL_BUTTON2;
        second.process_event(GuiEvents::s_mouse_down);
        ASSERT_TRUE(gui_test_warp_pointer(sx + 3, sy));
        second.process_event(GuiEvents::s_mouse_drag);
        EXPECT_TRUE(second.is_linked_drag());
        // Live while dragging: the writable values moved by the same delta.
        const double delta = pos.get_double(1) - 10.0;
        // No step size is assumed: delta is what pos[1] moved from its start at 10, and it only
        // has to differ from zero.
        EXPECT_NE(delta, 0.0);
        EXPECT_EQ(pos.get_double(2), 20.0 + delta);
        EXPECT_EQ(pos.get_double(0), c.first_locked ? 0.0 : delta);
        // The live writes issue nothing; the commands come with the release of the button.
        EXPECT_TRUE(set_value_calls().empty());
        second.process_event(GuiEvents::s_mouse_up);
        Fl::e_state = 0;
        const auto calls = set_value_calls();
        ASSERT_EQ(calls.size(), c.paths.size()) << c.first_locked;
        for (size_t k = 0; k < calls.size(); ++k) {
            EXPECT_EQ(paths(calls[k]), c.paths[k]) << c.first_locked;
            EXPECT_EQ(strings(calls[k].batches), c.batches) << c.first_locked;
        }
        if (!c.first_locked) {
            // One path with three texts, one for each value of the attribute.
            EXPECT_EQ(calls[0].texts.get_count(), 3u);
        }
        EXPECT_FALSE(second.is_linked_drag());
    }
}

TEST_F(AENumberCommitTest, LockItemsOfTheContextMenu)
{
    struct Case {
        const char* what;
        const char* attr;
        unsigned int index;
        std::function<void(OfObject&)> prepare;
        bool issuing;
        const char* item;  // none: no item
        bool enabled;
    };
    // The wording follows the kind of lock. A single value offers "Lock" for the attribute, a
    // value of a vector offers "Lock Value", and a value lock already set on a single value turns
    // the item into "Unlock Value".
    const Case cases[] = {
        {"a plain single value", "radius", 0, [](OfObject&) {}, true, "Lock", true},
        {"a value-locked single value", "radius", 0,
         [](OfObject& o) { o.get_attribute("radius")->set_value_locked(0, true); }, true, "Unlock Value", true},
        {"a locked single value can be unlocked", "radius", 0,
         [](OfObject& o) { o.get_attribute("radius")->set_locked(true); }, true, "Unlock", true},
        {"a value of a vector", "pos", 2, [](OfObject&) {}, true, "Lock Value", true},
        {"no commands: no lock items", "radius", 0, [](OfObject&) {}, false, nullptr, false},
    };
    for (const Case& c : cases) {
        // The row's index makes the name, "m0" to "m4", so each case gets a fresh object without
        // the locks of an earlier one.
        OfObject* o = add((std::string("m") + std::to_string(&c - cases)).c_str(), "Ball");
        o->get_attribute("pos")->set_value_count(3, nullptr);
        c.prepare(*o);
        panel->set_issuing_command(c.issuing);
        show({o});
        AEAttrNumberField& f = field(c.attr, c.index);
        // The menu travels as the event's data and the handler appends its items to it. It starts
        // empty, so what it holds afterwards is what the handler added.
        auto* menu = new GuiMenu(&f);
        f.raise_event(EventObject::EventInfo(GuiNumberFieldEvents::s_menu_show, menu));
        const CoreVector<GuiMenuItem*>& items = menu->get_items();
        if (!c.item) {
            EXPECT_TRUE(items.is_empty()) << c.what;
        } else {
            // A separator and one lock item; the separator sets it apart from entries already in a
            // menu.
            ASSERT_EQ(items.get_count(), 2u) << c.what;
            EXPECT_TRUE(items[0]->is_separator()) << c.what;
            EXPECT_STREQ(items[1]->get_name().get_data(), c.item) << c.what;
            EXPECT_EQ(items[1]->is_enabled(), c.enabled) << c.what;
        }
        menu->destroy();
    }
    // The last case turned commands off, and the lock actions below need them.
    panel->set_issuing_command(true);
    // Choosing "Lock Value" commits the value, then locks it on every item.
    show({balls[0], balls[1]});
    commands().clear_calls();
    AEAttrNumberField& f = field("pos", 1);
    auto* menu = new GuiMenu(&f);
    f.raise_event(EventObject::EventInfo(GuiNumberFieldEvents::s_menu_show, menu));
    ASSERT_EQ(menu->get_items().get_count(), 2u);
    // The menu item is known by its text alone, which is mapped to an action; the action is then
    // run directly with the value's index, 1.
    EXPECT_EQ(f.identify_lock_menu_items(menu->get_items()[1]->get_name()), AEAttrEdit::LOCK_ACTION_LOCK_VALUE);
    f.process_lock_action(AEAttrEdit::LOCK_ACTION_LOCK_VALUE, 1);
    const auto calls = commands().get_calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_STREQ(calls.back().name.get_data(), "LockAttrValues");
    EXPECT_TRUE(balls[0]->get_attribute("pos")->is_value_locked(1));
    EXPECT_TRUE(balls[1]->get_attribute("pos")->is_value_locked(1));
    // Text that belongs to no lock item maps to no action, so other menu entries are not taken for
    // locks.
    EXPECT_EQ(f.identify_lock_menu_items("Copy"), AEAttrEdit::LOCK_ACTION_NONE);
    menu->destroy();
    // "Lock" and "Unlock" lock the row's lockable attributes and unlock its unlockable ones.
    AEAttrNumberField& radius = field("radius", 0);
    // This locks the attribute as a whole, through "LockAttrs", unlike the lock on one value
    // above. The index plays no part in the checks that follow.
    radius.process_lock_action(AEAttrEdit::LOCK_ACTION_LOCK, 0);
    EXPECT_STREQ(commands().get_calls().back().name.get_data(), "LockAttrs");
    EXPECT_EQ(commands().get_calls().back().data, &row("radius"));
    EXPECT_TRUE(balls[0]->get_attribute("radius")->is_locked());
    EXPECT_TRUE(balls[1]->get_attribute("radius")->is_locked());
    // At once, from the same field: the row knows its attributes are locked now.
    radius.process_lock_action(AEAttrEdit::LOCK_ACTION_UNLOCK, 0);
    EXPECT_FALSE(balls[0]->get_attribute("radius")->is_locked());
    EXPECT_FALSE(balls[1]->get_attribute("radius")->is_locked());
}

TEST_F(AENumberCommitTest, TabMovesThroughTheValueFields)
{
    show({balls[0]});
    AEAttrNumberField* f[] = {&field("pos", 0), &field("pos", 1), &field("pos", 2)};
    // Forward and backward steps mirror each other within the row: 0 to 1 to 2, and back from 2 to
    // 0.
    EXPECT_EQ(f[0]->get_next_focus_widget(), f[1]);
    EXPECT_EQ(f[1]->get_next_focus_widget(), f[2]);
    EXPECT_EQ(f[2]->get_previous_focus_widget(), f[1]);
    EXPECT_EQ(f[1]->get_previous_focus_widget(), f[0]);
    // Past the last field the editor field decides.
    EXPECT_NE(f[2]->get_next_focus_widget(), f[2]);
}

}  // namespace

namespace {

TEST_F(AENumberCommitTest, ADragStepThatRebuildsThePanelOutlivesItsOwnField)
{
    // A promoted attribute's change rebuilds the panel; the drag step that
    // wrote it lets the GUI run meanwhile.
    balls[0]->get_attribute("radius")->set_promoted(true);
    show({balls[0]});
    AEAttrNumberField& f = field("radius", 0);
    // Taken before the drag, because the handle is how the test can later tell whether the field
    // still exists without touching it.
    GuiWidgetHandle handle(f);
    f.set_increment(1.0);
    const int sx = window->fl_window()->x() + f.get_x() + 5;
    const int sy = window->fl_window()->y() + f.get_y() + 5;
    ASSERT_TRUE(gui_test_warp_pointer(sx, sy));
    f.process_event(GuiEvents::s_mouse_move);
    // No button state is set here, so this is a plain drag of one value rather than a linked one.
    f.process_event(GuiEvents::s_mouse_down);
    ASSERT_TRUE(gui_test_warp_pointer(sx + 4, sy));
    f.process_event(GuiEvents::s_mouse_drag);
    // The step's write went out live and the rebuild replaced the row; the
    // field, destroyed, is still there for the rest of its event.
    EXPECT_NE(balls[0]->get_attribute("radius")->get_double(0), 0.0);
    // Destroying only marks the field; its memory stays until the pending deletions are pumped, so
    // f can still be used here.
    ASSERT_TRUE(handle.get());
    EXPECT_TRUE(f.is_recursive_destroyed());
    // The old field still occupies its memory, so a different address proves that the rebuild made
    // a new one.
    EXPECT_NE(&field("radius", 0), &f);
    // The release still goes to the field that began the drag, which has to take it although it is
    // already destroyed.
    f.process_event(GuiEvents::s_mouse_up);
    // Here the field is really deleted and the handle turns null. The reference f must not be used
    // after this.
    pump_deletions();
    EXPECT_FALSE(handle.get());
}

}  // namespace
