/*
 * Builds in an app the layer, cryptomatte filter and AOV channels that the cryptomatte image is
 * set up from, without a real render. The Scene constructor does all the wiring and leaves in
 * channel_names the list to give the channels image, in the same order as the channels it selects
 * on the layer. hit then feeds single samples with one of the scene's materials straight into the
 * bucket data.
 */
#pragma once
// Test support for the cryptomatte image: a layer whose cryptomatte filter
// outputs chosen groups, with the groups' AOV layers selected, and
// materials to hit.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channels_test_support.h"
#include "qd_geom/geometry_descriptors.h"
#include "qd_modules/module_material.h"
#include "qd_modules/testing/module_doubles.h"
#include "qd_of/of_channel_manager.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_tile_cache_items/cryptomatte_image.h"

namespace cryptomatte_test {

// A layer (with the groups' sixteen channels selected for the groups
// asked) and its cryptomatte filter; outputs: per group 0, 1 or 2.
struct Scene {
    // The objects come from the app's factory and are not freed here, so the app must outlive the
    // scene.
    OfObject* layer = nullptr;
    OfObject* filter = nullptr;
    TestLayer3d* module = nullptr;
    std::vector<OfObject*> materials;
    // Starts with the four beauty channels, followed by four names for each selected layer.
    std::vector<std::string> channel_names;  // the channels image's list

    // With outputs {1, 0, 2} the list has 4 + 2 x 16 = 36 names. With select_all false the fourth
    // layer of each group is left out, which gives 4 + 2 x 12 = 28.
    Scene(OfApp& app, const int outputs[3], const unsigned int& material_count, const bool& select_all = true)
    {
        OfClassFactory& classes = app.get_factory().get_classes();
        register_module_test_classes(classes);
        OfClass* filter_class = classes.get("SubsampleFilterCryptomatte");
        for (const char* name : {"output_material", "output_object", "output_asset"})
            if (!filter_class->get_attribute(name))
                filter_class->add_attribute(name, OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        // Objects are made after the class has its output attributes, because the set_long calls
        // below need them on the filter.
        layer = app.get_factory().add_object("layer", "Layer3d");
        filter = app.get_factory().add_object("filter", "SubsampleFilterCryptomatte");
        module = dynamic_cast<TestLayer3d*>(layer->get_module());
        filter->get_attribute("output_material")->set_long(outputs[0]);
        filter->get_attribute("output_object")->set_long(outputs[1]);
        filter->get_attribute("output_asset")->set_long(outputs[2]);
        CoreVector<OfObject*> filters;
        filters.add(filter);
        module->set_subpixel_filters(filters);
        OfChannelManager& manager = app.get_channel_manager();
        CoreVector<OfChannelManager::Channel> selected;
        channel_names = {"R", "G", "B", "A"};
        for (int g = 0; g < 3; ++g)
            for (int l = 0; l < 4; ++l) {
                const char* name = CryptomatteBucketData::s_cryptomatte_channel_names[g][l];
                CoreArray<CoreString> suffixes{CoreString("R"), CoreString("G"), CoreString("B"), CoreString("A")};
                // Layers are registered for all three groups, asked for or not, so the channel
                // indices do not depend on outputs.
                const short index = manager.add_layer(CoreString(name), suffixes, OfChannelManager::BLENDING_MODE_USE_OPACITY,
                                                      OfChannelManager::FILTERING_MODE_USE_AA_FILTER,
                                                      OfChannelManager::VISUAL_HINT_MODE_RAW, CoreString(), '.', 4, 2, true);
                // Affects the selection and the name list together, which keeps the two in step.
                if (!outputs[g] || (!select_all && l == 3)) continue;
                for (int c = 0; c < 4; ++c) {
                    // The manager's own channel index is selected, while channel_names gets the
                    // matching "layer.R" form.
                    selected.add(OfChannelManager::Channel{manager.get_channel_indices(index)[c]});
                    channel_names.push_back(std::string(name) + "." + "RGBA"[c]);
                }
            }
        module->set_selected_aovs_channels(selected);
        for (unsigned int m = 0; m < material_count; ++m)
            materials.push_back(app.get_factory().add_object(CoreString(("mat" + std::to_string(m)).c_str()), "Material"));
    }
    ModuleMaterial* material(const unsigned int& m) const { return dynamic_cast<ModuleMaterial*>(materials[m]->get_module()); }
    CoreString material_name(const unsigned int& m) const { return material(m)->get_object_name(); }
};

// One hit of the sample's material with the given weight.
inline void hit(CryptomatteBucketData& data, ModuleMaterial* material, const RUzuzVec3<float>& weight)
{
    // Has to come before the accumulate call, which is not given the material itself.
    data.pre_sample(nullptr, material, nullptr);
    GeometrySourceHierarchy hierarchy;
    // One level of hierarchy, which the index 0 below refers to.
    hierarchy.set_count(1);
    // A static callback, so the bucket data travels as its last argument.
    CryptomatteBucketData::on_accumulate_object(hierarchy, 0, weight, &data);
}

}  // namespace cryptomatte_test
