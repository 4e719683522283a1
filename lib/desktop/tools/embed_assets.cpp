// Build-time tool: turns the page's files into a C++ source file holding their brotli
// streams, the SHA-256 hash source of the page script and, optionally, a raw RGBA icon and
// image files kept as they are (PNG files are compressed already).
//
// embed_assets --out FILE --namespace NS --function NAME --root DIR
//              [--script KEY] [--document KEY] [--icon FILE WIDTH HEIGHT ICON_FUNCTION]
//              [--images-function IMAGES_FUNCTION --image FILE...]
//              KEY...
// A KEY is a file's path below DIR with a leading "/".

#include <brotli/encode.h>
#include <sodium.h>

#include <charconv>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct IconSpec {
    std::string path;
    int width = 0;
    int height = 0;
    std::string function;
};

struct Options {
    std::string out, name_space, function, root;
    std::vector<std::string> scripts, documents, keys;
    std::optional<IconSpec> icon;
    std::string images_function;
    std::vector<std::string> images;
};

std::optional<std::vector<unsigned char>> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

std::optional<std::vector<unsigned char>> compress(const std::vector<unsigned char>& plain,
                                                   BrotliEncoderMode mode) {
    std::vector<unsigned char> stored(BrotliEncoderMaxCompressedSize(plain.size()) + 64);
    std::size_t size = stored.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, mode, plain.size(),
                               plain.data(), &size, stored.data())) {
        return std::nullopt;
    }
    stored.resize(size);
    return stored;
}

std::string hash_source(const std::vector<unsigned char>& plain) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, plain.data(), plain.size());
    char
        base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return std::string("'sha256-") + base64 + "'";
}

void write_bytes(std::ostream& out, const std::string& name,
                 const std::vector<unsigned char>& bytes) {
    out << "alignas(16) constexpr std::uint8_t " << name << "[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out << (i % 20 == 0 ? "\n    " : " ") << static_cast<unsigned>(bytes[i]) << ',';
    }
    out << "};\n";
}

std::string quoted(const std::string& text) {
    std::string result = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            result += '\\';
        }
        result += c;
    }
    return result + "\"";
}

bool to_int(const std::string& text, int& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && value > 0;
}

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto next = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) {
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        std::optional<std::string> value;
        if (arg == "--icon") {
            auto path = next(), width = next(), height = next(), function = next();
            IconSpec icon;
            if (!path || !width || !height || !function || !to_int(*width, icon.width) ||
                !to_int(*height, icon.height)) {
                return std::nullopt;
            }
            icon.path = *path;
            icon.function = *function;
            options.icon = icon;
            continue;
        }
        if (arg.starts_with("--")) {
            value = next();
            if (!value) {
                return std::nullopt;
            }
        }
        if (arg == "--out") {
            options.out = *value;
        } else if (arg == "--namespace") {
            options.name_space = *value;
        } else if (arg == "--function") {
            options.function = *value;
        } else if (arg == "--root") {
            options.root = *value;
        } else if (arg == "--script") {
            options.scripts.push_back(*value);
        } else if (arg == "--document") {
            options.documents.push_back(*value);
        } else if (arg == "--images-function") {
            options.images_function = *value;
        } else if (arg == "--image") {
            options.images.push_back(*value);
        } else if (arg.starts_with("--")) {
            return std::nullopt;
        } else {
            options.keys.push_back(arg);
        }
    }
    if (options.out.empty() || options.name_space.empty() || options.function.empty() ||
        options.images.empty() != options.images_function.empty()) {
        return std::nullopt;
    }
    return options;
}

BrotliEncoderMode mode_for(const std::string& key) {
    for (const char* text : {".html", ".js", ".css", ".json", ".svg"}) {
        if (key.ends_with(text)) {
            return BROTLI_MODE_TEXT;
        }
    }
    return BROTLI_MODE_GENERIC;
}

int fail(const std::string& message) {
    std::cerr << "embed_assets: " << message << '\n';
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<Options> options = parse(argc, argv);
    if (!options) {
        return fail("bad arguments");
    }
    if (sodium_init() < 0) {
        return fail("libsodium failed to start");
    }

    std::ostringstream out;
    out << "// Generated by embed_assets at build time. Do not edit.\n"
        << "#include <cstdint>\n#include <span>\n#include <string_view>\n\n"
        << "#include \"desktop/asset_map.h\"\n#include \"desktop/icon.h\"\n\n"
        << "namespace {\n\n";

    std::vector<std::string> hashes;
    for (std::size_t i = 0; i < options->keys.size(); ++i) {
        const std::string& key = options->keys[i];
        if (!key.starts_with("/")) {
            return fail("a key starts with \"/\": " + key);
        }
        auto plain = read_file(options->root + key);
        if (!plain) {
            return fail("can't read " + options->root + key);
        }
        auto stored = compress(*plain, mode_for(key));
        if (!stored) {
            return fail("can't compress " + key);
        }
        for (const std::string& script : options->scripts) {
            if (script == key) {
                hashes.push_back(hash_source(*plain));
            }
        }
        write_bytes(out, "kFile" + std::to_string(i), *stored);
    }
    if (hashes.size() != options->scripts.size()) {
        return fail("every --script must be one of the files");
    }

    out << "\nconstexpr desktop::EmbeddedFile kFiles[] = {\n";
    for (std::size_t i = 0; i < options->keys.size(); ++i) {
        out << "    {" << quoted(options->keys[i]) << ", kFile" << i << "},\n";
    }
    out << "};\n\nconstexpr std::string_view kScriptHashes[] = {\n";
    for (const std::string& hash : hashes) {
        out << "    " << quoted(hash) << ",\n";
    }
    if (hashes.empty()) {
        out << "    \"\",\n";
    }
    out << "};\n\nconstexpr desktop::DocumentHashes kDocuments[] = {\n";
    for (const std::string& document : options->documents) {
        out << "    {" << quoted(document) << ", {}},\n";
    }
    if (options->documents.empty()) {
        out << "    {\"\", {}},\n";
    }
    out << "};\n\n";

    if (options->icon) {
        auto pixels = read_file(options->icon->path);
        if (!pixels) {
            return fail("can't read " + options->icon->path);
        }
        std::size_t expected = static_cast<std::size_t>(options->icon->width) *
                               static_cast<std::size_t>(options->icon->height) * 4;
        if (pixels->size() != expected) {
            return fail("the icon isn't " + std::to_string(expected) + " bytes of RGBA");
        }
        write_bytes(out, "kIcon", *pixels);
    }
    for (std::size_t i = 0; i < options->images.size(); ++i) {
        auto bytes = read_file(options->images[i]);
        if (!bytes) {
            return fail("can't read " + options->images[i]);
        }
        write_bytes(out, "kImage" + std::to_string(i), *bytes);
    }
    if (!options->images.empty()) {
        out << "\nconstexpr std::span<const std::uint8_t> kImages[] = {";
        for (std::size_t i = 0; i < options->images.size(); ++i) {
            out << "kImage" << i << ", ";
        }
        out << "};\n";
    }

    out << "}  // namespace\n\nnamespace " << options->name_space << " {\n\n"
        << "desktop::EmbeddedAssets " << options->function << "() {\n"
        << "    return {kFiles, std::span(kScriptHashes, " << hashes.size() << "), "
        << "std::span(kDocuments, " << options->documents.size() << ")};\n}\n";
    if (options->icon) {
        out << "\ndesktop::Icon " << options->icon->function << "() {\n"
            << "    return {kIcon, " << options->icon->width << ", " << options->icon->height
            << "};\n}\n";
    }
    if (!options->images.empty()) {
        out << "\nstd::span<const std::span<const std::uint8_t>> " << options->images_function
            << "() {\n    return kImages;\n}\n";
    }
    out << "\n}  // namespace " << options->name_space << '\n';

    std::ofstream file(options->out, std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file) {
        return fail("can't write " + options->out);
    }
    return 0;
}
