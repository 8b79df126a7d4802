#pragma once

#include <memory>
#include <string>

#include "AnalyticsAPI/internal/Dimensions.h"

namespace Halden::Analytics::internal {

// An analytics record under construction: its properties, and the send that adds the
// automatic ones and hands the record to a transport. Nothing reports whether it arrived.
class CTracker {
public:
    // A null tracker type stands for the empty one.
    explicit CTracker(const wchar_t* trackerType);
    virtual ~CTracker();
    CTracker(const CTracker&) = delete;
    CTracker& operator=(const CTracker&) = delete;

    // Refreshes the automatic properties and sends the record; may be called again.
    virtual void Send();
    // Creates or replaces a property; an empty key is ignored. Private names are allowed here.
    virtual void Set(const std::wstring& key, const std::wstring& value);

    // The properties as they stand (after a send, with those the send added).
    const Dimensions& GetDimensions() const;

    class _Impl;

private:
    void SetCreationTime();

    std::unique_ptr<_Impl> m_impl;
};

}  // namespace Halden::Analytics::internal
