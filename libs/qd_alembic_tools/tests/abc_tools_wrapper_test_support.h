#pragma once
// Support of the wrapper tests: an application with the five Alembic object
// classes whose module records the scene-item calls and whose module data
// is a wrapper (a test kind that takes its files from the object), made as
// the class module makes it; a resource manager on the factory; archives
// written into the test's folder.
//
//     OfObject& xform = add("x", "AbcXform");
//     TestWrapper& wrapper = wrapper_of(xform);   // the module data

#include <string>
#include <vector>

#include "abc_tools_test_support.h"
#include "qd_alembic_scene/testing/abc_scene_test_classes.h"
#include "qd_alembic_tools/abc_tools_camera_wrapper.h"
#include "qd_alembic_tools/abc_tools_geometry_wrapper.h"
#include "qd_alembic_tools/abc_tools_object_wrapper.h"
#include "qd_events/event_object.h"
#include "qd_modules/testing/module_doubles.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_resources/resource_manager.h"

namespace abc_tools_test {

// Counts the attribute change events of an object by attribute name.
struct ChangeCounter {
    explicit ChangeCounter(OfObject& object) : object(object)
    {
        EventObject::connect(object, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &on_change, this);
    }
    ~ChangeCounter() { EventObject::disconnect(object, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &on_change, this); }
    ChangeCounter(const ChangeCounter&) = delete;
    ChangeCounter& operator=(const ChangeCounter&) = delete;
    static void on_change(EventObject&, const EventObject::EventInfo& info, void* user)
    {
        static_cast<ChangeCounter*>(user)->names.push_back(static_cast<const OfAttr*>(info.get_data())->get_name().get_data());
    }
    size_t count(const std::string& name) const
    {
        size_t n = 0;
        for (const std::string& seen : names) n += seen == name;
        return n;
    }
    OfObject& object;
    std::vector<std::string> names;
};

// The resync functions' calls, in order.
inline std::vector<OfObject*>& resync_calls()
{
    static std::vector<OfObject*> calls;
    return calls;
}
inline void record_resync(OfObject* object, void*) { resync_calls().push_back(object); }

// A wrapper kind: the geometry kinds' localisation part and a scripted
// deformation motion blur, files under the key prefix "abc_test=".
class TestWrapper : public AbcToolsObjectWrapper {
public:
    TestWrapper(OfObject& object, ResyncCallback resync) : AbcToolsObjectWrapper(object, resync) {}
    void change_object_filenames(const OfAttr&) override {}
    bool has_deformation_motion_blur() const override { return deformation_blur; }
    void check_need_localize_attrs(const OfAttr* changed) override
    {
        AbcToolsObjectWrapper::check_need_localize_attrs(changed);
        if (geometry) localize_hash_key_attributes(changed);
    }
    void set_files(const AbcFileList& files, const CoreString& name)
    {
        AbcToolsObjectWrapper::set_files(files, name, "abc_test=");
    }
    using AbcToolsObjectWrapper::update_driven_visibility_attributes;

    bool deformation_blur = false;
    bool geometry = false;
};

inline void* create_wrapper(const OfObject& object)
{
    return new TestWrapper(const_cast<OfObject&>(object), &record_resync);
}
inline bool destroy_wrapper(const OfObject&, void* data)
{
    delete static_cast<TestWrapper*>(data);
    return true;
}

// The kinds as the class modules make them: one per class.
template <class Kind>
void* create_kind(const OfObject& object)
{
    return static_cast<AbcToolsObjectWrapper*>(new Kind(const_cast<OfObject&>(object), &record_resync));
}
inline bool destroy_kind(const OfObject&, void* data)
{
    delete static_cast<AbcToolsObjectWrapper*>(data);
    return true;
}

class WrapperTest : public CoreTempFolderTest {
protected:
    // With kinds, each class's module data is its own wrapper kind (an
    // AbcToolsXformWrapper for "AbcXform", ...); else a TestWrapper.
    explicit WrapperTest(const bool& kinds = false) : manager(app)
    {
        app.get_factory().set_resource_manager(&manager);
        static ModuleObjectCallbacks tables[6];
        static const bool filled = [] {
            for (ModuleObjectCallbacks& table : tables) {
                table.create_module = &ModuleObjectCallbacks::create_module_of<TestSceneItem>;
                table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
                table.destroy_module_data = &destroy_kind;
            }
            tables[0].create_module_data = &create_wrapper;
            tables[0].destroy_module_data = &destroy_wrapper;
            tables[1].create_module_data = &create_kind<AbcToolsXformWrapper>;
            tables[2].create_module_data = &create_kind<AbcToolsMeshWrapper>;
            tables[3].create_module_data = &create_kind<AbcToolsCurvesWrapper>;
            tables[4].create_module_data = &create_kind<AbcToolsPointsWrapper>;
            tables[5].create_module_data = &create_kind<AbcToolsCameraWrapper>;
            return true;
        }();
        (void)filled;
        OfClassFactory& classes = app.get_factory().get_classes();
        unsigned int k = 1;
        for (const char* name : {"AbcXform", "GeometryAbcMesh", "GeometryAbcFur", "GeometryAbcPointCloud", "CameraAlembic"}) {
            OfClass* cls = classes.add_from_cid(abc_scene_test::get_class_cid(name));
            EXPECT_TRUE(cls) << name;
            if (cls) cls->set_callbacks(tables[kinds ? k : 0]);
            ++k;
        }
        resync_calls().clear();
    }
    void SetUp() override
    {
        CoreTempFolderTest::SetUp();
        AbcInput::init(&app);
    }
    void TearDown() override
    {
        app.run_timers();
        app.get_factory().remove_all_objects();
        AbcInput::destroy();
        CoreTempFolderTest::TearDown();
    }
    ~WrapperTest() override { app.get_factory().set_resource_manager(nullptr); }

    OfObject& add(const char* name, const char* cls = "AbcXform")
    {
        OfObject* object = app.get_factory().add_object(name, cls);
        EXPECT_TRUE(object) << name;
        return *object;
    }
    static TestWrapper& wrapper_of(OfObject& object) { return *static_cast<TestWrapper*>(object.get_module_data()); }
    template <class Kind>
    static Kind& kind_of(OfObject& object)
    {
        return *dynamic_cast<Kind*>(static_cast<AbcToolsObjectWrapper*>(object.get_module_data()));
    }
    static TestSceneItem& module_of(OfObject& object) { return *dynamic_cast<TestSceneItem*>(object.get_module()); }
    static OfAttr& attr(OfObject& object, const char* name) { return *object.get_attribute(name); }

    OfTestApp app;
    ResourceManager manager;
};

}  // namespace abc_tools_test
