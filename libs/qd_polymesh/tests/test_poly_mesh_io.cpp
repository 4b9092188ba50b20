#include "poly_mesh_fixture.h"

#include "qd_appcore/app_progress_bar.h"
#include "qd_appcore/testing/app_test_app.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_polymesh/private/poly_mesh_block.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

namespace {

using namespace poly_fixture;

// Owns the buffer that serialize returns and frees it with std::free when the test scope ends. The
// size comes back through the reference argument. Keep one Block for each serialize call, since
// the destructor releases the pointer.
struct Block {
    void* data = nullptr;
    unsigned long long size = 0;
    explicit Block(const PolyMesh& mesh) { data = mesh.serialize(size); }
    ~Block() { std::free(data); }
    std::vector<unsigned char> bytes() const
    {
        const unsigned char* b = static_cast<const unsigned char*>(data);
        return std::vector<unsigned char>(b, b + size);
    }
};

// Turns 32-bit words into the byte sequence of a block, so that expected blocks can be written as
// readable numbers. Five words give 20 bytes.
std::vector<unsigned char> words(const std::vector<uint32_t>& w)
{
    std::vector<unsigned char> out(4 * w.size());
    std::memcpy(out.data(), w.data(), out.size());  // the host is little-endian, as the block
    return out;
}

// Gives the bit pattern of a float, so that positions can sit among the integer words of a
// handmade block. An integer argument is converted to float first: bits(1) yields the pattern of
// 1.0f, not the integer 1.
uint32_t bits(const float& f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

TEST(PolyMeshBlock, EmptyMeshIsTwentyBytesAndReadsBackEmpty)
{
    PolyMesh empty;
    Block block(empty);
    EXPECT_EQ(block.bytes(), words({20, 0, 0, 0, 0}));
    EXPECT_TRUE(empty.is_serializable());

    PolyMesh mesh;
    set(mesh, cube());
    // Reading an empty block succeeds and replaces the cube, so the hash key falls back to the
    // null key instead of keeping the cube's.
    ASSERT_TRUE(mesh.deserialize(block.data, block.size));
    EXPECT_EQ(mesh.get_vertex_count(), 0u);
    EXPECT_EQ(mesh.get_polygon_count(), 0u);
    EXPECT_EQ(mesh.get_primitive_count(), 0u);
    EXPECT_EQ(mesh.get_hash_key(), CoreHash::null_key());
}

TEST(PolyMeshBlock, RefusedBlocksLeaveTheMeshUnchanged)
{
    // A triangle: N 3, V 0, I 3, C 1.
    auto triangle = [](std::vector<uint32_t> tail) {
        // Word 0 is a placeholder for the size, word 1 is N, and the nine floats are the points
        // (0,0,0), (1,0,0) and (0,1,0). The tail supplies V, I, the indices, C and the corner
        // counts.
        std::vector<uint32_t> w{0, 3, bits(0), bits(0), bits(0), bits(1), bits(0), bits(0), bits(0), bits(1), bits(0)};
        w.insert(w.end(), tail.begin(), tail.end());
        // The size is set after the tail is appended, so a malformed tail still agrees with its
        // size word and gets past the size comparison to the later checks. The valid triangle has
        // 18 words, hence 72.
        w[0] = uint32_t(4 * w.size());
        return w;
    };
    std::vector<uint32_t> past_end = triangle({0, 3, 0, 1, 2, 1, 3});
    // 1000 positions would need 12000 bytes, while the size word still says 72.
    past_end[1] = 1000;  // positions reaching past the block
    // The extra word 77 is included in the size word, now 76, so only adding up the counts, which
    // gives 72, shows that four bytes are left over.
    std::vector<uint32_t> trailing = triangle({0, 3, 0, 1, 2, 1, 3, 77});
    // Each case breaks one rule and expects exactly one message. The explicit size is needed where
    // the passed size must differ from the buffer: the second case passes 99 for 20 real bytes, so
    // it has to be refused from the size word alone. In the last case the valid indices are 0 to
    // 2, so index 3 is the first one out of range.
    struct Case {
        const char* what;
        std::vector<unsigned char> block;
        unsigned long long size;  // 0: the block's own
        const char* message;
    } cases[] = {
        {"3 bytes", {20, 0, 0}, 0, "PolyMesh.deserialize: Wrong serialization size.\n"},
        {"size field 100 with 99 bytes", words({100, 0, 0, 0, 0}), 99,
         "PolyMesh.deserialize: Serialization size mismatch.\n"},
        {"counts past the end", words(past_end), 0,
         "PolyMesh.deserialize: The stored counts do not fit the serialization size.\n"},
        {"a cut-off last count", words(triangle({0, 3, 0, 1, 2})), 0,
         "PolyMesh.deserialize: The stored counts do not fit the serialization size.\n"},
        {"bytes after the last field", words(trailing), 0,
         "PolyMesh.deserialize: The stored counts do not fit the serialization size.\n"},
        {"corner counts summing to 4", words(triangle({0, 3, 0, 1, 2, 1, 4})), 0,
         "PolyMesh.deserialize: The polygon corner counts do not sum to the stored corner count.\n"},
        {"a vertex 3 of 3", words(triangle({0, 3, 0, 1, 3, 1, 3})), 0,
         "PolyMesh.deserialize: A polygon corner names a vertex beyond the stored positions.\n"},
    };
    // Every case starts from a fresh cube. The unchanged hash key together with 8 vertices and 6
    // primitives shows that a refusal leaves no partial data behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PolyMesh mesh;
        set(mesh, cube());
        const Core128BitHashKey key = mesh.get_hash_key();
        CoreLogCapture log(2);
        // One byte in, so that no read may assume alignment.
        std::vector<unsigned char> shifted(c.block.size() + 1);
        std::memcpy(shifted.data() + 1, c.block.data(), c.block.size());
        EXPECT_FALSE(mesh.deserialize(shifted.data() + 1, c.size ? c.size : c.block.size()));
        EXPECT_EQ(log.get_texts(2), std::vector<CoreString>{CoreString(c.message)});
        EXPECT_EQ(mesh.get_hash_key(), key);
        EXPECT_EQ(mesh.get_vertex_count(), 8u);
        EXPECT_EQ(mesh.get_primitive_count(), 6u);
    }
    // The good triangle, unaligned, reads.
    const std::vector<unsigned char> good = words(triangle({0, 3, 0, 1, 2, 1, 3}));
    std::vector<unsigned char> shifted(good.size() + 3);
    std::memcpy(shifted.data() + 3, good.data(), good.size());
    PolyMesh mesh;
    EXPECT_TRUE(mesh.deserialize(shifted.data() + 3, good.size()));
    EXPECT_EQ(mesh.get_primitive_count(), 1u);
}

TEST(PolyMeshBlock, SizeBeyondThirtyTwoBitsIsRefused)
{
    unsigned long long size = 0;
    EXPECT_TRUE(poly_mesh_block_size(3, 0, 3, 1, size));
    EXPECT_EQ(size, 20u + 36u + 12u + 4u);
    // 0xFFFFFFFF bytes fit exactly; one position more does not.
    const unsigned long long n = (0xFFFFFFFFull - 20 - 3) / 12;
    // Here n is 357913939, giving 12 * n + 20 = 4294967288 bytes, which a 32-bit size word can
    // still hold.
    EXPECT_TRUE(poly_mesh_block_size(n, 0, 0, 0, size));
    EXPECT_TRUE(poly_mesh_block_size(n, 0, 0, 0, size) && size <= 0xFFFFFFFFull);
    // Twelve bytes more make 4294967300, past the 32-bit limit of 4294967295.
    EXPECT_FALSE(poly_mesh_block_size(n + 1, 0, 0, 0, size));
    // The velocities and indices together take 2^34 bytes. Summed in 32 bits, the total would wrap
    // round to 20 and look like an empty mesh, so the sum has to be made in a wider type.
    EXPECT_FALSE(poly_mesh_block_size(0, 0x40000000ull, 0x40000000ull, 0, size));
}

// Velocities are stored only if there is one for each position. Seven for the cube's eight
// vertices are left out, and the block is written as if the mesh had none.
TEST(PolyMeshBlock, MismatchedVelocitiesAreNotStored)
{
    Input input = cube();
    input.velocities.assign(7, F3(1, 0, 0));  // one short
    PolyMesh mesh;
    set(mesh, input);
    Block block(mesh);
    // 20 + 96 + 96 + 24 = 236 bytes, with no room for velocities.
    ASSERT_EQ(block.size, 20u + 12u * 8 + 4u * 24 + 4u * 6);
    uint32_t v;
    // V follows the size word, N and the eight positions, so it lies at byte 8 + 96 = 104.
    std::memcpy(&v, static_cast<unsigned char*>(block.data) + 8 + 12 * 8, 4);
    EXPECT_EQ(v, 0u);
}

// Compares a thousand generated meshes before and after a round trip. Positions, velocities and
// polygons must survive, while shading groups, uv maps and creases come back as defaults. The
// fixed seed gives the same generator sequence on each run, so a failing trial number can be
// looked up again.
TEST(PolyMeshBlock, RandomMeshesRoundTrip)
{
    CoreLogCapture quiet(2);  // repeated corners give degenerate polygons
    std::mt19937 random(59);
    auto below = [&](const unsigned int& n) { return unsigned(random() % n); };
    // Coordinates are multiples of 1/64 from -15.625 to 15.625. Floats hold these exactly, so the
    // comparisons below need no tolerance.
    auto coordinate = [&]() { return float(int(random() % 2001) - 1000) / 64.0f; };
    for (unsigned int trial = 0; trial < 1000; ++trial) {
        SCOPED_TRACE(trial);
        Input input;
        // Every tenth trial is an empty mesh. The others have 3 to 32 points.
        const unsigned int points = trial % 10 == 0 ? 0 : 3 + below(30);
        for (unsigned int k = 0; k < points; ++k) input.positions.push_back(F3(coordinate(), coordinate(), coordinate()));
        if (points && below(2)) input.velocities.assign(points, F3(coordinate(), 0, coordinate()));
        const unsigned int polygons = points ? below(12) : 0;
        for (unsigned int p = 0; p < polygons; ++p) {
            // Polygons have 3 to 6 corners, drawn independently, so a vertex may appear twice in
            // one polygon.
            const unsigned int n = 3 + below(4);
            for (unsigned int k = 0; k < n; ++k) input.indices.push_back(below(points));
            input.counts.push_back(n);
            input.groups.push_back(below(2));
        }
        input.names = {"a", "b"};
        input.quad_test = below(2) != 0;
        if (points && below(2)) {
            GeometryUvMap uv;
            uv.m_name = "uv";
            uv.m_values.set_count(points);
            for (unsigned int k = 0; k < points; ++k) uv.m_values[k] = F3(coordinate(), coordinate(), 0);
            input.uv_maps.push_back(uv);
        }
        PolyMesh source;
        set(source, input);
        source.set_creases(CoreArray<int>{0, 1}, CoreArray<float>{2.0f});
        Block block(source);

        PolyMesh read;
        set(read, cube());  // an owned record with content, replaced by the read
        // These creases differ from the source's. Finding none after the read shows both that the
        // block carries none and that the old ones were dropped.
        read.set_creases(CoreArray<int>{4, 5}, CoreArray<float>{1.0f});
        ASSERT_TRUE(read.deserialize(block.data, block.size));
        EXPECT_EQ(read.get_vertex_count(), points);
        CoreArray<F3> positions, velocities;
        read.get_point_cloud()->get_positions(positions);
        EXPECT_EQ(to_vector(positions), input.positions);
        if (read.get_point_cloud()->has_velocities()) read.get_point_cloud()->get_velocities(velocities);
        EXPECT_EQ(to_vector(velocities), input.velocities);
        CoreArray<unsigned int> indices, counts, groups;
        read.get_polygon_vertex_indices(indices);
        read.get_polygon_vertex_count(counts);
        read.get_polygon_shading_groups(groups);
        EXPECT_EQ(to_vector(indices), input.indices);
        EXPECT_EQ(to_vector(counts), input.counts);
        // The source spreads its polygons over groups 0 and 1, named a and b. After the read each
        // polygon is in group 0, and the only name is "default".
        EXPECT_EQ(to_vector(groups), std::vector<unsigned int>(polygons, 0u));
        ASSERT_EQ(read.get_shading_group_names().get_count(), 1u);
        EXPECT_EQ(read.get_shading_group_names()[0], CoreString("default"));
        EXPECT_EQ(read.get_uv_map_count(), 0u);
        EXPECT_EQ(read.get_normal_map_count(), 0u);
        CoreArray<int> creases;
        read.get_polygon_creases_indice(creases);
        EXPECT_EQ(creases.get_count(), 0u);
        // The primitives of a quad-tested build of the same polygons.
        Input tested = input;
        // A read mesh has its quads tested whatever setting the source used, so the reference
        // build turns the test on. Its uv maps are removed because the read mesh has none.
        tested.quad_test = true;
        tested.uv_maps.clear();
        PolyMesh expected;
        set(expected, tested);
        CoreArray<unsigned int> got_corners, expected_corners;
        read.get_primitive_indices(got_corners);
        expected.get_primitive_indices(expected_corners);
        EXPECT_EQ(to_vector(got_corners), to_vector(expected_corners));
        // The same bytes again.
        Block again(read);
        // Writing the read mesh again must give identical bytes, so nothing that was lost in the
        // read may influence the block.
        EXPECT_EQ(again.bytes(), block.bytes());
    }
}

// Checks the printed report line by line: its order, its labels and how the totals relate to their
// parts. The indexes into numbers below follow the order of labels, so a line added to the report
// shifts them.
TEST(PolyMeshStats, TwentyEightLinesAtInfoNoneBelow)
{
    Input input = cube();
    GeometryUvMap uv;
    uv.m_name = "uv";
    uv.m_values.set_count(24);
    uv.m_indices.set_count(24);
    for (unsigned int k = 0; k < 24; ++k) uv.m_values[k] = F3(float(k % 5), float(k % 3), 0);
    for (unsigned int k = 0; k < 24; ++k) uv.m_indices[k] = k;
    input.uv_maps.push_back(uv);
    PolyMesh mesh;
    set(mesh, input);
    {
        // At capture level 2 the report yields no text. The same call at level 3 further down
        // yields 28 lines.
        CoreLogCapture log(2);
        mesh.print_stats();
        EXPECT_TRUE(log.get_texts().empty());
    }
    CoreLogCapture log(3);
    mesh.print_stats();
    const std::vector<CoreString> lines = log.get_texts(3);
    const char* labels[] = {
        "POINT CLOUD: ", "  support_geometries:         ", "  geometry_indices:           ",
        "  primitive_indices:          ", "  primitive_uvs:              ", "  positions:                  ",
        "  normals:                    ", "  velocities:                 ", "TOPOLOGY: ",
        "  polygon_vertex_count:       ", "  polygon_vertex_indices:     ", "  polygon_shading_groups:     ",
        "  triangle_indices:           ", "  primitive_index_offsets:    ", "  primitive_polygon_indices:  ",
        "  primitive_shading_groups:   ", "  primitive_infos:            ", "  shading_group_names:        ",
        "  uv_maps:                    ", "    count:                    ", "    polygon_indices:          ",
        "    vertices:                 ", "GEOMETRY: ", "  shading_group_bbox:         ",
        "  normal_maps:                ", "    count:                    ", "    polygon_indices:          ",
        "    normals:                  "};
    ASSERT_EQ(lines.size(), 28u);
    std::vector<unsigned long long> numbers;
    for (size_t k = 0; k < 28; ++k) {
        const std::string line = str(lines[k]);
        const std::string label = labels[k];
        ASSERT_EQ(line.substr(0, label.size()), label) << k;
        ASSERT_EQ(line.back(), '\n');
        // What stands between the label and the final newline is the number, so the length also
        // drops one character for the newline.
        const std::string number = line.substr(label.size(), line.size() - label.size() - 1);
        ASSERT_FALSE(number.empty());
        EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << line;
        numbers.push_back(std::stoull(number));
    }
    EXPECT_EQ(numbers[0], mesh.get_point_cloud()->get_memory_size());
    EXPECT_EQ(numbers[5], 12u * 8);  // positions
    EXPECT_EQ(numbers[6], 6u * 8);   // normals
    EXPECT_EQ(numbers[7], 0u);       // no velocities
    unsigned long long topology = 0;
    for (size_t k = 9; k <= 18; ++k) topology += numbers[k];
    EXPECT_EQ(numbers[8], topology);
    EXPECT_EQ(numbers[19], 1u);  // one uv map with its own indices
    EXPECT_GT(numbers[20], 0u);
    // The geometry total is the group boxes plus the normal maps line, which is not zero even
    // without a map.
    EXPECT_EQ(numbers[22], numbers[23] + numbers[24]);
    EXPECT_EQ(numbers[24], 16u);  // no normal map
    EXPECT_EQ(numbers[25], 0u);
}

class PolyMeshImport : public CoreTempFolderTest {};

// Three imports fail in turn on the same mesh: a missing file, a file without vertices and a file
// with a bad face. The checks at the end therefore cover all three.
TEST_F(PolyMeshImport, MissingFileAndVertexLessFile)
{
    PolyMesh mesh;
    set(mesh, cube());
    const Core128BitHashKey key = mesh.get_hash_key();
    const CoreString missing = temp_path_string("none.obj");
    {
        CoreLogCapture log(2);
        EXPECT_FALSE(mesh.import_from_file(missing, CoreString("cube"), 0.0, nullptr, nullptr));
        EXPECT_EQ(log.get_texts(2), std::vector<CoreString>{"PolyMesh.import_from_file: File '" + missing +
                                                              "' not found.\n"});
    }
    ASSERT_TRUE(write_file(temp_path("empty.obj"), "# nothing\ng lonely\nusemtl red\n"));
    const CoreString empty = temp_path_string("empty.obj");
    {
        CoreLogCapture log(2);
        EXPECT_FALSE(mesh.import_from_file(empty, CoreString("cube"), 0.0, nullptr, nullptr));
        EXPECT_EQ(log.get_texts(2), std::vector<CoreString>{"loading '" + empty + "/cube' failed.\n"});
    }
    // A file the reader refuses: the mesh is as it was, names included.
    ASSERT_TRUE(write_file(temp_path("bad.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl x\nf 1 2 4\n"));
    const CoreString bad = temp_path_string("bad.obj");
    CoreLogCapture log(2);
    EXPECT_FALSE(mesh.import_from_file(bad, CoreString("cube"), 0.0, nullptr, nullptr));
    EXPECT_TRUE(log.contains("line 5"));
    EXPECT_EQ(log.get_texts(2).back(), "loading '" + bad + "/cube' failed.\n");
    EXPECT_EQ(mesh.get_hash_key(), key);
    EXPECT_EQ(mesh.get_vertex_count(), 8u);
    // The material x was named before the bad face, yet it must not reach the mesh.
    ASSERT_EQ(mesh.get_shading_group_names().get_count(), 1u);
    EXPECT_EQ(mesh.get_shading_group_names()[0], CoreString("default"));
}

TEST_F(PolyMeshImport, TheBuildBarBringsTheQuadTest)
{
    // A dart: a quad that fails the convexity test.
    ASSERT_TRUE(write_file(temp_path("dart.obj"),
                           "v 0 0 0\nv 2 1 0\nv 0 2 0\nv 0.5 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                           "usemtl skin\nf 1/1 2/2 3/3 4/4\n"));
    // Both bars are passed or withheld together. AppTestApp is created either way, so the bars are
    // the only difference between the two runs.
    for (const bool with_bar : {false, true}) {
        SCOPED_TRACE(with_bar);
        AppTestApp app;
        AppProgressBar* load = with_bar ? app.create_progress_bar("load", false, false) : nullptr;
        AppProgressBar* build = with_bar ? app.create_progress_bar("build", false, false) : nullptr;
        PolyMesh mesh;
        ASSERT_TRUE(mesh.import_from_file(temp_path_string("dart.obj"), CoreString("dart"), 0.0, load, build));
        // The fourth vertex, (0.5, 1), is a reflex corner. With the bars the quad is split into
        // two triangles, and without them it stays one primitive.
        EXPECT_EQ(mesh.get_primitive_count(), with_bar ? 2u : 1u);
        EXPECT_EQ(mesh.get_uv_map_count(), 1u);
        EXPECT_EQ(mesh.get_shading_group_names()[0], CoreString("skin"));
        EXPECT_EQ(mesh.get_import_data(), nullptr);
        if (load) load->destroy();
        if (build) build->destroy();
    }
}

} // namespace
