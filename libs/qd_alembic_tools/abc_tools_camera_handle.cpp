/*
 * Camera side of the object handle: it opens an archive handle in the state's own slot, checks
 * that the named camera can be read, and only then publishes it. The later queries go through
 * evaluate_on with that slot and report failure as false. Attribute queries return the camera at
 * one time, while load_camera_samples reads Alembic's stored samples directly under the archive
 * handle's lock. Outputs of the attribute and shape queries are written only once the read has
 * succeeded.
 */
#include "qd_alembic_tools/abc_tools_camera_handle.h"

#include "qd_abc/alembic.h"
#include "qd_alembic_io/abc_headers.h"
#include "qd_base/core_log.h"

namespace G = Alembic::AbcGeom;

AbcToolsCameraHandle::AbcToolsCameraHandle(OfObject* object) : m_object(object) {}

AbcToolsCameraHandle::~AbcToolsCameraHandle() { m_state->own.reset(); }

// With an empty slot the caller gets m_no_handle, so there is no null case to test. The reference
// shares no ownership: it is usable only while the slot or another owner keeps the handle.
AbcInputArchiveHandle& AbcToolsCameraHandle::get_archive_handle()
{
    const std::shared_ptr<AbcInputArchiveHandle> handle = m_state->own.get();
    return handle ? *handle : m_no_handle;
}

// Unlike get_archive_handle, this shares ownership with the caller and may return null.
std::shared_ptr<AbcInputArchiveHandle> AbcToolsCameraHandle::get_visibility_handle() const
{
    return m_state->own.get();
}

// The transform's result is ignored because the camera alone decides this handle's validity. True
// means that the handle has been published; false means that it was either overtaken by a reopen
// or given back after a warning.
bool AbcToolsCameraHandle::load_own_side(const bool& /*transform_found*/)
{
    const std::shared_ptr<AbcInputArchiveHandle> handle = open_slot(m_state->own);
    if (!handle->is_archive_valid()) {
        // A handle overtaken by a reopen is no load failure, so it gets neither the warning nor
        // the give_back. The same test follows the header read, since the reopen can happen at
        // either step.
        if (overtaken_by_reopen(*handle)) return false;
        CORE_LOG_WARNING("Unable to load Alembic camera '" << m_object_name << "'.\n");
        m_state->own.give_back(handle);
        return false;
    }
    handle->set_object_name(m_object_name);
    AbcAnimationHeader header;
    // The header's content is not used. Reading it is the test that the named object can be read
    // as a camera, and publishing waits for it.
    if (AbcInput::get_camera_animation_header(*handle, m_object_name, header)) {
        m_state->own.publish(handle);
        return true;
    }
    if (overtaken_by_reopen(*handle)) return false;
    CORE_LOG_WARNING("The camera object '" << m_object_name << "' was not found in the Alembic file.\n");
    m_state->own.give_back(handle);
    return false;
}

bool AbcToolsCameraHandle::evaluate_camera_attributes(const double& time, double& focal_length, double& lens_ratio,
                                                      RUzuzVec2<double>& aperture, RUzuzVec2<double>& film_offset,
                                                      RUzuzVec4<double>& overscan, double& f_stop,
                                                      double& focus_distance,
                                                      RayGeneratorCameraPerspective::FitMode& fit_mode)
{
    AbcCameraHeader header;
    if (!evaluate_on(&State::own, [&](const AbcInputArchiveHandle& handle) {
            return AbcInput::evaluate_camera_attributes(handle, time, header);
        }))
        return false;
    // These values are passed on without scaling, unlike those in load_camera_samples, which
    // converts the raw file units itself.
    focal_length = header.m_focal_length;
    lens_ratio = header.m_lens_squeeze_ratio;
    aperture = RUzuzVec2<double>(header.m_horizontal_aperture, header.m_vertical_aperture);
    film_offset = RUzuzVec2<double>(header.m_horizontal_film_offset, header.m_vertical_film_offset);
    overscan = RUzuzVec4<double>(header.m_overscan_left, header.m_overscan_right, header.m_overscan_top,
                                 header.m_overscan_bottom);
    f_stop = header.m_f_stop;
    focus_distance = header.m_focus_distance;
    fit_mode = static_cast<RayGeneratorCameraPerspective::FitMode>(header.m_fit_mode);
    return true;
}

bool AbcToolsCameraHandle::get_camera_sampling(const double& start, const double& end, RUzuzTimeSampling& sampling)
{
    return evaluate_on(&State::own, [&](const AbcInputArchiveHandle& handle) {
        return AbcInput::get_camera_sampling(handle, start, end, sampling);
    });
}

bool AbcToolsCameraHandle::load_camera_samples(const RUzuzTimeSampling& sampling,
                                               CoreVector<RayGeneratorCameraPerspective::Shape>& shapes)
{
    if (sampling.get_sample_count() == 0) return false;
    // Filled aside and moved into shapes at the end, so a failure halfway through the sampling
    // leaves the caller's shapes as they were.
    CoreVector<RayGeneratorCameraPerspective::Shape> loaded;
    const bool read = evaluate_on(&State::own, [&](const AbcInputArchiveHandle& handle) {
        // Locked by hand, so every path below has to reach the unlock. The lambda therefore has no
        // return inside the try block and records its result in done.
        handle.lock();
        bool done = false;
        try {
            std::shared_ptr<void> object;
            // acquire_object gives an untyped pointer, so the type test must come before the cast
            // to ICamera.
            if (handle.get_object_type() == AbcInputArchiveHandle::OBJECT_TYPE_CAMERA) object = handle.acquire_object();
            if (object) {
                const G::ICameraSchema& schema = static_cast<const G::ICamera*>(object.get())->getSchema();
                const size_t count = schema.getNumSamples();
                const Alembic::Abc::TimeSamplingPtr times = schema.getTimeSampling();
                // A camera without a stored sample has nothing to read.
                if (count > 0 && times) {
                    loaded.resize(sampling.get_sample_count());
                    for (unsigned int i = 0; i < sampling.get_sample_count(); ++i) {
                        // Gives the last stored sample at or before the time, held to the stored
                        // range. With samples at 0, 1 and 2 seconds, 1.7 reads sample 1 and a time
                        // before 0 reads sample 0.
                        const auto floor = times->getFloorIndex(sampling.get_sample_time(i), count);
                        G::CameraSample sample;
                        schema.get(sample, Alembic::Abc::ISampleSelector(floor.first));
                        RayGeneratorCameraPerspective::Shape& shape = loaded[i];
                        // The file's millimetres and centimetres in metres.
                        shape.focal_length = sample.getFocalLength() * 0.001;
                        // An aperture of 3.6 becomes 0.036 and a focal length of 35 becomes 0.035.
                        // Both must end in the same unit because the zoom factor is their
                        // quotient.
                        shape.film_size = RUzuzVec2<double>(sample.getHorizontalAperture() * 0.01,
                                                            sample.getVerticalAperture() * 0.01);
                        shape.film_offset = RUzuzVec2<double>(sample.getHorizontalFilmOffset() * 0.01,
                                                              sample.getVerticalFilmOffset() * 0.01);
                    }
                    done = true;
                }
            }
        } catch (const std::exception&) {
            // Turning the exception into a false result lets control go on to the unlock.
            done = false;
        }
        handle.unlock();
        return done;
    });
    if (!read) return false;
    shapes = std::move(loaded);
    return true;
}

unsigned long long AbcToolsCameraHandle::get_memory_size() const
{
    unsigned long long size = AbcToolsObjectHandle::get_memory_size() + sizeof(AbcToolsCameraHandle);
    if (const std::shared_ptr<AbcInputArchiveHandle> handle = m_state->own.get()) size += handle->get_memory_size();
    return size;
}
