// Materials of the GPU view by display and shading mode, and the geometry
// programs: names, bound programs, the cache, failures and retries.

#include <set>

#include "gpu_manager_fixture.h"

namespace {

using Manager = OptixViewManager;

// Adds one device to the shared fixture before each test, as SetUp() runs first. Creating the
// manager is left to create(), so that a test can still change the devices before the instance
// exists.
class GpuManagerMaterialsTest : public GpuManagerTest {
protected:
    void SetUp() override
    {
        GpuManagerTest::SetUp();
        one_device();
    }
    // The call log is cleared last, after the instance is up. Counts in the tests therefore start
    // at zero and cover just what the test itself asks for.
    void create()
    {
        Manager::create_instance(app());
        ASSERT_TRUE(Manager::is_optix_view_supported());
        fake().clear_calls();
    }
};

const char* file_of(const bool& triangles) { return triangles ? "material_basic_triangles.cu" : "material_basic.cu"; }

// Walks 2 files x 2 kinds of mode x 7 values x 2 overlay x 2 occlusion = 112 requests, which must
// fall on 22 names per file. The wireframe base gives 2 names and the five other bases give 4
// each.
TEST_F(GpuManagerMaterialsTest, ModesNameTheirMaterialsAndBindTheirPrograms)
{
    create();
    // The index is the enumerator's value, except that the last element holds the fallback.
    // Display modes 4 and 5 share the constant material, while the same values as shading modes
    // have materials of their own.
    const char* const display[7] = {"wireframe", "constant", "normal_smooth", "simple_shading_smooth",
                                    "constant",  "constant", "constant"};
    const char* const shading[7] = {"wireframe",     "constant",           "normal",  "normal_smooth",
                                    "simple_shading_flat", "simple_shading_smooth", "constant"};
    std::set<std::string> names[2];
    for (const bool triangles : {false, true}) {
        for (const bool by_shading : {false, true}) {
            for (int32_t value = 0; value < 7; ++value) {
                for (const bool overlay : {false, true}) {
                    for (const bool occlusion : {false, true}) {
                        const std::string base = by_shading ? shading[value] : display[value];
                        // Value 0 is already a wireframe, so the overlay adds no suffix to it.
                        // Display value 2 with both flags gives normal_smooth_wireframe_ao, while
                        // value 0 with both flags gives wireframe_ao.
                        const std::string name =
                            base + (overlay && value != 0 ? "_wireframe" : "") + (occlusion ? "_ao" : "");
                        SCOPED_TRACE(name + (triangles ? " triangles" : "") + (by_shading ? " shading " : " display ") +
                                     std::to_string(value));
                        // 17 lies past both tables, so it checks that an unknown mode falls back
                        // to the constant material instead of failing.
                        const int32_t mode = value == 6 ? 17 : value;  // 6: any other value
                        optix::Handle<optix::MaterialObj>& material =
                            by_shading ? Manager::get_material_from_shading_mode(ModuleSceneObject::ShadingMode(mode),
                                                                                 triangles, occlusion, overlay)
                                       : Manager::get_material_from_display_mode(ModuleSceneObject::DisplayMode(mode),
                                                                                 triangles, occlusion, overlay);
                        ASSERT_TRUE(material);
                        // The bool serves as the index: 0 collects the names of the plain file, 1
                        // those of the triangle file.
                        names[triangles].insert(name);
                        const std::string file = file_of(triangles);
                        const OptixFake::MaterialState state = fake().get_material_state(material->get());
                        // The keys are ray type indices. One closest hit program serves both 0 and
                        // 3, and comparing the whole map also catches a program bound to some
                        // other ray type.
                        const std::map<unsigned int, std::string> closest = {{0, name + "@" + file},
                                                                             {3, name + "@" + file}};
                        EXPECT_EQ(state.closest_hit, closest);
                        // The pure wireframe program belongs to the wireframe mode alone. A mode
                        // with an overlay, such as constant_wireframe, keeps the classic any hit
                        // program.
                        std::map<unsigned int, std::string> any = {
                            {0, (value == 0 ? "pure_wireframe@" : "classic_any_hit@") + file}};
                        // Ray type 4 gets its program only on request. Without occlusion the
                        // expected map has no such key, so a leftover binding would fail the
                        // comparison.
                        if (occlusion) any[4] = "occlusion@" + file;
                        EXPECT_EQ(state.any_hit, any);
                    }
                }
            }
        }
    }
    const std::set<std::string> all = {"wireframe",
                                       "wireframe_ao",
                                       "constant",
                                       "constant_wireframe",
                                       "constant_ao",
                                       "constant_wireframe_ao",
                                       "normal",
                                       "normal_wireframe",
                                       "normal_ao",
                                       "normal_wireframe_ao",
                                       "normal_smooth",
                                       "normal_smooth_wireframe",
                                       "normal_smooth_ao",
                                       "normal_smooth_wireframe_ao",
                                       "simple_shading_flat",
                                       "simple_shading_flat_wireframe",
                                       "simple_shading_flat_ao",
                                       "simple_shading_flat_wireframe_ao",
                                       "simple_shading_smooth",
                                       "simple_shading_smooth_wireframe",
                                       "simple_shading_smooth_ao",
                                       "simple_shading_smooth_wireframe_ao"};
    // The sets must match exactly, so a name that no mode reaches fails the test just as an
    // unexpected one does.
    EXPECT_EQ(names[0], all);
    EXPECT_EQ(names[1], all);
    // One program and one material per name, file and flags; the same
    // combination asked again made nothing.
    EXPECT_EQ(fake().count_calls("rtMaterialCreate"), 2u * 22u);
    // The count holds one closest hit program per material. The any hit programs are expected to
    // exist before create() clears the log, so they add nothing here.
    EXPECT_EQ(fake().count_calls("rtProgramCreateFromPTXFile"), 2u * 22u);
}

TEST_F(GpuManagerMaterialsTest, TheCacheSharesByNameFileAndFlags)
{
    create();
    optix::Handle<optix::MaterialObj>& one = Manager::get_material_from_display_mode(
        ModuleSceneObject::DISPLAY_MODE_CONSTANT, false, false, false);
    optix::Handle<optix::MaterialObj>& four =
        Manager::get_material_from_display_mode(ModuleSceneObject::DISPLAY_MODE_4, false, false, false);
    // Compares addresses, not handles: both modes must lead to the same cache entry, not merely to
    // two handles of one material.
    EXPECT_EQ(&one, &four);
    optix::Handle<optix::MaterialObj>& triangles =
        Manager::get_material_from_display_mode(ModuleSceneObject::DISPLAY_MODE_CONSTANT, true, false, false);
    EXPECT_NE(one, triangles);
    EXPECT_EQ(fake().get_material_state(triangles->get()).closest_hit.at(0), "constant@material_basic_triangles.cu");

    // The flags are part of the key: asked with occlusion and then without,
    // the second is its own material without the occlusion program.
    fake().clear_calls();
    // The arguments are triangles, name, occlusion and pure wireframe. The name picks only the
    // closest hit program; occlusion is asked here for a name without the _ao suffix, so the flag
    // alone must bind the occlusion program.
    optix::Handle<optix::MaterialObj>& with = Manager::get_material(false, "normal", true, false);
    // The label is given by the fake when the material is made, so it is read back and built into
    // the expected texts.
    const std::string label = fake().get_label(with->get());
    // The order counts too: the program is made before the material, so a missing program leaves
    // no material behind. The any hit programs are bound without being loaded here.
    const std::vector<std::string> made = {
        "rtProgramCreateFromPTXFile(context1, " + ptx_path("material_basic.cu") + ", normal)",
        "rtMaterialCreate(context1)",
        "rtMaterialSetClosestHitProgram(" + label + ", 0, normal@material_basic.cu)",
        "rtMaterialSetClosestHitProgram(" + label + ", 3, normal@material_basic.cu)",
        "rtMaterialSetAnyHitProgram(" + label + ", 4, occlusion@material_basic.cu)",
        "rtMaterialSetAnyHitProgram(" + label + ", 0, classic_any_hit@material_basic.cu)",
    };
    EXPECT_EQ(fake().get_call_texts(), made);
    optix::Handle<optix::MaterialObj>& without = Manager::get_material(false, "normal", false, false);
    EXPECT_NE(with, without);
    EXPECT_EQ(fake().get_material_state(with->get()).any_hit.count(4), 1u);
    EXPECT_EQ(fake().get_material_state(without->get()).any_hit.count(4), 0u);
    // The last flag swaps the any hit program of ray type 0, even though the name is not a
    // wireframe one.
    optix::Handle<optix::MaterialObj>& pure = Manager::get_material(false, "normal", false, true);
    EXPECT_NE(pure, without);
    EXPECT_EQ(fake().get_material_state(pure->get()).any_hit.at(0), "pure_wireframe@material_basic.cu");
    // Asking again after two more entries were added must return the first entry at its old
    // address.
    EXPECT_EQ(&Manager::get_material(false, "normal", true, false), &with);
}

// Callers keep references to cache entries, so an entry must not move when others are added. The
// test holds one reference and 100 pointers while the cache grows to 101 entries.
TEST_F(GpuManagerMaterialsTest, ReferencesStayValidWhileTheCacheGrows)
{
    create();
    optix::Handle<optix::MaterialObj>& first = Manager::get_material(false, "constant", false, false);
    // A second handle remembers which material it was. If the entry moved or were overwritten, the
    // reference would no longer equal it.
    const optix::Handle<optix::MaterialObj> copy = first;
    const char* const bases[] = {"constant", "normal", "normal_smooth", "simple_shading_flat", "simple_shading_smooth"};
    const char* const suffixes[] = {"", "_wireframe", "_ao", "_wireframe_ao"};
    std::vector<optix::Handle<optix::MaterialObj>*> held;
    unsigned int added = 0;
    // Five bases, four suffixes and four flag values give 80 keys per file. The triangle file
    // supplies the first 80 and the plain file the other 20, where the limit of 100 stops the
    // loop.
    for (const bool triangles : {true, false})
        for (const char* base : bases)
            for (const char* suffix : suffixes)
                for (int flags = 0; flags < 4 && added < 100; ++flags) {
                    const std::string name = std::string(base) + suffix;
                    // This key is the one already held by the first reference. Counting it would
                    // add no material and leave the total one short.
                    if (!triangles && name == "constant" && flags == 0) continue;
                    // Bit 0 is the occlusion flag and bit 1 the pure wireframe flag, so 3 sets
                    // both. The key takes them as given, whatever the suffix says.
                    held.push_back(&Manager::get_material(triangles, name.c_str(), flags & 1, flags & 2));
                    ++added;
                }
    ASSERT_EQ(added, 100u);
    EXPECT_EQ(first, copy);
    EXPECT_EQ(&Manager::get_material(false, "constant", false, false), &first);
    // Reads through each pointer only after all the insertions, when a moved entry would show.
    for (optix::Handle<optix::MaterialObj>* material : held) EXPECT_TRUE(*material);
    // 100 added in the loops and the first one.
    EXPECT_EQ(fake().count_calls("rtMaterialCreate"), 101u);
}

TEST_F(GpuManagerMaterialsTest, AMissingMaterialThrowsAndIsTriedAgain)
{
    create();
    // Takes a single entry out of an existing file, so the program lookup fails and not the
    // reading of the file.
    remove_entries("material_basic.cu", {"normal_ao"});
    try {
        Manager::get_material_from_shading_mode(ModuleSceneObject::SHADING_MODE_NORMAL, false, true, false);
        FAIL() << "no exception";
    } catch (const optix::Exception& e) {
        EXPECT_EQ(e.get_error_string(), "Fake: no such program");
    }
    // The program is made first, so its failure must come before any material is created.
    EXPECT_EQ(fake().count_calls("rtMaterialCreate"), 0u);
    // The exception is the only report; nothing goes to the log as well.
    EXPECT_TRUE(messages().empty());
    // Made once the file holds it.
    std::ofstream(ptx_path("material_basic.cu"), std::ios::app) << ".entry normal_ao\n";
    // The same request as before must now succeed, which shows that the failure was not kept in
    // the cache.
    EXPECT_TRUE(Manager::get_material_from_shading_mode(ModuleSceneObject::SHADING_MODE_NORMAL, false, true, false));
    // One failed attempt and one that worked. A remembered failure would leave the count at 1.
    EXPECT_EQ(fake().count_calls("rtProgramCreateFromPTXFile"), 2u);
    EXPECT_EQ(fake().count_calls("rtMaterialCreate"), 1u);
}

// Here the failure comes later, when the program and the material already exist. The half-bound
// material must not stay in the cache, or the next request would return it without its any hit
// programs.
TEST_F(GpuManagerMaterialsTest, AFailureAfterTheProgramAddsNothing)
{
    create();
    fake().inject_failure("rtMaterialSetAnyHitProgram");
    EXPECT_THROW(Manager::get_material(true, "constant_ao", true, false), optix::Exception);
    fake().clear_calls();
    // The injected failure is expected to be used up by the first request, so this one runs
    // through.
    EXPECT_TRUE(Manager::get_material(true, "constant_ao", true, false));
    // The log was cleared after the failure, so this one is a new material and not the half-bound
    // one.
    EXPECT_EQ(fake().count_calls("rtMaterialCreate"), 1u);
}

TEST_F(GpuManagerMaterialsTest, WithoutLoadedProgramsNothingIsMade)
{
    // Two devices without peer access: a context, no programs.
    fake().set_devices({{"A", 7, 5}, {"B", 7, 5}});
    Manager::create_instance(app());
    // The context alone must exist; this tells the case apart from a manager that failed
    // altogether.
    ASSERT_TRUE(Manager::get_optix_context());
    fake().clear_calls();
    EXPECT_THROW(Manager::get_material(false, "constant", false, false), optix::Exception);
    EXPECT_THROW(Manager::get_intersection_program(INTERSECTION_PROGRAM_IMPLICIT_BOX), optix::Exception);
    // Both requests must throw before they reach the OptiX interface, so not even a failed call is
    // logged.
    EXPECT_TRUE(fake().get_call_texts().empty());
}

TEST_F(GpuManagerMaterialsTest, GeometryProgramsAreMadeOnceFromTheirFiles)
{
    create();
    const char* const intersections[4] = {"implicit_box_intersect@implicit_geometries.cu",
                                          "implicit_cylinder_intersect@implicit_geometries.cu",
                                          "implicit_sphere_intersect@implicit_geometries.cu",
                                          "fur_adaptive_intersect@fur_geometry.cu"};
    const char* const bounds[4] = {"implicit_box_bounds@implicit_geometries.cu",
                                   "implicit_cylinder_bounds@implicit_geometries.cu",
                                   "implicit_sphere_bounds@implicit_geometries.cu", "fur_adaptive_bounds@fur_geometry.cu"};
    for (int32_t value = 0; value < 4; ++value) {
        // The intersection program is asked before the bounds program in each round, which fixes
        // the order of calls checked below.
        optix::Handle<optix::ProgramObj>& intersection = Manager::get_intersection_program(OptixIntersectionProgram(value));
        optix::Handle<optix::ProgramObj>& box =
            Manager::get_bounding_box_intersection_program(OptixBBoxIntersectionProgram(value));
        EXPECT_EQ(fake().get_label(intersection->get()), intersections[value]);
        EXPECT_EQ(fake().get_label(box->get()), bounds[value]);
        // Equal addresses show that a second request returns the stored element itself.
        EXPECT_EQ(&Manager::get_intersection_program(OptixIntersectionProgram(value)), &intersection);
        EXPECT_EQ(&Manager::get_bounding_box_intersection_program(OptixBBoxIntersectionProgram(value)), &box);
    }
    // Four intersection and four bounds programs; the repeated requests in the loop load nothing
    // more.
    EXPECT_EQ(fake().count_calls("rtProgramCreateFromPTXFile"), 8u);
    // Two calls per round, so index 0 is the box intersection of the first round and index 7 the
    // fur bounds of the last.
    const std::vector<OptixFake::Call> calls = fake().get_calls();
    EXPECT_EQ(calls[0].arguments, "context1, " + ptx_path("implicit_geometries.cu") + ", implicit_box_intersect");
    EXPECT_EQ(calls[7].arguments, "context1, " + ptx_path("fur_geometry.cu") + ", fur_adaptive_bounds");
    EXPECT_EQ(fake().get_label(Manager::get_attribute_triangle_program()->get()),
              "triangle_attributes@material_basic_triangles.cu");
}

TEST_F(GpuManagerMaterialsTest, AMissingProgramThrowsLeavesTheElementEmptyAndIsTriedAgain)
{
    create();
    remove_entries("implicit_geometries.cu", {"implicit_sphere_intersect"});
    EXPECT_THROW(Manager::get_intersection_program(INTERSECTION_PROGRAM_IMPLICIT_SPHERE), optix::Exception);
    // A second kind of failure: the whole file is gone, not just one entry of it.
    std::filesystem::remove(ptx_path("fur_geometry.cu"));
    try {
        Manager::get_bounding_box_intersection_program(BBOX_PROGRAM_FUR_ADAPTIVE);
        FAIL() << "no exception";
    } catch (const optix::Exception& e) {
        EXPECT_EQ(e.get_error_string(), "Fake: file not found");
    }
    std::ofstream(ptx_path("implicit_geometries.cu"), std::ios::app) << ".entry implicit_sphere_intersect\n";
    EXPECT_TRUE(Manager::get_intersection_program(INTERSECTION_PROGRAM_IMPLICIT_SPHERE));
    // Two failed attempts and the successful second try for the sphere.
    EXPECT_EQ(fake().count_calls("rtProgramCreateFromPTXFile"), 3u);
}

TEST_F(GpuManagerMaterialsTest, AValueOutsideTheEnumerationLogsAndMakesNothing)
{
    create();
    // One past the last enumerator, one below the first, and one far outside, where an unchecked
    // index would read well beyond the table.
    for (const int32_t value : {4, -1, 1 << 30}) {
        // Cleared in each round, so the messages compared below belong to this value alone.
        log().clear();
        optix::Handle<optix::ProgramObj>& box = Manager::get_bounding_box_intersection_program(OptixBBoxIntersectionProgram(value));
        // From the second round on, this also checks that the program written into the handle in
        // the round before does not come back.
        EXPECT_FALSE(box);
        // What a caller writes into the empty handle is not handed to the next.
        box = Manager::get_attribute_triangle_program();
        EXPECT_FALSE(Manager::get_intersection_program(OptixIntersectionProgram(value)));
        std::vector<std::pair<int, std::string>> got;
        for (const CoreLogCapture::Entry& entry : messages()) got.push_back({entry.level, entry.text.get_data()});
        // The bounding box message carries no value, while the intersection message ends in the
        // number, as in -1. Both come once and in the order of the requests.
        const std::vector<std::pair<int, std::string>> want = {
            {1, "Error when getting a bounding box program.\n"},
            {1, "Error when getting an intersection program: there is no intersection program " + std::to_string(value) +
                    ".\n"}};
        EXPECT_EQ(got, want);
    }
    // Holds although the attribute program is fetched in each round, so that program must exist
    // before create() clears the log.
    EXPECT_TRUE(fake().get_call_texts().empty());
}

} // namespace
