#pragma once

#include <ctime>
#include <functional>
#include <string>

namespace SdkTest {

enum class ThreadApartment { None, Sta, Mta };
const char* ApartmentName(ThreadApartment apartment);

// The calling thread's apartment as "none", "sta", "mta" or "implicit-mta".
std::string CurrentApartment();

struct ApartmentTrace {
    std::string before;        // after the thread's own entry
    std::string after;         // after the work
    std::string afterLeaving;  // after the thread's own CoUninitialize
};

// Runs the work on a new thread that first enters the given apartment.
ApartmentTrace SendOnThread(ThreadApartment apartment, const std::function<void()>& work);

std::wstring ModulePath();
std::wstring DoubledBackslashes(const std::wstring& text);
long long MonotonicSeconds();

// Checks "YYYY-MM-DD HH:MM:SSZ" and that the time lies within [from, to] (UTC seconds).
void ExpectCreationTimeBetween(const std::wstring& text, time_t from, time_t to);

}  // namespace SdkTest
