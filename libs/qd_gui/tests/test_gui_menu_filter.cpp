// Typing to filter a menu: the word-matching rule, the typed text, what the
// filtered menu lists (sections, sub-menus, no matches, the tree kept or a
// flat list under menu paths), and, on random menu trees and filters, the
// visible entries against a brute-force matcher.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <cctype>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "gui_menu_test_support.h"
#include "gui_test_widgets.h"
#include "qd_gui/testing/gui_test_app.h"

namespace {

// The names in the order the menu lists them now, titles and headings included, so a comparison
// checks order and extra lines as well as matches.
std::vector<std::string> names(const GuiMenu& menu)
{
    std::vector<std::string> out;
    for (const GuiMenuItem* item : menu.get_items()) out.push_back(item->get_name().get_data());
    return out;
}

// A key press as FLTK's event state gives it to the menu.
bool type(GuiMenu& menu, const int& key, const char* text)
{
    // Fills FLTK's global event state and calls the key handler directly, so the menu need not be
    // shown. The result tells whether the menu took the key. The length is in bytes, and the
    // compose state is reset so that an earlier key cannot join with this one.
    Fl::e_keysym = key;
    Fl::e_state = 0;
    Fl::e_text = const_cast<char*>(text);
    Fl::e_length = int(std::char_traits<char>::length(text));
    Fl::compose_reset();
    return GuiMenuTestAccess::on_key_pressed(menu);
}

// Event handler that adds one to the int whose address was given on connecting.
void count_event(EventObject&, const CoreString&, void* count) { ++*static_cast<int*>(count); }

// The menu belongs to a widget in the window but is never opened by this fixture; the tests change
// it by sending keys to its handler or through GuiMenuTestAccess.
class GuiMenuFilterTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        window = new TestWindow(app(), 100, 100, 400, 300);
        owner = new RecordingWidget(*window, 10, 10, 100, 30);
        menu = new GuiMenu(owner);
    }
    void TearDown() override
    {
        // The menu goes first, while its owner and the window still exist.
        menu->destroy();
        for (GuiWindow* w : app().get_top_windows()) w->destroy();
        GuiAppTest::TearDown();
    }
    TestWindow* window = nullptr;
    RecordingWidget* owner = nullptr;
    GuiMenu* menu = nullptr;
};

TEST(GuiMenuFilterMatch, Words)
{
    // A filter word counts where a text word starts or where a capital follows a small letter. For
    // "sh la", "Shading Layer Editor" has a start for both words, while "Shading Shadow" has two
    // for "sh" and none for "la".
    const struct {
        const char* filter;
        const char* text;
        bool match;
    } cases[] = {
        {"sh la", "Shading Layer Editor", true},
        {"sh la", "Shading Editor", false},
        {"sh la", "Shading Shadow", false},  // one filter word found twice stands in for no other
        {"sh sh", "Shading", true},
        {"la", "ShapeLayer", true},  // a camel-case start
        {"la", "overlay", false},    // inside a lower-case word
        {"light", "PointLight", true},
        {"light", "point_light", true},
        {"light", "Highlight", false},
        {"LIGHT", "Point Light", true},  // the filter's case does not matter
        {"3d", "3D View", true},
        {"abc", "ab", false},         // longer than every word
        {"a-b", "Alpha Beta", true},  // non-identifier characters split words
        {"", "anything", true},
        {"", "", true},
        {"x", "", false},
        {" ", "text", true},  // no filter word at all
        {"ed", "Shading Editor", true},
        {"di", "Shading Editor", false},
    };
    // The function takes the text first and the filter second, the reverse of the table's order.
    for (const auto& c : cases)
        EXPECT_EQ(GuiMenu::is_visible_by_filter(c.text, c.filter), c.match) << c.filter << " / " << c.text;
}

// An independent matcher: words are runs of letters and digits; a filter
// word matches a text word at its start or at a lower-to-upper change.
bool brute_match(const std::string& text, const std::string& filter)
{
    // This test comes before the one for empty text, because an empty filter accepts an empty text
    // as well.
    if (filter.empty()) return true;
    if (text.empty()) return false;
    auto words = [](const std::string& s) {
        std::vector<std::string> out;
        std::string word;
        for (const char c : s) {
            // Bytes from 128 up are ruled out whatever the locale says about them, so they split
            // words like punctuation. The cast is needed because isalnum() is undefined for
            // negative values.
            if (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 128)
                word += c;
            else if (!word.empty())
                out.push_back(word), word.clear();
        }
        // A word that runs to the end of the string has no separator after it to push it.
        if (!word.empty()) out.push_back(word);
        return out;
    };
    auto lower = [](std::string s) {
        for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    // Each filter word must be found, but a text word is not used up by a match: both words of "sh
    // sh" are found in "Shading".
    for (const std::string& fw : words(lower(filter))) {
        bool found = false;
        for (const std::string& tw : words(text)) {
            // Letters are compared in lower case, while tw keeps its case for the check of the
            // capital. The two have equal lengths, so p is the same place in both.
            const std::string lw = lower(tw);
            // The sum on the left keeps the bound right for a filter word longer than the text
            // word, where a subtraction of unsigned sizes would wrap around.
            for (size_t p = 0; p + fw.size() <= lw.size() && !found; ++p) {
                if (lw.compare(p, fw.size(), fw) != 0) continue;
                // For "la" in "ShapeLayer" p is 5, with 'e' before it and 'L' at it, so it
                // matches. In "overlay" p is 4, with 'r' before a small 'l', so it does not.
                found = p == 0 || (std::islower(static_cast<unsigned char>(tw[p - 1])) &&
                                   std::isupper(static_cast<unsigned char>(tw[p])));
            }
            if (found) break;
        }
        if (!found) return false;
    }
    // Reached without any check when the filter holds no words, so " " matches "text".
    return true;
}

TEST(GuiMenuFilterMatch, RandomBytesAgainstTheBruteForceMatcher)
{
    // A fixed seed gives the same strings on each run, so a failure can be repeated.
    std::mt19937 rng(132);
    // The literal is in two parts because a hex escape takes in all hex digits after it: "\xff"
    // followed directly by "019" would be read as one number.
    const char alphabet[] =
        "aAbBlLiIsShH_ .>-\x80\xc3\xa9\xff"
        "019";
    for (int i = 0; i < 20000; ++i) {
        // Makes a string of 0 to max bytes. About four in five come from the alphabet, without its
        // closing zero; the rest lie in 1 to 255. With no zero byte inside, c_str() carries the
        // whole string to the menu's matcher.
        auto make = [&](const int& max) {
            std::string s;
            const int n = int(rng() % unsigned(max + 1));
            for (int k = 0; k < n; ++k) {
                // Mostly the alphabet, sometimes any byte (none is 0).
                s += rng() % 5 ? alphabet[rng() % (sizeof(alphabet) - 1)] : char(1 + rng() % 255);
            }
            return s;
        };
        const std::string text = make(12), filter = make(4);
        EXPECT_EQ(GuiMenu::is_visible_by_filter(text.c_str(), filter.c_str()), brute_match(text, filter))
            << "'" << text << "' / '" << filter << "'";
    }
}

TEST_F(GuiMenuFilterTest, TypedTextAndBackspace)
{
    menu->add_item("Render");
    menu->add_item("Reset");
    menu->add_item("Open");
    menu->add_filter_item();
    int pressed = 0;
    EventObject::connect(*menu, GuiMenuEvents::s_menu_key_pressed, &count_event, &pressed);
    EXPECT_TRUE(type(*menu, 'r', "r"));
    EXPECT_EQ(menu->get_filter_text(), CoreString("r"));
    EXPECT_TRUE(menu->is_filtering());
    // The filter item can be reached through its getter at any time, and its name follows the
    // typed text.
    EXPECT_EQ(menu->get_filter_item()->get_name(), CoreString("Filter:  r"));
    EXPECT_TRUE(menu->get_filter_item()->is_faded());
    EXPECT_TRUE(type(*menu, 'E', "E"));
    // The capital E is kept as a small letter.
    EXPECT_EQ(menu->get_filter_text(), CoreString("re"));
    // While filtering, the filter item is the first line and a heading the second. The heading
    // reads "Results: " here because the matches stand under no section title.
    EXPECT_EQ(names(*menu), (std::vector<std::string>{"Filter:  re", "Results: ", "Render", "Reset"}));
    // The first match is highlighted at once; it comes after the filter line and the heading,
    // hence index 2.
    EXPECT_EQ(menu->get_highlighted_index(), 2);
    EXPECT_TRUE(type(*menu, FL_BackSpace, ""));
    EXPECT_EQ(menu->get_filter_text(), CoreString("r"));
    EXPECT_TRUE(type(*menu, FL_BackSpace, ""));
    EXPECT_TRUE(menu->get_filter_text().is_empty());
    EXPECT_FALSE(menu->is_filtering());
    // With the filter empty again the full list is back, and the filter item is not among the
    // items although it was added.
    EXPECT_EQ(names(*menu), (std::vector<std::string>{"Render", "Reset", "Open"}));
    EXPECT_EQ(menu->get_highlighted_index(), -1);
    EXPECT_EQ(menu->get_filter_item()->get_name(), CoreString("[press any key to filter]"));
    // Backspace on nothing is still taken; an arrow key is not.
    EXPECT_TRUE(type(*menu, FL_BackSpace, ""));
    EXPECT_FALSE(type(*menu, FL_Down, ""));
    // Two letters and three backspaces, the one on the empty filter included. The arrow key was
    // not taken and sent no event.
    EXPECT_EQ(pressed, 5);
    // A character of several bytes goes in, and out, whole.
    EXPECT_TRUE(type(*menu, 0xe9, "\xc3\xa9"));
    EXPECT_EQ(menu->get_filter_text(), CoreString("\xc3\xa9"));
    EXPECT_TRUE(type(*menu, FL_BackSpace, ""));
    EXPECT_TRUE(menu->get_filter_text().is_empty());
    // Switched off, the filter takes nothing.
    menu->set_enable_filter(false);
    EXPECT_FALSE(type(*menu, 'r', "r"));
}

TEST_F(GuiMenuFilterTest, SectionsSubMenusAndNoMatch)
{
    menu->add_separator("Lights");
    menu->add_item("Point");
    menu->add_item("Spot")->disable();
    menu->add_separator("Cameras");
    menu->add_item("Perspective");
    GuiMenu* geometry = menu->add_sub_menu("Geometry", nullptr);
    geometry->add_item("Box");
    geometry->add_item("Sphere");
    menu->add_filter_item();
    // A section title shows its enabled entries.
    type(*menu, 'l', "l");
    type(*menu, 'i', "i");
    // "Point" does not match "li" itself; it is listed because its section title does. "Spot" is
    // in the same section but disabled, so it is left out.
    EXPECT_EQ(names(*menu), (std::vector<std::string>{"Filter:  li", "Lights", "Point"}));
    EXPECT_EQ(menu->get_highlighted_index(), 2);
    // A sub-menu's name shows the whole sub-menu, under its path (which
    // names the section the sub-menu entry stands in).
    type(*menu, FL_BackSpace, "");
    type(*menu, FL_BackSpace, "");
    // The two backspaces emptied the filter, so this types "geo" from the start. The first
    // character serves as the key code and the whole string as the text.
    for (const char* c : {"g", "e", "o"}) type(*menu, c[0], c);
    // Neither "Box" nor "Sphere" matches "geo": both are here because the name of the sub-menu
    // above them does.
    EXPECT_EQ(names(*menu), (std::vector<std::string>{"Filter:  geo", "Geometry>Cameras", "Box", "Sphere"}));
    EXPECT_EQ(menu->get_highlighted_item()->get_name(), CoreString("Box"));
    // The entries are listed in the top menu without being taken out of their own.
    EXPECT_EQ(std::vector<std::string>(names(*geometry)), (std::vector<std::string>{"Box", "Sphere"}));
    // Nothing: the filter item, the header and the no-results line.
    type(*menu, 'q', "q");
    EXPECT_EQ(names(*menu), (std::vector<std::string>{"Filter:  geoq", "Results: ", "No Items Were Found"}));
    // With no match there is nothing to highlight, although three lines are listed.
    EXPECT_EQ(menu->get_highlighted_item(), nullptr);
    EXPECT_EQ(menu->get_highlighted_index(), -1);
}

TEST_F(GuiMenuFilterTest, ManyMatchesKeepTheTreeFewBecomeAFlatList)
{
    GuiMenu* create = menu->add_sub_menu("Create", nullptr);
    create->add_separator("Lights");
    create->add_item("Point Light");
    create->add_item("Spot Light");
    create->add_separator("Cameras");
    create->add_item("Camera");
    GuiMenu* geometry = menu->add_sub_menu("Geometry", nullptr);
    geometry->set_max_line_count(100);
    geometry->add_item("Light Box");
    GuiMenu* many = menu->add_sub_menu("Many", nullptr);
    many->set_max_line_count(100);
    // Gives "Item 0" to "Item 29", all of which match the filter "it" typed later.
    for (int i = 0; i < 30; ++i) many->add_item(CoreString("Item ") + i);
    menu->add_filter_item();
    type(*menu, 'l', "l");
    type(*menu, 'i', "i");
    type(*menu, 'g', "g");
    // Each group of matches gets a heading with its path. "Geometry>" ends without a section
    // because "Light Box" stands under none, and the section "Cameras" is gone as nothing in it
    // matches.
    EXPECT_EQ(names(*menu), (std::vector<std::string>{"Filter:  lig", "Create>Lights", "Point Light", "Spot Light",
                                                      "Geometry>", "Light Box"}));
    // The path heading is not an item, unlike the matches below it.
    EXPECT_FALSE(menu->get_items()[1]->is_item());
    // Thirty matches: sections and sub-menu entries stay.
    for (int i = 0; i < 3; ++i) type(*menu, FL_BackSpace, "");
    for (const char* c : {"i", "t"}) type(*menu, c[0], c);
    // The matches stay inside "Many", which is listed by its own entry. "Create" and "Geometry"
    // hold no match and disappear.
    EXPECT_EQ(names(*menu), (std::vector<std::string>{"Filter:  it", "Results: ", "Many"}));
    EXPECT_EQ(many->get_items().get_count(), 30u);
    // The sub-menu is filtered along with the menu whose handler got the keys.
    EXPECT_TRUE(many->is_filtering());
}

TEST_F(GuiMenuFilterTest, FilteredMenuKeepsItsWidthAndItsTop)
{
    menu->add_item("A rather long entry label to measure");
    for (int i = 0; i < 12; ++i) menu->add_item(CoreString("Short ") + i);
    menu->add_filter_item();
    // Measured while the long entry is listed, so this is wider than the short entries need.
    const int width = menu->get_width();
    // Placed higher than asked: the filtered menu still reaches the point asked for.
    menu->resize(100, 100, width, menu->get_height());
    // The menu's top is at 100 but the point asked for is at 500. The filtered menu must span the
    // two, which gives the height of 400 checked below, though its five lines would need only 20 +
    // 5 * 17 = 105.
    GuiMenuTestAccess::set_popup_y(*menu, 500);
    type(*menu, 's', "s");
    type(*menu, 'h', "h");
    type(*menu, 'o', "o");
    type(*menu, 'r', "r");
    type(*menu, 't', "t");
    type(*menu, ' ', " ");
    type(*menu, '1', "1");
    // "short" and "1" are separate filter words, and "1" matches at the start of a number: 1, 10
    // and 11 pass, while the other entries have no number beginning with 1.
    EXPECT_EQ(names(*menu),
              (std::vector<std::string>{"Filter:  short 1", "Results: ", "Short 1", "Short 10", "Short 11"}));
    // The long entry is no longer listed, yet the width stays as it was.
    EXPECT_EQ(menu->get_width(), width);
    EXPECT_EQ(menu->get_height(), 400);
    // Without filtering it measures its entries again.
    for (int i = 0; i < 7; ++i) type(*menu, FL_BackSpace, "");
    EXPECT_FALSE(menu->is_filtering());
    EXPECT_EQ(menu->get_width(), width);
    // The long entry and twelve short ones at 17 pixels each, plus 20: 241 in all.
    EXPECT_EQ(menu->get_height(), 20 + 13 * 17);
}

// The entries the visibility pass must show: enabled plain entries reached
// through enabled sub-menu entries, when a sub-menu above matched, or their
// section's title, or their own name.
void brute_visible(const GuiMenu& menu, const std::string& filter, const bool& force, std::set<const GuiMenuItem*>& out)
{
    // Holds whether the latest separator matched and applies up to the next one. A separator
    // without a name ends a matching section, since an empty text matches no filter but the empty
    // one.
    bool title = false;
    for (const GuiMenuItem* item : menu.get_items()) {
        if (item->is_separator()) {
            title = brute_match(item->get_name().get_data(), filter);
            continue;
        }
        // Checked before the sub-menu, so a disabled sub-menu entry hides everything below it.
        if (item->is_disabled()) continue;
        if (const GuiMenu* sub = item->get_menu()) {
            // A matching name is passed down through force to all levels below. The section title
            // is not: a sub-menu in a matching section must match by its own name or by its
            // contents.
            brute_visible(*sub, filter, force || brute_match(item->get_name().get_data(), filter), out);
            continue;
        }
        if (force || title || brute_match(item->get_name().get_data(), filter)) out.insert(item);
    }
}

TEST_F(GuiMenuFilterTest, RandomTreesAgainstTheBruteForceMatcher)
{
    std::mt19937 rng(1320);
    const char* words[] = {"Shading", "Layer",  "shadow",  "PointLight", "point_light", "Geometry",
                           "Create",  "Lights", "overlay", "ShapeLayer", "Box",         "Editor"};
    // "_" holds no filter word, so it accepts all texts but empty ones; "sh la" and "s l" need two
    // words to be found.
    const char* filters[] = {"sh", "la", "li", "sh la", "po", "geo", "x", "light", "e", "ay", "s l", "_"};
    for (int round = 0; round < 40; ++round) {
        GuiMenu* top = new GuiMenu(owner);
        top->set_max_line_count(100);
        // All menus of the tree so far. Entries go to a random one of them, so sections and
        // sub-menus grow in mixed order and at different depths.
        std::vector<GuiMenu*> menus{top};
        auto label = [&] {
            std::string s = words[rng() % 12];
            if (rng() % 2) s += std::string(" ") + words[rng() % 12];
            return s;
        };
        for (int n = 0; n < 40; ++n) {
            GuiMenu* at = menus[rng() % menus.size()];
            // Of ten values, 0 and 1 add a separator, one in three of them nameless, and 2 and 3
            // add a sub-menu. Once there are eight menus, 2 and 3 add plain entries like the rest.
            const unsigned kind = rng() % 10;
            if (kind < 2)
                at->add_separator(rng() % 3 ? CoreString(label().c_str()) : CoreString());
            else if (kind < 4 && menus.size() < 8) {
                GuiMenu* sub = at->add_sub_menu(label().c_str(), nullptr);
                sub->set_max_line_count(100);
                menus.push_back(sub);
                // Disables the entry that leads to the sub-menu, not the entries inside it.
                if (rng() % 6 == 0) sub->get_parent_item()->disable();
            } else {
                GuiMenuItem* item = at->add_item(label().c_str());
                if (rng() % 6 == 0) item->disable();
            }
        }
        for (const char* filter : filters) {
            std::set<const GuiMenuItem*> expected;
            brute_visible(*top, filter, false, expected);
            CoreVector<GuiMenu::filters_items_and_path> results;
            // Runs the visibility pass directly with the whole filter, without typing it.
            GuiMenuTestAccess::visibility(*top, filter, results);
            // Sets of item addresses compare which entries are shown, whatever their order, and
            // tell apart entries that share a name.
            std::set<const GuiMenuItem*> shown;
            for (const auto& r : results) shown.insert(r.item);
            EXPECT_EQ(shown, expected) << "round " << round << " filter " << filter;
            CoreVector<GuiMenu::filters_items_and_path> none;
            // An empty filter ends the filtering, so the next filter starts on an unfiltered tree.
            GuiMenuTestAccess::visibility(*top, "", none);
            EXPECT_FALSE(top->is_filtering());
        }
        // This tree is separate from the fixture's menu, which is the only one TearDown() destroys
        // by name.
        top->destroy();
    }
}

}  // namespace
