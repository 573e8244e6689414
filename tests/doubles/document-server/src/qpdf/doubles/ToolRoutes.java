package qpdf.doubles;

import com.sun.net.httpserver.HttpExchange;
import java.io.IOException;
import java.io.InputStream;
import java.net.URLDecoder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayDeque;
import java.util.Deque;
import java.util.HashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.logging.Level;
import java.util.logging.Logger;

/**
 * The tool endpoints, the availability endpoints and the test's control calls under /__double/.
 * {@link #handle} takes the requests it serves (and any request a test scripted an answer for)
 * and leaves the rest to the caller.
 *
 * Control calls (not recorded):
 * - POST /__double/script {"path", "times" (1), "answer": {"status", "body", "type",
 *   "contentDisposition", "delayMs"}}: the next "times" requests of "path" get that answer; without
 *   "status" they get the real answer, after the delay and under that Content-Disposition.
 * - POST /__double/endpoints {"endpoints": {name: {"enabled", "reason"}}, "unauthorized"}: what the
 *   availability endpoints report; "unauthorized" true makes the table answer 401.
 * - POST /__double/reset: forgets scripts and endpoint settings.
 */
final class ToolRoutes {
    static final String AVAILABILITY_PATH = "/api/v1/config/endpoints-availability";
    static final String ENDPOINT_ENABLED_PATH = "/api/v1/config/endpoint-enabled";
    static final String GROUP_ENABLED_PATH = "/api/v1/config/group-enabled";
    static final String DIVIDER_PATH = "/files/auto-splitter-divider.pdf";
    private static final int MAX_CONTROL_BYTES = JsonReader.MAX_CHARS;
    private static final int MAX_TIMES = 100_000;
    private static final long MAX_DELAY_MS = 10 * 60_000;

    /** A tool: the form in, the answer out; scratch files go in {@code folder}. */
    interface Tool {
        Reply run(FormReader.Form form, Path folder) throws IOException;
    }

    private record Scripted(Integer status, String body, String type, String disposition, long delayMs) {}

    private record Availability(boolean enabled, String reason) {}

    // Keeps PDFBox's warnings about odd files off standard error; the logger must stay referenced.
    private static final Logger PDFBOX_LOG = Logger.getLogger("org.apache.pdfbox");
    private static final Logger FONTBOX_LOG = Logger.getLogger("org.apache.fontbox");

    private final Recorder recorder;
    private final Map<String, Tool> tools = new LinkedHashMap<>();
    private final Map<String, Deque<Scripted>> scripts = new HashMap<>();
    private final Map<String, Availability> availability = new LinkedHashMap<>();
    private boolean unauthorized;

    ToolRoutes(Recorder recorder) {
        this.recorder = recorder;
        // Headless unless told otherwise, as a Spring Boot server is: rendering needs no display.
        System.setProperty("java.awt.headless", System.getProperty("java.awt.headless", "true"));
        PDFBOX_LOG.setLevel(Level.SEVERE);
        FONTBOX_LOG.setLevel(Level.SEVERE);
        tools.put("/api/v1/general/merge-pdfs", Merge::run);
        tools.put("/api/v1/general/rearrange-pages", PageTools::rearrange);
        tools.put("/api/v1/general/rotate-pdf", PageTools::rotate);
        tools.put("/api/v1/general/remove-pages", PageTools::removePages);
        tools.put("/api/v1/misc/remove-blanks", PageTools::removeBlanks);
        tools.put("/api/v1/security/add-password", AddPassword::run);
        tools.put("/api/v1/misc/compress-pdf", Compress::run);
        tools.put("/api/v1/general/split-pages", Splits::byPages);
        tools.put("/api/v1/general/split-pdf-by-sections", Splits::bySections);
        tools.put("/api/v1/general/split-by-size-or-count", Splits::bySizeOrCount);
        tools.put("/api/v1/general/split-pdf-by-chapters", Splits::byChapters);
        tools.put("/api/v1/misc/auto-split-pdf", Splits::byDividers);
        tools.put("/api/v1/general/split-for-poster-print", Splits::forPoster);
        tools.put("/api/v1/general/crop", Formatting::crop);
        tools.put("/api/v1/misc/add-page-numbers", Formatting::addPageNumbers);
        tools.put("/api/v1/general/scale-pages", Formatting::scalePages);
        tools.put("/api/v1/form/fields-with-coordinates", FormFields::fields);
        tools.put("/api/v1/form/fill", FormFields::fill);
    }

    /** Serves the request and closes the exchange when it is one of these routes; else false. */
    boolean handle(HttpExchange exchange) throws IOException {
        String path = exchange.getRequestURI().getPath();
        if (path.startsWith(Main.SCRIPT_PREFIX)) {
            return control(exchange, path.substring(Main.SCRIPT_PREFIX.length()));
        }
        boolean ours = tools.containsKey(path) || path.equals(AVAILABILITY_PATH) || path.equals(ENDPOINT_ENABLED_PATH)
                || path.equals(GROUP_ENABLED_PATH) || path.equals(DIVIDER_PATH);
        Scripted scripted = nextScripted(path);
        if (!ours && scripted == null) {
            return false;
        }
        if (!ours && scripted.status() == null) {
            // Someone else's route, only delayed: wait, then let it answer.
            pause(scripted.delayMs());
            return false;
        }
        Path folder = null;
        try {
            folder = Scratch.folder();
            Reply reply = serve(exchange, path, scripted, folder);
            reply.send(exchange);
        } catch (IOException | RuntimeException e) {
            e.printStackTrace();
        } finally {
            Scratch.delete(folder);
            exchange.close();
        }
        return true;
    }

    private Reply serve(HttpExchange exchange, String path, Scripted scripted, Path folder) throws IOException {
        String boundary = Multipart.boundary(exchange.getRequestHeaders().getFirst("Content-Type"));
        FormReader.Form form = null;
        long bodySize;
        Failure unreadable = null;
        try (InputStream body = exchange.getRequestBody()) {
            if (boundary != null && boundary.length() <= 200) {
                try {
                    form = FormReader.read(body, boundary, folder);
                } catch (Failure e) {
                    unreadable = e;
                }
            }
            bodySize = form != null ? form.bodySize() : body.transferTo(java.io.OutputStream.nullOutputStream());
        }
        recorder.recordForm(exchange, bodySize, form == null ? null : form.fields());
        if (scripted != null) {
            pause(scripted.delayMs());
            if (scripted.status() != null) {
                byte[] bytes = scripted.body().getBytes(StandardCharsets.UTF_8);
                return new Reply(scripted.status(), scripted.type(), scripted.disposition(), bytes, null);
            }
        }
        Reply reply;
        try {
            if (unreadable != null) {
                throw unreadable;
            }
            reply = route(exchange, path, form, folder);
        } catch (Failure e) {
            reply = e.reply();
        } catch (IOException e) {
            reply = Reply.text(500, "The PDF could not be processed: " + e.getMessage());
        } catch (RuntimeException e) {
            e.printStackTrace();
            reply = Reply.text(500, "The PDF could not be processed: " + e);
        }
        return scripted != null && scripted.disposition() != null ? reply.withDisposition(scripted.disposition()) : reply;
    }

    private Reply route(HttpExchange exchange, String path, FormReader.Form form, Path folder) throws IOException {
        String method = exchange.getRequestMethod();
        Tool tool = tools.get(path);
        if (tool != null) {
            if (!method.equals("POST")) {
                exchange.getResponseHeaders().set("Allow", "POST");
                return Reply.text(405, "Method " + method + " is not supported here; use POST.");
            }
            if (form == null) {
                return path.startsWith(FormFields.PREFIX)
                        ? FormFields.refusal(400, "The request is not a multipart form.")
                        : Reply.text(400, "The request is not a multipart form.");
            }
            return tool.run(form, folder);
        }
        if (!method.equals("GET")) {
            exchange.getResponseHeaders().set("Allow", "GET");
            return Reply.text(405, "Method " + method + " is not supported here; use GET.");
        }
        Map<String, String> query = query(exchange.getRequestURI().getRawQuery());
        switch (path) {
            case AVAILABILITY_PATH -> {
                return availabilityTable();
            }
            case ENDPOINT_ENABLED_PATH -> {
                String name = required(query, "endpoint");
                return Reply.json(Boolean.toString(enabled(name)));
            }
            case GROUP_ENABLED_PATH -> {
                String group = required(query, "group");
                // qpdf is there (it linearises); ImageMagick and the rest are not.
                return Reply.json(Boolean.toString(group.equalsIgnoreCase("qpdf")));
            }
            default -> {
                return Reply.pdf(Splits.dividerSheet(folder), Splits.DIVIDER_FILE_NAME);
            }
        }
    }

    /** Every name this double serves as enabled, with the test's settings over them. */
    private synchronized Reply availabilityTable() {
        if (unauthorized) {
            return Reply.bytes(401, Reply.JSON, "{\"error\":\"Unauthorized\",\"message\":\"Authentication required\"}"
                    .getBytes(StandardCharsets.UTF_8), null);
        }
        Map<String, Availability> table = new LinkedHashMap<>();
        for (String name : servedNames()) {
            table.put(name, new Availability(true, null));
        }
        table.putAll(availability);
        Json.Obj json = new Json.Obj();
        table.forEach((name, entry) -> {
            Json.Obj item = new Json.Obj().put("enabled", Boolean.toString(entry.enabled()));
            if (entry.reason() != null) {
                item.put("reason", Json.string(entry.reason()));
            }
            json.put(name, item.toString());
        });
        return Reply.json(json.toString());
    }

    private synchronized boolean enabled(String name) {
        Availability set = availability.get(name);
        if (set != null) {
            return set.enabled();
        }
        return servedNames().contains(name);
    }

    private List<String> servedNames() {
        List<String> names = new java.util.ArrayList<>();
        for (String path : tools.keySet()) {
            names.add(path.substring(path.lastIndexOf('/') + 1));
        }
        names.add(RemovePassword.PATH.substring(RemovePassword.PATH.lastIndexOf('/') + 1));
        return names;
    }

    private static String required(Map<String, String> query, String name) {
        String value = query.get(name);
        if (value == null || value.isEmpty()) {
            throw Failure.badRequest("Required parameter '" + name + "' is not present.");
        }
        return value;
    }

    private static Map<String, String> query(String raw) {
        Map<String, String> out = new HashMap<>();
        if (raw == null) {
            return out;
        }
        for (String pair : raw.split("&")) {
            int equals = pair.indexOf('=');
            String key = equals < 0 ? pair : pair.substring(0, equals);
            String value = equals < 0 ? "" : pair.substring(equals + 1);
            try {
                out.putIfAbsent(URLDecoder.decode(key, StandardCharsets.UTF_8), URLDecoder.decode(value, StandardCharsets.UTF_8));
            } catch (IllegalArgumentException e) {
                throw Failure.badRequest("The query is not well encoded.");
            }
        }
        return out;
    }

    private synchronized Scripted nextScripted(String path) {
        Deque<Scripted> queue = scripts.get(path);
        if (queue == null) {
            return null;
        }
        Scripted next = queue.poll();
        if (queue.isEmpty()) {
            scripts.remove(path);
        }
        return next;
    }

    private static void pause(long ms) {
        if (ms <= 0) {
            return;
        }
        try {
            Thread.sleep(ms);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    // --- control calls -------------------------------------------------------------------------

    private boolean control(HttpExchange exchange, String name) throws IOException {
        if (!List.of("script", "endpoints", "reset").contains(name)) {
            return false;
        }
        try (exchange) {
            if (!exchange.getRequestMethod().equals("POST")) {
                Reply.text(405, "Control calls are POST requests.").send(exchange);
                return true;
            }
            byte[] body;
            try (InputStream in = exchange.getRequestBody()) {
                body = in.readNBytes(MAX_CONTROL_BYTES + 1);
            }
            if (body.length > MAX_CONTROL_BYTES) {
                Reply.text(413, "The control body is too large.").send(exchange);
                return true;
            }
            try {
                switch (name) {
                    case "script" -> script(object(body));
                    case "endpoints" -> endpoints(object(body));
                    default -> reset();
                }
            } catch (IllegalArgumentException | ClassCastException e) {
                Reply.text(400, "Bad control call: " + e.getMessage()).send(exchange);
                return true;
            }
            exchange.sendResponseHeaders(204, -1);
        }
        return true;
    }

    @SuppressWarnings("unchecked")
    private static Map<String, Object> object(byte[] body) {
        Object value = JsonReader.parse(new String(body, StandardCharsets.UTF_8));
        if (!(value instanceof Map)) {
            throw new IllegalArgumentException("the body must be a JSON object");
        }
        return (Map<String, Object>) value;
    }

    @SuppressWarnings("unchecked")
    private void script(Map<String, Object> call) {
        if (!(call.get("path") instanceof String path) || !path.startsWith("/")) {
            throw new IllegalArgumentException("\"path\" must be a path starting with /");
        }
        int times = wholeNumber(call.getOrDefault("times", 1.0), "times", 1, MAX_TIMES);
        Map<String, Object> answer = call.get("answer") == null ? Map.of() : (Map<String, Object>) call.get("answer");
        Integer status = answer.get("status") == null ? null : wholeNumber(answer.get("status"), "status", 100, 599);
        String body = answer.get("body") == null ? "" : (String) answer.get("body");
        String type = answer.get("type") == null ? (status == null ? null : Reply.TEXT) : (String) answer.get("type");
        String disposition = (String) answer.get("contentDisposition");
        long delay = answer.get("delayMs") == null ? 0 : wholeNumber(answer.get("delayMs"), "delayMs", 0, MAX_DELAY_MS);
        for (String header : new String[] {type, disposition}) {
            if (header != null && header.chars().anyMatch(c -> c < 0x20 || c == 0x7f)) {
                throw new IllegalArgumentException("header values must not hold control characters");
            }
        }
        Scripted scripted = new Scripted(status, body, type, disposition, delay);
        synchronized (this) {
            Deque<Scripted> queue = scripts.computeIfAbsent(path, key -> new ArrayDeque<>());
            for (int i = 0; i < times; i++) {
                queue.add(scripted);
            }
        }
    }

    @SuppressWarnings("unchecked")
    private void endpoints(Map<String, Object> call) {
        Map<String, Availability> settings = new LinkedHashMap<>();
        if (call.get("endpoints") != null) {
            for (Map.Entry<String, Object> entry : ((Map<String, Object>) call.get("endpoints")).entrySet()) {
                Map<String, Object> item = (Map<String, Object>) entry.getValue();
                if (!(item.get("enabled") instanceof Boolean enabled)) {
                    throw new IllegalArgumentException("\"enabled\" of " + entry.getKey() + " must be true or false");
                }
                settings.put(entry.getKey(), new Availability(enabled, (String) item.get("reason")));
            }
        }
        Object unauthorizedValue = call.get("unauthorized");
        if (unauthorizedValue != null && !(unauthorizedValue instanceof Boolean)) {
            throw new IllegalArgumentException("\"unauthorized\" must be true or false");
        }
        synchronized (this) {
            availability.putAll(settings);
            if (unauthorizedValue != null) {
                unauthorized = (Boolean) unauthorizedValue;
            }
        }
    }

    private synchronized void reset() {
        scripts.clear();
        availability.clear();
        unauthorized = false;
    }

    private static int wholeNumber(Object value, String name, long min, long max) {
        if (!(value instanceof Double number) || number != Math.rint(number) || number < min || number > max) {
            throw new IllegalArgumentException("\"" + name + "\" must be a whole number from " + min + " to " + max);
        }
        return number.intValue();
    }
}
