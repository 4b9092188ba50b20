// Damaged and missing files: every load fails with its message and leaves
// the container empty, or loads, with delayed reading asked for or not, and
// nothing crashes. This program replaces operator new (volume_capped_new.cpp)
// so that the absurd sizes of damaged files throw as in a plain build.

#include <random>
#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "volume_test_files.h"

namespace {

class VolumeLoadDamaged : public CoreTempFolderTest {
protected:
    // Loads the path with delayed reading off and on: true when it loaded,
    // else the container is empty and one message says why.
    void expect_clean(const char* path, const bool& may_load, const std::string& what)
    {
        for (const bool delayed : {false, true}) {
            SCOPED_TRACE(what + (delayed ? " delayed" : ""));
            CoreLogCapture log(2);
            VolumeOpenvdb vdb(delayed, true, 1);
            const bool loaded = vdb.load_file(path, false);
            if (loaded) {
                EXPECT_TRUE(may_load);
                EXPECT_EQ(vdb.get_total_grid_count(), 2 * vdb.get_grid_count());
                // Walked and sampled at its box corners.
                for (unsigned i = 0; i < vdb.get_grid_count(); ++i) {
                    const VolumeOpenvdbGrid& record = vdb.get_grid(i);
                    CoreVector<RUzuzBbox3<float>> boxes;
                    record.collect_boxes(record, 3, boxes);
                    HeldAccessor held(record);
                    float value = 0;
                    RUzuzVec3<float> gradient;
                    record.sample_scalar(held.get(), RUzuzVec3<double>(record.bbox.min.x, record.bbox.min.y,
                                                                       record.bbox.min.z), value, gradient);
                    record.sample_scalar(held.get(), RUzuzVec3<double>(record.bbox.max.x, record.bbox.max.y,
                                                                       record.bbox.max.z), value, gradient);
                }
                continue;
            }
            EXPECT_EQ(vdb.get_grid_count(), 0u);
            EXPECT_EQ(vdb.get_total_grid_count(), 0u);
            if (!path || !*path) {
                EXPECT_EQ(log.get_count(), 0u);
                continue;
            }
            const std::string head = std::string("OpenVDB file '") + path + "': ";
            ASSERT_EQ(log.get_count(), 1u);
            const bool opening = log.contains(CoreString(("Failed to open " + head).c_str()), 2);
            const bool reading = log.contains(CoreString(("Failed to load grids from " + head).c_str()), 1);
            EXPECT_TRUE(opening || reading) << log.get_all_text().get_data();
            // The reason is cut to 200 characters.
            const std::string text = log.get_all_text().get_data();
            const size_t at = text.find(head);
            ASSERT_NE(at, std::string::npos);
            EXPECT_LE(text.size() - (at + head.size()) - 1, 200u) << text;
        }
    }
};

TEST_F(VolumeLoadDamaged, MissingEmptyAndForeignFilesFail)
{
    init_openvdb_once();
    expect_clean(nullptr, false, "null path");
    expect_clean("", false, "empty path");
    expect_clean(temp_path("missing.vdb").c_str(), false, "missing");
    expect_clean(temp_folder().c_str(), false, "a directory");
    write_bytes(temp_path("empty.vdb"), {});
    expect_clean(temp_path("empty.vdb").c_str(), false, "no bytes");
    std::vector<char> text(300, 'a');
    write_bytes(temp_path("text.vdb"), text);
    expect_clean(temp_path("text.vdb").c_str(), false, "text");
}

TEST_F(VolumeLoadDamaged, TruncatedAndByteFlippedFilesFailOrLoadWithoutHarm)
{
    QD_REQUIRE_VDB_TOOL();
    init_openvdb_once();
    // Zip chunks: OpenVDB 10.0.1 writes a damaged blosc chunk's raw bytes
    // past its buffer before it checks the size, which no caller can stop.
    const std::string source = temp_path("fog.vdb");
    ASSERT_TRUE(run_vdb_tool({"-sphere", "d=16", "r=1", "center=(5,5,5)", "-ls2fog", "keep=1", "-grad", "vdb=1",
                              "keep=1", "-write", "codec=zip", source}));
    const std::vector<char> bytes = read_bytes(source);
    ASSERT_GT(bytes.size(), 1000u);
    const std::string path = temp_path("damaged.vdb");

    std::vector<char> magic = bytes;
    magic[0] ^= 0x55;
    write_bytes(path, magic);
    expect_clean(path.c_str(), false, "bad magic");

    for (const size_t keep : {size_t(4), size_t(40), size_t(200), bytes.size() / 3, bytes.size() / 2, bytes.size() - 1}) {
        write_bytes(path, std::vector<char>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep)));
        expect_clean(path.c_str(), false, "truncated to " + std::to_string(keep));
    }

    for (unsigned seed = 0; seed < 20; ++seed) {
        std::mt19937 random(seed);
        std::vector<char> flipped = bytes;
        for (int k = 0; k < 4; ++k) {
            const size_t at = std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(random);
            flipped[at] = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
        }
        write_bytes(path, flipped);
        expect_clean(path.c_str(), true, "seed " + std::to_string(seed));
    }
}

TEST_F(VolumeLoadDamaged, FilesOfDamagedDelayedLoadingMetadataFailCleanly)
{
    init_openvdb_once();
    // A blosc fog volume whose delayed-load metadata lists fewer leaves than
    // the tree has: delayed reading asserts inside OpenVDB.
    expect_clean(QD_VOLUME_TEST_DATA "/fog_bad_delayed_metadata.vdb", false, "delayed metadata");
    // File metadata of the delayed-load type with a damaged blosc block,
    // which blosc would read past.
    expect_clean(QD_VOLUME_TEST_DATA "/bad_delayed_load_metadata.vdb", false, "blosc metadata");
}

TEST_F(VolumeLoadDamaged, ARootOfMoreNodesThanBytesFailsWithoutReadingThem)
{
    // OpenVDB would loop over billions of tiles past the end of the data.
    init_openvdb_once();
    expect_clean(QD_VOLUME_TEST_DATA "/root_counts_past_data.vdb", false, "root counts");
}

}  // namespace
