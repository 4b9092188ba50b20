/*
 * Exercises the temporary folder helper on the real file system: a folder exists while its object
 * lives and goes, contents included, when the object is destroyed. The fixture at the end gives a
 * test such a folder through its base class.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "qd_base/core_string.h"
#include "qd_base/testing/core_temp_folder.h"

TEST(CoreTempFolder, MadeFreshAndRemovedWithItsContents)
{
    std::string path;
    {
        CoreTempFolder folder;
        ASSERT_TRUE(folder.is_valid());
        path = folder.get_path();
        EXPECT_EQ(path.back(), '/');
        EXPECT_TRUE(std::filesystem::is_directory(path));
        EXPECT_TRUE(std::filesystem::is_empty(path));
        std::filesystem::create_directories(path + "a/b");
        std::ofstream(folder.get_file("a/b/file.txt")) << "data";
        CoreTempFolder other;
        EXPECT_NE(other.get_path(), path);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(CoreTempFolder, UsesTmpdir)
{
    CoreTempFolder outer;
    const char* saved = std::getenv("TMPDIR");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    const std::string saved_value = saved ? saved : "";
    setenv("TMPDIR", outer.get_path().c_str(), 1);
    {
        CoreTempFolder inner;
        // rfind from position 0 can only match at the start, so this is a prefix test.
        EXPECT_EQ(inner.get_path().rfind(outer.get_path(), 0), 0u) << inner.get_path();
    }
    if (saved) setenv("TMPDIR", saved_value.c_str(), 1);
    else unsetenv("TMPDIR");
    // The inner folder is already destroyed here, so nothing of it may remain.
    EXPECT_TRUE(std::filesystem::is_empty(outer.get_path()));
}

class CoreTempFolderFixture : public CoreTempFolderTest {};

TEST_F(CoreTempFolderFixture, GivesEachTestItsFolder)
{
    EXPECT_TRUE(std::filesystem::is_directory(temp_folder()));
    std::ofstream(temp_path("out.txt")) << "x";
    EXPECT_TRUE(std::filesystem::exists(temp_path_string("out.txt").get_data()));
    EXPECT_EQ(temp_folder_string().get_length(), temp_folder().size());
}
