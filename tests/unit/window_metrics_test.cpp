/*
 * Checks the conversions between a page's logical size and its window's outer size: the page size
 * is scaled by DPI over 96 and the frame is added on; the frame is recovered from a page's
 * measured CSS size, and a window is grown to fit a minimum page size.
 */
#include "host/window_metrics.h"

#include <gtest/gtest.h>

namespace tessaro::host {
namespace {

TEST(WindowMetrics, OuterSizeLeavesThePageItsLogicalSize) {
    struct Case {
        unsigned dpi;
        PixelSize frame, outer;
    };
    const Case cases[] = {
        {96, {16, 39}, {996, 719}},
        {144, {22, 54}, {1492, 1074}},
        {120, {0, 0}, {1225, 850}},
        {0, {16, 39}, {996, 719}},  // no DPI known: 96
    };
    // At 144 DPI the scale is 1.5, so 980 x 680 becomes 1470 + 22 by 1020 + 54, which is 1492 x
    // 1074.
    for (const auto& c : cases) EXPECT_EQ(outer_for_inner({980, 680}, c.dpi, c.frame), c.outer) << c.dpi;
}

TEST(WindowMetrics, FrameComesFromThePagesOwnMeasure) {
    EXPECT_EQ(frame_around_page({996, 719}, 980, 680, 1.0), (PixelSize{16, 39}));
    EXPECT_EQ(frame_around_page({1492, 1074}, 980, 680, 1.5), (PixelSize{22, 54}));
    // A zoomed page: fewer CSS pixels, each larger; the frame stays the same.
    EXPECT_EQ(frame_around_page({996, 719}, 784, 544, 1.25), (PixelSize{16, 39}));
    // Zero, negative or NaN sizes, a zero or huge ratio, and a page wider than the window all give
    // no frame.
    for (auto [w, h, ratio] : {std::tuple{0.0, 680.0, 1.0}, {980.0, -1.0, 1.0}, {980.0, 680.0, 0.0},
                               {2000.0, 680.0, 1.0}, {980.0, 680.0, 1e308}, {NAN, 680.0, 1.0}})
        EXPECT_FALSE(frame_around_page({996, 719}, w, h, ratio)) << w << " " << h << " " << ratio;
}

TEST(WindowMetrics, MinimumMeasuresThePageNotTheWindow) {
    const PixelSize frame{16, 39};
    // 860 x 560 of page needs 876 x 599 of window at 96 DPI.
    EXPECT_FALSE(grow_to_minimum({876, 599}, {860, 560}, 96, frame));
    EXPECT_EQ(grow_to_minimum({870, 599}, {860, 560}, 96, frame), (PixelSize{876, 599}));
    EXPECT_EQ(grow_to_minimum({1200, 560}, {860, 560}, 96, frame), (PixelSize{1200, 599}));
    // At 192 DPI the page doubles to 1720 x 1120, and the frame is added unscaled.
    EXPECT_EQ(grow_to_minimum({400, 300}, {860, 560}, 192, frame), (PixelSize{1736, 1159}));
}

}  // namespace
}  // namespace tessaro::host
