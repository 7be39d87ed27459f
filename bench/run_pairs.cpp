// SPDX-License-Identifier: MIT
// Times program A against program B on the collection DIR made by
// make_collection: A B A B ..., the collection reset before every run and
// outside the timed span, standard output into a file. Prints each round,
// then the median of the paired ratios A/B and each side's peak RSS.
//   run_pairs LAUNCH DIR ROUNDS A B
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_files.h"

extern char** environ;

namespace {

struct Run {
    double seconds = 0;
    long max_rss_kib = 0;
};

void reset(const std::string& dir) {
    write_file(dir + "/qx_flv_list.dat", read_file(dir + ".list"));
    const std::string missing = read_file(dir + ".missing");
    for (std::size_t start = 0, end; (end = missing.find('\n', start)) != std::string::npos;
         start = end + 1) {
        write_file(dir + "/pic/" + missing.substr(start, end - start), thumbnail_bytes());
    }
    unlink((dir + "/tmp_line.txt").c_str());
    unlink((dir + "/tmp_list.txt").c_str());
    // The reset's own writes reach the disk here, not in a timed fsync.
    sync();
}

// Runs `program` in `dir` through the launcher and reads what it measured.
Run timed_run(const std::string& launch, const std::string& dir, const std::string& program) {
    const std::string report = dir + ".launch";
    const std::string out = dir + ".stdout";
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
    if (argc != 6) {
        std::fprintf(stderr, "usage: run_pairs LAUNCH DIR ROUNDS A B\n");
        return 2;
    }
    const std::string launch = argv[1], dir = argv[2], a = argv[4], b = argv[5];
    const int rounds = std::max(5, std::atoi(argv[3]));
    std::vector<double> ratios, a_seconds, b_seconds;
    long a_rss = 0, b_rss = 0;
    std::string a_list, b_list;
    for (int round = 1; round <= rounds; ++round) {
        reset(dir);
        Run run_a = timed_run(launch, dir, a);
        a_list = read_file(dir + "/qx_flv_list.dat");
        reset(dir);
        Run run_b = timed_run(launch, dir, b);
        b_list = read_file(dir + "/qx_flv_list.dat");
        if (a_list != b_list) {
            std::fprintf(stderr, "the two programs left different lists\n");
            return 1;
        }
        ratios.push_back(run_a.seconds / run_b.seconds);
        a_seconds.push_back(run_a.seconds);
        b_seconds.push_back(run_b.seconds);
        a_rss = std::max(a_rss, run_a.max_rss_kib);
        b_rss = std::max(b_rss, run_b.max_rss_kib);
        std::printf("round %d: A %.4f s, B %.4f s, A/B %.3f\n", round, run_a.seconds, run_b.seconds,
                    ratios.back());
        // A series through a share takes minutes a round: each is shown as
        // it ends, also through a pipe.
        std::fflush(stdout);
    }
    std::printf("median A %.4f s, median B %.4f s, median of A/B %.3f\n", median(a_seconds),
                median(b_seconds), median(ratios));
    std::printf("peak RSS A %ld KiB, B %ld KiB\n", a_rss, b_rss);
}
