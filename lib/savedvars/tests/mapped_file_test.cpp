#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "describe.h"
#include "savedvars/parser.h"
#include "savedvars/utf8.h"

namespace savedvars {
namespace {

// A temporary file, open for reading and writing.
class TempFile {
  public:
    explicit TempFile(const std::string& text) {
        char name[] = "/tmp/mapped-file-XXXXXX";
        fd_ = mkstemp(name);
        path_ = name;
        EXPECT_EQ(write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    ~TempFile() {
        close(fd_);
        unlink(path_.c_str());
    }
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
    std::string path_;
};

// Many pages of lines, the last one given.
std::string lines_then(const std::string& last) {
    std::string text;
    for (int i = 0; text.size() < 200'000; ++i) {
        text += "A" + std::to_string(i) + " = { [\"x\"] = " + std::to_string(i) + " }\n";
    }
    return text + last;
}

std::size_t lines_in(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(MappedFile, ParsesLikeTheBytesReadIn) {
    const std::string text = lines_then("B = \"Épée\" -- the end\n");
    const TempFile file(text);
    std::optional<FileBytes> mapped = FileBytes::map(file.fd(), text.size());
    ASSERT_TRUE(mapped);
    const auto document = parse_file(std::move(*mapped));
    ASSERT_TRUE(document) << document.error().display();
    EXPECT_EQ(*document->get("B")->as_str(), "Épée");
}

std::string describe(const Document& document) {
    std::string out;
    for (const auto& [name, value] : document.assignments()) {
        out += name + "=" + testing::describe(value) + "\n";
    }
    return out;
}

// Strings and names of a mapped file are checked and decoded as they are read, sixteen
// bytes at a time: whatever stands where against those blocks, they read as in the
// decoded text.
TEST(MappedFile, StringsReadLikeTheDecodedText) {
    const char* const pieces[] = {"a",   "bc",   "\xC3\xA9",        "\xE6\x97\xA5", "\xFF", "\xC3",
                                  "\\n", "\\\"", "\\200",           "\\x41",        "'",    "\"",
                                  "\\",  " ",    "0123456789abcdef"};
    std::uint64_t state = 0x2545F4914F6CDD1DULL;
    const auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    const auto random_string = [&] {
        std::string body;
        for (std::uint64_t n = next() % 12; n > 0; --n) {
            const std::string piece = pieces[next() % std::size(pieces)];
            // A lone quote or backslash would end the string or start an escape.
            body += piece == "\"" ? "\\\"" : piece == "\\" ? "\\\\" : piece;
        }
        return "\"" + body + "\"";
    };
    for (int file_number = 0; file_number < 100; ++file_number) {
        std::string text;
        for (int i = 0; i < 40; ++i) {
            text += "V" + std::to_string(i) + " = " + random_string() + "\n";
            text += "T" + std::to_string(i) + " = { [" + random_string() + "] = 1, [" +
                    random_string() + "] = 2 }\n";
        }
        const auto decoded = parse(utf8::lossy(text));
        const TempFile file(text);
        std::optional<FileBytes> mapped = FileBytes::map(file.fd(), text.size());
        ASSERT_TRUE(mapped);
        const auto document = parse_file(std::move(*mapped));
        ASSERT_EQ(document.has_value(), decoded.has_value()) << text;
        if (document) {
            EXPECT_EQ(describe(*document), describe(*decoded)) << text;
        } else {
            EXPECT_EQ(document.error().display(), decoded.error().display()) << text;
        }
    }
}

// A file cut short under its mapping reads as zeros from there on, and the parse says so
// instead of ending the program or passing off what it read as the file. Cut at the end
// of a line, the lost part might have been a comment; in a table, the end of file; in a
// file that isn't UTF-8, the decoded copy.
TEST(MappedFile, AFileCutShortWhileMappedIsAnError) {
    const std::string comment = lines_then("-- " + std::string(20'000, 'c') + "\n");
    const std::string table = lines_then("B = {\n" + std::string(20'000, ' ') + "1 }\n");
    const std::string latin1 = lines_then("C = \"\xE9\" -- " + std::string(20'000, 'c') + "\n");
    for (const std::string& text : {comment, table, latin1}) {
        SCOPED_TRACE(text.substr(text.size() - 20'000 - 20, 20));
        const TempFile file(text);
        std::optional<FileBytes> mapped = FileBytes::map(file.fd(), text.size());
        ASSERT_TRUE(mapped);
        const std::size_t kept = 200'000;
        ASSERT_EQ(ftruncate(file.fd(), static_cast<off_t>(kept)), 0);
        const auto document = parse_file(std::move(*mapped));
        ASSERT_FALSE(document);
        EXPECT_EQ(document.error().message, kChangedWhileRead);
        // The error names the line where the file now ends.
        EXPECT_EQ(document.error().line, lines_in(text.substr(0, kept)) + 1);
    }
}

// Only the mappings being parsed are looked after: any other bus error still ends the
// program as it would have.
TEST(MappedFileDeathTest, OtherBusErrorsStillEndTheProgram) {
    const std::string text = lines_then("");
    const TempFile file(text);
    std::optional<FileBytes> mapped = FileBytes::map(file.fd(), text.size());
    ASSERT_TRUE(mapped);
    EXPECT_DEATH(
        {
            void* other = mmap(nullptr, text.size(), PROT_READ, MAP_PRIVATE, file.fd(), 0);
            if (ftruncate(file.fd(), 0) != 0) {
                std::abort();
            }
            volatile char c = static_cast<const char*>(other)[text.size() - 1];
            (void)c;
            std::exit(0);
        },
        "");
}

// The tests below run in a fresh process each ("threadsafe" death tests run the test
// binary again), where the guard goes in place when their first file is mapped. A loop in
// the handlers would hang them: the alarm ends them instead, with another signal.
constexpr unsigned kSecondsToDie = 10;

// A handler put in place before the guard gets the bus errors that aren't the guard's, and
// the guard stays in place after handing one on, even to a handler that recovers from it
// by jumping away.
sigjmp_buf recovered;
const char* foreign_begin = nullptr;
const char* foreign_end = nullptr;

TEST(MappedFileDeathTest, AHandlerInPlaceBeforeTheGuardGetsOtherBusErrors) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string text = lines_then("B = {\n" + std::string(20'000, ' ') + "1 }\n");
    EXPECT_EXIT(
        {
            alarm(kSecondsToDie);
            struct sigaction recovering {};
            recovering.sa_flags = SA_SIGINFO;
            recovering.sa_sigaction = +[](int, siginfo_t* info, void*) {
                const auto* address = static_cast<const char*>(info->si_addr);
                if (address >= foreign_begin && address < foreign_end) {
                    siglongjmp(recovered, 1);
                }
                _exit(3);
            };
            sigaction(SIGBUS, &recovering, nullptr);
            const TempFile foreign_file(text);
            const TempFile watched_file(text);
            const auto* foreign = static_cast<const char*>(
                mmap(nullptr, text.size(), PROT_READ, MAP_PRIVATE, foreign_file.fd(), 0));
            std::optional<FileBytes> mapped = FileBytes::map(watched_file.fd(), text.size());
            if (!mapped || foreign == MAP_FAILED || ftruncate(foreign_file.fd(), 0) != 0) {
                _exit(1);
            }
            foreign_begin = foreign;
            foreign_end = foreign + text.size();
            if (sigsetjmp(recovered, 1) == 0) {
                volatile char c = foreign[text.size() - 1];
                (void)c;
                _exit(2);
            }
            // Recovered: a watched file cut short now still reads as a changed file.
            if (ftruncate(watched_file.fd(), 200'000) != 0) {
                _exit(1);
            }
            const auto document = parse_file(std::move(*mapped));
            _exit(!document && document.error().message == kChangedWhileRead ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

// Killed by the bus error, as without the guard, rather than by the alarm of a loop.
bool died_of_bus_error(int status) {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's handler, in place before the guard, reports the fault and ends
    // the process its own way.
    return WIFSIGNALED(status) ? WTERMSIG(status) != SIGALRM : WEXITSTATUS(status) != 0;
#else
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS;
#endif
}

// A library may put a handler in place after the guard that hands it the faults it
// doesn't know, as handlers do: a fault that is nobody's still ends the process, as a bus
// error. The guard doesn't go back on top of such a handler; files are read instead.
TEST(MappedFileDeathTest, AHandlerPutInPlaceLaterThatHandsFaultsOnToTheGuard) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string text = lines_then("");
    static struct sigaction guard {};
    EXPECT_EXIT(
        {
            alarm(kSecondsToDie);
            const TempFile file(text);
            if (!FileBytes::map(file.fd(), text.size())) {
                _exit(1);
            }
            struct sigaction chaining {};
            chaining.sa_flags = SA_SIGINFO;
            chaining.sa_sigaction = +[](int signal, siginfo_t* info, void* context) {
                guard.sa_sigaction(signal, info, context);
            };
            sigaction(SIGBUS, &chaining, &guard);
            if ((guard.sa_flags & SA_SIGINFO) == 0) {
                _exit(2);
            }
            // Another file read: the guard must not go back on top of the other handler.
            (void)FileBytes::map(file.fd(), text.size());
            const auto* other = static_cast<const char*>(
                mmap(nullptr, text.size(), PROT_READ, MAP_PRIVATE, file.fd(), 0));
            if (other == MAP_FAILED || ftruncate(file.fd(), 0) != 0) {
                _exit(1);
            }
            volatile char c = other[text.size() - 1];
            (void)c;
            _exit(0);
        },
        died_of_bus_error, "");
}

// A bus error sent by kill(), sigqueue() or tgkill() is no fault of a mapping, whatever
// its sender's pid reads as where a fault's address would be: here, an address in a watched
// mapping. It ends the process, or goes to the handler there before the guard, as without
// the guard. (A process may send itself a signal with any such fields.)
TEST(MappedFileDeathTest, ASentBusErrorIsNeverTakenForAFault) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string text = lines_then("");
    const std::pair<int, const char*> senders[] = {
        {SI_USER, "kill()"}, {SI_QUEUE, "sigqueue()"}, {SI_TKILL, "tgkill()"}};
    for (const auto& [code, sender] : senders) {
        for (const bool handler_before : {false, true}) {
            SCOPED_TRACE(std::string(sender) +
                         (handler_before ? ", a handler before the guard" : ""));
            const auto sent = [&] {
                alarm(kSecondsToDie);
                if (handler_before) {
                    struct sigaction exiting {};
                    exiting.sa_flags = SA_SIGINFO;
                    exiting.sa_sigaction =
                        +[](int, siginfo_t* info, void*) { _exit(info->si_code <= 0 ? 5 : 6); };
                    sigaction(SIGBUS, &exiting, nullptr);
                }
                const TempFile file(text);
                std::optional<FileBytes> mapped = FileBytes::map(file.fd(), text.size());
                if (!mapped) {
                    _exit(1);
                }
                siginfo_t info{};
                info.si_signo = SIGBUS;
                info.si_code = code;
                info.si_addr = const_cast<char*>(mapped->data() + 100);
                syscall(SYS_rt_tgsigqueueinfo, getpid(), gettid(), SIGBUS, &info);
                _exit(0);  // taken for a fault of the mapping
            };
            if (handler_before) {
                EXPECT_EXIT(sent(), ::testing::ExitedWithCode(5), "");
            } else {
                EXPECT_EXIT(sent(), died_of_bus_error, "");
            }
        }
    }
}

}  // namespace
}  // namespace savedvars
