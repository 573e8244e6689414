#include "scheme_response_gtk.hpp"

#include "desktop/bridge_admission.hpp"
#include "desktop/text.hpp"

#include <algorithm>
#include <gio/gio.h>
#include <libsoup/soup.h>
#include <string>
#include <webkit2/webkit2.h>

namespace desktop {

namespace {

// The stream an answer is read from. WebKit reads it 8 KiB at a time and hands
// each read to the page's process as one message; a message over 4 KiB goes
// through a shared-memory mapping made and unmapped for it alone, which costs
// far more than copying the bytes (a 50 MB answer took twice as long). Reads of
// at most 3840 bytes keep every chunk inside its message.
struct QpdfAnswerStream {
    GMemoryInputStream parent;
};
struct QpdfAnswerStreamClass {
    GMemoryInputStreamClass parent_class;
};
G_DEFINE_TYPE(QpdfAnswerStream, qpdf_answer_stream, G_TYPE_MEMORY_INPUT_STREAM)

constexpr gsize k_answer_read_size = 3840;

void qpdf_answer_stream_class_init(QpdfAnswerStreamClass* klass) {
    G_INPUT_STREAM_CLASS(klass)->read_async = [](GInputStream* stream, void* buffer, gsize count,
                                                 int priority, GCancellable* cancellable,
                                                 GAsyncReadyCallback callback, gpointer data) {
        G_INPUT_STREAM_CLASS(qpdf_answer_stream_parent_class)
            ->read_async(stream, buffer, std::min(count, k_answer_read_size), priority, cancellable, callback,
                         data);
    };
}

void qpdf_answer_stream_init(QpdfAnswerStream*) {}

} // namespace

void finish_request(WebKitURISchemeRequest* request, BridgeAnswer answer, bool cross_origin) {
    auto* owned = new std::string(std::move(answer.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer text) { delete static_cast<std::string*>(text); }, owned);
    GInputStream* stream = G_INPUT_STREAM(g_object_new(qpdf_answer_stream_get_type(), nullptr));
    g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream), bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The page sees the headers of this map only: the content type must be in
    // it too, or a raw answer cannot be told from a JSON one.
    soup_message_headers_replace(headers, "Content-Type", answer.content_type.c_str());
    if (cross_origin) {
        const std::string origin(k_page_origin);
        const std::string allowed_headers = fmt::format("Content-Type, {}, {}", k_key_header, k_args_header);
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
        soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST");
        soup_message_headers_append(headers, "Access-Control-Allow-Headers", allowed_headers.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

Result<std::string> read_request_body(GInputStream* stream) {
    std::string bytes;
    if (!stream)
        return bytes; // a request without a body
    char buffer[65536];
    for (;;) {
        GError* error = nullptr;
        gssize got = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, &error);
        if (got == 0)
            return bytes;
        if (got < 0) {
            std::string message = error ? to_utf8_lossy(error->message) : "unknown error";
            g_clear_error(&error);
            return fail("the request body could not be read: {}", message);
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

} // namespace desktop
