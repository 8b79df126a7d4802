/*
 * Supplies the three built-in scrambler keys from build-time macros. Each is returned as a pointer
 * and a length that leaves out the literal's terminator.
 */
#include "ScramblerKeys.h"

#if !defined(PEXLO_SCRAMBLER_REGISTRY_KEY) || !defined(PEXLO_SCRAMBLER_INI_KEY) || !defined(PEXLO_SCRAMBLER_DEFAULT_KEY)
#error "The scrambler keys come from the build setting PEXLO_SCRAMBLER_KEYS (core/CMakeLists.txt)"
#endif

namespace Vantor {
namespace {

constexpr char kRegistryKey[] = PEXLO_SCRAMBLER_REGISTRY_KEY;
constexpr char kIniKey[] = PEXLO_SCRAMBLER_INI_KEY;
constexpr char kDefaultKey[] = PEXLO_SCRAMBLER_DEFAULT_KEY;

// sizeof counts the terminating null, hence kScramblerKeyLength + 1; a key of any other length
// stops the build.
static_assert(sizeof(kRegistryKey) == kScramblerKeyLength + 1 && sizeof(kIniKey) == kScramblerKeyLength + 1 &&
                  sizeof(kDefaultKey) == kScramblerKeyLength + 1,
              "scrambler keys are 38 characters");

}  // namespace

ScramblerKey RegistryScramblerKey()
{
    return {kRegistryKey, kScramblerKeyLength};
}

ScramblerKey IniScramblerKey()
{
    return {kIniKey, kScramblerKeyLength};
}

ScramblerKey DefaultScramblerKey()
{
    return {kDefaultKey, kScramblerKeyLength};
}

}  // namespace Vantor
