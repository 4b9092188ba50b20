// The module's own resource table: resources built on demand through the
// class's resource member and kept until an attribute or a dependency at
// any depth makes them stale, sharing until the shared id's records are
// set, one module's edits never reaching another's, tags, flags and the
// ray-trace values.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "qd_base/core_array.h"
#include "qd_base/core_vector.h"
#include "qd_modules/module_object.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_resources/resource_manager.h"

namespace {

// The stages as the fixture declares them: TOP depends on MID, and MID on BASE. SERVED has no
// build of its own while it shares MID's resource. SIDE and MOTION stand apart, each with one
// attribute.
enum : int { BASE = 1, MID = 2, TOP = 3, SERVED = 4, SIDE = 5, MOTION = 6 };

// Remembers the id it was built for.
class Built : public ResourceData {
public:
    // The id is copied into a member, so the resource does not depend on the caller's variable
    // that the reference names.
    explicit Built(const int& id) : m_id(id) {}
    const int& get_id() const { return m_id; }

private:
    int m_id;
};

// Ids in the order in which their builds began, over all modules of a test.
std::vector<int> g_builds;

// The class's resource member. It calls back into get_resource of the module that is being built,
// so one request can nest: TOP asks for MID, whose own build asks for BASE. A null dependency
// makes the dependent stage null as well.
ResourceData* build_stage(OfObject& object, const int& id, void*)
{
    // Logged before the dependencies are fetched, which is why a request for TOP is logged as TOP,
    // MID, BASE and not the other way round. Failing builds are logged too.
    g_builds.push_back(id);
    // A stage fetches what it depends on, as a geometry stage does.
    if (id == MID || id == TOP) {
        ModuleObject* module = object.get_module();
        if (!module->get_resource(id == TOP ? MID : BASE)) return nullptr;
    }
    // The id whose build fails, used to see what happens to a null answer.
    if (id == 99) return nullptr;
    return new Built(id);
}

// Declares the "Staged" class with its resource records. Modules start from these records and may
// then edit their own, so each test makes fresh modules by name.
class ModuleResourcesTest : public ::testing::Test {
protected:
    ModuleResourcesTest()
    {
        g_builds.clear();
        table.create_module = &ModuleObjectCallbacks::create_module_of<ModuleObject>;
        table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        table.create_resource = &build_stage;
        cls = app.get_factory().get_classes().add_from_cid(
            "class \"Staged\" { double \"a\" double \"b\" double \"c\" double \"d\" double \"blur\" }");
        cls->set_callbacks(table);
        const CoreVector<CoreString> none;
        // The order of adding matters: EachModuleEditsItsOwnTableNeverTheClasssOrAnothers reads
        // the class's record of TOP at index 2.
        cls->add_resource(BASE, CoreVector<CoreString>{"a"}, CoreVector<int>());
        cls->add_resource(MID, none, CoreVector<int>{BASE});
        // MID is given twice on purpose; the record must hold it once.
        cls->add_resource(TOP, CoreVector<CoreString>{"b"}, CoreVector<int>{MID, MID});
        cls->add_resource(SERVED, none, CoreVector<int>());
        // Comes after SERVED's own record was added, since setting the attributes or dependencies
        // of an id ends its sharing, as the tests below show for a module.
        cls->share_resource(SERVED, MID);
        cls->add_resource(SIDE, CoreVector<CoreString>{"c"}, CoreVector<int>());
        OfAttrNameDirtiness blur;
        blur.name = "blur";
        // Recorded with a mask, unlike the plain names above: only a change that carries this
        // dirtiness makes MOTION stale.
        blur.dirtiness = OfAttr::DIRTINESS_MOTION_BLUR;
        cls->add_resource(MOTION, CoreVector<OfAttrNameDirtiness>{blur}, CoreVector<int>());
    }
    ~ModuleResourcesTest() override { app.get_factory().remove_all_objects(); }

    ModuleObject& make(const char* name) { return *app.get_factory().add_object(name, "Staged")->get_module(); }
    // Collects the ids that are built at this moment. It uses is_resource_built and not
    // get_resource, which would build what is missing and hide what went stale.
    static std::set<int> built(const ModuleObject& module)
    {
        std::set<int> ids;
        for (const int id : {BASE, MID, TOP, SERVED, SIDE, MOTION})
            if (module.is_resource_built(id)) ids.insert(id);
        return ids;
    }
    // Four requests build all six ids: TOP brings in MID and BASE, and SERVED is answered with
    // MID's resource. A failed ASSERT leaves only this helper, not the test that called it.
    static void build_all(ModuleObject& module)
    {
        for (const int id : {TOP, SERVED, SIDE, MOTION}) ASSERT_NE(module.get_resource(id), nullptr) << id;
    }

    ModuleObjectCallbacks table;
    OfTestApp app;
    OfClass* cls = nullptr;
};

TEST_F(ModuleResourcesTest, AResourceIsBuiltOnceThroughTheClassMemberAndKept)
{
    ModuleObject& module = make("one");
    ResourceData* top = module.get_resource(TOP);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(static_cast<Built*>(top)->get_id(), TOP);
    EXPECT_EQ((std::vector<int>{TOP, MID, BASE}), g_builds);
    EXPECT_EQ(module.get_resource(TOP), top);
    // MID was built on the way to TOP, so asking for it adds no build, as the count of three below
    // confirms.
    EXPECT_EQ(module.get_resource(MID), module.get_resource(MID));
    EXPECT_EQ(g_builds.size(), 3u);
    // An id the class does not declare still reaches the member; a null
    // answer is kept too (a failing build is not repeated at every request).
    EXPECT_EQ(module.get_resource(99), nullptr);
    EXPECT_EQ(module.get_resource(99), nullptr);
    EXPECT_EQ(module.get_resource_build_count(99), 1u);
}

TEST_F(ModuleResourcesTest, AChangedAttributeMakesStaleWhatDependsOnItAtAnyDepth)
{
    struct Case {
        const char* attr;
        std::set<int> stale;
    };
    const Case cases[] = {
        {"a", {BASE, MID, TOP, SERVED}},  // two stages down reaches TOP; SERVED is MID's
        {"b", {TOP}},
        {"c", {SIDE}},
        {"d", {}},
        {"blur", {MOTION}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attr);
        // A new object for each case, named after the attribute, so no case starts from what an
        // earlier one left stale.
        ModuleObject& module = make(c.attr);
        build_all(module);
        const std::set<int> all{BASE, MID, TOP, SERVED, SIDE, MOTION};
        ASSERT_EQ(built(module), all);
        // Set through the object and not reported to the module by hand, so this also checks that
        // the change reaches the module's table. For "a", BASE goes stale, then MID, TOP and
        // SERVED with it, which leaves SIDE and MOTION.
        module.get_object()->get_attribute(c.attr)->set_double(3.0);
        std::set<int> left;
        for (const int id : all)
            if (!c.stale.count(id)) left.insert(id);
        EXPECT_EQ(built(module), left);
        // Rebuilt on the next request.
        build_all(module);
        EXPECT_EQ(built(module), all);
    }
}

TEST_F(ModuleResourcesTest, TheRecordedDirtinessMaskDecidesWhichChangesCount)
{
    ModuleObject& module = make("masked");
    build_all(module);
    int dirtiness = 1;  // a change that does not move the motion blur
    // Called directly so that the test can choose the dirtiness, which setting the attribute would
    // not allow.
    module.on_attribute_change(*module.get_object()->get_attribute("blur"), dirtiness, 0);
    EXPECT_TRUE(module.is_resource_built(MOTION));
    dirtiness = OfAttr::DIRTINESS_MOTION_BLUR;
    module.on_attribute_change(*module.get_object()->get_attribute("blur"), dirtiness, 0);
    // The same attribute as before, now with the recorded dirtiness: the mask alone made the
    // difference.
    EXPECT_FALSE(module.is_resource_built(MOTION));
    // Names recorded without a mask carry all of it.
    dirtiness = 1;
    module.on_attribute_change(*module.get_object()->get_attribute("c"), dirtiness, 0);
    EXPECT_FALSE(module.is_resource_built(SIDE));
}

TEST_F(ModuleResourcesTest, ASharingServesTheOtherIdsResourceUntilItsRecordsAreSet)
{
    struct Case {
        const char* name;
        int edit;  // 0 deps, 1 attrs, 2 share again, 3 none
        bool still_shared;
    };
    const Case cases[] = {{"deps", 0, false}, {"attrs", 1, false}, {"share", 2, true}, {"none", 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleObject& module = make(c.name);
        ResourceData* mid = module.get_resource(MID);
        ASSERT_NE(mid, nullptr);
        EXPECT_EQ(module.get_resource(SERVED), mid);
        // Even an empty list counts as setting the records: SERVED stops sharing and is built for
        // itself at the next request.
        if (c.edit == 0) module.set_resource_deps(SERVED, CoreBasicArray<int>());
        if (c.edit == 1) module.set_resource_attrs(SERVED, CoreBasicArray<CoreString>());
        // Sharing the same id again changes nothing, and MID's resource keeps serving.
        if (c.edit == 2) module.share_resource(SERVED, MID);
        ResourceData* served = module.get_resource(SERVED);
        ASSERT_NE(served, nullptr);
        EXPECT_EQ(served == module.get_resource(MID), c.still_shared);
        if (!c.still_shared) {
            EXPECT_EQ(static_cast<Built*>(served)->get_id(), SERVED);
        }
        CoreArray<OfAttrNameDirtiness> attrs;
        CoreArray<int> deps;
        int shared = 0;
        ASSERT_TRUE(module.get_resource_record(SERVED, attrs, deps, shared));
        // The record tells the same story as the requests: the shared id while the sharing holds,
        // and -1 once it has ended.
        EXPECT_EQ(shared, c.still_shared ? MID : -1);
    }
}

// The id a request is served by: its own without a sharing, the end of a
// chain, the last new id of a loop; an id without a record is its own.
TEST_F(ModuleResourcesTest, ChainsAndLoopsOfSharingsServeTheIdWhereTheyEnd)
{
    struct Share {
        int id, shared_id;
    };
    struct Case {
        const char* name;
        std::vector<Share> shares;
        int asked, built_for;
    };
    // The chain goes from SIDE to SERVED and on to MID, because the fixture already shares SERVED
    // with MID. In the loop, SIDE leads to MOTION, whose sharing leads back to SIDE, which was
    // already visited, so MOTION serves. Asked from the other end, the same loop stops at SIDE.
    const Case cases[] = {
        {"none", {}, SIDE, SIDE},
        {"chain", {{SIDE, SERVED}}, SIDE, MID},
        {"loop", {{SIDE, MOTION}, {MOTION, SIDE}}, SIDE, MOTION},
        {"loop from the other end", {{SIDE, MOTION}, {MOTION, SIDE}}, MOTION, SIDE},
        {"self", {{SIDE, SIDE}}, SIDE, SIDE},
        {"no record", {}, 77, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleObject& module = make(c.name);
        for (const Share& share : c.shares) module.share_resource(share.id, share.shared_id);
        ResourceData* data = module.get_resource(c.asked);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(static_cast<Built*>(data)->get_id(), c.built_for);
        // A second request must follow the sharings to the same end and find the resource there.
        EXPECT_EQ(module.get_resource(c.asked), data);
    }
}

TEST_F(ModuleResourcesTest, EachModuleEditsItsOwnTableNeverTheClasssOrAnothers)
{
    ModuleObject& rewired = make("rewired");
    ModuleObject& plain = make("plain");
    // Replaces the dependencies of TOP in this module alone, again with a repeated id.
    rewired.set_resource_deps(TOP, CoreVector<int>{SIDE, SIDE});
    CoreArray<OfAttrNameDirtiness> attrs;
    CoreArray<int> deps;
    int shared = 0;
    ASSERT_TRUE(rewired.get_resource_record(TOP, attrs, deps, shared));
    ASSERT_EQ(deps.get_count(), 1u);  // listed twice, one dependency
    EXPECT_EQ(deps[0], SIDE);
    ASSERT_TRUE(plain.get_resource_record(TOP, attrs, deps, shared));
    ASSERT_EQ(deps.get_count(), 1u);
    EXPECT_EQ(deps[0], MID);
    EXPECT_EQ(cls->get_resources()[2]->deps[0], MID);

    // Building TOP still fetches MID, since build_stage does not look at the records. The records
    // decide what goes stale, not what a build fetches.
    build_all(rewired);
    build_all(plain);
    // TOP of the rewired module now depends on SIDE, and SIDE on "c", so the change reaches it
    // there. In the plain module TOP still hangs on MID, which "c" does not touch.
    rewired.get_object()->get_attribute("c")->set_double(1.0);
    EXPECT_FALSE(rewired.is_resource_built(TOP));
    EXPECT_TRUE(plain.is_resource_built(TOP));
}

TEST_F(ModuleResourcesTest, ClearingDropsTheResourceAndItsDependents)
{
    ModuleObject& module = make("cleared");
    build_all(module);
    module.clear_resource(MID);
    // Clearing goes upwards only: TOP depends on MID and SERVED shares it, so both go, while BASE,
    // on which MID depends, stays.
    EXPECT_EQ(built(module), (std::set<int>{BASE, SIDE, MOTION}));
    module.clear_resource(42);  // unknown: nothing else goes
    EXPECT_EQ(built(module), (std::set<int>{BASE, SIDE, MOTION}));
}

// A resource asked for again is answered without the table's lock while it
// stays built; every way of making it stale makes the next request build
// again and answer what was built then.
TEST_F(ModuleResourcesTest, AnAnswerKeptForRepeatedRequestsEndsWhenItsResourceGoesStale)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*stale)(ModuleObject&);
        int asked, built_for;
        unsigned builds;  // of built_for, counting the first build
        bool kept;        // the same resource as before, not built again
    };
    // The count is that of the id which serves after the change. "shared anew" expects 1 because
    // build_all had already built SIDE, and "sharing ended" expects 1 because SERVED is then built
    // for itself for the first time. The other stale cases expect the first build and one more.
    const Case cases[] = {
        {"attribute two stages down", [](ModuleObject& m) { m.get_object()->get_attribute("a")->set_double(2.0); },
         TOP, TOP, 2, false},
        {"attribute of the served id", [](ModuleObject& m) { m.get_object()->get_attribute("a")->set_double(2.0); },
         SERVED, MID, 2, false},
        {"dependency cleared", [](ModuleObject& m) { m.clear_resource(BASE); }, TOP, TOP, 2, false},
        {"served id cleared", [](ModuleObject& m) { m.clear_resource(MID); }, SERVED, MID, 2, false},
        {"id cleared", [](ModuleObject& m) { m.clear_resource(SIDE); }, SIDE, SIDE, 2, false},
        {"shared anew", [](ModuleObject& m) { m.share_resource(SERVED, SIDE); }, SERVED, SIDE, 1, false},
        {"sharing ended", [](ModuleObject& m) { m.set_resource_deps(SERVED, CoreVector<int>()); }, SERVED, SERVED, 1, false},
        {"dependencies replaced", [](ModuleObject& m) { m.set_resource_deps(TOP, CoreVector<int>{SIDE}); }, TOP, TOP, 2, false},
        {"other attribute", [](ModuleObject& m) { m.get_object()->get_attribute("d")->set_double(2.0); }, TOP, TOP, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleObject& module = make(c.name);
        build_all(module);
        ResourceData* before = module.get_resource(c.asked);
        // Asked twice before the change, so that a kept answer is in place which the change then
        // has to end.
        ASSERT_EQ(module.get_resource(c.asked), before);
        c.stale(module);
        ResourceData* after = module.get_resource(c.asked);
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(static_cast<Built*>(after)->get_id(), c.built_for);
        EXPECT_EQ(module.get_resource_build_count(c.built_for), c.builds);
        // After the rebuild the new answer is kept in turn: asking again gives the same resource
        // and leaves the count alone.
        EXPECT_EQ(module.get_resource(c.asked), after);
        EXPECT_EQ(module.get_resource_build_count(c.built_for), c.builds);
        // (A rebuilt resource may reuse the freed one's address: the counts tell.)
        if (c.kept) {
            EXPECT_EQ(after, before);
        }
    }
}

TEST_F(ModuleResourcesTest, TagsFlagsAndRaytraceValues)
{
    ResourceManager manager(app);
    // The manager has to be set before the module gets its resource data, and has to stay until
    // the objects are removed.
    app.get_factory().set_resource_manager(&manager);
    {
        ModuleObject& module = make("tagged");
        ResourceData* data = module.set_resource_data(7, new Built(7), "key7");
        ASSERT_NE(data, nullptr);
        const ResourceObject* resource = module.get_project_resource(0);
        CoreString text;
        ASSERT_TRUE(module.get_resource_tag(resource, text));
        // A resource without a tag of its own answers with its id as text.
        EXPECT_EQ(text, "7");
        module.set_resource_tag(7, "lite manager");
        ASSERT_TRUE(module.get_resource_tag(resource, text));
        EXPECT_EQ(text, "lite manager");
        EXPECT_FALSE(module.get_resource_tag(nullptr, text));
        // Tags are looked up in the module's own table, so another module does not know this
        // resource.
        EXPECT_FALSE(make("other").get_resource_tag(resource, text));

        EXPECT_FALSE(module.allows_motion());
        module.set_flags(2);
        EXPECT_FALSE(module.allows_motion());
        // Of the values tried, none set, 2 and 7, only 7 allows motion.
        module.set_flags(4 | 2 | 1);
        EXPECT_TRUE(module.allows_motion());
        // The second value needs 41 bits, so it would not survive being kept in 32.
        module.set_raytrace_values(11u, 1ull << 40);
        EXPECT_EQ(module.get_raytrace_value32(), 11u);
        EXPECT_EQ(module.get_raytrace_value64(), 1ull << 40);
        // Removed while the manager is still set and alive. The manager is a local and goes before
        // the fixture's destructor runs.
        app.get_factory().remove_all_objects();
    }
    // The factory outlives the local manager, so its pointer is taken back before the manager is
    // destroyed.
    app.get_factory().set_resource_manager(nullptr);
}

} // namespace
