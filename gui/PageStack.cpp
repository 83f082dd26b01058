// The page stack: the current page and the pages preserved underneath it.

#include "gui/DefaultGui.h"

#include "lcommon/core/LException.h"
#include "lcommon/core/LLocker.h"

LPtrRefMt<IBaseWindow> DefaultGui::GetCurrentPage() const
{
    return m_currentPage;
}

// Swaps the slot under the page mutex and hands the former page back, so that the callers hide it
// after the lock is gone. A null `page` empties the slot.
LPtrRefMt<IBaseWindow> DefaultGui::ExchangeCurrentPage(IBaseWindow* page)
{
    const LHandle mutex = m_pageMutex->GetHandle();
    LLocker locker(mutex);
    LPtrRefMt<IBaseWindow> previous(m_currentPage);
    if (page)
    {
        // Callers pass a raw pointer and keep their own reference, so the slot gets one for
        // itself.
        page->AddRef();
    }
    m_currentPage.Reset(page, mutex);
    return previous;
}

// Nothing needs hiding here: each page was hidden when it was preserved.
void DefaultGui::ClearPreservedPages()
{
    m_previousPages.SetSize(0, nullptr);
}

void DefaultGui::ShowPage(LPtrRef<IBaseWindow> page)
{
    try
    {
        L_ASSERT(page.Valid());
        ClearPreservedPages();
        // Going on would show the page and then hide it as its own predecessor. The preserved
        // pages are dropped even in this case.
        if (page.Get() == m_currentPage.Get())
        {
            return;
        }
        ReplaceCurrentPage(page);
    }
    L_CATCH_ADD_CALLER()
}

// Leaves the preserved pages alone, so a page shown over others can be rebuilt and the way back
// still works.
void DefaultGui::ReplaceCurrentPage(LPtrRef<IBaseWindow> page)
{
    try
    {
        L_ASSERT(page.Valid());
        // The new page comes up before the old one goes, so that the screen is
        // never without a window.
        page->Show(nullptr);
        LPtrRefMt<IBaseWindow> previous = ExchangeCurrentPage(page.Get());
        if (previous.Valid())
        {
            previous->Hide();
        }
    }
    L_CATCH_ADD_CALLER()
}

void DefaultGui::ShowPagePreservePrevious(LPtrRef<IBaseWindow> page)
{
    try
    {
        L_ASSERT(page.Valid());
        // Preserving the current page underneath itself would hide it.
        if (page.Get() == m_currentPage.Get())
        {
            return;
        }
        page->Show(nullptr);
        LPtrRefMt<IBaseWindow> previous = ExchangeCurrentPage(page.Get());
        if (previous.Valid())
        {
            m_previousPages.Add(previous);
            previous->Hide();
        }
    }
    L_CATCH_ADD_CALLER()
}

void DefaultGui::HidePageRestorePrevious()
{
    try
    {
        const unsigned int count = m_previousPages.GetCount();
        L_ASSERT_TEXT(count > 0, "m_previousPages.GetCount() > 0");
        // This reference keeps the page once the array has dropped its own. With A and B preserved
        // under C, B is shown, A stays preserved and C is hidden.
        LPtrRefMt<IBaseWindow> restored(m_previousPages[count - 1]);
        restored->Show(nullptr);
        m_previousPages.SetSize(count - 1, nullptr);
        LPtrRefMt<IBaseWindow> previous = ExchangeCurrentPage(restored.Get());
        if (previous.Valid())
        {
            previous->Hide();
        }
    }
    L_CATCH_ADD_CALLER()
}

void DefaultGui::HidePage()
{
    try
    {
        ClearPreservedPages();
        LPtrRefMt<IBaseWindow> previous = ExchangeCurrentPage(nullptr);
        if (previous.Valid())
        {
            previous->Hide();
        }
    }
    L_CATCH_ADD_CALLER()
}
