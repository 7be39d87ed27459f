// SPDX-License-Identifier: MIT
// Below the cycle: not part of it.
#pragma once
