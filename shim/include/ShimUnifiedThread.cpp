#include "ShimUnifiedThread.h"

#include <comdef.h>

#include <new>
#include <utility>

#include "ComPtrs.h"
#include "Logging.h"
#include "PexloModule.h"
#include "UniqueHandle.h"

_COM_SMARTPTR_TYPEDEF(IGlobalInterfaceTable, __uuidof(IGlobalInterfaceTable));

namespace {

constexpr wchar_t kLogFile[] = L"include\\ShimUnifiedThread";

CShimUnifiedThread g_shimUnifiedThread;

// Leaves the apartment the task thread entered, after everything the task held there is gone.
class CApartmentExit {
public:
    explicit CApartmentExit(bool entered) noexcept : m_entered(entered) {}
    ~CApartmentExit()
    {
        if (m_entered)
            CoUninitialize();
    }
    CApartmentExit(const CApartmentExit&) = delete;
    CApartmentExit& operator=(const CApartmentExit&) = delete;

private:
    bool m_entered;
};

}  // namespace

// One posted task. Whichever path ends it, its destruction frees the context, revokes the
// registration and drops the module lock (declared first, so it goes last).
struct CShimUnifiedThread::TaskRecord {
    CModuleLock moduleLock;
    Procedure procedure = nullptr;
    ApartmentEntry enterApartment = nullptr;
    std::unique_ptr<CThreadContext> context;
    IGlobalInterfaceTablePtr table;
    DWORD cookie = 0;                // 0: no callback object
    Vantor::UniqueModule library;    // the thread's own reference to this library

    ~TaskRecord() { Revoke(); }

    void Revoke() noexcept
    {
        if (cookie != 0 && table)
            table->RevokeInterfaceFromGlobal(cookie);
        cookie = 0;
    }
};

CShimUnifiedThread& CShimUnifiedThread::Instance() noexcept
{
    return g_shimUnifiedThread;
}

HRESULT CShimUnifiedThread::EnterSingleThreadedApartment() noexcept
{
    return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

HRESULT CShimUnifiedThread::AddShimAsyncTask(Procedure procedure, std::unique_ptr<CThreadContext> context,
                                             IDispatch* callback) const noexcept
{
    constexpr wchar_t kFunction[] = L"CShimUnifiedThread::AddShimAsyncTask";
    if (!procedure || !context)
        return E_INVALIDARG;
    std::unique_ptr<TaskRecord> record(new (std::nothrow) TaskRecord);
    if (!record)
        return E_OUTOFMEMORY;
    record->procedure = procedure;
    record->enterApartment = m_enterApartment;
    record->context = std::move(context);
    if (callback) {
        HRESULT hr = CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_ALL, IID_IGlobalInterfaceTable,
                                      reinterpret_cast<void**>(&record->table));
        if (FAILED(hr)) {
            VLOG(4, kLogFile, kFunction, L"Failed to create IGlobalInterfaceTable. dwRet = 0x%x", hr);
            return hr;
        }
        hr = record->table->RegisterInterfaceInGlobal(callback, IID_IDispatch, &record->cookie);
        if (FAILED(hr)) {
            record->cookie = 0;
            VLOG(4, kLogFile, kFunction, L"Failed to register BvProtectionManager interface. dwRet = 0x%x", hr);
            return hr;
        }
    }
    // Taken here rather than on the new thread: a host that frees the library first would
    // otherwise unmap the code the thread is about to run.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&ThreadProc),
                            record->library.put())) {
        const DWORD error = GetLastError();
        VLOG(4, kLogFile, kFunction, L"Failed to call _beginthread, error code = %d", static_cast<int>(error));
        return HRESULT_FROM_WIN32(error);
    }
    const Vantor::UniqueKernelHandle thread(CreateThread(nullptr, 0, &ThreadProc, record.get(), 0, nullptr));
    if (!thread) {
        const DWORD error = GetLastError();
        VLOG(4, kLogFile, kFunction, L"Failed to call _beginthread, error code = %d", static_cast<int>(error));
        return HRESULT_FROM_WIN32(error);
    }
    record.release();  // the thread's now
    return S_OK;
}

DWORD WINAPI CShimUnifiedThread::ThreadProc(void* parameter)
{
    HMODULE library = nullptr;
    {
        std::unique_ptr<TaskRecord> record(static_cast<TaskRecord*>(parameter));
        library = record->library.release();
        RunTask(std::move(record));
    }
    // Nothing of this library runs after the call: it may unload the library on the way out.
    FreeLibraryAndExitThread(library, 0);
}

void CShimUnifiedThread::RunTask(std::unique_ptr<TaskRecord> record) noexcept
{
    const HRESULT entered = record->enterApartment();
    const CApartmentExit apartmentExit(SUCCEEDED(entered));
    if (entered != S_OK) {
        VLOG(4, kLogFile, L"CShimUnifiedThread::ThreadProc", L"Failed to call CoInitialize, dwRet = 0x%x", entered);
        record.reset();
        return;
    }
    {
        IDispatchPtr callback;
        if (record->cookie != 0) {
            const HRESULT hr = record->table->GetInterfaceFromGlobal(record->cookie, IID_IDispatch,
                                                                     reinterpret_cast<void**>(&callback));
            if (FAILED(hr)) {
                callback = nullptr;
                VLOG(4, kLogFile, L"CShimUnifiedThread::ThreadProc", L"Failed to get interface from GIT, dwRet = 0x%x",
                     hr);
            }
        }
        record->procedure(std::move(record->context), callback);
    }  // the proxy goes while its apartment still exists
    record.reset();
}
