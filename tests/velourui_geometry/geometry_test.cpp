/*
 * Checks UI::CPoint, CSize and CRect, used both as values and where the platform POINT, SIZE and
 * RECT are expected. The cases cover decoding a mouse lParam, point and size arithmetic, rectangle
 * extents, corner references that alias the edges, centring, inflating, offsetting, emptiness, hit
 * tests and equality. Rectangles are never normalised, so swapped edges give negative extents and
 * count as empty.
 */
#include "velourui/Geometry.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using UI::CPoint;
using UI::CRect;
using UI::CSize;

// The types must be usable where the window-model twins are expected.
void MoveBy(RECT* rc, LONG dx) { rc->left += dx; rc->right += dx; }
// SumOf takes a const POINT reference, so passing a CPoint checks the implicit conversion.
LONG SumOf(const POINT& pt) { return pt.x + pt.y; }

// Each 16-bit half is sign-extended on its own: 0xFFFF0005 gives x 5 and y -1, and 0x80007FFF
// gives x 32767 and y -32768.
TEST(Geometry, MouseLParamIsSignExtendedPerHalf) {
    struct Case { LPARAM lp; LONG x; LONG y; };
    const Case cases[] = {
        {static_cast<LPARAM>(0xFFFF0005u), 5, -1},
        {static_cast<LPARAM>(0x0001FFFBu), -5, 1},
        {MAKELPARAM(1920, 1080), 1920, 1080},
        {static_cast<LPARAM>(0x80007FFFu), 32767, -32768},
    };
    for (const auto& c : cases) {
        const CPoint pt(c.lp);
        EXPECT_EQ(pt.x, c.x) << std::hex << c.lp;
        EXPECT_EQ(pt.y, c.y) << std::hex << c.lp;
    }
#if INTPTR_MAX > INT32_MAX
    // Only the low 32 bits of a pointer-sized lParam carry the position.
    const CPoint high(static_cast<LPARAM>(0x12345678FFFF0005ll));
    EXPECT_EQ(high, CPoint(5, -1));
#endif
}

TEST(Geometry, PointAndSizeArithmetic) {
    CPoint pt(3, 4);
    // Both SIZE and POINT can be added component by component: (3,4) plus (2,-10) gives (5,-6).
    pt += SIZE{2, -10};
    EXPECT_EQ(pt, (POINT{5, -6}));
    pt += POINT{-5, 6};
    EXPECT_EQ(pt, CPoint());
    EXPECT_FALSE(pt == (POINT{0, 1}));

    CSize sz(10, 20);
    sz += SIZE{-1, 5};
    EXPECT_EQ(sz, (SIZE{9, 25}));
    EXPECT_FALSE(sz == (SIZE{9, 24}));
    EXPECT_EQ(SumOf(CPoint(2, 3)), 5);
}

TEST(Geometry, RectConstructionAndExtent) {
    const CRect fromEdges(1, 2, 11, 22);
    EXPECT_EQ(fromEdges.Width(), 10);
    EXPECT_EQ(fromEdges.Height(), 20);
    EXPECT_EQ(fromEdges.Size(), CSize(10, 20));

    // The corner-and-size form sets right to left plus cx and bottom to top plus cy: (-5,5) with
    // (10,3) gives (-5,5,5,8).
    const CRect fromCorner(POINT{-5, 5}, SIZE{10, 3});
    EXPECT_EQ(fromCorner, CRect(-5, 5, 5, 8));

    const RECT raw{7, 8, 9, 10};
    CRect copy(raw);
    EXPECT_EQ(copy, raw);
    copy = RECT{0, 0, 1, 1};
    EXPECT_EQ(copy, CRect(0, 0, 1, 1));

    // Nothing normalises: swapped edges give a negative width.
    const CRect swapped(10, 0, 0, 5);
    EXPECT_EQ(swapped.Width(), -10);
    EXPECT_TRUE(swapped.IsRectEmpty());
}

TEST(Geometry, CornersAreViewsOfTheRect) {
    CRect rc(1, 2, 3, 4);
    EXPECT_EQ(rc.TopLeft(), CPoint(1, 2));
    EXPECT_EQ(rc.BottomRight(), CPoint(3, 4));
    // TopLeft and BottomRight return references into the rectangle itself, so writing through them
    // moves the edges.
    rc.TopLeft() = CPoint(-1, -2);
    rc.BottomRight().x = 30;
    EXPECT_EQ(rc, CRect(-1, -2, 30, 4));

    MoveBy(&rc, 1);
    EXPECT_EQ(rc, CRect(0, -2, 31, 4));
}

// Built optimised even in debug builds: a corner reference and the rect's
// own edge are the same memory, and the optimiser must not assume otherwise.
#if defined(__GNUC__) && !defined(__clang__)
#define VELOUR_OPTIMISED __attribute__((noinline, optimize("O2")))
#else
#define VELOUR_OPTIMISED __attribute__((noinline))
#endif
// Because corner is rc's own top-left, writing corner.x must overwrite the left edge that was just
// set, so the reread returns 5 and not 1.
VELOUR_OPTIMISED LONG WriteEdgeThenCorner(CRect& rc, CPoint& corner) {
    rc.left = 1;
    corner.x = 5;
    return rc.left;
}
// Here the edge is written last through rc, so reading back through the BottomRight corner must
// see 5.
VELOUR_OPTIMISED LONG WriteCornerThenEdge(CRect& rc, CPoint& corner) {
    corner.y = 1;
    rc.bottom = 5;
    return corner.y;
}

TEST(Geometry, CornerReferencesAliasTheEdges) {
    CRect rc;
    EXPECT_EQ(WriteEdgeThenCorner(rc, rc.TopLeft()), 5);
    EXPECT_EQ(WriteCornerThenEdge(rc, rc.BottomRight()), 5);
}

TEST(Geometry, CenterPointTruncatesTowardZero) {
    // The centre truncates toward zero: (-3+0)/2 gives -1. The last case shows that edges near
    // INT_MAX give INT_MAX - 1 without overflowing.
    EXPECT_EQ(CRect(-3, -3, 0, 0).CenterPoint(), CPoint(-1, -1));
    EXPECT_EQ(CRect(0, 0, 3, 5).CenterPoint(), CPoint(1, 2));
    EXPECT_EQ(CRect(INT_MAX - 1, 0, INT_MAX, 0).CenterPoint(), CPoint(INT_MAX - 1, 0));
}

TEST(Geometry, InflateAndOffset) {
    CRect rc(0, 0, 10, 10);
    // The four arguments push left, top, right and bottom outward, so negative values shrink the
    // rectangle. A 3 x 3 rectangle shrunk by 2 on each side crosses over to (2,2,1,1).
    rc.InflateRect(-2, -2, -2, -2);
    EXPECT_EQ(rc, CRect(2, 2, 8, 8));

    CRect small(0, 0, 3, 3);
    small.InflateRect(-2, -2, -2, -2);
    EXPECT_EQ(small, CRect(2, 2, 1, 1));
    EXPECT_TRUE(small.IsRectEmpty());

    CRect grown(5, 5, 6, 6);
    grown.InflateRect(1, 2, 3, 4);
    EXPECT_EQ(grown, CRect(4, 3, 9, 10));

    grown.OffsetRect(-4, 7);
    EXPECT_EQ(grown, CRect(0, 10, 5, 17));
}

TEST(Geometry, EmptinessAndHitTesting) {
    EXPECT_TRUE(CRect().IsRectEmpty());
    EXPECT_TRUE(CRect(0, 0, 5, 0).IsRectEmpty());
    EXPECT_FALSE(CRect(0, 0, 1, 1).IsRectEmpty());

    const CRect rc(0, 0, 10, 20);
    struct Case { POINT pt; BOOL inside; };
    const Case cases[] = {
        {{0, 0}, TRUE}, {{9, 19}, TRUE}, {{10, 5}, FALSE}, {{5, 20}, FALSE}, {{-1, 5}, FALSE},
    };
    // Left and top edges are inside and right and bottom edges are outside: (9,19) hits, while
    // (10,5) and (5,20) miss.
    for (const auto& c : cases) EXPECT_EQ(rc.PtInRect(c.pt), c.inside) << c.pt.x << "," << c.pt.y;
    // A rectangle of zero size contains no point, not even its own corner.
    EXPECT_FALSE(CRect(5, 5, 5, 5).PtInRect(POINT{5, 5}));
}

TEST(Geometry, RectEquality) {
    const CRect a(1, 2, 3, 4);
    EXPECT_TRUE(a == (RECT{1, 2, 3, 4}));
    EXPECT_FALSE(a != (RECT{1, 2, 3, 4}));
    // Each case changes exactly one edge, so equality has to compare all four edges.
    for (const RECT& other : {RECT{0, 2, 3, 4}, RECT{1, 0, 3, 4}, RECT{1, 2, 0, 4}, RECT{1, 2, 3, 0}}) {
        EXPECT_TRUE(a != other);
        EXPECT_FALSE(a == other);
    }
}

}  // namespace
