/*
 * These tests cover core::read_document, which reads a saved-variables file up to a byte limit and
 * parses it, retrying through the injected Waits::sleep. Missing files, folders, special files,
 * over-limit files and disk errors fail at once with no pause. Parse failures and files that
 * change during a read are retried with 750 ms pauses and given up after the fourth attempt. The
 * ReadFiles fixture records each pause and can run on_pause_ to rewrite the file between attempts.
 * Other tests cover reading into memory once every mapping guard is taken, UTF-8 replacement,
 * install_id, SyncError texts and the system time zone.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "failing-fs/failing_fs.h"
#include "savedvars/json.h"
#include "savedvars/parser.h"
#include "uploader-core-testing/read_document.h"
#include "uploader-core/sync.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using core::SyncError;

class ReadFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder name carries the process id and the test name, so concurrent runs and
        // separate tests never share files. remove_all first clears anything left by an earlier
        // crashed run.
        dir_ = fs::temp_directory_path() /
               ("site-read-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // No real waiting happens. Each pause is recorded, and on_pause_ gets the count so far (1
        // after the first attempt), so a test can change the file before the next attempt.
        waits_.sleep = [this](std::chrono::milliseconds d) {
            pauses_.push_back(d);
            if (on_pause_) {
                on_pause_(pauses_.size());
            }
        };
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& text) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    fs::path dir_;
    core::Waits waits_;
    std::vector<std::chrono::milliseconds> pauses_;
    // Runs after each recorded pause with the number of pauses so far. It is empty unless a test
    // sets it.
    std::function<void(std::size_t)> on_pause_;
};

// The display of `read_document`'s failure, or none when it didn't end within seconds: a
// read that blocks or never ends fails the test instead of hanging it.
std::optional<std::string> failure_in_time(const std::string& path, const core::Waits& waits,
                                           std::uint64_t limit = core::kMaxDocumentBytes) {
    // The promise is held through a shared_ptr that the detached thread copies, so a read that
    // never returns keeps its promise alive and this function can still give up.
    auto result = std::make_shared<std::promise<std::string>>();
    std::future<std::string> done = result->get_future();
    std::thread([=] {
        auto document = core::read_document(path, waits, limit);
        result->set_value(document ? "read" : document.error().display());
    }).detach();
    // After 10 seconds with no result, nullopt is returned, which compares unequal to every
    // expected display text.
    if (done.wait_for(10s) != std::future_status::ready) {
        return std::nullopt;
    }
    return done.get();
}

TEST_F(ReadFiles, FailuresThatEndAtOnce) {
    // This text is 17 bytes, so a limit of 17 admits it, while over.lua, one byte longer, must be
    // refused.
    const std::string fits = write("fits.lua", "X = \"0123456789\"\n");  // 17 bytes
    const std::string over = write("over.lua", "X = \"01234567890\"\n");
    fs::create_directory(dir_ / "folder.lua");
    const struct {
        std::string path;
        std::uint64_t limit;
        std::string display;
    } cases[] = {
        {(dir_ / "missing.lua").string(), 17, "Couldn't read the file: No such file or directory"},
        {over, 17, "Couldn't read the file: the file is too large to be a SavedVariables file"},
        {(dir_ / "folder.lua").string(), core::kMaxDocumentBytes,
         "Couldn't read the file: Is a directory"},
    };
    for (const auto& c : cases) {
        auto document = core::read_document(c.path, waits_, c.limit);
        ASSERT_FALSE(document) << c.path;
        EXPECT_EQ(document.error().display(), c.display);
    }
    // A named pipe without a writer, and a device that never ends, are no saved files.
    const fs::path fifo = dir_ / "pipe.lua";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zeros = dir_ / "zeros.lua";
    // /dev/zero behind a link never reaches end of file. These reads go through failure_in_time,
    // so a read that never ends fails the test instead of hanging it.
    fs::create_symlink("/dev/zero", zeros);
    for (const fs::path& path : {fifo, zeros}) {
        EXPECT_EQ(failure_in_time(path.string(), waits_),
                  "Couldn't read the file: Not a regular file")
            << path;
    }
    // None of these failures was retried, so no pause was recorded.
    EXPECT_TRUE(pauses_.empty());
    EXPECT_TRUE(core::read_document(fits, waits_, 17)) << "a file of exactly the limit is read";
}

TEST_F(ReadFiles, AFileThatGrowsPastTheLimitWhileReadIsRefused) {
    // A regular file whose size reads 0 before its bytes come.
    const std::string path = "/proc/self/maps";
    // stat reports size 0 for this file although reading it gives bytes. The 32-byte limit
    // therefore has to hold on the bytes actually read, not only on the size from stat.
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    ASSERT_EQ(info.st_size, 0);
    EXPECT_EQ(failure_in_time(path, waits_, 32),
              "Couldn't read the file: the file is too large to be a SavedVariables file");
}

TEST_F(ReadFiles, ParseFailuresAreTriedAgain) {
    const std::string path = write("Orvane_Stats.lua", "X = {\n");
    // The first attempt meets an unclosed table. The hook then writes a valid file, so the second
    // attempt succeeds after exactly one pause.
    on_pause_ = [&](std::size_t) { write("Orvane_Stats.lua", "X = 1\n"); };
    auto document = core::read_document(path, waits_);
    ASSERT_TRUE(document) << document.error().display();
    EXPECT_EQ(pauses_, std::vector<std::chrono::milliseconds>{750ms});

    pauses_.clear();
    // Each attempt sees a file broken on another line; the fourth one's error is shown.
    write("Orvane_Stats.lua", "X = }\n");
    on_pause_ = [&](std::size_t n) { write("Orvane_Stats.lua", std::string(n, '\n') + "X = }\n"); };
    auto never = core::read_document(path, waits_);
    ASSERT_FALSE(never);
    // Four attempts have three pauses between them.
    EXPECT_EQ(pauses_, (std::vector<std::chrono::milliseconds>{750ms, 750ms, 750ms}));
    const std::string text = never.error().display();
    EXPECT_TRUE(text.starts_with("The file couldn't be read as SavedVariables (")) << text;
    EXPECT_NE(text.find("at line 4, column"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("). If the game is saving, try again in a moment.")) << text;
}

// Writes `text` over the start of the file without truncating it first, as a program
// rewriting its file in place does.
void overwrite_in_place(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    // Writing at offset 0 without truncating keeps the length unchanged when the text is as long
    // as the file, so the size alone can't reveal the change.
    ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

const std::string kChangedDisplay =
    "The file couldn't be read as SavedVariables (the file changed while it was read). If the "
    "game is saving, try again in a moment.";

// Bytes of two versions of a file can parse cleanly as a file that never was: a read
// during which the file changed counts as a failed attempt.
TEST_F(ReadFiles, AFileThatChangesWhileReadIsReadAgain) {
    // Both versions are 11 bytes, so the in-place case keeps both the size and the layout.
    const std::string first = "X = \"aaaa\"\n";
    const std::string second = "X = \"bbbb\"\n";
    const struct {
        const char* name;
        std::function<void(const std::string& path, const std::string& text)> change;
        std::string later;  // what the next attempt reads
    } cases[] = {
        {"rewritten in place at the same size", overwrite_in_place, "bbbb"},
        {"replaced by another file",
         [&](const std::string& path, const std::string& text) {
             const std::string other = write("other.lua", text);
             fs::rename(other, path);
         },
         "bbbb"},
        {"grown",
         [](const std::string& path, const std::string&) {
             std::ofstream(path, std::ios::binary | std::ios::app) << "Y = 1\n";
         },
         "aaaa"},
    };
    for (const auto& c : cases) {
        const std::string path = write("Orvane_Guild.lua", first);
        pauses_.clear();
        int parses = 0;
        // The hook runs once per attempt, after the file has been read. The first call changes the
        // file, so that attempt is discarded and a second one reads it anew.
        auto document = core::testing::read_document(path, waits_, [&] {
            if (++parses == 1) {
                c.change(path, second);
            }
        });
        ASSERT_TRUE(document) << c.name << ": " << document.error().display();
        // In the grown case only a line was appended, so X keeps the first value on the second
        // read.
        EXPECT_EQ(*document->get("X")->as_str(), c.later) << c.name;
        EXPECT_EQ(parses, 2) << c.name;
        EXPECT_EQ(pauses_, std::vector<std::chrono::milliseconds>{750ms}) << c.name;

        // A file that changes during every attempt is given up after the fourth.
        write("Orvane_Guild.lua", first);
        pauses_.clear();
        parses = 0;
        auto never = core::testing::read_document(
            path, waits_, [&] { c.change(path, ++parses % 2 == 1 ? second : first); });
        ASSERT_FALSE(never) << c.name;
        EXPECT_EQ(never.error().display(), kChangedDisplay) << c.name;
        EXPECT_EQ(parses, 4) << c.name;
        EXPECT_EQ(pauses_, (std::vector<std::chrono::milliseconds>{750ms, 750ms, 750ms})) << c.name;
    }

    // A file removed after it was read may have been cut off mid-write; the next attempt
    // finds it gone.
    const std::string path = write("Orvane_Guild.lua", first);
    pauses_.clear();
    // Once the file is removed after the first read, the second attempt fails to open it and ends
    // at once, so exactly one pause is recorded.
    auto gone = core::testing::read_document(path, waits_, [&] { fs::remove(path); });
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().display(), "Couldn't read the file: No such file or directory");
    EXPECT_EQ(pauses_, std::vector<std::chrono::milliseconds>{750ms});
}

// The same with a real writer: a program that keeps rewriting its file a page at a time,
// while it is read over and over. Whatever a read returns is one whole version.
TEST_F(ReadFiles, WhileAFileIsRewrittenEveryReadIsOneWholeVersion) {
    // Several pages, each version one long string: any mixture parses.
    const std::size_t length = 64 * 1024;
    // Each version is 64 KiB, many 4096-byte pages, so a read that overlaps the writer could mix
    // a's and b's and still parse as one string.
    const std::string versions[] = {"X = \"" + std::string(length, 'a') + "\"\n",
                                    "X = \"" + std::string(length, 'b') + "\"\n"};
    const std::string path = write("Orvane_Stats.lua", versions[0]);
    // Retries follow each other at once, so races with the writer stay frequent.
    waits_.sleep = [](std::chrono::milliseconds) {};
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // Rounds alternate between the versions, starting with the b's, writing page by page with
        // pwrite so the size never changes. A failed write ends that round early.
        for (std::size_t round = 1; !stop; ++round) {
            const std::string& text = versions[round % 2];
            for (std::size_t at = 0; at < text.size(); at += 4096) {
                const std::size_t n = std::min<std::size_t>(4096, text.size() - at);
                if (::pwrite(fd, text.data() + at, n, static_cast<off_t>(at)) < 0) {
                    break;
                }
            }
            std::this_thread::sleep_for(2ms);
        }
    });
    // A read may give up with the changed message when every attempt overlaps a write. Any read
    // that succeeds must equal one version exactly.
    for (int i = 0; i < 50; ++i) {
        auto document = core::read_document(path, waits_);
        if (!document) {
            EXPECT_EQ(document.error().display(), kChangedDisplay);
            continue;
        }
        const std::string_view x = *document->get("X")->as_str();
        // The value starts after the five bytes X = " at the start of the line, so substr(5,
        // length) is exactly the run of a's or b's.
        const bool one_version = x == std::string_view(versions[0]).substr(5, length) ||
                                 x == std::string_view(versions[1]).substr(5, length);
        EXPECT_TRUE(one_version) << "a mixture of both versions, read " << i;
        if (!one_version) {
            break;
        }
    }
    // fd is closed only after join, so the writer never writes to a closed descriptor.
    stop = true;
    writer.join();
    ::close(fd);
}

TEST_F(ReadFiles, InvalidUtf8IsReplaced) {
    // A holds a stray 0xff and the first two bytes of a three-byte UTF-8 sequence without its
    // third byte. B holds a complete three-byte sequence.
    const std::string path = write("bytes.lua", "A = \"x\xff\xe2\x82y\"\nB = \"\xe2\x82\xac\"\n");
    auto document = core::read_document(path, waits_);
    ASSERT_TRUE(document) << document.error().display();
    // Each invalid part becomes its own three-byte replacement, so two of them stand between x and
    // y. The valid sequence in B is kept as it was.
    EXPECT_EQ(*document->get("A")->as_str(), "x\xEF\xBF\xBD\xEF\xBF\xBDy");
    EXPECT_EQ(*document->get("B")->as_str(), "\xe2\x82\xac");
}

TEST_F(ReadFiles, InstallIdTable) {
    const std::string good = "0123456789abcdef0123456789abcdef";
    const struct {
        const char* name;
        std::string text;
        std::optional<std::string> id;
    } cases[] = {
        {"32 lower-case digits", "OrvaneCoreDB = { installID = \"" + good + "\" }", good},
        {"an upper-case letter",
         "OrvaneCoreDB = { installID = \"0123456789Abcdef0123456789abcdef\" }", std::nullopt},
        {"31 characters", "OrvaneCoreDB = { installID = \"" + good.substr(1) + "\" }",
         std::nullopt},
        {"33 characters", "OrvaneCoreDB = { installID = \"" + good + "0\" }", std::nullopt},
        {"a number", "OrvaneCoreDB = { installID = 12345 }", std::nullopt},
        {"not a table", "OrvaneCoreDB = \"" + good + "\"", std::nullopt},
        {"another variable", "OrvaneOtherDB = { installID = \"" + good + "\" }", std::nullopt},
        {"last assignment counts",
         "OrvaneCoreDB = { installID = \"x\" }\nOrvaneCoreDB = { installID = \"" + good + "\" }",
         good},
    };
    // Only a string of exactly 32 characters from 0-9 and a-f, under installID in a table assigned
    // to the expected variable, gives an id. When the variable is assigned twice, the last
    // assignment is the one read.
    for (const auto& c : cases) {
        EXPECT_EQ(core::install_id(write("Orvane.lua", c.text), waits_), c.id) << c.name;
    }
    EXPECT_TRUE(pauses_.empty());
    // A missing file or a folder gives nullopt at once, without a retry.
    EXPECT_EQ(core::install_id((dir_ / "none" / "Orvane.lua").string(), waits_), std::nullopt);
    EXPECT_EQ(core::install_id(dir_.string(), waits_), std::nullopt) << "a folder";
    EXPECT_TRUE(pauses_.empty());
    // An unparsable file goes through the same retries as read_document: four attempts, three
    // pauses, then nullopt.
    EXPECT_EQ(core::install_id(write("Orvane.lua", "OrvaneCoreDB = {"), waits_), std::nullopt);
    EXPECT_EQ(pauses_.size(), 3u) << "an unparsable core file is tried like any other";
}

// Every guard over mapped files taken, as by other files being read at once: the files
// read meanwhile are read into memory instead of mapped.
class GuardsTaken {
  public:
    GuardsTaken() {
        // Maps tiny memfd files until FileBytes::map refuses or 10,000 are held. The held maps
        // keep their guards taken until this object is destroyed.
        for (int i = 0; i < 10'000; ++i) {
            const int fd = ::memfd_create("guard-taken", MFD_CLOEXEC);
            const bool written = fd >= 0 && ::write(fd, "X = 1\n", 6) == 6;
            std::optional<savedvars::FileBytes> mapped =
                written ? savedvars::FileBytes::map(fd, 6) : std::nullopt;
            // The descriptor is closed whether or not the mapping worked; a mapping stays usable
            // after its descriptor is closed.
            if (fd >= 0) {
                ::close(fd);
            }
            if (!mapped) {
                break;
            }
            held_.push_back(std::move(*mapped));
        }
    }
    bool any() const { return !held_.empty(); }

  private:
    std::vector<savedvars::FileBytes> held_;
};

// Pages that the disk fails to read, at the start, in the middle and at the end of a file,
// make the read fail with the system's text for the error, at once and without a pause,
// whether the file is mapped or read into memory.
TEST_F(ReadFiles, PagesTheDiskFailsToRead) {
    // Tests that need disk errors are skipped where a FUSE file system can't be started, and the
    // reason is shown.
    if (const std::optional<std::string> why = failing_fs::unavailable()) {
        GTEST_SKIP() << "no FUSE file system to fail reads: " << *why;
    }
    std::string text;
    for (int i = 0; text.size() < 40'000; ++i) {
        text += "A" + std::to_string(i) + " = { x = " + std::to_string(i) + " }\n";
    }
    const fs::path source = dir_ / "disk";
    fs::create_directories(source);
    std::ofstream(source / "first.lua", std::ios::binary) << text;
    std::ofstream(source / "middle.lua", std::ios::binary) << text;
    std::ofstream(source / "last.lua", std::ios::binary) << text;
    std::ofstream(source / "fine.lua", std::ios::binary) << text;
    // Reads fail at byte 0 of first.lua, at the middle of middle.lua and at the last byte of
    // last.lua. fine.lua has no failing offset and must read.
    const auto off = [](std::size_t offset) { return static_cast<off_t>(offset); };
    auto disk = failing_fs::FailingFs::start(source, {{"/first.lua", {0}},
                                                      {"/middle.lua", {off(text.size() / 2)}},
                                                      {"/last.lua", {off(text.size() - 1)}}});
    ASSERT_TRUE(disk) << disk.error();
    // The first pass reads through mappings. The second takes the guards first, so the same files
    // are read into memory instead.
    for (const bool mapped : {true, false}) {
        std::optional<GuardsTaken> guards;
        if (!mapped) {
            guards.emplace();
            ASSERT_TRUE(guards->any());
        }
        for (const char* name : {"first.lua", "middle.lua", "last.lua"}) {
            EXPECT_EQ(failure_in_time((disk->root() / name).string(), waits_),
                      "Couldn't read the file: Input/output error")
                << name << (mapped ? "" : ", read into memory");
        }
        EXPECT_EQ(failure_in_time((disk->root() / "fine.lua").string(), waits_), "read");
    }
    // Disk errors are never retried, so no pause was recorded in either pass.
    EXPECT_TRUE(pauses_.empty());
}

// Renders a result as its error display or as one name=JSON line per assignment, in the document's
// order, so two results compare as plain strings.
std::string outcome(const std::expected<savedvars::Document, SyncError>& document) {
    if (!document) {
        return document.error().display();
    }
    std::string out;
    for (const auto& [name, value] : document->assignments()) {
        out += name + "=" + savedvars::to_json(value).dump() + "\n";
    }
    return out;
}

// A file read into memory gives back its pages as the parse passes them: names before
// long values keep their text all the same. Values around the sizes at which pages go
// back, under names at several depths.
TEST_F(ReadFiles, NamesBeforeLongValuesOfFilesReadIntoMemory) {
    const GuardsTaken guards;
    ASSERT_TRUE(guards.any());
    // The values are 4097 bytes (one past 4 KiB), 4 MiB + 1, 4 MiB + 64 KiB + 1 and 5 MiB + 7.
    // Each runs slightly longer, since lines are added whole.
    const std::size_t sizes[] = {4097, (std::size_t{4} << 20) + 1,
                                 (std::size_t{4} << 20) + (64 << 10) + 1,
                                 (std::size_t{5} << 20) + 7};
    const std::pair<std::string, std::string> shapes[] = {
        {"T = { k = ", " }\n"},
        {"T = { a = { b = ", ", c = 1 }, d = { e = 2 } }\n"},
        {"T = { [\"k\"] = ", " }\nU = 1\n"},
    };
    for (const std::size_t size : sizes) {
        // Comment lines pad the value to the size while keeping it a small table. The names before
        // it stay near the start of the file, far from its end.
        std::string value = "{ 1,\n";
        while (value.size() < size) {
            value += "-- " + std::string(60, 'c') + "\n";
        }
        value += "2, 3 }";
        for (const auto& [before, after] : shapes) {
            const std::string text = before + value + after;
            const std::string read = outcome(core::read_document(write("big.lua", text), waits_));
            // The expected result comes from parsing the same text straight from memory, with no
            // file involved.
            const auto parsed = savedvars::parse(text);
            ASSERT_TRUE(parsed);
            const std::string expected = outcome(std::move(*parsed));
            // Comparing with == inside EXPECT_TRUE keeps megabyte-long strings out of the failure
            // message; only the first 40 characters are shown.
            EXPECT_TRUE(read == expected)
                << before << " with " << size << " bytes: " << read.substr(0, 40);
        }
    }
}

TEST(SyncErrors, DisplayTexts) {
    // A Read error gets the "Couldn't read the file: " prefix, a Message is shown as it is, and an
    // Api error gets its own text.
    EXPECT_EQ((SyncError{SyncError::Read{"gone"}}).display(), "Couldn't read the file: gone");
    EXPECT_EQ((SyncError{SyncError::Message{"Update the addon."}}).display(), "Update the addon.");
    EXPECT_EQ((SyncError{SyncError::Api{core::ApiError{core::ApiError::Busy{}}}}).display(),
              "The site is busy. Try again in a minute.");
}

TEST(TimeZone, NamesTheSystemZone) {
    // TZ is saved here and restored at the end, so later tests see the environment unchanged.
    const char* saved = std::getenv("TZ");
    const std::optional<std::string> saved_value =
        saved ? std::optional<std::string>(saved) : std::nullopt;
    ::unsetenv("TZ");
    const auto system = core::system_time_zone();
    ::setenv("TZ", "UTC0", 1);  // a rule, not a name
    EXPECT_EQ(core::system_time_zone(), system);
    // This runs only where the zone database has this entry. The leading colon makes TZ a zone
    // name rather than a rule.
    if (fs::exists("/usr/share/zoneinfo/Europe/Berlin")) {
        ::setenv("TZ", ":Europe/Berlin", 1);
        EXPECT_EQ(core::system_time_zone(), "Europe/Berlin");
    }
    if (saved_value) {
        ::setenv("TZ", saved_value->c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
}

}  // namespace
