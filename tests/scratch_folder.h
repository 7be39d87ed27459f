// SPDX-License-Identifier: MIT
// Tests of the commit on files kept in memory: the run's lock is taken in
// a folder of its own on the disk, which the test leaves again; everything
// else is in memory.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "arguments.h"
#include "collection.h"

class InScratchFolder : public testing::Test {
  protected:
    InScratchFolder() : start_(*platform::working_directory()) {
        EXPECT_TRUE(platform::change_directory(collection_.dir().string()).ok());
    }
    ~InScratchFolder() override { EXPECT_TRUE(platform::change_directory(start_).ok()); }

  private:
    Collection collection_;
    std::string start_;
};
