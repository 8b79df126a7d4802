/*
 * An intrusive stack of caller-owned entries: Push links each at the head, and Run detaches the
 * whole chain before calling each callback, newest first.
 */
#include "ExitTeardownList.h"

namespace ExitTeardownList {

namespace {

Entry* g_head = nullptr;

}  // namespace

void Push(Entry& entry) noexcept
{
    entry.next = g_head;
    g_head = &entry;
}

void Run() noexcept
{
    Entry* entry = g_head;
    g_head = nullptr;
    while (entry) {
        Entry* const next = entry->next;
        entry->callback();
        entry = next;
    }
}

}  // namespace ExitTeardownList
