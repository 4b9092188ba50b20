// What attribute changes do to a geometry pack: the stages each change
// makes stale, the materials validator, the rewiring of the module's own
// stage table by subdivision and ray-trace mode, the changes that rebuild
// nothing, the read-only flags, the resolution of the subdivision mode and
// the project event.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "geometry_pack_test_support.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_modules/module_displacement.h"
#include "qd_modules/module_material.h"
#include "qd_of/of_attr.h"
#include "recording_stage_source.h"

namespace {

typedef ModuleGeometryPack M;
typedef _ModuleGeometryPackCallbacks_ C;

// Ids start at 1 and the count constant is itself the last id, so the loop runs up to and
// including it. Stopping one short would leave the last stage out of every expectation built from
// this set.
std::set<int> every_stage()
{
    std::set<int> ids;
    for (int id = 1; id <= static_cast<int>(M::RESOURCE_ID_COUNT); ++id) ids.insert(id);
    return ids;
}

// The tests reach the class's rule in two ways. Setting an attribute lets the object model react
// to it, which is what makes stages stale. change() calls the rule directly, without a new value,
// so that its dirtiness can be read.
class GeometryPackAttributesTest : public GeometryPackAppTest {
protected:
    // Runs the class's change rule for the attribute as the object model
    // would, and gives back the dirtiness it leaves.
    int change(OfObject& object, const char* name)
    {
        // The start value is nonzero so that a 0 coming back can only have been written by the
        // rule. A rule that does not touch the dirtiness gives 0x3fff back.
        int dirtiness = 0x3fff;
        C::on_attribute_change(object, attr(object, name), dirtiness, 0);
        return dirtiness;
    }
    // Sets the value and then runs the rule directly, so the rule runs here even if the new value
    // equals the old one.
    void set_long(OfObject& object, const char* name, const int32_t& value)
    {
        attr(object, name).set_long(value);
        change(object, name);
    }
    // Reads one stage's record from the module's table. The dependencies come back sorted, so
    // callers compare which stages are listed and not their order. The id of the serving stage
    // goes out through shared.
    static std::vector<int> deps_of(const ModuleGeometryPack& pack, const int& id, int& shared)
    {
        CoreArray<OfAttrNameDirtiness> attrs;
        CoreArray<int> deps;
        // EXPECT is used because gtest's ASSERT macros return from the function without a value
        // and do not compile in one that returns a vector. A failed lookup is therefore reported
        // and the helper carries on.
        EXPECT_TRUE(pack.get_resource_record(id, attrs, deps, shared)) << id;
        std::vector<int> out(deps.begin(), deps.end());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Unlike deps_of, this keeps the order of the record, so a comparison with its result also
    // checks the order in which the attributes are listed.
    static std::vector<std::string> attrs_of(const ModuleGeometryPack& pack, const int& id)
    {
        CoreArray<OfAttrNameDirtiness> attrs;
        CoreArray<int> deps;
        int shared = -1;
        EXPECT_TRUE(pack.get_resource_record(id, attrs, deps, shared)) << id;
        std::vector<std::string> out;
        // The names are copied into std::string because the array that holds them ends with this
        // function.
        for (const OfAttrNameDirtiness& a : attrs) out.emplace_back(a.name.get_data());
        return out;
    }
};

// Builds every stage, changes one attribute and then compares every stage with the expected set in
// both directions: a stage that goes stale without need fails just like one that stays built when
// it should not.
TEST_F(GeometryPackAttributesTest, EachChangeMakesItsStagesAndThoseBuiltFromThemStale)
{
    // The five stages that come before the tubes. A change of segment_count keeps exactly these,
    // while crease_mode keeps the two fur stages as well, because its effect starts at the
    // surface.
    const std::set<int> geometry = {M::RESOURCE_ID_LITE_MANAGER, M::RESOURCE_ID_GEOMETRY,
                                    M::RESOURCE_ID_GEOMETRY_ANIMATED, M::RESOURCE_ID_GEOMETRY_DEFORMED,
                                    M::RESOURCE_ID_GEOMETRY_PROPERTIES};
    std::set<int> past_fur = every_stage();
    for (const int id : geometry) past_fur.erase(id);
    const struct {
        const char* attribute;
        std::set<int> kept;  // every other stage goes stale
    } cases[] = {
        // The tubes reach every surface and tessellation stage, the
        // displacement topology and the structure (the shells share the
        // deformed tessellation).
        {"segment_count", geometry},
        {"crease_mode", {M::RESOURCE_ID_LITE_MANAGER, M::RESOURCE_ID_GEOMETRY, M::RESOURCE_ID_GEOMETRY_ANIMATED,
                         M::RESOURCE_ID_GEOMETRY_DEFORMED, M::RESOURCE_ID_GEOMETRY_PROPERTIES, M::RESOURCE_ID_FUR,
                         M::RESOURCE_ID_FUR_DEFORMED}},
        // A displacement setting rebuilds the topology and the structure
        // that the rays meet.
        {"displacement_tessellation_mode",
         [&] {
             // Starting from the full set and erasing two ids states the rule as its exceptions.
             // Both shell ids stay in the kept set although the displacement topology goes.
             std::set<int> kept = every_stage();
             kept.erase(M::RESOURCE_ID_DISPLACEMENT_TOPOLOGY);
             kept.erase(M::RESOURCE_ID_GAS);
             return kept;
         }()},
        {"display_color", every_stage()},
    };
    // Declared outside the loop because the packs are handed its address: each pack is removed at
    // the end of its round, while this object is still alive. Without it the packs would be
    // undisplaced and the displacement row would rebuild nothing.
    ModuleDisplacement displacement;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attribute);
        // The source answers for every stage id, so the stages count as built without real curves
        // or a device. It is made anew for each case.
        RecordingStageSource source(every_stage());
        OfObject& object = make(c.attribute);
        ModuleGeometryPack& pack = module(object);
        const CoreArray<ModuleDisplacement*> displacements = {&displacement};
        pack.set_displacements(displacements);
        for (const int id : every_stage()) pack.get_resource(id);
        // A stage that had not been built at all would look the same as one the change made stale.
        // The assertion rules that out before the attribute is touched.
        for (const int id : every_stage()) ASSERT_TRUE(pack.is_resource_built(id)) << id;
        // Stepping on from the current value guarantees a different one, whatever the default is.
        // A fixed number might equal the default and change nothing.
        attr(object, c.attribute).set_long(attr(object, c.attribute).get_long() + 1);
        for (const int id : every_stage())
            EXPECT_EQ(pack.is_resource_built(id), c.kept.count(id) == 1) << "stage " << id;
        app.get_factory().remove_object(object);
    }
}

// A change the class gives a dirtiness of 0 keeps every built stage: the
// displacement settings of an undisplaced pack, and the tessellation level
// of a pack ray traced directly. The same changes where they count
// rebuild their stages.
TEST_F(GeometryPackAttributesTest, AChangeOfDirtinessZeroRebuildsNothing)
{
    // The rows work in contrast. The first and fifth make the same edit and differ only in the
    // displacement; the last two differ only in the ray-trace mode, 2 against 0. The outcome flips
    // each time, so it is that condition which decides.
    const struct {
        const char* name;
        bool displaced;
        int32_t raytrace_mode;
        int32_t value;
        bool rebuilds;
    } cases[] = {
        {"displacement_tessellation_mode", false, 0, 1, false},
        {"displacement_uniform_span_count", false, 0, 9, false},
        {"displacement_storage_mode", false, 0, 1, false},
        {"displacement_mode", false, 0, 2, false},
        {"displacement_tessellation_mode", true, 0, 1, true},
        {"raytrace_tessellation_level", false, 2, 3, false},
        {"raytrace_tessellation_level", false, 0, 3, true},
    };
    ModuleDisplacement displacement;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.displaced ? " displaced" : " undisplaced") + " raytrace mode " +
                     std::to_string(c.raytrace_mode));
        RecordingStageSource source(every_stage());
        OfObject& object = make("zero");
        ModuleGeometryPack& pack = module(object);
        if (c.displaced) pack.set_displacements(CoreArray<ModuleDisplacement*>{&displacement});
        // The mode is set before the stages are built. Set later, it would make stages stale by
        // itself, and these would be counted against the attribute under test.
        attr(object, "raytrace_mode").set_long(c.raytrace_mode);
        for (const int id : every_stage()) pack.get_resource(id);
        // This is a premise and not the result: it stops the test if the setup did not give the
        // displacement state the row describes, before a wrong stale set could mislead.
        ASSERT_EQ(pack.is_displaced(true), c.displaced);
        attr(object, c.name).set_long(c.value);
        // Collecting ids instead of a flag lets a failure name a stage. The set is ordered, so its
        // first element is the lowest stale id.
        std::set<int> stale;
        for (const int id : every_stage())
            if (!pack.is_resource_built(id)) stale.insert(id);
        // gtest evaluates the streamed message only when the check fails, so begin() is
        // dereferenced only when the set has an element.
        if (c.rebuilds) EXPECT_FALSE(stale.empty());
        else EXPECT_TRUE(stale.empty()) << "first stale stage " << *stale.begin();
        app.get_factory().remove_object(object);
    }
}

// The validator acts when a slot is written. Three cases are covered: null with no object to fall
// back on, null with one, and a real material, which must not be replaced.
TEST_F(GeometryPackAttributesTest, AnEmptyMaterialSlotTakesTheDefaultMaterialsObjectWhenItHasOne)
{
    OfObject& object = make("pack");
    OfObject* material = app.get_factory().add_object("shiny", "ProjectItem");
    ASSERT_NE(material, nullptr);
    OfAttr& materials = attr(object, "materials");
    materials.set_value_count(2, nullptr);
    ModuleMaterial* fallback = ModuleGeometryPack::get_default_material();
    ASSERT_NE(fallback, nullptr);
    // A default without object leaves the slot empty.
    ASSERT_EQ(fallback->get_object(), nullptr);
    materials.set_object(nullptr, 0);
    EXPECT_EQ(materials.get_object(0), nullptr);

    OfObject* host_default = app.get_factory().add_object("default_material", "ProjectItem");
    // From here on the default material has an object to offer. The same null write that left slot
    // 0 empty above now has to give a different result.
    fallback->set_object(*host_default);
    // Slot 0 gets a real material and slot 1 a null in turn, so the checks also show that filling
    // one slot leaves the other alone.
    materials.set_object(material, 0);
    materials.set_object(nullptr, 1);
    EXPECT_EQ(materials.get_object(0), material);  // a value passes unchanged
    EXPECT_EQ(materials.get_object(1), host_default);
    // Slot 0 holds a material at this point, so clearing a used slot must bring in the default
    // just as writing null to an unused one does.
    materials.set_object(nullptr, 0);
    EXPECT_EQ(materials.get_object(0), host_default);
}

// What a subdivision mode and a ray-trace mode leave in the module's table:
// sorted dependencies, or the stage serving it.
struct Wiring {
    int id;
    std::vector<int> deps;
    // A value of -1 means that the stage is built on its own from deps. Any other value is the id
    // of the stage that serves it, and deps is then not compared.
    int shared;
};

// Lists only the stages whose wiring the two modes decide, as a second statement of the rules,
// independent of the module's code. Modes 0 and 2 give ten entries whatever the ray-trace mode;
// mode 3 gives nine, as it says nothing of the deformed tessellation geometry. Any m other than 0
// and 2 takes the last branch, which is meant for 3.
std::vector<Wiring> expected_wiring(const int& m, const int& r)
{
    typedef M S;
    const int none = -1;
    std::vector<Wiring> w;
    // deps_of returns ascending ids, so the expected lists need the same order. Lists with one
    // element do without it.
    auto sorted = [](std::vector<int> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    // Without subdivision the surface stages read the fur stages, and each deformed stage also
    // depends on its undeformed counterpart. A change to the undeformed surface therefore reaches
    // the deformed one as well.
    if (m == 0) {
        w.push_back({S::RESOURCE_ID_SURFACE_MAPS, {S::RESOURCE_ID_SURFACE_TOPOLOGY}, none});
        w.push_back({S::RESOURCE_ID_SURFACE_GEOMETRY, sorted({S::RESOURCE_ID_FUR, S::RESOURCE_ID_SURFACE_TOPOLOGY}), none});
        w.push_back({S::RESOURCE_ID_SURFACE,
                     sorted({S::RESOURCE_ID_FUR, S::RESOURCE_ID_SURFACE_TOPOLOGY, S::RESOURCE_ID_SURFACE_MAPS,
                             S::RESOURCE_ID_SURFACE_GEOMETRY}),
                     none});
        w.push_back({S::RESOURCE_ID_SURFACE_GEOMETRY_DEFORMED,
                     sorted({S::RESOURCE_ID_FUR_DEFORMED, S::RESOURCE_ID_SURFACE_TOPOLOGY, S::RESOURCE_ID_SURFACE_GEOMETRY}),
                     none});
        w.push_back({S::RESOURCE_ID_SURFACE_DEFORMED,
                     sorted({S::RESOURCE_ID_SURFACE_MAPS, S::RESOURCE_ID_SURFACE_GEOMETRY_DEFORMED, S::RESOURCE_ID_SURFACE}),
                     none});
        w.push_back({S::RESOURCE_ID_TESSELLATION_GEOMETRY_DEFORMED,
                     sorted({S::RESOURCE_ID_TESSELLATION_TOPOLOGY, S::RESOURCE_ID_SURFACE_GEOMETRY_DEFORMED,
                             S::RESOURCE_ID_TESSELLATION_GEOMETRY}),
                     none});
        // The three final tessellation stages have lists of their own only while ray tracing is
        // off. With r at 1 or 2 they are entered further down as served by the surface, so no
        // stage appears twice.
        if (r == 0) {
            w.push_back({S::RESOURCE_ID_TESSELLATION,
                         sorted({S::RESOURCE_ID_TESSELLATION_GEOMETRY, S::RESOURCE_ID_TESSELLATION_MAPS, S::RESOURCE_ID_FUR}),
                         none});
            w.push_back({S::RESOURCE_ID_TESSELLATION_PROPERTIES,
                         sorted({S::RESOURCE_ID_TESSELLATION_GEOMETRY, S::RESOURCE_ID_SURFACE_PROPERTIES,
                                 S::RESOURCE_ID_FUR}),
                         none});
            w.push_back({S::RESOURCE_ID_TESSELLATION_DEFORMED,
                         sorted({S::RESOURCE_ID_TESSELLATION_GEOMETRY_DEFORMED, S::RESOURCE_ID_TESSELLATION_MAPS,
                                 S::RESOURCE_ID_FUR_DEFORMED, S::RESOURCE_ID_TESSELLATION}),
                         none});
        }
    } else if (m == 2) {
        // In mode 2 the surface pieces read the base geometry and the topology, and no fur stage
        // is listed. The deformed stages do not list their undeformed counterparts either, unlike
        // in mode 0.
        const std::vector<int> from_topology = sorted({S::RESOURCE_ID_GEOMETRY, S::RESOURCE_ID_SURFACE_TOPOLOGY});
        w.push_back({S::RESOURCE_ID_SURFACE_MAPS, from_topology, none});
        w.push_back({S::RESOURCE_ID_SURFACE_GEOMETRY, from_topology, none});
        w.push_back({S::RESOURCE_ID_SURFACE, sorted({S::RESOURCE_ID_SURFACE_GEOMETRY, S::RESOURCE_ID_SURFACE_MAPS}), none});
        w.push_back({S::RESOURCE_ID_SURFACE_GEOMETRY_DEFORMED,
                     sorted({S::RESOURCE_ID_GEOMETRY_DEFORMED, S::RESOURCE_ID_SURFACE_TOPOLOGY}), none});
        w.push_back({S::RESOURCE_ID_SURFACE_DEFORMED,
                     sorted({S::RESOURCE_ID_SURFACE_MAPS, S::RESOURCE_ID_SURFACE_GEOMETRY_DEFORMED}), none});
        w.push_back({S::RESOURCE_ID_TESSELLATION_GEOMETRY_DEFORMED,
                     sorted({S::RESOURCE_ID_TESSELLATION_TOPOLOGY, S::RESOURCE_ID_SURFACE_GEOMETRY_DEFORMED}), none});
        if (r == 0) {
            w.push_back({S::RESOURCE_ID_TESSELLATION,
                         sorted({S::RESOURCE_ID_TESSELLATION_GEOMETRY, S::RESOURCE_ID_TESSELLATION_MAPS}), none});
            w.push_back({S::RESOURCE_ID_TESSELLATION_PROPERTIES,
                         sorted({S::RESOURCE_ID_TESSELLATION_GEOMETRY, S::RESOURCE_ID_SURFACE_PROPERTIES}), none});
            w.push_back({S::RESOURCE_ID_TESSELLATION_DEFORMED,
                         sorted({S::RESOURCE_ID_TESSELLATION_MAPS, S::RESOURCE_ID_TESSELLATION_GEOMETRY_DEFORMED}), none});
        }
    } else {
        // In mode 3 the maps and the surface geometry depend on the base geometry alone. The
        // topology enters only at the surface itself, so a change to it bypasses both of them.
        w.push_back({S::RESOURCE_ID_SURFACE_MAPS, {S::RESOURCE_ID_GEOMETRY}, none});
        w.push_back({S::RESOURCE_ID_SURFACE_GEOMETRY, {S::RESOURCE_ID_GEOMETRY}, none});
        w.push_back({S::RESOURCE_ID_SURFACE,
                     sorted({S::RESOURCE_ID_SURFACE_GEOMETRY, S::RESOURCE_ID_SURFACE_TOPOLOGY, S::RESOURCE_ID_SURFACE_MAPS,
                             S::RESOURCE_ID_GEOMETRY}),
                     none});
        w.push_back({S::RESOURCE_ID_SURFACE_GEOMETRY_DEFORMED, {S::RESOURCE_ID_GEOMETRY_DEFORMED}, none});
        w.push_back({S::RESOURCE_ID_SURFACE_DEFORMED,
                     sorted({S::RESOURCE_ID_SURFACE, S::RESOURCE_ID_SURFACE_MAPS, S::RESOURCE_ID_SURFACE_GEOMETRY_DEFORMED}),
                     none});
    }
    w.push_back({S::RESOURCE_ID_SURFACE_PROPERTIES, sorted({S::RESOURCE_ID_SURFACE, S::RESOURCE_ID_GEOMETRY_PROPERTIES}),
                 none});
    // Ray traced surfaces (and every OpenSubdiv surface) serve the tessellation stages.
    if (m == 3 || r != 0) {
        // The empty lists are placeholders: the test skips the dependencies of a stage that
        // another one serves.
        w.push_back({S::RESOURCE_ID_TESSELLATION, {}, S::RESOURCE_ID_SURFACE});
        w.push_back({S::RESOURCE_ID_TESSELLATION_DEFORMED, {}, S::RESOURCE_ID_SURFACE_DEFORMED});
        w.push_back({S::RESOURCE_ID_TESSELLATION_PROPERTIES, {}, S::RESOURCE_ID_SURFACE_PROPERTIES});
    }
    return w;
}

// Goes through the nine pairs of modes and compares the dependencies, serving stages, attribute
// lists and read-only flags with what the pair should give.
TEST_F(GeometryPackAttributesTest, SubdivisionAndRayTraceModesRewireTheModulesOwnTable)
{
    const std::vector<std::string> levels = {
        "raytrace_tessellation_level", "subdivision_level_mode", "property_driven_max_subdivision",
        "property_driven_min_subdivision", "subdivision_level_property", "property_driven_subdivision_offset",
        "activate_crease_driven_subdivision", "crease_driven_max_subdivision", "crease_driven_min_subdivision",
        "crease_driven_subdivision_offset"};
    // The full list holds 13 names in the order the record must have: the ray-trace mode, the ten
    // level settings, then the two interpolation settings.
    std::vector<std::string> surface = {"raytrace_mode"};
    surface.insert(surface.end(), levels.begin(), levels.end());
    surface.insert(surface.end(), {"boundary_interpolation", "property_interpolation"});

    for (const int m : {0, 2, 3}) {
        for (const int r : {0, 1, 2}) {
            SCOPED_TRACE("subdivision mode " + std::to_string(m) + ", raytrace mode " + std::to_string(r));
            OfObject& object = make("pack");
            // This object is not edited. If the rewiring wrote to the table shared by the class
            // instead of the module's own, it would show up here.
            OfObject& other = make("other");
            // Ray-trace mode first (through 1, so that 0 runs its rule too), then the subdivision mode.
            set_long(object, "raytrace_mode", 1);
            // For r = 1 this writes the value already there, but set_long still runs the rule, so
            // each mode has its rule applied last.
            set_long(object, "raytrace_mode", r);
            attr(object, "subdivision_mode").set_long(m);
            EXPECT_EQ(attr(object, "__subdivision_mode__").get_long(), m);
            // The set above has already led to the rewiring. Running the rule again checks that a
            // second pass over a rewired table ends in the same wiring.
            change(object, "__subdivision_mode__");
            for (const Wiring& w : expected_wiring(m, r)) {
                // -2 is neither a stage id nor the -1 of an unshared stage, so a lookup that
                // failed to write the value cannot pass for either.
                int shared = -2;
                const std::vector<int> deps = deps_of(module(object), w.id, shared);
                EXPECT_EQ(shared, w.shared) << "stage " << w.id;
                if (w.shared < 0) {
                    EXPECT_EQ(deps, w.deps) << "stage " << w.id;
                }
            }
            // The deformed surface's list follows the mode.
            EXPECT_EQ(attrs_of(module(object), M::RESOURCE_ID_SURFACE), surface);
            EXPECT_EQ(attrs_of(module(object), M::RESOURCE_ID_SURFACE_PROPERTIES), surface);
            // Without subdivision the deformed surface lists the same 13 names as the surface. In
            // modes 2 and 3 it lists the ten level settings only.
            EXPECT_EQ(attrs_of(module(object), M::RESOURCE_ID_SURFACE_DEFORMED), m == 0 ? surface : levels);
            if (m != 0) {
                EXPECT_EQ(attrs_of(module(object), M::RESOURCE_ID_SURFACE_GEOMETRY_DEFORMED),
                          std::vector<std::string>{"geometry_interpolation"});
                EXPECT_TRUE(attrs_of(module(object), M::RESOURCE_ID_TESSELLATION_GEOMETRY_DEFORMED).empty());
                // Mode 0 is excluded by the enclosing condition, so this means read-only in mode 3
                // and editable in mode 2. The boundary interpolation on the next line is the
                // reverse.
                EXPECT_EQ(attr(object, "raytrace_mode").is_read_only(), m != 2);
                EXPECT_EQ(attr(object, "boundary_interpolation").is_read_only(), m == 2);
            }
            // Another object keeps the class's wiring.
            int shared = -2;
            // Called for the serving stage alone; the returned dependencies are not needed.
            deps_of(module(other), M::RESOURCE_ID_TESSELLATION, shared);
            EXPECT_EQ(shared, -1);
            EXPECT_EQ(attrs_of(module(other), M::RESOURCE_ID_SURFACE_DEFORMED), std::vector<std::string>{});
            app.get_factory().remove_all_objects();
        }
    }
}

// In mode 0 the surface lists the fur stage directly. In modes 2 and 3 none of its inputs does, so
// the staleness has to travel from the fur through the surface topology. Dropping that link would
// leave an old surface after a smoothing edit.
TEST_F(GeometryPackAttributesTest, ASmoothingEditRebuildsTheSurfaceInEverySubdivisionMode)
{
    // The rewired surface does not list the smoothing attributes: the edit
    // reaches it through the fur stage.
    for (const int m : {0, 2, 3}) {
        SCOPED_TRACE("subdivision mode " + std::to_string(m));
        RecordingStageSource source(every_stage());
        OfObject& object = make("pack");
        ModuleGeometryPack& pack = module(object);
        attr(object, "subdivision_mode").set_long(m);
        change(object, "__subdivision_mode__");
        for (const char* name : {"smoothing_angle", "smoothing_mode"}) {
            // The surface is fetched again for each attribute because the previous round left it
            // stale, and the next check would then prove nothing.
            pack.get_resource(M::RESOURCE_ID_SURFACE);
            ASSERT_TRUE(pack.is_resource_built(M::RESOURCE_ID_SURFACE));
            OfAttr& a = attr(object, name);
            // The attributes may differ in type, so the step is made through the matching setter.
            // Adding 1 guarantees a real change.
            if (a.get_type() == OfAttr::TYPE_DOUBLE) a.set_double(a.get_double() + 1.0);
            else a.set_long(a.get_long() + 1);
            EXPECT_FALSE(pack.is_resource_built(M::RESOURCE_ID_SURFACE)) << name;
        }
        app.get_factory().remove_object(object);
    }
}

// Once the surface serves the tessellation, its four pieces have no use and must not stay built.
// Turning ray tracing off again must bring back the stage's own list and not leave it shared.
TEST_F(GeometryPackAttributesTest, TurningRayTracingOnClearsTheTessellationPiecesAndOffRestoresThem)
{
    RecordingStageSource source(every_stage());
    OfObject& object = make("pack");
    ModuleGeometryPack& pack = module(object);
    const int pieces[] = {M::RESOURCE_ID_TESSELLATION_TOPOLOGY, M::RESOURCE_ID_TESSELLATION_GEOMETRY,
                          M::RESOURCE_ID_TESSELLATION_GEOMETRY_DEFORMED, M::RESOURCE_ID_TESSELLATION_MAPS};
    for (const int id : pieces) pack.get_resource(id);
    attr(object, "raytrace_mode").set_long(1);
    for (const int id : pieces) EXPECT_FALSE(pack.is_resource_built(id)) << id;
    int shared = -2;
    deps_of(pack, M::RESOURCE_ID_TESSELLATION, shared);
    EXPECT_EQ(shared, M::RESOURCE_ID_SURFACE);
    attr(object, "raytrace_mode").set_long(0);
    // The expected ids are written in ascending order because deps_of sorts its result;
    // renumbering the stages may call for a new order here. They are the inputs expected_wiring
    // gives for modes 0 and 0.
    EXPECT_EQ(deps_of(pack, M::RESOURCE_ID_TESSELLATION, shared),
              (std::vector<int>{M::RESOURCE_ID_FUR, M::RESOURCE_ID_TESSELLATION_MAPS, M::RESOURCE_ID_TESSELLATION_GEOMETRY}));
    EXPECT_EQ(shared, -1);
}

TEST_F(GeometryPackAttributesTest, ChangesThatRebuildNothingLeaveTheDirtinessAtZero)
{
    OfObject& object = make("pack");
    // Only mode 2 makes the tessellation level irrelevant. In mode 1, which is also ray traced,
    // the change must still count.
    for (const int mode : {0, 1, 2}) {
        attr(object, "raytrace_mode").set_long(mode);
        EXPECT_EQ(change(object, "raytrace_tessellation_level"), mode == 2 ? 0 : 0x3fff) << "raytrace mode " << mode;
    }
    const char* const displacement[] = {"displacement_mode", "displacement_storage_mode",
                                        "displacement_tessellation_mode", "displacement_uniform_span_count",
                                        "displacement_adaptive_span_count", "displacement_stitching_mode",
                                        "displacement_triangulation_mode"};
    // Undisplaced: no displacement on any group.
    for (const char* name : displacement) EXPECT_EQ(change(object, name), 0) << name;
    ModuleDisplacement on;
    module(object).set_displacements(CoreArray<ModuleDisplacement*>{&on});
    for (const char* name : displacement) EXPECT_EQ(change(object, name), 0x3fff) << name;
    // A displacement mode of 0 switches it off.
    attr(object, "displacement_mode").set_long(0);
    // The displacement is still attached here, so the mode alone is enough to make the pack count
    // as undisplaced.
    EXPECT_EQ(change(object, "displacement_uniform_span_count"), 0);
    // Names no rule knows leave it.
    EXPECT_EQ(change(object, "display_color"), 0x3fff);
}

TEST_F(GeometryPackAttributesTest, ReadOnlyFlagsFollowTheAttributesThatGovernThem)
{
    OfObject& object = make("pack");
    // shape, tessellation mode, use normal map -> segment count, adaptive
    // pair, use normal map and tessellation mode, flatness.
    const struct {
        // The last four fields are expected read-only flags. In the second row (shape 0,
        // tessellation 1, no normal map) the segment count is locked and the rest is editable. The
        // third row turns the normal map on and only flatness changes. With shape 1 the segment
        // count is the one setting left editable, whatever the tessellation mode.
        int shape, tessellation;
        bool normal_map;
        bool segment_count, adaptive, normal_and_mode, flatness;
    } tubes[] = {
        {0, 0, false, false, true, false, false},
        {0, 1, false, true, false, false, false},
        {0, 1, true, true, false, false, true},
        {1, 0, false, false, true, true, true},
        {1, 1, false, false, true, true, true},
    };
    for (const auto& c : tubes) {
        SCOPED_TRACE("shape " + std::to_string(c.shape) + ", tessellation " + std::to_string(c.tessellation));
        attr(object, "tessellation_mode").set_long(c.tessellation);
        attr(object, "use_normal_map").set_bool(c.normal_map);
        attr(object, "shape").set_long(c.shape);
        // All three governing values are in place by now, so this one rule must work out every
        // flag of the row from them.
        change(object, "shape");
        EXPECT_EQ(attr(object, "segment_count").is_read_only(), c.segment_count);
        EXPECT_EQ(attr(object, "adaptive_subdivision_quality").is_read_only(), c.adaptive);
        EXPECT_EQ(attr(object, "adaptive_subdivision_mode").is_read_only(), c.adaptive);
        EXPECT_EQ(attr(object, "use_normal_map").is_read_only(), c.normal_and_mode);
        EXPECT_EQ(attr(object, "tessellation_mode").is_read_only(), c.normal_and_mode);
        EXPECT_EQ(attr(object, "flatness").is_read_only(), c.flatness);
        // The rule of each governing attribute has to respect the others. In the last row
        // tessellation mode 1 would lock the segment count by itself, but shape 1 keeps it
        // editable; likewise flatness stays locked there with the normal map off.
        change(object, "tessellation_mode");
        EXPECT_EQ(attr(object, "segment_count").is_read_only(), c.segment_count);
        change(object, "use_normal_map");
        EXPECT_EQ(attr(object, "flatness").is_read_only(), c.flatness);
    }
    // Radii: "radius_values" 0 takes the curves' own.
    for (const int values : {0, 1, 2}) {
        attr(object, "radius_values").set_long(values);
        change(object, "radius_values");
        EXPECT_EQ(attr(object, "base_radius").is_read_only(), values == 0);
        EXPECT_EQ(attr(object, "tip_radius").is_read_only(), values == 0);
    }
    // Every smoothing mode can fall back on the angle.
    for (const int mode : {0, 1, 2, 5}) {
        // The flag is raised first, so finding it cleared proves that the rule cleared it and that
        // it was not simply left at its default.
        attr(object, "smoothing_angle").set_read_only(true);
        attr(object, "smoothing_mode").set_long(mode);
        change(object, "smoothing_mode");
        EXPECT_FALSE(attr(object, "smoothing_angle").is_read_only()) << mode;
    }
    // Displacement: mode d, tessellation mode k.
    const struct {
        // Displacement mode 0 locks everything. Otherwise just one span count is editable: the
        // adaptive one for tessellation modes 0 and 1, the uniform one for 2. No displacement is
        // attached in this test, so the flags follow the attributes alone.
        int d, k;
        bool tessellation, uniform, adaptive, others;
    } displaced[] = {
        {0, 0, true, true, true, true},
        {1, 0, false, true, false, false},
        {1, 1, false, true, false, false},
        {1, 2, false, false, true, false},
    };
    for (const auto& c : displaced) {
        SCOPED_TRACE("displacement " + std::to_string(c.d) + ", tessellation " + std::to_string(c.k));
        attr(object, "displacement_tessellation_mode").set_long(c.k);
        attr(object, "displacement_mode").set_long(c.d);
        change(object, "displacement_mode");
        EXPECT_EQ(attr(object, "displacement_tessellation_mode").is_read_only(), c.tessellation);
        EXPECT_EQ(attr(object, "displacement_uniform_span_count").is_read_only(), c.uniform);
        EXPECT_EQ(attr(object, "displacement_adaptive_span_count").is_read_only(), c.adaptive);
        EXPECT_EQ(attr(object, "displacement_triangulation_mode").is_read_only(), c.others);
        EXPECT_EQ(attr(object, "displacement_stitching_mode").is_read_only(), c.others);
        // Runs the other governing rule on the same values. In the first row it must keep both
        // span counts locked, because displacement mode 0 outranks the tessellation mode.
        change(object, "displacement_tessellation_mode");
        EXPECT_EQ(attr(object, "displacement_uniform_span_count").is_read_only(), c.uniform);
        EXPECT_EQ(attr(object, "displacement_adaptive_span_count").is_read_only(), c.adaptive);
    }
    // Level settings: off without subdivision, the driven values off with their switch.
    for (const int m : {0, 2}) {
        for (const bool on : {false, true}) {
            SCOPED_TRACE("subdivision " + std::to_string(m) + (on ? ", driven" : ", fixed"));
            attr(object, "subdivision_mode").set_long(m);
            attr(object, "subdivision_level_mode").set_long(on ? 1 : 0);
            attr(object, "activate_crease_driven_subdivision").set_bool(on);
            change(object, "subdivision_level_mode");
            change(object, "activate_crease_driven_subdivision");
            EXPECT_EQ(attr(object, "subdivision_level_mode").is_read_only(), m == 0);
            EXPECT_EQ(attr(object, "activate_crease_driven_subdivision").is_read_only(), m == 0);
            // A driven value needs both subdivision and its switch. With mode 2 and the switch
            // off, the switch itself is editable while the values under it stay locked; with mode
            // 0 the switch position makes no difference.
            EXPECT_EQ(attr(object, "property_driven_max_subdivision").is_read_only(), m == 0 || !on);
            EXPECT_EQ(attr(object, "subdivision_level_property").is_read_only(), m == 0 || !on);
            EXPECT_EQ(attr(object, "crease_driven_subdivision_offset").is_read_only(), m == 0 || !on);
        }
    }
}

TEST_F(GeometryPackAttributesTest, TheModeResolvesThroughTheProjectAndTheApplication)
{
    // The value 1 passes the decision on: from the pack to the project, and from the project to
    // the application. So {1, 2, 3} gives the project's 2 and {1, 1, 3} the application's 3. 0 is
    // a real choice and does not pass on, so {0, 2, 3} stays 0.
    const struct {
        int own, project, application, resolved;
    } cases[] = {{0, 2, 3, 0}, {3, 2, 2, 3}, {1, 2, 3, 2}, {1, 1, 3, 3}, {1, 1, 0, 0}};
    OfObject& object = make("pack");
    for (const auto& c : cases) {
        // The application's mode goes first because setting it raises no event. The project's and
        // the pack's own settings that follow can then resolve against it.
        app.set_application_geometry_subdivision_mode(c.application);
        app.set_project_geometry_subdivision_mode(c.project);
        attr(object, "subdivision_mode").set_long(c.own);
        EXPECT_EQ(C::get_subdivision_mode(object), static_cast<uint32_t>(c.resolved));
        EXPECT_EQ(attr(object, "__subdivision_mode__").get_long(), c.resolved);
    }
}

TEST_F(GeometryPackAttributesTest, AModeOutsideZeroTwoAndThreeIsAnErrorAndKeepsTheWiring)
{
    OfObject& object = make("pack");
    attr(object, "subdivision_mode").set_long(3);
    int before = -2;
    deps_of(module(object), M::RESOURCE_ID_TESSELLATION, before);
    // Makes sure that mode 3's sharing is in place. Otherwise finding it at the end would not show
    // that it had been kept.
    ASSERT_EQ(before, M::RESOURCE_ID_SURFACE);
    CoreLogCapture log;
    // With 1 at all three levels there is nothing left to pass the decision to, so the mode
    // resolves to 1 itself, which no wiring exists for.
    app.set_application_geometry_subdivision_mode(1);
    app.set_project_geometry_subdivision_mode(1);
    // The value is set without a change() call after it, so that the single error counted below
    // comes from the set alone.
    attr(object, "subdivision_mode").set_long(1);
    ASSERT_EQ(attr(object, "__subdivision_mode__").get_long(), 1);
    // One error for the change, whether or not the deformed wiring is reached.
    EXPECT_TRUE(log.get_texts(0).empty());
    const std::vector<CoreString> errors = log.get_texts(1);
    // Asserted because the next line reads the first element. The text there is compared to the
    // letter, including its spelling and the final newline.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Problem with the subdivisions, this should never happend\n");
    int after = -2;
    deps_of(module(object), M::RESOURCE_ID_TESSELLATION, after);
    EXPECT_EQ(after, M::RESOURCE_ID_SURFACE);
}

TEST_F(GeometryPackAttributesTest, TheProjectEventReResolvesEveryPackAndInstancesKeepTheirSources)
{
    OfObject& a = make("a");
    OfObject& b = make("b");
    // A mode of its own keeps b out of the project's reach, while a still has its default, which
    // passes the decision on. One event must therefore move a and leave b at 3.
    attr(b, "subdivision_mode").set_long(3);
    OfObject* instance = app.get_factory().get_root().add_instance(a, "a_instance", 0, 0);
    ASSERT_NE(instance, nullptr);
    EXPECT_FALSE(attr(*instance, "__subdivision_mode__").is_local());
    app.set_project_geometry_subdivision_mode(2);
    EXPECT_EQ(attr(a, "__subdivision_mode__").get_long(), 2);
    EXPECT_EQ(attr(b, "__subdivision_mode__").get_long(), 3);
    int shared = -2;
    deps_of(module(a), M::RESOURCE_ID_TESSELLATION, shared);
    EXPECT_EQ(shared, -1);  // mode 2, tessellated
    // The instance shows its source's value and its module, built anew,
    // leaves it so.
    EXPECT_EQ(attr(*instance, "__subdivision_mode__").get_long(), 2);
    // A resolved value written to the instance would make the attribute local, and the instance
    // would then stop following its source.
    EXPECT_FALSE(attr(*instance, "__subdivision_mode__").is_local());
    app.set_application_geometry_subdivision_mode(0);  // no event: nothing moves
    EXPECT_EQ(attr(a, "__subdivision_mode__").get_long(), 2);
}

} // namespace
