/*
 * Checks which value sets a PolyMeshProperty accepts, who owns them afterwards, and how they are
 * kept per time sample. The helper make builds a property on a small mesh of one quad and one
 * triangle, and offer hands it values while tracking ownership, so the same steps can run with
 * owning and borrowing properties. The tests read the result back mostly through
 * get_values_property, where null means an empty sample. Further tests cover the index array, the
 * memory size, copying and loading on first use.
 */
#include "poly_mesh_property_fixture.h"

#include "qd_modules/ctx_eval.h"
#include "qd_polymesh/poly_mesh_property.h"

#include <gtest/gtest.h>

namespace {

using namespace property_fixture;
typedef PolyMeshProperty::Type Kind;
const ResourceProperty::Type F32 = ResourceProperty::FLOAT_32;

std::unique_ptr<PolyMeshProperty> make(const PolyMesh& mesh, const int& kind, const bool& owns,
                                       const RUzuzTimeSampling& sampling = RUzuzTimeSampling(0.0))
{
    // kind is a plain number so that a value outside the known kinds, such as 3, can be passed as
    // well.
    return std::make_unique<PolyMeshProperty>(mesh, Kind(kind), F32, 1, 1, 0, CoreString("p"), sampling, owns);
}

// Offers values; on success an owning property keeps them, otherwise they
// stay the test's.
bool offer(PolyMeshProperty& p, const unsigned int& sample, std::unique_ptr<ResourceProperty>& values,
           std::vector<std::unique_ptr<ResourceProperty>>& kept)
{
    // The property deletes the values just when init succeeded and it owns them; releasing in any
    // other case would leak, and not releasing here would delete twice. A borrowing property goes
    // on pointing into kept, so kept has to outlive it.
    const bool ok = p.init(sample, values.get());
    if (ok && p.owns_values()) values.release();
    else kept.push_back(std::move(values));
    return ok;
}

TEST(PolyMeshProperty, InitChecksCountsByKindAndIndices)
{
    PolyMesh mesh;  // 5 vertices, 2 polygons, 7 corners
    poly_fixture::set(mesh, quad_and_triangle());
    enum Offer { RIGHT, WRONG_TYPE, NONE };
    enum After { OLD, NEW, EMPTY };
    // Without indices, kind 0 needs 5 items and kind 1 needs 2. With indices the number of indices
    // must fit instead, 7 corners or 2 polygons, and the item count is free, even 0. Kind 2 takes
    // any count in these rows. A wrong count leaves the old values in place, whereas a wrong type,
    // no values or an unknown kind empties the sample.
    struct Row {
        int kind;
        unsigned int indices;  // 0: not indexed
        Offer offer;
        unsigned int items;
        bool result;
        After after;
    } rows[] = {
        {0, 0, RIGHT, 5, true, NEW},   {0, 0, RIGHT, 4, false, OLD},   {0, 0, RIGHT, 7, false, OLD},
        {0, 7, RIGHT, 3, true, NEW},   {0, 7, RIGHT, 0, true, NEW},    {0, 6, RIGHT, 5, false, OLD},
        {1, 0, RIGHT, 2, true, NEW},   {1, 0, RIGHT, 5, false, OLD},   {1, 2, RIGHT, 9, true, NEW},
        {1, 3, RIGHT, 2, false, OLD},  {2, 0, RIGHT, 0, true, NEW},    {2, 0, RIGHT, 1, true, NEW},
        {2, 0, RIGHT, 100, true, NEW}, {2, 4, RIGHT, 3, true, NEW},    {3, 0, RIGHT, 5, false, EMPTY},
        {0, 0, WRONG_TYPE, 5, false, EMPTY}, {1, 0, WRONG_TYPE, 2, false, EMPTY},
        {2, 0, WRONG_TYPE, 1, false, EMPTY}, {3, 0, WRONG_TYPE, 1, false, EMPTY},
        {0, 0, NONE, 0, false, EMPTY}, {2, 0, NONE, 0, false, EMPTY},
    };
    for (const bool owns : {false, true})
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << "kind " << row.kind << " indices " << row.indices << " offer "
                                            << row.offer << " items " << row.items << " owns " << owns);
            std::vector<std::unique_ptr<ResourceProperty>> kept;
            auto p = make(mesh, row.kind, owns, RUzuzTimeSampling(2, 0.0, 1.0));
            if (row.indices) p->init_indices(CoreArray<unsigned int>(row.indices, 0u));
            // The old values, where some count fits (kind 3: none).
            const ResourceProperty* old = nullptr;
            // Where the index count itself is wrong, as in {0, 6, ...} or {1, 3, ...}, no first
            // offer could succeed. old then stays null, and OLD means that the sample is still
            // empty.
            const bool old_fits = (row.kind == 0 && (!row.indices || row.indices == 7)) ||
                                  (row.kind == 1 && (!row.indices || row.indices == 2)) || row.kind == 2;
            if (old_fits) {
                const unsigned int count = row.indices ? 1u : (row.kind == 0 ? 5u : row.kind == 1 ? 2u : 1u);
                std::unique_ptr<ResourceProperty> first = items(F32, count);
                old = first.get();
                EXPECT_TRUE(offer(*p, 1, first, kept));
            }
            std::unique_ptr<ResourceProperty> offered;
            if (row.offer == RIGHT) offered = items(F32, row.items);
            if (row.offer == WRONG_TYPE) offered = items(ResourceProperty::FLOAT_64, row.items);
            // The address is taken before the offer, because offer moves or releases the pointer.
            const ResourceProperty* raw = offered.get();
            const bool result = row.offer == NONE ? p->init(1, nullptr) : offer(*p, 1, offered, kept);
            EXPECT_EQ(result, row.result);
            const ResourceProperty* held = p->get_values_property(1);
            switch (row.after) {
            case OLD: EXPECT_EQ(held, old); break;
            case NEW: EXPECT_EQ(held, raw); break;
            case EMPTY: EXPECT_EQ(held, nullptr); break;
            }
            // Everything went to sample 1, so its neighbour must stay empty.
            EXPECT_EQ(p->get_values_property(0), nullptr);
            EXPECT_EQ(p->get_index_count(), 0u);  // descriptive only: init_indices leaves it
        }
}

TEST(PolyMeshProperty, IndicesOwnArrayAndEmptyArray)
{
    PolyMesh mesh;
    poly_fixture::set(mesh, quad_and_triangle());
    auto p = make(mesh, 0, false);
    EXPECT_FALSE(p->has_indices());
    std::vector<unsigned int> given{0, 1, 2, 0, 1, 2, 0};
    p->init_indices(poly_fixture::view(given));
    given[0] = 9;  // a copy was taken
    ASSERT_TRUE(p->has_indices());
    EXPECT_EQ(p->get_indices()[0], 0u);
    const unsigned int* data = p->get_indices().get_data();
    // Passing the property its own array must be a no-op; freeing the old array before copying
    // would read freed memory. The unchanged address shows that nothing was allocated anew.
    p->init_indices(p->get_indices());
    EXPECT_EQ(p->get_indices().get_data(), data);
    EXPECT_EQ(p->get_indices().get_count(), 7u);
    p->init_indices(CoreBasicArray<unsigned int>());
    EXPECT_FALSE(p->has_indices());
}

TEST(PolyMeshProperty, SamplesFollowTheTimeSampling)
{
    PolyMesh mesh;
    poly_fixture::set(mesh, quad_and_triangle());
    const CtxEval ctx;
    const GeometryFragment f = fragment(0, 0.5, 0.25, 0);
    double v = -1;
    std::vector<std::unique_ptr<ResourceProperty>> kept;
    {  // a single time: sample 0 only
        auto p = make(mesh, 2, true, RUzuzTimeSampling(0.5));
        auto values = items(F32, 1);
        EXPECT_TRUE(offer(*p, 0, values, kept));
        auto beyond = items(F32, 1);
        // The refused values stay with the test although the property is an owning one.
        EXPECT_FALSE(offer(*p, 1, beyond, kept));
        EXPECT_NE(p->get_values_property(0), nullptr);
        EXPECT_EQ(p->get_values_property(1), nullptr);
        EXPECT_EQ(p->evaluate(ctx, f, 0, &v, nullptr, nullptr, nullptr, 1), 1u);
        EXPECT_EQ(p->evaluate(ctx, f, 1, &v, nullptr, nullptr, nullptr, 1), 0u);
    }
    {  // no sample at all
        auto p = make(mesh, 2, true, RUzuzTimeSampling());
        auto values = items(F32, 1);
        EXPECT_FALSE(offer(*p, 0, values, kept));
        EXPECT_EQ(p->get_values_property(0), nullptr);
        EXPECT_EQ(p->evaluate(ctx, f, 0, &v, nullptr, nullptr, nullptr, 1), 0u);
    }
    // One evaluation returned 1 and wrote v; the later ones returned 0 and must have left it
    // alone.
    EXPECT_EQ(v, 1.0);
}

TEST(PolyMeshProperty, MemorySizeCountsOwnedValuesOnly)
{
    PolyMesh mesh;
    poly_fixture::set(mesh, quad_and_triangle());
    std::vector<std::unique_ptr<ResourceProperty>> kept;
    for (const bool owns : {false, true}) {
        auto p = make(mesh, 0, owns, RUzuzTimeSampling(3, 0.0, 1.0));
        unsigned long long values_size = 0;
        // Samples 0 and 2 are filled and sample 1 is left out, so the size has to cope with an
        // empty sample in between.
        for (unsigned int s = 0; s < 3; s += 2) {
            auto values = items(F32, 5);
            values_size += values->get_memory_size();
            ASSERT_TRUE(offer(*p, s, values, kept));
        }
        EXPECT_EQ(p->get_memory_size(), sizeof(PolyMeshProperty) + (owns ? values_size : 0));
    }
}

TEST(PolyMeshProperty, CopyOfAnOwningPropertyOwnsCopies)
{
    PolyMesh mesh;
    poly_fixture::set(mesh, quad_and_triangle());
    std::vector<std::unique_ptr<ResourceProperty>> kept;
    const CtxEval ctx;
    // Vertex 3 of the fragment picks item 3 directly, hence the value 3 below. Going through the
    // corner indices, slot 3 would have named item 1.
    const GeometryFragment f = fragment(0, 0.0, 0.0, 3);
    for (const bool owns : {false, true}) {
        SCOPED_TRACE(owns);
        auto source = make(mesh, 0, owns, RUzuzTimeSampling(2, 0.0, 1.0));
        auto values = property_fixture::values(F32, {{0}, {1}, {2}, {3}, {4}});
        const ResourceProperty* raw = values.get();
        ASSERT_TRUE(offer(*source, 1, values, kept));
        std::vector<unsigned int> indices{4, 3, 2, 1, 0, 1, 2};
        source->init_indices(poly_fixture::view(indices));
        auto copy = std::make_unique<PolyMeshProperty>(*source);
        EXPECT_EQ(copy->owns_values(), owns);
        EXPECT_EQ(copy->get_type(), PolyMeshProperty::TYPE_VERTEX);
        EXPECT_EQ(&copy->get_mesh(), &mesh);
        EXPECT_EQ(copy->get_indices().get_count(), 7u);
        EXPECT_EQ(copy->get_values_property(0), nullptr);
        if (owns) EXPECT_NE(copy->get_values_property(1), raw);
        else EXPECT_EQ(copy->get_values_property(1), raw);
        // If the copy shared the source's pointer, the evaluation below would read deleted values.
        // In the borrowing round the values live on in kept.
        source.reset();  // an owning copy keeps its own values alive
        double v = -1;
        EXPECT_EQ(copy->evaluate(ctx, f, 1, &v, nullptr, nullptr, nullptr, 1), 1u);
        EXPECT_EQ(v, 3.0);
    }
}

TEST(PolyMeshProperty, DeferredLoaderRunsOnFirstUse)
{
    PolyMesh mesh;
    poly_fixture::set(mesh, quad_and_triangle());
    struct Loader : GeometryProperty::LoadDataInfo {
        PolyMeshProperty* property = nullptr;
        std::vector<unsigned int> samples;
        static void load(const unsigned int& sample, GeometryProperty::LoadDataInfo* info)
        {
            Loader* self = static_cast<Loader*>(info);
            self->samples.push_back(sample);
            // Sample 1 offers a refused count: it stays empty.
            auto values = items(F32, sample == 1 ? 4 : 5);
            // An accepted set now belongs to the property. A refused one is still held by the
            // local pointer and is deleted on return.
            if (self->property->init(sample, values.get())) values.release();
        }
    };
    auto p = make(mesh, 0, true, RUzuzTimeSampling(3, 0.0, 1.0));
    auto info = std::make_unique<Loader>();
    Loader* loader = info.get();
    // The loader calls back into the property, so this pointer must be set before a sample is
    // first asked for.
    loader->property = p.get();
    p->set_deferred_loading(&Loader::load, info.release());
    EXPECT_FALSE(p->is_loaded(2));
    EXPECT_NE(p->get_values_property(2), nullptr);
    EXPECT_NE(p->get_values_property(2), nullptr);
    EXPECT_EQ(p->get_values_property(1), nullptr);
    EXPECT_EQ(p->get_values_property(1), nullptr);
    EXPECT_EQ(p->get_values_property(7), nullptr);
    // Samples 2 and 1 were each asked for twice but loaded once, so a refused load counts as done
    // and is not tried again. Sample 7 lies beyond the three samples and never reaches the loader.
    EXPECT_EQ(loader->samples, (std::vector<unsigned int>{2, 1}));
    EXPECT_TRUE(p->is_loaded(1));
    EXPECT_FALSE(p->is_loaded(0));
}

TEST(PolyMeshProperty, ClassDescriptor)
{
    EXPECT_EQ(PolyMeshProperty::class_info().get_name(), CoreString("PolyMeshProperty"));
    EXPECT_EQ(PolyMeshProperty::class_info().get_base(), &GeometryProperty::class_info());
}

} // namespace
