#pragma once
// What every builder of the geometry pack shares: the piece key under which
// a built piece is shared between objects through the lite manager, the
// task that builds one piece once however many builds ask for it, and the
// build loop that turns an input bundle into an output bundle.
//
// A piece key is the builder's id ("<id>:"), the source entry's key and one
// ";name=value" segment per attribute that shapes the piece. Keys are only
// compared within one process; doubles are written exactly (the shortest
// text that reads back to the same value), so two values never share a key.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "qd_base/core_string.h"
#include "qd_system/sys_thread_task.h"

class AppProgressBar;
class GeometryObject;
class GeometryObjectBundle;
class OfObject;
class ResourceBundleItem;
class ResourceBundleManager;
class ResourceData;

class GeometryPackKey {
public:
    // The prefix: the id as a 16-bit integer, then ":".
    explicit GeometryPackKey(const int16_t& id);

    // Appends ";name=value".
    GeometryPackKey& add(const char* name, const bool& value);
    GeometryPackKey& add(const char* name, const uint32_t& value);
    GeometryPackKey& add(const char* name, const int32_t& value);
    GeometryPackKey& add(const char* name, const double& value);
    // Appends the text and the value with nothing between (a segment
    // written without "=").
    GeometryPackKey& add_raw(const char* text, const uint32_t& value);
    GeometryPackKey& add(const char* name, const CoreString& value);
    // A text value is text (it would otherwise take the bool form).
    GeometryPackKey& add(const char* name, const char* value) { return add(name, CoreString(value)); }
    // Reads the object's attribute (value 0) and appends it by its type
    // here; a missing attribute appends its name with no value.
    GeometryPackKey& add_bool(const OfObject& object, const char* name);
    GeometryPackKey& add_unsigned(const OfObject& object, const char* name);
    GeometryPackKey& add_long(const OfObject& object, const char* name);
    GeometryPackKey& add_double(const OfObject& object, const char* name);

    const CoreString& get_prefix() const { return m_prefix; }
    const CoreString& get_suffix() const { return m_suffix; }
    // The key of the piece made from the entry of source_key.
    CoreString make(const CoreString& source_key) const { return m_prefix + source_key + m_suffix; }

private:
    CoreString m_prefix;
    CoreString m_suffix;
};

// One piece: takes or makes the item of its key; when the item has no
// data, builds it under the item's lock after a second look, so that of
// the builds asking at once exactly one builds. Then stores the item in
// the output bundle (under the bundle's lock) and steps the progress bar.
class BuildGeometryTask : public SysThreadTask {
public:
    struct Common {
        ResourceBundleManager* manager = nullptr;
        unsigned int index = 0;
        const ResourceData* source = nullptr;  // the entry's data (a geometry, a topology ...)
        GeometryObjectBundle* output = nullptr;
        CoreString key;
        AppProgressBar* progress = nullptr;
        std::mutex* output_lock = nullptr;  // one per output bundle
    };

    explicit BuildGeometryTask(const Common& common) : m_common(common) {}
    ~BuildGeometryTask() override = default;
    // No class of its own: a build task reports SysThreadTask's class
    // information, so the task manager's views group every build task there.

    void run(const unsigned int& thread_index) override;
    const Common& get_common() const { return m_common; }

    // Stores the item (whose reference the bundle takes) at index under the lock.
    static void store(const Common& common, ResourceBundleItem* item);

protected:
    // The piece of the source entry; null leaves the item without data (a
    // later build tries again).
    virtual ResourceData* build(const unsigned int& thread_index) = 0;

private:
    Common m_common;
};

// The part of a builder the loop asks: which entries it transforms and the
// task that builds one.
class GeometryPackPieceBuilder {
public:
    virtual ~GeometryPackPieceBuilder() = default;
    virtual bool transforms(const GeometryObjectBundle& input, const unsigned int& index) const = 0;
    virtual std::unique_ptr<BuildGeometryTask> create_task(const BuildGeometryTask::Common& common) const = 0;
};

// What the loop does with one entry: share an item (the input's own, or
// another stage's), build the piece of a key with a task, or leave the
// entry empty.
struct GeometryPackEntry {
    enum Kind { EMPTY, SHARE, BUILD };
    Kind kind = EMPTY;
    CoreString key;  // the item shared, or the piece built
    const ResourceData* source = nullptr;
    std::function<std::unique_ptr<BuildGeometryTask>(const BuildGeometryTask::Common&)> task;

    static GeometryPackEntry share(const CoreString& key)
    {
        GeometryPackEntry entry;
        entry.kind = SHARE;
        entry.key = key;
        return entry;
    }
};

// The data of a bundle's entry (looked up by its key on the bundle's
// manager); null for an entry beyond the bundle or without data. Every
// entry of the bundles the module system and the builders make holds an
// item.
const ResourceData* geometry_pack_entry_data(const GeometryObjectBundle* bundle, const unsigned int& index);

// The general loop: count entries, each as the planner says, under a
// progress bar titled title + the object's full name + "'". Null without a
// lite manager.
GeometryObjectBundle* geometry_pack_build_entries(OfObject& object, const unsigned int& count, const CoreString& title,
                                                  const std::function<GeometryPackEntry(const unsigned int&)>& plan);

// The build loop: a progress bar titled title + the object's full name +
// "'", an output bundle on the object's lite manager with one entry per
// input entry, each transformed entry the piece of its key (found, or
// built by a task on the application's workers), each other one the
// input's own item. Null without a lite manager or an input.
GeometryObjectBundle* geometry_pack_build_pieces(OfObject& object, const GeometryObjectBundle* input,
                                                 const CoreString& title, const GeometryPackKey& key,
                                                 const GeometryPackPieceBuilder& builder);
