// Peer processes for the link tests.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velka_transport_testing/tls_credentials.h"

namespace linktest {

// A program with its standard input and output on pipes; the output pipe
// does not block, so the test reads it between reactor turns.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv)
    {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            std::vector<char*> args;
            for (const auto& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
        fcntl(out_, F_SETFL, O_NONBLOCK);
    }
    ~Child()
    {
        closeInput();
        if (out_ >= 0)
            close(out_);
        if (pid_ > 0 && !exited()) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    void write(const std::string& bytes) { EXPECT_EQ(::write(in_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    void closeInput()
    {
        if (in_ >= 0)
            close(in_);
        in_ = -1;
    }
    // Everything printed so far.
    const std::string& output()
    {
        char buffer[4096];
        ssize_t n;
        while (out_ >= 0 && (n = read(out_, buffer, sizeof buffer)) > 0)
            output_.append(buffer, static_cast<size_t>(n));
        return output_;
    }
    bool exited()
    {
        if (pid_ <= 0 || reaped_)
            return true;
        if (waitpid(pid_, nullptr, WNOHANG) == pid_)
            reaped_ = true;
        return reaped_;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    bool reaped_ = false;
    std::string output_;
};

} // namespace linktest
