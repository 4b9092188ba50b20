// Sixteen threads walking every object (instances included) and reading
// every property of one archive through the user layer get what one thread
// gets.

#include <gtest/gtest.h>

#include <thread>

#include "qd_abc/alembic.h"
#include "qd_base/testing/core_temp_folder.h"

using namespace qd_abc::Abc;
using qd_abc::AbcCoreFactory::IFactory;
using qd_abc::AbcCoreOgawa::WriteArchive;
namespace Util = qd_abc::Util;

// Flattens an archive into a list of strings and requires sixteen concurrent walks of one shared
// archive to give the same list as a single walk of another. The writer varies array lengths and
// adds instances, so both names and values depend on the position in the tree. Each thread fills a
// private list and reports one flag, read after the join.
class AbcObjectsThreads : public CoreTempFolderTest {};

namespace {

void walk(const IObject& object, std::vector<std::string>& out) {
    out.push_back(object.getFullName() + " <- " + object.instanceSourcePath());
    ICompoundProperty props = object.getProperties();
    for (size_t i = 0; i < props.getNumProperties(); ++i) {
        const PropertyHeader* h = props.getPropertyHeader(i);
        // Scalars of other types are passed over, while every array is opened as float, so an
        // archive walked here may hold only float arrays.
        if (h->isScalar() && h->getDataType() == DataType(Util::kInt32POD)) {
            IInt32Property p(props, h->getName());
            for (size_t s = 0; s < p.getNumSamples(); ++s) out.push_back(std::to_string(p.getValue(index_t(s))));
        } else if (h->isArray()) {
            IFloatArrayProperty p(props, h->getName());
            // Samples lie at times 0, 1 and 2, so 1.5 falls between two of them and the selector
            // has to choose.
            for (float v : p.getValues(ISampleSelector(1.5))) out.push_back(std::to_string(v));
        }
    }
    for (size_t c = 0; c < object.getNumChildren(); ++c) walk(IObject(object, object.getChildHeader(c)->getName()), out);
}

}  // namespace

TEST_F(AbcObjectsThreads, SixteenWalkersSeeOneWalkersArchive) {
    {
        // No close is called: the writer ends with this block, which must come before the file is
        // opened for reading.
        OArchive archive(WriteArchive(), temp_path("a.abc"));
        const uint32_t ts = archive.addTimeSampling(TimeSampling(1.0, 0.0));
        for (int o = 0; o < 30; ++o) {
            OObject object(archive.getTop(), "o" + std::to_string(o));
            OObject child(object, "child");
            OScalarProperty i(object.getProperties(), "i", DataType(Util::kInt32POD), ts);
            OArrayProperty f(child.getProperties(), "f", DataType(Util::kFloat32POD), ts);
            for (int s = 0; s < 3; ++s) {
                const int32_t v = o * 10 + s;
                i.set(&v);
                // Lengths run from 0 (o = 0, s = 0) to 31, so an empty array is written too.
                std::vector<float> values(size_t(o + s), float(v));
                f.set(ArraySample(values.data(), DataType(Util::kFloat32POD), Dimensions(values.size())));
            }
            // Holds for o = 4, 9, 14, 19, 24 and 29: six groups, each with an instance of that
            // object.
            if (o % 5 == 4) OObject(archive.getTop(), "group" + std::to_string(o)).addChildInstance(object, "inst");
        }
    }
    IArchive archive = IFactory().getArchive(temp_path("a.abc"));
    ASSERT_TRUE(archive.valid());
    std::vector<std::string> expected;
    walk(IFactory().getArchive(temp_path("a.abc")).getTop(), expected);
    // Names and integers give 187 lines (1 + 60 + 18 objects, 90 + 18 integers), so passing 200
    // takes float values as well.
    ASSERT_GT(expected.size(), 200u);
    std::vector<int> same(16, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&, t] {
            std::vector<std::string> got;
            walk(archive.getTop(), got);
            same[t] = got == expected;
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(same, std::vector<int>(16, 1));
}
