#include "shield/mihomo_process.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include <gtest/gtest.h>

#include "core/safe_mode.h"
#include "shield/core_status.h"
#include "shield/mihomo_config.h"
#include "tests/shield/core_home.h"
#include "tests/support/temp_env.h"

namespace quillon {
namespace {
namespace fs = std::filesystem;
using tests::CoreHome;
using tests::process_is_gone;
using tests::read_file;
using tests::write_file;

// --- where the program file is found -------------------------------------------------------

struct SearchTree {
  // Must stay the first member: the paths below are built from it, and members are initialised in
  // declaration order.
  tests::TempDir root;
  fs::path parent = root.path() / "P";
  fs::path exe = parent / "E";
  fs::path work = root.path() / "W";
  fs::path data = root.path() / "data" / "quillon";
  fs::path path_dir = root.path() / "on-path";
  MihomoPlaces places{exe, work, data};
  // A path's index here is the position used in the case table below: 0 is beside the executable,
  // 6 is the app data folder. Inserting a path shifts those numbers.
  std::vector<fs::path> expected = {
      exe / "mihomo",
      exe / "binaries" / "mihomo",
      parent / "Resources" / "binaries" / "mihomo",
      parent / "Resources" / "mihomo",
      work / "binaries" / "mihomo",
      work / "app" / "binaries" / "mihomo",
      data / "bin" / "mihomo",
  };
};

TEST(LocateMihomo, CandidatesComeInTheirFixedOrder) {
  SearchTree tree;
  EXPECT_EQ(mihomo_program_candidates(tree.places), tree.expected);
  // Without an executable folder and a working folder their six candidates drop out, and only the
  // app data one is left.
  EXPECT_EQ(mihomo_program_candidates({std::nullopt, std::nullopt, tree.data}),
            std::vector<fs::path>{tree.data / "bin" / "mihomo"});
}

TEST(LocateMihomo, FirstRegularFileWinsAndFoldersAreSkipped) {
  struct Case {
    std::set<int> files;          // candidate positions holding a program file
    std::set<int> folders;        // candidate positions holding a folder of that name
    bool on_path;                 // a program file on the search path
    std::optional<int> expected;  // -1: the one on the search path
  };
  // In the fourth row folders sit at 0 and 1, so both are passed over and the file at 2 beats the
  // one at 3. In the eighth row the only candidate present is a folder at 6, so the search goes on
  // to PATH, written as -1.
  const std::vector<Case> cases = {
      {{0, 1, 2, 3, 4, 5, 6}, {}, true, 0},
      {{1, 6}, {}, false, 1},  // beside the executable beats the app data folder
      {{3, 6}, {0}, false, 3},
      {{2, 3}, {0, 1}, false, 2},
      {{4, 5}, {}, false, 4},
      {{5}, {4}, false, 5},
      {{6}, {0, 1, 2, 3, 4, 5}, true, 6},
      {{}, {6}, true, -1},
      {{}, {}, false, std::nullopt},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SearchTree tree;
    // PATH holds just the test's own folder, so a core installed on the machine cannot turn up in
    // the rows that expect none.
    tests::ScopedEnv path("PATH", tree.path_dir.string());
    for (int at : cases[i].files) write_file(tree.expected[at], "core");
    for (int at : cases[i].folders) fs::create_directories(tree.expected[at]);
    fs::create_directories(tree.path_dir);
    if (cases[i].on_path) {
      write_file(tree.path_dir / "mihomo", "core");
      // The file on the search path is given the execute bit; the numbered candidates are written
      // without this step and still have to be found.
      fs::permissions(tree.path_dir / "mihomo", fs::perms::owner_all);
    }
    // Stays empty when the row expects nothing, so one comparison covers both found and not found.
    std::optional<fs::path> expected;
    if (cases[i].expected)
      expected = *cases[i].expected < 0 ? tree.path_dir / "mihomo" : tree.expected[*cases[i].expected];
    EXPECT_EQ(locate_mihomo_program(tree.places), expected) << "case " << i;
  }
}

TEST(LocateMihomo, AFolderOnTheSearchPathIsNoProgram) {
  SearchTree tree;
  fs::create_directories(tree.path_dir / "mihomo");
  tests::ScopedEnv path("PATH", tree.path_dir.string());
  EXPECT_EQ(locate_mihomo_program(tree.places), std::nullopt);
}

// A program file another user could have put there or could change is passed over, wherever it is.
TEST(LocateMihomo, PassesOverFilesOthersCouldHavePlanted) {
  enum class Owner { me, nobody };
  struct Case {
    std::string name;
    fs::perms file_mode;
    fs::perms folder_mode;  // of the working folder's binaries/ (candidate 4's folder)
    Owner owner;
    std::string passed_over;  // empty: the planted file is run
  };
  const auto rwx = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                   fs::perms::others_exec;
  const auto open = fs::perms::all;
  const std::vector<Case> cases{
      {"mine, in my folder", rwx, rwx, Owner::me, ""},
      {"writable by its group", rwx | fs::perms::group_write, rwx, Owner::me, "文件可被其他用户改写"},
      {"writable by others", rwx | fs::perms::others_write, rwx, Owner::me, "文件可被其他用户改写"},
      {"in a folder anyone may write", rwx, open, Owner::me, "所在文件夹 "},
      {"in a folder anyone may write, with the sticky bit", rwx, open | fs::perms::sticky_bit, Owner::me, ""},
      {"another user's", rwx, rwx, Owner::nobody, "文件属于其他用户"},
  };
  for (const auto& c : cases) {
    if (c.owner == Owner::nobody && ::geteuid() != 0) continue;  // only root can give a file away
    SearchTree tree;
    tests::ScopedEnv path("PATH", tree.path_dir.string());
    const fs::path planted = tree.expected[4];
    write_file(planted, "core");
    fs::permissions(planted, c.file_mode);
    fs::permissions(planted.parent_path(), c.folder_mode);
    if (c.owner == Owner::nobody) {
      ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
    }

    const auto search = search_mihomo_program(tree.places);
    if (c.passed_over.empty()) {
      EXPECT_EQ(search.program, planted) << c.name;
      EXPECT_TRUE(search.passed_over.empty()) << c.name;
      continue;
    }
    EXPECT_EQ(search.program, std::nullopt) << c.name;
    ASSERT_EQ(search.passed_over.size(), 1u) << c.name;
    EXPECT_EQ(search.passed_over[0].rfind("已跳过 mihomo 内核文件 " + planted.string() + "：" + c.passed_over, 0), 0u)
        << search.passed_over[0];

    // A trusted file further down is run, and the core status says what was passed over.
    write_file(tree.expected[6], "core");
    EXPECT_EQ(locate_mihomo_program(tree.places), tree.expected[6]) << c.name;
    fs::remove(tree.expected[6]);
    const auto status = read_proxy_core_status(tree.places);
    EXPECT_FALSE(status.installed) << c.name;
    EXPECT_EQ(status.path, std::nullopt) << c.name;
    EXPECT_EQ(status.problem, search.passed_over[0]) << c.name;
  }
}

TEST(LocateMihomo, PassesOverPlantedFilesOnTheSearchPathAndThroughLinks) {
  SearchTree tree;
  tests::ScopedEnv path("PATH", tree.path_dir.string());
  const fs::path open_dir = tree.root.path() / "open";
  write_file(open_dir / "mihomo", "core");
  fs::permissions(open_dir / "mihomo", fs::perms::owner_all);
  fs::permissions(open_dir, fs::perms::all);
  fs::create_directories(tree.path_dir);
  fs::create_symlink(open_dir / "mihomo", tree.path_dir / "mihomo");  // the link's own folder is mine
  auto search = search_mihomo_program(tree.places);
  EXPECT_EQ(search.program, std::nullopt);
  ASSERT_EQ(search.passed_over.size(), 1u);
  EXPECT_NE(search.passed_over[0].find("所在文件夹 " + open_dir.string() + " 可被其他用户改写"), std::string::npos)
      << search.passed_over[0];

  fs::remove(tree.path_dir / "mihomo");
  fs::rename(open_dir / "mihomo", tree.path_dir / "mihomo");
  fs::permissions(tree.path_dir / "mihomo", fs::perms::all);
  search = search_mihomo_program(tree.places);
  EXPECT_EQ(search.program, std::nullopt);
  ASSERT_EQ(search.passed_over.size(), 1u);

  fs::permissions(tree.path_dir / "mihomo", fs::perms::owner_all);
  EXPECT_EQ(search_mihomo_program(tree.places).program, tree.path_dir / "mihomo");
}

// --- preparing the runtime folder ----------------------------------------------------------

ServerProfile sample_profile() {
  ServerProfile profile;
  profile.label = "静态 ISP 护盾";
  profile.server_ip = "127.0.0.1:7890";
  return profile;
}

TEST(ControllerSecret, IsTwentyFourCharactersFromTheWholeAlphabet) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::set<std::string> secrets;
  std::set<char> seen;
  // One secret of 24 characters cannot show all 62 of the alphabet, so both sets collect over many
  // secrets.
  for (int i = 0; i < 200; ++i) {
    auto secret = make_controller_secret();
    ASSERT_TRUE(secret) << secret.error();
    ASSERT_EQ(secret->size(), 24u);
    for (char c : *secret) {
      ASSERT_NE(alphabet.find(c), std::string::npos) << *secret;
      seen.insert(c);
    }
    secrets.insert(*secret);
  }
  // A repeated secret would shrink the set. With 62^24 possible values a repeat by chance is out
  // of the question, so 200 means that each call drew anew.
  EXPECT_EQ(secrets.size(), 200u);
  EXPECT_EQ(seen.size(), alphabet.size());  // 4800 draws miss a character with odds of about e^-78
}

TEST(PrepareMihomo, EachPrepareWritesANewSecretAndOnlyTheLatestStays) {
  tests::TempDir data;
  const MihomoPlaces places{std::nullopt, std::nullopt, data.path() / "quillon"};
  auto first = prepare_mihomo_runtime(places, sample_profile(), RoutingMode::rule);
  ASSERT_TRUE(first) << first.error();
  auto second = prepare_mihomo_runtime(places, sample_profile(), RoutingMode::rule);
  ASSERT_TRUE(second) << second.error();

  EXPECT_NE(first->controller_secret, second->controller_secret);
  EXPECT_EQ(second->config_path, places.runtime_dir() / "config.yaml");
  const std::string config = read_file(second->config_path);
  EXPECT_NE(config.find(second->controller_secret), std::string::npos);
  // The old secret has to be gone, which shows that the file was replaced and not added to.
  EXPECT_EQ(config.find(first->controller_secret), std::string::npos);
  // Rendering with the returned secret shows that the answer and the file agree to the last byte.
  EXPECT_EQ(config, render_mihomo_config(sample_profile(), RoutingMode::rule, second->controller_secret));

  struct stat info {};
  ASSERT_EQ(::stat(places.runtime_dir().c_str(), &info), 0);
  // The mask drops the file type bits from st_mode and leaves the permissions: here access for the
  // owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(second->config_path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);  // the file holds the controller secret
}

TEST(PrepareMihomo, FailuresCarryTheirPrefix) {
  struct Case {
    const char* name;
    void (*arrange)(const fs::path& app_data);
    std::string prefix;
  };
  // A plain file in place of the app data folder stops the runtime folder from being created below
  // it. In the second row that folder can be made, but config.yaml is a folder with content, which
  // can neither be opened for writing nor replaced by a file.
  const std::vector<Case> cases = {
      {"app data folder is a file", [](const fs::path& app) { write_file(app, "x"); }, "创建 runtime 目录失败: "},
      {"config.yaml is a folder",
       [](const fs::path& app) { fs::create_directories(app / "runtime" / "config.yaml" / "x"); },
       "写入 mihomo config.yaml 失败: "},
  };
  for (const auto& c : cases) {
    tests::TempDir data;
    const fs::path app = data.path() / "quillon";
    c.arrange(app);
    auto prepared = prepare_mihomo_runtime({std::nullopt, std::nullopt, app}, sample_profile(), RoutingMode::rule);
    ASSERT_FALSE(prepared) << c.name;
    // Searching backwards from position 0 can match only at the start, so this is a starts-with
    // test.
    EXPECT_EQ(prepared.error().rfind(c.prefix, 0), 0u) << c.name << ": " << prepared.error();
    // What follows the prefix is left open, but it must not be empty.
    EXPECT_GT(prepared.error().size(), c.prefix.size()) << c.name;
  }
}

TEST(PrepareMihomo, GeodataIsCopiedOnceFromTheFirstSourceAndNeverOverwritten) {
  SearchTree tree;
  const fs::path resources = tree.parent / "Resources";
  const fs::path runtime = tree.places.runtime_dir();
  // geoip.dat lies in two source folders with different texts, so the copy tells which one was
  // searched first.
  write_file(tree.exe / "runtime" / "geoip.dat", "geoip from E/runtime");
  write_file(tree.exe / "geo" / "geoip.dat", "geoip from E/geo");
  write_file(tree.exe / "geo" / "geosite.dat", "geosite from E/geo");
  write_file(resources / "runtime" / "country.mmdb", "country from Resources/runtime");
  // Differs from geosite.dat in case alone. On a case-sensitive file system they are two files,
  // and each is handled by itself.
  write_file(resources / "GeoSite.dat", "GeoSite from Resources");
  fs::create_directories(resources / "geo" / "Country.mmdb");  // a folder is not a geodata file
  // In place before the first prepare, so the copy from E/geo has to leave it alone.
  write_file(runtime / "geosite.dat", "the user's older geosite");

  ASSERT_TRUE(prepare_mihomo_runtime(tree.places, sample_profile(), RoutingMode::rule));
  // Changing the source between the two prepares tells a copy made once from one made each time:
  // the old text must survive the second prepare.
  write_file(tree.exe / "runtime" / "geoip.dat", "a newer geoip");
  ASSERT_TRUE(prepare_mihomo_runtime(tree.places, sample_profile(), RoutingMode::global));

  EXPECT_EQ(read_file(runtime / "geoip.dat"), "geoip from E/runtime");
  EXPECT_EQ(read_file(runtime / "geosite.dat"), "the user's older geosite");
  EXPECT_EQ(read_file(runtime / "country.mmdb"), "country from Resources/runtime");
  EXPECT_EQ(read_file(runtime / "GeoSite.dat"), "GeoSite from Resources");
  // A name whose only source is a folder, or that has no source at all, is left out without
  // failing the prepare.
  EXPECT_FALSE(fs::exists(runtime / "Country.mmdb"));
  EXPECT_FALSE(fs::exists(runtime / "GeoIP.dat"));
}

TEST(PrepareMihomo, WithoutAKnownExecutableNoGeodataIsCopied) {
  SearchTree tree;
  write_file(tree.exe / "geo" / "geoip.dat", "geoip");
  // The geodata file does exist under tree.exe, but these places do not name that folder, and
  // knowing the working folder does not make up for it.
  const MihomoPlaces places{std::nullopt, tree.work, tree.data};
  ASSERT_TRUE(prepare_mihomo_runtime(places, sample_profile(), RoutingMode::rule));
  EXPECT_FALSE(fs::exists(places.runtime_dir() / "geoip.dat"));
}

// --- texts ---------------------------------------------------------------------------------

TEST(MihomoLogTail, KeepsTheLastSixLines) {
  struct Case {
    std::optional<std::string> log;  // none: no log file
    std::string tail;
  };
  // Eight lines a to h lose a and b. A final line break ends a line and starts no new one, so both
  // eight-line rows agree, while an empty line in the middle counts and leaves a gap between two
  // bars. The byte ff is not valid UTF-8 and becomes U+FFFD, written as EF BF BD.
  const std::vector<Case> cases = {
      {std::nullopt, ""},
      {"", ""},
      {"\n", ""},
      {"one", "one"},
      {"one\n", "one"},
      {"one\r\ntwo\r\n", "one | two"},
      {"a\nb\nc\nd\ne\nf\ng\nh\n", "c | d | e | f | g | h"},
      {"a\nb\nc\nd\ne\nf\ng\nh", "c | d | e | f | g | h"},
      {"a\n\nb\n", "a |  | b"},
      {"bad \xff byte\n", "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) {
    // A new folder for each row, so no row can read the log of the one before.
    tests::TempDir runtime;
    if (c.log) write_file(runtime.path() / "mihomo.log", *c.log);
    EXPECT_EQ(read_mihomo_log_tail(runtime.path()), c.tail) << (c.log ? *c.log : "(no file)");
  }
}

TEST(MihomoExitStatus, IsDescribedAsTheSystemReportsIt) {
  using Kind = platform::ExitStatus::Kind;
  // The rows pin where the form changes: 0x7fffffff is still decimal, and 0x80000000, the first
  // value with the top bit of 32 set, is hexadecimal in lower case.
  const std::vector<std::pair<platform::ExitStatus, std::string>> cases = {
      {{Kind::code, 0}, "exit code: 0"},
      {{Kind::code, 1}, "exit code: 1"},
      {{Kind::code, 255}, "exit code: 255"},
      {{Kind::code, 0x7fffffff}, "exit code: 2147483647"},
      {{Kind::code, 0x80000000}, "exit code: 0x80000000"},
      {{Kind::code, 0xC0000005}, "exit code: 0xc0000005"},
      {{Kind::signal, 9}, "signal: 9"},
      {{Kind::signal, 15}, "signal: 15"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(describe_exit_status(status), text);
}

// --- starting and stopping the core (these use 127.0.0.1:17890) ---------------------------

TEST(StartMihomo, ACoreThatListensIsReturnedRunningWithItsCommandLineAndAFreshLog) {
  // In the second mode the core opens its port late, so the start has to keep trying after its
  // first attempts find nobody there.
  for (const std::string mode : {"listen", "listen_after=600"}) {
    CoreHome home;
    home.install_core();
    home.behave(mode, 1);
    // Text from an earlier run, which the exact log comparison below would find if the new output
    // were appended.
    write_file(home.runtime() / "mihomo.log", "output of an earlier run\n");

    auto core = start_mihomo(home.places(), home.config());
    ASSERT_TRUE(core) << mode << ": " << core.error();
    // Two layers: the result says whether asking worked, and the empty value inside it says that
    // the core has not exited.
    auto state = (*core)->try_wait();
    ASSERT_TRUE(state);
    EXPECT_FALSE(*state) << mode;
    EXPECT_EQ(home.core_arguments(),
              (std::vector<std::string>{"-d", home.runtime().string(), "-f", home.config().string()}));
    EXPECT_EQ(read_file(home.runtime() / "mihomo.log"), "log line 1\n");

    platform::ProcessHandle slot = std::move(*core);
    stop_mihomo(slot);
    EXPECT_EQ(slot, nullptr);
    ASSERT_TRUE(home.core_pid());
    // An empty slot shows only that the handle was given up; the core's own process id shows that
    // the process ended.
    EXPECT_TRUE(process_is_gone(*home.core_pid())) << mode;
    stop_mihomo(slot);  // an empty slot stays empty
    EXPECT_EQ(slot, nullptr);
  }
}

TEST(StartMihomo, ACoreThatExitsEarlyIsReportedWithItsStatusAndLogTail) {
  struct Case {
    std::string mode;
    int lines;
    std::string text;
  };
  // Eight lines are cut to the last six, 3 to 8. With no output the tail is empty and a hint about
  // the configuration takes its place. Status 0 is a failure too, because a core has to keep
  // running.
  const std::vector<Case> cases = {
      {"exit=1", 8,
       "mihomo 内核启动后意外退出 (exit code: 1）：log line 3 | log line 4 | log line 5 | log line 6 | log line 7 | "
       "log line 8"},
      {"exit=3", 0, "mihomo 内核启动后意外退出 (exit code: 3）：请检查 ISP 或代理配置格式是否正确"},
      {"exit=0", 2, "mihomo 内核启动后意外退出 (exit code: 0）：log line 1 | log line 2"},
      {"signal=9", 1, "mihomo 内核启动后意外退出 (signal: 9）：log line 1"},
  };
  for (const auto& c : cases) {
    CoreHome home;
    home.install_core();
    home.behave(c.mode, c.lines);
    auto core = start_mihomo(home.places(), home.config());
    ASSERT_FALSE(core) << c.mode;
    EXPECT_EQ(core.error(), c.text);
  }
}

TEST(StartMihomo, ACoreThatNeverListensIsEndedAfterTheDeadline) {
  // Here the core stays alive without listening, so each row waits out the full 3.5 seconds. The
  // second row shows the text used when the log is empty.
  const std::vector<std::pair<int, std::string>> cases = {
      {2, "mihomo 内核在 3.5 秒内未能监听 127.0.0.1:17890。日志：log line 1 | log line 2"},
      {0, "mihomo 内核在 3.5 秒内未能监听 127.0.0.1:17890。日志：无日志输出"},
  };
  for (const auto& [lines, text] : cases) {
    CoreHome home;
    home.install_core();
    home.behave("never", lines);
    auto core = start_mihomo(home.places(), home.config());
    ASSERT_FALSE(core);
    EXPECT_EQ(core.error(), text);
    // The caller gets an error and no handle, so the start itself must have ended the core it
    // launched.
    ASSERT_TRUE(home.core_pid());
    EXPECT_TRUE(process_is_gone(*home.core_pid()));
  }
}

TEST(StartMihomo, SafeModeRefusesBeforeLookingForTheProgramAndLaunchesNothing) {
  // With no program installed the answer must still be the safe mode refusal, not the missing
  // program text; that proves which check comes first.
  for (bool installed : {true, false}) {
    CoreHome home;
    if (installed) home.install_core();
    home.behave("listen");
    tests::ScopedEnv safe("QUILLON_SAFE_MODE", "1");
    auto core = start_mihomo(home.places(), home.config());
    ASSERT_FALSE(core);
    EXPECT_EQ(core.error(), kSafeModeRefusal);
    EXPECT_FALSE(fs::exists(home.pid_file()));
    EXPECT_FALSE(fs::exists(home.runtime() / "mihomo.log"));
  }
}

TEST(StartMihomo, AMissingProgramNamesTheAppDataBinFolder) {
  CoreHome home;
  auto core = start_mihomo(home.places(), home.config());
  ASSERT_FALSE(core);
  EXPECT_EQ(core.error(),
            "未检测到 mihomo 内核二进制文件。请在页面「内核文件」处点击「下载 mihomo 内核」，或将官方 mihomo 放入 " +
                (home.app_data() / "bin").string() + " 后重试。");
}

TEST(StartMihomo, AProgramThatCannotBeRunFailsWithTheSystemText) {
  CoreHome home;
  write_file(home.app_data() / "bin" / "mihomo", "not a program");
  // Without any execute bit the launch is denied even to root. The file is still a regular one, so
  // the search accepts it and the error comes from the launch.
  fs::permissions(home.app_data() / "bin" / "mihomo", fs::perms::owner_read | fs::perms::owner_write);
  auto core = start_mihomo(home.places(), home.config());
  ASSERT_FALSE(core);
  EXPECT_EQ(core.error(), "启动 mihomo 内核失败: Permission denied");
}

TEST(StartMihomo, ALogThatCannotBeOpenedOnlyLosesTheOutput) {
  CoreHome home;
  home.install_core();
  home.behave("listen", 3);
  // A folder of that name makes opening the log for writing fail, whatever the user's rights.
  fs::create_directories(home.runtime() / "mihomo.log");
  auto core = start_mihomo(home.places(), home.config());
  ASSERT_TRUE(core) << core.error();
  stop_mihomo(*core);
  // The start must not have cleared the folder away to make room for a log.
  EXPECT_TRUE(fs::is_directory(home.runtime() / "mihomo.log"));
}

// Another program listening on the mixed port would answer the readiness wait in the core's place
// and the shield would send the user's traffic to it; no core is launched then.
TEST(StartMihomo, AnotherListenerOnTheMixedPortIsRefusedBeforeLaunching) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  // Lets the bind succeed while connections from earlier tests on this port still linger in
  // TIME_WAIT.
  const int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(17890);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Nothing is ever accepted: the kernel completes connections to a listening socket by itself, so
  // a connect already succeeds.
  ASSERT_EQ(::listen(listener, 4), 0);

  CoreHome home;
  home.install_core();
  home.behave("never");
  auto core = start_mihomo(home.places(), home.config());
  ::close(listener);
  // Checked only after the listener is closed: a failed ASSERT leaves the test at once and would
  // keep the port taken for later ones.
  ASSERT_FALSE(core);
  EXPECT_EQ(core.error(), kMixedPortTaken);
  EXPECT_FALSE(home.core_pid());
}

}  // namespace
}  // namespace quillon
