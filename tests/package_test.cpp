// package_test.cpp: the Debian package as `make deb` makes it (built for these tests by the test
// Package.build, tests/package.sh, into the test build's package/): its programs hardened as the
// distribution's flags make them, its manual pages naming /usr/bin, and its maintainer scripts
// run by dpkg in a scratch root. There dpkg runs the scripts outside the root with DPKG_ROOT set,
// so that they take the way of a system where systemd is not running (a chroot, an image being
// built): an instance of the timer enabled, the package upgraded (kept), removed (no link left),
// installed again (enabled again) and purged (no link, no note, no timer stamp). Where systemd
// runs, the scripts' calls of systemctl and deb-systemd-invoke are seen in a mount namespace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/run.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace fs = std::filesystem;

namespace {

const char* const programs[] = {"ksedit", "ksmaint", "kscmd", "ksview", "ksdata"};

// The package Package.build made, or "" when it made none.
std::string built_package() {
    std::error_code error;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(KS_BUILD_DIR "/package", error)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("kestrel-shoals_", 0) == 0 && entry.path().extension() == ".deb")
            return entry.path().string();
    }
    return "";
}

// True when command names a program found in PATH.
bool have_command(const std::string& command) {
    return run_shell("command -v " + command + " >/dev/null").status == 0;
}

// The package's files, unpacked with dpkg-deb into a directory of their own.
class PackageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        deb = built_package();
        if (deb.empty())
            GTEST_SKIP() << "no package was built (see the test Package.build)";
        RunResult unpacked = run_caught({"dpkg-deb", "-x", deb, tree.string()});
        ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    }
    std::string deb;
    ScopedTempDir tree{"ks_package"};
};

// Every program is a position-independent executable with a read-only GOT after relocation
// (relro and bind-now), the stack protector and fortified calls of the C library: what the
// distribution's hardening flags give, and what lintian's hardening tags look for.
TEST_F(PackageFiles, ProgramsAreHardened) {
    if (!have_command("readelf"))
        GTEST_SKIP() << "readelf not found (install binutils)";
    const std::regex fortified(R"(\b__[a-z]+_chk\b)");
    for (const char* program : programs) {
        SCOPED_TRACE(program);
        const std::string path = tree.string() + "/usr/bin/" + program;
        RunResult header = run_caught({"readelf", "-hlW", path});
        RunResult dynamic = run_caught({"readelf", "-dW", path});
        RunResult symbols = run_caught({"readelf", "--dyn-syms", "-W", path});
        ASSERT_EQ(header.status, 0) << header.err;
        EXPECT_NE(header.out.find("DYN (Position-Independent Executable file)"), std::string::npos)
            << header.out;
        EXPECT_NE(header.out.find("GNU_RELRO"), std::string::npos) << header.out;
        EXPECT_NE(dynamic.out.find("BIND_NOW"), std::string::npos) << dynamic.out;
        EXPECT_TRUE(std::regex_search(dynamic.out, std::regex(R"(FLAGS_1\)\s+Flags:.*\bNOW\b)")))
            << dynamic.out;
        EXPECT_NE(symbols.out.find("__stack_chk_fail"), std::string::npos);
        EXPECT_TRUE(std::regex_search(symbols.out, fortified)) << symbols.out;
    }
}

// The manual pages name the programs where the package puts them, and ksmaint(8) the template
// units it installs.
TEST_F(PackageFiles, ManualPagesNameTheProgramsInUsrBin) {
    RunResult page = run_shell("zcat '" + tree.string() + "/usr/share/man/man8/ksmaint.8.gz'");
    ASSERT_EQ(page.status, 0) << page.err;
    EXPECT_NE(page.out.find("ExecStart=/usr/bin/ksmaint"), std::string::npos);
    EXPECT_EQ(page.out.find("/usr/local/bin"), std::string::npos);
    EXPECT_NE(page.out.find("ksmaint@$(systemd\\-escape \\-\\-path"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(tree.path() / "lib/systemd/system/ksmaint@.timer"));
}

// ---------------------------------------------------------------------------------------------
// The maintainer scripts under dpkg in a scratch root.

const std::string instance = "ksmaint@srv-kestrel\\x2dshoals.timer";  // systemd-escape --path
const std::string instance_link = "etc/systemd/system/timers.target.wants/" + instance;
const std::string instance_stamp = "var/lib/systemd/timers/stamp-" + instance;
const std::string noted = "var/lib/kestrel-shoals/disabled-instances";
// Another timer, enabled and run: the scripts leave it and its stamp alone.
const std::string other_unit = "lib/systemd/system/other.timer";
const std::string other_link = "etc/systemd/system/timers.target.wants/other.timer";
const std::string other_stamp = "var/lib/systemd/timers/stamp-other.timer";

class PackageScripts : public ::testing::Test {
protected:
    void SetUp() override {
        deb = built_package();
        if (deb.empty())
            GTEST_SKIP() << "no package was built (see the test Package.build)";
        if (geteuid() != 0)
            GTEST_SKIP() << "dpkg installs as root only; run the tests as root";
        if (!have_command("dpkg"))
            GTEST_SKIP() << "dpkg not found";
        for (const char* dir :
             {"var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers"})
            fs::create_directories(at(dir));
        write_file(at("var/lib/dpkg/status"), "");
        write_file(at("var/lib/dpkg/available"), "");
    }

    // path inside the scratch root.
    std::string at(const std::string& path) { return (root.path() / path).string(); }

    // Runs dpkg on the scratch root with the arguments; the scripts run outside it, with
    // DPKG_ROOT set (the root holds no shell to run them in). Returns its exit status.
    int dpkg(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {"dpkg", "--root=" + root.string(), "--log=/dev/null",
                                         "--force-script-chrootless", "--force-depends"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        last = run_caught(argv);
        return last.status;
    }

    // Enables the instance of the timer as `systemctl enable` does, through systemctl itself
    // where it is installed; returns false when that failed.
    bool enable_instance() {
        if (have_command("systemctl")) {
            last = run_caught({"systemctl", "--root=" + root.string(), "enable", instance});
            return last.status == 0;
        }
        fs::create_directories(fs::path(at(instance_link)).parent_path());
        fs::create_symlink("/lib/systemd/system/ksmaint@.timer", at(instance_link));
        return true;
    }

    // True when link, a path inside the root, is a link whose target is there, read as systemd
    // in that root reads it (an absolute target inside the root).
    bool link_leads_somewhere(const fs::path& link) {
        std::error_code error;
        fs::path target = fs::read_symlink(link, error);
        if (error)
            return false;
        return fs::exists(target.is_absolute() ? root.path() / target.relative_path()
                                               : link.parent_path() / target);
    }

    // True when the unit of the link at path (inside the root) is enabled: the link is there and
    // leads to a unit file.
    bool enabled(const std::string& path) { return link_leads_somewhere(at(path)); }

    // Every link under etc/systemd of the root whose target is not there.
    std::vector<std::string> dangling_links() {
        std::vector<std::string> dangling;
        std::error_code error;
        for (const fs::directory_entry& entry :
             fs::recursive_directory_iterator(at("etc/systemd"), error)) {
            if (entry.is_symlink() && !link_leads_somewhere(entry.path()))
                dangling.push_back(entry.path().string());
        }
        return dangling;
    }

    std::string deb;
    ScopedTempDir root{"ks_dpkg_root"};
    RunResult last;
};

TEST_F(PackageScripts, RemoveDisablesTheInstancesAndPurgeForgetsThem) {
    ASSERT_EQ(dpkg({"-i", deb}), 0) << last.out << last.err;
    EXPECT_TRUE(fs::is_regular_file(at("usr/bin/ksmaint")));
    EXPECT_TRUE(fs::is_regular_file(at("lib/systemd/system/ksmaint@.timer")));
    EXPECT_FALSE(fs::exists(at("etc/systemd")));  // installing enables nothing

    ASSERT_TRUE(enable_instance()) << last.out << last.err;
    ASSERT_TRUE(enabled(instance_link));
    fs::create_directories(fs::path(at(instance_stamp)).parent_path());
    write_file(at(instance_stamp), "");
    write_file(at(other_unit), "[Timer]\n");
    fs::create_symlink("/" + other_unit, at(other_link));
    write_file(at(other_stamp), "");

    // An upgrade (the same version again) keeps the instance enabled.
    ASSERT_EQ(dpkg({"-i", deb}), 0) << last.out << last.err;
    EXPECT_TRUE(enabled(instance_link));
    EXPECT_FALSE(file_exists(at(noted)));

    // Removal: the instance's link goes (no dangling link is left), noted; the stamp stays.
    ASSERT_EQ(dpkg({"-r", "kestrel-shoals"}), 0) << last.out << last.err;
    EXPECT_FALSE(fs::exists(at("usr/bin/ksmaint")));
    EXPECT_FALSE(fs::exists(at("lib/systemd/system/ksmaint@.timer")));
    EXPECT_FALSE(link_exists(at(instance_link)));
    EXPECT_EQ(dangling_links(), std::vector<std::string>{});
    EXPECT_EQ(read_file(at(noted)),
              "timers.target.wants/" + instance + " /lib/systemd/system/ksmaint@.timer\n");
    EXPECT_TRUE(file_exists(at(instance_stamp)));
    EXPECT_TRUE(enabled(other_link));

    // Installed again: the instance is enabled again, as systemctl enabled it.
    ASSERT_EQ(dpkg({"-i", deb}), 0) << last.out << last.err;
    ASSERT_TRUE(link_exists(at(instance_link)));
    EXPECT_EQ(fs::read_symlink(at(instance_link)), "/lib/systemd/system/ksmaint@.timer");
    EXPECT_TRUE(enabled(instance_link));
    EXPECT_FALSE(fs::exists(at("var/lib/kestrel-shoals")));

    // Purge: no link, no note, no stamp of the instance; the other timer keeps its own.
    ASSERT_EQ(dpkg({"--purge", "kestrel-shoals"}), 0) << last.out << last.err;
    EXPECT_FALSE(link_exists(at(instance_link)));
    EXPECT_EQ(dangling_links(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(at("var/lib/kestrel-shoals")));
    EXPECT_FALSE(fs::exists(at(instance_stamp)));
    EXPECT_TRUE(enabled(other_link));
    EXPECT_TRUE(file_exists(at(other_stamp)));
    EXPECT_NE(dpkg({"-s", "kestrel-shoals"}), 0);  // not installed, nothing left to dpkg
}

// A purge after a removal (`apt remove`, later `apt purge`) forgets what the removal noted, and
// a link made while the package was away goes too.
TEST_F(PackageScripts, PurgeAfterRemoveForgetsTheNotedInstances) {
    ASSERT_EQ(dpkg({"-i", deb}), 0) << last.out << last.err;
    ASSERT_TRUE(enable_instance()) << last.out << last.err;
    ASSERT_EQ(dpkg({"-r", "kestrel-shoals"}), 0) << last.out << last.err;
    ASSERT_TRUE(file_exists(at(noted)));
    fs::create_directories(fs::path(at(instance_link)).parent_path());
    fs::create_symlink("/lib/systemd/system/ksmaint@.timer", at(instance_link));
    ASSERT_EQ(dpkg({"--purge", "kestrel-shoals"}), 0) << last.out << last.err;
    EXPECT_FALSE(link_exists(at(instance_link)));
    EXPECT_FALSE(fs::exists(at("var/lib/kestrel-shoals")));
}

// Where systemd runs (no DPKG_ROOT, /run/systemd/system there) the scripts also stop the
// instances, reload systemd and start the timers they enable again, through deb-systemd-invoke
// and systemctl. They run here by themselves, as dpkg runs them, in a mount namespace of their
// own whose /run, /etc/systemd/system, /lib/systemd/system and /var/lib are empty file systems,
// with a systemctl and a deb-systemd-invoke that only note how they were called.
TEST(PackageScriptsWithSystemd, StopReloadAndStartThroughTheHelpers) {
    const std::string deb = built_package();
    if (deb.empty())
        GTEST_SKIP() << "no package was built (see the test Package.build)";
    if (geteuid() != 0 || !have_command("unshare"))
        GTEST_SKIP() << "needs root and unshare, for a mount namespace";
    for (const char* dir : {"/etc/systemd/system", "/lib/systemd/system", "/var/lib", "/run"})
        if (!fs::is_directory(dir))
            GTEST_SKIP() << dir << " is not there to mount over";
    ScopedTempDir work("ks_scripts");
    const std::string w = work.string();
    ASSERT_EQ(run_caught({"dpkg-deb", "-e", deb, w + "/control"}).status, 0);
    ASSERT_EQ(run_caught({"dpkg-deb", "-x", deb, w + "/tree"}).status, 0);
    fs::create_directories(w + "/bin");
    for (const char* helper : {"systemctl", "deb-systemd-invoke"}) {
        write_file(w + "/bin/" + helper,
                   std::string("#!/bin/sh\necho \"") + helper + " $*\" >>\"$KS_CALLS\"\n");
        fs::permissions(w + "/bin/" + helper, fs::perms::owner_all);
    }
    // Each step: the script and its argument; then the links, the note and the calls made.
    const std::string driver = R"(set -e
mount -t tmpfs none /run && mkdir -p /run/systemd/system
mount -t tmpfs none /etc/systemd/system
mount -t tmpfs none /lib/systemd/system
mount -t tmpfs none /var/lib && mkdir -p /var/lib/systemd/timers
cp "$W"/tree/lib/systemd/system/ksmaint@.* /lib/systemd/system/
mkdir /etc/systemd/system/timers.target.wants
ln -s /lib/systemd/system/ksmaint@.timer "/etc/systemd/system/timers.target.wants/ksmaint@x.timer"
touch /var/lib/systemd/timers/stamp-ksmaint@x.timer
step() {
  : >"$KS_CALLS"
  sh "$W/control/$1" "$2"
  echo "after $1 $2:"
  (cd /etc/systemd/system && find . -type l | sort)
  cat /var/lib/kestrel-shoals/disabled-instances 2>/dev/null || true
  ls /var/lib/systemd/timers
  cat "$KS_CALLS"
}
step prerm remove
step postrm remove
step postinst configure
step prerm remove
step postrm purge
)";
    write_file(w + "/driver.sh", driver);
    RunOptions options;
    options.env = {"W=" + w, "KS_CALLS=" + w + "/calls",
                   "PATH=" + w + "/bin:/usr/sbin:/usr/bin:/sbin:/bin"};
    options.unset = {"DPKG_ROOT"};
    RunResult run = run_caught(
        {"unshare", "--mount", "--propagation", "private", "sh", w + "/driver.sh"}, options);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out,
              "after prerm remove:\n"
              "timers.target.wants/ksmaint@x.timer /lib/systemd/system/ksmaint@.timer\n"
              "stamp-ksmaint@x.timer\n"
              "deb-systemd-invoke stop ksmaint@*.timer ksmaint@*.service\n"
              "after postrm remove:\n"
              "timers.target.wants/ksmaint@x.timer /lib/systemd/system/ksmaint@.timer\n"
              "stamp-ksmaint@x.timer\n"
              "systemctl --system daemon-reload\n"
              "after postinst configure:\n"
              "./timers.target.wants/ksmaint@x.timer\n"
              "stamp-ksmaint@x.timer\n"
              "systemctl --system daemon-reload\n"
              "deb-systemd-invoke start ksmaint@x.timer\n"
              "after prerm remove:\n"
              "timers.target.wants/ksmaint@x.timer /lib/systemd/system/ksmaint@.timer\n"
              "stamp-ksmaint@x.timer\n"
              "deb-systemd-invoke stop ksmaint@*.timer ksmaint@*.service\n"
              "after postrm purge:\n"
              "systemctl --system daemon-reload\n");
    EXPECT_EQ(run.err, "");
}

}  // namespace
