// The horizontal colour field: cells by width and layout, the channel
// tables of each depth, checked channel indices, read-only channels,
// left- and middle-button drags, the edits and their menu, the focus, the
// colour dialog and the dispatch of events by the hash of their name.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <X11/keysym.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui_color_dialog_test_support.h"
#include "gui_controls_test_support.h"
#include "gui_menu_test_support.h"
#include "qd_base/core_hash.h"
#include "qd_color/color_io.h"
#include "qd_color/color_io_converter.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/private/gui_event_hash.h"
#include "qd_gui/fields/gui_color_field.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/fields/gui_horizontal_color_field.h"
#include "qd_gui/fields/gui_number_edit.h"

namespace {

using Field = GuiHorizontalColorField;

class GuiHorizontalColorFieldTest : public GuiControlsTest {
protected:
    Field* make(const Gui::ColorDepth& depth, const int& w = 120)
    {
        auto* field = new Field(*window, 20, 40, depth);
        if (w) field->resize(20, 40, w, field->get_height());
        // As an owner does: the window's layout keeps this size.
        field->set_constraints(GuiWidget::CONSTRAINT_LEFT, GuiWidget::CONSTRAINT_TOP, GuiWidget::CONSTRAINT_LEFT,
                               GuiWidget::CONSTRAINT_TOP);
        log.listen(*field, {Field::s_event_value_changing, Field::s_event_value_changed});
        return field;
    }
    // Press inside a channel's cell, move by (dx, dy) on the screen, release.
    void drag(Field& field, const unsigned int& channel, const int& dx, const int& dy, const int& button = 1)
    {
        const RUzuzVec4<int> r = field.get_channel_rect(channel);
        point(r.x + r.z / 2, r.y + 9);
        send(field, GuiEvents::s_mouse_down, 0, FL_Button + button);
        point(r.x + r.z / 2 + dx, r.y + 9 + dy);
        send(field, GuiEvents::s_mouse_drag, 0, FL_Button + button);
        send(field, GuiEvents::s_mouse_up, 0, FL_Button + button);
    }
    EventLog log;
};

}  // namespace

TEST_F(GuiHorizontalColorFieldTest, CellsFollowTheWidthAndTheLayout)
{
    Field* fresh = make(Gui::COLOR_DEPTH_RGB, 0);
    EXPECT_EQ(fresh->get_width(), 0);
    EXPECT_EQ(fresh->get_height(), 18);
    struct Case {
        int width;
        RUzuzVec4<int> cells[3];
    } cases[] = {
        {0, {{}, {}, {}}},
        {17, {{}, {}, {}}},
        {18, {{}, {}, {}}},  // no room right of the swatch
        {120, {{38, 40, 35, 18}, {72, 40, 35, 18}, {106, 40, 34, 18}}},
    };
    for (const Case& c : cases) {
        fresh->resize(20, 40, c.width, 18);
        for (unsigned int i = 0; i < 3; ++i) {
            const RUzuzVec4<int> r = fresh->get_channel_rect(i);
            EXPECT_EQ(r.x, c.cells[i].x) << c.width << " " << i;
            EXPECT_EQ(r.y, c.cells[i].y) << c.width << " " << i;
            EXPECT_EQ(r.z, c.cells[i].z) << c.width << " " << i;
            EXPECT_EQ(r.w, c.cells[i].w) << c.width << " " << i;
        }
    }
    // An empty cell takes no press.
    fresh->resize(20, 40, 17, 18);
    show();
    point(30, 49);
    send(*fresh, GuiEvents::s_mouse_down);
    EXPECT_FALSE(fresh->has_flag(Field::FLAG_CHANNEL_SELECTED));

    fresh->resize(20, 40, 120, 18);
    fresh->set_layout(Field::LAYOUT_VERTICAL);
    EXPECT_EQ(fresh->get_height(), 3 * 17 + 1);
    for (unsigned int i = 0; i < 3; ++i) {
        const RUzuzVec4<int> r = fresh->get_channel_rect(i);
        EXPECT_EQ(r.x, 38);
        EXPECT_EQ(r.y, 40 + 17 * static_cast<int>(i));
        EXPECT_EQ(r.z, 102);
    }
    fresh->set_layout(Field::LAYOUT_HORIZONTAL);
    EXPECT_EQ(fresh->get_height(), 18);
}

TEST_F(GuiHorizontalColorFieldTest, ChannelTablesAndCheckedIndices)
{
    using R = GuiColorScheme::Role;
    struct Case {
        Gui::ColorDepth depth;
        unsigned int count;
        std::vector<unsigned int> components;
        std::vector<R> roles;
    } cases[] = {
        {Gui::COLOR_DEPTH_RGB, 3, {0, 1, 2}, {R::ROLE_CHANNEL_RED, R::ROLE_CHANNEL_GREEN, R::ROLE_CHANNEL_BLUE}},
        {Gui::COLOR_DEPTH_RGBA, 4, {0, 1, 2, 3},
         {R::ROLE_CHANNEL_RED, R::ROLE_CHANNEL_GREEN, R::ROLE_CHANNEL_BLUE, R::ROLE_CHANNEL_ALPHA}},
        {Gui::COLOR_DEPTH_L, 1, {0}, {R::ROLE_CHANNEL_LUMINANCE}},
        {Gui::COLOR_DEPTH_LA, 2, {0, 3}, {R::ROLE_CHANNEL_LUMINANCE, R::ROLE_CHANNEL_ALPHA}},
        {Gui::COLOR_DEPTH_A, 1, {3}, {R::ROLE_CHANNEL_ALPHA}},
    };
    for (const Case& c : cases) {
        Field* field = make(c.depth);
        ASSERT_EQ(field->get_channel_count(), c.count);
        for (unsigned int i = 0; i < c.count; ++i) {
            EXPECT_EQ(field->get_channel_component(i), c.components[i]) << c.depth;
            EXPECT_EQ(field->get_channel_role(i), c.roles[i]) << c.depth;
        }
        // Beyond the channels: false, 0, nothing changed.
        field->set_flag(c.count, Field::FLAG_CHANNEL_SELECTED, true);
        field->toggle_flag(c.count + 5, Field::FLAG_CHANNEL_SELECTED);
        EXPECT_FALSE(field->has_flag(Field::FLAG_CHANNEL_SELECTED)) << c.depth;
        EXPECT_FALSE(field->has_flag(c.count, Field::FLAG_CHANNEL_SELECTED));
        EXPECT_EQ(field->get_component(4), 0.0);
        EXPECT_EQ(field->get_component(0xffffffffu), 0.0);
        EXPECT_EQ(field->get_channel_rect(c.count).z, 0);
        // Only the components a channel shows are written.
        field->set_color(0.1, 0.2, 0.3, 0.4, true);
        const RUzuzVec4<double> v = field->get_rgba_color();
        const double wanted[4] = {0.1, 0.2, 0.3, 0.4};
        const double got[4] = {v.x, v.y, v.z, v.w};
        for (unsigned int k = 0; k < 4; ++k) {
            bool shown = false;
            for (unsigned int comp : c.components) shown = shown || comp == k;
            EXPECT_EQ(got[k], shown ? wanted[k] : 1.0) << c.depth << " component " << k;
        }
        field->destroy();
    }
}

TEST_F(GuiHorizontalColorFieldTest, ReadOnlyChannelsKeepTheirValue)
{
    Field* field = make(Gui::COLOR_DEPTH_RGBA);
    field->set_flag(1, Field::FLAG_CHANNEL_READ_ONLY, true);
    field->set_color(0.5, 0.5, 0.5, 0.5, true);
    EXPECT_EQ(field->get_rgba_color().y, 1.0);
    EXPECT_EQ(field->get_rgba_color().x, 0.5);
    field->set_color(0.25, 0.25, 0.25, 0.25, false);
    EXPECT_EQ(field->get_rgba_color().y, 0.25);
    field->set_read_only(true);
    field->set_color(0.75, 0.75, 0.75, 0.75, true);
    EXPECT_EQ(field->get_rgba_color().x, 0.25);
    field->set_read_only(false);
    show();
    drag(*field, 1, 60, 0);
    EXPECT_EQ(field->get_rgba_color().y, 0.25);
    EXPECT_TRUE(log.names.empty());
}

TEST_F(GuiHorizontalColorFieldTest, DragsAddDownAndRightAndStopAtZero)
{
    show();
    struct Case {
        Gui::ColorDepth depth;
        unsigned int channel;
        int dx, dy, button;
        RUzuzVec4<double> start, end;
    } cases[] = {
        // An RGB field keeps its alpha at 1.
        {Gui::COLOR_DEPTH_RGB, 1, 0, 50, 1, {0.5, 0.5, 0.5, 0.5}, {0.5, 0.6, 0.5, 1.0}},
        {Gui::COLOR_DEPTH_RGB, 0, -150, -120, 1, {0.5, 0.5, 0.5, 0.5}, {0.0, 0.5, 0.5, 1.0}},
        {Gui::COLOR_DEPTH_RGB, 2, 100, 0, 1, {1.0, 1.0, 1.0, 1.0}, {1.0, 1.0, 1.2, 1.0}},
        {Gui::COLOR_DEPTH_RGBA, 3, 100, 0, 2, {0.5, 0.5, 0.5, 0.5}, {0.7, 0.7, 0.7, 0.5}},
        {Gui::COLOR_DEPTH_A, 0, 100, 0, 2, {0.5, 0.5, 0.5, 0.5}, {1.0, 1.0, 1.0, 0.5}},
        {Gui::COLOR_DEPTH_LA, 1, 50, 0, 1, {0.5, 0.5, 0.5, 0.5}, {0.5, 1.0, 1.0, 0.6}},
    };
    for (const Case& c : cases) {
        Field* field = make(c.depth);
        field->set_color(c.start, false);
        log.clear();
        drag(*field, c.channel, c.dx, c.dy, c.button);
        const RUzuzVec4<double> v = field->get_rgba_color();
        EXPECT_NEAR(v.x, c.end.x, 1e-12) << c.depth << " " << c.channel;
        EXPECT_NEAR(v.y, c.end.y, 1e-12) << c.depth << " " << c.channel;
        EXPECT_NEAR(v.z, c.end.z, 1e-12) << c.depth << " " << c.channel;
        EXPECT_NEAR(v.w, c.end.w, 1e-12) << c.depth << " " << c.channel;
        EXPECT_FALSE(field->has_flag(Field::FLAG_CHANNEL_SELECTED));
        EXPECT_EQ(field->get_mouse_cursor(), Gui::MOUSE_CURSOR_DEFAULT);
        EXPECT_EQ(log.names, (std::vector<std::string>{Field::s_event_value_changing, Field::s_event_value_changing,
                                                       Field::s_event_value_changed}))
            << c.depth << " " << c.channel;
        field->destroy();
    }
}

TEST_F(GuiHorizontalColorFieldTest, ADoubleClickOpensTheEditsAndTheirCommitsWriteTheChannel)
{
    Field* field = make(Gui::COLOR_DEPTH_RGB);
    field->set_color(0.5, 0.5, 0.5, 1.0, false);
    show();
    const RUzuzVec4<int> green = field->get_channel_rect(1);
    point(green.x + 10, green.y + 9);
    Fl::e_clicks = 1;
    Fl::e_keysym = FL_Button + 1;
    field->process_event(GuiEvents::s_mouse_down);
    Fl::e_clicks = 0;
    ASSERT_TRUE(field->is_editing(0xffffffffu));
    for (unsigned int i = 0; i < 3; ++i) {
        EXPECT_TRUE(field->is_editing(i));
        EXPECT_EQ(field->get_channel_edit(i)->get_value(), 0.5);
        EXPECT_EQ(field->get_channel_edit(i)->get_x(), field->get_channel_rect(i).x);
    }
    EXPECT_FALSE(field->is_editing(3));
    EXPECT_TRUE(field->get_channel_edit(1)->has_focus());

    struct Step {
        const char* event;
        double value;
        bool still_editing;
    } steps[] = {{GuiEvents::s_line_edit_changed, 0.3, true}, {GuiEvents::s_line_edit_validate, 0.4, false}};
    for (const Step& s : steps) {
        log.clear();
        GuiNumberEdit* edit = field->get_channel_edit(1);
        edit->set_value(s.value, true);
        edit->raise_event(s.event);
        EXPECT_EQ(field->get_rgb_color().y, s.value) << s.event;
        EXPECT_EQ(field->get_rgb_color().x, 0.5) << s.event;
        EXPECT_EQ(field->is_editing(0xffffffffu), s.still_editing) << s.event;
        EXPECT_EQ(log.names, (std::vector<std::string>{Field::s_event_value_changing, Field::s_event_value_changed}))
            << s.event;
    }
    EXPECT_FALSE(field->has_flag(Field::FLAG_CHANNEL_SELECTED));

    // Escape closes without a change; a press meanwhile is not the field's.
    log.clear();
    field->set_flag(2, Field::FLAG_CHANNEL_SELECTED, true);
    field->toggle_edition(true, false);
    ASSERT_TRUE(field->is_editing(2));
    point(green.x + 10, green.y + 9);
    send(*field, GuiEvents::s_mouse_down);
    send(*field, GuiEvents::s_mouse_drag);
    field->get_channel_edit(2)->raise_event(GuiEvents::s_line_edit_escape_pressed);
    EXPECT_FALSE(field->is_editing(0xffffffffu));
    EXPECT_EQ(field->get_rgb_color().z, 0.5);
    EXPECT_TRUE(log.names.empty());
}

TEST_F(GuiHorizontalColorFieldTest, APressOutsideEveryCellClosesTheEdits)
{
    Field* field = make(Gui::COLOR_DEPTH_RGB);
    // Any widget's press reaches the application's mouse listeners.
    RecordingWidget* source = new RecordingWidget(*window, 0, 250, 50, 50);
    show();
    ASSERT_TRUE(pump_ticks(1));  // the application's mouse listener is in place
    const RUzuzVec4<int> last = field->get_channel_rect(2);
    struct Case {
        int x, y;
        bool closes;
    } cases[] = {
        {last.x + last.z, last.y + last.w, false},  // edges count as inside
        {field->get_channel_rect(0).x + 3, last.y + 4, false},
        {last.x + last.z + 1, last.y + 4, true},
        {30, 200, true},
    };
    for (const Case& c : cases) {
        field->toggle_edition(true, false);
        ASSERT_TRUE(field->is_editing(0xffffffffu));
        point(c.x, c.y);
        GuiTestEvent press;
        press.event = FL_PUSH;
        press.key = FL_Button + 1;
        gui_test_send(*source->router(), press);
        press.event = FL_RELEASE;
        gui_test_send(*source->router(), press);
        EXPECT_EQ(field->is_editing(0xffffffffu), !c.closes) << c.x << "," << c.y;
        field->toggle_edition(false, false);
    }
}

TEST_F(GuiHorizontalColorFieldTest, PerChannelReadOnlyReachesTheEditsAndShortListsAreIgnored)
{
    Field* field = make(Gui::COLOR_DEPTH_LA);
    bool too_short[] = {true};
    field->set_read_only(CoreBasicArray<bool>(too_short, 1));
    EXPECT_FALSE(field->has_flag(Field::FLAG_CHANNEL_READ_ONLY));
    bool alpha_only[] = {false, true};
    field->set_read_only(CoreBasicArray<bool>(alpha_only, 2));
    EXPECT_FALSE(field->has_flag(0, Field::FLAG_CHANNEL_READ_ONLY));
    EXPECT_TRUE(field->has_flag(1, Field::FLAG_CHANNEL_READ_ONLY));
    field->set_a(0.25, true);
    field->set_l(0.75, true);
    EXPECT_EQ(field->get_a(), 1.0);
    EXPECT_EQ(field->get_l(), 0.75);
    field->set_a(0.25, false);
    EXPECT_EQ(field->get_a(), 0.25);
    field->toggle_edition(true, false);
    EXPECT_FALSE(field->get_channel_edit(0)->is_read_only());
    EXPECT_TRUE(field->get_channel_edit(1)->is_read_only());
    EXPECT_EQ(field->get_channel_edit(1)->get_value(), 0.25);
    field->set_channel_enabled(1, false);
    EXPECT_FALSE(field->is_editing(1));
    EXPECT_TRUE(field->is_editing(0));
    field->set_channel_enabled(7, false);  // no such channel
    field->set_channel_enabled(-1, false);
    EXPECT_TRUE(field->is_editing(0));
}

TEST_F(GuiHorizontalColorFieldTest, EveryDrawIsReportedWithTheField)
{
    Field* field = make(Gui::COLOR_DEPTH_RGB);
    field->set_color(1.5, std::nan(""), 0.5, 1.0, false);
    struct Seen {
        int count = 0;
        void* data = nullptr;
        static void on(EventObject&, const EventObject::EventInfo& info, void* self)
        {
            static_cast<Seen*>(self)->count++;
            static_cast<Seen*>(self)->data = info.get_data();
        }
    } seen;
    EventObject::connect(*field, Field::s_event_redrawn, &Seen::on, &seen);
    show();
    const GuiTestCapture shot = capture("horizontal_color_field");
    EXPECT_GE(seen.count, 1);
    EXPECT_EQ(seen.data, static_cast<void*>(field));
    // The preview clamps above 1 and shows NaN as 0.
    EXPECT_EQ(shot.at(28, 48), 0xff007fu);
}

namespace {

// One step of the hash over a byte, and its inverse.
uint32_t hash_step(uint32_t h, const unsigned char& b)
{
    h += b;
    h += h << 10;
    h ^= h >> 6;
    return h;
}
uint32_t hash_unstep(uint32_t h, const unsigned char& b)
{
    uint32_t x = h;  // x ^ (x >> 6) undone
    for (int shift = 6; shift < 32; shift += 6) x ^= h >> shift;
    h = x;
    uint32_t inverse = 1025;  // 1025^-1 mod 2^32 by Newton's steps
    for (int i = 0; i < 5; ++i) inverse *= 2 - 1025 * inverse;
    return h * inverse - b;
}

// A name other than target with the same hash: "EVT_ID_" and five bytes,
// met in the middle (three bytes forward from the prefix, two back from
// the target's state before the final mix).
std::string colliding_name(const std::string& target)
{
    uint32_t goal = 0;
    for (unsigned char c : target) goal = hash_step(goal, c);
    std::unordered_map<uint32_t, uint16_t> back;
    for (int d = 1; d < 256; ++d)
        for (int c = 1; c < 256; ++c)
            back.emplace(hash_unstep(hash_unstep(goal, static_cast<unsigned char>(d)), static_cast<unsigned char>(c)),
                         static_cast<uint16_t>(c << 8 | d));
    const std::string prefix = "EVT_ID_";
    uint32_t start = 0;
    for (unsigned char c : prefix) start = hash_step(start, c);
    for (int a = 1; a < 256; ++a)
        for (int b = 1; b < 256; ++b)
            for (int e = 1; e < 256; ++e) {
                const uint32_t h = hash_step(hash_step(hash_step(start, a), b), e);
                const auto found = back.find(h);
                if (found == back.end()) continue;
                std::string name = prefix;
                for (int byte : {a, b, e, found->second >> 8, found->second & 0xff}) name += static_cast<char>(byte);
                if (name != target) return name;
            }
    return std::string();
}

class CountingField : public Field {
public:
    using Field::Field;
    void widget_redraw() override
    {
        ++redraws;
        Field::widget_redraw();
    }
    int redraws = 0;
};

}  // namespace

TEST_F(GuiHorizontalColorFieldTest, ANameWithTheHashOfAnEventIsNotThatEvent)
{
    for (const char* name : {GuiEvents::s_widget_focus_in, GuiEvents::s_widget_focus_out, GuiEvents::s_mouse_down,
                             GuiEvents::s_mouse_drag, GuiEvents::s_mouse_up, GuiEvents::s_line_edit_changed,
                             GuiEvents::s_line_edit_menu_item_selected, GuiColorDialog::s_event_color_cancel,
                             GuiEvents::s_widget_hide})
        EXPECT_EQ(gui_event_hash(name), CoreHash::generate_jenkins(name, std::string(name).size())) << name;

    const std::string twin = colliding_name(GuiEvents::s_mouse_down);
    ASSERT_FALSE(twin.empty());
    const CoreString twin_name(twin.data(), static_cast<unsigned int>(twin.size()));
    ASSERT_EQ(gui_event_hash(twin_name), gui_event_hash(GuiEvents::s_mouse_down));

    Field* field = make(Gui::COLOR_DEPTH_RGB);
    show();
    const RUzuzVec4<int> green = field->get_channel_rect(1);
    point(green.x + 10, green.y + 9);
    // The base's answer to a name it does not know, and the field's.
    RecordingWidget* plain = new RecordingWidget(*window, 0, 250, 20, 20);
    EXPECT_EQ(send(*field, twin_name.get_data(), 0, FL_Button + 1),
              plain->GuiWidget::process_event(twin_name));
    EXPECT_FALSE(field->has_flag(Field::FLAG_CHANNEL_SELECTED));
    EXPECT_FALSE(field->has_focus());
    EXPECT_EQ(send(*field, GuiEvents::s_mouse_down, 0, FL_Button + 1), 1);
    EXPECT_TRUE(field->has_flag(1, Field::FLAG_CHANNEL_SELECTED));
    send(*field, GuiEvents::s_mouse_up, 0, FL_Button + 1);
}

TEST_F(GuiHorizontalColorFieldTest, FocusRedrawsTheFieldAndSelectsTheFocusedEditsChannel)
{
    auto* field = new CountingField(*window, 20, 40, Gui::COLOR_DEPTH_RGB);
    field->resize(20, 40, 120, 18);
    show();
    for (const char* name : {GuiEvents::s_widget_focus_in, GuiEvents::s_widget_focus_out}) {
        ASSERT_TRUE(pump_ticks(1));
        const int before = field->redraws;
        EXPECT_EQ(field->process_event(name), 1) << name;
        ASSERT_TRUE(pump_ticks(2));
        EXPECT_GT(field->redraws, before) << name;
    }
    field->toggle_edition(true, false);
    ASSERT_TRUE(field->is_editing(0xffffffffu));
    EXPECT_FALSE(field->has_flag(Field::FLAG_CHANNEL_SELECTED));
    // The channel follows the focus from edit to edit.
    for (unsigned int channel : {2u, 0u, 1u}) {
        field->get_channel_edit(channel)->set_focus();
        for (unsigned int i = 0; i < 3; ++i)
            EXPECT_EQ(field->has_flag(i, Field::FLAG_CHANNEL_SELECTED), i == channel) << channel << " " << i;
    }
}

TEST_F(GuiHorizontalColorFieldTest, ComponentsComeOneAChannel)
{
    struct Case {
        Gui::ColorDepth depth;
        std::vector<double> values;
    } cases[] = {
        {Gui::COLOR_DEPTH_RGB, {0.1, 0.2, 0.3}},
        {Gui::COLOR_DEPTH_RGBA, {0.1, 0.2, 0.3, 0.4}},
        {Gui::COLOR_DEPTH_L, {0.1}},
        {Gui::COLOR_DEPTH_LA, {0.1, 0.4}},
        {Gui::COLOR_DEPTH_A, {0.4}},
    };
    for (const Case& c : cases) {
        Field* field = make(c.depth);
        field->set_color(0.1, 0.2, 0.3, 0.4, false);
        CoreArray<double> values(7);
        field->get_components(values);
        ASSERT_EQ(values.get_count(), c.values.size()) << c.depth;
        for (unsigned int i = 0; i < values.get_count(); ++i) EXPECT_EQ(values[i], c.values[i]) << c.depth << " " << i;
        field->destroy();
    }
}

TEST_F(GuiHorizontalColorFieldTest, ARightClickOpensTheEditsWithTheMenuWhoseChoiceTheFieldForwards)
{
    Field* field = make(Gui::COLOR_DEPTH_RGB);
    field->set_color(0.5, 0.5, 0.5, 1.0, false);
    struct MenuSeen {
        std::vector<std::string> names;
        std::vector<void*> menus;
        static void on(EventObject&, const EventObject::EventInfo& info, void* self)
        {
            static_cast<MenuSeen*>(self)->names.push_back(info.get_name().get_data());
            static_cast<MenuSeen*>(self)->menus.push_back(info.get_data());
        }
    } seen;
    for (const char* name : {Field::s_event_menu_show, Field::s_event_menu_item_selected, Field::s_event_menu_hide,
                             Field::s_event_value_changing, Field::s_event_value_changed})
        EventObject::connect(*field, name, &MenuSeen::on, &seen);
    show();
    bool focused_with_all_selected = false;
    struct Timer {
        static void tick(void* p) { (*static_cast<std::function<void()>*>(p))(); }
    };
    // While the green edit's menu runs: its state, a value for the blue
    // edit, then "Paste" (the third entry) chosen with the keys.
    int waited = 0;
    std::function<void()> step = [&] {
        GuiNumberEdit* green = field->get_channel_edit(1);
        if (!green->get_popup_menu() || !green->get_popup_menu()->is_popup_running()) {
            if (++waited < 3000) app().add_timer(1, &Timer::tick, &step, true);
            return;
        }
        focused_with_all_selected = field->is_editing(0xffffffffu) && field->is_popup_menu_shown(1) &&
                                    !field->is_popup_menu_shown(0) &&
                                    std::string(green->get_selected_text().get_data()) ==
                                        std::string(green->get_text().get_data());
        field->get_channel_edit(2)->set_value(0.25, true);
        for (int i = 0; i < 3; ++i) {
            gui_test_xtest_key(XK_Down, true);
            gui_test_xtest_key(XK_Down, false);
        }
        gui_test_xtest_key(XK_Return, true);
        gui_test_xtest_key(XK_Return, false);
    };
    app().add_timer(1, &Timer::tick, &step, true);
    const RUzuzVec4<int> green = field->get_channel_rect(1);
    point(green.x + 10, green.y + 9);
    send(*field, GuiEvents::s_mouse_down, 0, FL_Button + 3);  // runs the menu until it closes
    app().remove_timer(&Timer::tick, &step);
    EXPECT_TRUE(focused_with_all_selected);
    EXPECT_EQ(seen.names, (std::vector<std::string>{Field::s_event_menu_show, Field::s_event_value_changing,
                                                    Field::s_event_value_changed, Field::s_event_menu_item_selected,
                                                    Field::s_event_menu_hide}));
    ASSERT_EQ(seen.menus.size(), 5u);
    EXPECT_NE(seen.menus[0], nullptr);
    EXPECT_EQ(seen.menus[3], seen.menus[0]);
    EXPECT_EQ(seen.menus[4], seen.menus[0]);
    EXPECT_EQ(field->get_rgb_color().z, 0.25);
    EXPECT_EQ(field->get_rgb_color().y, 0.5);
    EXPECT_TRUE(field->is_editing(0xffffffffu));
    EXPECT_FALSE(field->is_popup_menu_shown(0xffffffffu));
}

TEST_F(GuiHorizontalColorFieldTest, TheDialogIsFollowedWhereTheChannelsAllowAndACancelRestores)
{
    Field* field = make(Gui::COLOR_DEPTH_RGBA);
    field->set_color(0.1, 0.2, 0.3, 0.4, false);
    field->set_flag(1, Field::FLAG_CHANNEL_READ_ONLY, true);
    log.listen(*field, {Field::s_event_value_cancelled, GuiColorDialog::s_event_color_cancel});
    show();
    GuiColorDialog& dialog = app().get_color_dialog();
    point(field->get_x() + 9, field->get_y() + 9);
    send(*field, GuiEvents::s_mouse_down, 0, FL_Button + 1);
    send(*field, GuiEvents::s_mouse_up, 0, FL_Button + 1);
    ASSERT_TRUE(dialog.is_shown());
    EXPECT_EQ(dialog.get_listener(), field);
    EXPECT_EQ(dialog.get_color_depth(), Gui::COLOR_DEPTH_RGBA);
    EXPECT_EQ(dialog.get_rgba_color().w, 0.4);
    EXPECT_EQ(std::string(dialog.get_title().get_data()), "Color Dialog : ");
    EXPECT_TRUE(log.names.empty());

    using Names = std::vector<std::string>;
    struct Step {
        const char* what;
        void (*act)(GuiColorDialog&);
        RUzuzVec4<double> color;
        Names events;
    } steps[] = {
        // Green is read-only: the dialog never writes it.
        {"edited", [](GuiColorDialog& d) { GuiColorDialogTestAccess::edit(d, 0.5, 0.6, 0.7, 0.8); },
         {0.5, 0.2, 0.7, 0.8}, {Field::s_event_value_changing}},
        {"cancelled", [](GuiColorDialog& d) { GuiColorDialogTestAccess::cancel(d); }, {0.1, 0.2, 0.3, 0.4},
         {Field::s_event_value_cancelled}},
        {"reopened and accepted",
         [](GuiColorDialog& d) {
             d.show(Gui::COLOR_DEPTH_RGBA);
             GuiColorDialogTestAccess::edit(d, 0.9, 0.9, 0.9, 0.9);
             GuiColorDialogTestAccess::ok(d);
         },
         {0.1, 0.2, 0.3, 0.4}, {}},
    };
    for (const Step& s : steps) {
        log.clear();
        s.act(dialog);
        const RUzuzVec4<double> v = field->get_rgba_color();
        EXPECT_EQ(v.x, s.color.x) << s.what;
        EXPECT_EQ(v.y, s.color.y) << s.what;
        EXPECT_EQ(v.z, s.color.z) << s.what;
        EXPECT_EQ(v.w, s.color.w) << s.what;
        EXPECT_EQ(log.names, s.events) << s.what;
    }

    // Accepted through the swatch; then handed over to a colour field,
    // after which the dialog no longer reaches this field.
    point(field->get_x() + 9, field->get_y() + 9);
    send(*field, GuiEvents::s_mouse_down, 0, FL_Button + 1);
    log.clear();
    GuiColorDialogTestAccess::edit(dialog, 0.6, 0.6, 0.6, 0.6);
    GuiColorDialogTestAccess::ok(dialog);
    EXPECT_EQ(log.names, (Names{Field::s_event_value_changing, Field::s_event_value_changed}));
    EXPECT_EQ(field->get_rgba_color().x, 0.6);
    EXPECT_EQ(field->get_rgba_color().y, 0.2);

    send(*field, GuiEvents::s_mouse_down, 0, FL_Button + 1);
    auto* other = new GuiColorField(*window, 250, 100, "Other");
    point(other->get_x() + other->get_width() - 9, other->get_y() + 5);
    send(*other, GuiEvents::s_mouse_down, 0, FL_Button + 1);
    EXPECT_EQ(dialog.get_listener(), other);
    log.clear();
    GuiColorDialogTestAccess::edit(dialog, 0.0, 0.0, 0.0, 0.0);
    EXPECT_TRUE(log.names.empty());
    EXPECT_EQ(field->get_rgba_color().x, 0.6);

    // The other way: the clicking field is told and the dialog handed over.
    point(field->get_x() + 9, field->get_y() + 9);
    send(*field, GuiEvents::s_mouse_down, 0, FL_Button + 1);
    EXPECT_EQ(log.names, Names{GuiColorDialog::s_event_color_cancel});
    EXPECT_EQ(dialog.get_listener(), field);
    EXPECT_EQ(dialog.get_rgb_color().x, 0.6);
    const RUzuzVec3<double> before = other->get_rgb_color();
    GuiColorDialogTestAccess::edit(dialog, 0.3, 0.3, 0.3, 0.3);
    EXPECT_EQ(other->get_rgb_color().x, before.x);
    EXPECT_EQ(field->get_rgba_color().x, 0.3);

    // A field that goes while it holds the dialog lets go of it.
    field->destroy();
    ASSERT_TRUE(pump_until([&] { return dialog.get_listener() == nullptr; }));
    GuiColorDialogTestAccess::cancel(dialog);
}

TEST_F(GuiHorizontalColorFieldTest, SwatchesShowLinearColoursThroughTheDisplayView)
{
    ASSERT_TRUE(ColorIO::init(&app()));
    const CoreString fallback = ColorIO::get_default_display_view();
    const RUzuzVec4<float> linear(0.25f, 0.5f, 0.75f, 1.0f);
    // A view that changes the colour, so that the probe tells.
    CoreString view;
    RUzuzVec4<float> shown = linear;
    for (const CoreString& name : ColorIO::get_display_view_names()) {
        ColorIOConverter converter;
        RUzuzVec4<float> c = linear;
        if (!converter.configure_for_display(
                ColorIO::get_full_color_space_name(ColorIO::get_default_color_space_name()), name) ||
            !converter.convert_pixel(c))
            continue;
        if (GuiColorField::to_swatch_byte(c.x) != GuiColorField::to_swatch_byte(linear.x)) {
            view = name, shown = c;
            break;
        }
    }
    ASSERT_FALSE(view.is_empty());
    app().set_default_view_transform(view);
    ASSERT_NE(app().get_linear_to_default_converter(), nullptr);
    const uint32_t expected = (uint32_t(GuiColorField::to_swatch_byte(shown.x)) << 16) |
                              (uint32_t(GuiColorField::to_swatch_byte(shown.y)) << 8) |
                              GuiColorField::to_swatch_byte(shown.z);

    Field* field = make(Gui::COLOR_DEPTH_RGB);
    field->set_color(linear.x, linear.y, linear.z, 1.0, false);
    auto* compact = new GuiColorField(*window, 250, 100, "Colour");
    compact->set_color(linear.x, linear.y, linear.z);
    show();
    const GuiTestCapture shot = capture("color_fields_display_view");
    EXPECT_EQ(shot.at(28, 48), expected);
    EXPECT_EQ(shot.at(compact->get_x() + compact->get_width() - 9, compact->get_y() + compact->get_height() / 2),
              expected);
    keep_shot_on_failure();
    field->destroy();
    compact->destroy();
    ASSERT_TRUE(pump_ticks(2));
    ColorIO::destroy();
}
