// SPDX-License-Identifier: MIT
#include "run_lock.h"

#include "line_numbers.h"
#include "messages.h"

RunLock::RunLock(Use use) {
    const bool change = use == Use::change;
    switch (platform::open_locked(LINE_FILE_NAME, change, file_)) {
        case platform::LockResult::locked:
        case platform::LockResult::unsupported:
            break;
        case platform::LockResult::taken:
            report_failure_and_stop({MSG_ANOTHER_RUN});
        case platform::LockResult::failed:
            // A file of that name that cannot be opened for reading (a link,
            // another user's) is none a run made: a dry run goes on.
            if (change) {
                report_failure_and_stop({MSG_CREATE_FAILED, MSG_SOME_ERROR}, LINE_FILE_NAME,
                                        platform::last_error());
            }
            break;
    }
    made_ = change;
}

RunLock::~RunLock() {
    if (made_ && !platform::remove_locked(LINE_FILE_NAME, *file_)) {
        print(MSG_TEMPORARY_LEFT, LINE_FILE_NAME);
    }
}
