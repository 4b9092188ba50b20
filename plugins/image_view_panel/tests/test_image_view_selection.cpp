// The current image on scene objects: layers and images selected while the
// view follows the selection, tools, highlighted items, the specified image
// and its picker, destroyed images and layers, and dropped cameras and
// renderers.

#include "image_view_test_support.h"

#include <string>
#include <vector>

#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_selection.h"
#include "qd_application/app_set_value.h"
#include "qd_evalctx/ctx_draw.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/browsers/gui_browser_picker.h"
#include "qd_gui/core/gui_tool_handler.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_modules/module_camera.h"
#include "qd_modules/module_group.h"
#include "qd_modules/module_scene_item.h"
#include "qd_modules/testing/module_doubles.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_context.h"

namespace {

// Applies selections straight to the view and checks which image it binds, which layer its display
// gets and which scene items it highlights. Tests build one or two small scenes, call select()
// with a group label, and read the view, the display's tool handler or the current-image list. The
// picker is answered by a timer in the same way as a user would, while the call that opened it is
// still running.
class ImageViewSelectionTest : public ImageViewTest {
protected:
    void SetUp() override
    {
        ImageViewTest::SetUp();
        OfClassFactory& classes = app().get_factory().get_classes();
        // These two classes have to be added before set_module() looks them up by name and uses
        // the result directly.
        ASSERT_NE(classes.add_from_cid("class \"Layer3d\" \"Layer\" { }"), nullptr);
        ASSERT_NE(classes.add_from_cid("class \"Tool\" { }"), nullptr);
        set_module<ModuleLayer>(m_layer, "Layer");
        set_module<ModuleLayer3d>(m_layer3d, "Layer3d");
        set_module<ModuleCamera>(m_camera, "CameraPerspective");
        set_module<ModuleSceneItem>(m_item, "GeometrySphere");
        set_module<ModuleGroup>(m_group, "Group");
        set_module<TestTool>(m_tool, "Tool");
    }
    template <class Module>
    void set_module(ModuleObjectCallbacks& callbacks, const char* name)
    {
        // The create function is chosen by the template argument, so each class needs a callbacks
        // table of its own; the members at the end of the fixture hold them.
        callbacks.create_module = &ModuleObjectCallbacks::create_module_of<Module>;
        callbacks.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        app().get_factory().get_classes().get(name)->set_callbacks(callbacks);
    }
    // An image of no size (nothing renders) with a 3D layer through a
    // camera, rendering a group of one sphere, and a 2D layer above it.
    struct Scene {
        // The pointers do not own anything: the objects belong to the application's factory, and a
        // pointer is stale once a test has removed its object.
        ModuleImage* image = nullptr;
        ModuleLayer3d* layer3d = nullptr;
        ModuleLayer* layer2d = nullptr;
        ModuleCamera* camera = nullptr;
        ModuleSceneItem* sphere = nullptr;
    };
    // The name is a prefix for every object made, as in "a_image" and "a_layer3d", so that two
    // scenes can live in one application.
    Scene make_scene(const std::string& name)
    {
        Scene s;
        OfObjectFactory& factory = app().get_factory();
        s.image = dynamic_cast<ModuleImage*>(factory.add_object((name + "_image").c_str(), "Image")->get_module());
        s.camera = dynamic_cast<ModuleCamera*>(factory.add_object((name + "_camera").c_str(), "CameraPerspective")->get_module());
        s.sphere = dynamic_cast<ModuleSceneItem*>(factory.add_object((name + "_sphere").c_str(), "GeometrySphere")->get_module());
        ModuleGroup* group = dynamic_cast<ModuleGroup*>(factory.add_object((name + "_group").c_str(), "Group")->get_module());
        CoreVector<OfObject*> members;
        members.add(s.sphere->get_object());
        group->set_inclusion_objects(members);
        s.layer3d = dynamic_cast<ModuleLayer3d*>(s.image->add_layer("Layer3d", (name + "_layer3d").c_str()));
        // Added after the 3D layer and therefore above it. This makes the topmost layer a 2D one,
        // so a test can tell "topmost 3D layer" from "topmost layer".
        s.layer2d = s.image->add_layer("Layer", (name + "_layer2d").c_str());
        EXPECT_TRUE(s.image && s.camera && s.sphere && group && s.layer3d && s.layer2d);
        s.layer3d->set_camera(s.camera);
        s.layer3d->set_group(group);
        return s;
    }
    // Sets the image's attribute and leaves the selection alone; a null layer clears it.
    static void set_active_layer(const Scene& s, ModuleLayer* layer)
    {
        s.image->get_object()->get_attribute("active_layer")->set_object(layer ? layer->get_object() : nullptr, 0);
    }
    // Hands the modules' objects to the view as if they had been selected under the given group
    // label. The label matters: the view treats "tools" differently from "global".
    void select(std::initializer_list<ModuleObject*> modules, const char* group = "global")
    {
        CoreVector<OfItem*> items;
        for (ModuleObject* m : modules) items.add(m->get_object());
        view->apply_selection(items, group);
    }
    GuiListButton& current_image_list() { return ImageViewTestAccess::list(*view, ImageViewTestAccess::CURRENT_IMAGE); }
    static std::vector<std::string> names(const GuiListButton& list)
    {
        std::vector<std::string> out;
        for (unsigned i = 0; i < list.get_item_count(); ++i) out.push_back(list.get_item_name(i).get_data());
        return out;
    }
    // When the picker runs: picks these items, confirmed or cancelled.
    void answer_picker(const CoreVector<OfItem*>& chosen, const bool& confirm)
    {
        m_chosen = chosen;
        m_confirm = confirm;
        m_waited = 0;
        // Must be armed before the picker is opened, because opening it does not return until the
        // picker has finished.
        app().add_timer(1, &ImageViewSelectionTest::answer_tick, this, true);
    }
    // Waits for the picker by arming itself again, then selects the chosen items in its viewport
    // and finishes it with the wanted result.
    static void answer_tick(void* data)
    {
        auto& self = *static_cast<ImageViewSelectionTest*>(data);
        GuiBrowserPicker& picker = self.app().get_browser_picker();
        if (picker.is_running() && picker.is_shown()) {
            picker.get_picker_widget().get_viewport().select_items(self.m_chosen, AppSelection::get_global_group_label(),
                                                                   false);
            picker.finish(self.m_confirm);
            return;
        }
        // Counts the polls and stops arming the timer at the 3000th, so a picker that does not
        // appear cannot keep it going.
        if (++self.m_waited < 3000) self.app().add_timer(1, &ImageViewSelectionTest::answer_tick, data, true);
    }

    ModuleObjectCallbacks m_layer, m_layer3d, m_camera, m_item, m_group, m_tool;
    CoreVector<OfItem*> m_chosen;
    bool m_confirm = false;
    int m_waited = 0;
};

// The layer handed to the camera tools is the scene's 3D one in every case: a selected 3D layer is
// used itself, and a selected 2D layer leads to the topmost 3D layer of its image.
TEST_F(ImageViewSelectionTest, ASelectedLayerBindsItsImageAndGivesTheCameraToolsItsOwnOrTheTopmost3dLayer)
{
    const Scene a = make_scene("a"), b = make_scene("b");
    ASSERT_TRUE(view->is_following_selection());
    const struct Case {
        const char* what;
        const Scene* scene;
        ModuleLayer* selected;
    } cases[] = {
        {"3D layer of b", &b, b.layer3d},
        {"2D layer of a", &a, a.layer2d},
        {"3D layer of a", &a, a.layer3d},
    };
    for (const Case& c : cases) {
        select({c.selected});
        EXPECT_EQ(view->get_image(), c.scene->image) << c.what;
        EXPECT_EQ(display().get_layer(), c.scene->layer3d) << c.what;
        EXPECT_EQ(display().get_tool_handler().get_ctx().m_image_object, nullptr) << c.what;
    }
}

TEST_F(ImageViewSelectionTest, ASelectedImageBindsThroughItsActiveLayer)
{
    const Scene a = make_scene("a"), b = make_scene("b");
    // Only b gets an active layer; a stays without one for the second half of the test.
    set_active_layer(b, b.layer3d);
    select({b.image});
    EXPECT_EQ(view->get_image(), b.image);
    EXPECT_EQ(display().get_layer(), b.layer3d);
    // Without an active layer the image is bound alone.
    select({a.image});
    EXPECT_EQ(view->get_image(), a.image);
    // A specified image does not follow the selection.
    view->show_image_object(b.image);
    // b was specified explicitly, so selecting a must leave it bound.
    select({a.image});
    EXPECT_EQ(view->get_image(), b.image);
}

TEST_F(ImageViewSelectionTest, ACurrentToolIsNotRestartedAndAToolsSelectionLeavesTheHighlightsAlone)
{
    const Scene a = make_scene("a");
    // Binds the image first, so the sphere selected next belongs to a scene that is on display.
    select({a.layer3d});
    select({a.sphere});
    ASSERT_EQ(view->get_selected_scene_items().get_count(), 1u);
    EXPECT_EQ(view->get_selected_scene_items()[0], a.sphere);

    OfObject* tool_object = app().get_factory().add_object("picker", "Tool");
    ASSERT_NE(tool_object, nullptr);
    GuiToolHandler& tools = display().get_tool_handler();
    select({tool_object->get_module()}, "tools");
    TestTool* current = dynamic_cast<TestTool*>(tools.get_tool());
    ASSERT_NE(current, nullptr);
    // The handler runs an object of its own that has the selected one as its source, so the two
    // are compared through get_source() and not directly.
    EXPECT_EQ(current->get_object()->get_source(), tool_object);
    // Forgets the calls made when the tool was started, so whatever is recorded afterwards comes
    // from the repeated selection.
    current->clear_calls();
    select({tool_object->get_module()}, "tools");
    EXPECT_EQ(tools.get_tool(), current);
    EXPECT_TRUE(current->get_calls().empty());
    // The highlights stayed through the tools group; another group takes them.
    ASSERT_EQ(view->get_selected_scene_items().get_count(), 1u);
    // The same object under the global group counts as an ordinary selection. It holds no scene
    // item, which empties the highlights, yet the running tool stays.
    select({tool_object->get_module()});
    EXPECT_EQ(view->get_selected_scene_items().get_count(), 0u);
    EXPECT_EQ(tools.get_tool(), current);
}

TEST_F(ImageViewSelectionTest, DeletingTheBoundImageShowsUseSelectionAndDeletingALayerDropsItFromTheCameraTools)
{
    const Scene a = make_scene("a"), b = make_scene("b");
    view->show_image_object(a.image);
    EXPECT_EQ(ImageViewTestAccess::use_specified_image(*view), 1);
    EXPECT_FALSE(view->is_following_selection());
    EXPECT_EQ(names(current_image_list()),
              (std::vector<std::string>{"Use Selection", a.image->get_object()->get_full_name().get_data(),
                                        "Browse for image..."}));
    // Entry 0 is the selection mode and entry 1 the specified image, with browsing at the end.
    EXPECT_EQ(current_image_list().get_selected_item_index(), 1);
    // Renamed, the specified image keeps its entry under its new name.
    OfObject* renamed = a.image->get_object();
    ASSERT_TRUE(renamed->get_context()->rename_object(*renamed, "a_renamed"));
    EXPECT_EQ(std::string(current_image_list().get_item_name(1).get_data()), renamed->get_full_name().get_data());
    EXPECT_NE(std::string(renamed->get_full_name().get_data()).find("a_renamed"), std::string::npos);

    // The object is fetched before the removal, since the module pointer must not be used to reach
    // it afterwards.
    OfObject* layer_object = a.layer3d->get_object();
    // The image is already fixed, but selecting one of its layers still gives that layer to the
    // camera tools.
    select({a.layer3d});
    ASSERT_EQ(display().get_layer(), a.layer3d);
    layer_object->get_context()->remove_object(*layer_object, true);
    EXPECT_EQ(display().get_layer(), nullptr);

    OfObject* image_object = a.image->get_object();
    image_object->get_context()->remove_object(*image_object, true);
    EXPECT_EQ(view->get_image(), nullptr);
    // Losing the specified image puts the list back on "Use Selection" and turns following on, so
    // the view is not left tied to an image that no longer exists.
    EXPECT_EQ(current_image_list().get_selected_item_index(), 0);
    EXPECT_TRUE(view->is_following_selection());
    // Following the selection again, a layer binds its image.
    select({b.layer3d});
    EXPECT_EQ(view->get_image(), b.image);
}

// The order of the cases matters: the first two must leave a bound, so b can appear only through
// the last one, which confirms exactly one item.
TEST_F(ImageViewSelectionTest, BrowsingBindsOnlyOnePickedImage)
{
    const Scene a = make_scene("a"), b = make_scene("b");
    view->show_image_object(a.image);
    const struct Case {
        const char* what;
        std::vector<ModuleImage*> picked;
        bool confirm;
        ModuleImage* bound;
    } cases[] = {
        {"cancelled", {b.image}, false, a.image},
        {"two items", {a.image, b.image}, true, a.image},
        {"one item", {b.image}, true, b.image},
    };
    for (const Case& c : cases) {
        CoreVector<OfItem*> chosen;
        for (ModuleImage* image : c.picked) chosen.add(image->get_object());
        // Arms the answer before the list entry below opens the picker and waits for it.
        answer_picker(chosen, c.confirm);
        GuiListButton& list = current_image_list();
        list.select_item_index(int(list.get_item_count()) - 1);  // "Browse for image..."
        EXPECT_EQ(view->get_image(), c.bound) << c.what;
        EXPECT_EQ(ImageViewTestAccess::use_specified_image(*view), 1) << c.what;
        // Entry 1 must name the image still bound, also after a cancelled or refused pick, and not
        // the one that was picked.
        EXPECT_EQ(std::string(list.get_item_name(1).get_data()), c.bound->get_object()->get_full_name().get_data())
            << c.what;
    }
}

TEST_F(ImageViewSelectionTest, ADroppedCameraOrRendererGoesToTheActive3dLayerOnly)
{
    const Scene a = make_scene("a");
    OfObject* renderer = app().get_factory().add_object("renderer", "RendererRaytracer");
    OfObject* camera = a.camera->get_object();
    select({a.image});
    ASSERT_EQ(view->get_image(), a.image);
    AppBuiltinCommands& commands = app().get_builtin_commands();
    // Turns the recorded commands into "path value" strings, one for each path, and skips other
    // commands and those not carried out. Dropping the camera gives the layer's path with
    // ".active_camera", a space and the camera's full name.
    const auto set_values = [&] {
        std::vector<std::string> out;
        for (const AppBuiltinCommands::Call& call : commands.get_calls())
            if (call.name == app_set_value::s_set_value && call.done)
                for (unsigned i = 0; i < call.paths.get_count(); ++i)
                    out.push_back(std::string(call.paths[i].get_data()) + " " +
                                  (call.texts.get_count() ? call.texts[0].get_data() : ""));
        return out;
    };
    const std::string layer = a.layer3d->get_object()->get_full_name().get_data();
    const struct Case {
        const char* what;
        ModuleLayer* active;
        std::vector<std::string> calls;
    } cases[] = {
        {"no active layer", nullptr, {}},
        {"2D layer", a.layer2d, {}},
        {"3D layer", a.layer3d,
         {layer + ".active_camera " + camera->get_full_name().get_data(),
          layer + ".renderer " + renderer->get_full_name().get_data()}},
    };
    for (const Case& c : cases) {
        set_active_layer(a, c.active);
        // Cleared for each case, because the command log would otherwise keep the calls of the
        // case before.
        commands.clear_calls();
        view->set_active_camera(camera);
        view->set_renderer(renderer);
        // A null camera must not produce a command; with the 3D layer active the list therefore
        // holds two entries and not three.
        view->set_active_camera(nullptr);
        EXPECT_EQ(set_values(), c.calls) << c.what;
    }
    OfObject* layer_object = a.layer3d->get_object();
    // Besides being recorded, the commands took effect. The values come from the last case, and
    // the null camera that followed did not clear the attribute.
    EXPECT_EQ(layer_object->get_attribute("active_camera")->get_object(0), camera);
    EXPECT_EQ(layer_object->get_attribute("renderer")->get_object(0), renderer);
}

} // namespace
