// SPDX-License-Identifier: MIT
// Times program A against program B on the collection DIR made by
// make_collection: A B A B ..., the collection reset before every run and
// outside the timed span (the list, the gone thumbnails in pic, and the
// holding folder as the previous tidy left it, with one hold to delete),
// standard output into a file. Prints each round with what its untimed
// parts took, then the median of the paired ratios A/B and each side's
// peak RSS.
// With SERVER_DIR, the same collection as the server behind a share holds
// it, the reset writes there, as SERVER_DIR's owner, rather than through
// the share (every file written through a share costs round trips), and
// then waits until DIR shows all it put back, so that no run starts on
// what the client still remembers of the run before.
//   run_pairs LAUNCH DIR ROUNDS A B [SERVER_DIR]
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_files.h"

extern char** environ;

namespace {

struct Run {
    double seconds = 0;
    long max_rss_kib = 0;
};

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// What a reset puts back: the list, and the thumbnails of the gone entries.
struct Collection {
    std::string list;
    std::vector<std::string> missing;
};

Collection collection_beside(const std::string& dir) {
    Collection collection{read_file(dir + ".list"), {}};
    const std::string missing = read_file(dir + ".missing");
    for (std::size_t start = 0, end; (end = missing.find('\n', start)) != std::string::npos;
         start = end + 1) {
        collection.missing.push_back(missing.substr(start, end - start));
    }
    return collection;
}

// Where the reset writes, and as whom: on the server side, the owner of the
// share's folder, whom the share writes as.
struct Target {
    std::string dir;
    bool server_side = false;
    uid_t owner = 0;
    gid_t group = 0;
};

Target target_of(const std::string& dir, bool server_side) {
    Target target{dir, server_side};
    struct stat folder {};
    if (server_side) {
        if (stat(dir.c_str(), &folder) != 0) {
            die(dir);
        }
        target.owner = folder.st_uid;
        target.group = folder.st_gid;
    }
    return target;
}

void write_for(const Target& target, const std::string& path, std::string_view bytes) {
    write_file(path, bytes);
    if (target.server_side && chown(path.c_str(), target.owner, target.group) != 0) {
        die(path);
    }
}

std::string holding_in(const std::string& dir) {
    return dir + "/pic/" + HOLDING_FOLDER;
}

// Every hold and file in the holding folder deleted, then the previous
// tidy's hold made again as make_collection made it: each run, A's and B's
// alike, starts from one released hold, whatever the run before it left.
void reset_hold(const Target& target, const Collection& collection) {
    const std::string holding = holding_in(target.dir);
    const int holding_fd = open_folder_in(AT_FDCWD, holding.c_str());
    for (const std::string& hold : names_in(dup(holding_fd), true)) {
        const int hold_fd = open_folder_in(holding_fd, hold.c_str());
        for (const std::string& held : names_in(dup(hold_fd), false)) {
            if (unlinkat(hold_fd, held.c_str(), 0) != 0) {
                die(holding + "/" + hold + "/" + held);
            }
        }
        close(hold_fd);
        if (unlinkat(holding_fd, hold.c_str(), AT_REMOVEDIR) != 0) {
            die(holding + "/" + hold);
        }
    }
    for (const std::string& file : names_in(dup(holding_fd), false)) {
        if (unlinkat(holding_fd, file.c_str(), 0) != 0) {
            die(holding + "/" + file);
        }
    }
    close(holding_fd);
    const std::string earlier = holding + "/" + EARLIER_HOLD;
    if (mkdir(earlier.c_str(), 0700) != 0 ||
        (target.server_side && chown(earlier.c_str(), target.owner, target.group) != 0)) {
        die(earlier);
    }
    for (const std::string& name : collection.missing) {
        write_for(target, earlier + "/" + name, thumbnail_bytes());
    }
    write_for(target, holding + "/" + LAST_TIDY_FILE,
              last_tidy_holding_earlier(collection.missing.size()));
}

void reset(const Target& target, const Collection& collection) {
    write_for(target, target.dir + "/qx_flv_list.dat", collection.list);
    for (const std::string& name : collection.missing) {
        write_for(target, target.dir + "/pic/" + name, thumbnail_bytes());
    }
    reset_hold(target, collection);
    unlink((target.dir + "/tmp_line.txt").c_str());
    unlink((target.dir + "/tmp_list.txt").c_str());
    // The reset's own writes reach the disk here, not in a timed fsync.
    sync();
}

bool is_thumbnail(const std::string& path) {
    struct stat thumbnail {};
    return stat(path.c_str(), &thumbnail) == 0 && S_ISREG(thumbnail.st_mode) &&
           thumbnail.st_size == static_cast<off_t>(thumbnail_bytes().size());
}

// Whether DIR shows the reset collection: the list with its bytes, every
// thumbnail put back with its size, and the one hold of the previous tidy.
bool shows(const std::string& dir, const Collection& collection) {
    const std::string holding = holding_in(dir);
    return read_file(dir + "/qx_flv_list.dat") == collection.list &&
           std::all_of(
               collection.missing.begin(), collection.missing.end(),
               [&](const std::string& name) { return is_thumbnail(dir + "/pic/" + name); }) &&
           names_in(open_folder_in(AT_FDCWD, holding.c_str()), true) ==
               std::vector<std::string>{EARLIER_HOLD} &&
           names_in(open_folder_in(AT_FDCWD, holding.c_str()), false) ==
               std::vector<std::string>{LAST_TIDY_FILE} &&
           read_file(holding + "/" + LAST_TIDY_FILE) ==
               last_tidy_holding_earlier(collection.missing.size()) &&
           names_in(open_folder_in(AT_FDCWD, (holding + "/" + EARLIER_HOLD).c_str()), false)
                   .size() == collection.missing.size();
}

// Waits until DIR, through the share, shows what the reset wrote on the
// server side; gives up after a minute.
// Answers how many looks it took.
int wait_until_shown(const std::string& dir, const Collection& collection) {
    const Clock::time_point start = Clock::now();
    int looks = 1;
    for (; !shows(dir, collection); ++looks) {
        if (seconds_since(start) > 60) {
            std::fprintf(stderr, "%s does not show the reset collection after 60 s\n", dir.c_str());
            std::exit(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return looks;
}

// The untimed part of a round, each step's seconds summed.
struct Untimed {
    double reset = 0;
    double shown = 0;
    double compare = 0;
    int most_looks = 0;
};

void reset_for_run(const std::string& dir, const Target& target, const Collection& collection,
                   Untimed& untimed) {
    Clock::time_point start = Clock::now();
    reset(target, collection);
    untimed.reset += seconds_since(start);
    if (target.server_side) {
        start = Clock::now();
        untimed.most_looks = std::max(untimed.most_looks, wait_until_shown(dir, collection));
        untimed.shown += seconds_since(start);
    }
}

std::string list_left(const std::string& dir, Untimed& untimed) {
    const Clock::time_point start = Clock::now();
    std::string list = read_file(dir + "/qx_flv_list.dat");
    untimed.compare += seconds_since(start);
    return list;
}

// Runs `program` in `dir` through the launcher and reads what it measured.
// Its standard output and the launcher's report go beside `beside`: on the
// server's side of a share they cost the run no round trip, as a terminal
// would not.
Run timed_run(const std::string& launch, const std::string& dir, const std::string& beside,
              const std::string& program) {
    const std::string report = beside + ".launch";
    const std::string out = beside + ".stdout";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, report.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::vector<char*> argv{const_cast<char*>(launch.c_str()), const_cast<char*>(out.c_str()),
                            const_cast<char*>(program.c_str()), nullptr};
    pid_t child = 0;
    int status = 0;
    if (posix_spawn(&child, launch.c_str(), &actions, nullptr, argv.data(), environ) != 0 ||
        waitpid(child, &status, 0) != child || status != 0) {
        die("launch " + program);
    }
    posix_spawn_file_actions_destroy(&actions);
    Run run;
    int program_status = -1;
    if (std::sscanf(read_file(report).c_str(), "%lf %ld %d", &run.seconds, &run.max_rss_kib,
                    &program_status) != 3 ||
        program_status != 0) {
        die(program + " failed");
    }
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: run_pairs LAUNCH DIR ROUNDS A B [SERVER_DIR]\n");
        return 2;
    }
    const std::string launch = argv[1], dir = argv[2], a = argv[4], b = argv[5];
    const int rounds = std::max(5, std::atoi(argv[3]));
    const Target target = target_of(argc == 7 ? argv[6] : dir, argc == 7);
    const Collection collection = collection_beside(target.dir);
    std::vector<double> ratios, a_seconds, b_seconds;
    long a_rss = 0, b_rss = 0;
    for (int round = 1; round <= rounds; ++round) {
        const Clock::time_point round_start = Clock::now();
        Untimed untimed;
        reset_for_run(dir, target, collection, untimed);
        Run run_a = timed_run(launch, dir, target.dir, a);
        const std::string a_list = list_left(dir, untimed);
        reset_for_run(dir, target, collection, untimed);
        Run run_b = timed_run(launch, dir, target.dir, b);
        if (list_left(dir, untimed) != a_list) {
            std::fprintf(stderr, "the two programs left different lists\n");
            return 1;
        }
        ratios.push_back(run_a.seconds / run_b.seconds);
        a_seconds.push_back(run_a.seconds);
        b_seconds.push_back(run_b.seconds);
        a_rss = std::max(a_rss, run_a.max_rss_kib);
        b_rss = std::max(b_rss, run_b.max_rss_kib);
        std::printf(
            "round %d: A %.4f s, B %.4f s, A/B %.3f; round %.1f s: resets %.1f s, shown after "
            "%.1f s (at most %d looks), lists read %.1f s\n",
            round, run_a.seconds, run_b.seconds, ratios.back(), seconds_since(round_start),
            untimed.reset, untimed.shown, untimed.most_looks, untimed.compare);
        // A series through a share takes minutes a round: each is shown as
        // it ends, also through a pipe.
        std::fflush(stdout);
    }
    std::printf("median A %.4f s, median B %.4f s, median of A/B %.3f\n", median(a_seconds),
                median(b_seconds), median(ratios));
    std::printf("peak RSS A %ld KiB, B %ld KiB\n", a_rss, b_rss);
}
