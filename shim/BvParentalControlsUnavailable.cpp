// The reporting methods and protection-centre methods this build does not offer yet. Each
// reporting method still checks its arguments like every other one and then reports failure
// with the default message; a method that gains its real body moves out of this file.
#include "BvParentalControls.h"
