/*
 * Checks ImageSaveOptions: its defaults, how metadata text is turned into named lists of typed
 * values, and how copies and moves treat them. Text goes through fill_metadata, which places one
 * item per key, prefixes a key that is already present and leaves a nameless, empty item where no
 * value was usable. Canvas metadata is appended afterwards without such treatment. Expected values
 * are built by values_of and compared by expect_item, which looks at types as well as values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_img/image_canvas.h"
#include "qd_img_files/image_save_options.h"

namespace {

using Item = ImageSaveOptions::MetaData;

CoreVector<CoreVariant> values_of(std::initializer_list<CoreVariant> items)
{
    CoreVector<CoreVariant> v;
    for (const CoreVariant& i : items) v.add(i);
    return v;
}

// Compares the type on its own, so an integer 1 does not pass for a double 1.0 or for true.
void expect_item(const Item& item, const char* name, const CoreVector<CoreVariant>& values)
{
    EXPECT_EQ(item.name, CoreString(name));
    // Fatal, so that a shorter list is not indexed past its end. It leaves just this function, not
    // the calling test.
    ASSERT_EQ(item.values.get_count(), values.get_count()) << name;
    for (unsigned int i = 0; i < values.get_count(); ++i) {
        EXPECT_EQ(item.values[i].get_type(), values[i].get_type()) << name << " value " << i;
        EXPECT_EQ(item.values[i], values[i]) << name << " value " << i;
    }
}

// Starts from no items, so the prefix layer shows up just when a key is repeated within the text.
// The last argument keeps existing items; false would clear them first.
ImageSaveOptions filled(const char* text)
{
    ImageSaveOptions o;
    o.fill_metadata(CoreString("layer"), CoreString(text), true);
    return o;
}

}  // namespace

TEST(ImageSaveOptions, DefaultsAndExrFormats)
{
    const ImageSaveOptions o;
    EXPECT_EQ(o.pixel_aspect_ratio, 1.0f);
    EXPECT_EQ(o.color_space, CoreString("sRGB"));
    EXPECT_EQ(o.channel_names, nullptr);
    EXPECT_EQ(o.metadata.get_count(), 0u);

    ImageSaveOptions f;
    for (int i = 0; i < ImageIOFileFormat::SAVE_COUNT; ++i) {
        f.format = ImageIOFileFormat::Save(i);
        // The two EXR formats have to stay first in the enumeration for this test to hold.
        EXPECT_EQ(f.is_file_exr(), i < 2) << i;
    }
    // A value outside the enumeration must not count as EXR, although it is below 2.
    f.format = ImageIOFileFormat::Save(-1);
    EXPECT_FALSE(f.is_file_exr());
}

TEST(ImageSaveOptions, FillMetadataKeepsOrderHolesAndKinds)
{
    CoreLogCapture log;
    // Five keys give five items: b has an empty value and g a group, and both still take up a
    // place. yes is read as a boolean and -3 as an integer.
    const ImageSaveOptions o = filled("a 1 b <empty> c \"x\" 2.5 d yes -3 g { h 1 }");
    ASSERT_EQ(o.metadata.get_count(), 5u);
    expect_item(o.metadata[0], "a", values_of({CoreVariant(1)}));
    // An item without a usable value loses its name too, but it is not taken out, so the items
    // after it keep their positions.
    expect_item(o.metadata[1], "", {});
    expect_item(o.metadata[2], "c", values_of({CoreVariant(CoreString("x")), CoreVariant(2.5)}));
    expect_item(o.metadata[3], "d", values_of({CoreVariant(true), CoreVariant(-3)}));
    // A group value is no metadata value.
    expect_item(o.metadata[4], "", {});
    EXPECT_TRUE(log.contains("Ignoring shading variable b : no valid values.\n", 2));
    EXPECT_TRUE(log.contains("Ignoring shading variable g : no valid values.\n", 2));
}

// A value that is not a number is refused with a warning naming it; the
// values beside it stay, and an entry left with none is ignored as such.
TEST(ImageSaveOptions, FillMetadataRefusesValuesThatAreNotNumbers)
{
    const struct {
        const char* text;
        // In the order they are logged. The number in a message is the value's place in the text,
        // counted from 0 before anything is dropped.
        std::vector<std::string> warnings;
        // The third case expects 2: an empty item for a, then b.
        unsigned int items;
        const char* name;  // of the first item
        CoreVector<CoreVariant> values;
    } cases[] = {
        {"a +nan 2.5 \"x\"", {"Ignoring value 0 of shading variable a : not a number.\n"}, 1, "a",
         values_of({CoreVariant(2.5), CoreVariant(CoreString("x"))})},
        {"a 1 -nan 3", {"Ignoring value 1 of shading variable a : not a number.\n"}, 1, "a",
         values_of({CoreVariant(1), CoreVariant(3)})},
        {"a -nan b 2",
         {"Ignoring value 0 of shading variable a : not a number.\n", "Ignoring shading variable a : no valid values.\n"},
         2, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CoreLogCapture log;
        const ImageSaveOptions o = filled(c.text);
        std::vector<std::string> warnings;
        for (const CoreString& text : log.get_texts(2)) warnings.push_back(text.get_data());
        EXPECT_EQ(warnings, c.warnings);
        ASSERT_EQ(o.metadata.get_count(), c.items);
        // The remaining values close up: 1 -nan 3 leaves 1 and 3 with no gap between them.
        expect_item(o.metadata[0], c.name, c.values);
        // Goes over the items the comparison above does not reach, such as b in the third case.
        for (const Item& item : o.metadata)
            for (const CoreVariant& value : item.values)
                EXPECT_FALSE(value.get_type() == CoreVariant::TYPE_DOUBLE && std::isnan(value.to_double()));
    }
}

TEST(ImageSaveOptions, FillMetadataEmptyTextAndKeep)
{
    ImageSaveOptions o = filled("a 1");
    o.fill_metadata(CoreString("p"), CoreString(), true);
    // An empty text adds nothing, so with keeping on the item from before is left alone.
    ASSERT_EQ(o.metadata.get_count(), 1u);
    o.fill_metadata(CoreString("p"), CoreString(), false);
    // With keeping off, the old items go even though the text brings no new ones.
    EXPECT_EQ(o.metadata.get_count(), 0u);

    o = filled("a 1 b 2");
    o.fill_metadata(CoreString("p"), CoreString("c 3"), false);
    ASSERT_EQ(o.metadata.get_count(), 1u);
    // a and b were cleared before the text was read, so nothing is left that c could clash with.
    expect_item(o.metadata[0], "c", values_of({CoreVariant(3)}));
}

TEST(ImageSaveOptions, FillMetadataPrefixesDuplicateKeysOnce)
{
    // Twice the same text: every key of the second call is found.
    ImageSaveOptions o = filled("a 1 b 2");
    o.fill_metadata(CoreString("layer"), CoreString("a 3 b 4"), true);
    // Repeated keys do not overwrite: a and b stay at 0 and 1, and the new values follow under
    // prefixed names.
    ASSERT_EQ(o.metadata.get_count(), 4u);
    expect_item(o.metadata[2], "layer_a", values_of({CoreVariant(3)}));
    expect_item(o.metadata[3], "layer_b", values_of({CoreVariant(4)}));

    // The prefixed key exists too: still one prefix.
    o.fill_metadata(CoreString("layer"), CoreString("a 5"), true);
    ASSERT_EQ(o.metadata.get_count(), 5u);
    // Items 2 and 4 now share the name layer_a. The prefix marks a clash but does not promise a
    // unique name.
    expect_item(o.metadata[4], "layer_a", values_of({CoreVariant(5)}));

    // A key repeated within one text meets the item placed earlier by the same call.
    const ImageSaveOptions same = filled("k 1 k 2");
    ASSERT_EQ(same.metadata.get_count(), 2u);
    expect_item(same.metadata[0], "k", values_of({CoreVariant(1)}));
    expect_item(same.metadata[1], "layer_k", values_of({CoreVariant(2)}));
}

TEST(ImageSaveOptions, CanvasMetadataAppendedAfterCallerItems)
{
    ImageCanvas canvas(true);
    ImageSaveOptions o = filled("a 1");
    // A canvas without metadata adds nothing.
    o.add_image_canvas_meta_data(canvas);
    EXPECT_EQ(o.metadata.get_count(), 1u);

    canvas.add_meta_data(CoreString("exposure"), values_of({CoreVariant(1.5)}));
    canvas.add_meta_data(CoreString("a"), values_of({CoreVariant(CoreString("again"))}));
    o.add_image_canvas_meta_data(canvas);
    // The caller's item stays in front, and the canvas items follow in the order they were added
    // to the canvas.
    ASSERT_EQ(o.metadata.get_count(), 3u);
    expect_item(o.metadata[0], "a", values_of({CoreVariant(1)}));
    expect_item(o.metadata[1], "exposure", values_of({CoreVariant(1.5)}));
    // Not merged nor prefixed.
    expect_item(o.metadata[2], "a", values_of({CoreVariant(CoreString("again"))}));
}

TEST(ImageSaveOptions, CopiesAndMoves)
{
    const CoreArray<CoreString> names{CoreString("r"), CoreString("g")};
    ImageSaveOptions src = filled("a 1 b \"t\"");
    src.pixel_aspect_ratio = 2.0f;
    src.color_space = CoreString("ACES|acescg");
    // The options hold a pointer and not the list, so names has to outlive them, and copies point
    // to the same list.
    src.channel_names = &names;
    src.format = ImageIOFileFormat::SAVE_TIFF_16;
    src.compression = ImageIOFileFormat::COMPRESSION_PIZ;

    // Shared by the copy and move checks. channel_names is compared by address, the metadata by
    // content.
    auto expect_like_src = [&](const ImageSaveOptions& o) {
        EXPECT_EQ(o.pixel_aspect_ratio, 2.0f);
        EXPECT_EQ(o.color_space, CoreString("ACES|acescg"));
        EXPECT_EQ(o.channel_names, &names);
        EXPECT_EQ(o.format, ImageIOFileFormat::SAVE_TIFF_16);
        EXPECT_EQ(o.compression, ImageIOFileFormat::COMPRESSION_PIZ);
        ASSERT_EQ(o.metadata.get_count(), 2u);
        expect_item(o.metadata[0], "a", values_of({CoreVariant(1)}));
        expect_item(o.metadata[1], "b", values_of({CoreVariant(CoreString("t"))}));
    };

    ImageSaveOptions copy(src);
    expect_like_src(copy);
    // Changes the copy to show that its metadata is its own; src is then checked again.
    copy.metadata[0].name = CoreString("changed");
    expect_like_src(src);

    // Has three items where src has two, so the assignment must also drop the surplus one.
    ImageSaveOptions assigned = filled("z 9 y 8 x 7");
    assigned = src;
    expect_like_src(assigned);
    ImageSaveOptions& self = assigned;
    // An assignment to itself must not clear the metadata before copying it.
    assigned = self;
    expect_like_src(assigned);

    ImageSaveOptions moved(std::move(copy));
    // The move has to empty the source, down to its colour space; nothing is left there to be
    // shared with the new object.
    EXPECT_EQ(copy.metadata.get_count(), 0u);
    EXPECT_TRUE(copy.color_space.is_empty());
    // Checked on its own, since the renamed item was moved along and no longer matches src.
    EXPECT_EQ(moved.metadata[0].name, CoreString("changed"));

    ImageSaveOptions target = filled("q 1");
    target = std::move(assigned);
    expect_like_src(target);
    EXPECT_EQ(assigned.metadata.get_count(), 0u);
}
