// Damaged and missing files: every load fails with its message and leaves
// the container empty, or loads, with delayed reading asked for or not, and
// nothing crashes. This program replaces operator new (volume_capped_new.cpp)
// so that the absurd sizes of damaged files throw as in a plain build.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_rerun.h"
#include "volume_test_files.h"

namespace {

// Hostile files whose fault was a crash, a hang or a runaway allocation run
// in a child process bounded in time and memory.
const char* const CHILD = "QD_VOLUME_DAMAGED_CHILD";
bool in_child() { return std::getenv(CHILD) != nullptr; }
#define QD_IN_BOUNDED_CHILD()                                                                      \
    if (!in_child()) {                                                                             \
        EXPECT_TRUE(core_rerun_current_test_bounded({std::string(CHILD) + "=1"}, 120, 2048));      \
        return;                                                                                    \
    }

// The positions of the blosc chunks of a file: a size word followed by a
// blosc header whose compressed size is that word.
std::vector<size_t> blosc_chunks(const std::vector<char>& bytes)
{
    std::vector<size_t> at;
    for (size_t i = 0; i + 24 <= bytes.size(); ++i) {
        int64_t stored = 0;
        uint32_t header[4];
        std::memcpy(&stored, bytes.data() + i, 8);
        std::memcpy(header, bytes.data() + i + 8, 16);
        if (stored > 16 && stored <= int64_t(bytes.size() - i - 8) && header[3] == uint64_t(stored) &&
            (header[0] & 0xFF) == 2 && header[1] > 0)
            at.push_back(i);
    }
    return at;
}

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

namespace {

TEST_F(VolumeLoadDamaged, BloscChunksThatDoNotFitTheirNodesAreRefusedBeforeOpenvdbReadsThem)
{
    QD_IN_BOUNDED_CHILD();
    init_openvdb_once();
    // A leaf chunk marked as stored uncompressed, of 4388 bytes for a buffer
    // of 292: OpenVDB would copy it over the buffer's end.
    expect_clean(QD_VOLUME_TEST_DATA "/blosc_raw_chunk_overrun.vdb", false, "raw chunk past its leaf");

    QD_REQUIRE_VDB_TOOL();
    for (const char* bits : {"bits=32", "bits=16"}) {
        const std::string source = temp_path("fog.vdb");
        ASSERT_TRUE(run_vdb_tool({"-sphere", "d=16", "r=1", "center=(5,5,5)", "-ls2fog", "keep=1", "-grad", "vdb=1",
                                  "keep=1", "-write", "codec=blosc", bits, source}));
        const std::vector<char> bytes = read_bytes(source);
        expect_clean(source.c_str(), true, bits);
        VolumeOpenvdb whole(false, false, 0);
        ASSERT_TRUE(whole.load_file(source.c_str(), false)) << bits;
        const std::vector<size_t> chunks = blosc_chunks(bytes);
        ASSERT_GT(chunks.size(), 20u) << bits;
        // Every chunk (the internal nodes' values and the leaves'), damaged in
        // each of four ways.
        const std::string path = temp_path("damaged.vdb");
        for (const size_t at : chunks) {
            int64_t stored = 0;
            uint32_t header[4];
            std::memcpy(&stored, bytes.data() + at, 8);
            std::memcpy(header, bytes.data() + at + 8, 16);
            struct Damage {
                const char* what;
                int64_t word;
                uint32_t nbytes, cbytes;
            };
            const Damage damages[] = {
                {"raw, longer than the buffer", -int64_t(header[1]) - 4096, header[1], header[3]},
                {"raw, one byte longer", -int64_t(header[1]) - 1, header[1], header[3]},
                {"blosc header larger than the chunk", stored, header[1], header[3] + 64},
                {"blosc header larger than the buffer", stored, header[1] + 4096, header[3]},
            };
            for (const Damage& d : damages) {
                std::vector<char> damaged = bytes;
                std::memcpy(damaged.data() + at, &d.word, 8);
                std::memcpy(damaged.data() + at + 12, &d.nbytes, 4);
                std::memcpy(damaged.data() + at + 20, &d.cbytes, 4);
                write_bytes(path, damaged);
                expect_clean(path.c_str(), false, std::string(bits) + " chunk at " + std::to_string(at) + ": " + d.what);
            }
        }
        // Cut and flipped as the zip files are.
        for (const size_t keep : {bytes.size() / 3, bytes.size() / 2, bytes.size() - 1}) {
            write_bytes(path, std::vector<char>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep)));
            expect_clean(path.c_str(), false, std::string(bits) + " truncated to " + std::to_string(keep));
        }
        for (unsigned seed = 0; seed < 40; ++seed) {
            std::mt19937 random(seed);
            std::vector<char> flipped = bytes;
            for (int k = 0; k < 4; ++k) {
                const size_t at = std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(random);
                flipped[at] = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
            }
            write_bytes(path, flipped);
            expect_clean(path.c_str(), true, std::string(bits) + " seed " + std::to_string(seed));
        }
    }
}

TEST_F(VolumeLoadDamaged, ATopologyRunningPastItsGridIsRefused)
{
    QD_IN_BOUNDED_CHILD();
    init_openvdb_once();
    // One voxel, and the top internal node's child mask all ones: OpenVDB
    // would read 32768 children from past the grid's end (1.1 GB).
    expect_clean(QD_VOLUME_TEST_DATA "/internal_child_mask_all_ones.vdb", false, "child mask all ones");

    // Each internal mask of a small grid naming more children than it has,
    // with the values stored whole (nothing checks the stream) or zipped.
    auto grid = make_grid<openvdb::FloatGrid>(0.0f, "density");
    grid->tree().setValue(openvdb::Coord(0), 1.0f);
    const std::string source = temp_path("one.vdb"), path = temp_path("more_children.vdb");
    for (const uint32_t compression : std::initializer_list<uint32_t>{
             openvdb::io::COMPRESS_ACTIVE_MASK, openvdb::io::COMPRESS_ZIP | openvdb::io::COMPRESS_ACTIVE_MASK}) {
        openvdb::io::File file(source);
        file.setCompression(compression);
        file.write({grid});
        file.close();
        const std::vector<char> bytes = read_bytes(source);
        expect_clean(source.c_str(), true, "one voxel");
        for (const size_t mask_bytes : {size_t(4096), size_t(512)}) {
            // The child mask: its first byte names child 0, the rest is
            // clear, and the value mask after it is clear.
            std::vector<char> pattern(2 * mask_bytes, 0);
            pattern[0] = 1;
            const auto at = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
            ASSERT_NE(at, bytes.end()) << mask_bytes;
            for (const size_t count : {size_t(1), size_t(8), mask_bytes}) {
                std::vector<char> damaged = bytes;
                const auto from = damaged.begin() + (at - bytes.begin());
                std::fill(from, from + static_cast<std::ptrdiff_t>(count), char(0xFF));
                write_bytes(path, damaged);
                expect_clean(path.c_str(), false,
                             "compression " + std::to_string(compression) + ", " + std::to_string(mask_bytes) +
                                 "-byte mask, " + std::to_string(count) + " bytes set");
            }
        }
    }
}

TEST_F(VolumeLoadDamaged, PathsThatAreNotRegularFilesFailAtOnce)
{
    QD_IN_BOUNDED_CHILD();
    init_openvdb_once();
    const std::string fifo = temp_path("fifo.vdb"), fifo_link = temp_path("fifo_link.vdb"),
                      zero_link = temp_path("zero.vdb");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink(fifo.c_str(), fifo_link.c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", zero_link.c_str()), 0);
    for (const std::string& path : {fifo, fifo_link, zero_link, std::string("/dev/null")}) {
        CoreLogCapture log(2);
        VolumeOpenvdb vdb(false, false, 0);
        EXPECT_FALSE(vdb.load_file(path.c_str(), false)) << path;
        EXPECT_EQ(vdb.get_total_grid_count(), 0u);
        EXPECT_EQ(log.get_texts(2),
                  std::vector<CoreString>{CoreString(("Failed to open OpenVDB file '" + path + "': not a regular file\n").c_str())});
    }
}

// The walk before the read follows every layout OpenVDB writes: each value
// type, each compression, half floats, tiles and inactive values.
template <class GridT>
void expect_same_grid(const openvdb::GridBase& loaded, const openvdb::GridBase& wanted, const std::string& what)
{
    ASSERT_TRUE(loaded.isType<GridT>()) << what;
    const GridT* typed = static_cast<const GridT*>(&loaded);
    const GridT& want = static_cast<const GridT&>(wanted);
    EXPECT_EQ(typed->activeVoxelCount(), want.activeVoxelCount()) << what;
    EXPECT_EQ(typed->tree().leafCount(), want.tree().leafCount()) << what;
    for (auto it = want.tree().cbeginValueOn(); it; ++it)
        ASSERT_EQ(typed->tree().getValue(it.getCoord()), *it) << what << " at " << it.getCoord();
}

template <class GridT>
typename GridT::Ptr filled_grid(const typename GridT::ValueType& background, const typename GridT::ValueType& value)
{
    auto grid = make_grid<GridT>(background, "g");
    for (int i = 0; i < 40; ++i) grid->tree().setValue(openvdb::Coord(i * 7 % 23, i, -i * 3), value);
    grid->tree().setValueOff(openvdb::Coord(1, 1, 1), value);
    grid->tree().addTile(1, openvdb::Coord(128, 0, 0), value, true);
    grid->tree().addTile(2, openvdb::Coord(4096, 0, 0), background, false);
    return grid;
}

TEST_F(VolumeLoadDamaged, EveryLayoutOpenvdbWritesLoads)
{
    init_openvdb_once();
    const openvdb::GridPtrVec grids = {
        filled_grid<openvdb::BoolGrid>(false, true),
        filled_grid<openvdb::FloatGrid>(0.5f, 2.25f),
        filled_grid<openvdb::DoubleGrid>(-1.0, 3.5),
        filled_grid<openvdb::Int32Grid>(7, -9),
        filled_grid<openvdb::Int64Grid>(0, int64_t(1) << 40),
        filled_grid<openvdb::Vec3IGrid>(openvdb::Vec3i(1, 2, 3), openvdb::Vec3i(-4, 5, 6)),
        filled_grid<openvdb::Vec3SGrid>(openvdb::Vec3s(0.0f), openvdb::Vec3s(1.5f, -2.0f, 0.25f)),
        filled_grid<openvdb::Vec3DGrid>(openvdb::Vec3d(0.0), openvdb::Vec3d(0.5, 1.0, -8.0)),
        filled_grid<openvdb::MaskGrid>(false, true),
    };
    for (size_t i = 0; i < grids.size(); ++i) grids[i]->setName("g" + std::to_string(i));
    const std::string path = temp_path("all.vdb");
    for (const uint32_t compression : std::initializer_list<uint32_t>
         {openvdb::io::COMPRESS_NONE, openvdb::io::COMPRESS_ZIP, openvdb::io::COMPRESS_ACTIVE_MASK,
          openvdb::io::COMPRESS_ZIP | openvdb::io::COMPRESS_ACTIVE_MASK, openvdb::io::COMPRESS_BLOSC,
          openvdb::io::COMPRESS_BLOSC | openvdb::io::COMPRESS_ACTIVE_MASK}) {
        for (const bool half : {false, true}) {
            const std::string what = "compression " + std::to_string(compression) + (half ? " half" : "");
            for (const auto& grid : grids) grid->setSaveFloatAsHalf(half);
            openvdb::io::File file(path);
            file.setCompression(compression);
            file.write(grids);
            file.close();
            openvdb::io::File direct(path);
            direct.open(false);
            const openvdb::GridPtrVecPtr want = direct.getGrids();
            direct.close();

            CoreLogCapture log(2);
            VolumeOpenvdb vdb(false, false, 0);
            ASSERT_TRUE(vdb.load_file(path.c_str(), false)) << what << ": " << log.get_all_text().get_data();
            // The mask grid is read and left out.
            ASSERT_EQ(vdb.get_grid_count(), 8u) << what;
            for (unsigned g = 0; g < 8; ++g) {
                const openvdb::GridBase& loaded = *vdb.get_grid(g).grid;
                volume_grid::dispatch_grid_type(*(*want)[g], [&](auto* typed) {
                    expect_same_grid<std::remove_pointer_t<decltype(typed)>>(loaded, *(*want)[g],
                                                                            what + " " + loaded.getName());
                });
            }
        }
    }
}

}  // namespace
