// Sixteen threads reading every sample of one archive, each through the
// shared readers, get what one thread reads.

#include <gtest/gtest.h>

#include <thread>

#include "abc_core_fixture.h"
#include "qd_base/testing/core_temp_folder.h"

using namespace abc_test;
using qd_abc::AbcCoreOgawa::ReadArchive;
using qd_abc::AbcCoreOgawa::WriteArchive;

// Writes an archive to a temporary folder, reopens it and lets sixteen threads use the same reader
// objects without any lock of their own. One test compares the sample bytes each thread gathers
// with those read by the main thread. The other compares the addresses of the readers handed out.
// Threads only store results in slots of their own, and the main thread checks them after joining.
class AbcCoreThreads : public CoreTempFolderTest {};

namespace {

// Every sample of every property under the object, as bytes, in walk order.
void read_all(const ObjectReaderPtr& object, std::vector<std::vector<unsigned char>>& out) {
    // Appends one entry per sample: first this object's properties in index order, then its
    // children, depth first. Two walks can be compared with == only because this order is fixed.
    CompoundPropertyReaderPtr props = object->getProperties();
    for (size_t i = 0; i < props->getNumProperties(); ++i) {
        const PropertyHeader* h = props->getPropertyHeader(i);
        if (h->isArray()) {
            ArrayPropertyReaderPtr p = props->getArrayProperty(h->getName());
            for (size_t s = 0; s < p->getNumSamples(); ++s) {
                ArraySamplePtr sample;
                p->getSample(index_t(s), sample);
                out.push_back(sample->serialize());
            }
        } else if (h->isScalar()) {
            ScalarPropertyReaderPtr p = props->getScalarProperty(h->getName());
            for (size_t s = 0; s < p->getNumSamples(); ++s) {
                // The scalar getSample writes into memory the caller provides, so a one-element
                // sample of the stored type is created first. It also lets scalars go through the
                // same serialize() as arrays.
                ArraySamplePtr sample = ArraySample::create(h->getDataType(), Dimensions(1));
                p->getSample(index_t(s), sample->getWritableData());
                out.push_back(sample->serialize());
            }
        }
    }
    for (size_t c = 0; c < object->getNumChildren(); ++c) read_all(object->getChild(c), out);
}

}  // namespace

TEST_F(AbcCoreThreads, SixteenReadersSeeOneReadersSamples) {
    {
        // The writer lives in its own block and is closed there, so the file is complete before a
        // reader opens it.
        auto archive = WriteArchive()(temp_path("a.abc"), {});
        const DataType types[] = {DataType(Util::kFloat32POD, 3), DataType(Util::kStringPOD), DataType(Util::kInt64POD, 2)};
        for (int o = 0; o < 40; ++o) {
            auto object = archive->getTop()->createChild(ObjectHeader("o" + std::to_string(o), ""));
            auto child = object->createChild(ObjectHeader("c", ""));
            for (int t = 0; t < 3; ++t) {
                auto array = child->getProperties()->createArrayProperty("a" + std::to_string(t), {}, types[t], 0);
                auto scalar = object->getProperties()->createScalarProperty("s" + std::to_string(t), {}, types[t], 0);
                for (unsigned s = 0; s < 5; ++s) {
                    // The second argument varies with sample and object, from 10 up to 10 + 4 * 39
                    // = 166, so a mixed-up sample is unlikely to go unnoticed.
                    array->setSample(*make_sample(types[t], 10 + s * o, s + o));
                    scalar->setSample(make_sample(types[t], 1, s * 3 + o)->getData());
                }
            }
        }
        ASSERT_TRUE(archive->close());
    }
    auto archive = ReadArchive()(temp_path("a.abc"));
    std::vector<std::vector<unsigned char>> expected;
    {
        // The expected bytes come from a separate archive object. Reading them through the shared
        // one would make its readers before the threads start, and the race to make them would not
        // be tested.
        auto fresh = ReadArchive()(temp_path("a.abc"));
        read_all(fresh->getTop(), expected);
    }
    // 40 objects, 3 types, and 5 array plus 5 scalar samples for each type: 1200 entries. This
    // also rules out a match between empty results.
    ASSERT_EQ(expected.size(), 40u * 3 * 10);
    // Ints rather than bools: std::vector<bool> packs its elements into shared words, so writes by
    // different threads would race.
    std::vector<int> equal(16, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&, t] {
            std::vector<std::vector<unsigned char>> got;
            read_all(archive->getTop(), got);  // readers made lazily, by whichever thread comes first
            equal[t] = got == expected;
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(equal, std::vector<int>(16, 1));
}

// Sixteen threads asking at once for the children and compounds of a fresh
// archive, each in its own order, are given one reader of each: a reader is
// made once, whichever thread comes first.
TEST_F(AbcCoreThreads, EachReaderIsMadeOnceWhoeverAsksFirst) {
    // A power of two, so the odd step of 7 used below reaches every index once.
    constexpr size_t OBJECTS = 64;
    {
        auto archive = WriteArchive()(temp_path("once.abc"), {});
        for (size_t o = 0; o < OBJECTS; ++o) {
            auto object = archive->getTop()->createChild(ObjectHeader("o" + std::to_string(o), ""));
            const int32_t v = int32_t(o);
            object->getProperties()->createScalarProperty("v", {}, DataType(Util::kInt32POD), 0)->setSample(&v);
        }
        ASSERT_TRUE(archive->close());
    }
    auto archive = ReadArchive()(temp_path("once.abc"));
    ObjectReaderPtr top = archive->getTop();
    // What one thread was given for one object. The addresses serve only for comparison and are
    // not dereferenced.
    struct Seen {
        const void* object = nullptr;
        const void* properties = nullptr;
        const void* value = nullptr;
        // The stored values are 0 to 63, so -1 shows a read that did not happen.
        int32_t v = -1;
    };
    // Sized in full before the threads start, so no row moves while threads write to their own.
    std::vector<std::vector<Seen>> seen(16, std::vector<Seen>(OBJECTS));
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 16; ++t)
        threads.emplace_back([&, t] {
            for (size_t k = 0; k < OBJECTS; ++k) {
                // Thread 0 visits 0, 7, 14 and so on, thread 1 visits 5, 12, 19. After k = 9
                // thread 0 wraps from 63 to 70 % 64 = 6.
                const size_t o = (k * 7 + t * 5) % OBJECTS;
                ObjectReaderPtr object = top->getChild(o);
                CompoundPropertyReaderPtr props = object->getProperties();
                ScalarPropertyReaderPtr value = props->getScalarProperty("v");
                Seen& s = seen[t][o];
                s.object = object.get();
                s.properties = props.get();
                s.value = value.get();
                value->getSample(0, &s.v);
            }
        });
    for (std::thread& t : threads) t.join();
    for (size_t o = 0; o < OBJECTS; ++o) {
        SCOPED_TRACE(o);
        EXPECT_EQ(seen[0][o].v, int32_t(o));
        // Asking again after the threads have ended must still give the same reader, not a newly
        // made one.
        EXPECT_EQ(seen[0][o].object, top->getChild(o).get());
        for (size_t t = 1; t < 16; ++t) {
            EXPECT_EQ(seen[t][o].object, seen[0][o].object);
            EXPECT_EQ(seen[t][o].properties, seen[0][o].properties);
            EXPECT_EQ(seen[t][o].value, seen[0][o].value);
            EXPECT_EQ(seen[t][o].v, int32_t(o));
        }
    }
}
