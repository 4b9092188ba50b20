/*
 * Tests the dialog answer values and the three ways a message box gets its answer: the default, a
 * line typed on the console, or a scripted reply. The console tests put a ScriptedStdin in place
 * of standard input and a CoreLogCapture around the output, then call ask(), which goes straight
 * to the base's message box. They check the answer and the printed text, and some also check what
 * was left unread, which shows how far the reading went.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "qd_appcore/testing/app_test_app.h"
#include "qd_base/testing/core_log_capture.h"

namespace {
// Standard input read from a script while it lives.
class ScriptedStdin {
public:
    // m_input must stay declared before m_previous: members are initialised in that order, and the
    // second initialiser already hands the buffer of the first to std::cin.
    explicit ScriptedStdin(const std::string& text) : m_input(text), m_previous(std::cin.rdbuf(m_input.rdbuf())) {}
    ~ScriptedStdin()
    {
        // Runs before m_input is destroyed; otherwise std::cin would keep pointing into a buffer
        // that no longer exists.
        std::cin.rdbuf(m_previous);
        std::cin.clear();
    }
    // What is left unread.
    std::string rest()
    {
        std::string left;
        // std::cin and m_input share one buffer and so one read position. With '\0' as the
        // delimiter, newlines do not stop the read and everything left comes back in one piece,
        // which also uses it up.
        std::getline(m_input, left, '\0');
        return left;
    }

private:
    std::istringstream m_input;
    std::streambuf* m_previous;
};

// The qualified call passes over the script of AppTestApp and its call record. Message and title
// are fixed, which is why the expected texts below begin with "Save: Overwrite? ".
AppDialog ask(AppTestApp& app, const int& style, const AppDialog& default_answer)
{
    return app.AppBase::message_box("Overwrite?", "Save", default_answer, style);
}
} // namespace

TEST(AppDialog, ValuesAndTests)
{
    EXPECT_EQ(AppDialog::cancel().get_value(), 2);
    // The "all" form adds 128 to the plain answer: 2 + 128 = 130. The table below follows the same
    // rule, from 1 + 128 = 129 up to 64 + 128 = 192.
    EXPECT_EQ(AppDialog::cancel_all().get_value(), 130);
    EXPECT_TRUE(AppDialog::cancel().is_cancelled());
    EXPECT_TRUE(AppDialog::cancel_all().is_cancelled());
    EXPECT_FALSE(AppDialog::cancel().is_all_cancelled());
    EXPECT_TRUE(AppDialog::cancel_all().is_all_cancelled());

    const std::pair<AppDialog, int> all[] = {
        {AppDialog::ok_all(), 129},    {AppDialog::cancel_all(), 130}, {AppDialog::abort_all(), 132},
        {AppDialog::retry_all(), 136}, {AppDialog::ignore_all(), 144}, {AppDialog::yes_all(), 160},
        {AppDialog::no_all(), 192},
    };
    for (const auto& [dialog, value] : all) {
        EXPECT_EQ(dialog.get_value(), value);
        EXPECT_TRUE(dialog.is_apply_all());
    }
    EXPECT_TRUE(AppDialog::no_all().is_all_no());
    EXPECT_TRUE(AppDialog::yes_all().is_all_yes());
    EXPECT_FALSE(AppDialog::yes_all().is_all_no());
    EXPECT_TRUE(AppDialog::abort().is_aborted());
    EXPECT_TRUE(AppDialog::retry().is_retried());
    EXPECT_TRUE(AppDialog::ignore().is_ignored());

    // -1 has every bit set, so a test that merely masks its own bit would say yes to each
    // question. All of them must say no.
    const AppDialog minus(-1);
    for (bool test : {minus.is_ok(), minus.is_cancelled(), minus.is_aborted(), minus.is_retried(), minus.is_ignored(),
                      minus.is_yes(), minus.is_no(), minus.is_apply_all(), minus.is_all_ok(), minus.is_all_no()}) {
        EXPECT_FALSE(test);
    }
    EXPECT_EQ(AppDialog(), AppDialog(0));
    EXPECT_NE(AppDialog::ok(), AppDialog::yes());

    EXPECT_STREQ(AppDialog::yes().get_name(), "VALUE_YES");
    // 160 is a valid answer, yes_all, yet it has no name: the lookup knows single values, not the
    // combinations with 128.
    EXPECT_STREQ(AppDialog(160).get_name(), "VALUE_UNKNOWN");
    EXPECT_STREQ(AppDialog::get_value_name(256), "VALUE_APPLY");
    EXPECT_STREQ(AppDialog::get_value_name(0), "VALUE_UNKNOWN");
    EXPECT_STREQ(AppDialog::get_style_name(64), "STYLE_APPLY_ALL");
    // Styles have a numbering of their own. 128 is a button set here, while in an answer it marks
    // the "all" form.
    EXPECT_STREQ(AppDialog::get_style_name(128), "STYLE_OK_APPLY_CANCEL");
    EXPECT_STREQ(AppDialog::get_style_name(256), "STYLE_ERROR");
    EXPECT_STREQ(AppDialog::get_style_name(3), "STYLE_UNKNOWN");
}

TEST(AppConsoleMessageBox, BatchProcessTakesTheDefault)
{
    AppTestApp app(AppBase::TYPE_PROCESS);
    ScriptedStdin input("y\n");
    CoreLogCapture log(3);
    EXPECT_EQ(ask(app, AppDialog::STYLE_YES_NO, AppDialog::no()), AppDialog::no());
    // The default's key is printed behind the prompt as if it had been typed, so a batch log shows
    // what was chosen.
    EXPECT_EQ(log.get_all_text(), "Save: Overwrite? \n(Yes/No) [N]? N\n");
    EXPECT_EQ(log.get_texts(3).size(), log.get_count());
    EXPECT_EQ(input.rest(), "y\n");  // nothing read
}

TEST(AppConsoleMessageBox, InteractiveConsoleReadsTheAnswer)
{
    AppTestApp app;
    // One console dialogue. A line matching no key brings the prompt again, so "maybe" then "na"
    // prints it twice and gives 64 + 128 = 192. Blanks and case are ignored, and an empty line or
    // the end of input takes the default. STYLE_OK prints its answer itself and does not ask again
    // after "z".
    struct Case {
        const char* input;
        int style;
        AppDialog default_answer;
        AppDialog expected;
        const char* printed;
    } cases[] = {
        {"n\n", AppDialog::STYLE_YES_NO, AppDialog::yes(), AppDialog::no(), "Save: Overwrite? \n(Yes/No) [Y]? "},
        {"\n", AppDialog::STYLE_YES_NO, AppDialog::yes(), AppDialog::yes(), "Save: Overwrite? \n(Yes/No) [Y]? "},
        {"maybe\nna\n", AppDialog::STYLE_YES_NO, AppDialog::yes(), AppDialog(192),
         "Save: Overwrite? \n(Yes/No) [Y]? (Yes/No) [Y]? "},
        {"  Ca  \n", AppDialog::STYLE_YES_NO_CANCEL | AppDialog::STYLE_APPLY_ALL, AppDialog::no_all(),
         AppDialog::cancel_all(), "Save: Overwrite? \n(Yes/No/Cancel/All) [NA]? "},
        {"r\n", AppDialog::STYLE_ABORT_RETRY_IGNORE, AppDialog::ignore(), AppDialog::retry(),
         "Save: Overwrite? \n(Abort/Retry/Ignore) [I]? "},
        {"", AppDialog::STYLE_RETRY_CANCEL, AppDialog::cancel(), AppDialog::cancel(),
         "Save: Overwrite? \n(Retry/Cancel) [C]? "},  // end of input
        {"x\ny\n\n", AppDialog::STYLE_OK_APPLY_CANCEL, AppDialog(0), AppDialog(0),
         "Save: Overwrite? \n[]? []? []? "},  // no key exists: only an empty line answers
        {"c\n", AppDialog::STYLE_OK_CANCEL, AppDialog::ok(), AppDialog::cancel(), "Save: Overwrite? \n(Ok/Cancel) [O]? "},
        {"z\n", AppDialog::STYLE_OK, AppDialog::ok(), AppDialog::ok(), "Save: Overwrite? \n(Ok) [O]? O\n"},
        // The error icon's bit changes nothing on a console.
        {"z\n", AppDialog::STYLE_OK | AppDialog::STYLE_ERROR, AppDialog::ok(), AppDialog::ok(),
         "Save: Overwrite? \n(Ok) [O]? O\n"},
        {"n\n", AppDialog::STYLE_YES_NO | AppDialog::STYLE_ERROR, AppDialog::yes(), AppDialog::no(),
         "Save: Overwrite? \n(Yes/No) [Y]? "},
    };
    for (const Case& c : cases) {
        // Input and log are made afresh for each case, so lines left unread by one cannot answer
        // the next.
        ScriptedStdin input(c.input);
        CoreLogCapture log(3);
        EXPECT_EQ(ask(app, c.style, c.default_answer), c.expected) << c.input;
        EXPECT_EQ(log.get_all_text(), c.printed) << c.input;
    }

    // Nothing printed below level 3, but the answer is read all the same.
    ScriptedStdin input("what\n\ny\n");
    CoreLogCapture quiet(2);
    EXPECT_EQ(ask(app, AppDialog::STYLE_YES_NO, AppDialog::no()), AppDialog::no());
    EXPECT_EQ(quiet.get_count(), 0u);
    // "what" is rejected and the empty line takes the default, so reading must stop there and
    // leave the "y" behind.
    EXPECT_EQ(input.rest(), "y\n");
}

TEST(AppConsoleMessageBox, GuiTypeNeitherPrintsNorReads)
{
    AppTestApp app(AppBase::TYPE_GUI);
    ScriptedStdin input("n\n");
    CoreLogCapture log(3);
    EXPECT_EQ(ask(app, AppDialog::STYLE_YES_NO, AppDialog::yes()), AppDialog::yes());
    EXPECT_EQ(log.get_count(), 0u);
    EXPECT_EQ(input.rest(), "n\n");

    // The protected form decides by the application's own type.
    EXPECT_EQ(app.message_box(AppBase::TYPE_PROCESS, "m", "t", AppDialog::yes(), AppDialog::STYLE_YES_NO, nullptr,
                              CoreVector<CoreString>()),
              AppDialog::yes());
    // Had the TYPE_PROCESS argument counted, the batch path would have logged a prompt and its
    // answer.
    EXPECT_EQ(log.get_count(), 0u);
}

TEST(AppTestAppMessageBox, ScriptedAnswers)
{
    AppTestApp app;
    app.push_message_box_answer(AppDialog::no());
    app.push_message_box_answer(AppDialog::cancel_all());
    // Calls go through a base reference, as library code makes them, so they reach the script only
    // by virtual dispatch.
    const AppBase& base = app;
    EXPECT_EQ(base.message_box("first", "t", AppDialog::yes(), AppDialog::STYLE_YES_NO), AppDialog::no());
    EXPECT_EQ(base.message_box("second", "t", AppDialog::yes(), AppDialog::STYLE_YES_NO_CANCEL), AppDialog::cancel_all());
    // The two answers are used up by now, so the third box returns its own default.
    EXPECT_EQ(base.message_box("third", "t", AppDialog::yes(), AppDialog::STYLE_YES_NO), AppDialog::yes());
    // An assertion, since the lines below index the list. Calls are kept in order, and the
    // unscripted one is recorded too.
    ASSERT_EQ(app.get_message_box_calls().size(), 3u);
    EXPECT_EQ(app.get_message_box_calls()[1].message, "second");
    EXPECT_EQ(app.get_message_box_calls()[1].style, AppDialog::STYLE_YES_NO_CANCEL);
    EXPECT_EQ(app.get_message_box_calls()[2].default_answer, AppDialog::yes());

    // The console may stand behind the script.
    app.set_message_box_fallback(AppTestApp::FALLBACK_CONSOLE);
    ScriptedStdin input("n\n");
    CoreLogCapture log(0);
    // The script is empty and the fallback is now the console, so the "n" comes from the input and
    // overrides the default yes.
    EXPECT_EQ(base.message_box("fourth", "t", AppDialog::yes(), AppDialog::STYLE_YES_NO), AppDialog::no());
}
