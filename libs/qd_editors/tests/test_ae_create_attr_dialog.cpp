// The creation dialog: its layout and modal run, the rules that tie its
// fields together (driven through its widgets), the "./" forms of CAM rules,
// and the commands that Ok issues, down to an edited attribute removed while
// the dialog runs.
#include "ae_creation_test_support.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <cstdlib>
#include <limits>
#include <set>
#include <string>

#include "qd_gui/testing/gui_test_app.h"

#include "qd_base/testing/core_log_capture.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/tests/gui_modal_script_test_support.h"

namespace {

using Strings = std::vector<std::string>;
using D = AECreateAttrDialog;
enum { NAME = 0, GROUP, SIZE, NUM_MIN, NUM_MAX, UI_MIN, UI_MAX };
enum { F_NUM_MIN = 0, F_NUM_MAX, F_UI_MIN, F_UI_MAX, F_TEXTURABLE, F_ANIMATABLE, F_SHADING };

class AECreateAttrDialogTest : public AECreationTest {
protected:
    AECreateAttrDialog& custom() { return AEWidget::get_custom_attribute_dialog(app()); }
    AECreateAttrDialog& cam() { return AEWidget::get_cam_dialog(app()); }
    // Shows the dialog and runs the steps inside its modal loop; the loop
    // must end by itself (Ok or Cancel).
    void run(AECreateAttrDialog& dialog, const std::vector<std::function<bool()>>& steps)
    {
        ModalScript script(app(), [&] { dialog.hide(); });
        for (const auto& step : steps) script.then(step);
        script.start();
        dialog.show();
        EXPECT_TRUE(script.finished());
    }
    // A fresh custom dialog refreshed once, as show() does, without its loop.
    AECreateAttrDialogTestAccess fresh_custom(const std::vector<std::string>& paths = {"project://a"})
    {
        AECreateAttrDialog& d = custom();
        CoreVector<CoreString> items;
        for (const auto& p : paths) items.add(p.c_str());
        d.set_item_paths(items);
        d.set_group_name("");
        AECreateAttrDialogTestAccess t(d);
        t.type_text(t.edit(GROUP), "");  // refreshes the whole dialog
        return t;
    }
};

TEST_F(AECreateAttrDialogTest, LayoutOfBothDialogs)
{
    EXPECT_EQ(cam().get_width(), 500);
    EXPECT_EQ(cam().get_height(), 400);
    EXPECT_EQ(custom().get_width(), 500);
    EXPECT_EQ(custom().get_height(), 360);
    EXPECT_EQ(custom().get_title(), "Create Custom Attribute");
    EXPECT_EQ(cam().get_title(), "Create Context Attribute Modifier");
    // The mode changes the title, not the size; the same mode changes nothing.
    custom().set_mode(D::MODE_EDIT_CUSTOM_ATTRIBUTE);
    EXPECT_EQ(custom().get_title(), "Edit Custom Attribute");
    EXPECT_EQ(custom().get_height(), 360);
    custom().set_mode(D::MODE_CREATE_CUSTOM_ATTRIBUTE);

    // Labels at x 24, widgets in one column after the widest " :" text.
    int tw = 0, th = 0;
    for (int i = 0; i < 11; ++i) {
        int w = 0, h = 0;
        custom().get_font().get_text_size(D::get_static_text(i) + " :", w, h);
        tw = std::max(tw, w), th = std::max(th, h);
    }
    AECreateAttrDialogTestAccess t(custom());
    const int step = 16 + (th + 2) / 2;
    // Label rows in display order: name, group, type, container, size,
    // the three flags, the two ranges, the warning.
    const int order[] = {0, 1, 2, 3, 4, 7, 8, 9, 5, 6, 10};
    for (int r = 0; r < 11; ++r) {
        EXPECT_EQ(t.label(unsigned(order[r])).x, 24) << r;
        EXPECT_EQ(t.label(unsigned(order[r])).y, 24 + r * step) << r;
    }
    EXPECT_EQ(t.edit(NAME).get_x(), tw + 40);
    EXPECT_EQ(t.edit(NAME).get_y(), 24 - (th - 4));
    // 350 wide, or what the labels leave before the right margin of 16.
    const int column = std::min(350, 500 - 16 - (tw + 40));
    const int range = std::min(155, (column - 2 * t.checkbox(F_NUM_MIN).get_width() - 9) / 2);
    EXPECT_EQ(t.edit(NAME).get_width(), column);
    EXPECT_EQ(t.list(0).get_x(), tw + 40);
    EXPECT_EQ(t.checkbox(F_NUM_MIN).get_x(), tw + 40);
    EXPECT_EQ(t.edit(NUM_MIN).get_x(), t.checkbox(F_NUM_MIN).get_x() + t.checkbox(F_NUM_MIN).get_width() + 3);
    EXPECT_EQ(t.edit(NUM_MAX).get_x(), t.edit(NUM_MIN).get_x() + range + 3);
    EXPECT_EQ(t.checkbox(F_NUM_MAX).get_x(), t.edit(NUM_MAX).get_x() + range + 3);
    EXPECT_EQ(t.button(0).get_label(), "Ok");
    EXPECT_EQ(t.button(0).get_x(), 276);
    EXPECT_EQ(t.button(1).get_x(), 388);
    EXPECT_EQ(t.button(1).get_y(), 360 - 38);
    // The CAM dialog puts its two rule rows under the name and fixes the group.
    AECreateAttrDialogTestAccess c(cam());
    EXPECT_EQ(c.rule_edit(0).get_y(), 24 + step - (th - 4));
    EXPECT_EQ(c.rule_edit(0).get_tooltip(), "*.example;*.example2");
    EXPECT_EQ(c.edit(GROUP).get_y(), 24 + 3 * step - (th - 4));
    EXPECT_EQ(c.edit(GROUP).get_text(), OfContext::get_cam_group_name());
    EXPECT_FALSE(c.edit(GROUP).is_enabled());
    EXPECT_EQ(c.button(0).get_y(), 400 - 38);
}

TEST_F(AECreateAttrDialogTest, TypeListsOfBothModes)
{
    auto items = [](GuiListButton& l) {
        Strings out;
        for (unsigned int i = 0; i < l.get_item_count(); ++i) out.push_back(l.get_item_name(i).get_data());
        return out;
    };
    const Strings custom_items = items(AECreateAttrDialogTestAccess(custom()).list(0));
    const Strings cam_items = items(AECreateAttrDialogTestAccess(cam()).list(0));
    EXPECT_TRUE(std::is_sorted(custom_items.begin(), custom_items.end()));
    // Six types and 28 hints; the CAM list adds the custom UI hint.
    EXPECT_EQ(custom_items.size(), 6u + 28u);
    EXPECT_EQ(cam_items.size(), custom_items.size() + 1);
    for (const char* name : {"Bool", "Long", "Double", "String", "File", "Curve", "Distance", "Rgb", "Multiline"})
        EXPECT_NE(std::find(custom_items.begin(), custom_items.end(), name), custom_items.end()) << name;
    for (const char* name : {"Reference", "Object", "Action", "Enum", "Tag", "Context", "Group", "Custom Ui"})
        EXPECT_EQ(std::find(custom_items.begin(), custom_items.end(), name), custom_items.end()) << name;
    EXPECT_NE(std::find(cam_items.begin(), cam_items.end(), "Custom Ui"), cam_items.end());
    const Strings containers = items(AECreateAttrDialogTestAccess(custom()).list(1));
    EXPECT_EQ(containers, (Strings{"Array", "List", "Single"}));
}

TEST_F(AECreateAttrDialogTest, RulesThroughTheWidgets)
{
    AECreateAttrDialogTestAccess t = fresh_custom();
    // A fresh dialog: distance, one double, size disabled, ranges enabled, flags off.
    EXPECT_EQ(t.type_choice(), int(OfAttr::VISUAL_HINT_DISTANCE));
    EXPECT_EQ(t.type(), int(OfAttr::TYPE_DOUBLE));
    EXPECT_EQ(t.container(), int(OfAttr::CONTAINER_SINGLE));
    EXPECT_EQ(t.edit(SIZE).get_text(), "1");
    EXPECT_FALSE(t.edit(SIZE).is_enabled());
    for (unsigned int f = F_NUM_MIN; f <= F_UI_MAX; ++f) EXPECT_TRUE(t.checkbox(f).is_enabled()) << f;
    for (unsigned int f = 0; f < 7; ++f) EXPECT_FALSE(t.flag(f)) << f;
    EXPECT_EQ(t.warning(), "Attribute name cannot be empty");
    EXPECT_FALSE(t.button(0).is_enabled());

    struct Hint {
        int choice;
        OfAttr::Type type;
        OfAttr::Container container;
        unsigned int size;
        bool fixed;
    };
    const Hint hints[] = {
        {OfAttr::VISUAL_HINT_RGB, OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, 3, true},
        {OfAttr::VISUAL_HINT_COLOR, OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, 3, true},
        {OfAttr::VISUAL_HINT_RGBA, OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, 4, true},
        {OfAttr::VISUAL_HINT_LA, OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, 2, true},
        {OfAttr::VISUAL_HINT_L, OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, 1, true},
        {OfAttr::TYPE_STRING + 36, OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, 1, false},
    };
    for (const Hint& h : hints) {
        // Flags on before the choice: every new choice turns them off.
        for (unsigned int f = F_TEXTURABLE; f <= F_SHADING; ++f)
            if (!t.flag(f)) t.click(t.checkbox(f));
        ASSERT_TRUE(t.choose(t.list(0), h.choice)) << h.choice;
        EXPECT_EQ(t.type(), int(h.type)) << h.choice;
        EXPECT_EQ(t.container(), int(h.container)) << h.choice;
        EXPECT_EQ(t.size(), h.size) << h.choice;
        EXPECT_EQ(t.list(1).is_enabled(), !h.fixed) << h.choice;
        EXPECT_FALSE(t.edit(SIZE).is_enabled()) << h.choice;
        for (unsigned int f = F_TEXTURABLE; f <= F_SHADING; ++f) EXPECT_FALSE(t.flag(f)) << h.choice << " " << f;
    }

    // Ranges: on values survive a type without ranges, which disables them.
    ASSERT_TRUE(t.choose(t.list(0), OfAttr::TYPE_DOUBLE + 36));
    t.click(t.checkbox(F_NUM_MIN));
    EXPECT_TRUE(t.edit(NUM_MIN).is_enabled());
    ASSERT_TRUE(t.choose(t.list(0), OfAttr::TYPE_STRING + 36));
    EXPECT_FALSE(t.checkbox(F_NUM_MIN).is_enabled());
    EXPECT_TRUE(t.checkbox(F_NUM_MIN).get_value());
    EXPECT_FALSE(t.edit(NUM_MIN).is_enabled());
    EXPECT_EQ(t.edit(NUM_MIN).get_text(), "");  // no text for a string
    ASSERT_TRUE(t.choose(t.list(0), OfAttr::TYPE_LONG + 36));
    EXPECT_TRUE(t.checkbox(F_NUM_MIN).is_enabled());
    EXPECT_TRUE(t.edit(NUM_MIN).is_enabled());
    // A hint without numeric meaning: a defined minimum of 0, ranges disabled.
    ASSERT_TRUE(t.choose(t.list(0), OfAttr::VISUAL_HINT_FOLDER));
    EXPECT_EQ(t.type(), int(OfAttr::TYPE_STRING));
    EXPECT_EQ(t.numeric_range().x, 0.0);
    EXPECT_FALSE(t.checkbox(F_NUM_MIN).is_enabled());
    ASSERT_TRUE(t.choose(t.list(0), OfAttr::TYPE_LONG + 36));

    // A container other than single enables the size.
    ASSERT_TRUE(t.choose(t.list(1), OfAttr::CONTAINER_ARRAY));
    EXPECT_TRUE(t.edit(SIZE).is_enabled());

    // The group shows "general" once emptied; a name takes its identifier form.
    t.type_text(t.edit(GROUP), "");
    EXPECT_EQ(t.edit(GROUP).get_text(), "general");
    t.type_text(t.edit(NAME), "my attr-2");
    EXPECT_EQ(t.edit(NAME).get_text(), "my_attr_2");
    EXPECT_EQ(t.warning(), "");
    EXPECT_TRUE(t.button(0).is_enabled());
}

TEST_F(AECreateAttrDialogTest, NumbersTypedInSizeAndRanges)
{
    AECreateAttrDialogTestAccess t = fresh_custom();
    ASSERT_TRUE(t.choose(t.list(0), OfAttr::TYPE_DOUBLE + 36));
    ASSERT_TRUE(t.choose(t.list(1), OfAttr::CONTAINER_ARRAY));
    t.type_text(t.edit(SIZE), "4");
    const struct {
        const char* text;
        const char* shown;
    } sizes[] = {
        {"-5", "0"},          // negative
        {"abc", "0"},         // not a number: the stored size again
        {"7", "7"},
        {"2.5", "7"},         // not a whole number
        {"nan", "7"},
        {"1e20", "4294967295"},  // beyond 32 bits: clamped, not wrapped
        {"4294967296", "4294967295"},
        {"12", "12"},
    };
    for (const auto& c : sizes) {
        t.type_text(t.edit(SIZE), c.text);
        EXPECT_EQ(t.edit(SIZE).get_text(), c.shown) << c.text;
    }

    t.click(t.checkbox(F_NUM_MIN));
    t.click(t.checkbox(F_NUM_MAX));
    t.type_text(t.edit(NUM_MAX), "10");
    const struct {
        int edit;
        const char* text;
        double min, max;
    } ranges[] = {
        {NUM_MIN, "-5", -5, 10},
        {NUM_MIN, "abc", -5, 10},
        {NUM_MIN, "nan", -5, 10},
        {NUM_MIN, "inf", -5, 10},
        {NUM_MIN, "1e400", -5, 10},  // overflows to infinity
        {NUM_MIN, "1e20", 10, 10},   // above the maximum: the maximum
        {NUM_MIN, "2", 2, 10},
        {NUM_MAX, "-5", 2, 2},       // below the minimum: the minimum
        {NUM_MAX, "1e20", 2, 1e20},
    };
    for (const auto& c : ranges) {
        t.type_text(t.edit(unsigned(c.edit)), c.text);
        EXPECT_EQ(t.numeric_range().x, c.min) << c.text;
        EXPECT_EQ(t.numeric_range().y, c.max) << c.text;
        CoreString shown;
        shown += c.edit == NUM_MIN ? c.min : c.max;
        EXPECT_EQ(t.edit(unsigned(c.edit)).get_text(), shown) << c.text;
    }
    // A long bound beyond 32 bits is shown clamped to that range.
    ASSERT_TRUE(t.choose(t.list(0), OfAttr::TYPE_LONG + 36));
    t.type_text(t.edit(NUM_MAX), "1e20");
    EXPECT_EQ(t.edit(NUM_MAX).get_text(), "2147483647");
    t.type_text(t.edit(NUM_MIN), "-1e20");
    EXPECT_EQ(t.edit(NUM_MIN).get_text(), "-2147483648");
}

TEST_F(AECreateAttrDialogTest, RuleForms)
{
    const struct {
        const char *rule, *command, *display;
    } cases[] = {
        {"a;./b", "./a;./b", "a;b"},
        {"./a;./b", "./a;./b", "a;b"},
        {"a;;b", "./a;./b", "a;b"},   // an inner empty piece is dropped
        {"a;", "./a;", "a;"},         // the last one stays
        {";;", "", ""},               // only empty pieces
        {"", "", ""},
        {"./a;b", "./a;./b", "a;b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(D::make_rule_for_command(c.rule), c.command) << c.rule;
        EXPECT_EQ(D::make_rule_for_display(c.rule), c.display) << c.rule;
    }
}

TEST_F(AECreateAttrDialogTest, InvalidRulesKeepOkDisabledWithTheCheckersMessage)
{
    AECreateAttrDialog& d = cam();
    CoreVector<CoreString> paths;
    paths.add("project://one");
    d.set_item_paths(paths);
    AECreateAttrDialogTestAccess t(d);
    t.type_text(t.edit(NAME), "gain");
    t.type_text(t.rule_edit(0), "*.x");
    EXPECT_TRUE(t.button(0).is_enabled());
    EXPECT_EQ(t.warning(), "");
    const char* const rules[] = {"", "a[", "*.x;b]"};
    for (const char* rule : rules) {
        t.type_text(t.rule_edit(0), rule);
        CoreString message;
        const bool valid = OfContext::check_cam_rule(D::make_rule_for_command(rule), message);
        EXPECT_EQ(t.button(0).is_enabled(), valid) << rule;
        EXPECT_EQ(t.warning(), message.get_data()) << rule;
    }
    t.type_text(t.rule_edit(0), "*.x");
    t.type_text(t.rule_edit(1), "[");
    CoreString message;
    const bool valid = OfContext::check_cam_exclusion_rule(D::make_rule_for_command("["), message);
    EXPECT_EQ(t.button(0).is_enabled(), valid);
    EXPECT_EQ(t.warning(), message.get_data());
}

TEST_F(AECreateAttrDialogTest, ModalRunCancelReopenAndSecondShow)
{
    AECreateAttrDialog& d = custom();
    AECreateAttrDialogTestAccess t(d);
    CoreVector<CoreString> paths;
    paths.add("project://a");
    d.set_item_paths(paths);
    bool second_show_returned = false;
    run(d, {[&] {
                t.type_text(t.edit(NAME), "weight");
                t.choose(t.list(0), OfAttr::VISUAL_HINT_RGB);
                return true;
            },
            [&] {
                d.show();  // only raises the running dialog
                second_show_returned = true;
                return d.is_shown();
            },
            [&] {
                t.press(1);
                return true;
            }});
    EXPECT_TRUE(second_show_returned);
    EXPECT_EQ(d.get_value(), AppDialog::VALUE_CANCEL);
    EXPECT_TRUE(take_calls().empty());
    // Reopened, it shows the entries of its last use; Ok creates them.
    run(d, {[&] {
        EXPECT_EQ(t.edit(NAME).get_text(), "weight");
        EXPECT_EQ(t.type_choice(), int(OfAttr::VISUAL_HINT_RGB));
        t.press(0);
        return true;
    }});
    EXPECT_EQ(d.get_value(), AppDialog::VALUE_OK);
}

TEST_F(AECreateAttrDialogTest, UnboundedRangesReadEmptyAndAnEmptiedBoundIsTheDefault)
{
    AECreateAttrDialogTestAccess t = fresh_custom();
    // The type's bounds read as no bound; a bound of the hint or of a
    // long type reads as its number ("6931348623157e+308" was shown).
    const struct {
        int choice;
        const char *min, *max;
    } shown[] = {
        {OfAttr::VISUAL_HINT_DISTANCE, "", ""},
        {OfAttr::TYPE_DOUBLE + 36, "", ""},
        {OfAttr::VISUAL_HINT_PERCENTAGE, "0", ""},
        {OfAttr::TYPE_LONG + 36, "-2147483648", "2147483647"},
    };
    for (const auto& c : shown) {
        ASSERT_TRUE(t.choose(t.list(0), c.choice)) << c.choice;
        EXPECT_EQ(t.edit(NUM_MIN).get_text(), c.min) << c.choice;
        EXPECT_EQ(t.edit(UI_MIN).get_text(), c.min) << c.choice;
        EXPECT_EQ(t.edit(NUM_MAX).get_text(), c.max) << c.choice;
        EXPECT_EQ(t.edit(UI_MAX).get_text(), c.max) << c.choice;
    }

    // Typed bounds show as typed; emptied, each is its default again.
    ASSERT_TRUE(t.choose(t.list(0), OfAttr::TYPE_DOUBLE + 36));
    t.click(t.checkbox(F_UI_MIN));
    t.click(t.checkbox(F_UI_MAX));
    t.type_text(t.edit(UI_MIN), "-2.5");
    t.type_text(t.edit(UI_MAX), "10");
    EXPECT_EQ(t.edit(UI_MIN).get_text(), "-2.5");
    EXPECT_EQ(t.edit(UI_MAX).get_text(), "10");
    t.type_text(t.edit(UI_MAX), "");
    EXPECT_EQ(t.ui_range().y, std::numeric_limits<double>::max());
    EXPECT_EQ(t.edit(UI_MAX).get_text(), "");
    EXPECT_EQ(t.ui_range().x, -2.5);
    t.type_text(t.edit(UI_MIN), "");
    EXPECT_EQ(t.ui_range().x, std::numeric_limits<double>::lowest());
    EXPECT_EQ(t.edit(UI_MIN).get_text(), "");
    ASSERT_TRUE(t.choose(t.list(0), OfAttr::TYPE_LONG + 36));
    t.type_text(t.edit(UI_MAX), "7");
    t.type_text(t.edit(UI_MAX), "");
    EXPECT_EQ(t.edit(UI_MAX).get_text(), "2147483647");

    // On screen: nothing drawn inside a double's four range fields, the
    // bounds' digits inside a long's.
    AECreateAttrDialog& d = custom();
    auto marks_in = [&](const GuiTestCapture& shot, const GuiWidget& w) {
        std::set<uint32_t> colours;
        for (int x = w.get_x() + 4; x < w.get_x() + w.get_width() - 4; ++x)
            for (int y = w.get_y() + 4; y < w.get_y() + w.get_height() - 4; ++y) colours.insert(shot.at(x, y));
        return colours.size() > 1;
    };
    int waited = 0;
    bool is_double = true;
    auto check = [&] {
        Fl_Window* shown = Fl::modal() ? Fl::modal() : Fl::first_window();
        // The draw reaches the server some passes later (more on a loaded
        // machine): look every tenth pass until the fields show what they
        // should, and fail on what the last look saw.
        if (!d.is_shown() || !shown || ++waited % 10 != 0) return false;
        const GuiTestCapture shot = gui_test_capture(*shown);
        bool drawn = true;
        for (unsigned int e = NUM_MIN; e <= UI_MAX; ++e) drawn = drawn && marks_in(shot, t.edit(e)) == !is_double;
        if (!drawn && waited < 2000) return false;
        waited = 0;
        const std::string name = is_double ? "create_attr_ranges_double" : "create_attr_ranges_long";
        if (const char* folder = std::getenv("QD_GUI_TEST_SHOTS")) shot.write_png(std::string(folder) + "/" + name + ".png");
        for (unsigned int e = NUM_MIN; e <= UI_MAX; ++e) EXPECT_EQ(marks_in(shot, t.edit(e)), !is_double) << name << " " << e;
        if (HasFailure()) shot.write_png(::testing::TempDir() + name + "_failed.png");
        return true;
    };
    run(d, {[&] { return d.is_shown() && t.choose(t.list(0), OfAttr::TYPE_DOUBLE + 36); }, check,
            [&] { return is_double = false, t.choose(t.list(0), OfAttr::TYPE_LONG + 36); }, check,
            [&] { return t.press(1), true; }});
}

TEST_F(AECreateAttrDialogTest, AHintsContainerAndSizeGoBackToOneValueWhenAPlainTypeIsChosen)
{
    AECreateAttrDialogTestAccess t = fresh_custom();
    ASSERT_TRUE(t.choose(t.list(0), OfAttr::VISUAL_HINT_COLOR));
    ASSERT_EQ(t.container(), int(OfAttr::CONTAINER_ARRAY));
    ASSERT_EQ(t.size(), 3u);
    // Color to Bool kept the colour's array of three.
    ASSERT_TRUE(t.choose(t.list(0), OfAttr::TYPE_BOOL + 36));
    EXPECT_EQ(t.type(), int(OfAttr::TYPE_BOOL));
    EXPECT_EQ(t.container(), int(OfAttr::CONTAINER_SINGLE));
    EXPECT_EQ(t.size(), 1u);
    EXPECT_EQ(t.edit(SIZE).get_text(), "1");
    EXPECT_TRUE(t.list(1).is_enabled());
    // A container the user chose stays through a change of plain type.
    ASSERT_TRUE(t.choose(t.list(1), OfAttr::CONTAINER_ARRAY));
    t.type_text(t.edit(SIZE), "5");
    ASSERT_TRUE(t.choose(t.list(0), OfAttr::TYPE_LONG + 36));
    EXPECT_EQ(t.container(), int(OfAttr::CONTAINER_ARRAY));
    EXPECT_EQ(t.size(), 5u);
}

TEST_F(AECreateAttrDialogTest, EveryWidgetFitsInsideTheDialogsRightMargin)
{
    AECreateAttrDialog& d = custom();
    AECreateAttrDialogTestAccess t(d);
    CoreVector<CoreString> paths;
    paths.add("project://a");
    d.set_item_paths(paths);
    std::vector<const GuiWidget*> widgets;
    for (unsigned int i = 0; i < 7; ++i) widgets.push_back(&t.edit(i));
    for (unsigned int i = 0; i < 2; ++i) widgets.push_back(&t.list(i)), widgets.push_back(&t.button(i));
    for (unsigned int i = 0; i < 7; ++i) widgets.push_back(&t.checkbox(i));
    run(d, {[&] {
        if (!d.is_shown()) return false;
        t.choose(t.list(0), OfAttr::TYPE_DOUBLE + 36);
        Fl::flush();
        Fl_Window* shown = Fl::modal() ? Fl::modal() : Fl::first_window();
        if (!shown) return false;
        const GuiTestCapture shot = gui_test_capture(*shown);
        if (const char* folder = std::getenv("QD_GUI_TEST_SHOTS")) shot.write_png(std::string(folder) + "/create_attr_dialog.png");
        // Inside the window with the margin of the labels (it was cut on the right).
        for (const GuiWidget* w : widgets) EXPECT_LE(w->get_x() + w->get_width(), d.get_width() - 16) << w->get_x();
        t.press(1);
        return true;
    }});
}

TEST_F(AECreateAttrDialogTest, CustomAttributeCommands)
{
    OfObject* a = add("a", "Ball");
    OfObject* b = add("b", "Ball");
    forget_commands();
    // Creation on two objects: one command, null issuer.
    AECreateAttrDialogTestAccess t = fresh_custom({"project://a", "project://b"});
    t.type_text(t.edit(NAME), "weight");
    t.type_text(t.edit(GROUP), "extra");
    t.press(0);
    EXPECT_EQ(t.dialog.get_value(), AppDialog::VALUE_OK);
    EXPECT_EQ(take_calls(), (Strings{"AddCustomAttribute project://a project://b"}));
    OfAttr* weight = a->attribute_exists("weight");
    ASSERT_NE(weight, nullptr);
    ASSERT_NE(b->attribute_exists("weight"), nullptr);
    EXPECT_EQ(weight->get_group_name(), "extra");
    EXPECT_EQ(weight->get_visual_hint(), OfAttr::VISUAL_HINT_DISTANCE);

    // An edit without change: no command, cancelled.
    AECreateAttrDialog& d = t.dialog;
    d.set_mode(D::MODE_EDIT_CUSTOM_ATTRIBUTE);
    CoreVector<OfAttr*> attrs;
    attrs.add(nullptr);
    attrs.add(a->attribute_exists("radius"));  // not custom: skipped
    attrs.add(weight);
    attrs.add(b->attribute_exists("weight"));
    ASSERT_TRUE(d.set_attribute_to_edit(attrs));
    EXPECT_EQ(texts(d.get_item_paths()), (Strings{"project://a.weight", "project://b.weight"}));
    AECreateAttrDialogTestAccess e(d);
    e.type_text(e.edit(GROUP), "extra");
    e.press(0);
    EXPECT_EQ(d.get_value(), AppDialog::VALUE_CANCEL);
    EXPECT_TRUE(take_calls().empty());
    // A change: one edit command on both.
    e.click(e.checkbox(F_ANIMATABLE));
    e.press(0);
    EXPECT_EQ(d.get_value(), AppDialog::VALUE_OK);
    EXPECT_EQ(take_calls(), (Strings{"EditCustomAttribute project://a.weight project://b.weight"}));
    EXPECT_TRUE(a->attribute_exists("weight")->is_animatable());
    // The creation modes refuse attributes to edit.
    d.set_mode(D::MODE_CREATE_CUSTOM_ATTRIBUTE);
    EXPECT_FALSE(d.set_attribute_to_edit(attrs));
}

TEST_F(AECreateAttrDialogTest, EditedAttributeRemovedDuringTheModalLoopIssuesNothing)
{
    OfObject* a = add("a", "Ball");
    OfAttr* weight = add_custom({a}, "weight", OfAttr::TYPE_DOUBLE);
    ASSERT_NE(weight, nullptr);
    AECreateAttrDialog& d = custom();
    d.set_mode(D::MODE_EDIT_CUSTOM_ATTRIBUTE);
    CoreVector<OfAttr*> attrs;
    attrs.add(weight);
    ASSERT_TRUE(d.set_attribute_to_edit(attrs));
    AECreateAttrDialogTestAccess t(d);
    forget_commands();
    CoreLogCapture log(2);
    run(d, {[&] {
                t.click(t.checkbox(F_TEXTURABLE));
                // Something else removes the attribute while the dialog runs.
                CoreVector<CoreString> paths;
                paths.add("project://a.weight");
                commands().remove_custom_attribute(paths, nullptr);
                return a->attribute_exists("weight") == nullptr;
            },
            [&] {
                t.press(0);
                return true;
            }});
    EXPECT_EQ(d.get_value(), AppDialog::VALUE_CANCEL);
    EXPECT_EQ(take_calls(), (Strings{"RemoveCustomAttribute project://a.weight"}));
    EXPECT_EQ(log.get_texts(2),
              (std::vector<CoreString>{"Attribute 'project://a.weight' no longer exists: nothing was changed\n"}));
}

TEST_F(AECreateAttrDialogTest, CamCommands)
{
    OfContext* one = add_context("one");
    OfContext* two = add_context("two");
    forget_commands();
    AECreateAttrDialog& d = cam();
    AECreateAttrDialogTestAccess t(d);
    CoreVector<CoreString> paths;
    paths.add(one->get_full_name());
    paths.add(two->get_full_name());
    d.set_item_paths(paths);
    t.type_text(t.edit(NAME), "gain");
    t.type_text(t.rule_edit(0), "*.x;./*.y");
    t.press(0);
    EXPECT_EQ(d.get_value(), AppDialog::VALUE_OK);
    const Strings created = take_history();
    ASSERT_EQ(created.size(), 1u);
    EXPECT_NE(created[0].find("CreateCAMAttribute"), std::string::npos) << created[0];
    ASSERT_EQ(one->get_cam_count(), 1u);
    ASSERT_EQ(two->get_cam_count(), 1u);
    EXPECT_EQ(one->get_cam_rule(0), "./*.x;./*.y");

    OfAttr* gain = one->get_cam_attr(0);
    OfAttr* gain_two = two->get_cam_attr(0);
    CoreVector<OfAttr*> attrs;
    attrs.add(gain);
    attrs.add(gain_two);
    // Loaded with its rules in their shown form.
    auto edit = [&] {
        d.set_mode(D::MODE_EDIT_CAM);
        EXPECT_TRUE(d.set_attribute_to_edit(attrs));
        AECreateAttrDialogTestAccess e(d);
        e.type_text(e.edit(NAME), gain->get_name().get_data());
        return e;
    };
    AECreateAttrDialogTestAccess e = edit();
    EXPECT_EQ(e.rule_edit(0).get_text(), "*.x;*.y");

    const std::string paths_text = "[\"project://one.gain\", \"project://two.gain\"]";
    struct Case {
        std::function<void(AECreateAttrDialogTestAccess&)> change;
        std::string echo;  // whole, or its start when it ends with "("
    };
    const Case cases[] = {
        // Nothing changed: the rule command with the rule alone.
        {[](AECreateAttrDialogTestAccess&) {}, "EditCAMRule(" + paths_text + ", \"./*.x;./*.y\")"},
        // Only the exclusion rule: the rule command with both.
        {[](AECreateAttrDialogTestAccess& x) { x.type_text(x.rule_edit(1), "*.z"); },
         "EditCAMRule(" + paths_text + ", \"./*.x;./*.y\", \"./*.z\")"},
        // A definition change: the attribute command.
        {[](AECreateAttrDialogTestAccess& x) { x.click(x.checkbox(F_ANIMATABLE)); }, "EditCAMAttribute(" + paths_text},
    };
    for (const Case& c : cases) {
        AECreateAttrDialogTestAccess x = edit();
        c.change(x);
        x.press(0);
        EXPECT_EQ(d.get_value(), AppDialog::VALUE_OK) << c.echo;
        const Strings history = take_history();
        ASSERT_EQ(history.size(), 1u) << c.echo;
        if (c.echo.back() == ')') {
            EXPECT_EQ(history[0], c.echo);
        } else {
            EXPECT_EQ(history[0].rfind(c.echo, 0), 0u) << history[0];
        }
    }
    EXPECT_EQ(one->get_cam_exclusion_rule(0), "./*.z");
    EXPECT_TRUE(one->get_cam_attr(0)->is_animatable());

    // A CAM removed while the dialog runs: nothing issued, cancelled.
    AECreateAttrDialogTestAccess x = edit();
    CoreLogCapture log(2);
    run(d, {[&] {
                CoreVector<CoreString> gone;
                gone.add(one->get_cam_attr(0)->get_full_name());
                gone.add(two->get_cam_attr(0)->get_full_name());
                app().remove_cam_attribute(gone, nullptr);
                return one->get_cam_count() == 0;
            },
            [&] {
                x.press(0);
                return true;
            }});
    EXPECT_EQ(d.get_value(), AppDialog::VALUE_CANCEL);
    const Strings history = take_history();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].rfind("RemoveCAMAttribute", 0), 0u) << history[0];
    EXPECT_FALSE(log.get_texts(2).empty());
}

}  // namespace
