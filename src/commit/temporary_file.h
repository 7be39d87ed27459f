// SPDX-License-Identifier: MIT
// A file the run created, removed again when the run is done with it,
// whichever way the run ends: a failure unwinds through here.
#pragma once

#include <optional>
#include <string>

#include "files.h"
#include "internal_error.h"
#include "messages.h"

class TemporaryFile {
  public:
    // To be made only once the file has been created, so that a file of that
    // name left by someone else is never removed.
    TemporaryFile(platform::Files& files, std::string name)
        : files_(files), name_(std::move(name)) {}
    ~TemporaryFile() {
        // A file left behind (a share that went away) is named, so that the
        // user can remove it.
        if (name_ && !files_.remove_file(name_->c_str())) {
            print(MSG_TEMPORARY_LEFT, *name_);
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& name() const {
        if (!name_) {
            QXTIDY_BUG("the name of a temporary file given away");
        }
        return *name_;
    }

    // The name is no longer the run's (it was renamed away).
    void disown() { name_.reset(); }

  private:
    platform::Files& files_;
    std::optional<std::string> name_;
};
