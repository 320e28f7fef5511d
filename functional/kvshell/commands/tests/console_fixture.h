// A running console for command tests: the kvshell server on a free
// loopback port with the camera's command set, a temporary system root, and
// fake system programs on PATH that record how they were called.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvshell/kvshelld.h"
#include "kvshell/kvshelld_tuning.h"
#include "testsupport/sysroot_fixture.h"
#include "testsupport/temp_dir.h"

namespace kvshell_test {

// openssl passwd -6 -salt fixedsalt secret
constexpr const char* secret_hash =
    "$6$fixedsalt$7AmDuj.e.Vmh2imaMoejkt2h1reZvJYdc8EOamC0hD8MHW.aBz4Gt1yxd9b3EkaCPJSFcK5PWFYnBxS37hDE30";

struct Reply {
    std::string out;
    int done = -1; // the DONE word; -1 when the connection ended
    bool operator==(const Reply&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Reply& r)
{
    return out << "{\"" << r.out << "\", " << r.done << "}";
}

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // One connection as `user` (answering a password prompt with
    // `password`), one command, `inputs` for what it asks.
    Reply run(const std::string& user, const std::string& line, const std::vector<std::string>& inputs = {},
              const std::string& password = "secret");
    // A fake program that appends "<name> <arguments>" to the call log and
    // exits with `status`.
    void fake_program(const std::string& name, int status = 0);
    // The call log's lines.
    std::vector<std::string> calls() const;
    int port() const { return port_; }
    void set_password() { root.write("/config/adminpw", std::string(secret_hash).append("\n"), 0600); }

    testsupport::TempSysroot root;
    testsupport::TempDir bin;

public:
    std::map<std::string, std::string> eeprom; // "device/partition/key" -> value

private:
    int port_ = 0;
    kvshelld_server* server_ = nullptr;
    std::string saved_path_;
    kvshell::ServerTuning saved_tuning_;
};

} // namespace kvshell_test
