#include "auth/credentials_store.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "platform/data_protection.h"
#include "support/encoding.h"
#include "support/files.h"
#include "support/json.h"
#include "support/text.h"

namespace zephyn::credentials_store {
namespace {

std::optional<Json> read_object(const fs::path& path) {
    const std::string text = read_file(path);
    std::optional<Json> object = is_utf8(text) ? parse_json(text) : std::nullopt;
    if (!object || !object->is_object()) return std::nullopt;
    return object;
}

/// Standard Base64 of which every ASCII character outside the alphabet is skipped.
std::optional<std::string> decode_blob(const std::string& text) {
    std::string kept;
    std::copy_if(text.begin(), text.end(), std::back_inserter(kept), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x80 || std::isalnum(byte) || c == '+' || c == '/' || c == '=';
    });
    return from_base64(kept);
}

}  // namespace

fs::path store_path(const Folders& folders) {
    return folders.TEMP_DIR.parent_path() / "credentials.json";
}

bool save(const Folders& folders, const std::string& email, const std::string& password) {
    std::string blob;
    try {
        blob = platform::protect_for_user(password);
    } catch (const std::exception&) {
        return false;
    }
    Json file = Json::object();
    file["version"] = 1;
    file["email"] = email;
    file["blob"] = to_base64(blob);
    try {
        const fs::path path = store_path(folders);
        create_folders(path.parent_path());
        // The draft is "credentials.tmp", and a failed save may leave it for the next one to overwrite.
        const fs::path draft = fs::path{path}.replace_extension(".tmp");
        write_file(draft, write_json(file));
        rename_file(draft, path);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<Credentials> load(const Folders& folders) {
    try {
        const fs::path path = store_path(folders);
        if (!file_exists(path)) return std::nullopt;
        const std::optional<Json> file = read_object(path);
        if (!file) return std::nullopt;
        const std::optional<std::string> email = text_of(member(*file, "email"));
        const std::optional<std::string> blob = text_of(member(*file, "blob"));
        if (!email || !blob) return std::nullopt;
        const std::optional<std::string> protected_bytes = decode_blob(*blob);
        if (!protected_bytes) return std::nullopt;
        std::string password = platform::unprotect_for_user(*protected_bytes);
        if (!is_utf8(password)) return std::nullopt;
        return Credentials{*email, std::move(password)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool has_stored(const Folders& folders) {
    return file_exists(store_path(folders));
}

std::optional<std::string> stored_email(const Folders& folders) {
    try {
        const fs::path path = store_path(folders);
        if (!file_exists(path)) return std::nullopt;
        const std::optional<Json> file = read_object(path);
        return file ? text_of(member(*file, "email")) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool clear(const Folders& folders) {
    const fs::path path = store_path(folders);
    return !file_exists(path) || remove_file(path);
}

}  // namespace zephyn::credentials_store
