/*
 * Builds small LWO2 objects as byte strings and checks what the reader makes of them. The helpers
 * nest like the format does: numbers and strings form a body, chunk wraps it with its length, and
 * form wraps the chunks. One test reads a two-layer object and compares whole arrays, one feeds in
 * objects with a single defect each and looks for the matching warning, and the last goes through
 * real files.
 */
#include "qd_lwo_format/lwo.h"

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Big-endian pieces of an LWO2 file.
std::string u2(const unsigned int& v) { return std::string{char(v >> 8), char(v)}; }
std::string u4(const uint32_t& v) { return u2(v >> 16) + u2(v & 0xFFFF); }
std::string f4(const float& f)
{
    // Going through the integer bits lets u4 put the bytes in file order.
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return u4(b);
}
// Zero-terminates and pads to an even length: "a" gets one zero and "uv" two.
std::string s0(const std::string& s) { return s + std::string(s.size() % 2 ? 1 : 2, '\0'); }
std::string chunk(const char* id, const std::string& body)
{
    // The length is that of the body alone; the pad byte after an odd body is not counted, which
    // is what the reader expects.
    return std::string(id, 4) + u4(uint32_t(body.size())) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}
// The 4 added is the "LWO2" tag, which the length includes.
std::string form(const std::string& chunks) { return "FORM" + u4(uint32_t(chunks.size() + 4)) + "LWO2" + chunks; }

std::string points(const unsigned int& n)
{
    std::string body;
    // Point i lies at (i, i % 2, 0), so the points differ and zigzag between two rows.
    for (unsigned int i = 0; i < n; ++i) body += f4(float(i)) + f4(float(i % 2)) + f4(0);
    return chunk("PNTS", body);
}

// Parses on construction and keeps every output next to the result. The name "obj" is what the
// refusal test looks for in the warnings.
struct Read {
    CoreArray<RUzuzVec3<float>> positions;
    CoreArray<unsigned int> indices, counts, groups;
    CoreArray<CoreString> names;
    CoreArray<GeometryUvMap> uvs;
    CoreArray<GeometryNormalMap> normals;
    bool ok = false;
    explicit Read(const std::string& bytes)
    {
        ok = Lwo::parse(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), CoreString("obj"),
                        positions, indices, counts, groups, names, uvs, normals, nullptr);
    }
};

template <class T>
std::vector<T> vec(const CoreArray<T>& a)
{
    return std::vector<T>(a.begin(), a.end());
}

TEST(Lwo, LayersSurfacesAndVertexMaps)
{
    // Skin is tag 0 and Bark tag 1, the numbers the PTAG entries below refer to.
    const std::string tags = chunk("TAGS", s0("Skin") + s0("Bark"));
    // Layer 0: a quad and a triangle, a curve (no polygon), the quad and the
    // triangle again; the second quad is Bark.
    const std::string layer0 = chunk("LAYR", u2(0) + u2(0) + f4(0) + f4(0) + f4(0) + s0("a")) + points(5) +
                               chunk("POLS", "FACE" + u2(4) + u2(0) + u2(1) + u2(2) + u2(3) + u2(3) + u2(1) +
                                                 u2(4) + u2(2)) +
                               chunk("POLS", "CURV" + u2(2) + u2(0) + u2(1)) +
                               chunk("PTAG", "SURF" + u2(0) + u2(0)) +
                               chunk("POLS", "FACE" + u2(4) + u2(0) + u2(1) + u2(2) + u2(3) + u2(3) + u2(1) +
                                                 u2(4) + u2(2)) +
                               chunk("PTAG", "SURF" + u2(0) + u2(1)) +
                               chunk("VMAP", "TXUV" + u2(2) + s0("uv") + u2(0) + f4(0.5f) + f4(0.5f) + u2(2) +
                                                 f4(1) + f4(1)) +
                               chunk("VMAD", "TXUV" + u2(2) + s0("uv") + u2(2) + u2(1) + f4(0.25f) + f4(0.25f)) +
                               chunk("VMAP", "NORM" + u2(3) + s0("n") + u2(4) + f4(0) + f4(0) + f4(1)) +
                               chunk("VMAP", "WGHT" + u2(1) + s0("w") + u2(4) + f4(0.5f));
    // Layer 1: its own points, numbered from 0 again, a four-byte index.
    const std::string layer1 = chunk("LAYR", u2(1) + u2(0) + f4(0) + f4(0) + f4(0) + s0("b")) + points(3) +
                               chunk("POLS", "FACE" + u2(3) + u2(0) + u4(0xFF000001u) + u2(2)) +
                               chunk("PTAG", "SURF" + u2(0) + u2(0));
    const Read r(form(tags + layer0 + layer1));
    ASSERT_TRUE(r.ok);
    // Five points of layer 0 and three of layer 1.
    EXPECT_EQ(r.positions.get_count(), 8u);
    // The curve leaves no count, so the last entry is layer 1's triangle.
    EXPECT_EQ(vec(r.counts), (std::vector<unsigned int>{4, 3, 4, 3, 3}));
    // Layer 1 stores points 0, 1 and 2, which become 5, 6 and 7 behind the five points of layer 0;
    // the middle one comes from the four-byte form.
    EXPECT_EQ(vec(r.indices), (std::vector<unsigned int>{0, 1, 2, 3, 1, 4, 2, 0, 1, 2, 3, 1, 4, 2, 5, 6, 7}));
    ASSERT_EQ(r.names.get_count(), 3u);
    // A tag list belongs to the polygon list before it: the first one tags
    // the curve, so the first quad and triangle have no surface.
    EXPECT_EQ(r.names[0], CoreString("default"));
    EXPECT_EQ(r.names[1], CoreString("Bark"));
    // Skin is the first tag but comes last here, because groups are numbered by first use and only
    // layer 1's triangle uses it.
    EXPECT_EQ(r.names[2], CoreString("Skin"));
    EXPECT_EQ(vec(r.groups), (std::vector<unsigned int>{0, 0, 1, 0, 2}));
    // The VMAP and the VMAD share the name "uv" and so land in one map; the WGHT map is skipped.
    ASSERT_EQ(r.uvs.get_count(), 1u);
    const unsigned int N = 0xFFFFFFFFu;
    // The triangle of the second list overrides its corner on point 2.
    EXPECT_EQ(vec(r.uvs[0].m_indices), (std::vector<unsigned int>{0, N, 1, N, N, N, 1, 0, N, 1, N, N, N, 2, N, N, N}));
    // Values are appended as they are read, so the override follows the two point values as number
    // 2. Corner 13 uses it, while corner 6, the same point in the first list's triangle, keeps
    // value 1.
    EXPECT_EQ(r.uvs[0].m_values[2].x, 0.25f);
    ASSERT_EQ(r.normals.get_count(), 1u);
    // Corner 5 is point 4, the only one with a normal.
    EXPECT_EQ(r.normals[0].m_indices[5], 0u);
}

TEST(Lwo, MalformedFilesAreRefused)
{
    const std::string tags = chunk("TAGS", s0("Skin"));
    const std::string triangle = chunk("POLS", "FACE" + u2(3) + u2(0) + u2(1) + u2(2));
    // Apart from the defect named in what, each object is well formed, so the refusal comes from
    // the check under test. In "cut short", for example, the length promises 44 bytes behind the
    // header and only 18 are there. message is the part of the warning that tells the checks
    // apart.
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"no FORM", "FORX" + u4(4) + "LWO2", "not a LightWave object"},
        {"LWOB", "FORM" + u4(4) + "LWOB", "not an LWO2 object"},
        {"cut short", form(points(3)).substr(0, 30), "the file is shorter than its length says"},
        {"a chunk past the end", form(std::string("PNTS") + u4(1000) + f4(0)), "a chunk runs past the end"},
        {"points not whole", form(chunk("PNTS", f4(0) + f4(0))), "no whole number of points"},
        {"a polygon past its list", form(points(3) + chunk("POLS", "FACE" + u2(3) + u2(0) + u2(1))),
         "a polygon runs past the chunk"},
        {"a point beyond the layer", form(points(3) + chunk("POLS", "FACE" + u2(3) + u2(0) + u2(1) + u2(3))),
         "a polygon names a point beyond its layer"},
        {"a tag beyond the tags", form(tags + points(3) + triangle + chunk("PTAG", "SURF" + u2(0) + u2(1))),
         "an entry names a tag beyond the tags"},
        {"a tagged polygon beyond", form(tags + points(3) + triangle + chunk("PTAG", "SURF" + u2(1) + u2(0))),
         "an entry names a polygon beyond the list"},
        {"an unterminated tag", form(chunk("TAGS", "Skin")), "a tag is not terminated"},
        {"a map point beyond", form(points(3) + chunk("VMAP", "TXUV" + u2(2) + s0("uv") + u2(3) + f4(0) + f4(0))),
         "an entry names a point beyond its layer"},
        {"a map entry cut short", form(points(3) + chunk("VMAP", "TXUV" + u2(2) + s0("uv") + u2(0) + f4(0))),
         "an entry runs past the chunk"},
        {"a map of dimension 1", form(points(3) + chunk("VMAP", "TXUV" + u2(1) + s0("uv") + u2(0) + f4(0))),
         "a wrong dimension"},
        {"a corner map polygon beyond",
         form(points(3) + triangle + chunk("VMAD", "TXUV" + u2(2) + s0("uv") + u2(0) + u2(5) + f4(0) + f4(0))),
         "an entry names a polygon beyond the list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set up before the parse so that it catches the warning, and anew for each case so that
        // an earlier one cannot satisfy the check.
        CoreLogCapture log(2);
        EXPECT_FALSE(Read(c.bytes).ok);
        EXPECT_TRUE(log.contains(c.message)) << (log.get_texts().empty() ? "" : str(log.get_texts()[0]));
        EXPECT_TRUE(log.contains("Lwo.load: 'obj'"));
    }
}

class LwoFile : public CoreTempFolderTest {};

TEST_F(LwoFile, ValidityIsTheHeader)
{
    const std::string good = form(points(3) + chunk("POLS", "FACE" + u2(3) + u2(0) + u2(1) + u2(2)));
    ASSERT_TRUE(write_file(temp_path("a.lwo"), good));
    ASSERT_TRUE(write_file(temp_path("b.lwo"), "FORM" + u4(4) + "LWOB"));
    // Four bytes are fewer than the 12-byte header, so the read comes up short.
    ASSERT_TRUE(write_file(temp_path("c.lwo"), "FORM"));
    EXPECT_TRUE(Lwo::is_valid(temp_path_string("a.lwo")));
    EXPECT_FALSE(Lwo::is_valid(temp_path_string("b.lwo")));
    EXPECT_FALSE(Lwo::is_valid(temp_path_string("c.lwo")));
    // This file is never written; failing to open counts as not valid.
    EXPECT_FALSE(Lwo::is_valid(temp_path_string("none.lwo")));
    // Parsing nothing fails and leaves the arrays empty, which makes r a plain holder for what
    // load fills in.
    Read r("");
    EXPECT_TRUE(Lwo::load(temp_path_string("a.lwo"), CoreString("a"), r.positions, r.indices, r.counts, r.groups,
                          r.names, r.uvs, r.normals, nullptr));
    EXPECT_EQ(r.counts.get_count(), 1u);
}

} // namespace
