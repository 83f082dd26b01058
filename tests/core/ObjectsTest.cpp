/*
 * Tests shared ownership and locking. A reference-counted object starts with one reference, the
 * pointer classes adopt it without adding another, and the last release destroys the object. The
 * Mt variant pairs the object with a mutex and must hold it during reference operations, which a
 * checking pointee verifies from inside. The locker holds a mutex for a scope and turns a failed
 * wait or release into an exception, even from its destructor.
 */
#include "tests/support/Exceptions.h"
#include "tests/support/Text.h"

#include "lcommon/core/LLocker.h"
#include "lcommon/core/LPtrRef.h"
#include "lcommon/core/LPtrRefMt.h"
#include "lcommon/core/LRefObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

using TestSupport::ThrownMessage;
using TestSupport::U16;

namespace
{

class Probe : public LRefObject
{
public:
    explicit Probe(bool* destroyed = nullptr) : m_destroyed(destroyed) {}
    // The base destructor throws when references remain, so this one must let exceptions out; a
    // noexcept destructor would end the process. The flag is set before the base part runs.
    ~Probe() noexcept(false) override
    {
        if (m_destroyed)
        {
            *m_destroyed = true;
        }
    }
    void ForceCount(uint32_t count) { m_uReferenceCount = count; }

private:
    bool* m_destroyed;
};

const char kDestructorCondition[] =
    "Assertion failed, ( m_uReferenceCount == 0 ) || ( m_uReferenceCount == 1 )";

} // namespace

TEST(RefObject, CountsAndDeletesOnLastRelease)
{
    bool destroyed = false;
    Probe* probe = new Probe(&destroyed);
    EXPECT_EQ(1u, probe->GetReferenceCount());
    EXPECT_EQ(2u, probe->AddRef());
    probe->Release();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(1u, probe->GetReferenceCount());
    // The pointer dangles after this call, so the result is read from the flag outside the object.
    probe->Release();
    EXPECT_TRUE(destroyed);
}

TEST(RefObject, DestructionRules)
{
    // Only the creator's reference: destroying a local is fine.
    EXPECT_EQ("<no exception>", ThrownMessage<LMessageException>([] { Probe local; }));
    // Another reference remains: the destructor reports it.
    EXPECT_EQ(kDestructorCondition, ThrownMessage<LMessageException>(
                                        []
                                        {
                                            Probe local;
                                            // The count is 2 when the scope ends, which the
                                            // destructor's condition of 0 or 1 rejects.
                                            local.AddRef();
                                        }));
}

TEST(RefObject, ZeroCountIsMisuse)
{
    // Lives on the stack, so the assertion in Release has to fire before a delete is tried.
    Probe probe;
    probe.ForceCount(0);
    EXPECT_EQ("Assertion failed, m_uReferenceCount > 0",
              ThrownMessage<LMessageException>([&] { probe.AddRef(); }));
    EXPECT_EQ("Assertion failed, m_uReferenceCount > 0",
              ThrownMessage<LMessageException>([&] { probe.Release(); }));
    probe.ForceCount(1);
}

TEST(PtrRef, AdoptsCopiesAndAssigns)
{
    bool firstDestroyed = false;
    bool secondDestroyed = false;
    {
        LPtrRef<Probe> first(new Probe(&firstDestroyed));
        EXPECT_TRUE(first.Valid());
        EXPECT_EQ(1u, first->GetReferenceCount());

        // Releasing before adding would take the count from 1 to 0 and destroy the object still in
        // use.
        first = first; // self-assignment with the only reference
        EXPECT_FALSE(firstDestroyed);
        EXPECT_EQ(1u, first->GetReferenceCount());

        {
            LPtrRef<Probe> copy(first);
            EXPECT_EQ(2u, first->GetReferenceCount());
            EXPECT_EQ(first.Get(), copy.Get());
        }
        EXPECT_EQ(1u, first->GetReferenceCount());

        LPtrRef<Probe> second(new Probe(&secondDestroyed));
        LPtrRef<Probe> holder(first);
        holder = second; // first loses one, second gains one
        EXPECT_EQ(1u, first->GetReferenceCount());
        EXPECT_EQ(2u, second->GetReferenceCount());

        LPtrRef<LRefObject> base(second); // converts to a base pointer
        EXPECT_EQ(3u, second->GetReferenceCount());

        LPtrRef<Probe> empty;
        EXPECT_FALSE(empty.Valid());
        // Assigning an empty pointer only releases: the count falls from 3 to 2, held by second
        // and base.
        holder = empty;
        EXPECT_EQ(2u, second->GetReferenceCount());
    }
    EXPECT_TRUE(firstDestroyed);
    EXPECT_TRUE(secondDestroyed);
}

namespace
{

// Records whether the mutex was held by the calling thread at each reference
// operation: only the owner can release a mutex (the ownership is restored).
class MutexCheckingObject
{
public:
    explicit MutexCheckingObject(LHandle mutex) : m_count(1), m_mutex(mutex) {}

    uint32_t AddRef()
    {
        Check();
        return ++m_count;
    }
    void Release()
    {
        Check();
        if (--m_count == 0)
        {
            delete this;
        }
    }

    // Static, so the tally can be read after the objects are gone, and atomic, because threads
    // reach it without holding the mutex.
    static std::atomic<int> s_unlocked;
    std::atomic<uint32_t> m_count;

private:
    // Tries to release the mutex, which succeeds only for its owner, then takes it back. Another
    // thread can enter in that gap, so the reference count is atomic and does not rely on the
    // mutex alone.
    void Check()
    {
        if (LPlatform::ReleaseMutexObject(m_mutex))
        {
            LPlatform::WaitForMutexObject(m_mutex);
        }
        else
        {
            ++s_unlocked;
        }
    }
    LHandle m_mutex;
};

std::atomic<int> MutexCheckingObject::s_unlocked(0);

} // namespace

TEST(PtrRefMt, ReferenceOperationsHappenUnderTheMutex)
{
    LHandle mutex = LPlatform::CreateMutexObject();
    ASSERT_NE(nullptr, mutex);
    MutexCheckingObject::s_unlocked = 0;
    {
        LPtrRefMt<MutexCheckingObject> holder(new MutexCheckingObject(mutex), mutex);
        MutexCheckingObject* object = holder.Get();
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
        {
            threads.emplace_back(
                [&holder]
                {
                    for (int i = 0; i < 500; ++i)
                    {
                        // Each round adds two references and drops both, so 4 threads of 500
                        // rounds make 4000 additions and 4000 releases, and the count must return
                        // to 1. The threads only copy from holder and never assign to it.
                        LPtrRefMt<MutexCheckingObject> copy(holder);
                        LPtrRefMt<MutexCheckingObject> another(copy);
                    }
                });
        }
        for (std::thread& thread : threads)
        {
            thread.join();
        }
        EXPECT_EQ(1u, object->m_count.load());
        EXPECT_EQ(mutex, holder.GetMutex());

        // Reset releases the old pointee under its mutex and adopts the new one.
        MutexCheckingObject* next = new MutexCheckingObject(mutex);
        // The raw pointer object may not be used after this call, since the holder had its last
        // reference.
        holder.Reset(next, mutex);
        EXPECT_EQ(next, holder.Get());
        EXPECT_EQ(1u, next->m_count.load());
    }
    EXPECT_EQ(0, MutexCheckingObject::s_unlocked.load());
    LPlatform::CloseMutexObject(mutex);
}

TEST(PtrRefMt, EmptyPointerTakesThePairDirectly)
{
    LHandle mutex = LPlatform::CreateMutexObject();
    bool destroyed = false;
    {
        LPtrRefMt<Probe> holder;
        EXPECT_FALSE(holder.Valid());
        holder.Reset(new Probe(&destroyed), mutex);
        LPtrRefMt<Probe> copy(holder);
        EXPECT_EQ(2u, holder->GetReferenceCount());
        // Both sides already share the object, so the count has to stay at 2.
        copy = holder;
        EXPECT_EQ(2u, holder->GetReferenceCount());
    }
    EXPECT_TRUE(destroyed);
    LPlatform::CloseMutexObject(mutex);
}

TEST(Locker, SerialisesAndReportsFailures)
{
    LHandle mutex = LPlatform::CreateMutexObject();
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 1000; ++i)
                {
                    LLocker locker(mutex);
                    const int seen = counter;
                    // Yielding between the read and the write invites another thread in; without
                    // the lock, updates would be lost and the sum could fall below 4000.
                    std::this_thread::yield();
                    counter = seen + 1;
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(4000, counter);

    // A release that fails (the mutex was given up behind the locker's back).
    bool caught = false;
    try
    {
        LLocker locker(mutex);
        // The mutex is given up early, so the locker's destructor releases one it no longer owns
        // and throws at the end of the scope.
        ASSERT_NE(0, LPlatform::ReleaseMutexObject(mutex));
    }
    catch (const LCommon::System::WindowsErrorException& e)
    {
        caught = true;
        EXPECT_STREQ("__cdecl LLocker::~LLocker(void)", e.GetLocation());
        EXPECT_EQ(288u, e.GetWindowsErrorCode()); // ERROR_NOT_OWNER
        ASSERT_NE(nullptr, e.GetFirstCaller());
        EXPECT_NE(nullptr, strstr(e.GetFirstCaller()->GetLocation(), "CheckNzThrowLeImplementation"));
    }
    EXPECT_TRUE(caught);
    LPlatform::CloseMutexObject(mutex);

    // A wait that fails.
    try
    {
        LLocker locker(nullptr);
        ADD_FAILURE() << "no exception";
    }
    catch (const LUnicodeStringException& e)
    {
        EXPECT_STREQ("__cdecl LLocker::LLocker(void *)", e.GetLocation());
        EXPECT_EQ(u"Error code is 6", U16(e.GetMessageText())); // ERROR_INVALID_HANDLE
    }
}

#ifdef _WIN32
TEST(Locker, AbandonedMutexIsReportedAndNotLeftOwned)
{
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    std::thread([mutex] { WaitForSingleObject(mutex, INFINITE); }).join(); // ends owning it
    // The wait does hand over an abandoned mutex, but a constructor that throws gets no destructor
    // call, so the constructor itself must release it.
    EXPECT_THROW({ LLocker locker(mutex); }, LUnicodeStringException);
    DWORD result = 0;
    // A second thread is needed because the owner of a mutex can take it again and would not
    // notice that it was left owned. With a timeout of 0, a mutex still held gives WAIT_TIMEOUT
    // instead of blocking.
    std::thread(
        [&]
        {
            result = WaitForSingleObject(mutex, 0);
            if (result == WAIT_OBJECT_0)
            {
                ReleaseMutex(mutex);
            }
        })
        .join();
    EXPECT_EQ(WAIT_OBJECT_0, result);
    CloseHandle(mutex);
}
#endif
