/*
 * Shifts the edges of a rectangle that an anchor's bits name, x edges by m_dx and y edges by m_dy.
 */
#include "gui/portable/ControlLayout.h"

namespace ControlLayout
{

namespace
{

bool Has(Anchor anchor, Anchor edge)
{
    return (static_cast<unsigned int>(anchor) & static_cast<unsigned int>(edge)) != 0;
}

} // namespace

Rect Apply(const Rect& rect, Anchor anchor, Delta delta)
{
    Rect result = rect;
    // MoveX is 1 | 2 = 3, so with m_dx 40 a left of 10 and a right of 50 become 50 and 90.
    if (Has(anchor, Anchor::LeftEdge))
    {
        result.m_left += delta.m_dx;
    }
    if (Has(anchor, Anchor::RightEdge))
    {
        result.m_right += delta.m_dx;
    }
    if (Has(anchor, Anchor::TopEdge))
    {
        result.m_top += delta.m_dy;
    }
    if (Has(anchor, Anchor::BottomEdge))
    {
        result.m_bottom += delta.m_dy;
    }
    return result;
}

} // namespace ControlLayout
