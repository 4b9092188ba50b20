// Opens arbitrary bytes as an Ogawa archive and walks every group and data
// block: no read may pass the file, no block may claim more bytes than the
// file holds, and every block reads whole. Shared children can make a small
// file a huge tree, so the walk reads a bounded number of child positions.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qd_abc/ogawa.h"

using namespace qd_abc::Ogawa;

namespace {

std::string input_path() {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/fuzz_abc_ogawa_" + std::to_string(getpid()) + ".abc";
}

void walk(const IGroupPtr& group, uint64_t file_size, size_t& budget) {
    for (size_t i = 0; i < group->getNumChildren(); ++i) {
        if (budget == 0) return;
        --budget;
        if (group->isChildGroup(i)) {
            if (IGroupPtr child = group->getGroup(i)) {
                if (child->getDepth() > MAX_DEPTH) std::abort();
                // Reading a group costs its children whether walked or not.
                if (child->getNumChildren() >= budget) return;
                budget -= child->getNumChildren();
                walk(child, file_size, budget);
            }
            continue;
        }
        IDataPtr data = group->getData(i);
        if (!data) continue;
        if (data->getSize() > file_size) std::abort();
        std::vector<unsigned char> bytes(data->getSize());
        if (!data->read(bytes.size(), bytes.data())) std::abort();
        unsigned char one;
        if (data->read(1, &one, data->getSize())) std::abort();  // past the block
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = input_path();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    {
        IArchive archive(path);
        if (archive.isValid()) {
            size_t budget = 50000;
            walk(archive.getGroup(), size, budget);
        } else if (archive.getErrorText().empty()) {
            std::abort();
        }
    }
    std::remove(path.c_str());
    return 0;
}
