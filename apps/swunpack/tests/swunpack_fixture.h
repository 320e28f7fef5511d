// Runs the built swunpack against packages made by the test writer, with the
// board-identification stand-in naming the board "board-a".
#pragma once

#include "pkgtestkit/pkgwriter.h"
#include "pkgtestkit/runner.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <sys/stat.h>

namespace pkgtest {

class SwunpackTest : public testing::Test {
protected:
    SwunpackTest() { umask(022); }

    // A package for board-a signed with the release key in detached form.
    static PkgWriter standard()
    {
        PkgWriter w;
        w.option(2, "3.1.4").option(3, "board-a").option(5, "board-b").option(6, "periph-7");
        w.file("/target.lst", "# boards\nboard-a rev1\nboard-b\n", 5)
            .file("/bin/tool.exec", "#!/bin/sh\necho tool\n", 3)
            .file("/etc/conf", "key=value\n");
        return w;
    }
    Package sign(const PkgWriter& w, const std::string& key = "dsa_release", SignForm form = SignForm::Detached)
    {
        std::string k = builtin_private_key(key);
        if (k.empty()) {
            ADD_FAILURE() << "the build has no private key " << key;
        }
        return w.signed_with(k, form, dir.path());
    }
    std::string save(const Package& p, const std::string& name = "p.pkg")
    {
        write_file(dir / name, p.bytes);
        return dir / name;
    }
    RunResult swunpack(std::vector<std::string> args, RunOptions options = {})
    {
        args.insert(args.begin(), bin("swunpack"));
        options.env.push_back("KV_PCB_COMMAND=" + bin("pcb"));
        options.env.push_back("KV_PCB_TARGET=" + target);
        if (options.cwd.empty()) {
            options.cwd = dir.path();
        }
        return run(args, options);
    }
    // Everything below the temporary directory except the inputs.
    std::vector<std::string> outputs()
    {
        std::vector<std::string> t = tree(dir.path());
        std::vector<std::string> out;
        for (const std::string& p : t) {
            if (p.rfind("digest.", 0) != 0 && p.find(".pkg") == std::string::npos && p.rfind("in/", 0) != 0 &&
                p != "in/") {
                out.push_back(p);
            }
        }
        return out;
    }

    TempDir dir;
    std::string target = "board-a";
};

} // namespace pkgtest
