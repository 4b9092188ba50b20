// Many threads reading one archive at once get the bytes one thread reads.

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "qd_abc/ogawa.h"
#include "qd_base/testing/core_temp_folder.h"

using namespace qd_abc::Ogawa;

// Writes 1024 blocks of pseudo-random bytes, reads them all once on the main thread, then has
// sixteen threads read random tails of random blocks from the same open archive. Each thread
// counts its own mismatches, and the main thread checks the counts after joining. Seeds are fixed,
// so the blocks and each thread's choices repeat from run to run.
class AbcOgawaThreads : public CoreTempFolderTest {};

TEST_F(AbcOgawaThreads, SixteenReadersSeeOneReadersBytes) {
    const std::string path = temp_path("blocks.abc");
    constexpr unsigned GROUPS = 16, BLOCKS = 64;
    {
        OArchive archive(path);
        std::mt19937 random(3);
        for (unsigned g = 0; g < GROUPS; ++g) {
            OGroupPtr group = archive.getGroup()->addGroup();
            for (unsigned b = 0; b < BLOCKS; ++b) {
                // Sizes run from 0 to 4999, so a block may be empty.
                std::vector<unsigned char> bytes(random() % 5000);
                for (unsigned char& c : bytes) c = static_cast<unsigned char>(random());
                group->addData(bytes.size(), bytes.data());
            }
        }
        ASSERT_TRUE(archive.close()) << archive.getErrorText();
    }
    IArchive archive(path);
    ASSERT_TRUE(archive.isValid()) << archive.getErrorText();
    // One thread's reading of every block.
    std::vector<std::vector<unsigned char>> expected(GROUPS * BLOCKS);
    for (unsigned g = 0; g < GROUPS; ++g) {
        IGroupPtr group = archive.getGroup()->getGroup(g);
        for (unsigned b = 0; b < BLOCKS; ++b) {
            IDataPtr data = group->getData(b);
            expected[g * BLOCKS + b].resize(data->getSize());
            ASSERT_TRUE(data->read(data->getSize(), expected[g * BLOCKS + b].data()));
        }
    }
    std::vector<unsigned> mismatches(16, 0);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 16; ++t)
        threads.emplace_back([&, t] {
            // A generator changes state on each call, so every thread has its own.
            std::mt19937 random(100 + t);
            std::vector<unsigned char> bytes;
            for (int i = 0; i < 2000; ++i) {
                const unsigned g = random() % GROUPS, b = random() % BLOCKS;
                // Groups are read anew by each thread; data at a random offset.
                IDataPtr data = archive.getGroup()->getGroup(g)->getData(b);
                const std::vector<unsigned char>& want = expected[g * BLOCKS + b];
                // An empty block would mean a modulo by zero. Otherwise the offset stays below the
                // size, so at least one byte is read.
                const uint64_t offset = want.empty() ? 0 : random() % want.size();
                // Zeroed each time, so bytes left from the previous round cannot pass for a good
                // read. A block of 100 with offset 30 asks for 70.
                bytes.assign(want.size() - offset, 0);
                // The order matters: the pointer is tested before the read, and the bytes are
                // compared only after a read that succeeded.
                if (!data || !data->read(bytes.size(), bytes.data(), offset) ||
                    !std::equal(bytes.begin(), bytes.end(), want.begin() + offset))
                    ++mismatches[t];
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(mismatches, std::vector<unsigned>(16, 0));
}
