// The object field over a small scene: which items a typed path lists,
// how many rows the popup takes and where it opens, the keys and clicks
// that choose or cancel, the filter classes and a field destroyed while
// its popup is up; real keys typed on through the X server while the scene
// changes between them.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <X11/keysym.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "gui_controls_test_support.h"
#include "gui_modal_script_test_support.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/fields/gui_object_field.h"
#include "qd_gui/item_views/gui_list_view.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

using LoopScript = ModalScript;

int key_to(GuiWidget& w, const int& key, const char* text = "")
{
    Fl::e_keysym = key;
    Fl::e_state = 0;
    Fl::e_text = const_cast<char*>(text);
    Fl::e_length = static_cast<int>(std::strlen(text));
    return w.process_event(GuiEvents::s_key_down);
}

class GuiObjectFieldTest : public GuiControlsTest {
protected:
    void SetUp() override
    {
        GuiControlsTest::SetUp();
        OfClassFactory& classes = app().get_factory().get_classes();
        for (const char* cid : {"class \"ProjectItem\"", "class \"SceneObject\" \"ProjectItem\" { }",
                                "class \"Mesh\" \"SceneObject\" { }", "class \"Light\" \"SceneObject\" { }"})
            classes.add_from_cid(cid);
        OfContext& root = app().get_factory().get_root();
        OfContext* work = root.add_context("work", nullptr);
        OfContext* props = root.add_context("Props", nullptr);
        ASSERT_TRUE(work && props);
        for (const char* name : {"pa", "Pb", "q"}) ASSERT_NE(root.add_object(name, "Mesh", 0, 0), nullptr);
        for (const char* name : {"a", "b", "pz"}) ASSERT_NE(work->add_object(name, "Mesh", 0, 0), nullptr);
        ASSERT_NE(work->add_object("sun", "Light", 0, 0), nullptr);
        ASSERT_NE(props->add_object("chair", "Mesh", 0, 0), nullptr);
    }
    // A field in a window whose top is at screen y top, at window y field_y.
    GuiObjectField* field_at(const int& top, const int& field_y)
    {
        window->destroy();
        window = new TestWindow(app(), 100, top, 400, 200);
        GuiObjectField* f = new GuiObjectField(*window, 20, field_y, 300, 20);
        log.listen(*f, {GuiObjectField::s_event_select, GuiObjectField::s_event_cancelled});
        window->show();
        EXPECT_TRUE(pump_until([&] { return window->fl_window()->shown() && fl_xid(window->fl_window()); }));
        return f;
    }
    struct Seen {
        std::vector<std::string> names;
        int rows = -1, popup_y = -1, popup_h = -1;
    };
    // Types text into the field, records the popup (when it opens) and
    // then runs more steps, or closes it with Escape.
    Seen type(GuiObjectField& f, const std::string& text, std::vector<std::function<bool()>> more = {})
    {
        Seen seen;
        GuiOfItemPopup& p = f.get_popup();
        LoopScript script(app(), [&] { p.hide(); });
        script.then([&] { return p.is_shown(); }).then([&] {
            seen.rows = p.get_list().get_height() / 17;
            seen.popup_y = p.get_y();
            seen.popup_h = p.get_height();
            return true;
        });
        if (more.empty()) more.push_back([&] { return key_to(p, FL_Escape) == 1; });
        for (auto& step : more) script.then(step);
        f.get_edit().show();
        f.get_edit().set_text(text.c_str(), false);
        script.start();
        Fl::e_keysym = 'x';  // the field reads the edit's text, not the key
        f.get_edit().raise_event(GuiEvents::s_key_down);
        for (unsigned i = 0; i < p.get_entries().get_count(); ++i)
            seen.names.push_back(p.get_entries()[i].name.get_data());
        EXPECT_TRUE(script.finished() || !p.get_entries().get_count()) << text;
        return seen;
    }
    EventLog log;
};

using Names = std::vector<std::string>;

}  // namespace

TEST_F(GuiObjectFieldTest, TypedPathsListTheItemsThatStartWithThemWhateverTheCase)
{
    GuiObjectField* f = field_at(100, 40);
    struct Case {
        const char* text;
        Names names;
    } cases[] = {
        // At the root: contexts first, then the objects of the filter classes.
        {"project://p", {"project://Props", "project://pa", "project://Pb"}},
        {"PROJECT://PA", {"project://pa"}},
        // A context's own path lists its items.
        {"project://work", {"project://work/a", "project://work/b", "project://work/pz", "project://work/sun"}},
        // A partial name after the last slash searches the context before it.
        {"project://work/p", {"project://work/pz"}},
        {"project:\\\\work\\p", {"project://work/pz"}},  // backslashes act as slashes
        {"project://nowhere/p", {}},
        {"zzz", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(type(*f, c.text).names, c.names) << c.text;

    // Lights only; an unknown class is left out, told at the debug level only.
    {
        CoreLogCapture capture(CoreLogHandler::LEVEL_DEBUG);
        CoreVector<CoreString> names;
        names.add("Light");
        names.add("Nope");
        f->set_filter_classes(names);
        EXPECT_EQ(capture.get_texts(CoreLogHandler::LEVEL_INFO), std::vector<CoreString>{});
        EXPECT_EQ(capture.get_texts(CoreLogHandler::LEVEL_DEBUG),
                  std::vector<CoreString>{"Filter class Nope does not exist!\n"});
    }
    ASSERT_EQ(f->get_filter_classes().get_count(), 1u);
    f->set_filter_classes(CoreVector<CoreString>());  // keeps the filter
    ASSERT_EQ(f->get_filter_classes().get_count(), 1u);
    EXPECT_EQ(type(*f, "project://work/").names, Names({"project://work/sun"}));
}

TEST_F(GuiObjectFieldTest, RowsFitTheRoomAndThePopupOpensAboveWhenTooLittleIsLeftBelow)
{
    struct Case {
        long long below, above;
        unsigned count;
        int rows;
        bool above_field;
    } cases[] = {
        {40 * 17, 500, 25, 10, false}, {3 * 17, 500, 25, 3, false}, {3 * 17 + 16, 0, 25, 3, false},
        {2 * 17, 500, 25, 10, true},   {0, 500, 2, 2, true},        {-400, 5 * 17, 25, 5, true},
        {-400, -10, 25, 1, false},     {0, 0, 25, 1, false},        {1LL << 40, 0, 25, 10, false},
        {40 * 17, 0, 0, 1, false},
    };
    for (const Case& c : cases) {
        bool above = !c.above_field;
        EXPECT_EQ(GuiObjectField::fit_rows(c.below, c.above, c.count, 17, above), c.rows) << c.below << " " << c.above;
        EXPECT_EQ(above, c.above_field) << c.below << " " << c.above;
    }
    // 25 matches in the scene, with the field at three places on the screen.
    OfContext& root = app().get_factory().get_root();
    for (int i = 0; i < 25; ++i) ASSERT_NE(root.add_object(("m" + std::to_string(i)).c_str(), "Mesh", 0, 0), nullptr);
    const int screen = Gui::get_screen_height();
    struct Place {
        int top, rows;
        bool above;
    } places[] = {{100, 10, false}, {screen - 40 - 20 - 3 * 17 - 5, 3, false}, {screen - 40 - 10, 10, true}};
    for (const Place& pl : places) {
        SCOPED_TRACE(pl.top);
        GuiObjectField* f = field_at(pl.top, 40);
        const int edit_top = pl.top + f->get_edit().get_y(), edit_bottom = edit_top + f->get_edit().get_height();
        const Seen seen = type(*f, "project://m");
        EXPECT_EQ(seen.names.size(), 25u);
        EXPECT_EQ(seen.rows, pl.rows);
        EXPECT_EQ(seen.popup_h, pl.rows * 17);
        EXPECT_EQ(seen.popup_y, pl.above ? edit_top - pl.rows * 17 : edit_bottom);
    }
}

TEST_F(GuiObjectFieldTest, KeysAndClicksChooseOrCancel)
{
    GuiObjectField* f = field_at(100, 40);
    GuiOfItemPopup& p = f->get_popup();
    // Down picks the first row, Up on it returns to the edit with no row, Enter keeps the typed text.
    std::string after_down;
    int selected_after_up = 0;
    type(*f, "project://p",
         {[&] {
              key_to(p, FL_Down);
              after_down = f->get_edit().get_text().get_data();
              return true;
          },
          [&] {
              key_to(p, FL_Up);
              selected_after_up = p.get_list().get_selected_index();
              return true;
          },
          [&] {
              log.clear();
              return key_to(p, FL_Enter) == 1;
          }});
    EXPECT_EQ(after_down, "project://Props");
    EXPECT_EQ(selected_after_up, -1);
    EXPECT_FALSE(p.is_shown());
    EXPECT_EQ(f->get_selection(), "project://Props");  // the text the edit held when Enter came
    EXPECT_GE(log.count(GuiObjectField::s_event_select), 1);
    EXPECT_EQ(log.count(GuiObjectField::s_event_cancelled), 0) << ::testing::PrintToString(log.names);

    // A click outside the popup cancels it.
    log.clear();
    type(*f, "project://p", {[&] {
             point_screen(p.get_x() + p.get_width() + 50, p.get_y() + p.get_height() + 50);
             return p.process_event(GuiEvents::s_mouse_up) == 1;
         }});
    EXPECT_FALSE(p.is_shown());
    EXPECT_EQ(log.count(GuiObjectField::s_event_cancelled), 1) << ::testing::PrintToString(log.names);
    EXPECT_EQ(log.count(GuiObjectField::s_event_select), 0);

    // Down then Enter chooses the second row.
    log.clear();
    type(*f, "project://p", {[&] { return key_to(p, FL_Down) == 1; }, [&] { return key_to(p, FL_Down) == 1; },
                             [&] { return key_to(p, FL_Enter) == 1; }});
    EXPECT_EQ(f->get_selection(), "project://pa");
    EXPECT_EQ(std::string(f->get_edit().get_text().get_data()), "project://pa");
    EXPECT_GE(log.count(GuiObjectField::s_event_select), 1);
}

TEST_F(GuiObjectFieldTest, AFieldDestroyedWhileItsPopupIsUpIsNotTouchedAgain)
{
    GuiObjectField* f = field_at(100, 40);
    GuiOfItemPopup& p = f->get_popup();
    GuiWidgetHandle popup(p);
    type(*f, "project://p", {[&] {
        f->destroy();  // an owner rebuilding its editor
        return true;
    }});
    EXPECT_FALSE(p.is_shown());  // the loop ended with its field
    EXPECT_TRUE(pump_deletions());
    EXPECT_EQ(popup.get(), nullptr);
}

TEST_F(GuiObjectFieldTest, TypedBytesOfAnyKindAreMatchedSafely)
{
    GuiObjectField* f = field_at(100, 40);
    std::mt19937 random(7);
    const char alphabet[] = "/\\:pPaw.\x01\xff\xc3 ";
    for (int round = 0; round < 60; ++round) {
        std::string text;
        const int length = round % 10 == 9 ? 5000 + round : int(random() % 24);
        for (int i = 0; i < length; ++i) text += alphabet[random() % (sizeof(alphabet) - 1)];
        if (round % 3 == 0) text = "project://" + text;
        const Seen seen = type(*f, text);
        std::string typed = text;
        for (char& c : typed) c = c == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(c)));
        for (std::string name : seen.names) {
            for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_EQ(name.compare(0, typed.size(), typed), 0) << name;
        }
        EXPECT_FALSE(f->get_popup().is_shown());
    }
}

TEST_F(GuiObjectFieldTest, RealKeysTypedOnListWhatMatchesAsTheSceneChangesBetweenThem)
{
    GuiObjectField* f = field_at(100, 40);
    GuiOfItemPopup& p = f->get_popup();
    OfContext& root = app().get_factory().get_root();
    auto object = [&](const char* name) { return root.get_object(name); };
    auto names = [&] {
        Names out;
        for (unsigned i = 0; i < p.get_entries().get_count(); ++i) out.push_back(p.get_entries()[i].name.get_data());
        return out;
    };
    struct Step {
        const char* what;
        std::function<void()> scene;  // before the key
        unsigned key;
        Names names;  // listed once the key is handled
    };
    const std::vector<Step> steps = {
        {"p", nullptr, XK_p, {"project://Props", "project://pa", "project://Pb"}},
        {"typed on", nullptr, XK_a, {"project://pa"}},
        {"one back", nullptr, XK_BackSpace, {"project://Props", "project://pa", "project://Pb"}},
        {"an object added", [&] { root.add_object("pab", "Mesh", 0, 0); }, XK_a, {"project://pa", "project://pab"}},
        {"an object renamed into the text", [&] { root.rename_object(*object("Pb"), "pac"); }, XK_c, {"project://pac"}},
        {"the object removed", [&] { root.remove_object(*object("pac"), true); }, XK_BackSpace,
         {"project://pa", "project://pab"}},
        {"the last match removed", [&] { root.remove_object(*object("pab"), true); }, XK_b, {}},
    };
    auto press = [](const unsigned& key) {
        gui_test_xtest_key(key, true);
        gui_test_xtest_key(key, false);
    };
    std::vector<Names> listed(steps.size()), before_key(steps.size());
    bool gave_up = false;
    LoopScript script(app(), [&] {
        gave_up = true;
        p.hide();
    });
    for (size_t i = 0; i < steps.size(); ++i) {
        if (i > 0)
            script.then([&, i] {
                if (steps[i].scene) steps[i].scene();
                // What the popup shows stays as it was until the next key.
                before_key[i] = names();
                press(steps[i].key);
                return true;
            });
        if (i + 1 < steps.size())
            script.then([&, i] {
                listed[i] = names();
                return listed[i] == steps[i].names;
            });
    }
    f->get_edit().show();
    f->get_edit().set_focus();
    ASSERT_TRUE(pump_until([&] { return f->get_edit().has_focus(); }));
    f->get_edit().set_text("project://", false);
    f->get_edit().select_end();
    point(150, 50);  // the keys go to the window under the pointer
    script.start();
    press(steps[0].key);
    // The first key opens the popup, whose loop runs the steps; no match closes it.
    ASSERT_TRUE(pump_until([&] { return (gave_up || script.finished_first(2 * steps.size() - 2)) && !p.is_shown(); }));
    EXPECT_FALSE(gave_up);
    listed.back() = names();
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(listed[i], steps[i].names) << steps[i].what;
        if (i > 0) {
            EXPECT_EQ(before_key[i], steps[i - 1].names) << steps[i].what;
        }
    }
    EXPECT_EQ(std::string(f->get_edit().get_text().get_data()), "project://pab");
}
