// Geometry schemas, second half: polygon and subdivision meshes, face sets
// and curves written and read back; topology variance from the stored
// constancy; self bounds; broken data handed on raw; the refusals of broken
// curve kinds; sharing of unchanged samples in the file.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "qd_abc/alembic.h"
#include "qd_base/testing/core_temp_folder.h"

using namespace qd_abc::AbcGeom;
using qd_abc::Abc::IArchive;
using qd_abc::Abc::OArchive;
using qd_abc::AbcCoreFactory::IFactory;
using qd_abc::AbcCoreOgawa::WriteArchive;
namespace Abc = qd_abc::Abc;
namespace Util = qd_abc::Util;

namespace {

// Writes small archives into a temporary folder, opens them again and compares what the polygon
// mesh, subdivision, curve and face set readers return with the arrays that went in. The writing
// half of a test sits in an inner block or a lambda, so the archive object is destroyed before the
// file is opened or measured. Readers come from open(), whose quiet policy leaves messages in the
// error log, where the tests on faulty data look for them. values() turns returned array pointers
// into vectors for comparison, brute_box() gives an independent reference for the self bounds, and
// Grid supplies the large mesh for the file size test.
class AbcMeshTest : public CoreTempFolderTest {
protected:
    IArchive open(const std::string& name) {
        IFactory factory;
        // Under this policy a property of the wrong kind yields an invalid sample plus a log entry
        // instead of an exception. A factory without the call throws on the same data, as the end
        // of ArraysOfAnotherTypeAreLeftOutWithAnError shows.
        factory.setPolicy(ErrorHandler::kQuietNoopPolicy);
        return factory.getArchive(temp_path(name));
    }
    // Yields 0 when stat fails. Call it only after the writing archive has gone out of scope, or
    // the size may leave out data not yet written.
    size_t file_size(const std::string& name) {
        struct stat s {};
        return stat(temp_path(name).c_str(), &s) == 0 ? size_t(s.st_size) : 0;
    }
};

// T cannot be deduced from the pointer argument, so callers name it, as in values<V3f>(...).
template <class T, class PTR>
std::vector<T> values(const PTR& p) {
    // A null pointer becomes an empty vector, so an absent array and a stored array of length zero
    // compare equal here. A test that must tell them apart checks the pointer or valid() itself.
    return p ? std::vector<T>(p->begin(), p->end()) : std::vector<T>();
}

// The box holds the three minima first and the three maxima after them, as doubles. Coordinates
// are widened from float without loss, so the tests can compare boxes for exact equality instead
// of within a tolerance.
Box3d brute_box(const std::vector<V3f>& points) {
    // Starting inverted lets the first point set both ends of an axis. With no points the box
    // stays inverted.
    Box3d box = {INFINITY, INFINITY, INFINITY, -INFINITY, -INFINITY, -INFINITY};
    for (const V3f& p : points)
        for (int a = 0; a < 3; ++a) {
            // The running value is the first argument on purpose: std::min and std::max return
            // their first argument when the comparison is false, so a NaN coordinate leaves the
            // box as it was.
            box[a] = std::min(box[a], double(p[a]));
            box[3 + a] = std::max(box[3 + a], double(p[a]));
        }
    return box;
}

// A grid of (nx x ny) quads cut into triangles.
struct Grid {
    std::vector<V3f> points;
    std::vector<int32_t> indices, counts;
    // Points are stored row by row, nx + 1 to a row, and the index arithmetic below relies on that
    // order. Grid(1000, 500) gives 1001 * 501 = 501501 points, 1000000 triangles and 3000000
    // indices. The heights are whole numbers from 0 to 4, for example (2 * 7 + 1 * 3) % 5 = 2 at x
    // = 2, y = 1.
    Grid(int nx, int ny) {
        for (int y = 0; y <= ny; ++y)
            for (int x = 0; x <= nx; ++x) points.push_back({float(x), float(y), float((x * 7 + y * 3) % 5)});
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                // a and b are neighbours in row y, c and d the points above them in row y + 1.
                // With nx = 1000, the quad at x = 0, y = 1 has a = 1001, b = 1002, c = 2002 and d
                // = 2003. Its two triangles share the diagonal from a to d and have the same
                // winding.
                const int a = y * (nx + 1) + x, b = a + 1, c = a + nx + 1, d = c + 1;
                indices.insert(indices.end(), {a, b, d, a, d, c});
                counts.insert(counts.end(), {3, 3});
            }
    }
};

}  // namespace

// Writes the same mesh twice, the second time with velocities, so that one archive covers a
// property that starts late as well as the attributes that do not change.
TEST_F(AbcMeshTest, PolyMeshTriangleAndQuadRoundTrip) {
    const std::vector<V3f> p = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 2}, {-3, 0.5f, -1}};
    // The counts add up to the seven indices: the triangle takes 0, 1, 2 and the quad 0, 2, 3, 4.
    const std::vector<int32_t> indices = {0, 1, 2, 0, 2, 3, 4}, counts = {3, 4};
    const std::vector<V3f> velocities = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {2, 2, 2}};
    {
        OArchive archive(WriteArchive(), temp_path("m.abc"));
        OPolyMesh mesh(archive.getTop(), "mesh");
        // The UVs are indexed, three values with seven indices, one for each face corner. The
        // normals have an empty index list and one value for each of the five points, so
        // isIndexed() must differ between the two on reading.
        OPolyMeshSchema::Sample sample(p, indices, counts, {{{0, 0}, {1, 0}, {1, 1}}, {0, 1, 2, 0, 2, 1, 0}, kFacevaryingScope},
                                       {{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}}, {}, kVertexScope});
        mesh.getSchema().set(sample);  // velocities from the second sample on
        sample.setVelocities(velocities);
        mesh.getSchema().set(sample);
        EXPECT_EQ(mesh.getSchema().getNumSamples(), 2u);
    }
    IArchive archive = open("m.abc");
    IPolyMesh mesh(archive.getTop(), "mesh");
    ASSERT_TRUE(mesh.valid()) << mesh.getErrorLog();
    EXPECT_TRUE(IPolyMesh::matches(mesh.getMetaData()));
    EXPECT_FALSE(ISubD::matches(mesh.getMetaData()));
    EXPECT_EQ(mesh.getMetaData().get("schema"), "AbcGeom_PolyMesh_v1");
    const IPolyMeshSchema& schema = mesh.getSchema();
    EXPECT_EQ(schema.getNumSamples(), 2u);
    // Velocities appearing in the second sample do not count as a topology change; positions and
    // connectivity are the same in both.
    EXPECT_EQ(schema.getTopologyVariance(), kConstantTopology);
    for (index_t i : {0, 1}) {
        const IPolyMeshSchema::Sample s = schema.getValue(Abc::ISampleSelector(i));
        ASSERT_TRUE(s.valid());
        EXPECT_EQ(values<V3f>(s.getPositions()), p);
        EXPECT_EQ(values<int32_t>(s.getFaceIndices()), indices);
        EXPECT_EQ(values<int32_t>(s.getFaceCounts()), counts);
        // No box was set on the samples, so this one must be derived from the positions: x from -3
        // to 1, y from 0 to 1, z from -1 to 2.
        EXPECT_EQ(s.getSelfBounds(), brute_box(p));
        // Sample 0 has to come back without velocities. Handing out the first stored array for it
        // would shift the velocities by one sample.
        EXPECT_EQ(values<V3f>(s.getVelocities()), i == 0 ? std::vector<V3f>() : velocities);
    }
    const IV2fGeomParam uv = schema.getUVsParam();
    ASSERT_TRUE(uv.valid());
    EXPECT_TRUE(uv.isIndexed());
    EXPECT_EQ(uv.getScope(), kFacevaryingScope);
    EXPECT_EQ(uv.getIndexedValue().indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 1, 0}));
    const IN3fGeomParam n = schema.getNormalsParam();
    ASSERT_TRUE(n.valid());
    EXPECT_FALSE(n.isIndexed());
    EXPECT_EQ(n.getScope(), kVertexScope);
    EXPECT_EQ(n.getExpandedValue().vals.size(), 5u);
    EXPECT_EQ(schema.getErrorLog(), "");
}

// Stores the same few values under five scopes, with and without indices. The number of values
// does not fit most of these scopes, which shows that the scope is carried as a label and not
// checked against the mesh.
TEST_F(AbcMeshTest, UvsAndNormalsIndexedOrNotInEveryScope) {
    const GeometryScope scopes[] = {kConstantScope, kUniformScope, kVaryingScope, kVertexScope, kFacevaryingScope};
    const std::vector<V3f> p = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    const std::vector<int32_t> indices = {0, 1, 2}, counts = {3};
    {
        OArchive archive(WriteArchive(), temp_path("s.abc"));
        for (GeometryScope scope : scopes)
            for (bool indexed : {false, true}) {
                // Scope text plus an optional suffix gives ten distinct sibling names; the reading
                // loop builds them the same way.
                OPolyMesh mesh(archive.getTop(), std::string(GeometryScopeText(scope)) + (indexed ? "_i" : ""));
                OV2fGeomParam::Sample uv{{{0, 0}, {1, 0}, {1, 1}}, {}, scope};
                ON3fGeomParam::Sample n{{{0, 0, 1}, {0, 1, 0}}, {}, scope};
                // The comma keeps both assignments under the one if. The index lists differ from
                // 0, 1, 2, so a reader that makes up its own indices instead of using the stored
                // ones is noticed.
                if (indexed) uv.indices = {2, 1, 0}, n.indices = {1, 1, 0};
                mesh.getSchema().set(OPolyMeshSchema::Sample(p, indices, counts, uv, n));
            }
    }
    IArchive archive = open("s.abc");
    for (GeometryScope scope : scopes)
        for (bool indexed : {false, true}) {
            const std::string name = std::string(GeometryScopeText(scope)) + (indexed ? "_i" : "");
            SCOPED_TRACE(name);
            IPolyMesh mesh(archive.getTop(), name);
            const IV2fGeomParam uv = mesh.getSchema().getUVsParam();
            const IN3fGeomParam n = mesh.getSchema().getNormalsParam();
            ASSERT_TRUE(uv.valid() && n.valid());
            EXPECT_EQ(uv.getScope(), scope);
            EXPECT_EQ(n.getScope(), scope);
            EXPECT_EQ(uv.isIndexed(), indexed);
            EXPECT_EQ(n.isIndexed(), indexed);
            // Without stored indices the reader supplies the identity, one index for each value:
            // three for the UVs, but two for the normals, which have only two values.
            EXPECT_EQ(uv.getIndexedValue().indices, indexed ? (std::vector<uint32_t>{2, 1, 0}) : (std::vector<uint32_t>{0, 1, 2}));
            EXPECT_EQ(n.getIndexedValue().indices, indexed ? (std::vector<uint32_t>{1, 1, 0}) : (std::vector<uint32_t>{0, 1}));
            const auto expanded = uv.getExpandedValue();
            ASSERT_EQ(expanded.vals.size(), 3u);
            // Expansion looks up vals[indices[0]]. When indexed that is vals[2] = {1, 1},
            // otherwise vals[0] = {0, 0}.
            EXPECT_EQ(expanded.vals[0], (std::array<float, 2>{indexed ? 1.f : 0.f, indexed ? 1.f : 0.f}));
            EXPECT_TRUE(isUV(uv.getHeader()));
        }
}

// Runs the four combinations of moving points and changing connectivity through meshes,
// subdivision surfaces and curves. The last case shows that changing connectivity alone makes the
// topology heterogeneous, even when the points stay still.
TEST_F(AbcMeshTest, TopologyVarianceFromTheStoredProperties) {
    // name, positions change, connectivity changes, expected
    const struct {
        const char* name;
        bool move, reconnect;
        MeshTopologyVariance expected;
    } cases[] = {{"constant", false, false, kConstantTopology},
                 {"homogeneous", true, false, kHomogeneousTopology},
                 {"heterogeneous", true, true, kHeterogeneousTopology},
                 {"reconnected", false, true, kHeterogeneousTopology}};
    {
        OArchive archive(WriteArchive(), temp_path("v.abc"));
        for (const auto& c : cases) {
            OPolyMesh mesh(archive.getTop(), std::string("m_") + c.name);
            OSubD subd(archive.getTop(), std::string("s_") + c.name);
            OCurves curves(archive.getTop(), std::string("c_") + c.name);
            for (int f = 0; f < 4; ++f) {
                std::vector<V3f> p = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
                // Only the z of point 2 moves, to 0, 1, 2 and 3 over the four frames, so a single
                // changed coordinate must be enough to make the positions count as varying.
                if (c.move) p[2][2] = float(f);
                std::vector<int32_t> indices = {0, 1, 2, 3}, counts = {4};
                // Only frame 2 differs, and frame 3 goes back to the quad. One odd sample must be
                // enough for kHeterogeneousTopology, and the return to an earlier value checks
                // that sample indices still lead to the right data where equal samples share
                // storage.
                if (c.reconnect && f == 2) indices = {0, 1, 2}, counts = {3};
                mesh.getSchema().set(OPolyMeshSchema::Sample(p, indices, counts));
                subd.getSchema().set(OSubDSchema::Sample(p, indices, counts));
                // Curves have no face indices, so the counts serve as the number of vertices in
                // each curve and are what changes in the reconnecting cases.
                curves.getSchema().set(OCurvesSchema::Sample(p, counts, kLinear));
            }
        }
    }
    IArchive archive = open("v.abc");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IPolyMesh mesh(archive.getTop(), std::string("m_") + c.name);
        ISubD subd(archive.getTop(), std::string("s_") + c.name);
        ICurves curves(archive.getTop(), std::string("c_") + c.name);
        ASSERT_TRUE(mesh.valid() && subd.valid() && curves.valid());
        EXPECT_EQ(mesh.getSchema().getTopologyVariance(), c.expected);
        EXPECT_EQ(subd.getSchema().getTopologyVariance(), c.expected);
        EXPECT_EQ(curves.getSchema().getTopologyVariance(), c.expected);
        EXPECT_EQ(mesh.getSchema().isConstant(), c.expected == kConstantTopology);
        // Samples by index follow the writes.
        EXPECT_EQ(mesh.getSchema().getNumSamples(), 4u);
        EXPECT_EQ(mesh.getSchema().getValue(Abc::ISampleSelector(index_t(2))).getFaceCounts()->size(), 1u);
        EXPECT_EQ((*mesh.getSchema().getValue(Abc::ISampleSelector(index_t(2))).getFaceCounts())[0], c.reconnect ? 3 : 4);
        EXPECT_EQ((*mesh.getSchema().getValue(Abc::ISampleSelector(index_t(3))).getFaceCounts())[0], 4);
        EXPECT_EQ((*mesh.getSchema().getValue(Abc::ISampleSelector(index_t(3))).getPositions())[2][2], c.move ? 3.f : 0.f);
    }
}

// Covers three sources of the self bounds: computed from the points, the empty box for a sample
// without points, and a box given by the caller. The curves writer must compute the same box from
// the same points.
TEST_F(AbcMeshTest, SelfBoundsFromThePositionsAndTheEmptyBox) {
    std::vector<V3f> cloud;
    for (int i = 0; i < 1000; ++i)
        cloud.push_back({std::sin(i * 0.37f) * 40, std::cos(i * 1.3f) * 7 - 3, float(i % 17) - 100});
    cloud.push_back({NAN, NAN, NAN});  // left out of the box
    const Box3d given = {-1, -2, -3, 4, 5, 6};
    {
        OArchive archive(WriteArchive(), temp_path("b.abc"));
        OPolyMesh mesh(archive.getTop(), "m");
        // The connectivity is left empty because the computed box depends on the positions alone.
        mesh.getSchema().set(OPolyMeshSchema::Sample(cloud, {}, {}));
        mesh.getSchema().set(OPolyMeshSchema::Sample());  // no points
        OPolyMeshSchema::Sample with_box(cloud, {}, {});
        // The given box does not enclose the cloud, whose z lies between -100 and -84. Reading it
        // back unchanged therefore shows that an explicit box takes precedence over a computed
        // one.
        with_box.setSelfBounds(given);
        mesh.getSchema().set(with_box);
        OCurves curves(archive.getTop(), "c");
        const std::vector<int32_t> one_curve = {int32_t(cloud.size())};
        curves.getSchema().set(OCurvesSchema::Sample(cloud, one_curve));
    }
    IArchive archive = open("b.abc");
    IPolyMesh mesh(archive.getTop(), "m");
    // Drops the NaN point, which was only needed for writing. The reference box then covers the
    // 1000 finite points and does not depend on how brute_box treats NaN.
    cloud.pop_back();
    const Box3d expected = brute_box(cloud);
    EXPECT_EQ(mesh.getSchema().getValue(Abc::ISampleSelector(index_t(0))).getSelfBounds(), expected);
    const Box3d empty = mesh.getSchema().getValue(Abc::ISampleSelector(index_t(1))).getSelfBounds();
    EXPECT_EQ(empty, emptyBox());
    EXPECT_TRUE(isEmpty(empty));
    for (double v : empty) EXPECT_FALSE(std::isnan(v));
    EXPECT_EQ(mesh.getSchema().getValue(Abc::ISampleSelector(index_t(2))).getSelfBounds(), given);
    EXPECT_EQ(ICurves(archive.getTop(), "c").getSchema().getValue().getSelfBounds(), expected);
}

// The names are created out of alphabetical order, so a reader or writer that sorts them fails.
// Names and lookups are checked on the writing side as well as after reopening.
TEST_F(AbcMeshTest, FaceSetsEmptyOverlappingExclusiveInChildOrder) {
    const std::vector<V3f> p = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const std::vector<int32_t> indices = {0, 1, 2, 0, 2, 3}, counts = {3, 3};
    {
        // The quiet policy is needed on the writing side too: the test provokes a refused
        // duplicate and a failed lookup and goes on using the same mesh.
        OArchive archive(WriteArchive(), temp_path("f.abc"), Abc::MetaData(), ErrorHandler::kQuietNoopPolicy);
        OPolyMesh mesh(archive.getTop(), "mesh");
        // This reference, like alpha and empty below, is used after further createFaceSet calls.
        // The schema must therefore keep its face sets at stable addresses when more are added.
        OFaceSet& zeta = mesh.getSchema().createFaceSet("zeta");
        // Creates a plain child between two face sets and drops the handle at once. It must not
        // show up in the names or in hasFaceSet, so being a child of the mesh is not enough to
        // count as a face set.
        Abc::OObject(mesh, "not_a_face_set");
        OFaceSet& alpha = mesh.getSchema().createFaceSet("alpha");
        OFaceSet& empty = mesh.getSchema().createFaceSet("empty");
        mesh.getSchema().createFaceSet("alpha");  // refused, the first kept
        EXPECT_NE(mesh.getSchema().getErrorLog().find("a second face set \"alpha\""), std::string::npos);
        std::vector<std::string> names;
        mesh.getSchema().getFaceSetNames(names);
        EXPECT_EQ(names, (std::vector<std::string>{"zeta", "alpha", "empty"}));
        mesh.getSchema().set(OPolyMeshSchema::Sample(p, indices, counts));
        const std::vector<int32_t> both = {0, 1}, first = {0};
        zeta.getSchema().set(OFaceSetSchema::Sample(both));
        alpha.getSchema().set(OFaceSetSchema::Sample(first));  // overlaps zeta
        // Face 0 is in zeta and alpha, yet alpha may be marked exclusive: the flag is stored as
        // given and not checked against the other sets. The sets that are not marked read back as
        // kFaceSetNonExclusive.
        alpha.getSchema().setFaceExclusivity(kFaceSetExclusive);
        // A set without faces still gets a sample. It must read back as a valid sample with an
        // empty list, and not as a missing face set.
        empty.getSchema().set(OFaceSetSchema::Sample());
        EXPECT_TRUE(mesh.getSchema().hasFaceSet("empty"));
        EXPECT_TRUE(mesh.getSchema().getFaceSet("zeta").valid());
        EXPECT_FALSE(mesh.getSchema().getFaceSet("none").valid());

        OSubD subd(archive.getTop(), "subd");
        // The face set is created and filled before the subdivision surface gets its own first
        // sample, so a face set must not depend on the surface having been written.
        subd.getSchema().createFaceSet("s").getSchema().set(OFaceSetSchema::Sample(first));
        subd.getSchema().set(OSubDSchema::Sample(p, indices, counts));
    }
    IArchive archive = open("f.abc");
    IPolyMesh mesh(archive.getTop(), "mesh");
    std::vector<std::string> names;
    mesh.getSchema().getFaceSetNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"zeta", "alpha", "empty"}));
    EXPECT_TRUE(mesh.getSchema().hasFaceSet("alpha"));
    EXPECT_FALSE(mesh.getSchema().hasFaceSet("not_a_face_set"));
    const struct {
        const char* name;
        std::vector<int32_t> faces;
        FaceSetExclusivity exclusivity;
    } sets[] = {{"zeta", {0, 1}, kFaceSetNonExclusive}, {"alpha", {0}, kFaceSetExclusive}, {"empty", {}, kFaceSetNonExclusive}};
    for (const auto& s : sets) {
        SCOPED_TRACE(s.name);
        IFaceSet set = mesh.getSchema().getFaceSet(s.name);
        ASSERT_TRUE(set.valid());
        EXPECT_EQ(set.getMetaData().get("schema"), "AbcGeom_FaceSet_v1");
        const IFaceSetSchema::Sample sample = set.getSchema().getValue();
        ASSERT_TRUE(sample.valid());
        EXPECT_EQ(values<int32_t>(sample.getFaces()), s.faces);
        EXPECT_EQ(set.getSchema().getFaceExclusivity(), s.exclusivity);
        EXPECT_EQ(set.getSchema().getNumSamples(), 1u);
    }
    // A failed lookup on a reader gives an invalid object and a log entry. The log is read after
    // the call, since the entry is added by the lookup.
    EXPECT_FALSE(mesh.getSchema().getFaceSet("not_a_face_set").valid());
    EXPECT_NE(mesh.getSchema().getErrorLog().find("no face set \"not_a_face_set\""), std::string::npos);
    ISubD subd(archive.getTop(), "subd");
    // names still holds the three entries of the mesh, so getFaceSetNames must replace the
    // contents of the vector instead of appending to them.
    subd.getSchema().getFaceSetNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"s"}));
    EXPECT_EQ(values<int32_t>(subd.getSchema().getFaceSet("s").getSchema().getValue().getFaces()), (std::vector<int32_t>{0}));
}

TEST_F(AbcMeshTest, BrokenConnectivityIsHandedOnUnchanged) {
    // Out-of-range and negative face indices, counts that do not add up,
    // face-set faces past the mesh, crease and corner indices past the points.
    const std::vector<V3f> p = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    // The mesh has three points, so the indices 7 and -2 point outside it, and the counts add up
    // to 3 + 5 - 1 = 7 while there are only four indices.
    const std::vector<int32_t> indices = {0, 1, 7, -2}, counts = {3, 5, -1}, faces = {0, 9, -3};
    // The crease lengths add up to 11 for three crease indices, and further down one sharpness
    // stands for two creases and two for one corner.
    const std::vector<int32_t> creases = {0, 40, 2}, lengths = {2, 9}, corners = {99}, holes = {12};
    const std::vector<float> sharp = {1.5f}, corner_sharp = {2, 3};
    {
        OArchive archive(WriteArchive(), temp_path("x.abc"));
        OPolyMesh mesh(archive.getTop(), "mesh");
        mesh.getSchema().createFaceSet("fs").getSchema().set(OFaceSetSchema::Sample(faces));
        mesh.getSchema().set(OPolyMeshSchema::Sample(p, indices, counts));
        OSubD subd(archive.getTop(), "subd");
        subd.getSchema().set(OSubDSchema::Sample(p, indices, counts, creases, lengths, sharp, corners, corner_sharp, holes));
    }
    IArchive archive = open("x.abc");
    IPolyMesh mesh(archive.getTop(), "mesh");
    const IPolyMeshSchema::Sample m = mesh.getSchema().getValue();
    // valid() stays true for this data. It says that the required arrays were present with the
    // right types, not that they agree with each other, so code that uses a sample has to check
    // ranges and sums before indexing with them.
    ASSERT_TRUE(m.valid());
    EXPECT_EQ(values<int32_t>(m.getFaceIndices()), indices);
    EXPECT_EQ(values<int32_t>(m.getFaceCounts()), counts);
    EXPECT_EQ(values<int32_t>(mesh.getSchema().getFaceSet("fs").getSchema().getValue().getFaces()), faces);
    ISubD subd(archive.getTop(), "subd");
    const ISubDSchema::Sample s = subd.getSchema().getValue();
    ASSERT_TRUE(s.valid());
    EXPECT_EQ(values<int32_t>(s.getFaceIndices()), indices);
    EXPECT_EQ(values<int32_t>(s.getCreaseIndices()), creases);
    EXPECT_EQ(values<int32_t>(s.getCreaseLengths()), lengths);
    EXPECT_EQ(values<float>(s.getCreaseSharpnesses()), sharp);
    EXPECT_EQ(values<int32_t>(s.getCornerIndices()), corners);
    EXPECT_EQ(values<float>(s.getCornerSharpnesses()), corner_sharp);
    EXPECT_EQ(values<int32_t>(s.getHoles()), holes);
    EXPECT_EQ(mesh.getSchema().getErrorLog() + subd.getSchema().getErrorLog(), "");
}

// A property with the right name but the wrong element type must not be reinterpreted. The sample
// becomes invalid, the rest stays readable, and the log names the property.
TEST_F(AbcMeshTest, ArraysOfAnotherTypeAreLeftOutWithAnError) {
    {
        OArchive archive(WriteArchive(), temp_path("t.abc"));
        Abc::MetaData meta;
        meta.set("schema", kPolyMeshSchemaTitle);
        // The object is assembled from generic properties under the schema title, because the
        // typed writer takes face indices as int32_t and could not store floats there.
        Abc::OObject object(archive.getTop(), "mesh", meta);
        Abc::OCompoundProperty geom(object.getProperties(), ".geom");
        const std::vector<V3f> p = {{0, 0, 0}};
        const std::vector<float> wrong = {0, 1, 2};
        const std::vector<int32_t> counts = {3};
        Abc::OArrayProperty(geom, "P", DataType(Util::kFloat32POD, 3))
            .set(Abc::ArraySample(p.data(), DataType(Util::kFloat32POD, 3), Abc::Dimensions(1)));
        Abc::OArrayProperty(geom, ".faceIndices", DataType(Util::kFloat32POD))
            .set(Abc::ArraySample(wrong.data(), DataType(Util::kFloat32POD), Abc::Dimensions(3)));
        Abc::OArrayProperty(geom, ".faceCounts", DataType(Util::kInt32POD))
            .set(Abc::ArraySample(counts.data(), DataType(Util::kInt32POD), Abc::Dimensions(1)));
    }
    IArchive archive = open("t.abc");
    IPolyMesh mesh(archive.getTop(), "mesh");
    ASSERT_TRUE(mesh.valid());
    const IPolyMeshSchema::Sample s = mesh.getSchema().getValue();
    EXPECT_FALSE(s.valid());
    EXPECT_FALSE(s.getFaceIndices());
    // The counts are still handed on although the sample as a whole is invalid, so one bad array
    // does not discard the others.
    EXPECT_EQ(values<int32_t>(s.getFaceCounts()), (std::vector<int32_t>{3}));
    EXPECT_NE(mesh.getSchema().getErrorLog().find("\".faceIndices\" is not an array of its schema type"), std::string::npos);
    EXPECT_FALSE(mesh.getSchema().getFaceIndicesProperty().valid());
    EXPECT_FALSE(mesh.getSchema().getUVsParam().valid());  // absent
    // The throwing policy throws.
    IArchive throwing = IFactory().getArchive(temp_path("t.abc"));
    // Constructing the mesh must succeed even under the throwing policy, as it stands outside
    // EXPECT_THROW. The wrong type is reported when a sample is read.
    IPolyMesh strict(throwing.getTop(), "mesh");
    EXPECT_THROW(strict.getSchema().getValue(), Util::Exception);
}

// The first sample is a bare mesh and the next three carry creases, corners, holes, UVs and a
// different scheme each. This checks the values as well as the sample numbering of properties that
// start late.
TEST_F(AbcMeshTest, SubDCreasesCornersHolesAndSchemes) {
    const std::vector<V3f> p = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}};
    const std::vector<int32_t> indices = {0, 1, 4, 3, 1, 2, 5, 4}, counts = {4, 4};
    // Creases of two, three and four points.
    const std::vector<int32_t> creases = {0, 1, 1, 2, 5, 0, 3, 4, 5}, lengths = {2, 3, 4};
    // One sharpness for each crease, not for each point. The lengths 2, 3 and 4 split the nine
    // indices into 0 1, then 1 2 5, then 0 3 4 5.
    const std::vector<float> sharp = {1, 2.5f, 10};
    const std::vector<int32_t> corners = {0, 5}, holes = {1};
    const std::vector<float> corner_sharp = {3, 4};
    const char* schemes[] = {"catmull-clark", "loop", "bilinear"};
    {
        OArchive archive(WriteArchive(), temp_path("d.abc"));
        OSubD subd(archive.getTop(), "subd");
        subd.getSchema().set(OSubDSchema::Sample(p, indices, counts));  // creases from the second sample on
        for (int i = 0; i < 3; ++i) {
            OSubDSchema::Sample s(p, indices, counts);
            s.setCreases(creases, lengths, sharp);
            s.setCorners(corners, corner_sharp);
            s.setHoles(holes);
            s.setSubdivisionScheme(schemes[i]);
            // This setting and the two below get i, i + 1 and i + 2, so within a sample the three
            // numbers differ and mixing up two of the properties is noticed; for i = 0 they are 0,
            // 1 and 2.
            s.setInterpolateBoundary(i);
            s.setFaceVaryingInterpolateBoundary(i + 1);
            s.setFaceVaryingPropagateCorners(i + 2);
            // Two UV values and eight indices, one for each corner of the two quads, which is why
            // the expanded array further down has eight entries.
            s.setUVs({{{0, 0}, {1, 1}}, {0, 1, 1, 0, 0, 1, 1, 0}, kFacevaryingScope});
            subd.getSchema().set(s);
        }
    }
    IArchive archive = open("d.abc");
    ISubD subd(archive.getTop(), "subd");
    ASSERT_TRUE(subd.valid());
    EXPECT_EQ(subd.getMetaData().get("schema"), "AbcGeom_SubD_v1");
    const ISubDSchema& schema = subd.getSchema();
    EXPECT_EQ(schema.getNumSamples(), 4u);
    EXPECT_EQ(schema.getTopologyVariance(), kHeterogeneousTopology);  // creases and schemes change
    const ISubDSchema::Sample first = schema.getValue(Abc::ISampleSelector(index_t(0)));
    ASSERT_TRUE(first.valid());
    // No scheme was set on this sample, so the name is the default.
    EXPECT_EQ(first.getSubdivisionScheme(), "catmull-clark");
    EXPECT_TRUE(values<int32_t>(first.getCreaseIndices()).empty());
    EXPECT_EQ(first.getSelfBounds(), brute_box(p));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Shifted by one because sample 0 is the bare mesh.
        const ISubDSchema::Sample s = schema.getValue(Abc::ISampleSelector(index_t(i + 1)));
        ASSERT_TRUE(s.valid());
        EXPECT_EQ(values<V3f>(s.getPositions()), p);
        EXPECT_EQ(values<int32_t>(s.getFaceIndices()), indices);
        EXPECT_EQ(values<int32_t>(s.getFaceCounts()), counts);
        EXPECT_EQ(values<int32_t>(s.getCreaseIndices()), creases);
        EXPECT_EQ(values<int32_t>(s.getCreaseLengths()), lengths);
        EXPECT_EQ(values<float>(s.getCreaseSharpnesses()), sharp);
        EXPECT_EQ(values<int32_t>(s.getCornerIndices()), corners);
        EXPECT_EQ(values<float>(s.getCornerSharpnesses()), corner_sharp);
        EXPECT_EQ(values<int32_t>(s.getHoles()), holes);
        EXPECT_EQ(s.getSubdivisionScheme(), schemes[i]);
        EXPECT_EQ(s.getInterpolateBoundary(), i);
        EXPECT_EQ(s.getFaceVaryingInterpolateBoundary(), i + 1);
        EXPECT_EQ(s.getFaceVaryingPropagateCorners(), i + 2);
    }
    const IV2fGeomParam uv = schema.getUVsParam();
    ASSERT_TRUE(uv.valid());
    // The UVs were first given with the second sample, so index 0 must be empty and index 2 must
    // hold data.
    EXPECT_TRUE(uv.getIndexedValue(Abc::ISampleSelector(index_t(0))).vals.empty());
    EXPECT_EQ(uv.getExpandedValue(Abc::ISampleSelector(index_t(2))).vals.size(), 8u);
    EXPECT_TRUE(schema.getCreaseIndicesProperty().valid());
    EXPECT_EQ(schema.getErrorLog(), "");
}

// Writes one object for each of the 3 * 2 * 6 combinations of type, wrap and basis, with plain and
// indexed widths, which makes 72. The other arrays are the same throughout, so a failure points to
// the combination in the trace.
TEST_F(AbcMeshTest, CurvesOfEveryTypeBasisAndWrap) {
    const std::vector<V3f> p = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {0, 0, 1}, {1, 0, 2}, {2, 0, 1}};
    const std::vector<int32_t> counts = {4, 3};
    const std::vector<uint8_t> orders = {4, 2};
    // The knots of both curves follow one another, as many for each curve as its vertices plus its
    // order: 4 + 4 = 8, then 3 + 2 = 5, together 13. There is one weight for each of the seven
    // points.
    const std::vector<float> knots = {0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 1, 2, 2}, weights = {1, 2, 1, 1, 1, 0.5f, 1};
    const CurveType types[] = {kCubic, kLinear, kVariableOrder};
    const CurvePeriodicity wraps[] = {kNonPeriodic, kPeriodic};
    const BasisType bases[] = {kNoBasis, kBezierBasis, kBsplineBasis, kCatmullromBasis, kHermiteBasis, kPowerBasis};
    // The three loop indices are single digits, so the joined names are unique; variable order,
    // periodic, power basis with indexed widths becomes "c215i". Writer and reader share this
    // function and so cannot drift apart.
    auto name_of = [](int t, int w, int b, bool indexed) {
        return "c" + std::to_string(t) + std::to_string(w) + std::to_string(b) + (indexed ? "i" : "");
    };
    {
        OArchive archive(WriteArchive(), temp_path("c.abc"));
        for (int t = 0; t < 3; ++t)
            for (int w = 0; w < 2; ++w)
                for (int b = 0; b < 6; ++b)
                    for (bool indexed : {false, true}) {
                        OCurves curves(archive.getTop(), name_of(t, w, b, indexed));
                        OFloatGeomParam::Sample widths{{0.5f, 0.25f}, {}, kUniformScope};
                        // Seven indices pick from the two widths while the scope stays
                        // kUniformScope, although there are two curves. Scope and index list are
                        // stored as given.
                        if (indexed) widths.indices = {0, 1, 1, 0, 0, 1, 1};
                        // Orders, knots and weights go in for the linear and cubic types too and
                        // are expected back there, so the writer must not drop them according to
                        // the curve type.
                        OCurvesSchema::Sample s(p, counts, types[t], wraps[w], widths,
                                                {{{0, 0}, {1, 0}}, {}, kUniformScope},
                                                {{{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
                                                 {},
                                                 kVertexScope},
                                                bases[b], weights, orders, knots);
                        s.setVelocities(p);
                        curves.getSchema().set(s);
                    }
    }
    IArchive archive = open("c.abc");
    for (int t = 0; t < 3; ++t)
        for (int w = 0; w < 2; ++w)
            for (int b = 0; b < 6; ++b)
                for (bool indexed : {false, true}) {
                    const std::string name = name_of(t, w, b, indexed);
                    SCOPED_TRACE(name);
                    ICurves curves(archive.getTop(), name);
                    ASSERT_TRUE(curves.valid());
                    EXPECT_EQ(curves.getMetaData().get("schema"), "AbcGeom_Curve_v2");
                    const ICurvesSchema::Sample s = curves.getSchema().getValue();
                    ASSERT_TRUE(s.valid()) << curves.getSchema().getErrorLog();
                    EXPECT_EQ(s.getType(), types[t]);
                    EXPECT_EQ(s.getWrap(), wraps[w]);
                    EXPECT_EQ(s.getBasis(), bases[b]);
                    EXPECT_EQ(s.getNumCurves(), 2u);
                    EXPECT_EQ(values<V3f>(s.getPositions()), p);
                    EXPECT_EQ(values<int32_t>(s.getCurvesNumVertices()), counts);
                    EXPECT_EQ(values<uint8_t>(s.getOrders()), orders);
                    EXPECT_EQ(values<float>(s.getKnots()), knots);
                    EXPECT_EQ(values<float>(s.getPositionWeights()), weights);
                    EXPECT_EQ(values<V3f>(s.getVelocities()), p);
                    const IFloatGeomParam widths = curves.getSchema().getWidthsParam();
                    ASSERT_TRUE(widths.valid());
                    EXPECT_EQ(widths.getName(), "width");
                    EXPECT_EQ(widths.isIndexed(), indexed);
                    EXPECT_EQ(widths.getScope(), kUniformScope);
                    EXPECT_EQ(widths.getExpandedValue().vals,
                              indexed ? (std::vector<float>{0.5f, 0.25f, 0.25f, 0.5f, 0.5f, 0.25f, 0.25f})
                                      : (std::vector<float>{0.5f, 0.25f}));
                    EXPECT_EQ(curves.getSchema().getUVsParam().getExpandedValue().vals.size(), 2u);
                    EXPECT_EQ(curves.getSchema().getNormalsParam().getExpandedValue().vals.size(), 7u);
                    EXPECT_EQ(curves.getSchema().getErrorLog(), "");
                }
}

// Six ways in which the curve kind can be unusable: too few elements, too wide elements, an
// unknown value in each of the three places, and no property at all. All of them must end in an
// invalid sample and not in a guessed kind.
TEST_F(AbcMeshTest, BrokenCurveKindsGiveAnInvalidSampleAndAnError) {
    const struct {
        const char* name;
        DataType type;
        std::vector<uint8_t> bytes;
        // Only a part of the message, looked up in the log. The three numbers in brackets are the
        // first three stored bytes: type, wrap and basis.
        const char* error;
    } cases[] = {
        {"short", DataType(Util::kUint8POD, 3), {0, 0, 1}, "\"curveBasisAndType\" is not a scalar of its schema type"},
        {"wide", DataType(Util::kUint16POD, 4), {0, 0, 0, 0, 1, 0, 1, 0}, "is not a scalar of its schema type"},
        {"type", DataType(Util::kUint8POD, 4), {3, 0, 1, 1}, "an unknown curve type, wrap or basis (3, 0, 1)"},
        {"wrap", DataType(Util::kUint8POD, 4), {0, 2, 1, 1}, "an unknown curve type, wrap or basis (0, 2, 1)"},
        {"basis", DataType(Util::kUint8POD, 4), {0, 0, 255, 255}, "an unknown curve type, wrap or basis (0, 0, 255)"},
        {"missing", DataType(), {}, "curves without \"curveBasisAndType\""},
    };
    {
        OArchive archive(WriteArchive(), temp_path("k.abc"));
        Abc::MetaData meta;
        meta.set("schema", kCurvesSchemaTitle);
        const std::vector<V3f> p = {{0, 0, 0}, {1, 0, 0}};
        const std::vector<int32_t> counts = {2};
        for (const auto& c : cases) {
            Abc::OObject object(archive.getTop(), c.name, meta);
            Abc::OCompoundProperty geom(object.getProperties(), ".geom");
            Abc::OArrayProperty(geom, "P", DataType(Util::kFloat32POD, 3))
                .set(Abc::ArraySample(p.data(), DataType(Util::kFloat32POD, 3), Abc::Dimensions(2)));
            Abc::OArrayProperty(geom, "nVertices", DataType(Util::kInt32POD))
                .set(Abc::ArraySample(counts.data(), DataType(Util::kInt32POD), Abc::Dimensions(1)));
            // The case with no bytes leaves the property out altogether; its default DataType is
            // never used.
            if (!c.bytes.empty()) Abc::OScalarProperty(geom, "curveBasisAndType", c.type).set(c.bytes.data());
        }
    }
    IArchive archive = open("k.abc");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ICurves curves(archive.getTop(), c.name);
        // The object itself opens normally. The curve kind is judged only when a sample is read.
        ASSERT_TRUE(curves.valid());
        const ICurvesSchema::Sample s = curves.getSchema().getValue();
        EXPECT_FALSE(s.valid());
        // The positions were stored correctly but are withheld as well, unlike the face counts of
        // a mesh with wrong face indices. Without a known kind the points are not handed on.
        EXPECT_FALSE(s.getPositions());
        EXPECT_NE(curves.getSchema().getErrorLog().find(c.error), std::string::npos) << curves.getSchema().getErrorLog();
    }
}

// Compares file sizes to show that unchanged arrays are stored once, and then reads the last
// deformed frame in full to show that sharing has not mixed up the samples.
TEST_F(AbcMeshTest, MillionTriangleMeshSharesUnchangedSamples) {
    const Grid grid(1000, 500);
    ASSERT_EQ(grid.counts.size(), 1000000u);
    const std::vector<int32_t> first_faces = {0, 5, 999999};
    auto write = [&](const std::string& name, int frames, bool deform) {
        // The archive is local to the lambda, so it is closed when write returns and file_size
        // sees the finished file.
        OArchive archive(WriteArchive(), temp_path(name));
        const uint32_t ts = archive.addTimeSampling(Abc::TimeSampling(1.0 / 24, 0));
        // The mesh uses the time sampling registered above, 24 samples a second from time 0, so
        // sample 3 lies at 3 / 24 = 0.125 seconds.
        OPolyMesh mesh(archive.getTop(), "mesh", ts);
        OFaceSet& set = mesh.getSchema().createFaceSet("set");
        std::vector<V3f> p = grid.points;
        for (int f = 0; f < frames; ++f) {
            // The shift comes before the write, so frame 0 is already raised by 0.5 and frame 9 by
            // 10 * 0.5 = 5. The heights stay multiples of 0.5, which floats hold exactly, and the
            // final comparison can be exact.
            if (deform)
                for (V3f& v : p) v[2] += 0.5f;
            mesh.getSchema().set(OPolyMeshSchema::Sample(p, grid.indices, grid.counts));
            set.getSchema().set(OFaceSetSchema::Sample(first_faces));
        }
    };
    write("one.abc", 1, false);
    write("static.abc", 100, false);
    write("deform.abc", 10, true);
    const size_t one = file_size("one.abc"), still = file_size("static.abc"), deform = file_size("deform.abc");
    // A lower limit that shows the arrays are really in the file: 501501 * 12 + 3000000 * 4 +
    // 1000000 * 4 = 22018012 bytes. Without it the ratios below would say little.
    ASSERT_GT(one, grid.points.size() * 12 + grid.indices.size() * 4 + grid.counts.size() * 4);
    // 99 more frames of the static mesh may add at most 5 percent, so no large array can be stored
    // again for them.
    EXPECT_LT(double(still), 1.05 * double(one));
    const size_t p_bytes = grid.points.size() * sizeof(V3f);
    // Nine of the ten frames need positions of their own, 9 * 6018012 = 54162108 bytes on top of
    // the single frame.
    EXPECT_GE(deform, one + 9 * p_bytes);
    // One percent of that total is well under the 4000000 bytes of the face counts, so even a
    // single repeated copy of the counts or of the indices would go over the limit.
    EXPECT_LT(double(deform), double(one + 9 * p_bytes) * 1.01);

    IArchive archive = open("deform.abc");
    IPolyMesh mesh(archive.getTop(), "mesh");
    const IPolyMeshSchema& schema = mesh.getSchema();
    EXPECT_EQ(schema.getNumSamples(), 10u);
    EXPECT_EQ(schema.getTopologyVariance(), kHomogeneousTopology);
    EXPECT_DOUBLE_EQ(schema.getTimeSampling()->getSampleTime(3), 3.0 / 24);
    const IPolyMeshSchema::Sample last = schema.getValue(Abc::ISampleSelector(index_t(9)));
    ASSERT_TRUE(last.valid());
    EXPECT_EQ(values<int32_t>(last.getFaceIndices()), grid.indices);
    EXPECT_EQ(values<int32_t>(last.getFaceCounts()), grid.counts);
    ASSERT_EQ(last.getPositions()->size(), grid.points.size());
    std::vector<V3f> moved = grid.points;
    // The sum of the ten shifts of 0.5 applied while writing.
    for (V3f& v : moved) v[2] += 5.0f;
    EXPECT_EQ(values<V3f>(last.getPositions()), moved);
    EXPECT_EQ(last.getSelfBounds(), brute_box(moved));
    EXPECT_EQ(values<int32_t>(schema.getFaceSet("set").getSchema().getValue().getFaces()), first_faces);
    EXPECT_EQ(IPolyMesh(open("static.abc").getTop(), "mesh").getSchema().getTopologyVariance(), kConstantTopology);
}

TEST_F(AbcMeshTest, FaceSetsLookedUpLaterAndThroughCopiesWriteTheSameSet) {
    // A writer that creates face sets with the mesh and later sets their
    // samples through getFaceSet, on a copy of the mesh object.
    const std::vector<V3f> p = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    // The second list names face 0 twice. It must come back as it is, so duplicates in a face set
    // are not removed, and it cannot be confused with the first.
    const std::vector<int32_t> indices = {0, 1, 2}, counts = {3}, first = {0}, second = {0, 0};
    {
        OArchive archive(WriteArchive(), temp_path("l.abc"), Abc::MetaData(), ErrorHandler::kQuietNoopPolicy);
        OPolyMesh mesh(archive.getTop(), "mesh");
        mesh.getSchema().createFaceSet("group");
        // Copying a mesh object copies a handle and not the data: the sample set through the copy
        // below is the one sample found in the file under "mesh".
        OPolyMesh copy = mesh;
        copy.getSchema().set(OPolyMeshSchema::Sample(p, indices, counts));
        // One sample goes in through the copy and the next through the original. Both must append
        // to the same set in the order of the calls, so getFaceSet has to return the existing
        // writer and not open a second one.
        copy.getSchema().getFaceSet("group").getSchema().set(OFaceSetSchema::Sample(first));
        mesh.getSchema().getFaceSet("group").getSchema().set(OFaceSetSchema::Sample(second));
        EXPECT_FALSE(mesh.getSchema().getFaceSet("other").valid());
        EXPECT_NE(mesh.getSchema().getErrorLog().find("no face set \"other\""), std::string::npos);
    }
    IArchive archive = open("l.abc");
    IPolyMesh mesh(archive.getTop(), "mesh");
    EXPECT_EQ(mesh.getSchema().getNumSamples(), 1u);
    const IFaceSet group = mesh.getSchema().getFaceSet("group");
    const IFaceSetSchema& set = group.getSchema();
    ASSERT_EQ(set.getNumSamples(), 2u);
    EXPECT_EQ(values<int32_t>(set.getValue(Abc::ISampleSelector(index_t(0))).getFaces()), first);
    EXPECT_EQ(values<int32_t>(set.getValue(Abc::ISampleSelector(index_t(1))).getFaces()), second);
}
