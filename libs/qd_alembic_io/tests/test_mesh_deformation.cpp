// Mesh points, velocities and normals evaluated at any time between, near
// and outside the stored samples; the deformation header and sampling.
#include <cmath>

#include "abc_mesh_test_support.h"
#include "qd_alembic_io/abc_headers.h"

namespace {

using namespace abc_mesh_test;

// One stored sample of a mesh. An empty `velocities` list stands for a frame that brings no
// velocities of its own; in a file where no frame has them, the evaluation must derive them from
// the points.
struct Frame {
    std::vector<G::V3f> points;
    std::vector<G::V3f> velocities;
};

// Writes small animated meshes and evaluates them at any time through both forms of the interface.
// Both mesh kinds carry the same frames, so one table of expected values serves for both.
class MeshDeformationTest : public AbcIoTest {
protected:
    // A mesh "m" (points without faces) and a subdivision mesh "s" with one
    // frame per time.
    AbcFileList write_frames(const std::string& name, const std::vector<double>& times,
                             const std::vector<Frame>& frames)
    {
        const std::string path = temp_path(name);
        // The number of frames has to match the number of times, since each frame becomes one
        // sample of the shared time sampling. With both lists empty the loop sets nothing, and "m"
        // and "s" exist in the archive without any sample.
        write_timed_archive(path, times, [&](Abc::OObject& top, uint32_t sampling) {
            G::OPolyMesh mesh(top, "m", sampling);
            G::OSubD subdiv(top, "s", sampling);
            const std::vector<int32_t> none;
            for (const Frame& f : frames) {
                G::OPolyMeshSchema::Sample s(f.points, none, none);
                s.setVelocities(f.velocities);
                mesh.getSchema().set(s);
                G::OSubDSchema::Sample d(f.points, none, none);
                d.setVelocities(f.velocities);
                subdiv.getSchema().set(d);
            }
        });
        return files_of({path});
    }
    struct Result {
        bool result = false;
        CoreArray<RUzuzVec3<float>> positions, velocities;
    };
    // Through a kept handle, and in one call: both must agree.
    Result evaluate(const AbcFileList& files, const char* name, double t, bool disregard)
    {
        // The evaluation on a handle takes no mesh name: it works on the object that the header
        // call attached. Without that call first, `evaluate_mesh_deformation` returns false, so
        // the order of these lines matters.
        Handle handle = get(files);
        AbcDeformationHeader header;
        EXPECT_TRUE(AbcInput::get_mesh_deformation_header(*handle, name, header));
        Result kept, once;
        // Both results start with empty arrays and false, so the comparisons below also hold the
        // two forms to the same outcome when nothing is written. Only the kept result is returned,
        // as a difference has been reported by then.
        kept.result = AbcInput::evaluate_mesh_deformation(*handle, t, kept.positions, kept.velocities, disregard);
        once.result = AbcInput::load_mesh_deformation(files, name, t, once.positions, once.velocities, disregard);
        EXPECT_EQ(kept.result, once.result);
        EXPECT_EQ(to_vector(kept.positions), to_vector(once.positions));
        EXPECT_EQ(to_vector(kept.velocities), to_vector(once.velocities));
        return kept;
    }
};

void expect_near(const CoreArray<RUzuzVec3<float>>& values, const Points& expected, const std::string& what)
{
    // The count is asserted because the loop indexes `expected` by the positions in `values`. A
    // failed assertion leaves only this helper; the calling test goes on with its next check.
    ASSERT_EQ(values.get_count(), expected.size()) << what;
    for (unsigned int k = 0; k < values.get_count(); ++k) {
        EXPECT_NEAR(values[k].x, expected[k][0], 1e-4) << what << " " << k;
        EXPECT_NEAR(values[k].y, expected[k][1], 1e-4) << what << " " << k;
        EXPECT_NEAR(values[k].z, expected[k][2], 1e-4) << what << " " << k;
    }
}

TEST_F(MeshDeformationTest, PointsAndVelocitiesBetweenNearAndOutsideTheSamples)
{
    // One point moves from x = 0 to x = 2 in one second, so a velocity derived from the two
    // samples is 2.
    const AbcFileList plain = write_frames("plain.abc", {0.0, 1.0}, {{{{0, 0, 0}}, {}}, {{{2, 0, 0}}, {}}});
    // The same motion with a stored velocity of 1. As the derived one would be 2, the result shows
    // which of the two was used.
    const AbcFileList stored =
        write_frames("stored.abc", {0.0, 1.0}, {{{{0, 0, 0}}, {{1, 0, 0}}}, {{{2, 0, 0}}, {{1, 0, 0}}}});
    // The samples are only 0.04 apart: the derived velocity is 2 / 0.04 = 50 against a stored 3.
    // At t = 1.0005 a plain blend would give x = 2 * 0.0005 / 0.04 = 0.025, far outside the
    // tolerance of 1e-4, so the expected 0 holds only if the time snaps to the sample.
    const AbcFileList near = write_frames("near.abc", {1.0, 1.04}, {{{{0, 0, 0}}, {{3, 0, 0}}}, {{{2, 0, 0}}, {{3, 0, 0}}}});
    // With one sample there is no interval to derive a velocity from, so the expected derived
    // velocity is zero, while the stored (0, 0, 4) is returned at any time.
    const AbcFileList single = write_frames("single.abc", {0.5}, {{{{1, 2, 3}}, {{0, 0, 4}}}});
    // Velocities whose count is not the point count are not used.
    const AbcFileList odd = write_frames("odd.abc", {0.0, 1.0}, {{{{0, 0, 0}}, {{9, 9, 9}, {9, 9, 9}}}, {{{2, 0, 0}}, {}}});
    // `files` is a reference, so the file lists above must outlive the table. `disregard` is
    // passed on to the evaluation and makes it ignore stored velocities.
    struct Case {
        const char* what;
        const AbcFileList& files;
        double t;
        bool disregard;
        Points positions, velocities;
    };
    // Between samples the points are blended even when velocities are stored: at 0.25 the expected
    // x is 0.25 * 2 = 0.5, not 0.25 * 1. Outside the samples the points stay at the nearest one.
    // The derived velocity is not symmetric there: before the first sample it is that of the first
    // interval, 2, and after the last it is 0, while a stored velocity is kept at both ends.
    const std::vector<Case> cases = {
        {"between, derived", plain, 0.25, false, {{0.5f, 0, 0}}, {{2, 0, 0}}},
        {"between, stored", stored, 0.25, false, {{0.5f, 0, 0}}, {{1, 0, 0}}},
        {"between, stored disregarded", stored, 0.25, true, {{0.5f, 0, 0}}, {{2, 0, 0}}},
        {"near a sample, stored", near, 1.0005, false, {{0, 0, 0}}, {{3, 0, 0}}},
        {"near a sample, derived", near, 1.0005, true, {{0, 0, 0}}, {{50, 0, 0}}},
        {"before the first, derived", plain, -1.0, false, {{0, 0, 0}}, {{2, 0, 0}}},
        {"before the first, stored", stored, -1.0, false, {{0, 0, 0}}, {{1, 0, 0}}},
        {"after the last, derived", plain, 5.0, false, {{2, 0, 0}}, {{0, 0, 0}}},
        {"after the last, stored", stored, 5.0, false, {{2, 0, 0}}, {{1, 0, 0}}},
        {"a single sample, stored", single, 3.0, false, {{1, 2, 3}}, {{0, 0, 4}}},
        {"a single sample, derived", single, 0.0, true, {{1, 2, 3}}, {{0, 0, 0}}},
        {"velocities of another count", odd, 0.25, false, {{0.5f, 0, 0}}, {{2, 0, 0}}},
    };
    for (const Case& c : cases) {
        // "m" is the polygon mesh and "s" the subdivision mesh, and both must give the same
        // values.
        for (const char* name : {"m", "s"}) {
            const Result r = evaluate(c.files, name, c.t, c.disregard);
            EXPECT_TRUE(r.result) << c.what;
            expect_near(r.positions, c.positions, std::string(c.what) + " positions of " + name);
            expect_near(r.velocities, c.velocities, std::string(c.what) + " velocities of " + name);
        }
    }
}

TEST_F(MeshDeformationTest, PointCountsThatDifferBetweenTheSamplesAreNotBlended)
{
    // Two points in the first sample and three in the second, so there is no pairing to blend.
    // With stored velocities the floor sample is moved along them: at 0.5 the first point becomes
    // 0 + 2 * 0.5 = 1 in y and the second 0 + 4 * 0.5 = 2.
    const AbcFileList files = write_frames(
        "counts.abc", {0.0, 1.0},
        {{{{0, 0, 0}, {1, 0, 0}}, {{0, 2, 0}, {0, 4, 0}}}, {{{5, 5, 5}, {6, 6, 6}, {7, 7, 7}}, {}}});
    Result r = evaluate(files, "m", 0.5, false);
    EXPECT_TRUE(r.result);
    expect_near(r.positions, {{0, 1, 0}, {1, 2, 0}}, "stored");
    expect_near(r.velocities, {{0, 2, 0}, {0, 4, 0}}, "stored");
    // With the stored velocities disregarded nothing can move the points: the floor sample comes
    // back as it is, with one zero velocity for each of its points.
    r = evaluate(files, "m", 0.5, true);
    expect_near(r.positions, {{0, 0, 0}, {1, 0, 0}}, "derived");
    expect_near(r.velocities, {{0, 0, 0}, {0, 0, 0}}, "derived");
}

TEST_F(MeshDeformationTest, WithoutSamplesOrObjectOutputsAreUntouched)
{
    // Here the schemas are complete but hold no samples, unlike the hollow meshes below, which
    // lack the schema's compound altogether.
    const AbcFileList files = write_frames("none.abc", {}, {});
    // And meshes whose schema is named without its compound.
    const std::string hollow_path = temp_path("hollow.abc");
    write_archive(hollow_path, [](Abc::OObject& top) {
        for (const char* title : {G::kPolyMeshSchemaTitle, G::kSubDSchemaTitle}) {
            Abc::MetaData meta;
            meta.set("schema", title);
            // The temporary object is destroyed at once, which leaves a child that has nothing but
            // its metadata. The title is compared as a `std::string`, by its text and not by its
            // address.
            Abc::OObject(top, title == std::string(G::kSubDSchemaTitle) ? "s" : "m", meta);
        }
    });
    const AbcFileList hollow = files_of({hollow_path});
    for (const char* name : {"m", "s"}) {
        Handle kept = get(hollow);
        AbcDeformationHeader header;
        // A value that no file here would give, so the zero checked below proves that the header
        // was written and not just left alone.
        header.m_sample_count = 9;
        ASSERT_TRUE(AbcInput::get_mesh_deformation_header(*kept, name, header)) << name;
        EXPECT_EQ(header.m_sample_count, 0u) << name;
        // `p` starts with a recognisable point. Each call below succeeds, yet the point must still
        // be there at the end: success does not mean that the outputs were filled, and a caller
        // has to look at the sample count.
        CoreArray<RUzuzVec3<float>> p = {RUzuzVec3<float>(7, 7, 7)}, v;
        CoreArray<GeometryNormalMap> n;
        RUzuzTimeSampling sampling;
        EXPECT_TRUE(AbcInput::evaluate_mesh_deformation(*kept, 0.5, p, v, false)) << name;
        EXPECT_TRUE(AbcInput::evaluate_mesh_normals(*kept, 0.5, n)) << name;
        EXPECT_TRUE(AbcInput::get_mesh_sampling(*kept, 0.0, 1.0, sampling)) << name;
        EXPECT_EQ(sampling.get_sample_count(), 0u) << name;
        EXPECT_TRUE(AbcInput::load_mesh_deformation(hollow, name, 0.5, p, v, false)) << name;
        EXPECT_TRUE(AbcInput::load_mesh_normals(hollow, name, 0.5, n)) << name;
        EXPECT_TRUE(AbcInput::get_mesh_sampling(hollow, name, 0.0, 1.0, sampling)) << name;
        EXPECT_EQ(to_vector(p), (Points{{7, 7, 7}})) << name;
        EXPECT_TRUE(n.is_empty()) << name;
    }
    Handle handle = get(files);
    // The outputs are filled beforehand and shared by all the calls that follow, so the checks at
    // the end cover the failing calls and the succeeding ones together. Nothing has been attached
    // to this handle yet, hence the false results first.
    CoreArray<RUzuzVec3<float>> positions = {RUzuzVec3<float>(7, 7, 7)}, velocities = positions;
    CoreArray<GeometryNormalMap> normals(1);
    normals[0].m_name = "passed";
    // No object on the handle.
    EXPECT_FALSE(AbcInput::evaluate_mesh_deformation(*handle, 0.0, positions, velocities, false));
    EXPECT_FALSE(AbcInput::evaluate_mesh_normals(*handle, 0.0, normals));
    RUzuzTimeSampling sampling;
    EXPECT_FALSE(AbcInput::get_mesh_sampling(*handle, 0.0, 1.0, sampling));
    // A mesh without samples.
    AbcDeformationHeader header;
    // Set to a wrong time so that the reset to 0 is visible.
    header.m_end_time = 9.0;
    // From here on the handle has an object, and the calls that failed above return true although
    // the mesh has no samples.
    ASSERT_TRUE(AbcInput::get_mesh_deformation_header(*handle, "m", header));
    EXPECT_EQ(header.m_sample_count, 0u);
    EXPECT_EQ(header.m_start_time, 0.0);
    EXPECT_EQ(header.m_end_time, 0.0);
    EXPECT_TRUE(AbcInput::evaluate_mesh_deformation(*handle, 0.0, positions, velocities, false));
    EXPECT_TRUE(AbcInput::evaluate_mesh_normals(*handle, 0.0, normals));
    EXPECT_TRUE(AbcInput::load_mesh_deformation(files, "m", 0.0, positions, velocities, false));
    EXPECT_TRUE(AbcInput::load_mesh_normals(files, "m", 0.0, normals));
    EXPECT_EQ(to_vector(positions), (Points{{7, 7, 7}}));
    EXPECT_EQ(to_vector(velocities), (Points{{7, 7, 7}}));
    EXPECT_EQ(text_of(normals[0].m_name), "passed");
}

TEST_F(MeshDeformationTest, HeadersFollowTheTopologyAndMissingMeshesDetachTheObject)
{
    const std::string path = temp_path("headers.abc");
    // The times are unevenly spaced, and only the middle frame differs, if any does. The first and
    // last frames are equal in every mesh, so comparing just those two would class them all as
    // constant.
    write_timed_archive(path, {0.5, 1.0, 2.0}, [](Abc::OObject& top, uint32_t sampling) {
        const std::vector<G::V3f> a = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
        const std::vector<G::V3f> b = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
        const std::vector<int32_t> one = {0, 1, 2}, other = {1, 2, 3}, counts = {3};
        // "constant" repeats its points and faces, "homogeneous" lifts the points by 1 in z in the
        // middle frame with the same faces, and "heterogeneous" keeps the points but changes the
        // face indices from 0, 1, 2 to 1, 2, 3. A change of indices alone, with equal counts, is
        // enough for the last type.
        G::OPolyMesh constant(top, "constant", sampling), homogeneous(top, "homogeneous", sampling),
            heterogeneous(top, "heterogeneous", sampling);
        G::OSubD subdiv(top, "subdiv", sampling);
        for (int k = 0; k < 3; ++k) {
            constant.getSchema().set(G::OPolyMeshSchema::Sample(a, one, counts));
            homogeneous.getSchema().set(G::OPolyMeshSchema::Sample(k == 1 ? b : a, one, counts));
            heterogeneous.getSchema().set(G::OPolyMeshSchema::Sample(a, k == 1 ? other : one, counts));
            subdiv.getSchema().set(G::OSubDSchema::Sample(k == 1 ? b : a, one, counts));
        }
        // An object that exists but is no mesh, for the refusals further down.
        G::OXform xform(top, "xform");
        xform.getSchema().set(G::XformSample());
    });
    const AbcFileList files = files_of({path});
    Handle handle = get(files);
    struct Case {
        const char* name;
        AbcDeformationHeader::DeformationType type;
        AbcInputArchiveHandle::ObjectType kind;
    };
    // One handle serves all four names: each header call replaces the attached object, and the
    // object type must follow it. "/subdiv" is written with a leading slash and the others
    // without; both forms must be found.
    for (const Case& c : {Case{"constant", AbcDeformationHeader::DEFORMATION_TYPE_CONSTANT,
                               AbcInputArchiveHandle::OBJECT_TYPE_POLYMESH},
                          Case{"homogeneous", AbcDeformationHeader::DEFORMATION_TYPE_HOMOGENEOUS,
                               AbcInputArchiveHandle::OBJECT_TYPE_POLYMESH},
                          Case{"heterogeneous", AbcDeformationHeader::DEFORMATION_TYPE_HETEROGENEOUS,
                               AbcInputArchiveHandle::OBJECT_TYPE_POLYMESH},
                          Case{"/subdiv", AbcDeformationHeader::DEFORMATION_TYPE_HOMOGENEOUS,
                               AbcInputArchiveHandle::OBJECT_TYPE_SUBDIV_MESH}}) {
        AbcDeformationHeader header;
        ASSERT_TRUE(AbcInput::get_mesh_deformation_header(*handle, c.name, header)) << c.name;
        EXPECT_EQ(header.m_type, c.type) << c.name;
        EXPECT_EQ(header.m_sample_count, 3u) << c.name;
        EXPECT_EQ(header.m_start_time, 0.5) << c.name;
        EXPECT_EQ(header.m_end_time, 2.0) << c.name;
        EXPECT_EQ(handle->get_object_type(), c.kind) << c.name;
        // The sampling of the kept object and of the one-call form agree.
        RUzuzTimeSampling kept, once;
        // Only the sample at 1.0 lies within 0.7 to 1.5, yet three are expected: the neighbours at
        // 0.5 and 2.0 come with it, so that every time in the range has a sample on either side.
        ASSERT_TRUE(AbcInput::get_mesh_sampling(*handle, 0.7, 1.5, kept)) << c.name;
        ASSERT_TRUE(AbcInput::get_mesh_sampling(files, c.name, 0.7, 1.5, once)) << c.name;
        ASSERT_EQ(kept.get_sample_count(), 3u) << c.name;
        ASSERT_EQ(once.get_sample_count(), 3u) << c.name;
        for (unsigned int k = 0; k < 3; ++k) EXPECT_EQ(kept.get_sample_time(k), once.get_sample_time(k)) << c.name;
        EXPECT_EQ(kept.get_sample_time(0), 0.5);
        EXPECT_EQ(kept.get_sample_time(2), 2.0);
    }
    // The handle still holds the subdivision mesh from the loop above when the first of these
    // lookups fails. The failure must detach it, or a later evaluation would silently use the
    // previous mesh.
    for (const char* name : {"xform", "missing"}) {
        AbcDeformationHeader header;
        EXPECT_FALSE(AbcInput::get_mesh_deformation_header(*handle, name, header)) << name;
        EXPECT_FALSE(handle->is_object_valid()) << name;
        RUzuzTimeSampling sampling;
        EXPECT_FALSE(AbcInput::get_mesh_sampling(files, name, 0.0, 1.0, sampling)) << name;
        CoreArray<RUzuzVec3<float>> positions, velocities;
        EXPECT_FALSE(AbcInput::load_mesh_deformation(files, name, 0.0, positions, velocities, false)) << name;
        // Normals read anything else as a mesh without samples.
        CoreArray<GeometryNormalMap> normals;
        EXPECT_TRUE(AbcInput::load_mesh_normals(files, name, 0.0, normals)) << name;
        EXPECT_TRUE(normals.is_empty()) << name;
    }
    // Without an archive.
    AbcInputArchiveHandle empty;
    // A handle built directly, with no archive behind it: the lookup has to return false even for
    // a name that exists in the file above.
    AbcDeformationHeader header;
    EXPECT_FALSE(AbcInput::get_mesh_deformation_header(empty, "constant", header));
}

TEST_F(MeshDeformationTest, CurvesPointsAreEvaluatedThroughAKeptHandle)
{
    const std::string path = temp_path("curves.abc");
    // Both points move by 4 in x within one second, so halfway they are at x = 2 with a derived
    // velocity of 4.
    write_timed_archive(path, {0.0, 1.0}, [](Abc::OObject& top, uint32_t sampling) {
        G::OCurves curves(top, "c", sampling);
        const std::vector<int32_t> counts = {2};
        curves.getSchema().set(G::OCurvesSchema::Sample(std::vector<G::V3f>{{0, 0, 0}, {0, 0, 1}}, counts));
        curves.getSchema().set(G::OCurvesSchema::Sample(std::vector<G::V3f>{{4, 0, 0}, {4, 0, 1}}, counts));
    });
    Handle handle = get(files_of({path}));
    const G::IObject top = archive_of(*handle)->getTop();
    // The curves are attached by hand instead of through the mesh header call. `release()` gives
    // up the pointer's ownership, so the test no longer deletes the object. The type passed along
    // must match the object, as the pointer's own type is not what the handle reports.
    handle->set_object(std::make_unique<G::ICurves>(top, "c").release(), AbcInputArchiveHandle::OBJECT_TYPE_CURVES);
    CoreArray<RUzuzVec3<float>> positions, velocities;
    ASSERT_TRUE(AbcInput::evaluate_mesh_deformation(*handle, 0.5, positions, velocities, false));
    expect_near(positions, {{2, 0, 0}, {2, 0, 1}}, "positions");
    expect_near(velocities, {{4, 0, 0}, {4, 0, 0}}, "velocities");
    // Curves have no mesh sampling.
    RUzuzTimeSampling sampling;
    EXPECT_FALSE(AbcInput::get_mesh_sampling(*handle, 0.0, 1.0, sampling));
}

// Adds normals to the fixture above, again comparing the kept handle with the one-call form.
class MeshNormalsTest : public MeshDeformationTest {
protected:
    // A quad and a triangle with face-varying normals per frame.
    AbcFileList write_normals(const std::string& name, const std::vector<std::vector<G::V3f>>& frames,
                              const std::vector<uint32_t>& indices, std::vector<int32_t> counts = {4, 3})
    {
        const std::string path = temp_path(name);
        write_timed_archive(path, {0.0, 1.0}, [&](Abc::OObject& top, uint32_t sampling) {
            // The quad and the triangle have 4 + 3 = 7 corners over five points, so fitting
            // face-varying normals need seven indices. `faces` is fixed while `counts` comes from
            // the caller, which lets a test store a topology that contradicts itself.
            const std::vector<G::V3f> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}};
            const std::vector<int32_t> faces = {0, 1, 2, 3, 1, 4, 2};
            G::OPolyMesh mesh(top, "m", sampling);
            for (const std::vector<G::V3f>& values : frames) {
                // The sample only refers to the arrays given to it, so `values` and `indices` must
                // stay alive until the `set` call below has written them.
                G::ON3fGeomParam::Sample normals;
                normals.vals = values;
                normals.indices = indices;
                normals.scope = G::kFacevaryingScope;
                mesh.getSchema().set(G::OPolyMeshSchema::Sample(points, faces, counts, {}, normals));
            }
        });
        return files_of({path});
    }
    struct Normals {
        bool result = false;
        CoreArray<GeometryNormalMap> maps;
    };
    // Returns the maps from the kept handle after checking them against the one-call form. The
    // header call has to come first here too, to attach "m".
    Normals evaluate_normals(const AbcFileList& files, double t)
    {
        Handle handle = get(files);
        AbcDeformationHeader header;
        EXPECT_TRUE(AbcInput::get_mesh_deformation_header(*handle, "m", header));
        Normals kept, once;
        // Both forms start with the same single map named "passed". A caller can then tell maps
        // that were replaced, where the name becomes "N", from maps that were left untouched.
        kept.maps.set_count(1);
        kept.maps[0].m_name = "passed";
        once.maps = kept.maps;
        kept.result = AbcInput::evaluate_mesh_normals(*handle, t, kept.maps);
        once.result = AbcInput::load_mesh_normals(files, "m", t, once.maps);
        EXPECT_EQ(kept.result, once.result);
        EXPECT_EQ(kept.maps.get_count(), once.maps.get_count());
        // The loop is bounded by both counts because a mismatch above is reported without
        // stopping, and the shorter array must not be read past its end.
        for (unsigned int m = 0; m < kept.maps.get_count() && m < once.maps.get_count(); ++m) {
            EXPECT_EQ(text_of(kept.maps[m].m_name), text_of(once.maps[m].m_name));
            EXPECT_EQ(to_vector(kept.maps[m].m_values), to_vector(once.maps[m].m_values));
            EXPECT_EQ(to_vector(kept.maps[m].m_indices), to_vector(once.maps[m].m_indices));
        }
        return kept;
    }
};

TEST_F(MeshNormalsTest, FaceVaryingNormalsAreBlendedWithTheirIndicesReversed)
{
    // Seven distinct values, one per corner, so that a wrong order shows up in the result.
    const std::vector<G::V3f> first = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}, {0, -1, 0}, {-1, 0, 0}, {1, 1, 1}};
    std::vector<G::V3f> second = first;
    // Every component is raised by 2, so the blend at 0.5 is the first frame plus 1: (0, 0, 1)
    // becomes (1, 1, 2). The expected values are not of unit length, so the blend must not
    // normalise them.
    for (G::V3f& v : second) v = {v[0] + 2, v[1] + 2, v[2] + 2};
    const AbcFileList files = write_normals("blend.abc", {first, second}, {0, 1, 2, 3, 4, 5, 6});
    const Normals mid = evaluate_normals(files, 0.5);
    ASSERT_TRUE(mid.result);
    ASSERT_EQ(mid.maps.get_count(), 1u);
    EXPECT_EQ(text_of(mid.maps[0].m_name), "N");
    // The order is reversed within each face, not over the whole list: the quad's corners 0 to 3
    // become 3, 2, 1, 0 and the triangle's 4 to 6 become 6, 5, 4. The values keep their own order.
    EXPECT_EQ(to_vector(mid.maps[0].m_indices), (std::vector<unsigned int>{3, 2, 1, 0, 6, 5, 4}));
    expect_near(mid.maps[0].m_values, {{1, 1, 2}, {1, 2, 1}, {2, 1, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {2, 2, 2}},
                "blend");
    // Near a sample, and outside the samples: that sample's normals.
    for (const double t : {1.0004, 3.0, -2.0}) {
        const Normals at = evaluate_normals(files, t);
        ASSERT_EQ(at.maps.get_count(), 1u) << t;
        EXPECT_EQ(to_vector(at.maps[0].m_indices), (std::vector<unsigned int>{3, 2, 1, 0, 6, 5, 4})) << t;
        const std::vector<G::V3f>& values = t > 0.5 ? second : first;
        Points expected;
        for (const G::V3f& v : values) expected.push_back({v[0], v[1], v[2]});
        // Compared exactly, without a tolerance: a single sample's values are expected as stored,
        // with no blending arithmetic.
        EXPECT_EQ(to_vector(at.maps[0].m_values), expected) << t;
    }
}

TEST_F(MeshNormalsTest, AChangingValueCountTakesTheFloorSampleUnchanged)
{
    // Two values against three. The indices use only 0 and 1, so they fit either frame and the
    // differing count is the only obstacle to blending. At 0.5 the floor sample is the one at 0.0.
    const std::vector<G::V3f> first = {{0, 0, 1}, {0, 1, 0}};
    const std::vector<G::V3f> second = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    const AbcFileList files = write_normals("change.abc", {first, second}, {0, 0, 0, 0, 1, 1, 1});
    const Normals mid = evaluate_normals(files, 0.5);
    ASSERT_TRUE(mid.result);
    ASSERT_EQ(mid.maps.get_count(), 1u);
    EXPECT_EQ(to_vector(mid.maps[0].m_values), (Points{{0, 0, 1}, {0, 1, 0}}));
}

TEST_F(MeshNormalsTest, NormalsThatDoNotFitTheTopologyLeaveTheMapsUntouched)
{
    const std::vector<G::V3f> values = {{0, 0, 1}, {0, 1, 0}};
    struct Case {
        const char* what;
        std::vector<uint32_t> indices;
        std::vector<int32_t> counts;
    };
    // Each row breaks one rule. Five indices do not cover seven corners; counts of 4 + 4 = 8 do
    // not match seven; -1 + 8 does add up to seven, so only a check of the sign finds it; and
    // index 2 is past the end of two values.
    const std::vector<Case> cases = {
        {"one normal per point", {0, 1, 0, 1, 0}, {4, 3}},
        {"face counts that do not add up", {0, 0, 0, 0, 1, 1, 1}, {4, 4}},
        {"a negative face count", {0, 0, 0, 0, 1, 1, 1}, {-1, 8}},
        {"an index past the values", {0, 0, 0, 0, 1, 1, 2}, {4, 3}},
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        const AbcFileList files =
            write_normals("unfit" + std::to_string(c) + ".abc", {values, values}, cases[c].indices, cases[c].counts);
        // 0.5 lies between the samples and 0.0 on one, so the topology must be checked both when
        // blending and when a single sample is taken. The call still returns true; only the
        // untouched map shows that no normals were read.
        for (const double t : {0.5, 0.0}) {
            const Normals n = evaluate_normals(files, t);
            EXPECT_TRUE(n.result) << cases[c].what;
            ASSERT_EQ(n.maps.get_count(), 1u) << cases[c].what;
            EXPECT_EQ(text_of(n.maps[0].m_name), "passed") << cases[c].what << " at " << t;
        }
    }
}

}  // namespace
