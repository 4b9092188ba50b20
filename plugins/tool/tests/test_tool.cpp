// The base tool plug-in: a ModuleTool bound to each tool object (a derived
// tool class included), no module data, the cache's tool type read from
// "type", and the options panel: an attribute editor on the tool object
// that leaves its context menu to its parent.
#include <gtest/gtest.h>

#include <memory>

#include "qd_editors/framework/ae_widget.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_modules/module_tool.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "tool/tool_module.h"

namespace {

// A tool plug-in's class derived from "Tool", taking the base's members.
class DerivedToolCallbacks : public ModuleToolCallbacks {};

// Registers Tool through the plug-in's own entry point, then adds ToolMove below it. Tool is
// abstract, so the tests make their objects from ToolMove, which also shows that a derived class
// gets the base's behaviour.
class ToolTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        CoreVector<OfClass*> registered;
        on_register_module(app(), registered);
        ASSERT_EQ(registered.get_count(), 1u);
        ASSERT_EQ(registered[0]->get_name(), "Tool");
        OfClass* derived =
            app().get_factory().get_classes().add_from_cid("class \"ToolMove\" \"Tool\" { double \"step\" }");
        ASSERT_NE(derived, nullptr);
        derived->set_callbacks(m_derived);
        // DerivedToolCallbacks sets no slot itself; this call comes after the class has its table
        // and links that table to those of the parent classes.
        m_derived.init_parent_callbacks(*derived);
    }
    DerivedToolCallbacks m_derived;
};

TEST_F(ToolTest, EachToolObjectGetsAPlainModuleToolAndNoModuleData)
{
    const OfClass* base = app().get_factory().get_classes().exists("Tool");
    ASSERT_NE(base, nullptr);
    EXPECT_TRUE(base->is_abstract());
    OfObject* tool = app().get_factory().add_object("move", "ToolMove");
    ASSERT_NE(tool, nullptr);
    ModuleTool* module = dynamic_cast<ModuleTool*>(tool->get_module());
    ASSERT_NE(module, nullptr);
    // The class infos are compared by address because the cast above would also accept a class
    // derived from ModuleTool.
    EXPECT_EQ(&module->get_class_info(), &ModuleTool::class_info());
    EXPECT_EQ(module->get_object(), tool);
    EXPECT_EQ(tool->get_module_data(), nullptr);
    // The callbacks are called directly: there is no module data to make, and destroying null data
    // or a null module succeeds without touching the module that the object holds.
    EXPECT_EQ(_ModuleToolCallbacks_::create_module_data(*tool), nullptr);
    EXPECT_TRUE(_ModuleToolCallbacks_::destroy_module_data(*tool, nullptr));
    EXPECT_TRUE(_ModuleToolCallbacks_::destroy_module(*tool, app().get_factory(), nullptr));
    // The module goes with its object (AddressSanitizer: no leak, no double free).
    app().get_factory().remove_object(*tool);
}

TEST_F(ToolTest, TheCacheKeepsTheToolType)
{
    OfObject* tool = app().get_factory().add_object("move", "ToolMove");
    ASSERT_NE(tool, nullptr);
    const ModuleToolCallbacks& table = m_derived;
    // The slot must be filled in the derived table too, or ToolMove objects would get no tool
    // cache.
    ASSERT_NE(table.create_oda, nullptr);
    std::unique_ptr<ModuleOda> cache(table.create_oda());
    OdaTool* oda = dynamic_cast<OdaTool*>(cache.get());
    ASSERT_NE(oda, nullptr);
    EXPECT_TRUE(oda->get_tool_type().is_empty());
    // OdaTool reports the class info of ModuleOda, so class info cannot tell the two apart; that
    // is why the test uses dynamic_cast above.
    EXPECT_EQ(&oda->get_class_info(), &ModuleOda::class_info());
    tool->get_attribute("type")->set_string("translate");
    // The attribute is set before this call, since refresh() is what binds the cache to the object
    // and reads "type". Until then the tool type is empty.
    oda->refresh(*tool);
    EXPECT_EQ(oda->get_object(), tool);
    EXPECT_EQ(oda->get_tool_type(), "translate");
}

TEST_F(ToolTest, TheOptionsPanelIsAnAttributeEditorOnTheToolObject)
{
    OfObject* tool = app().get_factory().add_object("move", "ToolMove");
    ModuleTool* module = dynamic_cast<ModuleTool*>(tool->get_module());
    ASSERT_NE(module, nullptr);
    GuiWindow* window = new GuiWindow(app(), 0, 0, 300, 200, "options");  // destroyed below
    GuiWidget* made = module->get_options(*window);
    AEWidget* editor = dynamic_cast<AEWidget*>(made);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->get_parent(), window);
    // The panel is made one pixel wide and high at the origin and does not fill the 300 by 200
    // window by itself.
    EXPECT_EQ((std::vector<int>{editor->get_x(), editor->get_y(), editor->get_width(), editor->get_height()}),
              (std::vector<int>{0, 0, 1, 1}));
    // Exactly one object is selected, the tool itself, so the editor shows its attributes whatever
    // is selected elsewhere.
    ASSERT_EQ(editor->get_selection().get_count(), 1u);
    EXPECT_TRUE(editor->get_selection().exists(tool));
    EXPECT_FALSE(editor->is_protect_shown());
    EXPECT_FALSE(editor->is_issuing_command());
    EXPECT_FALSE(editor->is_allow_contextual_menu());
    EXPECT_EQ(editor->get_group_action_button_policy(), AEWidget::BUTTON_POLICY_ALL);
    // Destruction is deferred: the window goes when deletions are pumped, and the editor, its
    // child, must not be used after that.
    window->destroy();
    EXPECT_TRUE(pump_deletions());
}

}  // namespace
