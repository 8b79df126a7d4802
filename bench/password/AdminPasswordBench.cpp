// What one administrator-password guess costs: the module's verification of a wrong password
// against a stored hash of the default work factor, beside its floor, the bare PBKDF2 derivation
// through BCrypt with the same password, salt and iteration count. The verification adds the
// parse of the stored text and a constant-time compare; the derivation is all but the whole of
// it, and a guess costs as much as a right password.
#include <benchmark/benchmark.h>

#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "AdminPasswordHash.h"

namespace {

using Halden::AdminPasswordHash;

const std::wstring kPassword = L"correct horse battery staple";
const std::wstring kGuess = L"correct horse battery stapler";

// A stored hash of the password at the given work factor, made once per count.
const std::wstring& StoredHash(unsigned long iterations)
{
    static std::vector<std::pair<unsigned long, std::wstring>> made;
    for (const auto& entry : made)
        if (entry.first == iterations)
            return entry.second;
    std::wstring stored;
    if (!AdminPasswordHash::make(kPassword, iterations, stored)) {
        fprintf(stderr, "making the stored hash failed\n");
        std::abort();
    }
    made.emplace_back(iterations, stored);
    return made.back().second;
}

// The floor: opening the HMAC-SHA256 provider and deriving 32 bytes, as the module does.
void BM_Pbkdf2Floor(benchmark::State& state)
{
    const auto iterations = static_cast<ULONGLONG>(state.range(0));
    std::vector<UCHAR> salt(16, 0x5A), key(32);
    std::wstring password = kGuess;
    for (auto _ : state) {
        BCRYPT_ALG_HANDLE algorithm = nullptr;
        if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                        BCRYPT_ALG_HANDLE_HMAC_FLAG))) {
            state.SkipWithError("BCryptOpenAlgorithmProvider failed");
            break;
        }
        const NTSTATUS status = BCryptDeriveKeyPBKDF2(
            algorithm, reinterpret_cast<PUCHAR>(password.data()), static_cast<ULONG>(password.size() * sizeof(wchar_t)),
            salt.data(), static_cast<ULONG>(salt.size()), iterations, key.data(), static_cast<ULONG>(key.size()), 0);
        BCryptCloseAlgorithmProvider(algorithm, 0);
        if (!BCRYPT_SUCCESS(status)) {
            state.SkipWithError("BCryptDeriveKeyPBKDF2 failed");
            break;
        }
        benchmark::DoNotOptimize(key.data());
    }
}

// Verifications of one password against the stored hash, each checked for its verdict.
void VerifyLoop(benchmark::State& state, const std::wstring& password, AdminPasswordHash::Verdict expected)
{
    const std::wstring& stored = StoredHash(static_cast<unsigned long>(state.range(0)));
    for (auto _ : state) {
        const auto verdict = AdminPasswordHash::verify(password, stored);
        if (verdict != expected) {
            state.SkipWithError("unexpected verdict");
            break;
        }
        benchmark::DoNotOptimize(verdict);
    }
}

// A wrong guess: what an attacker pays per try.
void BM_VerifyWrongGuess(benchmark::State& state)
{
    VerifyLoop(state, kGuess, AdminPasswordHash::Verdict::Wrong);
}

// The right password costs the same: nothing ends early.
void BM_VerifyRightPassword(benchmark::State& state)
{
    VerifyLoop(state, kPassword, AdminPasswordHash::Verdict::Right);
}

}  // namespace

// The default work factor, and a small one that shows the cost grows with the count alone.
BENCHMARK(BM_Pbkdf2Floor)->Arg(AdminPasswordHash::kDefaultIterations)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyWrongGuess)->Arg(AdminPasswordHash::kDefaultIterations)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyRightPassword)->Arg(AdminPasswordHash::kDefaultIterations)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
