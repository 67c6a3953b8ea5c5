// The collection run's scheduler when the process runs out of descriptors: a station waits for
// the running ones instead of failing untried, and one that cannot start at all says why and
// what to do.
#include "collect_runner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <string>
#include <vector>

namespace {

// Limits this process to `free_slots` descriptors more than it has open now, until destroyed.
class Tdescriptor_limit {
public:
    explicit Tdescriptor_limit(int free_slots) {
        getrlimit(RLIMIT_NOFILE, &saved);
        rlim_t limit = 0;
        for (int free = 0; free < free_slots; ++limit)
            if (::fcntl(static_cast<int>(limit), F_GETFD) < 0) ++free;
        rlimit lowered = saved;
        lowered.rlim_cur = limit;
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~Tdescriptor_limit() { setrlimit(RLIMIT_NOFILE, &saved); }
    Tdescriptor_limit(const Tdescriptor_limit&) = delete;
    Tdescriptor_limit& operator=(const Tdescriptor_limit&) = delete;

private:
    rlimit saved{};
};

// count jobs on ports of their own, each running /bin/true, parallel at a time, with this process
// limited to free_slots more descriptors.
std::vector<Tcollect_job> run_limited(int count, unsigned parallel, int free_slots) {
    std::vector<Tcollect_job> jobs(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        jobs[static_cast<std::size_t>(i)].station = static_cast<std::uint32_t>(i + 1);
        jobs[static_cast<std::size_t>(i)].port_key = "port " + std::to_string(i);
        jobs[static_cast<std::size_t>(i)].args = {"station"};
    }
    Tcollect_options options;
    options.jobs = parallel;
    options.program = "/bin/true";
    const Tdescriptor_limit limit(free_slots);
    run_collect_jobs(jobs, options);
    return jobs;
}

TEST(Collect_runner, AStationWaitsForDescriptorsInsteadOfFailingUntried) {
    // Two children hold two descriptors each; the third finds room for one pipe only.
    for (const auto& job : run_limited(3, 3, 6)) {
        EXPECT_TRUE(job.started) << job.station;
        EXPECT_EQ(job.problem, "") << job.station;
        EXPECT_TRUE(WIFEXITED(job.wait_status) && WEXITSTATUS(job.wait_status) == 0) << job.station;
    }
}

TEST(Collect_runner, NoDescriptorAtAllNamesTheCauseAndTheCure) {
    for (const auto& job : run_limited(2, 2, 1))
        EXPECT_EQ(job.problem, "cannot create a pipe: Too many open files (too many files open at "
                               "once: a lower --jobs, or a higher limit of open files with "
                               "ulimit -n)")
            << job.station;
}

} // namespace
