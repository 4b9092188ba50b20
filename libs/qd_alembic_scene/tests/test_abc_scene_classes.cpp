// The test classes of Alembic-made objects: every attribute the import
// writes is there on the classes that carry it, in its value kind.
#include <gtest/gtest.h>

#include <string>

#include "abc_scene_test_support.h"
#include "qd_base/testing/core_log_capture.h"

namespace {

using abc_scene_test::AbcSceneTest;

// One bit per tested class, paired with the class names in the test below. The last three are
// sums: ALL is 1+2+4+8+16, SHAPES is ALL without X (31-1), GEOMETRY is M+F+P (2+4+8). A new bit
// has to be added to these sums by hand.
enum Classes : unsigned { X = 1, M = 2, F = 4, P = 8, C = 16, ALL = 31, SHAPES = 30, GEOMETRY = 14 };

// One expected attribute: the classes that carry it and how it must look on a newly made object.
struct Vocabulary {
    const char* name;
    // Mask of Classes bits. A class whose bit is missing here must not have the attribute at all.
    unsigned classes;
    OfAttr::Type type;
    OfAttr::Container container;
    unsigned int count;  // values when made (arrays of free size: 0)
};

// Read in both directions by the test: deform_frame_count with SHAPES (30) must be absent from
// AbcXform, as 30 & 1 is 0, and present on CameraAlembic, as 30 & 16 is 16. An attribute that has
// no row here goes unchecked, so a new one needs its own row.
const Vocabulary s_vocabulary[] = {
    {"filename", ALL, OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, 1},
    {"filename_sys", ALL, OfAttr::TYPE_STRING, OfAttr::CONTAINER_ARRAY, 0},
    {"object_name", ALL, OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, 1},
    {"data_hash_key_timestamp", ALL, OfAttr::TYPE_LONG, OfAttr::CONTAINER_ARRAY, 0},
    {"pivot_mode", ALL, OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, 1},
    {"visibility_type", ALL, OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, 1},
    {"visibility_range", ALL, OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, 2},
    {"valid_data", ALL, OfAttr::TYPE_BOOL, OfAttr::CONTAINER_SINGLE, 1},
    {"parent", ALL, OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_SINGLE, 1},
    {"base_matrix", ALL, OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, 16},
    {"inherit_transform", ALL, OfAttr::TYPE_BOOL, OfAttr::CONTAINER_SINGLE, 1},
    {"translate", ALL, OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, 3},
    {"rotation_order", ALL, OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, 1},
    {"scale_pivot_offset", ALL, OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, 3},
    {"anim_frame_count", ALL, OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, 1},
    {"anim_range", ALL, OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, 2},
    {"deform_frame_count", SHAPES, OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, 1},
    {"deform_range", SHAPES, OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, 2},
    {"deformation_type", GEOMETRY, OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, 1},
    {"base_data_hash_key", GEOMETRY, OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, 1},
    {"data_hash_key", GEOMETRY, OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, 1},
    {"properties_hash_key", GEOMETRY, OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, 1},
    {"shading_groups", GEOMETRY, OfAttr::TYPE_STRING, OfAttr::CONTAINER_ARRAY, 0},
    {"materials", GEOMETRY, OfAttr::TYPE_STRING, OfAttr::CONTAINER_ARRAY, 0},
    {"visibles", GEOMETRY, OfAttr::TYPE_BOOL, OfAttr::CONTAINER_ARRAY, 0},
    {"clip_maps", GEOMETRY, OfAttr::TYPE_STRING, OfAttr::CONTAINER_ARRAY, 0},
    {"displacements", GEOMETRY, OfAttr::TYPE_STRING, OfAttr::CONTAINER_ARRAY, 0},
    {"sg_shading_variables", GEOMETRY, OfAttr::TYPE_STRING, OfAttr::CONTAINER_ARRAY, 0},
    {"uv_maps", GEOMETRY, OfAttr::TYPE_STRING, OfAttr::CONTAINER_ARRAY, 0},
    {"uv_maps_loaded", GEOMETRY, OfAttr::TYPE_BOOL, OfAttr::CONTAINER_SINGLE, 1},
    {"enable_subdivision_surface", M, OfAttr::TYPE_BOOL, OfAttr::CONTAINER_SINGLE, 1},
    {"horizontal_aperture", C, OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, 1},
    {"vertical_aperture", C, OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, 1},
    {"focal_length", C, OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, 1},
    {"focus_distance", C, OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, 1},
    {"f_stop", C, OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, 1},
    {"lens_ratio", C, OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, 1},
    {"overscan", C, OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, 4},
    {"film_offset", C, OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, 2},
    {"fit_mode", C, OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, 1},
};

// Makes one object of each class and compares it with the whole table, so both a missing attribute
// and one on the wrong class fail.
TEST_F(AbcSceneTest, EachClassCarriesItsAttributesInTheirValueKinds)
{
    const struct {
        const char* cls;
        unsigned bit;
    } classes[] = {{"AbcXform", X}, {"GeometryAbcMesh", M}, {"GeometryAbcFur", F}, {"GeometryAbcPointCloud", P},
                   {"CameraAlembic", C}};
    // The two nested traces name the class and the attribute in a failure message, which the
    // shared check lines could not tell by themselves.
    for (const auto& c : classes) {
        SCOPED_TRACE(c.cls);
        EXPECT_TRUE(abc_scene_test::get_class_cid(c.cls));
        // Starts before the object is made, so that anything captured while its attributes are
        // created fails the check below.
        CoreLogCapture log(2);
        OfObject& object = add((std::string(c.cls) + "_object").c_str(), c.cls);
        EXPECT_EQ(log.get_count(), 0u) << log.get_all_text().get_data();
        for (const Vocabulary& v : s_vocabulary) {
            SCOPED_TRACE(v.name);
            const OfAttr* attr = object.attribute_exists(v.name);
            // Compares presence with expectation as two booleans. It is an ASSERT because the
            // lines below dereference attr, so the first mismatch ends the test for the remaining
            // classes as well.
            ASSERT_EQ(attr != nullptr, (v.classes & c.bit) != 0);
            // Reached with null only when the table also says the class lacks the attribute, so
            // there is nothing more to compare.
            if (!attr) continue;
            EXPECT_EQ(attr->get_type(), v.type);
            EXPECT_EQ(attr->get_container(), v.container);
            // Checks the count before anything is written to the object: base_matrix already has
            // its 16 values, while filename_sys starts with none.
            EXPECT_EQ(attr->get_value_count(), v.count);
        }
    }
    // Counterpart of the check in the loop: a name that is not among the tested classes gives no
    // id, so a true result there means something.
    EXPECT_FALSE(abc_scene_test::get_class_cid("Other"));
}

} // namespace
