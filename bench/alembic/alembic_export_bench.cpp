// abc_export/deforming and abc_export/static: the export of a mesh of 10^6
// triangles (a 500 x 1000 grid of quads split in two, 501,501 points) over
// 100 frames, its points moving at every frame or standing still, through
// AbcSceneOutput::export_objects into one archive; against write of the same
// sample bytes (points, face indices and counts per frame) to a new file,
// synced. The static archive stays within 1.2 times a one-frame archive.
//
// abc_export/properties: the geometry properties of a particle container
// (10 float properties of 10^5 points, every value block different at each
// frame) written for 100 frames into one archive, created once and sampled
// at each frame, the archive closed; against write of the same value bytes
// to a new file, synced.
//
// abc_export/copy: AbcSceneOutput's copy of an Alembic-made mesh from its
// source file (a mesh of 10^5 points with 100 position samples under a
// transform, every property and sample copied, the output archive closed
// and renamed over its target); against pread of the same sample bytes from
// the source file and write of them to a new file, synced as the archive
// writer syncs.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_abc/alembic.h"
#include "qd_alembic_io/abc_input_archive_manager.h"
#include "qd_alembic_io/abc_output_archive_handle.h"
#include "qd_alembic_scene/abc_export.h"
#include "qd_alembic_scene/testing/abc_scene_test_classes.h"
#include "qd_base/core_name_server.h"
#include "qd_base/testing/core_log_quiet.h"
#include "qd_geom/geometry_object.h"
#include "qd_geom/geometry_point_cloud.h"
#include "qd_geom/geometry_point_property.h"
#include "qd_of/of_time.h"
#include "qd_of/of_object_factory.h"
#include "qd_geom/geometry_property_collection.h"
#include "qd_modules/testing/module_doubles.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"

namespace Abc = Alembic::Abc;
namespace G = Alembic::AbcGeom;

// Forwards to single stages of AbcSceneOutput, so that a benchmark can time the copy or the
// properties without going through export_objects and its object list.
struct AbcSceneOutputTestAccess {
    static bool copy(AbcSceneOutput::ExportNode& node, Abc::OObject& parent, const AbcExportOptions& options,
                     CoreNameServer& names)
    {
        return AbcSceneOutput::copy_data_from_source(node, parent, options, names);
    }
    static void create_properties(AbcSceneOutput::ExportNode& node, const AbcExportOptions& options)
    {
        AbcSceneOutput::create_properties(node, options);
    }
    // One call stands for one frame: the samples are reset first, then the current values of the
    // node's object are written.
    static void write_properties(AbcSceneOutput::ExportNode& node)
    {
        AbcSceneOutput::reset_properties_samples(node);
        AbcSceneOutput::write_properties_samples(node);
    }
};

namespace {

constexpr int s_point_count = 100000;
constexpr int s_sample_count = 100;

// The process id and the name keep files of parallel runs and of different cases apart. An unset
// or empty TMPDIR falls back to /tmp.
std::string temp_path(const char* name)
{
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/alembic_export_bench_" + std::to_string(getpid()) +
           "_" + name;
}

// Every array sample's stored size, in the order the copy reads them.
void add_sample_sizes(const Abc::ICompoundProperty& parent, std::vector<size_t>& sizes)
{
    for (size_t i = 0; i < parent.getNumProperties(); ++i) {
        const Abc::PropertyHeader& header = *parent.getPropertyHeader(i);
        // Compounds are entered recursively at their place in the property order, so nested sizes
        // land between those of their neighbours.
        if (header.isCompound())
            add_sample_sizes(Abc::ICompoundProperty(parent, header.getName()), sizes);
        else if (header.isArray()) {
            Abc::IArrayProperty property(parent, header.getName());
            for (size_t s = 0; s < property.getNumSamples(); ++s) {
                Abc::ArraySamplePtr sample;
                property.get(sample, Abc::ISampleSelector(Abc::index_t(s)));
                sizes.push_back(sample->serialize().size());
            }
        } else
            sizes.push_back(header.getDataType().getNumBytes());
    }
}

// Holds the source archive on disk, the list of its mesh's sample sizes and an object that refers
// to that mesh. abc_export_copy copies through the object, while pread_write_copy replays the
// sizes against the same file.
struct CopyCase {
    std::string source = temp_path("source.abc");
    std::string target = temp_path("copy.abc");
    std::string plain = temp_path("plain.bin");
    std::vector<size_t> sizes;
    OfTestApp app;
    OfObject* mesh = nullptr;

    CopyCase()
    {
        {
            // The writer lives in its own block because the archive is finished when it is
            // destroyed, and it is read back right after.
            Abc::OArchive archive(Alembic::AbcCoreOgawa::WriteArchive(), source);
            const uint32_t frames = archive.addTimeSampling(Abc::TimeSampling(1.0 / 24.0, 1.0 / 24.0));
            G::OXform xform(archive.getTop(), "xf", frames);
            G::OPolyMesh mesh_out(xform, "mesh", frames);
            std::vector<int32_t> indices, counts;
            // Points are used once each, three to a triangle: 33,333 triangles from 100,000
            // points, with the last point, 99,999, left without a face.
            for (int i = 0; i + 2 < s_point_count; i += 3) {
                indices.insert(indices.end(), {i, i + 1, i + 2});
                counts.push_back(3);
            }
            std::vector<G::V3f> points(s_point_count);
            for (int s = 0; s < s_sample_count; ++s) {
                // x and y form rows of 317 points, so point 320 is at (3, 1). z is the sample
                // number, which makes each position sample differ from the others; equal array
                // samples would be stored once and the file would shrink.
                for (int p = 0; p < s_point_count; ++p) points[p] = G::V3f{float(p % 317), float(p / 317), float(s)};
                mesh_out.getSchema().set(G::OPolyMeshSchema::Sample(points, indices, counts));
                // The transform moves too, by s along x, so it has as many distinct samples as the
                // points.
                G::XformSample sample;
                G::XformOp move(G::kTranslateOperation);
                move.setVector({double(s), 0.0, 0.0});
                sample.addOp(move);
                xform.getSchema().set(sample);
            }
        }
        const Abc::IArchive reader(Alembic::AbcCoreOgawa::ReadArchive(), source);
        // The sizes cover the mesh's properties alone; the parent transform's samples are not in
        // the list.
        add_sample_sizes(reader.getTop().getChild("xf").getChild("mesh").getProperties(), sizes);

        // The archive manager and the classes come before the object, which needs its class to be
        // created and gets the file name just below.
        AbcInputArchiveManager::create(&app);
        abc_scene_test::add_classes(app.get_factory());
        mesh = app.get_factory().add_object("mesh", "GeometryAbcMesh");
        mesh->get_attribute("filename")->set_string(CoreString(source.c_str()));
        mesh->get_attribute("object_name")->set_string("/xf/mesh");
    }
    // The object is removed while the archive manager still exists, and the files are deleted
    // after both are gone.
    ~CopyCase()
    {
        app.get_factory().remove_all_objects();
        AbcInputArchiveManager::destroy();
        std::remove(source.c_str());
        std::remove(target.c_str());
        std::remove(plain.c_str());
    }
};

CopyCase& copy_case()
{
    static CopyCase c;
    return c;
}

constexpr int s_property_count = 10;
constexpr int s_frame_count = 100;

// A particle object with ten float properties built once. The case keeps raw pointers to the value
// blocks so that set_frame can change them between samples without building the properties again.
struct PropertiesCase {
    std::string target = temp_path("properties.abc");
    std::string plain = temp_path("properties.bin");
    OfTestApp app;
    OfObject* particles = nullptr;
    GeometryPointPropertyCollection collection;
    std::vector<ResourceProperty*> values;  // owned by the properties; changed in place per frame

    PropertiesCase()
    {
        register_module_test_classes(app.get_factory().get_classes());
        particles = app.get_factory().add_object("particles", "GeometryParticleContainer");
        CoreVector<GeometryPointProperty*> list;
        // One scratch buffer serves all ten properties; it is refilled in full before each
        // set_values.
        std::vector<float> data(s_point_count);
        for (int p = 0; p < s_property_count; ++p) {
            const CoreString name(("p" + std::to_string(p)).c_str());
            auto property = std::make_unique<GeometryPointProperty>(name, RUzuzTimeSampling(0.0), ResourceProperty::FLOAT_32,
                                                                    s_point_count, 1, 0);
            auto resource = std::make_unique<ResourceProperty>(name);
            resource->init(ResourceProperty::FLOAT_32, 1, s_point_count);
            // The factor p + 1 keeps the properties different from one another: point 5 holds 5 in
            // p0 and 50 in p9. The largest value, 999,990, is still exact in a float.
            for (int i = 0; i < s_point_count; ++i) data[i] = float(i * (p + 1));
            resource->set_values(data.data());
            values.push_back(resource.get());
            // A true result means the property has taken the resource over, so the unique_ptr must
            // give it up or it would be freed twice.
            if (property->init(0, resource.get())) resource.release();
            list.add(property.release());
        }
        collection.set(list);
        dynamic_cast<ModuleGeometry*>(particles->get_module())->set_properties(&collection);
    }
    ~PropertiesCase()
    {
        // The module is given the address of a member of this case. The link is cut first because
        // collection is destroyed before app, and the object must not be left pointing at it.
        dynamic_cast<ModuleGeometry*>(particles->get_module())->set_properties(nullptr);
        app.get_factory().remove_all_objects();
        std::remove(target.c_str());
        std::remove(plain.c_str());
    }
    // Every block differs from those of other frames.
    void set_frame(const int& frame)
    {
        // One float in each block is set to the frame number and the rest stays as it was. Both
        // properties benchmarks call this inside the timed loop, so its cost is on both sides.
        for (ResourceProperty* resource : values) resource->set_float(0, float(frame), 0);
    }
};

PropertiesCase& properties_case()
{
    static PropertiesCase c;
    return c;
}

// An iteration builds a whole archive: the properties are created once, then sampled at 100
// frames. The handle is declared before the node, so the node and its Alembic objects are
// destroyed first and the archive closes after them, still inside the timed iteration.
void abc_export_properties(benchmark::State& state)
{
    PropertiesCase& c = properties_case();
    AbcExportOptions options(&c.app);
    options.start_frame = 1;
    options.end_frame = s_frame_count;
    for (auto _ : state) {
        AbcOutputArchiveHandle handle(CoreString(c.target.c_str()), 1.0 / 24.0, 1.0 / 24.0, c.app);
        AbcSceneOutput::ExportNode node;
        node.object = c.particles;
        node.type = AbcSceneOutput::ExportNode::TYPE_POINTS;
        node.time_sampling_index = handle.get_time_sampling_index();
        // The object is an OPoints, in step with TYPE_POINTS on the node, and uses the time
        // sampling that the handle registered in this archive; an index from another archive would
        // not be valid here.
        node.abc_object =
            AbcSceneOutput::make_object<G::OPoints>(handle.get_archive().getTop(), "pts", node.time_sampling_index);
        AbcSceneOutputTestAccess::create_properties(node, options);
        for (int frame = 1; frame <= s_frame_count; ++frame) {
            // The values have to change before the samples are written, or the frame would repeat
            // the previous one's data.
            c.set_frame(frame);
            AbcSceneOutputTestAccess::write_properties(node);
        }
    }
}

// The plain counterpart: 400,000 bytes a block, ten blocks a frame and 100 frames make 400 MB an
// iteration, followed by a sync so that the disk's share is timed as well.
void write_properties(benchmark::State& state)
{
    PropertiesCase& c = properties_case();
    const size_t bytes = sizeof(float) * s_point_count;
    for (auto _ : state) {
        // Truncating makes each iteration write a new file from offset 0 instead of over old
        // blocks.
        const int out = ::open(c.plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        size_t written = 0;
        for (int frame = 1; frame <= s_frame_count; ++frame) {
            c.set_frame(frame);
            for (const ResourceProperty* resource : c.values)
                written += size_t(::write(out, resource->get_values(), bytes));
        }
        ::fsync(out);
        ::close(out);
        benchmark::DoNotOptimize(written);
    }
}

constexpr unsigned int s_grid_x = 500;
constexpr unsigned int s_grid_y = 1000;

// A grid of triangles whose points rise with the scene's frame when it
// deforms.
class GridGeometry : public GeometryObject {
public:
    // The time is kept by reference, so the OfTime must outlive the geometry. Topology and points
    // are built once here; later calls change nothing but the height of the points.
    GridGeometry(const OfTime& time, const bool& deforming) : m_time(time), m_deforming(deforming)
    {
        // 500 quads need 501 points in a row, and 1000 rows of quads need 1001 rows of points:
        // 501,501 in all.
        const unsigned int row = s_grid_x + 1;
        m_points.resize(size_t(row) * (s_grid_y + 1));
        for (unsigned int y = 0; y <= s_grid_y; ++y)
            for (unsigned int x = 0; x <= s_grid_x; ++x) m_points[size_t(y) * row + x] = RUzuzVec3<float>(float(x), float(y), 0.0f);
        for (unsigned int y = 0; y < s_grid_y; ++y)
            for (unsigned int x = 0; x < s_grid_x; ++x) {
                // The corners go round the quad, and both triangles share the diagonal a to c. The
                // first quad has a = 0, b = 1, c = 502, d = 501 and gives triangles 0, 1, 502 and
                // 0, 502, 501.
                const unsigned int a = y * row + x, b = a + 1, c = a + row + 1, d = a + row;
                m_indices.insert(m_indices.end(), {a, b, c, a, c, d});
            }
        // The points have their final size by now. The vector is not resized afterwards, so its
        // data pointer stays the same for the life of the geometry.
        m_cloud.init(static_cast<unsigned>(m_points.size()), m_points.data(), nullptr, nullptr);
    }
    size_t point_count() const { return m_points.size(); }
    size_t triangle_count() const { return m_indices.size() / 3; }
    const std::vector<unsigned int>& indices() const { return m_indices; }

    // Copying, bounds, fragment samples and intersection are filled in just enough to make the
    // class concrete: they return null or defaults or leave their output untouched. Code that
    // needs real answers from them cannot use this geometry.
    GeometryObject* get_copy() const override { return nullptr; }
    RUzuzBbox3<double> get_bbox() const override { return RUzuzBbox3<double>(); }
    const CoreBasicArray<CoreString>& get_shading_group_names() const override { return m_names; }
    unsigned int get_primitive_count() const override { return static_cast<unsigned int>(triangle_count()); }
    // Constant because the quads are already split; a change to the index layout has to change
    // this and triangle_count together.
    unsigned int get_primitive_edge_count(const unsigned int&) const override { return 3; }
    void compute_primitive_bbox(const CtxEval&, const unsigned int&, RUzuzBbox3<double>&) const override {}
    unsigned int get_primitive_shading_group_index(const unsigned int&) const override { return 0; }
    void compute_fragment_sample(const CtxEval&, const GeometryFragment&, GeometrySample&) const override {}
    // This override would hide the base class's other overloads of the same name, which the using
    // declaration below brings back.
    void intersect_primitive(const CtxEval&, const unsigned int&, GeometryRaytraceCtx&) const override {}
    using GeometryObject::intersect_primitive;
    // The output is sized before the copy, as std::copy writes into existing elements and does not
    // grow the array.
    void get_primitive_indices(CoreArray<unsigned int>& out) const override
    {
        out.set_count(static_cast<unsigned int>(m_indices.size()));
        std::copy(m_indices.begin(), m_indices.end(), out.get_data());
    }
    // The points are moved on demand: the first call at a new frame sets z of all points to the
    // frame number and hands the positions to the cloud again. Further calls at that frame return
    // the cloud as it is, and a still geometry skips the step, so its points stay at z = 0.
    const GeometryPointCloud* get_point_cloud() const override
    {
        if (m_deforming && m_time.get_current_frame() != m_frame) {
            m_frame = m_time.get_current_frame();
            for (RUzuzVec3<float>& p : m_points) p.z = float(m_frame);
            m_cloud.init_positions(m_points.data());
        }
        return &m_cloud;
    }

private:
    const OfTime& m_time;
    bool m_deforming;
    // The frame that the points now stand at. It starts at -1, which differs from the first
    // exported frame, 1, so that frame triggers an update. It is mutable, like the points and the
    // cloud, because get_point_cloud is const.
    mutable double m_frame = -1.0;
    mutable std::vector<RUzuzVec3<float>> m_points;
    std::vector<unsigned int> m_indices;
    mutable GeometryPointCloud m_cloud;
    CoreVector<CoreString> m_names;
};

// Two grids of the same size, one moving and one still, each set on its own object. The modules
// get raw pointers to the grids, which this case owns, so the destructor removes the objects
// before the members go.
struct MeshCase {
    std::string target = temp_path("mesh.abc");
    std::string plain = temp_path("mesh.bin");
    OfTestApp app;
    std::unique_ptr<GridGeometry> deforming, still;
    OfObject* deforming_object = nullptr;
    OfObject* still_object = nullptr;

    MeshCase()
    {
        register_module_test_classes(app.get_factory().get_classes());
        // Both grids read the time of this case's own factory, so a frame change made through app
        // during an export is what moves the points.
        deforming = std::make_unique<GridGeometry>(app.get_factory().get_time(), true);
        still = std::make_unique<GridGeometry>(app.get_factory().get_time(), false);
        deforming_object = app.get_factory().add_object("deforming", "GeometryPolymesh");
        still_object = app.get_factory().add_object("still", "GeometryPolymesh");
        dynamic_cast<ModuleGeometry*>(deforming_object->get_module())->set_geometry(deforming.get());
        dynamic_cast<ModuleGeometry*>(still_object->get_module())->set_geometry(still.get());
        app.set_alembic_log_level(1);
    }
    ~MeshCase()
    {
        app.get_factory().remove_all_objects();
        std::remove(target.c_str());
        std::remove(plain.c_str());
    }
    // Exports frames 1 to the given one into the same target each time. The callers compare the
    // result with 1, as one object is passed in.
    unsigned int export_mesh(OfObject* object, const int& frames)
    {
        AbcExportOptions options(&app);
        options.filename = CoreString(target.c_str());
        options.start_frame = 1;
        options.end_frame = frames;
        CoreVector<OfObject*> objects;
        objects.add(object);
        return AbcSceneOutput::export_objects(options, objects);
    }
    // The bytes of a sample a frame: points, face indices and counts.
    void write_samples(const GridGeometry& geometry, const bool& deforming)
    {
        const int out = ::open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // x and y stay zero, unlike in the real grid: the write depends on the number of bytes,
        // not on their values. Only z, at indices 2, 5, 8 and so on, follows the frame.
        std::vector<float> points(geometry.point_count() * 3, 0.0f);
        const std::vector<int32_t> counts(geometry.triangle_count(), 3);
        size_t written = 0;
        for (int frame = 1; frame <= s_frame_count; ++frame) {
            if (deforming)
                for (size_t i = 2; i < points.size(); i += 3) points[i] = float(frame);
            // A frame takes 6,018,012 bytes of points, 12,000,000 of indices and 4,000,000 of
            // counts, about 22 MB, or some 2.2 GB over 100 frames.
            written += size_t(::write(out, points.data(), points.size() * sizeof(float)));
            written += size_t(::write(out, geometry.indices().data(), geometry.indices().size() * sizeof(int32_t)));
            written += size_t(::write(out, counts.data(), counts.size() * sizeof(int32_t)));
        }
        ::fsync(out);
        ::close(out);
        benchmark::DoNotOptimize(written);
    }
};

MeshCase& mesh_case()
{
    static MeshCase c;
    return c;
}

// Gives 0 when the file cannot be examined; abc_export_static takes a zero size as no usable file.
off_t file_size(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_size : 0;
}

// The grid's points differ at each frame, so all 100 position samples have to be written.
void abc_export_deforming(benchmark::State& state)
{
    MeshCase& c = mesh_case();
    for (auto _ : state)
        if (c.export_mesh(c.deforming_object, s_frame_count) != 1) state.SkipWithError("export failed");
}

void write_deforming(benchmark::State& state)
{
    MeshCase& c = mesh_case();
    for (auto _ : state) c.write_samples(*c.deforming, true);
}

// Besides the time, this reports how much the archive grows when 100 frames repeat one shape. A
// value of 1.0 would mean that the further 99 frames take no space.
void abc_export_static(benchmark::State& state)
{
    MeshCase& c = mesh_case();
    off_t size = 0;
    for (auto _ : state) {
        if (c.export_mesh(c.still_object, s_frame_count) != 1) state.SkipWithError("export failed");
        // The size is taken here because the one-frame export after the loop goes to the same path
        // and replaces the file.
        size = file_size(c.target);
    }
    // This export is outside the loop over state, so it does not count towards the time.
    c.export_mesh(c.still_object, 1);
    const off_t one_frame = file_size(c.target);
    state.counters["static_over_one_frame"] = one_frame ? double(size) / double(one_frame) : 0.0;
}

// Writes the full bytes of all 100 frames although nothing changes, so the static export is
// measured against unshared data.
void write_static(benchmark::State& state)
{
    MeshCase& c = mesh_case();
    for (auto _ : state) c.write_samples(*c.still, false);
}

// Each iteration opens a new output archive, copies the mesh and its transform below the top
// object and closes it. The handle is declared first and so goes last, after the objects that
// belong to its archive.
void abc_export_copy(benchmark::State& state)
{
    CopyCase& c = copy_case();
    AbcExportOptions options(&c.app);
    options.start_frame = 1;
    options.end_frame = s_sample_count;
    for (auto _ : state) {
        AbcOutputArchiveHandle handle(CoreString(c.target.c_str()), 1.0 / 24.0, 1.0 / 24.0, c.app);
        Abc::OObject top = handle.get_archive().getTop();
        AbcSceneOutput::ExportNode node;
        node.object = c.mesh;
        node.name = "mesh";
        node.from_source = true;
        node.source_xform = true;
        // A new name server for each archive, so that names taken in one iteration do not carry
        // over into the next.
        CoreNameServer names;
        if (!AbcSceneOutputTestAccess::copy(node, top, options, names)) state.SkipWithError("copy failed");
        // The mesh is released before the transform that is its parent, and both before the
        // archive handle goes at the end of the iteration.
        node.abc_object.reset();
        node.abc_xform.reset();
    }
}

// Replays the recorded sizes one after another as read and write pairs. The offsets simply follow
// on from each other and are not the places where the samples lie, so the amount and the block
// sizes match the copy, not the layout.
void pread_write_copy(benchmark::State& state)
{
    CopyCase& c = copy_case();
    // A buffer of the largest size holds any sample, so the loop does not allocate.
    size_t largest = 0;
    for (const size_t size : c.sizes) largest = std::max(largest, size);
    std::vector<unsigned char> buffer(largest);
    for (auto _ : state) {
        const int in = ::open(c.source.c_str(), O_RDONLY);
        const int out = ::open(c.plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const off_t length = ::lseek(in, 0, SEEK_END);
        off_t at = 0;
        size_t written = 0;
        for (const size_t size : c.sizes) {
            // The list can add up to more than the file holds, since the repeated indices and
            // counts are listed for each sample but stored once. A read that would cross the end
            // starts again at offset 0.
            if (at + off_t(size) > length) at = 0;
            const ssize_t got = ::pread(in, buffer.data(), size, at);
            // Writes as many bytes as were read; an error or an empty read adds nothing.
            if (got > 0) written += size_t(::write(out, buffer.data(), size_t(got)));
            at += off_t(size);
        }
        ::fsync(out);
        ::close(out);
        ::close(in);
        benchmark::DoNotOptimize(written);
    }
}

}  // namespace

// The deforming and static pairs are held to one iteration, which already writes about 2.2 GB on
// the plain side. The other pairs leave the number of iterations to the library.
BENCHMARK(abc_export_deforming)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(write_deforming)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(abc_export_static)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(write_static)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(abc_export_properties)->Unit(benchmark::kMillisecond);
BENCHMARK(write_properties)->Unit(benchmark::kMillisecond);
BENCHMARK(abc_export_copy)->Unit(benchmark::kMillisecond);
BENCHMARK(pread_write_copy)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The log level is set before the cases are built, so it also holds for what their
    // constructors do.
    core_log_quiet(CoreLogHandler::LEVEL_WARNING);
    bench_report::RatioReporter reporter("abc_export");
    reporter.add_pair("deforming", "abc_export_deforming", "write_deforming");
    reporter.add_pair("static", "abc_export_static", "write_static");
    reporter.add_pair("properties", "abc_export_properties", "write_properties");
    reporter.add_pair("copy", "abc_export_copy", "pread_write_copy");
    // Building the three cases here keeps the writing of the source archive and the grids out of
    // the first timed iteration.
    mesh_case();
    properties_case();
    copy_case();
    return reporter.run(argc, argv);
}
