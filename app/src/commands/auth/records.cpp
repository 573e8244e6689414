/*
 * Maps the JSON of successful sign-in answers onto the plain structs of the header. Each struct
 * has one shape, a table that ties member names to struct fields and marks them required or
 * optional, and larger shapes are built from smaller ones. The read functions apply a shape to a
 * reader's next value, while read_response_record takes a whole body.
 */
#include "commands/auth/records.hpp"

namespace app {

namespace {

using desktop::JsonRecordShape;

// Built on the first call and kept until the program ends, which lets callers hold the reference.
// C++ runs this once even when several threads arrive together.
const JsonRecordShape<SupabaseUserMetadata>& supabase_user_metadata_shape() {
    static const JsonRecordShape<SupabaseUserMetadata> shape(
        "SupabaseUserMetadata", {desktop::optional_text("full_name", &SupabaseUserMetadata::full_name)});
    return shape;
}

// Asking for the metadata shape while this one is being built finishes that one first, so it is
// also destroyed later than this one.
const JsonRecordShape<SupabaseUser>& supabase_user_shape() {
    static const JsonRecordShape<SupabaseUser> shape(
        "SupabaseUser", {
                            desktop::optional_text("email", &SupabaseUser::email),
                            desktop::optional_record("user_metadata", &SupabaseUser::user_metadata,
                                                     supabase_user_metadata_shape()),
                        });
    return shape;
}

const JsonRecordShape<SupabaseLoginResponse>& supabase_login_response_shape() {
    static const JsonRecordShape<SupabaseLoginResponse> shape(
        "SupabaseLoginResponse",
        {
            desktop::required_text("access_token", &SupabaseLoginResponse::access_token),
            desktop::required_record("user", &SupabaseLoginResponse::user, supabase_user_shape()),
        });
    return shape;
}

const JsonRecordShape<SpringBootSession>& spring_boot_session_shape() {
    static const JsonRecordShape<SpringBootSession> shape(
        "SpringBootSession", {desktop::required_text("access_token", &SpringBootSession::access_token)});
    return shape;
}

const JsonRecordShape<SpringBootUser>& spring_boot_user_shape() {
    static const JsonRecordShape<SpringBootUser> shape(
        "SpringBootUser", {
                              desktop::required_text("username", &SpringBootUser::username),
                              desktop::optional_text("email", &SpringBootUser::email),
                          });
    return shape;
}

// Both parts are required, so an answer without a session or a user is a failure, not a record
// with blanks.
const JsonRecordShape<SpringBootLoginResponse>& spring_boot_login_response_shape() {
    static const JsonRecordShape<SpringBootLoginResponse> shape(
        "SpringBootLoginResponse",
        {
            desktop::required_record("session", &SpringBootLoginResponse::session,
                                     spring_boot_session_shape()),
            desktop::required_record("user", &SpringBootLoginResponse::user, spring_boot_user_shape()),
        });
    return shape;
}

} // namespace

// Leaves what follows the value to the caller, so it suits a record inside a larger text.
desktop::JsonResult<SupabaseLoginResponse> read_supabase_login_response(desktop::JsonReader& reader) {
    return supabase_login_response_shape().read(reader);
}

desktop::JsonResult<SupabaseUser> read_supabase_user(desktop::JsonReader& reader) {
    return supabase_user_shape().read(reader);
}

desktop::JsonResult<SupabaseUserMetadata> read_supabase_user_metadata(desktop::JsonReader& reader) {
    return supabase_user_metadata_shape().read(reader);
}

desktop::JsonResult<SpringBootLoginResponse> read_spring_boot_login_response(desktop::JsonReader& reader) {
    return spring_boot_login_response_shape().read(reader);
}

desktop::JsonResult<SpringBootSession> read_spring_boot_session(desktop::JsonReader& reader) {
    return spring_boot_session_shape().read(reader);
}

desktop::JsonResult<SpringBootUser> read_spring_boot_user(desktop::JsonReader& reader) {
    return spring_boot_user_shape().read(reader);
}

// The header declares the template without a general body, so asking for a record type other than
// the two specialised here compiles but fails at link time.
template <>
desktop::JsonResult<SupabaseLoginResponse>
read_response_record<SupabaseLoginResponse>(std::string_view body) {
    return desktop::read_json_document(body, supabase_login_response_shape());
}

template <>
desktop::JsonResult<SpringBootLoginResponse>
read_response_record<SpringBootLoginResponse>(std::string_view body) {
    return desktop::read_json_document(body, spring_boot_login_response_shape());
}

} // namespace app
