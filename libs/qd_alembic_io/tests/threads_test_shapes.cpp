// Transforms, cameras, curves and points of one archive read by many
// threads at once, each through its own handle: the results equal those of
// one thread.
#include <thread>
#include <vector>

#include "abc_io_test_support.h"
#include "qd_alembic_io/abc_headers.h"
#include "qd_alembic_io/abc_pivot_data.h"

namespace {

using namespace abc_io_test;

// Writes four animated objects into one archive, reads them back on one thread as a flat list of
// numbers, then has sixteen threads build the same list and compare it exactly. read_all takes one
// handle through the objects in turn, then reads the curve again by file list. Its list has no
// labels, so order and length carry the meaning, and an object whose header call fails simply adds
// nothing.
class ShapesThreadsTest : public AbcIoTest {};

void write_shapes(const std::string& path)
{
    write_archive(path, [](Abc::OObject& top) {
        // One sample per second from 0, so s = 0 to 3 falls on times 0 to 3. The four objects
        // share this sampling by its index.
        const uint32_t ts = top.getArchive().addTimeSampling(Abc::TimeSampling(1.0, 0.0));
        G::OXform xform(top, "xf", ts);
        G::OCamera camera(top, "cam", ts);
        G::OCurves curves(top, "crv", ts);
        G::OPoints points(top, "pts", ts);
        for (int s = 0; s < 4; ++s) {
            G::XformSample x;
            G::XformOp translate(G::kTranslateOperation, G::kTranslateHint);
            translate.setVector({double(s), 2.0 * s, 0.5});
            G::XformOp rotate(G::kRotateZOperation, G::kRotateHint);
            rotate.setAngle(30.0 * s);
            x.addOp(translate);
            x.addOp(rotate);
            xform.getSchema().set(x);
            G::CameraSample c;
            c.setFocalLength(35 + 5 * s);
            c.setHorizontalAperture(3.6 + s);
            // The hint alternates: filmFitVert for s 0 and 2, filmFitHorz for 1 and 3.
            c.addOp(G::FilmBackXformOp(G::kScaleFilmBackOperation, s % 2 ? "filmFitHorz" : "filmFitVert"));
            camera.getSchema().set(c);
            std::vector<G::V3f> p;
            for (int i = 0; i < 40; ++i) p.push_back({float(i), float(s * i), float(s)});
            // Ten curves of four vertices use up the 40 points exactly; the counts must add up to
            // the number of points. The widths below are one per vertex, 40 as well.
            const std::vector<int32_t> counts(10, 4);
            curves.getSchema().set(G::OCurvesSchema::Sample(p, counts, G::kCubic, G::kNonPeriodic,
                                                            {std::vector<float>(40, 0.5f + s), {}, G::kVertexScope}));
            // The same ids 0 to 39 in each sample, so a point keeps its identity over time.
            std::vector<uint64_t> ids(40);
            for (int i = 0; i < 40; ++i) ids[size_t(i)] = uint64_t(i);
            points.getSchema().set({p, ids, {}});
        }
    });
}

// Every value the readers give at a few times, in one list.
std::vector<double> read_all(const AbcFileList& files)
{
    std::vector<double> out;
    std::unique_ptr<AbcInputArchiveHandle> handle(AbcInput::get_archive(files));
    // Before the first sample, on samples (0 and 3), between them, just past one (1.0005) and
    // after the last.
    const double times[] = {-1.0, 0.0, 0.3, 1.0005, 1.5, 2.75, 3.0, 9.0};
    AbcAnimationHeader animation;
    AbcDeformationHeader deformation;
    // The evaluate calls take no object name: the header call just before them gives the handle
    // its object. The same handle moves on to the next object below, so each header call must stay
    // ahead of its own evaluations.
    if (AbcInput::get_animation_header(*handle, "xf", animation)) {
        for (double t : times) {
            AbcPivotData data;
            RUzuzMatrix4x4<double> m;
            AbcInput::evaluate_pivot_data(*handle, t, data);
            AbcInput::evaluate_pivot_matrix(*handle, t, m);
            const RUzuzMatrix4x4<double> g = data.get_global_matrix();
            // Row i / 4, column i % 4, the two matrices interleaved: 32 numbers for each time.
            for (unsigned int i = 0; i < 16; ++i) out.push_back(m.m[i / 4][i % 4]), out.push_back(g.m[i / 4][i % 4]);
        }
    }
    if (AbcInput::get_camera_animation_header(*handle, "cam", animation)) {
        for (double t : times) {
            AbcCameraHeader c;
            AbcInput::evaluate_camera_attributes(*handle, t, c);
            out.insert(out.end(), {c.m_focal_length, c.m_horizontal_aperture, double(c.m_fit_mode)});
        }
    }
    auto vectors = [&out](const CoreArray<RUzuzVec3<float>>& values) {
        // The count goes first, so an empty array still leaves a 0 and values cannot pass from one
        // array to the next unnoticed.
        out.push_back(values.get_count());
        for (unsigned int i = 0; i < values.get_count(); ++i)
            out.insert(out.end(), {double(values[i].x), double(values[i].y), double(values[i].z)});
    };
    for (const char* name : {"crv", "pts"}) {
        // The first letter chooses the reader, so a curve name here must begin with c and a points
        // name must not.
        const bool is_curves = name[0] == 'c';
        if (is_curves ? AbcInput::get_curve_deformation_header(*handle, name, deformation)
                      : AbcInput::get_point_deformation_header(*handle, name, deformation)) {
            for (double t : times) {
                CoreArray<RUzuzVec3<float>> p, v;
                if (is_curves) AbcInput::evaluate_curve_deformation(*handle, t, p, v, false);
                else AbcInput::evaluate_point_deformation(*handle, t, p, v, false);
                vectors(p);
                vectors(v);
            }
        }
    }
    AbcInput::release_archive(handle.get());
    for (double t : times) {
        AbcCurveHeader curve;
        AbcInput::load_curve(files, "crv", t, curve, nullptr);
        vectors(curve.m_positions);
        for (unsigned int i = 0; i < curve.m_radii.get_count(); ++i) out.push_back(curve.m_radii[i]);
    }
    return out;
}

TEST_F(ShapesThreadsTest, SixteenThreadsReadWhatOneThreadReads)
{
    const std::string path = temp_path("shapes.abc");
    write_shapes(path);
    const AbcFileList files = files_of({path});
    const std::vector<double> expected = read_all(files);
    // Guards against a list left short by failed headers: xf and cam add at most 256 + 24 = 280
    // numbers, so passing 1000 takes curve or point values too.
    ASSERT_GT(expected.size(), 1000u);

    constexpr int kThreads = 16, kRounds = 10;
    // Each thread writes only its own element and the vector keeps its size, so no atomic is
    // needed; the counts are read after the joins.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r)
                if (read_all(files) != expected) ++mismatches[size_t(t)];
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[size_t(t)], 0) << "thread " << t;
}

}  // namespace
