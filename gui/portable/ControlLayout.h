#pragma once

// The declared layout of a window's controls: for each control, which of its
// edges follow a change of the layout along each axis, as an anchor table
//
//     {IDC_TEXT, Anchor::ResizeY}, {IDC_HELP_LINK, Anchor::MoveY}
//
// applied for one delta at a time (the window grows by 40 pixels: the text box
// grows with it and the help link moves down). Only the rectangle arithmetic
// lives here; the windows apply it to their controls (gui/BaseWindow.h).

namespace ControlLayout
{

// A rectangle in pixels: left and top inside, right and bottom just outside.
struct Rect
{
    long m_left;
    long m_top;
    long m_right;
    long m_bottom;
};

inline bool operator==(const Rect& a, const Rect& b)
{
    return a.m_left == b.m_left && a.m_top == b.m_top && a.m_right == b.m_right && a.m_bottom == b.m_bottom;
}

// What the layout changes by, in pixels.
struct Delta
{
    long m_dx;
    long m_dy;
};

// The edges of a control that follow the delta: each named edge moves by the
// delta of its axis, the others keep their place.
enum class Anchor : unsigned int
{
    Keep = 0,
    LeftEdge = 1,
    RightEdge = 2,
    TopEdge = 4,
    BottomEdge = 8,
    // Moves along x (both edges), grows along x (the right edge).
    MoveX = LeftEdge | RightEdge,
    ResizeX = RightEdge,
    MoveY = TopEdge | BottomEdge,
    ResizeY = BottomEdge,
};

constexpr Anchor operator|(Anchor a, Anchor b)
{
    return static_cast<Anchor>(static_cast<unsigned int>(a) | static_cast<unsigned int>(b));
}

// One line of an anchor table: a control and how it follows.
struct ControlAnchor
{
    unsigned int m_id;
    Anchor m_anchor;
};

// `rect` with the edges that `anchor` names moved by `delta`.
Rect Apply(const Rect& rect, Anchor anchor, Delta delta);

} // namespace ControlLayout
