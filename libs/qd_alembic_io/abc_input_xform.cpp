// Transforms: matrices and pivot data at any time, blended between samples
// operation by operation when both samples share their layout, else by
// matrices.

#include <cmath>
#include <memory>
#include <string>

#include "qd_alembic_io/abc_headers.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_io/abc_internal.h"
#include "qd_alembic_io/abc_pivot_data.h"
#include "qd_alembic_io/private/abc_lookups.h"
#include "qd_alembic_io/private/abc_reader_support.h"
#include "qd_math/ruzuz_quaternion.h"
#include "qd_math/ruzuz_rotation.h"

namespace Abc = Alembic::Abc;
namespace G = Alembic::AbcGeom;

namespace {

constexpr double TRANSFORM_WINDOW = 0.0001;
constexpr double PI = 3.14159265358979323846;

// The order of axis letters put each in front of the last ("XYZ" for the
// operations Z, Y, X).
RUzuzRotationOrder order_from_text(const std::string& text)
{
    if (text.size() < 2) return RUZUZ_ROTATION_ORDER_XYZ;
    const std::string start = text.substr(0, 2);
    if (start == "XY") return RUZUZ_ROTATION_ORDER_XYZ;
    if (start == "XZ") return RUZUZ_ROTATION_ORDER_XZY;
    if (start == "YZ") return RUZUZ_ROTATION_ORDER_YZX;
    if (start == "YX") return RUZUZ_ROTATION_ORDER_YXZ;
    if (start == "ZX") return RUZUZ_ROTATION_ORDER_ZXY;
    if (start == "ZY") return RUZUZ_ROTATION_ORDER_ZYX;
    if (text[0] == 'Y') return RUZUZ_ROTATION_ORDER_YXZ;
    if (text[0] == 'Z') return RUZUZ_ROTATION_ORDER_ZXY;
    return RUZUZ_ROTATION_ORDER_XYZ;
}

bool is_axis_rotation(const G::XformOp& op)
{
    // Relies on Alembic numbering the X, Y and Z rotations one after the other, as axis_of does
    // when it maps them to 0, 1 and 2.
    return op.getType() >= G::kRotateXOperation && op.getType() <= G::kRotateZOperation;
}

unsigned int axis_of(const G::XformOp& op)
{
    return static_cast<unsigned int>(op.getType() - G::kRotateXOperation);
}

char letter_of(const unsigned int& axis)
{
    return static_cast<char>('X' + axis);
}

CoreArray<double> matrix_values(const RUzuzMatrix4x4<double>& m)
{
    return AbcInternal::convert_matrix_to_array(m);
}

RUzuzMatrix4x4<double> lerp(const RUzuzMatrix4x4<double>& a, const RUzuzMatrix4x4<double>& b, const double& w)
{
    RUzuzMatrix4x4<double> r;
    // Element by element, so a blend of two rotations is in general no rotation: halfway between
    // the identity and a half turn about Z the X and Y axes shrink to 0. It serves where the two
    // samples have no common layout to blend by.
    for (unsigned int i = 0; i < 4; ++i)
        for (unsigned int j = 0; j < 4; ++j) r.m[i][j] = (1.0 - w) * a.m[i][j] + w * b.m[i][j];
    return r;
}

// The quaternion of a rotate operation (axis as stored, angle in degrees).
void axis_angle_quaternion(const G::XformOp& op, double (&q)[4])
{
    const G::V3d axis = op.getAxis();
    const double half = op.getAngle() * PI / 360.0;
    const double s = std::sin(half);
    q[0] = std::cos(half);
    q[1] = s * axis[0];
    q[2] = s * axis[1];
    q[3] = s * axis[2];
}

// a and b share their layout; w in [0, 1].
G::XformSample blend_samples(const G::XformSample& a, const G::XformSample& b, const double& w)
{
    G::XformSample out;
    out.reset();
    // The result takes over the flag, types, hints and operation order of a, so that
    // sample_to_pivot_data can match a blended sample like a stored one.
    out.setInheritsXforms(a.getInheritsXforms());
    const size_t count = a.getNumOps();
    size_t i = 0;
    while (i < count) {
        const G::XformOp& op_a = a.getOp(i);
        if (is_axis_rotation(op_a)) {
            // One rotation out of the run of distinct axes.
            bool taken[3] = {false, false, false};
            size_t end = i;
            std::string text;
            // The run ends at another kind of operation, at a repeated axis or after three. Z, Y,
            // X, X is thus one run of three and a second run of one. The first operation qualifies
            // by itself, so end moves past i and the outer loop advances.
            while (end < count && end - i < 3 && is_axis_rotation(a.getOp(end)) && !taken[axis_of(a.getOp(end))]) {
                taken[axis_of(a.getOp(end))] = true;
                text.insert(text.begin(), letter_of(axis_of(a.getOp(end))));
                ++end;
            }
            const RUzuzRotationOrder order = order_from_text(text);
            RUzuzVec3<double> angles_a(0.0, 0.0, 0.0), angles_b(0.0, 0.0, 0.0);
            for (size_t k = i; k < end; ++k) {
                angles_a[axis_of(a.getOp(k))] = a.getOp(k).getAngle();
                angles_b[axis_of(a.getOp(k))] = b.getOp(k).getAngle();
            }
            // Blending goes through quaternions because single angles can mislead: 170 and -170
            // degrees about X are 20 degrees apart, yet their plain average is 0.
            RUzuzMatrix4x4<double> ma, mb, mr;
            build_rotation_matrix(ma, angles_a, order);
            build_rotation_matrix(mb, angles_b, order);
            double qa[4], qb[4], qr[4];
            matrix_to_quaternion(qa, ma);
            matrix_to_quaternion(qb, mb);
            quaternion_slerp(qr, qa, qb, w);
            quaternion_to_matrix(qr, mr);
            RUzuzVec3<double> angles(0.0, 0.0, 0.0);
            // The order has to be the one the matrices were built with, or the angles would not
            // belong to the operations they are written back to. Whole turns do not survive the
            // matrix: 370 degrees comes back as an equivalent of 10.
            extract_euler_angles(mr, angles, order);
            for (size_t k = i; k < end; ++k) {
                G::XformOp op(a.getOp(k).getType(), a.getOp(k).getHint());
                op.setAngle(angles[axis_of(a.getOp(k))]);
                out.addOp(op);
            }
            i = end;
            continue;
        }
        const G::XformOp& op_b = b.getOp(i);
        G::XformOp op(op_a.getType(), op_a.getHint());
        if (op_a.getType() == G::kRotateOperation) {
            double qa[4], qb[4], qr[4];
            axis_angle_quaternion(op_a, qa);
            axis_angle_quaternion(op_b, qb);
            quaternion_slerp(qr, qa, qb, w);
            const double s = std::sqrt(qr[1] * qr[1] + qr[2] * qr[2] + qr[3] * qr[3]);
            // For a unit quaternion s is the sine of half the angle. A quarter turn about Z has s
            // = 0.7071 and qr[0] = 0.7071, giving axis (0, 0, 1) and 2 * 45 = 90 degrees. Near
            // zero the axis cannot be told and the division would break down, so the operation
            // becomes no rotation.
            if (s > 1e-8) {
                op.setVector({qr[1] / s, qr[2] / s, qr[3] / s});
                op.setAngle(2.0 * std::atan2(s, qr[0]) * 180.0 / PI);
            } else {
                op.setVector({0.0, 0.0, 0.0});
                op.setAngle(0.0);
            }
        } else {
            // The other operations blend channel by channel: at w 0.25 a translation from 2 to 6
            // gives 3. Matrix operations go the same way, over their 16 elements.
            for (size_t c = 0; c < op.getNumChannels(); ++c)
                op.setChannelValue(c, (1.0 - w) * op_a.getChannelValue(c) + w * op_b.getChannelValue(c));
        }
        out.addOp(op);
        ++i;
    }
    return out;
}

void to_matrix_form(const G::XformSample& sample, AbcPivotData& data)
{
    // Resets the stack because sample_to_pivot_data may have filled part of it before an operation
    // failed to fit.
    data.m_transform = RUzuzTransform();
    data.m_matrix = matrix_values(abc_reader::to_system_matrix(sample.getMatrix()));
    data.m_use_matrix = true;
    data.m_inherits = sample.getInheritsXforms();
}

// The sample matched against the transform stack; false when it does not
// fit and the matrix form was taken.
bool sample_to_pivot_data(const G::XformSample& sample, AbcPivotData& data)
{
    data = AbcPivotData();
    // An empty sample takes the matrix form as well but returns true, so the return value does not
    // tell which form data has; m_use_matrix does.
    if (sample.getNumOps() == 0) {
        to_matrix_form(sample, data);
        return true;
    }
    RUzuzTransform& t = data.m_transform;
    // The place runs downwards through the stack. An operation fits while the place has not
    // dropped below its own threshold, then lowers it, so operations may be left out but not come
    // out of order. Translate then scale goes 14, 13, 2 and fits; scale then translate fails
    // because the place is 2 when the translation needs 14.
    int place = 14;
    bool rotation_pivot = false, scaling_pivot = false;
    bool rotation_axes[3] = {false, false, false}, offset_axes[3] = {false, false, false};
    std::string rotation_text, offset_text;
    for (size_t i = 0; i < sample.getNumOps(); ++i) {
        const G::XformOp& op = sample.getOp(i);
        const G::V3d v = op.getVector();
        const RUzuzVec3<double> vector(v[0], v[1], v[2]);
        const uint8_t hint = op.getHint();
        bool fits = true;
        switch (op.getType()) {
        case G::kTranslateOperation:
            if (hint == G::kTranslateHint) {
                if ((fits = place >= 14)) t.translation = vector, place = 13;
            } else if (hint == G::kRotatePivotTranslationHint) {
                if ((fits = place >= 12)) t.rotation_pivot_offset = vector, place = 11;
            } else if (hint == G::kRotatePivotPointHint) {
                // The second is the inverse pivot.
                if (rotation_pivot) break;
                if ((fits = place >= 11)) t.rotation_pivot = vector, place = 10, rotation_pivot = true;
            } else if (hint == G::kScalePivotTranslationHint) {
                if ((fits = place >= 6)) t.scaling_pivot_offset = vector, place = 5;
            } else if (hint == G::kScalePivotPointHint) {
                if (scaling_pivot) break;
                if ((fits = place >= 5)) t.scaling_pivot = vector, place = 4, scaling_pivot = true;
            }
            break;
        case G::kRotateXOperation:
        case G::kRotateYOperation:
        case G::kRotateZOperation: {
            const unsigned int axis = axis_of(op);
            if (hint == G::kRotateHint) {
                // The place stays at 9, so up to three axis rotations can follow each other in any
                // axis order, while a repeated axis has no field left and sends the sample to the
                // matrix form.
                if ((fits = place >= 9 && !rotation_axes[axis])) {
                    t.rotation[axis] = op.getAngle();
                    rotation_axes[axis] = true;
                    rotation_text.insert(rotation_text.begin(), letter_of(axis));
                    place = 9;
                }
            } else if (hint == G::kRotateOrientationHint) {
                if ((fits = place >= 6 && !offset_axes[axis])) {
                    t.rotation_offset[axis] = op.getAngle();
                    offset_axes[axis] = true;
                    offset_text.insert(offset_text.begin(), letter_of(axis));
                    place = 6;
                }
            }
            break;
        }
        case G::kRotateOperation:
            if (hint == G::kRotateHint) {
                if ((fits = place >= 9)) {
                    // The axis and angle are turned into three Euler angles, so the order text is
                    // fixed to match them. Place 8 then shuts out another rotation with the rotate
                    // hint, which needs 9.
                    t.rotation = RUzuzVec3<double>(op.getXRotation(), op.getYRotation(), op.getZRotation());
                    rotation_text = "XYZ";
                    place = 8;
                }
            } else if (hint == G::kRotateOrientationHint) {
                if ((fits = place >= 7))
                    t.rotation_offset = RUzuzVec3<double>(op.getXRotation(), op.getYRotation(), op.getZRotation()),
                    place = 7;
            }
            break;
        case G::kMatrixOperation:
            if (hint == G::kMatrixHint) {
                // A general matrix has no field in the stack, so one such operation turns the
                // whole sample into the matrix form.
                fits = false;
            } else if (hint == G::kMayaShearHint) {
                if ((fits = place >= 4)) {
                    const G::M44d m = op.getMatrix();
                    t.shearing = RUzuzVec3<double>(m[4], m[8], m[9]);
                    place = 3;
                }
            }
            break;
        case G::kScaleOperation:
            if (hint == G::kScaleHint && (fits = place >= 3)) t.scaling = vector, place = 2;
            break;
        }
        if (!fits) {
            to_matrix_form(sample, data);
            return false;
        }
    }
    t.rotation_order = order_from_text(rotation_text);
    t.rotation_offset_order = order_from_text(offset_text);
    data.m_inherits = sample.getInheritsXforms();
    return true;
}

// The samples a time reads: A at the floor, and B with its weight when the
// time falls between two samples.
struct XformSamples {
    // b and weight mean something only while blend is true; otherwise a alone is the result.
    G::XformSample a, b;
    double weight = 0.0;
    bool blend = false;
};

bool read_samples(const G::IXformSchema& schema, const double& time, XformSamples& out)
{
    const size_t n = schema.getNumSamples();
    const Abc::TimeSamplingPtr sampling = schema.getTimeSampling();
    if (n == 0 || !sampling) return false;
    const Abc::index_t count = static_cast<Abc::index_t>(n);
    const std::pair<Abc::index_t, double> floor = sampling->getFloorIndex(time, count);
    // Before the first or after the last sample the end sample holds and nothing is blended.
    const bool in_range = time >= sampling->getSampleTime(0) && time <= sampling->getSampleTime(count - 1);
    schema.get(out.a, Abc::ISampleSelector(floor.first));
    if (in_range && time - floor.second > TRANSFORM_WINDOW && n >= 2) {
        const std::pair<Abc::index_t, double> ceil = sampling->getCeilIndex(time, count);
        // Equal stored times leave nothing to blend.
        if (ceil.second > floor.second) {
            schema.get(out.b, Abc::ISampleSelector(ceil.first));
            // The check above keeps the divisor positive. Samples at 1.0 and 1.5 and a time of
            // 1.125 give 0.125 / 0.5 = 0.25, a quarter of the way to b.
            out.weight = (time - floor.second) / (ceil.second - floor.second);
            out.blend = true;
        }
    }
    return true;
}

RUzuzMatrix4x4<double> under_parent(const RUzuzMatrix4x4<double>& local, const bool& inherits,
                                    const RUzuzMatrix4x4<double>* parent)
{
    // Without a parent, or when the sample does not inherit, the local matrix is the result;
    // otherwise the parent multiplies from the left.
    return parent && inherits ? *parent * local : local;
}

}  // namespace

RUzuzMatrix4x4<double> AbcInternal::get_xform_matrix(const G::IXformSchema& schema, const double& time,
                                                     const RUzuzMatrix4x4<double>* parent)
{
    return get_xform_matrix(get_xform_at_time(schema, time), parent);
}

// Reads and blends without any parent, so one result can be combined with different parents by
// get_xform_matrix without going back to the archive.
AbcInternal::XformAtTime AbcInternal::get_xform_at_time(const G::IXformSchema& schema, const double& time)
{
    XformAtTime out;
    XformSamples samples;
    if (!read_samples(schema, time, samples)) return out;
    out.sampled = true;
    out.inherits_a = samples.a.getInheritsXforms();
    if (!samples.blend) {
        out.a = abc_reader::to_system_matrix(samples.a.getMatrix());
    } else if (samples.a.isTopologyEqual(samples.b)) {
        out.a = abc_reader::to_system_matrix(blend_samples(samples.a, samples.b, samples.weight).getMatrix());
    } else {
        // The two matrices stay apart because each sample has its own inherit flag: the parent has
        // to be applied to each before they are blended.
        out.lerp = true;
        out.a = abc_reader::to_system_matrix(samples.a.getMatrix());
        out.b = abc_reader::to_system_matrix(samples.b.getMatrix());
        out.inherits_b = samples.b.getInheritsXforms();
        out.weight = samples.weight;
    }
    return out;
}

RUzuzMatrix4x4<double> AbcInternal::get_xform_matrix(const XformAtTime& xform, const RUzuzMatrix4x4<double>* parent)
{
    // Without samples the parent passes through unchanged, so the transform adds nothing of its
    // own.
    if (!xform.sampled) return parent ? *parent : RUzuzMatrix4x4<double>();
    if (!xform.lerp) return under_parent(xform.a, xform.inherits_a, parent);
    const RUzuzMatrix4x4<double> ma = under_parent(xform.a, xform.inherits_a, parent);
    const RUzuzMatrix4x4<double> mb = under_parent(xform.b, xform.inherits_b, parent);
    return lerp(ma, mb, xform.weight);
}

AbcPivotData AbcInternal::get_xform_transform(const G::IXformSchema& schema, const double& time)
{
    AbcPivotData data;
    XformSamples samples;
    if (!read_samples(schema, time, samples)) return data;
    if (!samples.blend) {
        sample_to_pivot_data(samples.a, data);
    } else if (samples.a.isTopologyEqual(samples.b)) {
        sample_to_pivot_data(blend_samples(samples.a, samples.b, samples.weight), data);
    } else {
        data.m_matrix = matrix_values(lerp(abc_reader::to_system_matrix(samples.a.getMatrix()),
                                           abc_reader::to_system_matrix(samples.b.getMatrix()), samples.weight));
        data.m_use_matrix = true;
    }
    // The floor sample's flag counts in all three cases; in the matrix blend above nothing else
    // sets it.
    data.m_inherits = samples.a.getInheritsXforms();
    return data;
}

bool AbcInput::evaluate_pivot_data(const AbcInputArchiveHandle& handle, const double& time, AbcPivotData& data)
{
    if (!handle.is_object_valid()) return false;
    // Taken before the object is acquired and held until return, since the schema reads go to the
    // archive. On a false return data is unchanged.
    abc_reader::HandleLock lock(handle);
    const std::shared_ptr<const G::IXform> xform =
        abc_reader::acquire_object_of<G::IXform>(handle, AbcInputArchiveHandle::OBJECT_TYPE_XFORM);
    if (!xform) return false;
    data = AbcInternal::get_xform_transform(xform->getSchema(), time);
    return true;
}

bool AbcInput::evaluate_pivot_matrix(const AbcInputArchiveHandle& handle, const double& time,
                                     RUzuzMatrix4x4<double>& matrix)
{
    if (!handle.is_object_valid()) return false;
    abc_reader::HandleLock lock(handle);
    const std::shared_ptr<const G::IXform> xform =
        abc_reader::acquire_object_of<G::IXform>(handle, AbcInputArchiveHandle::OBJECT_TYPE_XFORM);
    if (!xform) return false;
    // The null parent makes this the local matrix, whatever the inherit flag says.
    matrix = AbcInternal::get_xform_matrix(xform->getSchema(), time, nullptr);
    return true;
}

bool AbcInput::get_animation_header(AbcInputArchiveHandle& handle, const CoreString& name, AbcAnimationHeader& header)
{
    abc_reader::HandleLock lock(handle);
    // The old object goes before the search, so a name that is not found leaves the handle without
    // an object.
    handle.delete_object();
    const std::shared_ptr<const Abc::IArchive> archive = AbcInternal::acquire_archive(handle);
    if (!archive) return false;
    std::unique_ptr<G::IXform> xform = abc_lookups::find_xform_object(archive->getTop(), name);
    if (!xform) return false;
    const G::IXformSchema& schema = xform->getSchema();
    const size_t n = schema.getNumSamples();
    const Abc::TimeSamplingPtr sampling = schema.getTimeSampling();
    header = AbcAnimationHeader();
    // Without samples there is no time to report.
    if (n > 0 && sampling) {
        // A constant schema counts as one sample however many are stored, which also makes the end
        // time equal the start time below.
        header.m_sample_count = schema.isConstant() ? 1u : static_cast<uint32_t>(n);
        header.m_start_time = sampling->getSampleTime(0);
        header.m_end_time = header.m_sample_count >= 2
                                ? sampling->getSampleTime(static_cast<Abc::index_t>(n) - 1)
                                : header.m_start_time;
    }
    handle.set_object(xform.release(), AbcInputArchiveHandle::OBJECT_TYPE_XFORM);
    return true;
}

bool AbcInput::get_pivot_data(const AbcFileList& files, const CoreString& name, AbcPivotData& data)
{
    std::unique_ptr<AbcInputArchiveHandle> handle(AbcInput::get_archive(files));
    if (!handle) return false;
    bool found = false;
    {
        // The inner scope drops the lock before the archive is released and the handle deleted,
        // since the lock refers to the handle.
        abc_reader::HandleLock lock(*handle);
        const std::shared_ptr<const Abc::IArchive> archive = AbcInternal::acquire_archive(*handle);
        std::unique_ptr<G::IXform> xform =
            archive ? abc_lookups::find_xform_object(archive->getTop(), name) : nullptr;
        if (xform) {
            const G::IXformSchema& schema = xform->getSchema();
            const Abc::TimeSamplingPtr sampling = schema.getTimeSampling();
            // The time of the first sample reads exactly that sample, with no blending. With no
            // samples 0.0 is a filler, and data comes back in its default form while the function
            // still returns true.
            const double first = sampling && schema.getNumSamples() > 0 ? sampling->getSampleTime(0) : 0.0;
            data = AbcInternal::get_xform_transform(schema, first);
            handle->set_object(xform.release(), AbcInputArchiveHandle::OBJECT_TYPE_XFORM);
            found = true;
        }
    }
    AbcInput::release_archive(handle.get());
    return found;
}
