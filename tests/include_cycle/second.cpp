// SPDX-License-Identifier: MIT
// The include that runs back up.
#include "second.h"

#include "first.h"
