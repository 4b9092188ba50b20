// The tessellation level of a sub-object: fixed, driven by its creases (a
// negative sharpness is an uncreased edge) or by a scalar geometry
// property, clamped; the fallbacks' warnings only at verbosity 2 or more;
// the settings text of the piece keys.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "geometry_pack/geometry_pack_level.h"
#include "geometry_pack_test_support.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_geom/geometry_property_collection.h"
#include "qd_geom/geometry_scene_info.h"
#include "qd_modules/module_geometry.h"
#include "qd_modules/module_stage_source.h"
#include "qd_polymesh/poly_mesh.h"
#include "qd_polymesh/poly_mesh_property.h"
#include "qd_resources/resource_bundle.h"
#include "qd_resources/resource_property.h"

namespace {

// Checks compute_tessellation_level, and the settings it is given, against tables of expected
// levels. A test sets attributes on a pack object and calls set() on the fixture's LevelStages,
// which supply() then hands to the module as its resources. The fixture's property() builds the
// collection that set() takes over, and level() drops the module's old resources, reads the
// settings anew and computes. Attributes and set() therefore have to come before level(), which
// sees only what is in place at the moment of the call.
typedef ModuleGeometryPack M;

// Serves one quad with the creases given as GEOMETRY, and a property
// collection for its scene item as GEOMETRY_PROPERTIES.
class LevelStages : public ModuleStageSource {
public:
    LevelStages() : m_scene(&m_manager), m_properties(&m_manager) { install(this); }
    ~LevelStages() override { install(&ModuleStagesSource::install_default()); }

    // Replaces the scene with a new quad and takes ownership of the collection. Empty sharpnesses
    // give a mesh without creases, and a null collection leaves the scene item without properties.
    void set(const std::vector<float>& sharpnesses, std::unique_ptr<GeometryPropertyCollection> collection)
    {
        auto mesh = std::make_unique<PolyMesh>();
        const CoreArray<RUzuzVec3<float>> positions = {RUzuzVec3<float>(0, 0, 0), RUzuzVec3<float>(1, 0, 0),
                                                       RUzuzVec3<float>(1, 1, 0), RUzuzVec3<float>(0, 1, 0)};
        mesh->set(positions, CoreArray<RUzuzVec3<float>>(), CoreArray<unsigned int>{0, 1, 2, 3},
                  CoreArray<unsigned int>{4}, CoreArray<unsigned int>{0}, CoreArray<CoreString>{CoreString("g")},
                  CoreArray<GeometryUvMap>(), CoreArray<GeometryNormalMap>(), CoreArray<GeometryColorMap>(), false,
                  nullptr);
        CoreArray<int> indices;
        CoreArray<float> values;
        // Crease i runs along quad edge i, from vertex i % 4 to (i + 1) % 4, and has one
        // sharpness. For i = 3 the pair is 3 and 0, which closes the quad; a fifth sharpness would
        // land on the first edge again.
        for (unsigned int i = 0; i < sharpnesses.size(); ++i) {
            indices.set_count(indices.get_count() + 2);
            indices[2 * i] = static_cast<int>(i % 4);
            indices[2 * i + 1] = static_cast<int>((i + 1) % 4);
            values.set_count(values.get_count() + 1);
            values[i] = sharpnesses[i];
        }
        mesh->set_creases(indices, values);
        m_scene.init(1, 1, 0, 0);
        // The serial goes up with each call, so the items of a later set() get names of their own
        // (quad2, props2) in the manager, which lives on from case to case.
        m_scene.set_geometry(m_manager.add_item(CoreString(("quad" + std::to_string(++m_serial)).c_str()), mesh.release()), "quad", 0, true, 0);
        m_scene.set_item(0, 0, GeometrySceneInfo::Matrix(), "quad", "/quad", true);
        m_properties.init_arrays(1);
        if (collection) m_properties.set_property(m_manager.add_item(CoreString(("props" + std::to_string(m_serial)).c_str()), collection.release()), 0);
    }
    // The mesh constant properties are made for (they read no count of it).
    const PolyMesh& mesh() const { return m_anchor; }

    bool supply(ModuleObject&, const int& id, void*, ResourceData*& data, bool& owned) override
    {
        // The resources are members of this object, so the module is told that it does not own
        // them. Other ids are refused with false, and data is left untouched.
        owned = false;
        if (id == M::RESOURCE_ID_GEOMETRY) data = &m_scene;
        else if (id == M::RESOURCE_ID_GEOMETRY_PROPERTIES) data = &m_properties;
        else if (id == M::RESOURCE_ID_LITE_MANAGER) data = &m_manager;
        else return false;
        return true;
    }

private:
    // Has to stay declared before the scene and the property bundle: both are constructed with its
    // address, and members are built in this order and destroyed in reverse.
    ResourceBundleManager m_manager;
    GeometrySceneInfo m_scene;
    GeometryPropertyBundle m_properties;
    PolyMesh m_anchor;
    int m_serial = 0;
};

class GeometryPackLevelTest : public GeometryPackAppTest {
protected:
    // A constant property of the values, of type INT_32 (or the type given).
    template <class T = int32_t>
    std::unique_ptr<GeometryPropertyCollection> property(const char* name, const std::vector<T>& values,
                                                         const ResourceProperty::Type& type = ResourceProperty::INT_32)
    {
        ModuleGeometry::add_global_property_name(name);
        auto p = std::make_unique<PolyMeshProperty>(stages.mesh(), PolyMeshProperty::TYPE_CONSTANT, type,
                                                    static_cast<unsigned int>(values.size()), 1, 0, CoreString(name),
                                                    RUzuzTimeSampling(0.0), true);
        auto stored = std::make_unique<ResourceProperty>(CoreString(name));
        // T and type have to describe the same data, as the storage is laid out by type but filled
        // through a pointer to T. The count of values is the array size, so {3, 4} makes one
        // property of two elements, not a scalar.
        stored->init(type, static_cast<unsigned int>(values.size()), 1);
        stored->set_values(values.data());
        EXPECT_TRUE(p->init(0, stored.get()));
        // The pointer was handed over in init(), so the unique_ptr lets go of it here; otherwise
        // the values would be deleted on return while the property is still in use. The same holds
        // for p, which goes into the list.
        stored.release();
        auto collection = std::make_unique<GeometryPropertyCollection>();
        CoreArray<GeometryProperty*> list = {p.release()};
        collection->set(list);
        return collection;
    }
    // The level of sub-object 0. Both resources are cleared first so that the module asks supply()
    // again; without this a table's later cases could be computed from the mesh or properties of
    // an earlier one.
    int32_t level(OfObject& object)
    {
        object.get_module()->clear_resource(M::RESOURCE_ID_GEOMETRY);
        object.get_module()->clear_resource(M::RESOURCE_ID_GEOMETRY_PROPERTIES);
        return compute_tessellation_level(*object.get_module(), read_tessellation_level_settings(object),
                                          read_crease_level_settings(object), 0);
    }

    LevelStages stages;
};

TEST_F(GeometryPackLevelTest, CreasesDriveTheLevelAloneWhenFound)
{
    OfObject& object = make("pack");
    attr(object, "raytrace_tessellation_level").set_long(2);
    attr(object, "activate_crease_driven_subdivision").set_bool(true);
    attr(object, "crease_driven_min_subdivision").set_long(0);
    attr(object, "crease_driven_max_subdivision").set_long(10);
    attr(object, "crease_driven_subdivision_offset").set_long(0);
    // The expected levels fit the largest sharpness, at least 1, truncated, plus 1, plus the
    // offset, then clamped. So 3.7 gives 3 + 1 = 4; with offset 2 it is 6, cut to 5; and 0.2 with
    // offset -3 gives 1 + 1 - 3 = -1, raised to 1.
    const struct {
        std::vector<float> sharpnesses;
        int32_t offset, min, max, level;
    } cases[] = {
        {{0.5f, 2.0f, 3.7f}, 0, 0, 10, 4},
        {{0.5f, 2.0f, 3.7f}, 2, 0, 5, 5},   // clamped to the max
        {{0.2f}, -3, 1, 10, 1},             // m starts at 1; raised to the min
        // A negative sharpness counts as 0: it neither wins nor wraps the level.
        {{-2.5f, 2.0f}, 0, 0, 10, 3},
        {{-1.0f}, 0, 0, 10, 2},
        // Hostile sizes saturate at the max instead of wrapping to the min.
        {{1e10f, 2.0f}, 0, 0, 10, 10},
        {{4294967296.0f}, 0, 0, 10, 10},
        {{3.7f}, 2147483647, 0, 10, 10},
        {{3.7f}, -2147483647 - 1, 1, 10, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.sharpnesses));
        attr(object, "crease_driven_subdivision_offset").set_long(c.offset);
        attr(object, "crease_driven_min_subdivision").set_long(c.min);
        attr(object, "crease_driven_max_subdivision").set_long(c.max);
        stages.set(c.sharpnesses, property("weight", {9}));
        // The property path is on too, and not consulted.
        attr(object, "subdivision_level_mode").set_long(1);
        attr(object, "subdivision_level_property").set_string("weight");
        EXPECT_EQ(level(object), c.level);
    }
}

TEST_F(GeometryPackLevelTest, AScalarPropertyDrivesTheLevelAndOthersFallBackWithAWarning)
{
    OfObject& object = make("pack");
    attr(object, "raytrace_tessellation_level").set_long(6);
    attr(object, "subdivision_level_mode").set_long(1);
    attr(object, "property_driven_min_subdivision").set_long(0);
    attr(object, "property_driven_max_subdivision").set_long(2);
    attr(object, "property_driven_subdivision_offset").set_long(1);
    // The object's name as the module gives it: its full name.
    const std::string sub_object = "the sub-object 0 in the bundle 'project://pack'";
    // With offset 1 and the range 0 to 2, a value of 3 gives 4, cut to 2, and -3 gives -2, raised
    // to 0. The fallback to the fixed level 6 is not clamped to that range.
    const struct {
        const char* name;
        std::vector<int32_t> values;
        bool creases_on;
        int32_t level;
        std::vector<std::string> warnings;
    } cases[] = {
        {"density", {3}, false, 2, {}},
        {"density", {0}, false, 1, {}},
        // A signed value keeps its sign; a huge one is clamped, not wrapped.
        {"density", {-3}, false, 0, {}},
        {"density", {2147483647}, false, 2, {}},
        {"density", {3, 4}, false, 6,
         {"The following property is not a scalar property : 'density'. It can not be used to drive the "
          "tessellation level of " + sub_object + ".\n"}},
        {"missing", {}, false, 6,
         {"The property set to drive the tessellation level of " + sub_object + " does not exist.\n"}},
        // Creases driven but none found: a warning, then the property.
        {"density", {3}, true, 2,
         {"Unable to load the crease level to drive the tesselation of " + sub_object + ".\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + std::string(" ") + ::testing::PrintToString(c.values));
        if (c.values.empty()) {
            // Registers the name without giving the scene item such a property, so that the lookup
            // fails on the item and not on an unknown name.
            ModuleGeometry::add_global_property_name(c.name);
            stages.set({}, property("other", {1}));
        } else {
            stages.set({}, property(c.name, c.values));
        }
        attr(object, "subdivision_level_property").set_string(c.name);
        attr(object, "activate_crease_driven_subdivision").set_bool(c.creases_on);
        // The level has to be the same at both verbosities; only the warnings differ. Comparing
        // whole lists also catches an extra or repeated warning.
        for (const int verbosity : {2, 1}) {
            CoreLogCapture log(verbosity);
            EXPECT_EQ(level(object), c.level);
            std::vector<std::string> warnings;
            for (const CoreString& text : log.get_texts(2)) warnings.emplace_back(text.get_data());
            EXPECT_EQ(warnings, verbosity >= 2 ? c.warnings : std::vector<std::string>{}) << "verbosity " << verbosity;
        }
    }
}

TEST_F(GeometryPackLevelTest, TheFixedLevelReadsNothingElse)
{
    OfObject& object = make("pack");
    stages.set({3.0f}, property("density", {3}));
    attr(object, "raytrace_tessellation_level").set_long(5);
    attr(object, "subdivision_level_property").set_string("density");
    // The property mode is left unset, so this minimum must have no effect: the level stays 5
    // instead of rising to 7, and settings.min reads 0.
    attr(object, "property_driven_min_subdivision").set_long(7);
    CoreLogCapture log(4);
    EXPECT_EQ(level(object), 5);
    EXPECT_EQ(log.get_count(), 0u);
    const TessellationLevelSettings settings = read_tessellation_level_settings(object);
    EXPECT_FALSE(settings.active);
    EXPECT_EQ(settings.property_id, 0xFFFFFFFFu);
    EXPECT_EQ(settings.min, 0);
    const CreaseLevelSettings crease = read_crease_level_settings(object);
    EXPECT_FALSE(crease.active);
    EXPECT_EQ(crease.max, 0);
    // The fields are joined without separators: false, 4294967295 (no property), the fixed level
    // 5, three zeros, then false and three zeros for the creases. Once creases are active, their
    // part becomes true, 0, 4, -1, where 0 and 4 come from attributes this test does not set.
    EXPECT_EQ(get_level_settings_text(settings, crease), "false42949672955000false000");
    attr(object, "activate_crease_driven_subdivision").set_bool(true);
    attr(object, "crease_driven_subdivision_offset").set_long(-1);
    EXPECT_EQ(get_level_settings_text(settings, read_crease_level_settings(object)), "false42949672955000true04-1");
}

TEST_F(GeometryPackLevelTest, AFloatPropertyIsTruncatedTowardZeroAndOneOutOfRangeGivesTheFixedLevel)
{
    OfObject& object = make("pack");
    attr(object, "raytrace_tessellation_level").set_long(6);
    attr(object, "subdivision_level_mode").set_long(1);
    // A range this wide keeps clamping out of the results, so that the rounding shows: -2.5
    // becomes -2, plus 1 is -1, where rounding down would give -2.
    attr(object, "property_driven_min_subdivision").set_long(-10);
    attr(object, "property_driven_max_subdivision").set_long(100);
    attr(object, "property_driven_subdivision_offset").set_long(1);
    attr(object, "subdivision_level_property").set_string("weight");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float value;
        // NaN, the infinities and 1e30 have no int32_t value, so they give the fixed level 6. This
        // differs from a huge integer property, which is clamped to the maximum.
        int32_t level;
    } floats[] = {{3.9f, 4}, {-2.5f, -1}, {0.0f, 1}, {nan, 6}, {inf, 6}, {-inf, 6}, {1e30f, 6}};
    for (const auto& c : floats) {
        SCOPED_TRACE(c.value);
        stages.set({}, property<float>("weight", {c.value}, ResourceProperty::FLOAT_32));
        EXPECT_EQ(level(object), c.level);
        // The same value stored as a double has to give the same level, so both floating-point
        // types follow one rule.
        stages.set({}, property<double>("weight", {static_cast<double>(c.value)}, ResourceProperty::FLOAT_64));
        EXPECT_EQ(level(object), c.level);
    }
}

} // namespace
