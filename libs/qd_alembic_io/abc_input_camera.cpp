// Cameras: lens and film-back values at a time in metres, blended between
// samples, and the fit mode from the film-back operations.

#include <cmath>
#include <memory>
#include <string>

#include "qd_alembic_io/abc_headers.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_io/abc_internal.h"
#include "qd_alembic_io/private/abc_lookups.h"
#include "qd_alembic_io/private/abc_reader_support.h"

namespace Abc = Alembic::Abc;
namespace G = Alembic::AbcGeom;

namespace {

// How far, in the time unit of the samples, a request may lie from the nearest sample and still
// use that sample unblended. With a sample at 1.0, a request for 1.0005 reads it as stored, while
// 1.002 is blended with the next one.
constexpr double CAMERA_WINDOW = 0.001;

std::shared_ptr<const G::ICamera> camera_of(const AbcInputArchiveHandle& handle)
{
    return abc_reader::acquire_object_of<G::ICamera>(handle, AbcInputArchiveHandle::OBJECT_TYPE_CAMERA);
}

// The first film-back operation that names a fit; undefined without one.
AbcCameraHeader::FitMode fit_mode_of(const G::CameraSample& sample)
{
    // Hints are compared whole against this table. Two of them, fill and over, end in the same
    // fill mode.
    static const struct {
        const char* hint;
        AbcCameraHeader::FitMode mode;
    } fits[] = {{"filmFitHorz", AbcCameraHeader::FIT_MODE_HORIZONTAL},
                {"filmFitVert", AbcCameraHeader::FIT_MODE_VERTICAL},
                {"filmFitFill", AbcCameraHeader::FIT_MODE_FILL},
                {"filmFitOver", AbcCameraHeader::FIT_MODE_FILL}};
    for (size_t i = 0; i < sample.getNumOps(); ++i) {
        const std::string& hint = sample.getOp(i).getHint();
        // Other film-back operations are skipped. A hint with this prefix that is not in the table
        // does not stop the search either; the next operation gets its turn.
        if (hint.compare(0, 7, "filmFit") != 0) continue;
        for (const auto& fit : fits)
            if (hint == fit.hint) return fit.mode;
    }
    return AbcCameraHeader::FIT_MODE_UNDEFINED;
}

void fill_header(const G::CameraSample& s, AbcCameraHeader& header)
{
    // Alembic stores apertures and film offsets in centimetres and the focal length in
    // millimetres, hence the two factors. An aperture of 3.6 becomes 0.036 and a focal length of
    // 35 becomes 0.035.
    header.m_vertical_aperture = s.getVerticalAperture() * 0.01;
    header.m_horizontal_aperture = s.getHorizontalAperture() * 0.01;
    header.m_focal_length = s.getFocalLength() * 0.001;
    header.m_horizontal_film_offset = s.getHorizontalFilmOffset() * 0.01;
    header.m_vertical_film_offset = s.getVerticalFilmOffset() * 0.01;
    header.m_focus_distance = s.getFocusDistance();
    header.m_f_stop = s.getFStop();
    header.m_lens_squeeze_ratio = s.getLensSqueezeRatio();
    header.m_overscan_left = s.getOverScanLeft();
    header.m_overscan_right = s.getOverScanRight();
    header.m_overscan_top = s.getOverScanTop();
    header.m_overscan_bottom = s.getOverScanBottom();
}

void fill_animation_header(const G::ICameraSchema& schema, AbcAnimationHeader& header)
{
    const size_t n = schema.getNumSamples();
    const Abc::TimeSamplingPtr sampling = schema.getTimeSampling();
    // Reset first, so that a camera without samples does not keep the values of an earlier call.
    header = AbcAnimationHeader();
    // Without samples there is no time to report.
    if (n == 0 || !sampling) return;
    header.m_sample_count = static_cast<uint32_t>(n);
    header.m_start_time = sampling->getSampleTime(0);
    header.m_end_time = sampling->getSampleTime(static_cast<Abc::index_t>(n) - 1);
}

}  // namespace

// Looks the camera up by name and leaves it attached to the handle, which is what the handle forms
// of evaluation and sampling below work on.
bool AbcInput::get_camera_animation_header(AbcInputArchiveHandle& handle, const CoreString& name,
                                           AbcAnimationHeader& header)
{
    abc_reader::HandleLock lock(handle);
    // The old object goes before the lookup, so after a failure the handle does not still point at
    // the previous camera.
    handle.delete_object();
    const std::shared_ptr<const Abc::IArchive> archive = AbcInternal::acquire_archive(handle);
    if (!archive) return false;
    std::unique_ptr<G::ICamera> camera = abc_lookups::find_camera_object(archive->getTop(), name);
    if (!camera) return false;
    // Filled while the unique_ptr still owns the camera; the next line gives that ownership up to
    // the handle.
    fill_animation_header(camera->getSchema(), header);
    handle.set_object(camera.release(), AbcInputArchiveHandle::OBJECT_TYPE_CAMERA);
    return true;
}

// Needs a camera attached to the handle. A camera without samples gives true and leaves the header
// as the caller passed it, so true alone does not prove that values were written.
bool AbcInput::evaluate_camera_attributes(const AbcInputArchiveHandle& handle, const double& time,
                                          AbcCameraHeader& header)
{
    if (!handle.is_object_valid()) return false;
    abc_reader::HandleLock lock(handle);
    const std::shared_ptr<const G::ICamera> camera = camera_of(handle);
    if (!camera) return false;
    const G::ICameraSchema& schema = camera->getSchema();
    const size_t n = schema.getNumSamples();
    const Abc::TimeSamplingPtr sampling = schema.getTimeSampling();
    if (n == 0 || !sampling) return true;
    const Abc::index_t count = static_cast<Abc::index_t>(n);
    // The nearest index is clamped to the stored samples, so a time before the first or after the
    // last one yields that end sample. Nothing is extrapolated.
    const std::pair<Abc::index_t, double> near = sampling->getNearIndex(time, count);
    G::CameraSample a;
    schema.get(a, Abc::ISampleSelector(near.first));
    const bool in_range = time >= sampling->getSampleTime(0) && time <= sampling->getSampleTime(count - 1);
    // Starts as a copy of the nearest sample, which stands unless the blend below replaces its
    // numbers.
    G::CameraSample values = a;
    if (in_range && std::fabs(time - near.second) > CAMERA_WINDOW && n >= 2) {
        const std::pair<Abc::index_t, double> floor = sampling->getFloorIndex(time, count);
        const std::pair<Abc::index_t, double> ceil = sampling->getCeilIndex(time, count);
        // Guards the division: floor and ceiling can be the same sample, and then the nearest one
        // is kept.
        if (ceil.second > floor.second) {
            G::CameraSample f, c;
            schema.get(f, Abc::ISampleSelector(floor.first));
            schema.get(c, Abc::ISampleSelector(ceil.first));
            // With samples at 1.0 and 2.0 and a time of 1.25, w is 0.25, so each value is 0.75 of
            // the floor sample plus 0.25 of the ceiling sample.
            const double w = (time - floor.second) / (ceil.second - floor.second);
            for (int v = 0; v < G::CameraSample::kNumValues; ++v) {
                const G::CameraSample::Value value = static_cast<G::CameraSample::Value>(v);
                values.set(value, (1.0 - w) * f.get(value) + w * c.get(value));
            }
        }
    }
    fill_header(values, header);
    // Modes cannot be blended, so the fit comes from the nearest sample even between two samples.
    header.m_fit_mode = fit_mode_of(a);
    return true;
}

bool AbcInput::get_camera_sampling(const AbcInputArchiveHandle& handle, const double& start, const double& end,
                                   RUzuzTimeSampling& sampling)
{
    if (!handle.is_object_valid()) return false;
    abc_reader::HandleLock lock(handle);
    const std::shared_ptr<const G::ICamera> camera = camera_of(handle);
    if (!camera) return false;
    const G::ICameraSchema& schema = camera->getSchema();
    AbcInternal::get_frame_sampling(schema.getTimeSampling(), schema.getNumSamples(), start, end, sampling);
    return true;
}

// One-call form: opens a handle on the files, attaches the named camera and passes the work to the
// handle form above. False covers files that give no handle as well as a name that is no camera.
bool AbcInput::get_camera_sampling(const AbcFileList& files, const CoreString& name, const double& start,
                                   const double& end, RUzuzTimeSampling& sampling)
{
    std::unique_ptr<AbcInputArchiveHandle> handle(AbcInput::get_archive(files));
    if (!handle) return false;
    bool result = false;
    {
        // The inner scope drops the lock and the local archive reference before the handle is
        // released below.
        abc_reader::HandleLock lock(*handle);
        const std::shared_ptr<const Abc::IArchive> archive = AbcInternal::acquire_archive(*handle);
        std::unique_ptr<G::ICamera> camera =
            archive ? abc_lookups::find_camera_object(archive->getTop(), name) : nullptr;
        if (camera) {
            handle->set_object(camera.release(), AbcInputArchiveHandle::OBJECT_TYPE_CAMERA);
            // The handle form takes the HandleLock again on this thread, so nested locking of one
            // handle has to work.
            result = AbcInput::get_camera_sampling(*handle, start, end, sampling);
        }
    }
    // Must come while the unique_ptr still keeps the handle alive; the handle itself is destroyed
    // on return.
    AbcInput::release_archive(handle.get());
    return result;
}
