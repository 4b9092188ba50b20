// The tool options panel: one options widget per tool asked for once and
// shown again when its tool comes back, the widgets dropped by a project
// reset and by the removal of their tool, the group "tools" alone, the
// floating window's title, the attribute editor's menu and its actions
// (the script path escaped so that the script language reads back both
// names), and its face when no tool has options.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <utility>

#include "gui_controls_test_support.h"
#include "qd_application/app_selection.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_gui/application/gui_floating_window.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_modules/module_tool.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "tool_options_panel/tool_options.h"
#include "tool_options_panel/tool_options_panel_module.h"

// POSIX leaves the declaration of this variable to the program. read_back_names passes it on so
// that the child process gets the same environment as the test.
extern char** environ;

namespace {

// Shared by all the tool classes below. A static outlives each test, so SetUp sets it back to
// zero.
int s_options_asked = 0;

// Tool classes whose options panel is a plain widget, counted.
class CountingToolCallbacks : public ModuleToolCallbacks {
public:
    // Fills the slots in the constructor, so a table is ready as soon as m_tables has made it. The
    // module slots use stock functions; only the options slot is special, because it counts its
    // calls.
    CountingToolCallbacks()
    {
        create_module = &ModuleObjectCallbacks::create_module_of<ModuleTool>;
        destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        get_options = &CountingToolCallbacks::make_options;
    }
    static GuiWidget* make_options(OfObject&, GuiWidget& parent)
    {
        ++s_options_asked;
        return new GuiWidget(parent, 0, 0, 1, 1);  // the panel keeps it
    }
};

// Gives each test two tool objects of different classes, move and scale, and an empty 400 by 300
// panel in the test window. No tool is current at the start, so the first selection in a test
// always takes index 0.
class ToolOptionsTest : public GuiControlsTest {
protected:
    void SetUp() override
    {
        GuiControlsTest::SetUp();
        s_options_asked = 0;
        OfClassFactory& classes = app().get_factory().get_classes();
        // The order matters: the second and third texts name "Tool" as their base class, so it has
        // to be known before them.
        for (const char* cid : {"class \"Tool\" { string \"type\" }",
                                "class \"ToolMove\" \"Tool\" { double \"step_size\" { value 1.0 } }",
                                "class \"ToolScale\" \"Tool\" { double \"factor\" { value 2.0 } }"}) {
            OfClass* cls = classes.add_from_cid(cid);
            ASSERT_NE(cls, nullptr) << cid;
            cls->set_callbacks(m_tables.emplace_back());
        }
        move = app().get_factory().add_object("move", "ToolMove");
        scale = app().get_factory().add_object("scale", "ToolScale");
        ASSERT_NE(move, nullptr);
        ASSERT_NE(scale, nullptr);
        panel = new ToolOptions(*window, 0, 0, 400, 300);  // the window owns it
    }
    static CoreVector<OfItem*> items(std::initializer_list<OfItem*> list)
    {
        CoreVector<OfItem*> out;
        for (OfItem* item : list) out.add(item);
        return out;
    }
    GuiWidget* options(const unsigned int& i) const { return panel->get_options_widgets()[i]; }
    // A deque, because emplace_back at its end leaves references to the earlier tables valid; a
    // vector could move them while SetUp is still adding more.
    std::deque<CountingToolCallbacks> m_tables;
    OfObject* move = nullptr;
    OfObject* scale = nullptr;
    ToolOptions* panel = nullptr;
};

// The hide() between the two calls is the probe. Selecting the current tool again returns before
// anything is shown or asked for, so the widget stays hidden and the counter stays at 1.
TEST_F(ToolOptionsTest, TheSameToolTwiceDoesNothingTheSecondTime)
{
    panel->update_selection(items({move}));
    ASSERT_EQ(s_options_asked, 1);
    ASSERT_EQ(panel->get_current(), 0);
    GuiWidget* made = options(0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->get_parent(), panel);
    EXPECT_EQ((std::vector<int>{made->get_x(), made->get_y(), made->get_width(), made->get_height()}),
              (std::vector<int>{0, 0, 400, 300}));
    EXPECT_TRUE(made->is_shown());
    made->hide();
    panel->update_selection(items({move}));
    EXPECT_EQ(s_options_asked, 1);
    EXPECT_FALSE(made->is_shown());  // nothing was done
}

// move takes index 0 and scale index 1. The third selection finds move at index 0 again, so the
// counter stays at 2 and only the visible widget changes.
TEST_F(ToolOptionsTest, AThenBThenAShowsTheWidgetMadeForAFirst)
{
    panel->update_selection(items({move}));
    GuiWidget* first = options(0);
    panel->update_selection(items({scale}));
    EXPECT_FALSE(first->is_shown());
    EXPECT_TRUE(options(1)->is_shown());
    panel->update_selection(items({move, scale}));  // the first item counts
    EXPECT_EQ(s_options_asked, 2);
    EXPECT_EQ(panel->get_current(), 0);
    EXPECT_EQ(options(0), first);
    EXPECT_TRUE(first->is_shown());
    EXPECT_FALSE(options(1)->is_shown());

    // An empty selection hides them; an item that is no object changes nothing.
    panel->update_selection(CoreVector<OfItem*>());
    EXPECT_FALSE(first->is_shown());
    EXPECT_EQ(panel->get_current(), 0);
    panel->update_selection(items({&app().get_factory().get_root()}));
    EXPECT_EQ(panel->get_tools().get_count(), 2u);
    EXPECT_EQ(panel->get_current(), 0);
}

TEST_F(ToolOptionsTest, AfterAProjectResetANewWidgetIsAskedFor)
{
    panel->update_selection(items({move}));
    // The handle turns null once its widget is really deleted. The panel's destroy() call leaves
    // that deletion to be pumped, so pump_deletions has to run before the handle is checked.
    GuiWidgetHandle first(*options(0));
    // Only the event is raised here; the object move stays alive, which is why it can be selected
    // again below.
    app().get_factory().raise_event(CoreString("EVT_ID_OF_REMOVE_ALL_OBJECTS"));
    EXPECT_TRUE(panel->get_tools().is_empty());
    EXPECT_TRUE(panel->get_options_widgets().is_empty());
    EXPECT_EQ(panel->get_current(), -1);
    ASSERT_TRUE(pump_deletions());
    EXPECT_EQ(first.get(), nullptr);
    panel->update_selection(items({move}));
    // The second request shows that the panel forgot the tool as well as the widget: had the tool
    // stayed in its list, the old entry would have been reused and the count would still be 1.
    EXPECT_EQ(s_options_asked, 2);
    EXPECT_NE(options(0), nullptr);
}

// Before the removal move is at index 0 and scale, the current tool, at index 1. Dropping index 0
// shifts scale down in both vectors, so the current index has to go from 1 to 0 while the widget
// stays the same one.
TEST_F(ToolOptionsTest, ARemovedToolTakesItsWidgetWithIt)
{
    panel->update_selection(items({move}));
    panel->update_selection(items({scale}));
    GuiWidgetHandle gone(*options(0));
    GuiWidget* kept = options(1);
    app().get_factory().remove_object(*move);
    move = nullptr;
    ASSERT_EQ(panel->get_tools().get_count(), 1u);
    EXPECT_EQ(panel->get_tools()[0]->get_object(), scale);
    EXPECT_EQ(options(0), kept);
    EXPECT_EQ(panel->get_current(), 0);
    ASSERT_TRUE(pump_deletions());
    EXPECT_EQ(gone.get(), nullptr);
    // Removing the current tool leaves no tool current.
    app().get_factory().remove_object(*scale);
    scale = nullptr;
    EXPECT_TRUE(panel->get_tools().is_empty());
    EXPECT_EQ(panel->get_current(), -1);
}

// Goes through the plug-in's own registration and module instead of the fixture's panel. The
// ignored names differ from "tools" by case, by a trailing space or entirely, and the tool list
// must stay empty until the exact name arrives.
TEST_F(ToolOptionsTest, ThePluginFollowsTheGroupToolsExactly)
{
    CoreVector<OfClass*> registered;
    on_register_module(app(), registered);
    ASSERT_EQ(registered.get_count(), 1u);
    OfObject* object = app().get_factory().add_object("options", "ToolOptionsPanel");
    ModuleWidget* module = dynamic_cast<ModuleWidget*>(object->get_module());
    ASSERT_NE(module, nullptr);
    ASSERT_EQ(module->get_selection_groups().get_count(), 1u);
    EXPECT_EQ(module->get_selection_groups()[0], "tools");
    ToolOptions* made = dynamic_cast<ToolOptions*>(module->create_widget(*window));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(CoreString(made->get_class_info().get_name()), "ToolOptions");
    for (const char* ignored : {"Tools", "TOOLS", "tools ", "global", ""}) {
        module->on_selection_change(ignored, items({move}));
        EXPECT_TRUE(made->get_tools().is_empty()) << ignored;
    }
    module->on_selection_change("tools", items({move}));
    EXPECT_EQ(made->get_tools().get_count(), 1u);
}

// The old title "Options : Old" is cut at its separator before the class name is added. The second
// selection therefore replaces the first name; without the cut the title would grow with each
// tool.
TEST_F(ToolOptionsTest, AFloatingWindowOfItsOwnShowsTheToolsName)
{
    GuiFloatingWindow* floating = new GuiFloatingWindow(app(), 10, 10, 300, 200, "Options : Old");  // destroyed below
    ToolOptions* inside = new ToolOptions(*floating, 0, 0, 300, 200);
    inside->update_selection(items({move}));
    EXPECT_EQ(floating->get_title(), "Options : " + move->get_class().get_ui_name());
    inside->update_selection(items({scale}));
    EXPECT_EQ(floating->get_title(), "Options : " + scale->get_class().get_ui_name());
    floating->destroy();
    ASSERT_TRUE(pump_deletions());
}

class ToolOptionsMenuTest : public ToolOptionsTest {
protected:
    // Plays the part of an attribute editor: raises the popup event on the panel with an attribute
    // and an empty menu, then returns the names of the entries that the panel added, with "-" for
    // a separator.
    std::vector<std::string> offer(OfAttr& attr)
    {
        menu = new GuiMenu(panel);  // destroyed in TearDown
        // The event carries this as an untyped pointer, and on_popup_menu casts it back, so the
        // pair's type has to be exactly the one named there.
        std::pair<OfAttr*, GuiMenu*> request(&attr, menu);
        panel->raise_event(EventObject::EventInfo("EVT_ID_AE_WIDGET_POPUP_MENU", &request));
        std::vector<std::string> names;
        for (const GuiMenuItem* item : menu->get_items())
            names.push_back(item->is_separator() ? "-" : item->get_name().get_data());
        return names;
    }
    // The index counts separators too: with the panel's menu, 0 and 1 are the resets, 2 is the
    // separator, and 3 and 4 are the script-path entries.
    GuiAction& action(const unsigned int& i) { return *menu->get_items()[i]->get_action(); }
    void TearDown() override
    {
        // Null if the test never called offer() or has already destroyed its menu. The menu was
        // made on the panel, so it goes before the base class tears down the rest.
        if (menu) menu->destroy();
        ToolOptionsTest::TearDown();
    }
    GuiMenu* menu = nullptr;
};

// The data pointer tells each action what to work on: the attribute itself for three of them, the
// panel for "Reset All", which needs the current tool and not one attribute.
TEST_F(ToolOptionsMenuTest, TheEditorsMenuGetsResetsAndScriptPaths)
{
    OfAttr& step = *move->get_attribute("step_size");
    EXPECT_EQ(offer(step),
              (std::vector<std::string>{"Reset Step Size", "Reset All", "-", "Echo script path", "Copy script path"}));
    EXPECT_EQ(action(0).get_name(), "Reset");
    EXPECT_EQ(action(0).get_data(), &step);
    EXPECT_EQ(action(1).get_name(), "ResetAll");
    EXPECT_EQ(action(1).get_data(), panel);
    EXPECT_EQ(action(3).get_name(), "Echo");
    EXPECT_EQ(action(3).get_data(), &step);
    EXPECT_EQ(action(4).get_name(), "Clipboard");
    EXPECT_EQ(action(4).get_data(), &step);
}

// The class text gives step_size the value 1.0, so 5.0 stands for a changed value. "Reset" finds
// the tool through the attribute and works with nothing selected; "Reset All" relies on the
// panel's current index, which is -1 until move is selected.
TEST_F(ToolOptionsMenuTest, ResetAndResetAll)
{
    OfAttr& step = *move->get_attribute("step_size");
    step.set_double(5.0);
    offer(step);
    action(0).call(*panel);
    EXPECT_EQ(step.get_double(), 1.0);

    // No current tool: "Reset All" does nothing.
    step.set_double(5.0);
    action(1).call(*panel);
    EXPECT_EQ(step.get_double(), 5.0);
    panel->update_selection(items({move}));
    action(1).call(*panel);
    EXPECT_EQ(step.get_double(), 1.0);
}

// Runs the script language on the text and returns the two names it reads
// from its string literals, separated by a NUL byte.
std::string read_back_names(const std::string& text, const std::string& folder)
{
    // The text and the answer travel in files, so no command line or shell can alter their quotes,
    // backslashes or NUL byte.
    const std::string in = folder + "path.py", out = folder + "names.txt";
    std::ofstream(in, std::ios::binary) << text;
    // The text has to be one expression of the form a("x").b("y"): call is the outer call and
    // call.func.value the inner one. It is only parsed, never run, so the functions need not
    // exist. For f("plain").g("n") the file receives plain, a NUL byte and n. The empty newline
    // argument keeps line ends in the names as they are.
    const char* code =
        "import ast, sys\n"
        "call = ast.parse(open(sys.argv[1]).read(), mode='eval').body\n"
        "names = [call.func.value.args[0].value, call.args[0].value]\n"
        "open(sys.argv[2], 'w', newline='').write(names[0] + '\\0' + names[1])\n";
    std::vector<std::string> args = {"python3", "-c", code, in, out};
    // These pointers refer to the characters held by args, so args must not change until the child
    // has been started. The null pointer at the end marks the end of the list.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    // A failure is reported by the return value, not through errno. The words returned here and
    // below hold no NUL byte, so they never equal an expected pair of names and the test fails
    // with a readable reason.
    if (posix_spawnp(&child, "python3", nullptr, nullptr, argv.data(), environ) != 0) return "no python3";
    int status = 0;
    // Waiting for the child to end makes sure that the output file is complete before it is read.
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "not read";
    std::ifstream read(out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(read), std::istreambuf_iterator<char>());
}

// Each name holds a character that would end or break a plain literal: a quote, a backslash, both
// together, line ends, or a backslash just before the closing quote. The logged line must stay a
// single line and still give back the object's and the attribute's names.
TEST_F(ToolOptionsMenuTest, EchoLogsTheEscapedPathThatReadsBackAsBothNames)
{
    CoreTempFolder folder;
    // Names as a crafted project would give them (the framework makes its
    // names plain today; the quoting does not count on it).
    for (const char* name : {"q\"uote", "back\\slash", "x\\\"y", "two\nlines\r", "end\\"}) {
        OfAttr* attr =
            move->add_attribute(name, OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VisualHint(0), "");
        ASSERT_NE(attr, nullptr) << name;
        CoreLogCapture logs(CoreLogHandler::LEVEL_INFO);
        offer(*attr);
        action(3).call(*panel);
        const std::vector<CoreString> infos = logs.get_texts(3);
        ASSERT_EQ(infos.size(), 1u) << name;
        const std::string text = infos[0].get_data();
        ASSERT_EQ(text.back(), '\n');
        EXPECT_EQ(text.find('\n'), text.size() - 1) << text;  // one line: the ends are escaped
        EXPECT_EQ(text.rfind("qd.application.get_factory().get_object(\"", 0), 0u) << text;
        // The last character is the line end that on_echo adds, so it is cut off before parsing.
        // The expected name comes from the attribute and not from the loop variable, so the check
        // holds even if the framework changes a name when adding it.
        EXPECT_EQ(read_back_names(text.substr(0, text.size() - 1), folder.get_path()),
                  std::string(move->get_full_name().get_data()) + std::string(1, '\0') + attr->get_name().get_data())
            << text;
        // Every round makes a new menu through offer(), so the old one goes here; the null keeps
        // TearDown from destroying it a second time.
        menu->destroy();
        menu = nullptr;
    }
}

TEST(ToolOptionsScriptPath, AnyTextQuotedReadsBackUnchanged)
{
    CoreTempFolder folder;
    for (const char* text : {"project://scene/a\"b", "c:\\path\\", "\\\"", "l1\nl2\r\n", "plain", ""}) {
        const CoreString quoted = ToolOptions::quote_script_string(text);
        // Puts the quoted text into the two-call shape that read_back_names takes apart; the fixed
        // "n" fills the place of the attribute name.
        const std::string call = std::string("f(") + quoted.get_data() + ").g(\"n\")";
        EXPECT_EQ(read_back_names(call, folder.get_path()), std::string(text) + std::string(1, '\0') + "n") << call;
    }
    // Pins the exact result as well: of the seven input characters the quote, the backslash and
    // the line end become two each, which makes ten, and the enclosing quotes make twelve.
    EXPECT_EQ(ToolOptions::quote_script_string("a\"b\\c\nd"), "\"a\\\"b\\\\c\\nd\"");
}

TEST_F(ToolOptionsTest, DrawsItsFaceWithNoToolOptions)
{
    show();
    panel->show();
    const GuiTestCapture shot = capture("tool_options_empty");
    unsigned char r, g, b;
    panel->get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BACKGROUND, r, g, b);
    // Packs the colour as red, green and blue from the high byte down, the form in which the
    // capture's pixels are compared.
    const uint32_t background = (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
    EXPECT_EQ(shot.at(20, 20), background);
    panel->get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_LIGHT, r, g, b);
    EXPECT_EQ(shot.at(0, 150), (uint32_t(r) << 16) | (uint32_t(g) << 8) | b);
    // The centred text inks the middle row and nothing near the corners.
    int inked = 0;
    // The panel is 400 by 300, so its centre is at 200, 150, and this box of 160 by 20 pixels lies
    // around it. More than 20 of its 3200 pixels must differ from the background, which an empty
    // face would not give.
    for (int x = 120; x < 280; ++x)
        for (int y = 140; y < 160; ++y) inked += shot.at(x, y) != background;
    EXPECT_GT(inked, 20);
}

}  // namespace
