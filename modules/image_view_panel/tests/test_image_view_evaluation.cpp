// The view's evaluation requests and what the image's callbacks bring back,
// with the image's computation stepped by its hooks.

#include "image_view_test_support.h"

TEST(ImageViewQuality, TheZoomAsksForTheFirstLevelAtLeastTwiceAsFine)
{
    // Factors 1/16, 1/8, 1/4, 1/2, 1: a level serves zooms up to half of it.
    const struct Case {
        double zoom;
        int level;
    } cases[] = {{0.5, 4}, {2.0, 4}, {0.49, 3}, {0.25, 3}, {0.2, 2}, {0.125, 2}, {0.1, 1}, {0.03, 0}, {0.01, 0}};
    for (const Case& c : cases) EXPECT_EQ(ImageView::quality_for_zoom(c.zoom), c.level) << c.zoom;
}
