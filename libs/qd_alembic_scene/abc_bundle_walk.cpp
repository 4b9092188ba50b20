// The first phase of a bundle load: a walk of the archive that keys every
// geometry object, names it, places it and gathers the time ranges of the
// animations. The reading runs in tasks, one per run of siblings' subtrees
// (a parent of many children gives several); each keeps its own records,
// and one pass over them in the walk's order then gives the names, paths,
// geometries and items, as a walk of one thread would.
#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_io/abc_internal.h"
#include "qd_alembic_scene/abc_bundle.h"
#include "qd_alembic_scene/abc_item.h"
#include "qd_alembic_scene/private/abc_bundle_load_data.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_system/sys_thread_task.h"
#include "qd_system/sys_timer.h"

namespace {

namespace Abc = Alembic::Abc;
namespace G = Alembic::AbcGeom;

struct KnownGeometry {
    int kind = 0;
    CoreString key;
    int variance = 0;
    // The met number of the geometry of key, once the pass in the walk's
    // order gave it one (written by that pass alone, after the tasks).
    unsigned int met = ABC_BUNDLE_NO_GEOMETRY;
    // Under the shard's lock: a task is keying the source (claimed), or it
    // was keyed (ready). Neither: whoever meets it next keys it.
    bool claimed = false, ready = false;
    std::mutex* shard_mutex = nullptr;
};

// What the walk's readings add to the bundle's animations: merged from
// every task (minima, maxima and flags: the order does not matter).
struct WalkRanges {
    RUzuzVec2<double> kinematic_range{2147483647.0, -2147483648.0};
    RUzuzVec2<double> deformation_range{2147483647.0, -2147483648.0};
    RUzuzVec2<double> visibility_range{2147483647.0, -2147483648.0};
    int animation_mode = 0;
    bool velocities_seen = false;

    void merge(const WalkRanges& other)
    {
        merge_range(kinematic_range, other.kinematic_range);
        merge_range(deformation_range, other.deformation_range);
        merge_range(visibility_range, other.visibility_range);
        animation_mode = std::max(animation_mode, other.animation_mode);
        velocities_seen = velocities_seen || other.velocities_seen;
    }
    static void merge_range(RUzuzVec2<double>& range, const RUzuzVec2<double>& other)
    {
        range.x = std::min(range.x, other.x);
        range.y = std::max(range.y, other.y);
    }
};

// The geometries keyed so far, by the full name of the object they read
// (an instance reads its source's), shared by the tasks: an entry is
// written once per source and read by the instances of it; the shards keep
// tasks that meet different sources apart.
// Entries stay where they are: records keep them for the pass after the
// tasks.
class KnownGeometries {
public:
    // The entry of source for the caller to share (keyed, or being keyed
    // by another task: pending, its fields read after the tasks); else
    // kind_of() gives the object's geometry kind and, for a geometry, claim
    // is set to an entry the caller keys and settles. Tasks that walk
    // instances of one source side by side key it once.
    template <class KindOf>
    KnownGeometry* find(const std::string& source, const KindOf& kind_of, int& kind, bool& pending,
                        KnownGeometry*& claim)
    {
        pending = false;
        claim = nullptr;
        const Hashed name = hashed(source);
        Shard& shard = shard_of(name);
        std::lock_guard<std::mutex> lock(shard.mutex);
        KnownGeometry* found = shard.find(name);
        if (found && (found->ready || found->claimed)) {
            pending = !found->ready;
            return found;
        }
        kind = kind_of();
        if (kind == 0) return nullptr;
        if (!found) found = &shard.add(name);
        found->shard_mutex = &shard.mutex;
        found->claimed = true;
        claim = found;
        return nullptr;
    }
    // The claimed entry keyed: an empty key leaves it to the next to meet it.
    static KnownGeometry* settle(KnownGeometry& entry, const int& kind, const CoreString& key, const int& variance)
    {
        std::lock_guard<std::mutex> lock(*entry.shard_mutex);
        entry.claimed = false;
        if (key.is_empty()) return nullptr;
        entry.kind = kind;
        entry.key = key;
        entry.variance = variance;
        entry.ready = true;
        return &entry;
    }
    // A key read without a claim (a subdivision mesh keyed by its own
    // name, a record keyed after the tasks) is remembered as it is.
    KnownGeometry* remember(const std::string& source, const int& kind, const CoreString& key, const int& variance)
    {
        const Hashed name = hashed(source);
        Shard& shard = shard_of(name);
        std::lock_guard<std::mutex> lock(shard.mutex);
        KnownGeometry* entry = shard.find(name);
        if (!entry) entry = &shard.add(name);
        entry->shard_mutex = &shard.mutex;
        entry->kind = kind;
        entry->key = key;
        entry->variance = variance;
        entry->ready = true;
        return entry;
    }
    // A claim given up (the keying raised).
    static void abandon(KnownGeometry& entry)
    {
        std::lock_guard<std::mutex> lock(*entry.shard_mutex);
        entry.claimed = false;
    }

private:
    // A name with its hash, taken once before the shard's lock: the shard
    // and the slot both come from it (tasks walking instances of one
    // source meet its entries in the same order, side by side).
    struct Hashed {
        std::string_view text;
        size_t hash;
    };
    static Hashed hashed(const std::string& text) { return Hashed{text, std::hash<std::string_view>()(text)}; }
    struct Node {
        std::string name;
        KnownGeometry geometry;
    };
    // Open-addressed slots holding each node's hash: a lookup reads its
    // slot and, on a match, the node (a node table's lookup also read the
    // bucket's node before, a miss of its own, all under the lock).
    struct Slot {
        size_t hash = 0;
        Node* node = nullptr;
    };
    static constexpr size_t SHARDS = 64;
    struct Shard {
        mutable std::mutex mutex;
        // Nodes stay where they are: records keep their entries.
        std::deque<Node> nodes;
        std::vector<Slot> slots;  // a power of two, at most half full

        // The shard's hashes share their remainder by SHARDS: the slot
        // comes from the rest.
        static size_t first_slot(const size_t& hash, const size_t& mask) { return (hash / SHARDS) & mask; }
        KnownGeometry* find(const Hashed& name)
        {
            if (slots.empty()) return nullptr;
            const size_t mask = slots.size() - 1;
            for (size_t at = first_slot(name.hash, mask);; at = (at + 1) & mask) {
                const Slot& slot = slots[at];
                if (!slot.node) return nullptr;
                if (slot.hash == name.hash && slot.node->name == name.text) return &slot.node->geometry;
            }
        }
        KnownGeometry& add(const Hashed& name)
        {
            if ((nodes.size() + 1) * 2 > slots.size()) grow();
            Node& node = nodes.emplace_back();
            node.name.assign(name.text.data(), name.text.size());
            place(Slot{name.hash, &node});
            return node.geometry;
        }
        void place(const Slot& slot)
        {
            const size_t mask = slots.size() - 1;
            size_t at = first_slot(slot.hash, mask);
            while (slots[at].node) at = (at + 1) & mask;
            slots[at] = slot;
        }
        void grow()
        {
            std::vector<Slot> old(std::max<size_t>(16, slots.size() * 2));
            old.swap(slots);
            for (const Slot& slot : old)
                if (slot.node) place(slot);
        }
    };
    Shard& shard_of(const Hashed& name) { return m_shards[name.hash % SHARDS]; }
    std::array<Shard, SHARDS> m_shards;
};

// What every task reads.
struct WalkSettings {
    AbcInputArchiveHandle* handle = nullptr;
    bool track_visibility = false;
    CoreString subdivision_property;
    double kinematic_time = 0.0;
    double deformation_time = 0.0;
    double topology_time = 0.0;
    int deformation_mode = 0;
    // Tasks are made only where the archive may be read on several threads
    // at once (a locked format is walked on the calling thread).
    bool parallel = true;
    KnownGeometries known;
};

struct WalkChunk;

// One object met by a task, in the walk's order: what the pass after the
// tasks needs to name and place it. Its descendants follow it up to end,
// or lie in split when its children were handed to tasks of their own.
struct WalkRecord {
    Abc::IObject object;
    // The name, not yet unique: the object's own (it lives as long as the
    // object), or with ':' made '_' when it has one.
    const std::string* name = nullptr;
    std::string replaced;
    std::string_view name_text() const { return replaced.empty() ? std::string_view(*name) : std::string_view(replaced); }
    // The name's hash in the table of names, taken by the task: the pass
    // after the tasks runs on one thread.
    size_t name_hash = 0;
    // A geometry's item, made by the task but for its kinematic path.
    std::unique_ptr<AbcBundleItemData> item;
    RUzuzMatrix4x4<double> matrix;
    CoreString key;
    // The shared entry of its key, when it has one.
    KnownGeometry* known = nullptr;
    // The key is the entry's, read before: key stays empty.
    bool shared = false;
    int kind = 0, variance = 0;
    bool visible = true;
    size_t end = 0;
    std::vector<std::unique_ptr<WalkChunk>> split;
};

// A run of siblings [first, first + count) of parent with their subtrees,
// read by one task.
struct WalkChunk {
    Abc::IObject parent;
    RUzuzMatrix4x4<double> parent_matrix;
    size_t first = 0, count = 0;
    std::vector<WalkRecord> records;
    // The shared records whose entry another task was still keying.
    std::vector<size_t> pending;
    WalkRanges ranges;
    std::exception_ptr error;
};

// The names met: given ones are taken, and a taken name met on a search
// points to the name that search gave. An open-addressed table over entries
// cut from blocks: one heap block per 4096 names, not one per name, and
// entries stay where they are.
class NameTable {
public:
    struct Entry {
        std::string name;
        size_t hash = 0;
        bool taken = false;
        Entry* further = nullptr;
    };

    void reserve(const size_t& count) { grow_to(count); }
    void swap(NameTable& other) noexcept
    {
        m_blocks.swap(other.m_blocks);
        m_slots.swap(other.m_slots);
        std::swap(m_count, other.m_count);
    }

    static size_t hash_of(const std::string_view& text) { return std::hash<std::string_view>()(text); }

    Entry& find_or_add(const std::string_view& text) { return find_or_add(text, hash_of(text)); }
    // hash is hash_of(text).
    Entry& find_or_add(const std::string_view& text, const size_t& hash)
    {
        if (m_slots.empty() || (m_count + 1) * 2 > m_slots.size()) grow_to(m_count + 1);
        const size_t mask = m_slots.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            Entry* entry = m_slots[at];
            if (!entry) {
                Entry& added = add(text, hash);
                m_slots[at] = &added;
                return added;
            }
            if (entry->hash == hash && entry->name == text) return *entry;
        }
    }

private:
    static constexpr size_t BLOCK = 4096;

    Entry& add(const std::string_view& text, const size_t& hash)
    {
        if (m_count % BLOCK == 0) m_blocks.push_back(std::make_unique<Entry[]>(BLOCK));
        Entry& entry = m_blocks.back()[m_count % BLOCK];
        entry.name.assign(text.data(), text.size());
        entry.hash = hash;
        ++m_count;
        return entry;
    }

    // Slots for count names at most half full.
    void grow_to(const size_t& count)
    {
        size_t size = 16;
        while (size < count * 2) size *= 2;
        if (size <= m_slots.size()) return;
        std::vector<Entry*> slots(size, nullptr);
        const size_t mask = size - 1;
        for (Entry* entry : m_slots) {
            if (!entry) continue;
            size_t at = entry->hash & mask;
            while (slots[at]) at = (at + 1) & mask;
            slots[at] = entry;
        }
        m_slots.swap(slots);
    }

    std::vector<std::unique_ptr<Entry[]>> m_blocks;
    std::vector<Entry*> m_slots;
    size_t m_count = 0;
};

// The pass in the walk's order: names, paths, geometries and items.
struct WalkState {
    AbcBundleLoadData data;
    WalkRanges ranges;
    unsigned int counter = 0;
    typedef NameTable::Entry NameEntry;
    NameTable names;
    // The taken names one search passed (kept to spare a block a search).
    std::vector<NameEntry*> passed;
    // The paths items go below whose kinematic paths are built after the
    // pass (entries stay where they are).
    std::deque<CoreString> prefixes;
    AppProgressBar* bar = nullptr;
};

// What one task reads with: the settings and the chunk's own ranges.
struct TaskState {
    const WalkSettings& settings;
    WalkRanges& ranges;
};

void grow(RUzuzVec2<double>& range, const Abc::TimeSamplingPtr& sampling, const size_t& count)
{
    if (!sampling || count == 0) return;
    const double first = sampling->getSampleTime(0);
    const double last = sampling->getSampleTime(static_cast<Abc::index_t>(count - 1));
    if (first < range.x) range.x = first;
    if (last > range.y) range.y = last;
}

CoreString with_time(const CoreString& key, const double& time)
{
    CoreString s(key);
    s += ":";
    s += time;
    return s;
}

// The key of a mesh child (kind 1 or 2); the walk's ranges and flags grow.
template <class SCHEMA>
CoreString mesh_key(TaskState& task, const Abc::IObject& child, const SCHEMA& schema, const bool& subdivision,
                    int& variance)
{
    const WalkSettings& state = task.settings;
    WalkRanges& ranges = task.ranges;
    AbcMesh keys;
    keys.read_data_keys(schema, state.deformation_time);
    CoreString topology = keys.m_base_data_hash_key;
    if (subdivision && !state.subdivision_property.is_empty()) {
        CoreString hash;
        AbcInput::get_property_hash_key(*state.handle, child.getFullName().c_str(), state.subdivision_property,
                                        state.deformation_time, hash);
        if (!hash.is_empty()) {
            topology += ":";
            topology += hash;
        }
    }
    const Abc::IV3fArrayProperty positions = schema.getPositionsProperty();
    if (positions.valid() && positions.getNumSamples() > 1) {
        ranges.animation_mode = 2;
        grow(ranges.deformation_range, positions.getTimeSampling(), positions.getNumSamples());
    }
    variance = static_cast<int>(schema.getTopologyVariance());
    const Abc::IV3fArrayProperty velocities = schema.getVelocitiesProperty();
    if (velocities.valid() && velocities.getNumSamples() > 0) ranges.velocities_seen = true;
    if (variance == 2) return with_time(topology, state.topology_time);
    if (variance == 1 && !keys.m_data_hash_key.is_empty())
        return state.deformation_mode != 0 ? with_time(keys.m_data_hash_key, state.deformation_time)
                                           : keys.m_data_hash_key;
    return topology;
}

CoreString curve_key(TaskState& task, const G::ICurvesSchema& schema)
{
    const WalkSettings& state = task.settings;
    WalkRanges& ranges = task.ranges;
    AbcCurve keys;
    keys.read_data_keys(schema, state.deformation_time);
    const Abc::IV3fArrayProperty positions = schema.getPositionsProperty();
    if (positions.valid() && positions.getNumSamples() > 1) {
        ranges.animation_mode = 2;
        grow(ranges.deformation_range, positions.getTimeSampling(), positions.getNumSamples());
    }
    const Abc::IV3fArrayProperty velocities = schema.getVelocitiesProperty();
    if (velocities.valid() && velocities.getNumSamples() > 0) ranges.velocities_seen = true;
    if (keys.m_data_hash_key.is_empty()) return keys.m_base_data_hash_key;
    return state.deformation_mode != 0 ? with_time(keys.m_data_hash_key, state.deformation_time)
                                       : keys.m_data_hash_key;
}

// The geometry kind of an object's schema: 2 subdivision mesh, 1 mesh,
// 3 curves, 0 none.
int geometry_kind(const Abc::MetaData& meta)
{
    if (G::ISubD::matches(meta)) return 2;
    if (G::IPolyMesh::matches(meta)) return 1;
    if (G::ICurves::matches(meta)) return 3;
    return 0;
}

// An object below an instance reads its source's data: its key, and what
// its data added to the ranges and flags, are those of the source met
// before. A source met after one of its instances (tasks run in any order)
// takes what the instance read, by its own name. The subdivision
// property's hash is read by the object's own name, so subdivision meshes
// are keyed each time while it is asked for.
KnownGeometry* known_geometry(WalkSettings& state, const Abc::IObject& child, const Abc::MetaData& meta, int& kind,
                              bool& pending, KnownGeometry*& claim)
{
    pending = false;
    claim = nullptr;
    if (!state.subdivision_property.is_empty() && G::ISubD::matches(meta)) {
        kind = 2;
        return nullptr;
    }
    const auto kind_of = [&meta] { return geometry_kind(meta); };
    if (!child.isInstanceDescendant()) return state.known.find(child.getFullName(), kind_of, kind, pending, claim);
    return state.known.find(child.instanceSourcePath(), kind_of, kind, pending, claim);
}

bool keyed(const WalkRecord& record) { return record.shared || !record.key.is_empty(); }

KnownGeometry* remember_geometry(WalkSettings& state, const Abc::IObject& child, const int& kind,
                                 const CoreString& key, const int& variance)
{
    return key.is_empty() ? nullptr : state.known.remember(child.instanceSourcePath(), kind, key, variance);
}

// The geometry key of a child of kind 1, 2 or 3.
CoreString geometry_key(TaskState& task, const Abc::IObject& child, const int& kind, int& variance)
{
    if (kind == 2) return mesh_key(task, child, G::ISubD(child).getSchema(), true, variance);
    if (kind == 1) return mesh_key(task, child, G::IPolyMesh(child).getSchema(), false, variance);
    return curve_key(task, G::ICurves(child).getSchema());
}

// Keys record's object (of kind 1, 2 or 3) and settles claim, when given,
// with what it read; without one, a new key is remembered as before.
void key_geometry(WalkSettings& settings, TaskState& task, const Abc::IObject& child, WalkRecord& record,
                  KnownGeometry* claim)
{
    try {
        record.key = geometry_key(task, child, record.kind, record.variance);
    } catch (...) {
        if (claim) KnownGeometries::abandon(*claim);
        throw;
    }
    if (claim)
        record.known = KnownGeometries::settle(*claim, record.kind, record.key, record.variance);
    else
        record.known = remember_geometry(settings, child, record.kind, record.key, record.variance);
}

WalkState::NameEntry& name_entry(WalkState& state, const std::string_view& text)
{
    return state.names.find_or_add(text);
}

WalkState::NameEntry& name_entry(WalkState& state, const std::string_view& text, const size_t& hash)
{
    return state.names.find_or_add(text, hash);
}

// CoreNameServer::get_next_name on the text in place: the trailing decimal
// digits counted up in their width ("q09" -> "q10", "q99" -> "q100"), or
// "1" added when there are none.
std::string next_name(const std::string& base)
{
    std::string next = base;
    size_t digits_at = next.size();
    while (digits_at > 0 && next[digits_at - 1] >= '0' && next[digits_at - 1] <= '9') --digits_at;
    if (digits_at == next.size()) {
        next += '1';
        return next;
    }
    for (size_t i = next.size(); i > digits_at;) {
        --i;
        if (next[i] != '9') {
            ++next[i];
            return next;
        }
        next[i] = '0';
    }
    next.insert(digits_at, 1, '1');
    return next;
}

// The server's answer, found without walking again the names it gave
// before. A taken name's candidates follow one fixed sequence (its trailing
// number counted up) and names are never given back, so every taken name
// met on a search may point to the name the search ended on: a later search
// that meets it goes on from there, past taken names only, and its answer is
// the server's own.
//
// The answer's text stays in the table; renamed tells whether it is not
// name's own.
// hash is the name's NameTable::hash_of.
const std::string& take_unique_name(WalkState& state, const std::string_view& name, const size_t& hash,
                                    bool& renamed)
{
    WalkState::NameEntry* entry = &name_entry(state, name, hash);
    renamed = false;
    // A free name is taken in one lookup: most names are.
    if (!entry->taken) {
        entry->taken = true;
        return entry->name;
    }
    std::vector<WalkState::NameEntry*>& met = state.passed;
    met.clear();
    while (entry->taken) {
        met.push_back(entry);
        if (entry->further) {
            entry = entry->further;
        } else {
            entry = &name_entry(state, next_name(entry->name));
        }
    }
    for (WalkState::NameEntry* passed : met) passed->further = entry;
    entry->taken = true;
    renamed = true;
    return entry->name;
}

unsigned int count_bundle_objects(const Abc::IObject& object, AppProgressBar* bar)
{
    unsigned int count = 1;
    SysTimer timer;
    const size_t children = object.getNumChildren();
    for (size_t i = 0; i < children; ++i) {
        if (bar && timer.get_elapsed_time() > 25) {
            float value = bar->get_value() + 0.1f;
            if (value >= 1.0f) value = 0.1f;
            bar->set_value(value);
            timer.reset();
        }
        count += count_bundle_objects(object.getChild(i), bar);
    }
    return count;
}

// Children of one parent beyond this many are read by tasks of this many.
constexpr size_t SPLIT_CHILDREN = 64;

void read_children(WalkSettings& settings, WalkChunk& chunk, const Abc::IObject& object, const size_t& first,
                   const size_t& last, const RUzuzMatrix4x4<double>& parent_matrix);

class WalkTask : public SysThreadTask {
public:
    WalkTask(WalkSettings& settings, WalkChunk& chunk) : m_settings(settings), m_chunk(chunk) {}
    void run(const unsigned int&) override
    {
        try {
            read_children(m_settings, m_chunk, m_chunk.parent, m_chunk.first, m_chunk.first + m_chunk.count,
                          m_chunk.parent_matrix);
        } catch (...) {
            // Raised by the pass in the walk's order when it reaches this run.
            m_chunk.error = std::current_exception();
        }
    }

private:
    WalkSettings& m_settings;
    WalkChunk& m_chunk;
};

// Reads the chunks, one task each, and waits for them (the waiting thread
// runs tasks meanwhile).
void run_chunks(WalkSettings& settings, const std::vector<std::unique_ptr<WalkChunk>>& chunks)
{
    if (!settings.parallel) {
        for (const std::unique_ptr<WalkChunk>& chunk : chunks) WalkTask(settings, *chunk).run(0);
        return;
    }
    std::vector<std::unique_ptr<WalkTask>> tasks;
    tasks.reserve(chunks.size());
    SysThreadTaskManager workers(nullptr);
    for (const std::unique_ptr<WalkChunk>& chunk : chunks) {
        tasks.push_back(std::make_unique<WalkTask>(settings, *chunk));
        workers.add_task(*tasks.back(), false, true);
    }
    workers.wait_until_completed();
}

// Reads the children [0, count) of object in runs of SPLIT_CHILDREN, one
// task each.
void split_children(WalkSettings& settings, std::vector<std::unique_ptr<WalkChunk>>& split,
                    const Abc::IObject& object, const size_t& count, const RUzuzMatrix4x4<double>& matrix)
{
    for (size_t first = 0; first < count; first += SPLIT_CHILDREN) {
        auto chunk = std::make_unique<WalkChunk>();
        chunk->parent = object;
        chunk->parent_matrix = matrix;
        chunk->first = first;
        chunk->count = std::min(SPLIT_CHILDREN, count - first);
        split.push_back(std::move(chunk));
    }
    run_chunks(settings, split);
}

// The records of the children [first, last) of object and of their
// descendants, in the walk's order.
void read_children(WalkSettings& settings, WalkChunk& chunk, const Abc::IObject& object, const size_t& first,
                   const size_t& last, const RUzuzMatrix4x4<double>& parent_matrix)
{
    TaskState task{settings, chunk.ranges};
    WalkRanges& ranges = chunk.ranges;
    for (size_t i = first; i < last; ++i) {
        const Abc::ObjectHeader* header = object.getChildHeader(i);
        if (!header) continue;
        WalkRecord record;
        record.object = Abc::IObject(object, *header);
        const Abc::IObject& child = record.object;
        record.matrix = parent_matrix;
        const Abc::MetaData& meta = child.getMetaData();
        if (G::IXform::matches(meta)) {
            const G::IXform xform(child);
            const G::IXformSchema& schema = xform.getSchema();
            record.matrix = AbcInternal::get_xform_matrix(schema, settings.kinematic_time, &parent_matrix);
            if (schema.getNumSamples() > 1) {
                ranges.animation_mode = std::max(ranges.animation_mode, 1);
                grow(ranges.kinematic_range, schema.getTimeSampling(), schema.getNumSamples());
            }
        } else {
            bool pending = false;
            KnownGeometry* claim = nullptr;
            if ((record.known = known_geometry(settings, child, meta, record.kind, pending, claim))) {
                // Read before through another path to the same data, or
                // being read by another task: the pass takes the entry's key
                // after the tasks (a key that came back empty is read again
                // then, as this task would have).
                record.shared = true;
                if (pending) chunk.pending.push_back(chunk.records.size());
            } else if (record.kind != 0) {
                key_geometry(settings, task, child, record, claim);
            }
        }
        if (settings.track_visibility) {
            const G::IVisibilityProperty visibility = G::GetVisibilityProperty(child);
            if (visibility.valid())
                grow(ranges.visibility_range, visibility.getTimeSampling(),
                     std::max<size_t>(visibility.getNumSamples(), 1));
            if (keyed(record))
                record.visible = !G::IsAncestorInvisible(
                    child, Abc::ISampleSelector(settings.deformation_time, Abc::ISampleSelector::kNearIndex));
        }
        const std::string& name = child.getName();
        record.name = &name;
        if (name.find(':') != std::string::npos) {
            record.replaced = name;
            std::replace(record.replaced.begin(), record.replaced.end(), ':', '_');
        }
        record.name_hash = NameTable::hash_of(record.name_text());
        const size_t at = chunk.records.size();
        chunk.records.push_back(std::move(record));
        const size_t children = chunk.records[at].object.getNumChildren();
        if (children > SPLIT_CHILDREN) {
            // The children's records go to tasks of their own.
            const Abc::IObject parent = chunk.records[at].object;
            const RUzuzMatrix4x4<double> matrix = chunk.records[at].matrix;
            std::vector<std::unique_ptr<WalkChunk>> split;
            split_children(settings, split, parent, children, matrix);
            chunk.records[at].split = std::move(split);
        } else if (children > 0) {
            const Abc::IObject parent = chunk.records[at].object;
            const RUzuzMatrix4x4<double> matrix = chunk.records[at].matrix;
            read_children(settings, chunk, parent, 0, children, matrix);
        }
        WalkRecord& done = chunk.records[at];
        done.end = chunk.records.size();
        if (keyed(done)) {
            auto item = std::make_unique<AbcBundleItemData>();
            const std::string& full_name = done.object.getFullName();
            item->full_name = CoreString(full_name.data(), static_cast<int>(full_name.size()));
            item->matrix = done.matrix;
            item->visible = done.visible;
            // The same object as opened from its parent by name.
            item->object = std::make_unique<const Abc::IObject>(std::move(done.object));
            // A keyed record is a geometry, never a transform; its parent's
            // state is the one it was opened from (taken without a handle
            // of its own: the threads shared the parent's count).
            item->transform = false;
            item->parent_key = object.getState().get();
            // The pass in the walk's order reads the key from the item.
            item->key = std::move(done.key);
            done.item = std::move(item);
        }
    }
}

// The records of a chunk and of the chunks split from it.
size_t count_records(const WalkChunk& chunk)
{
    size_t count = chunk.records.size();
    for (const WalkRecord& record : chunk.records)
        for (const std::unique_ptr<WalkChunk>& part : record.split) count += count_records(*part);
    return count;
}

// The shared records of chunk (and of the chunks split from it) whose
// entry was being keyed when they met it and came out without a key: each
// is keyed now, as its task would have keyed it; a failure is the chunk's
// (its task would have stopped there).
void key_pending_records(WalkSettings& settings, WalkChunk& chunk)
{
    for (const size_t& at : chunk.pending) {
        WalkRecord& record = chunk.records[at];
        if (record.known->ready) continue;
        // Its object went over to its item (a task that raised below it
        // made none).
        const Abc::IObject& object = record.item ? *record.item->object : record.object;
        record.shared = false;
        record.known = nullptr;
        record.kind = geometry_kind(object.getMetaData());
        TaskState task{settings, chunk.ranges};
        try {
            key_geometry(settings, task, object, record, nullptr);
        } catch (...) {
            chunk.error = std::current_exception();
            break;
        }
        if (record.key.is_empty()) {
            // The record's name is its object's: the object stays with the
            // record when the item goes.
            if (record.item) record.object = *record.item->object;
            record.item.reset();
        } else if (record.item) {
            record.item->key = std::move(record.key);
        }
    }
    for (WalkRecord& record : chunk.records)
        for (const std::unique_ptr<WalkChunk>& part : record.split) key_pending_records(settings, *part);
}

// Records [begin, end) of one chunk: siblings with their subtrees.
struct RecordRun {
    WalkChunk* chunk;
    size_t begin, end;
};

// The met number of the record's geometry, added when its key is new. A
// record whose entry already has its geometry takes it without hashing the
// key again (instances of one source share the entry).
unsigned int geometry_met(WalkState& state, const WalkRecord& record)
{
    KnownGeometry* known = record.known;
    const CoreString& key = record.shared ? known->key : record.item->key;
    const bool same = known && (record.shared || known->key == key);
    if (same && known->met != ABC_BUNDLE_NO_GEOMETRY) return known->met;
    // A shared record takes its kind and variance from the entry: another
    // task may have keyed it after this record met it.
    const int kind = record.shared ? known->kind : record.kind;
    const int variance = record.shared ? known->variance : record.variance;
    // Found or added in one lookup (the keys are long texts), the new entry
    // filled in place.
    const unsigned int count = state.data.geometries.get_count();
    AbcBundleGeometryStruct& geometry = state.data.geometries[key];
    if (state.data.geometries.get_count() != count) {
        geometry.kind = kind;
        geometry.path = record.item->full_name;
        geometry.key = key;
        geometry.topology_variance = variance;
        geometry.met = count;
    }
    const unsigned int met = geometry.met;
    if (same) known->met = met;
    return met;
}

// The first length bytes of path, "/" and name, in one block.
CoreString joined(const CoreString& path, const unsigned int& length, const char* name,
                  const unsigned int& name_length)
{
    CoreString out;
    out.reserve(length + 1 + name_length);
    out.append(path.get_data(), length);
    out.append("/", 1);
    out.append(name, name_length);
    return out;
}

CoreString joined(const CoreString& path, const unsigned int& length, const std::string& name)
{
    return joined(path, length, name.data(), static_cast<unsigned int>(name.size()));
}

// One parent's children, from the runs that hold their records, in order:
// each named, placed and, for a geometry, made an item, as the walk of one
// thread did.
void collect_bundle_objects(WalkState& state, const RecordRun* runs, const size_t& run_count, CoreString path)
{
    ++state.counter;
    unsigned int geometry_children = 0;
    // What this parent's later geometry leaves go below, once kept.
    const CoreString* prefix = nullptr;
    for (size_t k = 0; k < run_count; ++k) {
        const RecordRun& run = runs[k];
        WalkChunk& chunk = *run.chunk;
        if (chunk.error) std::rethrow_exception(chunk.error);
        state.ranges.merge(chunk.ranges);
        for (size_t r = run.begin; r < run.end;) {
            WalkRecord& record = chunk.records[r];
            if (state.bar) state.bar->step(state.counter);
            bool renamed = false;
            const std::string& unique = take_unique_name(state, record.name_text(), record.name_hash, renamed);
            CoreString child_path;
            const size_t end = record.end;
            // Nothing below: the pass below only counts it.
            const bool leaf = record.split.empty() && end == r + 1;
            // A geometry's record has its item (the walk made it).
            if (record.item) {
                ++geometry_children;
                record.item->geometry = geometry_met(state, record);
                if (geometry_children > 1 && leaf) {
                    // The path is built after the pass, in blocks on the
                    // workers: nothing here reads it.
                    if (!prefix) {
                        state.prefixes.push_back(path);
                        prefix = &state.prefixes.back();
                    }
                    record.item->path_prefix = prefix;
                    record.item->path_name = unique.data();
                    record.item->path_name_length = static_cast<unsigned int>(unique.size());
                } else {
                    if (geometry_children == 1) {
                        const unsigned int slash = path.rev_find('/');
                        child_path = joined(path, slash != CoreString::npos ? slash : 0, unique);
                        path = child_path;
                    } else {
                        child_path = joined(path, path.get_length(), unique);
                    }
                    if (leaf) record.item->kinematic_path = std::move(child_path);
                    else record.item->kinematic_path = child_path;
                }
                state.data.items.add(std::move(record.item));
            } else if (!leaf) {
                child_path = joined(path, path.get_length(), unique);
            }
            if (leaf) {
                ++state.counter;
            } else if (!record.split.empty()) {
                std::vector<RecordRun> below;
                for (const std::unique_ptr<WalkChunk>& part : record.split)
                    below.push_back(RecordRun{part.get(), 0, part->records.size()});
                collect_bundle_objects(state, below.data(), below.size(), std::move(child_path));
            } else {
                const RecordRun below{&chunk, r + 1, end};
                collect_bundle_objects(state, &below, 1, std::move(child_path));
            }
            r = end;
        }
    }
}

// Builds the kinematic paths the pass in the walk's order left for later:
// items [first, last).
void build_item_paths(AbcBundleLoadData& data, const unsigned int& first, const unsigned int& last)
{
    for (unsigned int i = first; i < last; ++i) {
        AbcBundleItemData& item = *data.items[i];
        if (!item.path_prefix) continue;
        item.kinematic_path =
            joined(*item.path_prefix, item.path_prefix->get_length(), item.path_name, item.path_name_length);
        item.path_prefix = nullptr;
    }
}

// Items a task of the paths pass builds.
constexpr unsigned int PATH_BLOCK = 4096;

class ItemPathsTask : public SysThreadTask {
public:
    ItemPathsTask(AbcBundleLoadData& data, const unsigned int& first, const unsigned int& last)
        : m_data(data), m_first(first), m_last(last)
    {
    }
    void run(const unsigned int&) override
    {
        try {
            build_item_paths(m_data, m_first, m_last);
        } catch (...) {
            m_error = std::current_exception();
        }
    }
    const std::exception_ptr& error() const { return m_error; }

private:
    AbcBundleLoadData& m_data;
    unsigned int m_first, m_last;
    std::exception_ptr m_error;
};

void build_item_paths(AbcBundleLoadData& data, const bool& parallel)
{
    const unsigned int count = data.items.get_count();
    if (!parallel || count <= PATH_BLOCK) {
        build_item_paths(data, 0, count);
        return;
    }
    std::vector<std::unique_ptr<ItemPathsTask>> tasks;
    {
        SysThreadTaskManager workers(nullptr);
        for (unsigned int first = 0; first < count; first += PATH_BLOCK) {
            tasks.push_back(std::make_unique<ItemPathsTask>(data, first, std::min(count, first + PATH_BLOCK)));
            workers.add_task(*tasks.back(), false, true);
        }
        workers.wait_until_completed();
    }
    for (const std::unique_ptr<ItemPathsTask>& task : tasks)
        if (task->error()) std::rethrow_exception(task->error());
}

// Frees the name table and the paths kept for the items once the paths are
// built: nothing reads them after.
class FreeNamesTask : public SysThreadTask {
public:
    explicit FreeNamesTask(WalkState& state) : m_state(state) {}
    void run(const unsigned int&) override
    {
        NameTable().swap(m_state.names);
        std::deque<CoreString>().swap(m_state.prefixes);
        std::vector<WalkState::NameEntry*>().swap(m_state.passed);
    }

private:
    WalkState& m_state;
};

CoreString subdivision_property_of(const OfObject& object)
{
    const OfAttr* mode = object.attribute_exists("subdivision_level_mode");
    if (!mode || mode->get_long(0) < 1) return CoreString();
    const OfAttr* property = object.attribute_exists("subdivision_level_property");
    return property ? property->get_string(0, OfAttr::VALUE_PAGE_LIVE, true) : CoreString();
}

} // namespace

void AbcSceneBundleIO::load_geometry_pack(ResourceBundleManager& manager, OfObject& object,
                                          GeometryAlembicBundle* bundle, double kinematic_time,
                                          double deformation_time, double topology_time,
                                          DeformationMode deformation_mode, RepresentationMode representation_mode,
                                          const int& visibility_mode, unsigned int& max_topology_variance,
                                          AppProgressBar* bar)
{
    if (!bundle || !bundle->get_file_handle()) return;
    AbcInputArchiveHandle& handle = *bundle->get_file_handle();
    auto state = std::make_unique<WalkState>();
    {
        // The lock is given back however the walk ends: the archive
        // library's exceptions go on to the caller.
        AbcBundleHandleLock lock(handle);
        const std::shared_ptr<const Abc::IArchive> archive = AbcInternal::acquire_archive(handle);
        if (!archive) return;
        const Abc::IObject top = archive->getTop();
        if (bar) {
            const unsigned int objects = count_bundle_objects(top, bar);
            bar->set_value(0.0f);
            bar->begin_task(CoreString(), 0.33333334f, false);
            bar->set_step_count(objects);
        }
        WalkSettings settings;
        settings.handle = &handle;
        settings.track_visibility = visibility_mode == 1;
        settings.kinematic_time = kinematic_time;
        settings.deformation_time = deformation_time;
        settings.topology_time = topology_time;
        settings.deformation_mode = deformation_mode;
        settings.subdivision_property = subdivision_property_of(object);
        // A locked format is read by one thread at a time: the one holding
        // the lock here.
        settings.parallel = !handle.has_lock();
        state->data.file_list = handle.get_filenames();
        state->bar = bar;
        try {
            // The top's children each get a task of their own when they are
            // few; past that, runs of them.
            std::vector<std::unique_ptr<WalkChunk>> chunks;
            const size_t children = top.getNumChildren();
            if (children <= SPLIT_CHILDREN) {
                for (size_t i = 0; i < children; ++i) {
                    auto chunk = std::make_unique<WalkChunk>();
                    chunk->parent = top;
                    chunk->first = i;
                    chunk->count = 1;
                    chunks.push_back(std::move(chunk));
                }
                run_chunks(settings, chunks);
            } else {
                split_children(settings, chunks, top, children, RUzuzMatrix4x4<double>());
            }
            for (const std::unique_ptr<WalkChunk>& chunk : chunks) key_pending_records(settings, *chunk);
            std::vector<RecordRun> runs;
            size_t records = 0;
            for (const std::unique_ptr<WalkChunk>& chunk : chunks) {
                runs.push_back(RecordRun{chunk.get(), 0, chunk->records.size()});
                records += count_records(*chunk);
            }
            // Sized once: the name tables are the pass's hot part.
            state->names.reserve(records);
            collect_bundle_objects(*state, runs.data(), runs.size(), CoreString());
            build_item_paths(state->data, settings.parallel);
        } catch (...) {
            if (bar) bar->end_task();
            throw;
        }
        const WalkRanges& ranges = state->ranges;
        AbcBundleAnimation kinematic, deformation, visibility;
        kinematic.range = ranges.kinematic_range;
        kinematic.animated = ranges.kinematic_range.y >= ranges.kinematic_range.x;
        deformation.range = ranges.deformation_range;
        deformation.animated = ranges.deformation_range.x <= ranges.deformation_range.y || ranges.velocities_seen;
        visibility.range = ranges.visibility_range;
        visibility.animated = ranges.visibility_range.y >= ranges.visibility_range.x;
        bundle->set_kinematic_animation(kinematic);
        bundle->set_deformation_animation(deformation);
        bundle->set_visibility_animation(visibility);
        if (bar) bar->end_task();
    }
    if (bar) bar->begin_task(CoreString(), 0.6666667f, false);
    if (bar) bar->set_step_count(state->data.geometries.get_count());
    // The names go while the geometries load.
    FreeNamesTask free_names(*state);
    abc_load_bundle_geometries(manager, object, *bundle, state->data, deformation_time, topology_time,
                               state->ranges.animation_mode, deformation_mode, representation_mode, visibility_mode,
                               max_topology_variance, bar, &free_names);
    if (bar) {
        bar->end_task();
        bar->set_value(1.0f);
    }
}
