#pragma once
// Ogawa archives: a tree of groups and data blocks in one file (the layout
// is in docs/abc-ogawa-format.md).
//
// Reading takes positioned reads at checked offsets: no shared file
// position and no lock, so any number of threads read one archive at once.
// Every position, size and count is checked against the file before use and
// nesting is bounded, so a damaged or hostile file gives errors, never a
// read outside it or an allocation beyond its size.
//
// Writing streams data blocks as they are added; a group is written when it
// is frozen (its unfrozen child groups first), the root last at close, then
// the header is marked frozen. The archive is written to a temporary file
// in the target's folder and renamed over the target only when all of it
// was written: a failed write leaves an earlier file as it was.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qd_abc {
namespace Ogawa {

constexpr uint64_t DATA_BIT = 0x8000000000000000ull;
// Reserved child positions of an empty group and an empty data block.
constexpr uint64_t EMPTY_GROUP = 0;
constexpr uint64_t EMPTY_DATA = DATA_BIT;
constexpr uint16_t VERSION = 1;
constexpr size_t HEADER_SIZE = 16;
// Groups nested deeper than this are refused.
constexpr size_t MAX_DEPTH = 1024;

class IFile;
class IGroup;
class IData;
using IGroupPtr = std::shared_ptr<IGroup>;
using IDataPtr = std::shared_ptr<IData>;

class IArchive {
public:
    // numStreams is accepted for the reader's interface; reads never share
    // a position, so one file serves every thread.
    explicit IArchive(const std::string& fileName, size_t numStreams = 1);
    ~IArchive();
    IArchive(const IArchive&) = delete;
    IArchive& operator=(const IArchive&) = delete;

    bool isValid() const { return m_group != nullptr; }
    bool isFrozen() const { return m_frozen; }
    uint16_t getVersion() const { return m_version; }
    // Why the archive is invalid: "not an Ogawa archive", "incomplete
    // archive", "HDF5 archives are not supported", or a file or root error.
    const std::string& getErrorText() const { return m_error; }
    // True when the file carries the HDF5 signature.
    bool isHDF5() const { return m_hdf5; }
    const IGroupPtr& getGroup() const { return m_group; }
    uint64_t getSize() const;

private:
    std::shared_ptr<IFile> m_file;
    IGroupPtr m_group;
    std::string m_error;
    uint16_t m_version = 0;
    bool m_frozen = false;
    bool m_hdf5 = false;
};

class IGroup {
public:
    // Use IArchive::getGroup and IGroup::getGroup.
    IGroup(std::shared_ptr<IFile> file, uint64_t pos, size_t depth, std::vector<uint64_t> children);
    // An empty group that getGroupInto fills in place: a reader that keeps
    // its group by value makes no block of its own for it.
    IGroup() = default;

    IGroup(const IGroup&) = delete;
    IGroup& operator=(const IGroup&) = delete;

    size_t getNumChildren() const { return m_count; }
    bool isChildGroup(size_t i) const { return i < m_count && !(m_children[i] & DATA_BIT); }
    bool isChildData(size_t i) const { return i < m_count && (m_children[i] & DATA_BIT); }
    bool isEmptyChildGroup(size_t i) const { return i < m_count && m_children[i] == EMPTY_GROUP; }
    bool isEmptyChildData(size_t i) const { return i < m_count && m_children[i] == EMPTY_DATA; }
    // The raw child position (data bit included), 0 past the end.
    uint64_t getChildPos(size_t i) const { return i < m_count ? m_children[i] : 0; }

    // The child group, read now; null (with *error set when given) when the
    // child is data, out of range, damaged, or nested too deep.
    IGroupPtr getGroup(size_t i, bool light = false, size_t threadId = 0, std::string* error = nullptr) const;
    // As getGroup, read into into (a group made empty and never read
    // before); false where getGroup gives null.
    bool getGroupInto(size_t i, IGroup& into, std::string* error = nullptr) const;
    // The number of children of child group i, read without reading the
    // group: false where getGroup would give null (the rare group too large
    // for memory aside, which only its reading finds).
    bool getChildGroupCount(size_t i, uint64_t& count) const;
    // The child data block; null (with *error) when it is a group, out of
    // range or runs past the file's end.
    IDataPtr getData(size_t i, size_t threadId = 0, std::string* error = nullptr) const;
    // Reads the whole child data block into bytes without making a block
    // object: kBadChild (with *error set as getData sets it), kNoMemory when
    // the bytes do not fit in memory, kFailed when the file cannot be read.
    enum class DataRead { kRead, kBadChild, kNoMemory, kFailed };
    DataRead readData(size_t i, std::vector<unsigned char>& bytes, std::string* error = nullptr) const;

    uint64_t getPos() const { return m_pos; }
    size_t getDepth() const { return m_depth; }

    // Reads the group at pos (EMPTY_GROUP gives an empty group).
    static IGroupPtr read(const std::shared_ptr<IFile>& file, uint64_t pos, size_t depth, std::string& error);

private:
    bool locateData(size_t i, uint64_t& pos, uint64_t& size, std::string& text) const;
    // Reads the group at pos into this empty group.
    bool load(const std::shared_ptr<IFile>& file, uint64_t pos, size_t depth, std::string& error);
    // The position of child i when it is a group, else false with text.
    bool childGroupPos(size_t i, uint64_t& pos, std::string& text) const;

    std::shared_ptr<IFile> m_file;
    uint64_t m_pos = 0;
    size_t m_depth = 0;
    // Most groups (objects, compounds, properties of a few samples) hold a
    // few children: those live in the group itself, a walk of many small
    // groups makes one heap block each instead of two.
    static constexpr size_t INLINE_CHILDREN = 4;
    uint64_t m_inline[INLINE_CHILDREN] = {};
    std::vector<uint64_t> m_more;
    const uint64_t* m_children = m_inline;
    size_t m_count = 0;
};

class IData {
public:
    IData(std::shared_ptr<IFile> file, uint64_t pos, uint64_t size) : m_file(std::move(file)), m_pos(pos), m_size(size) {}

    uint64_t getSize() const { return m_size; }
    // Position of the block's size word (0 for the empty block).
    uint64_t getPos() const { return m_pos; }
    // Reads size bytes from offset within the block; false (nothing read)
    // when they run past the block or the file cannot be read.
    bool read(uint64_t size, void* data, uint64_t offset = 0, size_t threadId = 0) const;

private:
    std::shared_ptr<IFile> m_file;
    uint64_t m_pos;
    uint64_t m_size;
};

class OStream;
class OGroup;
class OData;
using OGroupPtr = std::shared_ptr<OGroup>;
using ODataPtr = std::shared_ptr<OData>;

class OArchive {
public:
    explicit OArchive(const std::string& fileName);
    // Closes the archive (see close).
    ~OArchive();
    OArchive(const OArchive&) = delete;
    OArchive& operator=(const OArchive&) = delete;

    bool isValid() const;
    const std::string& getErrorText() const;
    const OGroupPtr& getGroup() const { return m_group; }

    // Freezes the root, marks the header frozen and renames the file over
    // the target. False, with the target left as it was and no temporary
    // file, when anything failed; later calls return the first result.
    bool close();

    // Test seam: asked before each write with its file offset and size;
    // false makes that write fail (as a full disk would).
    void setWriteHook(std::function<bool(uint64_t offset, uint64_t size)> hook);

private:
    std::shared_ptr<OStream> m_stream;
    OGroupPtr m_group;
    bool m_closed = false;
    bool m_result = false;
};

class OData {
public:
    OData(uint64_t pos, uint64_t size) : m_pos(pos), m_size(size) {}
    // The child position: the data bit with the block's position.
    uint64_t getPos() const { return m_pos; }
    uint64_t getSize() const { return m_size; }

private:
    uint64_t m_pos;
    uint64_t m_size;
};

class OGroup {
public:
    explicit OGroup(std::shared_ptr<OStream> stream) : m_stream(std::move(stream)) {}

    // A new child group, written when frozen.
    OGroupPtr addGroup();
    // Adds a group that another parent may share; false once this group
    // is frozen, for a group of another archive, or for this group itself.
    bool addGroup(const OGroupPtr& group);
    // Writes a data block now and adds it; null once frozen or on a write
    // error. Size 0 adds the empty block.
    ODataPtr addData(uint64_t size, const void* data);
    // Writes a block from several pieces, one after the other.
    ODataPtr addData(const std::vector<std::pair<const void*, uint64_t>>& pieces);
    // Adds a block already written (shared by several parents).
    bool addData(const ODataPtr& data);
    // Writes a block without adding it anywhere yet.
    ODataPtr createData(uint64_t size, const void* data);
    ODataPtr createData(const std::vector<std::pair<const void*, uint64_t>>& pieces);
    void addEmptyGroup();
    void addEmptyData();

    // Writes this group (its unfrozen child groups first). A group without
    // children takes the empty group's position. Idempotent.
    void freeze();
    bool isFrozen() const { return m_frozen; }
    size_t getNumChildren() const { return m_children.size(); }
    bool isChildGroup(size_t i) const { return i < m_children.size() && !m_children[i].is_data; }
    bool isChildData(size_t i) const { return i < m_children.size() && m_children[i].is_data; }
    // Valid once frozen.
    uint64_t getPos() const { return m_pos; }

private:
    struct Child {
        bool is_data = false;
        uint64_t pos = 0;   // final position, when known
        OGroupPtr group;    // an unfrozen group child
    };
    void freeze(size_t depth);

    std::shared_ptr<OStream> m_stream;
    std::vector<Child> m_children;
    uint64_t m_pos = 0;
    bool m_frozen = false;
    bool m_freezing = false;
};

}  // namespace Ogawa
}  // namespace qd_abc
