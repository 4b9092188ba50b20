// The resource view's records: which resources are listed with which
// module requesters under each filter, the seven sort orders, the counts'
// texts and the memory bar's figures.
#include "resource_view_test_support.h"

#include <fstream>

#include "qd_application/app_units.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_gui/item_views/gui_item_draw.h"

namespace {

// The same resource is requested through several objects, so the test can tell one record per
// resource from one record per requester. The plain user on "mesh" shares the resource but never
// shows up in a record, which names module requesters only.
TEST_F(ResourceViewTest, SharedRequestersFoldIntoOneRecordUnlessShown)
{
    OfObject* a = add("a");
    OfObject* b = add("b");
    OfObject* c = add("c", "Other");
    request(a, "tex");
    request(b, "tex");
    request(c, "mesh");
    PlainUser plain;
    request_plain(plain, "mesh");
    // Requested by no module at all: not listed, but counted.
    PlainUser lone;
    request_plain(lone, "cache")->set_data(new SizedData(10));

    ResourceViewFilters filters;
    EXPECT_EQ(names(build(filters)), (std::vector<std::string>{"tex:a,b", "mesh:c"}));
    // With sharing shown, "tex" splits into one record for a and one for b, while "mesh" keeps one
    // record because it has a single module requester.
    filters.show_shared = true;
    EXPECT_EQ(names(build(filters)), (std::vector<std::string>{"tex:a", "tex:b", "mesh:c"}));

    CoreArray<ResourceObject*> resources;
    manager().get_resources(resources);
    // The total counts plain users too: a and b on "tex", c and plain on "mesh", lone on "cache",
    // which makes 2 + 2 + 1 = 5.
    EXPECT_EQ(ResourceViewRows::get_requester_total(resources), 5u);
    EXPECT_EQ(std::string(ResourceViewRows::get_requester_count_text(5).get_data()), "Requester count: 5");
    EXPECT_EQ(std::string(ResourceViewRows::get_resource_count_text(manager().get_resource_count()).get_data()),
              "Resource count: 3");
}

TEST_F(ResourceViewTest, FiltersOnDataAndTrackedFiles)
{
    CoreTempFolder folder("resource_view");
    OfObject* a = add("a");
    request(a, "full");
    // The resource keeps its requester but loses its data, so only hide_empty can drop it from the
    // list.
    request(a, "empty")->clear();
    PlainUser plain;
    const std::string path = folder.get_file("image.tx");
    // The temporary stream is destroyed at the end of this statement, so the file is written and
    // closed before the request names it.
    std::ofstream(path) << "pixels";
    const CoreString file(path.c_str());
    request_plain(plain, "filed", {file});
    // A module has to request "filed" as well, since a resource with plain requesters alone is not
    // listed under any filter.
    request(a, "filed");
    struct Case {
        bool hide_empty, files_only;
        std::vector<std::string> listed;
    } cases[] = {{true, false, {"full", "filed"}},
                 {false, false, {"full", "empty", "filed"}},
                 {true, true, {"filed"}},
                 {false, true, {"filed"}}};
    for (const Case& test : cases) {
        ResourceViewFilters filters;
        filters.hide_empty = test.hide_empty;
        filters.files_only = test.files_only;
        std::vector<std::string> listed;
        for (const ResourceViewRecord& record : build(filters)) listed.push_back(record.resource->get_key().get_data());
        EXPECT_EQ(listed, test.listed) << test.hide_empty << test.files_only;
    }
}

// The size is filled in only when the second argument of build() asks for it; otherwise it holds
// the marker -1.0. Sizes are in units of 1 << 20 bytes, so 3 << 20 bytes read as 3.0.
TEST_F(ResourceViewTest, RecordsCarryTagSortNameAndSizesOnlyWhenAsked)
{
    OfObject* a = add("Leaf12");
    request(a, "tex", 3 << 20, "diffuse");
    ResourceViewFilters filters;
    const std::vector<ResourceViewRecord> plain = build(filters);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].size, -1.0);
    EXPECT_EQ(std::string(plain[0].tag.get_data()), "diffuse");
    EXPECT_EQ(std::string(plain[0].sort_name.m_name.get_data()), "project://leaf");
    EXPECT_EQ(plain[0].sort_name.m_number, 12);
    EXPECT_EQ(build(filters, true)[0].size, 3.0);
}

// One resource per object, a given class, tag, size and requester count.
class ResourceViewSortTest : public ResourceViewTest {
protected:
    void SetUp() override
    {
        ResourceViewTest::SetUp();
        // The rows hold ties on purpose: two classes used twice, the tag "plan" twice and the size
        // 2 << 20 twice. The names a9 and a10 tell number order from character order.
        struct Row {
            const char* object;
            const char* class_name;
            const char* tag;
            unsigned long long bytes;
            int extra_requesters;
        } rows[] = {{"b2", "Thing", "plan", 3 << 20, 0},
                    {"a10", "Other", "diffuse", 1 << 20, 2},
                    {"a9", "Thing", "bump", 2 << 20, 1},
                    {"c", "Other", "plan", 2 << 20, 0}};
        for (const Row& row : rows) {
            const std::string key = std::string("key_") + row.object;
            request(add(row.object, row.class_name), key.c_str(), row.bytes, row.tag);
            // The object itself is one requester, so the counts become b2 1, a10 3, a9 2 and c 1.
            for (int i = 0; i < row.extra_requesters; ++i)
                request_plain(m_plain.emplace_back(), key.c_str());
        }
    }
    // Sizes are requested, or each record would carry -1.0 and the size sort would have nothing to
    // compare. Every resource here has one module requester, so requesters[0] identifies the
    // record.
    std::vector<std::string> sorted(const int& type, const int& order)
    {
        std::vector<ResourceViewRecord> records = build(ResourceViewFilters(), true);
        ResourceViewRows::sort(records, type, order);
        std::vector<std::string> out;
        for (const ResourceViewRecord& record : records) out.push_back(record.requesters[0]->get_object()->get_name().get_data());
        return out;
    }
    // A deque does not move its elements when it grows at the end, so references to earlier users
    // stay valid while more are added.
    std::deque<PlainUser> m_plain;
};

TEST_F(ResourceViewSortTest, EachSortTypeAscendingAndDescending)
{
    // Ties on class and tag fall back to the path: "Other" gives a10 then c, and "plan" gives b2
    // then c. The size tie between a9 and c keeps the order in which they were added.
    struct Case {
        int type;
        std::vector<std::string> ascending;
    } cases[] = {
        {RESOURCE_SORT_PATH, {"a9", "a10", "b2", "c"}},
        {RESOURCE_SORT_CLASS, {"a10", "c", "a9", "b2"}},
        {RESOURCE_SORT_TAG, {"a9", "a10", "b2", "c"}},
        {RESOURCE_SORT_SIZE, {"a10", "a9", "c", "b2"}},
        {RESOURCE_SORT_REQUESTER_COUNT, {"b2", "c", "a9", "a10"}},
        {RESOURCE_SORT_SHARED, {"b2", "c", "a9", "a10"}},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(sorted(test.type, 1), test.ascending) << test.type;
        std::vector<std::string> descending(test.ascending.rbegin(), test.ascending.rend());
        // Size is left out because its ties do not turn round: the mirrored list would be b2, c,
        // a9, a10, but the sort gives b2, a9, c, a10. Both left-out types have their own
        // descending check below.
        if (test.type != RESOURCE_SORT_SIZE && test.type != RESOURCE_SORT_SHARED) {
            EXPECT_EQ(sorted(test.type, -1), descending) << test.type;
        }
    }
    // Equal sizes keep the manager's order both ways (a stable sort).
    EXPECT_EQ(sorted(RESOURCE_SORT_SIZE, -1), (std::vector<std::string>{"b2", "a9", "c", "a10"}));
    // Shared descending: the shared pair first by name descending, then the rest.
    EXPECT_EQ(sorted(RESOURCE_SORT_SHARED, -1), (std::vector<std::string>{"a10", "a9", "c", "b2"}));
    // Order 0 leaves the manager's order.
    std::vector<ResourceViewRecord> records = build(ResourceViewFilters());
    const std::vector<std::string> before = names(records);
    // Path order would move these records, from b2, a10, a9, c to a9, a10, b2, c, so an unchanged
    // list shows that order 0 skips the sort.
    ResourceViewRows::sort(records, RESOURCE_SORT_PATH, 0);
    EXPECT_EQ(names(records), before);
}

TEST_F(ResourceViewSortTest, ColourSortFollowsTheItemComparison)
{
    std::vector<ResourceViewRecord> records = build(ResourceViewFilters());
    ResourceViewRows::sort(records, RESOURCE_SORT_COLOR, 1);
    // Only neighbours are compared, with the item comparison itself, so the test fixes no colour
    // values and accepts equal ones.
    for (size_t i = 1; i < records.size(); ++i)
        EXPECT_LE(GuiItemDraw::compare_of_item_uicolor(*records[i - 1].requesters[0]->get_object(),
                                                       *records[i].requesters[0]->get_object()),
                  0);
}

TEST_F(ResourceViewTest, MemoryBarFigures)
{
    CoreArray<ResourceObject*> none;
    const ResourceViewMemory empty = ResourceViewRows::get_memory(none);
    // With no resources the ratio must come out as 0.0 and not as a division of zero by zero.
    EXPECT_EQ(empty.ratio, 0.0);
    EXPECT_EQ(empty.unshared, 0.0);
    OfObject* a = add("a");
    OfObject* b = add("b");
    request(a, "shared", 4 << 20);
    request(b, "shared");
    request(a, "own", 2 << 20);
    CoreArray<ResourceObject*> resources;
    manager().get_resources(resources);
    const ResourceViewMemory memory = ResourceViewRows::get_memory(resources);
    EXPECT_EQ(memory.used, 6.0);
    // Unshared is what the memory would be if each requester had its own copy: 2 * 4 for "shared"
    // plus 2 for "own" is 10, against 4 + 2 = 6 in use.
    EXPECT_EQ(memory.unshared, 10.0);
    // Exact comparison holds because 6.0 / 10.0 rounds to the same double as the literal 0.6.
    EXPECT_EQ(memory.ratio, 0.6);
    const AppUnits& units = app().get_units();
    // The expected text goes through the same unit conversion as the tested one, so it does not
    // depend on how the application writes memory values.
    CoreString expected = units.get_value_with_unit_from_value(6.0, "memory", 3);
    expected += " / ";
    expected += units.get_value_with_unit_from_value(10.0, "memory", 3);
    EXPECT_EQ(std::string(ResourceViewRows::get_memory_text(units, memory).get_data()), std::string(expected.get_data()));
}

}  // namespace
