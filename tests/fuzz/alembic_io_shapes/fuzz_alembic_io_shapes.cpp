// Reads the transforms, cameras, curves and points of arbitrary bytes
// opened as an archive, alone or layered over (and under) a small valid
// archive of each kind: pivot data, camera attributes, load_curve with its
// deformation and normals, and load_points at times around the samples.
// Nothing may crash or read past what the file holds. The first byte picks
// the layering.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "qd_abc/alembic.h"
#include "qd_alembic_io/abc_file_list.h"
#include "qd_alembic_io/abc_headers.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_io/abc_pivot_data.h"
#include "qd_base/core_log.h"
#include "qd_geom/geometry_uv_map.h"

namespace Abc = qd_abc::Abc;
namespace G = qd_abc::AbcGeom;

namespace {

// Builds a path from a label and the process id, so the base archive and the inputs get separate
// files and parallel fuzzers do not overwrite each other's.
std::string temp(const std::string& what)
{
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/fuzz_alembic_io_shapes_" + what + "_" +
           std::to_string(getpid()) + ".abc";
}

// Written on the first call that needs it and reused by later runs. The writer objects are
// destroyed when the lambda returns, which completes the file before anyone gets its path.
const std::string& base_archive()
{
    static const std::string path = [] {
        const std::string p = temp("base");
        Abc::OArchive archive(qd_abc::AbcCoreOgawa::WriteArchive(), p, Abc::MetaData(),
                              Abc::ErrorHandler::kQuietNoopPolicy);
        Abc::OObject top = archive.getTop();
        // One sample per second from time 0, so the two samples written below lie at times 0 and
        // 1.
        const uint32_t ts = archive.addTimeSampling(Abc::TimeSampling(1.0, 0.0));
        G::OXform x(top, "x", ts);
        G::OCamera camera(top, "cam", ts);
        G::OCurves curves(top, "crv", ts);
        G::OPoints points(top, "pts", ts);
        // The samples differ so that times between them have something to blend: the translation
        // goes from x = 1 to 2, the rotation from 0 to 40 degrees and the focal length from 35 to
        // 36.
        for (int s = 0; s < 2; ++s) {
            G::XformSample xs;
            G::XformOp t(G::kTranslateOperation, G::kRotatePivotPointHint);
            t.setVector({1.0 + s, 2, 3});
            xs.addOp(t);
            G::XformOp r(G::kRotateOperation);
            r.setVector({0, 1, 0});
            r.setAngle(40.0 * s);
            xs.addOp(r);
            xs.addOp(G::XformOp(G::kRotateYOperation));
            x.getSchema().set(xs);
            G::CameraSample c;
            c.setFocalLength(35 + s);
            c.addOp(G::FilmBackXformOp(G::kScaleFilmBackOperation, "filmFitOver"));
            camera.getSchema().set(c);
            const std::vector<G::V3f> p = {{0, 0, float(s)}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
            const std::vector<int32_t> counts = {4};
            const std::vector<G::V3f> v = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
            // One cubic curve of four vertices. Widths, texture coordinates and normals are
            // indexed, so the readers must expand them: width values 1, 2 with indices 0, 1, 1, 0
            // give 1, 2, 2, 1.
            G::OCurvesSchema::Sample cs(p, counts, G::kCubic, G::kNonPeriodic, {{1, 2}, {0, 1, 1, 0}, G::kVertexScope},
                                        {{{0, 0}, {1, 1}}, {0, 1, 0, 1}, G::kVertexScope},
                                        {{{0, 0, 1}}, {0, 0, 0, 0}, G::kVertexScope});
            cs.setVelocities(v);
            curves.getSchema().set(cs);
            // The last id is 4 in the first sample and 5 in the second, so the points cannot all
            // be matched by id between the two.
            points.getSchema().set({p, {1, 2, 3, uint64_t(4 + s)}, v});
        }
        return p;
    }();
    return path;
}

// Tries every kind of read on one object. The header calls take the name and decide whether their
// section runs; the evaluate calls take only the handle and a time, so they must follow the header
// call for the same object.
void read_object(AbcInputArchiveHandle& handle, const AbcFileList& files, const CoreString& name)
{
    // Against the base archive's samples at 0 and 1, these fall before the first, on it, just
    // after it, halfway, on the last and far past it.
    const double times[] = {-1.0, 0.0, 0.0005, 0.5, 1.0, 7.0};
    AbcAnimationHeader animation;
    AbcDeformationHeader deformation;
    if (AbcInput::get_animation_header(handle, name, animation)) {
        for (const double t : times) {
            AbcPivotData data;
            RUzuzMatrix4x4<double> m;
            AbcInput::evaluate_pivot_data(handle, t, data);
            AbcInput::evaluate_pivot_matrix(handle, t, m);
            data.get_global_matrix();
        }
    }
    if (AbcInput::get_camera_animation_header(handle, name, animation)) {
        RUzuzTimeSampling sampling;
        // The range reaches beyond both ends of the base archive's samples.
        AbcInput::get_camera_sampling(handle, -1.0, 2.0, sampling);
        for (const double t : times) {
            AbcCameraHeader camera;
            AbcInput::evaluate_camera_attributes(handle, t, camera);
        }
    }
    if (AbcInput::get_curve_deformation_header(handle, name, deformation)) {
        for (const double t : times) {
            CoreArray<RUzuzVec3<float>> p, v;
            CoreArray<GeometryNormalMap> normals;
            // The flag is false for the first three times and true for 0.5, 1 and 7, so both
            // settings are run on each curve.
            AbcInput::evaluate_curve_deformation(handle, t, p, v, t > 0.4);
            AbcInput::evaluate_curve_normals(handle, t, normals);
        }
    }
    // This and the point loads below take the name themselves and have no header check, so they
    // also meet objects of the wrong kind.
    for (const double t : times) {
        AbcCurveHeader curve;
        AbcInput::load_curve(files, name, t, curve, nullptr);
    }
    for (const double t : times) {
        CoreArray<RUzuzVec3<float>> p, v;
        CoreVector<CoreString> names;
        AbcInput::load_points(handle, name, t, p, v, t > 0.4, names, nullptr);
    }
}

// Every object below the top, by full name, within the budget.
void walk(AbcInputArchiveHandle& handle, const AbcFileList& files, const Abc::IObject& object, size_t& budget,
          int depth)
{
    // The top is at depth 0; going deeper than 64 levels stops here, which bounds the recursion
    // when groups contain themselves.
    if (!object.valid() || depth > 64) return;
    for (size_t c = 0; c < object.getNumChildren() && budget > 0; ++c, --budget) {
        const Abc::IObject child(object, object.getChildHeader(c)->getName());
        // A child that fails to open is skipped before its full name is asked for.
        if (!child.valid()) continue;
        read_object(handle, files, CoreString(child.getFullName().c_str()));
        walk(handle, files, child, budget, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte is read below as the layering choice, so an empty input has nothing to
    // decode.
    if (size == 0) return 0;
    // The cache's messages about unreadable files are not what is tested.
    CoreLogHandler::s_main_log_handler.set_level(-1);
    // A new name each run: the cache tells files apart by name and time.
    static unsigned long long run = 0;
    // Two names alternate, so an input does not share its path with the one just before it.
    const std::string path = temp("input" + std::to_string(run++ % 2));
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    // The layering byte is left out of the file; an input of one byte therefore gives an empty
    // file.
    std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);
    CoreVector<CoreString> names;
    // The remainder picks the order of the list: 0 uses the input alone, 1 puts the base archive
    // before it and 2 after it. A first byte of 7 gives 1, and 8 gives 2.
    if (data[0] % 3 == 1) names.add(CoreString(base_archive().c_str()));
    names.add(CoreString(path.c_str()));
    if (data[0] % 3 == 2) names.add(CoreString(base_archive().c_str()));
    const AbcFileList files(names);
    AbcInput::init(nullptr);
    const std::unique_ptr<AbcInputArchiveHandle> handle(AbcInput::get_archive(files));
    if (handle) {
        if (const Abc::IArchive* archive = static_cast<const Abc::IArchive*>(handle->get_archive())) {
            size_t budget = 200;
            walk(*handle, files, archive->getTop(), budget, 0);
        }
        // The archive is given back while the library is still initialised; destroy below ends
        // what init set up for this run.
        AbcInput::release_archive(handle.get());
    }
    AbcInput::destroy();
    // Only the input's file is removed, since the base archive's path is kept for later runs.
    std::remove(path.c_str());
    return 0;
}
