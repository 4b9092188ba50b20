/*
 * Imports Alembic archives into a scene context and holds the entry points that load or reference
 * them. AbcScene::load and load_reference resolve the names, keep the cached archive in use
 * through ArchiveUse and hand its handle to the guarded import. The import runs over one item list
 * in a fixed order: walk, creation, attributes, parents, clean-up, each phase using what the
 * earlier ones left in the items. When the import is refused, load drops the context it made and
 * returns null.
 */
#include "qd_alembic_scene/abc_import.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <new>
#include <memory>

#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_io/abc_input_archive_handle.h"
#include "qd_alembic_io/abc_internal.h"
#include "qd_alembic_scene/private/abc_prefetch.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_object.h"
#include "qd_system/sys_filesystem.h"
#include "qd_system/sys_timer.h"
#include "qd_text_parser/parser_entry.h"

namespace {

namespace Abc = Alembic::Abc;

// Counts object and its descendants, up to limit; the bar creeps on while
// it counts.
void count_objects(const Abc::IObject& object, AppProgressBar& bar, SysTimer& timer, unsigned int& count,
                   const uint64_t& limit)
{
    // Counted before the test, so going past the limit leaves count at limit + 1 and the levels
    // above return on their own check. With a limit of 3, the fourth object sets count to 4 and
    // the recursion unwinds.
    if (++count > limit) return;
    if (timer.get_elapsed_time() > 25) {
        timer.reset();
        // The total is not known yet, so the bar only shows activity: from 0.95 the sum is 1.05
        // and the bar restarts at 0.1.
        const float value = bar.get_value() + 0.1f;
        bar.set_value(value >= 1.0f ? 0.1f : value);
    }
    const size_t children = object.getNumChildren();
    for (size_t i = 0; i < children; ++i) {
        const Abc::ObjectHeader* header = object.getChildHeader(i);
        if (!header) continue;
        const Abc::IObject child(object, *header);
        if (child.valid()) count_objects(child, bar, timer, count, limit);
        if (count > limit) return;
    }
}

// One use of the cached archive of a file list: the handle is ours to
// delete once given back to the cache.
class ArchiveUse {
public:
    explicit ArchiveUse(const AbcFileList& files) : m_handle(AbcInput::get_archive(files)) {}
    ~ArchiveUse()
    {
        if (m_handle) AbcInput::release_archive(m_handle.get());
    }
    ArchiveUse(const ArchiveUse&) = delete;
    ArchiveUse& operator=(const ArchiveUse&) = delete;
    // The handle when it holds an open archive.
    AbcInputArchiveHandle* open() const { return m_handle && m_handle->get_archive() ? m_handle.get() : nullptr; }

private:
    std::unique_ptr<AbcInputArchiveHandle> m_handle;
};

double seconds(const uint64_t& ms) { return static_cast<double>(ms) * 0.001; }

CoreString join(const CoreBasicArray<CoreString>& names, const char* separator)
{
    // The separator goes in front of each name but the first: a and b with ", " give "a, b", and
    // an empty array gives an empty string.
    CoreString out;
    for (unsigned int i = 0; i < names.get_count(); ++i) {
        if (i) out += separator;
        out += names[i];
    }
    return out;
}

} // namespace

void abc_log_invalid_file_list(const SysFileList& list)
{
    // The copy and its error text are made only when the list is invalid and the log admits this
    // level.
    if (list.is_valid() || !core_log_admits(2)) return;
    SysFileList copy(list);
    CORE_LOG_WARNING("Invalid Alembic file list: [" << list.to_string() << "].\n"
                                                   << copy.get_errors('\n') << "\n");
}

namespace {

// The import of abc_import_archive; false when the walk refused the archive
// (nothing is created then).
bool import_archive(OfContext& context, AbcInputArchiveHandle& handle, CoreVector<OfObject*>& objects,
                    const AbcItem::PivotMode& pivot_mode, AppProgressBar* bar)
{
    // total runs to the end, while phase restarts after each stage; the parse time therefore also
    // covers acquiring the archive and the count for the bar.
    SysTimer total, phase;
    // Held until the function returns, so this reference keeps the archive alive through all
    // phases.
    const std::shared_ptr<const Abc::IArchive> archive = AbcInternal::acquire_archive(handle);
    if (!archive) {
        // Closed by the cache since it was opened (its files changed).
        CORE_LOG_ERROR("AbcScene import: '" << handle.get_filenames().to_string()
                                            << "' refused: the archive is no longer open.\n");
        return false;
    }
    Abc::IObject top;
    uint64_t limit = 0;
    try {
        top = archive->getTop();
        // The cap leaves room for limit + 1 in the 32-bit counters; a counter could never get past
        // a limit of 0xFFFFFFFF, and a refusal could not be told from a success.
        limit = std::min<uint64_t>(AbcInternal::get_import_walk_limit(*archive), 0xFFFFFFFEu);
    } catch (const std::exception& e) {
        CORE_LOG_ERROR("AbcScene import: '" << handle.get_filenames().to_string() << "' refused: " << e.what()
                                            << ".\n");
        return false;
    }
    OfApp& app = context.get_application();
    const double time = app.get_evaluation_time();

    // Parse.
    AbcItemList items;
    // The tree is read an extra time just to size the bar, so this is skipped without one.
    if (bar) {
        unsigned int count = 0;
        SysTimer creep;
        try {
            count_objects(top, *bar, creep, count, limit);
        } catch (const std::exception&) {
            // Only sizes the bar; the walk skips what cannot be read.
        }
        bar->set_value(0.0f);
        // The shares of the four tasks add up to the whole bar: 1/6 + 1/12 + 2/3 + 1/12 = 1.
        bar->begin_task(CoreString(), 1.0f / 6.0f, false);
        bar->set_step_count(count);
    }
    unsigned int counter = 0;
    abc_collect_items(handle, top, nullptr, items, time, pivot_mode, bar, counter);
    if (bar) bar->end_task();
    // abc_collect_items returns nothing; a counter past the limit is its sign of refusal, for an
    // unreadable object as well as for too many. Without this test the import would go on with the
    // emptied list and report success.
    if (counter > limit) return false;
    const uint64_t parse_time = phase.get_elapsed_time_and_reset();

    // Create.
    if (bar) bar->begin_task(CoreString(), 1.0f / 12.0f, false);
    // Leaves the new objects in state 3 until the clean-up pass, after attributes and parents are
    // written. A transform merged into a shape points at that shape's object from here on.
    AbcLoad(context, items, bar);
    if (bar) bar->end_task();
    const uint64_t creation_time = phase.get_elapsed_time_and_reset();

    // Attributes.
    SysFileList files(handle.get_filenames());
    const CoreArray<long long> times = files.get_modification_times();
    CoreArray<int32_t> timestamps(times.get_count(), 0);
    // The attribute keeps seconds in 32 bits; later times are clamped, not wrapped.
    for (unsigned int i = 0; i < times.get_count(); ++i)
        timestamps[i] = times[i] > 0x7FFFFFFFLL ? 0x7FFFFFFF : (times[i] < 0 ? 0 : static_cast<int32_t>(times[i]));
    const unsigned int item_count = static_cast<unsigned int>(items.size());
    if (bar) {
        bar->begin_task(CoreString(), 2.0f / 3.0f, false);
        bar->set_step_count(item_count);
    }
    // The objects made are listed in the same pass, each item being read once.
    for (unsigned int i = 0; i < item_count; ++i) {
        AbcItem& item = *items[i];
        // Two items ahead the item and its object; one ahead the object's
        // attributes, found through its list at hand by then.
        if (i + 2 < item_count) abc_prefetch_item(*items[i + 2], sizeof(AbcLocator));
        if (i + 1 < item_count) {
            if (OfObject* next = items[i + 1]->m_object) {
                const unsigned int n = next->get_attribute_count();
                for (unsigned int k = 0; k < n; ++k) {
                    // The address is kept as an integer because adding 64 may lead past the
                    // attribute. A prefetch is only a hint and does not fault, so neither address
                    // is checked.
                    const uintptr_t attr = reinterpret_cast<uintptr_t>(next->get_attribute(k));
                    __builtin_prefetch(reinterpret_cast<const void*>(attr), 1);
                    __builtin_prefetch(reinterpret_cast<const void*>(attr + 64), 1);
                }
            }
        }
        // A transform merged into a shape shares the shape's object but has m_to_create false;
        // without that test the object would be listed twice.
        if (item.m_to_create && item.m_object) objects.add(item.m_object);
        if (item.m_to_create && item.m_object && !item.m_configured) {
            // The item stores the address of this local array, not a copy; the clean-up pass
            // deletes the items before the array goes out of scope.
            item.m_shared_timestamps = &timestamps;
            // A camera reads its sample here; damaged data leaves the defaults.
            try {
                item.set_object_attributes(pivot_mode);
            } catch (const std::exception&) {
                item.m_configured = true;
            }
        }
        if (bar) bar->step(i + 1);
    }
    if (bar) bar->end_task();
    const uint64_t attribute_time = phase.get_elapsed_time_and_reset();

    // Hierarchy.
    static const CoreString s_parent("parent");
    if (bar) {
        bar->begin_task(CoreString(), 1.0f / 12.0f, false);
        bar->set_step_count(item_count);
    }
    for (unsigned int i = 0; i < item_count; ++i) {
        AbcItem& item = *items[i];
        if (i + 2 < item_count) abc_prefetch_item(*items[i + 2], sizeof(AbcItem));
        // Parents need a pass of their own because a merged transform gets its object only when
        // the shape below it is created. For transform A over transform B over mesh M, M takes B's
        // place and is parented to A's object; another transform below B is parented to M's
        // object, which B now points at.
        if (item.m_to_create && item.m_object && item.m_parent)
            if (OfAttr* parent = item.m_object->attribute_exists(s_parent))
                parent->set_object(item.m_parent->m_object, 0, nullptr, 0);
        if (bar) bar->step(i + 1);
    }
    if (bar) bar->end_task();
    const uint64_t hierarchy_time = phase.get_elapsed_time_and_reset();

    // Clean-up, last item first. An item is named only by later ones (its
    // children and its shape), gone by then: each goes in the same pass.
    for (size_t i = items.size(); i-- > 0;) {
        if (i >= 2) abc_prefetch_item(*items[i - 2], sizeof(AbcLocator));
        // Must follow the attribute and parent passes, which work on objects still in state 3.
        if (items[i]->m_to_create && items[i]->m_object) items[i]->m_object->set_state(0);
        items[i].reset();
    }
    items.clear();
    if (bar) bar->set_value(1.0f);
    const uint64_t cleanup_time = phase.get_elapsed_time_and_reset();

    const unsigned int object_count = context.get_object_count(OfItem::enabled_flags_mask);
    // Only the statistics are left, so any other log level ends here with the same success.
    if (app.get_alembic_log_level() != 0) return true;
    CORE_LOG_INFO("Alembic import statistics:\n");
    CORE_LOG_INFO("- Parsed file in " << seconds(parse_time) << " s.\n");
    CORE_LOG_INFO("- Created " << object_count << " items in " << seconds(creation_time) << " s.\n");
    CORE_LOG_INFO("- Built hierarchy in " << seconds(hierarchy_time) << " s.\n");
    CORE_LOG_INFO("- Set object attributes in " << seconds(attribute_time) << " s.\n");
    CORE_LOG_INFO("- Cleaned temporary objects in " << seconds(cleanup_time) << " s.\n");
    CORE_LOG_INFO("- Total import time: " << seconds(total.get_elapsed_time()) << " s.\n");
    return true;
}

// The import, an allocation failure turned into the import's error.
bool import_archive_guarded(OfContext& context, AbcInputArchiveHandle& handle, CoreVector<OfObject*>& objects,
                            const AbcItem::PivotMode& pivot_mode, AppProgressBar* bar)
{
    // Only an allocation failure is handled here; other exceptions pass on. It can strike after
    // objects were created, so on false the context and objects may already hold part of the
    // import.
    try {
        return import_archive(context, handle, objects, pivot_mode, bar);
    } catch (const std::bad_alloc&) {
        CORE_LOG_ERROR("AbcScene import: '" << handle.get_filenames().to_string()
                                            << "' refused: out of memory.\n");
    }
    return false;
}

} // namespace

void abc_import_archive(OfContext& context, AbcInputArchiveHandle& handle, CoreVector<OfObject*>& objects,
                        const AbcItem::PivotMode& pivot_mode, AppProgressBar* bar)
{
    // The result is dropped: callers of this function learn of a refusal only from the log.
    import_archive_guarded(context, handle, objects, pivot_mode, bar);
}

OfContext* AbcScene::load(const CoreString& path, OfContext& parent, const Mode& mode, AppProgressBar* bar)
{
    CORE_LOG_INFO("Loading Alembic file '" << path << "' ...\n");
    const AbcFileList files(parent.get_application().resolve_path(path));
    if (!files.is_valid()) {
        // The warning is built from the path as given, not from the resolved name.
        abc_log_invalid_file_list(AbcFileList(path));
        return nullptr;
    }
    // Must live as long as handle is used, since open() only lends the pointer that use owns.
    const ArchiveUse use(files);
    AbcInputArchiveHandle* handle = use.open();
    if (!handle) return nullptr;
    CoreString name = SysFilesystem::get_filename_without_extension(path);
    OfContext* context = nullptr;
    if (mode == MODE_REFERENCE) {
        // In this mode the archive was opened only to find out that it can be; the handle is not
        // used further, and the context's engine gets the path as given.
        context = parent.add_context(name, &OfFileReferenceContextEngine::class_info());
        if (context) {
            if (context->get_engine().is_file_reference_engine())
                static_cast<OfFileReferenceContextEngine&>(context->get_engine()).set_filename(path);
            context->set_content_locked(true);
        }
    } else {
        // For "shot.abc" the imported context is named "shot_abc", while a reference context is
        // named "shot".
        name += "_abc";
        context = parent.add_context(name, nullptr);
        if (context) {
            CoreVector<OfObject*> objects;
            if (!import_archive_guarded(*context, *handle, objects, AbcItem::PIVOT_MODE_MATRIX, bar)) {
                // Removing the whole context also removes whatever a failed import had already
                // created in it.
                parent.remove_context(*context);
                return nullptr;
            }
        }
    }
    return context;
}

void AbcScene::load_reference(const CoreBasicArray<CoreString>& files, OfContext& context,
                              CoreVector<OfObject*>& objects, AppProgressBar* bar)
{
    CORE_LOG_INFO("Loading Alembic file(s) '[" << join(files, ", ") << "]' ...\n");
    const CoreVector<CoreString> resolved = context.get_application().resolve_paths(files, false);
    const AbcFileList list(resolved);
    // Some names may fail to resolve while the rest form a valid list. With two files given and
    // one resolved, the given list is passed on for a warning and the import goes ahead with the
    // one left.
    if (!list.is_valid() || resolved.get_count() != files.get_count()) abc_log_invalid_file_list(AbcFileList(files));
    if (!list.is_valid()) {
        if (!context.is_empty() && context.get_state() == 0) context.clear();
        return;
    }
    // The braces matter: with parentheses this line would declare a function taking an AbcFileList
    // named resolved, and no archive would be opened.
    const ArchiveUse use{AbcFileList(resolved)};
    if (AbcInputArchiveHandle* handle = use.open())
        import_archive_guarded(context, *handle, objects, AbcItem::PIVOT_MODE_MATRIX, bar);
}

void AbcScene::load_reference(const CoreString& file, OfContext& context, CoreVector<OfObject*>& objects,
                              AppProgressBar* bar)
{
    // Wraps the single name in an array of one, so both overloads share the same resolving,
    // warning and clearing.
    CoreArray<CoreString> files(1u, file);
    load_reference(files, context, objects, bar);
}

void abc_load_reference_files(const CoreBasicArray<CoreString>& files, OfContext& context,
                              CoreVector<OfObject*>& objects, AppProgressBar* bar)
{
    AbcScene::load_reference(files, context, objects, bar);
    // Starts at 0 rather than at the count before the load, so objects the caller had already put
    // in the array are treated too.
    for (unsigned int i = 0; i < objects.get_count(); ++i) {
        OfObject* object = objects[i];
        if (!object) continue;
        if (OfAttr* filename = object->attribute_exists("filename")) filename->set_hidden(true);
        object->dirty_attributes_revert(true);
    }
}

bool abc_import_abc_directive(const ParserEntry& entry, OfItem&)
{
    CORE_LOG_WARNING("The directive 'import_abc' is not supported since 4.0. Use the directive 'reference_file' "
                     "instead.\n");
    // The count and type are checked before the value is read as a string; an entry without a file
    // name gets just the general warning.
    if (entry.get_value_count() == 0 || !entry.is_value_string(0)) return false;
    const CoreString& file = entry.get_string(0);
    if (!file.is_empty()) CORE_LOG_WARNING("The file '" << file << "' was not imported.\n");
    return false;
}

void AbcScene::register_directives(OfApp& app)
{
    // This ties the format to the contexts that load makes in MODE_REFERENCE: their engine reaches
    // the import through abc_load_reference_files.
    OfFileReferenceContextEngine::add_file_format(OfFileReferenceContextEngine::class_info(), "abc",
                                                  &abc_load_reference_files, true, true);
    app.register_directive("import_abc", &abc_import_abc_directive);
}
