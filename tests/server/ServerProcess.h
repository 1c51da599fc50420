// Zelvora2007 - query server tests
// SPDX-License-Identifier: MIT

#pragma once

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

// Declared here so that posix_spawn can hand the child the environment of the test process itself,
// including any variable set just before a Program is made.
extern char** environ;

namespace zelvora::server::test {

// Runs a program with its output caught; stdout goes to a file when given.
class Program
{
public:
    // args[0] must be the program's path, as posix_spawn does not search PATH. stderr always goes
    // into the pipe, and so does stdout unless stdoutFile is given, in which case that file is
    // created or truncated with mode 0644.
    Program(const std::vector<std::string>& args, const std::string& stdoutFile = "")
    {
        int err[2];
        // O_CLOEXEC keeps both pipe ends out of the child; the dup2 copies on descriptors 1 and 2
        // do not carry the flag, so only they stay open there.
        if (pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        if (!stdoutFile.empty())
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutFile.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        else
            posix_spawn_file_actions_adddup2(&actions, err[1], STDOUT_FILENO);
        // The pointers point into the strings of args, which outlives the posix_spawn call that
        // reads them.
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent gives up its write end, so the read end reports end of file once the child
        // and anything it started have closed theirs. wait() stops draining only then.
        close(err[1]);
        m_output = err[0];
        if (rc != 0)
            throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
    }
    // m_pid is -1 after wait(), so a reaped child is neither killed nor waited for again.
    ~Program()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        close(m_output);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Reads the program's output until a line holds `text`; returns that line.
    std::string waitForLine(const std::string& text, std::chrono::seconds timeout = std::chrono::seconds(120))
    {
        // Lines already buffered by an earlier call are checked before anything new is read. Each
        // complete line moves from m_pending to m_text, while a partial one waits for its newline.
        // For example, with m_pending "a\nlisten", "a\n" goes to m_text and "listen" stays.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            for (size_t end; (end = m_pending.find('\n')) != std::string::npos;) {
                std::string line = m_pending.substr(0, end);
                m_pending.erase(0, end + 1);
                m_text += line + "\n";
                if (line.find(text) != std::string::npos)
                    return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // The time still left becomes poll's timeout, so the whole call never waits much past
            // the deadline. End of output also counts as failure, and the exception carries
            // everything read so far.
            if (left.count() <= 0 || !readSome(int(left.count())))
                throw std::runtime_error("no line with \"" + text + "\"; output so far:\n" + m_text
                                         + m_pending);
        }
    }

    // Waits for the exit; returns the exit status and keeps the rest of the output.
    int wait()
    {
        // With -1, poll blocks until data arrives or every writer has closed, so this drains the
        // output completely.
        while (readSome(-1)) { }
        m_text += m_pending;
        m_pending.clear();
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        // This follows the shell convention: a normal exit gives its code, and death by a signal
        // gives 128 plus the signal number, so SIGKILL (9) gives 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    void signal(int sig) { kill(m_pid, sig); }
    pid_t pid() const { return m_pid; }
    const std::string& output() const { return m_text; }

private:
    // This does at most one read of up to 4096 bytes. It returns false on a timeout, a poll or
    // read error, or end of file, and true only when bytes were appended.
    bool readSome(int timeoutMs)
    {
        pollfd p {m_output, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = read(m_output, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        m_pending.append(buffer, size_t(n));
        return true;
    }

    pid_t m_pid = -1;
    int m_output = -1;
    // m_pending holds the bytes after the last newline read, and m_text holds the lines consumed,
    // plus that tail once wait() has run.
    std::string m_pending;
    std::string m_text;
};

// A repeated header keeps only its last value, since each one is assigned into the map. body stays
// empty for HEAD.
struct HttpReply
{
    int status = 0;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
};

// One keep-alive HTTP/1.1 connection to the loopback interface.
class HttpConnection
{
public:
    // from: the loopback address to connect from, 127.0.0.1 unless given;
    // "::1" connects over IPv6.
    explicit HttpConnection(int port, const char* from = nullptr)
    {
        // Only the exact string "::1" selects IPv6. Any other `from` is taken as an IPv4 address
        // and bound with port 0, which sets the source address the server sees while the kernel
        // picks the port.
        if (from && std::string_view(from) == "::1") {
            m_fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in6 address {};
            address.sin6_family = AF_INET6;
            address.sin6_port = htons(uint16_t(port));
            address.sin6_addr = in6addr_loopback;
            if (connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                const int error = errno;
                close(m_fd);
                throw std::system_error(error, std::generic_category(), "connect");
            }
            // With a 30 s receive timeout, recv fails instead of blocking forever. fill() then
            // returns false, so a silent server makes readHead throw rather than hang the test.
            timeval timeout {30, 0};
            setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            return;
        }
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (from) {
            sockaddr_in source {};
            source.sin_family = AF_INET;
            inet_pton(AF_INET, from, &source.sin_addr);
            if (bind(m_fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
                const int error = errno;
                close(m_fd);
                throw std::system_error(error, std::generic_category(), "bind");
            }
        }
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            const int error = errno;
            close(m_fd);
            throw std::system_error(error, std::generic_category(), "connect");
        }
        timeval timeout {30, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~HttpConnection() { close(m_fd); }
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    void send(const std::string& method, const std::string& target, const std::string& headers = "")
    {
        // Extra headers must each end in "\r\n". For example, send("GET", "/healthz") sends "GET
        // /healthz HTTP/1.1\r\nHost: localhost\r\n\r\n".
        sendRaw(method + " " + target + " HTTP/1.1\r\nHost: localhost\r\n" + headers + "\r\n");
    }

    void sendRaw(const std::string& bytes)
    {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE. A
        // partial send is treated as failure, not retried.
        if (::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size()))
            throw std::runtime_error("send failed");
    }

    // Reads the status line and headers of the next reply.
    HttpReply readHead()
    {
        HttpReply reply;
        size_t end;
        // Bytes received after the blank line stay in m_buffer for readBody or the next reply.
        while ((end = m_buffer.find("\r\n\r\n")) == std::string::npos) {
            if (!fill())
                throw std::runtime_error("connection closed before a reply");
        }
        const std::string head = m_buffer.substr(0, end);
        m_buffer.erase(0, end + 4);
        // The status is the three characters after the first space: "HTTP/1.1 503 Service
        // Unavailable" gives 503.
        reply.status = std::stoi(head.substr(head.find(' ') + 1, 3));
        // pos sits on the "\r\n" before each header line, and next on the one after it; the last
        // line runs to the end of head. For example, "Retry-After: 5" is stored as "retry-after" →
        // "5", with leading spaces of the value skipped.
        size_t pos = head.find("\r\n");
        while (pos != std::string::npos) {
            const size_t next = head.find("\r\n", pos + 2);
            const std::string line
                = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
            const size_t colon = line.find(':');
            std::string name = line.substr(0, colon);
            for (char& c : name)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            reply.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
            pos = next;
        }
        return reply;
    }

    // Reads up to n bytes of the body (fewer if the connection closes).
    std::string readBody(size_t n)
    {
        // Fewer than n bytes come back only when fill() fails: on close, an error, or the 30 s
        // receive timeout. Bytes beyond n stay buffered.
        while (m_buffer.size() < n && fill()) { }
        std::string body = m_buffer.substr(0, n);
        m_buffer.erase(0, body.size());
        return body;
    }

    // Everything until the server closes the connection.
    std::string readToEnd()
    {
        // This also stops after 30 s without data, because of the receive timeout.
        while (fill()) { }
        std::string rest;
        rest.swap(m_buffer);
        return rest;
    }

    HttpReply get(const std::string& target, const std::string& method = "GET",
                  const std::string& headers = "")
    {
        send(method, target, headers);
        HttpReply reply = readHead();
        // A HEAD reply announces a length but carries no body. Any other reply must have
        // Content-Length, or stoul throws on the empty value.
        if (method != "HEAD")
            reply.body = readBody(std::stoul(reply.headers["content-length"]));
        return reply;
    }

private:
    // This does a single recv of up to 64 KiB. It returns false on close, on error, or when the
    // receive timeout passes.
    bool fill()
    {
        char buffer[65536];
        const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        m_buffer.append(buffer, size_t(n));
        return true;
    }

    int m_fd = -1;
    std::string m_buffer;
};

// The port in a "listening on 127.0.0.1:PORT" line.
inline int portOf(const std::string& line)
{
    return std::stoi(line.substr(line.rfind(':') + 1));
}

} // namespace zelvora::server::test
