// The page transform: where the page's corners land in the displayed box for
// every rotation, the integer fitting rule, and the inverse.
#include "support/ZeloTest.h"

#include <cmath>

#include "engines/pdf/PdfPageTransform.h"

namespace {

// Applies m to (x, y) and rounds each coordinate to the nearest integer, so tiny float errors in
// the matrix do not shift an expected pixel.
POINT Map(const fz_matrix& m, float x, float y)
{
    fz_point p = fz_transform_point(fz_make_point(x, y), m);
    return {static_cast<LONG>(lroundf(p.x)), static_cast<LONG>(lroundf(p.y))};
}

// One case: page box, its /Rotate, an extra view rotation and the target box size in pixels.
struct CornerCase {
    const char* name;
    PdfPageBox box;
    int pageRotate;
    int viewRotation;
    int width;
    int height;
    // Where the page's top-left (x0, y1) and bottom-right (x1, y0) corners land.
    POINT topLeft;
    POINT bottomRight;
};

TEST(PdfPageTransform, PageCornersLandOnTheDisplayedBox)
{
    const PdfPageBox letter = {0, 0, 612, 792};
    const PdfPageBox shifted = {10, 20, 622, 812};
    // The rotations add: Rotate 90 sends letter's top-left (0, 792) to (792, 0), the top-right of
    // a 792 x 612 box; 270 + 90 = 360 is upright, 450 acts as 90 and -90 as 270. The shifted box
    // lands like letter, so the box origin is removed first, and 816 / 612 = 1056 / 792 = 96 / 72
    // is the scale.
    const CornerCase cases[] = {
        {"no rotation fills 612 x 792", letter, 0, 0, 612, 792, {0, 0}, {612, 792}},
        {"Rotate 90 fills 792 x 612, width running down", letter, 90, 0, 792, 612, {792, 0}, {0, 612}},
        {"Rotate 180", letter, 180, 0, 612, 792, {612, 792}, {0, 0}},
        {"Rotate 270", letter, 270, 0, 792, 612, {0, 612}, {792, 0}},
        {"view -90 is 270", letter, 0, -90, 792, 612, {0, 612}, {792, 0}},
        {"view 90 on Rotate 270 is upright", letter, 270, 90, 612, 792, {0, 0}, {612, 792}},
        {"view 450 is 90", letter, 0, 450, 792, 612, {792, 0}, {0, 612}},
        {"MediaBox away from the origin", shifted, 0, 0, 612, 792, {0, 0}, {612, 792}},
        {"scaled by 96/72", letter, 0, 0, 816, 1056, {0, 0}, {816, 1056}},
        {"Rotate 90 at 96 dpi", letter, 90, 0, 1056, 816, {1056, 0}, {0, 816}},
    };
    for (const CornerCase& c : cases) {
        // The final false requests the page-to-box direction; the inverse test passes true for the
        // way back.
        fz_matrix m = ComputePageTransform(c.box, c.pageRotate, c.width, c.height, c.viewRotation, false);
        // PDF y grows upward, so the page's top-left corner is (x0, y1) and its bottom-right is
        // (x1, y0).
        POINT tl = Map(m, static_cast<float>(c.box.x0), static_cast<float>(c.box.y1));
        POINT br = Map(m, static_cast<float>(c.box.x1), static_cast<float>(c.box.y0));
        EXPECT_EQ(tl.x, c.topLeft.x) << c.name;
        EXPECT_EQ(tl.y, c.topLeft.y) << c.name;
        EXPECT_EQ(br.x, c.bottomRight.x) << c.name;
        EXPECT_EQ(br.y, c.bottomRight.y) << c.name;
    }
}

TEST(PdfPageTransform, IntegerFittingRule)
{
    const PdfPageBox portrait = {0, 0, 612, 792};
    const PdfPageBox landscape = {0, 0, 792, 612};
    struct Case {
        const char* name;
        PdfPageBox box;
        int width;
        int height;
        POINT bottomRight;
    } cases[] = {
        // 1000 / 792 = 1 > 612 / 792 = 0: the width becomes 612 x 792 / 792.
        {"wider box keeps the page's proportions", portrait, 1000, 792, {612, 792}},
        // 612 / 1000 = 0 = 612 / 792: equal quotients leave both as given.
        {"equal quotients keep the box", portrait, 612, 1000, {612, 1000}},
        // 300 / 500 = 0 < 792 / 612 = 1: the height becomes 300 x 612 / 792.
        {"taller box keeps the page's proportions", landscape, 300, 500, {300, 231}},
    };
    for (const Case& c : cases) {
        const PdfPageBox& box = c.box;
        fz_matrix m = ComputePageTransform(box, 0, c.width, c.height, 0, false);
        // 300 x 612 / 792 = 231.8, yet the corner lands at 231 even though Map rounds to nearest,
        // so the fitted height is truncated to an integer before the matrix is built.
        POINT br = Map(m, static_cast<float>(box.x1), static_cast<float>(box.y0));
        EXPECT_EQ(br.x, c.bottomRight.x) << c.name;
        EXPECT_EQ(br.y, c.bottomRight.y) << c.name;
    }
}

TEST(PdfPageTransform, InverseAndDegenerateBoxes)
{
    const PdfPageBox letter = {0, 0, 612, 792};
    // Mapping (100, 700) forward and then through the inverse matrix must return it within 0.01,
    // for every view rotation including -90.
    for (int rotation : {0, 90, 180, 270, -90}) {
        fz_matrix forward = ComputePageTransform(letter, 0, 816, 1056, rotation, false);
        fz_matrix back = ComputePageTransform(letter, 0, 816, 1056, rotation, true);
        fz_point p = fz_transform_point(fz_transform_point(fz_make_point(100, 700), forward), back);
        EXPECT_NEAR(p.x, 100, 0.01) << rotation;
        EXPECT_NEAR(p.y, 700, 0.01) << rotation;
    }
    // No page box, a flat page or a zero-sized target: the identity, no
    // division by zero.
    const PdfPageBox empty = {};
    const PdfPageBox flat = {0, 100, 612, 100};
    // flat has y0 == y1, a page of zero height; empty is all zeros. Both must give the identity
    // despite Rotate 90.
    for (const PdfPageBox& box : {empty, flat}) {
        fz_matrix m = ComputePageTransform(box, 90, 500, 500, 0, false);
        EXPECT_TRUE(fz_is_identity(m));
    }
    EXPECT_TRUE(fz_is_identity(ComputePageTransform(letter, 0, 0, 0, 0, false)));
    // The page and view rotations combine to a multiple of 90: 0 and -90 give 270, a page rotation
    // of 45 gives 0, and 135 with 720 gives 90.
    EXPECT_EQ(NormalizePageRotation(0, -90), 270);
    EXPECT_EQ(NormalizePageRotation(45, 0), 0);
    EXPECT_EQ(NormalizePageRotation(135, 720), 90);
}

} // namespace
