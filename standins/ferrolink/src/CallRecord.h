#pragma once

#include <cstdint>
#include <string>

#include "FerrolinkAbi.h"
#include "common/JsonRecord.h"

namespace Ferrolink {

// One journal record of a table call or a callback, written when it goes out of scope (after
// the router's lock is gone). Bodies stay verbatim: the journal is the wire under test. The
// knob Journal = 0 switches recording off, for measurements: the record then costs nothing.
class CallRecord {
public:
    CallRecord(const char* op, bool journal) : m_journal(journal)
    {
        if (m_journal)
            m_op.assign(op, op + strlen(op));
    }
    ~CallRecord();
    CallRecord(const CallRecord&) = delete;
    CallRecord& operator=(const CallRecord&) = delete;

    CallRecord& Handle(const void* handle);
    CallRecord& Text(const char* key, const wchar_t* text);
    CallRecord& Number(const char* key, uint64_t value);
    // The header as hex: 108 bytes, or the 100 of an older version; null when absent.
    CallRecord& HeaderHex(const Header* header);

    // Records the result and hands it back, for `return call.Status(x);`.
    uint32_t Status(uint32_t status);

private:
    bool m_journal;
    std::wstring m_op;
    Standins::JsonRecord m_fields;
};

}  // namespace Ferrolink
