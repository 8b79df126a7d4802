// Handing the object's slow queries to the task runner.
#include "BvParentalControls.h"

#include <memory>
#include <utility>

HRESULT CBvParentalControls::_PostTask(CShimUnifiedThread::Procedure procedure,
                                       const std::vector<_variant_t>& arguments) noexcept
{
    std::unique_ptr<CThreadContext> context;
    try {
        context = std::make_unique<CThreadContext>(m_shared, arguments.size());
        for (size_t index = 0; index < arguments.size(); ++index)
            context->Argument(index) = arguments[index];
    } catch (...) {
        return HResultFromCaughtException();
    }
    return CShimUnifiedThread::Instance().AddShimAsyncTask(procedure, std::move(context), m_callback);
}
