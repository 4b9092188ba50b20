// The resync of referenced files over archives written here, with the test
// application's scripted message box and run loop: one question per batch,
// callbacks in registration order, silent and unchanged registrations,
// declining, destruction before and during the run, and re-entrant
// callbacks (a watchdog fails the test instead of hanging).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "abc_scene_archives.h"
#include "abc_scene_test_support.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_scene/abc_import.h"
#include "qd_alembic_scene/abc_resync.h"
#include "qd_appcore/app_dialog.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object_factory.h"

namespace {

using namespace abc_scene_test;

// Holds copies of the fields the tests compare, so they can still be checked once the resync has
// finished with its update data.
struct Call {
    OfObject* object;
    bool is_loaded;
    std::string data_hash_key;
    unsigned int anim_frame_count;
};
// Global because record_call is handed over as a plain function pointer and has no fixture to
// write to. The fixture constructor clears it, so calls from one test don't leak into the next.
std::vector<Call> s_calls;
// Optional hook that lets a test act from inside a callback, while the batch is still running.
// Empty means record only.
std::function<void(OfObject*)> s_during_call;

// Treats data as the AbcObjectUpdateData of this object. The call is recorded before the hook
// runs, so whatever the hook registers or deletes cannot change the order seen in s_calls.
void record_call(OfObject* object, void* data)
{
    const AbcObjectUpdateData& update = *static_cast<const AbcObjectUpdateData*>(data);
    // A null hash key is stored as "", because building a std::string from a null pointer is
    // undefined.
    s_calls.push_back({object, update.is_loaded, update.data_hash_key.get_data() ? update.data_hash_key.get_data() : "",
                       update.anim_frame_count});
    if (s_during_call) s_during_call(object);
}

// Each test gets a fresh archive with an animated transform /a and a static mesh /a/m below it,
// plus one scene item class to register for updates. The frame counts expected in the tests follow
// from the samples written here.
class AbcResyncTest : public AbcSceneTest {
protected:
    AbcResyncTest()
    {
        // Paired with AbcInput::destroy() in the destructor.
        AbcInput::init(&app);
        // Scene items as the host's classes are: kinds of "ModuleSceneItem".
        factory().get_classes().add("ModuleSceneItem", "", 0);
        OfClass* item = factory().get_classes().add("ResyncItem", "ModuleSceneItem", 0);
        item->add_attribute("pivot_mode", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        s_calls.clear();
        s_during_call = nullptr;
        path = folder.get_file("r.abc");
        write_archive(path, [](Abc::OObject& top) {
            const uint32_t sampling = uniform(top, 1.0, 0.0);
            G::OXform a(top, "a", sampling);
            // Two samples, with x translations 0 and 1, make /a animated. This is where the
            // anim_frame_count of 2 expected below comes from.
            for (int i = 0; i < 2; ++i) {
                G::XformSample sample;
                G::XformOp op(G::kTranslateOperation, G::kTranslateHint);
                op.setChannelValue(0, i);
                sample.addOp(op);
                a.getSchema().set(sample);
            }
            // Created under a, which gives it the path /a/m used by add_for_update. It gets a
            // single sample of one triangle, hence a deform_frame_count of 1.
            G::OPolyMesh mesh(a, "m");
            const std::vector<G::V3f> positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
            const std::vector<int32_t> indices = {0, 1, 2}, counts = {3};
            mesh.getSchema().set(G::OPolyMeshSchema::Sample(positions, indices, counts));
        });
        files = AbcFileList(CoreString(path.c_str()));
        // Read after the archive is written, so that registering with these times counts as
        // unchanged.
        current = SysFileList(files).get_modification_times();
    }
    ~AbcResyncTest() override
    {
        // Cleared before the timers run: a test that stopped early on a failed ASSERT may leave a
        // hook whose captured references point to locals that are gone.
        s_during_call = nullptr;
        app.run_timers();  // leaves no registration to the next test
        factory().remove_all_objects();
        AbcInput::destroy();
    }
    // Registers the object for the mesh /a/m. Passing stale as the times makes the resync see a
    // change, passing current makes it see none.
    void add_for_update(OfObject& object, const CoreArray<long long>& times, bool silent, bool asleep = false)
    {
        AbcScene::add_object_for_update(files, "/a/m", times, &object, &record_call, silent, asleep);
    }

    CoreTempFolder folder;
    std::string path;
    AbcFileList files;
    CoreArray<long long> current;
    const CoreArray<long long> stale;  // empty: never the files' times
};

// Mixes a registration that asks with a silent one: both are answered by the same single question
// and both are called back.
TEST_F(AbcResyncTest, OneQuestionForTheBatchAndCallbacksInRegistrationOrder)
{
    OfObject& first = add("first", "ResyncItem");
    OfObject& second = add("second", "ResyncItem");
    app.push_message_box_answer(AppDialog::yes());
    // The second object is registered first, so creation order and registration order differ and
    // the check on s_calls can tell them apart.
    add_for_update(second, stale, false, true);
    add_for_update(first, stale, true);
    CoreLogCapture log(3);
    // Two registrations, yet one timer: they share a batch.
    EXPECT_EQ(app.run_timers(), 1u);
    const auto questions = app.get_message_box_calls();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, "Alembic Resync");
    EXPECT_EQ(questions[0].style, 16);
    EXPECT_EQ(questions[0].message, ("The following Alembic file list(s) need to be resynced:\n\n- " + path +
                                     "\n\nWould you like to resync them?")
                                        .c_str());
    ASSERT_EQ(s_calls.size(), 2u);
    EXPECT_EQ(s_calls[0].object, &second);
    EXPECT_EQ(s_calls[1].object, &first);
    for (const Call& call : s_calls) {
        EXPECT_TRUE(call.is_loaded);
        // rfind with position 0 can match only at the start, so this tests for the prefix "ABC".
        EXPECT_EQ(call.data_hash_key.rfind("ABC", 0), 0u) << call.data_hash_key;
        EXPECT_EQ(call.anim_frame_count, 2u);
    }
    const auto bars = app.get_created_progress_bars();
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].text, ("Syncing Alembic file(s) '" + path + "'").c_str());
    EXPECT_TRUE(log.contains("Alembic file(s) resynced in : ", 3));
    // The batch is used up by the first run, leaving no timer behind.
    EXPECT_EQ(app.run_timers(), 0u);
}

// Runs the three cases one after another on the same object, so each also relies on the previous
// one having left no registration behind.
TEST_F(AbcResyncTest, SilentUnchangedAndDeclinedBatches)
{
    OfObject& object = add("object", "ResyncItem");
    struct Case {
        const char* what;
        bool silent;
        bool unchanged;
        int answer;  // -1 no question expected, else the scripted answer (1 yes, 0 no)
        size_t calls;
    };
    const Case cases[] = {
        {"silent only", true, false, -1, 1},
        {"unchanged times", false, true, -1, 0},
        {"declined", false, false, 0, 0},
    };
    // Running total, since the application keeps its list of message boxes across cases: 0, 0,
    // then 1 after the declined case.
    size_t questions = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_calls.clear();
        if (c.answer >= 0) app.push_message_box_answer(c.answer ? AppDialog::yes() : AppDialog::no());
        add_for_update(object, c.unchanged ? current : stale, c.silent);
        CoreLogCapture log(3);
        app.run_timers();
        questions += c.answer >= 0;
        EXPECT_EQ(app.get_message_box_calls().size(), questions);
        EXPECT_EQ(s_calls.size(), c.calls);
        // Holds for the silent case too: its callback runs, but the timing line that the confirmed
        // batch logs does not appear.
        EXPECT_FALSE(log.contains("resynced in")) << log.get_all_text().get_data();
        // The registry is empty afterwards whatever the answer.
        EXPECT_EQ(app.run_timers(), 0u);
    }
}

TEST_F(AbcResyncTest, ADestroyedObjectIsNeverCalledBack)
{
    OfObject& kept = add("kept", "ResyncItem");
    OfObject& gone = add("gone", "ResyncItem");
    // Precondition of the test: the removals below matter to the resync only for objects of this
    // kind.
    ASSERT_TRUE(gone.is_kindof(CoreString("ModuleSceneItem")));
    // Objects of other kinds are not the resync's: their destruction is ignored.
    OfClass* other = factory().get_classes().add("Other", "", 0);
    ASSERT_TRUE(other);
    factory().remove_object(add("other", "Other"));
    add_for_update(gone, stale, true);
    add_for_update(kept, stale, true);
    // Removed between registration and the timer, so the batch must go on with kept alone.
    factory().remove_object(gone);
    app.run_timers();
    ASSERT_EQ(s_calls.size(), 1u);
    EXPECT_EQ(s_calls[0].object, &kept);

    // The only object of its list: the list goes, nothing runs.
    OfObject& alone = add("alone", "ResyncItem");
    s_calls.clear();
    add_for_update(alone, stale, true);
    factory().remove_object(alone);
    app.run_timers();
    EXPECT_TRUE(s_calls.empty());
}

// Four objects, three registered. The first callback registers later, the second deletes the
// object whose turn is third, so the first run makes two calls and the next run makes one.
TEST_F(AbcResyncTest, CallbacksThatRegisterOrDeleteDoNotDeadlock)
{
    OfObject& registers = add("registers", "ResyncItem");
    OfObject& deletes = add("deletes", "ResyncItem");
    OfObject& deleted = add("deleted", "ResyncItem");
    OfObject& later = add("later", "ResyncItem");
    add_for_update(registers, stale, true);
    add_for_update(deletes, stale, true);
    add_for_update(deleted, stale, true);
    // Acts on the object being called back, so each action happens once, in the middle of the
    // batch.
    s_during_call = [&](OfObject* object) {
        if (object == &registers) add_for_update(later, stale, true);
        if (object == &deletes) factory().remove_object(deleted);
    };
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate form ignores spurious wakeups and returns false only if done is still
        // unset after 60 seconds.
        if (!done_cv.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) {
            ADD_FAILURE() << "the resync deadlocked";
            // Ends the process without unwinding or destructors, since the main thread would be
            // stuck in run_timers and could not be joined.
            std::_Exit(1);
        }
    });
    app.run_timers();
    {
        // Setting done under the mutex keeps the notification from slipping in between the
        // watchdog's check and its wait.
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    done_cv.notify_one();
    // Must come before the ASSERTs, which can return early: destroying a thread that is still
    // joinable terminates the program.
    watchdog.join();
    // The deleted object was in the batch: its slot was cleared.
    ASSERT_EQ(s_calls.size(), 2u);
    EXPECT_EQ(s_calls[0].object, &registers);
    EXPECT_EQ(s_calls[1].object, &deletes);
    // The registration made meanwhile armed its own timer.
    s_calls.clear();
    s_during_call = nullptr;
    EXPECT_EQ(app.run_timers(), 1u);
    ASSERT_EQ(s_calls.size(), 1u);
    EXPECT_EQ(s_calls[0].object, &later);
}

// Asks for a mesh, a transform, an empty name and a missing path in one call. Results land at the
// index of their name.
TEST_F(AbcResyncTest, GetObjectsDataReadsKindsAndRefusesMismatchedArrays)
{
    const CoreArray<CoreString> names{CoreString("/a/m"), CoreString("/a"), CoreString(""), CoreString("/none")};
    const CoreArray<AbcItem::PivotMode> modes(4u, AbcItem::PIVOT_MODE_MATRIX);
    CoreArray<AbcObjectUpdateData> data(4u, AbcObjectUpdateData());
    AbcScene::get_objects_data(files, names, modes, data, nullptr);
    EXPECT_TRUE(data[0].is_loaded);
    EXPECT_TRUE(data[0].pivot_data.m_use_matrix);
    // The mesh has one sample of its own. The 2 comes from the animated transform above it.
    EXPECT_EQ(data[0].anim_frame_count, 2u);
    EXPECT_EQ(data[0].deform_frame_count, 1u);
    EXPECT_TRUE(data[1].is_loaded);
    EXPECT_EQ(data[1].anim_frame_count, 2u);
    EXPECT_EQ(data[1].modification_times.get_count(), 1u);
    EXPECT_FALSE(data[2].is_loaded);
    // An empty name leaves its entry without times, whereas the missing path below still gets the
    // time of the one file, though nothing is loaded.
    EXPECT_EQ(data[2].modification_times.get_count(), 0u);
    EXPECT_FALSE(data[3].is_loaded);
    EXPECT_EQ(data[3].modification_times.get_count(), 1u);

    // Three entries for four names: the whole call is refused with one logged text, and even the
    // entries that have a matching name stay unfilled.
    CoreArray<AbcObjectUpdateData> short_data(3u, AbcObjectUpdateData());
    CoreLogCapture log(2);
    AbcScene::get_objects_data(files, names, modes, short_data, nullptr);
    EXPECT_EQ(log.get_texts(1).size(), 1u) << log.get_all_text().get_data();
    for (const AbcObjectUpdateData& untouched : short_data) EXPECT_EQ(untouched.modification_times.get_count(), 0u);
}

} // namespace
