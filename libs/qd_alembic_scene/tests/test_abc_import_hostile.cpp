// Imports of hostile archives: object groups shared by several parents, an
// object that contains itself, instances of instances, shared property
// compounds and long names. Each import ends within its bound, whole or
// refused with one error naming the file; each runs in a bounded child, so
// a regression fails instead of holding the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "abc_scene_archives.h"
#include "abc_scene_test_support.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_io/abc_input_archive_manager.h"
#include "qd_alembic_io/abc_internal.h"
#include "qd_alembic_io/tests/abc_hostile_archives.h"
#include "qd_alembic_scene/abc_import.h"
#include "qd_alembic_scene/abc_item.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_rerun.h"
#include "qd_of/of_context.h"

namespace {

using namespace abc_scene_test;

constexpr const char* CHILD = "QD_ALEMBIC_SCENE_HOSTILE_CHILD";

std::string read_data(const char* name)
{
    std::ifstream in(std::string(QD_ALEMBIC_IO_TEST_DATA) + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// L0 .. L<levels> at the top, each but the last with two instances of the
// next; the last holds a mesh when asked.
void instances_of_instances(const std::string& path, const int& levels, const bool& mesh = false)
{
    write_archive(path, [&](Abc::OObject& top) {
        std::vector<G::OXform> level;
        for (int i = 0; i <= levels; ++i) {
            level.emplace_back(top, "L" + std::to_string(i));
            level.back().getSchema().set(G::XformSample());
        }
        for (int i = 0; i < levels; ++i) {
            level[i].addChildInstance(level[i + 1], "a");
            level[i].addChildInstance(level[i + 1], "b");
        }
        if (mesh) {
            G::OPolyMesh m(level.back(), "m");
            const std::vector<G::V3f> positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
            const std::vector<int32_t> indices = {0, 1, 2}, counts = {3};
            m.getSchema().set(G::OPolyMeshSchema::Sample(positions, indices, counts));
        }
    });
}

class AbcImportHostileTest : public AbcSceneTest {
protected:
    AbcImportHostileTest()
    {
        AbcInput::init(&app);
        CoreVector<CoreString> paths;
        paths.add(folder.get_path().c_str());
        app.set_lookup_paths(paths);
    }
    ~AbcImportHostileTest() override
    {
        factory().remove_all_objects();
        AbcInput::destroy();
    }
    void put(const std::string& name, const std::string& bytes)
    {
        std::ofstream(folder.get_file(name), std::ios::binary) << bytes;
    }
    OfContext& root() { return factory().get_root(); }

    CoreTempFolder folder;
};

// Bounded: 120 s and 512 MB (the memory outside the sanitizers). A hang
// never ends; under the sanitizers on a machine loaded at three times its
// cores the shared-groups walk alone took 31 s.
#define RUN_BOUNDED() CORE_RUN_REST_OF_TEST_BOUNDED(CHILD, 120, 512)

}  // namespace

// A walk that meets more objects than the file can hold refuses the import:
// one error naming the file and where the walk stopped, no context left. An
// object containing itself meets the reader's bound on nesting first.
TEST_F(AbcImportHostileTest, SharedGroupsAndObjectsContainingThemselvesAreRefused)
{
    RUN_BOUNDED();
    put("shared.abc", abc_hostile::shared_object_groups(40));
    put("itself.abc", abc_hostile::object_containing_itself({"a", "b"}));
    const std::string past = "' refused: the walk from the top met more than 16384 objects at '";
    const std::string why = "' (object groups shared by several parents, or instances of instances).\n";
    const struct {
        const char* file;
        std::string start;  // the message after the file's name, up to where the walk stops
        std::string end;
    } cases[] = {
        {"shared.abc", past + "/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/", why},
        {"itself.abc", "' refused: the object '/a/a/a/a/a/a/a/a/", "\": groups nested deeper than 1024.\n"},
    };
    for (const int detection : {0, 1}) {
        app.set_alembic_instance_detection(detection);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.file) + " " + std::to_string(detection));
            CoreLogCapture log(1);
            EXPECT_EQ(AbcScene::load(c.file, root(), AbcScene::MODE_IMPORT, nullptr), nullptr);
            const std::vector<CoreString> errors = log.get_texts(1);
            ASSERT_EQ(errors.size(), 1u);
            const std::string text = errors[0].get_data();
            EXPECT_EQ(text.rfind("AbcScene import: '" + folder.get_file(c.file) + c.start, 0), 0u)
                << text.substr(0, 300);
            ASSERT_GE(text.size(), c.end.size());
            EXPECT_EQ(text.substr(text.size() - c.end.size()), c.end);
            const std::string name(c.file, std::string(c.file).find('.'));
            EXPECT_EQ(root().get_context((name + "_abc").c_str()), nullptr);
            EXPECT_EQ(root().get_object_count(OfItem::enabled_flags_mask), 0u);
        }
    }
}

// A few levels of instances of instances still import.
TEST_F(AbcImportHostileTest, AFewLevelsOfInstancesImport)
{
    instances_of_instances(folder.get_file("instances.abc"), 3);
    CoreLogCapture log(1);
    OfContext* context = AbcScene::load("instances.abc", root(), AbcScene::MODE_IMPORT, nullptr);
    ASSERT_TRUE(context);
    EXPECT_EQ(log.get_count(), 0u) << log.get_all_text().get_data();
    EXPECT_TRUE(context->get_object("L3"));
}

// What the writer writes reads back: 40 levels of instances of instances
// (2^40 paths) import whole, each instance made once as the file holds it,
// with instance detection on and off, and without coming near the bound.
// The kept file holds plain objects (no schema): nothing to make, no refusal.
TEST_F(AbcImportHostileTest, FortyLevelsOfInstancesOfInstancesReadBack)
{
    RUN_BOUNDED();
    instances_of_instances(folder.get_file("instances.abc"), 40);
    put("kept.abc", read_data("instances_of_instances_40_levels.abc"));
    const struct {
        const char* file;
        int detection;
        unsigned int objects;  // L0 .. L40, and with detection the file's 80 instances
    } cases[] = {{"instances.abc", 0, 41}, {"instances.abc", 1, 121}, {"kept.abc", 0, 0}, {"kept.abc", 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.detection));
        app.set_alembic_instance_detection(c.detection);
        CoreLogCapture log(1);
        OfContext* context = AbcScene::load(c.file, root(), AbcScene::MODE_IMPORT, nullptr);
        ASSERT_TRUE(context);
        EXPECT_EQ(log.get_count(), 0u) << log.get_all_text().get_data();
        EXPECT_EQ(context->get_object_count(OfItem::enabled_flags_mask), c.objects);
        for (int i = 0; c.objects && i <= 40; ++i) {
            const OfObject* level = context->get_object(("L" + std::to_string(i)).c_str());
            ASSERT_TRUE(level) << i;
            EXPECT_FALSE(level->is_instance()) << i;
        }
        if (c.objects && c.detection) {
            const OfObject* a = context->get_object("a");
            ASSERT_TRUE(a);
            EXPECT_EQ(a->get_source(), context->get_object("L1"));
            EXPECT_EQ(a->get_attribute("parent")->get_object(), context->get_object("L0"));
        }
        root().remove_context(*context);
    }
}

// An instance is still read through its source where that makes objects
// (copies of the shapes below it); an expansion past the bound is refused.
TEST_F(AbcImportHostileTest, InstancesAreReadThroughTheirSourcesWhereThatMakesObjects)
{
    RUN_BOUNDED();
    // B over a mesh, A over an instance of B, X an instance of A.
    write_archive(folder.get_file("nested.abc"), [](Abc::OObject& top) {
        G::OXform b(top, "B");
        b.getSchema().set(G::XformSample());
        G::OPolyMesh m(b, "m");
        const std::vector<G::V3f> positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
        const std::vector<int32_t> indices = {0, 1, 2}, counts = {3};
        m.getSchema().set(G::OPolyMeshSchema::Sample(positions, indices, counts));
        G::OXform a(top, "A");
        a.getSchema().set(G::XformSample());
        a.addChildInstance(b, "i");
        top.addChildInstance(a, "X");
    });
    instances_of_instances(folder.get_file("meshes.abc"), 40, true);
    const struct {
        int detection;
        std::vector<std::string> objects;  // name, class and source
    } cases[] = {
        {0, {"A AbcXform -", "m GeometryAbcMesh -", "m1 GeometryAbcMesh -", "m2 GeometryAbcMesh -"}},
        {1, {"A AbcXform -", "X AbcXform A", "m GeometryAbcMesh -", "m1 GeometryAbcMesh -", "m2 GeometryAbcMesh -"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detection);
        app.set_alembic_instance_detection(c.detection);
        {
            CoreLogCapture log(1);
            OfContext* context = AbcScene::load("nested.abc", root(), AbcScene::MODE_IMPORT, nullptr);
            ASSERT_TRUE(context);
            EXPECT_EQ(log.get_count(), 0u) << log.get_all_text().get_data();
            CoreArray<OfObject*> objects;
            context->get_all_objects(objects, CoreBitFieldHelper(), false);
            std::vector<std::string> seen;
            for (const OfObject* object : objects)
                seen.push_back(std::string(object->get_name().get_data()) + " " + object->get_class_name().get_data() +
                               " " + (object->is_instance() ? object->get_source()->get_name().get_data() : "-"));
            std::sort(seen.begin(), seen.end());
            EXPECT_EQ(seen, c.objects);
            root().remove_context(*context);
        }
        {
            // 2^40 copies of the mesh.
            CoreLogCapture log(1);
            EXPECT_EQ(AbcScene::load("meshes.abc", root(), AbcScene::MODE_IMPORT, nullptr), nullptr);
            const std::vector<CoreString> errors = log.get_texts(1);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(std::string(errors[0].get_data())
                          .rfind("AbcScene import: '" + folder.get_file("meshes.abc") +
                                     "' refused: the walk from the top met more than 16384 objects at '/L0/a/a/a/",
                                 0),
                      0u)
                << errors[0].get_data();
        }
    }
}

// The application's setting raises the bound of small files; below the
// file's own bound it changes nothing.
TEST_F(AbcImportHostileTest, TheSettingRaisesTheBound)
{
    RUN_BOUNDED();
    put("shared.abc", abc_hostile::shared_object_groups(40));
    struct Restore {
        ~Restore() { AbcInternal::set_import_walk_limit_setting(0); }
    } restore;
    for (const auto& [setting, bound] : {std::pair<uint64_t, const char*>{20000, "20000"}, {100, "16384"}}) {
        SCOPED_TRACE(setting);
        AbcInternal::set_import_walk_limit_setting(setting);
        CoreLogCapture log(1);
        EXPECT_EQ(AbcScene::load("shared.abc", root(), AbcScene::MODE_IMPORT, nullptr), nullptr);
        const std::vector<CoreString> errors = log.get_texts(1);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(std::string(errors[0].get_data()).find(std::string("' refused: the walk from the top met more than ") +
                                                         bound + " objects at '"),
                  std::string::npos)
            << std::string(errors[0].get_data()).substr(0, 300);
    }
}

// Shared compounds under a mesh's ".geom": the mesh imports, its key walk
// ends at its bound with an error.
TEST_F(AbcImportHostileTest, SharedPropertyCompoundsEndTheKeyWalk)
{
    RUN_BOUNDED();
    put("compounds.abc", read_data("shared_property_compounds_40_levels.abc"));
    CoreLogCapture log(1);
    OfContext* context = AbcScene::load("compounds.abc", root(), AbcScene::MODE_IMPORT, nullptr);
    ASSERT_TRUE(context);
    const std::vector<CoreString> errors = log.get_texts(1);
    ASSERT_FALSE(errors.empty());
    for (const CoreString& error : errors)
        EXPECT_NE(std::string(error.get_data()).find("' hold more than 16384 compounds at '"), std::string::npos)
            << error.get_data();
}

// The bundles' keys of that mesh log what the import's keys log, and the
// same keys: their properties key is made where its walk could log.
TEST_F(AbcImportHostileTest, SharedPropertyCompoundsLogAsMuchForTheBundlesKeys)
{
    RUN_BOUNDED();
    put("compounds.abc", read_data("shared_property_compounds_40_levels.abc"));
    Abc::IArchive archive(Alembic::AbcCoreOgawa::ReadArchive(), folder.get_file("compounds.abc"));
    ASSERT_TRUE(archive.valid());
    CoreHashTable<CoreString, Abc::IObject> objects;
    AbcInputArchiveManager::build_file_object_list(archive.getTop(), objects, nullptr);
    ASSERT_EQ(objects.get_count(), 1u);
    const Abc::IObject object = objects.begin().get_value();
    const bool subd = G::ISubD::matches(object.getMetaData());
    ASSERT_TRUE(subd || G::IPolyMesh::matches(object.getMetaData())) << object.getMetaData().serialize();
    AbcMesh import_keys, bundle_keys;
    std::vector<CoreString> import_log, bundle_log;
    {
        CoreLogCapture log(1);
        if (subd) import_keys.read_keys(G::ISubD(object).getSchema(), 0.0);
        else import_keys.read_keys(G::IPolyMesh(object).getSchema(), 0.0);
        import_log = log.get_texts(1);
    }
    {
        CoreLogCapture log(1);
        if (subd) bundle_keys.read_data_keys(G::ISubD(object).getSchema(), 0.0);
        else bundle_keys.read_data_keys(G::IPolyMesh(object).getSchema(), 0.0);
        bundle_log = log.get_texts(1);
    }
    ASSERT_EQ(import_log.size(), 1u);
    EXPECT_EQ(bundle_log, import_log);
    EXPECT_EQ(bundle_keys.m_base_data_hash_key, import_keys.m_base_data_hash_key);
    EXPECT_EQ(bundle_keys.m_data_hash_key, import_keys.m_data_hash_key);
    EXPECT_EQ(bundle_keys.m_properties_hash_key, import_keys.m_properties_hash_key);
}

// One long name reused at every level: the archive is refused when it opens.
TEST_F(AbcImportHostileTest, LongNamesAreRefused)
{
    RUN_BOUNDED();
    put("itself.abc", abc_hostile::object_containing_itself({std::string(100000, 'n')}));
    put("chain.abc", abc_hostile::chain_with_shared_name(1000, 100000));
    for (const char* file : {"itself.abc", "chain.abc"}) {
        SCOPED_TRACE(file);
        CoreLogCapture log(1);
        EXPECT_EQ(AbcScene::load(file, root(), AbcScene::MODE_IMPORT, nullptr), nullptr);
        EXPECT_TRUE(log.contains("a full name of 100001 bytes (more than 65536)")) << log.get_all_text().get_data();
        const std::string name(file, std::string(file).find('.'));
        EXPECT_EQ(root().get_context((name + "_abc").c_str()), nullptr);
    }
}
