// The script edit: the typed prefixes, the candidates and their order, how
// an accepted candidate replaces what was typed (also after non-ASCII
// text), the popup's size and keys through its real modal loop, the help
// window's width and side, the syntax lists from a language, and an editor
// destroyed with its popup up.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <string>
#include <vector>

#include "gui_controls_test_support.h"
#include "gui_modal_script_test_support.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/item_views/gui_list_view.h"
#include "qd_gui/text_editor/gui_script_edit.h"
#include "qd_modules/module_language.h"
#include "qd_modules/testing/module_doubles.h"

namespace {

std::string str(const CoreString& s) { return std::string(s.get_data(), s.get_length()); }

CoreVector<CoreString> list(const std::vector<std::string>& items)
{
    CoreVector<CoreString> out;
    for (const std::string& s : items) out.add(CoreString(s.c_str()));
    return out;
}

std::vector<std::string> strs(const CoreBasicArray<CoreString>& items)
{
    std::vector<std::string> out;
    for (const CoreString& s : items) out.push_back(str(s));
    return out;
}

std::vector<std::string> prefixes(const std::string& line)
{
    CoreVector<CoreString> out;
    ScriptEditCandidatePopup::get_typed_prefixes(CoreString(line.c_str()), static_cast<unsigned>(line.size()), out);
    return strs(out);
}

// The candidates for a line typed up to its end.
std::vector<std::string> candidates(const std::string& line, const std::vector<std::string>& text,
                                    const std::vector<std::string>& entries)
{
    CoreVector<CoreString> p, words, out;
    ScriptEditCandidatePopup::get_typed_prefixes(CoreString(line.c_str()), static_cast<unsigned>(line.size()), p);
    ScriptEditCandidatePopup::collect_text_words(list(text), p, words);
    ScriptEditCandidatePopup::compute_candidates(words, list(entries), p, out);
    return strs(out);
}

using Strings = std::vector<std::string>;

TEST(GuiScriptEditCandidates, TypedPrefixesAreTheDottedTailsBeforeTheCursorShortestFirst)
{
    EXPECT_EQ(prefixes("a = obj.attr.na"), (Strings{"na", "attr.na", "obj.attr.na"}));
    EXPECT_EQ(prefixes("x = obj."), (Strings{"obj."}));
    EXPECT_EQ(prefixes("call(ab_1"), (Strings{"ab_1"}));
    EXPECT_EQ(prefixes("a "), Strings{});
    EXPECT_EQ(prefixes(""), Strings{});
    EXPECT_EQ(prefixes("\xc3\xa9t\xc3\xa9 ob"), (Strings{"ob"}));
}

TEST(GuiScriptEditCandidates, ExactCaseLastComponentsComeFirstThenFoldedThenTheRest)
{
    const struct {
        const char* line;
        Strings text, entries, expected;
    } cases[] = {
        // Exact case in byte order, then found only when case is ignored.
        {"x = ob", {"Obvious object", "obtain"}, {}, {"object", "obtain", "Obvious"}},
        // After a space: every word alphabetically, then the entries not among them.
        {"x ", {"zeta alpha", "Beta alpha"}, {"print", "alpha", "abs"}, {"Beta", "alpha", "zeta", "print", "abs"}},
        // Entries matched in their last component by the earliest match,
        // those matched before a dot last.
        {"obj.at", {}, {"obj.atlas.size", "other.at", "obj.attr"}, {"obj.attr", "other.at", "obj.atlas.size"}},
        // A word equal to the shortest prefix is not proposed; single letters
        // never are; a digit ends a word.
        {"na", {"na name2 a b", "nap"}, {}, {"name", "nap"}},
        // Words before entries of the same group; a text both a word and an entry twice.
        {"pr", {"print proc"}, {"print", "Prx"}, {"print", "print", "proc", "Prx"}},
    };
    for (const auto& c : cases) EXPECT_EQ(candidates(c.line, c.text, c.entries), c.expected) << c.line;
}

TEST(GuiScriptEditCandidates, AcceptedCandidatesReplaceWhatWasTypedAtByteOffsets)
{
    const struct {
        const char* line;
        unsigned column;
        const char* candidate;
        const char* expected;
        unsigned cursor;
    } cases[] = {
        {"y = obj.at + 1", 10, "obj.attr", "y = obj.attr + 1", 12},  // the longest prefix fits at 0
        {"x.at", 4, "other.attr", "x.attr", 6},                     // only "at" fits, after a dot
        {"ab", 2, "xyz", "xyz", 3},                                  // nothing fits: the shortest is replaced
        {"f( ", 3, "print", "f( print", 8},                          // nothing typed: inserted at the cursor
        {"\xc3\xa9 = ob", 7, "object", "\xc3\xa9 = object", 11},     // non-ASCII text before the cursor
        {"ob\xc3\xa9", 2, "object", "object\xc3\xa9", 6},            // and after it
    };
    for (const auto& c : cases) {
        CoreString out;
        unsigned column = 0;
        ScriptEditCandidatePopup::complete_line(c.line, c.column, c.candidate, out, column);
        EXPECT_EQ(str(out), c.expected) << c.line;
        EXPECT_EQ(column, c.cursor) << c.line;
    }
}

class GuiScriptEditTest : public GuiControlsTest {
protected:
    void SetUp() override
    {
        GuiControlsTest::SetUp();
        // Away from every popup and help window.
        point_screen(1590, 1190);
        edit = new GuiScriptEdit(*window, 10, 10, 300, 200);
        show();
    }
    void TearDown() override
    {
        if (edit && edit->has_focus()) edit->lose_focus();
        GuiControlsTest::TearDown();
    }
    // The text, and the cursor on its last line at byte column (its end by default).
    void put(const std::string& text, const int& column = -1)
    {
        edit->set_text(text.c_str());
        edit->goto_line(edit->get_lines_count() - 1);
        const CoreString line = edit->get_current_line();
        edit->set_current_line(line, column < 0 ? line.get_length() : static_cast<unsigned>(column));
    }
    // Ctrl+Space, the steps run while the popup is up, then Escape unless a
    // step closed it; true when the popup opened. A step that closes the
    // popup ends its loop: the Escape may then never get its turn.
    bool complete(std::vector<std::function<bool()>> steps)
    {
        bool opened = false;
        ModalScript script(app(), [&] {
            if (ScriptEditCandidatePopup* p = edit->get_candidate_popup()) p->hide();
        });
        script.then([&] {
            ScriptEditCandidatePopup* p = edit->get_candidate_popup();
            return opened = p && p->is_shown();
        });
        for (auto& step : steps) script.then(step);
        script.then([&] {
            ScriptEditCandidatePopup* p = edit->get_candidate_popup();
            if (p && p->is_shown()) send_key(*p, FL_Escape);
            return true;
        });
        script.start();
        edit->set_focus();  // where the user types
        EXPECT_EQ(send_key(*edit, ' ', " ", FL_CTRL), 1);
        if (opened) {
            EXPECT_TRUE(script.finished_first(1 + steps.size()));
        }
        return opened;
    }
    ScriptEditCandidatePopup& popup() { return *edit->get_candidate_popup(); }
    std::vector<std::string> rows()
    {
        std::vector<std::string> out;
        GuiListView& l = popup().get_list();
        for (unsigned i = 0; i < l.get_item_count(); ++i) out.push_back(str(l.get_item_name(i)));
        return out;
    }
    GuiScriptEdit* edit = nullptr;
};

TEST_F(GuiScriptEditTest, ThePopupTakesEighteenPixelsARowUpToItsEditorAndItsMaximum)
{
    std::string text;
    for (int i = 0; i < 40; ++i) text += std::string{char('a' + i / 26), char('a' + i % 26), 'q'} + " ";
    for (const auto& [height, expected] : {std::pair{200, 199}, std::pair{600, 271}}) {
        edit->resize(10, 10, 300, height);
        put(text + "\n");
        int seen = -1;
        unsigned count = 0;
        EXPECT_TRUE(complete({[&] {
            seen = popup().get_height();
            count = popup().get_list().get_item_count();
            return true;
        }}));
        EXPECT_EQ(count, 40u);
        EXPECT_EQ(seen, expected) << height;
    }
}

TEST_F(GuiScriptEditTest, ReturnBeforeASelectionInsertsNothingAndClosesThePopup)
{
    put("object obtain\nob");
    EXPECT_TRUE(complete({[&] {
        EXPECT_EQ(rows(), (Strings{"object", "obtain"}));
        send_key(popup(), FL_Enter);
        return !popup().is_shown();
    }}));
    EXPECT_EQ(str(edit->get_current_line()), "ob");
}

TEST_F(GuiScriptEditTest, MovesKeepThePopupAndReturnAcceptsAfterNonAsciiText)
{
    put("object obtain\n\xc3\xa9t\xc3\xa9 = ob");
    EXPECT_TRUE(complete({[&] {
        send_key(popup(), FL_Down);
        send_key(popup(), FL_Down);
        EXPECT_TRUE(popup().is_shown());
        send_key(popup(), FL_Up);
        EXPECT_EQ(popup().get_list().get_selected_index(), 0);
        send_key(popup(), FL_Enter);
        return !popup().is_shown();
    }}));
    EXPECT_EQ(str(edit->get_current_line()), "\xc3\xa9t\xc3\xa9 = object");
    unsigned line = 0, column = 0, count = 0;
    edit->get_infos(line, column, count);
    EXPECT_EQ(column, 12u);  // characters
}

TEST_F(GuiScriptEditTest, TypingNarrowsTheListWhileBackSpaceAndSpaceCloseAfterEditing)
{
    put("object obtain obvious\nob");
    EXPECT_TRUE(complete({[&] {
        EXPECT_EQ(rows().size(), 3u);
        send_key(popup(), 't', "t");
        EXPECT_EQ(rows(), Strings{"obtain"});
        EXPECT_TRUE(popup().is_shown());
        send_key(popup(), FL_BackSpace);
        return !popup().is_shown();
    }}));
    EXPECT_EQ(str(edit->get_current_line()), "ob");
    EXPECT_TRUE(complete({[&] {
        send_key(popup(), ' ', " ");
        return !popup().is_shown();
    }}));
    EXPECT_EQ(str(edit->get_current_line()), "ob ");
}

TEST_F(GuiScriptEditTest, EntriesComeFromTheLanguageOrAreBuiltByTheEngine)
{
    ModuleLanguage language;
    language.add_completion(list({"obj.attr", "other"}));
    edit->set_module(&language);
    put("obj.at");
    EXPECT_TRUE(complete({[&] {
        EXPECT_EQ(strs(popup().get_entries()), (Strings{"obj.attr", "other"}));
        send_key(popup(), FL_Down);
        send_key(popup(), FL_Enter);
        return !popup().is_shown();
    }}));
    EXPECT_EQ(str(edit->get_current_line()), "obj.attr");

    // Stale entries of a language without engine are dropped, not rebuilt.
    language.set_rebuild_completion(true);
    put("zz");
    EXPECT_FALSE(complete({}));
    EXPECT_EQ(language.get_completion().get_count(), 0u);

    TestScriptingEngine engine;
    engine.set_language(&language);
    engine.script_completion(true, list({"other.attr"}));
    edit->set_module(&engine);
    put("x.at");
    EXPECT_TRUE(complete({[&] {
        send_key(popup(), FL_Down);
        send_key(popup(), FL_Enter);
        return !popup().is_shown();
    }}));
    ASSERT_FALSE(engine.get_calls().empty());
    EXPECT_EQ(engine.get_calls().front(), "build_completion_list");
    EXPECT_EQ(str(edit->get_current_line()), "x.attr");
}

TEST_F(GuiScriptEditTest, HelpTextsWiderThanTheLimitGiveAnEightHundredPixelWindowFlippedAtTheEdge)
{
    ModuleLanguage language;
    TestScriptingEngine engine;
    engine.set_language(&language);
    engine.script_completion(true, list({"short", "shout"}));
    engine.script_help("short", "A short help.");
    language.set_rebuild_completion(true);
    engine.script_help("shout", CoreString(std::string(300, 'w').c_str()));
    edit->set_module(&engine);
    put("sh");
    struct Seen {
        int x, w;
        bool shown;
    };
    std::vector<Seen> seen;
    auto look = [&] {
        const HelpTooltip& t = popup().get_tooltip();
        seen.push_back({t.get_x(), t.get_width(), t.is_shown()});
    };
    EXPECT_TRUE(complete({[&] {
        popup().resize(100, 200, popup().get_width(), popup().get_height());
        send_key(popup(), FL_Down);  // "short"
        look();
        send_key(popup(), FL_Down);  // "shout"
        look();
        popup().resize(1300, 200, popup().get_width(), popup().get_height());
        send_key(popup(), FL_Up);
        send_key(popup(), FL_Down);
        look();
        return true;
    }}));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[0].shown && seen[1].shown && seen[2].shown);
    EXPECT_EQ(seen[0].x, 600);
    EXPECT_LT(seen[0].w, 400);
    EXPECT_EQ(seen[1].x, 600);
    EXPECT_EQ(seen[1].w, 800);
    EXPECT_EQ(seen[2].w, 800);
    EXPECT_EQ(seen[2].x, 1300 - 800);  // 1800 would pass the 1600-pixel screen
}

TEST_F(GuiScriptEditTest, LanguagesGiveTheSyntaxListsAndNoneEmptiesThem)
{
    ModuleLanguage language;
    language.set_keywords(list({"def"}));
    language.set_line_comments(list({"#"}));
    edit->set_show_syntax_color(true);
    edit->set_module(&language);
    edit->set_text("def f # note");
    CoreSet<CoreString> words = edit->get_variables_from_text();
    EXPECT_FALSE(words.exists("def"));  // a keyword, not a variable
    edit->set_module(static_cast<ModuleLanguage*>(nullptr));
    EXPECT_EQ(edit->get_language(), nullptr);
    words = edit->get_variables_from_text();
    EXPECT_TRUE(words.exists("def"));
}

TEST_F(GuiScriptEditTest, AnEditorDestroyedWhileItsPopupIsUpTakesThePopupWithIt)
{
    put("object obtain\nob");
    GuiWidgetHandle popup_handle;
    EXPECT_TRUE(complete({[&] {
        popup_handle = GuiWidgetHandle(popup());
        window->destroy();  // the editor's window goes with it
        window = nullptr;
        return true;
    }}));
    edit = nullptr;
    EXPECT_TRUE(pump_deletions());
    EXPECT_TRUE(pump_deletions());  // the popup goes a pass after its editor
    EXPECT_EQ(popup_handle.get(), nullptr);
}

TEST_F(GuiScriptEditTest, AnEditorDestroyedAfterUsingItsPopupTakesThePopupWithIt)
{
    put("object obtain\nob");
    EXPECT_TRUE(complete({}));
    GuiWidgetHandle popup_handle(popup());
    EXPECT_FALSE(popup().is_shown());
    window->destroy();
    window = nullptr;
    edit = nullptr;
    EXPECT_TRUE(pump_deletions());
    EXPECT_TRUE(pump_deletions());
    EXPECT_EQ(popup_handle.get(), nullptr);
}

}  // namespace
