// SPDX-License-Identifier: MIT
// The files and folders the logic works on, handed to it as one reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_copies.h"
#include "files.h"
#include "folders.h"
#include "result.h"

namespace platform {

// Files and folders behind the one interface the logic is handed: the
// disk's in a run, kept in memory in the tests of the logic above it.
class FileSystem : public Folders, public Files, public FileCopies {};

// The files and folders on the disk, as the platform's calls give them:
// each platform's folders file defines the folders' methods, and the files'
// are the platform's functions of their names (files.h, file_copies.h).
// The methods are declared from the interfaces' tables, so that a method
// added to a table is added here too.
class DiskFileSystem final : public FileSystem {
  public:
#define SEAM_METHOD(result, name, parameters) result name parameters override;
#include "folders.def"
#undef SEAM_METHOD
#define PLATFORM_CALL(result, name, parameters, arguments) result name parameters override;
#include "file_copies.def"
#include "files.def"
#undef PLATFORM_CALL
};

}  // namespace platform
