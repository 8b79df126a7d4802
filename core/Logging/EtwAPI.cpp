/*
 * Forwards each classic event-tracing call unchanged to the platform function of the same name and
 * returns its result, so a derived test object can override any one of them.
 */
#include "EtwAPI.h"

namespace ETWLogging {

ULONG EtwAPI::RegisterTraceGuidsW(WMIDPREQUEST callback, PVOID context, LPCGUID controlGuid, ULONG guidCount,
                                  PTRACE_GUID_REGISTRATION registrations, LPCWSTR mofImagePath,
                                  LPCWSTR mofResourceName, PTRACEHANDLE registrationHandle)
{
    // The global-scope qualifier reaches the platform function; without it the name would resolve
    // to this member and recurse.
    return ::RegisterTraceGuidsW(callback, context, controlGuid, guidCount, registrations, mofImagePath,
                                 mofResourceName, registrationHandle);
}

ULONG EtwAPI::UnregisterTraceGuids(TRACEHANDLE registrationHandle)
{
    return ::UnregisterTraceGuids(registrationHandle);
}

ULONG EtwAPI::TraceEvent(TRACEHANDLE session, PEVENT_TRACE_HEADER header)
{
    return ::TraceEvent(session, header);
}

TRACEHANDLE EtwAPI::GetTraceLoggerHandle(PVOID buffer)
{
    return ::GetTraceLoggerHandle(buffer);
}

UCHAR EtwAPI::GetTraceEnableLevel(TRACEHANDLE session)
{
    return ::GetTraceEnableLevel(session);
}

ULONG EtwAPI::GetTraceEnableFlags(TRACEHANDLE session)
{
    return ::GetTraceEnableFlags(session);
}

}  // namespace ETWLogging
