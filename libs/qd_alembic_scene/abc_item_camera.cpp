/*
 * Writes an imported Alembic camera into the attributes of its scene object. The base item and the
 * parent's pivot come first, then frame counts and ranges, then the lens values of the sample
 * nearest the factory's current time, converted to metres where the sample holds centimetres or
 * millimetres. The schema serves that one read and is released afterwards, so anything needing it
 * must run before then.
 */
#include <string>

#include "qd_alembic_io/abc_headers.h"
#include "qd_alembic_scene/abc_item.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_time.h"

namespace {

namespace Abc = Alembic::Abc;
namespace G = Alembic::AbcGeom;

// An object without the named attribute is passed over, so a missing attribute does not stop the
// rest of the camera from being written.
void set_double(OfObject& object, const char* name, const double& value, const unsigned int& index = 0)
{
    if (OfAttr* attr = object.get_attribute(name)) attr->set_double(value, index, nullptr);
}

// The fit mode of the first film-back operation with a known fit hint;
// FIT_MODE_UNDEFINED without one. The system's fill mode stands for both
// "fill" and "overscan" fits.
AbcCameraHeader::FitMode fit_mode_of(const G::CameraSample& sample)
{
    const struct {
        const char* hint;
        AbcCameraHeader::FitMode mode;
    } hints[] = {{"filmFitHorz", AbcCameraHeader::FIT_MODE_HORIZONTAL},
                 {"filmFitVert", AbcCameraHeader::FIT_MODE_VERTICAL},
                 {"filmFitFill", AbcCameraHeader::FIT_MODE_FILL},
                 {"filmFitOver", AbcCameraHeader::FIT_MODE_FILL}};
    for (size_t i = 0; i < sample.getNumOps(); ++i) {
        const std::string& hint = sample.getOp(i).getHint();
        // A hint shorter than seven characters simply compares unequal here. One that starts with
        // filmFit but is not in the table lets the search go on to the next operation.
        if (hint.compare(0, 7, "filmFit") != 0) continue;
        for (const auto& known : hints)
            if (hint == known.hint) return known.mode;
    }
    return AbcCameraHeader::FIT_MODE_UNDEFINED;
}

} // namespace

AbcCamera::AbcCamera() : AbcItem(TYPE_CAMERA) {}

// The schema is owned by m_camera_schema alone, set up or not.
AbcCamera::~AbcCamera() = default;

bool AbcCamera::set_object_attributes(const PivotMode& pivot_mode)
{
    // Without an object nothing is written, yet the schema is still released and the item still
    // counts as configured.
    if (m_object) {
        AbcItem::set_object_attributes(pivot_mode);
        OfObject& object = *m_object;
        if (m_parent_pivot) set_transform_attributes(pivot_mode, *m_parent_pivot);
        // Capped because the attribute takes a signed 32-bit value: 3000000000 samples are written
        // as 2147483647 instead of turning negative.
        if (OfAttr* attr = object.get_attribute("deform_frame_count"))
            attr->set_long(m_sample_count > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(m_sample_count), 0, nullptr);
        if (m_anim_frame_count > 1)
            if (OfAttr* attr = object.get_attribute("anim_frame_count"))
                attr->set_long(m_anim_frame_count > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(m_anim_frame_count),
                               0, nullptr);
        if (m_anim_range.get_count() == 2)
            if (OfAttr* attr = object.get_attribute("anim_range")) attr->set_double(m_anim_range, nullptr);
        if (m_deform_range.get_count() == 2)
            if (OfAttr* attr = object.get_attribute("deform_range")) attr->set_double(m_deform_range, nullptr);

        // Starts as Alembic's default camera, which is what gets written below when the schema is
        // missing, invalid or has no samples.
        G::CameraSample sample;
        if (m_camera_schema && m_camera_schema->valid() && m_camera_schema->getNumSamples() > 0) {
            const double time = object.get_factory().get_time().get_current();
            m_camera_schema->get(sample, Abc::ISampleSelector(time, Abc::ISampleSelector::kNearIndex));
        }
        // Centimetres and millimetres to metres.
        set_double(object, "horizontal_aperture", sample.getHorizontalAperture() * 0.01);
        set_double(object, "vertical_aperture", sample.getVerticalAperture() * 0.01);
        // A 35 mm lens is written as 0.035, and an aperture of 3.6 cm above as 0.036.
        set_double(object, "focal_length", sample.getFocalLength() * 0.001);
        set_double(object, "focus_distance", sample.getFocusDistance());
        set_double(object, "f_stop", sample.getFStop());
        set_double(object, "lens_ratio", sample.getLensSqueezeRatio());
        set_double(object, "overscan", sample.getOverScanLeft(), 0);
        set_double(object, "overscan", sample.getOverScanRight(), 1);
        set_double(object, "overscan", sample.getOverScanTop(), 2);
        set_double(object, "overscan", sample.getOverScanBottom(), 3);
        set_double(object, "film_offset", sample.getHorizontalFilmOffset() * 0.01, 0);
        set_double(object, "film_offset", sample.getVerticalFilmOffset() * 0.01, 1);
        const AbcCameraHeader::FitMode fit = fit_mode_of(sample);
        if (fit != AbcCameraHeader::FIT_MODE_UNDEFINED)
            if (OfAttr* attr = object.get_attribute("fit_mode")) attr->set_long(fit, 0, nullptr);
    }
    m_camera_schema.reset();
    m_configured = true;
    return true;
}
