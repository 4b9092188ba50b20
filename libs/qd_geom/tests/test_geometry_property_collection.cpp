/*
 * Exercises collections of point properties and the bundles that hold such collections as
 * reference-counted items. A small builder makes properties with predictable values, and a fill
 * helper hands them to a collection, which owns them from then on. The collection test follows
 * lookup, order-sensitive hashing, filtering and deep copies; the record test saves, reloads, cuts
 * and lengthens the serialized bytes and reads the log for the reason. The bundle test counts
 * references through copying and assignment, then destroys the manager first.
 */
#include "qd_geom/geometry_property_collection.h"

#include "qd_base/testing/core_log_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

typedef ResourceProperty RP;

// Gives a property holding value and value + 1, so 3 gives {3, 4}; the indexed form adds the
// indices 1, 0, 1. The caller owns the result.
GeometryPointProperty* point_property(const char* name, int value, bool indexed = false)
{
    auto p = std::make_unique<GeometryPointProperty>(CoreString(name), RUzuzTimeSampling(0.0), RP::INT_32, 2, 1, 0);
    auto r = std::make_unique<RP>();
    r->init(RP::INT_32, 1, 2);
    const int32_t v[2] = {value, value + 1};
    r->set_values(v);
    EXPECT_TRUE(p->init(0, r.get()));
    // The property holds the values from here on, so the unique_ptr must let go or both would free
    // them.
    r.release();
    if (indexed) {
        const unsigned int idx[3] = {1, 0, 1};
        p->init_indices(CoreBasicArray<unsigned int>(const_cast<unsigned int*>(idx), 3));
    }
    // Comes last, so that values and indices are both in place when the hash is taken.
    p->compute_hash_key();
    return p.release();
}

// A property of another class than the point property.
class OtherProperty : public GeometryProperty {
public:
    OtherProperty() : GeometryProperty(CoreString("other"), RUzuzTimeSampling(0.0), RP::INT_8, 0, 0, 0) {}
};

// Odd values become indexed properties: {a, 1}, {b, 2}, {c, 3} gives a and c indices and leaves b
// plain, so one list covers both kinds.
void fill(GeometryPointPropertyCollection& c, std::initializer_list<std::pair<const char*, int>> list)
{
    CoreArray<GeometryPointProperty*> props;
    for (const auto& [name, value] : list) {
        props.set_count(props.get_count() + 1);
        props.get_last() = point_property(name, value, value % 2 == 1);
    }
    c.set(props);
}

// Owns the block that serialize returns and frees it with std::free. Copying a Buffer would free
// the block twice, so pass it by reference.
struct Buffer {
    void* data = nullptr;
    unsigned long long size = 0;
    ~Buffer() { std::free(data); }
};

TEST(GeometryPointPropertyCollection, FindsByNameAndHashesInOrder)
{
    GeometryPointPropertyCollection c;
    EXPECT_TRUE(c.get_hash_key().is_null());
    fill(c, {{"a", 1}, {"b", 2}, {"c", 3}});
    EXPECT_EQ(c.get_property_count(), 3u);
    EXPECT_EQ(c.get_property_index(CoreString("b")), 1u);
    // The largest 32-bit value is the answer for a name that isn't found, and an index equal to
    // the count gives null.
    EXPECT_EQ(c.get_property_index(CoreString("zz")), 4294967295u);
    EXPECT_EQ(c.get_property(3), nullptr);

    GeometryPointPropertyCollection same, swapped;
    fill(same, {{"a", 1}, {"b", 2}, {"c", 3}});
    fill(swapped, {{"b", 2}, {"a", 1}, {"c", 3}});
    EXPECT_EQ(c.get_hash_key(), same.get_hash_key());
    EXPECT_NE(c.get_hash_key(), swapped.get_hash_key());
    EXPECT_FALSE(c.get_hash_key().is_null());
    c.clear();
    EXPECT_TRUE(c.get_hash_key().is_null());
    EXPECT_EQ(c.get_property_count(), 0u);

    // Through the base interface only point properties are taken, in order.
    GeometryPointPropertyCollection filtered;
    OtherProperty other;
    std::unique_ptr<GeometryPointProperty> x(point_property("x", 4)), y(point_property("y", 6));
    GeometryProperty* list[4] = {x.get(), nullptr, &other, y.get()};
    // The cast selects the overload for base pointers. Of the four entries the null and the other
    // class are dropped, so x and y move up to indices 0 and 1.
    static_cast<GeometryPropertyCollection&>(filtered).set(CoreBasicArray<GeometryProperty*>(list, 4));
    x.release();
    y.release();
    ASSERT_EQ(filtered.get_property_count(), 2u);
    EXPECT_EQ(filtered.get_property(0)->get_name(), CoreString("x"));
    EXPECT_EQ(filtered.get_property(1)->get_name(), CoreString("y"));

    // Copies are deep: destroying the source leaves the copy whole.
    auto source = std::make_unique<GeometryPointPropertyCollection>();
    fill(*source, {{"a", 1}, {"b", 2}});
    GeometryPointPropertyCollection copy(*source);
    GeometryPointPropertyCollection assigned;
    // Gives the target something to replace: after the assignment the count must be 2, not 3.
    fill(assigned, {{"old", 8}});
    assigned = *source;
    source.reset();
    for (const GeometryPointPropertyCollection* k : {&copy, &assigned}) {
        ASSERT_EQ(k->get_property_count(), 2u);
        EXPECT_FALSE(k->get_hash_key().is_null());
        EXPECT_NE(static_cast<const GeometryPointProperty*>(k->get_property(1))->get_values_property(0), nullptr);
    }
    EXPECT_EQ(copy.get_hash_key(), assigned.get_hash_key());
    EXPECT_GT(copy.get_memory_size(), sizeof(GeometryPointPropertyCollection));
}

TEST(GeometryPointPropertyCollection, RecordsRoundTripAndCutRecordsFail)
{
    CoreLogCapture log(4);
    Buffer empty;
    GeometryPointPropertyCollection nothing;
    empty.data = nothing.serialize(empty.size);
    ASSERT_EQ(empty.size, 8u);
    // An empty collection is the bare eight-byte header: 1 in the first byte, where the cases
    // below write their version, and zeros after it.
    const unsigned char header[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(empty.data, header, 8), 0);
    GeometryPointPropertyCollection back;
    EXPECT_TRUE(back.deserialize(empty.data, empty.size));
    EXPECT_EQ(back.get_property_count(), 0u);

    GeometryPointPropertyCollection c;
    fill(c, {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}});
    Buffer b;
    b.data = c.serialize(b.size);
    ASSERT_NE(b.data, nullptr);
    EXPECT_TRUE(back.deserialize(b.data, b.size));
    ASSERT_EQ(back.get_property_count(), 4u);
    EXPECT_EQ(back.get_hash_key(), c.get_hash_key());
    EXPECT_EQ(log.get_count(), 0u);
    Buffer again;
    again.data = back.serialize(again.size);
    ASSERT_EQ(again.size, b.size);
    EXPECT_EQ(std::memcmp(again.data, b.data, b.size), 0);

    // Cut in the middle of the third property.
    unsigned long long third = 8;
    for (unsigned int i = 0; i < 2; ++i)
        third += 8 + static_cast<const GeometryPointProperty*>(c.get_property(i))->get_serial_size();
    // Each property follows an eight-byte prefix, so third is 8 for the header plus 8 and the
    // serial size for a and for b. The cut keeps the third's prefix and 10 bytes of its body.
    const unsigned long long cut = third + 8 + 10;
    struct Case { const char* name; unsigned long long size; unsigned char version; };
    // Six bytes don't even hold the eight-byte header. The version case keeps its full size and
    // still ends in the same message as the short ones.
    const Case cases[] = {{"cut in the third", cut, 1}, {"version 2", b.size, 2}, {"no count", 6, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<unsigned char> bytes(static_cast<unsigned char*>(b.data), static_cast<unsigned char*>(b.data) + k.size);
        bytes[0] = k.version;
        log.clear();
        GeometryPointPropertyCollection bad;
        // A failed load must leave the collection empty with a null hash, not with this old
        // property.
        fill(bad, {{"stale", 9}});
        EXPECT_FALSE(bad.deserialize(bytes.data(), bytes.size()));
        EXPECT_EQ(bad.get_property_count(), 0u);
        EXPECT_TRUE(bad.get_hash_key().is_null());
        const std::vector<CoreString> texts = log.get_texts(2);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(), CoreString(("ResourcePropertyCollection.deserialize: serial is too small: size=" +
                                            std::to_string(k.size) + "\n").c_str()));
    }

    // Extra bytes behind the last property: read, with the warning.
    std::vector<unsigned char> longer(static_cast<unsigned char*>(b.data), static_cast<unsigned char*>(b.data) + b.size);
    longer.resize(longer.size() + 3);
    log.clear();
    EXPECT_TRUE(back.deserialize(longer.data(), longer.size()));
    EXPECT_EQ(log.get_texts(2), std::vector<CoreString>{CoreString(
                                    ("ResourcePropertyCollection.deserialize: serial is too big: position=" +
                                     std::to_string(b.size) + " size=" + std::to_string(longer.size()) + "\n").c_str())});
}

// Bundles hold one reference per item and give each back once.
TEST(GeometryPropertyBundle, HoldsAndReleasesItsOwnReferences)
{
    auto manager = std::make_unique<ResourceBundleManager>();
    auto* data = new GeometryPointPropertyCollection;
    fill(*data, {{"a", 1}});
    ResourceBundleItem* item = manager->add_item(CoreString("k1"), data);
    ASSERT_EQ(item->get_ref_count(), 1u);

    {
        GeometryPropertyBundle bundle(manager.get());
        bundle.init_arrays(3);
        // The slot takes over the reference that add_item returned; the count stays at 1.
        bundle.set_property(item, 1);
        bundle.set_property(item, 3);  // beyond the slots: ignored
        EXPECT_EQ(bundle.get_property_count(), 3u);
        EXPECT_EQ(bundle.get_properties()[1], data);
        EXPECT_EQ(bundle.get_property_hash_key(1), CoreString("k1"));
        // Addresses are compared: an empty slot and an index past the end both give the one shared
        // null string.
        EXPECT_EQ(&bundle.get_property_hash_key(0), &CoreString::get_null_string());
        EXPECT_EQ(&bundle.get_property_hash_key(7), &CoreString::get_null_string());
        EXPECT_EQ(bundle.get_class_info().get_name(), ResourceData::class_info().get_name());
        EXPECT_GE(bundle.get_memory_size(), sizeof(GeometryPropertyBundle) + 28 + 24 + data->get_memory_size());

        GeometryPropertyBundle copy(bundle);
        EXPECT_EQ(item->get_ref_count(), 2u);
        GeometryPropertyBundle assigned(manager.get());
        assigned = copy;
        assigned = copy;  // the second assignment releases the first's references
        // One reference each for bundle, copy and assigned. Without the release on assignment the
        // count would be 4 here.
        EXPECT_EQ(item->get_ref_count(), 3u);
        EXPECT_EQ(assigned.get_properties()[1], data);
    }
    // All three holders gave their reference back: the item went with the last.
    EXPECT_EQ(manager->get_item(CoreString("k1")), nullptr);

    // A bundle that outlives its manager only forgets its items.
    ResourceBundleItem* late = manager->add_item(CoreString("k2"), new GeometryPointPropertyCollection);
    GeometryPropertyBundle survivor(manager.get());
    survivor.init_arrays(1);
    survivor.set_property(late, 0);
    // The manager goes before the bundle, so clear has to empty the slot without handing a
    // reference back.
    manager.reset();
    survivor.clear();
    EXPECT_EQ(survivor.get_properties()[0], nullptr);
    EXPECT_EQ(&survivor.get_property_hash_key(0), &CoreString::get_null_string());
}

} // namespace
