// The declared layout of the controls: which edges of a rectangle follow a delta.

#include "gui/portable/ControlLayout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{

using ControlLayout::Anchor;
using ControlLayout::Apply;
using ControlLayout::Delta;
using ControlLayout::Rect;

// Comparing text makes a failure print both rectangles whole, such as "89,7-269,104". The buffer
// holds the longest case: four 64-bit values of 20 characters, three separators and the terminator
// take 84 bytes.
std::string Describe(const Rect& r)
{
    char text[96];
    std::snprintf(text, sizeof text, "%ld,%ld-%ld,%ld", r.m_left, r.m_top, r.m_right, r.m_bottom);
    return text;
}

struct ApplyCase
{
    const char* name;
    Anchor anchor;
    Delta delta;
    Rect expected;
};

TEST(ControlLayoutTest, EachNamedEdgeFollowsTheDeltaOfItsAxisAndNoOtherMoves)
{
    // The control is 180 wide and 97 high. Its four coordinates all differ, so an edge that lands
    // on another's value shows up. Rows that name one axis still give a nonzero delta on the
    // other, which would expose an edge following the wrong one.
    const Rect control = {89, 7, 269, 104};
    const ApplyCase cases[] = {
        {"keep", Anchor::Keep, {30, 40}, {89, 7, 269, 104}},
        {"move x", Anchor::MoveX, {30, 40}, {119, 7, 299, 104}},
        {"move x back", Anchor::MoveX, {-82, 40}, {7, 7, 187, 104}},
        {"resize x", Anchor::ResizeX, {30, 40}, {89, 7, 299, 104}},
        {"move y", Anchor::MoveY, {30, 40}, {89, 47, 269, 144}},
        {"resize y", Anchor::ResizeY, {30, 40}, {89, 7, 269, 144}},
        {"shrink y", Anchor::ResizeY, {30, -40}, {89, 7, 269, 64}},
        // Widening leftwards into a hidden control's place: the right edge stays.
        {"left edge", Anchor::LeftEdge, {-82, 40}, {7, 7, 269, 104}},
        {"top edge", Anchor::TopEdge, {30, -5}, {89, 2, 269, 104}},
        {"move both", Anchor::MoveX | Anchor::MoveY, {-3, 5}, {86, 12, 266, 109}},
        {"move x, resize y", Anchor::MoveX | Anchor::ResizeY, {-3, 5}, {86, 7, 266, 109}},
        {"resize both", Anchor::ResizeX | Anchor::ResizeY, {-3, 5}, {89, 7, 266, 109}},
        {"zero delta", Anchor::MoveX | Anchor::MoveY, {0, 0}, {89, 7, 269, 104}},
    };
    // Each row starts from the same untouched rectangle, so rows can be added or reordered freely.
    for (const ApplyCase& c : cases)
    {
        EXPECT_EQ(Describe(c.expected), Describe(Apply(control, c.anchor, c.delta))) << c.name;
    }
}

} // namespace
