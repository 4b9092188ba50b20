// Layout of groups and of the panel: action-button runs, rows hidden by the
// filter, coalesced layout passes, the label separator as the panel is
// resized, navigation between rows and groups, and the empty message.
#include "ae_test_support.h"

#include "qd_gui/core/gui_dc.h"

namespace {

class AELayoutTest : public AETest {
protected:
    void SetUp() override
    {
        AETest::SetUp();
        ASSERT_TRUE(read("class \"Tool\" {\n"
                         "  attribute_group \"tools\" { action \"a1\" action \"a2\" action \"a3\" double \"plain\" action \"a4\" }\n"
                         "  attribute_group \"more\" { double \"m\" }\n"
                         "  attribute_group \"last\" { double \"l\" }\n"
                         "}"));
        tool = add("tool", "Tool");
    }
    AEAttrGroup& group(const unsigned int& i) { return *panel->get_groups()[i]; }
    OfObject* tool = nullptr;
};

TEST_F(AELayoutTest, ActionButtonRuns)
{
    struct Case {
        int policy, width;
        // x and width of the rows a1, a2, a3, a4, and whether plain sits below a3.
        std::vector<std::pair<int, int>> buttons;
    };
    const Case cases[] = {
        {0, 300, {{0, 300}, {0, 300}, {0, 300}, {0, 300}}},
        {1, 300, {{0, 98}, {100, 98}, {200, 98}, {0, 300}}},  // (300 - 6 + 2) / 3, 2 apart
        {2, 300, {{0, 73}, {75, 73}, {150, 73}, {225, 73}}},  // one run where a1 is
        {2, 2, {{0, 1}, {1, 1}, {1, 1}, {1, 1}}},             // never below 1 pixel, never outside
    };
    for (const Case& c : cases) {
        panel->set_group_action_button_policy(AEWidget::ButtonPolicy(c.policy));
        show({tool});
        AEAttrGroup& g = group(0);
        ASSERT_EQ(g.get_field_count(), 5u);
        g.resize(0, g.get_y(), c.width, g.get_height());
        g.rebuild_layout(0);
        const unsigned int rows[] = {0, 1, 2, 4};
        for (unsigned int i = 0; i < 4; ++i) {
            const AEAttrField& f = *g.get_field(rows[i]);
            EXPECT_EQ(f.get_x() - g.get_x(), c.buttons[i].first) << c.policy << " " << c.width << " row " << i;
            EXPECT_EQ(f.get_width(), c.buttons[i].second) << c.policy << " " << c.width << " row " << i;
        }
        if (c.policy != 0) {
            // The run shares one line; the plain row comes below it.
            EXPECT_EQ(g.get_field(1)->get_y(), g.get_field(0)->get_y());
            EXPECT_GT(g.get_field(3)->get_y(), g.get_field(0)->get_y());
        }
    }
}

TEST_F(AELayoutTest, HiddenRowsKeepTheirPlaceAndPassesCoalesce)
{
    show({tool});
    AEAttrGroup& g = group(0);
    const int y2 = g.get_field(2)->get_y();
    g.get_field(2)->set_hidden_by_filter(true);
    g.rebuild_layout(0);
    EXPECT_EQ(g.get_field_count(), 5u);
    EXPECT_EQ(g.get_field(3)->get_y(), y2);  // takes the hidden row's place

    // Requests from 4 then 1 before an update: one pass from row 1.
    const int y1 = g.get_field(1)->get_y();
    g.get_field(1)->resize(0, 999, g.get_field(1)->get_width(), g.get_field(1)->get_height());
    g.ask_rebuild_layout(4);
    g.ask_rebuild_layout(1);
    g.widget_update();
    EXPECT_EQ(g.get_field(1)->get_y(), y1);

    // Rows: no wrap-around, null for a row of another group.
    AEAttrField* first = g.get_field(0);
    AEAttrField* last = g.get_field(4);
    struct Case {
        AEAttrField* from;
        bool backwards;
        AEAttrField* expected;
    };
    const Case cases[] = {{nullptr, false, first}, {nullptr, true, last}, {first, false, g.get_field(1)},
                          {last, false, nullptr},  {first, true, nullptr}, {group(1).get_field(0), false, nullptr}};
    for (const Case& c : cases) EXPECT_EQ(g.get_next_field(c.from, c.backwards), c.expected);
    // Groups wrap around.
    struct GroupCase {
        AEAttrGroup* from;
        bool backwards;
        AEAttrGroup* expected;
    };
    const GroupCase groups[] = {{nullptr, false, &group(0)},   {nullptr, true, &group(2)},
                                {&group(2), false, &group(0)}, {&group(0), true, &group(2)},
                                {&group(0), false, &group(1)}};
    for (const GroupCase& c : groups) EXPECT_EQ(panel->get_next_group(c.from, c.backwards), c.expected);
}

TEST_F(AELayoutTest, TheSeparatorFollowsThePanelWidth)
{
    show({tool});
    AEWidgetTestAccess::set_max_widths(*panel, 0, 20);
    panel->set_vertical_separator_position(300);
    for (unsigned int i = 0; i < panel->get_groups().get_count(); ++i)
        EXPECT_EQ(group(i).get_max_label_width(), 261u);  // 300 - 20 - 19

    struct Case {
        int from, to, separator, label;
        int expected;
    };
    const Case cases[] = {
        {600, 800, 500, 100, 640},  // editors had less than 160: they get 160
        {600, 800, 300, 331, 350},  // labels widen until they fit (331 + 19)
        {600, 800, 400, 331, 400},  // labels already fit
        {800, 700, 600, 100, 540},
        {800, 700, 690, 100, 590},
        {800, 700, 400, 100, 400},  // editors keep 160 or more
    };
    for (const Case& c : cases) {
        panel->use_slider_separator(false);
        panel->resize(0, 0, c.from, 500);
        panel->use_slider_separator(true);
        AEWidgetTestAccess::set_max_widths(*panel, unsigned(c.label), 0);
        panel->set_vertical_separator_position(unsigned(c.separator));
        panel->resize(0, 0, c.to, 500);
        EXPECT_EQ(int(panel->get_vertical_separator_position()), c.expected)
            << c.from << "->" << c.to << " at " << c.separator;
    }
}

// Records the texts drawn in boxes and draws nothing (outside FLTK's draw).
class TextDc : public GuiWidgetDc {
public:
    explicit TextDc(GuiWidget& widget) : GuiWidgetDc(widget) {}
    void draw_rectf(const int&, const int&, const int&, const int&, const unsigned char&, const unsigned char&,
                    const unsigned char&) override
    {
    }
    void draw_rect(const int&, const int&, const int&, const int&, const unsigned char&, const unsigned char&,
                   const unsigned char&) override
    {
    }
    void draw_line(const int&, const int&, const int&, const int&, const unsigned char&, const unsigned char&,
                   const unsigned char&, LineStyle) override
    {
    }
    void draw_text(const CoreString&, const int&, const int&, const unsigned char&, const unsigned char&,
                   const unsigned char&) override
    {
    }
    void draw_text(const CoreString& text, const int& x, const int& y, const int& w, const int&,
                   const unsigned char&, const unsigned char&, const unsigned char&,
                   const GuiWidget::Justify& justify) override
    {
        texts.push_back({text.get_data(), x, y, w, justify});
    }
    struct Text {
        std::string text;
        int x, y, w;
        GuiWidget::Justify justify;
    };
    std::vector<Text> texts;
};

TEST_F(AELayoutTest, TheEmptyPanelSaysSoInItsMiddle)
{
    show({});
    struct Case {
        bool filter_miss;
        const char* text;
    };
    for (const Case c : {Case{false, "No object selected"}, Case{true, "No attribute is matching the filter"}}) {
        panel->set_no_filter_match(c.filter_miss);
        TextDc dc(*panel);
        panel->draw(dc);
        ASSERT_FALSE(dc.texts.empty());
        const TextDc::Text& t = dc.texts.back();
        EXPECT_EQ(t.text, c.text);
        // Box as wide as the text, centred.
        EXPECT_GT(t.w, 0);
        EXPECT_EQ(t.x, int((600 - t.w) * 0.5));
        EXPECT_EQ(t.y, 250);
        EXPECT_EQ(t.justify, GuiWidget::JUSTIFY_CENTER);
    }
    // A build clears the filter-miss flag; with groups there is no message.
    show({tool});
    EXPECT_FALSE(panel->is_no_filter_match());
    TextDc dc(*panel);
    panel->draw(dc);
    for (const TextDc::Text& t : dc.texts) EXPECT_NE(t.text, "No object selected");
}

}  // namespace
