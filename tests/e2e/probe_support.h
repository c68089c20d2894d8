// Small pieces shared by the measurement probes: a loopback listener that takes the program's one
// connection (and only the program's: any program started on this machine connects to the same
// fixed ports), a read-only view of the shared section, a monotonic clock in microseconds and
// percentiles of a sample.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/publish/BlockLayout.h"
#include "core/platform/LoopbackListener.h"

namespace probe {

using kova::kSectionSize;

inline double nowUs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

[[noreturn]] inline void die(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

// The process id written to pidFile, waiting up to timeoutS seconds for it.
inline int waitForPid(const std::string& pidFile, int timeoutS) {
    const double deadline = nowUs() + timeoutS * 1e6;
    for (;;) {
        int pid = 0;
        std::ifstream(pidFile) >> pid;
        if (pid > 0) return pid;
        if (nowUs() > deadline) die("no process id in " + pidFile);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// True when process pid holds the peer socket of our loopback connection fd: the socket whose
// local port is fd's peer port.
inline bool peerBelongsTo(int fd, int pid) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return false;
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", ntohs(peer.sin_port));
    std::ifstream tcp("/proc/net/tcp");
    std::string line, inode;
    std::getline(tcp, line);  // the column names
    while (inode.empty() && std::getline(tcp, line)) {
        std::istringstream fields(line);
        std::string slot, local, skipped;
        fields >> slot >> local;
        if (local.size() < 5 || local.compare(local.size() - 5, 5, wanted) != 0) continue;
        for (int i = 0; i < 7; ++i) fields >> skipped;  // remote, state, queues, timer, retransmits, uid, timeout
        fields >> inode;
    }
    if (inode.empty()) return false;
    const std::string target = "socket:[" + inode + "]";
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* fds = ::opendir(folder.c_str());
    if (!fds) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(fds)) {
        char link[64] = {};
        const std::string path = folder + "/" + entry->d_name;
        if (::readlink(path.c_str(), link, sizeof link - 1) > 0 && target == link) found = true;
    }
    ::closedir(fds);
    return found;
}

// Listens on 127.0.0.1:port and returns the first connection (with a pidFile: the first one made
// by that process; others are closed), or dies after timeoutS seconds.
inline int acceptOne(int port, int timeoutS, const std::string& pidFile = "") {
    const kova::LoopbackListener listening = kova::listenOnLoopback(port, 1);
    const int listener = listening.fd.get();
    if (listener < 0) {
        const std::string call = listening.failedCall;
        die((call == "bind" ? "bind 127.0.0.1:" + std::to_string(port) : call) + ": " + listening.error.message());
    }
    std::printf("listening on 127.0.0.1:%d\n", port);
    std::fflush(stdout);
    const double deadline = nowUs() + timeoutS * 1e6;
    int connection = -1;
    while (connection < 0) {
        pollfd waiting{listener, POLLIN, 0};
        const int leftMs = static_cast<int>((deadline - nowUs()) / 1000);
        if (leftMs <= 0 || ::poll(&waiting, 1, leftMs) != 1)
            die("no connection within " + std::to_string(timeoutS) + " s");
        connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) die("accept: " + std::string(std::strerror(errno)));
        if (!pidFile.empty() && !peerBelongsTo(connection, waitForPid(pidFile, timeoutS))) {
            std::printf("closed a connection from another program\n");
            std::fflush(stdout);
            ::close(connection);
            connection = -1;
        }
    }
    ::close(listener);
    std::printf("connected\n");
    std::fflush(stdout);
    return connection;
}

// Maps the section read-only, waiting up to timeoutS seconds for it to exist.
inline const volatile char* mapSection(const std::string& name, int timeoutS) {
    const double deadline = nowUs() + timeoutS * 1e6;
    int fd = -1;
    while ((fd = ::shm_open(name.c_str(), O_RDONLY, 0)) < 0) {
        if (nowUs() > deadline) die("no section " + name + ": " + std::strerror(errno));
        ::usleep(10000);
    }
    void* view = ::mmap(nullptr, kSectionSize, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED) die("mmap: " + std::string(std::strerror(errno)));
    return static_cast<const volatile char*>(view);
}

inline void copyBlock(const volatile char* view, char* out, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) out[i] = view[i];
}

inline bool sameBlock(const volatile char* view, const char* copy, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        if (view[i] != copy[i]) return false;
    return true;
}

// The q-quantile (0..1) of a sample by the nearest-rank rule.
inline double quantile(std::vector<double> sample, double q) {
    if (sample.empty()) return 0.0;
    std::sort(sample.begin(), sample.end());
    std::size_t rank = static_cast<std::size_t>(q * static_cast<double>(sample.size()) + 0.999999);
    rank = std::clamp<std::size_t>(rank, 1, sample.size());
    return sample[rank - 1];
}

inline double mean(const std::vector<double>& sample) {
    double sum = 0.0;
    for (double v : sample) sum += v;
    return sample.empty() ? 0.0 : sum / static_cast<double>(sample.size());
}

// Options as "--name value" pairs; returns the value of name or fallback.
inline std::string option(int argc, char** argv, const char* name, const char* fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
    return fallback;
}

}  // namespace probe
