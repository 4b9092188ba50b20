/*
 * Turns header enumerators into their names and works out an object's visibility over time. A
 * visibility header is first read from the object's own property, then combined with its parent's
 * header. The inherit step reads only the parent's stored type and range, so a hierarchy must be
 * resolved from the top down for an ancestor's state to reach its grandchildren.
 */
#include "qd_alembic_io/abc_headers.h"

#include <algorithm>

#include "qd_abc/alembic.h"

const char* AbcDeformationHeader::get_deformation_type_name(const DeformationType& type)
{
    switch (type) {
    case DEFORMATION_TYPE_CONSTANT: return "DEFORMATION_TYPE_CONSTANT";
    case DEFORMATION_TYPE_HOMOGENEOUS: return "DEFORMATION_TYPE_HOMOGENEOUS";
    case DEFORMATION_TYPE_HETEROGENEOUS: return "DEFORMATION_TYPE_HETEROGENEOUS";
    case DEFORMATION_TYPE_COUNT: return "DEFORMATION_TYPE_COUNT";
    }
    // Reached by a value outside the enumeration, such as a cast integer. With no default label in
    // the switch, compilers can still warn about an enumerator that was left out.
    return "DEFORMATION_TYPE_UNKNOWN";
}

const char* AbcCameraHeader::get_fit_mode_name(const FitMode& mode)
{
    switch (mode) {
    // This is -1, the value of a default camera header, and has its own name; a stray value such
    // as 7 falls through to FIT_MODE_UNKNOWN.
    case FIT_MODE_UNDEFINED: return "FIT_MODE_UNDEFINED";
    case FIT_MODE_HORIZONTAL: return "FIT_MODE_HORIZONTAL";
    case FIT_MODE_VERTICAL: return "FIT_MODE_VERTICAL";
    case FIT_MODE_REMAP: return "FIT_MODE_REMAP";
    case FIT_MODE_FILL: return "FIT_MODE_FILL";
    case FIT_MODE_COUNT: return "FIT_MODE_COUNT";
    }
    return "FIT_MODE_UNKNOWN";
}

const char* AbcCurveHeader::get_basis_type_name(const BasisType& type)
{
    switch (type) {
    case BASIS_TYPE_NONE: return "BASIS_TYPE_NONE";
    case BASIS_TYPE_BEZIER: return "BASIS_TYPE_BEZIER";
    case BASIS_TYPE_BSPLINE: return "BASIS_TYPE_BSPLINE";
    case BASIS_TYPE_CATMULLROM: return "BASIS_TYPE_CATMULLROM";
    case BASIS_TYPE_HERMITE: return "BASIS_TYPE_HERMITE";
    case BASIS_TYPE_POWER: return "BASIS_TYPE_POWER";
    case BASIS_TYPE_COUNT: return "BASIS_TYPE_COUNT";
    }
    return "BASIS_TYPE_UNKNOWN";
}

const char* AbcCurveHeader::get_curve_type_name(const CurveType& type)
{
    switch (type) {
    case CURVE_TYPE_CUBIC: return "CURVE_TYPE_CUBIC";
    case CURVE_TYPE_LINEAR: return "CURVE_TYPE_LINEAR";
    case CURVE_TYPE_VARIABLE_ORDER: return "CURVE_TYPE_VARIABLE_ORDER";
    case CURVE_TYPE_COUNT: return "CURVE_TYPE_COUNT";
    }
    return "CURVE_TYPE_UNKNOWN";
}

const char* AbcCurveHeader::get_periodicity_type_name(const PeriodicityType& type)
{
    switch (type) {
    case PERIODICITY_TYPE_NON_PERIODIC: return "PERIODICITY_TYPE_NON_PERIODIC";
    case PERIODICITY_TYPE_PERIODIC: return "PERIODICITY_TYPE_PERIODIC";
    case PERIODICITY_TYPE_COUNT: return "PERIODICITY_TYPE_COUNT";
    }
    return "PERIODICITY_TYPE_UNKNOWN";
}

const char* AbcVisibilityHeader::get_visibility_type_name(const VisibilityType& type)
{
    switch (type) {
    case VISIBILITY_TYPE_UNDEFINED: return "VISIBILITY_TYPE_UNDEFINED";
    case VISIBILITY_TYPE_ANIMATED: return "VISIBILITY_TYPE_ANIMATED";
    case VISIBILITY_TYPE_CONSTANT_HIDDEN: return "VISIBILITY_TYPE_CONSTANT_HIDDEN";
    case VISIBILITY_TYPE_CONSTANT_VISIBLE: return "VISIBILITY_TYPE_CONSTANT_VISIBLE";
    case VISIBILITY_TYPE_COUNT: return "VISIBILITY_TYPE_COUNT";
    }
    return "VISIBILITY_TYPE_UNKNOWN";
}

// The range must keep two elements, because the code below writes [0] and [1] directly.
AbcVisibilityHeader::AbcVisibilityHeader() : m_type(VISIBILITY_TYPE_UNDEFINED), m_time_range(2, 0.0) {}

// Delegating first sets the undefined state, so each early return leaves a complete header. The
// pointer must really be an IObject: the cast from void* checks nothing.
AbcVisibilityHeader::AbcVisibilityHeader(void* object) : AbcVisibilityHeader()
{
    if (!object) return;
    const Alembic::AbcGeom::IVisibilityProperty property =
        Alembic::AbcGeom::GetVisibilityProperty(*static_cast<const Alembic::Abc::IObject*>(object));
    if (!property.valid()) return;
    const size_t count = property.getNumSamples();
    const Alembic::Abc::TimeSamplingPtr sampling = property.getTimeSampling();
    // Without a sample there is no range and no value: undefined.
    if (count == 0 || !sampling) return;
    m_time_range[0] = sampling->getSampleTime(0);
    m_time_range[1] = sampling->getSampleTime(static_cast<Alembic::Abc::index_t>(count - 1));
    // The number of samples decides, not their values: two equal samples still count as animated.
    // With one sample both ends of the range hold the same time.
    if (count >= 2) {
        m_type = VISIBILITY_TYPE_ANIMATED;
        return;
    }
    // The cast selects the constructor that takes a sample index; a plain 0 could equally convert
    // to a time. A value that is neither hidden nor visible, such as Alembic's deferred, leaves
    // the type undefined, so the parent's will be taken over.
    const int8_t value = property.getValue(Alembic::Abc::ISampleSelector(Alembic::Abc::index_t(0)));
    if (value == Alembic::AbcGeom::kVisibilityHidden) m_type = VISIBILITY_TYPE_CONSTANT_HIDDEN;
    else if (value == Alembic::AbcGeom::kVisibilityVisible) m_type = VISIBILITY_TYPE_CONSTANT_VISIBLE;
}

void AbcVisibilityHeader::inherit_parent_visibility_header(const AbcVisibilityHeader& parent)
{
    // A constantly hidden parent overrides even an animated child, and an undefined child takes
    // whatever the parent has.
    if (is_undefined() || parent.is_constant_hidden()) {
        m_type = parent.m_type;
        m_time_range = parent.m_time_range;
    } else if (is_animated()) {
        // The child stays animated and its range grows to cover both: 1 to 2 under a parent of 0.5
        // to 1.5 becomes 0.5 to 2.
        m_time_range[0] = std::min(m_time_range[0], parent.m_time_range[0]);
        m_time_range[1] = std::max(m_time_range[1], parent.m_time_range[1]);
    } else if (is_constant_visible() && parent.is_animated()) {
        m_type = parent.m_type;
        m_time_range = parent.m_time_range;
    }
}
