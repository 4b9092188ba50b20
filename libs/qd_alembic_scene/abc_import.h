#pragma once
// The two steps of an import that turn an Alembic object tree into scene
// objects: the walk makes one item per object of a supported schema, and
// the creation makes one scene object per item, merging each transform
// into the shapes below it and making instances when the application asks
// for them. Attributes are written by the items, parents by the import.

#include <memory>
#include <vector>

#include "qd_abc/alembic.h"
#include "qd_alembic_scene/abc_item.h"

struct AbcObjectUpdateData;
class AbcExportOptions;
class AbcInputArchiveHandle;
class AppBase;
class AppProgressBar;
class OfApp;
class OfContext;
class OfItem;
class OfObject;
class OfObjectFactory;
class ParserEntry;
class SysFileList;

// The entry points of the Alembic import; no state.
class AbcScene {
public:
    enum Mode : int32_t { MODE_IMPORT = 0, MODE_REFERENCE = 1 };

    // A new child context of parent for the file (path resolved against the
    // application's lookup paths): "<name>_abc" holding the imported objects,
    // or with MODE_REFERENCE a content-locked file-reference context "<name>"
    // that loads them itself. Any other mode imports. Null on failure.
    static OfContext* load(const CoreString& path, OfContext& parent, const Mode& mode, AppProgressBar* bar);
    // Imports the files (layered into one archive) into context, appending
    // the objects made to objects. A list of which nothing resolves clears
    // a context in state 0.
    static void load_reference(const CoreBasicArray<CoreString>& files, OfContext& context,
                               CoreVector<OfObject*>& objects, AppProgressBar* bar);
    static void load_reference(const CoreString& file, OfContext& context, CoreVector<OfObject*>& objects,
                               AppProgressBar* bar);
    // The loader of "abc" for file-reference contexts and the refused
    // directive "import_abc"; once, at start-up.
    static void register_directives(OfApp& app);

    // ---- File queries (names resolved through app; nothing is imported) ----
    // The name of the archive's top object.
    static bool get_root_name(const AbcFileList& list, AppBase& app, CoreString& name);
    // Appends the full names of the object's children; the path is the top
    // object's name (case-sensitive) or a full name below it. False, nothing
    // appended, when no object has that name.
    static bool get_object_children(const AbcFileList& list, AppBase& app, const CoreString& object_path,
                                    CoreVector<CoreString>& children);

    // ---- Resync of referenced files (abc_resync.cpp) ----------------------
    using UpdateCallback = void (*)(OfObject* object, void* data);
    // Files the object for a re-read of its Alembic data once the run loop
    // runs update_objects; callable from any thread. The callback gets the
    // object and its AbcObjectUpdateData.
    static void add_object_for_update(const AbcFileList& files, CoreString object_name,
                                      const CoreArray<long long>& modification_times, OfObject* object,
                                      UpdateCallback callback, const bool& resync_silently, const bool& put_asleep);
    // The timer: the lists whose files changed since their objects last
    // knew them are read again (after one question unless every changed
    // object is silent) and handed to the callbacks; the registry empties.
    static void update_objects(void* data);
    // The data of several objects of one file list; the three arrays have
    // one count (else nothing is done and an Error is logged).
    static void get_objects_data(const AbcFileList& files, const CoreArray<CoreString>& object_names,
                                 const CoreArray<AbcItem::PivotMode>& pivot_modes,
                                 CoreArray<AbcObjectUpdateData>& data, AppProgressBar* bar);

    // ---- Export (abc_export_entry.cpp) --------------------------------------
    // The branch of the options' 3D layer, the enabled objects of their
    // context, or the objects given, handed to the export driver; 0 when
    // the options name no layer or context.
    static unsigned int export_3d_layer(const AbcExportOptions& options);
    static unsigned int export_context(const AbcExportOptions& options);
    static unsigned int export_objects(CoreBasicArray<OfObject*> objects, const AbcExportOptions& options);

private:
    static void on_object_destroyed(OfObjectFactory& factory, const CoreString& event, void* data);
};

// Appends the full names of the object's children (one level).
void abc_add_child_names(Alembic::Abc::IObject object, CoreVector<CoreString>& children);

// The loader registered for "abc": the import, then every object of objects
// gets "filename" hidden and its saveable attributes' dirtiness reverted.
void abc_load_reference_files(const CoreBasicArray<CoreString>& files, OfContext& context,
                              CoreVector<OfObject*>& objects, AppProgressBar* bar);
// The directive "import_abc": warns and imports nothing; always false.
bool abc_import_abc_directive(const ParserEntry& entry, OfItem& item);

// The items of one import, in walk order (a parent before its children).
using AbcItemList = std::vector<std::unique_ptr<AbcItem>>;

// Walks the children of object depth first, appending their items; item is
// that of object (null for the top and below unsupported objects). counter
// counts the objects visited, the bar (may be null) steps to it. An instance
// whose reading makes no object that is not an instance is not read (its
// item stands for it). A walk
// that visits more objects than AbcInternal::get_import_walk_limit, or meets
// an object it cannot read, is refused: an Error with the reader's reason,
// none of its items kept, counter past the limit. The items point at the
// handle's file list, which outlives them.
void abc_collect_items(AbcInputArchiveHandle& handle, Alembic::Abc::IObject object, AbcItem* item,
                       AbcItemList& items, const double& time, const AbcItem::PivotMode& pivot_mode,
                       AppProgressBar* bar, unsigned int& counter);

// Creates the objects of the items in context (state 3), with names made
// unique within the call; fills m_object, and m_parent, m_parent_pivot and
// m_anim_range of the shapes merged with their transform.
void AbcLoad(OfContext& context, const AbcItemList& items, AppProgressBar* bar);

// The import of the handle's archive into context: walk, creation,
// attributes, parents, states back to 0, and the statistics at Alembic log
// level 0. The objects made are appended to objects.
void abc_import_archive(OfContext& context, AbcInputArchiveHandle& handle, CoreVector<OfObject*>& objects,
                        const AbcItem::PivotMode& pivot_mode, AppProgressBar* bar);
// The warning about a list that is not valid (names and errors); nothing
// for a valid one.
void abc_log_invalid_file_list(const SysFileList& list);
