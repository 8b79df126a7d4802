// Handing the object's slow queries to the task runner.
#include "BvParentalControls.h"

#include <memory>
#include <utility>

// Copies the arguments into a new context before posting. A copy that throws becomes
// E_OUTOFMEMORY, and nothing is posted.
HRESULT CBvParentalControls::_PostTask(CShimUnifiedThread::Procedure procedure,
                                       const std::vector<_variant_t>& arguments) noexcept
{
    std::unique_ptr<CThreadContext> context = _MakeTaskContext(arguments);
    if (!context)
        return E_OUTOFMEMORY;
    return _PostTask(procedure, std::move(context));
}

std::unique_ptr<CThreadContext> CBvParentalControls::_MakeTaskContext(const std::vector<_variant_t>& arguments) noexcept
{
    try {
        // Each context gets m_shared and one slot per argument. A throw from the allocation or
        // from any variant copy yields null.
        auto context = std::make_unique<CThreadContext>(m_shared, arguments.size());
        for (size_t index = 0; index < arguments.size(); ++index)
            context->Argument(index) = arguments[index];
        return context;
    } catch (...) {
        return nullptr;
    }
}

HRESULT CBvParentalControls::_PostTask(CShimUnifiedThread::Procedure procedure,
                                       std::unique_ptr<CThreadContext> context) noexcept
{
    // The task runner takes ownership of the context and receives m_callback along with it.
    return CShimUnifiedThread::Instance().AddShimAsyncTask(procedure, std::move(context), m_callback);
}
