// The core archive over Ogawa: what is written reads back, samples are
// shared and unchanged ones not stored, the bytes follow the format note,
// and damaged files are refused with a reason.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "abc_core_fixture.h"
#include "abc_ogawa_fixture.h"
#include "qd_abc/ogawa.h"
#include "qd_abc/util_hash.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"

using namespace abc_test;
using qd_abc::AbcCoreOgawa::ReadArchive;
using qd_abc::AbcCoreOgawa::WriteArchive;
namespace Ogawa = qd_abc::Ogawa;

namespace {

// Fixture for the archive tests: both helpers default to the same file name in the test's temp
// folder, so writer() followed by reader() is a round trip. The writer must be closed in between,
// because the target file appears only when the finished temporary file is renamed over it.
class AbcCore : public CoreTempFolderTest {
protected:
    ArchiveWriterPtr writer(const std::string& name = "a.abc", MetaData meta = {}) {
        return WriteArchive()(temp_path(name), meta);
    }
    ArchiveReaderPtr reader(const std::string& name = "a.abc") { return ReadArchive()(temp_path(name)); }
};

// Goes through set, which drops a pair the text form cannot hold without raising anything. A test
// that passes a key or value with a ';' in it would get a shorter MetaData, not an error.
MetaData meta(std::initializer_list<std::pair<std::string, std::string>> pairs) {
    MetaData m;
    for (const auto& [k, v] : pairs) m.set(k, v);
    return m;
}

}  // namespace

// The pairs are set as schema, a, empty but serialize in key order, so equal metadata gives equal
// text whatever the order of the set calls.
TEST(AbcMetaData, TextBothWays) {
    const MetaData m = meta({{"schema", "AbcGeom_Xform_v3"}, {"a", "1"}, {"empty", ""}});
    EXPECT_EQ(m.serialize(), "a=1;empty=;schema=AbcGeom_Xform_v3");
    MetaData back;
    // A trailing ';' must not count as the start of another pair, else this parse would fail like
    // the "nokey" one below.
    ASSERT_TRUE(back.deserialize(m.serialize() + ";"));
    EXPECT_EQ(back, m);
    EXPECT_EQ(back.get("schema"), "AbcGeom_Xform_v3");
    // get returns the same "" for an absent key as for a key with an empty value; find is what
    // tells them apart, null against a pointer to "".
    EXPECT_EQ(back.get("absent"), "");
    ASSERT_NE(back.find("empty"), nullptr);
    EXPECT_EQ(*back.find("empty"), "");
    EXPECT_EQ(back.find("absent"), nullptr);
    // A prefix of a stored key must not match: "schem" is absent although "schema" is there.
    EXPECT_EQ(back.find("schem"), nullptr);
    // A failed parse leaves nothing behind: the pair a=1 was well formed, yet the object ends
    // empty, and its earlier pairs are gone too.
    EXPECT_FALSE(back.deserialize("a=1;nokey"));
    EXPECT_TRUE(back.empty());
    MetaData bad;
    bad.set("k;", "v");
    bad.set("k", "v;w");
    EXPECT_TRUE(bad.empty());  // pairs that the text form cannot hold
}

// Copies share their pairs until one changes: a change reaches that copy
// alone, whichever of them it is.
TEST(AbcMetaData, ACopyChangesAlone) {
    const MetaData original = meta({{"schema", "AbcGeom_Xform_v3"}, {"a", "1"}});
    MetaData changed = original;
    changed.set("a", "2");
    MetaData grown = original;
    // setUnique with a key that original lacks, so the pair is added and only the copy grows.
    grown.setUnique("b", "3");
    MetaData read = original;
    ASSERT_TRUE(read.deserialize("c=4"));
    MetaData merged = meta({{"a", "5"}});
    // appendOnlyUnique keeps the receiver's own value for a key both sides have: a stays 5 and
    // only schema is taken over.
    merged.appendOnlyUnique(original);
    MetaData itself = original;
    // Source and target are one object that still shares its pairs with original. All the keys are
    // present already, so nothing may change.
    itself.appendOnlyUnique(itself);
    MetaData emptied = original;
    // The failing parse empties this copy; the pairs it shared must stay with the other holders,
    // which the check of original below confirms.
    EXPECT_FALSE(emptied.deserialize("bad"));
    // Checked after all the changes, since a write that leaked through shared pairs at any step
    // above would show up here.
    EXPECT_EQ(original.serialize(), "a=1;schema=AbcGeom_Xform_v3");
    EXPECT_EQ(changed.serialize(), "a=2;schema=AbcGeom_Xform_v3");
    EXPECT_EQ(grown.serialize(), "a=1;b=3;schema=AbcGeom_Xform_v3");
    EXPECT_EQ(read.serialize(), "c=4");
    EXPECT_EQ(merged.serialize(), "a=5;schema=AbcGeom_Xform_v3");
    EXPECT_EQ(itself, original);
    EXPECT_TRUE(emptied.empty());
    EXPECT_EQ(emptied.size(), 0u);
    // A MetaData emptied by a failure must equal one that never held a pair, whatever the two hold
    // inside.
    EXPECT_EQ(MetaData(), emptied);
}

TEST(AbcTimeSampling, IndicesOfEveryKind) {
    // Step 1/24 from a start of 1.0, so sample i lies at 1 + i/24 and sample 24 at 2.0.
    const TimeSampling uniform(1.0 / 24.0, 1.0);
    // Two samples per cycle of length 1.0, at offsets 0 and 0.25. The times run 0, 0.25, 1, 1.25,
    // 2, 2.25, so sample 3 is the second one of cycle 1, at 1.25.
    const TimeSampling cyclic(TimeSamplingType(2, 1.0), {0.0, 0.25});
    // Equal neighbouring times are accepted, while falling ones are refused (last line of this
    // test). The pair at 1.0 makes the floor and the ceiling differ on an exact hit.
    const TimeSampling acyclic(TimeSamplingType(TimeSamplingType::kAcyclic), {0.0, 1.0, 1.0, 3.0});
    EXPECT_TRUE(uniform.getTimeSamplingType().isUniform());
    EXPECT_TRUE(cyclic.getTimeSamplingType().isCyclic());
    EXPECT_TRUE(acyclic.getTimeSamplingType().isAcyclic());
    EXPECT_DOUBLE_EQ(uniform.getSampleTime(24), 2.0);
    EXPECT_DOUBLE_EQ(cyclic.getSampleTime(3), 1.25);
    EXPECT_DOUBLE_EQ(acyclic.getSampleTime(3), 3.0);
    // n is the number of samples the property has, which bounds the result: a uniform or cyclic
    // sampling has no end of its own.
    struct Case {
        const TimeSampling* sampling;
        double time;
        index_t n;
        index_t floor, ceil, near;
    };
    // Cyclic 1.1 lies between sample 2 (1.0) and sample 3 (1.25) and is nearer the former by 0.1
    // against 0.15; 2.2 lies between 2.0 and 2.25 and goes to sample 5. For the acyclic time 1.0,
    // samples 1 and 2 both match: the floor takes the last of them, the ceiling the first. Times
    // outside the range clamp to sample 0 or n - 1, and n = 0 gives 0 throughout.
    const Case cases[] = {
        {&uniform, 1.0 + 3.0 / 24.0, 10, 3, 3, 3},   // at a sample
        {&uniform, 1.0 + 3.4 / 24.0, 10, 3, 4, 3},   // between, nearer the floor
        {&uniform, 1.0 + 3.6 / 24.0, 10, 3, 4, 4},
        {&uniform, 0.0, 10, 0, 0, 0},                // before the first
        {&uniform, 9.0, 10, 9, 9, 9},                // after the last
        {&cyclic, 1.1, 6, 2, 3, 2},
        {&cyclic, 1.25, 6, 3, 3, 3},
        {&cyclic, 2.2, 6, 4, 5, 5},
        {&cyclic, 9.0, 6, 5, 5, 5},
        {&acyclic, 1.0, 4, 2, 1, 2},                 // equal times
        {&acyclic, 2.5, 4, 2, 3, 3},
        {&acyclic, -1.0, 4, 0, 0, 0},
        {&acyclic, 1.0, 0, 0, 0, 0},                 // no samples
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(c.sampling->getFloorIndex(c.time, c.n).first, c.floor);
        EXPECT_EQ(c.sampling->getCeilIndex(c.time, c.n).first, c.ceil);
        EXPECT_EQ(c.sampling->getNearIndex(c.time, c.n).first, c.near);
    }
    // The offsets 0 and 1.5 span more than the cycle of 1.0, so the second sample would fall after
    // the first one of the next cycle.
    EXPECT_THROW(TimeSampling(TimeSamplingType(2, 1.0), {0.0, 1.5}), Util::Exception);
    EXPECT_THROW(TimeSampling(TimeSamplingType(TimeSamplingType::kAcyclic), {1.0, 0.0}), Util::Exception);
}

TEST_F(AbcCore, HierarchiesAndMetaDataRoundTrip) {
    // One object, two objects, and enough to fill the second level: with 10000, each of the 100
    // first-level objects gets 99 children.
    for (size_t count : {size_t(1), size_t(2), size_t(10000)}) {
        SCOPED_TRACE(count);
        {
            auto archive = writer("tree.abc", meta({{"_ai_Application", "test"}}));
            // Two levels: up to 100 groups of children; metadata repeats
            // (indexed) and, past the table, distinct texts stay inline.
            std::vector<ObjectWriterPtr> parents{archive->getTop()};
            for (size_t i = 0; i < count; ++i) {
                // parents[0] is the top itself, hence the 1 +. Object 250 goes under parents[51],
                // which is o50, and its full name is /o50/o250. The reading side works the same
                // path out from the number alone.
                ObjectWriterPtr parent = i < 100 ? archive->getTop() : parents[1 + i % 100];
                // The index value repeats every 300 objects, and as 300 is even the parity repeats
                // with it, so there are 300 distinct texts in all.
                const MetaData m = meta({{"index", std::to_string(i % 300)}, {"kind", i % 2 ? "odd" : "even"}});
                ObjectWriterPtr child = parent->createChild(ObjectHeader("o" + std::to_string(i), "", m));
                // Only the first hundred become parents, which keeps the tree at two levels.
                if (i < 100) parents.push_back(child);
            }
            ASSERT_TRUE(archive->close()) << archive->getErrorText();
        }
        auto archive = reader("tree.abc");
        EXPECT_EQ(archive->getMetaData().get("_ai_Application"), "test");
        ObjectReaderPtr top = archive->getTop();
        EXPECT_EQ(top->getHeader().getFullName(), "/");
        size_t seen = 0;
        // A std::function rather than auto, because the lambda has to call itself by name.
        std::function<void(const ObjectReaderPtr&)> walk = [&](const ObjectReaderPtr& object) {
            for (size_t c = 0; c < object->getNumChildren(); ++c) {
                const ObjectHeader* h = object->getChildHeader(c);
                // The number in the name is the object's identity: the expected metadata and
                // parent are derived from it, so the check does not depend on the order in which
                // children are stored.
                const size_t i = std::stoul(h->getName().substr(1));
                EXPECT_EQ(h->getMetaData().get("index"), std::to_string(i % 300));
                // The top's full name is "/", but its children are "/o5" and not "//o5"; the empty
                // parent stands for that case.
                const std::string parent = i < 100 ? "" : "/o" + std::to_string(i % 100);
                EXPECT_EQ(h->getFullName(), parent + "/" + h->getName());
                // Compares pointers: the lookup by name must hand out the very header that the
                // index gives, not an equal copy.
                EXPECT_EQ(object->getChildHeader(h->getName()), h);
                ++seen;
                walk(object->getChild(c));
            }
        };
        walk(top);
        // The walk checks just the objects it meets, so lost ones would go unnoticed without this
        // count.
        EXPECT_EQ(seen, count);
        // Asking for a name that is not there gives null and does not throw.
        EXPECT_EQ(top->getChildHeader("absent"), nullptr);
        EXPECT_EQ(top->getChild("absent"), nullptr);
    }
}

// Readers of one archive share its storage: those kept past the archive,
// its top and every other reader read on, whichever of them goes first, in
// archives of a few readers and of enough to fill many of its blocks.
TEST_F(AbcCore, ReadersKeptPastTheirArchiveReadOn) {
    for (int count : {1, 3000}) {
        SCOPED_TRACE(count);
        {
            auto archive = writer("kept.abc");
            for (int i = 0; i < count; ++i) {
                auto child = archive->getTop()->createChild(ObjectHeader("o" + std::to_string(i), ""));
                auto value = child->getProperties()->createScalarProperty("v", {}, DataType(Util::kInt32POD), 0);
                // The value identifies its object, so a reader that ends up on another object's
                // storage returns a wrong number.
                const int32_t v = i * 3 + 1;
                value->setSample(&v);
            }
            ASSERT_TRUE(archive->close()) << archive->getErrorText();
        }
        for (bool drop_child_first : {false, true}) {
            SCOPED_TRACE(drop_child_first);
            ObjectReaderPtr last;
            CompoundPropertyReaderPtr props;
            ScalarPropertyReaderPtr value;
            {
                // The archive and the top live only in this block; past its end the three readers
                // declared outside are all that hold the storage.
                auto archive = reader("kept.abc");
                ObjectReaderPtr top = archive->getTop();
                // Every reader made, the last kept.
                for (int i = 0; i < count; ++i) {
                    ObjectReaderPtr child = top->getChild(size_t(i));
                    ASSERT_TRUE(child);
                    ASSERT_TRUE(child->getProperties()->getScalarProperty("v"));
                }
                // Asked for again after the loop dropped its own reader of this child, so a place
                // already used and released must serve a second time.
                last = top->getChild(size_t(count - 1));
                props = last->getProperties();
                value = props->getScalarProperty("v");
            }
            // Varies which reader goes last: with true the compound reader is the last one
            // released, with false the object reader outlives it to the end of the loop body.
            if (drop_child_first) last.reset();
            int32_t v = 0;
            // Reads the sample with the archive and the top already gone, so the open file must be
            // kept by what the property reader holds.
            value->getSample(0, &v);
            EXPECT_EQ(v, (count - 1) * 3 + 1);
            EXPECT_EQ(props->getNumProperties(), 1u);
            EXPECT_EQ(props->getPropertyHeader(size_t(0))->getName(), "v");
            if (last) {
                EXPECT_EQ(last->getHeader().getFullName(), "/o" + std::to_string(count - 1));
            }
            // The property reader goes before its compound, and the object reader, if still held,
            // after both.
            value.reset();
            props.reset();
        }
    }
}

// A property reader kept alone, its archive, objects and compounds dropped,
// still names where it lies in its errors: an object's own property, one in
// a compound, one two compounds down, scalars and arrays.
TEST_F(AbcCore, KeptPropertyReadersNameTheirPlaceInErrors) {
    {
        auto archive = writer("named.abc");
        auto a = archive->getTop()->createChild(ObjectHeader("a_rather_long_object_name", ""));
        auto b = a->createChild(ObjectHeader("b", ""));
        auto props = b->getProperties();
        // None of the properties gets a sample. Reading sample 0 then fails with a message that
        // has to name the property's place, which is what this test compares.
        props->createScalarProperty("s", {}, DataType(Util::kInt32POD), 0);
        props->createArrayProperty("r", {}, DataType(Util::kFloat32POD), 0);
        auto c = props->createCompoundProperty("c", {});
        c->createScalarProperty("s", {}, DataType(Util::kInt32POD), 0);
        c->createCompoundProperty("d", {})->createArrayProperty("r", {}, DataType(Util::kFloat32POD), 0);
        ASSERT_TRUE(archive->close()) << archive->getErrorText();
    }
    const std::string object = "the object \"/a_rather_long_object_name/b\"";
    // compounds lists the names to descend from the object's own properties, outermost first;
    // owner is the place the message must give, innermost first.
    struct Case {
        std::vector<std::string> compounds;
        std::string name;
        bool array;
        std::string owner;
    };
    const Case cases[] = {
        {{}, "s", false, object},
        {{}, "r", true, object},
        {{"c"}, "s", false, "the property \"c\" of " + object},
        {{"c", "d"}, "r", true, "the property \"d\" of the property \"c\" of " + object},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.owner + " " + c.name);
        ScalarPropertyReaderPtr scalar;
        ArrayPropertyReaderPtr array;
        {
            // The archive, the objects and each compound passed on the way go out of scope with
            // this block, leaving a single property reader to build the message from.
            auto archive = reader("named.abc");
            ObjectReaderPtr b = archive->getTop()->getChild("a_rather_long_object_name")->getChild("b");
            ASSERT_TRUE(b);
            CompoundPropertyReaderPtr compound = b->getProperties();
            for (const std::string& name : c.compounds) {
                compound = compound->getCompoundProperty(name);
                ASSERT_TRUE(compound);
            }
            // The name exists but belongs to a scalar or an array, so asking for it as a compound
            // gives null.
            EXPECT_FALSE(compound->getCompoundProperty(c.name));
            if (c.array)
                array = compound->getArrayProperty(c.name);
            else
                scalar = compound->getScalarProperty(c.name);
            ASSERT_TRUE(c.array ? bool(array) : bool(scalar));
            // While a reader is held, asking for the same property again must return that same
            // object. Both sides are cast to void* because the scalar and array readers are
            // different types.
            EXPECT_EQ(c.array ? array.get() : static_cast<void*>(scalar.get()),
                      c.array ? static_cast<void*>(compound->getArrayProperty(c.name).get())
                              : static_cast<void*>(compound->getScalarProperty(c.name).get()));
        }
        try {
            if (c.array) {
                ArraySamplePtr sample;
                array->getSample(0, sample);
            } else {
                int32_t v = 0;
                scalar->getSample(0, &v);
            }
            // Reached only when getSample returned normally, which would be a failure here.
            ADD_FAILURE() << "a property without samples was read";
        } catch (const Util::Exception& error) {
            // The whole text is compared, so an owner that is cut short or listed in the wrong
            // order fails as well.
            EXPECT_EQ(std::string(error.what()), "the property \"" + c.name + "\" of " + c.owner + " has no samples");
        }
        // The header must also outlive the archive and the compounds.
        EXPECT_EQ((c.array ? array->getHeader() : scalar->getHeader()).getName(), c.name);
    }
}

// Every POD at extents 1, 2, 3, 4 and 16, as scalars and as arrays (of 0, 1
// and 5 points, and 2 x 3 dimensions), comes back value for value.
TEST_F(AbcCore, EveryTypeRoundTrips) {
    const uint8_t extents[] = {1, 2, 3, 4, 16};
    {
        auto archive = writer();
        CompoundPropertyWriterPtr props = archive->getTop()->createChild(ObjectHeader("o", ""))->getProperties();
        // Runs over the enumeration's numeric values, so a POD added below kNumPlainOldDataTypes
        // is covered without a change here, as long as make_sample can fill it.
        for (uint8_t pod = 0; pod < Util::kNumPlainOldDataTypes; ++pod)
            for (uint8_t extent : extents) {
                const DataType type(PlainOldDataType(pod), extent);
                const std::string name = std::string(Util::PODName(type.getPod())) + "_" + std::to_string(extent);
                auto scalar = props->createScalarProperty("s_" + name, {}, type, 0);
                // Seeds 0 and 1 give different values, so the property has two stored samples. For
                // strings the first element is "" with seed 0 and "s1" with seed 1, which covers
                // the empty string too.
                for (unsigned seed = 0; seed < 2; ++seed) scalar->setSample(make_sample(type, 1, seed)->getData());
                auto array = props->createArrayProperty("a_" + name, {}, type, 0);
                // The point count doubles as the seed; the reading loop rebuilds the expected
                // sample from the same pair.
                for (uint64_t points : {uint64_t(0), uint64_t(1), uint64_t(5)}) array->setSample(*make_sample(type, points, unsigned(points)));
                // The same six points are passed under a rank 2 shape. The shape has to be kept
                // with the sample, as the number of points alone would read back as rank 1.
                ArraySamplePtr grid = make_sample(type, 6, 9);
                Dimensions dims;
                dims.setRank(2);
                dims[0] = 2, dims[1] = 3;
                array->setSample(ArraySample(grid->getData(), type, dims));
            }
        ASSERT_TRUE(archive->close()) << archive->getErrorText();
    }
    auto archive = reader();
    CompoundPropertyReaderPtr props = archive->getTop()->getChild("o")->getProperties();
    // Five extents, and a scalar and an array for each: ten properties per POD.
    ASSERT_EQ(props->getNumProperties(), size_t(Util::kNumPlainOldDataTypes) * 5 * 2);
    for (uint8_t pod = 0; pod < Util::kNumPlainOldDataTypes; ++pod)
        for (uint8_t extent : extents) {
            const DataType type(PlainOldDataType(pod), extent);
            const std::string name = std::string(Util::PODName(type.getPod())) + "_" + std::to_string(extent);
            SCOPED_TRACE(name);
            auto scalar = props->getScalarProperty("s_" + name);
            ASSERT_TRUE(scalar);
            EXPECT_EQ(scalar->getHeader().getDataType(), type);
            EXPECT_EQ(scalar->getNumSamples(), 2u);
            for (unsigned seed = 0; seed < 2; ++seed) {
                ArraySamplePtr expected = make_sample(type, 1, seed);
                // The scalar read writes through a raw pointer, so the target must already be a
                // sample of the right type with one point: string types need constructed strings
                // there, not bare bytes.
                ArraySamplePtr got = ArraySample::create(type, Dimensions(1));
                scalar->getSample(seed, got->getWritableData());
                EXPECT_TRUE(same_values(*got, *expected));
            }
            auto array = props->getArrayProperty("a_" + name);
            ASSERT_TRUE(array);
            ASSERT_EQ(array->getNumSamples(), 4u);
            // The samples have 0, 1, 5 and 6 points, so the property cannot pass for one value per
            // sample.
            EXPECT_FALSE(array->isScalarLike());
            const uint64_t points[] = {0, 1, 5};
            for (int i = 0; i < 3; ++i) {
                ArraySamplePtr got;
                array->getSample(i, got);
                EXPECT_TRUE(same_values(*got, *make_sample(type, points[i], unsigned(points[i]))));
            }
            Dimensions dims;
            array->getDimensions(3, dims);
            ASSERT_EQ(dims.rank(), 2u);
            EXPECT_EQ(dims[0], 2u);
            EXPECT_EQ(dims[1], 3u);
        }
}

TEST_F(AbcCore, SamplingsAndTheirLargestSampleCounts) {
    {
        auto archive = writer();
        // Index 0 is taken by the default sampling from the start, so the three added here become
        // 1, 2 and 3.
        const uint32_t uniform = archive->addTimeSampling(TimeSampling(0.5, 2.0));
        const uint32_t cyclic = archive->addTimeSampling(TimeSampling(TimeSamplingType(2, 1.0), {0.0, 0.25}));
        const uint32_t acyclic = archive->addTimeSampling(TimeSampling(TimeSamplingType(TimeSamplingType::kAcyclic), {0, 1, 5}));
        // Adding a sampling equal to a known one returns the known index and leaves the table as
        // it was; the count of 4 read back below depends on it.
        EXPECT_EQ(archive->addTimeSampling(TimeSampling(0.5, 2.0)), uniform);  // an equal sampling
        EXPECT_EQ(archive->addTimeSampling(TimeSampling()), 0u);
        auto props = archive->getTop()->getProperties();
        const DataType f(Util::kFloat32POD);
        const float v = 1.0f;
        auto a = props->createScalarProperty("a", {}, f, uniform);
        auto b = props->createScalarProperty("b", {}, f, uniform);
        auto c = props->createScalarProperty("c", {}, f, acyclic);
        // Two properties share the uniform sampling with 7 and 3 samples; the archive keeps the
        // larger count, 7.
        for (int i = 0; i < 7; ++i) a->setSample(&v);
        for (int i = 0; i < 3; ++i) b->setSample(&v);
        c->setSample(&v);
        // The table ends at index 3. The property is refused when it is created, before a sample
        // could be written against a sampling that does not exist.
        EXPECT_THROW(props->createScalarProperty("d", {}, f, 9), Util::Exception);
        (void)cyclic;
        ASSERT_TRUE(archive->close());
    }
    auto archive = reader();
    ASSERT_EQ(archive->getNumTimeSamplings(), 4u);
    EXPECT_EQ(*archive->getTimeSampling(1), TimeSampling(0.5, 2.0));
    EXPECT_EQ(*archive->getTimeSampling(2), TimeSampling(TimeSamplingType(2, 1.0), {0.0, 0.25}));
    EXPECT_TRUE(archive->getTimeSampling(3)->getTimeSamplingType().isAcyclic());
    EXPECT_EQ(archive->getTimeSampling(3)->getStoredTimes(), (std::vector<chrono_t>{0, 1, 5}));
    EXPECT_EQ(archive->getMaxNumSamplesForTimeSamplingIndex(1), 7);
    // 0 means a known sampling that no property uses; -1, two lines below, means an index past the
    // table.
    EXPECT_EQ(archive->getMaxNumSamplesForTimeSamplingIndex(2), 0);
    EXPECT_EQ(archive->getMaxNumSamplesForTimeSamplingIndex(3), 1);
    EXPECT_EQ(archive->getMaxNumSamplesForTimeSamplingIndex(4), -1);
    // The property's header holds the sampling itself, not just its index: its first stored time
    // is the start, 2.0.
    EXPECT_EQ(archive->getTop()->getProperties()->getPropertyHeader("a")->getTimeSampling()->getStoredTimes()[0], 2.0);
}

// Leading and trailing repeats are not stored; repeats between changes
// share the earlier block; reads of any index give that sample's value.
TEST_F(AbcCore, ChangedSamplesAreStoredOnce) {
    const std::vector<std::vector<int32_t>> runs = {
        {5, 5, 5, 5},              // constant
        {5, 5, 6, 6, 5, 7, 7, 7},  // leading, middle and trailing repeats
        {1, 2, 3},
        {4},
    };
    {
        auto archive = writer();
        auto props = archive->getTop()->getProperties();
        for (size_t r = 0; r < runs.size(); ++r) {
            auto p = props->createScalarProperty("p" + std::to_string(r), {}, DataType(Util::kInt32POD), 0);
            // Run 1 marks its repeats with setFromPreviousSample, the others pass equal values to
            // setSample. Both ways must be recognised as repeats, as the constant run 0 shows.
            for (size_t i = 0; i < runs[r].size(); ++i)
                if (i > 0 && runs[r][i] == runs[r][i - 1] && r == 1)
                    p->setFromPreviousSample();
                else
                    p->setSample(&runs[r][i]);
        }
        ASSERT_TRUE(archive->close());
    }
    auto archive = reader();
    auto props = archive->getTop()->getProperties();
    for (size_t r = 0; r < runs.size(); ++r) {
        SCOPED_TRACE(r);
        auto p = props->getScalarProperty("p" + std::to_string(r));
        ASSERT_EQ(p->getNumSamples(), runs[r].size());
        // Run 0 repeats one value and run 3 has a single sample; both count as constant.
        EXPECT_EQ(p->isConstant(), r == 0 || r == 3);
        // Goes one past each end on purpose: -1 must give the first sample and size the last.
        for (index_t i = -1; i <= index_t(runs[r].size()); ++i) {
            int32_t value = 0;
            p->getSample(i, &value);  // clamped at both ends
            const size_t at = size_t(std::clamp<index_t>(i, 0, index_t(runs[r].size()) - 1));
            EXPECT_EQ(value, runs[r][at]) << "index " << i;
        }
    }
    // The stored blocks of run 1: 5, then 6, 6, 5, 7 (samples 2-5); the
    // repeated 6 and the second 5 share blocks with the first ones.
    Ogawa::IArchive raw(temp_path("a.abc"));
    // Child 2 of the root is the top object, and child 0 of an object is its property group
    // (GoldenBytes spells the layout out). The properties follow there in the order they were
    // created.
    Ogawa::IGroupPtr top_props = raw.getGroup()->getGroup(2)->getGroup(0);
    Ogawa::IGroupPtr run1 = top_props->getGroup(1);
    // Samples 0-7 are 5 5 6 6 5 7 7 7. The first is kept, then everything from the first change
    // (sample 2) to the last one (sample 5), which makes 1 + 4 children. Sample 1 is answered by
    // child 0, samples 6 and 7 by child 4.
    ASSERT_EQ(run1->getNumChildren(), 5u);
    // Children 1 and 2 are the two 6s, children 0 and 3 the two 5s: a child is needed for each
    // sample in the changed range, but equal values point at one block.
    EXPECT_EQ(run1->getChildPos(1), run1->getChildPos(2));
    EXPECT_EQ(run1->getChildPos(0), run1->getChildPos(3));
    // A constant run keeps a single child however many samples it has.
    EXPECT_EQ(top_props->getGroup(0)->getNumChildren(), 1u);
}

TEST_F(AbcCore, KeysHashesAndSharedBlocks) {
    const DataType f(Util::kFloat32POD, 3);
    ArraySamplePtr one = make_sample(f, 1000, 1);
    ArraySamplePtr same = make_sample(f, 1000, 1);
    ArraySamplePtr changed = make_sample(f, 1000, 1);
    // One flipped bit in the middle of the data must be enough to change the key.
    static_cast<unsigned char*>(changed->getWritableData())[777] ^= 1;
    EXPECT_EQ(one->getKey(), same->getKey());
    EXPECT_NE(one->getKey(), changed->getKey());
    // 1000 points of 3 floats of 4 bytes.
    EXPECT_EQ(one->getKey().numBytes, 12000u);

    // Writes the same content under a given name. P and Pref hold equal bytes from separate
    // buffers, so the sharing has to come from the content and not from the address.
    auto write = [&](const std::string& name) {
        auto archive = writer(name);
        auto object = archive->getTop()->createChild(ObjectHeader("mesh", "", meta({{"schema", "m"}})));
        auto props = object->getProperties();
        props->createArrayProperty("P", {}, f, 0)->setSample(*one);
        props->createArrayProperty("Pref", {}, f, 0)->setSample(*same);  // the same bytes
        props->createCompoundProperty("arb", meta({{"a", "b"}}))->createArrayProperty("c", {}, f, 0)->setSample(*changed);
        EXPECT_TRUE(archive->close());
    };
    write("first.abc");
    write("second.abc");
    // The same calls must give the same bytes, so nothing that varies between runs, such as a time
    // or the file's name, may enter the file.
    EXPECT_EQ(read_file(temp_path("first.abc")), read_file(temp_path("second.abc")));
    Digest first_props, second_props, first_children;
    auto a = reader("first.abc"), b = reader("second.abc");
    a->getTop()->getChild(0)->getPropertiesHash(first_props);
    b->getTop()->getChild(0)->getPropertiesHash(second_props);
    a->getTop()->getChildrenHash(first_children);
    EXPECT_EQ(first_props, second_props);
    // The first digest covers the mesh's properties, the second the top's children; they come from
    // different content and must not coincide.
    EXPECT_NE(first_props, first_children);
    ArraySampleKey pk, prefk;
    auto props = a->getTop()->getChild(0)->getProperties();
    props->getArrayProperty("P")->getKey(0, pk);
    props->getArrayProperty("Pref")->getKey(0, prefk);
    EXPECT_EQ(pk, prefk);
    // The key stored in the file equals the one computed from the sample in memory, so a caller
    // can compare the two without reading the data.
    EXPECT_EQ(pk, one->getKey());
    Ogawa::IArchive raw(temp_path("first.abc"));
    // Root, top object, then its child 1: child 0 is the top's own property group, so mesh comes
    // after it. The last step goes to mesh's property group, where P is 0 and Pref is 1.
    Ogawa::IGroupPtr raw_props = raw.getGroup()->getGroup(2)->getGroup(1)->getGroup(0);
    EXPECT_EQ(raw_props->getGroup(0)->getChildPos(0), raw_props->getGroup(1)->getChildPos(0));  // one block
    ASSERT_TRUE(props->getCompoundProperty("arb"));
    EXPECT_EQ(props->getCompoundProperty("arb")->getHeader().getMetaData().get("a"), "b");
    // P exists as an array; asked for as a scalar it gives null, not an error.
    EXPECT_EQ(props->getScalarProperty("P"), nullptr);  // another kind
}

TEST_F(AbcCore, AHundredEqualFramesCostAboutOne) {
    const DataType p(Util::kFloat32POD, 3);
    ArraySamplePtr frame = make_sample(p, 1000000, 3);
    // Returns the size of the closed file, so the two totals can be compared.
    auto write = [&](const std::string& name, int frames) {
        auto archive = writer(name);
        auto prop = archive->getTop()->getProperties()->createArrayProperty("P", {}, p, 0);
        for (int i = 0; i < frames; ++i) prop->setSample(*frame);
        EXPECT_TRUE(archive->close());
        return read_file(temp_path(name)).size();
    };
    const size_t one = write("one.abc", 1), hundred = write("hundred.abc", 100);
    // A frame is 1000000 x 12 bytes, about 12 MB, so the 99 further frames together may add about
    // 120 KB. Storing even one of them again would go far past that.
    EXPECT_LT(double(hundred), double(one) * 1.01);
    auto archive = reader("hundred.abc");
    auto prop = archive->getTop()->getProperties()->getArrayProperty("P");
    EXPECT_EQ(prop->getNumSamples(), 100u);
    EXPECT_TRUE(prop->isConstant());
    ArraySamplePtr got;
    // A frame in the middle, which has no block of its own and must resolve to the first one.
    prop->getSample(63, got);
    EXPECT_TRUE(same_values(*got, *frame));
}

TEST_F(AbcCore, WriterRefusals) {
    auto archive = writer();
    auto top = archive->getTop();
    top->createChild(ObjectHeader("a", ""));
    EXPECT_THROW(top->createChild(ObjectHeader("a", "")), Util::Exception);
    // '/' separates the names in a full name, so it cannot be part of one.
    EXPECT_THROW(top->createChild(ObjectHeader("x/y", "")), Util::Exception);
    // Full names longer than the reader takes (64 KiB) are refused; at the bound they are kept.
    auto long_child = top->createChild(ObjectHeader(std::string(65533, 'n'), ""));
    // The leading '/' counts: 1 + 65533 = 65534. A child "x" adds two more and lands on the bound
    // of 65536, while "yz" would make 65537.
    EXPECT_EQ(long_child->getHeader().getFullName().size(), 65534u);
    EXPECT_EQ(long_child->createChild(ObjectHeader("x", ""))->getHeader().getFullName().size(), 65536u);
    EXPECT_THROW(long_child->createChild(ObjectHeader("yz", "")), Util::Exception);
    // The bound also holds directly under the top: 1 + 65536 is one too many.
    EXPECT_THROW(top->createChild(ObjectHeader(std::string(65536, 'm'), "")), Util::Exception);
    auto props = top->getProperties();
    auto array = props->createArrayProperty("p", {}, DataType(Util::kInt32POD), 0);
    // Names are unique across kinds: a scalar cannot take the name of an array in the same
    // compound.
    EXPECT_THROW(props->createScalarProperty("p", {}, DataType(Util::kInt32POD), 0), Util::Exception);
    EXPECT_THROW(array->setSample(*make_sample(DataType(Util::kFloat32POD), 3, 0)), Util::Exception);
    // Without a first sample there is nothing to repeat. The setSample refused just above does not
    // count as one.
    EXPECT_THROW(array->setFromPreviousSample(), Util::Exception);
    // The refusals above must leave the archive in a state that still closes without error.
    ASSERT_TRUE(archive->close());
    // The type fits this time, so the closed archive is the reason for the refusal.
    EXPECT_THROW(array->setSample(*make_sample(DataType(Util::kInt32POD), 3, 0)), Util::Exception);
    EXPECT_THROW(top->createChild(ObjectHeader("b", "")), Util::Exception);
    archive.reset();
    // Writers kept past their archive still refuse, without touching freed state.
    EXPECT_THROW(props->createCompoundProperty("c", {}), Util::Exception);
}

// One object "a" holding one int32 scalar "p" of one sample, 7, byte for
// byte as docs/abc-ogawa-format.md lays it out. The hashes are computed
// here by the note's definitions.
TEST_F(AbcCore, GoldenBytes) {
    using namespace abc_test;
    // Marks a child position as a data block; positions without it are groups.
    const uint64_t bit = uint64_t(1) << 63;
    // The 128-bit hash as the file holds it: both halves start from seed 0 and are written low
    // byte first, the first half before the second.
    auto spooky = [](const std::string& bytes) {
        uint64_t h1 = 0, h2 = 0;
        Util::SpookyHash::Hash128(bytes.data(), bytes.size(), &h1, &h2);
        return u64(h1) + u64(h2);
    };
    // The length is given because the value has zero bytes, at which a plain literal would end.
    const std::string value("\x07\0\0\0", 4);
    uint64_t mm[2];
    Util::murmur3_x64_128(value.data(), 4, 0, mm);
    // A sample block starts with this 16-byte key, followed by the value: 16 + 4 gives the size of
    // 20 at position 40.
    const std::string key = u64(mm[0]) + u64(mm[1]);
    // info: scalar (1), 8-bit fields, int32 (6 << 4), extent 1 (1 << 12),
    // one sample, all the same (1 << 11), metadata index 0.
    const std::string p_header = u64(0x1861).substr(0, 4) + "\x01\x01p";
    // The info word adds up as 0x1 + 0x60 + 0x800 + 0x1000 = 0x1861. With one byte each for the
    // sample count, the name size and the name, the header takes 7 bytes. The property's hash
    // covers this header and then the sample's key, not the sample's value.
    const std::string p_hash = spooky(p_header + key);
    // The hashes build from the bottom up: the compound hashes its property's hash followed by
    // that header, and the object keeps this together with a hash of its children, here of
    // nothing.
    const std::string a_props_hash = spooky(p_hash + p_header);
    const std::string a_hashes = a_props_hash + spooky("");
    // The top has no properties, so its first half hashes nothing; the second covers the child's
    // name and the child's two hashes. A change in p therefore reaches the top's hashes.
    const std::string top_hashes = spooky("") + spooky("a" + a_hashes);
    // 4 + 8 + 4 + 8 = 24 bytes: the largest sample count, the step as the bits of a double, the
    // number of stored times, and the one time, 0.
    const std::string samplings = std::string("\x01\0\0\0", 4) + u64(0x3FF0000000000000ull) + std::string("\x01\0\0\0", 4) + u64(0);

    // Each data block is a size word and its bytes, each group a child count and one word per
    // child, so a block's position is the previous one plus 8 plus its content: 40 + 8 + 20 = 68.
    // Changing the length of one piece moves all the later positions, including the root's in this
    // header.
    std::string golden = header(313);
    golden += u64(4) + std::string(4, '\0');                        // 16: archive version 0
    golden += u64(4) + std::string("\x30\x2a\0\0", 4);             // 28: library version 10800
    golden += u64(20) + key + value;                               // 40: the sample
    golden += u64(7) + p_header;                                   // 68: a's property headers
    // An object without children still has this block, since its last 32 bytes hold the object's
    // hashes.
    golden += u64(32) + a_hashes;                                  // 83: a's (no) child headers, hashes
    // 4 bytes of name size, the name "a" and one byte of metadata index 0 make 6; the 32 bytes of
    // hashes bring it to 38.
    golden += u64(38) + std::string("\x01\0\0\0a\0", 6) + top_hashes;  // 123: the top's child headers
    golden += u64(24) + samplings;                                 // 169: sampling 0: 1 sample, step 1, start 0
    // From here on there are only groups, each after the groups it refers to. A property group
    // without headers still ends with a child for them, the empty data block.
    golden += u64(1) + u64(bit);                                   // 201: the top's properties (no headers)
    golden += u64(1) + u64(40 | bit);                              // 217: p
    // The group of each property comes first, the block with their headers last.
    golden += u64(2) + u64(217) + u64(68 | bit);                   // 233: a's properties
    golden += u64(2) + u64(233) + u64(83 | bit);                   // 257: a
    golden += u64(3) + u64(201) + u64(257) + u64(123 | bit);       // 281: the top
    golden += u64(6) + u64(16 | bit) + u64(28 | bit) + u64(281) + u64(bit) + u64(169 | bit) + u64(bit);  // 313: root
    {
        auto archive = writer();
        const int32_t seven = 7;
        // The object, compound and property writers are temporaries that end with this statement;
        // what was set through them must still be in the file after close.
        archive->getTop()->createChild(ObjectHeader("a", ""))->getProperties()->createScalarProperty(
            "p", {}, DataType(Util::kInt32POD), 0)->setSample(&seven);
        ASSERT_TRUE(archive->close());
    }
    const std::string written = read_file(temp_path("a.abc"));
    EXPECT_EQ(written.size(), golden.size());
    // If this differs while the sizes agree, look first at the hashes: a small change in a header
    // or value alters each hash above it as well.
    EXPECT_EQ(written, golden);
    ASSERT_TRUE(write_file(temp_path("hand.abc"), golden));
    // Reads the bytes built by hand, not the writer's file, so the reader is held to the format
    // even when the writer has drifted from it.
    auto archive = reader("hand.abc");
    int32_t got = 0;
    archive->getTop()->getChild("a")->getProperties()->getScalarProperty("p")->getSample(0, &got);
    EXPECT_EQ(got, 7);
}

// Each checked field of the golden file made inconsistent in turn: the
// archive or the part that holds it is refused with a reason, never read
// past or trusted.
TEST_F(AbcCore, RefusesInconsistentFields) {
    {
        auto archive = writer();
        const int32_t seven = 7;
        archive->getTop()->createChild(ObjectHeader("a", ""))->getProperties()->createScalarProperty(
            "p", {}, DataType(Util::kInt32POD), 0)->setSample(&seven);
        archive->close();
    }
    // The same calls as in GoldenBytes, so the positions listed there apply to this file.
    const std::string good = read_file(temp_path("a.abc"));
    // at is the file offset where bytes overwrite the original, and reason is a part of the error
    // text that must appear.
    struct Case {
        const char* name;
        size_t at;
        std::string bytes;
        const char* reason;
    };
    // The info word 0x1861 is stored as 61 18 00 00 from offset 76. At 77, 10 clears the
    // all-the-same bit and 08 clears the extent. A sample block of 19 bytes leaves 3 after the
    // 16-byte key. With three children, object a's group takes in the next word, the child count 3
    // of the group at 281; having no data bit, it reads as a group where the block of child
    // headers is expected.
    const Case cases[] = {
        // 16: the archive version block; 68: the property headers (76: info,
        // 80: sample count, 81: name size); 40: the sample; 123: the top's
        // child headers; 169: the samplings; 257: object a's group.
        {"version size", 16, u64(3), "a version of 3 bytes"},
        {"first and last changed", 77, "\x10", "changed samples 1-0 of 1"},
        {"extent 0", 77, "\x08", "extent 0"},
        {"metadata index", 78, "\x50", "metadata index 5 past the table of 1"},
        {"time sampling index", 77, "\x19", "time sampling 1 of 1"},
        {"name length", 81, "\x40", "ends early"},
        {"size hint", 76, "\x6d", "bad field size"},
        {"sample size", 40, u64(19), "a sample of 3 bytes for 1 elements"},
        {"child name length", 131, "\x09", "ends early"},
        {"child headers size", 123, u64(6), "child headers without their hashes"},
        {"samplings size", 169, u64(20), "ends early"},
        {"time per cycle", 181, u64(0), "the time per cycle is not positive"},
        {"object children", 257, u64(3), "is a group"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = good;
        // Overwrites in place without changing the length, so the other blocks keep their
        // positions and one field at a time is wrong.
        bytes.replace(c.at, c.bytes.size(), c.bytes);
        ASSERT_TRUE(write_file(temp_path("bad.abc"), bytes));
        std::string error;
        // The error may come at any step, depending on the field: opening the archive, reaching
        // the object, its properties or the sample. One try around the whole path accepts each of
        // them.
        try {
            auto archive = reader("bad.abc");
            auto object = archive->getTop()->getChild("a");
            auto p = object->getProperties()->getScalarProperty("p");
            int32_t v;
            if (p) p->getSample(0, &v);
            // A null property is no valid refusal here: this text matches none of the reasons, so
            // the case fails in the check below.
            if (!p) error = "no property";
        } catch (const Util::Exception& e) {
            error = e.what();
        }
        // Still empty when everything was read without complaint, that is, when the damaged field
        // went unnoticed.
        EXPECT_FALSE(error.empty());
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // The quiet form gives null and logs.
    Util::ErrorHandler quiet(Util::ErrorHandler::kQuietNoopPolicy);
    ASSERT_TRUE(write_file(temp_path("text.abc"), "not an archive at all"));
    // With a handler of the quiet policy the same failure gives null, and the reason goes to the
    // handler's log.
    EXPECT_EQ(ReadArchive()(temp_path("text.abc"), quiet), nullptr);
    EXPECT_NE(quiet.getErrorLog().find("not an Ogawa archive"), std::string::npos) << quiet.getErrorLog();
}

// A file can hold two children (or properties) of one name: the first is
// the one found by name, the second is logged.
TEST_F(AbcCore, SecondOfOneNameIsLogged) {
    {
        auto archive = writer();
        archive->getTop()->createChild(ObjectHeader("a", "", meta({{"n", "1"}})));
        archive->getTop()->createChild(ObjectHeader("b", "", meta({{"n", "2"}})));
        const int32_t v = 1;
        archive->getTop()->getProperties()->createScalarProperty("p", {}, DataType(Util::kInt32POD), 0)->setSample(&v);
        archive->getTop()->getProperties()->createScalarProperty("q", {}, DataType(Util::kInt32POD), 0)->setSample(&v);
        ASSERT_TRUE(archive->close());
    }
    std::string bytes = read_file(temp_path("a.abc"));
    // Finds the child by its stored form, a 4-byte name size followed by the name. Property
    // headers hold the size in one byte here, so the pattern for q is shorter.
    const size_t child = bytes.find(std::string("\x01\0\0\0b", 5));
    const size_t property = bytes.find(std::string("\x01q", 2));
    ASSERT_NE(child, std::string::npos);
    ASSERT_NE(property, std::string::npos);
    // Skips the size and changes the letter alone, so nothing in the file moves. The stored hashes
    // still cover the old names; the test relies on the reader opening the file all the same.
    bytes[child + 4] = 'a';
    bytes[property + 1] = 'p';
    ASSERT_TRUE(write_file(temp_path("twice.abc"), bytes));
    auto archive = reader("twice.abc");
    ObjectReaderPtr top = archive->getTop();
    // The second holder of the name still counts and keeps its index; only the lookup by name
    // passes it over.
    EXPECT_EQ(top->getNumChildren(), 2u);
    EXPECT_EQ(top->getChildHeader("a")->getMetaData().get("n"), "1");
    EXPECT_NE(top->getErrorLog().find("a second child named \"a\" is ignored"), std::string::npos) << top->getErrorLog();
    CompoundPropertyReaderPtr props = top->getProperties();
    EXPECT_EQ(props->getNumProperties(), 2u);
    // Pointer equality shows that the name leads to the first of the two headers.
    EXPECT_EQ(props->getPropertyHeader("p"), props->getPropertyHeader(size_t(0)));
    EXPECT_NE(props->getErrorLog().find("a second property named \"p\" is ignored"), std::string::npos);
}

// Past a few names the lookup is an index: with many children every name
// still finds its first holder, absent names find nothing, and the later
// holders of a name are logged in file order.
TEST_F(AbcCore, SecondOfOneNameAmongManyIsLogged) {
    {
        auto archive = writer();
        for (int i = 0; i < 20; ++i) {
            // Two digits throughout, so all the names have the same length and one can be written
            // over another in the file.
            const std::string name = std::string("c") + char('0' + i / 10) + char('0' + i % 10);
            archive->getTop()->createChild(ObjectHeader(name, "", meta({{"n", std::to_string(i)}})));
        }
        ASSERT_TRUE(archive->close());
    }
    std::string bytes = read_file(temp_path("a.abc"));
    // c13 and c17 become a second and third c05, c19 a second c02.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{{"c13", "c05"}, {"c17", "c05"}, {"c19", "c02"}}) {
        // The size before the name ties the match to a child header.
        const size_t at = bytes.find(std::string("\x03\0\0\0", 4) + from);
        ASSERT_NE(at, std::string::npos) << from;
        bytes.replace(at + 4, 3, to);
    }
    ASSERT_TRUE(write_file(temp_path("many.abc"), bytes));
    auto archive = reader("many.abc");
    ObjectReaderPtr top = archive->getTop();
    ASSERT_EQ(top->getNumChildren(), 20u);
    // n is the number the child was created with, so it tells the first holder from the later
    // ones: c05 must give 5, not 13 or 17. c12, c14 and c18 sit next to renamed children and must
    // be unaffected.
    const struct {
        const char* name;
        const char* n;
    } found[] = {{"c00", "0"}, {"c02", "2"}, {"c05", "5"}, {"c12", "12"}, {"c14", "14"}, {"c18", "18"}};
    for (const auto& f : found) {
        SCOPED_TRACE(f.name);
        ASSERT_NE(top->getChildHeader(f.name), nullptr);
        EXPECT_EQ(top->getChildHeader(f.name)->getMetaData().get("n"), f.n);
        EXPECT_EQ(top->getChild(f.name)->getHeader().getMetaData().get("n"), f.n);
    }
    // The overwritten names must be gone from the lookup. "c2", "c000" and the empty name resemble
    // stored ones without being equal.
    for (const char* absent : {"c13", "c17", "c19", "c2", "c000", ""}) EXPECT_EQ(top->getChildHeader(absent), nullptr) << absent;
    const std::string& log = top->getErrorLog();
    const size_t first = log.find("a second child named \"c05\" is ignored");
    // A third holder is logged with the same words as the second, so the search goes on after the
    // first match.
    const size_t second = log.find("a second child named \"c05\" is ignored", first + 1);
    const size_t third = log.find("a second child named \"c02\" is ignored");
    ASSERT_NE(first, std::string::npos) << log;
    ASSERT_NE(second, std::string::npos) << log;
    ASSERT_NE(third, std::string::npos) << log;
    // File order is c13, c17, c19, so both lines about c05 come before the one about c02. Two
    // equal names next to each other in an index must not change that.
    EXPECT_LT(second, third) << log;
}

// A reader whose making fails leaves its place free: asked again, it is
// made again and fails the same way (no asker is left waiting on it).
TEST_F(AbcCore, AReaderThatFailedToBeMadeIsTriedAgain) {
    {
        auto archive = writer();
        const int32_t seven = 7;
        archive->getTop()->createChild(ObjectHeader("a", ""))->getProperties()->createScalarProperty(
            "p", {}, DataType(Util::kInt32POD), 0)->setSample(&seven);
        archive->close();
    }
    const std::string good = read_file(temp_path("a.abc"));
    struct Case {
        const char* name;
        size_t at;
        std::string bytes;
        const char* reason;
    };
    // The offsets of RefusesInconsistentFields: object a's group, then the
    // property headers of its compound.
    const Case cases[] = {
        {"object children", 257, u64(3), "is a group"},
        {"name length", 81, "\x40", "ends early"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = good;
        bytes.replace(c.at, c.bytes.size(), c.bytes);
        ASSERT_TRUE(write_file(temp_path("bad.abc"), bytes));
        // One archive and one top serve all the attempts of a case; opening the file anew would
        // not show whether a failed attempt left its place blocked.
        auto archive = reader("bad.abc");
        ObjectReaderPtr top = archive->getTop();
        // Turns each outcome into text, success included, so that repeated attempts can be
        // compared with a plain equality.
        const auto ask = [&top]() -> std::string {
            try {
                auto object = top->getChild("a");
                auto p = object->getProperties()->getScalarProperty("p");
                return p ? "made" : "no property";
            } catch (const Util::Exception& e) {
                return e.what();
            }
        };
        const std::string first = ask();
        EXPECT_NE(first.find(c.reason), std::string::npos) << first;
        // Four attempts in all, each with the same text as the first. A place still marked as
        // being made would leave the second attempt waiting, and a half-made reader kept there
        // would return "made" or another error.
        for (int again = 0; again < 3; ++again) EXPECT_EQ(ask(), first) << again;
    }
}
