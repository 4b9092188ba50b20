/*
 * Reads and writes face sets, polygon meshes, subdivision meshes and curves, each stored as named
 * properties inside one schema compound. A reading schema keeps that compound and looks its
 * properties up by name on each call, so get() fills a sample from those present with the expected
 * type and sends mismatches to the schema's error handler. A writing schema makes its required
 * properties in the constructor and its optional ones on the first sample that has values for
 * them. The mesh and curve writers use m_count, the number of samples already written, to line the
 * late properties up with the early ones. Face sets are child objects of a mesh, so they are
 * reached through the object that owns the mesh's compound.
 */
#include "qd_abc/abc_geom_mesh.h"

#include <algorithm>

namespace qd_abc {
namespace AbcGeom {

namespace {

// Writers create properties with these types and readers compare stored types against them, so
// changing one alters both what is written and what is accepted.
const DataType kInt32(Util::kInt32POD);
const DataType kFloat32(Util::kFloat32POD);
const DataType kUint8(Util::kUint8POD);
// Three floats make one element, so array counts are in points or vectors: 8 points are stored
// with a count of 8, not 24.
const DataType kV3f(Util::kFloat32POD, 3);
// A whole box is one scalar sample in the order of Box3d, minima first and then maxima.
const DataType kBox3d(Util::kFloat64POD, 6);
const DataType kBasisAndType(Util::kUint8POD, 4);

// A missing name, or one held by an array or a scalar, gives an invalid compound without an error,
// so the result needs a valid() test before use.
ICompoundProperty compound_of(const ICompoundProperty& c, const char* name) {
    const PropertyHeader* h = c.getPropertyHeader(name);
    return h && h->isCompound() ? ICompoundProperty(c, name) : ICompoundProperty();
}

// The array of that name when it is one of the type (else invalid).
template <class PROPERTY>
PROPERTY typed_array(const ICompoundProperty& c, const char* name) {
    // A mismatch is silent here, unlike in read_array: a property getter returns an invalid
    // property for a wrongly typed array, while get() on the same schema also reports it.
    const PropertyHeader* h = c.getPropertyHeader(name);
    return h && PROPERTY::matches(*h) ? PROPERTY(c, name) : PROPERTY();
}

// Works as typed_array does, but for geometry parameters. PARAM::matches alone decides which
// stored forms qualify, and a name that is absent or does not match gives an invalid parameter
// without an error.
template <class PARAM>
PARAM geom_param(const ICompoundProperty& c, const char* name) {
    const PropertyHeader* h = c.getPropertyHeader(name);
    return h && PARAM::matches(*h) ? PARAM(c, name) : PARAM();
}

// The sample of the array of that name: null when absent; null with an
// error when it is stored with another type.
template <class T>
std::shared_ptr<const TypedArraySample<T>> read_array(const ICompoundProperty& c, const char* name, const DataType& type,
                                                      const ISampleSelector& selector, ErrorHandler& handler,
                                                      const char* context) {
    // The header is looked up first, so that an absent optional array costs no error and is never
    // opened.
    const PropertyHeader* h = c.getPropertyHeader(name);
    if (!h) return nullptr;
    // The kind is tested as well as the type because a scalar can have the same data type as an
    // array: an int32 scalar named ".holes" would pass the type test alone.
    if (!h->isArray() || h->getDataType() != type) {
        handler(std::string("\"") + name + "\" is not an array of its schema type", context);
        return nullptr;
    }
    Abc::ArraySamplePtr sample;
    Abc::IArrayProperty(c, name).get(sample, selector);
    // A null sample after the get is passed on as null, so callers see the same result as for an
    // absent array.
    if (!sample) return nullptr;
    return std::make_shared<const TypedArraySample<T>>(std::move(sample));
}

// A scalar of the type into value; false (and value untouched) when absent
// or of another type (the latter with an error).
bool read_scalar(const ICompoundProperty& c, const char* name, const DataType& type, void* value,
                 const ISampleSelector& selector, ErrorHandler& handler, const char* context) {
    // The value is written through a void pointer, so the caller must supply storage that fits the
    // type: six doubles for kBox3d, four bytes for kBasisAndType.
    const PropertyHeader* h = c.getPropertyHeader(name);
    if (!h) return false;
    if (!h->isScalar() || h->getDataType() != type) {
        handler(std::string("\"") + name + "\" is not a scalar of its schema type", context);
        return false;
    }
    Abc::IScalarProperty(c, name).get(value, selector);
    return true;
}

// Constancy as the file records it; an absent property is constant.
bool constant(const ICompoundProperty& c, const char* name) {
    const PropertyHeader* h = c.getPropertyHeader(name);
    // Neither reader below fits a compound, so a compound is sorted out first and counted as
    // constant, like an absent name.
    if (!h || h->isCompound()) return true;
    if (h->isArray()) return Abc::IArrayProperty(c, name).isConstant();
    return Abc::IScalarProperty(c, name).isConstant();
}

// Any varying connectivity property decides the result at once, and positions matter only when all
// of them are constant. With constant ".faceIndices" and ".faceCounts" and a moving "P" the answer
// is kHomogeneousTopology; if ".faceCounts" varies too, it is kHeterogeneousTopology. Properties
// outside the list, such as the bounds, have no influence.
MeshTopologyVariance variance(const ICompoundProperty& c, std::initializer_list<const char*> connectivity) {
    for (const char* name : connectivity)
        if (!constant(c, name)) return kHeterogeneousTopology;
    return constant(c, "P") ? kConstantTopology : kHomogeneousTopology;
}

// The kind and the name go into the message, as in: no face set compound ".geom". The invalid
// compound returned after the error is what leaves the calling schema invalid.
ICompoundProperty schema_compound(const ICompoundProperty& parent, const std::string& name, ErrorHandler& handler,
                                  const char* what, const char* context) {
    const PropertyHeader* h = parent.getPropertyHeader(name);
    if (!h || !h->isCompound()) {
        handler(std::string("no ") + what + " compound \"" + name + "\"", context);
        return ICompoundProperty();
    }
    return ICompoundProperty(parent, name);
}

// Positions and velocities share the type kV3f, so this metadata is what tells them apart in
// storage: "point" for "P", "vector" for ".velocities".
MetaData interpretation(const char* text) {
    MetaData meta;
    meta.set("interpretation", text);
    return meta;
}

// The count is in elements of the type, along a single dimension. The data pointer is handed on as
// it is, so the memory must stay valid while the result is in use; padding passes null with a
// count of 0.
ArraySample array_sample(const void* data, const DataType& type, size_t count) {
    return ArraySample(data, type, Dimensions(count));
}

// Writes the array, making it on the first sample with values (the samples
// before it then hold none).
void set_lazily(const OCompoundProperty& compound, Abc::OArrayProperty& property, const char* name, const DataType& type,
                uint32_t sampling, size_t before, const void* data, size_t count, const MetaData& meta = MetaData()) {
    // Sample indices must agree across all properties of the compound. If velocities first appear
    // in the third sample, before is 2: the property is made, two empty samples fill indices 0 and
    // 1, and the values land at index 2.
    if (!property.valid()) {
        // Nothing is lost by skipping here, because a later call with values arrives with a larger
        // before and fills the gap then.
        if (count == 0) return;
        property = Abc::OArrayProperty(compound, name, type, sampling, meta);
        for (size_t i = 0; i < before; ++i) property.set(array_sample(nullptr, type, 0));
    }
    // Once the property exists, a sample without values is still written with a count of 0;
    // skipping it would shift every later sample to an earlier index.
    property.set(array_sample(data, type, count));
}

// Does for a geometry parameter what set_lazily does for an array. The presence of vals decides
// whether the parameter is made, so indices without vals do not create it.
template <class PARAM>
void set_param_lazily(const OCompoundProperty& compound, PARAM& param, const char* name, uint32_t sampling, size_t before,
                      const typename PARAM::Sample& sample) {
    if (!param.valid()) {
        if (sample.vals.empty()) return;
        // The first sample with values fixes the layout: the parameter is made indexed when that
        // sample has indices, and takes its scope. Later samples go to the same parameter,
        // whatever their own indices and scope.
        param = PARAM(compound, name, !sample.indices.empty(), sample.scope, 1, sampling);
        // Default samples stand in for the writes made before the parameter existed, keeping its
        // indices level with those of the positions.
        for (size_t i = 0; i < before; ++i) param.set(typename PARAM::Sample());
    }
    param.set(sample);
}

// A box that is empty by isEmpty() asks for the bounds to be computed; any other box is stored as
// given, without a comparison with the positions. With an empty box and no positions, the value of
// emptyBox() is stored.
Box3d bounds_to_store(const Box3d& given, ArrayRef<V3f> positions) {
    return isEmpty(given) ? boundsOf(positions.data, positions.size()) : given;
}

}  // namespace

// One inverted axis is enough to make the box empty: 0, 0, 2, 1, 1, 1 is empty because its z runs
// from 2 to 1. A box whose minimum equals its maximum holds a single point and is not empty.
bool isEmpty(const Box3d& box) {
    for (int a = 0; a < 3; ++a)
        if (!(box[a] <= box[3 + a])) return true;
    return false;
}

// Grows a box from emptyBox(), which has to start with minima above and maxima below the
// coordinates. The points (1, 2, 3) and (4, 0, 5) give 1, 0, 3, 4, 2, 5. With a count of 0 the
// pointer is not read and the starting box is returned.
Box3d boundsOf(const V3f* points, size_t count) {
    Box3d box = emptyBox();
    for (size_t i = 0; i < count; ++i)
        for (int a = 0; a < 3; ++a) {
            // Widening a float to double is exact, so the limits equal the coordinates they came
            // from.
            const double v = points[i][a];
            // NaN coordinates are left out.
            if (v < box[a]) box[a] = v;
            // This is a second test and not an else, because the first coordinate on an axis has
            // to set both limits. With an else, a single point could leave the maximum at its
            // starting value.
            if (v > box[3 + a]) box[3 + a] = v;
        }
    return box;
}

// ------------------------------------------------------------- face sets

IFaceSetSchema::IFaceSetSchema(const ICompoundProperty& parent, const std::string& name)
    : Base(parent.getErrorHandler().getPolicy()) {
    // Base has taken over the parent's error policy by now, so a missing compound is handled in
    // the way the parent was set up for.
    m_compound = schema_compound(parent, name, m_handler, "face set", "IFaceSetSchema");
}

// The faces array stands for the whole face set: the sample count, the time sampling and the
// constancy all come from it, and ".selfBnds" is not consulted.
size_t IFaceSetSchema::getNumSamples() const {
    const Abc::IInt32ArrayProperty faces = getFacesProperty();
    return faces.valid() ? faces.getNumSamples() : 0;
}

// The result is null when there is no ".faces" array of the right type, so test it before use.
TimeSamplingPtr IFaceSetSchema::getTimeSampling() const {
    const Abc::IInt32ArrayProperty faces = getFacesProperty();
    return faces.valid() ? faces.getTimeSampling() : nullptr;
}

bool IFaceSetSchema::isConstant() const { return constant(m_compound, ".faces"); }

void IFaceSetSchema::get(Sample& sample, const ISampleSelector& selector) const {
    // The reset comes before the validity test, so a sample object that is reused never keeps
    // faces or bounds from an earlier read, even when this schema is invalid.
    sample.reset();
    if (!valid()) return;
    sample.m_faces = read_array<int32_t>(m_compound, ".faces", kInt32, selector, m_handler, "IFaceSetSchema::get");
    // The return value can be ignored: when the box is absent or of another type, the bounds stay
    // as reset() left them.
    read_scalar(m_compound, ".selfBnds", kBox3d, sample.m_bounds.data(), selector, m_handler, "IFaceSetSchema::get");
}

IFaceSetSchema::Sample IFaceSetSchema::getValue(const ISampleSelector& selector) const {
    Sample sample;
    get(sample, selector);
    return sample;
}

FaceSetExclusivity IFaceSetSchema::getFaceExclusivity() const {
    const PropertyHeader* h = m_compound.getPropertyHeader(".facesExclusive");
    // A missing property is a normal state and no error, since the writer creates it only when
    // setFaceExclusivity is called.
    if (!h) return kFaceSetNonExclusive;
    uint32_t value = 0;
    // The property is opened only when both kind and type fit, because the read below writes into
    // a uint32_t through a plain pointer.
    const Abc::IScalarProperty property =
        h->isScalar() && h->getDataType() == DataType(Util::kUint32POD) ? Abc::IScalarProperty(m_compound, ".facesExclusive")
                                                                         : Abc::IScalarProperty();
    if (!property.valid()) {
        m_handler("a face exclusivity that is not a uint32 scalar", "IFaceSetSchema::getFaceExclusivity");
        return kFaceSetNonExclusive;
    }
    const size_t n = property.getNumSamples();
    // The last sample counts, because every call of setFaceExclusivity appends one and the latest
    // call should win: after three calls n is 3 and index 2 is read. With no samples the value
    // stays 0.
    if (n > 0) property.get(&value, ISampleSelector(index_t(n - 1)));
    // The value is unsigned, so an upper limit is the whole range check. It must come before the
    // cast, which would otherwise make an enum value that has no name.
    if (value > kFaceSetExclusive) {
        m_handler("an unknown face exclusivity " + std::to_string(value), "IFaceSetSchema::getFaceExclusivity");
        return kFaceSetNonExclusive;
    }
    return FaceSetExclusivity(value);
}

Abc::IInt32ArrayProperty IFaceSetSchema::getFacesProperty() const {
    return typed_array<Abc::IInt32ArrayProperty>(m_compound, ".faces");
}

ICompoundProperty IFaceSetSchema::getArbGeomParams() const { return compound_of(m_compound, ".arbGeomParams"); }
ICompoundProperty IFaceSetSchema::getUserProperties() const { return compound_of(m_compound, ".userProperties"); }

// The faces and the bounds share one time sampling and are made at once, while ".facesExclusive"
// and the two user compounds wait until they are asked for.
OFaceSetSchema::OFaceSetSchema(const OCompoundProperty& parent, uint32_t timeSamplingIndex)
    : Base(parent.getErrorHandler().getPolicy()), m_compound(parent, ".geom") {
    m_faces = Abc::OArrayProperty(m_compound, ".faces", kInt32, timeSamplingIndex);
    m_bounds = Abc::OScalarProperty(m_compound, ".selfBnds", kBox3d, timeSamplingIndex);
}

void OFaceSetSchema::set(const Sample& sample) {
    if (!valid()) return;
    m_faces.set(array_sample(sample.getFaces().data, kInt32, sample.getFaces().size()));
    // A face set holds only face numbers and no positions to compute bounds from, so the box is
    // stored as the caller gave it, even if it is empty.
    m_bounds.set(sample.getSelfBounds().data());
}

void OFaceSetSchema::setFaceExclusivity(FaceSetExclusivity exclusivity) {
    if (!valid()) return;
    m_exclusivity = exclusivity;
    // The property is made once and without the schema's time sampling index. Calling the setter
    // again adds a sample to it instead of making a second property with the same name.
    if (!m_exclusive.valid()) m_exclusive = Abc::OScalarProperty(m_compound, ".facesExclusive", DataType(Util::kUint32POD));
    // The enum is copied to a uint32_t because set() reads through a pointer, and the memory
    // behind it must have the stored type.
    const uint32_t value = exclusivity;
    m_exclusive.set(&value);
}

// The compound is made on the first request and kept, so a file gets ".arbGeomParams" only if
// someone asks for it, and repeated calls return the same compound instead of creating the name
// twice.
OCompoundProperty OFaceSetSchema::getArbGeomParams() {
    if (!m_arb.valid()) m_arb = OCompoundProperty(m_compound, ".arbGeomParams");
    return m_arb;
}
OCompoundProperty OFaceSetSchema::getUserProperties() {
    if (!m_user.valid()) m_user = OCompoundProperty(m_compound, ".userProperties");
    return m_user;
}

// The pointer serves only to choose the overload: OSchemaObject passes a null pointer of its
// schema type while building the metadata, so the argument must not be dereferenced.
const char* schema_title_of(const OFaceSetSchema*) { return kFaceSetSchemaTitle; }

namespace detail {

// Walks the mesh's child headers in stored order without opening any child, and skips children of
// other schemas. The output list is cleared first, so an invalid mesh gives an empty list rather
// than old names.
void faceSetNames(const IObject& mesh, std::vector<std::string>& names) {
    names.clear();
    if (!mesh.valid()) return;
    for (size_t i = 0; i < mesh.getNumChildren(); ++i) {
        const Abc::ObjectHeader* h = mesh.getChildHeader(i);
        if (h && IFaceSet::matches(*h)) names.push_back(h->getName());
    }
}

// The name alone is not enough: a child of that name that belongs to another schema gives false.
bool hasFaceSet(const IObject& mesh, const std::string& name) {
    if (!mesh.valid()) return false;
    const Abc::ObjectHeader* h = mesh.getChildHeader(name);
    return h && IFaceSet::matches(*h);
}

IFaceSet faceSet(const IObject& mesh, const std::string& name, ErrorHandler& handler) {
    // The check comes before the open, so that both an unknown name and a child of another schema
    // end in the same "no face set" error.
    if (!hasFaceSet(mesh, name)) {
        handler("no face set \"" + name + "\"", "getFaceSet");
        return IFaceSet();
    }
    return IFaceSet(mesh, name);
}

// Returns the set to write to, in each case as a reference. A name that is already in use is
// reported and yields the existing set, so no second child object is made under that name.
OFaceSet& OFaceSets::create(const std::string& name, ErrorHandler& handler) {
    for (OFaceSet& set : m_sets)
        if (set.getName() == name) {
            handler("a second face set \"" + name + "\"", "createFaceSet");
            return set;
        }
    // Face sets are written as children of the mesh object, so creation needs a valid m_mesh. The
    // m_invalid member is there because the function has to return a reference even on failure.
    if (!m_mesh.valid()) {
        handler("a face set of a mesh that is not an object's", "createFaceSet");
        return m_invalid;
    }
    // The new set takes the time sampling held here. The reference returned below points into
    // m_sets and lasts only as long as that container keeps the element in place.
    m_sets.emplace_back(m_mesh, name, m_sampling);
    return m_sets.back();
}

bool OFaceSets::has(const std::string& name) const {
    for (const OFaceSet& set : m_sets)
        if (set.getName() == name) return true;
    return false;
}

// Unlike create(), this returns the set by value, and an unknown name gives a default-made one
// after the error.
OFaceSet OFaceSets::get(const std::string& name, ErrorHandler& handler) const {
    for (const OFaceSet& set : m_sets)
        if (set.getName() == name) return set;
    handler("no face set \"" + name + "\"", "getFaceSet");
    return OFaceSet();
}

// The names come out in the order of creation, because create() appends.
void OFaceSets::names(std::vector<std::string>& out) const {
    out.clear();
    for (const OFaceSet& set : m_sets) out.push_back(set.getName());
}

}  // namespace detail

// --------------------------------------------------------- polygon meshes

IPolyMeshSchema::IPolyMeshSchema(const ICompoundProperty& parent, const std::string& name)
    : Base(parent.getErrorHandler().getPolicy()) {
    m_compound = schema_compound(parent, name, m_handler, "polygon mesh", "IPolyMeshSchema");
}

// The writer makes "P" in its constructor and adds one sample to it in each set(), so its count is
// the count of the mesh. The optional arrays may be absent and cannot serve for this.
size_t IPolyMeshSchema::getNumSamples() const {
    const Abc::IV3fArrayProperty p = getPositionsProperty();
    return p.valid() ? p.getNumSamples() : 0;
}

TimeSamplingPtr IPolyMeshSchema::getTimeSampling() const {
    const Abc::IV3fArrayProperty p = getPositionsProperty();
    return p.valid() ? p.getTimeSampling() : nullptr;
}

// Only the two face arrays count as connectivity here; changing UVs, normals or velocities does
// not alter the result.
MeshTopologyVariance IPolyMeshSchema::getTopologyVariance() const {
    return variance(m_compound, {".faceIndices", ".faceCounts"});
}

void IPolyMeshSchema::get(Sample& sample, const ISampleSelector& selector) const {
    sample.reset();
    if (!valid()) return;
    const char* context = "IPolyMeshSchema::get";
    // Each property is read on its own: an absent or wrongly typed one leaves a null pointer in
    // the sample and the rest are still read. UVs and normals are not part of this sample and come
    // from getUVsParam() and getNormalsParam().
    sample.m_positions = read_array<V3f>(m_compound, "P", kV3f, selector, m_handler, context);
    sample.m_indices = read_array<int32_t>(m_compound, ".faceIndices", kInt32, selector, m_handler, context);
    sample.m_counts = read_array<int32_t>(m_compound, ".faceCounts", kInt32, selector, m_handler, context);
    sample.m_velocities = read_array<V3f>(m_compound, ".velocities", kV3f, selector, m_handler, context);
    read_scalar(m_compound, ".selfBnds", kBox3d, sample.m_bounds.data(), selector, m_handler, context);
}

IPolyMeshSchema::Sample IPolyMeshSchema::getValue(const ISampleSelector& selector) const {
    Sample sample;
    get(sample, selector);
    return sample;
}

IV2fGeomParam IPolyMeshSchema::getUVsParam() const { return geom_param<IV2fGeomParam>(m_compound, "uv"); }
IN3fGeomParam IPolyMeshSchema::getNormalsParam() const { return geom_param<IN3fGeomParam>(m_compound, "N"); }
Abc::IV3fArrayProperty IPolyMeshSchema::getPositionsProperty() const {
    return typed_array<Abc::IV3fArrayProperty>(m_compound, "P");
}
Abc::IInt32ArrayProperty IPolyMeshSchema::getFaceIndicesProperty() const {
    return typed_array<Abc::IInt32ArrayProperty>(m_compound, ".faceIndices");
}
Abc::IInt32ArrayProperty IPolyMeshSchema::getFaceCountsProperty() const {
    return typed_array<Abc::IInt32ArrayProperty>(m_compound, ".faceCounts");
}
Abc::IV3fArrayProperty IPolyMeshSchema::getVelocitiesProperty() const {
    return typed_array<Abc::IV3fArrayProperty>(m_compound, ".velocities");
}

// The object that owns the compound is the mesh itself, and its children are the candidates for
// face sets.
void IPolyMeshSchema::getFaceSetNames(std::vector<std::string>& names) const {
    detail::faceSetNames(m_compound.getObject(), names);
}
bool IPolyMeshSchema::hasFaceSet(const std::string& name) const { return detail::hasFaceSet(m_compound.getObject(), name); }
IFaceSet IPolyMeshSchema::getFaceSet(const std::string& name) const {
    return detail::faceSet(m_compound.getObject(), name, m_handler);
}

ICompoundProperty IPolyMeshSchema::getArbGeomParams() const { return compound_of(m_compound, ".arbGeomParams"); }
ICompoundProperty IPolyMeshSchema::getUserProperties() const { return compound_of(m_compound, ".userProperties"); }

// Positions, face arrays and bounds exist from the start. Velocities, UVs and normals are left for
// set() to make, so a mesh that never has them stores no such properties.
OPolyMeshSchema::OPolyMeshSchema(const OCompoundProperty& parent, uint32_t timeSamplingIndex)
    : Base(parent.getErrorHandler().getPolicy()), m_compound(parent, ".geom"), m_sampling(timeSamplingIndex) {
    m_positions = Abc::OArrayProperty(m_compound, "P", kV3f, timeSamplingIndex, interpretation("point"));
    m_indices = Abc::OArrayProperty(m_compound, ".faceIndices", kInt32, timeSamplingIndex);
    m_counts = Abc::OArrayProperty(m_compound, ".faceCounts", kInt32, timeSamplingIndex);
    m_bounds = Abc::OScalarProperty(m_compound, ".selfBnds", kBox3d, timeSamplingIndex);
}

void OPolyMeshSchema::set(const Sample& sample) {
    if (!valid()) return;
    // The required properties get a sample on every call, even from empty arrays, so that index i
    // means the same mesh sample in each of them.
    m_positions.set(array_sample(sample.getPositions().data, kV3f, sample.getPositions().size()));
    m_indices.set(array_sample(sample.getFaceIndices().data, kInt32, sample.getFaceIndices().size()));
    m_counts.set(array_sample(sample.getFaceCounts().data, kInt32, sample.getFaceCounts().size()));
    const Box3d box = bounds_to_store(sample.getSelfBounds(), sample.getPositions());
    m_bounds.set(box.data());
    set_lazily(m_compound, m_velocities, ".velocities", kV3f, m_sampling, m_count, sample.getVelocities().data,
               sample.getVelocities().size(), interpretation("vector"));
    set_param_lazily(m_compound, m_uvs, "uv", m_sampling, m_count, sample.getUVs());
    set_param_lazily(m_compound, m_normals, "N", m_sampling, m_count, sample.getNormals());
    // This has to come last, because the lazy writes above take m_count as the number of earlier
    // samples. If it were raised first, velocities given in the very first sample would get one
    // empty sample of padding and land at index 1 instead of 0.
    ++m_count;
}

OCompoundProperty OPolyMeshSchema::getArbGeomParams() {
    if (!m_arb.valid()) m_arb = OCompoundProperty(m_compound, ".arbGeomParams");
    return m_arb;
}
OCompoundProperty OPolyMeshSchema::getUserProperties() {
    if (!m_user.valid()) m_user = OCompoundProperty(m_compound, ".userProperties");
    return m_user;
}

const char* schema_title_of(const OPolyMeshSchema*) { return kPolyMeshSchemaTitle; }

// ----------------------------------------------------- subdivision meshes

ISubDSchema::ISubDSchema(const ICompoundProperty& parent, const std::string& name)
    : Base(parent.getErrorHandler().getPolicy()) {
    m_compound = schema_compound(parent, name, m_handler, "subdivision mesh", "ISubDSchema");
}

size_t ISubDSchema::getNumSamples() const {
    const Abc::IV3fArrayProperty p = getPositionsProperty();
    return p.valid() ? p.getNumSamples() : 0;
}

TimeSamplingPtr ISubDSchema::getTimeSampling() const {
    const Abc::IV3fArrayProperty p = getPositionsProperty();
    return p.valid() ? p.getTimeSampling() : nullptr;
}

// Creases, corners, holes, the scheme and the boundary settings count as connectivity too, so an
// animated crease sharpness alone gives kHeterogeneousTopology. Those that were never written
// count as constant.
MeshTopologyVariance ISubDSchema::getTopologyVariance() const {
    return variance(m_compound, {".faceIndices", ".faceCounts", ".creaseIndices", ".creaseLengths", ".creaseSharpnesses",
                                 ".cornerIndices", ".cornerSharpnesses", ".holes", ".scheme", ".interpolateBoundary",
                                 ".faceVaryingInterpolateBoundary", ".faceVaryingPropagateCorners"});
}

void ISubDSchema::get(Sample& sample, const ISampleSelector& selector) const {
    sample.reset();
    if (!valid()) return;
    const char* context = "ISubDSchema::get";
    const ICompoundProperty& c = m_compound;
    ErrorHandler& h = m_handler;
    sample.m_positions = read_array<V3f>(c, "P", kV3f, selector, h, context);
    sample.m_indices = read_array<int32_t>(c, ".faceIndices", kInt32, selector, h, context);
    sample.m_counts = read_array<int32_t>(c, ".faceCounts", kInt32, selector, h, context);
    sample.m_crease_indices = read_array<int32_t>(c, ".creaseIndices", kInt32, selector, h, context);
    sample.m_crease_lengths = read_array<int32_t>(c, ".creaseLengths", kInt32, selector, h, context);
    sample.m_crease_sharpnesses = read_array<float>(c, ".creaseSharpnesses", kFloat32, selector, h, context);
    sample.m_corner_indices = read_array<int32_t>(c, ".cornerIndices", kInt32, selector, h, context);
    sample.m_corner_sharpnesses = read_array<float>(c, ".cornerSharpnesses", kFloat32, selector, h, context);
    sample.m_holes = read_array<int32_t>(c, ".holes", kInt32, selector, h, context);
    sample.m_velocities = read_array<V3f>(c, ".velocities", kV3f, selector, h, context);
    // The string and the integers are read straight into the sample's members. An absent one keeps
    // the value reset() gave it, and one of another type does so after an error.
    read_scalar(c, ".scheme", DataType(Util::kStringPOD), &sample.m_scheme, selector, h, context);
    read_scalar(c, ".interpolateBoundary", kInt32, &sample.m_interpolate_boundary, selector, h, context);
    read_scalar(c, ".faceVaryingInterpolateBoundary", kInt32, &sample.m_fv_interpolate_boundary, selector, h, context);
    read_scalar(c, ".faceVaryingPropagateCorners", kInt32, &sample.m_fv_propagate_corners, selector, h, context);
    read_scalar(c, ".selfBnds", kBox3d, sample.m_bounds.data(), selector, h, context);
}

ISubDSchema::Sample ISubDSchema::getValue(const ISampleSelector& selector) const {
    Sample sample;
    get(sample, selector);
    return sample;
}

IV2fGeomParam ISubDSchema::getUVsParam() const { return geom_param<IV2fGeomParam>(m_compound, "uv"); }
Abc::IV3fArrayProperty ISubDSchema::getPositionsProperty() const { return typed_array<Abc::IV3fArrayProperty>(m_compound, "P"); }
Abc::IInt32ArrayProperty ISubDSchema::getFaceIndicesProperty() const {
    return typed_array<Abc::IInt32ArrayProperty>(m_compound, ".faceIndices");
}
Abc::IInt32ArrayProperty ISubDSchema::getFaceCountsProperty() const {
    return typed_array<Abc::IInt32ArrayProperty>(m_compound, ".faceCounts");
}
Abc::IInt32ArrayProperty ISubDSchema::getCreaseIndicesProperty() const {
    return typed_array<Abc::IInt32ArrayProperty>(m_compound, ".creaseIndices");
}
Abc::IInt32ArrayProperty ISubDSchema::getCreaseLengthsProperty() const {
    return typed_array<Abc::IInt32ArrayProperty>(m_compound, ".creaseLengths");
}
Abc::IFloatArrayProperty ISubDSchema::getCreaseSharpnessesProperty() const {
    return typed_array<Abc::IFloatArrayProperty>(m_compound, ".creaseSharpnesses");
}
Abc::IInt32ArrayProperty ISubDSchema::getCornerIndicesProperty() const {
    return typed_array<Abc::IInt32ArrayProperty>(m_compound, ".cornerIndices");
}
Abc::IFloatArrayProperty ISubDSchema::getCornerSharpnessesProperty() const {
    return typed_array<Abc::IFloatArrayProperty>(m_compound, ".cornerSharpnesses");
}
Abc::IInt32ArrayProperty ISubDSchema::getHolesProperty() const {
    return typed_array<Abc::IInt32ArrayProperty>(m_compound, ".holes");
}
Abc::IV3fArrayProperty ISubDSchema::getVelocitiesProperty() const {
    return typed_array<Abc::IV3fArrayProperty>(m_compound, ".velocities");
}

void ISubDSchema::getFaceSetNames(std::vector<std::string>& names) const {
    detail::faceSetNames(m_compound.getObject(), names);
}
bool ISubDSchema::hasFaceSet(const std::string& name) const { return detail::hasFaceSet(m_compound.getObject(), name); }
IFaceSet ISubDSchema::getFaceSet(const std::string& name) const {
    return detail::faceSet(m_compound.getObject(), name, m_handler);
}

ICompoundProperty ISubDSchema::getArbGeomParams() const { return compound_of(m_compound, ".arbGeomParams"); }
ICompoundProperty ISubDSchema::getUserProperties() const { return compound_of(m_compound, ".userProperties"); }

// The scheme and the three boundary settings are required scalars, written with every sample,
// while creases, corners and holes are made only when a sample has some.
OSubDSchema::OSubDSchema(const OCompoundProperty& parent, uint32_t timeSamplingIndex)
    : Base(parent.getErrorHandler().getPolicy()), m_compound(parent, ".geom"), m_sampling(timeSamplingIndex) {
    m_positions = Abc::OArrayProperty(m_compound, "P", kV3f, timeSamplingIndex, interpretation("point"));
    m_indices = Abc::OArrayProperty(m_compound, ".faceIndices", kInt32, timeSamplingIndex);
    m_counts = Abc::OArrayProperty(m_compound, ".faceCounts", kInt32, timeSamplingIndex);
    m_scheme = Abc::OScalarProperty(m_compound, ".scheme", DataType(Util::kStringPOD), timeSamplingIndex);
    m_interpolate_boundary = Abc::OScalarProperty(m_compound, ".interpolateBoundary", kInt32, timeSamplingIndex);
    m_fv_interpolate_boundary = Abc::OScalarProperty(m_compound, ".faceVaryingInterpolateBoundary", kInt32, timeSamplingIndex);
    m_fv_propagate_corners = Abc::OScalarProperty(m_compound, ".faceVaryingPropagateCorners", kInt32, timeSamplingIndex);
    m_bounds = Abc::OScalarProperty(m_compound, ".selfBnds", kBox3d, timeSamplingIndex);
}

// Supplies the compound, the sampling and the current m_count to set_lazily, so it must be called
// from set() before the count goes up.
void OSubDSchema::set_optional(Abc::OArrayProperty& property, const char* name, const DataType& type, const void* data,
                               size_t count) {
    set_lazily(m_compound, property, name, type, m_sampling, m_count, data, count);
}

void OSubDSchema::set(const Sample& sample) {
    if (!valid()) return;
    m_positions.set(array_sample(sample.getPositions().data, kV3f, sample.getPositions().size()));
    m_indices.set(array_sample(sample.getFaceIndices().data, kInt32, sample.getFaceIndices().size()));
    m_counts.set(array_sample(sample.getFaceCounts().data, kInt32, sample.getFaceCounts().size()));
    // Each optional array starts by itself: crease indices may begin at sample 0 and holes at
    // sample 4, and each is padded by its own number of missing samples.
    set_optional(m_crease_indices, ".creaseIndices", kInt32, sample.getCreaseIndices().data, sample.getCreaseIndices().size());
    set_optional(m_crease_lengths, ".creaseLengths", kInt32, sample.getCreaseLengths().data, sample.getCreaseLengths().size());
    set_optional(m_crease_sharpnesses, ".creaseSharpnesses", kFloat32, sample.getCreaseSharpnesses().data,
                 sample.getCreaseSharpnesses().size());
    set_optional(m_corner_indices, ".cornerIndices", kInt32, sample.getCornerIndices().data, sample.getCornerIndices().size());
    set_optional(m_corner_sharpnesses, ".cornerSharpnesses", kFloat32, sample.getCornerSharpnesses().data,
                 sample.getCornerSharpnesses().size());
    set_optional(m_holes, ".holes", kInt32, sample.getHoles().data, sample.getHoles().size());
    m_scheme.set(&sample.getSubdivisionScheme());
    // Named int32_t variables are needed because the scalars are set through pointers and the
    // memory must match kInt32.
    const int32_t boundary = sample.getInterpolateBoundary(), fv_boundary = sample.getFaceVaryingInterpolateBoundary(),
                  fv_corners = sample.getFaceVaryingPropagateCorners();
    m_interpolate_boundary.set(&boundary);
    m_fv_interpolate_boundary.set(&fv_boundary);
    m_fv_propagate_corners.set(&fv_corners);
    const Box3d box = bounds_to_store(sample.getSelfBounds(), sample.getPositions());
    m_bounds.set(box.data());
    // Velocities bypass set_optional because that helper takes no metadata, and they have to be
    // marked as vectors.
    set_lazily(m_compound, m_velocities, ".velocities", kV3f, m_sampling, m_count, sample.getVelocities().data,
               sample.getVelocities().size(), interpretation("vector"));
    set_param_lazily(m_compound, m_uvs, "uv", m_sampling, m_count, sample.getUVs());
    ++m_count;
}

OCompoundProperty OSubDSchema::getArbGeomParams() {
    if (!m_arb.valid()) m_arb = OCompoundProperty(m_compound, ".arbGeomParams");
    return m_arb;
}
OCompoundProperty OSubDSchema::getUserProperties() {
    if (!m_user.valid()) m_user = OCompoundProperty(m_compound, ".userProperties");
    return m_user;
}

const char* schema_title_of(const OSubDSchema*) { return kSubDSchemaTitle; }

// ---------------------------------------------------------------- curves

ICurvesSchema::ICurvesSchema(const ICompoundProperty& parent, const std::string& name)
    : Base(parent.getErrorHandler().getPolicy()) {
    m_compound = schema_compound(parent, name, m_handler, "curves", "ICurvesSchema");
}

size_t ICurvesSchema::getNumSamples() const {
    const Abc::IV3fArrayProperty p = getPositionsProperty();
    return p.valid() ? p.getNumSamples() : 0;
}

TimeSamplingPtr ICurvesSchema::getTimeSampling() const {
    const Abc::IV3fArrayProperty p = getPositionsProperty();
    return p.valid() ? p.getTimeSampling() : nullptr;
}

// Orders and knots count as connectivity along with the vertex counts and the curve kind. Weights,
// widths and velocities are not in the list, so animating them alone does not change the result.
MeshTopologyVariance ICurvesSchema::getTopologyVariance() const {
    return variance(m_compound, {"nVertices", "curveBasisAndType", ".orders", ".knots"});
}

void ICurvesSchema::get(Sample& sample, const ISampleSelector& selector) const {
    sample.reset();
    if (!valid()) return;
    const char* context = "ICurvesSchema::get";
    std::array<uint8_t, 4> kind{};
    // Without its kind a curve cannot be interpreted, so this property is required. Its absence is
    // tested here because read_scalar returns false for a missing property without reporting it.
    const PropertyHeader* h = m_compound.getPropertyHeader("curveBasisAndType");
    if (!h) {
        m_handler("curves without \"curveBasisAndType\"", context);
        return;
    }
    if (!read_scalar(m_compound, "curveBasisAndType", kBasisAndType, kind.data(), selector, m_handler, context)) return;
    // The stored bytes: type, wrap, basis (and the basis again).
    if (kind[0] > kVariableOrder || kind[1] > kPeriodic || kind[2] > kPowerBasis) {
        // The bytes are unsigned, so the upper limits suffice, and they are checked before the
        // casts to enums below. std::to_string promotes each byte to an integer, so the message
        // shows numbers and not characters.
        m_handler("an unknown curve type, wrap or basis (" + std::to_string(kind[0]) + ", " + std::to_string(kind[1]) +
                      ", " + std::to_string(kind[2]) + ")",
                  context);
        return;
    }
    // The values are gathered in a local sample and moved out at the end. If an exception leaves
    // the function in between, the caller's sample is still in its reset state and not half
    // filled.
    Sample read;
    read.m_type = CurveType(kind[0]);
    read.m_wrap = CurvePeriodicity(kind[1]);
    read.m_basis = BasisType(kind[2]);
    read.m_positions = read_array<V3f>(m_compound, "P", kV3f, selector, m_handler, context);
    read.m_counts = read_array<int32_t>(m_compound, "nVertices", kInt32, selector, m_handler, context);
    read.m_orders = read_array<uint8_t>(m_compound, ".orders", kUint8, selector, m_handler, context);
    read.m_knots = read_array<float>(m_compound, ".knots", kFloat32, selector, m_handler, context);
    read.m_weights = read_array<float>(m_compound, "w", kFloat32, selector, m_handler, context);
    read.m_velocities = read_array<V3f>(m_compound, ".velocities", kV3f, selector, m_handler, context);
    read_scalar(m_compound, ".selfBnds", kBox3d, read.m_bounds.data(), selector, m_handler, context);
    sample = std::move(read);
}

ICurvesSchema::Sample ICurvesSchema::getValue(const ISampleSelector& selector) const {
    Sample sample;
    get(sample, selector);
    return sample;
}

IFloatGeomParam ICurvesSchema::getWidthsParam() const { return geom_param<IFloatGeomParam>(m_compound, "width"); }
IV2fGeomParam ICurvesSchema::getUVsParam() const { return geom_param<IV2fGeomParam>(m_compound, "uv"); }
IN3fGeomParam ICurvesSchema::getNormalsParam() const { return geom_param<IN3fGeomParam>(m_compound, "N"); }
Abc::IV3fArrayProperty ICurvesSchema::getPositionsProperty() const {
    return typed_array<Abc::IV3fArrayProperty>(m_compound, "P");
}
Abc::IInt32ArrayProperty ICurvesSchema::getNumVerticesProperty() const {
    return typed_array<Abc::IInt32ArrayProperty>(m_compound, "nVertices");
}
Abc::IV3fArrayProperty ICurvesSchema::getVelocitiesProperty() const {
    return typed_array<Abc::IV3fArrayProperty>(m_compound, ".velocities");
}
Abc::IFloatArrayProperty ICurvesSchema::getPositionWeightsProperty() const {
    return typed_array<Abc::IFloatArrayProperty>(m_compound, "w");
}
Abc::ITypedArrayProperty<Abc::Uint8TPTraits> ICurvesSchema::getOrdersProperty() const {
    return typed_array<Abc::ITypedArrayProperty<Abc::Uint8TPTraits>>(m_compound, ".orders");
}
Abc::IFloatArrayProperty ICurvesSchema::getKnotsProperty() const {
    return typed_array<Abc::IFloatArrayProperty>(m_compound, ".knots");
}

ICompoundProperty ICurvesSchema::getArbGeomParams() const { return compound_of(m_compound, ".arbGeomParams"); }
ICompoundProperty ICurvesSchema::getUserProperties() const { return compound_of(m_compound, ".userProperties"); }

OCurvesSchema::OCurvesSchema(const OCompoundProperty& parent, uint32_t timeSamplingIndex)
    : Base(parent.getErrorHandler().getPolicy()), m_compound(parent, ".geom"), m_sampling(timeSamplingIndex) {
    m_positions = Abc::OArrayProperty(m_compound, "P", kV3f, timeSamplingIndex, interpretation("point"));
    m_counts = Abc::OArrayProperty(m_compound, "nVertices", kInt32, timeSamplingIndex);
    m_basis_and_type = Abc::OScalarProperty(m_compound, "curveBasisAndType", kBasisAndType, timeSamplingIndex);
    m_bounds = Abc::OScalarProperty(m_compound, ".selfBnds", kBox3d, timeSamplingIndex);
}

// Has the role of the subdivision writer's helper but also passes metadata on, so velocities can
// go through it here.
void OCurvesSchema::set_optional(Abc::OArrayProperty& property, const char* name, const DataType& type, const void* data,
                                 size_t count, const MetaData& meta) {
    set_lazily(m_compound, property, name, type, m_sampling, m_count, data, count, meta);
}

void OCurvesSchema::set(const Sample& sample) {
    if (!valid()) return;
    m_positions.set(array_sample(sample.getPositions().data, kV3f, sample.getPositions().size()));
    m_counts.set(array_sample(sample.getCurvesNumVertices().data, kInt32, sample.getCurvesNumVertices().size()));
    // The order must match what get() decodes: type, wrap, basis. The fourth byte repeats the
    // basis to fill the four-byte type, and get() does not look at it.
    const std::array<uint8_t, 4> kind{uint8_t(sample.getType()), uint8_t(sample.getWrap()), uint8_t(sample.getBasis()),
                                      uint8_t(sample.getBasis())};
    m_basis_and_type.set(kind.data());
    const Box3d box = bounds_to_store(sample.getSelfBounds(), sample.getPositions());
    m_bounds.set(box.data());
    set_optional(m_weights, "w", kFloat32, sample.getPositionWeights().data, sample.getPositionWeights().size());
    set_optional(m_orders, ".orders", kUint8, sample.getOrders().data, sample.getOrders().size());
    set_optional(m_knots, ".knots", kFloat32, sample.getKnots().data, sample.getKnots().size());
    set_optional(m_velocities, ".velocities", kV3f, sample.getVelocities().data, sample.getVelocities().size(),
                 interpretation("vector"));
    // Widths, UVs and normals are parameters with a scope and optional indices, so they take the
    // parameter path; the same m_count lines them up with the arrays above.
    set_param_lazily(m_compound, m_widths, "width", m_sampling, m_count, sample.getWidths());
    set_param_lazily(m_compound, m_uvs, "uv", m_sampling, m_count, sample.getUVs());
    set_param_lazily(m_compound, m_normals, "N", m_sampling, m_count, sample.getNormals());
    // Raised only after all optional properties are written, since each of them pads by the old
    // value.
    ++m_count;
}

OCompoundProperty OCurvesSchema::getArbGeomParams() {
    if (!m_arb.valid()) m_arb = OCompoundProperty(m_compound, ".arbGeomParams");
    return m_arb;
}
OCompoundProperty OCurvesSchema::getUserProperties() {
    if (!m_user.valid()) m_user = OCompoundProperty(m_compound, ".userProperties");
    return m_user;
}

const char* schema_title_of(const OCurvesSchema*) { return kCurvesSchemaTitle; }

}  // namespace AbcGeom
}  // namespace qd_abc
