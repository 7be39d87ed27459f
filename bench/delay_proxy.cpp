// SPDX-License-Identifier: MIT
// A TCP proxy on loopback that delays every byte by a fixed time each way,
// as a LAN's round trip does, for a share whose kernel has no netem: each
// chunk read from one side is written to the other once DELAY_US have
// passed since it arrived, in order, so that a request and its answer take
// two delays between them. One connection to TARGET_PORT for each client.
//   delay_proxy LISTEN_PORT TARGET_PORT DELAY_US
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Chunk {
    Clock::time_point due;
    std::string bytes;  // Empty: the sender closed its side.
};

// The bytes on their way from one socket to the other.
class Pipe {
  public:
    void push(Chunk chunk) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            chunks_.push_back(std::move(chunk));
        }
        ready_.notify_one();
    }
    Chunk pop() {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return !chunks_.empty(); });
        Chunk chunk = std::move(chunks_.front());
        chunks_.pop_front();
        return chunk;
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Chunk> chunks_;
};

void read_into(int from, Pipe& pipe, std::chrono::microseconds delay) {
    std::string buffer(64 * 1024, '\0');
    for (;;) {
        const ssize_t got = read(from, buffer.data(), buffer.size());
        if (got <= 0) {
            pipe.push({Clock::now() + delay, {}});
            return;
        }
        pipe.push({Clock::now() + delay, buffer.substr(0, static_cast<std::size_t>(got))});
    }
}

void write_from(Pipe& pipe, int to) {
    for (;;) {
        const Chunk chunk = pipe.pop();
        std::this_thread::sleep_until(chunk.due);
        if (chunk.bytes.empty()) {
            shutdown(to, SHUT_WR);
            return;
        }
        for (std::size_t sent = 0; sent < chunk.bytes.size();) {
            const ssize_t put = write(to, chunk.bytes.data() + sent, chunk.bytes.size() - sent);
            if (put <= 0) {
                return;
            }
            sent += static_cast<std::size_t>(put);
        }
    }
}

void no_delay(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Carries one client's connection both ways, then closes both sockets.
void serve(int client, int target_port, std::chrono::microseconds delay) {
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(target_port);
    if (server < 0 ||
        connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::perror("connect");
        close(client);
        if (server >= 0) {
            close(server);
        }
        return;
    }
    no_delay(client);
    no_delay(server);
    Pipe up;
    Pipe down;
    std::thread threads[]{std::thread(read_into, client, std::ref(up), delay),
                          std::thread(write_from, std::ref(up), server),
                          std::thread(read_into, server, std::ref(down), delay),
                          std::thread(write_from, std::ref(down), client)};
    for (std::thread& thread : threads) {
        thread.join();
    }
    close(client);
    close(server);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: delay_proxy LISTEN_PORT TARGET_PORT DELAY_US\n");
        return 2;
    }
    const int listen_port = std::atoi(argv[1]);
    const int target_port = std::atoi(argv[2]);
    const std::chrono::microseconds delay(std::atol(argv[3]));
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in address = loopback(listen_port);
    if (listener < 0 ||
        bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 16) != 0) {
        std::perror("listen");
        return 1;
    }
    for (;;) {
        const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            std::thread(serve, client, target_port, delay).detach();
        }
    }
}
