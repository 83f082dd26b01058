#include "lcommon/system/OsSeams.h"

#include <atomic>

namespace LCommon
{
namespace System
{

namespace
{

// The replacement in use; null for the real functions. Both are usable before any dynamic
// initialisation has run, so that objects built during start-up may call through the table.
std::atomic<const OsCalls*> g_current(nullptr);

} // namespace

const OsCalls& RealOsCalls()
{
    static const OsCalls real = {
        &::CreateFileMappingU, &::MapViewOfFile,   &::CreateThread,  &::TerminateThread,
        &::CreateMutexU,       &::CreateEventU,    &::RegOpenKeyExU, &::RegCreateKeyExU,
        &::RegCloseKey,        &::QueryDosDeviceU, &::GetTickCount,
    };
    return real;
}

const OsCalls& Os()
{
    const OsCalls* current = g_current.load(std::memory_order_acquire);
    return current ? *current : RealOsCalls();
}

ScopedOsCalls::ScopedOsCalls(const OsCalls& calls)
    : m_calls(calls), m_previous(g_current.exchange(&m_calls, std::memory_order_acq_rel))
{
}

ScopedOsCalls::~ScopedOsCalls()
{
    g_current.store(m_previous, std::memory_order_release);
}

} // namespace System
} // namespace LCommon
