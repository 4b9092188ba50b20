// The import items: what each kind writes into its object, in which order
// and of which kind; the transform in both pivot modes, visibility, shading
// groups, the subdivision flag, the camera's lens and fit mode, and the
// point-cloud keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "abc_scene_archives.h"
#include "abc_scene_test_support.h"
#include "qd_alembic_scene/abc_item.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_modules/module_scene_item.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_time.h"

namespace {

using namespace abc_scene_test;
typedef std::vector<std::string> Names;

// Returns every value in index order, so one comparison covers the number of values, their order
// and their content.
std::vector<std::string> strings_of(const OfAttr& attr)
{
    std::vector<std::string> values;
    for (unsigned int i = 0; i < attr.get_value_count(); ++i) values.push_back(attr.get_string(i).get_data());
    return values;
}
std::vector<double> doubles_of(const OfAttr& attr)
{
    std::vector<double> values;
    for (unsigned int i = 0; i < attr.get_value_count(); ++i) values.push_back(attr.get_double(i));
    return values;
}

// The fields every kind shares, filled as the walk fills them.
void fill_common(AbcItem& item, OfObject& object)
{
    // The item refers to an object that the test made beforehand; it is still there to be read
    // once the item is gone.
    item.m_object = &object;
    // Two files and, below, two timestamps, so a write that stopped after the first value would
    // show.
    item.m_file_list = AbcFileList(CoreArray<CoreString>{CoreString("/a/one.abc"), CoreString("/a/two.abc")});
    item.m_full_name = "/group/thing";
    item.m_timestamps = CoreArray<int32_t>{11, 22};
    // Two zeros are the range of something that does not move.
    item.m_anim_range = CoreArray<double>{0.0, 0.0};
}

AbcPivotData moved_pivot()
{
    // Three different numbers, so that swapped axes or a wrong matrix element would show.
    AbcPivotData data;
    data.m_transform.translation = RUzuzVec3<double>(1, 2, 3);
    data.m_inherits = false;
    return data;
}

class AbcItemTest : public AbcSceneTest {};

TEST_F(AbcItemTest, EachKindWritesItsAttributesInOrder)
{
    // Declared before the items because shapes and the camera keep a pointer to it; it has to live
    // until they have written.
    const AbcPivotData pivot = moved_pivot();
    // What the common part writes for a defined visibility and the matrix mode.
    const Names common = {"filename_sys", "object_name", "data_hash_key_timestamp", "visibility_type",
                          "visibility_range", "valid_data"};
    const Names transform = {"base_matrix", "inherit_transform"};
    const Names geometry = {"base_data_hash_key", "data_hash_key", "properties_hash_key", "deformation_type",
                            "deform_frame_count", "anim_frame_count", "anim_range", "deform_range",
                            "shading_groups", "materials", "visibles", "uv_maps", "uv_maps_loaded",
                            "clip_maps", "displacements", "sg_shading_variables"};
    // Joins the lists in the order given. That order is part of the expectation, as the names are
    // compared as a sequence.
    auto join = [](std::initializer_list<Names> parts) {
        Names all;
        for (const Names& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const struct Case {
        const char* cls;
        // A function rather than a finished item, so each item is made in its own turn of the
        // loop.
        std::function<std::unique_ptr<AbcItem>()> make;
        Names expected;
    } cases[] = {
        {"AbcXform",
         [&] {
             auto item = std::make_unique<AbcLocator>();
             // A transform item holds its pivot data by value. The other kinds are given a pointer
             // to the data of the transform merged into them.
             item->m_pivot_data = pivot;
             item->m_sample_count = 1;
             return std::unique_ptr<AbcItem>(std::move(item));
         },
         join({common, transform, {"anim_frame_count", "anim_range"}})},
        {"GeometryAbcMesh",
         [&] {
             auto item = std::make_unique<AbcMesh>();
             // The flag is written only when it differs from the object's, so it has to be set for
             // the name to appear in the expected list.
             item->m_subdivision = true;
             return std::unique_ptr<AbcItem>(std::move(item));
         },
         join({common, transform, geometry, {"enable_subdivision_surface"}})},
        {"GeometryAbcFur", [&] { return std::unique_ptr<AbcItem>(std::make_unique<AbcCurve>()); },
         join({common, transform, geometry})},
        {"GeometryAbcPointCloud", [&] { return std::unique_ptr<AbcItem>(std::make_unique<AbcPointCloud>()); },
         join({common, transform, geometry})},
        {"CameraAlembic",
         [&] {
             // No schema is set, so the lens names below come from a default sample. "fit_mode" is
             // not among them, because that sample has no fit hint.
             auto item = std::make_unique<AbcCamera>();
             item->m_parent_pivot = &pivot;
             item->m_anim_frame_count = 3;
             item->m_deform_range = CoreArray<double>{0.5, 1.5};
             return std::unique_ptr<AbcItem>(std::move(item));
         },
         join({common, transform,
               {"deform_frame_count", "anim_frame_count", "anim_range", "deform_range", "horizontal_aperture",
                "vertical_aperture", "focal_length", "focus_distance", "f_stop", "lens_ratio", "overscan",
                "film_offset"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls);
        OfObject& object = add((std::string(c.cls) + "_o").c_str(), c.cls);
        std::unique_ptr<AbcItem> item = c.make();
        fill_common(*item, object);
        // A defined visibility brings in the two visibility names; the type arrives in the
        // attribute as 1.
        item->m_visibility.m_type = AbcVisibilityHeader::VISIBILITY_TYPE_ANIMATED;
        item->m_visibility.m_time_range = CoreArray<double>{0.25, 2.0};
        // Applies to the mesh, the curve and the point cloud. The transform and the camera got
        // their values when they were made.
        if (AbcGeometry* shape = dynamic_cast<AbcGeometry*>(item.get())) {
            shape->m_parent_pivot = &pivot;
            shape->m_base_data_hash_key = "ABC:base";
            shape->m_data_hash_key = "ABC:now";
            shape->m_properties_hash_key = "ABC:props";
            shape->m_deformation_type = 2;
            // Four samples but two animation frames: the differing numbers show which one ends up
            // in "deform_frame_count" (4) and which in "anim_frame_count" (2).
            shape->m_sample_count = 4;
            shape->m_anim_frame_count = 2;
            shape->m_deform_range = CoreArray<double>{1.0, 4.0};
            // Two groups, so the attributes with one value per group need two entries each.
            shape->m_shading_groups.add("skin");
            shape->m_shading_groups.add("eyes");
            shape->m_uv_map = "st";
        }
        // Attached after the object has been made and right before the write, so it records the
        // names touched by that write.
        ChangeListener changes(object);
        CoreLogCapture log(2);
        EXPECT_TRUE(item->set_object_attributes(AbcItem::PIVOT_MODE_MATRIX));
        // A name the class lacks would be warned of at this level, so a count of 0 also means that
        // each class has the names written to it.
        EXPECT_EQ(log.get_count(), 0u) << log.get_all_text().get_data();
        EXPECT_TRUE(item->m_configured);
        // Compares the sequence, not just the set of names: moving a write within the item makes
        // this fail.
        EXPECT_EQ(changes.first_seen(), c.expected);

        EXPECT_EQ(strings_of(*object.get_attribute("filename_sys")), (Names{"/a/one.abc", "/a/two.abc"}));
        EXPECT_EQ(object.get_attribute("object_name")->get_string(0), "/group/thing");
        const OfAttr& times = *object.get_attribute("data_hash_key_timestamp");
        ASSERT_EQ(times.get_value_count(), 2u);
        EXPECT_EQ(times.get_long(0), 11);
        EXPECT_EQ(times.get_long(1), 22);
        EXPECT_EQ(object.get_attribute("visibility_type")->get_long(), 1);
        EXPECT_EQ(doubles_of(*object.get_attribute("visibility_range")), (std::vector<double>{0.25, 2.0}));
        EXPECT_TRUE(object.get_attribute("valid_data")->get_bool());
        EXPECT_EQ(object.get_attribute("pivot_mode")->get_long(), 0);
        // With column vectors stored row by row, the translation sits in elements 3, 7 and 11.
        // Elements 0 and 15 are ones on the diagonal, as there is no rotation or scale.
        const std::vector<double> matrix = doubles_of(*object.get_attribute("base_matrix"));
        ASSERT_EQ(matrix.size(), 16u);
        EXPECT_EQ((std::vector<double>{matrix[3], matrix[7], matrix[11], matrix[0], matrix[15]}),
                  (std::vector<double>{1, 2, 3, 1, 1}));
        EXPECT_FALSE(object.get_attribute("inherit_transform")->get_bool());
        // Still the zeros from fill_common, while the shapes' "deform_range" is 1 to 4: the two
        // ranges come from separate members.
        EXPECT_EQ(doubles_of(*object.get_attribute("anim_range")), (std::vector<double>{0.0, 0.0}));

        if (dynamic_cast<AbcGeometry*>(item.get())) {
            EXPECT_EQ(object.get_attribute("base_data_hash_key")->get_string(0), "ABC:base");
            EXPECT_EQ(object.get_attribute("data_hash_key")->get_string(0), "ABC:now");
            EXPECT_EQ(object.get_attribute("properties_hash_key")->get_string(0), "ABC:props");
            EXPECT_EQ(object.get_attribute("deformation_type")->get_long(), 2);
            EXPECT_EQ(object.get_attribute("deform_frame_count")->get_long(), 4);
            EXPECT_EQ(object.get_attribute("anim_frame_count")->get_long(), 2);
            EXPECT_EQ(doubles_of(*object.get_attribute("deform_range")), (std::vector<double>{1.0, 4.0}));
            EXPECT_EQ(strings_of(*object.get_attribute("shading_groups")), (Names{"skin", "eyes"}));
            // Each of the two groups gets the default material.
            EXPECT_EQ(strings_of(*object.get_attribute("materials")),
                      (Names{"project://default/material", "project://default/material"}));
            const OfAttr& visibles = *object.get_attribute("visibles");
            ASSERT_EQ(visibles.get_value_count(), 2u);
            EXPECT_TRUE(visibles.get_bool(0) && visibles.get_bool(1));
            EXPECT_EQ(strings_of(*object.get_attribute("uv_maps")), (Names{"st"}));
            EXPECT_TRUE(object.get_attribute("uv_maps_loaded")->get_bool());
            // One empty string per group: these arrays follow the groups in length even though
            // there is nothing to put into them.
            for (const char* name : {"clip_maps", "displacements", "sg_shading_variables"})
                EXPECT_EQ(strings_of(*object.get_attribute(name)), (Names{"", ""})) << name;
        }
    }
}

TEST_F(AbcItemTest, AStaticMeshWithoutFaceSetsGetsTheDefaultGroupAndNoOptionalValues)
{
    OfObject& xform = add("xform", "AbcXform");
    OfObject& mesh = add("mesh", "GeometryAbcMesh");
    AbcLocator locator;
    fill_common(locator, xform);
    // Transform and mesh both have one sample, yet just the transform writes its frame count; the
    // checks below hold the two against each other.
    locator.m_sample_count = 1;
    AbcMesh item;
    fill_common(item, mesh);
    item.m_sample_count = 1;
    item.m_anim_frame_count = 1;
    // The base key is the one key given, so "data_hash_key" and "properties_hash_key" stay empty
    // and must not be written.
    item.m_base_data_hash_key = "ABC:base";
    ChangeListener xform_changes(xform), changes(mesh);
    locator.set_object_attributes(AbcItem::PIVOT_MODE_MATRIX);
    item.set_object_attributes(AbcItem::PIVOT_MODE_MATRIX);

    // A static transform: one frame, the range [0, 0]; the mesh below it
    // writes no count of 1 but the range.
    EXPECT_EQ(xform.get_attribute("anim_frame_count")->get_long(), 1);
    EXPECT_EQ(doubles_of(*xform.get_attribute("anim_range")), (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(changes.count("anim_frame_count"), 0u);
    EXPECT_EQ(doubles_of(*mesh.get_attribute("anim_range")), (std::vector<double>{0.0, 0.0}));
    // Undefined visibility, the matrix mode, empty keys, no uv map, no
    // merged transform: none of them is written.
    for (const char* name : {"visibility_type", "visibility_range", "pivot_mode", "data_hash_key",
                             "properties_hash_key", "uv_maps", "deform_range", "base_matrix", "inherit_transform"}) {
        EXPECT_EQ(changes.count(name), 0u) << name;
        // Of these names the transform writes the two that carry its own pivot data. The mesh
        // writes neither, as it has no m_parent_pivot.
        EXPECT_EQ(xform_changes.count(name), std::string(name) == "base_matrix" || std::string(name) == "inherit_transform" ? 1u : 0u)
            << name;
    }
    EXPECT_EQ(strings_of(*mesh.get_attribute("shading_groups")), (Names{"default"}));
    // The default group is also added to the item's own list, not just to the attribute. The
    // arrays checked next have one entry for it.
    EXPECT_EQ(item.m_shading_groups.get_count(), 1u);
    EXPECT_EQ(strings_of(*mesh.get_attribute("materials")), (Names{"project://default/material"}));
    // Checked first, because the next line reads element 0.
    ASSERT_EQ(mesh.get_attribute("visibles")->get_value_count(), 1u);
    EXPECT_TRUE(mesh.get_attribute("visibles")->get_bool(0));
    for (const char* name : {"clip_maps", "displacements", "sg_shading_variables"})
        EXPECT_EQ(strings_of(*mesh.get_attribute(name)), (Names{""})) << name;
}

TEST_F(AbcItemTest, TheSubdivisionFlagIsWrittenOnlyOnAChange)
{
    // The flag on the object, the flag in the item and the number of writes expected: 0 where they
    // agree, 1 where they differ.
    const struct {
        bool current;
        bool subdivision;
        size_t events;
    } cases[] = {{false, false, 0}, {true, true, 0}, {false, true, 1}, {true, false, 1}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        // A new mesh for each row, so the flag left by one row cannot decide the next. The trace
        // above shows the number in its name.
        OfObject& mesh = add(("mesh" + std::to_string(n++)).c_str(), "GeometryAbcMesh");
        // Set before the listener is attached; otherwise this change would be counted along with
        // the item's.
        mesh.get_attribute("enable_subdivision_surface")->set_bool(c.current);
        AbcMesh item;
        fill_common(item, mesh);
        item.m_subdivision = c.subdivision;
        ChangeListener changes(mesh);
        item.set_object_attributes(AbcItem::PIVOT_MODE_MATRIX);
        EXPECT_EQ(changes.count("enable_subdivision_surface"), c.events);
        // Holds for the rows without a write as well, since there the flag was right from the
        // start.
        EXPECT_EQ(mesh.get_attribute("enable_subdivision_surface")->get_bool(), c.subdivision);
        EXPECT_TRUE(item.m_configured);
    }
}

TEST_F(AbcItemTest, ThePivotModeDecomposesTheTransformThroughTheSceneTools)
{
    // One object of each way to carry a transform: the locator holds the data itself, the curve
    // points to that of a merged one.
    OfObject& xform = add("xform", "AbcXform");
    OfObject& curve = add("curve", "GeometryAbcFur");
    const AbcPivotData pivot = moved_pivot();
    AbcLocator locator;
    fill_common(locator, xform);
    locator.m_pivot_data = pivot;
    AbcCurve item;
    fill_common(item, curve);
    item.m_parent_pivot = &pivot;
    ChangeListener xform_changes(xform), changes(curve);
    locator.set_object_attributes(AbcItem::PIVOT_MODE_PIVOTS);
    item.set_object_attributes(AbcItem::PIVOT_MODE_PIVOTS);
    for (OfObject* object : {&xform, &curve}) {
        SCOPED_TRACE(object->get_name().get_data());
        EXPECT_EQ(object->get_attribute("pivot_mode")->get_long(), 1);
        // The transform went to the scene item; the attributes are read-only
        // and the matrix, whose flag is clear, is left alone.
        const ModuleSceneItem& scene_item = *dynamic_cast<ModuleSceneItem*>(object->get_module());
        EXPECT_EQ(scene_item.get_transform_at(0.0).translation, RUzuzVec3<double>(1, 2, 3));
        EXPECT_TRUE(object->get_attribute("translate")->is_read_only());
        EXPECT_TRUE(object->get_attribute("base_matrix")->is_read_only());
        EXPECT_FALSE(object->get_attribute("inherit_transform")->get_bool());
        // Element 3 would be 1 if the matrix had been written as in matrix mode.
        EXPECT_EQ(object->get_attribute("base_matrix")->get_double(3), 0.0);
    }
    // Read-only first, then the pivot values.
    EXPECT_LT(std::find(changes.names.begin(), changes.names.end(), "translate"),
              std::find(changes.names.begin(), changes.names.end(), "inherit_transform"));
    EXPECT_EQ(xform_changes.count("inherit_transform"), 1u);
}

TEST_F(AbcItemTest, AMergedLocatorWritesNothingButIsConfigured)
{
    OfObject& xform = add("xform", "AbcXform");
    AbcLocator merged;
    // Given an object on purpose: with m_to_create false it has to stay untouched all the same.
    fill_common(merged, xform);
    merged.m_to_create = false;
    // Has no object at all, so set_object_attributes() must return before using one.
    AbcLocator without_object;
    ChangeListener changes(xform);
    EXPECT_TRUE(merged.set_object_attributes(AbcItem::PIVOT_MODE_MATRIX));
    EXPECT_TRUE(without_object.set_object_attributes(AbcItem::PIVOT_MODE_MATRIX));
    EXPECT_TRUE(changes.names.empty());
    // Having nothing to write counts as success: both calls return true and both items end up
    // configured.
    EXPECT_TRUE(merged.m_configured);
    EXPECT_TRUE(without_object.m_configured);
}

// Objects of one class written one after the other find each attribute
// where the previous one held it only when the name there agrees: an object
// whose attributes were moved gets its values in its own attributes.
TEST_F(AbcItemTest, AnObjectWithMovedAttributesGetsItsOwnValues)
{
    OfObject& first = add("first", "AbcXform");
    OfObject& moved = add("moved", "AbcXform");
    const unsigned int name_index = moved.find_attribute_index(CoreString("object_name"));
    const unsigned int range_index = moved.find_attribute_index(CoreString("anim_range"));
    ASSERT_NE(name_index, range_index);
    // Puts "object_name" where "anim_range" was, so the place found in "first" now holds another
    // attribute in "moved".
    moved.set_attribute_index(*moved.get_attribute("object_name"), range_index);
    // Makes sure that the move took effect; without it the loop would pass without testing
    // anything.
    ASSERT_NE(moved.find_attribute_index(CoreString("object_name")), name_index);
    // "first" has to be written before "moved", so that the places it had are the ones tried next.
    for (OfObject* object : {&first, &moved}) {
        SCOPED_TRACE(object->get_name().get_data());
        // A new item for each object, so nothing is carried from one to the other in the item
        // itself.
        AbcLocator item;
        fill_common(item, *object);
        item.m_full_name = object == &first ? "/first" : "/moved";
        // Three samples, read back as "anim_frame_count" 3, which shows that the values after the
        // moved name also land in their own attributes.
        item.m_sample_count = 3;
        item.m_anim_range = CoreArray<double>{1.0, 3.0};
        item.set_object_attributes(AbcItem::PIVOT_MODE_MATRIX);
        EXPECT_EQ(object->get_attribute("object_name")->get_string(0), item.m_full_name);
        EXPECT_EQ(doubles_of(*object->get_attribute("anim_range")), (std::vector<double>{1.0, 3.0}));
        EXPECT_EQ(object->get_attribute("anim_frame_count")->get_long(0), 3);
    }
}

TEST_F(AbcItemTest, ValidDataIsWrittenWhenTheClassHasItWithoutAWarningOtherwise)
{
    // A class with a single attribute, so the other common names have nowhere to go.
    ASSERT_TRUE(factory().get_classes().add_from_cid("class \"BareXform\" { string \"object_name\" }"));
    OfObject& bare = add("bare", "BareXform");
    // The base class itself, without a kind's additions, so just the common part runs. Visibility
    // is left undefined, which keeps its two names out as well.
    AbcItem item(AbcItem::TYPE_LOCATOR);
    item.m_object = &bare;
    item.m_full_name = "/x";
    CoreLogCapture log(2);
    // Missing attributes do not make the call fail.
    EXPECT_TRUE(item.set_object_attributes(AbcItem::PIVOT_MODE_MATRIX));
    EXPECT_EQ(bare.get_attribute("object_name")->get_string(0), "/x");
    // The two other common names are missing and warned of; "valid_data" is not.
    EXPECT_EQ(log.get_texts(2).size(), 2u);
    EXPECT_FALSE(log.contains("valid_data"));
}

// ---- Cameras -----------------------------------------------------------------------

class AbcCameraItemTest : public AbcItemTest {
protected:
    // Cameras "cam<i>" whose one sample carries the operations' hints, and
    // "lens" with two samples at 0 and 1 (focal length 35 then 50).
    void write(const std::vector<std::vector<std::string>>& hints)
    {
        write_archive(folder.get_file("cams.abc"), [&](Abc::OObject& top) {
            for (size_t i = 0; i < hints.size(); ++i) {
                G::CameraSample sample;
                // The hint is what matters here; the scale itself keeps its default value.
                for (const std::string& hint : hints[i]) sample.addOp(G::FilmBackXformOp(G::kScaleFilmBackOperation, hint));
                G::OCamera(top, "cam" + std::to_string(i)).getSchema().set(sample);
            }
            // A step of 1 from 0, so the two focal lengths lie at the times 0 and 1.
            G::OCamera lens(top, "lens", uniform(top, 1.0, 0.0));
            // The samples differ in focal length alone, so that value tells which of them was
            // read.
            for (const double focal : {35.0, 50.0}) {
                G::CameraSample sample;
                sample.setFocalLength(focal);
                sample.setHorizontalAperture(3.6);
                sample.setVerticalAperture(2.4);
                sample.setHorizontalFilmOffset(0.5);
                sample.setVerticalFilmOffset(-0.25);
                sample.setLensSqueezeRatio(2.0);
                // Four different numbers in the order left, right, top, bottom, the order in which
                // "overscan" is expected to hold them.
                sample.setOverScanLeft(0.1);
                sample.setOverScanRight(0.2);
                sample.setOverScanTop(0.3);
                sample.setOverScanBottom(0.4);
                sample.setFStop(2.8);
                sample.setFocusDistance(7.0);
                lens.getSchema().set(sample);
            }
        });
        // Opened once write_archive() has returned, when the cameras written in the callback are
        // gone. schema() needs this archive, so write() has to be called first.
        archive = read_archive(folder.get_file("cams.abc"));
    }
    std::unique_ptr<G::ICameraSchema> schema(const std::string& name)
    {
        // Makes a new schema object on each call and gives it to the caller, so each item owns one
        // of its own.
        return std::make_unique<G::ICameraSchema>(G::ICamera(archive.getTop(), name).getSchema());
    }

    CoreTempFolder folder;
    // Declared after the folder and so destroyed before it: the archive is let go before the
    // folder that holds its file.
    Abc::IArchive archive;
};

TEST_F(AbcCameraItemTest, TheFitModeComesFromTheFirstKnownFitHint)
{
    const struct {
        std::vector<std::string> hints;
        int32_t fit_mode;  // the class default 1 when none applies
        // Tells a written default from an untouched one: "filmFitVert" gives 1 with one event,
        // "scale" leaves the class's 1 with none.
        size_t events;
    } cases[] = {
        {{"filmFitHorz"}, 0, 1},
        {{"filmFitVert"}, 1, 1},
        {{"filmFitFill"}, 3, 1},
        {{"filmFitOver"}, 3, 1},
        {{"filmFitOffs", "filmFitHorz"}, 0, 1},  // an unknown fit hint is passed over
        {{"filmFitFill", "filmFitVert"}, 3, 1},  // the first one counts
        {{"scale"}, 1, 0},
        {{}, 1, 0},
    };
    std::vector<std::vector<std::string>> hints;
    // Keeps the order of the table, so row i is the camera "cam<i>" in the archive.
    for (const auto& c : cases) hints.push_back(c.hints);
    write(hints);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        OfObject& object = add(("camera" + std::to_string(i)).c_str(), "CameraAlembic");
        AbcCamera item;
        fill_common(item, object);
        item.m_camera_schema = schema("cam" + std::to_string(i));
        ChangeListener changes(object);
        item.set_object_attributes(AbcItem::PIVOT_MODE_MATRIX);
        EXPECT_EQ(object.get_attribute("fit_mode")->get_long(), cases[i].fit_mode);
        EXPECT_EQ(changes.count("fit_mode"), cases[i].events);
        // The set-up uses the schema up: the item lets go of it once the attributes are written.
        EXPECT_FALSE(item.m_camera_schema);
        EXPECT_TRUE(item.m_configured);
    }
}

TEST_F(AbcCameraItemTest, LensValuesInMetresFromTheSampleNearestTheCurrentTime)
{
    // No hint lists, so the archive holds "lens" and nothing else.
    write({});
    const struct {
        double time;
        double focal_length;
    } cases[] = {{0.0, 0.035}, {0.4, 0.035}, {0.6, 0.05}, {3.0, 0.05}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        // Set before the attributes are written, because the item takes its sample by the scene's
        // current time.
        factory().get_time().set_current(c.time);
        OfObject& object = add(("camera" + std::to_string(n++)).c_str(), "CameraAlembic");
        AbcCamera item;
        fill_common(item, object);
        item.m_camera_schema = schema("lens");
        item.set_object_attributes(AbcItem::PIVOT_MODE_MATRIX);
        EXPECT_DOUBLE_EQ(object.get_attribute("focal_length")->get_double(), c.focal_length);
        // The aperture is divided by 100 (3.6 to 0.036) and the focal length by 1000 (35 to
        // 0.035), hence the comparison with a tolerance for rounding.
        EXPECT_DOUBLE_EQ(object.get_attribute("horizontal_aperture")->get_double(), 0.036);
        EXPECT_DOUBLE_EQ(object.get_attribute("vertical_aperture")->get_double(), 0.024);
        // This value, the f-stop, the squeeze ratio and the overscan pass unscaled, so they are
        // compared exactly.
        EXPECT_EQ(object.get_attribute("focus_distance")->get_double(), 7.0);
        EXPECT_EQ(object.get_attribute("f_stop")->get_double(), 2.8);
        EXPECT_EQ(object.get_attribute("lens_ratio")->get_double(), 2.0);
        EXPECT_EQ(doubles_of(*object.get_attribute("overscan")), (std::vector<double>{0.1, 0.2, 0.3, 0.4}));
        const std::vector<double> offset = doubles_of(*object.get_attribute("film_offset"));
        ASSERT_EQ(offset.size(), 2u);
        // Scaled like the apertures, with the sign kept: 0.5 becomes 0.005 and -0.25 becomes
        // -0.0025.
        EXPECT_DOUBLE_EQ(offset[0], 0.005);
        EXPECT_DOUBLE_EQ(offset[1], -0.0025);
    }
}

TEST_F(AbcCameraItemTest, TheSchemaHasOneOwnerSetUpOrNot)
{
    // The inner braces stand for one camera without hints, "cam0"; a plain {} as in the test above
    // would write none.
    write({{}});
    OfObject& object = add("camera", "CameraAlembic");
    {
        // Covers an item that is dropped before its set-up, when the schema is still there to be
        // freed.
        AbcCamera never_set_up;
        never_set_up.m_camera_schema = schema("cam0");
    }  // freed by its owner alone (the sanitizer build sees a second free)
    AbcCamera item;
    fill_common(item, object);
    item.m_camera_schema = schema("cam0");
    item.set_object_attributes(AbcItem::PIVOT_MODE_MATRIX);
    // Set-up has released the schema already, so the item's destructor finds none.
    EXPECT_FALSE(item.m_camera_schema);
    // A second set-up has no schema left and writes the default sample.
    item.set_object_attributes(AbcItem::PIVOT_MODE_MATRIX);
    EXPECT_FALSE(item.m_camera_schema);
    static_assert(!std::is_copy_constructible<AbcCamera>::value && !std::is_copy_assignable<AbcItem>::value,
                  "items have one owner");
}

// ---- Point-cloud keys ------------------------------------------------------------------

class AbcPointKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        write_archive(folder.get_file("points.abc"), [](Abc::OObject& top) {
            const uint32_t ts = uniform(top, 1.0, 0.0);
            // The two samples have equal ids and differ in the second point's x, 1 against 2, so a
            // change of key can come from the positions alone.
            G::OPointsSchema::Sample a{{{0, 0, 0}, {1, 0, 0}}, {1, 2}, {}};
            G::OPointsSchema::Sample b{{{0, 0, 0}, {2, 0, 0}}, {1, 2}, {}};
            G::OPoints one(top, "one", ts);
            one.getSchema().set(a);
            // The same content as "one" under another name, to show that the name has no part in
            // the key.
            G::OPoints same(top, "same", ts);
            same.getSchema().set(a);
            G::OPoints moving(top, "moving", ts);
            moving.getSchema().set(a);
            moving.getSchema().set(b);
            // Ids with samples, positions without any.
            Abc::OObject ids_only(top, "ids_only", [] {
                // The schema title in the metadata lets this object, put together from single
                // properties, be opened as points by keys_of().
                Abc::MetaData meta;
                meta.set("schema", G::kPointsSchemaTitle);
                return meta;
            }());
            Abc::OCompoundProperty geom(ids_only.getProperties(), ".geom");
            // Declared but given no sample, while "id" below gets two.
            Abc::OArrayProperty(geom, "P", Abc::DataType(Alembic::Util::kFloat32POD, 3), ts);
            Abc::OArrayProperty ids(geom, "id", Abc::DataType(Alembic::Util::kUint64POD), ts);
            const uint64_t values[2] = {1, 2};
            for (int i = 0; i < 2; ++i)
                ids.set(Abc::ArraySample(values, Abc::DataType(Alembic::Util::kUint64POD), Abc::Dimensions(2)));
        });
        archive = read_archive(folder.get_file("points.abc"));
    }
    // Reads the keys straight from the archive, without a walk or an object. The time is a pointer
    // because it may be left out: null stands for no given time.
    std::unique_ptr<AbcPointCloud> keys_of(const std::string& name, const double* time)
    {
        auto item = std::make_unique<AbcPointCloud>();
        item->read_keys(G::IPoints(archive.getTop(), name).getSchema(), time);
        return item;
    }
    static bool is_digest_key(const CoreString& key)
    {
        const std::string text(key.get_data());
        // "ABC:" plus 32 digits makes 36 characters. The bare "ABC" already fails on its length,
        // and the line below accepts lowercase hexadecimal digits only.
        if (text.size() != 36 || text.compare(0, 4, "ABC:") != 0) return false;
        return text.find_first_not_of("0123456789abcdef", 4) == std::string::npos;
    }

    CoreTempFolder folder;
    Abc::IArchive archive;
};

TEST_F(AbcPointKeysTest, KeysFollowThePositionsDigests)
{
    // Samples lie at 0 and 1, so the first time falls on the first sample, a hair after its start,
    // and the second on the last.
    const double at_first = 1e-9, later = 1.0;
    const auto one = keys_of("one", &later);
    EXPECT_TRUE(is_digest_key(one->m_base_data_hash_key)) << one->m_base_data_hash_key.get_data();
    // With a single sample the base key says it all, and the key for the current data stays empty.
    EXPECT_TRUE(one->m_data_hash_key.is_empty());
    EXPECT_EQ(keys_of("same", &later)->m_base_data_hash_key, one->m_base_data_hash_key);

    const auto moving_first = keys_of("moving", &at_first);
    // The base key is that of the first sample, whatever the time. Both objects start with the
    // same positions, so their base keys agree.
    EXPECT_EQ(moving_first->m_base_data_hash_key, one->m_base_data_hash_key);
    // On the first sample the data key and the base key describe the same positions.
    EXPECT_EQ(moving_first->m_data_hash_key, moving_first->m_base_data_hash_key);
    const auto moving_later = keys_of("moving", &later);
    EXPECT_TRUE(is_digest_key(moving_later->m_data_hash_key));
    // At time 1 the data key follows the second sample while the base key stays with the first.
    EXPECT_NE(moving_later->m_data_hash_key, moving_later->m_base_data_hash_key);
    // Without a time the first sample is used.
    EXPECT_EQ(keys_of("moving", nullptr)->m_data_hash_key, one->m_base_data_hash_key);
    // The reader computes no properties key for points.
    EXPECT_TRUE(moving_later->m_properties_hash_key.is_empty());
}

TEST_F(AbcPointKeysTest, IdsWithoutPositionSamplesGiveTheBareKey)
{
    const double later = 1.0;
    const auto item = keys_of("ids_only", &later);
    // No digest and no colon, as there are no positions to build one from. The data key is filled
    // as well, unlike that of "one" above.
    EXPECT_EQ(item->m_base_data_hash_key, "ABC");
    EXPECT_EQ(item->m_data_hash_key, "ABC");
}

} // namespace
