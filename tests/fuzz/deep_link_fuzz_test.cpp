// What later launches hand over: a deep link in the argument list, and the
// single-instance message that carries the argument list.

#include "desktop/deep_link.hpp"
#include "desktop/json.hpp"
#include "desktop/single_instance.hpp"
#include "desktop/url.hpp"
#include "fuzz.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

bool printable_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

// A link is taken only when it is a URL of the program's scheme; it comes out
// as printable ASCII starting with the scheme, and goes to the listeners as a
// JSON array holding just it.
TEST(DeepLinkFuzz, LinksAreOursAndPrintable) {
    const std::vector<std::string> schemes = {"tevkpdf"};
    const std::vector<std::string> tokens = {"tevkpdf:", "TevkPdf://", "://",        "auth/callback",
                                             "?code=",   "#",          "%zz",        "[::1]",
                                             "@",        "file:///",   "javascript:"};
    // A GLib assertion failing on the way counts as a fault of the reader.
    int criticals = 0;
    const guint handler = g_log_set_handler(
        "GLib", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
        [](const gchar*, GLogLevelFlags, const gchar* message, gpointer count) {
            ++*static_cast<int*>(count);
            ADD_FAILURE() << "GLib: " << message;
        },
        &criticals);
    desktop::DeepLinks links(schemes, {"prog"});
    std::vector<std::string> payloads;
    links.on_new_urls([&](const std::string& payload) { payloads.push_back(payload); });

    fuzz::run({"deep_link", tokens, 6'000, 2048}, [&](const std::string& input) {
        if (const auto url = desktop::parse_url(input)) {
            EXPECT_TRUE(printable_ascii(*url)) << fuzz::c_literal(*url);
            const auto colon = url->find(':');
            ASSERT_NE(colon, std::string::npos);
            const std::string scheme = url->substr(0, colon);
            EXPECT_TRUE(std::none_of(scheme.begin(), scheme.end(), [](char c) {
                return c >= 'A' && c <= 'Z';
            })) << *url;
        }

        const auto link = desktop::current_link_from_args({"prog", input}, schemes);
        if (link) {
            EXPECT_TRUE(link->starts_with("tevkpdf:")) << *link;
            EXPECT_EQ(link, desktop::parse_url(input));
        }
        payloads.clear();
        links.raise_new_urls({"prog", input});
        if (!link) {
            EXPECT_TRUE(payloads.empty());
            return;
        }
        ASSERT_EQ(payloads.size(), 1u);
        EXPECT_EQ(desktop::Json::parse(payloads[0]), desktop::Json::array({*link}));
        EXPECT_EQ(links.current(), link);
    });
    g_log_remove_handler("GLib", handler);
    EXPECT_EQ(criticals, 0);
}

// A message body either reads, and then is exactly what writing the message
// gives back, or fails with a reason.
TEST(InstanceMessageFuzz, BodiesReadOnlyInTheirOneWrittenForm) {
    const std::vector<std::string> tokens = {
        std::string("\x00\x00\x00\x00", 4), std::string("\x01\x00\x00\x00", 4),
        std::string("\xff\xff\xff\xff", 4), std::string("\x00\x00\x80\x00", 4)};
    fuzz::run({"instance_message", tokens, 6'000, 1024}, [](const std::string& body) {
        const auto message = desktop::detail::decode_instance_message(body);
        if (!message) {
            EXPECT_FALSE(message.error().empty());
            return;
        }
        EXPECT_EQ(desktop::detail::encode_instance_message(*message), body);
    });
}

} // namespace
