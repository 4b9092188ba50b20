// The export driver: the tree, the objects, one sample per node and frame,
// then the clean-up; one archive for the range or one per frame. Every path
// frees the tree and its Alembic objects, and an archive that did not
// complete cleanly is dropped, so it never replaces the target.

#include <exception>
#include <memory>
#include <vector>

#include "qd_alembic_io/abc_output_archive_handle.h"
#include "qd_alembic_scene/abc_export.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_base/core_name_server.h"
#include "qd_of/of_app.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_time.h"
#include "qd_system/sys_file_tools.h"
#include "qd_system/sys_timer.h"

namespace {

namespace Abc = Alembic::Abc;
using ExportNode = AbcSceneOutput::ExportNode;

// Disables the application for the export; enabled again on every way out.
class DisabledApplication {
public:
    // The pointer may be null, in which case both the constructor and the destructor do nothing.
    // It is borrowed, so the application must outlive this guard.
    explicit DisabledApplication(OfApp* application) : m_application(application)
    {
        if (m_application) m_application->disable();
    }
    ~DisabledApplication()
    {
        if (m_application) m_application->enable();
    }
    // A copy would enable the application a second time, and possibly too early, when the first of
    // the two guards goes.
    DisabledApplication(const DisabledApplication&) = delete;
    DisabledApplication& operator=(const DisabledApplication&) = delete;

private:
    OfApp* m_application;
};

// An archive that replaces its target only when kept: dropped when the
// export fails or unwinds.
class ExportArchive {
public:
    ExportArchive(const CoreString& path, const double& spf, const double& start, OfApp& application)
        : m_handle(std::make_unique<AbcOutputArchiveHandle>(path, spf, start, application))
    {
    }
    ~ExportArchive()
    {
        // After close() the handle is empty, so nothing happens here. If close() was not reached,
        // through an early return or an exception, m_kept is still false and the archive is
        // dropped.
        if (m_handle && !m_kept) m_handle->discard();
    }
    ExportArchive(const ExportArchive&) = delete;
    ExportArchive& operator=(const ExportArchive&) = delete;
    // Must not be called after close(), which empties m_handle; the same holds for check().
    AbcOutputArchiveHandle& get() { return *m_handle; }
    // Logs the errors the archive collected; the archive then goes as the
    // export ends. True when it had none.
    bool check()
    {
        // Meaningful once the Alembic objects have been released, because they are written into
        // the archive at that point and may add errors of their own. Both export paths therefore
        // release them first, then check, then close.
        if (m_handle->is_valid()) return true;
        CORE_LOG_ERROR("Alembic output file '" << m_handle->get_filename() << "' has errors:\n"
                                               << m_handle->get_error_log());
        return false;
    }
    // Completes the file (renamed over the target) or drops it.
    void close(const bool& keep)
    {
        // The flag is set before the handle goes, so the destructor and this method agree on the
        // outcome.
        m_kept = keep;
        if (!keep) m_handle->discard();
        // Destroying the handle is what finishes a kept file. It also leaves m_handle null, so the
        // destructor cannot discard the archive again.
        m_handle.reset();
    }

private:
    std::unique_ptr<AbcOutputArchiveHandle> m_handle;
    // False until close() says otherwise, so dropping is the default for any exit that nobody
    // planned.
    bool m_kept = false;
};

// The progress bar is optional. This helper and the ones below check for it, so the export code
// can report progress without testing the pointer each time.
void progress_value(const AbcExportOptions& options, const float& value)
{
    if (options.progress_bar) options.progress_bar->set_value(value);
}

// Tasks nest, and each one opened here needs its own end_task(). The weight is the share of the
// enclosing task: 0.2 for the hierarchy and 0.65 for the samples in the export to one archive.
void begin_task(const AbcExportOptions& options, const CoreString& name, const float& weight, const bool& timed,
                const unsigned int& steps)
{
    if (!options.progress_bar) return;
    options.progress_bar->begin_task(name, weight, timed);
    options.progress_bar->set_step_count(steps);
}

void end_task(const AbcExportOptions& options)
{
    if (options.progress_bar) options.progress_bar->end_task();
}

void step(const AbcExportOptions& options, const unsigned int& counter)
{
    if (options.progress_bar) options.progress_bar->step(counter);
}

// Returned by reference, so that enter_frame() moves the application's own time and not a copy of
// it.
OfTime& time_of(const AbcExportOptions& options) { return options.application->get_factory().get_time(); }

// Makes the frame current; its time.
double enter_frame(const AbcExportOptions& options, const int32_t& frame)
{
    // The order matters: running evaluation is stopped before the frame changes, pending events
    // are handled after it, and the time is read last, so the samples are written with the time
    // that is current once the events are done.
    options.application->stop_evaluation(true);
    time_of(options).set_current_frame(frame);
    options.application->check_for_events();
    return time_of(options).get_current();
}

bool log_statistics(const AbcExportOptions& options)
{
    return options.application->get_alembic_log_level() == 0 && core_log_admits(3);
}

void log_seconds(const char* label, const uint64_t& milliseconds)
{
    // The timer counts in milliseconds: 1500 is logged as 1.5 s.
    CORE_LOG_INFO(label << double(milliseconds) * 0.001 << " s.\n");
}

void log_unsupported(const unsigned int& nodes, const unsigned int& written)
{
    // Compares the nodes built from the scene with those that became Alembic objects. With 12
    // nodes and 10 written, the warning reports 2.
    if (nodes != written) CORE_LOG_WARNING("Alembic export: " << (nodes - written) << " unsupported object(s) for export.\n");
}

// Frees the Alembic objects of the tree (the nodes stay) when it goes:
// they are written into their archive before it closes or is dropped.
struct ObjectsGuard {
    // Held by reference, so the root must outlive the guard. Handles that are already empty are
    // simply reset again, which lets the guard run after a normal clean-up too.
    ExportNode& root;
    ~ObjectsGuard()
    {
        root.abc_object.reset();
        root.abc_xform.reset();
        // Walks the tree with an explicit stack instead of recursion. The root is handled above,
        // since it is not itself held by a child list.
        std::vector<ExportNode*> pending(root.children.get_data(), root.children.get_data() + root.children.get_count());
        while (!pending.empty()) {
            ExportNode* node = pending.back();
            pending.pop_back();
            // Child slots can be null: the clean-up loops clear a slot once its node has been
            // deleted.
            if (!node) continue;
            node->abc_object.reset();
            node->abc_xform.reset();
            for (unsigned int i = 0; i < node->children.get_count(); ++i) pending.push_back(node->children[i]);
        }
    }
};

} // namespace

// Checks the options, fixes the file name and picks one of the two export paths. Returns the
// number of objects written, or 0 when there is no application, no file name, a reversed range or
// a failed export.
unsigned int AbcSceneOutput::export_objects(const AbcExportOptions& options, const CoreBasicArray<OfObject*>& objects)
{
    if (!options.application) return 0;
    // Declared before the remaining checks and the export itself, so the application is enabled
    // again after either path has freed its tree and archive.
    const DisabledApplication disabled(options.application);
    if (options.filename.is_empty()) {
        CORE_LOG_WARNING("Alembic export: output filename is empty. Export aborted.\n");
        return 0;
    }
    // Equal frames are accepted and export a single frame.
    if (options.start_frame > options.end_frame) {
        CORE_LOG_WARNING("Alembic export: invalid frame range (" << options.start_frame << ", " << options.end_frame
                                                                 << "). Start frame must be lower or equal to the end "
                                                                    "frame. Export aborted.\n");
        return 0;
    }
    // The working copy: no export step retimes source data.
    AbcExportOptions work(options);
    work.retime_source_data = false;
    // Widened before the subtraction, because the distance between two 32-bit frames may not fit
    // in 32 bits. Both ends count: frames 1 to 10 give 10.
    const long long frames = (long long)work.end_frame - work.start_frame + 1;
    const CoreString extension(".abc");
    // The length is tested first so that a name shorter than the extension is not searched for it.
    const bool has_extension = work.filename.get_length() >= 4 && work.filename.ends_with(extension);
    // A range of one frame takes the other path even when one file per frame is requested, so its
    // file name gets no frame number here.
    if (frames > 1 && work.one_file_per_frame) {
        // The per-frame path adds the frame and the extension itself, so it needs the bare stem:
        // "shot.abc" has 8 characters and is cut to the first 4, "shot".
        if (has_extension) work.filename = work.filename.sub_string(0, work.filename.get_length() - 4);
        return export_objects_single_frame(work, objects);
    }
    if (!has_extension) work.filename += extension;
    return export_objects_multi_frame(work, objects);
}

// Builds the tree once, opens one archive for the range, writes the hierarchy and then one round
// of samples per frame. Returns 0 unless the archive ends without errors.
unsigned int AbcSceneOutput::export_objects_multi_frame(const AbcExportOptions& options,
                                                        const CoreBasicArray<OfObject*>& objects)
{
    SysTimer timer;
    // The archive outlives the tree's objects, which are written into it
    // before it completes or is dropped; every way out frees the tree.
    std::unique_ptr<ExportArchive> archive;
    ExportNode root;
    // The inner block ends the ObjectsGuard before delete_tree() runs, because the guard still
    // walks the nodes. After a normal export the child list is already empty and little is left to
    // do.
    struct TreeGuard {
        ExportNode& root;
        ~TreeGuard()
        {
            { const ObjectsGuard objects{root}; }
            delete_tree(root);
        }
    } tree_guard{root};
    progress_value(options, 0.0f);
    const unsigned int nodes = build_export_hierarchy(objects, options, root);
    progress_value(options, 0.1f);
    // Each reading also restarts the timer, so the phases are measured one after another without
    // overlap.
    const uint64_t build_time = timer.get_elapsed_time_and_reset();
    const long long frames = (long long)options.end_frame - options.start_frame + 1;

    const double spf = time_of(options).get_spf();
    // The archive's start is the first frame turned into time: with start frame 10 and an spf of
    // 0.04 it is 0.4.
    archive = std::make_unique<ExportArchive>(options.filename, spf, options.start_frame * spf, *options.application);
    if (!archive->get().is_valid()) return 0;
    unsigned int written = 0;
    uint64_t hierarchy_time = 0, sample_time = 0, cleanup_time = 0;
    // Alembic errors are turned into a log entry and a result of 0. Other exceptions pass through
    // to the caller, with the guards still freeing the tree and dropping the archive on the way.
    try {
        begin_task(options, "Writing hierarchy...", 0.2f, true, nodes);
        // The objects are created once, with the archive's time sampling; the frame loop below
        // then adds samples to these same objects.
        written = write_hierarchy(archive->get(), root, archive->get().get_time_sampling_index(), options);
        end_task(options);
        progress_value(options, 0.3f);
        hierarchy_time = timer.get_elapsed_time_and_reset();
        log_unsupported(nodes, written);

        begin_task(options, "Exporting frame samples...", 0.65f, true, static_cast<unsigned int>(frames));
        for (int32_t frame = options.start_frame; frame <= options.end_frame; ++frame) {
            const double time = enter_frame(options, frame);
            CoreString label("Exporting data for frame ");
            label += frame;
            label += "...";
            // The frames share the task equally: with 4 frames each one weighs 0.25.
            begin_task(options, label, float(1.0 / double(frames)), true, written);
            write_objects_sample_data(root, time, options);
            end_task(options);
            if (options.progress_bar) options.progress_bar->step(static_cast<unsigned int>(frame - options.start_frame));
        }
        end_task(options);
        sample_time = timer.get_elapsed_time_and_reset();

        begin_task(options, "Cleaning data...", 0.05f, true, written);
        unsigned int counter = 0;
        // Released before archive->check() below, so that errors raised while the objects are
        // written out are still seen.
        root.abc_object.reset();
        root.abc_xform.reset();
        for (unsigned int i = 0; i < root.children.get_count(); ++i) {
            if (!root.children[i]) continue;
            free_objects_handles(*root.children[i], options, counter);
            // free_objects_handles() deletes the descendants but not the node it is given, so the
            // caller deletes that one. The slot is cleared at once, so the tree guard cannot meet
            // a deleted node if a later step throws.
            std::unique_ptr<ExportNode> child(root.children[i]);
            root.children[i] = nullptr;
            ++counter;
            step(options, counter);
        }
        root.children.remove_all();
        cleanup_time = timer.get_elapsed_time_and_reset();
    } catch (const Alembic::Util::Exception& error) {
        CORE_LOG_ERROR("Alembic export: an error occurred during the export process:\n" << error.what() << "\n");
        if (options.progress_bar) {
            options.progress_bar->end_task();
            options.progress_bar->set_value(1.0f);
        }
        // Leaving here runs the guards in reverse order: the Alembic objects and the tree go
        // first, then the archive, which is discarded because it was not closed.
        return 0;
    }
    const bool clean = archive->check();
    if (log_statistics(options)) {
        CORE_LOG_INFO("Alembic export statistics:\n");
        CORE_LOG_INFO("- Frames written: " << frames << ".\n");
        log_seconds("- Built hierarchy in ", build_time);
        log_seconds("- Wrote hierarchy in ", hierarchy_time);
        log_seconds("- Wrote sample data in ", sample_time);
        log_seconds("- Cleaned temporary objects in ", cleanup_time);
    }
    archive->close(clean);
    end_task(options);
    progress_value(options, 1.0f);
    // An archive with errors counts as nothing written, whatever write_hierarchy() returned, since
    // its file has been dropped.
    return clean ? written : 0;
}

// Builds the tree once and reuses its nodes for the whole range; per frame, a new archive is
// opened and the Alembic objects are created, sampled and released again.
unsigned int AbcSceneOutput::export_objects_single_frame(const AbcExportOptions& options,
                                                         const CoreBasicArray<OfObject*>& objects)
{
    SysTimer timer;
    ExportNode root;
    struct TreeGuard {
        ExportNode& root;
        ~TreeGuard()
        {
            { const ObjectsGuard objects{root}; }
            delete_tree(root);
        }
    } tree_guard{root};
    progress_value(options, 0.0f);
    const unsigned int nodes = build_export_hierarchy(objects, options, root);
    progress_value(options, 0.1f);
    const uint64_t build_time = timer.get_elapsed_time_and_reset();
    const long long frames = (long long)options.end_frame - options.start_frame + 1;
    const double spf = time_of(options).get_spf();
    // These totals add up over the frames, while the build time is measured once.
    uint64_t file_time = 0, hierarchy_time = 0, sample_time = 0, closing_time = 0, cleanup_time = 0;
    unsigned int written = 0;

    begin_task(options, "Exporting frames...", 0.85f, true, static_cast<unsigned int>(frames));
    for (int32_t frame = options.start_frame; frame <= options.end_frame; ++frame) {
        const double time = enter_frame(options, frame);
        if (options.progress_bar) {
            CoreString label("Exporting frame ");
            label += frame;
            label += "...";
            options.progress_bar->begin_task(label, float(1.0 / double(frames)), false);
        }
        // Keeps the time spent on changing the frame, including evaluation and events, out of the
        // file statistics.
        timer.reset();
        const CoreString path = SysFileTools::get_fullpath(options.filename, "abc", frame);
        // Each archive starts at its own frame's time, not at the start of the range: with an spf
        // of 0.04, frame 12 starts at 0.48.
        ExportArchive archive(path, spf, frame * spf, *options.application);
        // Ends the whole export, not just this frame. Files already closed for earlier frames stay
        // on disk, although the result is 0.
        if (!archive.get().is_valid()) return 0;
        // This frame's objects go before its archive completes or is dropped.
        const ObjectsGuard frame_objects{root};
        progress_value(options, 0.1f);
        file_time += timer.get_elapsed_time_and_reset();
        try {
            begin_task(options, "Writing hierarchy...", 0.3f, false, nodes);
            // Assigned, not added up, so the result is the object count of the last frame: 5
            // objects over 3 frames return 5, not 15.
            written = write_hierarchy(archive.get(), root, archive.get().get_time_sampling_index(), options);
            end_task(options);
            hierarchy_time += timer.get_elapsed_time_and_reset();
            log_unsupported(nodes, written);

            begin_task(options, "Writing data...", 0.5f, false, written);
            write_objects_sample_data(root, time, options);
            end_task(options);
            sample_time += timer.get_elapsed_time_and_reset();

            begin_task(options, "Closing file handle...", 0.1f, true, written);
            unsigned int counter = 0;
            // The objects have to go here and cannot be left to frame_objects, whose destructor
            // runs at the end of the loop body, after archive.close(true) has already completed
            // the file. The nodes stay for the next frame.
            root.abc_object.reset();
            root.abc_xform.reset();
            for (unsigned int i = 0; i < root.children.get_count(); ++i) {
                if (root.children[i]) free_alembic_references(*root.children[i], options, counter);
                ++counter;
                step(options, counter);
            }
            closing_time += timer.get_elapsed_time_and_reset();
        } catch (const Alembic::Util::Exception& error) {
            CORE_LOG_ERROR("Alembic: an error occurred during the export process:\n" << error.what() << "\n");
            if (options.progress_bar) {
                options.progress_bar->end_task();
                options.progress_bar->set_value(1.0f);
            }
            return 0;
        }
        const bool clean = archive.check();
        // Two tasks are open at this point, the closing step and the frame around it, so two calls
        // are needed.
        end_task(options);
        end_task(options);
        if (!clean) return 0;
        CORE_LOG_INFO("Alembic export: wrote file '" << archive.get().get_filename() << "'.\n");
        archive.close(true);
    }
    end_task(options);
    begin_task(options, "Cleaning data...", 0.05f, true, written);
    unsigned int counter = 0;
    for (unsigned int i = 0; i < root.children.get_count(); ++i) {
        if (!root.children[i]) continue;
        // The Alembic handles are already empty by now; this pass deletes the nodes themselves,
        // once no further frame needs them.
        free_objects_handles(*root.children[i], options, counter);
        std::unique_ptr<ExportNode> child(root.children[i]);
        root.children[i] = nullptr;
        ++counter;
        step(options, counter);
    }
    root.children.remove_all();
    cleanup_time = timer.get_elapsed_time_and_reset();
    end_task(options);
    progress_value(options, 1.0f);
    if (log_statistics(options)) {
        CORE_LOG_INFO("Alembic export statistics:\n");
        CORE_LOG_INFO("- Frames written: " << frames << ".\n");
        log_seconds("- Built hierarchy in ", build_time);
        log_seconds("- Created files in ", file_time);
        log_seconds("- Wrote hierarchy in ", hierarchy_time);
        log_seconds("- Wrote sample data in ", sample_time);
        log_seconds("- Cleaned alembic objects in ", closing_time);
        log_seconds("- Cleaned temporary objects in ", cleanup_time);
    }
    return written;
}

// Creates the Alembic objects for the tree below the archive's top object and returns how many
// were written. The root only holds the children and gets no object here.
unsigned int AbcSceneOutput::write_hierarchy(AbcOutputArchiveHandle& archive, ExportNode& root,
                                             const unsigned int& time_sampling_index, const AbcExportOptions& options)
{
    Abc::OObject top = archive.get_archive().getTop();
    // One name server serves the whole call and is passed down the recursion. It starts empty each
    // time, so in a per-frame export the names used in one file do not count as taken in the next.
    CoreNameServer names;
    unsigned int counter = 0, written = 0;
    for (unsigned int i = 0; i < root.children.get_count(); ++i) {
        ExportNode& child = *root.children[i];
        names.make_unique(child.name);
        written += recursive_write_object(top, child, time_sampling_index, options, counter, names);
    }
    return written;
}

// Adds one sample at the given time for the tree. write_hierarchy() must have run on the current
// archive, as nodes without Alembic objects are passed over.
void AbcSceneOutput::write_objects_sample_data(ExportNode& root, const double& time, const AbcExportOptions& options)
{
    unsigned int counter = 0;
    for (unsigned int i = 0; i < root.children.get_count(); ++i)
        if (root.children[i]) recursive_write_sample_data(*root.children[i], time, options, counter);
}

bool AbcSceneOutput::recursive_write_sample_data(const ExportNode& node, const double& time,
                                                 const AbcExportOptions& options, unsigned int& counter)
{
    // The properties' written flags are per frame.
    reset_properties_samples(const_cast<ExportNode&>(node));
    // A node can carry a separate transform beside its object. It is sampled here unless
    // source_xform is set.
    if (node.abc_xform && !node.source_xform) write_xform_sample_data(node, node.abc_xform.get(), time, options);
    // Nodes marked from_source get no object sample here, but their children are still visited
    // below.
    if (!node.from_source && node.abc_object) {
        switch (node.type) {
        case ExportNode::TYPE_XFORM: write_xform_sample_data(node, node.abc_object.get(), time, options); break;
        // Polygon meshes and subdivision surfaces share one writer; the mode tells it which of the
        // two the object is.
        case ExportNode::TYPE_POLYMESH: write_mesh_sample_data(node, time, AbcExportOptions::SUBDIV_MODE_POLYMESH); break;
        case ExportNode::TYPE_SUBD: write_mesh_sample_data(node, time, AbcExportOptions::SUBDIV_MODE_SUBD); break;
        case ExportNode::TYPE_CURVES: write_curve_sample_data(node.abc_object.get(), node.object, time); break;
        case ExportNode::TYPE_POINTS: write_points_sample_data(node); break;
        case ExportNode::TYPE_CAMERA: write_camera_sample_data(node.abc_object.get(), node.object, time); break;
        default: break;
        }
    }
    bool result = true;
    // The recursive call stands before "&& result" on purpose: the other way round, one false
    // result would skip the remaining siblings.
    for (unsigned int i = 0; i < node.children.get_count(); ++i)
        if (node.children[i]) result = recursive_write_sample_data(*node.children[i], time, options, counter) && result;
    ++counter;
    step(options, counter);
    return result;
}

// Releases the Alembic objects of a subtree but keeps its nodes, so the next frame can write them
// into another archive. free_objects_handles() is the final counterpart, which deletes nodes as
// well.
void AbcSceneOutput::free_alembic_references(ExportNode& node, const AbcExportOptions& options, unsigned int& counter)
{
    node.abc_object.reset();
    node.abc_xform.reset();
    for (unsigned int i = 0; i < node.children.get_count(); ++i)
        if (node.children[i]) free_alembic_references(*node.children[i], options, counter);
    ++counter;
    step(options, counter);
}

// Releases the handles of a subtree and deletes everything below the given node. The node itself
// is left to the caller, which still holds the pointer to it.
void AbcSceneOutput::free_objects_handles(ExportNode& node, const AbcExportOptions& options, unsigned int& counter)
{
    node.abc_object.reset();
    node.abc_xform.reset();
    for (unsigned int i = 0; i < node.children.get_count(); ++i) {
        if (!node.children[i]) continue;
        free_objects_handles(*node.children[i], options, counter);
        // Deleted after the recursion has emptied the child's own list, so no grandchild loses its
        // last pointer.
        std::unique_ptr<ExportNode> child(node.children[i]);
        node.children[i] = nullptr;
    }
    ++counter;
    step(options, counter);
}
