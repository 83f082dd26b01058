#pragma once

// The owner of a kernel handle a test opens: closed at the end of its scope.
//
//     TestSupport::ScopedHandle event(CreateEventW(nullptr, TRUE, FALSE, name));
//     ASSERT_TRUE(event) << GetLastError();

#include "lcommon/system/HandleOwner.h"

namespace TestSupport
{

using ScopedHandle = LCommon::System::KernelHandle;

} // namespace TestSupport
