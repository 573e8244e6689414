#pragma once

// The records read from the body of a successful sign-in answer: the hosted
// identity service's answer to the password grant and the self-hosted
// server's answer to its login endpoint. Only the members the sign-in needs
// are kept; every other member of an answer is passed over.

#include <optional>
#include <string>
#include <string_view>

#include "desktop/strict_json.hpp"

namespace app {

struct SupabaseUserMetadata {
    std::optional<std::string> full_name; // the display name; present even when empty

    bool operator==(const SupabaseUserMetadata&) const = default;
};

struct SupabaseUser {
    std::optional<std::string> email;
    std::optional<SupabaseUserMetadata> user_metadata;

    bool operator==(const SupabaseUser&) const = default;
};

struct SupabaseLoginResponse {
    std::string access_token;
    SupabaseUser user;

    bool operator==(const SupabaseLoginResponse&) const = default;
};

struct SpringBootSession {
    std::string access_token;

    bool operator==(const SpringBootSession&) const = default;
};

struct SpringBootUser {
    std::string username;
    std::optional<std::string> email;

    bool operator==(const SpringBootUser&) const = default;
};

struct SpringBootLoginResponse {
    SpringBootSession session;
    SpringBootUser user;

    bool operator==(const SpringBootLoginResponse&) const = default;
};

// Each record read from the JSON value that stands next in the reader, in
// object or array form (type descriptions "struct SupabaseUser", array form
// "struct SupabaseUser with 2 elements", and so on for each record).
desktop::JsonResult<SupabaseLoginResponse> read_supabase_login_response(desktop::JsonReader& reader);
desktop::JsonResult<SupabaseUser> read_supabase_user(desktop::JsonReader& reader);
desktop::JsonResult<SupabaseUserMetadata> read_supabase_user_metadata(desktop::JsonReader& reader);
desktop::JsonResult<SpringBootLoginResponse> read_spring_boot_login_response(desktop::JsonReader& reader);
desktop::JsonResult<SpringBootSession> read_spring_boot_session(desktop::JsonReader& reader);
desktop::JsonResult<SpringBootUser> read_spring_boot_user(desktop::JsonReader& reader);

// Reads a whole response body as one record: the record value, then nothing
// but white space. Offered for SupabaseLoginResponse and SpringBootLoginResponse.
template <class Record>
desktop::JsonResult<Record> read_response_record(std::string_view body);

template <>
desktop::JsonResult<SupabaseLoginResponse> read_response_record<SupabaseLoginResponse>(std::string_view body);
template <>
desktop::JsonResult<SpringBootLoginResponse>
read_response_record<SpringBootLoginResponse>(std::string_view body);

} // namespace app
