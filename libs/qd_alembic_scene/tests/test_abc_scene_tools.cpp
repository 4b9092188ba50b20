// The kinematic attributes of Alembic-made objects: read-only state and
// reset values on plain objects and instances, localization, pivot values
// written to the scene item and the attributes, held back while asleep.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "abc_scene_test_support.h"
#include "qd_alembic_scene/abc_scene_tools.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_modules/module_scene_item.h"
#include "qd_of/of_class_factory.h"

namespace {

using abc_scene_test::AbcSceneTest;
using abc_scene_test::ChangeListener;
typedef RUzuzVec3<double> Vec3;

// One row per attribute, holding what the tests below expect of configure_objects_attributes
// (read_only, reset, reset_value) and of localize_kinematic_attributes (localized). Where reset is
// false, reset_value is never read.
struct Kinematic {
    const char* name;
    bool read_only;  // made read-only by the configuration
    bool reset;      // reset by it
    double reset_value;
    bool localized;  // visited by the localization
};
// Two expected counts further down rest on these rows: 14 of the 15 are made read-only and 14 are
// localized. The two sets differ by one row each, since base_matrix is configured but not
// localized and inherit_transform is localized but not configured. A row added here changes the
// warning counts in the test on missing attributes.
const Kinematic s_table[] = {
    {"translate", true, true, 0, true},           {"rotate", true, true, 0, true},
    {"scale", true, true, 1, true},               {"shear", true, true, 0, true},
    {"rotation_order", true, false, 0, true},     {"translate_offset", true, true, 0, true},
    {"rotate_offset", true, true, 0, true},       {"scale_offset", true, true, 1, true},
    {"rotation_offset_order", true, false, 0, true}, {"scale_pivot", true, true, 0, true},
    {"scale_pivot_offset", true, true, 0, true},  {"rotate_pivot", true, true, 0, true},
    {"rotate_pivot_offset", true, true, 0, true}, {"base_matrix", true, false, 0, false},
    {"inherit_transform", false, false, 0, true},
};

// Gives every kinematic attribute of the object a value of its own that no
// reset writes.
void scramble(OfObject& object)
{
    // The value is chosen by type and size, so the table needs no column for it. The last branch
    // takes base_matrix, whose 16 doubles get only element 3 changed, an element that is 0 in the
    // default matrix.
    for (const Kinematic& k : s_table) {
        OfAttr& attr = *object.get_attribute(k.name);
        // Three different components show a reset that misses one of them: a scale reset only in x
        // would read (1, 8, 9).
        if (attr.get_type() == OfAttr::TYPE_DOUBLE && attr.get_value_count() == 3) attr.set_vec3d(Vec3(7, 8, 9));
        else if (attr.get_type() == OfAttr::TYPE_LONG) attr.set_long(4);
        else if (attr.get_type() == OfAttr::TYPE_BOOL) attr.set_bool(false);
        else attr.set_double(5.0, 3);
    }
}

class AbcSceneToolsTest : public AbcSceneTest {};

TEST_F(AbcSceneToolsTest, ConfigureSetsTheReadOnlyStateAndResetsPlainObjects)
{
    struct Case {
        bool read_only;
        bool reset;
    } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    // One object serves all four cases, so each round has to scramble it again. The second round
    // relies on these writes getting through the read-only state that the first one left behind.
    OfObject& object = add("xform", "AbcXform");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.read_only) + std::to_string(c.reset));
        scramble(object);
        // The opposite state first, so that every visited attribute changes.
        for (const Kinematic& k : s_table) object.get_attribute(k.name)->set_read_only(!c.read_only);
        // Capturing starts after the preparation, so the zero expected below covers the
        // configuration call alone.
        CoreLogCapture log(2);
        AbcSceneTools::configure_objects_attributes(object, c.read_only, c.reset);
        EXPECT_EQ(log.get_count(), 0u);
        for (const Kinematic& k : s_table) {
            SCOPED_TRACE(k.name);
            const OfAttr& attr = *object.get_attribute(k.name);
            // With read_only true the attributes start out writable: translate has to turn
            // read-only, while inherit_transform, which the configuration does not visit, has to
            // stay as it was preset.
            EXPECT_EQ(attr.is_read_only(), k.read_only ? c.read_only : !c.read_only);
            if (attr.get_type() == OfAttr::TYPE_DOUBLE && attr.get_value_count() == 3) {
                // For scale with reset on, v is 1 and the expected vector is (1, 1, 1); with reset
                // off, v is 7 and the scrambled (7, 8, 9) is expected.
                const double v = k.reset && c.reset ? k.reset_value : 7.0;
                EXPECT_EQ(attr.get_vec3d(), Vec3(v, c.reset && k.reset ? v : 8.0, c.reset && k.reset ? v : 9.0));
            } else if (attr.get_type() == OfAttr::TYPE_LONG) {
                EXPECT_EQ(attr.get_long(), 4);
            } else if (attr.get_type() == OfAttr::TYPE_BOOL) {
                EXPECT_FALSE(attr.get_bool());
            } else {
                EXPECT_EQ(attr.get_value_count(), 16u);
                // The matrix keeps its scrambled element in all four cases, even with reset on; a
                // reset to identity would leave 0 here.
                EXPECT_EQ(attr.get_double(3), 5.0);
            }
        }
    }
}

TEST_F(AbcSceneToolsTest, ConfigureLeavesTheInheritedValuesOfAnInstanceAlone)
{
    OfObject& source = add("source", "AbcXform");
    source.get_attribute("translate")->set_vec3d(Vec3(1, 2, 3));
    source.get_attribute("scale")->set_vec3d(Vec3(2, 2, 2));
    OfObject* instance = factory().add_instance(source, "instance");
    ASSERT_TRUE(instance);
    ASSERT_TRUE(instance->is_instance());
    OfAttr& scale = *instance->get_attribute("scale");
    // Made local before the write, so that the 3s belong to the instance and the source keeps its
    // 2s. Translate stays inherited, which gives the call one attribute of each sort.
    scale.localize(true, nullptr);
    scale.set_vec3d(Vec3(3, 3, 3));
    ASSERT_TRUE(scale.is_local());

    AbcSceneTools::configure_objects_attributes(*instance, true, true);
    // The read-only state reaches an inherited attribute as well; being local decides only whether
    // the value is reset.
    EXPECT_TRUE(instance->get_attribute("translate")->is_read_only());
    EXPECT_TRUE(scale.is_read_only());
    // The inherited value is the source's; the local one is reset.
    EXPECT_FALSE(instance->get_attribute("translate")->is_local());
    EXPECT_EQ(instance->get_attribute("translate")->get_vec3d(), Vec3(1, 2, 3));
    EXPECT_EQ(source.get_attribute("translate")->get_vec3d(), Vec3(1, 2, 3));
    EXPECT_EQ(scale.get_vec3d(), Vec3(1, 1, 1));
    EXPECT_EQ(source.get_attribute("scale")->get_vec3d(), Vec3(2, 2, 2));
}

TEST_F(AbcSceneToolsTest, MissingAttributesCostOnlyTheLookupWarning)
{
    // The class has two of the table's attributes: translate, which both operations visit, and
    // inherit_transform, which only the localization does. That leaves 14 - 1 = 13 failed lookups
    // for the configuration and 14 - 2 = 12 for the localization.
    ASSERT_TRUE(factory().get_classes().add_from_cid(
        "class \"SparseXform\" { double[3] \"translate\" bool \"inherit_transform\" { value 1 } }"));
    OfObject& object = add("sparse", "SparseXform");
    object.get_attribute("translate")->set_vec3d(Vec3(1, 1, 1));
    {
        CoreLogCapture log(2);
        AbcSceneTools::configure_objects_attributes(object, true, true);
        // Every visited name but "translate" is missing ("inherit_transform" is not visited).
        EXPECT_EQ(log.get_texts(2).size(), 13u);
        EXPECT_TRUE(log.contains("unknown attribute 'rotate'"));
        EXPECT_FALSE(log.contains("'inherit_transform'"));
    }
    // The failed lookups do not stop the work: the one attribute present is still made read-only
    // and reset from (1, 1, 1).
    EXPECT_TRUE(object.get_attribute("translate")->is_read_only());
    EXPECT_EQ(object.get_attribute("translate")->get_vec3d(), Vec3(0, 0, 0));
    {
        // A capture of its own, so that the 13 warnings above are not counted again.
        CoreLogCapture log(2);
        AbcSceneTools::localize_kinematic_attributes(object, true);
        EXPECT_EQ(log.get_texts(2).size(), 12u);  // 14 visited, two present
    }
}

TEST_F(AbcSceneToolsTest, LocalizeVisitsEveryKinematicAttributeButTheBaseMatrix)
{
    OfObject& source = add("source", "AbcXform");
    OfObject* instance = factory().add_instance(source, "instance");
    ASSERT_TRUE(instance);
    AbcSceneTools::localize_kinematic_attributes(*instance, true);
    for (const Kinematic& k : s_table) EXPECT_EQ(instance->get_attribute(k.name)->is_local(), k.localized) << k.name;
    // Made local by hand because the first call left it inherited. If the call with false visited
    // the matrix, it would lose this state, and the negated column below would catch it.
    instance->get_attribute("base_matrix")->localize(true, nullptr);
    AbcSceneTools::localize_kinematic_attributes(*instance, false);
    for (const Kinematic& k : s_table) EXPECT_EQ(instance->get_attribute(k.name)->is_local(), !k.localized) << k.name;
}

// The matrix elements run from 100 to 115, all distinct and none of them found in an identity
// matrix, so each element checked later shows whether it was written and to the right place.
AbcPivotData pivot_data(const bool& use_matrix, const bool& inherits)
{
    AbcPivotData data;
    data.m_transform.translation = RUzuzVec3<double>(1, 2, 3);
    data.m_inherits = inherits;
    data.m_use_matrix = use_matrix;
    for (unsigned int i = 0; i < 16; ++i) data.m_matrix[i] = 100.0 + i;
    return data;
}

TEST_F(AbcSceneToolsTest, PivotValuesReachTheSceneItemAndTheMatrixOnlyWithItsFlag)
{
    for (const bool use_matrix : {false, true}) {
        SCOPED_TRACE(use_matrix);
        OfObject& object = add(use_matrix ? "with" : "without", "AbcXform");
        ChangeListener changes(object);
        AbcSceneTools::set_pivot_attributes(object, pivot_data(use_matrix, false), false);
        const ModuleSceneItem& item = *dynamic_cast<ModuleSceneItem*>(object.get_module());
        EXPECT_EQ(item.get_transform_at(0.0).translation, RUzuzVec3<double>(1, 2, 3));
        const OfAttr& matrix = *object.get_attribute("base_matrix");
        ASSERT_EQ(matrix.get_value_count(), 16u);
        // In a 4x4 matrix the indices 0, 5, 10 and 15 are the diagonal, so i % 5 == 0 spells out
        // the identity expected without the flag. With it, element 7 must be 107.
        for (unsigned int i = 0; i < 16; ++i)
            EXPECT_EQ(matrix.get_double(i), use_matrix ? 100.0 + i : (i % 5 == 0 ? 1.0 : 0.0)) << i;
        EXPECT_FALSE(object.get_attribute("inherit_transform")->get_bool());
        // No change at all is expected without the flag, so writing the identity again would fail
        // too. The inherit flag goes from true to false in both rounds.
        EXPECT_EQ(changes.count("base_matrix"), use_matrix ? 1u : 0u);
        EXPECT_EQ(changes.count("inherit_transform"), 1u);
    }
}

TEST_F(AbcSceneToolsTest, PivotValuesLeaveTheInheritedValuesOfAnInstance)
{
    OfObject& source = add("source", "AbcXform");
    OfObject* instance = factory().add_instance(source, "instance");
    ASSERT_TRUE(instance);
    // Neither attribute is local yet, so the data's matrix and its false flag must leave no trace
    // on the instance or, through it, on the source.
    AbcSceneTools::set_pivot_attributes(*instance, pivot_data(true, false), false);
    EXPECT_EQ(instance->get_attribute("base_matrix")->get_double(3), 0.0);
    EXPECT_TRUE(instance->get_attribute("inherit_transform")->get_bool());
    EXPECT_TRUE(source.get_attribute("inherit_transform")->get_bool());

    // The same call is repeated with both attributes local; now element 3 becomes 100 + 3 on the
    // instance, while the source still has 0.
    instance->get_attribute("base_matrix")->localize(true, nullptr);
    instance->get_attribute("inherit_transform")->localize(true, nullptr);
    AbcSceneTools::set_pivot_attributes(*instance, pivot_data(true, false), false);
    EXPECT_EQ(instance->get_attribute("base_matrix")->get_double(3), 103.0);
    EXPECT_FALSE(instance->get_attribute("inherit_transform")->get_bool());
    EXPECT_EQ(source.get_attribute("base_matrix")->get_double(3), 0.0);
    EXPECT_TRUE(source.get_attribute("inherit_transform")->get_bool());
}

TEST_F(AbcSceneToolsTest, PutAsleepTheChangesWaitForTheWaking)
{
    OfObject& object = add("xform", "AbcXform");
    ChangeListener changes(object);
    // An outer sleep shows the operation's own waking is nested in it.
    object.asleep();
    AbcSceneTools::set_pivot_attributes(object, pivot_data(true, false), true);
    EXPECT_TRUE(changes.names.empty());
    EXPECT_TRUE(object.is_asleep());
    // This ends the outer sleep, the last one, and only now does the listener hear of the changes,
    // once for each attribute.
    object.awake(false);
    EXPECT_FALSE(object.is_asleep());
    EXPECT_EQ(changes.count("base_matrix"), 1u);
    EXPECT_EQ(changes.count("inherit_transform"), 1u);

    // Alone, the operation leaves the object awake with its changes sent.
    changes.names.clear();
    // The first call left inherit_transform false, so passing true here gives the listener a real
    // change to count.
    AbcSceneTools::set_pivot_attributes(object, pivot_data(true, true), true);
    EXPECT_FALSE(object.is_asleep());
    EXPECT_EQ(changes.count("inherit_transform"), 1u);
    EXPECT_TRUE(object.get_attribute("inherit_transform")->get_bool());
}

} // namespace
