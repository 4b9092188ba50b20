// What the panel keeps of the view: the scroll position per class (never
// taken from a build), bringing a row's widget into view, and the drawn
// panel under the test's X server.
#include "ae_test_support.h"

#include <fstream>
#include <iterator>

#include "qd_base/testing/core_temp_folder.h"
#include "qd_gui/core/gui_scrollbar.h"

namespace {

class AEViewTest : public AETest {
protected:
    void SetUp() override
    {
        AETest::SetUp();
        std::string text = "class \"Tall\" { attribute_group \"many\" {";
        for (int i = 0; i < 60; ++i) text += " double \"v" + std::to_string(i) + "\"";
        text += " } }";
        ASSERT_TRUE(read(text.c_str()));
        ASSERT_TRUE(read("class \"Small\" { double \"s\" }"));
    }
};

TEST_F(AEViewTest, ScrollIsKeptPerClassAndNotDuringBuilds)
{
    OfObject* t1 = add("t1", "Tall");
    OfObject* t2 = add("t2", "Tall");
    OfObject* small = add("small", "Small");
    show({t1});
    update();  // the list lays out and sizes its bar
    GuiScrollbar& bar = panel->get_vscroll();
    ASSERT_TRUE(bar.is_shown());
    bar.set_value(40);
    ASSERT_EQ(bar.get_value(), 40u);
    panel->on_vscroll(bar, "", nullptr);
    show({small});
    EXPECT_EQ(bar.get_value(), 0u);  // nothing seen for that class
    show({t2});
    update();
    EXPECT_EQ(bar.get_value(), 40u);
    // A scroll while the build runs is not the user's.
    during_build = [&] {
        bar.set_value(7);
        panel->on_vscroll(bar, "", nullptr);
    };
    show({t1});
    update();
    EXPECT_EQ(bar.get_value(), 40u);
}

TEST_F(AEViewTest, TheScrollOfAClassComesBackWholeAfterAClassOfAnotherHeight)
{
    ASSERT_TRUE(read("class \"Sphere\" { attribute_group \"g\" { double \"a\" double \"b\" double \"c\" "
                     "double \"d\" double \"e\" double \"f\" double \"g\" double \"h\" } }"));
    ASSERT_TRUE(read("class \"Cube\" { attribute_group \"g\" { double \"a\" double \"b\" double \"c\" } }"));
    panel->resize(0, 0, 600, 60);
    GuiScrollbar& bar = panel->get_vscroll();
    const auto scroll_to = [&](unsigned value) {
        bar.set_value(value);
        panel->on_vscroll(bar, "", nullptr);
    };
    show({add("s1", "Sphere")});
    update();
    ASSERT_TRUE(bar.is_shown());
    scroll_to(5);
    ASSERT_EQ(bar.get_value(), 5u);
    show({add("s2", "Sphere")});
    update();
    EXPECT_EQ(bar.get_value(), 5u);
    show({add("c1", "Cube")});
    update();
    EXPECT_EQ(bar.get_value(), 0u);
    show({add("s3", "Sphere")});
    update();
    EXPECT_EQ(bar.get_value(), 5u);
    // Once laid out, further updates keep it.
    update();
    EXPECT_EQ(bar.get_value(), 5u);
}

TEST_F(AEViewTest, EnsureVisibilityOpensAClosedGroupFirst)
{
    OfObject* t1 = add("t1", "Tall");
    show({t1});
    update();
    AEAttrGroup& group = *panel->get_groups()[0];
    AEAttrField& row = *group.get_field(59);
    // A widget of the row's editor field, as the typed editors make them.
    GuiWidget* editor = new GuiWidget(row, row.get_x(), row.get_y(), 50, 10);
    GuiWidget* field = new GuiWidget(*editor, row.get_x(), row.get_y(), 50, 10);
    panel->open_item(0, false);
    field->hide();
    panel->ensure_visibility(*field);
    EXPECT_TRUE(panel->is_item_opened(0));
    // Not part of a row: nothing happens.
    panel->open_item(0, false);
    GuiWidget* loose = new GuiWidget(*panel, 0, 0, 10, 10);
    loose->hide();
    panel->ensure_visibility(*loose);
    EXPECT_FALSE(panel->is_item_opened(0));
}

TEST_F(AEViewTest, TheDrawnPanel)
{
    show({add("t1", "Tall")});
    ASSERT_TRUE(pump_ticks(3));
    GuiTestCapture capture = gui_test_capture(*window->fl_window());
    EXPECT_EQ(capture.width, 800);
    EXPECT_EQ(capture.height, 600);
    CoreTempFolder folder;
    ASSERT_TRUE(folder.is_valid());
    const std::string path = folder.get_file("panel.png");
    ASSERT_TRUE(capture.write_png(path));
    std::ifstream file(path, std::ios::binary);
    const std::string head((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GE(head.size(), 8u);
    EXPECT_EQ(head.substr(1, 3), "PNG");
}

}  // namespace
