package qpdf.doubles;

import com.sun.net.httpserver.HttpExchange;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;

/** An answer of a tool endpoint: status, type, an optional Content-Disposition, and bytes or a file. */
record Reply(int status, String contentType, String disposition, byte[] body, Path file) {
    static final String TEXT = "text/plain;charset=UTF-8";
    static final String PDF = "application/pdf";
    static final String ZIP = "application/zip";
    static final String JSON = "application/json";

    static Reply bytes(int status, String contentType, byte[] body, String fileName) {
        return new Reply(status, contentType, attachment(fileName), body, null);
    }

    static Reply text(int status, String text) {
        return bytes(status, TEXT, text.getBytes(StandardCharsets.UTF_8), null);
    }

    static Reply json(String json) {
        return bytes(200, JSON, json.getBytes(StandardCharsets.UTF_8), null);
    }

    static Reply pdf(Path file, String fileName) {
        return new Reply(200, PDF, attachment(fileName), null, file);
    }

    static Reply zip(Path file, String fileName) {
        return new Reply(200, ZIP, attachment(fileName), null, file);
    }

    private static String attachment(String fileName) {
        return fileName == null ? null : ContentDisposition.attachment(fileName);
    }

    /** The same answer under another Content-Disposition header value. */
    Reply withDisposition(String value) {
        return new Reply(status, contentType, value, body, file);
    }

    void send(HttpExchange exchange) throws IOException {
        if (contentType != null) {
            exchange.getResponseHeaders().set("Content-Type", contentType);
        }
        if (disposition != null) {
            exchange.getResponseHeaders().set("Content-Disposition", disposition);
        }
        long length = file != null ? Files.size(file) : body.length;
        exchange.sendResponseHeaders(status, length == 0 ? -1 : length);
        if (length == 0) {
            return;
        }
        try (OutputStream out = exchange.getResponseBody()) {
            if (file != null) {
                Files.copy(file, out);
            } else {
                out.write(body);
            }
        }
    }
}
