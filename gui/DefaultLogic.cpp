/*
 * Stores the GUI through a checked downcast.
 */
#include "gui/DefaultLogic.h"

#include "gui/DefaultGui.h"
#include "lcommon/core/LAssert.h"

void DefaultLogic::SetGui(IGui* gui)
{
    // Null if `gui` is null or another type.
    m_gui = dynamic_cast<DefaultGui*>(gui);
    L_ASSERT_TEXT(m_gui != nullptr, "m_gui != NULL");
}
