// Drags onto the display: a drag loop of the test's own feeds the display
// the drag-and-drop events while the payload is carried, the ray cast's hits
// are scripted per pixel, and the commands the drops issue are read from
// the application's record.

#include "image_view_drawing_test_access.h"
#include "image_view_test_support.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/keysym.h>

#include <functional>
#include <string>
#include <vector>

#include "qd_application/app_builtin_commands.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_gui/core/private/gui_dnd.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_gui/toolbars/gui_toolbar.h"
#include "qd_modules/module_camera.h"
#include "qd_modules/module_displacement.h"
#include "qd_modules/module_geometry_pack.h"
#include "qd_modules/module_material.h"
#include "qd_modules/module_renderer.h"
#include "qd_modules/module_scene_object_tree.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_context.h"
#include "qd_shading/raycast_script.h"

// Runs complete drags inside one call: drag() installs a loop that calls the test's script, and
// the script sends events through send(), which first places the pointer. A drag event over the
// image casts a ray, the scripted hit decides the drop target, and the release acts on the target
// left in the display's slots. A result string such as "110" has one digit each for enter, drag
// and release. The fixture builds the classes, modules and objects of the scene, and its TearDown
// resets the drag loop, the key state and the scripted hits, which are global.
extern char fl_key_vector[32];

namespace {

typedef ImageViewDrawingTestAccess Access;
typedef std::vector<std::string> Strings;

// A scene object with a number of shading groups.
class GroupedObject : public ModuleSceneObject {
public:
    CORE_DECLARE_CLASS(GroupedObject, ModuleSceneObject)
    unsigned int get_shading_group_count() const override { return groups; }
    // A fixed box centred on the origin gives the object an extent without any real geometry
    // behind it.
    RUzuzBbox3<double> get_bbox(const bool&, GeometryOverride*) const override
    {
        return RUzuzBbox3<double>(RUzuzVec3<double>(-1.0, -1.0, -1.0), RUzuzVec3<double>(1.0, 1.0, 1.0));
    }
    // Open to the tests, because the group count of one object shifts the numbers of those after
    // it in a tree: with 3 here, the next object's groups begin at 3.
    unsigned int groups = 1;
};
CORE_IMPLEMENT_CLASS(GroupedObject, ModuleSceneObject)

// A pack of three shading groups.
class GroupedPack : public ModuleGeometryPack {
public:
    CORE_DECLARE_CLASS(GroupedPack, ModuleGeometryPack)
    unsigned int get_shading_group_count() const override { return 3; }
};
CORE_IMPLEMENT_CLASS(GroupedPack, ModuleGeometryPack)

RUzuzMatrix4x4<double> moved(const double& x, const double& y, const double& z)
{
    RUzuzMatrix4x4<double> m;
    m.set_translation(RUzuzVec3<double>(x, y, z));
    return m;
}

// Holds the scene that the drops land in: a 3D layer with a camera, a material, a displacement and
// one geometry. The raw pointers refer to objects made through the factory and are not deleted
// here.
class ImageViewDndTest : public ImageViewShownTest {
protected:
    void SetUp() override
    {
        ImageViewShownTest::SetUp();
        if (HasFatalFailure()) return;
        frame_display(display());

        OfClassFactory& classes = app().get_factory().get_classes();
        // A base has to come before the classes that name it, so SceneObject stands ahead of
        // Geometry, GeometryPack, SceneObjectTree and Light. The attributes are the ones the drops
        // write to. SceneObjectTree has no "displacements", and one of the tests depends on that.
        const char* const cids[] = {
            "class \"Layer3d\" \"Layer\" { }",
            "class \"Camera\" \"SceneItem\" { }",
            "class \"Material\" \"ProjectItem\" { }",
            "class \"Displacement\" \"ProjectItem\" { }",
            "class \"SceneObject\" \"SceneItem\" { }",
            "class \"Geometry\" \"SceneObject\" { reference[] \"materials\" reference[] \"displacements\" }",
            "class \"GeometryPack\" \"SceneObject\" { reference[] \"materials\" }",
            "class \"SceneObjectTree\" \"SceneObject\" { reference \"override_material\" reference[] \"materials\" }",
            "class \"Light\" \"SceneObject\" { }",
        };
        for (const char* cid : cids) ASSERT_TRUE(classes.add_from_cid(cid)) << cid;
        const auto give = [this](const char* name, OfClassCallbacks& table, OfClassCallbacks::CreateModule make) {
            give_module(name, table, make);
        };
        // Each class gets a table of its own, because give_module writes the create function into
        // the table it is handed. A shared table would be overwritten by the next class.
        give("Layer3d", tables[0], &ModuleObjectCallbacks::create_module_of<ModuleLayer3d>);
        give("Camera", tables[1], &ModuleObjectCallbacks::create_module_of<ModuleCamera>);
        give("Material", tables[2], &ModuleObjectCallbacks::create_module_of<ModuleMaterial>);
        give("Displacement", tables[3], &ModuleObjectCallbacks::create_module_of<ModuleDisplacement>);
        give("Geometry", tables[4], &ModuleObjectCallbacks::create_module_of<GroupedObject>);
        give("GeometryPack", tables[5], &ModuleObjectCallbacks::create_module_of<GroupedPack>);
        give("SceneObjectTree", tables[6], &ModuleObjectCallbacks::create_module_of<ModuleSceneObjectTree>);
        // The same module class as for Geometry, so a light differs from a geometry only by its
        // factory class. The "on a light" case shows that this class decides whether a material
        // can land.
        give("Light", tables[7], &ModuleObjectCallbacks::create_module_of<GroupedObject>);
        give("SceneItem", tables[8], &ModuleObjectCallbacks::create_module_of<ModuleSceneItem>);
        give("RendererRaytracer", tables[9], &ModuleObjectCallbacks::create_module_of<ModuleRenderer>);

        // Objects are added only after the callbacks are in place, since their modules are made
        // through them and are read right away.
        OfObjectFactory& factory = app().get_factory();
        layer_object = factory.add_object("layer", "Layer3d");
        layer = dynamic_cast<ModuleLayer3d*>(layer_object->get_module());
        ASSERT_NE(layer, nullptr);
        // With this size pixel (40, 20) is inside the image and (40, 250) is outside, and 400 is
        // the width the recorded casts have to report.
        layer->set_size(400, 200);
        camera = dynamic_cast<ModuleCamera*>(factory.add_object("cam", "Camera")->get_module());
        ASSERT_NE(camera, nullptr);
        layer->set_camera(camera);
        material = factory.add_object("mat", "Material");
        displacement = factory.add_object("disp", "Displacement");
        geometry = factory.add_object("geo", "Geometry");
        ASSERT_NE(geometry, nullptr);
        // The two lists differ in length so that one group number can be valid in one and past the
        // end of the other: group 2 is the last material but has no displacement.
        set_values(*geometry, "materials", 3);
        set_values(*geometry, "displacements", 2);
        dynamic_cast<ModuleSceneItem*>(geometry->get_module())->set_global_matrix(moved(5.0, 0.0, 0.0));
        Access::set_camera(display(), layer, camera);
        // The set-up may have left casts or commands in the records, and the tests compare whole
        // records, so both start empty.
        ShaderRaycastScript::clear();
        commands().clear_calls();
    }
    void TearDown() override
    {
        // The drag loop, the key bit, the key symbol and the scripted hits are global state that
        // would otherwise carry over into the next test.
        gui_dnd_set_loop(nullptr);
        set_key(XK_z, false);
        Fl::e_keysym = 0;
        ShaderRaycastScript::clear();
        // The view can be null when the set-up stopped early. The layer and camera are taken out
        // of the display before the base TearDown, while the display can still be reached.
        if (view) Access::set_camera(display(), nullptr, nullptr);
        ImageViewShownTest::TearDown();
    }
    void give_module(const char* name, OfClassCallbacks& table, OfClassCallbacks::CreateModule make)
    {
        // Create and destroy are set as a pair, so a module made by create_module_of is taken down
        // by the function that belongs to it. The class has to be registered already, because the
        // lookup below is dereferenced.
        table.create_module = make;
        table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        app().get_factory().get_classes().get(name)->set_callbacks(table);
    }
    AppBuiltinCommands& commands() { return app().get_builtin_commands(); }
    // "SetValue <path> <value>" and the like.
    Strings calls()
    {
        Strings out;
        for (const AppBuiltinCommands::Call& call : commands().get_calls())
            out.push_back(std::string(call.name.get_data()) + " " + call.arguments.get_data());
        return out;
    }
    // Gives the list its length without assigning any element, which is enough for a drop to
    // address one by index. A missing attribute is reported as a fatal failure, but that returns
    // from this helper only.
    static void set_values(OfObject& object, const char* attr, const unsigned& count)
    {
        OfAttr* a = object.get_attribute(attr);
        ASSERT_NE(a, nullptr) << attr;
        a->set_value_count(count, nullptr);
    }
    // Presses or releases a key by writing FLTK's own key table, which has one bit for each X
    // keycode: 32 bytes for 256 codes.
    static void set_key(const unsigned& keysym, const bool& down)
    {
        // The keycode for a symbol comes from the X server's keyboard map, so the connection has
        // to be open before it is looked up.
        fl_open_display();
        const int code = XKeysymToKeycode(fl_display, keysym);
        // The byte is the code divided by 8 and the bit is the remainder. Code 52, for instance,
        // is byte 6, bit 4, with the mask 0x10. The other bits of the byte are kept in both
        // branches.
        if (down) fl_key_vector[code / 8] |= char(1 << (code % 8));
        else fl_key_vector[code / 8] &= char(~(1 << (code % 8)));
    }
    // The event with the pointer over image pixel (x, y).
    int send(const char* event, const int& x = 40, const int& y = 20, const int& key = 0)
    {
        ImageViewGlWidget& d = display();
        // Written on every call, so the default of 0 also wipes the key left by an earlier Escape.
        Fl::e_keysym = key;
        const GuiWindow* w = d.get_window();
        // The root position adds up the window's origin, the widget's offset and the pixel. With
        // the window at (100, 50) and the widget at (10, 30), pixel (40, 20) becomes (150, 100).
        Fl::e_x_root = w->get_x() + d.get_x() + x;
        Fl::e_y_root = w->get_y() + d.get_y() + y;
        return d.process_event(event);
    }
    // Carries the objects while the script sends its events.
    void drag(const std::vector<CoreBaseObject*>& objects, const std::function<void()>& script)
    {
        // The loop runs while the drag is being initiated, so the script has finished when drag()
        // returns, and the tests can read what it captured by reference.
        gui_dnd_set_loop([&] {
            script();
            return 0;
        });
        CoreVector<CoreBaseObject*> carried;
        for (CoreBaseObject* o : objects) carried.add(o);
        view->get_toolbar().initiate_dnd_event(carried);
        // The loop refers to this call's script by reference and must not stay installed after the
        // return.
        gui_dnd_set_loop(nullptr);
    }
    // Enter, drag and release over pixel (40, 20): the three results.
    std::string drop(CoreBaseObject* object)
    {
        std::string results;
        drag({object}, [&] {
            // All three events are sent whatever the earlier ones returned, so the release is also
            // tried after a refused drag. That case reads "100".
            for (const char* event : {"EVT_ID_DND_ENTER", "EVT_ID_DND_DRAG", "EVT_ID_DND_RELEASE"})
                results += std::to_string(send(event));
        });
        return results;
    }
    // A hit at pixel (40, 20) through the scene objects, outermost first.
    static GeometryIntersection hit_through(const std::vector<ModuleSceneObject*>& objects, const unsigned& group)
    {
        GeometryIntersection hit;
        hit.set_scene_object_count(unsigned(objects.size()));
        // A null entry is passed on as it is. The "through no object" case uses this for a hit
        // that has one scene object slot with nothing in it.
        for (unsigned i = 0; i < objects.size(); ++i) hit.set_scene_object(i, objects[i], 0, nullptr);
        hit.set_material_index(group);
        hit.m_t = 1.0;
        // The casts are made with an opacity threshold of 0.0, and a fully opaque hit is clearly
        // above it.
        hit.set_shading_opacity(1.0f);
        return hit;
    }
    // The hit belongs to this layer and to pixel (40, 20) only, which is also the default position
    // in send().
    void script_hit(const GeometryIntersection& hit) { ShaderRaycastScript::set_hits(layer, 40, 20, {hit}); }
    static ModuleSceneObject* scene_object(OfObject* object) { return dynamic_cast<ModuleSceneObject*>(object->get_module()); }
    static std::string name(OfObject* object) { return object->get_full_name().get_data(); }
    std::string full(OfObject* object, const char* attr) { return object->get_attribute(attr)->get_full_name().get_data(); }

    // Tables 0 to 9 are filled in SetUp, and 10 is left for the Layer2d class that one test adds
    // by itself.
    OfClassCallbacks tables[11];
    OfObject* layer_object = nullptr;
    ModuleLayer3d* layer = nullptr;
    ModuleCamera* camera = nullptr;
    OfObject* material = nullptr;
    OfObject* displacement = nullptr;
    OfObject* geometry = nullptr;
};

TEST_F(ImageViewDndTest, TheEnterTakesTheFirstObjectByKindAndRefusesSceneDropsWithoutALayer)
{
    OfObjectFactory& factory = app().get_factory();
    OfObject* image = factory.add_object("img", "Image");
    OfObject* renderer = factory.add_object("rt", "RendererRaytracer");
    OfObject* item = factory.add_object("rock", "SceneItem");
    OfObject* texture = factory.add_object("tex", "Texture");
    GuiImageHistoryItem entry;
    CoreBaseObject* image_module = image->get_module();
    const struct {
        const char* what;
        CoreBaseObject* object;
        // The expected enter result with and without a 3D layer in the display. Materials,
        // displacements and scene items are refused without a layer when they are dragged as
        // objects, but taken either way when dragged as modules.
        int with_layer, without_layer;
    } cases[] = {
        {"image object", image, 1, 1},
        {"renderer object", renderer, 1, 1},
        {"camera object", camera->get_object(), 1, 1},
        {"material object", material, 1, 0},
        {"displacement object", displacement, 1, 0},
        {"scene item object", item, 1, 0},
        {"geometry (a scene item)", geometry, 1, 0},
        {"texture object", texture, 0, 0},
        {"image module", image_module, 1, 1},
        {"renderer module", renderer->get_module(), 1, 1},
        {"camera module", camera, 1, 1},
        {"material module", material->get_module(), 1, 1},
        {"displacement module", displacement->get_module(), 1, 1},
        {"scene item module", item->get_module(), 1, 1},
        {"history item", &entry, 1, 1},
    };
    for (const bool with_layer : {true, false}) {
        // Only the layer changes between the two passes, so a difference in the results cannot
        // come from the camera.
        Access::set_camera(display(), with_layer ? layer : nullptr, camera);
        for (const auto& c : cases) {
            int entered = -1;
            bool flag = false;
            // The texture is refused when it comes first, so carrying it in second place shows
            // that it does not spoil an accepted first object.
            drag({c.object, texture}, [&] {
                entered = send("EVT_ID_DND_ENTER");
                // Read inside the script, because the leave event sent next has to clear the flag
                // again.
                flag = ImageViewGlWidget::is_dnd_over_view();
                send("EVT_ID_DND_LEAVE");
            });
            EXPECT_EQ(entered, with_layer ? c.with_layer : c.without_layer) << c.what << ", layer " << with_layer;
            EXPECT_EQ(flag, entered == 1) << c.what;
            EXPECT_FALSE(ImageViewGlWidget::is_dnd_over_view()) << c.what;
        }
    }
    // Only the first object counts.
    int entered = -1;
    // The reverse order of the loop above: an image in second place does not rescue a refused
    // first object.
    drag({texture, image}, [&] { entered = send("EVT_ID_DND_ENTER"); });
    EXPECT_EQ(entered, 0);
    EXPECT_TRUE(calls().empty());
}

TEST_F(ImageViewDndTest, AMaterialOrDisplacementSetsTheHitGroupsElementAndAGroupPastTheListChangesNothing)
{
    OfObject* light = app().get_factory().add_object("light", "Light");
    const struct {
        const char* what;
        OfObject* dropped;
        OfObject* target;
        unsigned group;
        // Materials has elements 0 to 2 and displacements 0 to 1, so groups 3 and 2 are the first
        // past each end. The drag still accepts those, giving "11", and it is the release that
        // refuses. Without a geometry under the pointer the drag itself refuses, giving "100".
        const char* results;
        std::string call;
    } cases[] = {
        {"material", material, geometry, 2, "111", "SetValue " + full(geometry, "materials") + "[2] " + name(material)},
        {"displacement", displacement, geometry, 1, "111",
         "SetValue " + full(geometry, "displacements") + "[1] " + name(displacement)},
        // The group comes from the geometry, not from the lists.
        {"material past the list", material, geometry, 3, "110", ""},
        {"displacement past the list", displacement, geometry, 2, "110", ""},
        {"unset group", material, geometry, 0xFFFFFFFFu, "110", ""},
        // Not a geometry, or no object: no target.
        {"on a light", material, light, 0, "100", ""},
        {"through no object", material, nullptr, 0, "100", ""},
    };
    for (const auto& c : cases) {
        commands().clear_calls();
        // Casts are counted for each case, so the record must not hold those of the case before.
        ShaderRaycastScript::clear();
        script_hit(hit_through({c.target ? scene_object(c.target) : nullptr}, c.group));
        EXPECT_EQ(drop(c.dropped), c.results) << c.what;
        // The release that follows a drop onto a GL widget finds nothing left.
        EXPECT_EQ(send("EVT_ID_DND_RELEASE"), 0) << c.what;
        EXPECT_EQ(calls(), c.call.empty() ? Strings{} : Strings{c.call}) << c.what;
        const std::vector<ShaderRaycastScript::Cast> casts = ShaderRaycastScript::get_casts();
        // The drag event makes the one cast. The enter adds none, and the release uses the target
        // already found instead of casting again.
        ASSERT_EQ(casts.size(), 1u) << c.what;
        EXPECT_EQ(casts[0].layer, layer);
        EXPECT_EQ(casts[0].x, 40);
        EXPECT_EQ(casts[0].y, 20);
        EXPECT_EQ(casts[0].width, 400);
        EXPECT_EQ(casts[0].opacity_threshold, 0.0f);
        EXPECT_FALSE(casts[0].has_items);
        EXPECT_TRUE(casts[0].cast_flag && !casts[0].flag_a && !casts[0].flag_b) << c.what;
        EXPECT_EQ(Access::drop_target(display()), nullptr) << c.what << ": the slots outlive the drop";
        EXPECT_FALSE(ImageViewGlWidget::is_dnd_over_view()) << c.what;
    }
    // Away from every object, and outside the image (no ray cast).
    commands().clear_calls();
    // This also removes the scripted hit, so the next ray meets nothing and the drop is refused
    // from the drag event on.
    ShaderRaycastScript::clear();
    EXPECT_EQ(drop(material), "100");
    std::string outside;
    drag({material}, [&] {
        outside = std::to_string(send("EVT_ID_DND_ENTER"));
        // The layer is 200 high, so y = 250 is outside the image.
        outside += std::to_string(send("EVT_ID_DND_DRAG", 40, 250));
    });
    EXPECT_EQ(outside, "10");
    // This is still the cast of the missed drop above: neither the enter nor the drag outside the
    // image has added another.
    EXPECT_EQ(ShaderRaycastScript::get_casts().size(), 1u);
    EXPECT_TRUE(calls().empty());
}

TEST_F(ImageViewDndTest, ATargetWithoutTheAttributeChangesNothing)
{
    OfObject* bare = app().get_factory().add_object("bare", "SceneObjectTree");
    ASSERT_NE(bare, nullptr);
    // A tree has no displacement list.
    script_hit(hit_through({scene_object(bare)}, 0));
    // The drag accepts the tree as a target, and only the release finds that there is no attribute
    // to write.
    EXPECT_EQ(drop(displacement), "110");
    EXPECT_TRUE(calls().empty());
}

TEST_F(ImageViewDndTest, InATreeZPicksTheInnerObjectAndItsOwnGroupNumberWithoutZTheTreesOverride)
{
    OfObjectFactory& factory = app().get_factory();
    OfObject* tree_object = factory.add_object("tree", "SceneObjectTree");
    OfObject* pack_object = factory.add_object("pack", "GeometryPack");
    auto* tree = dynamic_cast<ModuleSceneObjectTree*>(tree_object->get_module());
    auto* pack = dynamic_cast<ModuleGeometryPack*>(pack_object->get_module());
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(pack, nullptr);
    // One element fewer than the pack has groups, so its third group can be hit but has no place
    // in the list.
    set_values(*pack_object, "materials", 2);
    // Groups 0-2 belong to the geometry, the pack's begin at 3.
    dynamic_cast<GroupedObject*>(geometry->get_module())->groups = 3;
    // The order of the bases sets the numbering: the geometry takes 0 to 2 and the pack 3 to 5, so
    // group 4 of the tree is the pack's own group 4 - 3 = 1.
    CoreVector<ModuleSceneObject*> bases;
    bases.add(scene_object(geometry));
    bases.add(pack);
    tree->set_base_objects(bases);
    // The tree is moved along x and the pack's group 1 along y, so the box position tells which of
    // the two offsets were applied. Group 4 with Z gives (10, 2, 0), and the other cases give (10,
    // 0, 0).
    tree->set_global_matrix(moved(10.0, 0.0, 0.0));
    pack->set_shading_group_inverse_matrix(1, moved(0.0, 2.0, 0.0));

    const struct {
        bool z;
        unsigned group;
        OfObject* target;
        // Without Z the index stays the tree's own number, 4, and the command names the single
        // override attribute with no index. With Z it is the pack's number and selects an element
        // of its list.
        unsigned index;
        RUzuzVec3<double> box_at;
        std::string call;
    } cases[] = {
        {false, 4, tree_object, 4, RUzuzVec3<double>(10.0, 0.0, 0.0),
         "SetValue " + full(tree_object, "override_material") + " " + name(material)},
        {true, 4, pack_object, 1, RUzuzVec3<double>(10.0, 2.0, 0.0),
         "SetValue " + full(pack_object, "materials") + "[1] " + name(material)},
        {true, 3, pack_object, 0, RUzuzVec3<double>(10.0, 0.0, 0.0),
         "SetValue " + full(pack_object, "materials") + "[0] " + name(material)},
        // The pack's third group: past its list of two.
        {true, 5, pack_object, 2, RUzuzVec3<double>(10.0, 0.0, 0.0), ""},
    };
    for (const auto& c : cases) {
        // Set for each case in both directions, so a case without Z does not inherit the key from
        // the one before.
        set_key(XK_z, c.z);
        commands().clear_calls();
        ShaderRaycastScript::clear();
        script_hit(hit_through({tree, pack}, c.group));
        std::string results;
        OfObject* target = nullptr;
        unsigned index = 0;
        RUzuzVec3<double> box_at;
        // The events are sent one by one instead of through drop(), because the target, its index
        // and its matrix have to be read after the drag and before the release clears them.
        drag({material}, [&] {
            results = std::to_string(send("EVT_ID_DND_ENTER"));
            results += std::to_string(send("EVT_ID_DND_DRAG"));
            target = Access::drop_target(display());
            index = Access::drop_target_index(display());
            box_at = Access::drop_target_matrix(display()).get_translation();
            results += std::to_string(send("EVT_ID_DND_RELEASE"));
        });
        const std::string what = std::string(c.z ? "z, group " : "group ") + std::to_string(c.group);
        EXPECT_EQ(results, c.call.empty() ? "110" : "111") << what;
        EXPECT_EQ(target, c.target) << what;
        EXPECT_EQ(index, c.index) << what;
        EXPECT_EQ(box_at.x, c.box_at.x) << what;
        EXPECT_EQ(box_at.y, c.box_at.y) << what;
        EXPECT_EQ(calls(), c.call.empty() ? Strings{} : Strings{c.call}) << what;
    }
}

TEST_F(ImageViewDndTest, ASceneItemIsPaintedWhereTheRayHitsOnceTheDropHasReturned)
{
    OfObject* item = app().get_factory().add_object("rock", "SceneItem");
    GeometryIntersection hit = hit_through({scene_object(geometry)}, 0);
    // The drop position is the translation of this matrix. Its three coordinates differ, so a
    // swapped axis would be noticed.
    hit.set_world_matrix(moved(1.0, 2.0, 3.0));
    script_hit(hit);
    RUzuzVec3<double> during(0.0, 0.0, 0.0);
    std::string results;
    // Starts as true, so the check below fails if the script never gets as far as the release.
    bool painted_at_release = true;
    drag({item}, [&] {
        results = std::to_string(send("EVT_ID_DND_ENTER"));
            results += std::to_string(send("EVT_ID_DND_DRAG"));
        during = Access::drop_position(display());
        results += std::to_string(send("EVT_ID_DND_RELEASE"));
        // Deferred: nothing until the timer runs.
        painted_at_release = !calls().empty();
    });
    EXPECT_EQ(results, "111");
    EXPECT_EQ(during.x, 1.0);
    EXPECT_EQ(during.y, 2.0);
    EXPECT_EQ(during.z, 3.0);
    EXPECT_FALSE(painted_at_release);
    // Then one instance there.
    ASSERT_TRUE(pump_until([&] { return !calls().empty(); }));
    ASSERT_EQ(calls().size(), 1u);
    // With a start position of 0, rfind can only match at the very beginning, so this compares a
    // prefix: the item's name and the full name of the layer's context.
    EXPECT_EQ(calls()[0].rfind("PaintInstance " + name(item) + " -> " + layer_object->get_context()->get_full_name().get_data(), 0), 0u) << calls()[0];
    // The first triple is the position taken from the hit, (1, 2, 3), as it was read during the
    // drag.
    EXPECT_NE(calls()[0].find(" (1,2,3) (0,0,0) (1,1,1)"), std::string::npos) << calls()[0];
    EXPECT_TRUE(commands().get_calls()[0].done) << calls()[0];
    EXPECT_EQ(Access::drop_position(display()).x, 1e300) << "the box outlives the drop";

    // A miss, and a layer without a camera: no place, nothing painted.
    commands().clear_calls();
    ShaderRaycastScript::clear();
    EXPECT_EQ(drop(item), "100");
    script_hit(hit);
    // The hit is scripted again, so this time only the missing camera can be the reason for the
    // refusal.
    layer->set_camera(nullptr);
    EXPECT_EQ(drop(item), "100");
    // The single cast is that of the miss. Without a camera the drop is refused before any ray is
    // cast.
    EXPECT_EQ(ShaderRaycastScript::get_casts().size(), 1u);
    // Painting is deferred, so an empty record straight after the drop would prove nothing. The
    // event loop gets its chance to run first.
    pump_ticks(2);
    EXPECT_TRUE(calls().empty());
}

TEST_F(ImageViewDndTest, EscapeDuringADragClearsEverySlotAndTheHighlight)
{
    script_hit(hit_through({scene_object(geometry)}, 1));
    bool before = false;
    // Starts as the geometry and not as null, so the null expected below has to come from the read
    // after Escape.
    OfObject* target = geometry;
    std::string results;
    drag({material}, [&] {
        results = std::to_string(send("EVT_ID_DND_ENTER"));
            results += std::to_string(send("EVT_ID_DND_DRAG"));
        before = Access::drop_target(display()) == geometry && ImageViewGlWidget::is_dnd_over_view();
        // Escape arrives as a key-up event in the middle of the drag. The release is sent all the
        // same and has to find nothing to do, hence the last 0 in "110".
        send("EVT_ID_KEY_UP", 40, 20, XK_Escape);
        target = Access::drop_target(display());
        results += std::to_string(send("EVT_ID_DND_RELEASE"));
    });
    EXPECT_EQ(results, "110");
    EXPECT_TRUE(before);
    EXPECT_EQ(target, nullptr);
    EXPECT_FALSE(Access::has_drop_slots(display()));
    EXPECT_FALSE(ImageViewGlWidget::is_dnd_over_view());
    EXPECT_TRUE(calls().empty());
    // Escape without a drag is only a key.
    Access::set_drop(display(), geometry, material);
    send("EVT_ID_KEY_UP", 40, 20, XK_Escape);
    EXPECT_EQ(Access::drop_target(display()), geometry);
    Access::set_drop(display(), nullptr, nullptr);
}

TEST_F(ImageViewDndTest, WhileTheLiveDisplayIsOffSceneDropsChangeNothingImagesRenderersAndCamerasAreTakenAndACameraNeedsA3dLayer)
{
    OfObject* item = app().get_factory().add_object("rock", "SceneItem");
    GeometryIntersection hit = hit_through({scene_object(geometry)}, 0);
    script_hit(hit);
    ImageViewTestAccess::set_live_display_off(*view, true);
    // With the live display off, these three are accepted at every event, yet they cast no ray,
    // leave no slot filled and issue no command.
    for (OfObject* dropped : {material, displacement, item}) {
        EXPECT_EQ(drop(dropped), "111") << dropped->get_name().get_data();
        EXPECT_FALSE(Access::has_drop_slots(display()));
    }
    EXPECT_TRUE(ShaderRaycastScript::get_casts().empty());
    // A scene item would only be painted from a timer, so the timers run before the record is
    // checked.
    pump_ticks(2);
    EXPECT_TRUE(calls().empty());

    // The image is shown; renderers and cameras go to its active 3D layer.
    OfObject* image = app().get_factory().add_object("img", "Image");
    // Renderer and camera drops are directed by this attribute: they write to the layer object it
    // refers to, not to whatever is under the pointer.
    image->get_attribute("active_layer")->set_object(layer_object);
    layer->set_parent_image(dynamic_cast<ModuleImage*>(image->get_module()));
    OfObject* renderer = app().get_factory().add_object("rt", "RendererRaytracer");
    EXPECT_EQ(drop(image), "111");
    EXPECT_EQ(view->get_image(), image->get_module());
    // Switched off again after the image drop has changed what is shown, so the next two drops are
    // sure to happen in that state.
    ImageViewTestAccess::set_live_display_off(*view, true);
    EXPECT_EQ(drop(renderer), "111");
    EXPECT_EQ(drop(camera->get_object()), "111");
    // The record is compared whole, which also shows that the image drop before these two issued
    // no command of its own.
    EXPECT_EQ(calls(), (Strings{"SetValue " + full(layer_object, "renderer") + " " + name(renderer),
                                "SetValue " + full(layer_object, "active_camera") + " " + name(camera->get_object())}));
    EXPECT_FALSE(Access::has_drop_slots(display()));
    ImageViewTestAccess::set_live_display_off(*view, false);

    // A camera on an image whose active layer is 2D does nothing.
    OfClassFactory& classes = app().get_factory().get_classes();
    ASSERT_TRUE(classes.add_from_cid("class \"Layer2d\" \"Layer\" { }"));
    // The module is a ModuleLayer and not a ModuleLayer3d, which is what makes this layer a 2D one
    // for the drop.
    give_module("Layer2d", tables[10], &ModuleObjectCallbacks::create_module_of<ModuleLayer>);
    OfObject* flat = app().get_factory().add_object("flat", "Layer2d");
    ASSERT_NE(dynamic_cast<ModuleLayer*>(flat->get_module()), nullptr);
    image->get_attribute("active_layer")->set_object(flat);
    commands().clear_calls();
    // All three events still accept the camera, so a release result of 1 does not mean that a
    // command was issued.
    EXPECT_EQ(drop(camera->get_object()), "111");
    EXPECT_TRUE(calls().empty());
}

TEST_F(ImageViewDndTest, AHistoryItemAlreadyListedIsOnlySelectedAnotherIsListedAndShownAlsoWithTheLiveDisplayOff)
{
    GuiImageHistory& history = *app().get_image_history();
    // A disabled history is given room for ten entries, which covers the three added below.
    if (!history.is_enabled()) history.set_max_history_size(10);
    const unsigned older = history.add_image(ImageHandle(4, 4, 4), nullptr, "", "older");
    const unsigned newer = history.add_image(ImageHandle(4, 4, 4), nullptr, "", "newer");
    const unsigned other = history.add_image(ImageHandle(4, 4, 4), nullptr, "", "other");
    // The history hands out const items while a drag carries plain pointers, so the cast only
    // changes the type.
    const auto item = [&](const unsigned& id) {
        return const_cast<CoreBaseObject*>(static_cast<const CoreBaseObject*>(history.get_item(id)));
    };
    // The view's own list of ids is filled directly with two of the three entries. The third stays
    // unlisted for the second half of the test.
    CoreVector<int>& ids = ImageViewTestAccess::history_ids(*view);
    ids.add(int(newer));
    ids.add(int(older));
    // The ids were changed behind the view's back, so the list button has to be marked for
    // rebuilding before it can offer them.
    ImageViewTestAccess::set_history_list_dirty(*view);
    GuiListButton& list = ImageViewTestAccess::list(*view, ImageViewTestAccess::HISTORY);
    const auto listed = [&] {
        std::vector<int> out;
        for (unsigned i = 0; i < ids.get_count(); ++i) out.push_back(ids[i]);
        return out;
    };

    EXPECT_EQ(drop(item(older)), "111");
    // The unchanged order shows that the listed entry was neither added a second time nor moved to
    // the front.
    EXPECT_EQ(listed(), (std::vector<int>{int(newer), int(older)}));
    // The list button's item data carries the history id, so the selection can be checked without
    // knowing its position.
    EXPECT_EQ(reinterpret_cast<intptr_t>(list.get_selected_item_data()), intptr_t(older));

    ImageViewTestAccess::set_live_display_off(*view, true);
    EXPECT_EQ(drop(item(other)), "111");
    // An entry that was not listed goes in at the front, ahead of the two already there.
    EXPECT_EQ(listed(), (std::vector<int>{int(other), int(newer), int(older)}));
    EXPECT_TRUE(view->is_showing_history_image());
    EXPECT_FALSE(Access::has_drop_slots(display()));
    // Showing a history entry changes only the view itself, so unlike the scene drops it leaves no
    // command in the record.
    EXPECT_TRUE(calls().empty());
}

} // namespace
