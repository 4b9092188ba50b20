/*
 * Builds the inputs of the property export tests by hand. The numeric and text builders follow the
 * same path: make a property with its declared counts, fill a separate resource with the values,
 * hand the resource over, then add indices if there are some. The finished properties move into a
 * collection, which takes them over from their smart pointers. PointsWriter supplies the other
 * end, an open archive with a points node ready to receive them.
 */
#pragma once
// Support of the property export tests: point properties of one time
// sample built from values (numbers as their bytes, texts per item), a
// particle container whose module holds them, and a points node in a fresh
// archive.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qd_alembic_io/abc_output_archive_handle.h"
#include "qd_alembic_scene/tests/abc_export_test_support.h"
#include "qd_geom/geometry_point_property.h"
#include "qd_geom/geometry_property_collection.h"

namespace abc_scene_test {

constexpr unsigned int s_empty = 0xFFFFFFFFu;

// A point property; count values of extent components from the bytes.
inline std::unique_ptr<GeometryPointProperty> numeric_property(const std::string& name, const ResourceProperty::Type& type,
                                                               const unsigned int& count, const unsigned int& extent,
                                                               const void* bytes,
                                                               const std::vector<unsigned int>& indices = {},
                                                               const unsigned int& resource_items = 0xFFFFFFFFu)
{
    // The index count is fixed here, before the indices exist; it must match the list given to
    // init_indices further down, and both come from the same vector.
    auto property = std::make_unique<GeometryPointProperty>(CoreString(name.c_str()), RUzuzTimeSampling(0.0), type,
                                                            count, extent,
                                                            static_cast<unsigned int>(indices.size()));
    auto values = std::make_unique<ResourceProperty>(CoreString(name.c_str()));
    // The default means as many items as the property declares. Another number makes the resource
    // disagree with the property's count, so a test can build a mismatched pair.
    const unsigned int items = resource_items == 0xFFFFFFFFu ? count : resource_items;
    values->init(type, extent, items);
    // No size goes with the pointer, so bytes must cover items * extent values of the given type:
    // 4 items of extent 3 need 12. With null bytes or no items the resource stays as init left it.
    if (bytes && items) values->set_values(bytes);
    // The property owns the resource only if init accepts it. On refusal the smart pointer keeps
    // it and frees it on return, and the property comes back without these values.
    if (property->init(0, values.get())) values.release();
    if (!indices.empty()) {
        CoreArray<unsigned int> list(static_cast<unsigned int>(indices.size()));
        for (unsigned int i = 0; i < list.get_count(); ++i) list[i] = indices[i];
        property->init_indices(list);
    }
    return property;
}

template <class T>
std::unique_ptr<GeometryPointProperty> typed_property(const std::string& name, const ResourceProperty::Type& type,
                                                      const unsigned int& extent, const std::vector<T>& values,
                                                      const std::vector<unsigned int>& indices = {})
{
    // The division drops an incomplete last item: 7 values of extent 3 give 2 items. An extent of
    // 0 would divide by zero, so the count is then a fixed 2. T has to match type, since only the
    // raw bytes are passed on.
    const unsigned int count = extent ? static_cast<unsigned int>(values.size() / extent) : 2;
    return numeric_property(name, type, count, extent, values.data(), indices);
}

// A text property (CHAR, or WCHAR from the same texts); its value count is
// the item count unless given.
inline std::unique_ptr<GeometryPointProperty> text_property(const std::string& name, const std::vector<std::string>& texts,
                                                            const std::vector<unsigned int>& indices = {},
                                                            const unsigned int& extent = 1,
                                                            const bool& wide = false,
                                                            const unsigned int& count = 0xFFFFFFFFu)
{
    const ResourceProperty::Type type = wide ? ResourceProperty::WCHAR : ResourceProperty::CHAR;
    // The default isn't divided by the extent: four texts of extent 2 still declare 4 values, so a
    // test that wants 2 passes the count itself. The resource below holds one item per text either
    // way.
    const unsigned int value_count = count == 0xFFFFFFFFu ? static_cast<unsigned int>(texts.size()) : count;
    auto property = std::make_unique<GeometryPointProperty>(CoreString(name.c_str()), RUzuzTimeSampling(0.0), type,
                                                            value_count, extent,
                                                            static_cast<unsigned int>(indices.size()));
    auto values = std::make_unique<ResourceProperty>(CoreString(name.c_str()));
    std::vector<unsigned int> lengths;
    for (const std::string& text : texts) lengths.push_back(static_cast<unsigned int>(text.size()));
    // An empty vector's data() may be null, so with no texts the address of a zero stands in,
    // along with an item count of 0.
    const unsigned int none = 0;
    values->init(type, lengths.empty() ? &none : lengths.data(), static_cast<unsigned int>(texts.size()));
    for (unsigned int i = 0; i < texts.size(); ++i) {
        if (wide) {
            // Widens byte by byte, one UTF-16 unit for each char, so the lengths measured above
            // fit both types. This keeps the characters of ASCII texts only.
            const std::u16string text(texts[i].begin(), texts[i].end());
            values->set_wstring(i, text.c_str());
        } else
            values->set_string(i, texts[i].c_str());
    }
    if (property->init(0, values.get())) values.release();
    if (!indices.empty()) {
        CoreArray<unsigned int> list(static_cast<unsigned int>(indices.size()));
        for (unsigned int i = 0; i < list.get_count(); ++i) list[i] = indices[i];
        property->init_indices(list);
    }
    return property;
}

// The module's collection: the properties given, in order.
inline std::unique_ptr<GeometryPointPropertyCollection>
collection_of(std::vector<std::unique_ptr<GeometryPointProperty>>&& properties)
{
    auto collection = std::make_unique<GeometryPointPropertyCollection>();
    CoreVector<GeometryPointProperty*> list;
    // Each pointer is released as it is listed, so the caller's vector is left holding nulls and
    // the collection becomes the holder of the properties.
    for (auto& property : properties) list.add(property.release());
    collection->set(list);
    return collection;
}

// A points node for a particle container in an archive being written;
// the archive is complete once the writer goes.
struct PointsWriter {
    // The object is kept as a plain pointer in the node and must outlive the writer.
    PointsWriter(OfTestApp& app, OfObject& object, const std::string& path)
        : handle(CoreString(path.c_str()), 1.0 / 24.0, 1.0 / 24.0, app)
    {
        Alembic::Abc::OObject top = handle.get_archive().getTop();
        node.object = &object;
        node.name = "pts";
        node.type = AbcSceneOutput::ExportNode::TYPE_POINTS;
        node.time_sampling_index = handle.get_time_sampling_index();
        // Needs the sampling index stored in the node just above, so the order of these lines
        // matters.
        node.abc_object = AbcSceneOutput::make_object<Alembic::AbcGeom::OPoints>(top, "pts", node.time_sampling_index);
    }
    // Declared before node so that it is destroyed after it: the node lets go of its Alembic
    // object while the archive handle still exists.
    AbcOutputArchiveHandle handle;
    AbcSceneOutput::ExportNode node;
};

} // namespace abc_scene_test
