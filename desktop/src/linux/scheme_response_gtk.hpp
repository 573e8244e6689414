#pragma once

// Answers to requests of the program's own URL schemes (app:, ipc:), and the
// reading of their bodies.

#include "desktop/bridge_answer.hpp"
#include "desktop/result.hpp"

#include <string>

typedef struct _GInputStream GInputStream;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace desktop {

// Answers a request of one of our schemes, on the main thread. A bridge answer
// is cross-origin: the page's fetch sees it only with the CORS headers.
// The body is read where it is: a large answer is not copied.
void finish_request(WebKitURISchemeRequest* request, BridgeAnswer answer, bool cross_origin);

// The whole body of a request. A read that fails is the failure, never the end
// of the body: a cut-off body must not pass for a whole one.
Result<std::string> read_request_body(GInputStream* stream);

} // namespace desktop
