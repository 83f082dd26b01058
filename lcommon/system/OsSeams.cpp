#include "lcommon/system/OsSeams.h"

#include <atomic>

namespace LCommon
{
namespace System
{

namespace
{

const OsCalls kRealCalls = {
    &::CreateFileMappingU, &::MapViewOfFile,   &::CreateThread,  &::TerminateThread,
    &::CreateMutexU,       &::CreateEventU,    &::RegOpenKeyExU, &::RegCreateKeyExU,
    &::RegCloseKey,        &::QueryDosDeviceU, &::GetTickCount,
};

std::atomic<const OsCalls*> g_current(&kRealCalls);

} // namespace

const OsCalls& RealOsCalls()
{
    return kRealCalls;
}

const OsCalls& Os()
{
    return *g_current.load(std::memory_order_acquire);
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
