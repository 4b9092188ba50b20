// Imports of hostile archives: object groups shared by several parents, an
// object that contains itself, instances of instances, shared property
// compounds and long names. Each import ends within its bound, whole or
// refused with one error naming the file; each runs in a bounded child, so
// a regression fails instead of holding the run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "abc_scene_archives.h"
#include "abc_scene_test_support.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_io/abc_input_archive_manager.h"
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

// L0 .. L<levels> at the top, each but the last with two instances of the next.
void instances_of_instances(const std::string& path, const int& levels)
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
TEST_F(AbcImportHostileTest, SharedGroupsAndInstancesOfInstancesAreRefused)
{
    RUN_BOUNDED();
    put("shared.abc", abc_hostile::shared_object_groups(40));
    put("itself.abc", abc_hostile::object_containing_itself({"a", "b"}));
    instances_of_instances(folder.get_file("instances.abc"), 40);
    const std::string past = "' refused: the walk from the top met more than 16384 objects at '";
    const std::string why = "' (object groups shared by several parents, or instances of instances).\n";
    const struct {
        const char* file;
        std::string start;  // the message after the file's name, up to where the walk stops
        std::string end;
    } cases[] = {
        {"shared.abc", past + "/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/", why},
        {"itself.abc", "' refused: the object '/a/a/a/a/a/a/a/a/", "\": groups nested deeper than 1024.\n"},
        {"instances.abc", past + "/L0/a/a/a/a/a/a/a/a/a/a/a/a/a/a/", why},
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
