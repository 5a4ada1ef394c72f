// Two users of one machine, each with Morvel open: each saves its settings while the other
// user's instance holds its own settings lock, and a user's instances still exclude each
// other. Run as root, which becomes two unused user ids in forked children; skipped otherwise.
#include "services/PropertyProxy.h"

#include <gtest/gtest.h>

#include <functional>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
struct User
{
    uid_t id = 0;
    std::string home;
};

// A child process of one user, with its own HOME, that runs a body; the body may report to the
// parent once and wait for the parent's word. The child exits 0 when the body returns true.
class UserProcess
{
public:
    UserProcess (const User& user, const std::function<bool (UserProcess&)>& body)
    {
        if (pipe (toChild) != 0 || pipe (fromChild) != 0)
            return;
        pid = fork();
        if (pid == 0)
        {
            close (toChild[1]);
            close (fromChild[0]);
            // A save that waits on a lock it will never get fails the test instead of hanging it.
            alarm (30);
            const bool ok = setgroups (0, nullptr) == 0 && setgid ((gid_t) user.id) == 0 && setuid (user.id) == 0
                            && setenv ("HOME", user.home.c_str(), 1) == 0 && body (*this);
            _exit (ok ? 0 : 1);
        }
        close (toChild[0]);
        close (fromChild[1]);
    }

    ~UserProcess()
    {
        if (pid > 0 && ! finished)
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
        close (toChild[1]);
        close (fromChild[0]);
    }

    // In the child.
    void report() { const char c = 1; [[maybe_unused]] auto n = write (fromChild[1], &c, 1); }
    void waitForWord() { char c; [[maybe_unused]] auto n = read (toChild[0], &c, 1); }

    // In the parent: false when the child ended without reporting.
    bool waitForReport() { char c; return pid > 0 && read (fromChild[0], &c, 1) == 1; }
    void giveWord() { const char c = 1; [[maybe_unused]] auto n = write (toChild[1], &c, 1); }
    bool succeeded()
    {
        int status = 0;
        finished = pid > 0 && waitpid (pid, &status, 0) == pid;
        return finished && WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }

private:
    int toChild[2] { -1, -1 };
    int fromChild[2] { -1, -1 };
    pid_t pid = -1;
    bool finished = false;
};

juce::InterProcessLock& settingsFileLock()
{
    return *makeSettingsOptions ("Morvel").processLock;
}

// Held until the parent's word, as while an instance writes its settings file.
bool holdLockUntilWord (UserProcess& self)
{
    const juce::InterProcessLock::ScopedLockType held (settingsFileLock());
    self.report();
    self.waitForWord();
    return held.isLocked();
}

// Whether the lock could be taken at once (and then gives it back).
bool lockIsFree()
{
    auto& lock = settingsFileLock();
    if (! lock.enter (0))
        return false;
    lock.exit();
    return true;
}

bool savesItsSettings (int colourScheme)
{
    PropertyProxy settings ("Morvel");
    settings.setValue ("color_set", colourScheme);
    return settings.save()
           && settings.getSettingsFile().loadFileAsString().contains ("name=\"color_set\" val=\"" + juce::String (colourScheme) + "\"");
}

void checkUserBesideOther (const User& user, const User& other)
{
    UserProcess othersInstance (other, [] (UserProcess& self) { return savesItsSettings (2) && holdLockUntilWord (self); });
    ASSERT_TRUE (othersInstance.waitForReport()) << "user " << other.id << " could not save or lock its settings";

    UserProcess first (user, [] (UserProcess& self) { return savesItsSettings (5) && holdLockUntilWord (self); });
    ASSERT_TRUE (first.waitForReport()) << "user " << user.id << " could not save its settings while user " << other.id
                                        << " holds its lock";

    UserProcess second (user, [] (UserProcess&) { return ! lockIsFree(); });
    EXPECT_TRUE (second.succeeded()) << "a second instance of user " << user.id << " took the lock its first instance holds";

    first.giveWord();
    EXPECT_TRUE (first.succeeded());
    UserProcess third (user, [] (UserProcess&) { return lockIsFree(); });
    EXPECT_TRUE (third.succeeded()) << "user " << user.id << "'s lock stayed taken after its holder ended";

    othersInstance.giveWord();
    EXPECT_TRUE (othersInstance.succeeded());
}
} // namespace

TEST (SettingsLock, EachUserSavesWhileAnotherUsersInstanceHoldsItsLock)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to act as two users";

    char pattern[] = "/tmp/morvel-two-users-XXXXXX";
    const char* made = mkdtemp (pattern);
    ASSERT_NE (made, nullptr);
    std::vector<User> users;
    struct Cleanup
    {
        juce::File base;
        ~Cleanup() { base.deleteRecursively(); }
    } cleanup { juce::File (made) };
    ASSERT_EQ (chmod (made, 0711), 0);

    // Two user ids that no account or group uses.
    for (uid_t id = 64999; id > 60000 && users.size() < 2; --id)
    {
        if (getpwuid (id) != nullptr || getgrgid ((gid_t) id) != nullptr)
            continue;
        const auto home = cleanup.base.getChildFile (juce::String (id));
        ASSERT_TRUE (home.createDirectory());
        ASSERT_EQ (chown (home.getFullPathName().toRawUTF8(), id, (gid_t) id), 0);
        users.push_back ({ id, home.getFullPathName().toStdString() });
    }
    ASSERT_EQ (users.size(), 2u);

    checkUserBesideOther (users[0], users[1]);
    checkUserBesideOther (users[1], users[0]);
}
