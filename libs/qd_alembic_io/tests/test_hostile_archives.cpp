// Hostile archives: object groups and property compounds shared by several
// parents, an object that contains itself, names reused at every level. The
// walks end within their bound and say why; each runs in a bounded child,
// so a regression fails instead of holding the run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "abc_hostile_archives.h"
#include "qd_abc/alembic.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_io/abc_input_archive_handle.h"
#include "qd_alembic_io/abc_input_archive_manager.h"
#include "qd_alembic_io/abc_internal.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_rerun.h"

namespace {

namespace Abc = Alembic::Abc;

constexpr const char* CHILD = "QD_ALEMBIC_IO_HOSTILE_CHILD";

std::string read_data(const char* name)
{
    std::ifstream in(std::string(QD_ALEMBIC_IO_TEST_DATA) + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class AbcHostileArchives : public CoreTempFolderTest {
protected:
    std::string put(const std::string& name, const std::string& bytes)
    {
        const std::string path = temp_path(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
};

// Bounded: 120 s and 512 MB (the memory outside the sanitizers). A hang
// never ends; under the sanitizers on a machine loaded at three times its
// cores the shared-groups walk alone took 31 s.
#define RUN_BOUNDED() CORE_RUN_REST_OF_TEST_BOUNDED(CHILD, 120, 512)

}  // namespace

TEST_F(AbcHostileArchives, WalkLimitFollowsTheFileSize)
{
    const std::string bytes = abc_hostile::shared_object_groups(2);
    const Abc::IArchive small(Alembic::AbcCoreOgawa::ReadArchive(), put("small.abc", bytes));
    ASSERT_TRUE(small.valid());
    EXPECT_EQ(AbcInternal::get_walk_limit(small), 16384u);
    // A large file allows a sixteenth of its bytes.
    const std::string padded = bytes + std::string(16 << 20, 'x');
    const Abc::IArchive large(Alembic::AbcCoreOgawa::ReadArchive(), put("large.abc", padded));
    ASSERT_TRUE(large.valid());
    EXPECT_EQ(AbcInternal::get_walk_limit(large), padded.size() / 16);
}

// Shared object groups and an object that contains itself: the object list
// is refused with the file and the object where the walk stopped.
TEST_F(AbcHostileArchives, ObjectListOfSharedGroupsIsRefused)
{
    RUN_BOUNDED();
    const struct {
        const char* name;
        std::string bytes;
        const char* why;  // the refusal, up to the path
        const char* at;   // the start of the path where the walk stops
    } cases[] = {
        {"shared.abc", abc_hostile::shared_object_groups(40), "its walk from the top met more than 16384 objects",
         "/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/"},
        // Deep before it is wide: the nesting bound stops it first.
        {"itself.abc", abc_hostile::object_containing_itself({"a", "b"}), "its objects nest deeper than 256 levels",
         "/a/a/a/a/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = put(c.name, c.bytes);
        Abc::IArchive archive(Alembic::AbcCoreOgawa::ReadArchive(), path);
        ASSERT_TRUE(archive.valid());
        CoreLogCapture log(1);
        CoreHashTable<CoreString, Abc::IObject> objects;
        objects.set("/kept", Abc::IObject());
        AbcInputArchiveManager::build_file_object_list(archive.getTop(), objects, nullptr);
        EXPECT_EQ(objects.get_count(), 0u);
        const std::vector<CoreString> errors = log.get_texts(1);
        ASSERT_EQ(errors.size(), 1u);
        const std::string text = errors[0].get_data();
        EXPECT_EQ(text.rfind("Alembic archive '" + path + "' refused: " + c.why + " at '" + c.at, 0), 0u) << text;
        EXPECT_EQ(text.back(), '\n') << text;
    }
}

// Compounds shared under a mesh's ".geom": the key walk ends at its bound
// with an error and the key of no data; the property discovery and loading
// stop with an error and add nothing.
TEST_F(AbcHostileArchives, PropertyWalksOfSharedCompoundsEnd)
{
    RUN_BOUNDED();
    const std::string path = put("compounds.abc", read_data("shared_property_compounds_40_levels.abc"));
    Abc::IArchive archive(Alembic::AbcCoreOgawa::ReadArchive(), path);
    ASSERT_TRUE(archive.valid());
    CoreHashTable<CoreString, Abc::IObject> objects;
    AbcInputArchiveManager::build_file_object_list(archive.getTop(), objects, nullptr);
    ASSERT_EQ(objects.get_count(), 1u);
    Abc::IObject mesh = objects.begin().get_value();
    CoreLogCapture log(1);
    EXPECT_EQ(std::string(AbcInputArchiveManager::get_object_full_data_hash_key(&mesh, 0.0).get_data()), "ABC");
    const std::vector<CoreString> errors = log.get_texts(1);
    ASSERT_EQ(errors.size(), 1u);
    const std::string text = errors[0].get_data();
    EXPECT_EQ(text.rfind("Alembic archive '" + path + "': the properties of '" + mesh.getFullName() +
                             "' hold more than 16384 compounds at '" + mesh.getFullName() + "/.geom/",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("' (compounds shared by several parents); no data key.\n"), std::string::npos) << text;

    // The property discovery through the archive cache stops too, adding nothing.
    AbcInput::init(nullptr);
    const AbcFileList files(CoreString(path.c_str()));
    const std::unique_ptr<AbcInputArchiveHandle> handle(AbcInput::get_archive(files));
    const CoreString name(mesh.getFullName().c_str());
    const std::string stopped = "Alembic archive '" + path + "': the properties of '" + mesh.getFullName() +
                                "' hold more than 16384 compounds (at '";
    {
        CoreLogCapture discovery(1);
        CoreVector<AbcInput::PropertyInfo> infos;
        EXPECT_TRUE(AbcInput::get_properties_info(*handle, name, 0.0, 1.0, infos));
        EXPECT_EQ(infos.get_count(), 0u);
        CoreVector<CoreString> names;
        EXPECT_TRUE(AbcInput::get_property_names(*handle, name, names));
        EXPECT_EQ(names.get_count(), 0u);
        EXPECT_EQ(AbcInput::load_property(*handle, name, "missing", ResourceProperty::FLOAT_32, 0.0, nullptr), nullptr);
        const std::vector<CoreString> texts = discovery.get_texts(1);
        ASSERT_EQ(texts.size(), 3u);
        for (const CoreString& t : texts) {
            EXPECT_EQ(std::string(t.get_data()).rfind(stopped, 0), 0u) << t.get_data();
            EXPECT_NE(std::string(t.get_data()).find("; compounds shared by several parents); the walk is stopped.\n"),
                      std::string::npos);
        }
    }
    AbcInput::release_archive(handle.get());
    AbcInput::destroy();
}

// A key's walk keeps the bound of the archive it walks while that archive
// is open, and reads it again for another archive: the same file made
// larger and opened anew stops its walk at the larger bound.
TEST_F(AbcHostileArchives, AKeysWalkBoundIsReadForEachArchive)
{
    RUN_BOUNDED();
    const std::string data = read_data("shared_property_compounds_40_levels.abc");
    const std::string path = put("bound per archive.abc", data);
    const auto stopped_at = [&](const uint64_t& expected) {
        Abc::IArchive archive(Alembic::AbcCoreOgawa::ReadArchive(), path);
        ASSERT_TRUE(archive.valid());
        Abc::IObject mesh = archive.getTop().getChild(0);
        for (int pass = 0; pass < 2; ++pass) {
            CoreLogCapture log(1);
            EXPECT_EQ(std::string(AbcInputArchiveManager::get_object_full_data_hash_key(&mesh, 0.0).get_data()), "ABC");
            const std::vector<CoreString> errors = log.get_texts(1);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(std::string(errors[0].get_data()).find("hold more than " + std::to_string(expected) + " compounds"),
                      std::string::npos)
                << errors[0].get_data();
        }
    };
    stopped_at(AbcInternal::WALK_LIMIT_FLOOR);
    const std::string padded = data + std::string(1 << 20, 'x');
    put("bound per archive.abc", padded);
    stopped_at(padded.size() / 16);
}

// In a file large enough for a bound above the floor, the walk of shared
// compounds goes past the floor and stops at the file's own bound.
TEST_F(AbcHostileArchives, PropertyWalksPastTheFloorStopAtTheFileBound)
{
    RUN_BOUNDED();
    const std::string padded =
        read_data("shared_property_compounds_40_levels.abc") + std::string(1 << 20, 'x');
    const std::string path = put("padded compounds.abc", padded);
    const uint64_t bound = padded.size() / 16;
    ASSERT_GT(bound, AbcInternal::WALK_LIMIT_FLOOR);
    AbcInput::init(nullptr);
    const AbcFileList files(CoreString(path.c_str()));
    const std::unique_ptr<AbcInputArchiveHandle> handle(AbcInput::get_archive(files));
    CoreVector<CoreString> objects;
    {
        std::shared_ptr<const Abc::IArchive> archive = AbcInternal::acquire_archive(*handle);
        ASSERT_TRUE(archive);
        ASSERT_EQ(archive->getTop().getNumChildren(), 1u);
        objects.add(CoreString(archive->getTop().getChild(0).getFullName().c_str()));
    }
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);  // the second with the bound kept by the handle
        CoreLogCapture log(1);
        CoreVector<CoreString> names;
        EXPECT_TRUE(AbcInput::get_property_names(*handle, objects[0], names));
        EXPECT_EQ(names.get_count(), 0u);
        const std::vector<CoreString> texts = log.get_texts(1);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(std::string(texts[0].get_data()).rfind("Alembic archive '" + path + "': the properties of '" +
                                                              objects[0].get_data() + "' hold more than " +
                                                              std::to_string(bound) + " compounds (at '",
                                                          0),
                  0u)
            << texts[0].get_data();
    }
    AbcInput::release_archive(handle.get());
    AbcInput::destroy();
}

// One long name reused at every level: refused when the archive opens, the
// full name over its bound named.
TEST_F(AbcHostileArchives, LongFullNamesAreRefused)
{
    RUN_BOUNDED();
    const struct {
        const char* name;
        std::string bytes;
        size_t full;  // the full name refused
    } cases[] = {
        {"itself.abc", abc_hostile::object_containing_itself({std::string(100000, 'n')}), 100001},
        {"chain.abc", abc_hostile::chain_with_shared_name(1000, 100000), 100001},
        {"just over.abc", abc_hostile::chain_with_shared_name(1, 65536), 65537},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = put(c.name, c.bytes);
        Abc::IArchive archive(Alembic::AbcCoreOgawa::ReadArchive(), path, Abc::ErrorHandler::kQuietNoopPolicy);
        EXPECT_FALSE(archive.valid());
        const std::string error = archive.getErrorHandler().getErrorLog();
        EXPECT_NE(error.find("the child headers of the object \"/\": a full name of " + std::to_string(c.full) +
                             " bytes (more than 65536)"),
                  std::string::npos)
            << error.substr(0, 400);
    }
    // At the bound the name is read.
    const std::string path = put("at.abc", abc_hostile::chain_with_shared_name(1, 65535));
    Abc::IArchive archive(Alembic::AbcCoreOgawa::ReadArchive(), path);
    ASSERT_TRUE(archive.valid());
    ASSERT_EQ(archive.getTop().getNumChildren(), 1u);
    EXPECT_EQ(archive.getTop().getChildHeader(0)->getFullName().size(), 65536u);
}
