// Zelvora2007 - command-line lookup tests
// SPDX-License-Identifier: MIT

#pragma once

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zelvora::lookup::test {

// A program run with pipes on its standard input, output and error.
class Spawned
{
public:
    explicit Spawned(const std::vector<std::string>& args)
    {
        int in[2], out[2], err[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        close(err[1]);
        m_in = in[1];
        m_out = out[0];
        m_err = err[0];
        if (rc != 0)
            throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
    }
    ~Spawned()
    {
        closeInput();
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        close(m_out);
        close(m_err);
    }
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;

    void write(const std::string& text)
    {
        for (size_t at = 0; at < text.size();) {
            const ssize_t n = ::write(m_in, text.data() + at, text.size() - at);
            if (n <= 0)
                throw std::runtime_error("cannot write to the program");
            at += size_t(n);
        }
    }
    void closeInput()
    {
        if (m_in >= 0)
            close(m_in);
        m_in = -1;
    }

    // Standard output until it holds `count` line breaks, or what came within the timeout.
    std::string readLines(size_t count, std::chrono::seconds timeout = std::chrono::seconds(120))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::string text;
        while (size_t(std::count(text.begin(), text.end(), '\n')) < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p {m_out, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
                break;
            char buffer[4096];
            const ssize_t n = read(m_out, buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, size_t(n));
        }
        return text;
    }

    struct Result
    {
        int status;
        std::string out, err;
    };

    // Closes the input, reads both outputs to their ends and waits for the exit.
    Result finish()
    {
        closeInput();
        Result result;
        pollfd p[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
        std::string* texts[2] = {&result.out, &result.err};
        while (p[0].fd >= 0 || p[1].fd >= 0) {
            if (poll(p, 2, 300000) <= 0)
                break;
            for (int i = 0; i < 2; ++i) {
                if (p[i].fd < 0 || !p[i].revents)
                    continue;
                char buffer[65536];
                const ssize_t n = read(p[i].fd, buffer, sizeof buffer);
                if (n <= 0)
                    p[i].fd = -1;
                else
                    texts[i]->append(buffer, size_t(n));
            }
        }
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return result;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_err = -1;
};

// Runs the program on `input` to its end.
inline Spawned::Result run(const std::vector<std::string>& args, const std::string& input = "")
{
    Spawned program(args);
    program.write(input);
    return program.finish();
}

} // namespace zelvora::lookup::test
