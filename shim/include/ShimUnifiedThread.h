#pragma once

#include <windows.h>
#include <objidl.h>

#include <memory>

#include "ThreadContext.h"

// Runs the parental-control object's slow queries on threads of their own: one new thread per
// task, any number at once; nothing keeps a list of tasks and nothing waits for them.
//
// The callback object lives in the caller's single-threaded apartment. It crosses to the task
// through the process's global interface table, and the task, always in a single-threaded
// apartment of its own, calls it through a proxy fetched there. The registration is revoked when
// the task ends, so the callback object itself is only ever released in its own apartment.
//
// A task keeps what it uses alive until its thread ends: its context (the arguments and a strong
// reference to the object's shared part), a module lock (DllCanUnloadNow answers S_FALSE until
// then) and a reference to the library, given back as the thread exits.
class CShimUnifiedThread {
public:
    // A task's work: it owns the context, and gets the callback object as a proxy for the task's
    // apartment, or null when there is none or it could not be fetched.
    using Procedure = HRESULT (*)(std::unique_ptr<CThreadContext> context, IDispatch* callback) noexcept;
    // Enters the task thread's apartment; anything but S_OK ends the task unrun.
    using ApartmentEntry = HRESULT (*)() noexcept;

    explicit CShimUnifiedThread(ApartmentEntry enterApartment = &EnterSingleThreadedApartment) noexcept
        : m_enterApartment(enterApartment)
    {
    }
    CShimUnifiedThread(const CShimUnifiedThread&) = delete;
    CShimUnifiedThread& operator=(const CShimUnifiedThread&) = delete;

    // The process's task runner.
    static CShimUnifiedThread& Instance() noexcept;

    // Starts a thread that runs procedure(context, callback). S_OK once it runs; otherwise the
    // failure (the table's HRESULT, or HRESULT_FROM_WIN32 of the thread start), with the
    // context freed and nothing left registered; E_INVALIDARG without a procedure or a context.
    // Called on the callback object's thread.
    HRESULT AddShimAsyncTask(Procedure procedure, std::unique_ptr<CThreadContext> context,
                             IDispatch* callback) const noexcept;

private:
    struct TaskRecord;

    static HRESULT EnterSingleThreadedApartment() noexcept;
    static DWORD WINAPI ThreadProc(void* parameter);
    static void RunTask(std::unique_ptr<TaskRecord> record) noexcept;

    ApartmentEntry m_enterApartment;
};
