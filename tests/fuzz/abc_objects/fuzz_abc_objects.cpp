// Opens arbitrary bytes through the factory with the quiet policy, alone
// and layered over (and under) a small valid archive, and walks objects,
// instances, properties and visibility: nothing may throw out of the quiet
// layer, crash or allocate beyond the file. The first byte picks the mode.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qd_abc/alembic.h"

using namespace qd_abc::Abc;
using qd_abc::AbcCoreFactory::IFactory;
namespace Util = qd_abc::Util;

namespace {

// Feeds the input to the factory as an archive, alone or layered with a valid one, and reads
// whatever comes out. The valid archive is written once per process, on the first input that needs
// it, and holds one object of each schema that read_schemas knows. The walk reads each object's
// properties generically, then opens every child, reads it through its schema and descends into
// it, with one budget shared by the whole tree. Reads go ahead on missing or damaged parts as
// well, because an escaping Util::Exception aborts the run.
std::string temp(const char* what) {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/fuzz_abc_objects_" + what + std::to_string(getpid()) + ".abc";
}

const std::string& base_archive() {
    // The writers are locals of the initializer, so they are gone, and the archive closed, before
    // the path is handed to a reader.
    static const std::string path = [] {
        const std::string p = temp("base");
        OArchive archive(qd_abc::AbcCoreOgawa::WriteArchive(), p, MetaData(), ErrorHandler::kQuietNoopPolicy);
        OObject a(archive.getTop(), "a");
        OObject b(a, "b");
        // Visibility 0 means hidden, which gives IsAncestorInvisible a hidden object to find at b.
        const int8_t hidden = 0;
        qd_abc::AbcGeom::CreateVisibilityProperty(b).set(&hidden);
        const int32_t v = 3;
        OScalarProperty(a.getProperties(), "v", DataType(Util::kInt32POD)).set(&v);
        // The instance makes a, and b below it, reachable by a second path through g.
        OObject(archive.getTop(), "g").addChildInstance(a, "i");
        namespace G = qd_abc::AbcGeom;
        G::OXform x(archive.getTop(), "x");
        G::XformSample s;
        s.addOp(G::XformOp(G::kRotateOperation));
        x.getSchema().set(s);
        G::OCamera camera(archive.getTop(), "cam");
        G::CameraSample c;
        c.addOp(G::FilmBackXformOp(G::kMatrixFilmBackOperation, "m"));
        camera.getSchema().set(c);
        G::OPoints points(archive.getTop(), "pts");
        points.getSchema().set({{{1, 2, 3}}, {4}, {{0, 1, 0}}});
        G::OV2fGeomParam uv(b.getProperties(), "uv", true, G::kFacevaryingScope);
        // An indexed parameter: indices 1, 0, 1 expand the two values to (1,1), (0,0), (1,1).
        uv.set({{{0, 0}, {1, 1}}, {1, 0, 1}, G::kFacevaryingScope});
        const std::vector<G::V3f> pts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        // One quad: the single count 4 uses up the four indices, and the single crease of length 2
        // runs over points 0 and 1 with sharpness 2.
        const std::vector<int32_t> indices = {0, 1, 2, 3}, counts = {4}, faces = {0}, creases = {0, 1}, lengths = {2};
        const std::vector<float> sharp = {2};
        G::OPolyMesh mesh(archive.getTop(), "mesh");
        mesh.getSchema().createFaceSet("fs").getSchema().set(G::OFaceSetSchema::Sample(faces));
        // The UVs have one value shared by four corners through indices, the normals one constant
        // value and no indices, so expansion meets both forms.
        mesh.getSchema().set(G::OPolyMeshSchema::Sample(pts, indices, counts, {{{0, 0}}, {0, 0, 0, 0}, G::kFacevaryingScope},
                                                        {{{0, 0, 1}}, {}, G::kConstantScope}));
        G::OSubD subd(archive.getTop(), "subd");
        subd.getSchema().set(G::OSubDSchema::Sample(pts, indices, counts, creases, lengths, sharp));
        G::OCurves curves(archive.getTop(), "curves");
        const std::vector<uint8_t> orders = {4};
        // One periodic curve of four vertices with its own order. Width indices 0, 1, 1, 0 expand
        // to 1, 2, 2, 1.
        G::OCurvesSchema::Sample cs(pts, counts, G::kVariableOrder, G::kPeriodic, {{1, 2}, {0, 1, 1, 0}, G::kVertexScope});
        cs.setOrders(orders);
        curves.getSchema().set(cs);
        return p;
    }();
    return path;
}

// Works for any schema with named face sets. The names come from the file, so no more than 64 are
// opened.
template <class SCHEMA>
void read_face_sets(const SCHEMA& schema) {
    std::vector<std::string> names;
    schema.getFaceSetNames(names);
    for (size_t i = 0; i < names.size() && i < 64; ++i) {
        qd_abc::AbcGeom::IFaceSet set = schema.getFaceSet(names[i]);
        set.getSchema().getValue();
        set.getSchema().getFaceExclusivity();
    }
}

// Every sample of the object's schema, and its parameters read as
// geometry parameters of a few traits.
void read_schemas(const IObject& object) {
    namespace G = qd_abc::AbcGeom;
    if (!object.valid()) return;
    // The metadata picks the schema and the first match wins. Sample counts come from the file, so
    // each loop stops at 64.
    if (G::IXform::matches(object.getMetaData())) {
        G::IXform x(object);
        for (size_t s = 0; s < x.getSchema().getNumSamples() && s < 64; ++s)
            x.getSchema().getValue(ISampleSelector(index_t(s))).getMatrix();
    } else if (G::ICamera::matches(object.getMetaData())) {
        G::ICamera c(object);
        for (size_t s = 0; s < c.getSchema().getNumSamples() && s < 64; ++s) c.getSchema().getValue(ISampleSelector(index_t(s)));
    } else if (G::IPoints::matches(object.getMetaData())) {
        G::IPoints p(object);
        for (size_t s = 0; s < p.getSchema().getNumSamples() && s < 64; ++s) p.getSchema().getValue(ISampleSelector(index_t(s)));
    } else if (G::IPolyMesh::matches(object.getMetaData())) {
        G::IPolyMesh m(object);
        const G::IPolyMeshSchema& schema = m.getSchema();
        schema.getTopologyVariance();
        for (size_t s = 0; s < schema.getNumSamples() && s < 64; ++s) schema.getValue(ISampleSelector(index_t(s)));
        // The parameters are expanded without asking whether the mesh has them, so an absent one
        // goes through the same call.
        schema.getUVsParam().getExpandedValue();
        schema.getNormalsParam().getExpandedValue();
        read_face_sets(schema);
    } else if (G::ISubD::matches(object.getMetaData())) {
        G::ISubD m(object);
        const G::ISubDSchema& schema = m.getSchema();
        schema.getTopologyVariance();
        for (size_t s = 0; s < schema.getNumSamples() && s < 64; ++s) schema.getValue(ISampleSelector(index_t(s)));
        schema.getUVsParam().getExpandedValue();
        read_face_sets(schema);
    } else if (G::ICurves::matches(object.getMetaData())) {
        G::ICurves c(object);
        const G::ICurvesSchema& schema = c.getSchema();
        schema.getTopologyVariance();
        for (size_t s = 0; s < schema.getNumSamples() && s < 64; ++s) schema.getValue(ISampleSelector(index_t(s)));
        schema.getWidthsParam().getExpandedValue();
        schema.getUVsParam().getExpandedValue();
        schema.getNormalsParam().getExpandedValue();
    } else if (G::IFaceSet::matches(object.getMetaData())) {
        G::IFaceSet f(object);
        f.getSchema().getFaceExclusivity();
        for (size_t s = 0; s < f.getSchema().getNumSamples() && s < 64; ++s) f.getSchema().getValue(ISampleSelector(index_t(s)));
    }
    ICompoundProperty props = object.getProperties();
    for (size_t i = 0; i < props.getNumProperties() && i < 64; ++i) {
        const PropertyHeader* h = props.getPropertyHeader(i);
        // These tests are independent rather than chained; a header is opened by each trait it
        // matches, and by none if it matches none.
        if (G::IV2fGeomParam::matches(*h)) G::IV2fGeomParam(props, h->getName()).getExpandedValue();
        if (G::IFloatGeomParam::matches(*h)) G::IFloatGeomParam(props, h->getName()).getExpandedValue();
        if (G::ITypedGeomParam<qd_abc::Abc::StringTPTraits>::matches(*h))
            G::ITypedGeomParam<qd_abc::Abc::StringTPTraits>(props, h->getName()).getExpandedValue();
    }
}

// The depth limit guards the stack, the budget the total number of properties and children. The
// object's own schema is read by the caller, so the top object has only its properties read.
void walk(const IObject& object, size_t& budget, int depth) {
    if (!object.valid() || depth > 200) return;
    qd_abc::AbcGeom::IsAncestorInvisible(object, ISampleSelector(1.0));
    ICompoundProperty props = object.getProperties();
    for (size_t i = 0; i < props.getNumProperties() && budget > 0; ++i, --budget) {
        const PropertyHeader* h = props.getPropertyHeader(i);
        if (h->isScalar()) {
            IScalarProperty p(props, h->getName());
            // The type comes from the file. A value at or past kNumPlainOldDataTypes names no real
            // type, so no sample could be sized for it.
            if (p.valid() && h->getDataType().getPod() < Util::kNumPlainOldDataTypes) {
                ArraySamplePtr sample = ArraySample::create(h->getDataType(), Dimensions(1));
                // Time 0.5 lies between whole sample times, and the ceil choice asks for the later
                // neighbour.
                p.get(sample->getWritableData(), ISampleSelector(0.5, ISampleSelector::kCeilIndex));
            }
        } else if (h->isArray()) {
            ArraySamplePtr sample;
            // Index 1 is asked for however many samples there are. The cast makes it an index,
            // where a floating point argument would select by time.
            IArrayProperty(props, h->getName()).get(sample, ISampleSelector(index_t(1)));
        } else {
            // Compounds are opened and counted but not entered, so nested properties cost no
            // budget here.
            ICompoundProperty(props, h->getName()).getNumProperties();
        }
    }
    for (size_t c = 0; c < object.getNumChildren() && budget > 0; ++c, --budget) {
        IObject child(object, object.getChildHeader(c)->getName());
        child.isInstanceRoot();
        read_schemas(child);
        walk(child, budget, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An empty input has no mode byte to read.
    if (size == 0) return 0;
    static const std::string path = temp("input");
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    // The mode byte is left out of the file, so the archive bytes start at the second input byte.
    std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);
    try {
        IFactory factory;
        factory.setPolicy(ErrorHandler::kQuietNoopPolicy);
        IFactory::CoreType type;
        std::vector<std::string> names{path};
        // The remainder decides the layering: byte 6 opens the input alone, 4 puts the valid
        // archive first in the list, and 5 puts it last.
        if (data[0] % 3 == 1) names = {base_archive(), path};
        if (data[0] % 3 == 2) names = {path, base_archive()};
        IArchive archive = factory.getArchive(names, type);
        size_t budget = 5000;
        walk(archive.getTop(), budget, 0);
    } catch (const Util::Exception&) {
        std::abort();  // the quiet policy throws nothing
    }
    std::remove(path.c_str());
    return 0;
}
