// A file the run created under a fixed name, removed again when the run is
// done with it, whichever way the run ends: a failure unwinds through here.
#pragma once

#include "platform.h"

class TemporaryFile {
  public:
    // To be made only once the file has been created, so that a file of that
    // name left by someone else is never removed.
    explicit TemporaryFile(const char* name) : name_(name) {}
    ~TemporaryFile() {
        if (name_) {
            platform::remove_file(name_);
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // The name is no longer the run's (it was renamed away).
    void disown() { name_ = nullptr; }

  private:
    const char* name_;
};
