#include <fcntl.h>
#include <sys/mman.h>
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

// A library may put its own handler in place later: the guard goes back on top of it and
// hands it the bus errors that aren't the guard's.
TEST(MappedFileDeathTest, AHandlerPutInPlaceLaterStillGetsOtherBusErrors) {
    const std::string text = lines_then("B = {\n" + std::string(20'000, ' ') + "1 }\n");
    EXPECT_EXIT(
        {
            struct sigaction other {};
            other.sa_handler = +[](int) { _exit(3); };
            sigaction(SIGBUS, &other, nullptr);
            const TempFile file(text);
            std::optional<FileBytes> mapped = FileBytes::map(file.fd(), text.size());
            const void* foreign = mmap(nullptr, text.size(), PROT_READ, MAP_PRIVATE, file.fd(), 0);
            if (!mapped || foreign == MAP_FAILED || ftruncate(file.fd(), 200'000) != 0) {
                _exit(1);
            }
            const auto document = parse_file(std::move(*mapped));
            if (document || document.error().message != kChangedWhileRead) {
                _exit(2);
            }
            volatile char c = static_cast<const char*>(foreign)[text.size() - 1];
            (void)c;
            _exit(0);
        },
        ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace savedvars
