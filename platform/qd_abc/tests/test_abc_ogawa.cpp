// Ogawa archives: round trips, the byte layout, refusals of damaged files,
// and saves that fail without touching an earlier file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <dirent.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "abc_ogawa_fixture.h"
#include "qd_abc/ogawa.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"

using namespace qd_abc::Ogawa;
using abc_test::header;
using abc_test::u64;

namespace {

class AbcOgawa : public CoreTempFolderTest {
protected:
    std::vector<std::string> folder_entries() const {
        std::vector<std::string> names;
        DIR* dir = opendir(temp_folder().c_str());
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
        return names;
    }
};

std::string pattern(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    return bytes;
}

std::map<std::string, std::string> read_all(const std::string& path) {
    IArchive archive(path);
    EXPECT_TRUE(archive.isValid()) << archive.getErrorText();
    std::map<std::string, std::string> blocks;
    if (archive.isValid())
        abc_test::walk(archive.getGroup(), "", [&](const std::string& p, const std::string& b) { blocks[p] = b; });
    return blocks;
}

}  // namespace

// Trees written and read back: what was stored at each path comes back, and
// empty groups and data keep their kinds.
TEST_F(AbcOgawa, RoundTripsATableOfTrees) {
    struct Case {
        const char* name;
        std::function<void(const OGroupPtr&, std::map<std::string, std::string>&)> build;
    };
    const Case cases[] = {
        {"empty root", [](const OGroupPtr&, auto&) {}},
        {"empty children",
         [](const OGroupPtr& root, auto& expected) {
             root->addEmptyGroup();
             root->addEmptyData();
             root->addGroup();  // a group left without children
             root->addData(0, nullptr);
             expected["/1"] = "";
             expected["/3"] = "";
         }},
        {"one child",
         [](const OGroupPtr& root, auto& expected) {
             root->addData(1, "x");
             expected["/0"] = "x";
         }},
        {"100000 children",
         [](const OGroupPtr& root, auto& expected) {
             for (unsigned i = 0; i < 100000; ++i) {
                 const std::string bytes = std::to_string(i);
                 root->addData(bytes.size(), bytes.data());
                 if (i % 9973 == 0 || i == 99999) expected["/" + std::to_string(i)] = bytes;
             }
         }},
        {"sizes",
         [](const OGroupPtr& root, auto& expected) {
             const size_t sizes[] = {0, 1, 4095, size_t(1) << 20};
             OGroupPtr group = root->addGroup();
             for (size_t i = 0; i < 4; ++i) {
                 const std::string bytes = pattern(sizes[i], unsigned(i));
                 group->addData(bytes.size(), bytes.data());
                 expected["/0/" + std::to_string(i)] = bytes;
             }
         }},
        {"one block, two parents",
         [](const OGroupPtr& root, auto& expected) {
             OGroupPtr a = root->addGroup();
             OGroupPtr b = root->addGroup();
             ODataPtr shared = a->addData(5, "hello");
             b->addData(3, "abc");
             EXPECT_TRUE(b->addData(shared));
             OGroupPtr nested = a->addGroup();
             EXPECT_TRUE(b->addGroup(nested));  // a group shared before it is frozen
             nested->addData(2, "hi");
             expected["/0/0"] = "hello";
             expected["/1/0"] = "abc";
             expected["/1/1"] = "hello";
             expected["/0/1/0"] = "hi";
             expected["/1/2/0"] = "hi";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = temp_path("tree.abc");
        std::map<std::string, std::string> expected;
        {
            OArchive archive(path);
            ASSERT_TRUE(archive.isValid()) << archive.getErrorText();
            c.build(archive.getGroup(), expected);
            ASSERT_TRUE(archive.close()) << archive.getErrorText();
        }
        const std::map<std::string, std::string> blocks = read_all(path);
        for (const auto& [where, bytes] : expected) {
            auto found = blocks.find(where);
            ASSERT_NE(found, blocks.end()) << where;
            EXPECT_EQ(found->second, bytes) << where;
        }
    }
    IArchive archive(temp_path("tree.abc"));
    const IGroupPtr root = archive.getGroup();
    ASSERT_EQ(root->getNumChildren(), 2u);
    // One block and one group, each stored once for both parents.
    EXPECT_EQ(root->getGroup(0)->getChildPos(0), root->getGroup(1)->getChildPos(1));
    EXPECT_EQ(root->getGroup(0)->getChildPos(1), root->getGroup(1)->getChildPos(2));
}

TEST_F(AbcOgawa, EmptyChildrenKeepTheirKinds) {
    const std::string path = temp_path("empty.abc");
    {
        OArchive archive(path);
        archive.getGroup()->addEmptyGroup();
        archive.getGroup()->addEmptyData();
        archive.getGroup()->addGroup();
    }
    IArchive archive(path);
    ASSERT_TRUE(archive.isValid()) << archive.getErrorText();
    const IGroupPtr& root = archive.getGroup();
    ASSERT_EQ(root->getNumChildren(), 3u);
    EXPECT_TRUE(root->isEmptyChildGroup(0));
    EXPECT_TRUE(root->isEmptyChildData(1));
    EXPECT_TRUE(root->isEmptyChildGroup(2));  // frozen without children
    EXPECT_EQ(root->getGroup(0)->getNumChildren(), 0u);
    EXPECT_EQ(root->getData(1)->getSize(), 0u);
    EXPECT_EQ(root->getData(0), nullptr);   // a group asked as data
    EXPECT_EQ(root->getGroup(1), nullptr);  // data asked as a group
    EXPECT_EQ(root->getGroup(3), nullptr);  // past the end
}

// One group with two data blocks, byte for byte as the format note lays it
// out: data first as written, the root group last, then the header's root.
TEST_F(AbcOgawa, GoldenBytes) {
    const uint64_t bit = uint64_t(1) << 63;
    std::string golden = header(37);     // 0-15: magic, frozen, version 1, root at 37
    golden += u64(2) + "ab";             // 16-25: the first block
    golden += u64(3) + "xyz";            // 26-36: the second block
    golden += u64(2) + u64(16 | bit) + u64(26 | bit);  // 37-60: the root
    ASSERT_EQ(golden.size(), 61u);

    const std::string written = temp_path("written.abc");
    {
        OArchive archive(written);
        archive.getGroup()->addData(2, "ab");
        archive.getGroup()->addData(3, "xyz");
    }
    EXPECT_EQ(read_file(written), golden);

    const std::string hand = temp_path("hand.abc");
    ASSERT_TRUE(write_file(hand, golden));
    IArchive archive(hand);
    ASSERT_TRUE(archive.isValid()) << archive.getErrorText();
    EXPECT_TRUE(archive.isFrozen());
    EXPECT_EQ(archive.getVersion(), 1);
    std::string bytes(3, '\0');
    ASSERT_TRUE(archive.getGroup()->getData(1)->read(3, bytes.data()));
    EXPECT_EQ(bytes, "xyz");
    EXPECT_TRUE(archive.getGroup()->getData(1)->read(2, bytes.data(), 1));
    EXPECT_FALSE(archive.getGroup()->getData(1)->read(3, bytes.data(), 1));  // past the block
}

// Damaged and foreign files are refused with their own message, or give a
// null child where only a child is damaged; nothing reads past the file.
TEST_F(AbcOgawa, RefusesDamagedFiles) {
    const uint64_t bit = uint64_t(1) << 63;
    const std::string good_root = u64(1) + u64(16 | bit);
    enum Outcome { REFUSED, ROOT_DAMAGED, CHILD_REFUSED };
    struct Case {
        const char* name;
        std::string bytes;
        Outcome outcome;
        const char* error = "";  // the archive's text, when refused
    };
    const Case cases[] = {
        {"empty file", "", REFUSED, "not an Ogawa archive"},
        {"15 bytes", header(0).substr(0, 15), REFUSED, "not an Ogawa archive"},
        {"wrong magic", "Ogama" + header(0).substr(5), REFUSED, "not an Ogawa archive"},
        {"not frozen", header(0, 0x00), REFUSED, "incomplete archive"},
        {"HDF5", std::string("\x89HDF\r\n\x1a\n", 8) + std::string(600, '\0'), REFUSED, "HDF5 archives are not supported"},
        {"HDF5 at 512", std::string(512, 'u') + std::string("\x89HDF\r\n\x1a\n", 8), REFUSED,
         "HDF5 archives are not supported"},
        {"root is data", header(16 | bit), REFUSED, "the root is not a group"},
        {"root past the end", header(1000), ROOT_DAMAGED},
        {"root in the header", header(8), ROOT_DAMAGED},
        {"child count past the end", header(16) + u64(3) + u64(0), ROOT_DAMAGED},
        {"huge child count", header(16) + u64(uint64_t(1) << 61), ROOT_DAMAGED},
        {"data size past the end", header(24) + u64(1000) + good_root, CHILD_REFUSED},
        {"small data size past the end", header(24) + u64(20) + good_root, CHILD_REFUSED},
        {"data size wraps", header(24) + u64(~uint64_t(0) - 4) + good_root, CHILD_REFUSED},
        {"data position past the end", header(16) + u64(1) + u64(5000 | bit), CHILD_REFUSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = temp_path("bad.abc");
        ASSERT_TRUE(write_file(path, c.bytes));
        IArchive archive(path);
        switch (c.outcome) {
        case REFUSED:
            EXPECT_FALSE(archive.isValid());
            EXPECT_EQ(archive.getErrorText(), c.error);
            break;
        case ROOT_DAMAGED:
            EXPECT_FALSE(archive.isValid());
            EXPECT_EQ(archive.getErrorText().rfind("damaged root group: ", 0), 0u) << archive.getErrorText();
            break;
        case CHILD_REFUSED: {
            ASSERT_TRUE(archive.isValid()) << archive.getErrorText();
            std::string error;
            EXPECT_EQ(archive.getGroup()->getData(0, 0, &error), nullptr);
            EXPECT_EQ(error.rfind("data at ", 0), 0u) << error;
            // A whole read is refused with the same text.
            std::vector<unsigned char> bytes;
            std::string read_error;
            EXPECT_EQ(archive.getGroup()->readData(0, bytes, &read_error), IGroup::DataRead::kBadChild);
            EXPECT_EQ(read_error, error);
            break;
        }
        }
    }
}

// An archive whose data holds the HDF5 signature where HDF5 would put it is
// still an archive: the signature counts only in a file without our magic.
TEST_F(AbcOgawa, DataHoldingTheHdf5SignatureReads) {
    const std::string signature("\x89HDF\r\n\x1a\n", 8);
    const std::string path = temp_path("holds.abc");
    {
        OArchive archive(path);
        // The first block's bytes start at 24: a signature at 512 and 4096.
        std::string block(5000, 'd');
        block.replace(512 - 24, 8, signature);
        block.replace(4096 - 24, 8, signature);
        archive.getGroup()->addData(block.size(), block.data());
        ASSERT_TRUE(archive.close());
    }
    const std::string bytes = read_file(path);
    ASSERT_EQ(bytes.substr(512, 8), signature);
    ASSERT_EQ(bytes.substr(4096, 8), signature);
    const std::map<std::string, std::string> blocks = read_all(path);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks.at("/0").substr(512 - 24, 8), signature);
}

// A group that contains itself ends at the nesting bound instead of
// recursing without end.
TEST_F(AbcOgawa, SelfContainingGroupStopsAtTheDepthBound) {
    const std::string path = temp_path("loop.abc");
    ASSERT_TRUE(write_file(path, header(16) + u64(1) + u64(16)));
    IArchive archive(path);
    ASSERT_TRUE(archive.isValid()) << archive.getErrorText();
    IGroupPtr group = archive.getGroup();
    size_t depth = 0;
    std::string error;
    while (IGroupPtr child = group->getGroup(0, false, 0, &error)) {
        group = child;
        ++depth;
    }
    EXPECT_EQ(depth, MAX_DEPTH);
    EXPECT_EQ(error, "groups nested deeper than 1024");
}

TEST_F(AbcOgawa, RefusesPathsThatAreNotRegularFiles) {
    const std::string fifo = temp_path("pipe.abc");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    IArchive reading(fifo);  // must not block
    EXPECT_FALSE(reading.isValid());
    EXPECT_EQ(reading.getErrorText(), "\"" + fifo + "\" is not a regular file");
    IArchive folder(temp_folder());
    EXPECT_FALSE(folder.isValid());
    IArchive missing(temp_path("missing.abc"));
    EXPECT_FALSE(missing.isValid());
    EXPECT_EQ(missing.getErrorText().rfind("cannot open", 0), 0u);

    OArchive writing(fifo);
    EXPECT_FALSE(writing.isValid());
    EXPECT_FALSE(writing.close());
    struct stat st;
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"pipe.abc"});
}

TEST_F(AbcOgawa, FrozenByteIsSetAtCloseOnly) {
    const std::string path = temp_path("frozen.abc");
    std::string during;
    {
        OArchive archive(path);
        archive.getGroup()->addData(4, "abcd");
        // While writing, the target does not exist yet; the temporary file's
        // header is not frozen.
        EXPECT_FALSE(read_file(path).size());
        for (const std::string& name : folder_entries()) during = read_file(temp_path(name));
    }
    ASSERT_GE(during.size(), 16u);
    EXPECT_EQ((unsigned char)during[5], 0x00);
    std::string bytes = read_file(path);
    ASSERT_GE(bytes.size(), 16u);
    EXPECT_EQ((unsigned char)bytes[5], 0xFF);
    bytes[5] = 0;
    const std::string copy = temp_path("copy.abc");
    ASSERT_TRUE(write_file(copy, bytes));
    IArchive archive(copy);
    EXPECT_FALSE(archive.isValid());
    EXPECT_EQ(archive.getErrorText(), "incomplete archive");
}

// A write that fails halfway (a full disk) keeps the earlier file and leaves
// no temporary file; every later step reports the failure.
TEST_F(AbcOgawa, FailedSaveLeavesTheEarlierFile) {
    const std::string path = temp_path("scene.abc");
    ASSERT_TRUE(write_file(path, "earlier"));
    for (uint64_t fail_at : {uint64_t(0), uint64_t(20), uint64_t(5000), uint64_t(8)}) {
        SCOPED_TRACE(fail_at);
        OArchive archive(path);
        archive.setWriteHook([&](uint64_t offset, uint64_t size) { return offset + size <= fail_at || (fail_at == 8 && offset != 8); });
        const std::string block = pattern(3000, 1);
        archive.getGroup()->addData(block.size(), block.data());
        archive.getGroup()->addGroup()->addData(block.size(), block.data());
        EXPECT_FALSE(archive.close());
        EXPECT_FALSE(archive.isValid());
        EXPECT_NE(archive.getErrorText().find("cannot write to"), std::string::npos) << archive.getErrorText();
        EXPECT_FALSE(archive.close());  // the first result stays
        EXPECT_EQ(read_file(path), "earlier");
        EXPECT_EQ(folder_entries(), std::vector<std::string>{"scene.abc"});
    }
    {
        OArchive archive(path);
        archive.getGroup()->addData(3, "new");
        EXPECT_TRUE(archive.close());
    }
    EXPECT_EQ(read_all(path).at("/0"), "new");
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"scene.abc"});
}

// Legal target names of up to 255 bytes get a temporary name that fits too.
TEST_F(AbcOgawa, LongLegalFileName) {
    std::string accented(121, 'a');
    for (int i = 0; i < 65; ++i) accented += "\xc3\xa9";
    for (const std::string& name : {std::string(246, 'n') + ".abc", std::string(251, 'n') + ".abc", accented}) {
        SCOPED_TRACE(name.size());
        const std::string path = temp_path(name);
        {
            OArchive archive(path);
            archive.getGroup()->addData(3, "new");
            EXPECT_TRUE(archive.close()) << archive.getErrorText();
        }
        EXPECT_EQ(read_all(path).at("/0"), "new");
        EXPECT_EQ(folder_entries(), std::vector<std::string>{name});
        ASSERT_EQ(::unlink(path.c_str()), 0);
    }
}

// A new archive gets 0666 less the creation mask; a replaced one keeps its
// mode.
TEST_F(AbcOgawa, WrittenFileDoesNotWidenPermissions) {
    const struct {
        mode_t mask;
        int earlier;  // the replaced file's mode, -1 for a new file
        unsigned expected;
    } cases[] = {
        {077, -1, 0600}, {077, 0600, 0600}, {022, -1, 0644}, {002, -1, 0664}, {022, 0640, 0640}, {0, 0604, 0604},
    };
    const std::string path = temp_path("scene.abc");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mask) + " " + std::to_string(c.earlier));
        ::unlink(path.c_str());
        if (c.earlier >= 0) {
            ASSERT_TRUE(write_file(path, "earlier"));
            ASSERT_EQ(::chmod(path.c_str(), mode_t(c.earlier)), 0);
        }
        const mode_t before = ::umask(c.mask);
        bool closed = false;
        {
            OArchive archive(path);
            archive.getGroup()->addData(3, "new");
            closed = archive.close();
        }
        ::umask(before);
        ASSERT_TRUE(closed);
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expected);
    }
}

// A link at the target stays: its target (through a chain of links, relative
// or absolute, dangling or not) gets the new archive, renamed into place.
TEST_F(AbcOgawa, WritesThroughALinkAtTheTarget) {
    ASSERT_EQ(::mkdir(temp_path("real").c_str(), 0700), 0);
    const struct {
        const char* link;
        std::string to;
        const char* written;
    } cases[] = {
        {"abs.abc", temp_path("real/a.abc"), "real/a.abc"},
        {"rel.abc", "real/b.abc", "real/b.abc"},
        {"chain.abc", "rel.abc", "real/b.abc"},
        {"dangling.abc", "real/new.abc", "real/new.abc"},
    };
    ASSERT_TRUE(write_file(temp_path("real/a.abc"), "earlier"));
    ASSERT_TRUE(write_file(temp_path("real/b.abc"), "earlier"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        ASSERT_EQ(::symlink(c.to.c_str(), temp_path(c.link).c_str()), 0);
        {
            OArchive archive(temp_path(c.link));
            archive.getGroup()->addData(3, "new");
            ASSERT_TRUE(archive.close()) << archive.getErrorText();
        }
        struct stat st;
        ASSERT_EQ(::lstat(temp_path(c.link).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        const std::map<std::string, std::string> blocks = read_all(temp_path(c.written));
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks.begin()->second, "new");
    }
    // Nothing else was left beside the links or their targets.
    std::vector<std::string> entries = folder_entries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"abs.abc", "chain.abc", "dangling.abc", "real", "rel.abc"}));
    std::vector<std::string> real;
    DIR* dir = opendir(temp_path("real").c_str());
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') real.push_back(entry->d_name);
    closedir(dir);
    std::sort(real.begin(), real.end());
    EXPECT_EQ(real, (std::vector<std::string>{"a.abc", "b.abc", "new.abc"}));
}

TEST_F(AbcOgawa, WriterRefusesCyclesAndLateChildren) {
    const std::string path = temp_path("cycle.abc");
    {
        OArchive archive(path);
        OGroupPtr a = archive.getGroup()->addGroup();
        OGroupPtr b = a->addGroup();
        EXPECT_FALSE(a->addGroup(a));
        EXPECT_TRUE(b->addGroup(a));
        EXPECT_FALSE(archive.close());
        EXPECT_EQ(archive.getErrorText(), "a group contains itself");
    }
    EXPECT_EQ(folder_entries(), std::vector<std::string>{});
    OArchive archive(path);
    OGroupPtr group = archive.getGroup()->addGroup();
    group->freeze();
    EXPECT_EQ(group->addGroup(), nullptr);
    EXPECT_EQ(group->addData(1, "x"), nullptr);
    EXPECT_TRUE(archive.close());
}

// Reading a block to its end reads the next block's size word with it; that
// word is never taken for another file's block at the same position, even
// when the first file is gone.
TEST_F(AbcOgawa, ReadAheadStaysWithItsFile) {
    const std::string a = temp_path("a.abc"), b = temp_path("b.abc");
    {
        OArchive archive(a);
        archive.getGroup()->addData(4, "aaaa");
        archive.getGroup()->addData(2, "AA");
    }
    {
        OArchive archive(b);
        archive.getGroup()->addData(4, "bbbb");
        archive.getGroup()->addData(6, "BBBBBB");
    }
    std::string bytes(4, '\0');
    for (int round = 0; round < 2; ++round) {
        auto first = std::make_unique<IArchive>(a);
        ASSERT_TRUE(first->getGroup()->getData(0)->read(4, bytes.data()));
        EXPECT_EQ(first->getGroup()->getData(1)->getSize(), 2u);
        ASSERT_TRUE(first->getGroup()->getData(0)->read(4, bytes.data()));
        if (round == 1) first.reset();  // its address may be reused
        IArchive second(b);
        EXPECT_EQ(second.getGroup()->getData(1)->getSize(), 6u);
    }
}

// Small blocks read back in file order, in reverse and scattered: each read
// returns its own bytes, whichever window (a wide one for reads onward, the
// pages around it for any other) served it, also across page boundaries and
// at the end of the file.
TEST_F(AbcOgawa, SmallBlocksReadBackInAnyOrder) {
    const std::string path = temp_path("small.abc");
    constexpr size_t blocks = 600;
    std::vector<std::string> written;
    {
        OArchive archive(path);
        for (size_t i = 0; i < blocks; ++i) {
            written.push_back(pattern(1 + (i * 977) % 3000, unsigned(i)));
            archive.getGroup()->addData(written.back().size(), written.back().data());
        }
    }
    std::vector<size_t> forward(blocks), backward(blocks), scattered(blocks);
    for (size_t i = 0; i < blocks; ++i) {
        forward[i] = i;
        backward[i] = blocks - 1 - i;
        scattered[i] = (i * 389) % blocks;  // 389 is prime to 600
    }
    for (const std::vector<size_t>* order : {&forward, &backward, &scattered}) {
        IArchive archive(path);
        ASSERT_TRUE(archive.isValid()) << archive.getErrorText();
        size_t wrong = 0;
        for (const size_t i : *order) {
            const IDataPtr data = archive.getGroup()->getData(i);
            std::string bytes(written[i].size(), '\0');
            if (!data || data->getSize() != bytes.size() || !data->read(bytes.size(), bytes.data()) ||
                bytes != written[i])
                ++wrong;
        }
        EXPECT_EQ(wrong, 0u) << (order == &forward ? "forward" : order == &backward ? "backward" : "scattered");
    }
}

// Whole reads of blocks of sizes around the largest read with its size
// word: each gives the bytes written, in file order and scattered.
TEST_F(AbcOgawa, WholeReadsGiveEachBlock) {
    const std::string path = temp_path("whole.abc");
    const size_t sizes[] = {0, 1, 31, 119, 120, 121, 128, 500, 4096, 5000, 3, 0, 7};
    std::vector<std::string> written;
    {
        OArchive archive(path);
        unsigned seed = 0;
        for (const size_t size : sizes) {
            written.push_back(pattern(size, ++seed));
            archive.getGroup()->addData(size, written.back().data());
        }
    }
    const size_t n = written.size();
    for (const size_t step : {size_t(1), size_t(5)}) {  // 5 is prime to 13
        SCOPED_TRACE(step);
        IArchive archive(path);
        ASSERT_TRUE(archive.isValid()) << archive.getErrorText();
        for (size_t k = 0; k < n; ++k) {
            const size_t i = (k * step) % n;
            std::vector<unsigned char> bytes(3, 'x');
            ASSERT_EQ(archive.getGroup()->readData(i, bytes), IGroup::DataRead::kRead) << i;
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), written[i]) << i;
        }
    }
}
