#include "ProcessSpawn.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char **environ;

namespace ProcessSpawn {

namespace {

// Only system calls from here on: the child of a threaded process may not allocate or take locks.
[[noreturn]] void failChild(int report)
{
    const int error = errno;
    [[maybe_unused]] const ssize_t written = ::write(report, &error, sizeof error);
    ::_exit(127);
}

// Closes every descriptor from `first` upwards except `keep`.
void closeFrom(unsigned first, unsigned keep)
{
    if (first < keep)
        ::syscall(SYS_close_range, first, keep - 1, 0u);
    ::syscall(SYS_close_range, keep + 1, ~0u, 0u);
}

// The descriptors the child gets: its three streams, then those it inherits, from 3 on.
struct ChildDescriptors
{
    std::array<int, 3> streams;
    int *inherited;
    size_t inheritedCount;
};

[[noreturn]] void becomeChild(const char *path, char *const argv[], ChildDescriptors fds, pid_t parent, int report)
{
    // The kernel kills a tool whose parent thread has gone, so no tool outlives the application; a
    // parent that died before this call is caught by the check after it.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
        ::_exit(127);
    if (::setpgid(0, 0) != 0)
        failChild(report);
    // Every descriptor may sit where another one goes; lift them all, the report pipe too, above the
    // places before placing them.
    const int firstFree = firstInherited + int(fds.inheritedCount);
    const auto lift = [&](int &fd) {
        const int lifted = ::fcntl(fd, F_DUPFD_CLOEXEC, firstFree);
        if (lifted < 0)
            failChild(report);
        fd = lifted;
    };
    if (report < firstFree) {
        const int lifted = ::fcntl(report, F_DUPFD_CLOEXEC, firstFree);
        if (lifted < 0)
            failChild(report);
        report = lifted;
    }
    for (int &stream : fds.streams)
        lift(stream);
    for (size_t k = 0; k < fds.inheritedCount; ++k)
        lift(fds.inherited[k]);
    for (int target = 0; target < 3; ++target) {
        if (::dup2(fds.streams[size_t(target)], target) < 0)
            failChild(report);
    }
    for (size_t k = 0; k < fds.inheritedCount; ++k) {
        if (::dup2(fds.inherited[k], firstInherited + int(k)) < 0)
            failChild(report);
    }
    closeFrom(unsigned(firstFree), unsigned(report));
    struct sigaction defaults{};
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(path, argv, environ);
    failChild(report);
}

// The errno the child reported before its exec, or 0 once the exec closed the report pipe.
int childReport(int report)
{
    int error = 0;
    for (;;) {
        const ssize_t got = ::read(report, &error, sizeof error);
        if (got < 0 && errno == EINTR)
            continue;
        return got == ssize_t(sizeof error) ? error : 0;
    }
}

} // namespace

pid_t spawn(const QByteArray &path, const std::vector<QByteArray> &arguments, int input, int output, int error,
            const std::vector<int> &inherited)
{
    // The child may not allocate, so it lifts the descriptors in a copy made here.
    std::vector<int> passed = inherited;
    std::vector<QByteArray> encoded = arguments;
    std::vector<char *> argv;
    for (QByteArray &argument : encoded)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::system_category(), "pipe2");
    // The child starts with every signal blocked, so no handler of ours runs in it before its exec.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        becomeChild(path.constData(), argv.data(), {{input, output, error}, passed.data(), passed.size()}, parent,
                    report[1]);
    }
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        throw std::system_error(forkError, std::system_category(), "fork");
    }
    const int childError = childReport(report[0]);
    ::close(report[0]);
    if (childError != 0) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw std::system_error(childError, std::system_category(), "exec");
    }
    return pid;
}

} // namespace ProcessSpawn
