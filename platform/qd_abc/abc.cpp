/*
 * Wraps the archive readers and writers of the core layer in small handles that can be copied
 * freely. Reading goes from an archive to its top object, then down to children, compounds and
 * samples; an object that names an instance source is switched to that source as its child handle
 * is made. Work that can throw mostly runs under a guard that is given a context text, and a
 * handle left without a reader, writer or state answers with a default such as 0, null or an empty
 * header. Where a reader keeps its own readers, handles borrow them and count on a holder private
 * to their walk, so threads do not contend for one count. Writing follows the same path down, and
 * each object or property handle carries its archive along.
 */
#include "qd_abc/abc.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <set>

namespace qd_abc {
namespace Abc {

using namespace AbcCoreAbstract;

namespace {
// getHeader returns a reference even for a handle that reads nothing, so the empty header needs
// static life; a temporary would dangle.
const ObjectHeader EMPTY_OBJECT_HEADER;
const PropertyHeader EMPTY_PROPERTY_HEADER;
// A string scalar of this name marks an object as an instance, its first sample being the source's
// full name. addChildInstance writes it and instance_source reads it, so both must use the same
// spelling.
constexpr const char* INSTANCE_SOURCE = ".instanceSource";
// Instances of instances are followed this far.
constexpr int MAX_INSTANCE_CHAIN = 64;
}  // namespace

// What an object handle points at. It comes in two forms: kept, built in memory its reader
// provides and shared by every walk, or separate, on the heap with a counted parent. Instances and
// whatever lies below them always take the second form, since their names depend on the way they
// were reached.
struct IObjectState {
    // Held by the top only: the others keep it through their parents, so
    // that making an object touches no count every thread shares.
    ArchiveReaderPtr archive;
    // A state kept with its reader for the archive's life (the top's and
    // every object's that is no instance and below none): made once, by
    // the first walk or lookup to reach the object, and handed out to every
    // later one, each counting it on the holder of its own top. Its parent
    // is held without a count, its top names the archive weakly (the
    // archive keeps it).
    bool kept = false;
    // Kept for a reader of an instance: never handed out (an instance's
    // state depends on where it is reached).
    bool kept_instance = false;
    // Set in a kept top only. A counted pointer would close a ring (the archive keeps the reader,
    // the reader keeps this state) and neither would ever be freed.
    std::weak_ptr<ArchiveReader> kept_archive;
    // What it reads: the source, for an instance. A reader its parent's
    // reader keeps is held without a count (the parent keeps it alive).
    ObjectReaderPtr reader;
    // Null for the top only, which is how getArchive and getParent recognise it. For an instance
    // this is the object it was reached through, not the source's parent.
    std::shared_ptr<IObjectState> parent;
    // The root flag is set on the instance itself. The descendant flag is set on it too and is
    // inherited by what lies below, so it alone tells whether an object is read through an
    // instance.
    bool instance_root = false;
    bool instance_descendant = false;
    bool own_header = false;  // header below, else the reader's own
    ObjectHeader header;      // its own name and full name; the source's metadata
    std::string source_path;  // the full name of the object read; "" when the reader's

    IObjectState() = default;
    // initInstance resolves on a copy, so a state shared by other handles does not change under
    // them.
    IObjectState(const IObjectState&) = default;

    // The reference lasts as long as the state and its reader do; resolve_instance therefore
    // copies the header before it replaces the reader.
    const ObjectHeader& getHeader() const { return own_header ? header : reader->getHeader(); }
    const std::string& getSourcePath() const { return source_path.empty() ? reader->getHeader().getFullName() : source_path; }
    ArchiveReaderPtr getArchive() const {
        // Climbs by raw pointer, so a walk up ten levels touches no count. The result is null if
        // the archive behind a kept top is already gone.
        const IObjectState* top = this;
        while (top->parent) top = top->parent.get();
        return top->archive ? top->archive : top->kept_archive.lock();
    }
};

namespace {

// A reader that another one keeps for its life, held without a count.
template <class T>
std::shared_ptr<T> unowned(T* reader) {
    // The aliasing constructor with an empty owner gives a pointer that tests true, has a use
    // count of 0 and deletes nothing. It is valid only while the keeper lives; a null argument
    // gives a pointer that tests false, which initChild relies on.
    return std::shared_ptr<T>(std::shared_ptr<T>(), reader);
}

// A kept state made in place by fill (which may throw: nothing is kept).
template <class Fill>
void make_kept(void* at, const Fill& fill) {
    // The kept-state descriptors below pass a size but no alignment, so the alignment is bounded
    // here: a new member needing more than 16 stops the build instead of landing on a misaligned
    // address.
    static_assert(alignof(IObjectState) <= 16);
    IObjectState* state = std::construct_at(static_cast<IObjectState*>(at));
    // Once constructed, the state owns strings and pointers. If fill throws, they are released
    // here before the exception goes on, as the memory itself is not ours to free.
    try {
        state->kept = true;
        fill(*state);
    } catch (...) {
        std::destroy_at(state);
        throw;
    }
}
void destroy_kept(void* at) { std::destroy_at(static_cast<IObjectState*>(at)); }

// Carries getTop's arguments through the void pointer of getKeptState. It lives on the caller's
// stack, so the fill copies what it needs and keeps no pointer to it.
struct KeptTop {
    const ArchiveReaderPtr& archive;
    ObjectReader* reader;
};
// Size, maker and destroyer for the top's state. The maker leaves the parent null, which marks the
// state as the top, and names the archive weakly.
const ObjectReader::KeptStateType KEPT_TOP{sizeof(IObjectState),
                                           [](void* at, void* c) {
                                               const KeptTop& top = *static_cast<const KeptTop*>(c);
                                               make_kept(at, [&](IObjectState& state) {
                                                   state.kept_archive = top.archive;
                                                   state.reader = unowned(top.reader);
                                                   state.source_path = "/";
                                               });
                                           },
                                           destroy_kept};

}  // namespace

// Turns a selector into a sample index for a property with numSamples samples. With none the
// answer is 0, which is then no existing sample, so the caller or its reader has to deal with the
// empty case.
index_t ISampleSelector::getIndex(const TimeSamplingPtr& sampling, index_t numSamples) const {
    if (numSamples <= 0) return 0;
    // A selector by time also lands here when there is no time sampling, and then its m_index
    // counts. With 10 samples, index 12 becomes 9 and index -3 becomes 0.
    if (!m_by_time || !sampling) return std::clamp<index_t>(m_index, 0, numSamples - 1);
    // The sampling returns a pair whose first part is the index. A type that is neither floor nor
    // ceil is taken as nearest.
    switch (m_type) {
    case kFloorIndex: return sampling->getFloorIndex(m_time, numSamples).first;
    case kCeilIndex: return sampling->getCeilIndex(m_time, numSamples).first;
    default: return sampling->getNearIndex(m_time, numSamples).first;
    }
}

// ------------------------------------------------------------- IArchive

IArchive::IArchive(const AbcCoreOgawa::ReadArchive& reader, const std::string& fileName, ErrorHandler::Policy policy)
    : Base(policy) {
    // If opening throws, the assignment never happens and m_reader stays null; the methods below
    // test for that.
    guard("IArchive::IArchive(\"" + fileName + "\")", [&] { m_reader = reader(fileName); });
}

IArchive::IArchive(ArchiveReaderPtr reader, ErrorHandler::Policy policy) : Base(policy), m_reader(std::move(reader)) {}

std::string IArchive::getName() const { return m_reader ? m_reader->getName() : std::string(); }

// Hands out the top in one of two ways: the state kept with the reader, shared by all walks, or a
// fresh one. Both hold the archive by count, so the object may outlive this handle.
IObject IArchive::getTop() const {
    if (!m_reader) return IObject();
    ObjectReaderPtr top;
    if (!guard("IArchive::getTop()", [&] { top = m_reader->getTop(); })) return IObject();
    if (top && top->keepsReaders()) {
        KeptTop context{m_reader, top.get()};
        // The context only has to live through this call. A null result falls through to the
        // separate state below.
        void* kept = top->getKeptState(KEPT_TOP, &context);
        // Counted on a holder of the archive of this top's own: walks from
        // other tops share no count with it.
        if (kept)
            return IObject(std::shared_ptr<IObjectState>(std::make_shared<ArchiveReaderPtr>(m_reader),
                                                         static_cast<IObjectState*>(kept)),
                           m_handler.getPolicy());
    }
    // This state owns its archive count directly. Objects below find the archive by climbing to
    // it, so they need no pointer of their own.
    auto state = std::make_shared<IObjectState>();
    state->archive = m_reader;
    state->reader = std::move(top);
    state->source_path = "/";
    return IObject(state, m_handler.getPolicy());
}

size_t IArchive::getNumTimeSamplings() const { return m_reader ? m_reader->getNumTimeSamplings() : 0; }
TimeSamplingPtr IArchive::getTimeSampling(size_t index) const { return m_reader ? m_reader->getTimeSampling(index) : nullptr; }
// An invalid handle answers -1 here and in getArchiveVersion, but 0 in getNumTimeSamplings, so
// each needs its own test.
index_t IArchive::getMaxNumSamplesForTimeSamplingIndex(size_t index) const {
    return m_reader ? m_reader->getMaxNumSamplesForTimeSamplingIndex(index) : -1;
}
int32_t IArchive::getArchiveVersion() const { return m_reader ? m_reader->getArchiveVersion() : -1; }
MetaData IArchive::getMetaData() const { return m_reader ? m_reader->getMetaData() : MetaData(); }
// Gives up this handle's count only. Objects taken earlier hold the archive themselves and go on
// reading.
void IArchive::reset() {
    m_reader.reset();
    m_handler.clear();
}

// -------------------------------------------------------------- IObject

namespace {

// The instance source named by an object's properties, or "".
std::string instance_source(const ObjectReaderPtr& reader) {
    static const std::string source_name = INSTANCE_SOURCE;
    // The archive's table answers for a reader that keeps its readers: no
    // compound reader is made for an object that is no instance.
    if (reader->keepsReaders()) {
        // A property of this name that is an array, a compound or a scalar of another type does
        // not make the object an instance.
        const PropertyHeader* h = reader->getKeptPropertyHeader(source_name);
        if (!h || !h->isScalar() || h->getDataType() != DataType(Util::kStringPOD)) return "";
    }
    // A kept compound is read in place: no count every thread shares.
    CompoundPropertyReaderPtr props = reader->keepsReaders() ? unowned(reader->getKeptProperties()) : reader->getProperties();
    // The only type test for a reader that keeps nothing. It must come before the read: getSample
    // below fills a std::string through an untyped pointer, and a sample of another type would
    // overwrite the string object itself.
    const PropertyHeader* h = props->getPropertyHeader(source_name);
    if (!h || !h->isScalar() || h->getDataType() != DataType(Util::kStringPOD)) return "";
    // A kept reader is read where its compound keeps it; another is held here.
    ScalarPropertyReaderPtr counted;
    ScalarPropertyReader* p = props->keepsReaders() ? props->getKeptScalarProperty(source_name)
                                                    : (counted = props->getScalarProperty(source_name)).get();
    std::string path;
    // A property without samples leaves the path empty, which callers take as "no instance".
    if (p && p->getNumSamples() > 0) p->getSample(0, &path);
    return path;
}

// The object at a full name, following no instance; null when absent.
ObjectReaderPtr find_object(const ArchiveReaderPtr& archive, const std::string& path) {
    // Goes down one name at a time. For "/a/b" the first round takes positions 1 to 2, child "a",
    // and the second 3 to 4, child "b"; "/" enters no round and gives the top. The first character
    // is skipped unread, so the caller checks that it is a slash.
    ObjectReaderPtr object = archive->getTop();
    size_t at = 1;
    while (object && at < path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        object = object->getChild(path.substr(at, end - at));
        at = end + 1;
    }
    return object;
}

bool is_within(const std::string& path, const std::string& ancestor) {
    // The test for a slash after the prefix keeps "/ab" out of "/a" while "/a/b" stays in. The top
    // needs its own case because its name already ends in the slash.
    return path == ancestor || ancestor == "/" ||
           (path.size() > ancestor.size() && path.compare(0, ancestor.size(), ancestor) == 0 && path[ancestor.size()] == '/');
}

// Makes the state read an instance's source; throws with the reason when
// the source is missing or contains the instance.
void resolve_instance(IObjectState& state) {
    // For an object that is no instance the state is left exactly as it came, so callers may run
    // this on every new state.
    std::string source = instance_source(state.reader);
    if (source.empty()) return;
    // The object's own name and full name stay; the reader changes below.
    ObjectHeader own = state.getHeader();
    // Where the object is really read, which below an instance is not its full name. If "/i" is an
    // instance of "/s", then "/i/c" reads "/s/c"; should that name "/s" as source, the full name
    // shows no ancestor but this path does. Without the second test the tree would nest without
    // end. It is a copy because the reader it may come from is replaced below.
    std::string source_path = state.getSourcePath();
    const std::string& full = own.getFullName();
    // Starting with the object's own name catches a ring that returns to it: "/a" names "/b" and
    // "/b" names "/a", so the second insert fails.
    std::set<std::string> seen{full};
    // Climbs through the state's parents, so the parent must be set before this function is
    // called. The count held here keeps the archive alive while sources are looked up.
    const ArchiveReaderPtr archive = state.getArchive();
    for (int step = 0; !source.empty(); ++step) {
        if (source[0] != '/') throw Util::Exception("the instance \"" + full + "\" names \"" + source + "\", not a full name");
        // Steps count from 0, so 64 links are followed and a 65th throws, with the same message as
        // a true cycle.
        if (step == MAX_INSTANCE_CHAIN || !seen.insert(source).second)
            throw Util::Exception("the instance \"" + full + "\" is part of a cycle of instances through \"" + source + "\"");
        // A source that holds the instance would make it contain itself.
        if (is_within(full, source) || is_within(source_path, source))
            throw Util::Exception("the instance \"" + full + "\" has its ancestor \"" + source + "\" as source");
        ObjectReaderPtr target = find_object(archive, source);
        if (!target) throw Util::Exception("the source \"" + source + "\" of the instance \"" + full + "\" is missing");
        // The state changes before the chain is fully checked, and a later link may still throw.
        // Callers therefore pass a state that no handle shows yet and publish it only on success.
        state.reader = target;
        // Moved along before the next source is read, so the ancestor test sees the latest link.
        // If "/i" names "/s/x" and "/s/x" names "/s", the second round finds "/s/x" within "/s"
        // and throws.
        source_path = source;
        source = instance_source(target);
    }
    state.instance_root = true;
    state.instance_descendant = true;
    // Name and full name stay those of the instance, but the metadata comes from the end of the
    // chain, so that it describes the properties and children that are really read.
    own.m_meta_data = state.reader->getHeader().getMetaData();
    state.header = std::move(own);
    state.own_header = true;
    state.source_path = std::move(source_path);
}

// The maker stores the parent without a count, so it must be a kept state itself, living as long
// as the child's reader; initChild passes one only after checking that.
struct KeptChild {
    IObjectState* parent;
    ObjectReader* reader;
};
// The child's counterpart of the top's descriptor. The reader is set first because the instance
// test reads through it; the result is stored either way, so later visits look at the flag and
// need not read the property again.
const ObjectReader::KeptStateType KEPT_CHILD{sizeof(IObjectState),
                                             [](void* at, void* c) {
                                                 const KeptChild& child = *static_cast<const KeptChild*>(c);
                                                 make_kept(at, [&](IObjectState& state) {
                                                     state.reader = unowned(child.reader);
                                                     state.parent = unowned(child.parent);
                                                     state.kept_instance = !instance_source(state.reader).empty();
                                                 });
                                             },
                                             destroy_kept};

}  // namespace

IObject::IObject(std::shared_ptr<IObjectState> state, ErrorHandler::Policy policy) : Base(policy), m_state(std::move(state)) {}

IObject::IObject(const IObject& parent, const std::string& name)
    : IObject(parent, name, parent.getErrorHandler().getPolicy()) {}

// SIZE_MAX stands for "position unknown", and initChild then looks the child up by name.
IObject::IObject(const IObject& parent, const std::string& name, ErrorHandler::Policy policy) : Base(policy) {
    initChild(parent, name, SIZE_MAX);
}

// Finds the child's position from the address of its header, which saves a search by name when the
// header came from this parent's reader. A header from elsewhere, or a copy, is looked up by its
// name.
IObject::IObject(const IObject& parent, const ObjectHeader& header) : Base(parent.getErrorHandler().getPolicy()) {
    size_t index = SIZE_MAX;
    if (parent.m_state) {
        const ObjectReader& reader = *parent.m_state->reader;
        const ObjectHeader* first = reader.getChildHeader(size_t(0));
        // A reader that passed over a second child of one name finds the
        // first by name: only then may a position differ from the name.
        if (first && reader.getErrorLog().empty()) {
            // Done on integers because the header may lie outside the reader's array, where
            // subtracting pointers is undefined. An address before the first header wraps round to
            // a huge offset.
            const uintptr_t offset = reinterpret_cast<uintptr_t>(&header) - reinterpret_cast<uintptr_t>(first);
            const size_t at = size_t(offset / sizeof(ObjectHeader));
            // A header two places after the first gives index 2. The last comparison is what
            // proves it: an unrelated object at a fitting distance does not have the address the
            // reader gives for that position.
            if (offset % sizeof(ObjectHeader) == 0 && reader.getChildHeader(at) == &header) index = at;
        }
    }
    initChild(parent, header.getName(), index);
}

namespace {

// parent's full name, "/" and name, in one block (the top's name is "/").
std::string child_path(const std::string& parent, const std::string& name) {
    // "/" and "a" give "/a", while "/a" and "b" give "/a/b"; without the special case the first
    // would come out as "//a".
    const bool top = parent == "/";
    std::string path;
    path.reserve((top ? 0 : parent.size()) + 1 + name.size());
    if (!top) path += parent;
    path += '/';
    path += name;
    return path;
}

}  // namespace

// Every way of making a child ends here. It first tries the state kept with the child's reader,
// and makes a separate one for an instance, for an object below one, or under a parent that is not
// kept. m_state is set only at the end of either way, so a failure leaves the handle invalid.
void IObject::initChild(const IObject& parent, const std::string& name, size_t index) {
    // A callable rather than a string, so that the text is put together only when it is needed; a
    // walk over many objects would otherwise build one for each.
    const auto context = [&] { return "IObject::IObject(\"" + parent.getFullName() + "\", \"" + name + "\")"; };
    if (!parent.m_state) {
        m_handler("an invalid parent", context());
        return;
    }
    guard_lazy(context, [&] {
        ObjectReader& up_reader = *parent.m_state->reader;
        // The parent's state decides, not its reader: below an instance the reader may keep its
        // readers, yet a state depends on the path taken and cannot be shared.
        if (parent.m_state->kept) {
            // The child's kept state, made the first time any walk or lookup
            // reaches it; an instance gets a state of its own below.
            ObjectReader* kept_child = index == SIZE_MAX ? up_reader.getKeptChild(name) : up_reader.getKeptChild(index);
            if (!kept_child) throw Util::Exception("no child named \"" + name + "\"");
            KeptChild kept_context{parent.m_state.get(), kept_child};
            const auto* kept = static_cast<IObjectState*>(kept_child->getKeptState(KEPT_CHILD, &kept_context));
            if (kept && !kept->kept_instance) {
                // Shares the parent's control block, which for a kept state is the holder of the
                // archive made in getTop. Copying the handle counts there, and dropping the last
                // one releases the archive, not this state. Other threads may use the same state,
                // so it must not be written to.
                m_state = std::shared_ptr<IObjectState>(parent.m_state, const_cast<IObjectState*>(kept));
                return;
            }
        }
        // A child its parent's reader keeps is taken without a count: the
        // state's parent holds that reader.
        ObjectReaderPtr child;
        // A missing child comes out as a null pointer in both branches, so the one test after them
        // is enough.
        if (up_reader.keepsReaders())
            child = unowned(index == SIZE_MAX ? up_reader.getKeptChild(name) : up_reader.getKeptChild(index));
        else
            child = index == SIZE_MAX ? up_reader.getChild(name) : up_reader.getChild(index);
        if (!child) throw Util::Exception("no child named \"" + name + "\"");
        auto state = std::make_shared<IObjectState>();
        const IObjectState& up = *parent.m_state;
        // Must be set before resolve_instance runs, which climbs through it to find the archive.
        state->parent = parent.m_state;
        // Passed down from the parent; the root flag stays false unless this child proves to be an
        // instance itself.
        state->instance_descendant = up.instance_descendant;
        if (up.instance_root || up.instance_descendant) {
            // Below an instance the object has its own full name and reads
            // the source's child.
            state->header = ObjectHeader(name, child_path(parent.getFullName(), name), child->getHeader().getMetaData());
            // With "/i" an instance of "/s", its child "c" is called "/i/c" here although the
            // reader's own header says "/s/c".
            state->own_header = true;
            // Where the parent reads its own reader, the child's full name
            // is the child's source path: kept empty, it reads as that.
            const std::string& source = up.getSourcePath();
            if (source != up.reader->getHeader().getFullName()) state->source_path = child_path(source, name);
        }
        state->reader = std::move(child);
        // Comes after the header and source path are in place, as both take part in the search for
        // cycles and ancestors.
        resolve_instance(*state);
        m_state = std::move(state);
    });
}

void IObject::reset() {
    m_state.reset();
    m_handler.clear();
}

const ObjectHeader& IObject::getHeader() const { return m_state ? m_state->getHeader() : EMPTY_OBJECT_HEADER; }

// For an instance the children counted are the source's, since the reader is the source's reader.
size_t IObject::getNumChildren() const { return m_state ? m_state->reader->getNumChildren() : 0; }

// Below or at an instance, this header comes from the source: its name fits, but its full name is
// the source child's. Make the child and ask it for its header to get the path it was reached by.
const ObjectHeader* IObject::getChildHeader(size_t index) const {
    return m_state ? m_state->reader->getChildHeader(index) : nullptr;
}

const ObjectHeader* IObject::getChildHeader(const std::string& name) const {
    return m_state ? m_state->reader->getChildHeader(name) : nullptr;
}

// Passes on the reader's own header rather than a copy, so the constructor can recover the
// position from its address.
IObject IObject::getChild(size_t index) const {
    const ObjectHeader* h = getChildHeader(index);
    if (!h) {
        m_handler("child index " + std::to_string(index) + " out of range", "IObject::getChild");
        return IObject();
    }
    return IObject(*this, *h);
}

IObject IObject::getChild(const std::string& name) const { return IObject(*this, name); }

IObject IObject::getParent() const {
    // The top has no parent and gives an invalid handle, which ends loops that climb, such as the
    // one in IsAncestorInvisible.
    if (!m_state || !m_state->parent) return IObject();
    // A kept state's parent is counted where the state is.
    if (m_state->kept) return IObject(std::shared_ptr<IObjectState>(m_state, m_state->parent.get()), m_handler.getPolicy());
    return IObject(m_state->parent, m_handler.getPolicy());
}

ICompoundProperty IObject::getProperties() const {
    if (!m_state) return ICompoundProperty();
    CompoundPropertyReaderPtr props;
    if (!guard_lazy([&] { return "IObject::getProperties(\"" + getFullName() + "\")"; },
                    [&] {
                        // A kept compound is counted on this object's state,
                        // which holds the reader that keeps it.
                        ObjectReader& reader = *m_state->reader;
                        if (reader.keepsReaders())
                            props = CompoundPropertyReaderPtr(m_state, reader.getKeptProperties());
                        else
                            props = reader.getProperties();
                    }))
        return ICompoundProperty();
    // The compound carries a copy of this object, so the state and its archive live on after the
    // caller drops the object.
    return ICompoundProperty(props, *this, m_handler.getPolicy());
}

IArchive IObject::getArchive() const { return m_state ? IArchive(m_state->getArchive(), m_handler.getPolicy()) : IArchive(); }

bool IObject::isInstanceRoot() const { return m_state && m_state->instance_root; }
bool IObject::isInstanceDescendant() const { return m_state && m_state->instance_descendant; }
// For an object not read through an instance this is simply its own full name, so a non-empty
// answer does not show that it is an instance.
std::string IObject::instanceSourcePath() const { return m_state ? m_state->getSourcePath() : std::string(); }

// Makes the handle read its source if it names one. True also covers an object that is no
// instance; false means the handle was invalid, or the source could not be resolved and the handle
// has been emptied.
bool IObject::initInstance() {
    if (!m_state) return false;
    // A kept state is known to be no instance.
    if (m_state->instance_root || m_state->kept) return true;
    // Resolved on a copy and swapped in only on success: other handles with the old state keep
    // reading what they did before, even if this fails halfway.
    auto state = std::make_shared<IObjectState>(*m_state);
    if (!guard("IObject::initInstance(\"" + getFullName() + "\")", [&] { resolve_instance(*state); })) {
        m_state.reset();
        return false;
    }
    m_state = state;
    return true;
}

// ---------------------------------------------------------- properties

ICompoundProperty::ICompoundProperty(CompoundPropertyReaderPtr reader, IObject object, ErrorHandler::Policy policy)
    : Base(policy), m_reader(std::move(reader)), m_object(std::move(object)) {}

// Opens a compound nested in another. The object is copied from the parent even when the lookup
// fails, so only m_reader tells whether the handle is usable.
ICompoundProperty::ICompoundProperty(const ICompoundProperty& parent, const std::string& name)
    : Base(parent.getErrorHandler().getPolicy()), m_object(parent.m_object) {
    if (!parent.m_reader) {
        m_handler("an invalid parent", "ICompoundProperty(\"" + name + "\")");
        return;
    }
    guard_lazy([&] { return "ICompoundProperty(\"" + name + "\")"; }, [&] {
        // A kept compound is counted where its parent is: threads walking
        // one archive share no reader's count.
        const CompoundPropertyReaderPtr& up = parent.m_reader;
        if (!up->keepsReaders())
            m_reader = up->getCompoundProperty(name);
        else if (CompoundPropertyReader* kept = up->getKeptCompoundProperty(name))
            m_reader = CompoundPropertyReaderPtr(up, kept);
        if (!m_reader) throw Util::Exception("no compound property named \"" + name + "\"");
    });
}

std::string ICompoundProperty::getName() const { return m_reader ? m_reader->getHeader().getName() : std::string(); }
const PropertyHeader& ICompoundProperty::getHeader() const { return m_reader ? m_reader->getHeader() : EMPTY_PROPERTY_HEADER; }
size_t ICompoundProperty::getNumProperties() const { return m_reader ? m_reader->getNumProperties() : 0; }
const PropertyHeader* ICompoundProperty::getPropertyHeader(size_t index) const {
    return m_reader ? m_reader->getPropertyHeader(index) : nullptr;
}
const PropertyHeader* ICompoundProperty::getPropertyHeader(const std::string& name) const {
    return m_reader ? m_reader->getPropertyHeader(name) : nullptr;
}
// With no reader, samples is left as it was, so read it only after a non-null result.
const PropertyHeader* ICompoundProperty::getSimpleHeader(const std::string& name, PropertyType type, size_t& samples) const {
    return m_reader ? m_reader->getKeptSimpleHeader(name, type, samples) : nullptr;
}

// An invalid parent takes neither branch and ends in the same throw as a missing name, so both
// reach the handler with one message.
IScalarProperty::IScalarProperty(const ICompoundProperty& parent, const std::string& name)
    : Base(parent.getErrorHandler().getPolicy()) {
    guard_lazy([&] { return "IScalarProperty(\"" + name + "\")"; }, [&] {
        // A kept reader is counted where its compound is.
        const CompoundPropertyReaderPtr& up = parent.getPtr();
        if (up && up->keepsReaders()) {
            if (ScalarPropertyReader* kept = up->getKeptScalarProperty(name)) m_reader = ScalarPropertyReaderPtr(up, kept);
        } else if (up) {
            m_reader = up->getScalarProperty(name);
        }
        if (!m_reader) throw Util::Exception("no scalar property named \"" + name + "\"");
    });
}

const PropertyHeader& IScalarProperty::getHeader() const { return m_reader ? m_reader->getHeader() : EMPTY_PROPERTY_HEADER; }
size_t IScalarProperty::getNumSamples() const { return m_reader ? m_reader->getNumSamples() : 0; }
// An invalid property counts as constant, so test for validity before taking one sample to stand
// for all.
bool IScalarProperty::isConstant() const { return m_reader ? m_reader->isConstant() : true; }

// The buffer must have room for a whole sample of the type in the header, as nothing here checks
// its size. On an invalid handle nothing is written, so the caller's initial value stays.
void IScalarProperty::get(void* into, const ISampleSelector& selector) const {
    if (!m_reader) return;
    guard_lazy([&] { return "IScalarProperty::get(\"" + getName() + "\")"; }, [&] {
        m_reader->getSample(selector.getIndex(getHeader().getTimeSampling(), index_t(getNumSamples())), into);
    });
}

// False means an invalid handle, a failed read or a reader that gave no key; use the key only on
// true.
bool IScalarProperty::getKey(ArraySampleKey& key, const ISampleSelector& selector) const {
    bool found = false;
    if (m_reader)
        guard_lazy([&] { return "IScalarProperty::getKey(\"" + getName() + "\")"; }, [&] {
            found = m_reader->getKey(selector.getIndex(getHeader().getTimeSampling(), index_t(getNumSamples())), key);
        });
    return found;
}

IArrayProperty::IArrayProperty(const ICompoundProperty& parent, const std::string& name)
    : Base(parent.getErrorHandler().getPolicy()) {
    guard_lazy([&] { return "IArrayProperty(\"" + name + "\")"; }, [&] {
        // A kept reader is counted where its compound is, as a scalar's.
        const CompoundPropertyReaderPtr& up = parent.getPtr();
        if (up && up->keepsReaders()) {
            if (ArrayPropertyReader* kept = up->getKeptArrayProperty(name)) m_reader = ArrayPropertyReaderPtr(up, kept);
        } else if (up) {
            m_reader = up->getArrayProperty(name);
        }
        if (!m_reader) throw Util::Exception("no array property named \"" + name + "\"");
    });
}

// These mirror the scalar's defaults, and an invalid property is also not scalar-like.
const PropertyHeader& IArrayProperty::getHeader() const { return m_reader ? m_reader->getHeader() : EMPTY_PROPERTY_HEADER; }
size_t IArrayProperty::getNumSamples() const { return m_reader ? m_reader->getNumSamples() : 0; }
bool IArrayProperty::isConstant() const { return m_reader ? m_reader->isConstant() : true; }
bool IArrayProperty::isScalarLike() const { return m_reader ? m_reader->isScalarLike() : false; }

void IArrayProperty::get(ArraySamplePtr& sample, const ISampleSelector& selector) const {
    // Cleared before anything can fail, so a caller who reuses one pointer in a loop never
    // mistakes the previous sample for this one.
    sample.reset();
    if (!m_reader) return;
    guard_lazy([&] { return "IArrayProperty::get(\"" + getName() + "\")"; }, [&] {
        m_reader->getSample(selector.getIndex(getHeader().getTimeSampling(), index_t(getNumSamples())), sample);
    });
}

bool IArrayProperty::getKey(ArraySampleKey& key, const ISampleSelector& selector) const {
    bool found = false;
    if (m_reader)
        guard_lazy([&] { return "IArrayProperty::getKey(\"" + getName() + "\")"; }, [&] {
            found = m_reader->getKey(selector.getIndex(getHeader().getTimeSampling(), index_t(getNumSamples())), key);
        });
    return found;
}

// Reads into memory the caller provides instead of a shared sample. False covers an invalid
// handle, a failure, and a reader that did not fill the destination, so a caller needs another way
// to the data, such as get.
bool IArrayProperty::getInto(const ArrayPropertyReader::Destination& into, const ISampleSelector& selector) const {
    bool read = false;
    if (m_reader)
        // The context of get: a failed read logs what get's would.
        guard_lazy([&] { return "IArrayProperty::get(\"" + getName() + "\")"; }, [&] {
            read = m_reader->getSampleInto(selector.getIndex(getHeader().getTimeSampling(), index_t(getNumSamples())), into);
        });
    return read;
}

// Unlike get, this does not clear its output first: without a reader the dimensions keep the value
// they came in with.
void IArrayProperty::getDimensions(Dimensions& dimensions, const ISampleSelector& selector) const {
    if (m_reader)
        guard_lazy([&] { return "IArrayProperty::getDimensions(\"" + getName() + "\")"; }, [&] {
            m_reader->getDimensions(selector.getIndex(getHeader().getTimeSampling(), index_t(getNumSamples())), dimensions);
        });
}

// -------------------------------------------------------------- writing

OArchive::OArchive(const AbcCoreOgawa::WriteArchive& writer, const std::string& fileName, const MetaData& metaData,
                   ErrorHandler::Policy policy)
    : Base(policy) {
    // The metadata goes in with the opening call, so it has to be complete by then. A failure
    // leaves m_writer null.
    guard("OArchive::OArchive(\"" + fileName + "\")", [&] { m_writer = writer(fileName, metaData); });
}

std::string OArchive::getName() const { return m_writer ? m_writer->getName() : std::string(); }

OObject OArchive::getTop() const {
    if (!m_writer) return OObject();
    // The object takes a copy of this handle, and with it a share in the writer, so it can outlive
    // the archive handle it came from.
    return OObject(m_writer->getTop(), *this, m_handler.getPolicy());
}

// Returns the index to hand to property constructors. 0 also comes back when nothing was added, so
// the value alone does not show a failure.
uint32_t OArchive::addTimeSampling(const TimeSampling& sampling) {
    uint32_t index = 0;
    if (m_writer) guard("OArchive::addTimeSampling", [&] { index = m_writer->addTimeSampling(sampling); });
    return index;
}

TimeSamplingPtr OArchive::getTimeSampling(uint32_t index) const { return m_writer ? m_writer->getTimeSampling(index) : nullptr; }
size_t OArchive::getNumTimeSamplings() const { return m_writer ? m_writer->getNumTimeSamplings() : 0; }
// Drops one share only: objects and properties carry archive handles of their own, and the writer
// lives until the last of them is gone.
void OArchive::reset() { m_writer.reset(); }
// Acts on the shared writer, so it concerns every handle that uses it, not just this one.
void OArchive::abandon() {
    if (m_writer) m_writer->abandon();
}

OObject::OObject(ObjectWriterPtr writer, OArchive archive, ErrorHandler::Policy policy)
    : Base(policy), m_writer(std::move(writer)), m_archive(std::move(archive)) {}

OObject::OObject(const OObject& parent, const std::string& name, const MetaData& metaData)
    : Base(parent.getErrorHandler().getPolicy()), m_archive(parent.m_archive) {
    if (!parent.m_writer) {
        m_handler("an invalid parent", "OObject(\"" + name + "\")");
        return;
    }
    // The full name is passed empty, since the handle knows only the child's own name; the path
    // depends on the parent's writer.
    guard("OObject(\"" + name + "\")", [&] { m_writer = parent.m_writer->createChild(ObjectHeader(name, "", metaData)); });
}

const ObjectHeader& OObject::getHeader() const { return m_writer ? m_writer->getHeader() : EMPTY_OBJECT_HEADER; }
size_t OObject::getNumChildren() const { return m_writer ? m_writer->getNumChildren() : 0; }

OCompoundProperty OObject::getProperties() const {
    if (!m_writer) return OCompoundProperty();
    return OCompoundProperty(m_writer->getProperties(), m_archive, m_handler.getPolicy());
}

// Writes an instance as a child that holds nothing but the name of its source. No data is copied,
// and the name is not tested here for cycles or ancestors; that happens in resolve_instance when
// the object is read.
bool OObject::addChildInstance(const OObject& target, const std::string& name) {
    if (!m_writer || !target.m_writer) {
        m_handler("an invalid object", "OObject::addChildInstance(\"" + name + "\")");
        return false;
    }
    return guard("OObject::addChildInstance(\"" + name + "\")", [&] {
        // The metadata can stay empty because a reader takes it from the source.
        ObjectWriterPtr child = m_writer->createChild(ObjectHeader(name, "", MetaData()));
        const std::string path = target.getFullName();
        // The type must stay a single string, as instance_source ignores others. The sample is
        // passed as the address of a std::string, the same form in which it is read back.
        child->getProperties()->createScalarProperty(INSTANCE_SOURCE, MetaData(), DataType(Util::kStringPOD), 0)->setSample(&path);
    });
}

// The object's writer is let go while the archive is still held, so it never outlasts its archive
// through this handle.
void OObject::reset() {
    m_writer.reset();
    m_archive.reset();
}

OCompoundProperty::OCompoundProperty(CompoundPropertyWriterPtr writer, OArchive archive, ErrorHandler::Policy policy)
    : Base(policy), m_writer(std::move(writer)), m_archive(std::move(archive)) {}

OCompoundProperty::OCompoundProperty(const OCompoundProperty& parent, const std::string& name, const MetaData& metaData)
    : Base(parent.getErrorHandler().getPolicy()), m_archive(parent.m_archive) {
    if (parent.m_writer)
        guard("OCompoundProperty(\"" + name + "\")", [&] { m_writer = parent.m_writer->createCompoundProperty(name, metaData); });
    else
        m_handler("an invalid parent", "OCompoundProperty(\"" + name + "\")");
}

size_t OCompoundProperty::getNumProperties() const { return m_writer ? m_writer->getNumProperties() : 0; }

// The sampling index is one that addTimeSampling returned for the same archive; an index from
// another archive would name a different sampling. If creation fails, the later set calls do
// nothing.
OScalarProperty::OScalarProperty(const OCompoundProperty& parent, const std::string& name, const DataType& dataType,
                                 uint32_t timeSamplingIndex, const MetaData& metaData)
    : Base(parent.getErrorHandler().getPolicy()), m_archive(parent.getArchive()) {
    if (parent.getPtr())
        guard("OScalarProperty(\"" + name + "\")",
              [&] { m_writer = parent.getPtr()->createScalarProperty(name, metaData, dataType, timeSamplingIndex); });
    else
        m_handler("an invalid parent", "OScalarProperty(\"" + name + "\")");
}

// The pointer is untyped: it must lead to a full sample of the data type given at construction, so
// a string property needs the address of a std::string.
void OScalarProperty::set(const void* sample) {
    if (m_writer) guard("OScalarProperty::set", [&] { m_writer->setSample(sample); });
}
void OScalarProperty::setFromPrevious() {
    if (m_writer) guard("OScalarProperty::setFromPrevious", [&] { m_writer->setFromPreviousSample(); });
}
size_t OScalarProperty::getNumSamples() const { return m_writer ? m_writer->getNumSamples() : 0; }

OArrayProperty::OArrayProperty(const OCompoundProperty& parent, const std::string& name, const DataType& dataType,
                               uint32_t timeSamplingIndex, const MetaData& metaData)
    : Base(parent.getErrorHandler().getPolicy()), m_archive(parent.getArchive()) {
    if (parent.getPtr())
        guard("OArrayProperty(\"" + name + "\")",
              [&] { m_writer = parent.getPtr()->createArrayProperty(name, metaData, dataType, timeSamplingIndex); });
    else
        m_handler("an invalid parent", "OArrayProperty(\"" + name + "\")");
}

void OArrayProperty::set(const ArraySample& sample) {
    if (m_writer) guard("OArrayProperty::set", [&] { m_writer->setSample(sample); });
}
// Adds a sample equal to the last one without being given the data, which keeps the sample count
// in step with the time sampling when a value does not change.
void OArrayProperty::setFromPrevious() {
    if (m_writer) guard("OArrayProperty::setFromPrevious", [&] { m_writer->setFromPreviousSample(); });
}
size_t OArrayProperty::getNumSamples() const { return m_writer ? m_writer->getNumSamples() : 0; }

// ---------------------------------------------------------- archive info

std::string GetLibraryVersion() { return "qd_abc 1.8.0"; }
int32_t GetLibraryVersionNumber() { return AbcCoreOgawa::LIBRARY_VERSION; }

OArchive CreateArchiveWithInfo(const AbcCoreOgawa::WriteArchive& writer, const std::string& fileName,
                               const std::string& applicationWriter, const std::string& userDescription,
                               ErrorHandler::Policy policy) {
    // Everything is gathered before the archive is made, because the metadata is handed over once,
    // in the constructor.
    MetaData meta;
    meta.set(kApplicationNameKey, applicationWriter);
    const std::time_t now = std::time(nullptr);
    // Starts zeroed, so if the local time cannot be had the date is stored as an empty string
    // rather than as stray bytes.
    char text[64] = {};
    std::tm local{};
    // localtime_r fills the caller's struct, where plain localtime would use one shared by all
    // threads. %e pads a one-digit day with a space, so 5 takes two columns like 15.
    if (localtime_r(&now, &local)) std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &local);
    meta.set(kDateWrittenKey, text);
    meta.set(kLibraryVersionKey, GetLibraryVersion());
    // Without a description the key is left out altogether, not stored empty.
    if (!userDescription.empty()) meta.set(kUserDescriptionKey, userDescription);
    return OArchive(writer, fileName, meta, policy);
}

void GetArchiveInfo(const IArchive& archive, std::string& applicationWriter, std::string& alembicVersion,
                    uint32_t& alembicApiVersion, std::string& dateWritten, std::string& userDescription) {
    const MetaData meta = archive.getMetaData();
    applicationWriter = meta.get(kApplicationNameKey);
    alembicVersion = meta.get(kLibraryVersionKey);
    dateWritten = meta.get(kDateWrittenKey);
    userDescription = meta.get(kUserDescriptionKey);
    // The number is that of the library now running, not one stored in the archive; the version
    // text above is what the writer recorded. 0 means there is no reader.
    alembicApiVersion = archive.getPtr() ? uint32_t(AbcCoreOgawa::LIBRARY_VERSION) : 0;
}

}  // namespace Abc

namespace AbcGeom {

// Looks at the header first because the property's constructor treats a missing name as an error,
// and having no visibility property is normal. The caller gets an invalid handle instead.
IVisibilityProperty GetVisibilityProperty(const Abc::IObject& object) {
    Abc::ICompoundProperty props = object.getProperties();
    const Abc::PropertyHeader* h = props.getPropertyHeader(kVisibilityPropertyName);
    if (!h || !IVisibilityProperty::matches(*h)) return IVisibilityProperty();
    return IVisibilityProperty(props, kVisibilityPropertyName);
}

ObjectVisibility GetVisibility(const Abc::IObject& object, const Abc::ISampleSelector& selector) {
    IVisibilityProperty property = GetVisibilityProperty(object);
    if (!property.valid() || property.getNumSamples() == 0) return kVisibilityDeferred;
    const int8_t value = property.getValue(selector);
    // Stored -1 gives deferred, 0 hidden and 1 visible. Other negative values count as deferred
    // and other positive ones as visible.
    return value < 0 ? kVisibilityDeferred : value == 0 ? kVisibilityHidden : kVisibilityVisible;
}

// The object is asked first, and only "hidden" settles it there. Going up, the nearest ancestor
// that is not deferred decides: a visible parent under a hidden grandparent gives false, a
// deferred one gives true. If all are deferred up to the top, the object counts as visible. For an
// instance the climb follows the path it was reached by.
bool IsAncestorInvisible(const Abc::IObject& object, const Abc::ISampleSelector& selector) {
    if (GetVisibility(object, selector) == kVisibilityHidden) return true;
    for (Abc::IObject parent = object.getParent(); parent.valid(); parent = parent.getParent()) {
        const ObjectVisibility v = GetVisibility(parent, selector);
        if (v == kVisibilityHidden) return true;
        if (v == kVisibilityVisible) return false;
    }
    return false;
}

// One signed byte per sample, the type GetVisibility reads into. Until a sample is set, the
// property reads as deferred.
Abc::OScalarProperty CreateVisibilityProperty(const Abc::OObject& object, uint32_t timeSamplingIndex) {
    return Abc::OScalarProperty(object.getProperties(), kVisibilityPropertyName, Abc::DataType(Util::kInt8POD),
                                timeSamplingIndex);
}

}  // namespace AbcGeom
}  // namespace qd_abc
