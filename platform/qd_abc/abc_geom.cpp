/*
 * Reads and writes transforms, cameras and points as named properties inside a compound, and
 * supplies the matrix, geometry scope and naming helpers around them. Each output schema creates
 * its properties and appends one sample per set call; the matching input schema looks up the same
 * names and rebuilds a sample for a selector, so names and data types must stay in step on both
 * sides. Properties that first appear in a later sample are filled up with empty samples, which
 * keeps sample indices aligned. Matrices are row-major and act on row vectors.
 */
#include "qd_abc/abc_geom.h"

#include <cmath>
#include <limits>

namespace qd_abc {
namespace AbcGeom {

namespace {
constexpr double PI = 3.14159265358979323846;
double radians(double degrees) { return degrees * PI / 180.0; }
// Looks for the header first, so an absent optional property comes back as an invalid object that
// callers test with valid().
Abc::IArrayProperty array_of(const ICompoundProperty& c, const char* name) {
    return c.getPropertyHeader(name) ? Abc::IArrayProperty(c, name) : Abc::IArrayProperty();
}
Abc::IScalarProperty scalar_of(const ICompoundProperty& c, const char* name) {
    return c.getPropertyHeader(name) ? Abc::IScalarProperty(c, name) : Abc::IScalarProperty();
}
// Besides a missing entry, one that exists but is not a compound also gives an invalid result.
ICompoundProperty compound_of(const ICompoundProperty& c, const char* name) {
    const PropertyHeader* h = c.getPropertyHeader(name);
    return h && h->isCompound() ? ICompoundProperty(c, name) : ICompoundProperty();
}
}  // namespace

M44d identity() {
    M44d m{};
    m[0] = m[5] = m[10] = m[15] = 1.0;
    return m;
}

// Computes a times b with element (i, j) at i * 4 + j. With row vectors, p * (a * b) applies a
// first and b second, so the argument order matters to XformSample::getMatrix.
M44d multiply(const M44d& a, const M44d& b) {
    M44d r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0.0;
            for (int k = 0; k < 4; ++k) s += a[i * 4 + k] * b[k * 4 + j];
            r[i * 4 + j] = s;
        }
    return r;
}

// Any mode other than kNoMatching compares the whole schema string. An object without a schema
// entry matches only the empty title.
bool matchesSchema(const MetaData& meta, const char* title, SchemaInterpMatching matching) {
    if (matching == kNoMatching) return true;
    // Read in place: every object of a walk is matched against several schemas.
    const std::string* schema = meta.find("schema");
    return schema ? *schema == title : *title == '\0';
}

// ------------------------------------------------------------ transforms

size_t XformOp::channels_of(XformOperationType type) {
    switch (type) {
    case kScaleOperation:
    case kTranslateOperation: return 3;
    case kRotateOperation: return 4;
    case kMatrixOperation: return 16;
    default: return 1;
    }
}

// Only the low four bits of the hint are kept, because the encoded byte has room for no more.
// Scale starts at 1 and matrix at identity, so a new operation of either type changes nothing.
XformOp::XformOp(XformOperationType type, uint8_t hint) : m_type(type), m_hint(uint8_t(hint & 0xF)) {
    m_channels.count = channels_of(type);
    if (type == kScaleOperation) m_channels[0] = m_channels[1] = m_channels[2] = 1.0;
    if (type == kMatrixOperation) m_channels.values = identity();
}

// The high four bits are the type and the low four the hint: 0x13 gives type 1 with hint 3. The
// type is not range-checked here; IXformSchema checks its codes before they reach this
// constructor.
XformOp::XformOp(uint8_t encoded) : XformOp(XformOperationType(encoded >> 4), uint8_t(encoded & 0xF)) {}

// Writes at most three channels, whatever the type. On kRotateOperation that sets the axis and
// leaves the angle in channel 3; on a single-axis rotation, whose one channel is the angle, v[0]
// replaces the angle.
void XformOp::setVector(const V3d& v) {
    for (size_t i = 0; i < 3 && i < m_channels.size(); ++i) m_channels[i] = v[i];
}

V3d XformOp::getVector() const {
    return {getChannelValue(0), getChannelValue(1), m_channels.size() > 2 ? m_channels[2] : 0.0};
}

// The general rotation keeps its angle after the three axis channels, a single-axis one in its
// only channel. The >= test relies on the X, Y and Z rotations coming last in the enum. Other
// types ignore the call.
void XformOp::setAngle(double degrees) {
    if (m_type == kRotateOperation) m_channels[3] = degrees;
    else if (m_type >= kRotateXOperation) m_channels[0] = degrees;
}

double XformOp::getAngle() const {
    if (m_type == kRotateOperation) return m_channels[3];
    if (m_type >= kRotateXOperation) return m_channels[0];
    return 0.0;
}

// For kRotateOperation the axis is returned as stored, not normalised; getMatrix and
// rotation_about divide by or scale with its length themselves. Types that do not rotate give a
// zero vector.
V3d XformOp::getAxis() const {
    switch (m_type) {
    case kRotateOperation: return {m_channels[0], m_channels[1], m_channels[2]};
    case kRotateXOperation: return {1, 0, 0};
    case kRotateYOperation: return {0, 1, 0};
    case kRotateZOperation: return {0, 0, 1};
    default: return {0, 0, 0};
    }
}

// Has no effect on other types, whose channel count could not hold 16 values.
void XformOp::setMatrix(const M44d& m) {
    if (m_type == kMatrixOperation) m_channels.values = m;
}

M44d XformOp::getMatrix() const {
    M44d m = identity();
    switch (m_type) {
    case kScaleOperation:
        m[0] = m_channels[0], m[5] = m_channels[1], m[10] = m_channels[2];
        break;
    case kTranslateOperation:
        // The offset sits in the last row because points are row vectors multiplied from the left.
        m[12] = m_channels[0], m[13] = m_channels[1], m[14] = m_channels[2];
        break;
    case kMatrixOperation:
        for (int i = 0; i < 16; ++i) m[i] = m_channels[i];
        break;
    default: {
        // Rotation by the angle about the unit axis, for row vectors (the
        // transpose of the column-vector form).
        V3d axis = getAxis();
        const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        // A zero-length axis leaves the identity instead of dividing by zero. Written as a negated
        // test, it also catches a NaN length.
        if (!(length > 0.0)) break;
        for (double& a : axis) a /= length;
        const double t = radians(getAngle()), c = std::cos(t), s = std::sin(t), k = 1.0 - c;
        const double x = axis[0], y = axis[1], z = axis[2];
        // For 90 degrees about Z, c = 0, s = 1 and k = 1, so m[1] = 1 and m[4] = -1: the row
        // vector (1, 0, 0) turns into (0, 1, 0), a counter-clockwise turn.
        m[0] = c + k * x * x, m[1] = k * x * y + s * z, m[2] = k * x * z - s * y;
        m[4] = k * x * y - s * z, m[5] = c + k * y * y, m[6] = k * y * z + s * x;
        m[8] = k * x * z + s * y, m[9] = k * y * z - s * x, m[10] = c + k * z * z;
        break;
    }
    }
    return m;
}

namespace {
// Degrees about one axis of a rotation op, when the op turns about it.
double rotation_about(const XformOp& op, int axis) {
    // Adding the axis index to kRotateXOperation needs the X, Y and Z types to be consecutive in
    // the enum.
    if (op.getType() == kRotateXOperation + axis) return op.getAngle();
    if (op.getType() != kRotateOperation) return 0.0;
    const V3d a = op.getAxis();
    const double length = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    if (!(length > 0.0)) return 0.0;
    // The general rotation counts only if its axis lies along the one asked for. The tolerance
    // scales with the length, so an axis need not be normalised; a tilted axis gives 0 for all
    // three rotations rather than a decomposition.
    for (int i = 0; i < 3; ++i)
        if (i != axis && std::fabs(a[i]) > 1e-12 * length) return 0.0;
    // An axis pointing the other way reverses the turn: axis (0, 0, -2) with 30 degrees is -30
    // about Z.
    return a[axis] > 0 ? op.getAngle() : -op.getAngle();
}
}  // namespace

double XformOp::getXRotation() const { return rotation_about(*this, 0); }
double XformOp::getYRotation() const { return rotation_about(*this, 1); }
double XformOp::getZRotation() const { return rotation_about(*this, 2); }

// Returns the index of the new operation, which getOp accepts.
size_t XformSample::addOp(const XformOp& op) {
    m_ops.push_back(op);
    return m_ops.size() - 1;
}

size_t XformSample::getNumOpChannels() const {
    size_t n = 0;
    for (const XformOp& op : m_ops) n += op.getNumChannels();
    return n;
}

// Each later operation is multiplied on the left, so for row vectors the last one added acts
// first. With a translation by 1 in x followed by a scale of 2, x = 3 becomes 3 * 2 + 1 = 7. No
// operations give the identity.
M44d XformSample::getMatrix() const {
    M44d result = identity();
    for (const XformOp& op : m_ops) result = multiply(op.getMatrix(), result);
    return result;
}

// Compares the encoded operations in order and ignores their channel values, since only the values
// may vary from sample to sample.
bool XformSample::isTopologyEqual(const XformSample& other) const {
    if (m_ops.size() != other.m_ops.size()) return false;
    for (size_t i = 0; i < m_ops.size(); ++i)
        if (m_ops[i].getOpEncoding() != other.m_ops[i].getOpEncoding()) return false;
    return true;
}

// Reads the operation codes once, as they hold for all samples, and keeps the property handles for
// get. Problems with ".ops" are stored in m_ops_error and raised by get, so the other properties
// of the object can still be used.
IXformSchema::IXformSchema(const ICompoundProperty& parent, const std::string& name)
    : Base(parent.getErrorHandler().getPolicy()) {
    const PropertyHeader* h = parent.getPropertyHeader(name);
    if (!h || !h->isCompound()) {
        m_handler("no transform compound \"" + name + "\"", "IXformSchema");
        return;
    }
    m_compound = ICompoundProperty(parent, name);
    m_inherits = scalar_of(m_compound, ".inherits");
    // An ".inherits" that is not a boolean is treated as absent, because get reads it straight
    // into a bool. Sample count and time sampling then come out as 0 and null.
    if (m_inherits.valid() && m_inherits.getDataType() != DataType(Util::kBooleanPOD)) m_inherits = Abc::IScalarProperty();
    const PropertyHeader* ops = m_compound.getPropertyHeader(".ops");
    if (!ops) return;  // the identity
    // Set before the type check, so that get can tell a missing ".ops", which means identity, from
    // one that cannot be used.
    m_has_ops = true;
    if (!ops->isArray() || ops->getDataType() != DataType(Util::kUint8POD)) {
        m_ops_error = "transform operations that are not bytes";
        return;
    }
    Abc::ArraySamplePtr raw;
    Abc::IArrayProperty(m_compound, ".ops").get(raw);
    if (raw) m_codes.assign(static_cast<const uint8_t*>(raw->getData()), static_cast<const uint8_t*>(raw->getData()) + raw->size());
    // Four bits can hold types up to 15, so codes past the last known type are rejected before any
    // XformOp is built from them.
    for (uint8_t code : m_codes)
        if ((code >> 4) > kRotateZOperation) {
            m_ops_error = "an unknown transform operation " + std::to_string(code >> 4);
            return;
        }
    m_vals = array_of(m_compound, ".vals");
    // Values that are not doubles are dropped rather than reinterpreted. get then sees zero values
    // and reports a mismatch if there are operations to fill.
    if (m_vals.valid() && m_vals.getDataType() != DataType(Util::kFloat64POD)) m_vals = Abc::IArrayProperty();
}

// Samples are counted on ".inherits", which OXformSchema writes on each accepted set, even for a
// transform without operations and so without ".vals".
size_t IXformSchema::getNumSamples() const { return m_inherits.valid() ? m_inherits.getNumSamples() : 0; }

TimeSamplingPtr IXformSchema::getTimeSampling() const { return m_inherits.valid() ? m_inherits.getTimeSampling() : nullptr; }

// A missing property counts as constant.
bool IXformSchema::isConstant() const {
    return (!m_inherits.valid() || m_inherits.isConstant()) && (!m_vals.valid() || m_vals.isConstant());
}

// Only the presence of the marker matters, not its value; OXformSchema creates it at the first
// sample whose matrix is not the identity.
bool IXformSchema::isConstantIdentity() const { return !m_compound.getPropertyHeader(".isNotConstantIdentity"); }

// Joins the shared operation codes with this sample's flat list of values. The sample is reset
// first and its operations are filled in only if everything fits, so after an error it holds no
// operations but keeps the inherits flag read for it.
void IXformSchema::get(XformSample& sample, const ISampleSelector& selector) const {
    sample.reset();
    if (!valid()) return;
    if (m_inherits.valid()) {
        bool value = true;
        m_inherits.get(&value, selector);
        sample.setInheritsXforms(value);
    }
    if (!m_has_ops) return;  // the identity
    if (!m_ops_error.empty()) {
        m_handler(m_ops_error, "IXformSchema::get");
        return;
    }
    Abc::ArraySamplePtr v;
    if (m_vals.valid()) m_vals.get(v, selector);
    const double* values = v ? static_cast<const double*>(v->getData()) : nullptr;
    const size_t count = v ? v->size() : 0;
    XformSample read;
    read.setInheritsXforms(sample.getInheritsXforms());
    size_t at = 0;
    for (uint8_t code : m_codes) {
        XformOp op(code);
        // Stops before reading past the values; the shorter operation list then fails the check
        // after the loop.
        if (at + op.getNumChannels() > count) break;
        for (size_t c = 0; c < op.getNumChannels(); ++c) op.setChannelValue(c, values[at + c]);
        at += op.getNumChannels();
        read.addOp(op);
    }
    // Both directions must fit exactly. A translation and an X rotation need 3 + 1 = 4 values: 3
    // values end the loop after one operation, while 5 leave at = 4 and fail the second test.
    if (read.getNumOps() != m_codes.size() || at != count) {
        m_handler(std::to_string(count) + " transform values for operations of " + std::to_string(read.getNumOpChannels()) +
                      " channels",
                  "IXformSchema::get");
        return;
    }
    sample = std::move(read);
}

XformSample IXformSchema::getValue(const ISampleSelector& selector) const {
    XformSample sample;
    get(sample, selector);
    return sample;
}

ICompoundProperty IXformSchema::getArbGeomParams() const { return compound_of(m_compound, ".arbGeomParams"); }
ICompoundProperty IXformSchema::getUserProperties() const { return compound_of(m_compound, ".userProperties"); }

OXformSchema::OXformSchema(const OCompoundProperty& parent, uint32_t timeSamplingIndex)
    : Base(parent.getErrorHandler().getPolicy()), m_compound(parent, ".xform"), m_sampling(timeSamplingIndex) {}

OXformSchema::~OXformSchema() = default;

// The first call fixes the list of operations and creates the properties; later calls may change
// only the values and the inherits flag. A first sample without operations creates neither ".ops"
// nor ".vals", which IXformSchema reads as the identity.
void OXformSchema::set(const XformSample& sample) {
    if (!valid()) return;
    if (m_count == 0) {
        m_topology = sample;
        m_inherits = Abc::OScalarProperty(m_compound, ".inherits", DataType(Util::kBooleanPOD), m_sampling);
        if (sample.getNumOps() > 0) {
            std::vector<uint8_t> codes;
            for (size_t i = 0; i < sample.getNumOps(); ++i) codes.push_back(sample.getOp(i).getOpEncoding());
            // Created without the sampling index and set only once, as the codes are shared by all
            // samples.
            Abc::OArrayProperty ops(m_compound, ".ops", DataType(Util::kUint8POD));
            ops.set(ArraySample(codes.data(), DataType(Util::kUint8POD), Dimensions(codes.size())));
            m_vals = Abc::OArrayProperty(m_compound, ".vals", DataType(Util::kFloat64POD), m_sampling);
        }
    } else if (!sample.isTopologyEqual(m_topology)) {
        // Returns before anything is written or counted, so a rejected sample leaves ".inherits"
        // and ".vals" with equal sample counts.
        m_handler("a transform sample whose operations differ from the first sample's", "OXformSchema::set");
        return;
    }
    const bool inherits = sample.getInheritsXforms();
    m_inherits.set(&inherits);
    if (sample.getNumOps() > 0) {
        std::vector<double> values;
        // Flattens the channels in operation order, the order in which IXformSchema::get takes
        // them apart again.
        for (size_t i = 0; i < sample.getNumOps(); ++i)
            for (size_t c = 0; c < sample.getOp(i).getNumChannels(); ++c) values.push_back(sample.getOp(i).getChannelValue(c));
        m_vals.set(ArraySample(values.data(), DataType(Util::kFloat64POD), Dimensions(values.size())));
    }
    // Written at most once. The comparison is exact, so rounding counts as a change: a 360 degree
    // rotation leaves a tiny non-zero sine and sets the marker.
    if (!m_not_identity && sample.getMatrix() != identity()) {
        m_not_identity = true;
        const bool yes = true;
        Abc::OScalarProperty(m_compound, ".isNotConstantIdentity", DataType(Util::kBooleanPOD)).set(&yes);
    }
    ++m_count;
}

// Creates the compound on first request and returns the same one afterwards, so an object that
// never asks for it has no empty ".arbGeomParams". The other output schemas do the same.
OCompoundProperty OXformSchema::getArbGeomParams() {
    if (!m_arb.valid()) m_arb = OCompoundProperty(m_compound, ".arbGeomParams");
    return m_arb;
}

OCompoundProperty OXformSchema::getUserProperties() {
    if (!m_user.valid()) m_user = OCompoundProperty(m_compound, ".userProperties");
    return m_user;
}

// -------------------------------------------------------------- cameras

FilmBackXformOp::FilmBackXformOp(FilmBackXformOperationType type, std::string hint)
    : m_type(type), m_hint(std::move(hint)), m_channels(type == kMatrixFilmBackOperation ? 9 : 2, 0.0) {
    if (type == kScaleFilmBackOperation) m_channels.assign(2, 1.0);
    if (type == kMatrixFilmBackOperation) m_channels[0] = m_channels[4] = m_channels[8] = 1.0;
}

// One letter for the type with the hint directly behind it: a scale with hint "fit" is stored as
// "sfit". ICameraSchema::get splits the text after that first letter.
std::string FilmBackXformOp::getTypeAndHint() const {
    const char* t = m_type == kScaleFilmBackOperation ? "s" : m_type == kTranslateFilmBackOperation ? "t" : "m";
    return t + m_hint;
}

// These defaults are in the order of the 16 doubles in ".core". The array is read and written as a
// whole, so reordering it would change the meaning of stored cameras.
CameraSample::CameraSample()
    : m_core{35.0, 3.6, 0.0, 2.4, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 5.6, 5.0, 0.0, 1.0 / 48.0, 0.1, 100000.0} {}

size_t CameraSample::getNumOpChannels() const {
    size_t n = 0;
    for (const FilmBackXformOp& op : m_ops) n += op.getNumChannels();
    return n;
}

ICameraSchema::ICameraSchema(const ICompoundProperty& parent, const std::string& name)
    : Base(parent.getErrorHandler().getPolicy()) {
    const PropertyHeader* h = parent.getPropertyHeader(name);
    if (!h || !h->isCompound()) {
        m_handler("no camera compound \"" + name + "\"", "ICameraSchema");
        return;
    }
    m_compound = ICompoundProperty(parent, name);
}

// ".core" decides the sample count because OCameraSchema::set writes it on each call, while the
// film-back arrays may not exist at all.
size_t ICameraSchema::getNumSamples() const {
    const Abc::IScalarProperty core = scalar_of(m_compound, ".core");
    return core.valid() ? core.getNumSamples() : 0;
}
TimeSamplingPtr ICameraSchema::getTimeSampling() const {
    const Abc::IScalarProperty core = scalar_of(m_compound, ".core");
    return core.valid() ? core.getTimeSampling() : nullptr;
}
// Both properties have to be constant, since film-back channels can change while ".core" does not.
// A missing property does not count as a change.
bool ICameraSchema::isConstant() const {
    const Abc::IScalarProperty core = scalar_of(m_compound, ".core");
    const Abc::IArrayProperty channels = array_of(m_compound, ".filmBackChannels");
    return (!core.valid() || core.isConstant()) && (!channels.valid() || channels.isConstant());
}

// Builds the result in a separate sample and copies it out at the end, so any error leaves the
// caller with the default camera rather than a half-read one.
void ICameraSchema::get(CameraSample& sample, const ISampleSelector& selector) const {
    sample = CameraSample();
    if (!valid()) return;
    const Abc::IScalarProperty core = scalar_of(m_compound, ".core");
    // The extent has to be checked before the read, because values has room for exactly 16
    // doubles.
    if (!core.valid() || core.getDataType() != DataType(Util::kFloat64POD, 16)) {
        m_handler("a camera \".core\" that is not 16 doubles", "ICameraSchema::get");
        return;
    }
    std::array<double, 16> values;
    core.get(values.data(), selector);
    CameraSample read;
    read.setCore(values);
    const Abc::IArrayProperty ops = array_of(m_compound, ".filmBackOps");
    // Film-back operations are optional: without a string array here, the camera is returned with
    // its core values alone.
    if (ops.valid() && ops.getDataType() == DataType(Util::kStringPOD)) {
        Abc::ArraySamplePtr texts, channels;
        ops.get(texts, selector);
        const Abc::IArrayProperty ch = array_of(m_compound, ".filmBackChannels");
        if (ch.valid() && ch.getDataType() == DataType(Util::kFloat64POD)) ch.get(channels, selector);
        size_t at = 0;
        const size_t n = texts ? texts->size() : 0;
        const size_t available = channels ? channels->size() : 0;
        for (size_t i = 0; i < n; ++i) {
            const std::string& text = static_cast<const std::string*>(texts->getData())[i];
            // The '?' stands in for an empty text and sends it to the error branch; without it,
            // substr(1) below would throw on an empty string.
            const char t = text.empty() ? '?' : text[0];
            if (t != 's' && t != 't' && t != 'm') {
                m_handler("an unknown film-back operation \"" + text + "\"", "ICameraSchema::get");
                return;
            }
            FilmBackXformOp op(t == 's' ? kScaleFilmBackOperation : t == 't' ? kTranslateFilmBackOperation : kMatrixFilmBackOperation,
                               text.substr(1));
            // Also covers missing channels: available is then 0, and the error returns before the
            // null channels pointer is used.
            if (at + op.getNumChannels() > available) {
                m_handler("film-back channels shorter than their operations", "ICameraSchema::get");
                return;
            }
            for (size_t c = 0; c < op.getNumChannels(); ++c)
                op.setChannelValue(c, static_cast<const double*>(channels->getData())[at + c]);
            at += op.getNumChannels();
            read.addOp(op);
        }
        // Left-over channels mean that the two arrays do not belong together. A scale and a matrix
        // use 2 + 9 = 11, so 12 values are refused.
        if (at != available) {
            m_handler("film-back channels longer than their operations", "ICameraSchema::get");
            return;
        }
    }
    sample = read;
}

CameraSample ICameraSchema::getValue(const ISampleSelector& selector) const {
    CameraSample sample;
    get(sample, selector);
    return sample;
}

ICompoundProperty ICameraSchema::getArbGeomParams() const { return compound_of(m_compound, ".arbGeomParams"); }
ICompoundProperty ICameraSchema::getUserProperties() const { return compound_of(m_compound, ".userProperties"); }

// m_core is constructed from m_compound, so m_compound has to be declared before it in the class;
// members are initialised in declaration order, not in the order written here.
OCameraSchema::OCameraSchema(const OCompoundProperty& parent, uint32_t timeSamplingIndex)
    : Base(parent.getErrorHandler().getPolicy()), m_compound(parent, ".geom"), m_sampling(timeSamplingIndex),
      m_core(m_compound, ".core", DataType(Util::kFloat64POD, 16), timeSamplingIndex) {}

// The core is written first because the filling-up loop below counts its samples. Cameras that
// never have film-back operations return early and do not get those two properties.
void OCameraSchema::set(const CameraSample& sample) {
    m_core.set(sample.getCore().data());
    if (sample.getNumOps() == 0 && !m_ops.valid()) return;
    if (!m_ops.valid()) {
        m_ops = Abc::OArrayProperty(m_compound, ".filmBackOps", DataType(Util::kStringPOD), m_sampling);
        m_channels = Abc::OArrayProperty(m_compound, ".filmBackChannels", DataType(Util::kFloat64POD), m_sampling);
        // Samples before the first with ops had none.
        for (size_t i = 1; i < m_core.getNumSamples(); ++i) {
            m_ops.set(ArraySample(nullptr, DataType(Util::kStringPOD), Dimensions(0)));
            m_channels.set(ArraySample(nullptr, DataType(Util::kFloat64POD), Dimensions(0)));
        }
    }
    std::vector<std::string> texts;
    std::vector<double> channels;
    for (size_t i = 0; i < sample.getNumOps(); ++i) {
        texts.push_back(sample.getOp(i).getTypeAndHint());
        for (size_t c = 0; c < sample.getOp(i).getNumChannels(); ++c) channels.push_back(sample.getOp(i).getChannelValue(c));
    }
    // Once the properties exist, a sample without operations still writes two empty arrays, which
    // keeps their indices level with ".core".
    m_ops.set(ArraySample(texts.data(), DataType(Util::kStringPOD), Dimensions(texts.size())));
    m_channels.set(ArraySample(channels.data(), DataType(Util::kFloat64POD), Dimensions(channels.size())));
}

OCompoundProperty OCameraSchema::getArbGeomParams() {
    if (!m_arb.valid()) m_arb = OCompoundProperty(m_compound, ".arbGeomParams");
    return m_arb;
}
OCompoundProperty OCameraSchema::getUserProperties() {
    if (!m_user.valid()) m_user = OCompoundProperty(m_compound, ".userProperties");
    return m_user;
}

// ---------------------------------------------------------------- points

IPointsSchema::IPointsSchema(const ICompoundProperty& parent, const std::string& name)
    : Base(parent.getErrorHandler().getPolicy()) {
    const PropertyHeader* h = parent.getPropertyHeader(name);
    if (!h || !h->isCompound()) {
        m_handler("no points compound \"" + name + "\"", "IPointsSchema");
        return;
    }
    m_compound = ICompoundProperty(parent, name);
}

// The positions set the sample count and time sampling of the whole object.
size_t IPointsSchema::getNumSamples() const {
    const Abc::IArrayProperty p = array_of(m_compound, "P");
    return p.valid() ? p.getNumSamples() : 0;
}
TimeSamplingPtr IPointsSchema::getTimeSampling() const {
    const Abc::IArrayProperty p = array_of(m_compound, "P");
    return p.valid() ? p.getTimeSampling() : nullptr;
}
bool IPointsSchema::isConstant() const {
    const Abc::IArrayProperty p = array_of(m_compound, "P");
    return !p.valid() || p.isConstant();
}

Abc::IV3fArrayProperty IPointsSchema::getVelocitiesProperty() const {
    return m_compound.getPropertyHeader(".velocities") ? Abc::IV3fArrayProperty(m_compound, ".velocities") : Abc::IV3fArrayProperty();
}

// Each property is optional, and one that is absent leaves its field as the fresh Sample has it.
void IPointsSchema::get(Sample& sample, const ISampleSelector& selector) const {
    sample = Sample();
    if (!valid()) return;
    if (m_compound.getPropertyHeader("P")) sample.positions = Abc::IV3fArrayProperty(m_compound, "P").getValues(selector);
    if (m_compound.getPropertyHeader("id")) sample.ids = getIdsProperty().getValues(selector);
    if (m_compound.getPropertyHeader(".velocities")) sample.velocities = getVelocitiesProperty().getValues(selector);
    const Abc::IScalarProperty bounds = scalar_of(m_compound, ".selfBnds");
    // The bounds are copied straight into the six doubles of selfBounds, so another type or extent
    // is skipped rather than read.
    if (bounds.valid() && bounds.getDataType() == DataType(Util::kFloat64POD, 6)) bounds.get(sample.selfBounds.data(), selector);
}

IPointsSchema::Sample IPointsSchema::getValue(const ISampleSelector& selector) const {
    Sample sample;
    get(sample, selector);
    return sample;
}

ICompoundProperty IPointsSchema::getArbGeomParams() const { return compound_of(m_compound, ".arbGeomParams"); }
ICompoundProperty IPointsSchema::getUserProperties() const { return compound_of(m_compound, ".userProperties"); }

// Positions, ids and bounds exist from the start and get a sample on each set; ".velocities" is
// left until a sample brings some.
OPointsSchema::OPointsSchema(const OCompoundProperty& parent, uint32_t timeSamplingIndex)
    : Base(parent.getErrorHandler().getPolicy()), m_compound(parent, ".geom"), m_sampling(timeSamplingIndex) {
    MetaData point;
    point.set("interpretation", "point");
    m_positions = Abc::OArrayProperty(m_compound, "P", DataType(Util::kFloat32POD, 3), timeSamplingIndex, point);
    m_ids = Abc::OArrayProperty(m_compound, "id", DataType(Util::kUint64POD), timeSamplingIndex);
    m_bounds = Abc::OScalarProperty(m_compound, ".selfBnds", DataType(Util::kFloat64POD, 6), timeSamplingIndex);
}

// Writes one sample to each property and works out the bounds from the positions;
// sample.selfBounds is not used.
void OPointsSchema::set(const Sample& sample) {
    const DataType v3f(Util::kFloat32POD, 3);
    m_positions.set(ArraySample(sample.positions.data(), v3f, Dimensions(sample.positions.size())));
    m_ids.set(ArraySample(sample.ids.data(), DataType(Util::kUint64POD), Dimensions(sample.ids.size())));
    Box3d box{};
    if (!sample.positions.empty()) {
        // Starts inside out, minimum at the largest double and maximum at the lowest, so the first
        // point replaces both. Points (1, 2, 3) and (4, 0, 3) give {1, 0, 3, 4, 2, 3}. With no
        // points the box stays all zero instead of inverted.
        box = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
               -std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()};
        for (const V3f& p : sample.positions)
            for (int a = 0; a < 3; ++a) {
                box[a] = std::min(box[a], double(p[a]));
                box[3 + a] = std::max(box[3 + a], double(p[a]));
            }
    }
    m_bounds.set(box.data());
    // After ".velocities" has been created, a sample without velocities still writes an empty
    // array, so later samples keep their index.
    if (!sample.velocities.empty() || m_velocities.valid()) {
        if (!m_velocities.valid()) {
            MetaData vector;
            vector.set("interpretation", "vector");
            m_velocities = Abc::OArrayProperty(m_compound, ".velocities", v3f, m_sampling, vector);
            // m_count is raised only at the end of set, so here it is the number of earlier
            // samples, one empty array for each.
            for (size_t i = 0; i < m_count; ++i) m_velocities.set(ArraySample(nullptr, v3f, Dimensions(0)));
        }
        m_velocities.set(ArraySample(sample.velocities.data(), v3f, Dimensions(sample.velocities.size())));
    }
    ++m_count;
}

OCompoundProperty OPointsSchema::getArbGeomParams() {
    if (!m_arb.valid()) m_arb = OCompoundProperty(m_compound, ".arbGeomParams");
    return m_arb;
}
OCompoundProperty OPointsSchema::getUserProperties() {
    if (!m_user.valid()) m_user = OCompoundProperty(m_compound, ".userProperties");
    return m_user;
}

// The pointer serves only to select the overload by type and is never dereferenced, so a null one
// will do.
const char* schema_title_of(const OXformSchema*) { return kXformSchemaTitle; }
const char* schema_title_of(const OCameraSchema*) { return kCameraSchemaTitle; }
const char* schema_title_of(const OPointsSchema*) { return kPointsSchemaTitle; }

}  // namespace AbcGeom
}  // namespace qd_abc

#include "qd_abc/abc_geom_param.h"

namespace qd_abc {
namespace AbcGeom {

namespace {
// Indexed by GeometryScope, and GetGeometryScope casts the index back, so the order must follow
// the enum.
const char* const SCOPES[] = {"con", "uni", "var", "vtx", "fvr"};
}

const char* GeometryScopeText(GeometryScope scope) {
    // The range test keeps kUnknownScope and other outside values from indexing past the table;
    // they give an empty text.
    return scope >= kConstantScope && scope <= kFacevaryingScope ? SCOPES[scope] : "";
}

// A missing or empty entry means constant, whereas a text that is not in the table gives
// kUnknownScope.
GeometryScope GetGeometryScope(const Abc::MetaData& meta) {
    const std::string* text = meta.find("geoScope");
    if (!text || text->empty()) return kConstantScope;
    for (int i = 0; i < 5; ++i)
        if (*text == SCOPES[i]) return GeometryScope(i);
    return kUnknownScope;
}

// No text would read back as constant: an unknown scope is written as such.
void SetGeometryScope(Abc::MetaData& meta, GeometryScope scope) {
    const char* text = GeometryScopeText(scope);
    // "unknown" is not in SCOPES, so GetGeometryScope turns it back into kUnknownScope.
    meta.set("geoScope", *text ? text : "unknown");
}

// A parameter can be a plain array or a compound, and a compound describes its element type in the
// metadata, as "podExtent" and "podName". Two floats read as "vector", or without any
// interpretation, count as UVs unless "notUV" is "1".
bool isUV(const Abc::PropertyHeader& header) {
    if (header.getDataType() != DataType(Util::kFloat32POD, 2) && header.getMetaData().get("podExtent") != "2") return false;
    if (header.isCompound() && header.getMetaData().get("podName") != "float32_t") return false;
    const std::string interpretation = header.getMetaData().get("interpretation");
    return (interpretation.empty() || interpretation == "vector") && header.getMetaData().get("notUV") != "1";
}

std::string GetSourceName(const Abc::MetaData& meta) { return meta.get("sourceName"); }
void SetSourceName(Abc::MetaData& meta, const std::string& name) { meta.set("sourceName", name); }

}  // namespace AbcGeom

namespace Util {

namespace {
// Tests explicit ASCII ranges, so the result does not depend on the locale and negative char
// values need no cast.
bool word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
}  // namespace

// Accepts names of ASCII letters, digits and underscores that are not empty and do not start with
// a digit.
bool isStandardName(const std::string& name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (char c : name)
        if (!word_char(c)) return false;
    return true;
}

// Puts fix before a leading digit and in place of each unsuitable byte: "2 a-b" with '_' becomes
// "_2_a_b". The result is sure to pass isStandardName only if fix is a letter or underscore.
// Different names can end up equal, as "a b" and "a-b" both give "a_b", so callers that need
// unique names must check for that.
std::string makeStandardName(const std::string& name, char fix) {
    if (name.empty()) return std::string(1, fix);
    std::string out;
    if (name[0] >= '0' && name[0] <= '9') out += fix;
    for (char c : name) out += word_char(c) ? c : fix;
    return out;
}

}  // namespace Util
}  // namespace qd_abc
