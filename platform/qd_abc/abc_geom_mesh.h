#pragma once
// Geometry schemas, second half: polygon meshes, subdivision meshes, face
// sets and curves. Readers hand on what the file holds: face indices, face
// counts, face-set faces and crease indices are not checked against the
// mesh here; their users check them.

#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "qd_abc/abc_geom.h"
#include "qd_abc/abc_geom_param.h"

namespace qd_abc {
namespace AbcGeom {

// The readers return these from getSchemaTitle(). Curves are at v2 while the other three are at
// v1, so the version can't be assumed to be the same across schemas.
constexpr const char* kPolyMeshSchemaTitle = "AbcGeom_PolyMesh_v1";
constexpr const char* kSubDSchemaTitle = "AbcGeom_SubD_v1";
constexpr const char* kFaceSetSchemaTitle = "AbcGeom_FaceSet_v1";
constexpr const char* kCurvesSchemaTitle = "AbcGeom_Curve_v2";

// The empty box: minimum at the largest double, maximum at the lowest.
inline Box3d emptyBox() {
    // The box is inverted so that growing it by a first point yields just that point: for x = 5,
    // min(m, 5) and max(-m, 5) are both 5. The lowest double is -m; numeric_limits<double>::min()
    // is the smallest positive normal value and would give wrong maxima for all-negative points.
    const double m = std::numeric_limits<double>::max();
    return {m, m, m, -m, -m, -m};
}
// True when some axis has its minimum above its maximum (or is NaN).
bool isEmpty(const Box3d& box);
// The box of the points; the empty box for none.
Box3d boundsOf(const V3f* points, size_t count);

// A read array sample of one element type; it shares the stored data.
template <class T>
class TypedArraySample {
public:
    using value_type = T;
    // The sample must be non-null and must hold elements laid out as T. Neither is tested here, so
    // whoever builds one has to check the stored type first; the readers do this and leave a
    // mismatched array out.
    explicit TypedArraySample(Abc::ArraySamplePtr sample) : m_sample(std::move(sample)) {}
    // A plain cast of the raw storage: a wrong T is not noticed and would misread the bytes. The
    // pointer stays usable while this object or another holder of the sample lives.
    const T* get() const { return static_cast<const T*>(m_sample->getData()); }
    // Counted in elements of T, not in single numbers, since end() adds it to a T pointer. Ten V3f
    // points must give 10; a count of 30 floats would put end() twenty points past the data.
    size_t size() const { return m_sample->size(); }
    // Not bounds-checked. Indices taken from a file, such as face indices, must be compared with
    // size() before they are used here.
    const T& operator[](size_t i) const { return get()[i]; }
    const T* begin() const { return get(); }
    const T* end() const { return get() + size(); }
    const Dimensions& getDimensions() const { return m_sample->getDimensions(); }
    // Copy this pointer to keep the data alive after the wrapper is gone.
    const Abc::ArraySamplePtr& getPtr() const { return m_sample; }

private:
    Abc::ArraySamplePtr m_sample;  // never null
};
// Null when the sample has no such array.
using Int32ArraySamplePtr = std::shared_ptr<const TypedArraySample<int32_t>>;
using FloatArraySamplePtr = std::shared_ptr<const TypedArraySample<float>>;
using UcharArraySamplePtr = std::shared_ptr<const TypedArraySample<uint8_t>>;
using P3fArraySamplePtr = std::shared_ptr<const TypedArraySample<V3f>>;
using V3fArraySamplePtr = std::shared_ptr<const TypedArraySample<V3f>>;

// Values handed to a writer: a view of the caller's array, which must live
// until the sample is set.
template <class T>
struct ArrayRef {
    // A default view is null with count 0, which is how a sample says that an optional array is
    // not given.
    const T* data = nullptr;
    size_t count = 0;
    ArrayRef() = default;
    // The count is trusted as passed: values must point to at least n elements, or may be null
    // when n is 0.
    ArrayRef(const T* values, size_t n) : data(values), count(n) {}
    // Implicit, so a vector can be passed straight to the sample constructors and setters. The
    // view goes stale if the vector reallocates, for example by push_back() between setPositions()
    // and set(). A temporary vector dies at the end of its full expression, so storing a view of
    // one in a sample leaves it dangling.
    ArrayRef(const std::vector<T>& values) : data(values.data()), count(values.size()) {}  // NOLINT: views a vector
    size_t size() const { return count; }
    // Looks at the count alone, so a view of an empty vector and a default view are the same to a
    // writer: an optional array can't be marked as present but empty.
    bool empty() const { return count == 0; }
    const T& operator[](size_t i) const { return data[i]; }
};

// Read from the properties' stored constancy: positions that change make
// it homogeneous, connectivity that changes heterogeneous.
enum MeshTopologyVariance { kConstantTopology = 0, kHomogeneousTopology = 1, kHeterogeneousTopology = 2 };

// ------------------------------------------------------------- face sets

enum FaceSetExclusivity { kFaceSetNonExclusive = 0, kFaceSetExclusive = 1 };

// Reads one face set, a list of face numbers of the mesh it is a child of. The compound is its one
// data member here, so valid() and reset() deal with nothing else.
class IFaceSetSchema : public Abc::Base {
public:
    // Callers get read access only; the values are put in by the schema, which is a friend.
    class Sample {
    public:
        const Int32ArraySamplePtr& getFaces() const { return m_faces; }
        const Box3d& getSelfBounds() const { return m_bounds; }
        // Tests that the array exists, not that it has entries: a face set stored with zero faces
        // still gives a valid sample.
        bool valid() const { return m_faces != nullptr; }
        // Assigning a fresh sample restores the member defaults, the empty box among them, and
        // lets go of the shared array. A field added later is covered as long as it has a default
        // initializer.
        void reset() { *this = Sample(); }

    private:
        friend class IFaceSetSchema;
        Int32ArraySamplePtr m_faces;
        Box3d m_bounds = emptyBox();
    };
    IFaceSetSchema() = default;
    // The default name is the child compound that holds the geometry; pass another name when the
    // schema sits elsewhere under the parent.
    IFaceSetSchema(const ICompoundProperty& parent, const std::string& name = ".geom");
    static const char* getSchemaTitle() { return kFaceSetSchemaTitle; }
    bool valid() const { return m_compound.valid(); }
    size_t getNumSamples() const;
    TimeSamplingPtr getTimeSampling() const;
    bool isConstant() const;
    // The faces as stored (not checked against any mesh).
    void get(Sample& sample, const ISampleSelector& selector = ISampleSelector()) const;
    Sample getValue(const ISampleSelector& selector = ISampleSelector()) const;
    // Non-exclusive when not recorded; an unknown value reads as
    // non-exclusive with an error.
    FaceSetExclusivity getFaceExclusivity() const;
    Abc::IInt32ArrayProperty getFacesProperty() const;
    const ICompoundProperty& getPtr() const { return m_compound; }
    ICompoundProperty getArbGeomParams() const;
    ICompoundProperty getUserProperties() const;
    void reset() { m_compound = ICompoundProperty(); }

private:
    ICompoundProperty m_compound;
};

// Writes one face set. Mesh users normally get one from createFaceSet(), which gives it the mesh's
// time sampling, instead of building it by hand.
class OFaceSetSchema : public Abc::Base {
public:
    // Holds a view of the caller's face numbers but its own copy of the box.
    class Sample {
    public:
        Sample() = default;
        explicit Sample(ArrayRef<int32_t> faces) : m_faces(faces) {}
        ArrayRef<int32_t> getFaces() const { return m_faces; }
        void setFaces(ArrayRef<int32_t> faces) { m_faces = faces; }
        const Box3d& getSelfBounds() const { return m_bounds; }
        // The sample has face numbers but no positions, so unlike a mesh sample it holds nothing
        // from which a box could be worked out.
        void setSelfBounds(const Box3d& box) { m_bounds = box; }
        void reset() { *this = Sample(); }

    private:
        ArrayRef<int32_t> m_faces;
        Box3d m_bounds = emptyBox();
    };
    OFaceSetSchema() = default;
    OFaceSetSchema(const OCompoundProperty& parent, uint32_t timeSamplingIndex = 0);
    bool valid() const { return m_compound.valid(); }
    void set(const Sample& sample);
    void setFaceExclusivity(FaceSetExclusivity exclusivity);
    // Answered from the member, which starts as non-exclusive, so it can be asked before any
    // exclusivity has been set.
    FaceSetExclusivity getFaceExclusivity() const { return m_exclusivity; }
    // Counts the samples of the faces array itself and gives 0 while that property is not valid.
    // Face sets thus keep their own count, which can differ from the mesh's when set() is called
    // on one more often than on the other.
    size_t getNumSamples() const { return m_faces.valid() ? m_faces.getNumSamples() : 0; }
    const OCompoundProperty& getPtr() const { return m_compound; }
    OCompoundProperty getArbGeomParams();
    OCompoundProperty getUserProperties();

private:
    OCompoundProperty m_compound;
    Abc::OArrayProperty m_faces;
    Abc::OScalarProperty m_bounds, m_exclusive;
    FaceSetExclusivity m_exclusivity = kFaceSetNonExclusive;
    OCompoundProperty m_arb, m_user;
};

// Overloaded on the pointer type, so that template code can get a writer schema's title from its
// type alone.
const char* schema_title_of(const OFaceSetSchema*);
using IFaceSet = ISchemaObject<IFaceSetSchema>;
using OFaceSet = OSchemaObject<OFaceSetSchema>;

namespace detail {
// The face sets of a mesh object: its children of the face-set schema, in
// child order.
void faceSetNames(const IObject& mesh, std::vector<std::string>& names);
bool hasFaceSet(const IObject& mesh, const std::string& name);
// A free function has no error handler of its own, so the calling schema passes one in.
IFaceSet faceSet(const IObject& mesh, const std::string& name, ErrorHandler& handler);

// The face sets a mesh writer made, each a child object of the mesh.
class OFaceSets {
public:
    // Only records the mesh and the sampling index. It has to run before create(), which makes
    // children of m_mesh; sets that already exist are not moved to a new mesh or sampling by a
    // later call.
    void attach(const OObject& mesh, uint32_t timeSamplingIndex) {
        m_mesh = mesh;
        m_sampling = timeSamplingIndex;
    }
    // A second face set of one name is refused (the handler gets it) and
    // the first is returned.
    OFaceSet& create(const std::string& name, ErrorHandler& handler);
    bool has(const std::string& name) const;
    // The face set of that name; an invalid one (and an error) when none.
    OFaceSet get(const std::string& name, ErrorHandler& handler) const;
    void names(std::vector<std::string>& out) const;

private:
    OObject m_mesh;
    uint32_t m_sampling = 0;
    // A deque keeps references to its elements when it grows at either end, unlike a vector, and
    // create() hands out such references. Inserting or erasing in the middle would still
    // invalidate them.
    std::deque<OFaceSet> m_sets;  // references stay valid as sets are added
    // A function returning OFaceSet& needs an object to refer to even when it has no set to give;
    // this default one can serve.
    OFaceSet m_invalid;
};
}  // namespace detail

// --------------------------------------------------------- polygon meshes

class IPolyMeshSchema : public Abc::Base {
public:
    // One time sample of the mesh. Copying it copies shared pointers, not the arrays, so samples
    // are cheap to pass around and may outlive the schema that filled them.
    class Sample {
    public:
        // P3fArraySamplePtr and V3fArraySamplePtr are the same type, so the compiler does not
        // catch positions and velocities being swapped.
        const P3fArraySamplePtr& getPositions() const { return m_positions; }
        const Int32ArraySamplePtr& getFaceIndices() const { return m_indices; }
        const Int32ArraySamplePtr& getFaceCounts() const { return m_counts; }
        const V3fArraySamplePtr& getVelocities() const { return m_velocities; }
        const Box3d& getSelfBounds() const { return m_bounds; }
        // Velocities are optional and not part of the test, so check that pointer separately
        // before using it. A true result says that the three arrays exist; it says nothing about
        // their sizes fitting together.
        bool valid() const { return m_positions && m_indices && m_counts; }
        void reset() { *this = Sample(); }

    private:
        friend class IPolyMeshSchema;
        P3fArraySamplePtr m_positions;
        // Face f takes the next m_counts[f] entries of m_indices. A quad followed by a triangle
        // has counts {4, 3} and seven indices: entries 0 to 3 belong to the quad, 4 to 6 to the
        // triangle. Code that walks the faces must make sure that the counts are not negative and
        // that their sum stays within the indices.
        Int32ArraySamplePtr m_indices, m_counts;
        V3fArraySamplePtr m_velocities;
        Box3d m_bounds = emptyBox();
    };
    IPolyMeshSchema() = default;
    IPolyMeshSchema(const ICompoundProperty& parent, const std::string& name = ".geom");
    static const char* getSchemaTitle() { return kPolyMeshSchemaTitle; }
    bool valid() const { return m_compound.valid(); }
    // Of the positions.
    size_t getNumSamples() const;
    TimeSamplingPtr getTimeSampling() const;
    // Stricter than constant connectivity: a mesh whose points move while its faces stay the same
    // is homogeneous, so this is false for it.
    bool isConstant() const { return getTopologyVariance() == kConstantTopology; }
    MeshTopologyVariance getTopologyVariance() const;
    // An array stored with another type than its schema's is left out of
    // the sample, with an error.
    void get(Sample& sample, const ISampleSelector& selector = ISampleSelector()) const;
    Sample getValue(const ISampleSelector& selector = ISampleSelector()) const;
    // "uv" and "N"; invalid parameters when absent.
    IV2fGeomParam getUVsParam() const;
    IN3fGeomParam getNormalsParam() const;
    Abc::IV3fArrayProperty getPositionsProperty() const;
    Abc::IInt32ArrayProperty getFaceIndicesProperty() const;
    Abc::IInt32ArrayProperty getFaceCountsProperty() const;
    Abc::IV3fArrayProperty getVelocitiesProperty() const;
    // The face sets (child objects of the mesh), in child order.
    void getFaceSetNames(std::vector<std::string>& names) const;
    bool hasFaceSet(const std::string& name) const;
    IFaceSet getFaceSet(const std::string& name) const;
    const ICompoundProperty& getPtr() const { return m_compound; }
    ICompoundProperty getArbGeomParams() const;
    ICompoundProperty getUserProperties() const;
    void reset() { m_compound = ICompoundProperty(); }

private:
    ICompoundProperty m_compound;
};

// Writes a polygon mesh, one set() per time sample. Properties for optional data are made on first
// use, so the sampling index and the sample count are kept for the whole life of the writer.
class OPolyMeshSchema : public Abc::Base {
public:
    // Gathers what one set() call writes. The mesh arrays are views of caller memory, so a sample
    // kept between frames must be given new views, or reset(), once the old buffers are gone.
    class Sample {
    public:
        Sample() = default;
        // Velocities and the box have no parameter here and need their setters. The UV and normal
        // samples are taken by value and moved into place, and by default they count as not given.
        Sample(ArrayRef<V3f> positions, ArrayRef<int32_t> faceIndices, ArrayRef<int32_t> faceCounts,
               OV2fGeomParam::Sample uvs = OV2fGeomParam::Sample(), ON3fGeomParam::Sample normals = ON3fGeomParam::Sample())
            : m_positions(positions), m_indices(faceIndices), m_counts(faceCounts), m_uvs(std::move(uvs)),
              m_normals(std::move(normals)) {}
        ArrayRef<V3f> getPositions() const { return m_positions; }
        void setPositions(ArrayRef<V3f> positions) { m_positions = positions; }
        ArrayRef<int32_t> getFaceIndices() const { return m_indices; }
        void setFaceIndices(ArrayRef<int32_t> indices) { m_indices = indices; }
        ArrayRef<int32_t> getFaceCounts() const { return m_counts; }
        void setFaceCounts(ArrayRef<int32_t> counts) { m_counts = counts; }
        ArrayRef<V3f> getVelocities() const { return m_velocities; }
        void setVelocities(ArrayRef<V3f> velocities) { m_velocities = velocities; }
        // Left empty, the writer stores the box of the positions.
        const Box3d& getSelfBounds() const { return m_bounds; }
        // A box that is set replaces the computed one. Without it, points (0, 0, 0) and (2, 1, 0)
        // are stored with the box {0, 0, 0, 2, 1, 0}.
        void setSelfBounds(const Box3d& box) { m_bounds = box; }
        const OV2fGeomParam::Sample& getUVs() const { return m_uvs; }
        void setUVs(const OV2fGeomParam::Sample& uvs) { m_uvs = uvs; }
        const ON3fGeomParam::Sample& getNormals() const { return m_normals; }
        void setNormals(const ON3fGeomParam::Sample& normals) { m_normals = normals; }
        // Clears the optional data as well as the main arrays, so that velocities or UVs of one
        // frame are not carried into the next when the sample object is reused.
        void reset() { *this = Sample(); }

    private:
        ArrayRef<V3f> m_positions;
        ArrayRef<int32_t> m_indices, m_counts;
        ArrayRef<V3f> m_velocities;
        Box3d m_bounds = emptyBox();
        OV2fGeomParam::Sample m_uvs;
        ON3fGeomParam::Sample m_normals;
    };
    OPolyMeshSchema() = default;
    // The sampling index applies to the whole mesh: attachObject() passes the same one on to the
    // face sets.
    OPolyMeshSchema(const OCompoundProperty& parent, uint32_t timeSamplingIndex = 0);
    bool valid() const { return m_compound.valid(); }
    // Velocities, UVs and normals are stored from the first sample that has
    // them on (earlier samples then hold none); a parameter is indexed when
    // its first sample has indices.
    void set(const Sample& sample);
    size_t getNumSamples() const { return m_count; }
    // A face set: a child object of the mesh, with the mesh's time sampling.
    OFaceSet& createFaceSet(const std::string& name) { return m_face_sets.create(name, m_handler); }
    bool hasFaceSet(const std::string& name) const { return m_face_sets.has(name); }
    // Returns a copy of the stored object, while createFaceSet() returns a reference to the stored
    // element itself.
    OFaceSet getFaceSet(const std::string& name) { return m_face_sets.get(name, m_handler); }
    void getFaceSetNames(std::vector<std::string>& names) const { m_face_sets.names(names); }
    const OCompoundProperty& getPtr() const { return m_compound; }
    OCompoundProperty getArbGeomParams();
    OCompoundProperty getUserProperties();
    // Passes on m_sampling as it is at that moment, so it belongs after the constructor that takes
    // the index. The attach_schema_object() overloads at the end of the header call it.
    void attachObject(const OObject& object) { m_face_sets.attach(object, m_sampling); }

private:
    OCompoundProperty m_compound;
    // Kept after construction because velocities, UVs, normals and face sets may be created much
    // later and must use the same time sampling as the positions.
    uint32_t m_sampling = 0;
    // Samples set so far. When velocities first come with the third sample, this is 2, and two
    // empty samples have to go before them; otherwise sample i of the velocities would not match
    // sample i of the positions.
    size_t m_count = 0;
    // The first three are needed by every mesh; m_velocities stays a default property until a
    // sample brings velocities.
    Abc::OArrayProperty m_positions, m_indices, m_counts, m_velocities;
    Abc::OScalarProperty m_bounds;
    OV2fGeomParam m_uvs;
    ON3fGeomParam m_normals;
    detail::OFaceSets m_face_sets;
    OCompoundProperty m_arb, m_user;
};

// ----------------------------------------------------- subdivision meshes

class ISubDSchema : public Abc::Base {
public:
    // Adds creases, corners, holes and scheme settings to the three arrays a polygon mesh has.
    // Arrays that are not stored are null pointers, while the scheme and the settings have default
    // values.
    class Sample {
    public:
        const P3fArraySamplePtr& getPositions() const { return m_positions; }
        const Int32ArraySamplePtr& getFaceIndices() const { return m_indices; }
        const Int32ArraySamplePtr& getFaceCounts() const { return m_counts; }
        // The indices are split into creases by the lengths, with one sharpness per crease.
        // Lengths {3, 2} cut five indices into a crease through three vertices and one through
        // two, so there are two sharpnesses.
        const Int32ArraySamplePtr& getCreaseIndices() const { return m_crease_indices; }
        const Int32ArraySamplePtr& getCreaseLengths() const { return m_crease_lengths; }
        const FloatArraySamplePtr& getCreaseSharpnesses() const { return m_crease_sharpnesses; }
        // Corner indices and sharpnesses run in parallel: entry i of one belongs to entry i of the
        // other. Compare their sizes before walking them together.
        const Int32ArraySamplePtr& getCornerIndices() const { return m_corner_indices; }
        const FloatArraySamplePtr& getCornerSharpnesses() const { return m_corner_sharpnesses; }
        // Numbers of faces, not of vertices, so they are to be checked against the size of the
        // face counts.
        const Int32ArraySamplePtr& getHoles() const { return m_holes; }
        const std::string& getSubdivisionScheme() const { return m_scheme; }
        int32_t getInterpolateBoundary() const { return m_interpolate_boundary; }
        int32_t getFaceVaryingInterpolateBoundary() const { return m_fv_interpolate_boundary; }
        int32_t getFaceVaryingPropagateCorners() const { return m_fv_propagate_corners; }
        const V3fArraySamplePtr& getVelocities() const { return m_velocities; }
        const Box3d& getSelfBounds() const { return m_bounds; }
        // Creases, corners, holes and velocities may all be null in a valid sample.
        bool valid() const { return m_positions && m_indices && m_counts; }
        void reset() { *this = Sample(); }

    private:
        friend class ISubDSchema;
        P3fArraySamplePtr m_positions;
        Int32ArraySamplePtr m_indices, m_counts, m_crease_indices, m_crease_lengths, m_corner_indices, m_holes;
        FloatArraySamplePtr m_crease_sharpnesses, m_corner_sharpnesses;
        // The writer's sample starts with the same scheme and the same zero settings; keep the two
        // sets of defaults equal, so that an untouched sample means the same on both sides.
        std::string m_scheme = "catmull-clark";
        int32_t m_interpolate_boundary = 0, m_fv_interpolate_boundary = 0, m_fv_propagate_corners = 0;
        V3fArraySamplePtr m_velocities;
        Box3d m_bounds = emptyBox();
    };
    ISubDSchema() = default;
    ISubDSchema(const ICompoundProperty& parent, const std::string& name = ".geom");
    static const char* getSchemaTitle() { return kSubDSchemaTitle; }
    bool valid() const { return m_compound.valid(); }
    size_t getNumSamples() const;
    TimeSamplingPtr getTimeSampling() const;
    // Also false when just a crease, a hole or the scheme changes over time, since these count as
    // connectivity.
    bool isConstant() const { return getTopologyVariance() == kConstantTopology; }
    // Connectivity is the face indices and counts, the creases, corners,
    // holes, the scheme and the boundary settings.
    MeshTopologyVariance getTopologyVariance() const;
    void get(Sample& sample, const ISampleSelector& selector = ISampleSelector()) const;
    Sample getValue(const ISampleSelector& selector = ISampleSelector()) const;
    // There is no normals parameter beside it, as there is for polygon meshes: this schema neither
    // reads nor writes normals.
    IV2fGeomParam getUVsParam() const;
    Abc::IV3fArrayProperty getPositionsProperty() const;
    Abc::IInt32ArrayProperty getFaceIndicesProperty() const;
    Abc::IInt32ArrayProperty getFaceCountsProperty() const;
    Abc::IInt32ArrayProperty getCreaseIndicesProperty() const;
    Abc::IInt32ArrayProperty getCreaseLengthsProperty() const;
    Abc::IFloatArrayProperty getCreaseSharpnessesProperty() const;
    Abc::IInt32ArrayProperty getCornerIndicesProperty() const;
    Abc::IFloatArrayProperty getCornerSharpnessesProperty() const;
    Abc::IInt32ArrayProperty getHolesProperty() const;
    Abc::IV3fArrayProperty getVelocitiesProperty() const;
    void getFaceSetNames(std::vector<std::string>& names) const;
    bool hasFaceSet(const std::string& name) const;
    IFaceSet getFaceSet(const std::string& name) const;
    const ICompoundProperty& getPtr() const { return m_compound; }
    ICompoundProperty getArbGeomParams() const;
    ICompoundProperty getUserProperties() const;
    void reset() { m_compound = ICompoundProperty(); }

private:
    ICompoundProperty m_compound;
};

// Works like the polygon mesh writer, with set_optional() shared by the arrays that a sample may
// lack. It has no normals.
class OSubDSchema : public Abc::Base {
public:
    class Sample {
    public:
        Sample() = default;
        // The arguments after the face counts default to empty views, meaning not given. The
        // scheme, boundary settings, velocities, UVs and box have no parameter and keep their
        // defaults until set.
        Sample(ArrayRef<V3f> positions, ArrayRef<int32_t> faceIndices, ArrayRef<int32_t> faceCounts,
               ArrayRef<int32_t> creaseIndices = {}, ArrayRef<int32_t> creaseLengths = {},
               ArrayRef<float> creaseSharpnesses = {}, ArrayRef<int32_t> cornerIndices = {},
               ArrayRef<float> cornerSharpnesses = {}, ArrayRef<int32_t> holes = {})
            : m_positions(positions), m_indices(faceIndices), m_counts(faceCounts), m_crease_indices(creaseIndices),
              m_crease_lengths(creaseLengths), m_crease_sharpnesses(creaseSharpnesses), m_corner_indices(cornerIndices),
              m_corner_sharpnesses(cornerSharpnesses), m_holes(holes) {}
        ArrayRef<V3f> getPositions() const { return m_positions; }
        void setPositions(ArrayRef<V3f> v) { m_positions = v; }
        ArrayRef<int32_t> getFaceIndices() const { return m_indices; }
        void setFaceIndices(ArrayRef<int32_t> v) { m_indices = v; }
        ArrayRef<int32_t> getFaceCounts() const { return m_counts; }
        void setFaceCounts(ArrayRef<int32_t> v) { m_counts = v; }
        ArrayRef<int32_t> getCreaseIndices() const { return m_crease_indices; }
        void setCreaseIndices(ArrayRef<int32_t> v) { m_crease_indices = v; }
        ArrayRef<int32_t> getCreaseLengths() const { return m_crease_lengths; }
        void setCreaseLengths(ArrayRef<int32_t> v) { m_crease_lengths = v; }
        ArrayRef<float> getCreaseSharpnesses() const { return m_crease_sharpnesses; }
        void setCreaseSharpnesses(ArrayRef<float> v) { m_crease_sharpnesses = v; }
        // Replaces the three parts together, so that new indices are not left beside lengths of an
        // earlier crease list. The sizes are not compared here.
        void setCreases(ArrayRef<int32_t> indices, ArrayRef<int32_t> lengths, ArrayRef<float> sharpnesses) {
            m_crease_indices = indices, m_crease_lengths = lengths, m_crease_sharpnesses = sharpnesses;
        }
        ArrayRef<int32_t> getCornerIndices() const { return m_corner_indices; }
        void setCornerIndices(ArrayRef<int32_t> v) { m_corner_indices = v; }
        ArrayRef<float> getCornerSharpnesses() const { return m_corner_sharpnesses; }
        void setCornerSharpnesses(ArrayRef<float> v) { m_corner_sharpnesses = v; }
        // Sets both halves at once for the same reason: they are matched entry by entry.
        void setCorners(ArrayRef<int32_t> indices, ArrayRef<float> sharpnesses) {
            m_corner_indices = indices, m_corner_sharpnesses = sharpnesses;
        }
        ArrayRef<int32_t> getHoles() const { return m_holes; }
        void setHoles(ArrayRef<int32_t> v) { m_holes = v; }
        const std::string& getSubdivisionScheme() const { return m_scheme; }
        // Copied into the sample, unlike the arrays, so the caller's string need not live on. Any
        // text is accepted at this point.
        void setSubdivisionScheme(const std::string& scheme) { m_scheme = scheme; }
        int32_t getInterpolateBoundary() const { return m_interpolate_boundary; }
        // A plain integer with no range check here, as for the two face-varying settings below.
        void setInterpolateBoundary(int32_t v) { m_interpolate_boundary = v; }
        int32_t getFaceVaryingInterpolateBoundary() const { return m_fv_interpolate_boundary; }
        void setFaceVaryingInterpolateBoundary(int32_t v) { m_fv_interpolate_boundary = v; }
        int32_t getFaceVaryingPropagateCorners() const { return m_fv_propagate_corners; }
        void setFaceVaryingPropagateCorners(int32_t v) { m_fv_propagate_corners = v; }
        ArrayRef<V3f> getVelocities() const { return m_velocities; }
        void setVelocities(ArrayRef<V3f> v) { m_velocities = v; }
        // Left empty, the writer stores the box of the positions.
        const Box3d& getSelfBounds() const { return m_bounds; }
        void setSelfBounds(const Box3d& box) { m_bounds = box; }
        const OV2fGeomParam::Sample& getUVs() const { return m_uvs; }
        void setUVs(const OV2fGeomParam::Sample& uvs) { m_uvs = uvs; }
        void reset() { *this = Sample(); }

    private:
        ArrayRef<V3f> m_positions;
        ArrayRef<int32_t> m_indices, m_counts, m_crease_indices, m_crease_lengths;
        ArrayRef<float> m_crease_sharpnesses;
        ArrayRef<int32_t> m_corner_indices;
        ArrayRef<float> m_corner_sharpnesses;
        ArrayRef<int32_t> m_holes;
        std::string m_scheme = "catmull-clark";
        int32_t m_interpolate_boundary = 0, m_fv_interpolate_boundary = 0, m_fv_propagate_corners = 0;
        ArrayRef<V3f> m_velocities;
        Box3d m_bounds = emptyBox();
        OV2fGeomParam::Sample m_uvs;
    };
    OSubDSchema() = default;
    OSubDSchema(const OCompoundProperty& parent, uint32_t timeSamplingIndex = 0);
    bool valid() const { return m_compound.valid(); }
    // Creases, corners, holes, velocities and UVs are stored from the first
    // sample that has them on (earlier samples then hold none).
    void set(const Sample& sample);
    size_t getNumSamples() const { return m_count; }
    OFaceSet& createFaceSet(const std::string& name) { return m_face_sets.create(name, m_handler); }
    bool hasFaceSet(const std::string& name) const { return m_face_sets.has(name); }
    OFaceSet getFaceSet(const std::string& name) { return m_face_sets.get(name, m_handler); }
    void getFaceSetNames(std::vector<std::string>& names) const { m_face_sets.names(names); }
    const OCompoundProperty& getPtr() const { return m_compound; }
    OCompoundProperty getArbGeomParams();
    OCompoundProperty getUserProperties();
    void attachObject(const OObject& object) { m_face_sets.attach(object, m_sampling); }

private:
    // The array of that name, made (with count empty samples before) on the
    // first sample that has values; then set every sample.
    void set_optional(Abc::OArrayProperty& property, const char* name, const DataType& type, const void* data,
                      size_t count);
    OCompoundProperty m_compound;
    uint32_t m_sampling = 0;
    // Also tells set_optional() how far behind a new array is. If holes first appear in the sixth
    // sample, this is 5 and the array starts with five empty samples.
    size_t m_count = 0;
    Abc::OArrayProperty m_positions, m_indices, m_counts, m_velocities;
    // Default properties until set_optional() first gets values for them. From then on they are
    // set with every sample, an empty array included, which keeps their sample numbers in step
    // with the positions.
    Abc::OArrayProperty m_crease_indices, m_crease_lengths, m_crease_sharpnesses, m_corner_indices,
        m_corner_sharpnesses, m_holes;
    Abc::OScalarProperty m_scheme, m_interpolate_boundary, m_fv_interpolate_boundary, m_fv_propagate_corners, m_bounds;
    OV2fGeomParam m_uvs;
    detail::OFaceSets m_face_sets;
    OCompoundProperty m_arb, m_user;
};

// ---------------------------------------------------------------- curves

enum CurveType { kCubic = 0, kLinear = 1, kVariableOrder = 2 };
// These numbers end up in the file as part of "curveBasisAndType", so changing one would change
// the meaning of curves already stored.
enum CurvePeriodicity { kNonPeriodic = 0, kPeriodic = 1 };
// Stored like the type and wrap, and bound by the same rule. The reader's range check depends on
// the last enumerator: a stored basis of 5 is accepted and 6 is an error, so a new basis needs
// that check extended.
enum BasisType { kNoBasis = 0, kBezierBasis = 1, kBsplineBasis = 2, kCatmullromBasis = 3, kHermiteBasis = 4, kPowerBasis = 5 };

// Reads a group of curves that share one position array and one type, wrap and basis. It has no
// face sets.
class ICurvesSchema : public Abc::Base {
public:
    class Sample {
    public:
        const P3fArraySamplePtr& getPositions() const { return m_positions; }
        // Each curve takes the next run of positions: counts {4, 5} give the first curve points 0
        // to 3 and the second points 4 to 8. The sum must be checked against the number of
        // positions before the runs are followed.
        const Int32ArraySamplePtr& getCurvesNumVertices() const { return m_counts; }
        // Gives 0 for an empty sample, so a loop over the curves needs no null check of the counts
        // first.
        size_t getNumCurves() const { return m_counts ? m_counts->size() : 0; }
        CurveType getType() const { return m_type; }
        CurvePeriodicity getWrap() const { return m_wrap; }
        BasisType getBasis() const { return m_basis; }
        const UcharArraySamplePtr& getOrders() const { return m_orders; }
        const FloatArraySamplePtr& getKnots() const { return m_knots; }
        const FloatArraySamplePtr& getPositionWeights() const { return m_weights; }
        const V3fArraySamplePtr& getVelocities() const { return m_velocities; }
        const Box3d& getSelfBounds() const { return m_bounds; }
        // Orders, knots, weights and velocities are left out of the test and can be null in a
        // valid sample. An unusable type, wrap or basis does show here, because the reader then
        // leaves the sample empty.
        bool valid() const { return m_positions && m_counts; }
        void reset() { *this = Sample(); }

    private:
        friend class ICurvesSchema;
        P3fArraySamplePtr m_positions;
        Int32ArraySamplePtr m_counts;
        CurveType m_type = kCubic;
        CurvePeriodicity m_wrap = kNonPeriodic;
        // Differs from the writer, whose samples start with a Bezier basis: an unfilled reader
        // sample claims no basis.
        BasisType m_basis = kNoBasis;
        UcharArraySamplePtr m_orders;
        FloatArraySamplePtr m_knots, m_weights;
        V3fArraySamplePtr m_velocities;
        Box3d m_bounds = emptyBox();
    };
    ICurvesSchema() = default;
    ICurvesSchema(const ICompoundProperty& parent, const std::string& name = ".geom");
    static const char* getSchemaTitle() { return kCurvesSchemaTitle; }
    bool valid() const { return m_compound.valid(); }
    size_t getNumSamples() const;
    TimeSamplingPtr getTimeSampling() const;
    // A change of type, wrap, basis or knots makes this false too, even if the points stand still.
    bool isConstant() const { return getTopologyVariance() == kConstantTopology; }
    // Connectivity is the vertex counts, type, wrap and basis, orders and
    // knots.
    MeshTopologyVariance getTopologyVariance() const;
    // A "curveBasisAndType" that is not four bytes, or holds a type, wrap or
    // basis out of range: an invalid (empty) sample with an error.
    void get(Sample& sample, const ISampleSelector& selector = ISampleSelector()) const;
    Sample getValue(const ISampleSelector& selector = ISampleSelector()) const;
    // "width" (diameters), "uv", "N"; invalid parameters when absent.
    IFloatGeomParam getWidthsParam() const;
    IV2fGeomParam getUVsParam() const;
    IN3fGeomParam getNormalsParam() const;
    Abc::IV3fArrayProperty getPositionsProperty() const;
    Abc::IInt32ArrayProperty getNumVerticesProperty() const;
    Abc::IV3fArrayProperty getVelocitiesProperty() const;
    Abc::IFloatArrayProperty getPositionWeightsProperty() const;
    Abc::ITypedArrayProperty<Abc::Uint8TPTraits> getOrdersProperty() const;
    Abc::IFloatArrayProperty getKnotsProperty() const;
    const ICompoundProperty& getPtr() const { return m_compound; }
    ICompoundProperty getArbGeomParams() const;
    ICompoundProperty getUserProperties() const;
    void reset() { m_compound = ICompoundProperty(); }

private:
    ICompoundProperty m_compound;
};

// Writes a group of curves. Widths, UVs and normals go through geometry parameters, the other
// optional arrays through set_optional(); either kind may start at a later sample.
class OCurvesSchema : public Abc::Base {
public:
    class Sample {
    public:
        Sample() = default;
        // The basis comes after widths, UVs and normals, so passing one means spelling out those
        // three as well, or calling setBasis() afterwards. Velocities and the box need their
        // setters.
        Sample(ArrayRef<V3f> positions, ArrayRef<int32_t> numVertices, CurveType type = kCubic,
               CurvePeriodicity wrap = kNonPeriodic, OFloatGeomParam::Sample widths = OFloatGeomParam::Sample(),
               OV2fGeomParam::Sample uvs = OV2fGeomParam::Sample(), ON3fGeomParam::Sample normals = ON3fGeomParam::Sample(),
               BasisType basis = kBezierBasis, ArrayRef<float> positionWeights = {}, ArrayRef<uint8_t> orders = {},
               ArrayRef<float> knots = {})
            : m_positions(positions), m_counts(numVertices), m_type(type), m_wrap(wrap), m_basis(basis),
              m_widths(std::move(widths)), m_uvs(std::move(uvs)), m_normals(std::move(normals)),
              m_weights(positionWeights), m_orders(orders), m_knots(knots) {}
        ArrayRef<V3f> getPositions() const { return m_positions; }
        void setPositions(ArrayRef<V3f> v) { m_positions = v; }
        ArrayRef<int32_t> getCurvesNumVertices() const { return m_counts; }
        void setCurvesNumVertices(ArrayRef<int32_t> v) { m_counts = v; }
        CurveType getType() const { return m_type; }
        // Changes the type alone. A sample switched to kLinear keeps its Bezier basis, and since
        // both are stored as given, call setBasis() too if the file should say kNoBasis.
        void setType(CurveType type) { m_type = type; }
        CurvePeriodicity getWrap() const { return m_wrap; }
        void setWrap(CurvePeriodicity wrap) { m_wrap = wrap; }
        BasisType getBasis() const { return m_basis; }
        void setBasis(BasisType basis) { m_basis = basis; }
        // Widths are diameters.
        const OFloatGeomParam::Sample& getWidths() const { return m_widths; }
        void setWidths(const OFloatGeomParam::Sample& v) { m_widths = v; }
        const OV2fGeomParam::Sample& getUVs() const { return m_uvs; }
        void setUVs(const OV2fGeomParam::Sample& v) { m_uvs = v; }
        const ON3fGeomParam::Sample& getNormals() const { return m_normals; }
        void setNormals(const ON3fGeomParam::Sample& v) { m_normals = v; }
        ArrayRef<float> getPositionWeights() const { return m_weights; }
        void setPositionWeights(ArrayRef<float> v) { m_weights = v; }
        ArrayRef<uint8_t> getOrders() const { return m_orders; }
        // One byte per order, so larger values must not be narrowed into this array: 256 would
        // become 0.
        void setOrders(ArrayRef<uint8_t> v) { m_orders = v; }
        ArrayRef<float> getKnots() const { return m_knots; }
        void setKnots(ArrayRef<float> v) { m_knots = v; }
        ArrayRef<V3f> getVelocities() const { return m_velocities; }
        void setVelocities(ArrayRef<V3f> v) { m_velocities = v; }
        // Left empty, the writer stores the box of the positions.
        const Box3d& getSelfBounds() const { return m_bounds; }
        void setSelfBounds(const Box3d& box) { m_bounds = box; }
        void reset() { *this = Sample(); }

    private:
        ArrayRef<V3f> m_positions;
        ArrayRef<int32_t> m_counts;
        CurveType m_type = kCubic;
        CurvePeriodicity m_wrap = kNonPeriodic;
        // Equal to the constructor's default, so a sample filled by setters and one built from
        // arguments agree when no basis is named.
        BasisType m_basis = kBezierBasis;
        OFloatGeomParam::Sample m_widths;
        OV2fGeomParam::Sample m_uvs;
        ON3fGeomParam::Sample m_normals;
        ArrayRef<float> m_weights;
        ArrayRef<uint8_t> m_orders;
        ArrayRef<float> m_knots;
        ArrayRef<V3f> m_velocities;
        Box3d m_bounds = emptyBox();
    };
    OCurvesSchema() = default;
    OCurvesSchema(const OCompoundProperty& parent, uint32_t timeSamplingIndex = 0);
    bool valid() const { return m_compound.valid(); }
    // Type, wrap, basis and orders are stored as given. Widths, UVs,
    // normals, weights, orders, knots and velocities are stored from the
    // first sample that has them on (earlier samples then hold none).
    void set(const Sample& sample);
    size_t getNumSamples() const { return m_count; }
    const OCompoundProperty& getPtr() const { return m_compound; }
    OCompoundProperty getArbGeomParams();
    OCompoundProperty getUserProperties();

private:
    // Does the work of its namesake in OSubDSchema, with meta data for the property as an extra.
    // The data pointer is untyped, so the caller must see to it that type and count describe what
    // it really points to.
    void set_optional(Abc::OArrayProperty& property, const char* name, const DataType& type, const void* data,
                      size_t count, const MetaData& meta = MetaData());
    OCompoundProperty m_compound;
    uint32_t m_sampling = 0;
    // The number of empty samples that a late array or parameter needs in front of its first real
    // one.
    size_t m_count = 0;
    Abc::OArrayProperty m_positions, m_counts, m_velocities, m_weights, m_orders, m_knots;
    // Type, wrap and basis share a single property, so they are written together and can't get out
    // of step with one another.
    Abc::OScalarProperty m_basis_and_type, m_bounds;
    OFloatGeomParam m_widths;
    OV2fGeomParam m_uvs;
    ON3fGeomParam m_normals;
    OCompoundProperty m_arb, m_user;
};

// ------------------------------------------------------- schema objects

const char* schema_title_of(const OPolyMeshSchema*);
const char* schema_title_of(const OSubDSchema*);
const char* schema_title_of(const OCurvesSchema*);
// Mesh writers make their face sets as children of their own object.
inline void attach_schema_object(OPolyMeshSchema& schema, const OObject& object) { schema.attachObject(object); }
// Chosen by overload for the two mesh writers. Curves have no attachObject() and so get no
// overload here; a new schema with face sets needs one, or its sets would have no parent object.
inline void attach_schema_object(OSubDSchema& schema, const OObject& object) { schema.attachObject(object); }

using IPolyMesh = ISchemaObject<IPolyMeshSchema>;
using ISubD = ISchemaObject<ISubDSchema>;
using ICurves = ISchemaObject<ICurvesSchema>;
using OPolyMesh = OSchemaObject<OPolyMeshSchema>;
using OSubD = OSchemaObject<OSubDSchema>;
using OCurves = OSchemaObject<OCurvesSchema>;

}  // namespace AbcGeom
}  // namespace qd_abc
