// SPDX-License-Identifier: MIT
// A unit that includes one below it and one that includes it back.
#pragma once

#include "below.h"
#include "second.h"
