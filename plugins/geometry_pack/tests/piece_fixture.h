#pragma once
// A counting stage for the tests of the piece protocol: each transformed
// entry becomes a copy of its source geometry, built by a task that counts
// its builds; entries of a chosen index can be left untransformed. The
// objects' geometry comes from OBJ text through the module system's stage
// source, so that objects over one text share its meshes.

#include <atomic>
#include <memory>
#include <string>

#include "geometry_pack/geometry_pack_pieces.h"
#include "geometry_pack_test_support.h"
#include "qd_geom/geometry_object.h"
#include "qd_geom/geometry_object_bundle.h"
#include "qd_geom/geometry_scene_info.h"
#include "qd_resources/resource_bundle.h"

class CountingPieceBuilder : public GeometryPackPieceBuilder {
public:
    class Task : public BuildGeometryTask {
    public:
        Task(const Common& common, std::atomic<unsigned int>& builds) : BuildGeometryTask(common), m_builds(builds) {}

    protected:
        ResourceData* build(const unsigned int&) override
        {
            m_builds.fetch_add(1);
            const GeometryObject* source = dynamic_cast<const GeometryObject*>(get_common().source);
            return source ? source->get_copy() : nullptr;
        }

    private:
        std::atomic<unsigned int>& m_builds;
    };

    bool transforms(const GeometryObjectBundle&, const unsigned int& index) const override
    {
        return static_cast<int>(index) != m_untransformed;
    }
    std::unique_ptr<BuildGeometryTask> create_task(const BuildGeometryTask::Common& common) const override
    {
        return std::make_unique<Task>(common, m_builds);
    }

    // The object's stage: the counting builder's id, shaped by two attributes.
    GeometryObjectBundle* build(OfObject& object, const GeometryObjectBundle* input) const
    {
        GeometryPackKey key(ModuleGeometryPack::RESOURCE_ID_SURFACE);
        key.add_double(object, "smoothing_angle").add_unsigned(object, "smoothing_mode");
        return geometry_pack_build_pieces(object, input, "Counting pieces of object '", key, *this);
    }

    mutable std::atomic<unsigned int> m_builds{0};
    int m_untransformed = -1;
};

inline const char* obj_three_shapes()
{
    return "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 3 0 0\nv 3 1 0\n"
           "g first\nf 1 2 3 4\n"
           "g second\nf 5 6 7\n"
           "g third\nf 1 5 6 2\n";
}

class GeometryPackPiecesTest : public GeometryPackAppTest {
protected:
    GeometryPackPiecesTest() : source(ModuleStagesSource::install_default()) {}
    ~GeometryPackPiecesTest() override
    {
        for (OfObject* object : m_with_scene) source.set_scene_info(*object, nullptr);
    }

    ResourceBundleManager& lite_manager() { return source.get_lite_manager(app.get_factory()); }

    // A scene info of the OBJ text, its meshes keyed by the prefix.
    std::unique_ptr<GeometrySceneInfo> scene(const char* prefix)
    {
        const char* text = obj_three_shapes();
        return std::unique_ptr<GeometrySceneInfo>(ModuleStagesSource::read_obj_scene_info(
            text, std::char_traits<char>::length(text), "fixture.obj", prefix, lite_manager()));
    }
    OfObject& make_over(const char* name, const GeometrySceneInfo& info)
    {
        OfObject& object = make(name);
        source.set_scene_info(object, &info);
        m_with_scene.push_back(&object);
        return object;
    }
    const GeometryObjectBundle* geometry(OfObject& object)
    {
        return dynamic_cast<const GeometryObjectBundle*>(
            object.get_module()->get_resource(ModuleGeometryPack::RESOURCE_ID_GEOMETRY));
    }

    ModuleStagesSource& source;
    std::vector<OfObject*> m_with_scene;
};
