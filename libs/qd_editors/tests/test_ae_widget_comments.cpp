// Item comments: the panel's comment button and the comment windows, with
// the message box answered by the test.
#include "ae_options_test_support.h"

#include "qd_application/app_selection.h"
#include "qd_editors/framework/ae_icons.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/text_editor/gui_text_edit.h"

namespace {

// Stands in for the user at the message box: the override shows nothing, records the message and
// returns a dialog built from `answer`. A press of OK that has to ask therefore completes within
// raise_event(), and the test can count the questions afterwards.
class AECommentApp : public AEExperimentalApp {
public:
    AppDialog message_box(const CoreString& message, const CoreString&, const AppDialog&, const int&, int*,
                          const CoreVector<CoreString>&) const override
    {
        questions.push_back(message.get_data());
        return AppDialog(answer);
    }
    // Mutable because message_box() is a const override yet has to record. Nothing clears the
    // list, so its size is the running total for the test.
    mutable std::vector<std::string> questions;
    // With No as the default, a question a test did not prepare for leaves the comment uncommitted
    // and the window open.
    int answer = AppDialog::VALUE_NO;
};

class AECommentTest : public AEOptionsTest {
protected:
    std::unique_ptr<GuiApp> make_app() override { return std::make_unique<AECommentApp>(); }
    // The downcast is valid only because make_app() builds an AECommentApp for this fixture.
    AECommentApp& asking() { return static_cast<AECommentApp&>(app()); }
    void SetUp() override
    {
        AEOptionsTest::SetUp();
        ball = add("ball", "Ball");
    }
    GuiPushButton& button() { return Access::comment_button(*options); }
    const GuiImage* icon(const AEIconId& id) { return ae_get_icon(id).get_image(ImageIcon::IMAGE_ICON_SIZE_16); }
    // The click goes to the panel's button, so the panel decides which item is edited; `item`
    // serves only to look the window up afterwards. Pass the item the panel resolves its selection
    // to, otherwise the result is null.
    AEWidgetCommentWindow* open(OfItem& item)
    {
        button().raise_event(GuiEvents::s_push_button_click);
        return AEWidgetCommentWindow::get_window(item);
    }
    void press(GuiPushButton& b) { b.raise_event(GuiEvents::s_push_button_click); }
    std::string text(AEWidgetCommentWindow& w) { return w.get_text_edit().get_text().get_data(); }
    OfObject* ball = nullptr;
};

TEST_F(AECommentTest, ButtonFollowsTheSelection)
{
    OfObject* other = add("other", "Ball");
    OfObject* locked = add("locked", "Ball");
    locked->set_comment("kept");
    locked->set_read_only(true);
    ball->set_comment("round");
    struct Case {
        const char* what;
        std::vector<OfItem*> items;
        bool enabled;
        AEIconId icon;
        const char* tooltip;
    };
    // One comment among several items is enough for the "present" icon: ball has "round", other
    // has none, and the tooltip stays empty. A read-only item disables the button but still shows
    // its comment in the icon and tooltip.
    const Case cases[] = {
        {"nothing", {}, false, AEIconId::COMMENT, ""},
        {"several", {ball, other}, false, AEIconId::COMMENT_PRESENT, ""},
        {"one with comment", {ball}, true, AEIconId::COMMENT_PRESENT, "round"},
        {"one without", {other}, true, AEIconId::COMMENT, ""},
        {"locked", {locked}, false, AEIconId::COMMENT_PRESENT, "kept"},
    };
    for (const Case& c : cases) {
        show_options(c.items);
        EXPECT_EQ(button().is_enabled(), c.enabled) << c.what;
        EXPECT_EQ(button().get_icon(), icon(c.icon)) << c.what;
        EXPECT_STREQ(button().get_tooltip().get_data(), c.tooltip) << c.what;
    }
    // A comment changed elsewhere reaches the button.
    show_options({other});
    // There is no show_options() after this change, so the button has to refresh from the comment
    // change itself.
    other->set_comment("now");
    EXPECT_STREQ(button().get_tooltip().get_data(), "now");
    EXPECT_EQ(button().get_icon(), icon(AEIconId::COMMENT_PRESENT));
}

TEST_F(AECommentTest, OptionsObjectEditsItsContextsComment)
{
    OfContext* box = factory().get_root().add_context("box", nullptr);
    box->set_comment("crate");
    show_options({box->get_options()});
    // The selection holds the options object, but the comment belongs to the context. The window
    // is thus registered under box, which is why open() is given box.
    EXPECT_EQ(Access::comment_item(*options), box);
    EXPECT_STREQ(button().get_tooltip().get_data(), "crate");
    AEWidgetCommentWindow* window = open(*box);
    ASSERT_TRUE(window);
    EXPECT_EQ(text(*window), "crate");
    EXPECT_STREQ(window->get_title().get_data(), "Comment of project://box");
    window->get_text_edit().set_text("wooden");
    press(window->get_ok_button());
    EXPECT_STREQ(box->get_comment().get_data(), "wooden");
    EXPECT_FALSE(AEWidgetCommentWindow::get_window(*box));
    // Removing the context disables the button.
    factory().get_root().remove_context(*box);
    EXPECT_FALSE(Access::comment_item(*options));
    EXPECT_FALSE(button().is_enabled());
}

TEST_F(AECommentTest, OkCommitsAlsoAnUnchangedTextAndCancelDropsIt)
{
    ball->set_comment("round");
    show_options({ball});
    // Empties the command record so that the list compared below holds only what pressing OK
    // issues.
    forget_commands();
    AEWidgetCommentWindow* window = open(*ball);
    ASSERT_TRUE(window);
    press(window->get_ok_button());
    EXPECT_EQ(take_calls(), (std::vector<std::string>{"CommentItem project://ball"}));
    window = open(*ball);
    ASSERT_TRUE(window);
    window->get_text_edit().set_text("flat");
    press(window->get_cancel_button());
    EXPECT_TRUE(take_calls().empty());
    EXPECT_STREQ(ball->get_comment().get_data(), "round");
    EXPECT_FALSE(AEWidgetCommentWindow::get_window(*ball));
    pump_deletions();
}

TEST_F(AECommentTest, AttributeRemovalKeepsTheWindowDeletionClosesIt)
{
    // Gives the ball an attribute that can be removed later: a change to the item that must not be
    // mistaken for its deletion.
    add_custom({ball}, "extra_value", OfAttr::TYPE_DOUBLE);
    show_options({ball});
    AEWidgetCommentWindow* window = open(*ball);
    ASSERT_TRUE(window);
    window->get_text_edit().set_text("unsaved words");
    ball->remove_attribute("extra_value");
    // Comparing the pointer shows that this is the same window, not one reopened with the unsaved
    // text lost.
    ASSERT_EQ(AEWidgetCommentWindow::get_window(*ball), window);
    EXPECT_EQ(text(*window), "unsaved words");
    factory().get_root().remove_object(*ball, true);
    // Checked before pump_deletions(), so the panel must let go of the ball during the removal
    // itself.
    EXPECT_FALSE(Access::comment_item(*options));
    EXPECT_FALSE(button().is_enabled());
    // The registry dropped the window at once: a new item at the same address
    // never reaches it.
    for (int i = 0; i < 8; ++i) {
        // Several allocations raise the chance that one lands on the ball's old address, where an
        // entry left in the registry would be found by mistake.
        OfObject* fresh = add(("fresh" + std::to_string(i)).c_str(), "Ball");
        EXPECT_FALSE(AEWidgetCommentWindow::get_window(*fresh));
    }
    pump_deletions();
}

TEST_F(AECommentTest, TwoPanelsShareOneWindow)
{
    // show_options() serves the fixture's own panel, so this one gets its selection and its update
    // by hand.
    AEWidgetWithOptions* second = new AEWidgetWithOptions(*window, 0, 0, 300, 300);
    show_options({ball});
    CoreVector<OfItem*> items;
    items.add(ball);
    second->set_selection(items);
    AEWidgetTestAccess::update(second->get_editor());
    AEWidgetCommentWindow* first = open(*ball);
    ASSERT_TRUE(first);
    first->get_text_edit().set_text("draft");
    // Clicked directly because open() always presses the first panel's button. The draft must
    // survive: the second click finds the existing window and does not reload its text.
    Access::comment_button(*second).raise_event(GuiEvents::s_push_button_click);
    EXPECT_EQ(AEWidgetCommentWindow::get_window(*ball), first);
    EXPECT_EQ(text(*first), "draft");
    press(first->get_cancel_button());
    second->destroy();
    pump_deletions();
}

TEST_F(AECommentTest, SelectItemReplacesTheGlobalSelection)
{
    OfObject* other = add("other", "Ball");
    AppSelection& selection = app().get_selection();
    CoreVector<OfItem*> before;
    // The global selection starts with a different object, so a count of one afterwards proves
    // replacement; appending would give two.
    before.add(other);
    selection.set_selection(AppSelection::get_global_group_label(), AppSelection::get_global_slot_label(), before);
    show_options({ball});
    AEWidgetCommentWindow* window = open(*ball);
    ASSERT_TRUE(window);
    press(window->get_select_button());
    const CoreVector<OfItem*>& now = selection.get_items(AppSelection::get_global_group_label());
    ASSERT_EQ(now.get_count(), 1u);
    EXPECT_EQ(now[0], ball);
    // Selecting the item neither commits nor closes, so the window still has to be cancelled.
    EXPECT_EQ(AEWidgetCommentWindow::get_window(*ball), window);
    press(window->get_cancel_button());
    pump_deletions();
}

TEST_F(AECommentTest, ChangesMadeElsewhereAreShownOrAskedAbout)
{
    ball->set_comment("one");
    show_options({ball});
    AEWidgetCommentWindow* window = open(*ball);
    ASSERT_TRUE(window);
    // Unedited: the window follows.
    ball->set_comment("two");
    EXPECT_EQ(text(*window), "two");
    // Edited here, then changed elsewhere: OK asks; No keeps the window.
    window->get_text_edit().set_text("mine");
    // Now three texts differ: "two" as last loaded, "mine" in the editor and "theirs" on the item.
    // The window must keep the edit, and this conflict is what makes OK ask.
    ball->set_comment("theirs");
    EXPECT_EQ(text(*window), "mine");
    forget_commands();
    press(window->get_ok_button());
    ASSERT_EQ(asking().questions.size(), 1u);
    EXPECT_TRUE(take_calls().empty());
    EXPECT_STREQ(ball->get_comment().get_data(), "theirs");
    ASSERT_EQ(AEWidgetCommentWindow::get_window(*ball), window);
    // The earlier No settled nothing, so the second OK asks again and the total reaches two. Yes
    // then overwrites "theirs" with "mine" and closes the window.
    asking().answer = AppDialog::VALUE_YES;
    press(window->get_ok_button());
    EXPECT_EQ(asking().questions.size(), 2u);
    EXPECT_STREQ(ball->get_comment().get_data(), "mine");
    EXPECT_FALSE(AEWidgetCommentWindow::get_window(*ball));
    pump_deletions();
}

}  // namespace
