// SPDX-License-Identifier: MIT
#include "refusal.h"

#include "file_copies.h"
#include "files.h"
#include "messages.h"

// Turns the system's reason for refusing to replace the list into the message that ends the run,
// and returns normally on `none`.
void refuse_list_that_cannot_be_replaced(platform::FileSystem& disk, const platform::File& list,
                                         const std::string& path) {
    // The refusing cases have no break because report_failure_and_stop does not return; a case
    // that did would fall into the next one's message.
    switch (disk.replacement_refused(list, path)) {
        case platform::ListRefusal::none:
            return;
        case platform::ListRefusal::not_writable:
            report_failure_and_stop({MSG_LIST_READ_ONLY});
        case platform::ListRefusal::unchangeable:
            report_failure_and_stop({MSG_LIST_UNCHANGEABLE});
        case platform::ListRefusal::sticky_folder:
            report_failure_and_stop({MSG_LIST_IN_STICKY_FOLDER});
    }
}
