// Crashes on purpose, to show that the harness turns a crash into a failed run:
//   CrashProbe main     writes through a null pointer on the main thread
//   CrashProbe worker   does the same on a worker thread while the main thread waits for it
// Either way the process must end with a non-zero exit code and name the exception.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <thread>

namespace {

void WriteThroughNull()
{
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: CrashProbe main|worker\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (std::strcmp(argv[1], "main") == 0) {
        std::printf("crashing on the main thread\n");
        WriteThroughNull();
    } else if (std::strcmp(argv[1], "worker") == 0) {
        std::printf("crashing on a worker thread\n");
        std::thread worker(&WriteThroughNull);
        worker.join();
    } else {
        std::fprintf(stderr, "unknown mode %s\n", argv[1]);
        return 2;
    }
    // Reached only when the crash did not end the process.
    std::printf("survived the crash\n");
    return 0;
}
