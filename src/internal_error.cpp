// SPDX-License-Identifier: MIT
#include "internal_error.h"

#include <cstdlib>
#include <string>

#include "messages.h"

void bug(std::string_view what, std::string_view file, int line) noexcept {
    // The source's own name is enough, no two files of src/ sharing one,
    // and says nothing of the machine it was built on.
    const std::string_view name = file.substr(file.find_last_of("/\\") + 1);
    print(MSG_INTERNAL_ERROR,
          std::string(name) + ":" + std::to_string(line) + ": " + std::string(what));
    std::abort();
}
