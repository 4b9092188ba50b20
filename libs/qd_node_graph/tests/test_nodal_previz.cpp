// The view's material preview scene: four hidden objects of the default
// context, made on first request and kept, made again once the scene has
// lost them (run under AddressSanitizer, a getter handing out a freed object
// fails here).
#include <functional>

#include "nodal_test_support.h"
#include "qd_application/testing/app_scene_classes.h"
#include "qd_modules/module_scene_item.h"

namespace {

class PrevizTestView : public NodalTestView {
public:
    using NodalTestView::NodalTestView;
    using NodalBase::get_mat_previz_camera;
    using NodalBase::get_mat_previz_geometry;
    using NodalBase::get_mat_previz_group;
    using NodalBase::get_mat_previz_renderer;
};

struct Getter {
    const char* name;
    const char* cls;
    OfObject* (*get)(PrevizTestView&);
};

const Getter s_getters[] = {
    {"nodal_previz_camera", "CameraPerspective", [](PrevizTestView& v) { return v.get_mat_previz_camera(); }},
    {"nodal_previz_sphere", "GeometrySphere", [](PrevizTestView& v) { return v.get_mat_previz_geometry(); }},
    {"nodal_previz_group", "Group", [](PrevizTestView& v) { return v.get_mat_previz_group(); }},
    {"nodal_previz_raytracer", "RendererRaytracer", [](PrevizTestView& v) { return v.get_mat_previz_renderer(); }},
};

class NodalPreviz : public NodalTest {
protected:
    void SetUp() override
    {
        NodalTest::SetUp();
        ASSERT_TRUE(add_scene_classes(factory().get_classes()));
        // The camera's module is a scene item, as the host's is.
        static ModuleObjectCallbacks table = [] {
            ModuleObjectCallbacks made;
            made.create_module = &ModuleObjectCallbacks::create_module_of<ModuleSceneItem>;
            made.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
            return made;
        }();
        factory().get_classes().get("CameraPerspective")->set_callbacks(table);
        previz = new PrevizTestView(*window, 0, 0, 800, 600);  // a child of the window
        view = previz;
    }
    OfContext& scene() { return factory().get_default(); }
    // The object of that name in the default context, or null.
    OfObject* found(const char* name) { return scene().object_exists(name); }
    unsigned object_count() { return scene().get_object_count(OfItem::empty_flags_mask); }
    static std::vector<OfObject*> references(OfObject& group)
    {
        std::vector<OfObject*> out;
        const OfAttr* attr = group.attribute_exists("references");
        for (unsigned i = 0; attr && i < attr->get_value_count(); ++i) out.push_back(attr->get_object(i));
        return out;
    }
    // Each getter's object is the live one of its name and class, marked hidden and locked.
    void expect_live_objects()
    {
        for (const Getter& g : s_getters) {
            OfObject* object = g.get(*previz);
            ASSERT_NE(object, nullptr) << g.name;
            EXPECT_EQ(object, found(g.name)) << g.name;
            EXPECT_EQ(object->get_class().get_name(), CoreString(g.cls)) << g.name;
            EXPECT_TRUE(object->is_private()) << g.name;
            EXPECT_TRUE(object->is_static()) << g.name;
            EXPECT_TRUE(object->is_read_only()) << g.name;
        }
        EXPECT_EQ(references(*previz->get_mat_previz_group()),
                  std::vector<OfObject*>{previz->get_mat_previz_geometry()});
    }
    PrevizTestView* previz = nullptr;
};

TEST_F(NodalPreviz, TheGeometryFirstAlsoMakesTheGroupHoldingTheSphere)
{
    EXPECT_EQ(found("nodal_previz_group"), nullptr);
    OfObject* sphere = previz->get_mat_previz_geometry();
    ASSERT_NE(sphere, nullptr);
    OfObject* group = found("nodal_previz_group");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(references(*group), std::vector<OfObject*>{sphere});
    EXPECT_EQ(previz->get_mat_previz_group(), group);
    EXPECT_EQ(group->get_state(), 0);
}

TEST_F(NodalPreviz, EachObjectIsMadeOnceWithItsSettings)
{
    const unsigned before = object_count();
    std::vector<OfObject*> first;
    for (const Getter& g : s_getters) first.push_back(g.get(*previz));
    expect_live_objects();
    EXPECT_EQ(object_count(), before + 4);

    OfObject& camera = *previz->get_mat_previz_camera();
    auto* item = dynamic_cast<ModuleSceneItem*>(camera.get_module());
    ASSERT_NE(item, nullptr);
    const RUzuzTransform placed = item->get_transform_at(0.0);
    EXPECT_EQ(placed.translation, RUzuzVec3<double>(0.0, 0.0, 2.5));
    EXPECT_EQ(placed.rotation, RUzuzVec3<double>(0.0, 0.0, 0.0));
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_EQ(camera.get_attribute("translate")->get_double(i), i == 2 ? 2.5 : 0.0) << i;
    EXPECT_EQ(camera.get_attribute("aim_distance")->get_double(), 2.5);
    EXPECT_EQ(camera.get_attribute("field_of_view")->get_double(), 25.0);
    EXPECT_TRUE(previz->get_mat_previz_renderer()->get_attribute("previz_mode")->get_bool());

    // Asked again: the same objects, nothing added, the sphere in the group once.
    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(s_getters[i].get(*previz), first[i]) << s_getters[i].name;
    EXPECT_EQ(object_count(), before + 4);
    EXPECT_EQ(references(*first[2]), std::vector<OfObject*>{first[1]});
}

// The scene frees the objects under the view: each getter makes its object again, and a
// group made again holds the sphere that outlived the first one.
TEST_F(NodalPreviz, ObjectsTheSceneLostAreMadeAgain)
{
    const struct {
        const char* what;
        std::function<void(OfContext&)> lose;
    } cases[] = {
        {"scene cleared", [](OfContext& scene) { scene.remove_all_objects(); }},
        {"group removed", [](OfContext& scene) { scene.remove_object("nodal_previz_group", true); }},
        {"sphere removed", [](OfContext& scene) { scene.remove_object("nodal_previz_sphere", true); }},
        {"camera and renderer removed",
         [](OfContext& scene) {
             scene.remove_object("nodal_previz_camera", true);
             scene.remove_object("nodal_previz_raytracer", true);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const Getter& g : s_getters) ASSERT_NE(g.get(*previz), nullptr) << g.name;
        c.lose(scene());
        expect_live_objects();
        EXPECT_EQ(previz->get_mat_previz_camera()->get_attribute("aim_distance")->get_double(), 2.5);
        scene().remove_all_objects();
    }
}

// A view that goes first stops listening: the objects' later removal does not reach it.
TEST_F(NodalPreviz, ObjectsOutliveTheirView)
{
    for (const Getter& g : s_getters) ASSERT_NE(g.get(*previz), nullptr) << g.name;
    previz->destroy();
    ASSERT_TRUE(pump_deletions());
    previz = nullptr;
    view = nullptr;
    ASSERT_NE(found("nodal_previz_camera"), nullptr);
    scene().remove_all_objects();
    EXPECT_EQ(found("nodal_previz_camera"), nullptr);
}

}  // namespace
