#pragma once
// Geometry schemas, first half: the schema-object pattern, transforms with
// their operation stack, cameras with film-back operations, point clouds,
// typed geometry parameters and standard names.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "qd_abc/abc.h"

namespace qd_abc {
namespace AbcGeom {

using Abc::ArraySample;
using Abc::DataType;
using Abc::Dimensions;
using Abc::ErrorHandler;
using Abc::ICompoundProperty;
using Abc::IObject;
using Abc::ISampleSelector;
using Abc::MetaData;
using Abc::OCompoundProperty;
using Abc::OObject;
using Abc::PropertyHeader;
using Abc::TimeSamplingPtr;
using Abc::index_t;

using M44d = std::array<double, 16>;  // row-major, row vectors (translation in the last row)
using V3d = std::array<double, 3>;
using V3f = std::array<float, 3>;
using Box3d = std::array<double, 6>;  // min x, y, z, max x, y, z

M44d identity();
// a then b, as row vectors read: p * (a * b).
M44d multiply(const M44d& a, const M44d& b);

enum SchemaInterpMatching { kStrictMatching, kNoMatching, kSchemaTitleMatching };

constexpr const char* kXformSchemaTitle = "AbcGeom_Xform_v3";
constexpr const char* kCameraSchemaTitle = "AbcGeom_Camera_v1";
constexpr const char* kPointsSchemaTitle = "AbcGeom_Points_v1";

// True when the metadata's "schema" is the title (kNoMatching: always).
bool matchesSchema(const MetaData& meta, const char* title, SchemaInterpMatching matching);

// ------------------------------------------------------------ transforms

enum XformOperationType {
    kScaleOperation = 0,
    kTranslateOperation = 1,
    kRotateOperation = 2,
    kMatrixOperation = 3,
    kRotateXOperation = 4,
    kRotateYOperation = 5,
    kRotateZOperation = 6,
};
enum MatrixHint { kMatrixHint = 0, kMayaShearHint = 1 };
enum RotateHint { kRotateHint = 0, kRotateOrientationHint = 1 };
enum ScaleHint { kScaleHint = 0 };
enum TranslateHint {
    kTranslateHint = 0,
    kScalePivotPointHint = 1,
    kScalePivotTranslationHint = 2,
    kRotatePivotPointHint = 3,
    kRotatePivotTranslationHint = 4,
};

class XformOp {
public:
    XformOp() = default;
    XformOp(XformOperationType type, uint8_t hint = 0);
    // The stored byte: type in the high four bits, hint in the low four.
    explicit XformOp(uint8_t encoded);

    XformOperationType getType() const { return m_type; }
    uint8_t getHint() const { return m_hint; }
    uint8_t getOpEncoding() const { return uint8_t(m_type << 4 | (m_hint & 0xF)); }
    // Channels: scale and translate 3, rotate 4 (axis, then degrees),
    // matrix 16 (row-major), the axis rotations 1.
    size_t getNumChannels() const { return m_channels.size(); }
    double getChannelValue(size_t i) const { return i < m_channels.size() ? m_channels[i] : 0.0; }
    void setChannelValue(size_t i, double v) {
        if (i < m_channels.size()) m_channels[i] = v;
    }
    bool isXAnimated() const { return false; }

    void setVector(const V3d& v);      // scale, translate, the rotate axis
    V3d getVector() const;
    void setAngle(double degrees);     // rotate and the axis rotations
    double getAngle() const;
    V3d getAxis() const;               // rotate's axis; X, Y or Z for the others
    void setMatrix(const M44d& m);
    M44d getMatrix() const;            // the op's matrix, row vectors
    double getXRotation() const;       // degrees about each axis of a rotate op
    double getYRotation() const;       // (or an axis rotation), 0 otherwise
    double getZRotation() const;

    static size_t channels_of(XformOperationType type);

private:
    XformOperationType m_type = kTranslateOperation;
    uint8_t m_hint = 0;
    // Fixed storage: ops are made for every sample read.
    struct Channels {
        std::array<double, 16> values{};
        size_t count = 3;
        size_t size() const { return count; }
        double& operator[](size_t i) { return values[i]; }
        const double& operator[](size_t i) const { return values[i]; }
    } m_channels;
};

class XformSample {
public:
    // Adds an op; false when the sample's topology is already fixed by a
    // write and this op does not match it.
    size_t addOp(const XformOp& op);
    size_t getNumOps() const { return m_ops.size(); }
    const XformOp& getOp(size_t i) const { return m_ops.at(i); }
    XformOp& operator[](size_t i) { return m_ops.at(i); }
    size_t getNumOpChannels() const;
    // The product of the ops' matrices: the last op applies first.
    M44d getMatrix() const;
    bool getInheritsXforms() const { return m_inherits; }
    void setInheritsXforms(bool inherits) { m_inherits = inherits; }
    // The same op types and hints in the same order.
    bool isTopologyEqual(const XformSample& other) const;
    void reset() {
        m_ops.clear();
        m_inherits = true;
    }

private:
    std::vector<XformOp> m_ops;
    bool m_inherits = true;
};

class IXformSchema : public Abc::Base {
public:
    IXformSchema() = default;
    IXformSchema(const ICompoundProperty& parent, const std::string& name = ".xform");
    static const char* getSchemaTitle() { return kXformSchemaTitle; }
    bool valid() const { return m_compound.valid(); }
    size_t getNumSamples() const;
    TimeSamplingPtr getTimeSampling() const;
    bool isConstant() const;
    // No sample differs from the identity.
    bool isConstantIdentity() const;
    // The sample at the selector; an inconsistent stored sample (an unknown
    // op code, values that disagree with the ops) reads as the identity
    // with no ops, its reason in the error log.
    void get(XformSample& sample, const ISampleSelector& selector = ISampleSelector()) const;
    XformSample getValue(const ISampleSelector& selector = ISampleSelector()) const;
    ICompoundProperty getArbGeomParams() const;
    ICompoundProperty getUserProperties() const;
    void reset() { m_compound = ICompoundProperty(); }

private:
    ICompoundProperty m_compound;
    // Read once: the ops are the same for every sample.
    Abc::IScalarProperty m_inherits;
    Abc::IArrayProperty m_vals;
    std::vector<uint8_t> m_codes;
    std::string m_ops_error;  // why the stored ops cannot be used
    bool m_has_ops = false;
};

class OXformSchema : public Abc::Base {
public:
    OXformSchema() = default;
    OXformSchema(const OCompoundProperty& parent, uint32_t timeSamplingIndex = 0);
    ~OXformSchema();
    bool valid() const { return m_compound.valid(); }
    // The first sample fixes the ops; later ones must have the same types
    // and hints (else the handler gets the error).
    void set(const XformSample& sample);
    void setTimeSampling(uint32_t index) { m_sampling = index; }
    size_t getNumSamples() const { return m_count; }
    OCompoundProperty getArbGeomParams();
    OCompoundProperty getUserProperties();

private:
    OCompoundProperty m_compound;
    uint32_t m_sampling = 0;
    size_t m_count = 0;
    XformSample m_topology;
    std::vector<std::vector<double>> m_values;  // every sample's channels
    Abc::OScalarProperty m_inherits, m_ops;
    Abc::OArrayProperty m_vals;
    bool m_not_identity = false;
    OCompoundProperty m_arb, m_user;
};

// -------------------------------------------------------------- cameras

enum FilmBackXformOperationType { kScaleFilmBackOperation, kTranslateFilmBackOperation, kMatrixFilmBackOperation };

class FilmBackXformOp {
public:
    FilmBackXformOp() = default;
    // Channels: scale and translate 2, matrix 9 (row-major 3 x 3).
    FilmBackXformOp(FilmBackXformOperationType type, std::string hint);
    FilmBackXformOperationType getType() const { return m_type; }
    const std::string& getHint() const { return m_hint; }
    // "s", "t" or "m", then the hint.
    std::string getTypeAndHint() const;
    size_t getNumChannels() const { return m_channels.size(); }
    double getChannelValue(size_t i) const { return i < m_channels.size() ? m_channels[i] : 0.0; }
    void setChannelValue(size_t i, double v) {
        if (i < m_channels.size()) m_channels[i] = v;
    }

private:
    FilmBackXformOperationType m_type = kTranslateFilmBackOperation;
    std::string m_hint;
    std::vector<double> m_channels = std::vector<double>(2, 0.0);
};

class CameraSample {
public:
    // The stored order of the ".core" values.
    enum Value {
        kFocalLength, kHorizontalAperture, kHorizontalFilmOffset, kVerticalAperture, kVerticalFilmOffset,
        kLensSqueezeRatio, kOverScanLeft, kOverScanRight, kOverScanTop, kOverScanBottom, kFStop,
        kFocusDistance, kShutterOpen, kShutterClose, kNearClippingPlane, kFarClippingPlane, kNumValues
    };
    CameraSample();
    double get(Value v) const { return m_core[v]; }
    void set(Value v, double value) { m_core[v] = value; }
    const std::array<double, 16>& getCore() const { return m_core; }
    void setCore(const std::array<double, 16>& core) { m_core = core; }

    double getFocalLength() const { return m_core[kFocalLength]; }  // millimetres
    void setFocalLength(double v) { m_core[kFocalLength] = v; }
    double getHorizontalAperture() const { return m_core[kHorizontalAperture]; }  // centimetres
    void setHorizontalAperture(double v) { m_core[kHorizontalAperture] = v; }
    double getHorizontalFilmOffset() const { return m_core[kHorizontalFilmOffset]; }
    void setHorizontalFilmOffset(double v) { m_core[kHorizontalFilmOffset] = v; }
    double getVerticalAperture() const { return m_core[kVerticalAperture]; }
    void setVerticalAperture(double v) { m_core[kVerticalAperture] = v; }
    double getVerticalFilmOffset() const { return m_core[kVerticalFilmOffset]; }
    void setVerticalFilmOffset(double v) { m_core[kVerticalFilmOffset] = v; }
    double getLensSqueezeRatio() const { return m_core[kLensSqueezeRatio]; }
    void setLensSqueezeRatio(double v) { m_core[kLensSqueezeRatio] = v; }
    double getOverScanLeft() const { return m_core[kOverScanLeft]; }
    void setOverScanLeft(double v) { m_core[kOverScanLeft] = v; }
    double getOverScanRight() const { return m_core[kOverScanRight]; }
    void setOverScanRight(double v) { m_core[kOverScanRight] = v; }
    double getOverScanTop() const { return m_core[kOverScanTop]; }
    void setOverScanTop(double v) { m_core[kOverScanTop] = v; }
    double getOverScanBottom() const { return m_core[kOverScanBottom]; }
    void setOverScanBottom(double v) { m_core[kOverScanBottom] = v; }
    double getFStop() const { return m_core[kFStop]; }
    void setFStop(double v) { m_core[kFStop] = v; }
    double getFocusDistance() const { return m_core[kFocusDistance]; }
    void setFocusDistance(double v) { m_core[kFocusDistance] = v; }
    double getShutterOpen() const { return m_core[kShutterOpen]; }
    void setShutterOpen(double v) { m_core[kShutterOpen] = v; }
    double getShutterClose() const { return m_core[kShutterClose]; }
    void setShutterClose(double v) { m_core[kShutterClose] = v; }
    double getNearClippingPlane() const { return m_core[kNearClippingPlane]; }
    void setNearClippingPlane(double v) { m_core[kNearClippingPlane] = v; }
    double getFarClippingPlane() const { return m_core[kFarClippingPlane]; }
    void setFarClippingPlane(double v) { m_core[kFarClippingPlane] = v; }

    size_t getNumOps() const { return m_ops.size(); }
    size_t addOp(const FilmBackXformOp& op) {
        m_ops.push_back(op);
        return m_ops.size() - 1;
    }
    const FilmBackXformOp& getOp(size_t i) const { return m_ops.at(i); }
    FilmBackXformOp& operator[](size_t i) { return m_ops.at(i); }
    size_t getNumOpChannels() const;

private:
    std::array<double, 16> m_core;
    std::vector<FilmBackXformOp> m_ops;
};

class ICameraSchema : public Abc::Base {
public:
    ICameraSchema() = default;
    ICameraSchema(const ICompoundProperty& parent, const std::string& name = ".geom");
    static const char* getSchemaTitle() { return kCameraSchemaTitle; }
    bool valid() const { return m_compound.valid(); }
    size_t getNumSamples() const;
    TimeSamplingPtr getTimeSampling() const;
    bool isConstant() const;
    // A ".core" of another size than 16 doubles, or film-back channels that
    // disagree with the ops: the default sample, the reason logged.
    void get(CameraSample& sample, const ISampleSelector& selector = ISampleSelector()) const;
    CameraSample getValue(const ISampleSelector& selector = ISampleSelector()) const;
    ICompoundProperty getArbGeomParams() const;
    ICompoundProperty getUserProperties() const;
    void reset() { m_compound = ICompoundProperty(); }

private:
    ICompoundProperty m_compound;
};

class OCameraSchema : public Abc::Base {
public:
    OCameraSchema() = default;
    OCameraSchema(const OCompoundProperty& parent, uint32_t timeSamplingIndex = 0);
    bool valid() const { return m_compound.valid(); }
    void set(const CameraSample& sample);
    size_t getNumSamples() const { return m_core.getNumSamples(); }
    OCompoundProperty getArbGeomParams();
    OCompoundProperty getUserProperties();

private:
    OCompoundProperty m_compound;
    uint32_t m_sampling = 0;
    Abc::OScalarProperty m_core;
    Abc::OArrayProperty m_ops, m_channels;
    OCompoundProperty m_arb, m_user;
};

// ---------------------------------------------------------------- points

class IPointsSchema : public Abc::Base {
public:
    struct Sample {
        std::vector<V3f> positions;
        std::vector<uint64_t> ids;
        std::vector<V3f> velocities;
        Box3d selfBounds{};
        bool valid() const { return true; }
    };
    IPointsSchema() = default;
    IPointsSchema(const ICompoundProperty& parent, const std::string& name = ".geom");
    static const char* getSchemaTitle() { return kPointsSchemaTitle; }
    bool valid() const { return m_compound.valid(); }
    size_t getNumSamples() const;
    TimeSamplingPtr getTimeSampling() const;
    bool isConstant() const;
    void get(Sample& sample, const ISampleSelector& selector = ISampleSelector()) const;
    Sample getValue(const ISampleSelector& selector = ISampleSelector()) const;
    Abc::IV3fArrayProperty getPositionsProperty() const { return Abc::IV3fArrayProperty(m_compound, "P"); }
    Abc::ITypedArrayProperty<Abc::Uint64TPTraits> getIdsProperty() const { return {m_compound, "id"}; }
    Abc::IV3fArrayProperty getVelocitiesProperty() const;
    // The widths parameter's compound or array (".widths"), when present.
    const PropertyHeader* getWidthsHeader() const { return m_compound.getPropertyHeader(".widths"); }
    const ICompoundProperty& getPtr() const { return m_compound; }
    ICompoundProperty getArbGeomParams() const;
    ICompoundProperty getUserProperties() const;
    void reset() { m_compound = ICompoundProperty(); }

private:
    ICompoundProperty m_compound;
};

class OPointsSchema : public Abc::Base {
public:
    struct Sample {
        std::vector<V3f> positions;
        std::vector<uint64_t> ids;
        std::vector<V3f> velocities;  // none, or one a point
    };
    OPointsSchema() = default;
    OPointsSchema(const OCompoundProperty& parent, uint32_t timeSamplingIndex = 0);
    bool valid() const { return m_compound.valid(); }
    // The bounds are computed from the positions.
    void set(const Sample& sample);
    size_t getNumSamples() const { return m_count; }
    const OCompoundProperty& getPtr() const { return m_compound; }
    OCompoundProperty getArbGeomParams();
    OCompoundProperty getUserProperties();

private:
    OCompoundProperty m_compound;
    uint32_t m_sampling = 0;
    size_t m_count = 0;
    Abc::OArrayProperty m_positions, m_ids, m_velocities;
    Abc::OScalarProperty m_bounds;
    OCompoundProperty m_arb, m_user;
};

// ------------------------------------------------------- schema objects

// An object of a schema: the object plus its schema compound.
template <class SCHEMA>
class ISchemaObject : public IObject {
public:
    using schema_type = SCHEMA;
    ISchemaObject() = default;
    ISchemaObject(const IObject& parent, const std::string& name) : IObject(parent, name) { init(); }
    explicit ISchemaObject(const IObject& object) : IObject(object) { init(); }
    static bool matches(const MetaData& meta, SchemaInterpMatching matching = kStrictMatching) {
        return matchesSchema(meta, SCHEMA::getSchemaTitle(), matching);
    }
    static bool matches(const Abc::ObjectHeader& header, SchemaInterpMatching matching = kStrictMatching) {
        return matches(header.getMetaData(), matching);
    }
    const SCHEMA& getSchema() const { return m_schema; }
    SCHEMA& getSchema() { return m_schema; }
    bool valid() const { return IObject::valid() && m_schema.valid(); }

private:
    void init() {
        if (!IObject::valid()) return;
        if (!matches(getMetaData())) {
            getErrorHandler()("the object \"" + getFullName() + "\" is not of the schema " + SCHEMA::getSchemaTitle(),
                              "ISchemaObject");
            return;
        }
        m_schema = SCHEMA(getProperties());
    }
    SCHEMA m_schema;
};

// Hands a schema its own object; schemas that make child objects (face
// sets) overload it.
template <class SCHEMA>
void attach_schema_object(SCHEMA&, const OObject&) {}

template <class SCHEMA>
class OSchemaObject : public OObject {
public:
    OSchemaObject() = default;
    OSchemaObject(const OObject& parent, const std::string& name, uint32_t timeSamplingIndex = 0,
                  MetaData meta = MetaData())
        : OObject(parent, name, with_title(meta)), m_schema(getProperties(), timeSamplingIndex) {
        attach_schema_object(m_schema, *this);
    }
    SCHEMA& getSchema() { return m_schema; }

private:
    static MetaData with_title(MetaData meta);
    SCHEMA m_schema;
};

const char* schema_title_of(const OXformSchema*);
const char* schema_title_of(const OCameraSchema*);
const char* schema_title_of(const OPointsSchema*);

template <class SCHEMA>
MetaData OSchemaObject<SCHEMA>::with_title(MetaData meta) {
    meta.set("schema", schema_title_of(static_cast<const SCHEMA*>(nullptr)));
    return meta;
}

using IXform = ISchemaObject<IXformSchema>;
using ICamera = ISchemaObject<ICameraSchema>;
using IPoints = ISchemaObject<IPointsSchema>;
using OXform = OSchemaObject<OXformSchema>;
using OCamera = OSchemaObject<OCameraSchema>;
using OPoints = OSchemaObject<OPointsSchema>;

}  // namespace AbcGeom
}  // namespace qd_abc
