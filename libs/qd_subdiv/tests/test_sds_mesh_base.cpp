/*
 * Checks the base mesh that the subdivision code builds on: its empty state, class descriptor,
 * record layout, memory accounting, copying and cosine table. Small cages are set into a mesh, and
 * the resulting arrays are read directly through Probe. Cages of quads alone and cages with other
 * polygons are both used, because only the latter give the mesh a subdivision topology, which adds
 * to its size and has to be copied too.
 */
#include <cmath>
#include <cstring>
#include <memory>

#include "sds_test_support.h"

using namespace sds_test;

TEST(SdsMeshBase, DefaultMeshIsEmptyAndMeasuresItselfAlone)
{
    SdsMeshBase mesh;
    EXPECT_EQ(Probe::quad_indices(mesh).get_count(), 0u);
    EXPECT_EQ(Probe::vertex_infos(mesh).get_count(), 0u);
    EXPECT_EQ(Probe::edges(mesh).m_opposite_edges.get_count(), 0u);
    EXPECT_EQ(Probe::subdivision(mesh), nullptr);
    EXPECT_EQ(mesh.get_memory_size(), sizeof(SdsMeshBase));
}

TEST(SdsMeshBase, ClassDescriptorNamesItsBase)
{
    const CoreClassInfo& info = SdsMeshBase::class_info();
    EXPECT_EQ(info.get_name(), CoreString("SdsMeshBase"));
    // Kind queries climb this base pointer, which is why the test further down can ask whether a
    // mesh is a ResourceData.
    EXPECT_EQ(info.get_base(), &ResourceData::class_info());
    SdsMeshBase mesh;
    EXPECT_EQ(&mesh.get_class_info(), &info);
    EXPECT_TRUE(mesh.is_kindof(ResourceData::class_info()));
    // The class destructor deletes one object or an array.
    info.destroy(new SdsMeshBase());
    // The flag has to match the allocation: memory from new[] must be released with delete[], and
    // mixing the two forms is undefined behaviour.
    info.destroy(new SdsMeshBase[3], true);
}

TEST(SdsMeshBase, RecordsKeepTheirLayout)
{
    EXPECT_EQ(sizeof(SdsMeshBase::VertexInfo), 1u);
    EXPECT_EQ(sizeof(SdsMeshBase::CornerRange), 8u);
    EXPECT_EQ(sizeof(SdsMeshBase::VertexLocalTopology), 16u);
    EXPECT_EQ(sizeof(SdsMeshBase::PatchTangentInfo), 8u);
    // One patch record is 17 values of four bytes, 68 bytes with no padding.
    EXPECT_EQ(sizeof(SdsMeshBase::BezierPatch), 17u * 4u);
    // The bits of a vertex info, read as a byte.
    SdsMeshBase::VertexInfo info{};
    // The count sits in the two lowest bits, so 3 is the largest it can hold; the fixed flag is
    // worth 8. Together they make 3 + 8 = 0x0B.
    info.m_sharp_edge_count = 3;
    info.m_fixed = 1;
    unsigned char byte;
    std::memcpy(&byte, &info, 1);
    EXPECT_EQ(byte, 0x0B);
    // Starting from a cleared record leaves the pinned flag alone in the byte, and it must be
    // enough for the vertex to count as held.
    info = SdsMeshBase::VertexInfo{};
    info.m_pinned = 1;
    std::memcpy(&byte, &info, 1);
    EXPECT_EQ(byte, 0x04);
    EXPECT_TRUE(info.is_held());
}

TEST(SdsMeshBase, MemorySizeCountsEveryArray)
{
    struct Case {
        const char* name;
        Cage cage;
        bool subdivided;
    };
    const Case cases[] = {
        {"two quads", cage_of(6, {{0, 1, 4, 3}, {1, 2, 5, 4}}), false},
        {"triangle and quad", cage_of(5, {{0, 1, 2}, {0, 2, 3, 4}}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SdsMeshBase mesh;
        set(mesh, c.cage, {CoreString("skin"), CoreString("bone")});
        // A triangle and a quad are split into one quad per polygon corner, 3 + 4 = 7, while two
        // plain quads stay 2.
        const unsigned long long quads = Probe::quad_indices(mesh).get_count() / 4;
        // For the mixed cage this includes the vertices added by the split: 5 from the cage, 6 on
        // edges and 2 on faces, 13 in all.
        const unsigned long long vertices = Probe::vertex_infos(mesh).get_count();
        // Quad indices and opposite edges 16 bytes per quad each, groups 4, flags 1, names 8.
        unsigned long long expected = sizeof(SdsMeshBase) + 37 * quads + 8 + vertices;
        ASSERT_EQ(Probe::subdivision(mesh) != nullptr, c.subdivided);
        if (c.subdivided) {
            const SdsMeshBase::SubdivisionTopology& st = *Probe::subdivision(mesh);
            // The topology adds its own record, an 8-byte corner range per vertex, 4 bytes per
            // listed corner and a 4-byte polygon id per quad.
            expected += sizeof(SdsMeshBase::SubdivisionTopology) + 8ull * vertices + 4ull * st.m_vertex_corners.get_count() +
                        4ull * quads;
        }
        EXPECT_EQ(mesh.get_memory_size(), expected);
    }
}

TEST(SdsMeshBase, CopyAnswersLikeItsSourceAndOutlivesIt)
{
    const Cage cage = cage_of(6, {{0, 1, 2}, {0, 2, 3, 4}, {4, 3, 5}});
    auto source = std::make_unique<SdsMeshBase>();
    set(*source, cage, {CoreString("a"), CoreString("b")});
    ASSERT_NE(Probe::subdivision(*source), nullptr);
    // The source's contents are saved as plain vectors, since the source is destroyed before the
    // copy is examined.
    const std::vector<unsigned int> quads = items(Probe::quad_indices(*source));
    const std::vector<unsigned int> opposite = items(Probe::edges(*source).m_opposite_edges);
    const std::vector<unsigned char> flags = items(Probe::edges(*source).m_edge_flags);
    const std::vector<unsigned int> sharp = sharp_counts(Probe::vertex_infos(*source));
    const std::vector<unsigned int> polygons = items(Probe::subdivision(*source)->m_quad_polygons);
    const std::vector<unsigned int> corners = items(Probe::subdivision(*source)->m_vertex_corners);
    const unsigned long long size = source->get_memory_size();

    SdsMeshBase copy(*source);
    // Different addresses prove that the copy owns its topology and arrays; this has to be checked
    // while the source is still alive.
    EXPECT_NE(Probe::subdivision(copy), Probe::subdivision(*source));
    EXPECT_NE(Probe::quad_indices(copy).get_data(), Probe::quad_indices(*source).get_data());
    // From here on, a copy that shared storage without owning it would be reading freed memory.
    source.reset();

    EXPECT_EQ(items(Probe::quad_indices(copy)), quads);
    EXPECT_EQ(items(Probe::edges(copy).m_opposite_edges), opposite);
    EXPECT_EQ(items(Probe::edges(copy).m_edge_flags), flags);
    EXPECT_EQ(sharp_counts(Probe::vertex_infos(copy)), sharp);
    ASSERT_NE(Probe::subdivision(copy), nullptr);
    EXPECT_EQ(items(Probe::subdivision(copy)->m_quad_polygons), polygons);
    EXPECT_EQ(items(Probe::subdivision(copy)->m_vertex_corners), corners);
    // The count is that of the cage's 6 vertices, without those added on edges and faces.
    EXPECT_EQ(Probe::subdivision(copy)->m_base_vertex_count, 6u);
    EXPECT_EQ(Probe::shading_group_names(copy)[1], CoreString("b"));
    EXPECT_EQ(copy.get_memory_size(), size);

    // A copy of an all-quad mesh has no subdivision topology.
    SdsMeshBase quad_mesh;
    set(quad_mesh, grid2());
    SdsMeshBase quad_copy(quad_mesh);
    EXPECT_EQ(Probe::subdivision(quad_copy), nullptr);
    EXPECT_EQ(items(Probe::quad_indices(quad_copy)), items(Probe::quad_indices(quad_mesh)));
}

TEST(SdsMeshBase, CosineTableAccumulatesItsAngle)
{
    SdsMeshBase mesh;
    const float* table = SdsMeshBase::get_cosine_table();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[0], 1.0f);
    EXPECT_EQ(table[512], -1.0f);
    // Entry 256 stands for a quarter turn, where the exact cosine is 0. Adding the step 256 times
    // gathers rounding error, and the table must keep the tiny value that results.
    EXPECT_NEAR(table[256], 4.28e-15, 0.01e-15);
    EXPECT_NE(table[256], 0.0f);
    double x = 0.0;
    for (unsigned int k = 0; k < SdsMeshBase::s_cosine_table_size; ++k) {
        EXPECT_EQ(table[k], static_cast<float>(std::cos(x))) << k;
        // The angle is summed step by step on purpose: k times the step rounds differently and
        // would miss the exact comparison above.
        x += 3.14159265358979323846 / 512.0;
    }
}
