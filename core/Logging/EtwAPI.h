#pragma once

#include <windows.h>
#include <wmistr.h>
#include <evntrace.h>

namespace ETWLogging {

// The classic event-tracing calls behind a replaceable object: the event-trace logger takes
// it by shared pointer and makes a default instance (the real calls) when given none, so
// tests can play the platform's part (Wine's classic tracing is stubs: the control callback
// never runs there).
struct EtwAPI {
    virtual ~EtwAPI() = default;

    virtual ULONG RegisterTraceGuidsW(WMIDPREQUEST callback, PVOID context, LPCGUID controlGuid, ULONG guidCount,
                                      PTRACE_GUID_REGISTRATION registrations, LPCWSTR mofImagePath,
                                      LPCWSTR mofResourceName, PTRACEHANDLE registrationHandle);
    virtual ULONG UnregisterTraceGuids(TRACEHANDLE registrationHandle);
    virtual ULONG TraceEvent(TRACEHANDLE session, PEVENT_TRACE_HEADER header);
    virtual TRACEHANDLE GetTraceLoggerHandle(PVOID buffer);
    virtual UCHAR GetTraceEnableLevel(TRACEHANDLE session);
    virtual ULONG GetTraceEnableFlags(TRACEHANDLE session);
};

}  // namespace ETWLogging
