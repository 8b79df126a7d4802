/*
 * Starts threads that pin this module: Start takes a module reference and passes it, with the body
 * and argument, to Entry, which gives it back as the thread exits.
 */
#include "ModuleThread.h"

#include <new>

namespace Ferrolink {
namespace {

struct StartBlock {
    ModuleThread::Body body;
    void* argument;
    HMODULE module;
};

}  // namespace

HANDLE ModuleThread::Start(Body body, void* argument, DWORD* threadId)
{
    HMODULE module = nullptr;
    // Without the unchanged-refcount flag, this call adds a reference to the module that holds
    // Entry.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&ModuleThread::Entry),
                            &module))
        return nullptr;
    auto* start = new (std::nothrow) StartBlock{body, argument, module};
    HANDLE thread = start ? CreateThread(nullptr, 0, &ModuleThread::Entry, start, 0, threadId) : nullptr;
    if (thread == nullptr) {
        delete start;
        FreeLibrary(module);
    }
    return thread;
}

DWORD WINAPI ModuleThread::Entry(void* start)
{
    // The block is copied out and freed first, because the final call below never returns.
    const StartBlock block = *static_cast<StartBlock*>(start);
    delete static_cast<StartBlock*>(start);
    block.body(block.argument);
    FreeLibraryAndExitThread(block.module, 0);
}

}  // namespace Ferrolink
