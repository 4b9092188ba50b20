/*
 * Follows cache objects from registration through creation and sharing to the last reference, then
 * checks target descriptions and the small bucket types. The object and data kinds defined here
 * add to one global tally as they are built and destroyed. The CacheObjects fixture zeroes that
 * tally before a test and compares the made and deleted numbers after it. Objects come either from
 * a local ImageCacheFactory with small ids or from the static ImageCache calls, which use the ids
 * registered once for the suite. A test must therefore give back its references, or let the owning
 * context or cache go out of scope, before its body ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_tile_cache/image_cache_object.h"
#include "tile_cache_test_support.h"

namespace {

// Built from pointer and length, so a zero byte inside the text would take part in the comparison
// instead of ending it.
std::string str(const CoreBasicString& s) { return std::string(s.get_data(), s.get_length()); }

// A counting object kind: every construction and destruction is recorded, so
// a double delete (ASan) or a leak (the counts) shows.
struct Counts {
    // The fixture compares made with deleted and data_made with data_deleted. data_post counts
    // post_constructor calls on bucket data and is compared with nothing after a test.
    int made = 0, deleted = 0, data_made = 0, data_deleted = 0, data_post = 0;
};
// Plain integers without a lock, so the counting kinds must be built and destroyed on one thread
// at a time.
Counts g_counts;
int g_scene_token;
// The address of an int serves as a recognisable non-null scene. It may be compared but not
// dereferenced, because no OfObject lives there.
OfObject* const g_scene = reinterpret_cast<OfObject*>(&g_scene_token);

class CountingObject : public ImageCacheObject {
public:
    CountingObject() { ++g_counts.made; }
    // A copy has to be counted too, or its destructor would push deleted above made. The base is
    // copied explicitly; otherwise it would be default constructed and the copy test would not
    // find the source's id and name.
    CountingObject(const CountingObject& other) : ImageCacheObject(other), value(other.value) { ++g_counts.made; }
    ~CountingObject() override { ++g_counts.deleted; }
    // Accepts g_scene alone, so getting an object back from a create call with a scene also shows
    // that the scene was passed through unchanged.
    bool post_constructor(OfObject* scene) override { return scene == g_scene; }
    void store_settings(ImageCacheObjectSettings& settings) override
    {
        ImageCacheSetting s(value);
        // The override tests replace this number by name, so the setting has to be published as
        // overridable.
        s.set_is_overridable(true);
        settings.store("value", s);
    }
    void fetch_settings(const ImageCacheObjectSettings& settings) override
    {
        // When the settings hold no entry called "value", the member keeps what it had, which is 1
        // for a new object.
        if (const ImageCacheSetting* s = settings.find("value")) s->get_value(value);
    }
    int value = 1;
};

// Inherits the counting, so an object that is refused still shows up in the tally as made and must
// also show up as deleted.
class RefusingObject : public CountingObject {
public:
    bool post_constructor(OfObject*) override { return false; }
};

class CountingData : public ImageCacheBucketData {
public:
    CountingData() { ++g_counts.data_made; }
    ~CountingData() override { ++g_counts.data_deleted; }
    void post_constructor() override
    {
        ++g_counts.data_post;
        // The owner is recorded here and not in the constructor, so that a test can check that it
        // is already set when post_constructor runs.
        owner_at_post = get_object();
    }
    ImageCacheObject* owner_at_post = nullptr;
};

ImageCacheObject* make_counting() { return new CountingObject; }
ImageCacheObject* make_refusing() { return new RefusingObject; }
ImageCacheBucketData* make_data() { return new CountingData; }

// The smallest cache: a context; attaching takes a reference.
class TestCache : public ImageCache {
public:
    const ImageCacheCanvas& get_canvas() const override { return *m_canvas; }
    void attach_object(ImageCacheObject* object) override
    {
        // The creator's reference stays with the caller, and this one belongs to the cache. An
        // object fresh from create_object on this cache therefore has a count of 2, and the
        // context gives one back when the cache ends.
        object->inc_ref();
        m_context.add(object);
    }
    bool has_bucket(const RUzuzVec4<int>&) override { return false; }
    void store_bucket(const RUzuzVec4<int>&, int, bool) override {}
    // This lookup is how a second create_object with the same id comes upon the object already
    // attached. It answers null for an id the context does not hold.
    ImageCacheObject* get_object(unsigned int id) override { return m_context.find_object(id); }
    ImageCacheContext& get_context() override { return m_context; }

private:
    const ImageCacheCanvas* m_canvas = nullptr;
    ImageCacheContext m_context;
};

constexpr unsigned int ID_COUNTING = 0x7E570001u;
constexpr unsigned int ID_NO_DATA = 0x7E570002u;

class CacheObjects : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Runs once before the first test of the suite. A repeated registration of an id is
        // refused and the earlier one stays, so the result can be ignored here.
        ImageCache::register_object(make_counting, make_data, ID_COUNTING, "counting");
        ImageCache::register_object(make_counting, nullptr, ID_NO_DATA, "no data");
    }
    void SetUp() override { g_counts = Counts(); }
    void TearDown() override
    {
        // TearDown runs after the test body has returned, when its local contexts and caches are
        // gone and have released what they owned.
        EXPECT_EQ(g_counts.made, g_counts.deleted) << "objects leaked";
        EXPECT_EQ(g_counts.data_made, g_counts.data_deleted) << "bucket data leaked";
    }
};

TEST_F(CacheObjects, RegistrationAndUnknownIds)
{
    ImageCacheFactory factory;
    EXPECT_TRUE(factory.register_object(make_counting, make_data, 1, "first"));
    // The first registration of an id wins. The refused one must leave no trace, which the name
    // "first" below confirms.
    EXPECT_FALSE(factory.register_object(make_refusing, nullptr, 1, "second"));
    EXPECT_FALSE(ImageCache::register_object(make_refusing, nullptr, ID_COUNTING, "again"));

    // With a null scene post_constructor is not asked, so the object is created although g_scene
    // is not given. No context owns it, hence the explicit destroy_object further down.
    ImageCacheObject* object = factory.create_object(nullptr, nullptr, 1, nullptr, nullptr);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(str(object->get_name()), "first");
    EXPECT_EQ(object->get_id(), 1u);
    EXPECT_TRUE(factory.create_object_data(object, 2));
    EXPECT_EQ(object->get_thread_data_count(), 2u);
    ImageCache::destroy_object(object);

    EXPECT_EQ(factory.create_object(nullptr, g_scene, 99, nullptr, nullptr), nullptr);
    EXPECT_EQ(ImageCache::create_object(g_scene, nullptr, 0x7E57FFFFu, 4), nullptr);
    // Still 1 from the object above: an unknown id answers null before anything is built.
    EXPECT_EQ(g_counts.made, 1);

    ImageCacheObject* no_data = ImageCache::create_object(g_scene, nullptr, ID_NO_DATA, 4);
    ASSERT_NE(no_data, nullptr);
    // Four data entries were asked for, but this id was registered without a data maker, so there
    // are none and a later request for them returns false.
    EXPECT_EQ(no_data->get_thread_data_count(), 0u);
    EXPECT_FALSE(ImageCacheFactory::get_factory().create_object_data(no_data, 3));
    ImageCache::destroy_object(no_data);

    EXPECT_FALSE(factory.create_object_data(nullptr, 1));
}

TEST_F(CacheObjects, PostConstructorRefusalDeletesTheObject)
{
    ImageCacheFactory factory;
    factory.register_object(make_refusing, nullptr, 5, "refusing");
    ImageCacheContext context;
    EXPECT_EQ(factory.create_object(nullptr, g_scene, 5, &context, nullptr), nullptr);
    EXPECT_EQ(g_counts.made, 1);
    // The refused object was built and then deleted by the factory, and it did not enter the
    // context.
    EXPECT_EQ(g_counts.deleted, 1);
    EXPECT_EQ(context.get_object_count(), 0u);
    // Without a scene object post_constructor is not asked.
    ImageCacheObject* kept = factory.create_object(nullptr, nullptr, 5, &context, nullptr);
    // Nothing destroys this object by hand. The context owns it and deletes it at the end of the
    // scope, which brings the tally to 2 made and 2 deleted.
    EXPECT_NE(kept, nullptr);
    EXPECT_EQ(context.get_object_count(), 1u);
}

TEST_F(CacheObjects, CreateObjectAppliesOverridesThenFetches)
{
    ImageCacheFactory factory;
    factory.register_object(make_counting, make_data, 3, "obj");
    factory.get_overrides().add(CoreString("obj.value=7"));
    ImageCacheContext context;
    ImageCacheObjectSettings settings(3, "obj");
    ImageCacheSetting value(2);
    value.set_is_overridable(true);
    settings.store("value", value);
    auto* object = static_cast<CountingObject*>(factory.create_object(nullptr, g_scene, 3, &context, &settings));
    ASSERT_NE(object, nullptr);
    // Three values compete: the default 1, the stored 2 and the override 7. Getting 7 shows that
    // the override changes the settings before fetch_settings reads them; the other order would
    // leave 2.
    EXPECT_EQ(object->value, 7);
    EXPECT_EQ(context.find_object(3), object);
    EXPECT_EQ(factory.get_overrides().get(0).get_status(), ImageCacheSettingOverride::OVERRIDE_APPLIED);
}

TEST_F(CacheObjects, CreateAllObjects)
{
    ImageCacheFactory factory;
    factory.register_object(make_counting, make_data, 10, "a");
    factory.register_object(make_refusing, make_data, 11, "refused");
    factory.register_object(make_counting, nullptr, 12, "b");
    factory.get_overrides().add(CoreString("value=9"));

    ImageCacheContext empty;
    factory.create_all_objects(nullptr, nullptr, empty);
    EXPECT_EQ(empty.get_object_count(), 0u);
    // Without a scene the three kinds are still built, but none of them is kept.
    EXPECT_EQ(g_counts.made, 3);
    EXPECT_EQ(g_counts.deleted, 3);

    ImageCacheContext context;
    factory.create_all_objects(nullptr, g_scene, context);
    // Ids 10 and 12 remain in registration order. Id 11 refuses the scene and leaves no gap, so
    // index 1 is id 12.
    ASSERT_EQ(context.get_object_count(), 2u);
    EXPECT_EQ(str(context.get_objects()[0]->get_name()), "a");
    EXPECT_EQ(context.get_objects()[1]->get_id(), 12u);
    EXPECT_EQ(static_cast<CountingObject*>(context.get_objects()[0])->value, 9);
    // An override text without an object part is listed under the object name "global".
    EXPECT_EQ(str(factory.get_overrides().get(0).get_object()), "global");
    // Three from the pass without a scene plus the refused one from this pass. The two kept
    // objects live until the context ends.
    EXPECT_EQ(g_counts.deleted, 4);

    factory.create_object_data(context.get_objects(), 3);
    EXPECT_EQ(context.get_objects()[0]->get_thread_data_count(), 3u);
    EXPECT_EQ(context.get_objects()[1]->get_thread_data_count(), 0u);

    CoreLogCapture log(3);
    // Ids are printed in hexadecimal, so 10, 11 and 12 appear as a, b and c. The list goes to the
    // printed output while the heading goes to the log.
    EXPECT_EQ(printed_by([&] { factory.print(); }), "a : 'a'\nb : 'refused'\nc : 'b'\n");
    ASSERT_EQ(log.get_count(), 1u);
    // The heading is filled with dots to 80 characters: 9 for ".factory " and 71 dots, then the
    // line break.
    EXPECT_EQ(str(log.get_entries()[0].text), ".factory " + std::string(71, '.') + "\n");
}

TEST_F(CacheObjects, ObjectDataIsReplacedAndOwned)
{
    ImageCacheFactory& factory = ImageCacheFactory::get_factory();
    ImageCacheObject* object = ImageCache::create_object(g_scene, nullptr, ID_COUNTING, 2);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(g_counts.data_made, 2);
    EXPECT_EQ(g_counts.data_post, 2);
    auto* first = static_cast<CountingData*>(object->get_thread_data(0));
    EXPECT_EQ(first->owner_at_post, object);
    EXPECT_EQ(first->get_id(), ID_COUNTING);
    EXPECT_EQ(str(first->get_name()), "counting");
    EXPECT_TRUE(factory.create_object_data(object, 3));
    // Asking for 3 entries replaces the 2 old ones instead of adding to them. Valid indices are
    // then 0 to 2, so index 3 answers null.
    EXPECT_EQ(g_counts.data_deleted, 2);
    EXPECT_EQ(object->get_thread_data_count(), 3u);
    EXPECT_EQ(object->get_thread_data(3), nullptr);
    ImageCache::destroy_object(object);
}

TEST_F(CacheObjects, CreateObjectOnACacheThatHoldsTheId)
{
    TestCache cache;
    ImageCacheObject* object = ImageCache::create_object(g_scene, &cache, ID_COUNTING, 2);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->get_ref_count(), 2);
    ImageCacheObject* again = ImageCache::create_object(g_scene, &cache, ID_COUNTING, 5);
    EXPECT_EQ(again, object);
    EXPECT_EQ(object->get_ref_count(), 3);
    // The second call asked for 5 data entries but got the held object back, with its 2 entries
    // untouched and one more reference.
    EXPECT_EQ(object->get_thread_data_count(), 2u);
    EXPECT_EQ(g_counts.made, 1);
    ImageCache::destroy_object(again);
    ImageCache::destroy_object(object);
}

// Every order in which the renderer's references (destroy_object, or
// release_object through the context) and the cache's own go back: the
// object is deleted once, when the last one goes.
TEST_F(CacheObjects, ReferenceCountingInEveryOrder)
{
    enum Step { DESTROY, RELEASE, CACHE_END };
    // Each order has exactly one CACHE_END, and a RELEASE must stand before it, because that step
    // reaches the context through the cache.
    const std::vector<std::vector<Step>> orders = {
        {DESTROY, CACHE_END},          {CACHE_END, DESTROY},          {RELEASE, CACHE_END},
        {DESTROY, RELEASE, CACHE_END}, {RELEASE, DESTROY, CACHE_END}, {RELEASE, CACHE_END, DESTROY},
        {DESTROY, DESTROY, CACHE_END}, {DESTROY, CACHE_END, DESTROY}, {CACHE_END, DESTROY, DESTROY},
    };
    for (const std::vector<Step>& order : orders) {
        SCOPED_TRACE(testing::PrintToString(std::vector<int>(order.begin(), order.end())));
        g_counts = Counts();
        unsigned int renderer_refs = 0;
        // Adds 1 for each step that is not CACHE_END, so {DESTROY, RELEASE, CACHE_END} gives 2.
        for (Step step : order) renderer_refs += step != CACHE_END;
        auto cache = std::make_unique<TestCache>();
        ImageCacheObject* object = nullptr;
        // The first call makes the object, and later ones find it in the cache and add a
        // reference. With two renderer references the count is 3, the third being the cache's.
        for (unsigned int i = 0; i < renderer_refs; ++i) object = ImageCache::create_object(g_scene, cache.get(), ID_COUNTING, 1);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->get_ref_count(), int(renderer_refs) + 1);
        unsigned int left = renderer_refs + 1;
        std::string printed;
        for (Step step : order) {
            if (step == DESTROY) ImageCache::destroy_object(object);
            if (step == RELEASE) printed += printed_by([&] { cache->get_context().release_object(object); });
            if (step == CACHE_END) cache.reset();
            --left;
            EXPECT_EQ(g_counts.deleted, left == 0 ? 1 : 0);
            // Once nothing is left the object is deleted and the pointer dangles, so the count may
            // be read only before that.
            if (left) {
                EXPECT_EQ(object->get_ref_count(), int(left));
            }
        }
        // Repeated for each order, since the reset at the top of the loop hides earlier orders
        // from TearDown.
        EXPECT_EQ(g_counts.made, 1);
        EXPECT_EQ(g_counts.deleted, 1);
        EXPECT_EQ(g_counts.data_deleted, g_counts.data_made);
        EXPECT_EQ(printed, "");
    }
}

TEST_F(CacheObjects, ReleaseObjectAtTheLastReference)
{
    ImageCacheContext context;
    ImageCacheFactory& factory = ImageCacheFactory::get_factory();
    ImageCacheObject* a = factory.create_object(nullptr, nullptr, ID_COUNTING, &context, nullptr);
    ImageCacheObject* b = factory.create_object(nullptr, nullptr, ID_NO_DATA, &context, nullptr);
    ASSERT_EQ(context.get_object_count(), 2u);
    // The context took over the creator's reference without adding one. This makes the count 2, so
    // the first release lowers it to 1 in silence and the second deletes the object.
    a->inc_ref();
    bool released = true;
    EXPECT_EQ(logged_by(4, [&] { released = context.release_object(a); }), "");
    EXPECT_FALSE(released);
    EXPECT_EQ(a->get_ref_count(), 1);
    EXPECT_EQ(logged_by(4, [&] { released = context.release_object(a); }), "DELETE <counting>\n");
    EXPECT_TRUE(released);
    ASSERT_EQ(context.get_object_count(), 1u);
    EXPECT_EQ(context.get_objects()[0], b);
    EXPECT_EQ(context.find_object(ID_COUNTING), nullptr);
    // An object the context does not hold.
    CountingObject outside;
    // This object lives on the stack, so a release that dropped its reference could delete memory
    // that new did not allocate. The count must stay at 1.
    EXPECT_FALSE(context.release_object(&outside));
    EXPECT_FALSE(context.release_object(nullptr));
    EXPECT_EQ(outside.get_ref_count(), 1);
}

TEST_F(CacheObjects, CopyStartsWithOneReferenceAndNoThreadData)
{
    ImageCacheObject* source = ImageCache::create_object(g_scene, nullptr, ID_COUNTING, 2);
    ASSERT_NE(source, nullptr);
    source->inc_ref();
    source->inc_ref();
    ASSERT_EQ(source->get_ref_count(), 3);
    auto* copy = new CountingObject(*static_cast<CountingObject*>(source));
    EXPECT_EQ(copy->get_ref_count(), 1);
    EXPECT_EQ(copy->get_thread_data_count(), 0u);
    EXPECT_EQ(copy->get_id(), ID_COUNTING);
    EXPECT_EQ(str(copy->get_name()), "counting");
    ImageCache::destroy_object(copy);
    // One destroy_object is enough for the copy, and the source with its three references is not
    // touched by it.
    EXPECT_EQ(g_counts.deleted, 1);
    for (int i = 0; i < 3; ++i) ImageCache::destroy_object(source);
}

TEST(CacheTarget, Descriptions)
{
    struct Case {
        int status;
        unsigned int remaining, total;
        const char* error;
        std::string text;
    };
    // The share is (total - remaining) / total, so 50 left of 200 gives 75.00%. More remaining
    // than total reads as a mismatch, and 0 of 0 gives 0.00% without a division by zero. A
    // non-empty error is added in brackets.
    const Case cases[] = {
        {ImageCacheTarget::TARGET_UNKNOWN, 0, 0, "", "Unknown target."},
        {ImageCacheTarget::TARGET_UNDEFINED, 0, 0, "", "No target defined."},
        {ImageCacheTarget::TARGET_MISSING, 0, 0, "", "Target('out.exr') does not exist."},
        {ImageCacheTarget::TARGET_OPEN_FAILED, 0, 0, "bad magic", "Target('out.exr') failed to open. (bad magic)"},
        {ImageCacheTarget::TARGET_CORRUPT, 0, 0, "", "Target('out.exr') exists but is corrupt."},
        {ImageCacheTarget::TARGET_MISMATCH, 0, 0, "", "Target('out.exr') does not match requested output."},
        {ImageCacheTarget::TARGET_INCOMPLETE, 50, 200, "", "Target('out.exr') exists but is only [75.00%] complete."},
        {ImageCacheTarget::TARGET_INCOMPLETE, 0, 200, "", "Target('out.exr') exists but is only [100.00%] complete."},
        {ImageCacheTarget::TARGET_INCOMPLETE, 201, 200, "", "Target('out.exr') does not match requested output."},
        {ImageCacheTarget::TARGET_INCOMPLETE, 0, 0, "", "Target('out.exr') exists but is only [0.00%] complete."},
        {ImageCacheTarget::TARGET_INCOMPLETE, 3, 0, "", "Target('out.exr') does not match requested output."},
        {ImageCacheTarget::TARGET_COMPLETE, 0, 10, "x", "Target('out.exr') exists and matches expected output. (x)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ImageCacheTarget target;
        target.set_name("out.exr");
        target.set_status(ImageCacheTarget::Status(c.status), CoreString(c.error), int(c.remaining));
        EXPECT_TRUE(target == ImageCacheTarget::Status(c.status));
        EXPECT_EQ(target.get_remaining_pixel_count(), c.remaining);
        EXPECT_EQ(str(target.get_description(c.total)), c.text);
    }
    // A long path is not cut.
    ImageCacheTarget target;
    // The path has 3005 characters, enough to show up a text buffer of a modest fixed size.
    const std::string path = "/" + std::string(3000, 'p') + ".exr";
    target.set_name(CoreString(path.c_str()));
    target.set_status(ImageCacheTarget::TARGET_INCOMPLETE, CoreString("e"), 1);
    EXPECT_EQ(str(target.get_description(4)), "Target('" + path + "') exists but is only [75.00%] complete. (e)");
    const ImageCacheTarget empty;
    EXPECT_TRUE(empty == ImageCacheTarget::TARGET_UNKNOWN);
    EXPECT_TRUE(empty != ImageCacheTarget::TARGET_COMPLETE);
}

TEST(CacheBucket, ValuesAndCursor)
{
    const ImageCacheBucket none;
    EXPECT_EQ(none.index, 0xFFFFFFFFu);
    EXPECT_EQ(none.file_id, 0xFFFFFFFFu);
    EXPECT_EQ(none.get_pixel_count(), 0u);
    // Only the width 16 and height 8 count; the position 4, 5 does not.
    EXPECT_EQ(ImageCacheBucket(RUzuzVec4<int>(4, 5, 16, 8), 2, 0).get_pixel_count(), 128u);
    char buffer[8];
    ImageCacheDataSerialize cursor(buffer, sizeof(buffer));
    EXPECT_TRUE(cursor.write("abcdef", 6));
    // Two bytes are left after the first write, so three are refused as a whole: the position
    // stays and the buffer keeps "abcdef".
    EXPECT_FALSE(cursor.write("xyz", 3));
    EXPECT_EQ(cursor.get_remaining(), 2u);
    EXPECT_TRUE(cursor.advance(2));
    EXPECT_EQ(cursor.get_position(), cursor.get_end());
    EXPECT_EQ(std::string(buffer, 6), "abcdef");
}

}  // namespace
