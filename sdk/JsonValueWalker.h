#pragma once

#include <vector>

#include "RapidJsonConfig.h"

namespace Halden {

// Feeds a value to a RapidJSON handler (a Writer) exactly as the value's own Accept does, but
// with an explicit stack instead of recursion: the iterative parser accepts documents nested
// far deeper than the thread's stack could follow, and writing one back must not overflow
// it. Returns false as soon as the handler refuses an event (Accept's result).
template <typename Handler>
bool WalkJsonValue(const WideJsonValue& root, Handler& handler)
{
    struct Frame {
        const WideJsonValue* container;
        rapidjson::SizeType next;
    };

    auto scalar = [&handler](const WideJsonValue& value) -> bool {
        switch (value.GetType()) {
        case rapidjson::kNullType:
            return handler.Null();
        case rapidjson::kFalseType:
            return handler.Bool(false);
        case rapidjson::kTrueType:
            return handler.Bool(true);
        case rapidjson::kStringType:
            return handler.String(value.GetString(), value.GetStringLength(), false);
        default:
            if (value.IsDouble())
                return handler.Double(value.GetDouble());
            if (value.IsInt())
                return handler.Int(value.GetInt());
            if (value.IsUint())
                return handler.Uint(value.GetUint());
            if (value.IsInt64())
                return handler.Int64(value.GetInt64());
            return handler.Uint64(value.GetUint64());
        }
    };

    std::vector<Frame> stack;
    const WideJsonValue* pending = &root;
    for (;;) {
        if (pending != nullptr) {
            const WideJsonValue& value = *pending;
            pending = nullptr;
            if (value.IsObject()) {
                if (!handler.StartObject())
                    return false;
                stack.push_back(Frame{&value, 0});
            }
            else if (value.IsArray()) {
                if (!handler.StartArray())
                    return false;
                stack.push_back(Frame{&value, 0});
            }
            else if (!scalar(value)) {
                return false;
            }
        }
        if (stack.empty())
            return true;

        Frame& top = stack.back();
        if (top.container->IsObject()) {
            if (top.next < top.container->MemberCount()) {
                const auto& member = top.container->MemberBegin()[top.next++];
                if (!handler.Key(member.name.GetString(), member.name.GetStringLength(), false))
                    return false;
                pending = &member.value;
                continue;
            }
            const rapidjson::SizeType count = top.container->MemberCount();
            stack.pop_back();
            if (!handler.EndObject(count))
                return false;
        }
        else {
            if (top.next < top.container->Size()) {
                pending = &(*top.container)[top.next++];
                continue;
            }
            const rapidjson::SizeType count = top.container->Size();
            stack.pop_back();
            if (!handler.EndArray(count))
                return false;
        }
    }
}

}  // namespace Halden
