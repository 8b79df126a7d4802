#pragma once

// Process-wide objects of Pexlo that hold outside libraries register here to be torn down when
// Pexlo is unloaded. The list runs only on a dynamic unload (FreeLibrary of Pexlo): at process
// termination other libraries may already be gone, and nothing has to be given back.
namespace ExitTeardownList {

struct Entry {
    void (*callback)();
    Entry* next;
};

// Pushes an entry at the head; the entry must live until the list has run. Called only inside
// a once-flag, so it takes no lock.
void Push(Entry& entry) noexcept;

// Calls every callback, newest first, and empties the list.
void Run() noexcept;

}  // namespace ExitTeardownList
