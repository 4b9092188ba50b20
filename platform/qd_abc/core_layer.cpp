/*
 * Presents several archives as one, with later archives in the list taking precedence over earlier
 * ones. Headers are merged eagerly: each constructor walks its layers first to last, gathers the
 * contributions per name, and settles which layers still count. Child objects and compounds are
 * built only when first asked for, from just the layers that survived, and are then cached under a
 * mutex. Scalars and arrays are not merged at all; a request goes straight to the last layer that
 * defines them. The name and header tables do not change after construction, so they are read
 * without the lock.
 */
#include "qd_abc/core_layer.h"

#include <map>
#include <mutex>

#include "qd_abc/util_hash.h"

namespace qd_abc {
namespace AbcCoreLayer {

using namespace AbcCoreAbstract;

namespace {

// Only the exact value "1" turns a flag on; an absent key reads as "" and is off, as is "true".
bool flagged(const MetaData& meta, const char* key) { return meta.get(key) == "1"; }

// Hashes the digests as one run of bytes, so layer order matters. h1 and h2 go in as zero seeds
// and come back as the result.
Digest combine(const std::vector<Digest>& digests) {
    uint64_t h1 = 0, h2 = 0;
    Util::SpookyHash::Hash128(digests.data(), digests.size() * sizeof(Digest), &h1, &h2);
    return Digest::from_words(h1, h2);
}

// One name's contributions, by layer order, after prunes and replaces.
template <class Entry>
void add_layer(std::vector<std::string>& order, std::map<std::string, std::vector<Entry>>& by_name,
               const std::string& name, const MetaData& meta, Entry entry) {
    // A prune empties the list but leaves the name in by_name and in order. If layer 0 defines x,
    // layer 1 prunes it and layer 2 defines it again, x keeps its first place and holds layer 2's
    // entry alone. Pruning a name no earlier layer has leaves no trace, and the pruning entry
    // itself is never added.
    auto it = by_name.find(name);
    if (flagged(meta, "prune")) {
        if (it != by_name.end()) it->second.clear();
        return;
    }
    if (it == by_name.end()) {
        order.push_back(name);
        it = by_name.emplace(name, std::vector<Entry>()).first;
    } else if (flagged(meta, "replace")) {
        // Earlier contributions go, but this entry is still pushed below, so the name now starts
        // from this layer. On a name's first appearance the flag changes nothing.
        it->second.clear();
    }
    it->second.push_back(std::move(entry));
}

// One compound seen through several layers. Sub-compounds present in more than one layer are
// merged recursively, while a scalar or array comes whole from a single layer.
class LayerCompound : public CompoundPropertyReader {
public:
    LayerCompound(std::vector<CompoundPropertyReaderPtr> layers, PropertyHeader header)
        : m_layers(std::move(layers)), m_header(std::move(header)) {
        std::vector<std::string> order;
        for (size_t l = 0; l < m_layers.size(); ++l)
            for (size_t i = 0; i < m_layers[l]->getNumProperties(); ++i) {
                const PropertyHeader* h = m_layers[l]->getPropertyHeader(i);
                // Compares addresses: the lookup by name yields one header per name, so a repeat
                // within a layer fails the test. Without this the repeat would count as a further
                // contribution from the same layer.
                if (!h || m_layers[l]->getPropertyHeader(h->getName()) != h) continue;  // a second of one name
                add_layer(order, m_entries, h->getName(), h->getMetaData(), Entry{l, h});
            }
        for (const std::string& name : order) {
            std::vector<Entry>& entries = m_entries[name];
            // Pruned and not defined again by a later layer, so the name gets no header and
            // lookups give null.
            if (entries.empty()) continue;
            // A later layer that changes the kind wins alone.
            const PropertyType kind = entries.back().header->getPropertyType();
            // Finds the first entry to keep. Only an unbroken run of compounds at the end can
            // merge: compound, scalar, compound, compound gives keep = 2. For a scalar or array
            // the loop never steps back, so three scalars also give keep = 2 and only the last
            // stays.
            size_t keep = entries.size() - 1;
            while (keep > 0 && entries[keep - 1].header->getPropertyType() == kind && kind == kCompoundProperty) --keep;
            if (keep > 0) {
                bool changed = false;
                // Dropping earlier entries of the same kind is ordinary overriding and is not
                // logged. This must run before the erase below, which removes the entries it looks
                // at.
                for (size_t e = 0; e < keep; ++e) changed = changed || entries[e].header->getPropertyType() != kind;
                if (changed) m_log += "the property \"" + name + "\" changes kind between layers: the later one is kept\n";
                entries.erase(entries.begin(), entries.begin() + long(keep));
            }
            // The last layer's header is taken as it is; unlike child objects, properties do not
            // have their metadata merged across layers.
            m_headers.push_back(*entries.back().header);
            m_names.emplace(name, m_headers.size() - 1);
            m_order.push_back(name);
        }
        // One slot per header, so an index from m_names serves both vectors. Slots of scalars and
        // arrays stay null.
        m_children.resize(m_headers.size());
    }

    const PropertyHeader& getHeader() const override { return m_header; }
    size_t getNumProperties() const override { return m_headers.size(); }
    const PropertyHeader* getPropertyHeader(size_t index) const override {
        return index < m_headers.size() ? &m_headers[index] : nullptr;
    }
    const PropertyHeader* getPropertyHeader(const std::string& name) const override {
        auto it = m_names.find(name);
        return it == m_names.end() ? nullptr : &m_headers[it->second];
    }
    ScalarPropertyReaderPtr getScalarProperty(const std::string& name) override {
        const Entry* e = last(name, kScalarProperty);
        return e ? m_layers[e->layer]->getScalarProperty(name) : nullptr;
    }
    ArrayPropertyReaderPtr getArrayProperty(const std::string& name) override {
        const Entry* e = last(name, kArrayProperty);
        return e ? m_layers[e->layer]->getArrayProperty(name) : nullptr;
    }
    CompoundPropertyReaderPtr getCompoundProperty(const std::string& name) override {
        auto it = m_names.find(name);
        if (it == m_names.end() || m_headers[it->second].getPropertyType() != kCompoundProperty) return nullptr;
        // Guards the check and the filling of the slot, so threads asking at once get the same
        // reader. The new child has a mutex of its own.
        std::lock_guard<std::mutex> lock(m_mutex);
        CompoundPropertyReaderPtr& child = m_children[it->second];
        if (!child) {
            std::vector<CompoundPropertyReaderPtr> layers;
            // Trimming in the constructor left only compounds in this list, in layer order, so the
            // child applies the same precedence one level down.
            for (const Entry& e : m_entries.at(name))
                if (CompoundPropertyReaderPtr c = m_layers[e.layer]->getCompoundProperty(name)) layers.push_back(c);
            child = std::make_shared<LayerCompound>(std::move(layers), m_headers[it->second]);
        }
        return child;
    }
    const std::string& getErrorLog() const override { return m_log; }

private:
    // A layer's index in m_layers with that layer's own header. The header is not owned; m_layers
    // holds the reader it came from.
    struct Entry {
        size_t layer;
        const PropertyHeader* header;
    };
    const Entry* last(const std::string& name, PropertyType type) const {
        auto it = m_entries.find(name);
        // The empty check is needed because a pruned name stays in m_entries with no entries,
        // where back() would be undefined.
        if (it == m_entries.end() || it->second.empty() || it->second.back().header->getPropertyType() != type) return nullptr;
        return &it->second.back();
    }

    std::vector<CompoundPropertyReaderPtr> m_layers;
    PropertyHeader m_header;
    std::map<std::string, std::vector<Entry>> m_entries;
    std::vector<std::string> m_order;
    std::vector<PropertyHeader> m_headers;
    std::map<std::string, size_t> m_names;
    std::string m_log;
    std::mutex m_mutex;
    std::vector<CompoundPropertyReaderPtr> m_children;
};

// One object seen through several layers. It does not override keepsReaders, so callers get
// children and properties as shared pointers.
class LayerObject : public ObjectReader {
public:
    LayerObject(std::vector<ObjectReaderPtr> layers, ObjectHeader header)
        : m_layers(std::move(layers)), m_header(std::move(header)) {
        std::vector<std::string> order;
        for (size_t l = 0; l < m_layers.size(); ++l)
            for (size_t i = 0; i < m_layers[l]->getNumChildren(); ++i) {
                const ObjectHeader* h = m_layers[l]->getChildHeader(i);
                if (!h || m_layers[l]->getChildHeader(h->getName()) != h) continue;
                add_layer(order, m_entries, h->getName(), h->getMetaData(), Entry{l, h});
            }
        for (const std::string& name : order) {
            const std::vector<Entry>& entries = m_entries[name];
            if (entries.empty()) continue;
            // Metadata: each key from the latest layer that has it.
            MetaData meta;
            // Walks from the last layer back, and appendOnlyUnique adds only missing keys. With
            // a=1, b=2 in layer 0 and a=3 in layer 1, the result is a=3, b=2.
            for (auto e = entries.rbegin(); e != entries.rend(); ++e) meta.appendOnlyUnique(e->header->getMetaData());
            // The root's full name is already "/", so it is dropped here to give "/x" rather than
            // "//x"; below "/x" a child y becomes "/x/y".
            const std::string prefix = m_header.getFullName() == "/" ? "" : m_header.getFullName();
            m_headers.emplace_back(name, prefix + "/" + name, meta);
            m_names.emplace(name, m_headers.size() - 1);
        }
        m_children.resize(m_headers.size());
    }

    const ObjectHeader& getHeader() const override { return m_header; }
    size_t getNumChildren() const override { return m_headers.size(); }
    const ObjectHeader* getChildHeader(size_t index) const override {
        return index < m_headers.size() ? &m_headers[index] : nullptr;
    }
    const ObjectHeader* getChildHeader(const std::string& name) const override {
        auto it = m_names.find(name);
        return it == m_names.end() ? nullptr : &m_headers[it->second];
    }
    ObjectReaderPtr getChild(size_t index) override {
        if (index >= m_headers.size()) return nullptr;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_children[index]) {
            std::vector<ObjectReaderPtr> layers;
            // Only layers whose entry survived pruning and replacing take part, so a replaced
            // object loses its earlier properties and children along with its header.
            for (const Entry& e : m_entries.at(m_headers[index].getName()))
                if (ObjectReaderPtr c = m_layers[e.layer]->getChild(m_headers[index].getName())) layers.push_back(c);
            m_children[index] = std::make_shared<LayerObject>(std::move(layers), m_headers[index]);
        }
        return m_children[index];
    }
    ObjectReaderPtr getChild(const std::string& name) override {
        auto it = m_names.find(name);
        // Takes no lock here, as the overload by index locks m_mutex, which is not recursive.
        return it == m_names.end() ? nullptr : getChild(it->second);
    }
    CompoundPropertyReaderPtr getProperties() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_properties) {
            std::vector<CompoundPropertyReaderPtr> layers;
            // Every layer of this object contributes; prunes and replaces of single properties are
            // applied inside LayerCompound.
            for (const ObjectReaderPtr& l : m_layers) layers.push_back(l->getProperties());
            m_properties = std::make_shared<LayerCompound>(std::move(layers), PropertyHeader("", MetaData()));
        }
        return m_properties;
    }
    bool getPropertiesHash(Digest& digest) const override { return hash(digest, &ObjectReader::getPropertiesHash); }
    bool getChildrenHash(Digest& digest) const override { return hash(digest, &ObjectReader::getChildrenHash); }
    const std::string& getErrorLog() const override { return m_log; }

private:
    struct Entry {
        size_t layer;
        const ObjectHeader* header;
    };
    // Works on the layers' own hashes, not on the merged view, so content that a later layer hides
    // still affects the result. With a single layer its digest passes through unchanged.
    bool hash(Digest& digest, bool (ObjectReader::*of)(Digest&) const) const {
        std::vector<Digest> digests(m_layers.size());
        for (size_t l = 0; l < m_layers.size(); ++l) ((*m_layers[l]).*of)(digests[l]);
        digest = m_layers.size() == 1 ? digests[0] : combine(digests);
        return true;
    }

    std::vector<ObjectReaderPtr> m_layers;
    ObjectHeader m_header;
    std::map<std::string, std::vector<Entry>> m_entries;
    std::vector<ObjectHeader> m_headers;
    std::map<std::string, size_t> m_names;
    std::string m_log;
    std::mutex m_mutex;
    std::vector<ObjectReaderPtr> m_children;
    CompoundPropertyReaderPtr m_properties;
};

// The root of the merged view. It holds the source archives for its whole life and builds the top
// object at once.
class LayerArchive : public ArchiveReader {
public:
    explicit LayerArchive(std::vector<ArchiveReaderPtr> archives) : m_archives(std::move(archives)) {
        std::vector<ObjectReaderPtr> tops;
        for (const ArchiveReaderPtr& a : m_archives) {
            if (!m_name.empty()) m_name += ";";
            m_name += a->getName();
            for (size_t i = 0; i < a->getNumTimeSamplings(); ++i) {
                // Tables are appended end to end without joining equal samplings. If the first
                // archive has 2, sampling 0 of the second gets index 2, so an index from a source
                // archive is not valid here except for the first. m_max_samples grows in step to
                // keep the indexes aligned.
                m_samplings.push_back(a->getTimeSampling(i));
                m_max_samples.push_back(a->getMaxNumSamplesForTimeSamplingIndex(i));
            }
            tops.push_back(a->getTop());
        }
        for (auto a = m_archives.rbegin(); a != m_archives.rend(); ++a) m_meta.appendOnlyUnique((*a)->getMetaData());
        // Comes after the metadata merge because the root's header takes its copy of m_meta here.
        m_top = std::make_shared<LayerObject>(std::move(tops), ObjectHeader("ABC", "/", m_meta));
    }
    const std::string& getName() const override { return m_name; }
    const MetaData& getMetaData() const override { return m_meta; }
    ObjectReaderPtr getTop() override { return m_top; }
    size_t getNumTimeSamplings() const override { return m_samplings.size(); }
    TimeSamplingPtr getTimeSampling(size_t index) const override { return index < m_samplings.size() ? m_samplings[index] : nullptr; }
    index_t getMaxNumSamplesForTimeSamplingIndex(size_t index) const override {
        return index < m_max_samples.size() ? m_max_samples[index] : -1;
    }
    // Reports the first archive's version only; front() needs a non-empty list, which ReadArchive
    // ensures.
    int32_t getArchiveVersion() const override { return m_archives.front()->getArchiveVersion(); }

private:
    std::vector<ArchiveReaderPtr> m_archives;
    std::string m_name;
    MetaData m_meta;
    std::vector<TimeSamplingPtr> m_samplings;
    std::vector<index_t> m_max_samples;
    ObjectReaderPtr m_top;
};

}  // namespace

// Archives go from weakest to strongest. An empty list gives null. A single archive is returned as
// it is, so prune and replace flags in it are not acted on and its objects still appear.
ArchiveReaderPtr ReadArchive(const std::vector<ArchiveReaderPtr>& archives) {
    if (archives.empty()) return nullptr;
    if (archives.size() == 1) return archives.front();
    return std::make_shared<LayerArchive>(archives);
}

}  // namespace AbcCoreLayer
}  // namespace qd_abc
