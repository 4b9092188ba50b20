/*
 * Checks Obj::parse and Obj::load by running small OBJ texts through them and comparing the mesh
 * arrays or the logged warning. Read parses in its constructor, so a test needs only the text and
 * then looks at ok and the arrays. The file test adds a temporary folder, since load takes a path.
 */
#include "qd_obj_format/obj.h"

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Passes "t.obj" as the name, which is how the file appears in warnings, and no progress bar.
struct Read {
    CoreArray<RUzuzVec3<float>> positions;
    CoreArray<unsigned int> indices, counts, groups;
    CoreArray<CoreString> names;
    CoreArray<GeometryUvMap> uvs;
    CoreArray<GeometryNormalMap> normals;
    CoreArray<GeometryColorMap> colors;
    bool ok = false;
    explicit Read(const std::string& text)
    {
        ok = Obj::parse(text.data(), text.size(), CoreString("t.obj"), positions, indices, counts, groups, names, uvs,
                        normals, colors, nullptr);
    }
};

// Copies into a std::vector so that gtest can compare with a list and print both sides on failure.
template <class T>
std::vector<T> vec(const CoreArray<T>& a)
{
    return std::vector<T>(a.begin(), a.end());
}

TEST(Obj, StatementsIntoMeshArrays)
{
    // The l line and the two-corner f add no face. The last face names vertex 5, which only the
    // last line supplies.
    const Read r("# a comment\r\n"
                 "v 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 1 1 0 0 0 1\nv +0 1 0 2 -1 0.5 # a colour clamped\n"
                 "vt 0 0\nvt 1 0\nvt 1 1 0.5\nvn 0 0 1\n"
                 "f 1/1/1 2/2/1 3/3/1\n"
                 "g side\nf -4//-1 -2//-1 -1//-1\n"
                 "usemtl red\nf 1 2 3 4\nl 1 2\nf 1 2\n"
                 "usemtl blue\nf 1/1 3/3 4/2 5/1\nv 5 5 5\n");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.positions.get_count(), 5u);  // a face may name a vertex written after it
    EXPECT_EQ(vec(r.counts), (std::vector<unsigned int>{3, 3, 4, 4}));
    // The second face is written -4, -2, -1 with four vertices read, which gives 0, 2, 3.
    EXPECT_EQ(vec(r.indices), (std::vector<unsigned int>{0, 1, 2, 0, 2, 3, 0, 1, 2, 3, 0, 2, 3, 4}));
    // With materials in the file, the materials are the groups.
    EXPECT_EQ(vec(r.groups), (std::vector<unsigned int>{0, 0, 1, 2}));
    ASSERT_EQ(r.names.get_count(), 3u);
    EXPECT_EQ(r.names[0], CoreString("default"));
    EXPECT_EQ(r.names[1], CoreString("red"));
    EXPECT_EQ(r.names[2], CoreString("blue"));
    ASSERT_EQ(r.uvs.get_count(), 1u);
    const unsigned int N = 0xFFFFFFFFu;
    // The second and third faces name no uv, so their seven corners hold N, while the map still
    // has an index for each of the 14 corners.
    EXPECT_EQ(vec(r.uvs[0].m_indices), (std::vector<unsigned int>{0, 1, 2, N, N, N, N, N, N, N, 0, 2, 1, 0}));
    EXPECT_EQ(r.uvs[0].m_values[2].z, 0.5f);
    ASSERT_EQ(r.normals.get_count(), 1u);
    EXPECT_EQ(vec(r.normals[0].m_indices), (std::vector<unsigned int>{0, 0, 0, 0, 0, 0, N, N, N, N, N, N, N, N}));
    ASSERT_EQ(r.colors.get_count(), 1u);
    ASSERT_EQ(r.colors[0].m_values.get_count(), 5u);
    EXPECT_EQ(r.colors[0].m_values[3], RUzuzVec4<unsigned char>(255, 0, 128, 255));
    EXPECT_EQ(r.colors[0].m_values[4], RUzuzVec4<unsigned char>(255, 255, 255, 255));

    // Without usemtl the g names count, and returning to a reuses its number 0 instead of adding a
    // third name.
    const Read plain("v 0 0 0\nv 1 0 0\nv 0 1 0\ng a\nf 1 2 3\ng b\nf 1 2 3\ng a\nf 3 2 1\n");
    ASSERT_TRUE(plain.ok);
    EXPECT_EQ(vec(plain.groups), (std::vector<unsigned int>{0, 1, 0}));
    EXPECT_EQ(plain.names.get_count(), 2u);
    EXPECT_EQ(plain.uvs.get_count() + plain.normals.get_count() + plain.colors.get_count(), 0u);
    // Empty text is valid and still yields one group name.
    const Read nothing("");
    ASSERT_TRUE(nothing.ok);
    ASSERT_EQ(nothing.names.get_count(), 1u);
    EXPECT_EQ(nothing.positions.get_count(), 0u);
}

TEST(Obj, MalformedStatementsAreRefusedWithTheirLine)
{
    // message is only the part of the warning to look for. The index cases are refused at
    // different times: -2 with one vertex read fails on its own line, while 2 could still be
    // supplied later and fails after the last line.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"v 1 2\n", "'t.obj' line 1: a vertex needs three coordinates"},
        {"v 1 2 3 4 5 6 7\n", "line 1: a vertex needs three coordinates"},
        {"v 1 2 x\n", "line 1: a vertex needs three"},
        {"vt\n", "line 1: a uv needs one to three coordinates"},
        {"vn 0 0\n", "line 1: a normal needs three coordinates"},
        {"v 0 0 0\nf 1 0 1\n", "line 2: a face corner index is malformed or zero"},
        {"v 0 0 0\nf 1 1 -2\n", "line 2: a face corner index is malformed or zero"},
        {"v 0 0 0\nf 1 1 1x\n", "line 2: a face corner index is malformed"},
        {"v 0 0 0\nf 1/1/1/1 1 1\n", "line 2: a face corner has at most three indices"},
        {"v 0 0 0\nf /1 1 1\n", "line 2: a face corner index is malformed"},
        {"v 0 0 0\nf 1 1 2\n", "a face corner names a vertex, uv or normal beyond those in the file"},
        {"v 0 0 0\nvt 0 0\nf 1/2 1/1 1/1\n", "beyond those in the file"},
        {"v 0 0 0\nf 1//3 1 1\n", "beyond those in the file"},
        {"v 0 0 0\nf 1 1 99999999999999999999\n", "line 2: a face corner index is malformed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CoreLogCapture log(2);
        // Parsing happens in the constructor, so log has to exist before it.
        EXPECT_FALSE(Read(c.text).ok);
        EXPECT_TRUE(log.contains(c.message)) << (log.get_texts().empty() ? "" : str(log.get_texts()[0]));
    }
}

class ObjFile : public CoreTempFolderTest {};

TEST_F(ObjFile, LoadReadsTheFileAndLeavesNoImportData)
{
    ASSERT_TRUE(write_file(temp_path("q.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
    Read r("");
    // Any non-null value will do, as load must overwrite it with null; it is never dereferenced.
    ResourceImportData* data = reinterpret_cast<ResourceImportData*>(&r);
    EXPECT_TRUE(Obj::load(temp_path_string("q.obj"), r.positions, r.indices, r.counts, r.groups, r.names, r.uvs,
                          r.normals, r.colors, data, nullptr));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(r.counts.get_count(), 1u);
    CoreLogCapture log(2);
    EXPECT_FALSE(Obj::load(temp_path_string("none.obj"), r.positions, r.indices, r.counts, r.groups, r.names, r.uvs,
                           r.normals, r.colors, data, nullptr));
    EXPECT_TRUE(log.contains("Obj.load: cannot open '"));
}

} // namespace
