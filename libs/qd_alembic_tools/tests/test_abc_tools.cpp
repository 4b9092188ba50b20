// The tools statics, the localisation of instance attributes and the
// object variables bound to Alembic properties.

#include <cmath>
#include <limits>

#include "abc_tools_wrapper_test_support.h"
#include "qd_alembic_tools/abc_tools.h"
#include "qd_of/of_time.h"
#include "qd_of/of_vars.h"

using namespace abc_tools_test;

namespace {

// /xform (24 samples from x = 10) with the scalar properties "answer"
// (int32 7), "triple" (int32[3] 1 2 3), "wide" (int64 2^40), "unsigned"
// (uint32 3e9) and "not_a_number" (double NaN); has_b adds "b" (int32 5)
// and drops "answer".
void write_variables_archive(const std::string& path, bool has_b)
{
    // One of "answer" and "b" is in the file at a time, so rewriting it with the other flag makes
    // one property appear and the other vanish in a single step.
    write_archive(path, [has_b](Abc::OObject& top) {
        G::OXform xform(top, "xform", uniform(top, 1.0, 1.0));
        // Sample k lies at time 1 + k with x = 10 + k, so the times 1 to 24 give x from 10 to 33.
        for (int k = 0; k < 24; ++k) xform.getSchema().set(translate_sample(10.0 + k));
        Abc::OCompoundProperty props = xform.getProperties();
        const int32_t answer = 7, b = 5, triple[3] = {1, 2, 3};
        // 2^40 needs more than 32 bits, so a read that passes through a 32-bit integer would not
        // return it.
        const int64_t wide = int64_t(1) << 40;
        // Larger than the greatest signed 32-bit value, 2147483647; read as signed it would turn
        // negative.
        const uint32_t big = 3000000000u;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        if (has_b) Abc::OScalarProperty(props, "b", Abc::DataType(Util::kInt32POD)).set(&b);
        else Abc::OScalarProperty(props, "answer", Abc::DataType(Util::kInt32POD)).set(&answer);
        Abc::OScalarProperty(props, "triple", Abc::DataType(Util::kInt32POD, 3)).set(triple);
        Abc::OScalarProperty(props, "wide", Abc::DataType(Util::kInt64POD)).set(&wide);
        Abc::OScalarProperty(props, "unsigned", Abc::DataType(Util::kUint32POD)).set(&big);
        Abc::OScalarProperty(props, "not_a_number", Abc::DataType(Util::kFloat64POD)).set(&nan);
    });
}

// The base is built without kinds, so each object's module data is a TestWrapper; wrapper_of
// depends on that for its cast.
class AbcToolsStaticsTest : public WrapperTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, since it prepares the folder the archive is written into
        // and the archive cache.
        WrapperTest::SetUp();
        app.get_factory().get_time().set_fps(24.0);
        path = temp_path("vars.abc");
        write_variables_archive(path, false);
    }
    // Gives the files to the wrapper directly rather than through the object's filename attribute,
    // so the tests using it do not depend on how attribute changes are handled.
    TestWrapper& with_files(OfObject& object)
    {
        TestWrapper& wrapper = wrapper_of(object);
        wrapper.set_files(files_of(path), "/xform");
        return wrapper;
    }
    // The name given here is also the name of the property that the variable is loaded from.
    OfObjectVariableValue* variable(OfObject& object, const char* name)
    {
        return object.bind_local_variable(name, nullptr);
    }
    std::string path;
};

TEST_F(AbcToolsStaticsTest, InitObjectLocksTheListedAttributesAndSkipsAbsentOnes)
{
    OfObject& camera = add("cam", "CameraAlembic");
    AbcTools::init_object(camera);
    // Both switches are checked for each name, since an attribute could lose one and keep the
    // other.
    for (const char* name : {"filename", "filename_sys", "object_name", "pivot_mode", "frame_offset", "focal_length",
                             "fit_mode", "lens_ratio", "film_offset"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(attr(camera, name).can_disable());
        EXPECT_FALSE(attr(camera, name).can_mute_local_value());
    }
    // The counter-check: an attribute outside the list keeps its switch, so the locking is not
    // applied to the whole object.
    EXPECT_TRUE(attr(camera, "translate").can_disable());

    // A class with none of the listed attributes; init_object has to pass over every missing name.
    app.get_factory().get_classes().add_from_cid("class \"Plain\" { long \"other\" }");
    OfObject* plain = app.get_factory().add_object("plain", "Plain");
    ASSERT_TRUE(plain);
    // Capture starts after the class and object are made, so the messages checked can come just
    // from init_object.
    CoreLogCapture log;
    AbcTools::init_object(*plain);
    EXPECT_TRUE(log.get_texts().empty());
    EXPECT_TRUE(attr(*plain, "other").can_disable());
}

TEST_F(AbcToolsStaticsTest, TransformsComeFromTheFileOnlyForAnimatedObjectsInPivotMode1)
{
    OfObject& object = add("x");
    TestWrapper& wrapper = with_files(object);
    // The object's own position is x = -4, which no sample in the file has (10 to 33), so the
    // result shows which source answered.
    RUzuzTransform own;
    own.translation.x = -4.0;
    module_of(object).script_transform_at(0.0, own);
    // The range 1 to 24 matches the times of the archive's 24 samples.
    wrapper.set_file_animation_start_time(1.0);
    wrapper.set_file_animation_end_time(24.0);
    wrapper.set_object_time(0.0);
    struct Case {
        bool animated;
        AbcToolsObjectWrapper::PivotMode mode;
        double x;
    };
    // The first two cases each lack one of the two conditions and give the object's own -4. The
    // last meets both: the sample at time 3 is the third one, x = 10 + 2 = 12.
    for (const Case& c : {Case{false, AbcToolsObjectWrapper::PIVOT_MODE_PIVOTS, -4.0},
                          Case{true, AbcToolsObjectWrapper::PIVOT_MODE_MATRIX, -4.0},
                          Case{true, AbcToolsObjectWrapper::PIVOT_MODE_PIVOTS, 12.0}}) {
        // One wrapper serves all the cases, so both settings are written each time and nothing
        // carries over from the case before.
        wrapper.set_animated(c.animated);
        wrapper.set_pivot_mode(c.mode);
        wrapper.build_handle();
        RUzuzTransform transform;
        AbcTools::get_transform_at(object, transform, 3.0);
        EXPECT_DOUBLE_EQ(transform.translation.x, c.x) << c.animated << c.mode;
    }
}

TEST_F(AbcToolsStaticsTest, RegisteredVariablesLoadKeepTheirRecordsAndListWhatIsMissing)
{
    OfObject& object = add("x");
    TestWrapper& wrapper = with_files(object);
    OfObjectVariableValue* answer = variable(object, "answer");
    OfObjectVariableValue* question = variable(object, "question");
    CoreVector<unsigned int> ids;
    // An entry put in beforehand shows that registering appends to the list instead of clearing
    // it.
    ids.add(99);
    CoreArray<OfObjectVariableValue*> both{answer, question};
    AbcTools::register_variables(object, both, ids);
    ASSERT_EQ(ids.get_count(), 2u);
    EXPECT_EQ(ids[0], 99u);
    // 1 is the position of "question" in the list passed in.
    EXPECT_EQ(ids[1], 1u);
    ASSERT_EQ(answer->get_variable_value().get_count(), 1u);
    EXPECT_EQ(answer->get_variable_value()[0].to_long_long(), 7);
    // The missing property leaves its variable without a value, yet its record is kept, as the
    // count of 2 below shows.
    EXPECT_TRUE(question->get_variable_value().is_empty());
    ASSERT_EQ(wrapper.get_variables().get_count(), 2u);

    // Registering again keeps the loaded record; a shorter list forgets.
    CoreArray<OfObjectVariableValue*> first{answer};
    CoreVector<unsigned int> none;
    AbcTools::register_variables(object, first, none);
    EXPECT_TRUE(none.is_empty());
    // The new list replaces the old one, so the record of "question" is gone although nobody
    // unregistered it.
    ASSERT_EQ(wrapper.get_variables().get_count(), 1u);
    EXPECT_TRUE(wrapper.get_variables()[0].is_found);
    EXPECT_EQ(wrapper.get_variables()[0].values.get_count(), 1u);

    // A value bound twice: removing it drops only the first record.
    CoreArray<OfObjectVariableValue*> twice{answer, question, answer};
    // "question" is missing again, so its position is appended to none; the list is not checked
    // from here on.
    AbcTools::register_variables(object, twice, none);
    AbcTools::unregister_variables(object, CoreArray<OfObjectVariableValue*>{answer});
    ASSERT_EQ(wrapper.get_variables().get_count(), 2u);
    // From answer, question, answer the first record goes, which leaves question in front and the
    // second answer behind it.
    EXPECT_EQ(wrapper.get_variables()[0].user_data, question);
    EXPECT_EQ(wrapper.get_variables()[1].user_data, answer);
}

// A resync that adds "b" and removes "answer": the module hears the keys
// that turned loaded and unloaded, once.
TEST_F(AbcToolsStaticsTest, UpdatesTellTheModuleWhichVariablesTurnedLoadedOrUnloaded)
{
    OfObject& empty = add("empty");
    // With no records the update succeeds at once, and the null handle below proves that no
    // archive was touched.
    EXPECT_TRUE(wrapper_of(empty).update_variables());
    EXPECT_EQ(wrapper_of(empty).get_abc_handle(), nullptr);

    OfObject& object = add("x");
    TestWrapper& wrapper = with_files(object);
    OfObjectVariableValue* answer = variable(object, "answer");
    OfObjectVariableValue* b = variable(object, "b");
    CoreVector<unsigned int> ids;
    // Starting state: "answer" is found and "b" is not. Later updates compare against these flags.
    AbcTools::register_variables(object, CoreArray<OfObjectVariableValue*>{answer, b}, ids);
    TestSceneItem& module = module_of(object);
    // Drops whatever the module recorded during registration, so the lists checked below hold
    // update calls alone.
    module.clear_calls();
    // The file is the same, so no flag changes and the module must hear nothing.
    EXPECT_TRUE(wrapper.update_variables());
    EXPECT_TRUE(module.get_calls().empty());

    write_variables_archive(path, true);
    // Both versions may be written within the same clock tick. A fixed, clearly different file
    // time makes the change visible to the up-to-date check.
    set_file_time(path, 1000000000);
    // Makes the cache notice the new file before the wrapper loads its records again.
    reopen(files_of(path));
    EXPECT_TRUE(wrapper.update_variables());
    // The keys after the plus turned loaded and those after the minus turned unloaded; both arrive
    // in one call.
    const std::vector<std::string> expected = {"udpate_variables_status +" + std::to_string(b->get_variable_name_key()) +
                                               " -" + std::to_string(answer->get_variable_name_key())};
    EXPECT_EQ(module.get_calls(), expected);
    ASSERT_EQ(b->get_variable_value().get_count(), 1u);
    EXPECT_EQ(b->get_variable_value()[0].to_long_long(), 5);
    // The previous update stored the new flags, so a further one finds no difference and the
    // number of calls stays at 1.
    EXPECT_TRUE(wrapper.update_variables());
    EXPECT_EQ(module.get_calls().size(), 1u);
}

TEST_F(AbcToolsStaticsTest, PropertiesReadByNameComeBackExactInSixtyFourBits)
{
    OfObject& object = add("x");
    TestWrapper& wrapper = with_files(object);
    // Filled with -1, which the file does not contain, so that an element left alone can be told
    // from one written.
    long long values[5] = {-1, -1, -1, -1, -1};
    // A count of 0 returns before the handle reads anything: the result is 0, not the property's
    // size of 3, and the array is untouched.
    EXPECT_EQ(wrapper.get_variable_values_long("triple", values, 0), 0u);
    EXPECT_EQ(values[0], -1);
    {
        CoreLogCapture log(3);
        // The return value is the full size, 3, while two elements are written; values[2] must
        // still be -1.
        EXPECT_EQ(wrapper.get_variable_values_long("triple", values, 2), 3u);
        EXPECT_EQ(values[0], 1);
        EXPECT_EQ(values[1], 2);
        EXPECT_EQ(values[2], -1);
        EXPECT_TRUE(log.contains("Alembic: property 'triple' has 3 value(s), but only 2 value(s) were returned, as "
                                 "requested.\n",
                                 3));
    }
    {
        CoreLogCapture log(3);
        // Room for more than the property holds is no reason for a message, so the log has to stay
        // empty.
        EXPECT_EQ(wrapper.get_variable_values_long("triple", values, 5), 3u);
        EXPECT_EQ(values[2], 3);
        EXPECT_TRUE(log.get_texts().empty());
    }
    long long wide = 0, big = 0;
    EXPECT_EQ(wrapper.get_variable_values_long("wide", &wide, 1), 1u);
    EXPECT_EQ(wide, 1099511627776LL);
    EXPECT_EQ(wrapper.get_variable_values_long("unsigned", &big, 1), 1u);
    EXPECT_EQ(big, 3000000000LL);
    {
        CoreLogCapture log(2);
        // Starts at -1 so that the 0 found afterwards is known to have been written for the
        // refused value.
        long long nan = -1;
        // A refused value still counts towards the size, so the result is 1; the single warning is
        // what tells it from a stored 0.
        EXPECT_EQ(wrapper.get_variable_values_long("not_a_number", &nan, 1), 1u);
        EXPECT_EQ(nan, 0);
        EXPECT_EQ(log.get_texts(2).size(), 1u);
    }
    double doubles[3] = {0, 0, 0};
    EXPECT_EQ(wrapper.get_variable_values_double("triple", doubles, 3), 3u);
    EXPECT_DOUBLE_EQ(doubles[2], 3.0);
    // A missing property gives 0, the same answer as a count of 0.
    EXPECT_EQ(wrapper.get_variable_values_long("missing", values, 5), 0u);
}

// Instances through the framework's instances: which derived attributes
// become local when the instance's own values differ from the source's.
TEST_F(AbcToolsStaticsTest, InstancesLocaliseTheDerivedAttributesThatTheirOwnValuesMake)
{
    // One row of the table: setup edits the source and the instance, changed picks the attribute
    // handed to the check, and the three flags say which groups must then be local. It is a
    // function because the instance does not exist until the loop makes it.
    struct Case {
        const char* name;
        const char* cls;
        std::function<void(OfObject& source, OfObject& instance)> setup;
        const OfAttr* (*changed)(OfObject& instance);
        bool file_attrs, kinematic, hash_keys;
    };
    // Passes a null attribute, for a check that is not tied to one particular change.
    const auto none = [](OfObject&) -> const OfAttr* { return nullptr; };
    // The first two rows separate being local from being different: a local filename with the
    // source's value derives nothing, while a different value makes the file attributes and, for
    // geometry, the hash keys local.
    const Case cases[] = {
        {"same file name made local", "GeometryAbcMesh",
         [](OfObject&, OfObject& i) { i.get_attribute("filename")->localize(true, nullptr); }, none, false, false, false},
        {"own file name", "GeometryAbcMesh",
         [](OfObject&, OfObject& i) { i.get_attribute("filename")->set_string("other.abc"); }, none, true, false, true},
        {"own file name, pivot mode 1", "AbcXform",
         [](OfObject& s, OfObject& i) {
             // Pivot mode 1 is set on the source, so the instance's other file also makes its
             // transform its own; the kinematic flag is true here.
             s.get_attribute("pivot_mode")->set_long(1);
             i.get_attribute("filename")->set_string("other.abc");
         },
         none, true, true, false},
        {"one-frame object, own pre-behaviour", "AbcXform",
         [](OfObject& s, OfObject& i) {
             s.get_attribute("pivot_mode")->set_long(1);
             // With a single frame the instance's own pre-behaviour has no effect on its
             // transform, so nothing becomes local. The next row differs just in having two
             // frames.
             s.get_attribute("anim_frame_count")->set_long(1);
             i.get_attribute("pre_behavior")->set_long(2);
         },
         [](OfObject& i) -> const OfAttr* { return i.get_attribute("pre_behavior"); }, false, false, false},
        {"animated object, own pre-behaviour", "AbcXform",
         [](OfObject& s, OfObject& i) {
             s.get_attribute("pivot_mode")->set_long(1);
             s.get_attribute("anim_frame_count")->set_long(2);
             i.get_attribute("pre_behavior")->set_long(2);
         },
         [](OfObject& i) -> const OfAttr* { return i.get_attribute("pre_behavior"); }, false, true, false},
        {"pivot mode 1 over a source in mode 0", "AbcXform",
         [](OfObject&, OfObject& i) { i.get_attribute("pivot_mode")->set_long(1); },
         [](OfObject& i) -> const OfAttr* { return i.get_attribute("pivot_mode"); }, false, true, false},
        {"an unrelated attribute", "AbcXform",
         [](OfObject&, OfObject& i) {
             // The same differences as in earlier rows, but the attribute named as changed is
             // "translate", so the check must leave everything shared.
             i.get_attribute("pivot_mode")->set_long(1);
             i.get_attribute("filename")->set_string("other.abc");
         },
         [](OfObject& i) -> const OfAttr* { return i.get_attribute("translate"); }, false, false, false},
        {"geometry, own frame offset", "GeometryAbcMesh",
         [](OfObject&, OfObject& i) { i.get_attribute("frame_offset")->set_double(3.0); }, none, false, false, true},
    };
    // Numbers the objects, as in s0 and i0, because all rows share one factory; it is raised where
    // the instance is named.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OfObject& source = add(("s" + std::to_string(n)).c_str(), c.cls);
        source.get_attribute("filename")->set_string("a.abc");
        OfObject* instance = app.get_factory().add_instance(source, ("i" + std::to_string(n++)).c_str());
        ASSERT_TRUE(instance && instance->is_instance());
        // The edits come after the instance is made, so values set on the source have to reach it
        // through the link between the two.
        c.setup(source, *instance);
        TestWrapper& wrapper = wrapper_of(*instance);
        // Switches on the hash key step of TestWrapper for the geometry classes; rows with
        // "AbcXform" do not check their hash_keys flag.
        wrapper.geometry = std::string(c.cls) != "AbcXform";
        wrapper.check_need_localize_attrs(c.changed(*instance));
        for (const char* name : {"filename_sys", "anim_frame_count", "anim_range"})
            EXPECT_EQ(instance->get_attribute(name)->is_local(), c.file_attrs) << name;
        // "translate" stands here for the attributes that follow the kinematic state.
        EXPECT_EQ(instance->get_attribute("translate")->is_local(), c.kinematic);
        if (wrapper.geometry) {
            for (const char* name : {"data_hash_key", "base_data_hash_key"})
                EXPECT_EQ(instance->get_attribute(name)->is_local(), c.hash_keys) << name;
        }
    }
}

// The kinematic state is handed over only when it changes: back in pivot
// mode 0 the instance follows its source again, once.
TEST_F(AbcToolsStaticsTest, KinematicLocalisationIsHandedOverOnlyOnChange)
{
    OfObject& source = add("s");
    OfObject* instance = app.get_factory().add_instance(source, "i");
    ASSERT_TRUE(instance);
    TestWrapper& wrapper = wrapper_of(*instance);
    // The source stays in mode 0, so this value is the difference that makes the instance's
    // transform its own.
    instance->get_attribute("pivot_mode")->set_long(1);
    wrapper.check_need_localize_attrs(instance->get_attribute("pivot_mode"));
    EXPECT_TRUE(instance->get_attribute("translate")->is_local());
    instance->get_attribute("pivot_mode")->set_long(0);
    // With the modes equal again the state flips back, and "translate" returns to the source's
    // value.
    wrapper.check_need_localize_attrs(instance->get_attribute("pivot_mode"));
    EXPECT_FALSE(instance->get_attribute("translate")->is_local());
    // Already shared: a later check hands nothing over (a local value set
    // meanwhile stays).
    instance->get_attribute("translate")->localize(true, nullptr);
    // The state is still shared, as after the last check. A check that handed it over regardless
    // would undo the local value just set.
    wrapper.check_need_localize_attrs(nullptr);
    EXPECT_TRUE(instance->get_attribute("translate")->is_local());

    // Not an instance: nothing is touched.
    ChangeCounter changes(source);
    wrapper_of(source).check_need_localize_attrs(nullptr);
    EXPECT_TRUE(changes.names.empty());
}

}  // namespace
