#pragma once
// Support of the bundle tests: small scenes of transforms, meshes and curves
// written into a test folder, a shared resource pool, and one load call with
// the defaults of most tests.

#include <string>
#include <vector>

#include "abc_scene_archives.h"
#include "abc_scene_test_support.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_scene/abc_bundle.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_resources/resource_bundle.h"

namespace abc_scene_test {

inline G::XformSample translation(double x, double y, double z)
{
    G::XformOp op(G::kTranslateOperation, 0);
    op.setVector(G::V3d{x, y, z});
    G::XformSample sample;
    sample.addOp(op);
    return sample;
}

inline std::vector<G::V3f> square(float z)
{
    return {{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}};
}

// A quad (one polygon of four corners); one positions sample per entry.
inline void write_quad(Abc::OObject& parent, const std::string& name, const std::vector<std::vector<G::V3f>>& samples,
                       uint32_t sampling = 0, const std::vector<G::V3f>& velocities = {})
{
    G::OPolyMesh mesh(parent, name, sampling);
    const std::vector<int32_t> indices = {0, 1, 2, 3}, counts = {4};
    for (const auto& positions : samples) {
        G::OPolyMeshSchema::Sample sample(positions, indices, counts);
        if (!velocities.empty()) sample.setVelocities(velocities);
        mesh.getSchema().set(sample);
    }
}

class AbcBundleTest : public AbcSceneTest {
protected:
    AbcBundleTest() : object(add("pack", "GeometryAbcMesh")) { AbcInput::init(&app); }
    ~AbcBundleTest() override { AbcInput::destroy(); }

    std::string path(const std::string& name) const { return folder.get_file(name); }
    AbcFileList files(const std::string& name) const { return AbcFileList(CoreString(path(name).c_str())); }

    // Fills the bundle at time 1 with the modes given; the largest topology
    // variance is kept in variance.
    void load(GeometryAlembicBundle& bundle, int visibility_mode = 1, int deformation_mode = 0,
              int representation_mode = 0, double topology_time = 1.0, double time = 1.0)
    {
        AbcSceneBundleIO::load_geometry_pack(manager, object, &bundle, time, time, topology_time,
                                             static_cast<AbcSceneBundleIO::DeformationMode>(deformation_mode),
                                             static_cast<AbcSceneBundleIO::RepresentationMode>(representation_mode),
                                             visibility_mode, variance, nullptr);
    }

    CoreTempFolder folder;
    ResourceBundleManager manager;
    OfObject& object;
    unsigned int variance = 99;
};

// Counts the tasks a load or a refresh queues, with the ranges of the
// matrix tasks in order.
struct TaskCounter {
    TaskCounter() { AbcSceneBundleIO::set_task_hook(&record, this); }
    ~TaskCounter() { AbcSceneBundleIO::set_task_hook(nullptr, nullptr); }
    TaskCounter(const TaskCounter&) = delete;
    TaskCounter& operator=(const TaskCounter&) = delete;
    static void record(const AbcSceneBundleIO::TaskRecord& task, void* data)
    {
        TaskCounter& self = *static_cast<TaskCounter*>(data);
        if (task.kind == 0) ++self.geometries;
        else self.ranges.push_back({task.first, task.count});
    }
    unsigned int geometries = 0;
    std::vector<std::pair<unsigned int, unsigned int>> ranges;
};

} // namespace abc_scene_test
