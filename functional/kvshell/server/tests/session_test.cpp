#include "kvshell/session.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kvshell/kvshelld.h"
#include "testsupport/special_files.h"
#include "testsupport/sysroot_fixture.h"

namespace {

// openssl passwd -6 -salt fixedsalt secret
constexpr const char* secret_hash =
    "$6$fixedsalt$7AmDuj.e.Vmh2imaMoejkt2h1reZvJYdc8EOamC0hD8MHW.aBz4Gt1yxd9b3EkaCPJSFcK5PWFYnBxS37hDE30";

class SessionTest : public ::testing::Test {
protected:
    kvshell_session* open(const char* user)
    {
        kvshell_session* s = session_open(user, nullptr);
        EXPECT_NE(s, nullptr);
        return s;
    }
    testsupport::TempSysroot root;
};

TEST_F(SessionTest, RolesNeedAProvedPasswordForAdministratorRights)
{
    root.write("/config/adminpw", std::string(secret_hash).append("\n"), 0600);
    struct Case {
        const char* user;
        const char* password;
        unsigned required;
        int authorized;
    };
    const Case cases[] = {
        {"admin", "secret", KVSHELL_ROLE_ADMIN, 1},
        {"admin", "wrong", KVSHELL_ROLE_ADMIN, 0},
        {"admin", "wrong", KVSHELL_ROLE_USER, 0}, // unauthenticated: nothing with a role
        {"admin", "wrong", 0, 1},
        {"user", "secret", KVSHELL_ROLE_ADMIN, 0},
        {"user", "secret", KVSHELL_ROLE_USER, 1},
        {"roomcontrol", "secret", KVSHELL_ROLE_ROOMCONTROL, 1},
        {"roomcontrol", "secret", KVSHELL_ROLE_USER, 0},
        {"someone", "secret", KVSHELL_ROLE_USER, 1},
        {"someone", "secret", KVSHELL_ROLE_ADMIN, 0},
        {"admin_only", "secret", KVSHELL_ROLE_ADMIN, 1},
        {"root", "secret", KVSHELL_ROLE_ADMIN, 1},
    };
    for (const Case& c : cases) {
        kvshell_session* s = open(c.user);
        session_validate_password(s, c.password);
        EXPECT_EQ(session_is_authorized(s, c.required), c.authorized) << c.user << " " << c.password;
        session_close(s);
    }
}

TEST_F(SessionTest, WithoutPasswordEveryoneIsInButNobodyIsAdministrator)
{
    for (const char* content : {"", "\n"}) {
        if (*content)
            root.write("/config/adminpw", content, 0600);
        kvshell_session* s = open("admin");
        EXPECT_EQ(session_password_required(), 0);
        EXPECT_EQ(session_validate_password(s, ""), 1);
        EXPECT_EQ(session_is_authorized(s, KVSHELL_ROLE_USER), 1);
        EXPECT_EQ(session_is_authorized(s, KVSHELL_ROLE_ADMIN), 0);
        session_close(s);
    }
}

TEST_F(SessionTest, HashesThatCannotMatchRefuseEveryPassword)
{
    // "x" disables login; the others make crypt(3) fail, and its failure
    // answer must never count as a match.
    for (const char* hash : {"x", "*0", "*1", "!", "$9$nosuchmethod$abc", "*"}) {
        root.write("/config/adminpw", std::string(hash) + "\n", 0600);
        for (const char* password : {"", "x", "*0", "*1", "secret"}) {
            kvshell_session* s = open("admin");
            EXPECT_EQ(session_validate_password(s, password), 0) << hash << " / " << password;
            EXPECT_EQ(session_is_authorized(s, KVSHELL_ROLE_USER), 0);
            session_close(s);
        }
    }
}

TEST_F(SessionTest, OnlyAProvedOrUnsetPasswordLetsASessionChangeTheCamera)
{
    struct Case {
        const char* stored;   // the password file's content; null: no file
        const char* password; // null: never checked
        int may_change;
    };
    const std::string secret = std::string(secret_hash) + "\n";
    const Case cases[] = {
        {nullptr, "", 1},
        {"\n", "", 1},
        {secret.c_str(), "secret", 1},
        {secret.c_str(), "wrong", 0},
        {secret.c_str(), "", 0},
        {secret.c_str(), nullptr, 0},
        {"x\n", "x", 0},
    };
    for (const Case& c : cases) {
        testsupport::TempSysroot fresh;
        if (c.stored)
            fresh.write("/config/adminpw", c.stored, 0600);
        kvshell_session* s = open("user");
        if (c.password)
            session_validate_password(s, c.password);
        EXPECT_EQ(session_may_change(s), c.may_change)
            << (c.stored ? c.stored : "no file") << " / " << (c.password ? c.password : "unchecked");
        session_close(s);
    }
    EXPECT_EQ(session_may_change(nullptr), 1);
}

TEST_F(SessionTest, UnreadablePasswordFileMatchesNothing)
{
    struct Case {
        const char* kind;
        std::function<void(const testsupport::TempSysroot&)> make;
    };
    const Case cases[] = {
        {"directory", [](auto& root) { root.mkdir("/config/adminpw"); }},
        // Waited on for good, the login never ends.
        {"FIFO", [](auto& root) { testsupport::make_fifo(root, "/config/adminpw"); }},
    };
    for (const Case& c : cases) {
        testsupport::TempSysroot fresh;
        c.make(fresh);
        const auto run = testsupport::result_unless_stuck([this] {
            kvshell_session* s = open("admin");
            const int valid = session_validate_password(s, "");
            session_close(s);
            return valid;
        });
        ASSERT_TRUE(run.has_value()) << c.kind << ": the password check did not return";
        EXPECT_EQ(run->exit_status, 0) << c.kind;
    }
}

TEST_F(SessionTest, NamesAndOrigin)
{
    EXPECT_EQ(session_open(std::string(256, 'a').c_str(), nullptr), nullptr);
    kvshell_session* s = open(std::string(255, 'a').c_str());
    session_close(s);

    kvshell_connect_info info{};
    // The origin field runs to the end of the request without a zero.
    memset(info.info + 64, 'o', 64);
    info.internal = 1;
    s = session_open("admin", &info);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(session_get_origin(s)), std::string(64, 'o'));
    EXPECT_EQ(session_is_internal(s), 1);
    EXPECT_EQ(session_set_effective_username(s, "user"), 1);
    EXPECT_STREQ(session_get_username(s), "user");
    session_restore_effective_username(s);
    EXPECT_STREQ(session_get_username(s), "admin");
    session_close(s);

    EXPECT_STREQ(session_get_username(nullptr), "root");
    EXPECT_EQ(session_is_authorized(nullptr, KVSHELL_ROLE_ADMIN), 1);
    EXPECT_EQ(session_is_internal(nullptr), 1);
}

} // namespace
